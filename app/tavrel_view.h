#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/document_base.h"

class CTavrelDoc;
class QPainter;

// The grid's geometry, as plain arithmetic: cells eight to a row, each keeping a 2-pixel strip
// free at its left and top. Rectangles exclude their right and bottom edges.
struct CellRect
{
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;

    bool Contains(QPoint point) const;
    // The same rectangle as Qt spells it (left, top, width, height).
    QRect ToQRect() const;
    bool operator==(const CellRect&) const = default;
};

constexpr int kGridColumns = 8;
constexpr int kCellGap = 2;
constexpr int kMaxCellHeight = 30;

// Cell nIndex (0 or more) for the given cell sizes; no range check.
CellRect GridCellRect(int nIndex, int nCellWidth, int nCellHeight);
// Index of the first of nCount cells that contains point, or -1 (always for nCount <= 0).
int GridCellAt(QPoint point, int nCount, int nCellWidth, int nCellHeight);
// Cell sizes for a client area: an eighth of its width, and an eighth of its height but at
// most 30; both truncated.
int GridCellWidth(int nClientWidth);
int GridCellHeight(int nClientHeight);
// Pixel height of the names' font for a cell width; 0 asks for the default size.
int GridFontHeight(int nCellWidth);

// The one view: the document's names as a grid, the cell under the pointer in red, and a click
// on a cell edits that arrangement through the properties dialog and stores it in place.
class CTavrelView : public QWidget, public DocumentView
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the view.
    explicit CTavrelView(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~CTavrelView() override;

    CTavrelDoc* GetDocument() const;

    // Rectangle of cell nIndex for the cell sizes of the last paint.
    CellRect GetCellRect(int nIndex) const;
    // Highlights the cell that contains point, or none.
    void HighlightCellAt(QPoint point);
    // Makes cell nIndex the highlighted one (-1 or an index not below the name count: none) and
    // repaints only the cell that lost and the cell that gained the highlight.
    void SetHighlight(int nIndex);

    // Paints the grid with painter for a view whose on-screen client area is clientSize; the
    // cell sizes follow from clientSize. Serves the screen and any other device (a printer's
    // painter scaled by its caller). Paints only the cells; the rest keeps its background.
    // With a dirty rectangle (client coordinates), cells outside it are passed over; a null
    // rectangle paints them all.
    void OnDraw(QPainter& painter, QSize clientSize, const QRect& dirty = QRect());
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point);
    // The edit flow: load the record of the cell under point, run "Arrangement properties" on
    // it, and on OK store it in place through the document (which asks when another program
    // changed the record or replaced the bank meanwhile) and show the stored name.
    void OnLButtonDown(Qt::MouseButtons buttons, QPoint point);

    void OnUpdate(DocumentView* pSender) override;

    // Highlighted cell, or -1.
    int m_nHighlight;
    // Cell sizes from the last paint (100 by 30 before the first).
    int m_nCellWidth;
    int m_nCellHeight;

protected:
    // Asks for a repaint of rect; the one way the view invalidates part of itself.
    virtual void InvalidateRect(const QRect& rect);

    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    int NameCount() const;

    CTavrelDoc* m_pDocument;
};
