// SPDX-License-Identifier: GPL-3.0-or-later
// A main window with its Library dock shown, over a folder "banks" of the test's own and a
// catalog of its own: the fixtures of the dock's tests write their banks into the folder, then
// Show the window with one of them open.
#pragma once

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "app/editor/library_dock.h"
#include "app/editor/library_model.h"
#include "app/editor/tavrel_doc.h"
#include "app/shell/main_frame.h"
#include "tests/support/bank_builder.h"

namespace tavrel::test
{

struct LibraryDockFixture
{
    LibraryDockFixture()
    {
        qputenv("TAVREL_LIBRARY", QByteArray::fromStdString(dir.Path("library.sqlite3")));
        ::mkdir(dir.Path("banks").c_str(), 0700);
    }
    ~LibraryDockFixture() { qunsetenv("TAVREL_LIBRARY"); }
    LibraryDockFixture(const LibraryDockFixture&) = delete;
    LibraryDockFixture& operator=(const LibraryDockFixture&) = delete;

    // The main window shown with the bank at strOpen, and its Library dock.
    void Show(const std::string& strOpen)
    {
        if (frame.OnCreate() != 0)
            qFatal("the main window was not created");
        frame.show();
        doc.OpenDocumentFile(strOpen.c_str());
        pDock = frame.GetLibrary();
        pDock->show();
    }

    bool AddAndScan()
    {
        QSignalSpy finished(pDock, &LibraryDock::scanFinished);
        // The scan runs to its end before AddFolder returns; the rows come after.
        return pDock->AddFolder(QString::fromStdString(dir.Path("banks"))) &&
               finished.count() == 1 && Settle();
    }
    // Until the rows asked for have come.
    bool Settle() const
    {
        return QTest::qWaitFor([this] { return !pDock->IsLoading(); }, 20000);
    }

    // The model's row of arrangement nIndex of the bank at strPath; -1 when it has none.
    int Row(const std::string& strPath, int nIndex) const
    {
        const LibraryModel* pModel = pDock->Model();
        for (int nRow = 0; nRow < pModel->rowCount(); ++nRow)
            if (pModel->Row(nRow).strBank == QString::fromStdString(strPath) &&
                pModel->Row(nRow).nIndex == nIndex)
                return nRow;
        return -1;
    }
    void Select(const std::vector<std::pair<std::string, int>>& places)
    {
        std::vector<int> rows;
        for (const auto& [strPath, nIndex] : places)
            rows.push_back(Row(strPath, nIndex));
        pDock->SelectRows(rows);
    }

    TempDir dir;
    CTavrelDoc doc;
    CMainFrame frame{&doc};
    LibraryDock* pDock = nullptr;
};

} // namespace tavrel::test
