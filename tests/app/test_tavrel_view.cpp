// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

namespace
{

// Records what the view asks to repaint, and what it is asked to paint.
class RecordingView : public CTavrelView
{
public:
    using CTavrelView::CTavrelView;

    // Kept in the order of the calls, with repeats, so a test can see both which cell was asked
    // for first and that one was asked for twice.
    QList<QRect> m_invalidated;
    // The union of all areas painted since it was last cleared. Qt may merge several requests into
    // one paint event, so the area can be relied on but the number of events cannot.
    QRegion m_painted;

protected:
    // Notes the request and passes it on, so the view still repaints as it would without the
    // recording.
    void InvalidateRect(const QRect& rect) override
    {
        m_invalidated << rect;
        CTavrelView::InvalidateRect(rect);
    }
    void paintEvent(QPaintEvent* pEvent) override
    {
        m_painted += pEvent->region();
        CTavrelView::paintEvent(pEvent);
    }
};

// Turns a rectangle into a list in the order of the "sides" column, so that it can be compared
// with a row's numbers directly.
QList<int> Sides(const CellRect& rect)
{
    return {rect.nLeft, rect.nTop, rect.nRight, rect.nBottom};
}

// Mid grey differs from the white and red of the cells and from the black of the names, so a pixel
// still showing it was not painted by the view.
const QRgb kBackground = qRgb(0x80, 0x80, 0x80);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Measures the line from the top of the ascent to the bottom of the descent, without the leading
// between lines. This is the height the font tests hold against GridFontHeight.
int LineHeightOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

// Works on its own copy of the font, so the caller's stays as it is, and changes nothing but the
// size.
QFont WithPixelSize(QFont font, int nPixelSize)
{
    font.setPixelSize(nPixelSize);
    return font;
}

// The darkest pixel of a rectangle, by its brightest channel: ink drawn in black gives a
// value near 0 wherever it covers a pixel fully.
int DarkestIn(const QImage& image, const QRect& rect)
{
    // The highest value a channel can have, so an area without any dark pixel, white or pure red,
    // gives 255.
    int nDarkest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
    {
        for (int x = rect.left(); x <= rect.right(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            // Taking the brightest channel keeps a red cell from passing as dark: (255, 0, 0)
            // counts as 255, although two of its channels are 0. Only a pixel that is low in all
            // three gives a small value.
            nDarkest = std::min(nDarkest, std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
        }
    }
    return nDarkest;
}

// Paints straight onto an image, without a window, so the result does not depend on the screen or
// on the widget's own size. The image is filled first because a new QImage has undefined contents,
// and the painter is ended before the image is handed back.
QImage PaintOnImage(CTavrelView& view, QSize size, bool bPrint = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    if (bPrint)
        view.OnPrint(painter, size);
    else
        view.OnDraw(painter, size);
    painter.end();
    return image;
}

} // namespace

// Most tests fill the document's count and names by hand and then check the grid functions, the
// view's state or the painted pixels. The usual client area is 800 by 240, which gives eight
// columns of 100 pixels and eight rows of 30, so the coordinates in the tests can be worked out in
// the head.
class TestTavrelView : public QObject
{
    Q_OBJECT

private slots:
    void cellSizes_data();
    void cellSizes();
    void cellRects_data();
    void cellRects();
    void hitTest_data();
    void hitTest();
    void highlightRepaintsOnlyChangedCells_data();
    void highlightRepaintsOnlyChangedCells();
    void mouseTrackingHighlightsWithoutButton();
    void paintsCellsAndClipsNames();
    void drawsNamesAsStored_data();
    void drawsNamesAsStored();
    void keptLayoutsDrawAsDrawText_data();
    void keptLayoutsDrawAsDrawText();
    void namesStayBlackUnderDarkColours_data();
    void namesStayBlackUnderDarkColours();
    void fontLineHeightIsTheComputedHeight_data();
    void fontLineHeightIsTheComputedHeight();
    void fontIsTheLargestThatFits();
    void printLeavesTheHighlightOut();
    void openingOrRenewingClearsTheHighlight_data();
    void openingOrRenewingClearsTheHighlight();
    void repaintOfDirtyCellsMatchesFullPaint();
    void paintsAndHitsThePageShown();
};

// A cell is an eighth of the client area each way, rounded down, and never higher than 30. So 807
// / 8 gives 100, 239 / 8 gives 29, and 600 / 8 = 75 is held at 30. Below 8 pixels the size becomes
// 0, which the view has to survive.
void TestTavrelView::cellSizes_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("cellHeight");
    QTest::addColumn<int>("fontHeight");

    QTest::newRow("800 by 600") << QSize(800, 600) << 100 << 30 << 16;
    QTest::newRow("640 by 480") << QSize(640, 480) << 80 << 30 << 12;
    QTest::newRow("height 240") << QSize(800, 240) << 100 << 30 << 16;
    QTest::newRow("height 239") << QSize(800, 239) << 100 << 29 << 16;
    QTest::newRow("width 807") << QSize(807, 100) << 100 << 12 << 16;
    QTest::newRow("below 8 pixels") << QSize(7, 7) << 0 << 0 << 0;
}

// Checks the plain functions first and then that a paint leaves the same sizes in the view, where
// later hit tests can use them.
void TestTavrelView::cellSizes()
{
    QFETCH(QSize, client);
    QFETCH(int, cellWidth);
    QFETCH(int, cellHeight);
    QFETCH(int, fontHeight);

    QCOMPARE(GridCellWidth(client.width()), cellWidth);
    QCOMPARE(GridCellHeight(client.height()), cellHeight);
    QCOMPARE(GridFontHeight(cellWidth), fontHeight);

    // Every paint takes the sizes from the client area it is given.
    CTavrelDoc doc;
    // The document has no names, so the paint draws no cell and only the sizes matter.
    CTavrelView view(&doc);
    QImage image(client, QImage::Format_RGB32);
    QPainter painter(&image);
    view.OnDraw(painter, client);
    QCOMPARE(view.m_nCellWidth, cellWidth);
    QCOMPARE(view.m_nCellHeight, cellHeight);
}

// A cell's column is its index modulo 8 and its row the index divided by 8. The left and top edges
// lie 2 pixels inside the cell's slot, and right and bottom are where the next slot begins. Cell 9
// is column 1, row 1: left 100 + 2, top 30 + 2, right 200, bottom 60.
void TestTavrelView::cellRects_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("cellHeight");
    QTest::addColumn<QList<int>>("sides"); // left, top, right, bottom

    QTest::newRow("cell 0") << 0 << 100 << 30 << QList<int>{2, 2, 100, 30};
    QTest::newRow("cell 9") << 9 << 100 << 30 << QList<int>{102, 32, 200, 60};
    QTest::newRow("cell 63") << 63 << 100 << 30 << QList<int>{702, 212, 800, 240};
    QTest::newRow("cell 7 at 80") << 7 << 80 << 30 << QList<int>{562, 2, 640, 30};
    // With cells of size 0 the right edge (0) lies left of the left edge (2), so the rectangle is
    // empty and not negative space to be painted.
    QTest::newRow("no area") << 10 << 0 << 0 << QList<int>{2, 2, 0, 0};
}

void TestTavrelView::cellRects()
{
    QFETCH(int, index);
    QFETCH(int, cellWidth);
    QFETCH(int, cellHeight);
    QFETCH(QList<int>, sides);

    QCOMPARE(Sides(GridCellRect(index, cellWidth, cellHeight)), sides);
}

// The left and top edges belong to a cell and the right and bottom ones do not: with cells of 100
// by 30, cell 0 takes x from 2 to 99 and y from 2 to 29. Every other point gives -1, the value for
// no cell.
void TestTavrelView::hitTest_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("cellHeight");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("cell");

    QTest::newRow("first inner pixel") << 64 << 100 << 30 << QPoint(2, 2) << 0;
    QTest::newRow("last inner pixel") << 64 << 100 << 30 << QPoint(99, 29) << 0;
    QTest::newRow("left strip") << 64 << 100 << 30 << QPoint(1, 10) << -1;
    QTest::newRow("top strip") << 64 << 100 << 30 << QPoint(50, 1) << -1;
    QTest::newRow("strip between columns") << 64 << 100 << 30 << QPoint(101, 10) << -1;
    QTest::newRow("strip between rows") << 64 << 100 << 30 << QPoint(150, 31) << -1;
    QTest::newRow("right edge") << 64 << 100 << 30 << QPoint(100, 10) << -1;
    QTest::newRow("bottom edge") << 64 << 100 << 30 << QPoint(50, 30) << -1;
    QTest::newRow("cell 9") << 64 << 100 << 30 << QPoint(102, 32) << 9;
    // Dividing 805 by 100 gives column 8, which does not exist. Without a check on the column the
    // point would be counted as cell 8, the first of the next row.
    QTest::newRow("right of the grid") << 64 << 100 << 30 << QPoint(805, 10) << -1;
    QTest::newRow("below the last row") << 64 << 100 << 30 << QPoint(50, 245) << -1;
    // The point lies in column 2 of row 1, which is cell 10, but ten names fill only the cells 0
    // to 9.
    QTest::newRow("beyond the last cell") << 10 << 100 << 30 << QPoint(250, 40) << -1;
    QTest::newRow("no names") << 0 << 100 << 30 << QPoint(50, 15) << -1;
    QTest::newRow("negative count") << -1 << 100 << 30 << QPoint(50, 15) << -1;
    // With a cell size of 0 there is nothing to divide by, so this case has to be settled before
    // any column or row is worked out.
    QTest::newRow("cells without area") << 64 << 0 << 0 << QPoint(2, 2) << -1;
}

void TestTavrelView::hitTest()
{
    QFETCH(int, count);
    QFETCH(int, cellWidth);
    QFETCH(int, cellHeight);
    QFETCH(QPoint, point);
    QFETCH(int, cell);

    QCOMPARE(GridCellAt(point, count, cellWidth, cellHeight), cell);
}

// The rectangles are in the order of the requests: leaving a cell comes before entering the next.
// Moving from cell 0 to cell 1 therefore gives cell 0 for entering it, cell 0 again for leaving
// it, and then cell 1.
void TestTavrelView::highlightRepaintsOnlyChangedCells_data()
{
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QList<QRect>>("repainted");
    QTest::addColumn<int>("highlight");

    // QRect takes a width and a height: from 2 up to but not including 100 is 98 pixels, and from
    // 2 to 30 is 28.
    const QRect cell0(2, 2, 98, 28);
    const QRect cell1(102, 2, 98, 28);
    QTest::newRow("into a cell") << QList<QPoint>{{50, 15}} << QList<QRect>{cell0} << 0;
    QTest::newRow("within one cell")
        << QList<QPoint>{{50, 15}, {60, 20}} << QList<QRect>{cell0} << 0;
    QTest::newRow("cell to cell") << QList<QPoint>{{50, 15}, {150, 15}}
                                  << QList<QRect>{cell0, cell0, cell1} << 1;
    QTest::newRow("cell to strip")
        << QList<QPoint>{{50, 15}, {101, 15}} << QList<QRect>{cell0, cell0} << -1;
    QTest::newRow("strip to strip") << QList<QPoint>{{1, 1}, {101, 1}} << QList<QRect>{} << -1;
    // The point falls in column 4 of row 2, cell 20, which lies beyond the 16 names of the test,
    // so there is nothing to highlight or repaint.
    QTest::newRow("beyond the names") << QList<QPoint>{{450, 75}} << QList<QRect>{} << -1;
}

// Repainting the whole grid on each mouse move would also look right, so the test checks the
// requests themselves. A move that does not change the highlighted cell must ask for nothing.
void TestTavrelView::highlightRepaintsOnlyChangedCells()
{
    QFETCH(QList<QPoint>, moves);
    QFETCH(QList<QRect>, repainted);
    QFETCH(int, highlight);

    CTavrelDoc doc;
    doc.m_nNameCount = 16;
    // The count and the list are separate fields and have to agree, because the view goes by the
    // count and reads the names from the list. The names themselves may be empty.
    doc.m_strNames.resize(16);
    // This view is neither shown nor painted, so the moves are judged by the cell size it starts
    // with, 100 by 30.
    RecordingView view(&doc);
    for (const QPoint& point : moves)
        view.OnMouseMove(Qt::NoButton, point);
    QCOMPARE(view.m_invalidated, repainted);
    QCOMPARE(view.m_nHighlight, highlight);
}

// Sends real mouse events to a shown window. A widget gets moves without a pressed button only
// when mouse tracking is on, which a direct call of OnMouseMove could not show.
void TestTavrelView::mouseTrackingHighlightsWithoutButton()
{
    CTavrelDoc doc;
    doc.m_nNameCount = 16;
    doc.m_strNames.resize(16);
    RecordingView view(&doc);
    view.resize(800, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(&view, QPoint(50, 15));
    QTRY_COMPARE(view.m_nHighlight, 0);

    // The first paint may come after the first move. Clearing the record before it has arrived
    // would let the full paint count as part of the second move.
    QTRY_VERIFY(!view.m_painted.isEmpty());
    view.m_painted = QRegion();
    // Column 1 of row 1, so cell 9. It touches cell 0 only at a corner, so a repaint of the box
    // around both cells would be larger than the two cells and fail the check below.
    QTest::mouseMove(&view, QPoint(150, 45));
    QCOMPARE(view.m_nHighlight, 9);
    // The highlight changes at once, but the paint waits for the event loop, so this check is
    // repeated until the region matches or time runs out.
    QTRY_COMPARE(view.m_painted, QRegion(2, 2, 98, 28) + QRegion(102, 32, 98, 28));
}

// Paints three names, with the first highlighted, and checks single pixels close to the cells'
// corners, where the ink of a centred name does not reach.
void TestTavrelView::paintsCellsAndClipsNames()
{
    CTavrelDoc doc;
    doc.m_nNameCount = 3;
    doc.m_strNames = {"A", "WWWWWWWWWWWWWWWW", "&x"};
    CTavrelView view(&doc);
    view.SetHighlight(0);

    QImage image(800, 240, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    view.OnDraw(painter, image.size());
    painter.end();

    QCOMPARE(image.pixel(3, 3), qRgb(255, 0, 0));       // the highlighted cell
    QCOMPARE(image.pixel(103, 3), qRgb(255, 255, 255)); // another cell
    QCOMPARE(image.pixel(1, 15), kBackground);          // the strip keeps the background
    // x = 350 falls in slot 3, but three names fill only slots 0 to 2, so nothing may be painted
    // there.
    QCOMPARE(image.pixel(350, 15), kBackground);        // no cell beyond the names
    // The long name is cut off at both sides of its cell, so the strips beside it stay clear.
    for (int y = 0; y < 30; ++y)
    {
        // Cell 1 covers x from 102 to 199, so these four columns are the strips on its two sides.
        // They are checked over the full height of the row, because the name is too wide for its
        // cell and would spill out without clipping.
        for (const int x : {100, 101, 200, 201})
            QCOMPARE(image.pixel(x, y), kBackground);
    }
    // Each name is drawn inside its cell.
    const auto HasInk = [&image](int nLeft, QRgb fill) {
        for (int y = 2; y < 30; ++y)
        {
            for (int x = nLeft; x < nLeft + 98; ++x)
            {
                // Any pixel that is not the cell's fill counts as ink, including the half-tones at
                // the edges of letters, so the check does not depend on the font.
                if (image.pixel(x, y) != fill)
                    return true;
            }
        }
        return false;
    };
    QVERIFY(HasInk(2, qRgb(255, 0, 0)));
    QVERIFY(HasInk(102, qRgb(255, 255, 255)));
    QVERIFY(HasInk(202, qRgb(255, 255, 255)));
}

// The ampersand is tried in each position that matters to mnemonic handling, where "&x" would lose
// the sign and underline the x, and "&&" would shrink to one.
void TestTavrelView::drawsNamesAsStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersand inside a word") << "Rhythm&Blues";
    QTest::newRow("ampersand between words") << "Finale & Co";
    QTest::newRow("two ampersands") << "a&&b";
    QTest::newRow("leading ampersand") << "&Start";
    QTest::newRow("trailing ampersand") << "End&";
}

// Compares the view's picture, pixel by pixel, with one drawn by plain Qt calls. The whole image
// takes part, so a stray mark outside the cell fails as well.
void TestTavrelView::drawsNamesAsStored()
{
    // Every character of a name is drawn, the ampersand too: no mnemonic marks.
    QFETCH(QString, name);
    CTavrelDoc doc;
    doc.m_nNameCount = 1;
    doc.m_strNames = {name.toStdString()};
    CTavrelView view(&doc);
    const QImage drawn = PaintOnImage(view, QSize(800, 240));

    // Draws the one expected cell by hand, with the font the grid takes for a cell width of 100.
    // Extra flags can be added, which lets the same code draw the name with and without mnemonics.
    const auto DrawnBare = [&name](int nFlags) {
        QImage image(800, 240, QImage::Format_RGB32);
        image.fill(kBackground);
        QPainter painter(&image);
        painter.setFont(GridFont(100));
        painter.setPen(Qt::black);
        const QRect cell(2, 2, 98, 28);
        painter.fillRect(cell, Qt::white);
        painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine | nFlags, name);
        return image;
    };
    QCOMPARE(drawn, DrawnBare(0));
    // Drawn with mnemonic processing the cell would look different.
    QVERIFY(drawn != DrawnBare(Qt::TextShowMnemonic));
}

// Combines every name with every size, 4 times 10 rows. The names are texts that drawText treats
// in a special way or that a kept layout could get wrong, such as outer spaces, control characters
// and a name that becomes empty.
void TestTavrelView::keptLayoutsDrawAsDrawText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("renamed");
    QTest::addColumn<QSize>("size");
    // Client sizes of windows 640 and 1400 pixels wide, and cells too small for their names.
    const QSize kSizes[] = {QSize(640, 240), QSize(1400, 560), QSize(96, 40), QSize(803, 97)};
    // "renamed" takes the place of "name" halfway through the test. In most rows the new name is
    // the old one without its special feature, so a layout that was not renewed shows up as a
    // difference.
    const struct
    {
        const char* pszRow;
        QString strName;
        QString strRenamed;
    } kNames[] = {
        {"plain", "Pop Ballad", "Rock Shuffle"},
        {"trailing spaces", "Swing  ", "Swing"},
        {"leading spaces", "  8Beat", "8Beat"},
        {"longer than the cell", "WWWWWWWWWWWWWWWW", "W"},
        {"Latin-1 letters", QString::fromLatin1("Caf\xe9 \xd8\xdf\xff"), "Cafe"},
        {"soft hyphen", QString::fromLatin1("Bossa\xadNova"), "BossaNova"},
        {"control characters", QString::fromLatin1("Tab\tLine\nEnd"), "Tab Line End"},
        {"alternative texts", QString::fromLatin1("Long\x9cShort"), "Long"},
        {"empty to named", "", "Disco"},
        {"named to empty", "Disco", ""},
    };
    for (const QSize& size : kSizes)
    {
        for (const auto& name : kNames)
        {
            QTest::addRow("%s, %dx%d", name.pszRow, size.width(), size.height())
                << name.strName << name.strRenamed << size;
        }
    }
}

// The order of the paints matters, since each one finds the layouts that the one before it left.
void TestTavrelView::keptLayoutsDrawAsDrawText()
{
    // The grid keeps each cell's laid-out name between paints; every paint, the first, a
    // repaint, after a rename and after a resize, shows the pixels drawText gives the name.
    QFETCH(QString, name);
    QFETCH(QString, renamed);
    QFETCH(QSize, size);
    CTavrelDoc doc;
    doc.m_nNameCount = 2;
    // The document holds names as single-byte Latin-1 text, so the row's string is converted
    // before it is stored. The neighbour never changes and shows that renewing one cell leaves the
    // other as it was.
    doc.m_strNames = {"Neighbour", name.toLatin1().toStdString()};
    CTavrelView view(&doc);
    // Draws the same two cells afresh each time, with nothing kept, and so gives the picture the
    // view has to match at any size.
    const auto DrawnBare = [](QSize clientSize, const QString& strName) {
        QImage image(clientSize, QImage::Format_RGB32);
        image.fill(kBackground);
        QPainter painter(&image);
        const int nWidth = GridCellWidth(clientSize.width());
        const int nHeight = GridCellHeight(clientSize.height());
        painter.setFont(GridFont(nWidth, nHeight));
        painter.setPen(Qt::black);
        const QString names[] = {QStringLiteral("Neighbour"), strName};
        for (int i = 0; i < 2; ++i)
        {
            const QRect cell = GridCellRect(i, nWidth, nHeight).ToQRect();
            painter.fillRect(cell, Qt::white);
            painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, names[i]);
        }
        return image;
    };
    QCOMPARE(PaintOnImage(view, size), DrawnBare(size, name));
    // The same call again: this time the layouts are already there, and using them must not change
    // a pixel.
    QCOMPARE(PaintOnImage(view, size), DrawnBare(size, name));
    // The name is changed in the document without telling the view, so the view has to notice from
    // the text itself that its layout is out of date.
    doc.m_strNames[1] = renamed.toLatin1().toStdString();
    QCOMPARE(PaintOnImage(view, size), DrawnBare(size, renamed));
    // 80 pixels more make each cell 10 pixels wider, enough to move every centred name and perhaps
    // to change the font. Going back to the first size afterwards checks that no layout from the
    // wider cells is used again.
    const QSize other(size.width() + 80, size.height() + 30);
    QCOMPARE(PaintOnImage(view, other), DrawnBare(other, renamed));
    QCOMPARE(PaintOnImage(view, size), DrawnBare(size, renamed));
}

// Desktop colours reach a widget in two ways, through its palette and through a style sheet, and
// each could change the pen that the names are drawn with.
void TestTavrelView::namesStayBlackUnderDarkColours_data()
{
    QTest::addColumn<bool>("styleSheet");
    QTest::newRow("dark palette") << false;
    QTest::newRow("dark style sheet") << true;
}

// The cells are always white or red, so the names have to stay black whatever text colour the
// desktop sets; light text on a white cell could hardly be read.
void TestTavrelView::namesStayBlackUnderDarkColours()
{
    QFETCH(bool, styleSheet);
    CTavrelDoc doc;
    doc.m_nNameCount = 2;
    doc.m_strNames = {"Rhythm&Blues", "Finale & Co"};
    CTavrelView view(&doc);
    const QColor dark(0x20, 0x20, 0x20);
    const QColor light(0xE0, 0xE0, 0xE0);
    if (styleSheet)
    {
        view.setStyleSheet(QStringLiteral("* { color: #e0e0e0; background-color: #202020; }"));
    }
    else
    {
        // Starts from the view's own palette and changes only the background and text roles, so
        // all other roles keep their normal values.
        QPalette palette = view.palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, dark);
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
            palette.setColor(role, light);
        view.setPalette(palette);
    }
    view.SetHighlight(0);
    view.resize(800, 240);
    // grab paints the whole widget, including the background that Qt fills in before the view
    // draws. PaintOnImage calls only the view's drawing and could not show the colour of the
    // strips.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pixel positions below count only if one image pixel is one widget pixel. On a scaled
    // display the image would be larger, and this check says so at once.
    QCOMPARE(image.size(), QSize(800, 240));

    const QRect highlighted(2, 2, 98, 28);
    const QRect white(102, 2, 98, 28);
    QCOMPARE(image.pixel(highlighted.topLeft()), kRed);
    QCOMPARE(image.pixel(white.topLeft()), kWhite);
    // Black ink: some pixels of each name are (nearly) black; light ink would leave even the
    // darkest pixel of the white cell light and of the red cell at full red.
    QVERIFY2(DarkestIn(image, white) < 64, qPrintable(QString::number(DarkestIn(image, white))));
    QVERIFY2(DarkestIn(image, highlighted) < 64,
             qPrintable(QString::number(DarkestIn(image, highlighted))));
    // The strips around the cells follow the desktop's colours.
    QCOMPARE(QColor(image.pixel(1, 15)), dark);
    QCOMPARE(QColor(image.pixel(400, 15)), dark);
}

// Each expected height is 16 hundredths of the cell width, rounded down: 80 gives 12.8 and so 12,
// 125 gives exactly 20, and 240 gives 38.4 and so 38. The window widths in the row names are eight
// times the cell width.
void TestTavrelView::fontLineHeightIsTheComputedHeight_data()
{
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("lineHeight");
    QTest::newRow("640-pixel window") << 80 << 12;
    QTest::newRow("800-pixel window") << 100 << 16;
    QTest::newRow("808-pixel window") << 101 << 16;
    QTest::newRow("1000-pixel window") << 125 << 20;
    QTest::newRow("1200-pixel window") << 150 << 24;
    QTest::newRow("1400-pixel window") << 175 << 28;
    QTest::newRow("1920-pixel window") << 240 << 38;
    QTest::newRow("narrow cells") << 60 << 9;
}

void TestTavrelView::fontLineHeightIsTheComputedHeight()
{
    // The font's whole line (ascent plus descent), not its em, is the height computed from
    // the cell width, unless that would make it smaller than the application's font.
    QFETCH(int, cellWidth);
    QFETCH(int, lineHeight);
    QCOMPARE(GridFontHeight(cellWidth), lineHeight);
    const QFont font = GridFont(cellWidth);
    QCOMPARE(font.weight(), QFont::Normal);
    // QFontInfo gives the size really in use. QFont::pixelSize would return -1 for an application
    // font that is set in points.
    const int nSmallest = QFontInfo(QApplication::font()).pixelSize();
    QVERIFY(font.pixelSize() >= nSmallest);
    // At the lower limit the font may be taller than the computed line, and then there is nothing
    // further to compare.
    if (font.pixelSize() == nSmallest && LineHeightOf(font) >= lineHeight)
        return; // the application's font: the computed line would be smaller
    QVERIFY(font.pixelSize() < lineHeight); // the em is shorter than the line
    // Rounding leaves a face without some line heights (12 pixels among them for the usual
    // desktop face): then the next lower one is the best there is.
    bool bReachable = false;
    // Searches for any pixel size of this face whose line is exactly the wanted height. A line is
    // normally about as tall as the pixel size or taller, so going up to twice the height leaves
    // ample room.
    for (int nSize = 1; nSize <= 2 * lineHeight && !bReachable; ++nSize)
        bReachable = LineHeightOf(WithPixelSize(font, nSize)) == lineHeight;
    if (bReachable)
        QCOMPARE(LineHeightOf(font), lineHeight);
    else
        QVERIFY(LineHeightOf(font) < lineHeight);
}

void TestTavrelView::fontIsTheLargestThatFits()
{
    // For every cell width: the largest pixel size whose line is not taller than the computed
    // height (a size whose line is exactly that tall, when the face has one), and never below
    // the application's font, whatever the width.
    const QFont base = GridFont(0);
    const int nSmallest = QFontInfo(QApplication::font()).pixelSize();
    QVERIFY(nSmallest > 0);
    QCOMPARE(base.pixelSize(), nSmallest); // a height of 0: the application's size
    const int nSmallestLine = QFontMetrics(QApplication::font()).height();
    // Goes through every width, because rounding in the font's measures can make a single size
    // come out wrong while its neighbours are right.
    for (int nCellWidth = 0; nCellWidth <= 400; ++nCellWidth)
    {
        const QString strWidth = QString::number(nCellWidth);
        const int nHeight = GridFontHeight(nCellWidth);
        const QFont font = GridFont(nCellWidth);
        const int nSize = font.pixelSize();
        QVERIFY2(nSize >= nSmallest, qPrintable(strWidth));
        QVERIFY2(QFontMetrics(font).height() >= nSmallestLine, qPrintable(strWidth));
        // At the lower limit this does not apply: the application's size is kept even where its
        // line is taller than the computed height.
        if (nSize > nSmallest)
            QVERIFY2(LineHeightOf(WithPixelSize(base, nSize)) <= nHeight, qPrintable(strWidth));
        // One pixel more would already be too tall. Together with the check before it, this makes
        // the chosen size the largest that fits, and not just one that fits.
        QVERIFY2(LineHeightOf(WithPixelSize(base, nSize + 1)) > nHeight, qPrintable(strWidth));
    }
    // For a height of 0 or less no size fits and the answer is 0. The lower limit is added by
    // GridFont, which is why GridFont(0) above still has the application's size.
    QCOMPARE(GridFontPixelSize(base, 0), 0);
    QCOMPARE(GridFontPixelSize(base, -5), 0);
}

// The highlight marks where the mouse is and has no meaning on paper. The same view is printed and
// then painted, which shows that printing leaves the highlight out without clearing it.
void TestTavrelView::printLeavesTheHighlightOut()
{
    CTavrelDoc doc;
    doc.m_nNameCount = 2;
    doc.m_strNames = {"Pop Ballad", "Bossa Nova"};
    CTavrelView view(&doc);
    view.SetHighlight(0);
    const QImage printed = PaintOnImage(view, QSize(800, 240), true);
    QCOMPARE(printed.pixel(3, 3), kWhite);
    QVERIFY(DarkestIn(printed, QRect(2, 2, 98, 28)) < 64);
    QCOMPARE(view.m_nHighlight, 0); // the screen keeps it
    QCOMPARE(PaintOnImage(view, QSize(800, 240)).pixel(3, 3), kRed);
}

void TestTavrelView::openingOrRenewingClearsTheHighlight_data()
{
    QTest::addColumn<bool>("openAnother");
    QTest::newRow("new document") << false;
    QTest::newRow("another bank opened") << true;
}

void TestTavrelView::openingOrRenewingClearsTheHighlight()
{
    // The highlighted index would name another arrangement of the next bank.
    QFETCH(bool, openAnother);
    tavrel::test::TempDir dir;
    tavrel::test::BankBuilder first(164);
    tavrel::test::BankBuilder second(164);
    // Both banks have eight records, so index 3 is valid in each. A view that only dropped
    // highlights beyond the last name would keep it and fail here.
    for (int i = 0; i < 8; ++i)
    {
        first.AddRecord("First " + std::to_string(i));
        second.AddRecord("Second " + std::to_string(i));
    }
    CTavrelDoc doc;
    QCOMPARE(doc.OpenDocumentFile(first.WriteTo(dir, "first.arr").c_str()), 1);
    // The view is attached to the document before the second open. Nothing below calls the view
    // until the highlight is checked, so the document itself has to tell it of the change.
    CTavrelView view(&doc);
    view.SetHighlight(3);
    QCOMPARE(view.m_nHighlight, 3);
    if (openAnother)
        QCOMPARE(doc.OpenDocumentFile(second.WriteTo(dir, "second.arr").c_str()), 1);
    else
        QCOMPARE(doc.NewDocument(), 1);
    QCOMPARE(view.m_nHighlight, -1);
    const QImage image = PaintOnImage(view, QSize(800, 240));
    // After another bank is opened, all eight cells have to be white, the former red one included.
    // After a new document the count is 0 and the loop has nothing to check.
    for (int i = 0; i < doc.m_nNameCount; ++i)
        QCOMPARE(image.pixel(view.GetCellRect(i).ToQRect().topLeft()), kWhite);
}

void TestTavrelView::repaintOfDirtyCellsMatchesFullPaint()
{
    // Repainting only the dirty cells gives, inside them, exactly the pixels of a full paint.
    CTavrelDoc doc;
    doc.m_nNameCount = 16;
    for (int i = 0; i < doc.m_nNameCount; ++i)
        doc.m_strNames.push_back("Name " + std::to_string(i));
    CTavrelView view(&doc);
    // Cell 9 lies in the dirty area, so the partial paint has to get the red fill right as well as
    // the white ones.
    view.SetHighlight(9);

    QImage full(800, 240, QImage::Format_RGB32);
    full.fill(kBackground);
    QPainter painter(&full);
    view.OnDraw(painter, full.size());
    painter.end();

    // Cells 0, 1, 8 and 9. The painter is not clipped, so whatever the view paints outside
    // the dirty area shows.
    const QRect dirty = QRect(2, 2, 98, 28).united(QRect(102, 32, 98, 28));
    QImage partial(800, 240, QImage::Format_RGB32);
    partial.fill(kBackground);
    painter.begin(&partial);
    // The third argument is the dirty area, here the box from (2, 2) to (199, 59), and not a list
    // of cells.
    view.OnDraw(painter, partial.size(), dirty);
    painter.end();

    // Built from plain background with the dirty part of the full picture copied in. Comparing
    // whole images then checks both sides at once: the right pixels inside the area and none
    // outside it.
    QImage expected(800, 240, QImage::Format_RGB32);
    expected.fill(kBackground);
    painter.begin(&expected);
    painter.drawImage(dirty.topLeft(), full.copy(dirty));
    painter.end();
    QCOMPARE(partial, expected);
}

void TestTavrelView::paintsAndHitsThePageShown()
{
    // Cell 70 is the seventh of page 1: made current, it turns the page, and the grid's first
    // cell is record 64. A printed sheet is of the page asked for, whatever page is shown.
    CTavrelDoc doc;
    doc.m_nNameCount = 100;
    // Record 64 is left without a name on purpose: it is the first cell of page 1, so an ink-free
    // cell there shows that the page starts at the right record.
    for (int i = 0; i < doc.m_nNameCount; ++i)
        doc.m_strNames.push_back(i == 64 ? "" : "Name " + std::to_string(i));
    CTavrelView view(&doc);
    // Has to exist before the highlight is set, since it counts only the signals sent after it was
    // made.
    QSignalSpy pages(&view, &CTavrelView::pageChanged);
    view.SetHighlight(70);
    QCOMPARE(view.CurrentPage(), 1);
    QCOMPARE(pages.count(), 1);
    const QImage shown = PaintOnImage(view, QSize(800, 240));
    // Record 70 is 70 - 64 = slot 6 of the page, whose slot begins at x = 600.
    QCOMPARE(shown.pixel(603, 3), kRed);                  // slot 6
    QCOMPARE(DarkestIn(shown, QRect(2, 2, 98, 28)), 255); // record 64 has no name
    // Column 4 of row 4 is slot 36, which would be record 64 + 36 = 100, one past the last. Slot
    // 35 beside it is record 99.
    QCOMPARE(shown.pixel(403, 123), kBackground);         // slot 36 and on: past record 99
    QCOMPARE(shown.pixel(303, 123), kWhite);              // slot 35: record 99
    QCOMPARE(view.GetCellRect(70), GridCellRect(6, 100, 30));
    // Record 6 belongs to page 0, so it has no place on the page shown and gets a rectangle of
    // zeros.
    QCOMPARE(view.GetCellRect(6), (CellRect{0, 0, 0, 0}));
    // Hit tests give the index of the record and not of the slot: slot 0 is record 64 here. The
    // next check shows that a slot past the last name still gives -1.
    QCOMPARE(view.CellAt(QPoint(50, 15)), 64);
    QCOMPARE(view.CellAt(QPoint(450, 135)), -1);
    view.HighlightCellAt(QPoint(150, 15));
    QCOMPARE(view.m_nHighlight, 65);

    QImage printed(800, 240, QImage::Format_RGB32);
    printed.fill(kBackground);
    QPainter painter(&printed);
    // The last argument asks for page 0 while the view shows page 1.
    view.OnPrint(painter, printed.size(), 0);
    painter.end();
    QVERIFY(DarkestIn(printed, QRect(2, 2, 98, 28)) < 64); // "Name 0"
    // Column 4 of row 7 is slot 60, which has a record on page 0 but none on page 1, so a white
    // pixel here proves which page was printed.
    QCOMPARE(printed.pixel(403, 213), kWhite);             // page 0 is full
    QCOMPARE(view.CurrentPage(), 1);

    // Fewer names leave fewer pages.
    doc.m_nNameCount = 10;
    doc.m_strNames.resize(10);
    // The fields were changed directly, so the view is told by hand. Record 65 is gone and page 1
    // with it: the highlight has to be dropped and the view has to fall back to page 0.
    view.OnUpdate(nullptr);
    QCOMPARE(view.m_nHighlight, -1);
    QCOMPARE(view.CurrentPage(), 0);
}

// Widgets, fonts and the application's palette need a full QApplication, which this main creates.
QTEST_MAIN(TestTavrelView)
#include "test_tavrel_view.moc"
