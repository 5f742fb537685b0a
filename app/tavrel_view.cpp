#include "app/tavrel_view.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <span>
#include <vector>

#include "app/arrangement_dlg.h"
#include "app/tavrel_doc.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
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
    return font;
}

} // namespace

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

int GridFontHeight(int nCellWidth)
{
    return nCellWidth * kFontHeightPerCellWidth / 100;
}

int GridFontPixelSize(const QFont& base, int nLineHeight)
{
    if (nLineHeight <= 0)
        return 0;
    // Every size measured is a font engine loaded, which the first paint waits for. A line is
    // close to proportional to the pixel size, so the base font's own line (its engine is
    // loaded already when it is the application's font) gives a size a step or two from the
    // answer; steps from there find the largest size whose line fits.
    const QFontMetrics baseMetrics(base);
    int nReference = QFontInfo(base).pixelSize();
    int nReferenceLine = baseMetrics.ascent() + baseMetrics.descent();
    if (nReference <= 0 || nReferenceLine <= 0)
    {
        nReference = std::min(nLineHeight, kMaxFontPixelSize);
        nReferenceLine = LineHeight(base, nReference);
    }
    const long long nGuess = nReferenceLine > 0
                           ? static_cast<long long>(nLineHeight) * nReference / nReferenceLine
                           : 1;
    int nSize = static_cast<int>(std::clamp(nGuess, 1LL, static_cast<long long>(kMaxFontPixelSize)));
    while (nSize > 1 && LineHeight(base, nSize) > nLineHeight)
        --nSize;
    while (nSize < kMaxFontPixelSize && LineHeight(base, nSize + 1) <= nLineHeight)
        ++nSize;
    return nSize;
}

QFont GridFont(int nCellWidth)
{
    QFont font = BaseCellFont();
    if (const int nLineHeight = GridFontHeight(nCellWidth); nLineHeight > 0)
        font.setPixelSize(GridFontPixelSize(font, nLineHeight));
    return font;
}

CTavrelView::CTavrelView(CTavrelDoc* pDocument, QWidget* pParent)
    : QWidget(pParent),
      m_nHighlight(-1),
      m_nCellWidth(kInitialCellWidth),
      m_nCellHeight(kInitialCellHeight),
      m_pDocument(pDocument),
      m_nFontCellWidth(-1)
{
    setMouseTracking(true);
    setAutoFillBackground(true);
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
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

CellRect CTavrelView::GetCellRect(int nIndex) const
{
    return GridCellRect(nIndex, m_nCellWidth, m_nCellHeight);
}

void CTavrelView::HighlightCellAt(QPoint point)
{
    SetHighlight(GridCellAt(point, NameCount(), m_nCellWidth, m_nCellHeight));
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
    if (nIndex < 0 || nIndex >= NameCount())
        return;
    m_nHighlight = nIndex;
    InvalidateRect(GetCellRect(nIndex).ToQRect());
}

const QFont& CTavrelView::CellFont()
{
    const QFont base = BaseCellFont();
    if (m_nFontCellWidth != m_nCellWidth || base != m_fontCellsBase)
    {
        m_fontCells = GridFont(m_nCellWidth);
        m_fontCellsBase = base;
        m_nFontCellWidth = m_nCellWidth;
    }
    return m_fontCells;
}

void CTavrelView::OnDraw(QPainter& painter, QSize clientSize, const QRect& dirty)
{
    Paint(painter, clientSize, dirty, m_nHighlight);
}

void CTavrelView::OnPrint(QPainter& painter, QSize clientSize)
{
    Paint(painter, clientSize, QRect(), -1);
}

void CTavrelView::Paint(QPainter& painter, QSize clientSize, const QRect& dirty, int nHighlight)
{
    m_nCellWidth = GridCellWidth(clientSize.width());
    m_nCellHeight = GridCellHeight(clientSize.height());

    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(CellFont());
    painter.setPen(kNameColour);
    const int nCount = NameCount();
    for (int i = 0; i < nCount; ++i)
    {
        const QRect rect = GetCellRect(i).ToQRect();
        // Cells outside the area being repainted would be clipped away anyway.
        if (!dirty.isNull() && !dirty.intersects(rect))
            continue;
        painter.fillRect(rect, i == nHighlight ? kHighlightColour : kCellColour);
        painter.drawText(rect, kNameFlags, QString::fromLatin1(m_pDocument->m_strNames[i]));
    }
    painter.restore();
}

void CTavrelView::OnMouseMove(Qt::MouseButtons, QPoint point)
{
    HighlightCellAt(point);
}

void CTavrelView::OnLButtonDown(Qt::MouseButtons, QPoint point)
{
    HighlightCellAt(point);
    if (m_nHighlight == -1 || m_pDocument == nullptr)
        return;
    CArrangementFile* pBank = m_pDocument->m_pArrangementFile;
    if (pBank == nullptr)
        return;
    // The modal dialog keeps the pointer away from the view, but the index is kept apart so
    // that the record goes back exactly where it came from.
    const int nIndex = m_nHighlight;
    if (!pBank->Load(nIndex))
        return;
    CArrangementRecord* pRecord = pBank->GetRecord();
    if (pRecord == nullptr)
        return;
    // The dialog edits the bank's record object; what it held before is kept apart, so that
    // the store can tell a change made meanwhile by another program from the user's own.
    const std::span<unsigned char> abRecord = RecordBytes(*pRecord);
    const std::vector<unsigned char> abLoaded(abRecord.begin(), abRecord.end());
    int nResult = 0;
    {
        CArrangementDlg dialog(pRecord, this);
        m_pDocument->SetEditing(true);
        nResult = dialog.DoModal();
        m_pDocument->SetEditing(false);
    }
    if (nResult != tavrel::res::kIdOk)
        return;
    const std::vector<unsigned char> abNew(abRecord.begin(), abRecord.end());
    if (m_pDocument->StoreEditedRecord(nIndex, abLoaded, abNew) == CTavrelDoc::StoreOutcome::kStored)
        InvalidateRect(GetCellRect(nIndex).ToQRect());
    else
        update(); // the bank may have been opened again: every name may differ
}

void CTavrelView::OnUpdate(DocumentView*)
{
    m_nHighlight = -1;
    update();
}

void CTavrelView::InvalidateRect(const QRect& rect)
{
    update(rect);
}

void CTavrelView::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    OnDraw(painter, size(), pEvent->rect());
}

void CTavrelView::mouseMoveEvent(QMouseEvent* pEvent)
{
    OnMouseMove(pEvent->buttons(), pEvent->position().toPoint());
    QWidget::mouseMoveEvent(pEvent);
}

void CTavrelView::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(pEvent);
        return;
    }
    OnLButtonDown(pEvent->buttons(), pEvent->position().toPoint());
}
