// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <fstream>
#include <memory>

#include "app/editor/arrangement_dlg.h"
#include "app/editor/arrangement_panel.h"
#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/drum_settings_dlg.h"
#include "app/editor/grid_find.h"
#include "app/editor/grid_hints.h"
#include "app/editor/shell_settings.h"
#include "app/editor/sound_list.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/main_frame.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"
#include "tests/support/bank_oracle.h"
#include "tests/support/sound_oracle.h"
#include "words/record_words.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::OnNextModal;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;
using tavrel::test::oracle::RecordMapOf;

namespace
{

// Tests the arrangement panel, the sound list, Find, the tool tips and their wiring in the main
// window over small banks in temporary folders. FilledRecord makes a record of known bytes, and
// PanelFixture opens a bank that holds it as record kEdited and shows it in a panel. The editing
// tests then work through the panel, its widgets, a dialog or the frame, and compare the file on
// disk with the bytes expected. Expected values come from the tests' own byte map or are written
// out as numbers, so a mistake in the program's reading cannot confirm itself. The tests share one
// QSettings profile, which initTestCase points at a temporary folder.
constexpr int kEdited = 1;
// The pair byte's offset within a track block, after the two-byte program code at 0 and the single
// bytes at 2 and 3.
constexpr int kPairInBlock = 4;

// Offset of a track block from the start of its record; the blocks lie one after another at a
// fixed size. nBlock counts stored blocks, not tracks: in layout 131 the KBD2 split is track 8 but
// block 7.
int BlockAt(int nLayout, int nBlock)
{
    return RecordMapOf(nLayout).nTrackBlocksAt + tavrel::test::oracle::kTrackBlockSize * nBlock;
}

// Stores nValue low byte first, whatever the machine's own byte order: 66 becomes 42 00 and 257
// becomes 01 01 in hex. Nothing is checked here, so the caller must keep nAt + 1 inside the
// record.
void Put16(Bytes& record, int nAt, int nValue)
{
    record[static_cast<std::size_t>(nAt)] = static_cast<unsigned char>(nValue & 0xFF);
    record[static_cast<std::size_t>(nAt + 1)] = static_cast<unsigned char>((nValue >> 8) & 0xFF);
}

// A record with every byte set, so that a stray write shows; head and programs hold codes of
// their own, some of them unset; layout 131's KBD2 mode byte is nKbd2Mode.
Bytes FilledRecord(int nLayout, int nKbd2Mode)
{
    const auto& map = RecordMapOf(nLayout);
    Bytes record(static_cast<std::size_t>(map.nSize));
    // The fill runs from 0x21 to 0x7D and starts over after 93 bytes. No byte is 0 and
    // neighbouring bytes differ, so a byte cleared or copied one place off shows up in a
    // comparison.
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<unsigned char>(0x21 + i % 0x5D);
    // 16 characters in layout 164 and 10 in layout 131, where the head code follows directly at
    // byte 10. No terminator is written after the name.
    const std::string strName = nLayout == 164 ? "Sixteen Letters!" : "Ten Letter";
    std::copy(strName.begin(), strName.end(), record.begin());
    // 0xFFFF is a head code without a sound; the panel shows it as "(none)".
    Put16(record, map.nHeadCodeAt, 0xFFFF);
    // The tempo is stored less 30, so this byte reads as 130.
    record[static_cast<std::size_t>(map.nTempoAt)] = 100;
    // Stores 0, 2, 4 and 6 for the four variations. The maps are counted from 1 when shown, which
    // makes them maps 1, 3, 5 and 7.
    for (int v = 0; v < tavrel::test::oracle::kVariationCount; ++v)
        record[static_cast<std::size_t>(map.nDrumMapsAt + v)] = static_cast<unsigned char>(v * 2);
    // Stored from 0 as well: 1 is the second designation, the one whose text begins with "B".
    record[static_cast<std::size_t>(map.nKickAt)] = 1;
    // 9 reads as designation 10, which is beyond the four in the dialog's list, so that the
    // panel's text for a value outside the list is tested too.
    record[static_cast<std::size_t>(map.nSnareAt)] = 9;
    // A mode passed for layout 164 is ignored.
    if (nLayout == 131)
        record[static_cast<std::size_t>(map.nKbd2ModeAt)] = static_cast<unsigned char>(nKbd2Mode);
    const int nBlocks = tavrel::test::oracle::TrackBlocksOf(nLayout);
    for (int b = 0; b < nBlocks; ++b)
    {
        // A12 upwards; block 2 unset (a code no reference has in layout 164, bank D there in 131).
        Put16(record, BlockAt(nLayout, b), b == 2 ? 0xFFFF : 1 + b);
        // Gives 0x02, 0x12, 0x22, 0x32 and so on. Block 3 holds 0x32, whose two halves differ, so
        // an edit or a display that mixes up C and D is noticed there.
        record[static_cast<std::size_t>(BlockAt(nLayout, b) + kPairInBlock)] =
            static_cast<unsigned char>(0x10 * b + 2);
    }
    return record;
}

// A bank file of three records, opened in a document and shown in a panel with an undo history.
// The order of the members matters: history and panel keep to doc's address, so doc is made before
// them and destroyed after them, and the folder goes last.
struct PanelFixture
{
    PanelFixture(int nLayout, int nKbd2Mode = 0)
    {
        BankBuilder builder(nLayout);
        // The filled record stands between two others, so a write that runs past either end of it
        // changes a neighbour and fails the comparisons of the whole file.
        builder.AddRecord("Intro")
            .AddRecordBytes(FilledRecord(nLayout, nKbd2Mode))
            .AddRecord("End");
        strPath = builder.WriteTo(dir, "bank.arr");
        doc.OpenDocumentFile(strPath.c_str());
        // The panel's edits become steps of this history, which the tests count, undo and redo.
        panel.SetHistory(&history);
        // The bank must be open by now; the record shown is read through the document.
        panel.ShowArrangement(kEdited);
        panel.resize(520, 640);
        panel.show();
    }
    TempDir dir;
    std::string strPath;
    CTavrelDoc doc;
    BankEditHistory history{&doc};
    ArrangementPanel panel{&doc};
};

// The text a user sees in a cell. A widget set on the cell lies over the table's item, so it is
// asked first: a button for its text, a spin box for its value. Otherwise the item's text is
// taken, and a cell with no item gives an empty string.
QString CellText(QTableWidget* pTable, int nRow, int nColumn)
{
    if (QWidget* pWidget = pTable->cellWidget(nRow, nColumn))
    {
        if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
            return pButton->text();
        if (auto* pBox = qobject_cast<QSpinBox*>(pWidget))
            return QString::number(pBox->value());
    }
    return pTable->item(nRow, nColumn) ? pTable->item(nRow, nColumn)->text() : QString();
}

// The first captured message, or an empty string when there is none. Comparing it with QString()
// checks that nothing was reported and, on failure, prints what was.
QString FirstMessage(const MessageCapture& messages)
{
    return messages.Messages().empty() ? QString()
                                       : QString::fromStdString(messages.Messages().front());
}

} // namespace

// QtTest calls initTestCase once before the other slots and runs the rest in the order declared
// here. A slot ending in _data is not a test of its own; it fills the table for its namesake.
class TestArrangementPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelShowsWhatTheBytesHold_data();
    void panelShowsWhatTheBytesHold();
    void editsChangeTheirBytesAndUndo_data();
    void editsChangeTheirBytesAndUndo();
    void refusedValuesWriteNothing();
    void anotherWriterWins();
    void soundListChoosesByTyping();
    void definitionFileChangesTheNamesShown();
    void followsTheCurrentCell();
    void pageBuiltLaterKeepsItsTabPlace();
    void findFadesAndMoves();
    void findReadsWhatLoadingEachRecordReads_data();
    void findReadsWhatLoadingEachRecordReads();
    void toolTipsAndPageIndicator();
    void frameTogglesAndRemembersThePanel();
    void frameWiresThePanelFindAndUndo();
    void controlsAreNamedForScreenReaders();
    void panelFollowsADialogRename();
    void wheelOverUnfocusedControlsWritesNothing();
    void tabAndEscapeLeaveTheTrackTable();
    void trackCellsAreReadByScreenReaders();
    void definitionFileIsRefused_data();
    void definitionFileIsRefused();
    void messagesNameTheActionAndTheArrangement_data();
    void messagesNameTheActionAndTheArrangement();
};

// Keeps the tests away from the user's own settings. The paths have to be set before a QSettings
// object is made, since objects that exist already keep theirs, and the two names are what a
// QSettings() without arguments looks up.
void TestArrangementPanel::initTestCase()
{
    // Static, so that the folder outlives this function and stays until the program ends.
    static QTemporaryDir profile;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    QCoreApplication::setOrganizationName(QLatin1String(shell_settings::kOrganization));
    QCoreApplication::setApplicationName(QStringLiteral("TavrelPanelTest"));
    QSettings().clear();
}

// The mode byte decides which KBD2 track layout 131 shows last: 1 gives the layer, while 0 and 7
// both give the split. Layout 164 ends with LOW and takes no mode.
void TestArrangementPanel::panelShowsWhatTheBytesHold_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("kbd2Mode");
    QTest::addColumn<QString>("lastTrack");
    QTest::newRow("164") << 164 << 0 << "LOW";
    QTest::newRow("131, KBD2 layer") << 131 << 1 << "KBD2-LAYER";
    QTest::newRow("131, KBD2 split") << 131 << 0 << "KBD2-SPLIT";
    QTest::newRow("131, KBD2 mode 7 is a split") << 131 << 7 << "KBD2-SPLIT";
}

void TestArrangementPanel::panelShowsWhatTheBytesHold()
{
    QFETCH(int, layout);
    QFETCH(int, kbd2Mode);
    QFETCH(QString, lastTrack);
    PanelFixture fixture(layout, kbd2Mode);
    ArrangementPanel& panel = fixture.panel;

    // What the record's bytes hold, read by the test's own statement of the byte map rather
    // than by the getters the panel calls.
    const tavrel::test::oracle::RecordOracle record(RecordMapOf(layout),
                                                    FilledRecord(layout, kbd2Mode));

    QCOMPARE(panel.IndexLabel()->text(), QString::number(kEdited));
    QCOMPARE(panel.NameLabel()->text(), QString::fromStdString(record.GetName()));
    QCOMPARE(panel.HeadButton()->text(), QStringLiteral("(none)"));
    QCOMPARE(panel.TempoBox()->value(), record.GetTempo());
    // The drum maps, the kick and the snare in the drum dialog's words.
    const auto& drumMaps = tavrel::words::kDrumMapWords;
    // GetDrumMap counts both variations and maps from 1, while the labels and the word table count
    // from 0, hence the two subtractions. For variation 2 the stored 2 is map 3, found at index 2
    // of the words.
    for (int v = 1; v <= tavrel::test::oracle::kVariationCount; ++v)
        QCOMPARE(panel.DrumLabel(v - 1)->text(),
                 QString::fromLatin1(drumMaps[static_cast<std::size_t>(record.GetDrumMap(v) - 1)]));
    QCOMPARE(panel.DrumLabel(1)->text(), QStringLiteral("Map 3 (sidestick and hi-hat)"));
    QCOMPARE(record.GetKick(), 2);
    QCOMPARE(panel.DrumLabel(4)->text(), QStringLiteral("B (1->2, 2->3 ,3->4, 4->1)"));
    QCOMPARE(record.GetSnare(), 10);
    QCOMPARE(panel.DrumLabel(5)->text(), QStringLiteral("10 (not in the list)"));

    // One row for each track the layout has, in track order.
    constexpr int kByte2At = 2, kByte3At = 3, kPairAt = 4, kFlagAt = 6;
    // The flag is one bit of byte 6 and is shown as 1 or 0, not as the byte's value: a byte of
    // 0x64 has the bit of value 4 set and shows 1.
    constexpr int kFlagBit = 4;
    QTableWidget* pTable = panel.TrackTable();
    int nRow = 0;
    // A track without a name is not in this layout or mode and gets no row. The row number
    // therefore moves on separately from t and can fall behind it.
    for (int t = 0; t < tavrel::test::oracle::kTrackCount; ++t)
    {
        const char* pszTrack = record.GetTrackName(t);
        if (pszTrack == nullptr)
            continue;
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kTrackColumn),
                 QString::fromLatin1(pszTrack).trimmed());
        // A program is shown by its reference, then its name.
        const tavrel::test::oracle::BankNumber program = record.GetTrackProgram(t);
        // Only the reference at the start of the text is compared below; the sound's name after it
        // comes from the naming tables, not from the record.
        const QString strProgram = CellText(pTable, nRow, ArrangementPanel::kProgramColumn);
        if (program.nBank < 0)
            QCOMPARE(strProgram, QStringLiteral("(none)"));
        else
            QVERIFY2(strProgram.startsWith(QString::fromStdString(
                         tavrel::test::oracle::TextForm(program.nBank, program.nNumber))),
                     qPrintable(strProgram));
        // The halves of the byte change places between the layouts, so the layout has to be passed
        // along with the byte.
        const auto [nC, nD] =
            tavrel::test::oracle::PairOfCode(layout, record.TrackByte(t, kPairAt));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kPairCColumn), QString::number(nC));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kPairDColumn), QString::number(nD));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kByte2Column),
                 QString::number(record.TrackByte(t, kByte2At)));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kByte3Column),
                 QString::number(record.TrackByte(t, kByte3At)));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kSignedByteColumn),
                 QString::number(record.GetTrackSignedByte(t)));
        QCOMPARE(CellText(pTable, nRow, ArrangementPanel::kFlagColumn),
                 QString::number((record.TrackByte(t, kFlagAt) & kFlagBit) != 0 ? 1 : 0));
        ++nRow;
    }
    // The loop looks at the rows it expects and would not notice surplus ones, so the count is
    // compared as well.
    QCOMPARE(pTable->rowCount(), nRow);
    QCOMPARE(CellText(pTable, nRow - 1, ArrangementPanel::kTrackColumn), lastTrack);
    // Row 2 shows block 2, which FilledRecord leaves at 0xFFFF. The same two bytes are no sound in
    // layout 164 and the last sound of bank D in layout 131.
    QCOMPARE(CellText(pTable, 2, ArrangementPanel::kProgramColumn),
             layout == 164 ? "(none)" : "D88");

    // No arrangement: nothing shown.
    panel.ShowArrangement(3);
    // The bank holds records 0 to 2, so 3 is the first index past its end. It is treated like -1:
    // the panel drops the record it was showing.
    QCOMPARE(panel.Shown().nIndex, -1);
    panel.ShowArrangement(-1);
    QCOMPARE(panel.Shown().nIndex, -1);
}

// The column "changed" lists an offset from the start of the record and the new byte there, in
// turn. A two-byte code takes four entries: the head goes from FF FF to 0F 00, listed as its
// offset, 15, the next offset, 0.
void TestArrangementPanel::editsChangeTheirBytesAndUndo_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QList<int>>("changed"); // record offset, new byte

    for (const int nLayout : {164, 131})
    {
        const auto& map = RecordMapOf(nLayout);
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        QTest::newRow(layout + "tempo, typed")
            << nLayout << "tempo" << QList<int>{map.nTempoAt, 120 - 30};
        QTest::newRow(layout + "head sound A28")
            << nLayout << "head" << QList<int>{map.nHeadCodeAt, 15, map.nHeadCodeAt + 1, 0};
        // The KBD2 track of layout 131 (split, track 8) is block 7.
        const int nBlock = nLayout == 164 ? 8 : 7;
        // Bank B begins at code 64, so its sound number 2 is 66, stored as 42 00, and reads B13.
        // The last track differs between the layouts, which is why the block is chosen above.
        QTest::newRow(layout + "program of the last track, from the list")
            << nLayout << "program"
            << QList<int>{BlockAt(nLayout, nBlock), 64 + 2, BlockAt(nLayout, nBlock) + 1, 0};
        // ACC1's pair byte 0x32 holds C 2 and D 3 in layout 164, C 3 and D 2 in layout 131.
        QTest::newRow(layout + "pair C")
            << nLayout << "pair C"
            << QList<int>{BlockAt(nLayout, 3) + kPairInBlock, nLayout == 164 ? 0x39 : 0x92};
        // D becomes 10, hex A, and C's half of the byte must stay: 0x32 turns into 0xA2 in layout
        // 164 and into 0x3A in layout 131.
        QTest::newRow(layout + "pair D")
            << nLayout << "pair D"
            << QList<int>{BlockAt(nLayout, 3) + kPairInBlock, nLayout == 164 ? 0xA2 : 0x3A};
    }
}

// Makes one edit with keys and mouse, then compares the whole file with a copy in which just the
// listed bytes were replaced, so a write anywhere else fails too. Undo has to bring back the first
// file and redo the second, byte for byte.
void TestArrangementPanel::editsChangeTheirBytesAndUndo()
{
    QFETCH(int, layout);
    QFETCH(QString, edit);
    QFETCH(QList<int>, changed);
    PanelFixture fixture(layout);
    ArrangementPanel& panel = fixture.panel;
    const Bytes before = ReadFile(fixture.strPath);
    // The offset follows from the layout and the index, so a builder without records is enough to
    // ask for it.
    const std::int64_t nAt = BankBuilder(layout).RecordOffset(kEdited);
    MessageCapture messages;
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Set by the handlers of the sound list. Without it, the checks inside a handler that was
    // never called would go missing unnoticed.
    bool bDialogShown = false;
    if (edit == "tempo")
    {
        panel.TempoBox()->setFocus();
        // Selected, so that the typed 120 replaces the 130 in the field and is not added to it.
        panel.TempoBox()->selectAll();
        QTest::keyClicks(panel.TempoBox(), "120");
        QTest::keyClick(panel.TempoBox(), Qt::Key_Return);
    }
    else if (edit == "head")
    {
        // The handler is registered before the click, because the click does not return until the
        // modal dialog has been closed.
        OnNextModal<SoundListDialog>([&bDialogShown](SoundListDialog* pDialog) {
            bDialogShown = true;
            QTest::keyClicks(pDialog->List()->FilterEdit(), "santur");
            QTest::keyClick(pDialog->List()->FilterEdit(), Qt::Key_Return);
        });
        QTest::mouseClick(panel.HeadButton(), Qt::LeftButton);
        QVERIFY(bDialogShown);
    }
    else if (edit == "program")
    {
        OnNextModal<SoundListDialog>([&bDialogShown](SoundListDialog* pDialog) {
            bDialogShown = true;
            QTest::keyClicks(pDialog->List()->FilterEdit(), "tenor");
            QCOMPARE(pDialog->List()->FilterText(), QStringLiteral("tenor"));
            QCOMPARE(pDialog->List()->ShownTexts(), QStringList{"B13"});
            QTest::keyClick(pDialog->List()->FilterEdit(), Qt::Key_Return);
        });
        // The last row is the track whose block the data function chose: LOW in layout 164,
        // KBD2-SPLIT in layout 131, as the fixture's mode is 0.
        const int nRow = panel.TrackTable()->rowCount() - 1;
        QTest::mouseClick(panel.TrackTable()->cellWidget(nRow, ArrangementPanel::kProgramColumn),
                          Qt::LeftButton);
        QVERIFY(bDialogShown);
    }
    else
    {
        const int nColumn =
            edit == "pair C" ? ArrangementPanel::kPairCColumn : ArrangementPanel::kPairDColumn;
        // ACC1 is track 3. Its row is asked for, since rows and track numbers need not agree.
        auto* pBox =
            qobject_cast<QSpinBox*>(panel.TrackTable()->cellWidget(panel.RowOfTrack(3), nColumn));
        QVERIFY(pBox);
        // Stepping changes nothing in the file; Enter confirms the value.
        pBox->setFocus();
        pBox->setValue(edit == "pair C" ? 9 : 10);
        QCOMPARE(ReadFile(fixture.strPath), before);
        QTest::keyClick(pBox, Qt::Key_Return);
    }

    Bytes expected = before;
    // Takes two entries at a time. The offsets count from the record, so nAt moves them to their
    // place in the file.
    for (int i = 0; i + 1 < changed.size(); i += 2)
        expected[static_cast<std::size_t>(nAt + changed[i])] =
            static_cast<unsigned char>(changed[i + 1]);
    QCOMPARE(ReadFile(fixture.strPath), expected);
    // One edit makes one step, also where it changes two bytes.
    QCOMPARE(fixture.history.UndoStack()->count(), 1);
    QVERIFY(messages.Messages().empty());
    // The panel shows what the file holds now.
    QCOMPARE(panel.Shown().abRecord,
             Bytes(expected.begin() + nAt, expected.begin() + nAt + layout));

    QVERIFY(fixture.history.Undo());
    QCOMPARE(FirstMessage(messages), QString());
    QCOMPARE(ReadFile(fixture.strPath), before);
    // A layout's number is also the size of its record in bytes, so nAt + layout is the end of the
    // record.
    QCOMPARE(panel.Shown().abRecord, Bytes(before.begin() + nAt, before.begin() + nAt + layout));
    QVERIFY(fixture.history.Redo());
    QCOMPARE(ReadFile(fixture.strPath), expected);
    QVERIFY(messages.Messages().empty());
}

// A value out of range, a missing track or a sound without a code makes the edit return false and
// leaves the file, the history and the tempo field as they were.
void TestArrangementPanel::refusedValuesWriteNothing()
{
    for (const int nLayout : {164, 131})
    {
        PanelFixture fixture(nLayout);
        const Bytes before = ReadFile(fixture.strPath);
        ArrangementPanel& panel = fixture.panel;
        // Both ends of the tempo range matter: 29 would need the stored byte -1, whereas 241 would
        // fit in a byte as 211 and is refused all the same.
        QVERIFY(!panel.EditTempo(241));
        QVERIFY(!panel.EditTempo(29));
        // 11 would fit in the four bits of C, so this refusal comes from the range of the pair
        // values and not from the storage.
        QVERIFY(!panel.EditTrackPair(3, 11, 0));
        QVERIFY(!panel.EditTrackProgram(9, 0, 0));
        QVERIFY(!panel.EditHeadSound(3, 0)); // bank D has no head code
        // Writing the bytes already there writes nothing and makes no step.
        QVERIFY(panel.EditTempo(panel.Shown().nTempo));
        QCOMPARE(ReadFile(fixture.strPath), before);
        QCOMPARE(fixture.history.UndoStack()->count(), 0);
        QCOMPARE(panel.TempoBox()->value(), 130);
    }
}

// The panel bases an edit on the bytes it last read. If the file holds others by then, the user is
// asked: answer 1 keeps the file's record, answer 0 writes the edit. The other program writes the
// tempo bytes 7, 8 and 9 in turn, so a shown tempo of 37, 38 or 39 tells which version the panel
// has read.
void TestArrangementPanel::anotherWriterWins()
{
    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    MessageCapture messages;
    const std::int64_t nAt = BankBuilder(164).RecordOffset(kEdited);
    const auto& map = RecordMapOf(164);

    // Another program changes the tempo after the panel has shown the record; the user keeps
    // the file's version.
    Bytes other = ReadFile(fixture.strPath);
    // The other program changes the tempo while the edit below concerns the head sound. The
    // conflict is thus found for the record as a whole, not just for the bytes the edit would
    // write.
    other[static_cast<std::size_t>(nAt + map.nTempoAt)] = 7;
    QVERIFY(WriteFile(fixture.strPath, other));
    {
        tavrel::test::QuestionCapture questions(1);
        QVERIFY(!panel.EditHeadSound(0, 15));
        QCOMPARE(int(questions.Questions().size()), 1);
        const QString strQuestion = QString::fromStdString(questions.Questions().front());
        QVERIFY2(strQuestion.startsWith(QLatin1String(
                     "You asked to change the head sound of Sixteen Letters!, but another "
                     "program changed Sixteen Letters! in ")),
                 qPrintable(strQuestion));
    }
    QCOMPARE(ReadFile(fixture.strPath), other);
    QVERIFY(messages.Messages().empty());
    QCOMPARE(fixture.history.UndoStack()->count(), 0);
    // The edit was given up, yet the panel has read the record again: 7 + 30 = 37.
    QCOMPARE(panel.Shown().nTempo, 37);

    // The same, keeping the edit: it is written over the other change, and undoes to the
    // file's version it replaced.
    other[static_cast<std::size_t>(nAt + map.nTempoAt)] = 8;
    QVERIFY(WriteFile(fixture.strPath, other));
    {
        tavrel::test::QuestionCapture questions(0);
        // Answer 0 writes the edit, so the file now holds 200 - 30 = 170 over the other program's
        // 8.
        QVERIFY(panel.EditTempo(200));
        QCOMPARE(int(questions.Questions().size()), 1);
    }
    QCOMPARE(panel.Shown().nTempo, 200);
    QVERIFY(fixture.history.Undo());
    QCOMPARE(ReadFile(fixture.strPath), other);
    QVERIFY(fixture.history.Redo());

    // An edit that has been made, then changed by another program, is not undone over it: the
    // step is refused and dropped.
    Bytes changedAgain = ReadFile(fixture.strPath);
    // The redo left 170 here. With 9 in its place the record no longer matches what the step
    // wrote, which is how undo can tell that someone else has been there.
    changedAgain[static_cast<std::size_t>(nAt + map.nTempoAt)] = 9;
    QVERIFY(WriteFile(fixture.strPath, changedAgain));
    QVERIFY(!fixture.history.Undo());
    QCOMPARE(ReadFile(fixture.strPath), changedAgain);
    QCOMPARE(int(messages.Messages().size()), 1);
    QCOMPARE(fixture.history.UndoStack()->count(), 0);
    QCOMPARE(panel.Shown().nTempo, 39);
}

void TestArrangementPanel::soundListChoosesByTyping()
{
    SoundNaming naming;
    SoundList list(naming.Catalogue(164, SoundField::kProgram));
    // Bank 1 is B, as banks count from A = 0. The number is written as two digits from 1 to 8:
    // number 2 is 0 * 8 + 2 and reads 13, number 15 is 1 * 8 + 7 and reads 28.
    list.SelectSound(1, 2);
    QCOMPARE(list.CurrentSound()->strText, QStringLiteral("B13"));
    list.SetFilterText(QStringLiteral("sax"));
    QCOMPARE(list.ShownTexts(), (QStringList{"B11", "B12", "B13", "B14"}));
    // The sound chosen before stays chosen while it is shown.
    QCOMPARE(list.CurrentSound()->strText, QStringLiteral("B13"));
    // The key goes to the filter field and moves the choice in the list, so a user can type and
    // choose without changing the focus.
    QTest::keyClick(list.FilterEdit(), Qt::Key_Down);
    QCOMPARE(list.CurrentSound()->strText, QStringLiteral("B14"));
    list.SetFilterText(QStringLiteral("A28"));
    // The filter looks at the reference as well as the name. B14 is no longer shown, so the choice
    // passes to the one sound left.
    QCOMPARE(list.ShownTexts(), QStringList{"A28"});
    QCOMPARE(list.CurrentSound()->strDisplay, QStringLiteral("A28:Santur"));
    list.SetFilterText(QStringLiteral("no such sound"));
    QVERIFY(list.ShownTexts().isEmpty());
    // With no sound shown there is nothing chosen, and CurrentSound gives null; a caller has to
    // check for it.
    QVERIFY(list.CurrentSound() == nullptr);

    // Cancel changes nothing.
    PanelFixture fixture(131);
    const Bytes before = ReadFile(fixture.strPath);
    OnNextModal<SoundListDialog>([](SoundListDialog* pDialog) { pDialog->reject(); });
    fixture.panel.ChooseHeadSound();
    QCOMPARE(ReadFile(fixture.strPath), before);
    QCOMPARE(fixture.history.UndoStack()->count(), 0);
}

void TestArrangementPanel::definitionFileChangesTheNamesShown()
{
    TempDir dir;
    const std::string strDefFile = dir.Path("keyboard.def");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the panel reads it. An entry is a bank and a number: "1, 1" names C12, whose code is
    // 256 + 1, and "0, 2" would rename A13.
    std::ofstream(strDefFile) << "NAME\n0, 2 = File Name A13\n1, 1 = Bank C\n";
    BankBuilder builder(164);
    Bytes record = FilledRecord(164, 0);
    Put16(record, BlockAt(164, 4), 256 + 1); // C12
    builder.AddRecord("Intro").AddRecordBytes(record);
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    // Drops a file name that an earlier test may have stored, so that the first panel starts with
    // the built-in names and shows C12 without one.
    QSettings().remove(QLatin1String(shell_settings::kDefinitionFile));

    {
        ArrangementPanel panel(&doc);
        panel.ShowArrangement(kEdited);
        const int nRow = panel.RowOfTrack(4);
        QCOMPARE(CellText(panel.TrackTable(), nRow, ArrangementPanel::kProgramColumn),
                 QStringLiteral("C12"));
        QSignalSpy namesChanged(&panel, &ArrangementPanel::namesChanged);
        panel.SetDefinitionFile(QString::fromStdString(strDefFile));
        // One signal for one change of file: listeners that show sound names depend on it to
        // redraw theirs.
        QCOMPARE(namesChanged.count(), 1);
        QCOMPARE(CellText(panel.TrackTable(), nRow, ArrangementPanel::kProgramColumn),
                 QStringLiteral("C12:Bank C"));
        // The table of banks A and B comes before the file.
        QCOMPARE(
            CellText(panel.TrackTable(), panel.RowOfTrack(1), ArrangementPanel::kProgramColumn),
            QStringLiteral("A13:HammerPno"));
        QCOMPARE(panel.DefinitionFileEdit()->text(), QString::fromStdString(strDefFile));
    }
    // The profile remembers the file for the next panel.
    ArrangementPanel again(&doc);
    // The first panel is gone by now, so the new one can have the name from the stored settings
    // alone.
    QCOMPARE(again.DefinitionFile(), QString::fromStdString(strDefFile));
    again.ShowArrangement(kEdited);
    QCOMPARE(CellText(again.TrackTable(), again.RowOfTrack(4), ArrangementPanel::kProgramColumn),
             QStringLiteral("C12:Bank C"));
    again.SetDefinitionFileChooser([](QWidget*) { return QString(); });
    // An empty name gives up the definition file: C12 loses its name again and the stored entry
    // reads as empty.
    again.SetDefinitionFile(QString());
    QCOMPARE(CellText(again.TrackTable(), again.RowOfTrack(4), ArrangementPanel::kProgramColumn),
             QStringLiteral("C12"));
    QCOMPARE(QSettings().value(QLatin1String(shell_settings::kDefinitionFile)).toString(),
             QString());
}

void TestArrangementPanel::followsTheCurrentCell()
{
    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    CTavrelView view(&fixture.doc);
    view.resize(800, 240);
    // The fixture had record 1 on show. Once the panel follows a view that has no current cell, it
    // shows nothing.
    panel.FollowCurrentCell(&view);
    QCOMPARE(panel.Shown().nIndex, -1);

    // Keys: at once.
    panel.OnCurrentCellChanged(kEdited, false);
    QCOMPARE(panel.Shown().nIndex, kEdited);
    // The pointer crossing cells on its way out of the grid changes nothing.
    panel.OnCurrentCellChanged(2, true);
    panel.OnPointerLeftGrid();
    // Leaves time for a delayed display to arrive; if leaving the grid did not cancel it, record 2
    // would appear here.
    QTest::qWait(400);
    QCOMPARE(panel.Shown().nIndex, kEdited);
    // The pointer resting on a cell shows it.
    panel.OnCurrentCellChanged(0, true);
    // The display comes after a delay when the pointer rests, so the comparison is repeated until
    // it holds or times out.
    QTRY_COMPARE(panel.Shown().nIndex, 0);
    // The view's own signal: a move by the keys.
    view.MoveCurrentCell(2, false);
    QCOMPARE(panel.Shown().nIndex, 2);
    QCOMPARE(panel.NameLabel()->text(), QStringLiteral("End"));
}

// The page of an arrangement is built when first needed, after the window may have made other
// widgets: its parts still follow the definition file's row in the tab order, before those.
void TestArrangementPanel::pageBuiltLaterKeepsItsTabPlace()
{
    CTavrelDoc doc;
    for (const bool bLater : {false, true})
    {
        QWidget window;
        auto* pPanel = new ArrangementPanel(&doc, &window);
        QLineEdit* pMadeAfter = nullptr;
        // In the first round the page exists before the line edit is made, and the call after it
        // finds the page already built. In the second round that later call builds it, which is
        // the case at risk.
        if (!bLater)
            pPanel->CompleteArrangementPage();
        pMadeAfter = new QLineEdit(&window);
        pPanel->CompleteArrangementPage();
        // The tab order from the definition file's field on: the page's parts, then the field
        // made after the panel.
        QList<QWidget*> order;
        QWidget* pAt = pPanel->DefinitionFileEdit();
        // The focus chain is a ring that ends where it began. The body must run once before the
        // test, as the walk starts on the very widget that stops it.
        do
        {
            order.append(pAt);
            pAt = pAt->nextInFocusChain();
        } while (pAt != pPanel->DefinitionFileEdit());
        const auto IndexOf = [&order](QWidget* pWidget) { return order.indexOf(pWidget); };
        const QString strCase =
            bLater ? QStringLiteral("built later") : QStringLiteral("built with the panel");
        // indexOf gives -1 for a widget that is not in the ring, and -1 would pass the "comes
        // before" check below; so the button's presence is checked first.
        QVERIFY2(IndexOf(pPanel->HeadButton()) >= 0, qPrintable(strCase));
        QVERIFY2(IndexOf(pPanel->HeadButton()) < IndexOf(pPanel->TempoBox()), qPrintable(strCase));
        QVERIFY2(IndexOf(pPanel->TempoBox()) < IndexOf(pPanel->TrackTable()), qPrintable(strCase));
        QVERIFY2(IndexOf(pPanel->TrackTable()) < IndexOf(pMadeAfter), qPrintable(strCase));
        // Nothing of the window's stands between the definition file's row and the page.
        for (int i = 0; i < IndexOf(pPanel->HeadButton()); ++i)
            QVERIFY2(pPanel->isAncestorOf(order[i]), qPrintable(strCase));
    }
}

void TestArrangementPanel::findFadesAndMoves()
{
    TempDir dir;
    BankBuilder builder(131);
    Bytes tenor = FilledRecord(131, 0);
    // Code 66 is B13, a saxophone by its built-in name. Record 1 can thus match "sax" by a track's
    // sound although its own name does not contain it.
    Put16(tenor, BlockAt(131, 5), 64 + 2); // B13:Tenor Sax on ACC3
    Bytes santur = FilledRecord(131, 0);
    // In layout 131 the head code lies at byte 10, right after the ten characters of the name; 15
    // is A28.
    Put16(santur, 10, 15); // head A28
    builder.AddRecord("Intro").AddRecordBytes(tenor).AddRecord("Sax Solo").AddRecordBytes(santur);
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    CTavrelView view(&doc);
    view.resize(800, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SoundNaming naming;
    GridFind find(&view, naming);

    find.OnEditFind();
    QVERIFY(find.IsOpen());
    QTest::keyClicks(find.Field(), "SAX");
    // The query was typed in capitals, so case does not count. Record 1 matches by the sound of
    // ACC3, record 2 by its name.
    QCOMPARE(find.Matches(), (std::vector<bool>{false, true, true, false}));
    QTest::keyClick(find.Field(), Qt::Key_Return);
    QCOMPARE(view.m_nHighlight, 1);
    QTest::keyClick(find.Field(), Qt::Key_Return);
    QCOMPARE(view.m_nHighlight, 2);
    QTest::keyClick(find.Field(), Qt::Key_Return);
    // From record 2, the last match, Enter goes on past the end of the bank and comes round to
    // record 1.
    QCOMPARE(view.m_nHighlight, 1);
    find.SetQuery(QStringLiteral("santur"));
    QCOMPARE(find.Matches(), (std::vector<bool>{false, false, false, true}));
    find.SetQuery(QStringLiteral("tenor"));
    QCOMPARE(find.Matches(), (std::vector<bool>{false, true, false, false}));
    QTest::keyClick(find.Field(), Qt::Key_Escape);
    QVERIFY(!find.IsOpen());
    // Closing Find empties the list of matches. Empty means that no search is on, which differs
    // from a list of false, where a search found nothing.
    QVERIFY(find.Matches().empty());
}

void TestArrangementPanel::findReadsWhatLoadingEachRecordReads_data()
{
    QTest::addColumn<int>("nLayout");
    // Where the file is cut after the document opened it (0: not cut), and the data offset.
    QTest::addColumn<int>("nCutAfter");
    QTest::addColumn<int>("nDataOffset");
    for (const int nLayout : {164, 131})
    {
        const QByteArray strL = QByteArray::number(nLayout);
        // A cut of 0 stands for no cut, which is why a cut in record 0 has to be asked for with -1
        // below.
        QTest::newRow("whole bank " + strL) << nLayout << 0 << 32;
        QTest::newRow("cut inside record 40 " + strL) << nLayout << 40 << 32;
        QTest::newRow("cut before record 0 " + strL) << nLayout << -1 << 32;
        // With the data at 8 instead of 32 the first records share bytes with the header. Find has
        // to read them just as a single load does.
        QTest::newRow("records over the header " + strL) << nLayout << 0 << 8;
    }
}

// Find reads the records in blocks; the matches are those of loading and reading each record
// on its own, also when the file ends early or the records lie where the writer refuses them.
void TestArrangementPanel::findReadsWhatLoadingEachRecordReads()
{
    QFETCH(int, nLayout);
    QFETCH(int, nCutAfter);
    QFETCH(int, nDataOffset);
    TempDir dir;
    BankBuilder builder(nLayout);
    builder.DataOffset(nDataOffset);
    // 70 records are more than the 64 of one grid page, so the search has to reach past the page
    // on show.
    for (int i = 0; i < 70; ++i)
    {
        Bytes record = FilledRecord(nLayout, 0);
        if (i % 3 == 0)
            Put16(record, BlockAt(nLayout, 5), 64 + 2); // B13:Tenor Sax
        builder.AddRecordBytes(record);
    }
    // Gives the names first letters from A to Z, starting over at record 26. B begins the names of
    // records 1, 27 and 53, and Q those of 16, 42 and 68, so the one-letter queries have matches
    // spread over the bank.
    for (int i = 0; i < 70; ++i)
        builder.RecordByte(i, 0, static_cast<unsigned char>('A' + i % 26));
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    // The file is shortened behind the open document's back. It ends five bytes into the chosen
    // record: with 40, records 0 to 39 stay whole and 40 is a fragment; with -1, which max turns
    // into 0, not even record 0 is whole.
    if (nCutAfter != 0)
        QCOMPARE(::truncate(strPath.c_str(), builder.RecordOffset(std::max(nCutAfter, 0)) + 5), 0);
    CTavrelView view(&doc);
    view.resize(800, 240);
    SoundNaming naming;
    GridFind find(&view, naming);
    find.OnEditFind();
    for (const char* pszQuery : {"sax", "b", "Q", "zzz"})
    {
        const QString strQuery = QString::fromLatin1(pszQuery);
        std::vector<bool> expected;
        // The count dates from when the bank was opened, so the records lost by the cut are still
        // asked about and must have an answer.
        for (int i = 0; i < doc.m_nNameCount; ++i)
        {
            ArrangementValues values;
            // A record that cannot be loaded still has the name the document knows, and it can be
            // found by that alone.
            if (!LoadArrangementValues(doc, i, naming, values))
                values.strName = QString::fromLatin1(doc.GetRecordName(i));
            expected.push_back(MatchesFind(values, strQuery));
        }
        find.SetQuery(strQuery);
        QCOMPARE(find.Matches(), expected);
    }
}

void TestArrangementPanel::toolTipsAndPageIndicator()
{
    TempDir dir;
    BankBuilder big(164);
    Bytes record = FilledRecord(164, 0);
    // In layout 164 the head code lies at byte 17. Code 15 is A28, which replaces the unset head
    // so that the tool tip has a sound to name.
    Put16(record, 17, 15);
    big.AddRecordBytes(record);
    for (int i = 1; i < 70; ++i)
        big.AddRecord("Rec" + std::to_string(i));
    const std::string strBig = big.WriteTo(dir, "big.arr");
    const std::string strSmall = BankBuilder(164).AddRecord("One").WriteTo(dir, "small.arr");

    CTavrelDoc doc;
    // The view, the tips and the label are all made before a bank is open; the label must start
    // hidden and appear through the document's opening.
    CTavrelView view(&doc);
    view.resize(800, 240);
    SoundNaming naming;
    GridToolTips tips(&view, naming);
    PageIndicatorLabel count(&view);
    QVERIFY(count.isHidden());
    QVERIFY(doc.OpenDocumentFile(strBig.c_str()));
    // A page holds 64 records, so 70 make two pages: 0 to 63 and 64 to 69.
    QCOMPARE(count.text(), QStringLiteral("Records 0-63 of 70"));
    QVERIFY(!count.isHidden());
    // Record 69 is on the second page. Moving to it turns the page, which gives its cell a place
    // in the grid for the tool tip check that follows.
    view.MoveCurrentCell(69, false);
    QCOMPARE(count.text(), QStringLiteral("Records 64-69 of 70"));
    QVERIFY(
        tips.ToolTipAt(view.GetCellRect(69).ToQRect().center()).contains(QStringLiteral("Rec69")));
    view.MoveCurrentCell(0, false);
    const QString strTip = tips.ToolTipAt(view.GetCellRect(0).ToQRect().center());
    QVERIFY2(strTip.contains(QStringLiteral("Sixteen Letters!")), qPrintable(strTip));
    QVERIFY(strTip.contains(QStringLiteral("Head sound: A28:Santur")));
    QVERIFY(strTip.contains(QStringLiteral("Tempo: 130")));
    // This point is in the corner of the view and over no cell.
    QVERIFY(tips.ToolTipAt(QPoint(1, 1)).isEmpty());
    QVERIFY(doc.OpenDocumentFile(strSmall.c_str()));
    // A bank that fits on one page needs no indicator, and the label hides again when such a bank
    // replaces a larger one.
    QVERIFY(count.isHidden());
}

void TestArrangementPanel::frameTogglesAndRemembersThePanel()
{
    // With no settings stored the frame starts from its defaults, in which the panel is visible on
    // the right.
    QSettings().clear();
    CTavrelDoc doc;
    {
        ShellProfile profile;
        CMainFrame frame(&doc);
        QCOMPARE(frame.OnCreate(), 0);
        frame.RestoreWindowSettings(profile);
        frame.resize(1600, 800); // room for the grid and the panel side by side
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QAction* pToggle = frame.GetCommands()->Action(ID_VIEW_ARRANGEMENT_PANEL);
        QVERIFY(pToggle->isCheckable());
        QVERIFY(pToggle->isChecked());
        QVERIFY(frame.GetArrangementPanel()->isVisible());
        QCOMPARE(frame.dockWidgetArea(frame.GetArrangementPanel()), Qt::RightDockWidgetArea);
        pToggle->trigger();
        QVERIFY(!pToggle->isChecked());
        QVERIFY(frame.GetArrangementPanel()->isHidden());
        pToggle->trigger();
        QVERIFY(frame.GetArrangementPanel()->isVisible());
        // Moves the panel to the left side. Taking a dock widget out of the window also hides it,
        // so it needs the show() below.
        frame.removeDockWidget(frame.GetArrangementPanel());
        frame.addDockWidget(Qt::LeftDockWidgetArea, frame.GetArrangementPanel());
        frame.GetArrangementPanel()->show();
        // Hides the panel before the settings are saved. What is stored is therefore a hidden
        // panel whose place is on the left, and both parts differ from the defaults.
        pToggle->trigger();
        frame.SaveWindowSettings();
    }
    ShellProfile profile;
    CMainFrame frame(&doc);
    QCOMPARE(frame.OnCreate(), 0);
    frame.RestoreWindowSettings(profile);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // This frame is a new one, and the first was destroyed with its block, so the state can have
    // come from the stored settings alone.
    QVERIFY(frame.GetArrangementPanel()->isHidden());
    QVERIFY(!frame.GetCommands()->Action(ID_VIEW_ARRANGEMENT_PANEL)->isChecked());
    frame.GetCommands()->Action(ID_VIEW_ARRANGEMENT_PANEL)->trigger();
    // A panel restored as hidden must still know its place: it comes back on the left, not on the
    // default right.
    QCOMPARE(frame.dockWidgetArea(frame.GetArrangementPanel()), Qt::LeftDockWidgetArea);
}

void TestArrangementPanel::frameWiresThePanelFindAndUndo()
{
    QSettings().clear();
    TempDir dir;
    BankBuilder builder(131);
    builder.AddRecord("Intro").AddRecordBytes(FilledRecord(131, 1)).AddRecord("End");
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    CMainFrame frame(&doc);
    // The frame's parts are created before the bank is opened, so that they are there to hear of
    // it.
    QCOMPARE(frame.OnCreate(), 0);
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const Bytes before = ReadFile(strPath);

    ArrangementPanel* pPanel = frame.GetArrangementPanel();
    frame.GetView()->MoveCurrentCell(kEdited, false);
    // Nothing here connects the view and the panel. That the panel follows the move shows that the
    // frame did it.
    QCOMPARE(pPanel->Shown().nIndex, kEdited);
    QVERIFY(pPanel->EditTempo(99));
    // The tempo byte of layout 131 is byte 14 of the record: 99 - 30 = 69.
    QCOMPARE(
        ReadFile(strPath)[static_cast<std::size_t>(BankBuilder(131).RecordOffset(kEdited) + 14)],
        69);
    QAction* pUndo = frame.GetCommands()->Action(ID_EDIT_UNDO);
    QVERIFY(pUndo->isEnabled());
    pUndo->trigger();
    QCOMPARE(ReadFile(strPath), before);
    QCOMPARE(pPanel->TempoBox()->value(), 130);

    // Edit > Find over the frame's view; Enter moves the current cell, which the panel shows.
    frame.GetCommands()->Action(ID_EDIT_FIND)->trigger();
    GridFind* pFind = frame.GetFind();
    QVERIFY(pFind->IsOpen());
    QTest::keyClicks(pFind->Field(), "end");
    // "end" finds the third record, "End", whatever the case; neither "Intro" nor "Ten Letter"
    // contains it.
    QCOMPARE(pFind->Matches(), (std::vector<bool>{false, false, true}));
    QTest::keyClick(pFind->Field(), Qt::Key_Return);
    QCOMPARE(frame.GetView()->m_nHighlight, 2);
    QCOMPARE(pPanel->Shown().nIndex, 2);

    // The editor's notes show in the status bar.
    ShowNote("The name was cut.");
    QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("The name was cut."));
}

namespace
{
// The focusable controls of pWindow that a screen reader names with nothing.
QStringList UnnamedControls(QWidget* pWindow)
{
    QStringList unnamed;
    for (QWidget* pWidget : pWindow->findChildren<QWidget*>())
    {
        // Counts what the Tab key can reach. The line edit inside a spin box is left out, because
        // the spin box around it carries the name.
        if (!pWidget->isVisible() || !(pWidget->focusPolicy() & Qt::TabFocus) ||
            qobject_cast<QAbstractSpinBox*>(pWidget->parentWidget()) != nullptr)
            continue;
        QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pWidget);
        // A name of spaces alone counts as none. The entry gives the class and object name, so a
        // failed comparison tells which control lacks its name.
        if (pAccessible == nullptr || pAccessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(pWidget->metaObject()->className()) +
                           QLatin1Char(' ') + pWidget->objectName());
    }
    return unnamed;
}

// The Alt key of a menu or label text, in lower case, or a null character when it has none. A
// doubled ampersand is a printed one and is stepped over as a pair: "R&&B &Mix" gives m, not b.
// The loop ends one short of the text, so a last ampersand is not read past.
QChar Mnemonic(const QString& strText)
{
    for (int i = 0; i + 1 < strText.size(); ++i)
    {
        if (strText[i] != QLatin1Char('&'))
            continue;
        if (strText[i + 1] != QLatin1Char('&'))
            return strText[i + 1].toLower();
        ++i;
    }
    return QChar();
}
} // namespace

// Every control of the window with the panel and Find open, and of the sound list, has a name
// for screen readers (a track's controls name their track); the panel's Alt keys take none of
// the menus' letters.
void TestArrangementPanel::controlsAreNamedForScreenReaders()
{
    QSettings().clear();
    TempDir dir;
    BankBuilder builder(164);
    builder.AddRecord("Intro").AddRecordBytes(FilledRecord(164, 1)).AddRecord("End");
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    CMainFrame frame(&doc);
    QCOMPARE(frame.OnCreate(), 0);
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.GetView()->MoveCurrentCell(kEdited, false);
    frame.GetCommands()->Action(ID_EDIT_FIND)->trigger();
    QCOMPARE(UnnamedControls(&frame), QStringList());

    ArrangementPanel* pPanel = frame.GetArrangementPanel();
    // A name such as "Pair C" alone would be the same in every row, so the track's name has to be
    // part of it.
    const int nRow = pPanel->RowOfTrack(3);
    QWidget* pPairC = pPanel->TrackTable()->cellWidget(nRow, ArrangementPanel::kPairCColumn);
    QCOMPARE(QAccessible::queryAccessibleInterface(pPairC)->text(QAccessible::Name),
             QStringLiteral("Pair C of ACC1"));

    QStringList mnemonics;
    for (QAction* pMenu : frame.menuBar()->actions())
        mnemonics.append(Mnemonic(pMenu->text()));
    for (QLabel* pLabel : pPanel->findChildren<QLabel*>())
        if (pLabel->buddy() != nullptr && !Mnemonic(pLabel->text()).isNull())
            mnemonics.append(Mnemonic(pLabel->text()));
    // A set drops duplicates, so equal sizes mean that no letter is used twice. Menus are added
    // even without a letter, so two such menus would count as a clash too.
    QCOMPARE(QSet<QString>(mnemonics.begin(), mnemonics.end()).size(), mnemonics.size());

    // The starting entry makes the last comparison fail if the dialog never opens; an empty list
    // would pass without a look at it.
    QStringList unnamedInList{QStringLiteral("not looked at")};
    OnNextModal<SoundListDialog>([&unnamedInList](SoundListDialog* pDialog) {
        unnamedInList = UnnamedControls(pDialog);
        pDialog->reject();
    });
    pPanel->ChooseHeadSound();
    QCOMPARE(unnamedInList, QStringList());
}

namespace
{

// Waits until the window is on the screen, then clicks the middle of the control with this
// template id. Buttons that open another modal dialog do not return from the click until that
// dialog is closed.
void ClickButton(TemplateDialog* pDialog, int nId)
{
    QVERIFY(QTest::qWaitForWindowExposed(pDialog));
    QTest::mouseClick(pDialog->Control(nId), Qt::LeftButton);
}

// Runs the properties dialog of record nIndex: types strName (null: the name is left alone),
// chooses drum map entry nMapEntry for VAR1 (-1: the drum dialog is not opened), confirms both.
int RunProperties(PanelFixture& fixture, int nIndex, const QString& strName, int nMapEntry)
{
    OnNextModal<CArrangementDlg>([strName, nMapEntry](CArrangementDlg* pDialog) {
        // A null name and an empty one differ: null leaves the field alone, while an empty string
        // would be typed into it as the new name.
        if (!strName.isNull())
            qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit))->setText(strName);
        if (nMapEntry >= 0)
        {
            // Registered from inside the first handler and before the click, since the click opens
            // the drum dialog and blocks until this handler has confirmed it.
            OnNextModal<CDrumSettingsDlg>([nMapEntry](CDrumSettingsDlg* pDrum) {
                qobject_cast<QComboBox*>(pDrum->Control(tavrel::res::kDrumMapList1))
                    ->setCurrentIndex(nMapEntry);
                ClickButton(pDrum, tavrel::res::kIdOk);
            });
            ClickButton(pDialog, tavrel::res::kDrumParametersButton);
        }
        ClickButton(pDialog, tavrel::res::kIdOk);
    });
    // Blocks while the handlers above work the dialogs. Its result tells whether the change was
    // stored, and the failure tests rely on that.
    return EditArrangementProperties(fixture.doc, &fixture.history, nIndex, &fixture.panel);
}

// Sends nNotches turns of the wheel upwards; 120 is one notch in Qt's units. The events go
// straight to the widget, so neither the real pointer nor the focus decides who gets them.
void Wheel(QWidget* pWidget, int nNotches)
{
    for (int i = 0; i < nNotches; ++i)
    {
        const QPointF at(pWidget->width() / 2.0, pWidget->height() / 2.0);
        QWheelEvent event(at, pWidget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pWidget, &event);
    }
}

// The spin box for C or D of a track, found through the track's row; null when the cell holds
// another kind of widget.
QSpinBox* PairBoxOf(ArrangementPanel& panel, int nTrack, int nColumn)
{
    return qobject_cast<QSpinBox*>(
        panel.TrackTable()->cellWidget(panel.RowOfTrack(nTrack), nColumn));
}

// Whether pWidget is pArea or lies inside it. Null counts as outside, as focusWidget gives null
// when no widget has the focus.
bool Within(QWidget* pWidget, QWidget* pArea)
{
    return pWidget != nullptr && (pWidget == pArea || pArea->isAncestorOf(pWidget));
}

} // namespace

// A rename and a drum map chosen in the properties dialog show in the grid's names and the panel
// at once, and the panel's next edit is based on the record as stored: no conflict.
void TestArrangementPanel::panelFollowsADialogRename()
{
    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    MessageCapture messages;
    // Answer 1 would keep the file's version if a conflict were found. None may be: the list of
    // questions has to stay empty.
    tavrel::test::QuestionCapture questions(1);
    const Bytes before = ReadFile(fixture.strPath);
    CArrangementFile* pBank = fixture.doc.m_pArrangementFile;

    // List entries count from 0, so 7 chooses "Map 8 (crash)" for VAR1.
    QVERIFY(RunProperties(fixture, kEdited, QStringLiteral("Reggae Beach"), 7));
    QCOMPARE(fixture.doc.m_strNames[kEdited], std::string("Reggae Beach"));
    QCOMPARE(panel.NameLabel()->text(), QStringLiteral("Reggae Beach"));
    QCOMPARE(panel.DrumLabel(0)->text(), QStringLiteral("Map 8 (crash)"));
    // The step is named after the arrangement as it was called before the rename; the tempo step
    // made later carries the new name.
    QCOMPARE(fixture.history.UndoText(), QStringLiteral("Undo Properties of Sixteen Letters!"));
    // An edit in place keeps the bank object: nothing was opened again.
    QCOMPARE(fixture.doc.m_pArrangementFile, pBank);

    // This is the edit at risk. Had the panel kept the bytes from before the dialog, they would
    // differ from the file and the user would be asked about a change of their own.
    QVERIFY(panel.EditTempo(120));
    QVERIFY(messages.Messages().empty());
    QVERIFY(questions.Questions().empty());
    QCOMPARE(panel.TempoBox()->value(), 120);
    QCOMPARE(fixture.history.UndoText(), QStringLiteral("Undo Tempo of Reggae Beach"));

    // Two steps to take back, the tempo first and then the properties; together they restore the
    // file, the panel and the document's list of names.
    QVERIFY(fixture.history.Undo());
    QVERIFY(fixture.history.Undo());
    QCOMPARE(ReadFile(fixture.strPath), before);
    QCOMPARE(panel.NameLabel()->text(), QStringLiteral("Sixteen Letters!"));
    QCOMPARE(fixture.doc.m_strNames[kEdited], std::string("Sixteen Letters!"));
    QCOMPARE(fixture.history.RedoText(), QStringLiteral("Redo Properties of Sixteen Letters!"));

    // A rename alone is named so; a new step drops the steps that could be redone.
    QVERIFY(RunProperties(fixture, kEdited, QStringLiteral("Swing Jazz"), -1));
    QCOMPARE(fixture.history.UndoText(), QStringLiteral("Undo Rename of Sixteen Letters!"));
    // The text without a name means that there is nothing left to redo.
    QCOMPARE(fixture.history.RedoText(), QStringLiteral("Redo"));
    QVERIFY(messages.Messages().empty());
    QVERIFY(questions.Questions().empty());
}

// Wheel notches over the panel's controls on the way elsewhere change nothing; a control with the
// focus takes them, and the value reaches the file once, when the user leaves the field.
void TestArrangementPanel::wheelOverUnfocusedControlsWritesNothing()
{
    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    panel.activateWindow();
    // Focus changes take effect in an active window only, and the rest of the test depends on
    // them.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    const Bytes before = ReadFile(fixture.strPath);
    // Puts the focus on a control that is neither of the two the wheel is turned over.
    panel.DefinitionFileEdit()->setFocus();
    QSpinBox* pC = PairBoxOf(panel, 3, ArrangementPanel::kPairCColumn);
    const int nC = pC->value();

    Wheel(pC, 3);
    Wheel(panel.TempoBox(), 2);
    QCOMPARE(ReadFile(fixture.strPath), before);
    QCOMPARE(fixture.history.UndoStack()->count(), 0);
    QCOMPARE(pC->value(), nC);
    QCOMPARE(panel.TempoBox()->value(), 130);

    panel.TempoBox()->setFocus();
    Wheel(panel.TempoBox(), 2);
    // Two notches, two steps of the field: 130 to 132. The file stays as it was, since the value
    // is not confirmed yet.
    QCOMPARE(panel.TempoBox()->value(), 132);
    QCOMPARE(ReadFile(fixture.strPath), before);
    // Taking the focus away confirms the value. Both notches reach the file as one write and one
    // step of the history.
    panel.DefinitionFileEdit()->setFocus();
    QCOMPARE(fixture.history.UndoStack()->count(), 1);
    QCOMPARE(panel.Shown().nTempo, 132);
    const auto nTempoAt = static_cast<std::size_t>(BankBuilder(164).RecordOffset(kEdited) +
                                                   RecordMapOf(164).nTempoAt);
    QCOMPARE(int(ReadFile(fixture.strPath)[nTempoAt]), 132 - 30);
}

// Tab and Shift+Tab leave the track table; Esc in a panel control gives the focus to the grid.
void TestArrangementPanel::tabAndEscapeLeaveTheTrackTable()
{
    TempDir dir;
    BankBuilder builder(164);
    builder.AddRecord("Intro").AddRecordBytes(FilledRecord(164, 0));
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(strPath.c_str()));
    QWidget window;
    auto* pLayout = new QHBoxLayout(&window);
    // The order in which the three widgets are made is also their tab order: view, panel, line
    // edit. Leaving the panel forwards must therefore end in pAfter.
    auto* pView = new CTavrelView(&doc, &window);
    auto* pPanel = new ArrangementPanel(&doc, &window);
    auto* pAfter = new QLineEdit(&window);
    pLayout->addWidget(pView, 1);
    pLayout->addWidget(pPanel);
    pLayout->addWidget(pAfter);
    pPanel->FollowCurrentCell(pView);
    window.resize(1400, 700);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pView->MoveCurrentCell(kEdited, false);
    QTableWidget* pTable = pPanel->TrackTable();
    // A row has three controls to stop at, the program button and the boxes for C and D, and the
    // table itself adds one. A table of 9 rows would give 28.
    const int nStops = 3 * pTable->rowCount() + 1;

    pTable->setFocus();
    int nPresses = 0;
    // The bound on the presses ends the loop if Tab goes round inside the table for good, so that
    // the test fails with a message and does not hang.
    while (Within(QApplication::focusWidget(), pTable) && nPresses <= nStops)
    {
        // The key goes to whichever widget has the focus at that moment, as each press moves it
        // on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ++nPresses;
    }
    QVERIFY2(!Within(QApplication::focusWidget(), pTable),
             qPrintable(QStringLiteral("still in the table after %1 presses").arg(nPresses)));
    QCOMPARE(QApplication::focusWidget(), pAfter);

    pTable->setFocus();
    QTest::keyClick(pTable, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), pPanel->TempoBox());

    // Esc drops what was typed and not confirmed: nothing is written.
    const Bytes before = ReadFile(strPath);
    QSpinBox* pD = PairBoxOf(*pPanel, 3, ArrangementPanel::kPairDColumn);
    pD->setFocus();
    // Raises D from 3 to 4 in the field. Esc must throw this away, although leaving a field in
    // other ways confirms it.
    QTest::keyClick(pD, Qt::Key_Up);
    QTest::keyClick(pD, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), pView);
    QCOMPARE(ReadFile(strPath), before);
    // The tempo field is where the panel takes the focus when it is entered from outside.
    pPanel->FocusFirstControl();
    QCOMPARE(QApplication::focusWidget(), pPanel->TempoBox());
    QTest::keyClick(pPanel->TempoBox(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), pView);
}

// A screen reader that reads the track table cell by cell hears what the panel shows in every
// cell, those under the controls included.
void TestArrangementPanel::trackCellsAreReadByScreenReaders()
{
    PanelFixture fixture(164);
    QTableWidget* pTable = fixture.panel.TrackTable();
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pTable);
    QVERIFY(pAccessible != nullptr && pAccessible->tableInterface() != nullptr);
    // Reads the cells the way a screen reader does, through the accessible table and not through
    // the widgets, and compares each with what CellText sees.
    QAccessibleTableInterface* pCells = pAccessible->tableInterface();
    QCOMPARE(pCells->rowCount(), pTable->rowCount());
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow)
        for (int nColumn = 0; nColumn < ArrangementPanel::kTrackColumnCount; ++nColumn)
        {
            QAccessibleInterface* pCell = pCells->cellAt(nRow, nColumn);
            QVERIFY(pCell != nullptr);
            QCOMPARE(pCell->text(QAccessible::Name), CellText(pTable, nRow, nColumn));
        }
    // A fixed text besides the comparison above, which would also hold if both sides were empty.
    // Row 1 holds code 2, which is A13.
    QCOMPARE(pCells->cellAt(1, ArrangementPanel::kProgramColumn)->text(QAccessible::Name),
             QStringLiteral("A13:HammerPno"));
    // Every heading says what its column holds; where a byte's meaning is unknown, it says so.
    for (int nColumn = 0; nColumn < ArrangementPanel::kTrackColumnCount; ++nColumn)
        QVERIFY(!pTable->horizontalHeaderItem(nColumn)->toolTip().isEmpty());
    QCOMPARE(pTable->horizontalHeaderItem(ArrangementPanel::kByte2Column)->toolTip(),
             QStringLiteral("Track byte 2 (raw value, 0 to 255); its meaning is not known"));
    QVERIFY(pTable->horizontalHeaderItem(ArrangementPanel::kPairCColumn)
                ->toolTip()
                .contains(QLatin1String("C and D")));
}

void TestArrangementPanel::definitionFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Opening a pipe for reading waits until someone writes to it, so a panel that opened this one
    // would never come back.
    QTest::newRow("named pipe") << "fifo"
                                << "It is a named pipe, not a file.";
    QTest::newRow("folder") << "folder"
                            << "It is a folder, not a file.";
    QTest::newRow("device") << "device"
                            << "It is a device, not a file.";
    const QString strNoEntry = QStringLiteral(
        "It is no instrument definition file: it holds no NAME section with an entry such as "
        "\"0, 1 = Grand Piano\".");
    QTest::newRow("random binary file") << "binary" << strNoEntry;
    QTest::newRow("empty file") << "empty" << strNoEntry;
    // The NAME section here holds a comment and a line whose key is no pair of numbers. The
    // well-formed entry stands under [Next] and no longer belongs to it, so it must not count.
    QTest::newRow("NAME section without entries") << "no entries" << strNoEntry;
    QTest::newRow("missing file") << "missing"
                                  << "No such file or directory.";
}

// What cannot serve as the definition file is refused when chosen and when the profile names
// it, with the reason; nothing is opened that could hold the editor.
void TestArrangementPanel::definitionFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TempDir dir;
    std::string strPath = dir.Path("chosen.def");
    if (kind == "fifo")
        QCOMPARE(mkfifo(strPath.c_str(), 0600), 0);
    else if (kind == "folder")
        QCOMPARE(mkdir(strPath.c_str(), 0700), 0);
    else if (kind == "device")
        strPath = "/dev/null";
    else if (kind == "binary")
    {
        Bytes noise(4096);
        // A fixed start value gives the same noise in every run, so a failure can be repeated. The
        // top byte of the state is used, as the low bits of such a generator repeat after a few
        // steps.
        unsigned int nState = 12345;
        for (unsigned char& cByte : noise)
            cByte = static_cast<unsigned char>((nState = nState * 1103515245u + 12345u) >> 24);
        QVERIFY(WriteFile(strPath, noise));
    }
    else if (kind == "empty")
        QVERIFY(WriteFile(strPath, Bytes()));
    else if (kind == "no entries")
        std::ofstream(strPath)
            << "[Instrument]\nNAME\n; nothing here\nno = entry\n[Next]\n0, 1 = Late\n";
    const QString strChosen = QString::fromStdString(strPath);
    // The message has two lines: the path chosen, then the reason from the row.
    const QString strExpected = QStringLiteral("Cannot open %1.\n%2").arg(strChosen, reason);
    const std::string strGood = dir.Path("good.def");
    std::ofstream(strGood) << "NAME\n1, 1 = Bank C\n";

    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    {
        // Chosen: refused, the names and the profile stay on the file chosen before.
        QVERIFY(panel.SetDefinitionFile(QString::fromStdString(strGood)));
        MessageCapture messages;
        // Stands in for the file dialog, so that the button can be pressed without one opening.
        panel.SetDefinitionFileChooser([strChosen](QWidget*) { return strChosen; });
        QPushButton* pChoose = nullptr;
        // The button is looked for by its text and then clicked, so the way from the button
        // through the chooser to the refusal is tested as a user goes it.
        for (QPushButton* pButton : panel.findChildren<QPushButton*>())
            if (pButton->text() == QLatin1String("Choose..."))
                pChoose = pButton;
        QVERIFY(pChoose != nullptr);
        QTest::mouseClick(pChoose, Qt::LeftButton);
        QCOMPARE(FirstMessage(messages), strExpected);
        // A refused file leaves the choice made before in force in all three places: the panel,
        // its field and the stored settings.
        QCOMPARE(panel.DefinitionFile(), QString::fromStdString(strGood));
        QCOMPARE(panel.DefinitionFileEdit()->text(), QString::fromStdString(strGood));
        QCOMPARE(QSettings().value(QLatin1String(shell_settings::kDefinitionFile)).toString(),
                 QString::fromStdString(strGood));
        if (kind == "fifo")
        {
            // A pipe put in place of the file chosen is not read when names are next needed.
            QCOMPARE(unlink(strGood.c_str()), 0);
            // The path chosen is the same and was accepted, but what lies there is now a pipe. A
            // check made at the time of choosing alone would not catch this.
            QCOMPARE(mkfifo(strGood.c_str(), 0600), 0);
            SoundNaming builtIn;
            // With the file no longer usable, names are the built-in ones, given here by a naming
            // that has no definition file.
            QCOMPARE(panel.Naming().Display(131, SoundField::kProgram, 2, 0),
                     builtIn.Display(131, SoundField::kProgram, 2, 0));
        }
    }
    {
        // Named by the profile: refused at start-up, and forgotten.
        QSettings().setValue(QLatin1String(shell_settings::kDefinitionFile), strChosen);
        MessageCapture messages;
        ArrangementPanel again(&fixture.doc);
        QCOMPARE(FirstMessage(messages), strExpected + " The built-in sound names are used.");
        QCOMPARE(again.DefinitionFile(), QString());
        // The entry is removed, so the next start does not report the same file again.
        QVERIFY(!QSettings().contains(QLatin1String(shell_settings::kDefinitionFile)));
        // Showing and naming sounds reads nothing that could wait forever.
        again.ShowArrangement(kEdited);
        QCOMPARE(again.Naming().Display(164, SoundField::kProgram, 2, 0), QStringLiteral("C11"));
    }
}

// The texts name the edit and the arrangement. A paste names what is pasted, Intro, and not the
// record it replaces; from two on, the number is given. Undo and redo name the step they failed to
// carry out.
void TestArrangementPanel::messagesNameTheActionAndTheArrangement_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("start"); // of the message shown when the write fails
    QTest::newRow("tempo") << "tempo"
                           << "Cannot change the tempo of Sixteen Letters!: ";
    QTest::newRow("head sound") << "head"
                                << "Cannot change the head sound of Sixteen Letters!: ";
    QTest::newRow("program") << "program"
                             << "Cannot change the sound of ACC1 in Sixteen Letters!: ";
    QTest::newRow("pair code") << "pair"
                               << "Cannot change the pair code of ACC1 in Sixteen Letters!: ";
    QTest::newRow("rename") << "rename"
                            << "Cannot rename Sixteen Letters!: ";
    QTest::newRow("drum settings") << "drums"
                                   << "Cannot change the drum settings of Sixteen Letters!: ";
    QTest::newRow("paste one") << "paste"
                               << "Cannot paste Intro: ";
    QTest::newRow("paste two") << "paste two"
                               << "Cannot paste 2 arrangements: ";
    QTest::newRow("swap") << "swap"
                          << "Cannot swap Intro and Sixteen Letters!: ";
    QTest::newRow("undo") << "undo"
                          << "Cannot undo Tempo of Sixteen Letters!: ";
    QTest::newRow("redo") << "redo"
                          << "Cannot redo Tempo of Sixteen Letters!: ";
}

// Every failed edit is told as "Cannot <action>: <reason>.", with the arrangement's name as it is
// stored, never blaming another program for this window's own edit.
void TestArrangementPanel::messagesNameTheActionAndTheArrangement()
{
    QFETCH(QString, edit);
    QFETCH(QString, start);
    PanelFixture fixture(164);
    ArrangementPanel& panel = fixture.panel;
    WriteReport report;
    Bytes abIntro, abEdited, abEnd;
    // The tests of paste and swap hand over whole records, each as index, bytes before and bytes
    // after, so all three records are read first.
    QVERIFY(fixture.doc.ReadRecordBytes(0, abIntro, report));
    QVERIFY(fixture.doc.ReadRecordBytes(kEdited, abEdited, report));
    QVERIFY(fixture.doc.ReadRecordBytes(2, abEnd, report));
    if (edit == "undo")
        QVERIFY(panel.EditTempo(120));
    if (edit == "redo")
    {
        QVERIFY(panel.EditTempo(120));
        QVERIFY(fixture.history.Undo());
    }
    // Taken after the preparation above, so in the case of "undo" it holds the tempo 120 that a
    // failed undo has to leave in place.
    const Bytes before = ReadFile(fixture.strPath);
    MessageCapture messages;
    tavrel::test::QuestionCapture questions(1);
    {
        // Every write from record 0 on fails, in place or in a new bank beside it.
        tavrel::test::FileSizeLimit limit(static_cast<rlim_t>(BankBuilder(164).RecordOffset(0)));
        // Each edit asks for something the record does not hold yet; storing the bytes already
        // there would succeed without a write and could not fail. The program asked for is A16
        // where ACC1 holds A15, and the pair 1, 1 replaces 2, 3. The size limit lasts to the end
        // of this block.
        if (edit == "tempo")
            QVERIFY(!panel.EditTempo(120));
        else if (edit == "head")
            QVERIFY(!panel.EditHeadSound(0, 15));
        else if (edit == "program")
            QVERIFY(!panel.EditTrackProgram(3, 0, 5));
        else if (edit == "pair")
            QVERIFY(!panel.EditTrackPair(3, 1, 1));
        else if (edit == "rename")
            QVERIFY(!RunProperties(fixture, kEdited, QStringLiteral("Reggae Beach"), -1));
        else if (edit == "drums")
            QVERIFY(!RunProperties(fixture, kEdited, QString(), 7));
        else if (edit == "paste")
            QVERIFY(!fixture.history.Store(QStringLiteral("Paste"), {{2, abEnd, abIntro}}));
        else if (edit == "paste two")
            QVERIFY(!fixture.history.Store(QStringLiteral("Paste"),
                                           {{1, abEdited, abIntro}, {2, abEnd, abIntro}}));
        else if (edit == "swap")
            QVERIFY(!fixture.history.Store(QStringLiteral("Swap"),
                                           {{0, abIntro, abEdited}, {1, abEdited, abIntro}}));
        else if (edit == "undo")
            QVERIFY(!fixture.history.Undo());
        else if (edit == "redo")
            QVERIFY(!fixture.history.Redo());
    }
    // A write that fails halfway must leave no trace: the whole file is compared, including for
    // the edits of two records.
    QCOMPARE(ReadFile(fixture.strPath), before);
    QVERIFY(questions.Questions().empty());
    // One message for one failure, also when two records were to be written.
    QCOMPARE(int(messages.Messages().size()), 1);
    const QString strMessage = FirstMessage(messages);
    QVERIFY2(strMessage.startsWith(start) && strMessage.endsWith(QLatin1Char('.')),
             qPrintable(strMessage));
    QVERIFY2(!strMessage.contains(QLatin1String("someone else")) &&
                 !strMessage.contains(QLatin1String("another program")),
             qPrintable(strMessage));
    // A step that failed for a reason of its own stays, to be tried again.
    if (edit == "undo" || edit == "redo")
        QCOMPARE(fixture.history.UndoStack()->count(), 1);
}

// Makes a main function with a QApplication, which the widgets need. The .moc file is included
// below because a class with Q_OBJECT that is declared in a source file needs its generated code
// there.
QTEST_MAIN(TestArrangementPanel)
#include "test_arrangement_panel.moc"
