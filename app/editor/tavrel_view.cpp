// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/tavrel_view.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "app/editor/arrangement_dlg.h"
#include "app/editor/bank_history.h"
#include "app/editor/grid_accessible.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/bank_writer.h"
#include "res/dialog_templates.h"

namespace
{

constexpr int kInitialCellWidth = 100;
constexpr int kInitialCellHeight = 30;
constexpr int kFontHeightPerCellWidth = 16; // per 100 pixels of cell width
// No font of any use is larger than this many pixels.
constexpr int kMaxFontPixelSize = 1 << 14;
const QColor kCellColour(255, 255, 255);
const QColor kHighlightColour(255, 0, 0);
// The cells are white or red whatever the desktop's colours, so their names are always black.
const QColor kNameColour(0, 0, 0);
// Names are drawn as they are stored: an ampersand is a character like any other.
constexpr int kNameFlags = Qt::AlignCenter | Qt::TextSingleLine;

int LineHeight(const QFont& base, int nPixelSize)
{
    QFont font(base);
    font.setPixelSize(nPixelSize);
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

QFont BaseCellFont()
{
    QFont font;
    font.setWeight(QFont::Normal);
    // No ligatures: "ffl" stays three letters on screen and in a printed page's text.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Whole-pixel letters, fitted to the pixel grid: each letter of the grid is rasterised once
    // rather than once for each quarter-pixel position it takes in a name.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
// Selected cells: a pale blue fill, or a blue frame inside the red of the current cell.
const QColor kSelectionColour(150, 190, 255);
const QColor kSelectionFrameColour(0, 60, 200);
constexpr int kSelectionFrameWidth = 3;
// While a drag rests on a page edge, the page turns again after this long.
constexpr int kDragEdgeRepeatMs = 700;

} // namespace

// The names of the page shown, each laid out once for its cell: a repaint of a cell (the
// highlight moving, a selection, an exposed window) draws the kept layout instead of shaping
// the name again. A slot's layout is made again when its name changes; all of them when the
// font, the device's resolution or the cell's size does.
struct CTavrelView::NameLayouts
{
    struct Slot
    {
        QString strName;
        std::unique_ptr<QTextLayout> pLayout; // none for an empty name, which shows nothing
        QPointF offset;                       // where the line is drawn, from the cell's corner
        bool bClip = false;                   // the line reaches past the cell

        void LayOut(const QString& strText, const QFont& font, Qt::LayoutDirection direction,
                    QSize cellSize);
    };
    QFont font;
    int nDpiX = 0;
    int nDpiY = 0;
    QSize cellSize;
    std::array<Slot, kPageCells> cells;
};

namespace
{

// drawText turns some characters into something else before laying out a line (control
// characters, tabs, the separator of alternative texts); names holding any of them are drawn
// by drawText itself.
bool LaysOutAsDrawn(const QString& strName)
{
    return std::all_of(strName.cbegin(), strName.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && (u < 0x7f || u >= 0xa0);
    });
}

} // namespace

// Lays out strName in font for a cell of cellSize the way drawText does for a single line
// centred in a rectangle: one line of unlimited width that keeps its trailing spaces, centred
// by its advance across the cell and by its height down it, clipped to the cell where its
// bounds reach past it.
void CTavrelView::NameLayouts::Slot::LayOut(const QString& strText, const QFont& font,
                                            Qt::LayoutDirection direction, QSize cellSize)
{
    strName = strText;
    pLayout.reset();
    if (strText.isEmpty())
        return;
    constexpr qreal kUnlimitedWidth = 0x01000000;
    auto pNew = std::make_unique<QTextLayout>(strText, font);
    pNew->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    pNew->setTextOption(option);
    pNew->beginLayout();
    QTextLine line = pNew->createLine();
    if (line.isValid())
    {
        line.setLineWidth(kUnlimitedWidth);
        line.setPosition(QPointF(0, 0));
    }
    pNew->endLayout();
    if (!line.isValid())
        return;
    const qreal rHeight = line.ascent() + line.descent();
    const qreal rTop = (cellSize.height() - rHeight) / 2;
    const qreal rWidth = line.naturalTextWidth();
    const QRectF bounds((cellSize.width() - rWidth) / 2, rTop, rWidth, rHeight);
    bClip = !QRectF(QPointF(0, 0), QSizeF(cellSize)).contains(bounds);
    offset = QPointF((cellSize.width() - line.horizontalAdvance()) / 2, rTop);
    pLayout = std::move(pNew);
}

bool CellRect::Contains(QPoint point) const
{
    return point.x() >= nLeft && point.x() < nRight && point.y() >= nTop && point.y() < nBottom;
}

QRect CellRect::ToQRect() const
{
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

CellRect GridCellRect(int nIndex, int nCellWidth, int nCellHeight)
{
    const int nColumn = nIndex % kGridColumns;
    const int nRow = nIndex / kGridColumns;
    return {nCellWidth * nColumn + kCellGap, nCellHeight * nRow + kCellGap,
            nCellWidth * (nColumn + 1), nCellHeight * (nRow + 1)};
}

int GridCellAt(QPoint point, int nCount, int nCellWidth, int nCellHeight)
{
    for (int i = 0; i < nCount; ++i)
    {
        if (GridCellRect(i, nCellWidth, nCellHeight).Contains(point))
            return i;
    }
    return -1;
}

int GridCellWidth(int nClientWidth)
{
    return nClientWidth / kGridColumns;
}

int GridCellHeight(int nClientHeight)
{
    return std::min(nClientHeight / kGridColumns, kMaxCellHeight);
}

int GridPageCount(int nCount)
{
    return nCount > 0 ? (nCount + kPageCells - 1) / kPageCells : 0;
}

int GridPageOf(int nIndex)
{
    return nIndex >= 0 ? nIndex / kPageCells : 0;
}

int GridPageRows(int nCount)
{
    return std::clamp((nCount + kGridColumns - 1) / kGridColumns, 0, kGridColumns);
}

int GridFontHeight(int nCellWidth)
{
    return nCellWidth * kFontHeightPerCellWidth / 100;
}

int GridFontPixelSize(const QFont& base, int nLineHeight)
{
    if (nLineHeight <= 0)
        return 0;
    // Every size measured is a font engine loaded, which the first paint waits for. A line is
    // close to proportional to the pixel size, so the base font's own line gives a size a step
    // or two from the answer; steps from there find the largest size whose line fits. The
    // base is measured with the default style strategy and hinting, which hardly change its
    // lines: then it is the application's font, whose engine the window has loaded already.
    QFont reference(base);
    reference.setStyleStrategy(QFont::PreferDefault);
    reference.setHintingPreference(QFont::PreferDefaultHinting);
    const QFontMetrics baseMetrics(reference);
    int nReference = QFontInfo(reference).pixelSize();
    int nReferenceLine = baseMetrics.ascent() + baseMetrics.descent();
    if (nReference <= 0 || nReferenceLine <= 0)
    {
        nReference = std::min(nLineHeight, kMaxFontPixelSize);
        nReferenceLine = LineHeight(base, nReference);
    }
    const long long nGuess =
        nReferenceLine > 0 ? static_cast<long long>(nLineHeight) * nReference / nReferenceLine : 1;
    int nSize =
        static_cast<int>(std::clamp(nGuess, 1LL, static_cast<long long>(kMaxFontPixelSize)));
    // The sizes are measured with a raw font over the reference's engine, which the window
    // has loaded already, set to each size: it has the face's lines at that size without the
    // font matching that loading an engine goes through, so the first paint loads one engine,
    // the answer's.
    QRawFont raw = QRawFont::fromFont(reference);
    const auto Line = [&](int nPixelSize) {
        if (raw.isValid())
            raw.setPixelSize(nPixelSize);
        // A face that cannot be set to another size (a bitmap font) leaves the raw font
        // invalid: then that size is measured as a font of its own.
        if (!raw.isValid())
            return LineHeight(base, nPixelSize);
        return qRound(raw.ascent()) + qRound(raw.descent());
    };
    const int nGuessLine = Line(nSize);
    if (nGuessLine > nLineHeight)
    {
        while (nSize > 1 && Line(nSize - 1) > nLineHeight)
            --nSize;
        if (nSize > 1)
            --nSize;
        return nSize;
    }
    while (nSize < kMaxFontPixelSize && Line(nSize + 1) <= nLineHeight)
        ++nSize;
    return nSize;
}

QFont GridFont(int nCellWidth, int nCellHeight)
{
    QFont font = BaseCellFont();
    // The application's font is the smallest that the desktop means to be read.
    const int nSmallest = QFontInfo(QApplication::font()).pixelSize();
    int nLineHeight = GridFontHeight(nCellWidth);
    if (nCellHeight > 0 && nLineHeight > 0)
        nLineHeight = std::max(std::min(nLineHeight, nCellHeight - 2 * kCellGap), 1);
    const int nSize =
        std::max(nLineHeight > 0 ? GridFontPixelSize(font, nLineHeight) : 0, nSmallest);
    if (nSize > 0)
        font.setPixelSize(nSize);
    return font;
}

int GridMinimumCellWidth()
{
    constexpr int kReadableCharacters = 10;
    return kReadableCharacters * QFontMetrics(QApplication::font()).averageCharWidth() +
           2 * kCellGap;
}

int GridReadableCellWidth()
{
    return tavrel::format::kNameWidth164 * QFontMetrics(QApplication::font()).averageCharWidth() +
           2 * kCellGap;
}

int GridMinimumCellHeight()
{
    return QFontMetrics(QApplication::font()).height() + 2 * kCellGap;
}

int GridKeyTarget(int nKey, int nCurrent, int nCount, int nPage)
{
    if (nCount <= 0)
        return -1;
    const bool bMovement = nKey == Qt::Key_Left || nKey == Qt::Key_Right || nKey == Qt::Key_Up ||
                           nKey == Qt::Key_Down || nKey == Qt::Key_Home || nKey == Qt::Key_End ||
                           nKey == Qt::Key_PageUp || nKey == Qt::Key_PageDown;
    if (!bMovement)
        return -1;
    if (nCurrent < 0 || nCurrent >= nCount)
    {
        // Without a current cell an arrow starts at the first of the page; the others act from
        // there.
        const int nFirst = std::clamp(nPage, 0, GridPageCount(nCount) - 1) * kPageCells;
        if (nKey != Qt::Key_End && nKey != Qt::Key_PageDown && nKey != Qt::Key_PageUp)
            return nKey == Qt::Key_Home ? 0 : nFirst;
        nCurrent = nFirst;
    }
    const int nColumn = nCurrent % kGridColumns;
    const int nFirst = GridPageOf(nCurrent) * kPageCells;
    // The last cell of page nPageFirst's column, or the page's last cell when it has none.
    const auto LastInColumn = [nColumn, nCount](int nPageFirst) {
        const int nLast = std::min(nPageFirst + kPageCells, nCount) - 1;
        if (nPageFirst + nColumn > nLast)
            return nLast;
        return nPageFirst + nColumn + (nLast - nPageFirst - nColumn) / kGridColumns * kGridColumns;
    };
    switch (nKey)
    {
    case Qt::Key_Left:
        return std::max(nCurrent - 1, 0);
    case Qt::Key_Right:
        return std::min(nCurrent + 1, nCount - 1);
    case Qt::Key_Up:
        return nCurrent >= kGridColumns ? nCurrent - kGridColumns : nCurrent;
    case Qt::Key_Down:
        return nCurrent + kGridColumns < nCount ? nCurrent + kGridColumns : nCurrent;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return nCount - 1;
    case Qt::Key_PageUp:
        // The first row of the page, then the same place a page earlier.
        if (nCurrent - nFirst >= kGridColumns || nFirst == 0)
            return nFirst + nColumn;
        return nCurrent - kPageCells;
    default: // Page Down: the last row of the page that has this column, then a page later
        if (const int nLast = LastInColumn(nFirst); nLast != nCurrent)
            return nLast;
        if (nFirst + kPageCells >= nCount)
            return nCurrent;
        return std::min(nCurrent + kPageCells, LastInColumn(nFirst + kPageCells));
    }
}

int GridSwapTarget(int nKey, int nCurrent, int nCount)
{
    if (nCurrent < 0 || nCurrent >= nCount)
        return -1;
    int nTarget = -1;
    switch (nKey)
    {
    case Qt::Key_Left:
        nTarget = nCurrent - 1;
        break;
    case Qt::Key_Right:
        nTarget = nCurrent + 1;
        break;
    case Qt::Key_Up:
        nTarget = nCurrent - kGridColumns;
        break;
    case Qt::Key_Down:
        nTarget = nCurrent + kGridColumns;
        break;
    default:
        return -1;
    }
    return nTarget >= 0 && nTarget < nCount ? nTarget : -1;
}

CTavrelView::CTavrelView(CTavrelDoc* pDocument, QWidget* pParent)
    : QWidget(pParent), m_nHighlight(-1), m_nCellWidth(kInitialCellWidth),
      m_nCellHeight(kInitialCellHeight), m_pDocument(pDocument), m_nFontCellWidth(-1)
{
    InstallGridAccessibility();
    setMouseTracking(true);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The menu comes from contextMenuEvent, which also answers the keyboard's menu keys.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Names in the application's font need cells at least this high.
    setMinimumHeight(kGridColumns * GridMinimumCellHeight());
    m_pDragEdgeTimer = new QTimer(this);
    m_pDragEdgeTimer->setInterval(kDragEdgeRepeatMs);
    connect(m_pDragEdgeTimer, &QTimer::timeout, this, [this] {
        if (m_nDragEdge == 0 || !TurnPageForDrag(m_nDragEdge))
            m_pDragEdgeTimer->stop();
    });
    setAccessibleName(QStringLiteral("Arrangements"));
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
    EnsureGridAccessible(this);
}

CTavrelView::~CTavrelView()
{
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
}

CTavrelDoc* CTavrelView::GetDocument() const
{
    return m_pDocument;
}

int CTavrelView::NameCount() const
{
    return m_pDocument != nullptr ? m_pDocument->m_nNameCount : 0;
}

int CTavrelView::CellsOnPage() const
{
    return std::clamp(NameCount() - FirstOnPage(), 0, kPageCells);
}

int CTavrelView::PageCount() const
{
    return GridPageCount(NameCount());
}

CellRect CTavrelView::GetCellRect(int nIndex) const
{
    const int nSlot = nIndex - FirstOnPage();
    if (nSlot < 0 || nSlot >= kPageCells)
        return {0, 0, 0, 0};
    return GridCellRect(nSlot, m_nCellWidth, m_nCellHeight);
}

int CTavrelView::CellAt(QPoint point) const
{
    const int nSlot = GridCellAt(point, CellsOnPage(), m_nCellWidth, m_nCellHeight);
    return nSlot >= 0 ? FirstOnPage() + nSlot : -1;
}

void CTavrelView::HighlightCellAt(QPoint point)
{
    SetHighlight(CellAt(point));
}

void CTavrelView::ShowPage(int nPage)
{
    nPage = std::clamp(nPage, 0, std::max(PageCount() - 1, 0));
    if (nPage == m_nPage)
        return;
    m_nPage = nPage;
    const bool bLostCurrent = m_nHighlight >= 0 && GridPageOf(m_nHighlight) != m_nPage;
    if (bLostCurrent)
        m_nHighlight = -1;
    update();
    Q_EMIT pageChanged(m_nPage);
    if (bLostCurrent)
        Q_EMIT currentCellChanged(-1);
}

int CTavrelView::TurnPage(int nStep)
{
    const int nPage = m_nPage + nStep;
    if (nStep == 0 || nPage < 0 || nPage >= PageCount())
        return 0;
    if (m_nHighlight < 0)
    {
        ShowPage(nPage);
        return 1;
    }
    const int nTarget = std::min(m_nHighlight + nStep * kPageCells,
                                 std::min((nPage + 1) * kPageCells, NameCount()) - 1);
    MoveCurrentCell(nTarget, false);
    return 1;
}

void CTavrelView::SetHighlight(int nIndex)
{
    if (nIndex == m_nHighlight)
        return;
    if (m_nHighlight != -1)
    {
        const int nOld = m_nHighlight;
        m_nHighlight = -1;
        InvalidateRect(GetCellRect(nOld).ToQRect());
    }
    if (nIndex >= 0 && nIndex < NameCount())
    {
        ShowPage(GridPageOf(nIndex));
        m_nHighlight = nIndex;
        InvalidateRect(GetCellRect(nIndex).ToQRect());
    }
    AnnounceFocus();
    Q_EMIT currentCellChanged(m_nHighlight);
}

const QFont& CTavrelView::CellFont()
{
    const QFont base = BaseCellFont();
    if (m_nFontCellWidth != m_nCellWidth || m_nFontCellHeight != m_nCellHeight ||
        base != m_fontCellsBase)
    {
        m_fontCells = GridFont(m_nCellWidth, m_nCellHeight);
        m_fontCellsBase = base;
        m_nFontCellWidth = m_nCellWidth;
        m_nFontCellHeight = m_nCellHeight;
    }
    return m_fontCells;
}

void CTavrelView::OnDraw(QPainter& painter, QSize clientSize, const QRect& dirty)
{
    Paint(painter, clientSize, dirty, m_nHighlight, m_nPage);
}

void CTavrelView::OnPrint(QPainter& painter, QSize clientSize, int nPage)
{
    m_bPrinting = true;
    Paint(painter, clientSize, QRect(), -1, nPage < 0 ? m_nPage : nPage);
    m_bPrinting = false;
}

void CTavrelView::Paint(QPainter& painter, QSize clientSize, const QRect& dirty, int nHighlight,
                        int nPage)
{
    m_nCellWidth = GridCellWidth(clientSize.width());
    m_nCellHeight = GridCellHeight(clientSize.height());

    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(CellFont());
    painter.setPen(kNameColour);
    const int nFirst = nPage * kPageCells;
    const int nEnd = std::min(NameCount(), nFirst + kPageCells);
    for (int i = nFirst; i < nEnd; ++i)
    {
        const QRect rect = GridCellRect(i - nFirst, m_nCellWidth, m_nCellHeight).ToQRect();
        // Cells outside the area being repainted would be clipped away anyway.
        if (!dirty.isNull() && !dirty.intersects(rect))
            continue;
        painter.fillRect(rect, i == nHighlight ? kHighlightColour : kCellColour);
        DrawSelection(painter, i, rect);
        const QString strName = QString::fromLatin1(m_pDocument->GetRecordName(i));
        if (m_bPrinting)
            painter.drawText(rect, kNameFlags, QStringLiteral("%1 %2").arg(i).arg(strName));
        else
            DrawCellName(painter, i - nFirst, rect, strName);
    }
    painter.restore();
}

void CTavrelView::DrawCellName(QPainter& painter, int nSlot, const QRect& rect,
                               const QString& strName)
{
    if (!LaysOutAsDrawn(strName))
    {
        painter.drawText(rect, kNameFlags, strName);
        return;
    }
    if (m_pNameLayouts == nullptr)
        m_pNameLayouts = std::make_unique<NameLayouts>();
    NameLayouts& layouts = *m_pNameLayouts;
    // The painter's font is the cell font resolved for the device painted on.
    const QFont& font = painter.font();
    const QPaintDevice* pDevice = painter.device();
    const int nDpiX = pDevice != nullptr ? pDevice->logicalDpiX() : 0;
    const int nDpiY = pDevice != nullptr ? pDevice->logicalDpiY() : 0;
    if (layouts.font != font || layouts.nDpiX != nDpiX || layouts.nDpiY != nDpiY ||
        layouts.cellSize != rect.size())
    {
        for (NameLayouts::Slot& slot : layouts.cells)
        {
            slot.strName.clear();
            slot.pLayout.reset();
        }
        layouts.font = font;
        layouts.nDpiX = nDpiX;
        layouts.nDpiY = nDpiY;
        layouts.cellSize = rect.size();
    }
    NameLayouts::Slot& slot = layouts.cells[static_cast<std::size_t>(nSlot)];
    if (slot.pLayout == nullptr || slot.strName != strName)
        slot.LayOut(strName, font, painter.layoutDirection(), rect.size());
    if (slot.pLayout == nullptr)
        return;
    if (slot.bClip)
    {
        painter.save();
        painter.setClipRect(QRectF(rect), Qt::IntersectClip);
    }
    slot.pLayout->lineAt(0).draw(&painter, QPointF(rect.topLeft()) + slot.offset);
    if (slot.bClip)
        painter.restore();
}

void CTavrelView::OnMouseMove(Qt::MouseButtons, QPoint point)
{
    HighlightCellAt(point);
}

void CTavrelView::DrawSelection(QPainter& painter, int nIndex, const QRect& rect) const
{
    // Only the screen shows the selection; a printed page shows the grid as it was.
    if (!m_bPaintingScreen || !m_selection.contains(nIndex))
        return;
    if (nIndex != m_nHighlight)
    {
        painter.fillRect(rect, kSelectionColour);
        return;
    }
    const int nFrame = std::min({kSelectionFrameWidth, rect.width() / 2, rect.height() / 2});
    if (nFrame <= 0)
        return;
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), nFrame), kSelectionFrameColour);
    painter.fillRect(QRect(rect.left(), rect.bottom() - nFrame + 1, rect.width(), nFrame),
                     kSelectionFrameColour);
    painter.fillRect(QRect(rect.left(), rect.top(), nFrame, rect.height()), kSelectionFrameColour);
    painter.fillRect(QRect(rect.right() - nFrame + 1, rect.top(), nFrame, rect.height()),
                     kSelectionFrameColour);
}

void CTavrelView::OnLButtonDown(Qt::MouseButtons, QPoint point)
{
    HighlightCellAt(point);
    if (m_nHighlight != -1)
        MoveCurrentCell(m_nHighlight, false);
    EditRecord(m_nHighlight);
}

void CTavrelView::EditRecord(int nIndex)
{
    if (nIndex < 0 || nIndex >= NameCount() || m_pDocument == nullptr)
        return;
    // The dialog edits a copy of the record; the document tells every view what was stored.
    EditArrangementProperties(*m_pDocument, m_pHistory, nIndex, this);
}

void CTavrelView::OnUpdate(DocumentView*)
{
    const std::string strBank = m_pDocument != nullptr ? m_pDocument->GetBankPath() : std::string();
    if (strBank != m_strShownBank)
    {
        m_strShownBank = strBank;
        // The highlight and the selection named cells of the names shown before; another bank
        // starts at its first page.
        m_nHighlight = -1;
        m_selection.clear();
        m_nAnchor = -1;
        m_nPage = 0;
        // The grid takes the keys as soon as a bank is shown.
        if (NameCount() > 0 && window()->isActiveWindow())
            setFocus(Qt::OtherFocusReason);
    }
    if (m_nHighlight >= NameCount())
        m_nHighlight = -1;
    std::erase_if(m_selection, [this](int nIndex) { return nIndex >= NameCount(); });
    // Fewer names may leave fewer pages.
    m_nPage = m_nHighlight >= 0 ? GridPageOf(m_nHighlight)
                                : std::min(m_nPage, std::max(PageCount() - 1, 0));
    update();
    Q_EMIT pageChanged(m_nPage);
    Q_EMIT selectionChanged();
    NotifyGridChanged(this);
}

void CTavrelView::InvalidateRect(const QRect& rect)
{
    update(rect);
}

void CTavrelView::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    m_bPaintingScreen = true;
    OnDraw(painter, size(), pEvent->rect());
    m_bPaintingScreen = false;
}

void CTavrelView::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint point = pEvent->position().toPoint();
    if (m_nPressCell >= 0 && (pEvent->buttons() & Qt::LeftButton) &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
    {
        StartDrag();
        return;
    }
    OnMouseMove(pEvent->buttons(), point);
    QWidget::mouseMoveEvent(pEvent);
}

void CTavrelView::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::RightButton)
        OnRButtonDown(pEvent->position().toPoint());
    if (pEvent->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(pEvent);
        return;
    }
    const QPoint point = pEvent->position().toPoint();
    const Qt::KeyboardModifiers modifiers = pEvent->modifiers();
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))
    {
        // Selecting: Shift extends from the anchor, Ctrl adds or takes out one cell.
        HighlightCellAt(point);
        if (m_nHighlight == -1)
            return;
        if (modifiers & Qt::ShiftModifier)
            MoveCurrentCell(m_nHighlight, true);
        else
            ToggleSelected(m_nHighlight);
        return;
    }
    // A click edits on release; moving far enough first drags the cell instead.
    HighlightCellAt(point);
    m_nPressCell = m_nHighlight;
    m_pressPoint = point;
    if (m_nPressCell == -1)
        OnLButtonDown(pEvent->buttons(), point);
}

void CTavrelView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton || m_nPressCell < 0)
    {
        QWidget::mouseReleaseEvent(pEvent);
        return;
    }
    m_nPressCell = -1;
    OnLButtonDown(pEvent->buttons(), m_pressPoint);
}
