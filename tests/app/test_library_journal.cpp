// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's writes reach the user's library catalog: an edit and its Undo update the rows of
// the bank, and where there is no catalog an edit makes none. The catalog and the history live
// in a folder of the test's own.

#include "app/editor/bank_history.h"
#include "app/editor/editor_history.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "library/catalog.h"
#include "model/bank_writer.h"
#include "tests/app/rename_in_editor.h"
#include "tests/support/bank_builder.h"

#include <QtTest>

#include <filesystem>
#include <string>
#include <vector>

using namespace tavrel::test;

class TestLibraryJournal : public QObject
{
    Q_OBJECT

private:
    TempDir m_dir;
    std::vector<std::string> m_messages;

    // The names the catalog holds for the bank, by index.
    std::vector<std::string> CataloguedNames()
    {
        tavrel::library::CCatalog catalog(m_dir.Path("library.sqlite3"));
        std::string strMessage;
        std::vector<std::string> names;
        if (!catalog.OpenExisting(strMessage))
            return names;
        std::vector<tavrel::library::CatalogArrangement> rows;
        catalog.Search({}, rows);
        for (const auto& row : rows)
            names.push_back(row.strName);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_dir.Path("state")));
        qputenv("TAVREL_LIBRARY", QByteArray::fromStdString(m_dir.Path("library.sqlite3")));
        qunsetenv("TAVREL_HISTORY");
        SetMessageSink([this](const std::string& strText) { m_messages.push_back(strText); });
        std::filesystem::create_directories(m_dir.Path("banks"));
    }

    void editsAndUndoReachTheCatalog()
    {
        const std::string strBank = NamedBank(164, 4).WriteTo(m_dir, "banks/bank.arr");
        CTavrelDoc doc;
        QCOMPARE(doc.OnOpenDocument(strBank.c_str()), 1);
        BankEditHistory history(&doc);
        // No catalog yet: the edit makes none.
        tavrel::test::RenameInEditor(doc, history, 0, 'N');
        QVERIFY(!std::filesystem::exists(m_dir.Path("library.sqlite3")));

        {
            tavrel::library::CCatalog catalog(m_dir.Path("library.sqlite3"));
            std::string strMessage;
            QCOMPARE(catalog.Open(strMessage), 1);
            QCOMPARE(catalog.AddFolder(m_dir.Path("banks"), strMessage), 1);
            tavrel::library::ScanReport report;
            QCOMPARE(catalog.Scan(false, {}, report), 1);
        }
        QCOMPARE(CataloguedNames(), (std::vector<std::string>{"Nec0", "Rec1", "Rec2", "Rec3"}));
        tavrel::test::RenameInEditor(doc, history, 2, 'Z');
        QCOMPARE(CataloguedNames(), (std::vector<std::string>{"Nec0", "Rec1", "Zec2", "Rec3"}));
        // Undo is the history's own write.
        QCOMPARE(history.Undo(), 1);
        QCOMPARE(CataloguedNames(), (std::vector<std::string>{"Nec0", "Rec1", "Rec2", "Rec3"}));
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : m_messages.front().c_str());
    }
};

QTEST_MAIN(TestLibraryJournal)
#include "test_library_journal.moc"
