// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a librarian: the keyboard's current cell, copy and paste within and between
// banks, swapping and copying by drag and drop, undo and redo through the write path, and the
// grid as seen through the accessibility interfaces. Every change is checked against the whole
// file.

#include <QtTest>

#include <QAccessible>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUndoStack>

#include <memory>
#include <string>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/arrangement_dlg.h"
#include "app/editor/bank_history.h"
#include "app/editor/drum_settings_dlg.h"
#include "app/editor/grid_accessible.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/main_frame.h"
#include "model/arrangement_record.h"
#include "res/dialog_templates.h"
#include "res/shell_resource_ids.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::NamedBank;
using tavrel::test::OnNextModal;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

// The grid has eight cells to a row, as the key tables below show, so 20 records give two full
// rows and a short last one with cells 16 to 19. That leaves columns of different lengths to test.
constexpr int kRecords = 20;

// One bank open in a main window of its own, as the program shows it.
struct Editor
{
    // The bank is written to disk before the window exists, then the window is created and shown,
    // and only then is the file opened, so the grid is there to receive the names.
    Editor(const TempDir& dir, const BankBuilder& bank, const std::string& strName)
        : builder(bank), strPath(bank.WriteTo(dir, strName))
    {
        if (frame.OnCreate() != 0)
            qFatal("the main window was not created");
        frame.show();
        doc.OpenDocumentFile(strPath.c_str());
        // The bytes on disk before any step. Expected results are worked out from this copy and
        // never from the document, which is what is being tested.
        original = ReadFile(strPath);
    }

    CTavrelView* View() const { return frame.GetView(); }
    // In the grid's own coordinates, as mouse and drop events sent to it need; callers map it to
    // the screen where a global position is asked for.
    QPoint CellCentre(int nIndex) const { return View()->GetCellRect(nIndex).ToQRect().center(); }
    // Makes the window the active one and gives the grid the keys.
    bool Activate()
    {
        // Keys go to the widget that has the focus, and Qt gives it only within the active window.
        // Activation takes its time, so the result tells whether it came before the wait ran out.
        frame.activateWindow();
        View()->setFocus();
        return QTest::qWaitForWindowActive(&frame);
    }
    void Keys(const QString& strKeys)
    {
        // Asked anew on each call because a dialog or another window may have taken the focus.
        // With no focus widget at all the keys go to the grid.
        QWidget* pFocus = QApplication::focusWidget();
        QTest::keySequence(pFocus != nullptr ? pFocus : View(),
                           QKeySequence::fromString(strKeys, QKeySequence::PortableText));
    }

    // The order of these members matters. strPath is made from the bank, and the window takes the
    // address of doc, so doc must come before frame; in destruction the window then goes first,
    // while its document still exists.
    BankBuilder builder;
    std::string strPath;
    Bytes original;
    CTavrelDoc doc;
    CMainFrame frame{&doc};
};

std::size_t RecordAt(const BankBuilder& builder, int nIndex)
{
    return static_cast<std::size_t>(builder.RecordOffset(nIndex));
}

// Uses the builder's record size, so the same helper serves both the 164-byte and the 131-byte
// layout.
Bytes RecordOf(const Bytes& file, const BankBuilder& builder, int nIndex)
{
    const auto nAt = static_cast<std::ptrdiff_t>(RecordAt(builder, nIndex));
    return Bytes(file.begin() + nAt, file.begin() + nAt + builder.RecordSize());
}

// Overwrites in place, and the length of the file stays as it was. The record must come from the
// same layout, since a longer one would run into its neighbour.
void PutRecord(Bytes& file, const BankBuilder& builder, int nIndex, const Bytes& record)
{
    std::copy(record.begin(), record.end(),
              file.begin() + static_cast<std::ptrdiff_t>(RecordAt(builder, nIndex)));
}

// The file with record i taken from record sources[i] of original (-1: as it was).
Bytes Rearranged(const Bytes& original, const BankBuilder& builder, const QList<int>& sources)
{
    // The bytes are taken from the original and not from the copy being changed. A swap such as 0
    // from 6 and 6 from 0 would otherwise read record 0 after it had been overwritten.
    Bytes file = original;
    // The list may be shorter than the bank; records beyond its end keep their bytes.
    for (int i = 0; i < sources.size(); ++i)
        if (sources[i] >= 0)
            PutRecord(file, builder, i, RecordOf(original, builder, sources[i]));
    return file;
}

void SetNameField(Bytes& file, const BankBuilder& builder, int nIndex, const std::string& strName)
{
    const auto nAt = static_cast<std::ptrdiff_t>(RecordAt(builder, nIndex));
    // The full width is zeroed before the name goes in, so a shorter name leaves nothing of the
    // old one behind. The name itself must not be wider than the field.
    std::fill_n(file.begin() + nAt, builder.NameWidth(), 0);
    std::copy(strName.begin(), strName.end(), file.begin() + nAt);
}

// Another program overwrites one byte of the bank: a process of its own.
bool ChangeByteOutside(const std::string& strPath, std::int64_t nOffset, unsigned char nValue)
{
    QProcess process;
    // The value goes to printf as three octal digits, so 0x77 is sent as \167. With bs=1 the seek
    // is a byte offset, and notrunc keeps the rest of the file. The path is passed as $0, so that
    // the shell does not split or interpret it.
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf '\\%1' | dd of=\"$0\" bs=1 seek=%2 conv=notrunc status=none")
             .arg(nValue, 3, 8, QLatin1Char('0'))
             .arg(nOffset),
         QString::fromStdString(strPath)});
    // The exit code means something only after a normal exit, so both are checked, along with the
    // ten seconds allowed for the whole.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Runs the properties dialog that the next action opens: checks the name it shows, types a new
// one and confirms. Gives the name shown, or a null text when no dialog came.
struct PropertiesRun
{
    // Stays null until the dialog has come up, so a comparison with the expected name also fails
    // when no dialog was opened.
    QString strShown;
};

// Must be called before the key or action that opens the dialog, because the modal dialog holds
// that call until it is closed.
std::shared_ptr<PropertiesRun> RenameInNextDialog(const QString& strNewName)
{
    // Shared between the caller and the callback, which runs later. A caller that does not care
    // for the name, such as the rename step, may drop its share at once.
    auto pRun = std::make_shared<PropertiesRun>();
    OnNextModal<CArrangementDlg>([pRun, strNewName](CArrangementDlg* pDialog) {
        auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit));
        pRun->strShown = pEdit->text();
        pEdit->setText(strNewName);
        // OK closes the dialog and lets the call that opened it go on, so the write has been made
        // by the time the key returns.
        QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
    });
    return pRun;
}

// One step of a script run on an editor: "key:Right", "shift:Right", "hover:5", "ctrlclick:3",
// "copy", "paste", "selectall", "drag:0>6", "ctrldrag:0>6", "rename:Name" (Enter on the current
// cell, then a new name and OK).
void RunStep(Editor& editor, const QString& strStep)
{
    // The text up to the first colon is the verb and all that follows the argument: "key:Ctrl+Z"
    // gives "key" and "Ctrl+Z", while "copy" has an empty argument.
    const QString strVerb = strStep.section(QLatin1Char(':'), 0, 0);
    const QString strArgument = strStep.section(QLatin1Char(':'), 1);
    CTavrelView* pView = editor.View();
    // "shift:Right" is just a short form of "key:Shift+Right". Other modifiers are written into
    // the argument, as in "key:Alt+Shift+Down".
    if (strVerb == QLatin1String("key") || strVerb == QLatin1String("shift"))
        editor.Keys((strVerb == QLatin1String("shift") ? QStringLiteral("Shift+") : QString()) +
                    strArgument);
    else if (strVerb == QLatin1String("hover"))
    {
        // The pointer moves onto the cell (sent as such: QTest skips a move to where it was).
        const QPoint point = editor.CellCentre(strArgument.toInt());
        QMouseEvent move(QEvent::MouseMove, point, pView->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // No button is held, so this is a hover and not the start of a drag. The cell under the
        // pointer becomes the place where a following paste begins.
        QApplication::sendEvent(pView, &move);
    }
    else if (strVerb == QLatin1String("ctrlclick"))
        QTest::mouseClick(pView, Qt::LeftButton, Qt::ControlModifier,
                          editor.CellCentre(strArgument.toInt()));
    else if (strVerb == QLatin1String("copy"))
        editor.Keys(QStringLiteral("Ctrl+C"));
    else if (strVerb == QLatin1String("paste"))
        editor.Keys(QStringLiteral("Ctrl+V"));
    else if (strVerb == QLatin1String("selectall"))
        editor.Keys(QStringLiteral("Ctrl+A"));
    else if (strVerb == QLatin1String("drag") || strVerb == QLatin1String("ctrldrag"))
    {
        // The drop is handed to the view directly, without a real drag. For "0>6" the clip is made
        // from cell 0 and dropped on the centre of cell 6. The last argument is true for ctrldrag,
        // which copies where a plain drag swaps.
        ArrangementClip clip;
        QVERIFY(pView->MakeClip({strArgument.section(QLatin1Char('>'), 0, 0).toInt()}, clip));
        pView->DropClip(clip, editor.CellCentre(strArgument.section(QLatin1Char('>'), 1).toInt()),
                        true, strVerb == QLatin1String("ctrldrag"));
    }
    else if (strVerb == QLatin1String("rename"))
    {
        // Set up first, since the Return below opens the dialog and comes back only after it has
        // been closed. The name shown is not looked at here.
        RenameInNextDialog(strArgument);
        editor.Keys(QStringLiteral("Return"));
        // The offscreen platform leaves no window active after a modal dialog.
        QVERIFY(editor.Activate());
    }
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + strStep));
}

// Turns bytes into text, so that a failed comparison prints the two records. The length is passed
// explicitly because records contain zero bytes, which would otherwise end the text.
QString Hex(const Bytes& bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex());
}

} // namespace

// The cases drive a real main window through keys, pointer and drops, then compare the whole file
// with bytes worked out by the helpers above. The file names repeat from case to case; what keeps
// them apart is the new folder that init makes.
class TestLibrarian : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keyTargets_data();
    void keyTargets();
    void keysMoveAndOpenTheCurrentCell_data();
    void keysMoveAndOpenTheCurrentCell();
    void commandsWriteAndUndoExactBytes_data();
    void commandsWriteAndUndoExactBytes();
    void reshapingCommandsShiftTheOthersAndUndo_data();
    void reshapingCommandsShiftTheOthersAndUndo();
    void reshapeUndoRefusesToDropAnotherProgramsChange_data();
    void reshapeUndoRefusesToDropAnotherProgramsChange();
    void pasteIntoAnotherDocument_data();
    void pasteIntoAnotherDocument();
    void dropFromAnotherWindowCopies();
    void pasteRefusedWritesNothing_data();
    void pasteRefusedWritesNothing();
    void undoRefusedAfterAnOutsideChange_data();
    void undoRefusedAfterAnOutsideChange();
    void undoNeverWritesIntoAnotherBank();
    void refusedUndoLeavesOlderStepsReachable();
    void contextMenuPastesAtTheClickedCell();
    void clipboardCarriesNamesAndJson();
    void editCommandsEnabledOnlyWhenTheyCanAct();
    void selectionIsDrawnApartAndNotPrinted();
    void accessibleCellsAreTheBanksNames_data();
    void accessibleCellsAreTheBanksNames();
    void focusMovesAreAnnounced();
    void dialogControlsAreNamedByTheirLabels();

private:
    std::unique_ptr<TempDir> m_pDir;
};

void TestLibrarian::init()
{
    // QtTest calls init before each case and each data row. Replacing the pointer also removes the
    // folder of the row before.
    m_pDir = std::make_unique<TempDir>();
    // The clipboard outlives a window, so a copy made by an earlier case would still be there and
    // could enable Paste where it should be off.
    QApplication::clipboard()->clear();
}

void TestLibrarian::keyTargets_data()
{
    // A current cell of -1 means that there is none yet, and a target of -1 that the key moves
    // nowhere. The count is the number of cells, laid out eight to a row.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("target");
    QTest::newRow("none: an arrow goes to 0") << int(Qt::Key_Down) << -1 << 20 << 0;
    QTest::newRow("none: end goes to the last") << int(Qt::Key_End) << -1 << 20 << 19;
    // Without a current cell Page Down works as if from cell 0 and goes to the last row of that
    // column: 0, 8, 16.
    QTest::newRow("none: page down from the first") << int(Qt::Key_PageDown) << -1 << 20 << 16;
    QTest::newRow("right at the last") << int(Qt::Key_Right) << 19 << 20 << 19;
    QTest::newRow("right wraps to the next row") << int(Qt::Key_Right) << 7 << 20 << 8;
    QTest::newRow("left at the first") << int(Qt::Key_Left) << 0 << 20 << 0;
    // One row down is eight cells on: 11 + 8 = 19 exists. From 12 it would be 20, which is past
    // the end, so the next row expects the key to stay put.
    QTest::newRow("down into a short last row") << int(Qt::Key_Down) << 11 << 20 << 19;
    QTest::newRow("down past the last cell stays") << int(Qt::Key_Down) << 12 << 20 << 12;
    QTest::newRow("up at the top stays") << int(Qt::Key_Up) << 5 << 20 << 5;
    // Page Down goes to the last cell of the same column, here 1, 9, 17. Column 4 has no cell in
    // the short row, so the next case ends at 12.
    QTest::newRow("page down: last row of the column") << int(Qt::Key_PageDown) << 1 << 20 << 17;
    QTest::newRow("page down in a short column") << int(Qt::Key_PageDown) << 4 << 20 << 12;
    // The column is kept on the way up: 19 is the fourth cell of its row, which makes the target
    // 3.
    QTest::newRow("page up: first row") << int(Qt::Key_PageUp) << 19 << 20 << 3;
    QTest::newRow("home") << int(Qt::Key_Home) << 13 << 20 << 0;
    QTest::newRow("end of a full bank") << int(Qt::Key_End) << 0 << 64 << 63;
    QTest::newRow("no cells") << int(Qt::Key_Right) << -1 << 0 << -1;
    QTest::newRow("another key") << int(Qt::Key_A) << 3 << 20 << -1;
}

void TestLibrarian::keyTargets()
{
    QFETCH(int, key);
    QFETCH(int, current);
    QFETCH(int, count);
    QFETCH(int, target);
    // The function is tested by itself, without a window; keysMoveAndOpenTheCurrentCell then
    // checks that the grid really moves this way.
    QCOMPARE(GridKeyTarget(key, current, count), target);
}

void TestLibrarian::keysMoveAndOpenTheCurrentCell_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("openKey");
    QTest::addColumn<int>("current");
    // Moving in the grid does not depend on the layout, so both get the same rows. The opening key
    // changes from row to row, which covers Return, Space and Enter.
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        QTest::newRow(layout + "first key") << nLayout << QStringList{"Down"} << "Return" << 0;
        // The first Right goes from no cell to 0, the second to 1, and Down adds a row of eight:
        // 9.
        QTest::newRow(layout + "right, down")
            << nLayout << QStringList{"Right", "Right", "Down"} << "Space" << 9;
        QTest::newRow(layout + "end, page up")
            << nLayout << QStringList{"End", "PgUp"} << "Enter" << 3;
        QTest::newRow(layout + "end, left")
            << nLayout << QStringList{"End", "Left"} << "Return" << 18;
        // Home gives 0, Right 1, and Page Down the last cell of that column, 17.
        QTest::newRow(layout + "home, page down")
            << nLayout << QStringList{"Home", "Right", "PgDown"} << "Return" << 17;
        QTest::newRow(layout + "up at the top stays")
            << nLayout << QStringList{"Home", "Up", "Left"} << "Space" << 0;
    }
}

void TestLibrarian::keysMoveAndOpenTheCurrentCell()
{
    QFETCH(int, layout);
    QFETCH(QStringList, keys);
    QFETCH(QString, openKey);
    QFETCH(int, current);

    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(layout, kRecords), "keys.arr");
    QVERIFY(editor.Activate());
    QVERIFY(editor.View()->hasFocus());
    // Attached after the window is active, so it hears the moves made by the keys below.
    QSignalSpy moves(editor.View(), &CTavrelView::currentCellChanged);
    for (const QString& strKey : keys)
        editor.Keys(strKey);
    QCOMPARE(editor.View()->m_nHighlight, current);
    QVERIFY(!moves.isEmpty());
    // Just the last signal is compared, as it must agree with the cell that is highlighted at the
    // end.
    QCOMPARE(moves.last().at(0).toInt(), current);

    const auto pRun = RenameInNextDialog(QStringLiteral("Keyed"));
    editor.Keys(openKey);
    // NamedBank calls record i "Rec" and its number, so the name in the dialog proves that the key
    // opened the right cell: current cell 9 must show "Rec9".
    QCOMPARE(pRun->strShown, QStringLiteral("Rec%1").arg(current));
    Bytes expected = editor.original;
    // The rename may touch nothing but this field, and the comparison of the whole file below
    // holds the dialog to that.
    SetNameField(expected, editor.builder, current, "Keyed");
    QCOMPARE(ReadFile(editor.strPath), expected);
    QCOMPARE(editor.doc.GetRecordName(current), std::string("Keyed"));
    QVERIFY(messages.Messages().empty());
}

void TestLibrarian::commandsWriteAndUndoExactBytes_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("sources"); // record i of the result is original record sources[i]
    QTest::addColumn<QString>("renamed");    // the new name of record 1, for a rename

    const QList<int> same(kRecords, -1);
    // Each pair is a target and its source, so With({{5, 1}}) means that record 5 ends up with the
    // bytes of record 1 and the others stay as they were.
    auto With = [&same](std::initializer_list<std::pair<int, int>> moves) {
        QList<int> sources = same;
        for (const auto& [nTo, nFrom] : moves)
            sources[nTo] = nFrom;
        return sources;
    };
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        // Two Rights from no current cell lead to 0 and then 1, which is the record that the test
        // gives the new name in its expected bytes.
        QTest::newRow(layout + "properties OK")
            << nLayout << QStringList{"key:Right", "key:Right", "rename:Renamed"} << same
            << "Renamed";
        QTest::newRow(layout + "paste one")
            << nLayout << QStringList{"key:Home", "key:Right", "copy", "hover:5", "paste"}
            << With({{5, 1}}) << "";
        // Home and Right make 1 current, and two Shift moves stretch the selection to 3. The three
        // records then go to 6, 7 and 8.
        QTest::newRow(layout + "paste a Shift selection")
            << nLayout << QStringList{"key:Home", "key:Right", "shift:Right", "shift:Right",
                                      "copy",     "hover:6",   "paste"}
            << With({{6, 1}, {7, 2}, {8, 3}}) << "";
        // Cells 0 and 4 are not neighbours, yet they are pasted side by side in 11 and 12; the gap
        // between them is not kept.
        QTest::newRow(layout + "paste a Ctrl selection")
            << nLayout << QStringList{"ctrlclick:0", "ctrlclick:4", "copy", "hover:11", "paste"}
            << With({{11, 0}, {12, 4}}) << "";
        // The selection is 0 to 2 with 2 as the current cell, so the plain Right moves to 3 and
        // the paste fills 3, 4 and 5.
        QTest::newRow(layout + "paste over the copied cells shifted by one")
            << nLayout
            << QStringList{"key:Home", "shift:Right", "shift:Right", "copy", "key:Right", "paste"}
            << With({{3, 0}, {4, 1}, {5, 2}}) << "";
        // A swap writes two records. The test expects one undo step for both.
        QTest::newRow(layout + "swap by drag")
            << nLayout << QStringList{"drag:0>6"} << With({{0, 6}, {6, 0}}) << "";
        QTest::newRow(layout + "copy by Ctrl drag")
            << nLayout << QStringList{"ctrldrag:0>6"} << With({{6, 0}}) << "";
    }
}

void TestLibrarian::commandsWriteAndUndoExactBytes()
{
    QFETCH(int, layout);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, sources);
    QFETCH(QString, renamed);

    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(layout, kRecords), "commands.arr");
    QVERIFY(editor.Activate());
    for (const QString& strStep : steps)
        RunStep(editor, strStep);

    // Worked out from the original file and the table alone, so the document cannot confirm its
    // own mistake.
    Bytes expected = Rearranged(editor.original, editor.builder, sources);
    if (!renamed.isEmpty())
        SetNameField(expected, editor.builder, 1, renamed.toStdString());
    QCOMPARE(ReadFile(editor.strPath), expected);
    // Guards the table: a row whose expected result equals the original would also pass if its
    // steps did nothing.
    QVERIFY(expected != editor.original);
    QVERIFY(messages.Messages().empty());
    QUndoStack* pStack = editor.frame.GetUndoStack();
    // However many records a command writes, it must leave exactly one step to undo. In the rows
    // that copy, this also shows that copying adds none.
    QCOMPARE(pStack->count(), 1);
    // The grid shows what the file holds.
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(editor.doc.GetRecordName(i),
                 RecordNameOf(RecordOf(expected, editor.builder, i), layout));

    // Undo and redo each have two shortcuts, and the sequence goes through all four. The stack
    // keeps its one step throughout, and its index says whether that step is applied: 0 after
    // undo, 1 after redo.
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(editor.strPath), editor.original);
    QCOMPARE(pStack->index(), 0);
    editor.Keys(QStringLiteral("Ctrl+Y"));
    QCOMPARE(ReadFile(editor.strPath), expected);
    editor.Keys(QStringLiteral("Alt+Backspace"));
    QCOMPARE(ReadFile(editor.strPath), editor.original);
    editor.Keys(QStringLiteral("Ctrl+Shift+Z"));
    QCOMPARE(ReadFile(editor.strPath), expected);
    QCOMPARE(pStack->index(), 1);
    QVERIFY(messages.Messages().empty());
}

// An undo or redo that would delete a record another program has changed since this window
// wrote it is refused, and that change stays in the file.
void TestLibrarian::reshapeUndoRefusesToDropAnotherProgramsChange_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("changed"); // the record the other program changes, then
    QTest::addColumn<QString>("keys");
    // Insert on cell 1 puts the copy into place 2. Undoing that would delete record 2, so this is
    // the record the other program changes.
    QTest::newRow("undo of Insert Copy")
        << QStringList{"key:Home", "key:Right", "key:Ins"} << 2 << "Ctrl+Z";
    // Record 1 is deleted and brought back by the undo, then changed from outside. The redo would
    // delete it a second time, along with that change.
    QTest::newRow("redo of Delete")
        << QStringList{"key:Home", "key:Right", "key:Del", "key:Ctrl+Z"} << 1 << "Ctrl+Y";
}

void TestLibrarian::reshapeUndoRefusesToDropAnotherProgramsChange()
{
    QFETCH(QStringList, steps);
    QFETCH(int, changed);
    QFETCH(QString, keys);
    Editor editor(*m_pDir, NamedBank(164, kRecords), "reshape.arr");
    QVERIFY(editor.Activate());
    for (const QString& strStep : steps)
        RunStep(editor, strStep);
    const Bytes written = ReadFile(editor.strPath);
    // The first byte of the record belongs to its name, which started with "Rec", so a Q there is
    // sure to differ from what this window wrote.
    QVERIFY(ChangeByteOutside(editor.strPath, editor.builder.RecordOffset(changed), 'Q'));
    const Bytes outside = ReadFile(editor.strPath);
    QVERIFY(outside != written);

    // Starts after the steps, so the single message counted below belongs to the refused undo or
    // redo.
    MessageCapture messages;
    editor.Keys(keys);
    QCOMPARE(ReadFile(editor.strPath), outside);
    QCOMPARE(messages.Messages().size(), std::size_t{1});
    QVERIFY2(messages.Messages().front().find("another program changed") != std::string::npos,
             messages.Messages().front().c_str());
}

void TestLibrarian::reshapingCommandsShiftTheOthersAndUndo_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("order"); // record i of the result is original record order[i]
    QTest::addColumn<QString>("note");

    // Builds the full list from a head written out and the rest in sequence. Order({0}, 2) leaves
    // out record 1 and has 19 entries; Order({0, 1, 1}, 2) has it twice and comes to 21.
    const auto Order = [](std::initializer_list<int> head, int nFrom) {
        QList<int> order(head);
        for (int i = nFrom; i < kRecords; ++i)
            order.append(i);
        return order;
    };
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        QTest::newRow(layout + "move right")
            << nLayout << QStringList{"key:Home", "key:Alt+Shift+Right"} << Order({1, 0}, 2)
            << "moved up by one";
        // A row is eight cells, so record 0 goes to place 8 and the eight records it passes each
        // move up by one.
        QTest::newRow(layout + "move a row down")
            << nLayout << QStringList{"key:Home", "key:Alt+Shift+Down"}
            << Order({1, 2, 3, 4, 5, 6, 7, 8, 0}, 9) << "1-8 moved up by one";
        // Two Rights after Home make cell 2 current; moving it left exchanges it with record 1.
        QTest::newRow(layout + "move left")
            << nLayout << QStringList{"key:Home", "key:Right", "key:Right", "key:Alt+Shift+Left"}
            << Order({0, 2, 1}, 3) << "moved down by one";
        QTest::newRow(layout + "delete the current")
            << nLayout << QStringList{"key:Home", "key:Right", "key:Del"} << Order({0}, 2)
            << "moved up";
        // Cells 0 to 2 are selected and removed together, which leaves 20 - 3 = 17 records.
        QTest::newRow(layout + "delete a selection")
            << nLayout << QStringList{"key:Home", "shift:Right", "shift:Right", "key:Del"}
            << Order({}, 3) << "17 arrangements";
        // The copy is placed behind its original, so the old records 2 to 19 are now 3 to 20, and
        // this is the range that the note must give.
        QTest::newRow(layout + "insert a copy")
            << nLayout << QStringList{"key:Home", "key:Right", "key:Ins"} << Order({0, 1, 1}, 2)
            << "moved down to 3-20";
    }
}

void TestLibrarian::reshapingCommandsShiftTheOthersAndUndo()
{
    QFETCH(int, layout);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, order);
    QFETCH(QString, note);

    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(layout, kRecords), "reshape.arr");
    // After the window, which routes notes to its status bar.
    tavrel::test::NoteCapture notes;
    QVERIFY(editor.Activate());
    for (const QString& strStep : steps)
        RunStep(editor, strStep);

    // The header with the new count as the layout stores it, then the records in order.
    Bytes expected(editor.original.begin(), editor.original.begin() + 32);
    const int nCount = static_cast<int>(order.size());
    // The two layouts keep the count differently. For 164 it is one byte at offset 23. For 131 it
    // is ten times the count, lowest byte first, in bytes 20 to 23: 19 records are stored as 190,
    // or BE 00 00 00.
    if (layout == 164)
        expected[23] = static_cast<unsigned char>(nCount);
    else
        for (int i = 0; i < 4; ++i)
            expected[20 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>((static_cast<unsigned>(nCount) * 10u) >> (8 * i));
    // The records are appended one after the other, so the file grows or shrinks with the count.
    // Any bytes left over behind the last record would make the comparison fail.
    for (const int nFrom : order)
    {
        const Bytes record = RecordOf(editor.original, editor.builder, nFrom);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    QCOMPARE(ReadFile(editor.strPath), expected);
    QVERIFY(messages.Messages().empty());
    QCOMPARE(editor.doc.m_nNameCount, nCount);
    for (int i = 0; i < nCount; ++i)
        QCOMPARE(editor.doc.GetRecordName(i),
                 RecordNameOf(RecordOf(editor.original, editor.builder, order[i]), layout));
    QVERIFY(!notes.Notes().empty());
    QVERIFY2(QString::fromStdString(notes.Notes().back()).contains(note),
             notes.Notes().back().c_str());
    QUndoStack* pStack = editor.frame.GetUndoStack();
    QCOMPARE(pStack->count(), 1);

    // Undo must bring back the count in the header and the length of the file as well as the
    // records, since the whole file is compared.
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(editor.strPath), editor.original);
    QCOMPARE(editor.doc.m_nNameCount, kRecords);
    editor.Keys(QStringLiteral("Ctrl+Y"));
    QCOMPARE(ReadFile(editor.strPath), expected);
    // Undone once more, to show that the redo left a step that can be reverted like the first.
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(editor.strPath), editor.original);
    QVERIFY(messages.Messages().empty());
}

void TestLibrarian::pasteIntoAnotherDocument_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("164") << 164;
    QTest::newRow("131") << 131;
}

void TestLibrarian::pasteIntoAnotherDocument()
{
    QFETCH(int, layout);
    MessageCapture messages;
    Editor source(*m_pDir, NamedBank(layout, kRecords), "source.arr");
    BankBuilder otherBuilder(layout);
    // Byte RecordSize() - 2 of each record gets a mark that the source bank is not given, so the
    // comparison also tells whether the end of a record was copied and not just its name.
    for (int i = 0; i < 10; ++i)
        otherBuilder.AddRecord("Other" + std::to_string(i))
            .RecordByte(i, otherBuilder.RecordSize() - 2, 0x5A);
    Editor target(*m_pDir, otherBuilder, "target.arr");

    QVERIFY(source.Activate());
    // End goes to 19 and Shift with Left takes in 18, so the clip holds the last two records of
    // the source.
    for (const char* pszStep : {"key:End", "shift:Left", "copy"})
        RunStep(source, QString::fromLatin1(pszStep));
    QVERIFY(target.Activate());
    // The target has ten records, so two pasted at 8 fill it exactly to its end. This is the last
    // place where they fit.
    RunStep(target, QStringLiteral("hover:8"));
    RunStep(target, QStringLiteral("paste"));

    Bytes expected = target.original;
    PutRecord(expected, target.builder, 8, RecordOf(source.original, source.builder, 18));
    PutRecord(expected, target.builder, 9, RecordOf(source.original, source.builder, 19));
    QCOMPARE(ReadFile(target.strPath), expected);
    QCOMPARE(ReadFile(source.strPath), source.original);
    QCOMPARE(target.doc.m_strNames[9], std::string("Rec19"));
    QVERIFY(messages.Messages().empty());

    target.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(target.strPath), target.original);
    // The step belongs to the window that was written to. The source was only read and has nothing
    // to undo.
    QCOMPARE(source.frame.GetUndoStack()->count(), 0);
}

void TestLibrarian::dropFromAnotherWindowCopies()
{
    MessageCapture messages;
    Editor source(*m_pDir, NamedBank(164, kRecords), "source.arr");
    Editor target(*m_pDir, NamedBank(164, kRecords), "target.arr");
    ArrangementClip clip;
    // Both banks are built alike, but record 2 differs from record 7 by its name, so the drop can
    // still be seen in the target.
    QVERIFY(source.View()->MakeClip({2}, clip));
    // The events below merely point to this data, so it has to stay alive until the last of them
    // has been handled.
    std::unique_ptr<QMimeData> pMime(MakeArrangementMimeData(clip));
    // A drop whose drag began elsewhere (another program) has no source in this one.
    QDragEnterEvent enter(target.CellCentre(7), Qt::MoveAction | Qt::CopyAction, pMime.get(),
                          Qt::LeftButton, {});
    QApplication::sendEvent(target.View(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(target.CellCentre(7), Qt::MoveAction | Qt::CopyAction, pMime.get(),
                        Qt::LeftButton, {});
    QApplication::sendEvent(target.View(), &move);
    QVERIFY(move.isAccepted());
    // A move is offered too, but the grid must settle on a copy, because records from elsewhere
    // cannot be swapped with cells of this bank.
    QCOMPARE(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(target.CellCentre(7), Qt::MoveAction | Qt::CopyAction, pMime.get(),
                    Qt::LeftButton, {});
    QApplication::sendEvent(target.View(), &drop);
    QVERIFY(drop.isAccepted());

    Bytes expected = target.original;
    PutRecord(expected, target.builder, 7, RecordOf(source.original, source.builder, 2));
    QCOMPARE(ReadFile(target.strPath), expected);
    // The source file must stay as it was, even though the drag allowed a move.
    QCOMPARE(ReadFile(source.strPath), source.original);
    QVERIFY(messages.Messages().empty());

    // Files dropped on the grid go on to the window, which opens them.
    QMimeData files;
    // Plain file links, with no arrangements among the data.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(source.strPath))});
    QDragEnterEvent fileEnter(target.CellCentre(0), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(target.View(), &fileEnter);
    QVERIFY(!fileEnter.isAccepted());
}

void TestLibrarian::pasteRefusedWritesNothing_data()
{
    QTest::addColumn<int>("sourceLayout");
    QTest::addColumn<int>("targetLayout");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("reason");
    // The message must name the record size of the bank the copy came from, not that of the bank
    // it was to go into.
    QTest::newRow("131 into 164") << 131 << 164 << 0 << "bank of 131-byte records";
    QTest::newRow("164 into 131") << 164 << 131 << 0 << "bank of 164-byte records";
    // The clip has three records. From cell 19 it would need cells up to 21, and from 18, in the
    // next row, up to 20, while 19 is the last. Even the records that would fit must not be
    // written.
    QTest::newRow("164 past the last record")
        << 164 << 164 << kRecords - 1 << "would run past the last record";
    QTest::newRow("131 past the last record")
        << 131 << 131 << kRecords - 2 << "would run past the last record";
}

void TestLibrarian::pasteRefusedWritesNothing()
{
    QFETCH(int, sourceLayout);
    QFETCH(int, targetLayout);
    QFETCH(int, at);
    QFETCH(QString, reason);
    MessageCapture messages;
    Editor source(*m_pDir, NamedBank(sourceLayout, kRecords), "source.arr");
    Editor target(*m_pDir, NamedBank(targetLayout, kRecords), "target.arr");
    QVERIFY(source.Activate());
    // Selects and copies cells 0 to 2 of the source, which makes the three records that the rows
    // count on.
    for (const char* pszStep : {"key:Home", "shift:Right", "shift:Right", "copy"})
        RunStep(source, QString::fromLatin1(pszStep));
    QVERIFY(target.Activate());
    RunStep(target, QStringLiteral("hover:%1").arg(at));
    RunStep(target, QStringLiteral("paste"));

    QCOMPARE(ReadFile(target.strPath), target.original);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages().front());
    QVERIFY2(strMessage.startsWith(QLatin1String("Cannot paste.")) && strMessage.contains(reason),
             qPrintable(strMessage));
    // A refused paste must not leave a step that would undo nothing.
    QCOMPARE(target.frame.GetUndoStack()->count(), 0);
}

void TestLibrarian::undoRefusedAfterAnOutsideChange_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("changed"); // the record another program changes afterwards
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        QTest::newRow(layout + "paste one")
            << nLayout << QStringList{"key:Home", "copy", "hover:3", "paste"} << 3;
        // The swap wrote records 1 and 9, but the other program changes just 1. The step must be
        // refused as a whole, without putting back 9 alone.
        QTest::newRow(layout + "swap") << nLayout << QStringList{"drag:1>9"} << 1;
        QTest::newRow(layout + "properties")
            << nLayout << QStringList{"key:Home", "rename:Mine"} << 0;
    }
}

void TestLibrarian::undoRefusedAfterAnOutsideChange()
{
    QFETCH(int, layout);
    QFETCH(QStringList, steps);
    QFETCH(int, changed);
    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(layout, kRecords), "outside.arr");
    QVERIFY(editor.Activate());
    for (const QString& strStep : steps)
        RunStep(editor, strStep);
    // Makes sure that the steps did write something; otherwise the file would stay unchanged below
    // for the wrong reason.
    QVERIFY(ReadFile(editor.strPath) != editor.original);
    QCOMPARE(editor.frame.GetUndoStack()->count(), 1);

    // Another program changes a byte of the record the step wrote.
    QVERIFY(ChangeByteOutside(
        editor.strPath, editor.builder.RecordOffset(changed) + editor.builder.RecordSize() - 3,
        0x77));
    // Taken after the outside change, since it is this state, and not the one the window wrote,
    // that must survive the undo.
    const Bytes outside = ReadFile(editor.strPath);
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(editor.strPath), outside);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages().front());
    QVERIFY2(strMessage.startsWith(QLatin1String("Cannot undo")) &&
                 strMessage.contains(QLatin1String("another program changed")) &&
                 strMessage.endsWith(QLatin1String("It is removed from the Edit menu.")),
             qPrintable(strMessage));
    // The step can never be undone over the other change: it leaves the stack.
    QCOMPARE(editor.frame.GetUndoStack()->count(), 0);
    // With the step gone from the stack a second undo has nothing to act on, so it must not bring
    // the message again.
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(messages.Messages().size(), std::size_t(1));
}

void TestLibrarian::undoNeverWritesIntoAnotherBank()
{
    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(164, kRecords), "first.arr");
    QVERIFY(editor.Activate());
    for (const char* pszStep : {"key:Home", "copy", "hover:4", "paste"})
        RunStep(editor, QString::fromLatin1(pszStep));
    const Bytes pasted = ReadFile(editor.strPath);
    // Differs from the first bank's original in one byte of record 4, the record that the paste
    // wrote there. An undo that went by index alone would overwrite it.
    const std::string strOther =
        NamedBank(164, kRecords).RecordByte(4, 9, 0x33).WriteTo(*m_pDir, "second.arr");
    const Bytes other = ReadFile(strOther);
    // The same window changes to the other bank while its stack still holds the step made in the
    // first.
    QVERIFY(editor.doc.OpenDocumentFile(strOther.c_str()));
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(strOther), other);
    QCOMPARE(ReadFile(editor.strPath), pasted);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages().front());
    // The message has to name the file the step was made in, as the window no longer shows it.
    QVERIFY2(strMessage.startsWith(QLatin1String("Cannot undo Paste of ")) &&
                 strMessage.endsWith(QString::fromStdString(
                     ": it was made in " + editor.strPath +
                     ", which is no longer the open bank. It is removed from the Edit menu.")),
             qPrintable(strMessage));
    QCOMPARE(editor.frame.GetUndoStack()->count(), 0);
}

// A step that another program's change makes impossible goes with its message; the Edit menu then
// names the step before it, which still undoes.
void TestLibrarian::refusedUndoLeavesOlderStepsReachable()
{
    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(164, kRecords), "older.arr");
    QVERIFY(editor.Activate());
    // The name before the rename, kept because the menu describes the step by it: "Rename of" the
    // old name, even after the record has the new one.
    const QString strFirst = QString::fromStdString(editor.doc.m_strNames[0]);
    for (const char* pszStep :
         {"key:Home", "rename:Renamed", "key:Home", "copy", "hover:5", "paste"})
        RunStep(editor, QString::fromLatin1(pszStep));
    // The actions themselves are kept, so their texts can be read again after each step to see
    // what the menu would say.
    QAction* pUndo = editor.frame.GetCommands()->Action(ID_EDIT_UNDO);
    QAction* pRedo = editor.frame.GetCommands()->Action(ID_EDIT_REDO);
    QCOMPARE(pUndo->text(), QStringLiteral("&Undo Paste of Renamed"));
    QCOMPARE(pRedo->text(), QStringLiteral("&Redo"));

    // Falls into record 5, which the paste wrote, and leaves record 0 alone. The newer step
    // becomes impossible, while the older rename can still be undone.
    QVERIFY(ChangeByteOutside(editor.strPath, editor.builder.RecordOffset(5) + 30, 0x77));
    const Bytes outside = ReadFile(editor.strPath);
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(editor.strPath), outside);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    QCOMPARE(pUndo->text(), QStringLiteral("&Undo Rename of %1").arg(strFirst));
    editor.Keys(QStringLiteral("Ctrl+Z"));
    // Starts from the file with the outside change: record 5 keeps the pasted bytes and that
    // change, and only record 0 goes back to the original.
    Bytes expected = outside;
    PutRecord(expected, editor.builder, 0, RecordOf(editor.original, editor.builder, 0));
    QCOMPARE(ReadFile(editor.strPath), expected);
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    // Redo offers the rename and not the paste, which was taken off the stack when it was refused.
    QCOMPARE(pRedo->text(), QStringLiteral("&Redo Rename of %1").arg(strFirst));
    QVERIFY(!pUndo->isEnabled());
}

void TestLibrarian::contextMenuPastesAtTheClickedCell()
{
    MessageCapture messages;
    Editor editor(*m_pDir, NamedBank(131, kRecords), "context.arr");
    QVERIFY(editor.Activate());
    for (const char* pszStep : {"key:Home", "shift:Right", "copy"})
        RunStep(editor, QString::fromLatin1(pszStep));
    CTavrelView* pView = editor.View();
    const QPoint point = editor.CellCentre(13);
    // The right button alone must make the cell current, before any menu is open, because Paste
    // begins at the current cell.
    QTest::mousePress(pView, Qt::RightButton, {}, point);
    QTest::mouseRelease(pView, Qt::RightButton, {}, point);
    QCOMPARE(pView->m_nHighlight, 13);
    QStringList shown;
    // Started before the menu event is sent: the open menu keeps that call from returning, and the
    // timer fires inside the menu's own event loop.
    QTimer::singleShot(50, [&shown] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // If no menu has opened, the list stays empty and the comparison below reports it.
        if (pMenu == nullptr)
            return;
        for (QAction* pAction : pMenu->actions())
            shown << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
        // The entry is looked up by its text, so its place in the menu does not matter, and Return
        // then triggers it as a user would.
        for (QAction* pAction : pMenu->actions())
            if (pAction->text().startsWith(QLatin1String("&Paste")))
                pMenu->setActiveAction(pAction);
        QTest::keyClick(pMenu, Qt::Key_Return);
    });
    // The menu is asked for by an event of its own, with both the position in the grid and the one
    // on the screen.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, point, pView->mapToGlobal(point));
    QApplication::sendEvent(pView, &menu);
    QCOMPARE(shown,
             (QStringList{"Pr&operties...", "-", "&Undo", "&Redo", "-", "&Copy", "&Paste",
                          "&Insert Copy", "&Delete", "Add to Se&t List", "-", "Select &All"}));
    // Thirteen entries of -1 cover cells 0 to 12; cell 13 then gets record 0 and cell 14 record 1.
    // The list stops there, so the remaining records stay as they were.
    QCOMPARE(ReadFile(editor.strPath),
             Rearranged(editor.original, editor.builder,
                        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1}));
    QVERIFY(messages.Messages().empty());
}

void TestLibrarian::clipboardCarriesNamesAndJson()
{
    Editor editor(*m_pDir, NamedBank(164, kRecords), "clip.arr");
    QVERIFY(editor.Activate());
    for (const char* pszStep : {"ctrlclick:1", "ctrlclick:3", "copy"})
        RunStep(editor, QString::fromLatin1(pszStep));
    const QMimeData* pMime = QApplication::clipboard()->mimeData();
    QVERIFY(pMime != nullptr);
    // As plain text the copy is one name to a line, each with a line end, so other programs can
    // paste it.
    QCOMPARE(pMime->text(), QStringLiteral("Rec1\nRec3\n"));

    ArrangementClip clip;
    QVERIFY(ReadArrangementMimeData(pMime, clip));
    QCOMPARE(clip.nLayout, 164);
    // The clip carries the path of the bank it came from, besides the layout and the bytes.
    QCOMPARE(clip.strBank, editor.strPath);
    QCOMPARE(clip.records.size(), std::size_t(2));
    QCOMPARE(clip.records[1].nIndex, 3);
    // The second record of the clip is cell 3 of the bank, with its bytes exactly as in the file.
    QCOMPARE(Hex(clip.records[1].abBytes), Hex(RecordOf(editor.original, editor.builder, 3)));

    // The JSON is what tavrel-cli show --json prints for each record, its file and index included.
    const QJsonArray records =
        QJsonDocument::fromJson(pMime->data(QStringLiteral("application/json"))).array();
    QCOMPARE(records.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const QJsonObject record = records.at(i).toObject();
        const int nIndex = record.value(QStringLiteral("index")).toInt();
        QCOMPARE(nIndex, i == 0 ? 1 : 3);
        QProcess cli;
        // Runs the command-line program on the same file and index, so the clipboard is held to
        // that program's real output and not to a copy of it kept here.
        cli.start(QStringLiteral(TAVREL_CLI),
                  {QStringLiteral("show"), QStringLiteral("--json"),
                   QString::fromStdString(editor.strPath), QString::number(nIndex)});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        // Compared as parsed objects, so spacing and the order of the keys make no difference.
        QCOMPARE(record, QJsonDocument::fromJson(cli.readAllStandardOutput()).object());
    }
}

void TestLibrarian::editCommandsEnabledOnlyWhenTheyCanAct()
{
    Editor editor(*m_pDir, NamedBank(164, 4), "enable.arr");
    FrameCommands* pCommands = editor.frame.GetCommands();
    // Asks the action at the moment of the call, because the state changes with the current cell,
    // the clipboard and the stack.
    auto Enabled = [pCommands](int nCommand) { return pCommands->Action(nCommand)->isEnabled(); };
    QVERIFY(editor.Activate());
    QVERIFY(!Enabled(ID_EDIT_UNDO));
    QVERIFY(!Enabled(ID_EDIT_REDO));
    QVERIFY(!Enabled(ID_EDIT_COPY)); // no current cell yet
    QVERIFY(!Enabled(ID_EDIT_PASTE));
    QVERIFY(Enabled(ID_EDIT_SELECT_ALL));
    RunStep(editor, QStringLiteral("key:Right"));
    QVERIFY(Enabled(ID_EDIT_COPY));
    QVERIFY(!Enabled(ID_EDIT_PASTE));
    // The clipboard now has contents, but none that the grid can take, so Paste must stay off.
    QApplication::clipboard()->setText(QStringLiteral("not arrangements"));
    QVERIFY(!Enabled(ID_EDIT_PASTE));
    RunStep(editor, QStringLiteral("copy"));
    QVERIFY(Enabled(ID_EDIT_PASTE));
    // A swap is the quickest way to a step on the stack; the copy before it added none.
    RunStep(editor, QStringLiteral("drag:0>1"));
    QVERIFY(Enabled(ID_EDIT_UNDO));
    QVERIFY(!Enabled(ID_EDIT_REDO));
    editor.Keys(QStringLiteral("Ctrl+Z"));
    QVERIFY(!Enabled(ID_EDIT_UNDO));
    QVERIFY(Enabled(ID_EDIT_REDO));
    RunStep(editor, QStringLiteral("selectall"));
    QCOMPARE(editor.View()->SelectedCells(), (std::set<int>{0, 1, 2, 3}));

    // The new document has no records. Copy and Select All then have nothing to act on, and Paste
    // has no cell to go to, although the clipboard still holds the arrangement.
    editor.doc.NewDocument();
    // The swap undone above could still be redone, so the history is emptied before Redo is
    // expected to be off.
    editor.frame.GetHistory()->Clear();
    QVERIFY(!Enabled(ID_EDIT_COPY));
    QVERIFY(!Enabled(ID_EDIT_PASTE));
    QVERIFY(!Enabled(ID_EDIT_SELECT_ALL));
    QVERIFY(!Enabled(ID_EDIT_REDO));
}

void TestLibrarian::selectionIsDrawnApartAndNotPrinted()
{
    Editor editor(*m_pDir, NamedBank(164, kRecords), "drawn.arr");
    QVERIFY(editor.Activate());
    // Shift selects cells 1 and 2; Ctrl adds 5 and makes it the current cell.
    for (const char* pszStep : {"key:Right", "key:Right", "shift:Right", "ctrlclick:5"})
        RunStep(editor, QString::fromLatin1(pszStep));
    QCOMPARE(editor.View()->SelectedCells(), (std::set<int>{1, 2, 5}));
    QCOMPARE(editor.View()->m_nHighlight, 5);
    CTavrelView* pView = editor.View();
    // A corner of a cell, clear of its centred name.
    auto Corner = [pView](const QImage& image, int nIndex) {
        // Six pixels in from the corner is inside the frame that a selected current cell has, so
        // this reads the cell's own fill.
        const QRect rect = pView->GetCellRect(nIndex).ToQRect();
        return QColor(image.pixel(rect.left() + 6, rect.top() + 6));
    };
    auto Edge = [pView](const QImage& image, int nIndex) {
        // The leftmost column of pixels at half height, where such a frame is drawn.
        const QRect rect = pView->GetCellRect(nIndex).ToQRect();
        return QColor(image.pixel(rect.left(), rect.center().y()));
    };
    // The grid as it is on the screen, with the selection painted.
    const QImage screen = pView->grab().toImage();
    const QColor kWhite(255, 255, 255);
    const QColor kRed(255, 0, 0);
    QCOMPARE(Corner(screen, 0), kWhite);
    QCOMPARE(Corner(screen, 5), kRed);
    QVERIFY(Edge(screen, 5) != kRed); // the current cell, selected: framed
    // The exact colour is left open. It must be the same for both selected cells and differ from
    // the white of a plain cell and the red of the current one.
    const QColor selected = Corner(screen, 1);
    QCOMPARE(Corner(screen, 2), selected);
    QVERIFY(selected != kWhite && selected != kRed);
    QVERIFY(Edge(screen, 5) != selected);

    // The page shows the grid as before: the selection is the screen's alone.
    QImage page(pView->size(), QImage::Format_RGB32);
    // Grey is a colour that no check below accepts, so a cell the drawing left out cannot pass for
    // a white one.
    page.fill(Qt::gray);
    QPainter painter(&page);
    pView->OnDraw(painter, pView->size());
    // The painter must let go of the image before its pixels are read.
    painter.end();
    QCOMPARE(Corner(page, 1), kWhite);
    QCOMPARE(Corner(page, 2), kWhite);
    // On the page the current cell is red right to its edge, so the frame that marks it as
    // selected is missing there too.
    QCOMPARE(Edge(page, 5), kRed);
}

void TestLibrarian::accessibleCellsAreTheBanksNames_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("164") << 164;
    QTest::newRow("131") << 131;
}

void TestLibrarian::accessibleCellsAreTheBanksNames()
{
    QFETCH(int, layout);
    BankBuilder builder(layout);
    // Covers an empty name and one with a character beyond ASCII: byte E9 is é in Latin-1, and
    // that is how it must reach a screen reader.
    const std::vector<std::string> names = {"Pop Ballad", "Bossa", "", "Caf\xE9 Jazz",
                                            "Organ Hymn"};
    for (const std::string& strName : names)
        builder.AddRecord(strName);
    MessageCapture messages;
    Editor editor(*m_pDir, builder, "access.arr");
    QVERIFY(editor.Activate());
    QAccessibleInterface* pGrid = QAccessible::queryAccessibleInterface(editor.View());
    QVERIFY(pGrid != nullptr);
    QCOMPARE(pGrid->role(), QAccessible::List);
    QCOMPARE(pGrid->childCount(), int(names.size()));
    for (int i = 0; i < pGrid->childCount(); ++i)
    {
        QAccessibleInterface* pCell = pGrid->child(i);
        QCOMPARE(pCell->role(), QAccessible::ListItem);
        // The bank stores no more of a name than its layout has room for, so the expected text is
        // cut to that width before it is compared.
        QCOMPARE(
            pCell->text(QAccessible::Name),
            QString::fromLatin1(
                std::string(names[std::size_t(i)]).substr(0, std::size_t(builder.NameWidth()))));
        QCOMPARE(pCell->text(QAccessible::Description), QString::number(i));
        QCOMPARE(pGrid->indexOfChild(pCell), i);
        QCOMPARE(pCell->parent(), pGrid);
        // Accessibility rectangles are in screen coordinates, so the centre of the cell is mapped
        // from the grid before the two are compared.
        QCOMPARE(pCell->rect().center(), editor.View()->mapToGlobal(editor.CellCentre(i)));
    }

    // The keys move the focus from cell to cell; a Shift selection shows in the states.
    for (const char* pszStep : {"key:Right", "key:Right", "shift:Right"})
        RunStep(editor, QString::fromLatin1(pszStep));
    // Two Rights reach cell 1, and Shift with Right goes on to 2. The focus is on 2 alone, while
    // both cells count as selected.
    QCOMPARE(pGrid->focusChild(), pGrid->child(2));
    QVERIFY(pGrid->child(2)->state().focused);
    QVERIFY(!pGrid->child(1)->state().focused);
    QVERIFY(pGrid->child(1)->state().selected);
    QVERIFY(pGrid->child(2)->state().selected);
    QVERIFY(!pGrid->child(3)->state().selected);

    // The default action opens the properties of that cell.
    QAccessibleActionInterface* pAction = pGrid->child(3)->actionInterface();
    QVERIFY(pAction != nullptr);
    QVERIFY(pAction->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Prepared before the action is triggered, as with a key that opens the dialog.
    const auto pRun = RenameInNextDialog(QStringLiteral("Spoken"));
    pAction->doAction(QAccessibleActionInterface::pressAction());
    // The action may return before the dialog is up, so the result is waited for and not read at
    // once.
    QTRY_COMPARE(pRun->strShown,
                 QString::fromLatin1(names[3].substr(0, std::size_t(builder.NameWidth()))));
    QTRY_COMPARE(editor.doc.m_strNames[3], std::string("Spoken"));
    // The cell must give the new name when asked again; a name kept from the first query would be
    // out of date.
    QCOMPARE(pGrid->child(3)->text(QAccessible::Name), QStringLiteral("Spoken"));
    QVERIFY(messages.Messages().empty());
}

namespace
{
// Filled by RecordFocusEvents, which is a free function and has no test object to write to. The
// case clears it before it starts to listen.
QList<QPair<int, QString>> g_announced; // focus events: the cell and the name it gives
void RecordFocusEvents(QAccessibleEvent* pEvent)
{
    // Other events, such as changes of the selection, may come from the same grid and are passed
    // over.
    if (pEvent->type() != QAccessible::Focus)
        return;
    QAccessibleInterface* pInterface = pEvent->accessibleInterface();
    // The child number is the cell. For an event with a child Qt gives the interface of that
    // child, so the name is the cell's own; without an interface it is left empty.
    g_announced << qMakePair(pEvent->child(),
                             pInterface ? pInterface->text(QAccessible::Name) : QString());
}
} // namespace

void TestLibrarian::focusMovesAreAnnounced()
{
    Editor editor(*m_pDir, NamedBank(131, kRecords), "announce.arr");
    QVERIFY(editor.Activate());
    // Activating the window may itself announce a focus, so the list is emptied after it and
    // before the keys.
    g_announced.clear();
    SetGridEventObserver(RecordFocusEvents);
    for (const char* pszStep : {"key:Right", "key:Right", "key:Down", "key:End"})
        RunStep(editor, QString::fromLatin1(pszStep));
    // Taken off before the comparison, because a failing QCOMPARE returns at once and the observer
    // would then hear the cases that follow.
    SetGridEventObserver(nullptr);
    // One event for each key, in order: Right from no cell to 0, Right to 1, Down by eight to 9,
    // End to 19.
    const QList<QPair<int, QString>> expected = {
        {0, "Rec0"},
        {1, "Rec1"},
        {9, "Rec9"},
        {kRecords - 1, QStringLiteral("Rec%1").arg(kRecords - 1)}};
    QCOMPARE(g_announced, expected);
}

void TestLibrarian::dialogControlsAreNamedByTheirLabels()
{
    // The record is made first because both dialogs are given its address. The dialogs are not
    // shown; their controls exist as soon as they are built.
    CArrangementRecord164 record;
    CArrangementDlg properties(&record, nullptr);
    CDrumSettingsDlg drums(&record, nullptr);
    // The lists for the drum variations have consecutive ids, so adding 1 or 3 to the first
    // reaches VAR2 and VAR4. Lists and the name field must take the text of their label, while
    // buttons go by their own.
    const QList<QPair<QWidget*, QString>> controls = {
        {properties.Control(tavrel::res::kNameEdit), "Name:"},
        {properties.Control(tavrel::res::kDrumParametersButton), "Drum Parameters"},
        {properties.Control(tavrel::res::kIdOk), "OK"},
        {drums.Control(tavrel::res::kDrumMapList1), "Drumvariation VAR1:"},
        {drums.Control(tavrel::res::kDrumMapList1 + 1), "Drumvariation VAR2:"},
        {drums.Control(tavrel::res::kDrumMapList1 + 3), "Drumvariation VAR4:"},
        {drums.Control(tavrel::res::kKickDesignationList), "Kick Designation:"},
        {drums.Control(tavrel::res::kSnareDesignationList), "Snare Designation:"},
        {drums.Control(tavrel::res::kIdCancel), "Cancel"},
    };
    for (const auto& [pControl, strLabel] : controls)
    {
        // Checked first, since an id that the dialog does not have would otherwise hand a null
        // pointer to the accessibility query.
        QVERIFY(pControl != nullptr);
        QAccessibleInterface* pInterface = QAccessible::queryAccessibleInterface(pControl);
        QVERIFY(pInterface != nullptr);
        QCOMPARE(pInterface->text(QAccessible::Name), strLabel);
    }
}

// Makes main with a QApplication, which the windows and the clipboard need. The generated file
// after it belongs to the Q_OBJECT class declared in this source.
QTEST_MAIN(TestLibrarian)
#include "test_librarian.moc"
