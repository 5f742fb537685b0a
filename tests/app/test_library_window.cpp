// SPDX-License-Identifier: GPL-3.0-or-later
// The Library window over a real catalog of a folder of generated banks: the filter and its
// count, a drag and a copy into the open bank (another layout refused with the reason), bulk
// rename and set across banks with Undo in the open window, Open Bank at This Arrangement, a
// damaged catalog rebuilt with a message, and the window's key.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/library_bulk.h"
#include "app/editor/library_dock.h"
#include "app/editor/library_source.h"
#include "app/editor/shell_settings.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/main_frame.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/sound_ref.h"
#include "tests/app/app_test_support.h"
#include "tests/app/library_dock_fixture.h"
#include "tests/support/bank_builder.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

// Puts generated banks through a real catalog into the Library window, then checks both ends: the
// rows and messages the dock shows, and the bytes the banks hold afterwards. MakeRecord and
// WriteBank turn lists of this struct into bank files, Collection lays three of them out with the
// first one open, and RecordIn and NameIn read the results back from disk. A test that needs rows
// calls AddAndScan first, and Settle after changing a filter or a sort, because the dock loads its
// rows after the call has returned. Where a scan has to last until it is cancelled, EndlessScan
// stands in for the catalog. initTestCase has to come first, since it moves the history and the
// settings into a temporary folder.
struct Arrangement
{
    std::string strName;
    int nTempo;
    // Bank and number together name the head sound. Polka's 0 and 5 come back from the catalog as
    // SoundRefText(0, 5), the form the sound filter takes too.
    int nHeadBank;
    int nHeadNumber;
};

// A record of the layout with the name, the tempo and the head sound set through the model.
Bytes MakeRecord(int nLayout, const Arrangement& arrangement)
{
    // A bank of one record supplies a well-formed record of the layout. The setters below then
    // change the tempo and the head sound, and the bytes around them stay as the builder made
    // them.
    BankBuilder one(nLayout);
    one.AddRecord(arrangement.strName);
    const Bytes file = one.Build();
    // The record is cut out of the file image by the builder's own offset and size, so the same
    // code serves the 131-byte and the 164-byte layout.
    const std::unique_ptr<CArrangementRecord> pRecord =
        RecordFromBytes(tavrel::test::Slice(file, one.RecordOffset(0), one.RecordSize()));
    pRecord->SetTempo(arrangement.nTempo);
    CSoundRef head;
    head.m_nBank = arrangement.nHeadBank;
    head.m_nNumber = arrangement.nHeadNumber;
    pRecord->SetHeadReference(head);
    return BytesOfRecord(*pRecord);
}

// Writes the arrangements in the order given, so an entry's place in the list is the index the
// tests later pass to Select, Row and RecordIn. Returns the path of the file written, as the
// builder reports it.
std::string WriteBank(const TempDir& dir, const std::string& strName, int nLayout,
                      const std::vector<Arrangement>& arrangements)
{
    BankBuilder builder(nLayout);
    for (const Arrangement& arrangement : arrangements)
        builder.AddRecordBytes(MakeRecord(nLayout, arrangement));
    return builder.WriteTo(dir, strName);
}

// Reads the bank from disk at each call, so a test sees what was really written and not what the
// document or the dock holds in memory.
Bytes RecordIn(const std::string& strPath, int nLayout, int nIndex)
{
    // No records are added to this builder: it is asked for nothing but the offsets and the record
    // size of the layout.
    const BankBuilder layout(nLayout);
    return tavrel::test::Slice(ReadFile(strPath), layout.RecordOffset(nIndex), layout.RecordSize());
}

// Decodes the name through the model, as the editor would, from the record's bytes on disk. The
// layout has to be the bank's own, or the slice would start and end in the wrong place.
std::string NameIn(const std::string& strPath, int nLayout, int nIndex)
{
    const std::unique_ptr<CArrangementRecord> pRecord =
        RecordFromBytes(RecordIn(strPath, nLayout, nIndex));
    // Zero-filled, so the text is terminated even behind a short name.
    char szName[tavrel::format::kNameBufferSize] = {};
    pRecord->GetName(szName);
    return szName;
}

// A folder of three banks (two of 164 bytes, one of them in a subfolder, and one of 131), the
// first open in a main window, and a catalog of their own with the folder scanned.
struct Collection : tavrel::test::LibraryDockFixture
{
    // The subfolder has to exist before b.arr is written into it, and a.arr before Show opens it.
    // The catalog is still empty afterwards: a test that needs rows calls AddAndScan itself.
    Collection()
    {
        ::mkdir(dir.Path("banks/sub").c_str(), 0700);
        // The values are picked so that each filter splits the nine arrangements differently.
        // "Long Name 16 chr" has exactly 16 characters, which leaves no room for a prefix in the
        // bulk rename test.
        strOpen = WriteBank(dir, "banks/a.arr", 164,
                            {{"Sax Ballad", 72, 0, 0},
                             {"Piano Pop", 120, 1, 10},
                             {"Long Name 16 chr", 96, 0, 0},
                             {"Swing Jazz", 160, 1, 3}});
        // Same layout as the open bank, so its records can be copied there. It lies in a
        // subfolder, which also makes the order by file name differ from the order by path.
        strOther =
            WriteBank(dir, "banks/sub/b.arr", 164,
                      {{"Tenor Sax", 88, 0, 0}, {"Bossa", 132, 1, 10}, {"Polka", 200, 0, 5}});
        // The other layout: its arrangements can be listed, filtered and edited in bulk, but not
        // copied into the open bank.
        strSmall = WriteBank(dir, "banks/c.arr", 131, {{"Waltz", 90, 0, 0}, {"March", 116, 1, 2}});
        Show(strOpen);
    }

    // Paths of the three banks, which also serve as keys: a row is found by its bank's path and
    // its index in that bank, wherever the table shows it.
    std::string strOpen, strOther, strSmall;
};

} // namespace

// Qt Test calls the private slots one after another, and a slot ending in _data supplies the rows
// for the test of the same name. The tests share no banks, catalogs or windows, just the state and
// configuration folders set in initTestCase, so a new test should build its own fixture.
class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void catalogShowsEveryArrangement();
    void filterAndCount_data();
    void filterAndCount();
    void dragIntoOpenBank();
    void otherLayoutRefused();
    void bulkRenameWithUndo_data();
    void bulkRenameWithUndo();
    void bulkSetAcrossBanks();
    void openBankAtArrangement();
    void damagedCatalogRebuilt();
    void scanShowsProgressAndStops();
    void followsEditsOfTheOpenBank();
    void otherBankUndoneFromItsHistory();
    void staleRowRefusesItsBank();
    void watchedFolderTakesNewBank();
    void stateKeptInProfile();
    void viewLibraryKey();
    void largeCatalogReadByPage();
    void sortsByEveryColumn();
    void soundNameFilter();
    void latin1NamesInAnyCase();
};

void TestLibrary::initTestCase()
{
    // The shared history on, in a folder of this run's own, before anything opens it.
    static TempDir state;
    // A value inherited from the caller's environment would otherwise decide how the history
    // works, and the tests that undo through it depend on it.
    qunsetenv("TAVREL_HISTORY");
    // The folder behind these paths is static so that it outlasts this function: the variables are
    // read later, whenever a test opens a history or a profile.
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.Path("state")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state.Path("config")));
}

// Four, three and two arrangements make the nine rows. Bank c.arr counts although its layout
// differs from the open bank's, and b.arr although it lies one folder deeper.
void TestLibrary::catalogShowsEveryArrangement()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    QCOMPARE(collection.pDock->Model()->rowCount(), 9);
    // Looked up by path and index, since the position in the table depends on the sort.
    const LibraryRow& row = collection.pDock->Model()->Row(collection.Row(collection.strOther, 2));
    QCOMPARE(row.strName, QStringLiteral("Polka"));
    QCOMPARE(row.nTempo, 200);
    QCOMPARE(row.nLayout, 164);
    QCOMPARE(row.strHeadRef, SoundRefText(0, 5));
    QCOMPARE(collection.pDock->CountLabel()->text(), QStringLiteral("9 arrangements"));
}

// A zero tempo bound or a zero layout means no limit, as an empty text does. For the tempo range
// 88 to 120 the matches are 88, 90, 96, 116 and 120, so losing either bound from the range would
// give 4 and not 5.
void TestLibrary::filterAndCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<int>("tempoMin");
    QTest::addColumn<int>("tempoMax");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("matches");
    // Name parts in any case; a sound by its reference; a tempo range with its bounds in it.
    QTest::newRow("name part") << "sax"
                               << "" << 0 << 0 << 0 << 2;
    QTest::newRow("no match") << "tuba"
                              << "" << 0 << 0 << 0 << 0;
    QTest::newRow("sound reference") << "" << SoundRefText(1, 10) << 0 << 0 << 0 << 2;
    QTest::newRow("tempo range, bounds kept") << ""
                                              << "" << 88 << 120 << 0 << 5;
    QTest::newRow("tempo from only") << ""
                                     << "" << 160 << 0 << 0 << 2;
    QTest::newRow("layout 131") << ""
                                << "" << 0 << 0 << 131 << 2;
    // All conditions must hold at once. Four arrangements have head sound 0/0 and an "a" in the
    // name, but Sax Ballad at 72 is below the range, which leaves Long Name at 96, Tenor Sax at 88
    // and Waltz at 90.
    QTest::newRow("all together") << "a" << SoundRefText(0, 0) << 80 << 100 << 0 << 3;
}

void TestLibrary::filterAndCount()
{
    QFETCH(QString, text);
    QFETCH(QString, sound);
    QFETCH(int, tempoMin);
    QFETCH(int, tempoMax);
    QFETCH(int, layout);
    QFETCH(int, matches);
    Collection collection;
    QVERIFY(collection.AddAndScan());
    LibraryDock* pDock = collection.pDock;
    // Typed key by key, so the filter changes with each letter, and the other fields change it
    // again before the rows are awaited. The count at the end has to belong to the last state of
    // all the fields.
    QTest::keyClicks(pDock->FilterField(), text);
    pDock->SoundField()->setText(sound);
    pDock->TempoMinBox()->setValue(tempoMin);
    pDock->TempoMaxBox()->setValue(tempoMax);
    // The box is set by the layout value stored with the entry, not by its position. Zero picks
    // the entry that lets both layouts through.
    pDock->LayoutBox()->setCurrentIndex(pDock->LayoutBox()->findData(layout));
    // The new rows are not there yet when the setters return. Reading the count before Settle
    // would give the number for the filter before.
    QVERIFY(pDock->IsLoading());
    QVERIFY(collection.Settle());
    QCOMPARE(pDock->Table()->model()->rowCount(), matches);
    // An unfiltered list reads "9 arrangements" without the "of", so that form is left out here.
    // No match still gives a count, "0 of 9 arrangements".
    if (matches != 9)
        QCOMPARE(pDock->CountLabel()->text(), QStringLiteral("%1 of 9 arrangements").arg(matches));
}

// Drags two rows from two banks onto the second cell of the open bank by sending the drop events
// straight to the view. The records land in cells 1 and 2, as one Undo step that puts the whole
// file back byte for byte.
void TestLibrary::dragIntoOpenBank()
{
    MessageCapture messages;
    Collection collection;
    QVERIFY(collection.AddAndScan());
    const Bytes original = ReadFile(collection.strOpen);
    // Across banks, in the order the table shows them (by bank): the open bank's own Sax
    // Ballad, then b.arr's Polka.
    const Bytes saxBallad = RecordIn(collection.strOpen, 164, 0);
    // Selected with Polka first on purpose: the drop has to follow the order of the table, not the
    // order of selection. Sax Ballad therefore goes to cell 1 and Polka to cell 2.
    collection.Select({{collection.strOther, 2}, {collection.strOpen, 0}});
    QTableView* pTable = collection.pDock->Table();
    // mimeData hands its result to the caller, and the events below keep just a plain pointer to
    // it, so it has to stay alive until both have been handled.
    std::unique_ptr<QMimeData> pMime(
        pTable->model()->mimeData(pTable->selectionModel()->selectedIndexes()));
    QVERIFY(pMime != nullptr);

    CTavrelView* pView = collection.frame.GetView();
    const QPoint at = pView->GetCellRect(1).ToQRect().center();
    // A drop is preceded by an enter event in Qt, and the view decides there whether it takes the
    // data. Both events use the same point, the centre of cell 1.
    QDragEnterEvent enter(at, Qt::CopyAction, pMime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(pView, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, pMime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(pView, &drop);
    QVERIFY(drop.isAccepted());

    QCOMPARE(RecordIn(collection.strOpen, 164, 1), saxBallad);
    QCOMPARE(RecordIn(collection.strOpen, 164, 2), RecordIn(collection.strOther, 164, 2));
    QCOMPARE(collection.frame.GetUndoStack()->count(), 1);
    QVERIFY(messages.Messages().empty());
    QVERIFY(collection.frame.GetHistory()->Undo());
    // The whole file is compared, not just the two cells, so a stray change anywhere else in the
    // bank would show as well.
    QCOMPARE(ReadFile(collection.strOpen), original);
}

// Two refusals that report in different places: a record of the wrong layout through the message
// sink, a mixed selection in the dock's own label. Neither may touch the file or leave an Undo
// step.
void TestLibrary::otherLayoutRefused()
{
    MessageCapture messages;
    Collection collection;
    QVERIFY(collection.AddAndScan());
    const Bytes original = ReadFile(collection.strOpen);
    collection.frame.GetView()->MoveCurrentCell(0, false);

    collection.Select({{collection.strSmall, 1}});
    QVERIFY(!collection.pDock->CopyIntoBank());
    // Exactly one message, and it has to name the layout that was refused. The count also makes
    // front() below valid.
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(messages.Messages().front()).contains(QStringLiteral("131")),
             messages.Messages().front().c_str());

    // A selection of both layouts is no clip at all.
    collection.Select({{collection.strSmall, 1}, {collection.strOther, 0}});
    QVERIFY(!collection.pDock->CopyIntoBank());
    QVERIFY(collection.pDock->MessageLabel()->text().contains(QStringLiteral("both layouts")));
    QCOMPARE(ReadFile(collection.strOpen), original);
    QCOMPARE(collection.frame.GetUndoStack()->count(), 0);
}

// The outcome is decided for each bank as a whole. Refusing one name in a.arr leaves its Sax
// Ballad unrenamed too, while b.arr, where the name fits, is renamed in both cases.
void TestLibrary::bulkRenameWithUndo_data()
{
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("longName");
    QTest::addColumn<bool>("openWritten");
    // "Long Name 16 chr" fills its field: with the prefix it is refused, and its whole bank with
    // it, unless names are cut, the old name giving way.
    QTest::newRow("refused") << false << "Long Name 16 chr" << false;
    // The prefix makes 18 characters of 16, so the last two, "hr", are dropped: "X Long Name 16 c"
    // is again 16 long.
    QTest::newRow("cut") << true << "X Long Name 16 c" << true;
}

void TestLibrary::bulkRenameWithUndo()
{
    QFETCH(bool, cut);
    QFETCH(QString, longName);
    QFETCH(bool, openWritten);
    MessageCapture messages;
    Collection collection;
    QVERIFY(collection.AddAndScan());
    const Bytes originalOpen = ReadFile(collection.strOpen);
    const Bytes originalOther = ReadFile(collection.strOther);
    // Records 0 and 2 of the open bank and one of another: the first fits with the prefix, the
    // second does not, and the third shows that the banks are judged apart.
    collection.Select({{collection.strOpen, 0}, {collection.strOpen, 2}, {collection.strOther, 0}});

    LibraryBulkEdit edit;
    edit.name.strPrefix = "X ";
    edit.name.eFit = cut ? tavrel::words::NameFit::kTruncate : tavrel::words::NameFit::kRefuse;
    collection.pDock->ApplyToSelection(edit);
    QVERIFY(collection.Settle());

    QCOMPARE(NameIn(collection.strOther, 164, 0), std::string("X Tenor Sax"));
    QCOMPARE(QString::fromStdString(NameIn(collection.strOpen, 164, 2)), longName);
    QCOMPARE(NameIn(collection.strOpen, 164, 0),
             std::string(openWritten ? "X Sax Ballad" : "Sax Ballad"));
    // Records have a fixed size, so a longer name must not make the file grow.
    QCOMPARE(ReadFile(collection.strOpen).size(), originalOpen.size());
    // The library shows what the banks hold now.
    QCOMPARE(collection.pDock->Model()->Row(collection.Row(collection.strOther, 0)).strName,
             QStringLiteral("X Tenor Sax"));
    // The label tells the two outcomes apart: names that were cut, or a bank that was left as it
    // was.
    QVERIFY(
        collection.pDock->MessageLabel()->text().contains(openWritten ? "cut" : "left as it was"));

    // One Undo step in the open window, for the open bank's records alone.
    QCOMPARE(collection.frame.GetUndoStack()->count(), openWritten ? 1 : 0);
    if (openWritten)
    {
        QCOMPARE(collection.frame.GetUndoStack()->text(0),
                 QStringLiteral("Rename of 2 arrangements"));
        QVERIFY(collection.frame.GetHistory()->Undo());
    }
    // Holds in both cases for different reasons: after "cut" the Undo has put the bank back, after
    // "refused" it was not written at all. The next check shows that this Undo does not reach
    // b.arr.
    QCOMPARE(ReadFile(collection.strOpen), originalOpen);
    QVERIFY(ReadFile(collection.strOther) != originalOther);
    QVERIFY(messages.Messages().empty());
}

// Unlike a copy, a set may span both layouts, because each record is changed in its own bank. Just
// the tempo and one drum map are given.
void TestLibrary::bulkSetAcrossBanks()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    collection.Select(
        {{collection.strOpen, 3}, {collection.strOther, 1}, {collection.strSmall, 0}});
    LibraryBulkEdit edit;
    edit.nTempo = 100;
    // The edit counts drum maps from zero and the record's getter from one, so entry 1 here is
    // read back below as map 2.
    edit.drumMaps[1] = 5;
    QVERIFY(collection.pDock->ApplyToSelection(edit));
    QVERIFY(collection.Settle());
    for (const auto& [strPath, nLayout, nIndex] :
         {std::tuple{collection.strOpen, 164, 3}, std::tuple{collection.strOther, 164, 1},
          std::tuple{collection.strSmall, 131, 0}})
    {
        // Checked on the bytes in each file, with the layout that belongs to it, so a value
        // written at the other layout's position would not pass.
        const std::unique_ptr<CArrangementRecord> pRecord =
            RecordFromBytes(RecordIn(strPath, nLayout, nIndex));
        int nTempo = 0;
        int nMap = 0;
        QVERIFY(pRecord->GetTempo(nTempo) && pRecord->GetDrumMap(2, nMap));
        QCOMPARE(nTempo, 100);
        QCOMPARE(nMap, 5);
    }
    // Three banks were written, but the stack of this window takes just the part that belongs to
    // its own bank.
    QCOMPARE(collection.frame.GetUndoStack()->count(), 1);
    QCOMPARE(collection.pDock->Model()->Row(collection.Row(collection.strSmall, 0)).nTempo, 100);
}

// Return on a row makes the frame emit a request with the bank's path. Once the document has that
// bank open, the view has to highlight the arrangement by its index, 2 for Polka, and not by its
// row in the table.
void TestLibrary::openBankAtArrangement()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    // The application opens the bank asked for; here the test does.
    connect(&collection.frame, &CMainFrame::bankOpenRequested, &collection.frame,
            [&collection](const QString& strPath) {
                // The path travels as a QString and is turned back into the local 8-bit form the
                // document takes.
                collection.doc.OpenDocumentFile(strPath.toLocal8Bit().constData());
            });
    collection.Select({{collection.strOther, 2}});
    QTest::keyClick(collection.pDock->Table(), Qt::Key_Return);
    QVERIFY(collection.doc.IsOpenBank(collection.strOther));
    QCOMPARE(collection.frame.GetView()->m_nHighlight, 2);
}

void TestLibrary::damagedCatalogRebuilt()
{
    TempDir dir;
    const std::string strLibrary = dir.Path("library.sqlite3");
    // A run of "x" has no SQLite header, so the file cannot be opened as a database. The stream is
    // a temporary and is closed at the end of this statement, before the dock opens the file.
    std::ofstream(strLibrary) << std::string(4096, 'x');
    CTavrelDoc doc;
    LibraryDock dock(&doc, nullptr, nullptr, MakeCatalogSource(QString::fromStdString(strLibrary)));
    // The catalog is opened here, so the label has its message by the next line.
    dock.EnsureLoaded();
    QVERIFY2(dock.MessageLabel()->text().contains(QStringLiteral("rebuilt")),
             qPrintable(dock.MessageLabel()->text()));
    // A rebuilt catalog knows no folders, so the message also has to tell the user how to fill it
    // again. The dock stays usable: it has a source, with no rows in it.
    QVERIFY(dock.MessageLabel()->text().contains(QStringLiteral("Add Folder")));
    QVERIFY(dock.Source() != nullptr);
    QCOMPARE(dock.Model()->rowCount(), 0);
}

namespace
{

// A catalog whose scan goes on until it is stopped, a bank at a time.
class EndlessScan : public LibrarySource
{
    // Reader for an empty catalog: it succeeds with no matches and no keys, so the dock can load
    // its table without a database.
    struct NoRows : LibraryReader
    {
        int Count(const LibraryQuery&, long long& nMatches, long long& nAll, const Stop&,
                  QString&) override
        {
            nMatches = nAll = 0;
            return 1;
        }
        int Keys(const LibraryQuery&, std::vector<long long>& keys, const Stop&, QString&) override
        {
            keys.clear();
            return 1;
        }
    };

public:
    int Open(QString&) override { return 1; }
    QStringList Folders() override { return {}; }
    int AddFolder(const QString&, QString&) override { return 1; }
    int RemoveFolder(const QString&, QString&) override { return 1; }
    std::unique_ptr<LibraryReader> NewReader() override { return std::make_unique<NoRows>(); }
    // The answers keep the sizes the interface asks for, one row for each key here and one key or
    // place for each entry below, with -1 where nothing was found.
    int Rows(const std::vector<long long>& keys, std::vector<LibraryRow>& rows, QString&) override
    {
        rows.assign(keys.size(), LibraryRow{});
        return 1;
    }
    int KeysOf(const std::vector<LibrarySpot>& places, std::vector<long long>& keys,
               QString&) override
    {
        keys.assign(places.size(), -1);
        return 1;
    }
    int PlacesOf(const std::vector<long long>& keys, std::vector<LibrarySpot>& places,
                 QString&) override
    {
        places.assign(keys.size(), {QString(), -1});
        return 1;
    }
    int RefreshBank(const QString&, QString&) override { return 0; }
    // Reports one bank each millisecond or so and asks after each report whether to go on.
    // Stopping gives 0, reaching the end gives 1. The end is nearly a million steps away, over a
    // quarter of an hour, so in the test a result of 0 comes from the cancel.
    int Scan(bool, const Progress& onProgress, ScanReport&, QString&) override
    {
        for (long long nDone = 1; nDone < 1000000; ++nDone)
        {
            if (!onProgress(nDone, 1000000, QStringLiteral("/banks/%1.arr").arg(nDone)))
                return 0;
            QThread::msleep(1);
        }
        return 1;
    }
};

} // namespace

void TestLibrary::scanShowsProgressAndStops()
{
    // No document and no frame: the scan needs nothing but the source, which the dock takes over.
    LibraryDock dock(nullptr, nullptr, nullptr, std::make_unique<EndlessScan>());
    dock.show();
    QSignalSpy finished(&dock, &LibraryDock::scanFinished);
    auto* pProgress = dock.findChild<QProgressBar*>();
    QVERIFY(pProgress != nullptr);
    // While the scan runs the window's events go on: a timer sees the progress and cancels.
    int nSeen = -1;
    // Noted inside the timer, because by the time StartScan returns the progress bar is hidden
    // again and the scan is over.
    bool bShown = false;
    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, &dock, [&] {
        if (pProgress->value() <= 0)
            return;
        // Reached only once the bar has moved, so the cancel hits a scan that is under way. With
        // nSeen starting at -1, a timer that did not get to run during the scan fails the test.
        nSeen = pProgress->value();
        bShown = pProgress->isVisible() && dock.IsScanning();
        dock.CancelScan();
    });
    cancel.start();
    // Returns once the scan has ended, with events handled in between. The timer therefore has to
    // be started before this call, or nothing would cancel the scan.
    dock.StartScan(false);
    cancel.stop();
    QVERIFY(nSeen > 0);
    QVERIFY(bShown);
    QCOMPARE(finished.count(), 1);
    // The signal's first argument is the result of the scan, 0 for a stopped one.
    QCOMPARE(finished.front().front().toInt(), 0);
    QVERIFY(!dock.IsScanning());
    QVERIFY(!pProgress->isVisible());
    QVERIFY(dock.MessageLabel()->text().contains(QStringLiteral("stopped")));
}

// An edit made in the editor, not in the dock, has to reach the rows without a scan. Swing Jazz
// goes from tempo 160 to 99.
void TestLibrary::followsEditsOfTheOpenBank()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    // An edit of the window's own, through the panel's write path.
    std::vector<unsigned char> abBefore;
    WriteReport report;
    // Store takes the record's bytes before and after the change, so the present bytes are read
    // first.
    QVERIFY(collection.doc.ReadRecordBytes(3, abBefore, report));
    QVERIFY(collection.frame.GetHistory()->Store(QStringLiteral("Tempo"),
                                                 {{3, abBefore, WithTempo(abBefore, 99)}}));
    // The row follows the edit some time later, so the comparison is repeated until it holds or
    // the time runs out. The row is looked up afresh at each try.
    QTRY_COMPARE(collection.pDock->Model()->Row(collection.Row(collection.strOpen, 3)).nTempo, 99);
}

// A bulk edit in a bank that is not open leaves no step in this window, but it is recorded in the
// history on disk. A second document opened on that bank finds the step there and can undo it.
void TestLibrary::otherBankUndoneFromItsHistory()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    const Bytes originalOther = ReadFile(collection.strOther);
    collection.Select({{collection.strOther, 0}, {collection.strOther, 1}});
    LibraryBulkEdit edit;
    edit.name.strSuffix = " 2";
    QVERIFY(collection.pDock->ApplyToSelection(edit));
    QCOMPARE(NameIn(collection.strOther, 164, 1), std::string("Bossa 2"));
    QCOMPARE(collection.frame.GetUndoStack()->count(), 0);

    // The bank's one step, undone from a window opened on it later.
    CTavrelDoc later;
    QVERIFY(later.OnOpenDocument(collection.strOther.c_str()));
    // Both renamed records make one step, so a single revert brings the whole file back.
    QCOMPARE(QString::fromStdString(later.HistoryUndoText(false)),
             QStringLiteral("Undo Rename of 2 arrangements"));
    QVERIFY(later.RevertFromHistory(false));
    QCOMPARE(ReadFile(collection.strOther), originalOther);
}

// A row whose record has changed since the scan must not be edited or copied on the strength of
// its old content. One such record holds back its whole bank: Bossa is unchanged and selected too,
// yet it is not renamed.
void TestLibrary::staleRowRefusesItsBank()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    // Another program renames b.arr's first arrangement after the scan: "Menor Sax".
    const BankBuilder layout(164);
    // Writes a single "M" over the first byte of the record, where the name begins, which turns
    // "Tenor Sax" into "Menor Sax". conv=notrunc keeps the rest of the file, and passing the path
    // as $0 spares it from quoting inside the script.
    QProcess other;
    other.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf M | dd of=\"$0\" bs=1 seek=%1 conv=notrunc status=none")
                     .arg(layout.RecordOffset(0)),
                 QString::fromStdString(collection.strOther)});
    QVERIFY(other.waitForFinished(10000) && other.exitCode() == 0);
    const Bytes changed = ReadFile(collection.strOther);

    collection.Select({{collection.strOther, 0}, {collection.strOther, 1}});
    LibraryBulkEdit edit;
    edit.name.strPrefix = "X ";
    QVERIFY(!collection.pDock->ApplyToSelection(edit));
    QCOMPARE(ReadFile(collection.strOther), changed);
    // The message names the arrangement as it is on disk now, not as the row still shows it.
    QVERIFY2(collection.pDock->MessageLabel()->text().contains(QStringLiteral("Menor Sax")),
             qPrintable(collection.pDock->MessageLabel()->text()));
    QVERIFY(!collection.pDock->CopySelection());
}

void TestLibrary::watchedFolderTakesNewBank()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    QCOMPARE(collection.pDock->Model()->rowCount(), 9);
    // Another program copies a bank into a subfolder and removes one.
    const std::string strCopy = collection.dir.Path("banks/sub/copy.arr");
    // Run as a separate process, so the changes can reach the dock by way of the file system
    // alone. The && makes the exit code stand for both the copy and the removal.
    QProcess other;
    other.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("cp \"$0\" \"$1\" && rm \"$2\""),
                 QString::fromStdString(collection.strOther), QString::fromStdString(strCopy),
                 QString::fromStdString(collection.strSmall)});
    QVERIFY(other.waitForFinished(10000) && other.exitCode() == 0);
    // Nine rows, plus three from the copy of b.arr, less two from c.arr, make ten: noticing just
    // one of the changes gives 12 or 7. The wait is long because the dock learns of them in its
    // own time.
    QTRY_COMPARE_WITH_TIMEOUT(collection.pDock->Model()->rowCount(), 10, 20000);
    QVERIFY(collection.Row(strCopy, 2) >= 0);
    // Row gives -1 for an arrangement that is no longer listed.
    QCOMPARE(collection.Row(collection.strSmall, 0), -1);
}

// Sets the filter, the head-only box and the sort in one window, closes it, and expects a second
// window to come up with the same. The inner block ends the first window and its profile before
// the second one reads the settings.
void TestLibrary::stateKeptInProfile()
{
    // The profile of this run's own configuration folder (initTestCase).
    QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
    // Qt derives the place of the settings from these two names, so they are set before the first
    // profile is made.
    QCoreApplication::setApplicationName(QLatin1String(shell_settings::kApplication));
    {
        Collection collection;
        ShellProfile profile;
        collection.frame.RestoreWindowSettings(profile);
        collection.pDock->FilterField()->setText(QStringLiteral("sax"));
        collection.pDock->HeadOnlyBox()->setChecked(true);
        collection.pDock->Table()->sortByColumn(LibraryModel::kTempo, Qt::DescendingOrder);
        // Closing is the step that stores the state, so it comes after all the changes.
        collection.frame.close();
    }
    Collection again;
    ShellProfile profile;
    // Shown when the first window closed, as the profile keeps it.
    again.pDock->hide();
    // The dock was hidden just above, so finding it shown afterwards is the work of the restore.
    again.frame.RestoreWindowSettings(profile);
    QVERIFY(!again.pDock->isHidden());
    QCOMPARE(again.pDock->FilterField()->text(), QStringLiteral("sax"));
    QVERIFY(again.pDock->HeadOnlyBox()->isChecked());
    QCOMPARE(again.pDock->Table()->horizontalHeader()->sortIndicatorSection(),
             int(LibraryModel::kTempo));
    QCOMPARE(again.pDock->Table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// One key works both ways: from the grid it shows the hidden library with the focus in the filter,
// and from inside the library it hides it.
void TestLibrary::viewLibraryKey()
{
    Collection collection;
    collection.pDock->hide();
    collection.frame.activateWindow();
    // Keyboard focus and shortcuts depend on the window being active, which the window system
    // grants in its own time.
    QVERIFY(QTest::qWaitForWindowActive(&collection.frame));
    collection.frame.GetView()->setFocus();
    QTest::keyClick(collection.frame.GetView(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(collection.pDock->isVisible());
    QCOMPARE(QApplication::focusWidget(), collection.pDock->FilterField());
    // The pane keys reach the table from the grid.
    collection.frame.GetView()->setFocus();
    // F6 moves from pane to pane. The loop stops as soon as the table has the focus, and the limit
    // of four keeps a broken pane order from going on for ever.
    for (int i = 0; i < 4 && QApplication::focusWidget() != collection.pDock->Table(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), collection.pDock->Table());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!collection.pDock->isVisible());
}

// Checks that the table acts as if it held all 16,000 rows while the model keeps a bounded number
// of them. Filter, count and sort are answered by the catalog, and rows are read when they are
// shown or asked for.
void TestLibrary::largeCatalogReadByPage()
{
    // 250 banks of 64: 16,000 arrangements, far more than the pages the model keeps. Every
    // fourth a "Sax", the others a "Piano", each name its bank's and its own number.
    TempDir dir;
    ::mkdir(dir.Path("banks").c_str(), 0700);
    constexpr int kBanks = 250;
    constexpr int kAll = kBanks * 64;
    QString strHighest;
    for (int nBank = 0; nBank < kBanks; ++nBank)
    {
        BankBuilder builder(164);
        for (int nIndex = 0; nIndex < 64; ++nIndex)
        {
            const QString strName = QStringLiteral("%1 %2-%3")
                                        .arg(nIndex % 4 == 0 ? "Sax" : "Piano")
                                        .arg(nBank)
                                        .arg(nIndex);
            builder.AddRecord(strName.toStdString());
            // Kept as the expected first row of the descending sort. Names compare as text, not by
            // their numbers, so the highest is "Sax 99-8" and not one from bank 249.
            if (strHighest.compare(strName, Qt::CaseInsensitive) < 0)
                strHighest = strName;
        }
        // The number is padded to three digits, so the order by file name is also the order by
        // number: row n is arrangement n % 64 of bank n / 64.
        builder.WriteTo(
            dir,
            QStringLiteral("banks/bank%1.arr").arg(nBank, 3, 10, QLatin1Char('0')).toStdString());
    }
    LibraryDock dock(nullptr, nullptr, nullptr,
                     MakeCatalogSource(QString::fromStdString(dir.Path("library.sqlite3"))));
    dock.resize(900, 400);
    dock.show();
    const auto settle = [&dock] {
        return QTest::qWaitFor([&dock] { return !dock.IsLoading(); }, 30000);
    };
    // Adding the folder also reads it in: no separate scan is started before the rows are
    // expected.
    QVERIFY(dock.AddFolder(QString::fromStdString(dir.Path("banks"))));
    QVERIFY(settle());
    QAbstractItemModel* pRows = dock.Table()->model();
    QCOMPARE(pRows->rowCount(), kAll);
    QCOMPARE(dock.CountLabel()->text(), QStringLiteral("%1 arrangements").arg(kAll));
    // The most rows the model may hold at once, whatever the table has shown so far.
    const int nMostKept = LibraryModel::kPageRows * LibraryModel::kPagesKept;
    QVERIFY(dock.Model()->KeptRowCount() <= nMostKept);

    // The count of a filter, and the rows it keeps, from the catalog.
    QTest::keyClicks(dock.FilterField(), QStringLiteral("sax"));
    QVERIFY(settle());
    QCOMPARE(pRows->rowCount(), kAll / 4);
    QCOMPARE(dock.CountLabel()->text(),
             QStringLiteral("%1 of %2 arrangements").arg(kAll / 4).arg(kAll));
    // Every fourth of 64 gives 16 in a bank and 4,000 in all. The last of them is index 60 of bank
    // 249, as 61 to 63 are "Piano".
    QCOMPARE(pRows->index(kAll / 4 - 1, LibraryModel::kName).data().toString(),
             QStringLiteral("Sax 249-60"));
    dock.FilterField()->clear();
    QVERIFY(settle());
    QCOMPARE(pRows->rowCount(), kAll);

    // Scrolled to the end, the table shows the last row, read then.
    QTableView* pTable = dock.Table();
    pTable->scrollToBottom();
    // Painted at once and not at the next turn of the event loop, so the rows at the end are
    // really asked for before the checks.
    pTable->viewport()->repaint();
    // A point two pixels above the lower edge has to lie in the last row, so the table is scrolled
    // to its very end.
    QCOMPARE(pTable->rowAt(pTable->viewport()->height() - 2), kAll - 1);
    const auto shown = [pRows](int nRow, int nColumn) {
        return pRows->index(nRow, nColumn).data().toString();
    };
    QCOMPARE(shown(kAll - 1, LibraryModel::kBank), QStringLiteral("bank249.arr"));
    QCOMPARE(shown(kAll - 1, LibraryModel::kNumber), QStringLiteral("63"));
    QCOMPARE(shown(kAll - 1, LibraryModel::kName), QStringLiteral("Piano 249-63"));
    // And by the keys: Ctrl+End makes it current.
    pTable->scrollToTop();
    pTable->setCurrentIndex(pRows->index(0, LibraryModel::kName));
    QTest::keyClick(pTable, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(pTable->currentIndex().row(), kAll - 1);
    QCOMPARE(dock.Model()->Row(kAll - 1).strName, QStringLiteral("Piano 249-63"));
    // Every row read once, a few pages kept.
    for (int nRow = 0; nRow < kAll; nRow += 61)
        QCOMPARE(shown(nRow, LibraryModel::kNumber).toInt(), nRow % 64);
    // The reads in steps of 61 ran from one end of the catalog to the other, with numbers out of
    // step with the banks: row 61 gives 61, row 122 gives 58. The limit still has to hold after
    // that.
    QVERIFY(dock.Model()->KeptRowCount() <= nMostKept);

    // Sorted by the catalog, the selected row kept selected and current.
    dock.SelectRows({kAll - 1});
    pTable->sortByColumn(LibraryModel::kName, Qt::DescendingOrder);
    QVERIFY(settle());
    QCOMPARE(shown(0, LibraryModel::kName), strHighest);
    const std::vector<int> selected = dock.SelectedRows();
    QCOMPARE(selected.size(), std::size_t(1));
    QCOMPARE(dock.Model()->Row(selected.front()).strName, QStringLiteral("Piano 249-63"));
    QCOMPARE(pTable->currentIndex().row(), selected.front());
}

// Compares each row with the one before it, for every column in both directions, against an order
// worked out here from the cells the table shows.
void TestLibrary::sortsByEveryColumn()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    QAbstractItemModel* pRows = collection.pDock->Table()->model();
    for (int nColumn = 0; nColumn < LibraryModel::kColumnCount; ++nColumn)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
        {
            collection.pDock->Table()->sortByColumn(nColumn, order);
            QVERIFY(collection.Settle());
            QCOMPARE(pRows->rowCount(), 9);
            // Each row after the one before by the column's value (numbers as numbers, texts in
            // any case; the bank by its file name, then its path and number), equal values by
            // bank path and number; descending the other way round.
            const auto compare = [&](int nFirst, int nSecond) {
                // Both rows are held as copies, so reading the second one or a cell does not
                // disturb the first.
                const LibraryRow first = collection.pDock->Model()->Row(nFirst);
                const LibraryRow second = collection.pDock->Model()->Row(nSecond);
                const QVariant a = pRows->index(nFirst, nColumn).data();
                const QVariant b = pRows->index(nSecond, nColumn).data();
                // Numbers are subtracted, since as text 120 would come before 72.
                int nOrder = a.typeId() == QMetaType::Int
                                 ? a.toInt() - b.toInt()
                                 : a.toString().compare(b.toString(), Qt::CaseInsensitive);
                // Ties go to the bank's path and then to the index. No two rows share both, so the
                // result is not zero for different rows, and the checks below can ask for a strict
                // order. In descending order the ties are reversed too.
                if (nOrder == 0)
                    nOrder = first.strBank.compare(second.strBank);
                if (nOrder == 0)
                    nOrder = first.nIndex - second.nIndex;
                return nOrder;
            };
            for (int nRow = 1; nRow < 9; ++nRow)
            {
                const int nOrder = compare(nRow - 1, nRow);
                QVERIFY2(order == Qt::AscendingOrder ? nOrder < 0 : nOrder > 0,
                         qPrintable(QStringLiteral("column %1, rows %2 and %3")
                                        .arg(nColumn)
                                        .arg(nRow - 1)
                                        .arg(nRow)));
            }
        }
    // By file name: a.arr, then sub/b.arr, then c.arr.
    collection.pDock->Table()->sortByColumn(LibraryModel::kBank, Qt::AscendingOrder);
    QVERIFY(collection.Settle());
    // Rows 0 to 3 are a.arr's, so row 4 starts the next bank. By full path that would be
    // banks/c.arr, which sorts before banks/sub/b.arr: this is where an order by path would be
    // caught.
    QCOMPARE(collection.pDock->Model()->Row(4).strBank,
             QString::fromStdString(collection.strOther));
}

// Works out the matches from the rows themselves and compares the number with what the filter
// finds, for part of a head sound's name and part of a track sound's name, with and without the
// head-only box.
void TestLibrary::soundNameFilter()
{
    Collection collection;
    QVERIFY(collection.AddAndScan());
    LibraryDock* pDock = collection.pDock;
    // Collected before a filter is set, as the model afterwards holds just the matches.
    std::vector<LibraryRow> rows;
    for (int nRow = 0; nRow < pDock->Model()->rowCount(); ++nRow)
        rows.push_back(pDock->Model()->Row(nRow));
    QCOMPARE(rows.size(), std::size_t(9));
    // A part of a head sound's name, in another case, and of a track's sound's name.
    const QString strHeadName =
        pDock->Model()->Row(collection.Row(collection.strOther, 2)).strHeadName;
    // Long enough for the three letters cut out below, starting at the second one, so the part
    // tested lies inside the name and not at its start.
    QVERIFY(strHeadName.size() >= 4);
    QString strTrackName;
    for (const LibraryRow& row : rows)
        for (const LibraryTrack& track : row.tracks)
            if (!track.strRef.isEmpty() && track.strName.size() >= 4)
                strTrackName = track.strName;
    QVERIFY(!strTrackName.isEmpty());
    const auto holds = [](const QString& strRef, const QString& strName, const QString& strPart) {
        // A name without a reference does not count as a match, even if it holds the text.
        return !strRef.isEmpty() && strName.contains(strPart, Qt::CaseInsensitive);
    };
    for (const QString& strPart :
         {strHeadName.mid(1, 3).toUpper(), strTrackName.mid(0, 4).toLower()})
        for (const bool bHeadOnly : {false, true})
        {
            int nExpected = 0;
            for (const LibraryRow& row : rows)
            {
                // The head sound counts in both modes. The tracks are added when the head-only box
                // is off, and an arrangement with several matching tracks still counts once.
                bool bMatch = holds(row.strHeadRef, row.strHeadName, strPart);
                for (const LibraryTrack& track : row.tracks)
                    bMatch = bMatch || (!bHeadOnly && holds(track.strRef, track.strName, strPart));
                nExpected += bMatch ? 1 : 0;
            }
            pDock->HeadOnlyBox()->setChecked(bHeadOnly);
            pDock->SoundField()->setText(strPart);
            QVERIFY(collection.Settle());
            QVERIFY2(pDock->Table()->model()->rowCount() == nExpected,
                     qPrintable(QStringLiteral("%1%2: %3 rows, not %4")
                                    .arg(strPart, bHeadOnly ? " at the head" : "")
                                    .arg(pDock->Table()->model()->rowCount())
                                    .arg(nExpected)));
        }
}

void TestLibrary::latin1NamesInAnyCase()
{
    // Names of Latin-1 letters: sorted and found in any case, as the table showed them when it
    // compared its own texts.
    TempDir dir;
    ::mkdir(dir.Path("banks").c_str(), 0700);
    BankBuilder builder(164);
    // The literal is split after \xE4 because "b" and "c" are hexadecimal digits too and would be
    // taken into the escape.
    for (const char* pszName : {"\xC4rger", "apfel", "Zebra",
                                "\xE4"
                                "bc",
                                "\xC9t\xE9", "ende"})
        builder.AddRecord(pszName);
    builder.WriteTo(dir, "banks/names.arr");
    LibraryDock dock(nullptr, nullptr, nullptr,
                     MakeCatalogSource(QString::fromStdString(dir.Path("library.sqlite3"))));
    dock.show();
    const auto settle = [&dock] {
        return QTest::qWaitFor([&dock] { return !dock.IsLoading(); }, 20000);
    };
    QVERIFY(dock.AddFolder(QString::fromStdString(dir.Path("banks"))));
    QVERIFY(settle());
    QAbstractItemModel* pRows = dock.Table()->model();
    QCOMPARE(pRows->rowCount(), 6);
    QStringList expected;
    for (int nRow = 0; nRow < 6; ++nRow)
        expected << pRows->index(nRow, LibraryModel::kName).data().toString();
    // The expected order compares letters by their codes without regard to case, not by a
    // language's rules: apfel, ende, Zebra, then the names that begin with an accented letter.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
    {
        dock.Table()->sortByColumn(LibraryModel::kName, order);
        QVERIFY(settle());
        QStringList shown;
        for (int nRow = 0; nRow < 6; ++nRow)
            shown << pRows->index(nRow, LibraryModel::kName).data().toString();
        QStringList wanted = expected;
        // No two names are equal in this order, so the descending list is exactly the ascending
        // one reversed.
        if (order == Qt::DescendingOrder)
            std::reverse(wanted.begin(), wanted.end());
        QCOMPARE(shown, wanted);
    }
    // Short texts by a look at every name, longer ones through the index of names.
    for (const auto& [strText, strFound] :
         {std::pair{QStringLiteral("\u00E4R"), QStringLiteral("\u00C4rger")},
          std::pair{QStringLiteral("\u00C4RG"), QStringLiteral("\u00C4rger")},
          std::pair{QStringLiteral("\u00C9T\u00C9"), QStringLiteral("\u00C9t\u00E9")}})
    {
        // Each text differs in case from the name it has to find, in the accented letters as well
        // as the plain ones. The first has two letters and the others three, which takes the
        // search through both of its ways.
        dock.FilterField()->setText(strText);
        QVERIFY(settle());
        // One match each: the other name that begins with the same accented letter, in the other
        // case, goes on with "b" and must not be found.
        QCOMPARE(pRows->rowCount(), 1);
        QCOMPARE(pRows->index(0, LibraryModel::kName).data().toString(), strFound);
    }
}

QTEST_MAIN(TestLibrary)
#include "test_library_window.moc"
