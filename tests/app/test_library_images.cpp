// SPDX-License-Identifier: GPL-3.0-or-later
// The Library window over the banks inside a disk image (made by mformat, filled by mcopy, read
// back with mcopy): their rows, Copy to Bank from them, Open Bank at This Arrangement, and a
// bulk rename that writes inside the image and shows at once in the rows.
#include <QtTest>

#include <QSignalSpy>
#include <QTableView>
#include <QUndoStack>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/library_bulk.h"
#include "app/editor/library_dock.h"
#include "app/editor/library_model.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/main_frame.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "tests/app/app_test_support.h"
#include "tests/app/library_dock_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/image_fixture.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::FormatImage;
using tavrel::test::MessageCapture;
using tavrel::test::PutIntoImage;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

Bytes RecordOf(const Bytes& bank, int nIndex)
{
    const BankBuilder layout(164);
    return tavrel::test::Slice(bank, layout.RecordOffset(nIndex), layout.RecordSize());
}

std::string NameOf(const Bytes& record)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(record);
    char szName[tavrel::format::kNameBufferSize] = {};
    pRecord->GetName(szName);
    return szName;
}

// A folder of a plain bank, open in a main window, and a 1440K image holding B.ARR; a catalog
// of the test's own.
struct ImageCollection : tavrel::test::LibraryDockFixture
{
    ImageCollection()
    {
        strOpen = BankBuilder(164)
                      .AddRecord("Sax Ballad")
                      .AddRecord("Piano Pop")
                      .AddRecord("Swing Jazz")
                      .WriteTo(dir, "banks/a.arr");
        strImage = dir.Path("banks/DSKA0000.IMG");
        strInImage = strImage + "::B.ARR";
        const std::string strBank = BankBuilder(164)
                                        .AddRecord("Tenor Sax")
                                        .AddRecord("Bossa")
                                        .AddRecord("Polka")
                                        .WriteTo(dir, "b.arr");
        if (FormatImage(dir, strImage).nStatus != 0 ||
            PutIntoImage(dir, strImage, strBank, "B.ARR").nStatus != 0)
            qFatal("the image was not made (mtools)");
        Show(strOpen);
    }

    // B.ARR as the image holds it, read out by mcopy.
    Bytes InImage() { return tavrel::test::GetFromImage(dir, strImage, "B.ARR"); }

    std::string strOpen, strImage, strInImage;
};

} // namespace

class TestLibraryImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rowsCopyAndOpen();
    void bulkRenameInsideImage();
};

void TestLibraryImages::initTestCase()
{
    static TempDir state;
    qunsetenv("TAVREL_HISTORY");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.Path("state")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state.Path("config")));
}

void TestLibraryImages::rowsCopyAndOpen()
{
    MessageCapture messages;
    ImageCollection collection;
    QVERIFY(collection.AddAndScan());
    QCOMPARE(collection.pDock->Model()->rowCount(), 6);
    QVERIFY(collection.Row(collection.strInImage, 2) >= 0);
    QCOMPARE(collection.pDock->Model()->Row(collection.Row(collection.strInImage, 2)).strName,
             QStringLiteral("Polka"));

    // Copy to Bank from a row inside the image, over the open bank's second cell.
    const Bytes image = collection.InImage();
    collection.frame.GetView()->MoveCurrentCell(1, false);
    collection.Select({{collection.strInImage, 2}});
    QVERIFY(collection.pDock->CopyIntoBank());
    QCOMPARE(RecordOf(ReadFile(collection.strOpen), 1), RecordOf(image, 2));
    QCOMPARE(collection.InImage(), image);

    // Open Bank at This Arrangement opens the bank inside the image.
    connect(&collection.frame, &CMainFrame::bankOpenRequested, &collection.frame,
            [&collection](const QString& strPath) {
                collection.doc.OpenDocumentFile(strPath.toLocal8Bit().constData());
            });
    collection.Select({{collection.strInImage, 1}});
    QTest::keyClick(collection.pDock->Table(), Qt::Key_Return);
    QVERIFY(collection.doc.IsOpenBank(collection.strInImage));
    QCOMPARE(collection.frame.GetView()->m_nHighlight, 1);
    QVERIFY(messages.Messages().empty());
}

void TestLibraryImages::bulkRenameInsideImage()
{
    MessageCapture messages;
    ImageCollection collection;
    QVERIFY(collection.AddAndScan());
    collection.Select(
        {{collection.strOpen, 0}, {collection.strInImage, 0}, {collection.strInImage, 2}});
    LibraryBulkEdit edit;
    edit.name.strPrefix = "X ";
    QVERIFY(collection.pDock->ApplyToSelection(edit));
    QVERIFY(collection.Settle());

    const Bytes image = collection.InImage();
    QCOMPARE(NameOf(RecordOf(image, 0)), std::string("X Tenor Sax"));
    QCOMPARE(NameOf(RecordOf(image, 1)), std::string("Bossa"));
    QCOMPARE(NameOf(RecordOf(image, 2)), std::string("X Polka"));
    QCOMPARE(NameOf(RecordOf(ReadFile(collection.strOpen), 0)), std::string("X Sax Ballad"));
    // The rows show what the image holds now, without a rescan.
    QCOMPARE(collection.pDock->Model()->Row(collection.Row(collection.strInImage, 2)).strName,
             QStringLiteral("X Polka"));
    // The open bank's part is one Undo step of this window.
    QCOMPARE(collection.frame.GetUndoStack()->count(), 1);
    QVERIFY2(messages.Messages().empty(),
             messages.Messages().empty() ? "" : messages.Messages().front().c_str());
}

QTEST_MAIN(TestLibraryImages)
#include "test_library_images.moc"
