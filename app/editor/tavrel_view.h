// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <set>
#include <string>

#include "app/editor/document_base.h"

class BankEditHistory;
class CTavrelDoc;
class QAction;
class QPainter;
class QTimer;
struct ArrangementClip;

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
// The grid shows its cells a page at a time: eight rows of eight, records 0 to 63 on page 0,
// 64 to 127 on page 1 and so on.
constexpr int kPageCells = kGridColumns * kGridColumns;

// Cell nIndex (0 or more) for the given cell sizes; no range check.
CellRect GridCellRect(int nIndex, int nCellWidth, int nCellHeight);
// Index of the first of nCount cells that contains point, or -1 (always for nCount <= 0).
int GridCellAt(QPoint point, int nCount, int nCellWidth, int nCellHeight);
// Cell sizes for a client area: an eighth of its width, and an eighth of its height but at
// most 30; both truncated.
int GridCellWidth(int nClientWidth);
int GridCellHeight(int nClientHeight);
// Pages for nCount cells (0 for none), the page of cell nIndex, and the rows of the fullest
// page (8 from 57 cells on).
int GridPageCount(int nCount);
int GridPageOf(int nIndex);
int GridPageRows(int nCount);
// Line height (ascent plus descent) of the names' font for a cell width, in pixels; 0 asks
// for the default size.
int GridFontHeight(int nCellWidth);
// The pixel size that gives base a line height (ascent plus descent) of nLineHeight: the
// largest size whose line height is not above it, or 1 when every size is taller. 0 for
// nLineHeight 0 or less. Measures the font; assumes taller sizes never give shorter lines.
int GridFontPixelSize(const QFont& base, int nLineHeight);
// The names' font for a cell width: the desktop's default face at normal weight, sized by
// GridFontPixelSize for GridFontHeight, but never smaller than the application's font (its
// size also for a height of 0), so that names stay readable in narrow cells. Given a cell
// height, its line is also no taller than the cell holds inside its gaps (down to the
// application's font), so that wide but low cells do not cut the letters' tops and tails.
QFont GridFont(int nCellWidth, int nCellHeight = 0);
// The narrowest cell the window lets the grid have, and the lowest: room for ten average
// characters of the application's font (the longest name of a layout 131 bank), and for a line
// of it.
int GridMinimumCellWidth();
// The narrowest cell that the arrangement panel leaves the grid beside it: room for sixteen
// average characters of the application's font, the longest name of a layout 164 bank.
int GridReadableCellWidth();
int GridMinimumCellHeight();
// The cell a movement key (arrows, Home, End, Page Up, Page Down) makes current among nCount
// cells, from nCurrent (-1: none; an arrow then goes to the first cell of page nPage, the
// others act from it). The arrows go on across the pages: Right from the last cell of a page
// and Down from its last row go to the next page. Home and End go to the first and the last
// cell of all. Page Up and Page Down go to the first and the last row of the column on the
// page; from there, to the same place on the previous or the next page (its last row with
// this column, or its last cell, when that page is shorter). -1 for another key or no cells.
int GridKeyTarget(int nKey, int nCurrent, int nCount, int nPage = 0);
// The cell that Ctrl+Shift with an arrow key swaps nCurrent with: its neighbour that way
// among nCount cells, or -1 (no such neighbour, another key, no current cell).
int GridSwapTarget(int nKey, int nCurrent, int nCount);

// The one view: the document's names as a grid, the cell under the pointer in red, and a click
// on a cell edits that arrangement through the properties dialog and stores it in place.
// The red cell is also the keyboard's current cell; Shift and Ctrl select several cells,
// which Copy, Paste and dragging act on. The grid shows one page of 64 cells; the current
// cell is always on the page shown, and making a cell of another page current turns the page.
class CTavrelView : public QWidget, public DocumentView
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the view.
    explicit CTavrelView(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~CTavrelView() override;

    CTavrelDoc* GetDocument() const;

    // Rectangle of cell nIndex for the cell sizes of the last paint, on the page shown; an
    // empty rectangle (0, 0, 0, 0) for a cell of another page.
    CellRect GetCellRect(int nIndex) const;
    // The cell of the page shown that contains point, or -1.
    int CellAt(QPoint point) const;
    // Highlights the cell that contains point, or none.
    void HighlightCellAt(QPoint point);
    // Makes cell nIndex the highlighted one (-1 or an index not below the name count: none) and
    // repaints only the cell that lost and the cell that gained the highlight; a cell of
    // another page turns the page first, which repaints the whole grid.
    void SetHighlight(int nIndex);

    // The page shown (0 when there are no cells) and the number of pages (0 for none).
    int CurrentPage() const { return m_nPage; }
    int PageCount() const;
    // Shows page nPage (limited to the pages there are); the current cell, when it is on
    // another page, is no longer current.
    void ShowPage(int nPage);
    // View > Next Page and Previous Page: shows the page nStep pages on and takes the current
    // cell along to the same place there (the last cell of a shorter page). 0: no such page.
    int TurnPage(int nStep);

    // Paints the page shown with painter for a view whose on-screen client area is clientSize;
    // the cell sizes follow from clientSize. Serves the screen and any other device (a
    // printer's painter scaled by its caller). Paints only the cells; the rest keeps its
    // background. With a dirty rectangle (client coordinates), cells outside it are passed
    // over; a null rectangle paints them all.
    // Names are drawn as stored (no mnemonic marks) and in black, whatever the palette.
    void OnDraw(QPainter& painter, QSize clientSize, const QRect& dirty = QRect());
    // A printed sheet: page nPage (-1: the page shown) as OnDraw paints it, without the
    // highlight, which belongs to the pointer, not to the bank.
    void OnPrint(QPainter& painter, QSize clientSize, int nPage = -1);
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point);
    // The edit flow: load the record of the cell under point, run "Arrangement properties" on
    // it, and on OK store it in place through the document (which asks when another program
    // changed the record or replaced the bank meanwhile) and show the stored name.
    void OnLButtonDown(Qt::MouseButtons buttons, QPoint point);

    // The document changed as a whole (a bank opened, a new document): the highlight, which
    // named a cell of the old names, is cleared and everything is repainted.
    void OnUpdate(DocumentView* pSender) override;

    // The history that records and undoes what this view stores; not owned, may be null.
    void SetHistory(BankEditHistory* pHistory) { m_pHistory = pHistory; }
    BankEditHistory* GetHistory() const { return m_pHistory; }

    // The edit flow on cell nIndex, as a click on it runs it.
    void EditRecord(int nIndex);
    // Properties... (the context menu, Alt+Enter): the edit flow on the current cell.
    int OnEditProperties();
    int CanEditProperties() const;
    // Makes nIndex current (as SetHighlight) and, with bExtend, selects the cells from the
    // anchor to it; without, the selection is cleared and nIndex becomes the anchor.
    void MoveCurrentCell(int nIndex, bool bExtend);
    // Adds nIndex to the selection or takes it out (Ctrl with a click).
    void ToggleSelected(int nIndex);
    // A right click: the cell under point becomes current, and the only one the context
    // menu's commands act on unless it is selected.
    void OnRButtonDown(QPoint point);
    // Where the context menu opens for a request of the given kind at point: a click's point,
    // or for the keyboard (the Menu key, Shift+F10) the middle of the current cell (the
    // view's top left corner without one). View coordinates.
    QPoint ContextMenuPoint(bool bKeyboard, QPoint point) const;
    // What the edit commands act on: the selected cells in ascending order, or the current
    // cell alone when none is selected; empty when there is neither.
    std::set<int> SelectedCells() const;
    // Cells selected explicitly (drawn as selected).
    const std::set<int>& ExplicitSelection() const { return m_selection; }

    // The edit commands. Each returns 1 when it did its work; 0 when it could not act (and has
    // told the user why when something was refused).
    int CanCopy() const;
    int CanPaste() const;
    int OnEditCopy();
    int OnEditPaste();
    int OnEditSelectAll();
    // Swaps records nFirst and nSecond in the file, all or nothing, as one step of the history;
    // nSecond becomes the current cell. Dragging a cell onto another and Ctrl+Shift with an
    // arrow key both come here.
    int SwapRecords(int nFirst, int nSecond);
    // Moves record nFrom to nTo, the records between shifting by one, as one step of the
    // history ("Move of Swing Jazz"); nTo becomes current and the status bar says what shifted.
    // A drag with Alt and Alt+Shift with an arrow key come here.
    int MoveRecord(int nFrom, int nTo);
    // Insert Copy: copies of the selected records (or the current one) go in after the last of
    // them; Delete: the selected records (or the current one) go, those after moving up. Each
    // one step of the history, with a status-bar note of what shifted.
    int CanChangeCount() const;
    int OnInsertCopy();
    int OnDeleteRecords();
    // Writes clip's records over the cells from nTarget on, all or nothing, as one step named
    // strText. Refused with the reason for another layout or running past the last record.
    int PasteClip(const ArrangementClip& clip, int nTarget, const QString& strText);
    // The bank then holds the records of order (indices of the records as they are now), with
    // added inserted at nAddAt, through the document's Reshape path, as one step strStep; the
    // note goes to the status bar and nCurrent becomes current. 0 when nothing changed or the
    // write was refused (the user has been told why).
    int ReshapeRecords(const QString& strStep, const std::vector<int>& order,
                       const std::vector<std::vector<unsigned char>>& added, int nAddAt,
                       const QString& strNote, int nCurrent);
    // The records of cells as the clipboard carries them; 0 when one cannot be read.
    int MakeClip(const std::set<int>& cells, ArrangementClip& clip);

    // Highlighted cell, or -1.
    int m_nHighlight;
    // Cell sizes from the last paint (100 by 30 before the first).
    int m_nCellWidth;
    int m_nCellHeight;

Q_SIGNALS:
    // The current (red) cell changed; -1 when there is none.
    void currentCellChanged(int nIndex);
    // Another page is shown, or the number of pages changed.
    void pageChanged(int nPage);
    // The selection or what the edit commands can do changed.
    void selectionChanged();

protected:
    // Asks for a repaint of rect; the one way the view invalidates part of itself.
    virtual void InvalidateRect(const QRect& rect);

    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    // Runs the context menu of actions at globalPoint.
    virtual void ExecContextMenu(const QList<QAction*>& actions, QPoint globalPoint);

public:
    // A drop of our own records at point: onto another cell of this view without Ctrl and with
    // one record, a swap; otherwise a copy onto the cell. 1 when something was written.
    int DropClip(const ArrangementClip& clip, QPoint point, bool bFromThisView, bool bCopy);
    // While something is dragged over the view: the page edge that point is on, which turns
    // the page when the drag reaches it (-1 the top edge, the previous page; 1 the bottom edge
    // and below the grid, the next page; 0 neither).
    int DragEdgeAt(QPoint point) const;
    // The drag reached point: turns the page when point is on an edge it was not on before,
    // and keeps turning it while the drag rests there. 1 when the page was turned now.
    int DragMovedTo(QPoint point);
    // The drag left the view or ended.
    void DragEnded();

private:
    int NameCount() const;
    int FirstOnPage() const { return m_nPage * kPageCells; }
    int CellsOnPage() const;
    void Paint(QPainter& painter, QSize clientSize, const QRect& dirty, int nHighlight, int nPage);
    // The names' font for m_nCellWidth, made again only when the width or the desktop's
    // default font changes.
    const QFont& CellFont();
    // Draws slot nSlot's name centred in rect, as drawText with the grid's flags would, from
    // a layout kept for the slot until its name, the font or the cell's size changes.
    void DrawCellName(QPainter& painter, int nSlot, const QRect& rect, const QString& strName);

    void DrawSelection(QPainter& painter, int nIndex, const QRect& rect) const;
    void SetSelection(std::set<int> selection);
    void StartDrag();
    void AnnounceFocus();
    // Shows the page nStep pages on for a drag, leaving the current cell to the pointer. 0: no
    // such page.
    int TurnPageForDrag(int nStep);

    CTavrelDoc* m_pDocument;
    QFont m_fontCells;
    QFont m_fontCellsBase;
    int m_nFontCellWidth;
    int m_nFontCellHeight = -1;
    struct NameLayouts;
    std::unique_ptr<NameLayouts> m_pNameLayouts;
    BankEditHistory* m_pHistory = nullptr;
    std::set<int> m_selection;
    int m_nAnchor = -1;
    // A left press that may become a click or a drag.
    int m_nPressCell = -1;
    QPoint m_pressPoint;
    bool m_bPaintingScreen = false;
    // OnPrint is painting: each cell shows the arrangement's number before its name.
    bool m_bPrinting = false;
    std::string m_strShownBank;
    int m_nPage = 0;
    // The page edge a drag is on (DragEdgeAt), and what turns the page again while it stays.
    int m_nDragEdge = 0;
    QTimer* m_pDragEdgeTimer = nullptr;
};
