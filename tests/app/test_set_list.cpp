// SPDX-License-Identifier: GPL-3.0-or-later
// The Set List window: arrangements added from the grid's selection and dropped on it from a
// grid, reordered by keys and by dragging, removed, and built into a new bank whose records are
// their sources byte for byte, in order, with the template's header; another layout refused
// with the reason and nothing written.

#include <QtTest>

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/set_list_window.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/main_frame.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::ReadFile;
using tavrel::test::Slice;
using tavrel::test::TempDir;

namespace
{

// A bank of the named records, each with a byte of its own that no field names, and header
// bytes the format leaves unnamed set, so that a copy shows where its bytes came from.
BankBuilder Bank(int nLayout, const std::vector<std::string>& names, unsigned char nSeed)
{
    BankBuilder builder(nLayout);
    builder.DataOffset(40);
    for (const std::string& strName : names)
        builder.AddRecord(strName);
    for (std::size_t i = 0; i < names.size(); ++i)
        builder.RecordByte(static_cast<int>(i), nLayout - 1, static_cast<unsigned char>(nSeed + i));
    for (int nAt = 32; nAt < 40; ++nAt)
        builder.HeaderByte(nAt, static_cast<unsigned char>(nSeed + nAt));
    return builder;
}

Bytes RecordOf(const BankBuilder& builder, const Bytes& file, int nIndex)
{
    return Slice(file, builder.RecordOffset(nIndex), builder.RecordSize());
}

// What the view puts on the clipboard and in a drag for cells of bank.
ArrangementClip ClipOf(const BankBuilder& builder, const std::string& strPath, int nLayout,
                       const std::vector<int>& cells)
{
    const Bytes file = ReadFile(strPath);
    ArrangementClip clip;
    clip.nLayout = nLayout;
    clip.strBank = strPath;
    for (const int nCell : cells)
        clip.records.push_back({nCell, RecordOf(builder, file, nCell)});
    return clip;
}

// Drops mime on the rows at point, as a drag from another widget or program ends.
void DropOn(SetListRows* pRows, const QMimeData& mime, QPoint point)
{
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pRows->viewport(), &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pRows->viewport(), &drop);
}

std::vector<int> Sources(const CSetList& list)
{
    std::vector<int> indices;
    for (const SetListItem& item : list.Items())
        indices.push_back(item.nIndex);
    return indices;
}

} // namespace

class TestSetList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addReorderRemoveAndBuild();
    void anotherLayoutIsRefused();
    void everyCommandHasKeysAndNames();
};

void TestSetList::addReorderRemoveAndBuild()
{
    TempDir dir;
    const BankBuilder open = Bank(164, {"Ballad", "Shuffle", "Waltz", "Bossa", "Polka"}, 0x10);
    const BankBuilder other = Bank(164, {"Tango", "Swing", "Samba"}, 0x60);
    const std::string strOpen = open.WriteTo(dir, "open.arr");
    const std::string strOther = other.WriteTo(dir, "other.arr");
    CTavrelDoc doc;
    CMainFrame frame{&doc};
    QVERIFY(frame.OnCreate() == 0);
    QVERIFY(doc.OpenDocumentFile(strOpen.c_str()));

    CSetListWindow window(&doc);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The grid's selection, as Add to Set List takes it: cells 3 and 1, in cell order.
    CTavrelView* pView = frame.GetView();
    pView->ToggleSelected(3);
    pView->ToggleSelected(1);
    ArrangementClip selection;
    QVERIFY(pView->MakeClip(pView->SelectedCells(), selection));
    QVERIFY(window.AddClip(selection));
    QCOMPARE(Sources(window.List()), (std::vector<int>{1, 3}));

    // Another bank's arrangements dragged onto the first row go in before it.
    SetListRows* pRows = window.Rows();
    std::unique_ptr<QMimeData> pMime(MakeArrangementMimeData(ClipOf(other, strOther, 164, {2, 0})));
    DropOn(pRows, *pMime, pRows->visualItemRect(pRows->item(0)).topLeft() + QPoint(4, 1));
    QCOMPARE(Sources(window.List()), (std::vector<int>{2, 0, 1, 3}));
    QCOMPARE(window.List().Items()[0].strBank, strOther);
    QCOMPARE(pRows->count(), 4);

    // Keys: the current row moves down and up, Del removes it; a drag moves a row.
    pRows->setFocus();
    pRows->setCurrentRow(0);
    QTest::keyClick(pRows, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(Sources(window.List()), (std::vector<int>{0, 2, 1, 3}));
    QCOMPARE(pRows->currentRow(), 1);
    QTest::keyClick(pRows, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(pRows, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(Sources(window.List()), (std::vector<int>{0, 2, 1, 3}));
    pRows->setCurrentRow(0);
    QTest::keyClick(pRows, Qt::Key_Delete);
    QCOMPARE(Sources(window.List()), (std::vector<int>{2, 1, 3}));
    Q_EMIT pRows->rowDragged(2, 0);
    QCoreApplication::processEvents();
    QCOMPARE(Sources(window.List()), (std::vector<int>{3, 2, 1}));
    QVERIFY(pRows->item(0)->text().contains(QStringLiteral("Bossa")));

    // Build: five arrangements, the last two the open bank's first with its name cleared.
    const std::string strOut = dir.Path("set.arr");
    window.SetTargetChooser([&](QWidget*) { return QString::fromStdString(strOut); });
    window.SetCountChooser([](QWidget*, int nLeast, int nMost, bool& bOk) {
        bOk = nLeast == 3 && nMost == 255;
        return 5;
    });
    QSignalSpy built(&window, &CSetListWindow::bankBuilt);
    MessageCapture messages;
    QTest::keyClick(pRows, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(built.count(), 1);
    QVERIFY(messages.Messages().empty());

    const Bytes made = ReadFile(strOut);
    const Bytes openFile = ReadFile(strOpen);
    const Bytes otherFile = ReadFile(strOther);
    QCOMPARE(made.size(), std::size_t{40 + 5 * 164});
    Bytes header = Slice(openFile, 0, 40);
    header[23] = 5; // the count, layout 164
    QCOMPARE(Slice(made, 0, 40), header);
    QCOMPARE(Slice(made, 40, 164), RecordOf(open, openFile, 3));
    QCOMPARE(Slice(made, 40 + 164, 164), RecordOf(other, otherFile, 2));
    QCOMPARE(Slice(made, 40 + 2 * 164, 164), RecordOf(open, openFile, 1));
    Bytes filler = RecordOf(open, openFile, 0);
    std::fill(filler.begin(), filler.begin() + 16, ' ');
    QCOMPARE(Slice(made, 40 + 3 * 164, 164), filler);
    QCOMPARE(Slice(made, 40 + 4 * 164, 164), filler);
    // The sources are as they were.
    QCOMPARE(openFile, open.Build());
    QCOMPARE(otherFile, other.Build());
}

void TestSetList::anotherLayoutIsRefused()
{
    TempDir dir;
    const BankBuilder bank164 = Bank(164, {"Ballad", "Shuffle"}, 0x10);
    const BankBuilder bank131 = Bank(131, {"Tango", "Swing"}, 0x60);
    const std::string str164 = bank164.WriteTo(dir, "a164.arr");
    const std::string str131 = bank131.WriteTo(dir, "b131.arr");
    CTavrelDoc doc;
    QVERIFY(doc.OpenDocumentFile(str131.c_str()));
    CSetListWindow window(&doc);
    MessageCapture messages;
    QVERIFY(window.AddClip(ClipOf(bank164, str164, 164, {1, 0})));

    // Records of another layout are refused whole, by a drop as by a command.
    QVERIFY(!window.AddClip(ClipOf(bank131, str131, 131, {0})));
    std::unique_ptr<QMimeData> pMime(MakeArrangementMimeData(ClipOf(bank131, str131, 131, {1})));
    DropOn(window.Rows(), *pMime, QPoint(4, 4));
    QCOMPARE(Sources(window.List()), (std::vector<int>{1, 0}));
    QCOMPARE(messages.Messages().size(), std::size_t{2});
    QVERIFY2(messages.Messages()[0].find("layout 131") != std::string::npos &&
                 messages.Messages()[0].find("layout 164") != std::string::npos,
             messages.Messages()[0].c_str());

    // The template is the open bank: one of layout 131 cannot take records of layout 164.
    const std::string strOut = dir.Path("set.arr");
    window.SetTargetChooser([&](QWidget*) { return QString::fromStdString(strOut); });
    window.SetCountChooser([](QWidget*, int nLeast, int, bool& bOk) {
        bOk = true;
        return nLeast;
    });
    QVERIFY(!window.BuildBank());
    QCOMPARE(messages.Messages().size(), std::size_t{3});
    QVERIFY2(messages.Messages()[2].find("layout 131") != std::string::npos,
             messages.Messages()[2].c_str());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(strOut)));
}

void TestSetList::everyCommandHasKeysAndNames()
{
    CTavrelDoc doc;
    CSetListWindow window(&doc);
    QVERIFY(!window.Rows()->accessibleName().isEmpty());
    QStringList keys;
    for (QAction* pAction : window.actions())
        keys << pAction->shortcut().toString(QKeySequence::PortableText);
    for (const char* pszKeys : {"Alt+Up", "Alt+Down", "Del", "Ctrl+B", "Esc"})
        QVERIFY2(keys.contains(QLatin1String(pszKeys)), pszKeys);
    for (QPushButton* pButton : window.findChildren<QPushButton*>())
    {
        QVERIFY(!pButton->accessibleName().isEmpty());
        QVERIFY2(pButton->text().contains(QLatin1Char('&')), qPrintable(pButton->text()));
    }
}

QTEST_MAIN(TestSetList)
#include "test_set_list.moc"
