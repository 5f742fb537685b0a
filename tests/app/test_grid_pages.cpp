// SPDX-License-Identifier: GPL-3.0-or-later
// The grid at every width and over every record: names never smaller than the application's
// font, the arrangement panel giving way in narrow windows, pages of 64 turned by the keys, the
// View menu, the page edge of a drag and Find, and record 200 of a full bank opened, renamed,
// copied, pasted onto, found and seen through the accessibility interfaces, in both layouts.

#include <QtTest>

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QUndoStack>

#include <memory>
#include <string>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/arrangement_dlg.h"
#include "app/editor/arrangement_panel.h"
#include "app/editor/bank_history.h"
#include "app/editor/grid_find.h"
#include "app/editor/grid_hints.h"
#include "app/editor/sound_list.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "app/shell/frame_commands.h"
#include "app/shell/frame_status_bar.h"
#include "app/shell/main_frame.h"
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

constexpr int kFullBank = 255;
constexpr int kRecord = 200;

// A bank open in a main window of its own.
struct Window
{
    Window(const TempDir& dir, const BankBuilder& bank, QSize size = QSize(1600, 800))
        : builder(bank), strPath(bank.WriteTo(dir, "bank.arr"))
    {
        if (frame.OnCreate() != 0)
            qFatal("the main window was not created");
        frame.resize(size);
        frame.show();
        doc.OpenDocumentFile(strPath.c_str());
        original = ReadFile(strPath);
    }

    CTavrelView* View() const { return frame.GetView(); }
    bool Activate()
    {
        frame.activateWindow();
        View()->setFocus();
        return QTest::qWaitForWindowActive(&frame);
    }
    void Keys(const QString& strKeys)
    {
        QWidget* pFocus = QApplication::focusWidget();
        QTest::keySequence(pFocus != nullptr ? pFocus : View(),
                           QKeySequence::fromString(strKeys, QKeySequence::PortableText));
    }
    Bytes Record(int nIndex) const { return RecordOf(ReadFile(strPath), nIndex); }
    Bytes RecordOf(const Bytes& file, int nIndex) const
    {
        const auto nAt = static_cast<std::ptrdiff_t>(builder.RecordOffset(nIndex));
        return Bytes(file.begin() + nAt, file.begin() + nAt + builder.RecordSize());
    }
    QString StatusPane() const
    {
        const auto* pLabel = frame.findChild<QLabel*>(QStringLiteral("PageIndicator"));
        return pLabel != nullptr && pLabel->isVisible() ? pLabel->text() : QString();
    }

    BankBuilder builder;
    std::string strPath;
    Bytes original;
    CTavrelDoc doc;
    CMainFrame frame{&doc};
};

// Rows of a rectangle of image that hold ink (a pixel clearly darker than the cell's white).
int InkHeight(const QImage& image, const QRect& rect)
{
    int nTop = -1;
    int nBottom = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
            {
                if (nTop < 0)
                    nTop = y;
                nBottom = y;
                break;
            }
    return nTop < 0 ? 0 : nBottom - nTop + 1;
}

// The ink height of strText drawn in the application's font.
int ApplicationInkHeight(const QString& strText)
{
    const QFontMetrics metrics(QApplication::font());
    QImage image(metrics.horizontalAdvance(strText) + 20, metrics.height() + 20,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(QApplication::font());
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, strText);
    painter.end();
    return InkHeight(image, image.rect());
}

// Runs the next context menu: gives the texts of its items and triggers the one whose text
// starts with strChoose (none when empty), or closes it.
std::shared_ptr<QStringList> OnNextMenu(const QString& strChoose,
                                        std::shared_ptr<QPoint> pWhere = nullptr)
{
    auto pShown = std::make_shared<QStringList>();
    QTimer::singleShot(50, [pShown, strChoose, pWhere] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pMenu == nullptr)
            return;
        if (pWhere)
            *pWhere = pMenu->pos();
        QAction* pChosen = nullptr;
        for (QAction* pAction : pMenu->actions())
        {
            *pShown << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
            if (!strChoose.isEmpty() && pAction->text().startsWith(strChoose))
                pChosen = pAction;
        }
        if (pChosen != nullptr)
            pMenu->setActiveAction(pChosen);
        QTest::keyClick(pMenu, pChosen != nullptr ? Qt::Key_Return : Qt::Key_Escape);
    });
    return pShown;
}

} // namespace

class TestGridPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pageArithmetic();
    void keyTargetsAcrossPages_data();
    void keyTargetsAcrossPages();
    void swapTargets_data();
    void swapTargets();
    void namesReadableAtEveryWidth_data();
    void namesReadableAtEveryWidth();
    void panelMovesOnlyWhenTheWindowDoes();
    void windowOpensAtAShareOfTheScreen();
    void keysAndViewMenuTurnThePages();
    void record200OfAFullBank_data();
    void record200OfAFullBank();
    void pasteOntoRecord200();
    void keyboardSwapIsOneUndoStep();
    void menuKeyOpensPropertiesOfTheCurrentCell();
    void dragOntoThePageEdgeTurnsThePage();
    void findCountsAndFindsAcrossPages();

private:
    std::unique_ptr<TempDir> m_pDir;
};

void TestGridPages::init()
{
    QSettings().clear();
    m_pDir = std::make_unique<TempDir>();
    QApplication::clipboard()->clear();
}

void TestGridPages::pageArithmetic()
{
    QCOMPARE(GridPageCount(0), 0);
    QCOMPARE(GridPageCount(-3), 0);
    QCOMPARE(GridPageCount(64), 1);
    QCOMPARE(GridPageCount(65), 2);
    QCOMPARE(GridPageCount(255), 4);
    QCOMPARE(GridPageOf(63), 0);
    QCOMPARE(GridPageOf(64), 1);
    QCOMPARE(GridPageOf(200), 3);
    QCOMPARE(GridPageRows(3), 1);
    QCOMPARE(GridPageRows(57), 8);
    QCOMPARE(GridPageRows(255), 8);
    QCOMPARE(PageIndicatorText(1, 255), QStringLiteral("Records 64-127 of 255"));
    QCOMPARE(PageIndicatorText(3, 255), QStringLiteral("Records 192-254 of 255"));
    QCOMPARE(PageIndicatorText(0, 64), QString()); // one page: nothing to tell
    QCOMPARE(FindCountText(3, 255, true), QStringLiteral("3 of 255 match"));
    QCOMPARE(FindCountText(1, 255, true), QStringLiteral("1 of 255 matches"));
    QCOMPARE(FindCountText(0, 255, true), QStringLiteral("No arrangement matches"));
    QCOMPARE(FindCountText(0, 255, false), QString());
}

void TestGridPages::keyTargetsAcrossPages_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("target");
    QTest::newRow("right from the last of a page") << int(Qt::Key_Right) << 63 << 255 << 0 << 64;
    QTest::newRow("left from the first of a page") << int(Qt::Key_Left) << 64 << 255 << 1 << 63;
    QTest::newRow("down from the last row") << int(Qt::Key_Down) << 60 << 255 << 0 << 68;
    QTest::newRow("up from the first row") << int(Qt::Key_Up) << 66 << 255 << 1 << 58;
    QTest::newRow("page down: the last row first") << int(Qt::Key_PageDown) << 3 << 255 << 0 << 59;
    QTest::newRow("page down on the last row turns")
        << int(Qt::Key_PageDown) << 59 << 255 << 0 << 123;
    QTest::newRow("page down into a shorter page")
        << int(Qt::Key_PageDown) << 187 << 255 << 2 << 251;
    QTest::newRow("page down into a page without the column")
        << int(Qt::Key_PageDown) << 63 << 70 << 0 << 69;
    QTest::newRow("page down on the last page stays")
        << int(Qt::Key_PageDown) << 251 << 255 << 3 << 251;
    QTest::newRow("page up: the first row first") << int(Qt::Key_PageUp) << 150 << 255 << 2 << 134;
    QTest::newRow("page up on the first row turns") << int(Qt::Key_PageUp) << 130 << 255 << 2 << 66;
    QTest::newRow("page up on the first page stays") << int(Qt::Key_PageUp) << 5 << 255 << 0 << 5;
    QTest::newRow("home and end span the bank") << int(Qt::Key_End) << 70 << 255 << 1 << 254;
    QTest::newRow("home") << int(Qt::Key_Home) << 200 << 255 << 3 << 0;
    QTest::newRow("none: an arrow starts on the page shown")
        << int(Qt::Key_Right) << -1 << 255 << 2 << 128;
    QTest::newRow("none: page down from the page shown")
        << int(Qt::Key_PageDown) << -1 << 255 << 1 << 120;
}

void TestGridPages::keyTargetsAcrossPages()
{
    QFETCH(int, key);
    QFETCH(int, current);
    QFETCH(int, count);
    QFETCH(int, page);
    QFETCH(int, target);
    QCOMPARE(GridKeyTarget(key, current, count, page), target);
}

void TestGridPages::swapTargets_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("target");
    QTest::newRow("right") << int(Qt::Key_Right) << 63 << 64;
    QTest::newRow("left") << int(Qt::Key_Left) << 64 << 63;
    QTest::newRow("down") << int(Qt::Key_Down) << 200 << 208;
    QTest::newRow("up") << int(Qt::Key_Up) << 200 << 192;
    QTest::newRow("left of the first") << int(Qt::Key_Left) << 0 << -1;
    QTest::newRow("right of the last") << int(Qt::Key_Right) << 254 << -1;
    QTest::newRow("below the last row") << int(Qt::Key_Down) << 250 << -1;
    QTest::newRow("no current cell") << int(Qt::Key_Right) << -1 << -1;
    QTest::newRow("another key") << int(Qt::Key_Home) << 5 << -1;
}

void TestGridPages::swapTargets()
{
    QFETCH(int, key);
    QFETCH(int, current);
    QFETCH(int, target);
    QCOMPARE(GridSwapTarget(key, current, kFullBank), target);
}

void TestGridPages::namesReadableAtEveryWidth_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("panelBeside");
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ", ";
        QTest::newRow(layout + "640 pixels") << nLayout << 640 << 576 << false;
        QTest::newRow(layout + "808 pixels") << nLayout << 808 << 576 << false;
        // Three quarters of a 1366 by 768 screen: beside the panel, cells of ten characters
        // would cut most of the demo bank's names.
        QTest::newRow(layout + "1024 pixels") << nLayout << 1024 << 576 << false;
        QTest::newRow(layout + "1600 pixels") << nLayout << 1600 << 900 << true;
    }
}

void TestGridPages::namesReadableAtEveryWidth()
{
    QFETCH(int, layout);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, panelBeside);
    Window window(*m_pDir, NamedBank(layout, 100), QSize(width, height));
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    // As after the first paint: the panel's page of an arrangement, and its height, in place.
    window.frame.CompleteAfterFirstPaint();
    // The window takes the width: the panel gives way rather than the window refusing it.
    QTRY_COMPARE(window.frame.width(), width);
    QVERIFY(window.frame.minimumSizeHint().width() <= 640);
    ArrangementPanel* pPanel = window.frame.GetArrangementPanel();
    QTRY_COMPARE(window.frame.dockWidgetArea(pPanel),
                 panelBeside ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
    QTRY_VERIFY(window.View()->width() >= CMainFrame::GridMinimumWidth());
    QVERIFY(pPanel->isVisible());
    // Beside the panel or below it, the grid's cells hold sixteen average characters, the
    // longest names, wherever the window is wide enough for that.
    if (width >= CMainFrame::GridReadableWidth())
        QVERIFY2(window.View()->width() >= CMainFrame::GridReadableWidth(),
                 qPrintable(QString::number(window.View()->width())));

    // The names as painted: the font never smaller than the application's, and the letters
    // at least as tall as the application's font draws them.
    const QImage image = window.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    CTavrelView* pView = window.View();
    const QFont font = GridFont(pView->m_nCellWidth, pView->m_nCellHeight);
    QVERIFY2(QFontInfo(font).pixelSize() >= QFontInfo(QApplication::font()).pixelSize(),
             qPrintable(QString::number(QFontInfo(font).pixelSize())));
    QVERIFY(QFontMetrics(font).height() >= QFontMetrics(QApplication::font()).height());
    // The line fits the cell inside its gaps, wide cells or not, unless the cell is as low as
    // the application's font allows.
    QVERIFY2(
        QFontMetrics(font).height() <= std::max(pView->m_nCellHeight - 2 * kCellGap,
                                                QFontMetrics(QApplication::font()).height()),
        qPrintable(
            QStringLiteral("%1 in %2").arg(QFontMetrics(font).height()).arg(pView->m_nCellHeight)));
    // Cell 8 ("Rec8"): its whole name fits, the narrowest cell having room for ten characters.
    const QRect cell = pView->GetCellRect(8).ToQRect();
    QVERIFY(cell.height() >= QFontMetrics(QApplication::font()).height());
    const int nInk = InkHeight(image, cell);
    QVERIFY2(nInk >= ApplicationInkHeight(QStringLiteral("Rec8")),
             qPrintable(QStringLiteral("%1 < %2").arg(nInk).arg(
                 ApplicationInkHeight(QStringLiteral("Rec8")))));
    QVERIFY(pView->fontMetrics().horizontalAdvance(QStringLiteral("Rec99")) <= cell.width());

    // The panel below dragged taller: the grid's cells get low, and the names' line still
    // fits them.
    if (!panelBeside)
    {
        window.frame.resizeDocks({pPanel}, {window.frame.height()}, Qt::Vertical);
        QTRY_VERIFY(pView->height() < 8 * kMaxCellHeight);
        pView->grab();
        const int nLine =
            QFontMetrics(GridFont(pView->m_nCellWidth, pView->m_nCellHeight)).height();
        QVERIFY2(nLine <= std::max(pView->m_nCellHeight - 2 * kCellGap,
                                   QFontMetrics(QApplication::font()).height()),
                 qPrintable(QStringLiteral("%1 in %2").arg(nLine).arg(pView->m_nCellHeight)));
    }

    // Wider again, the panel goes back beside the grid.
    if (!panelBeside)
    {
        window.frame.resize(1600, 900);
        QTRY_COMPARE(window.frame.dockWidgetArea(pPanel), Qt::RightDockWidgetArea);
        QTRY_VERIFY(window.View()->width() >= CMainFrame::GridMinimumWidth());
    }
}

void TestGridPages::panelMovesOnlyWhenTheWindowDoes()
{
    // With the toolbar docked at the side, widening just past the limit and settling: the panel
    // moves once each way, never to and fro by itself.
    Window window(*m_pDir, NamedBank(164, 100), QSize(1600, 900));
    QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
    window.frame.addToolBar(Qt::LeftToolBarArea, window.frame.GetToolBar());
    ArrangementPanel* pPanel = window.frame.GetArrangementPanel();
    QSignalSpy moves(pPanel, &QDockWidget::dockLocationChanged);
    const int nNarrow = CMainFrame::GridReadableWidth() + pPanel->minimumSizeHint().width() - 40;
    for (const int nWidth : {nNarrow, nNarrow + 30, nNarrow + 60, nNarrow + 90, 1600})
    {
        window.frame.resize(nWidth, 900);
        QTest::qWait(50);
        const int nMoves = static_cast<int>(moves.count());
        QTest::qWait(100);
        QCOMPARE(static_cast<int>(moves.count()), nMoves); // settled
        QVERIFY2(window.View()->width() >= CMainFrame::GridMinimumWidth(),
                 qPrintable(QString::number(nWidth)));
    }
    QCOMPARE(window.frame.dockWidgetArea(pPanel), Qt::RightDockWidgetArea);
    QCOMPARE(static_cast<int>(moves.count()), 2);
}

void TestGridPages::windowOpensAtAShareOfTheScreen()
{
    CTavrelDoc doc;
    CMainFrame frame(&doc);
    QCOMPARE(frame.OnCreate(), 0);
    const QSize available = frame.screen()->availableGeometry().size();
    QCOMPARE(frame.size(), QSize(available.width() * 3 / 4, available.height() * 3 / 4));
}

void TestGridPages::keysAndViewMenuTurnThePages()
{
    Window window(*m_pDir, NamedBank(164, kFullBank));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    FrameCommands* pCommands = window.frame.GetCommands();
    QAction* pNext = pCommands->Action(ID_VIEW_NEXT_PAGE);
    QAction* pPrevious = pCommands->Action(ID_VIEW_PREV_PAGE);
    QCOMPARE(window.StatusPane(), QStringLiteral("Records 0-63 of 255"));
    QVERIFY(pNext->isEnabled());
    QVERIFY(!pPrevious->isEnabled());

    QSignalSpy pages(pView, &CTavrelView::pageChanged);
    window.Keys(QStringLiteral("Home"));
    window.Keys(QStringLiteral("Right"));
    window.Keys(QStringLiteral("PgDown")); // the last row of the page
    QCOMPARE(pView->m_nHighlight, 57);
    QCOMPARE(pView->CurrentPage(), 0);
    window.Keys(QStringLiteral("PgDown")); // past it: the next page
    QCOMPARE(pView->m_nHighlight, 121);
    QCOMPARE(pView->CurrentPage(), 1);
    QCOMPARE(window.StatusPane(), QStringLiteral("Records 64-127 of 255"));
    QVERIFY(pPrevious->isEnabled());
    window.Keys(QStringLiteral("Ctrl+PgDown"));
    QCOMPARE(pView->m_nHighlight, 185);
    window.Keys(QStringLiteral("Ctrl+PgDown"));
    QCOMPARE(pView->m_nHighlight, 249);
    QCOMPARE(window.StatusPane(), QStringLiteral("Records 192-254 of 255"));
    QVERIFY(!pNext->isEnabled());
    window.Keys(QStringLiteral("Ctrl+PgDown")); // no page after the last
    QCOMPARE(pView->m_nHighlight, 249);
    pPrevious->trigger();
    QCOMPARE(pView->m_nHighlight, 185);
    QCOMPARE(pView->CurrentPage(), 2);
    QVERIFY(!pages.isEmpty());

    // Only the page shown is painted and hit: the first cell of the grid is now record 128.
    QCOMPARE(pView->CellAt(pView->GetCellRect(128).ToQRect().center()), 128);
    QCOMPARE(pView->GetCellRect(0).ToQRect(), QRect(0, 0, 0, 0));
    QCOMPARE(pView->GetCellRect(128).ToQRect(), pView->GetCellRect(128).ToQRect());
    QCOMPARE(GridCellRect(0, pView->m_nCellWidth, pView->m_nCellHeight).ToQRect(),
             pView->GetCellRect(128).ToQRect());

    // Another bank starts at its first page.
    const std::string strOther = NamedBank(164, 10).WriteTo(*m_pDir, "other.arr");
    QVERIFY(window.doc.OpenDocumentFile(strOther.c_str()));
    QCOMPARE(pView->CurrentPage(), 0);
    QCOMPARE(window.StatusPane(), QString());
    QVERIFY(!pNext->isEnabled());
}

void TestGridPages::record200OfAFullBank_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("layout 164") << 164;
    QTest::newRow("layout 131") << 131;
}

void TestGridPages::record200OfAFullBank()
{
    QFETCH(int, layout);
    MessageCapture messages;
    Window window(*m_pDir, NamedBank(layout, kFullBank));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    QCOMPARE(window.doc.m_nNameCount, kFullBank);
    QCOMPARE(window.doc.GetRecordName(kRecord), std::string("Rec200"));

    // Reached by the keys: End, then up a row and left to 200.
    window.Keys(QStringLiteral("End"));
    for (int i = 0; i < 6; ++i)
        window.Keys(QStringLiteral("Up"));
    for (int i = 0; i < 6; ++i)
        window.Keys(QStringLiteral("Left"));
    QCOMPARE(pView->m_nHighlight, kRecord);
    QCOMPARE(pView->CurrentPage(), 3);
    QCOMPARE(window.StatusPane(), QStringLiteral("Records 192-254 of 255"));

    // Opened and renamed: the dialog shows its name, OK writes it through the document.
    QString strShown;
    OnNextModal<CArrangementDlg>([&strShown](CArrangementDlg* pDialog) {
        auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit));
        strShown = pEdit->text();
        pEdit->setText(QStringLiteral("Two Hundred"));
        QTest::mouseClick(pDialog->Control(tavrel::res::kIdOk), Qt::LeftButton);
    });
    window.Keys(QStringLiteral("Return"));
    QCOMPARE(strShown, QStringLiteral("Rec200"));
    QVERIFY(window.Activate());
    // Layout 131 holds ten characters of it.
    const std::string strNew =
        std::string("Two Hundred").substr(0, static_cast<std::size_t>(window.builder.NameWidth()));
    QCOMPARE(window.doc.GetRecordName(kRecord), strNew);
    Bytes expected = window.original;
    const auto nAt = static_cast<std::ptrdiff_t>(window.builder.RecordOffset(kRecord));
    std::fill_n(expected.begin() + nAt, window.builder.NameWidth(), 0);
    std::copy(strNew.begin(), strNew.end(), expected.begin() + nAt);
    QCOMPARE(ReadFile(window.strPath), expected);

    // Its cell shows the new name in its tooltip; a screen reader finds it among all records.
    SoundNaming naming;
    GridToolTips tips(pView, naming);
    QVERIFY(tips.ToolTipAt(pView->GetCellRect(kRecord).ToQRect().center())
                .contains(QString::fromStdString(strNew)));
    QAccessibleInterface* pGrid = QAccessible::queryAccessibleInterface(pView);
    QVERIFY(pGrid != nullptr);
    QVERIFY(pGrid->childCount() >= kFullBank);
    QCOMPARE(pGrid->child(kRecord)->text(QAccessible::Name), QString::fromStdString(strNew));
    QCOMPARE(pGrid->child(kRecord)->text(QAccessible::Description), QStringLiteral("200"));
    QVERIFY(!pGrid->child(kRecord)->state().offscreen);
    QVERIFY(pGrid->child(3)->state().offscreen); // on another page
    QVERIFY(pGrid->child(3)->rect().isEmpty());

    // Copied: the clipboard holds its bytes and name.
    window.Keys(QStringLiteral("Ctrl+C"));
    const QMimeData* pMime = QApplication::clipboard()->mimeData();
    QVERIFY(pMime != nullptr);
    QCOMPARE(pMime->text(), QString::fromStdString(strNew) + QLatin1Char('\n'));
    ArrangementClip clip;
    QVERIFY(ReadArrangementMimeData(pMime, clip));
    QCOMPARE(clip.records.size(), std::size_t(1));
    QCOMPARE(clip.records.front().nIndex, kRecord);
    QCOMPARE(clip.records.front().abBytes, window.RecordOf(expected, kRecord));

    // Found: from the first page, Enter goes to it on its page.
    window.Keys(QStringLiteral("Home"));
    QCOMPARE(pView->CurrentPage(), 0);
    window.Keys(QStringLiteral("Ctrl+F"));
    GridFind* pFind = window.frame.GetFind();
    QVERIFY(pFind->IsOpen());
    QTest::keyClicks(pFind->Field(), QStringLiteral("two hun"));
    QCOMPARE(pFind->CountText(), QStringLiteral("1 of 255 matches"));
    QTest::keyClick(pFind->Field(), Qt::Key_Return);
    QCOMPARE(pView->m_nHighlight, kRecord);
    QCOMPARE(pView->CurrentPage(), 3);
    QTest::keyClick(pFind->Field(), Qt::Key_Escape);
    QVERIFY(messages.Messages().empty());
}

void TestGridPages::pasteOntoRecord200()
{
    MessageCapture messages;
    Window window(*m_pDir, NamedBank(164, kFullBank));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    pView->MoveCurrentCell(5, false);
    window.Keys(QStringLiteral("Shift+Right"));
    window.Keys(QStringLiteral("Ctrl+C"));
    pView->MoveCurrentCell(kRecord, false);
    window.Keys(QStringLiteral("Ctrl+V"));
    Bytes expected = window.original;
    for (const int i : {0, 1})
    {
        const Bytes source = window.RecordOf(window.original, 5 + i);
        std::copy(source.begin(), source.end(),
                  expected.begin() +
                      static_cast<std::ptrdiff_t>(window.builder.RecordOffset(kRecord + i)));
    }
    QCOMPARE(ReadFile(window.strPath), expected);
    QCOMPARE(window.doc.GetRecordName(kRecord), std::string("Rec5"));
    QCOMPARE(pView->ExplicitSelection(), (std::set<int>{kRecord, kRecord + 1}));
    // One step of Undo takes both back.
    window.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(window.strPath), window.original);
    // Select All takes every record, not only the page's.
    window.Keys(QStringLiteral("Ctrl+A"));
    QCOMPARE(static_cast<int>(pView->SelectedCells().size()), kFullBank);
    QVERIFY(messages.Messages().empty());
}

void TestGridPages::keyboardSwapIsOneUndoStep()
{
    MessageCapture messages;
    Window window(*m_pDir, NamedBank(131, 100));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    QUndoStack* pStack = window.frame.GetUndoStack();
    pView->MoveCurrentCell(63, false);
    window.Keys(QStringLiteral("Ctrl+Shift+Right")); // across the page edge
    QCOMPARE(pView->m_nHighlight, 64);
    QCOMPARE(pView->CurrentPage(), 1);
    window.Keys(QStringLiteral("Ctrl+Shift+Up"));
    QCOMPARE(pView->m_nHighlight, 56);
    QCOMPARE(pStack->count(), 2);
    // Record 63 has moved to 56 by way of 64; 56 went to 64 and 64 to 63.
    QCOMPARE(window.Record(56), window.RecordOf(window.original, 63));
    QCOMPARE(window.Record(64), window.RecordOf(window.original, 56));
    QCOMPARE(window.Record(63), window.RecordOf(window.original, 64));
    QCOMPARE(window.doc.GetRecordName(56), std::string("Rec63"));
    // At the edge of the bank nothing moves.
    pView->MoveCurrentCell(99, false);
    window.Keys(QStringLiteral("Ctrl+Shift+Right"));
    window.Keys(QStringLiteral("Ctrl+Shift+Down"));
    QCOMPARE(pStack->count(), 2);
    // Typed into Find's field, a child of the grid, the keys move nothing.
    window.Keys(QStringLiteral("Ctrl+F"));
    QVERIFY(window.frame.GetFind()->Field()->hasFocus());
    pView->MoveCurrentCell(50, false);
    for (const char* pszKeys : {"Ctrl+Shift+Up", "Ctrl+Shift+Down", "Ctrl+Shift+Right"})
        window.Keys(QLatin1String(pszKeys));
    QCOMPARE(pStack->count(), 2);
    const auto pItems = OnNextMenu(QString());
    window.Keys(QStringLiteral("Shift+F10")); // the grid's menu is not the field's
    QTest::qWait(100);
    QVERIFY(pItems->isEmpty());
    QTest::keyClick(window.frame.GetFind()->Field(), Qt::Key_Escape);
    window.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(window.Record(64), window.RecordOf(window.original, 63));
    QCOMPARE(window.Record(56), window.RecordOf(window.original, 56));
    window.Keys(QStringLiteral("Ctrl+Z"));
    QCOMPARE(ReadFile(window.strPath), window.original);
    QVERIFY(messages.Messages().empty());
}

void TestGridPages::menuKeyOpensPropertiesOfTheCurrentCell()
{
    MessageCapture messages;
    Window window(*m_pDir, NamedBank(164, kFullBank));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    pView->MoveCurrentCell(64, false);
    QCOMPARE(pView->CurrentPage(), 1);
    for (const QString& strKey : {QStringLiteral("Menu"), QStringLiteral("Shift+F10")})
    {
        QString strShown;
        OnNextModal<CArrangementDlg>([&strShown](CArrangementDlg* pDialog) {
            strShown = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit))->text();
            pDialog->reject();
        });
        auto pWhere = std::make_shared<QPoint>();
        const auto pItems = OnNextMenu(QStringLiteral("Pr&operties"), pWhere);
        window.Keys(strKey);
        QVERIFY2(!pItems->isEmpty(), qPrintable(strKey));
        QCOMPARE(pItems->first(), QStringLiteral("Pr&operties..."));
        // The menu opens at the current cell.
        QCOMPARE(*pWhere, pView->mapToGlobal(pView->GetCellRect(64).ToQRect().center()));
        QCOMPARE(strShown, QStringLiteral("Rec64"));
        QVERIFY(window.Activate());
    }
    // The platform's own context menu request from the keyboard does the same.
    const auto pItems = OnNextMenu(QString());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            pView->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pView, &event);
    QVERIFY(!pItems->isEmpty());
    // Without a current cell, Properties is disabled.
    pView->SetHighlight(-1);
    QVERIFY(!window.frame.GetCommands()->Action(ID_EDIT_PROPERTIES)->isEnabled());
    QCOMPARE(ReadFile(window.strPath), window.original);
    QVERIFY(messages.Messages().empty());
}

void TestGridPages::dragOntoThePageEdgeTurnsThePage()
{
    MessageCapture messages;
    Window window(*m_pDir, NamedBank(164, 150));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    pView->MoveCurrentCell(5, false);
    ArrangementClip clip;
    QVERIFY(pView->MakeClip({5}, clip));

    const int nBottom = pView->m_nCellHeight * kGridColumns;
    const QPoint middle = pView->GetCellRect(20).ToQRect().center();
    const QPoint bottomEdge(middle.x(), nBottom - 2);
    const QPoint below(middle.x(), nBottom + 20);
    const QPoint topEdge(middle.x(), 1);
    QCOMPARE(pView->DragEdgeAt(middle), 0);
    QCOMPARE(pView->DragEdgeAt(topEdge), 0); // no page before the first
    QCOMPARE(pView->DragMovedTo(bottomEdge), 1);
    QCOMPARE(pView->CurrentPage(), 1);
    // Staying on the edge turns no further at once; below the grid is the same edge.
    QCOMPARE(pView->DragMovedTo(below), 0);
    QCOMPARE(pView->CurrentPage(), 1);
    QCOMPARE(pView->DragMovedTo(middle), 0);
    QCOMPARE(pView->DragMovedTo(topEdge), 1);
    QCOMPARE(pView->CurrentPage(), 0);
    QCOMPARE(pView->DragMovedTo(middle), 0);
    QCOMPARE(pView->DragMovedTo(below), 1);
    QCOMPARE(pView->CurrentPage(), 1);
    // The last page has no bottom edge.
    QCOMPARE(pView->DragMovedTo(middle), 0);
    QCOMPARE(pView->DragMovedTo(below), 1);
    QCOMPARE(pView->CurrentPage(), 2);
    QCOMPARE(pView->DragEdgeAt(below), 0);
    QCOMPARE(pView->DragMovedTo(topEdge), 1);
    QCOMPARE(pView->CurrentPage(), 1);
    pView->DragEnded();

    // Dropped on record 70 of the page turned to: the two swap.
    QVERIFY(pView->DropClip(clip, pView->GetCellRect(70).ToQRect().center(), true, false));
    QCOMPARE(window.Record(70), window.RecordOf(window.original, 5));
    QCOMPARE(window.Record(5), window.RecordOf(window.original, 70));
    QCOMPARE(pView->m_nHighlight, 70);
    QVERIFY(messages.Messages().empty());
}

void TestGridPages::findCountsAndFindsAcrossPages()
{
    Window window(*m_pDir, NamedBank(164, kFullBank));
    QVERIFY(window.Activate());
    CTavrelView* pView = window.View();
    GridFind* pFind = window.frame.GetFind();
    window.Keys(QStringLiteral("Ctrl+F"));
    QVERIFY(pFind->IsOpen());
    QCOMPARE(pFind->CountText(), QString());
    pFind->SetQuery(QStringLiteral("rec25"));
    // Rec25 and Rec250 to Rec254.
    QCOMPARE(pFind->CountText(), QStringLiteral("6 of 255 match"));
    QCOMPARE(pFind->Matches().size(), std::size_t(kFullBank));
    pView->MoveCurrentCell(30, false);
    QCOMPARE(pFind->FindNext(), 250);
    QCOMPARE(pView->CurrentPage(), 3);
    QCOMPARE(pFind->FindNext(), 251);
    pView->MoveCurrentCell(254, false);
    QCOMPARE(pFind->FindNext(), 25); // round to the first page
    QCOMPARE(pView->CurrentPage(), 0);
    pFind->SetQuery(QStringLiteral("no such name"));
    QCOMPARE(pFind->CountText(), QStringLiteral("No arrangement matches"));
    QCOMPARE(pFind->FindNext(), -1);

    // The field and its count are in the accessibility tree, under the grid, named.
    QAccessibleInterface* pGrid = QAccessible::queryAccessibleInterface(pView);
    QAccessibleInterface* pField = nullptr;
    QAccessibleInterface* pCount = nullptr;
    for (int i = kFullBank; i < pGrid->childCount(); ++i)
    {
        QAccessibleInterface* pChild = pGrid->child(i);
        if (pChild->object() == pFind->Field())
            pField = pChild;
        else if (pChild->role() == QAccessible::StaticText)
            pCount = pChild;
        QCOMPARE(pGrid->indexOfChild(pChild), i);
        QCOMPARE(pChild->parent(), pGrid);
    }
    QVERIFY(pField != nullptr);
    QCOMPARE(pField->text(QAccessible::Name), QStringLiteral("Find"));
    QCOMPARE(pField->text(QAccessible::Description), QStringLiteral("No arrangement matches"));
    QVERIFY(pCount != nullptr);
    QCOMPARE(pCount->text(QAccessible::Name), QStringLiteral("No arrangement matches"));
    // Closed, they leave the tree.
    QTest::keyClick(pFind->Field(), Qt::Key_Escape);
    QCOMPARE(pGrid->childCount(), kFullBank);
}

QTEST_MAIN(TestGridPages)
#include "test_grid_pages.moc"
