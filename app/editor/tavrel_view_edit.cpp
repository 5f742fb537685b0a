// SPDX-License-Identifier: GPL-3.0-or-later
// The grid as a librarian: the keyboard's current cell, the selection, Copy, Paste, Select All,
// swapping and copying by drag and drop.

#include "app/editor/tavrel_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUndoCommand>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/grid_accessible.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/bank_writer.h"

namespace
{

// Tests only for the presence of the format, not whether the data can be read. A null pMime counts
// as no records, so callers may hand over whatever the clipboard or a drag gives them.
bool HoldsOwnRecords(const QMimeData* pMime)
{
    return pMime != nullptr && pMime->hasFormat(QLatin1String(kArrangementMimeType));
}

using BankRecords = std::vector<std::vector<unsigned char>>;

// A change of the bank's records and their number, as one step: undo writes the records as
// they were, redo as the step left them, each through the document's Reshape path, refused
// (and dropped from the stack) when another program changed the bank since.
class ReshapeStep : public QUndoCommand
{
public:
    // Built after the change has been written, so the path taken from the document here is that of
    // the bank the change was made in. Both sets are whole copies of the bank's records, not
    // differences, which lets one class serve moves, insertions and deletions alike.
    ReshapeStep(CTavrelDoc* pDocument, const QString& strText, BankRecords before,
                BankRecords after)
        : QUndoCommand(strText), m_pDocument(pDocument), m_strBank(pDocument->GetBankPath()),
          m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void undo() override { Move(false); }
    void redo() override
    {
        // push() calls redo(); the change is in the file already.
        if (m_bFirst)
        {
            m_bFirst = false;
            return;
        }
        Move(true);
    }

private:
    // Shared by undo and redo; bForward picks which set is written and which is expected. Any
    // refusal marks the step obsolete, and QUndoStack then deletes it instead of keeping a step
    // that no longer fits the file.
    void Move(bool bForward)
    {
        // The words every undo and redo of the Edit menu uses.
        const std::string strAction =
            (bForward ? QCoreApplication::translate("BankHistory", "redo %1")
                      : QCoreApplication::translate("BankHistory", "undo %1"))
                .arg(text())
                .toLocal8Bit()
                .toStdString();
        // The stored records belong to one bank file. Without this check, an undo after opening
        // another bank would offer that bank the records of the first.
        if (m_pDocument->GetBankPath() != m_strBank)
        {
            ShowMessage(
                LocalArgs(LocalText("BankHistory",
                                    "Cannot %1: it was made in %2, which is no longer the open "
                                    "bank. It is removed from the Edit menu."),
                          {strAction, m_strBank}));
            setObsolete(true);
            return;
        }
        // The records to write come first, then those the bank should hold now. For an undo that
        // is m_before, then m_after.
        if (!m_pDocument->ReshapeEdit(strAction, bForward ? m_after : m_before,
                                      bForward ? m_before : m_after))
            setObsolete(true);
    }

    // Not owned; the document must outlive the undo stack that holds this step.
    CTavrelDoc* m_pDocument;
    std::string m_strBank;
    BankRecords m_before;
    BankRecords m_after;
    // True until push() has made its own call of redo(). From then on, each redo really writes.
    bool m_bFirst = true;
};

// Gives a name to show for raw record bytes, with surrounding blanks trimmed. Bytes that make no
// record, a name that cannot be got and a blank name all fall back to the index, so record 5
// becomes "arrangement 5" and the text is never empty.
QString NameOfRecord(const std::vector<unsigned char>& abBytes, int nIndex)
{
    QString strName;
    if (const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abBytes))
    {
        char szName[tavrel::format::kNameBufferSize] = {};
        if (pRecord->GetName(szName))
            strName = QString::fromLatin1(szName).trimmed();
    }
    return strName.isEmpty() ? QStringLiteral("arrangement %1").arg(nIndex) : strName;
}

// Both ends are included and may come in either order: Range(5, 2) and Range(2, 5) both give 2, 3,
// 4 and 5. This lets a selection extend backwards from its anchor.
std::set<int> Range(int nFirst, int nLast)
{
    std::set<int> cells;
    for (int i = std::min(nFirst, nLast); i <= std::max(nFirst, nLast); ++i)
        cells.insert(i);
    return cells;
}

} // namespace

// The one place that replaces the selection with repaint and notification. An equal set returns
// early, so nothing is repainted or announced for it.
void CTavrelView::SetSelection(std::set<int> selection)
{
    if (selection == m_selection)
        return;
    // The old cells are invalidated before the assignment and the new ones after it, so that cells
    // which lose the mark are redrawn as well as those which gain it. Cells of another page have
    // an empty rectangle here.
    for (int nIndex : m_selection)
        InvalidateRect(GetCellRect(nIndex).ToQRect());
    m_selection = std::move(selection);
    for (int nIndex : m_selection)
        InvalidateRect(GetCellRect(nIndex).ToQRect());
    NotifyGridSelection(this);
    Q_EMIT selectionChanged();
}

void CTavrelView::MoveCurrentCell(int nIndex, bool bExtend)
{
    if (nIndex < 0 || nIndex >= NameCount())
        return;
    // Read before SetHighlight overwrites it: it may have to serve as the anchor below.
    const int nFrom = m_nHighlight;
    SetHighlight(nIndex);
    if (bExtend)
    {
        // An anchor can be missing, or lie past the end after the bank has shrunk. The cell that
        // was current then takes its place: with cell 3 current and no anchor, Shift with a move
        // to 6 selects 3 to 6. With no current cell either, the target is its own anchor.
        if (m_nAnchor < 0 || m_nAnchor >= NameCount())
            m_nAnchor = nFrom >= 0 ? nFrom : nIndex;
        SetSelection(Range(m_nAnchor, nIndex));
    }
    else
    {
        m_nAnchor = nIndex;
        SetSelection({});
    }
    // The current cell drawn over a selected one changes its look.
    InvalidateRect(GetCellRect(nIndex).ToQRect());
    // Sent even when SetSelection found nothing to change, because what the edit commands act on
    // follows the current cell too. Listeners can therefore hear the signal twice for one move.
    Q_EMIT selectionChanged();
}

void CTavrelView::ToggleSelected(int nIndex)
{
    if (nIndex < 0 || nIndex >= NameCount())
        return;
    // Works on a copy, so that SetSelection can compare the new set with the old one and repaint
    // both.
    std::set<int> selection = m_selection;
    // The first Ctrl click keeps the cell that was current until then.
    if (selection.empty() && m_nAnchor >= 0 && m_nAnchor < NameCount() && m_nAnchor != nIndex)
        selection.insert(m_nAnchor);
    // erase() returns the number of cells removed, so 0 means that the cell was not selected and
    // has to be added. With anchor 2 and nothing selected, a toggle of 5 gives 2 and 5; another
    // toggle of 5 leaves 2.
    if (!selection.erase(nIndex))
        selection.insert(nIndex);
    m_nAnchor = nIndex;
    SetHighlight(nIndex);
    SetSelection(std::move(selection));
}

// An explicit selection wins even when the current cell lies outside it. The result is a copy, so
// a command can go on using it while it changes the selection or the bank.
std::set<int> CTavrelView::SelectedCells() const
{
    if (!m_selection.empty())
        return m_selection;
    if (m_nHighlight >= 0 && m_nHighlight < NameCount())
        return {m_nHighlight};
    return {};
}

void CTavrelView::OnRButtonDown(QPoint point)
{
    // The Edit commands of the context menu act on the cell under the pointer, and on the
    // selection when that cell is in it.
    HighlightCellAt(point);
    // A cell inside the selection leaves the selection alone, so a menu command can act on all of
    // it. Elsewhere the old selection is dropped, or the command would act on cells away from the
    // pointer.
    if (m_nHighlight >= 0 && !m_selection.contains(m_nHighlight))
        MoveCurrentCell(m_nHighlight, false);
}

QPoint CTavrelView::ContextMenuPoint(bool bKeyboard, QPoint point) const
{
    if (!bKeyboard)
        return point;
    if (m_nHighlight >= 0 && m_nHighlight < NameCount())
        return GetCellRect(m_nHighlight).ToQRect().center();
    return QPoint(0, 0);
}

void CTavrelView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const QList<QAction*> menu = actions();
    // Without actions there is no menu to show; ignoring the event lets Qt offer it to the parent
    // widget.
    if (menu.isEmpty())
    {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
    // A right click made the cell under the pointer current as it was pressed; the keyboard's
    // menu is about the current cell.
    const bool bKeyboard = pEvent->reason() == QContextMenuEvent::Keyboard;
    ExecContextMenu(menu, mapToGlobal(ContextMenuPoint(bKeyboard, pEvent->pos())));
}

void CTavrelView::ExecContextMenu(const QList<QAction*>& menu, QPoint globalPoint)
{
    QMenu::exec(menu, globalPoint, nullptr, this);
}

int CTavrelView::CanEditProperties() const
{
    return m_pDocument != nullptr && m_pDocument->m_pArrangementFile != nullptr &&
           m_nHighlight >= 0 && m_nHighlight < NameCount();
}

int CTavrelView::OnEditProperties()
{
    if (!CanEditProperties())
        return 0;
    EditRecord(m_nHighlight);
    return 1;
}

void CTavrelView::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // Qt sets KeypadModifier for keys of the numeric keypad. It is removed so that the keypad's
    // Enter and arrows compare equal to the unmodified keys below.
    const Qt::KeyboardModifiers modifiers = pEvent->modifiers() & ~Qt::KeypadModifier;
    if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter || nKey == Qt::Key_Space) &&
        modifiers == Qt::NoModifier)
    {
        if (m_nHighlight >= 0)
        {
            // Clears the selection first and makes this cell the anchor, so that what is selected
            // agrees with the one record being edited.
            MoveCurrentCell(m_nHighlight, false);
            EditRecord(m_nHighlight);
        }
        return;
    }
    // The keys below act only when the grid itself has the focus, not when a child (Find's
    // field) left them alone: a key meant for the field must never move an arrangement.
    const bool bOwnKey = hasFocus();
    // The keyboard's menu keys. The X11 platform turns the Menu key into a context menu event
    // of its own before the key arrives, and the key then goes to the open menu.
    if (bOwnKey && ((nKey == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                    (nKey == Qt::Key_F10 && modifiers == Qt::ShiftModifier)))
    {
        // The menu keys bring no position of their own, so the point comes from the current cell.
        // The event is built by hand and given to the same handler that serves right clicks.
        const QPoint point = ContextMenuPoint(true, QPoint());
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, point, mapToGlobal(point), modifiers);
        contextMenuEvent(&menu);
        return;
    }
    // Alt+Shift with an arrow moves the current arrangement there, the others shifting along.
    if (modifiers == (Qt::AltModifier | Qt::ShiftModifier) &&
        (nKey == Qt::Key_Left || nKey == Qt::Key_Right || nKey == Qt::Key_Up ||
         nKey == Qt::Key_Down))
    {
        pEvent->accept();
        if (m_nHighlight >= 0)
            if (const int nTarget = GridSwapTarget(nKey, m_nHighlight, NameCount()); nTarget >= 0)
                MoveRecord(m_nHighlight, nTarget);
        return;
    }
    // Ctrl+Shift with an arrow moves the current arrangement by swapping it with its neighbour.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
        (nKey == Qt::Key_Left || nKey == Qt::Key_Right || nKey == Qt::Key_Up ||
         nKey == Qt::Key_Down))
    {
        if (!bOwnKey)
        {
            QWidget::keyPressEvent(pEvent);
            return;
        }
        // GridSwapTarget gives -1 without a current cell or without a neighbour that way. The key
        // then counts as handled and nothing moves.
        if (const int nNeighbour = GridSwapTarget(nKey, m_nHighlight, NameCount()); nNeighbour >= 0)
            SwapRecords(m_nHighlight, nNeighbour);
        return;
    }
    const int nTarget = GridKeyTarget(nKey, m_nHighlight, NameCount(), m_nPage);
    // Shift is the one modifier allowed with a movement key, as it extends the selection. Other
    // combinations and other keys go to the base class, which leaves them for the parent widget.
    if (nTarget < 0 || (modifiers & ~Qt::ShiftModifier) != Qt::NoModifier)
    {
        QWidget::keyPressEvent(pEvent);
        return;
    }
    MoveCurrentCell(nTarget, (modifiers & Qt::ShiftModifier) != 0);
}

void CTavrelView::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    AnnounceFocus();
}

void CTavrelView::AnnounceFocus()
{
    // Assistive tools should hear of the current cell only while the grid has the keyboard focus;
    // otherwise a highlight that follows the pointer would seem to move the focus.
    if (hasFocus())
        NotifyGridFocus(this, m_nHighlight);
}

int CTavrelView::CanCopy() const
{
    return m_pDocument != nullptr && m_pDocument->m_pArrangementFile != nullptr &&
           !SelectedCells().empty();
}

// Checks the kind of the clipboard's data, not its contents. A clip of another layout or one too
// long for the target still passes here and is refused by PasteClip with a reason.
int CTavrelView::CanPaste() const
{
    return m_pDocument != nullptr && m_pDocument->m_pArrangementFile != nullptr &&
           m_nHighlight >= 0 && m_nHighlight < NameCount() &&
           HoldsOwnRecords(QApplication::clipboard()->mimeData());
}

int CTavrelView::MakeClip(const std::set<int>& cells, ArrangementClip& clip)
{
    if (m_pDocument == nullptr || cells.empty())
        return 0;
    // The clip is built aside and handed over at the end, so the caller's clip stays as it was
    // when a record cannot be read. Records come in ascending order of index because cells is a
    // std::set.
    ArrangementClip made;
    made.nLayout = m_pDocument->RecordSize();
    made.strBank = m_pDocument->GetBankPath();
    for (int nIndex : cells)
    {
        ArrangementClip::Record record;
        record.nIndex = nIndex;
        WriteReport report;
        if (!m_pDocument->ReadRecordBytes(nIndex, record.abBytes, report))
        {
            ShowMessage(LocalArgs(LocalText("TavrelView", "Cannot copy. %1"), {report.strMessage}));
            return 0;
        }
        made.records.push_back(std::move(record));
    }
    clip = std::move(made);
    return 1;
}

int CTavrelView::OnEditCopy()
{
    ArrangementClip clip;
    if (!CanCopy() || !MakeClip(SelectedCells(), clip))
        return 0;
    QApplication::clipboard()->setMimeData(MakeArrangementMimeData(clip));
    return 1;
}

int CTavrelView::OnEditPaste()
{
    ArrangementClip clip;
    if (m_nHighlight < 0 || !ReadArrangementMimeData(QApplication::clipboard()->mimeData(), clip))
        return 0;
    return PasteClip(clip, m_nHighlight, QStringLiteral("Paste"));
}

int CTavrelView::OnEditSelectAll()
{
    if (NameCount() <= 0)
        return 0;
    // Select All needs a current cell for the commands that depend on one, but it does not move an
    // existing one.
    if (m_nHighlight < 0)
        SetHighlight(0);
    SetSelection(Range(0, NameCount() - 1));
    return 1;
}

// Works in three stages: plan the writes, read the present bytes of each target, then store
// everything as one step. A failure in the first two returns before anything is handed to the
// history for writing.
int CTavrelView::PasteClip(const ArrangementClip& clip, int nTarget, const QString& strText)
{
    if (m_pDocument == nullptr || m_pDocument->m_pArrangementFile == nullptr)
        return 0;
    std::vector<PlannedWrite> writes;
    QString strReason;
    if (!PlanPaste(clip, nTarget, m_pDocument->RecordSize(), m_pDocument->RecordCount(), writes,
                   strReason))
    {
        ShowMessage(LocalArgs(LocalText("TavrelView", "Cannot %1. %2"),
                              {strText.toLower().toLocal8Bit().toStdString(),
                               strReason.toLocal8Bit().toStdString()}));
        return 0;
    }
    std::vector<RecordEdit> edits;
    for (PlannedWrite& write : writes)
    {
        RecordEdit edit;
        edit.nIndex = write.nIndex;
        edit.abAfter = std::move(write.abNew);
        WriteReport report;
        // The present bytes go into the step next to the new ones, as what an undo has to put
        // back.
        if (!m_pDocument->ReadRecordBytes(write.nIndex, edit.abBefore, report))
        {
            ShowMessage(
                LocalArgs(LocalText("TavrelView", "Cannot %1. %2"),
                          {strText.toLower().toLocal8Bit().toStdString(), report.strMessage}));
            return 0;
        }
        edits.push_back(std::move(edit));
    }
    // Without a history of the view's own, a temporary one does the storing. It goes away when the
    // function returns, so the paste then cannot be undone.
    BankEditHistory fallback(m_pDocument);
    BankEditHistory* pHistory = m_pHistory != nullptr ? m_pHistory : &fallback;
    if (!pHistory->Store(strText, std::move(edits)))
        return 0;
    // Only the byte vectors were moved out of writes, so its size still holds. Three records
    // pasted at 10 give nLast 12 and select 10 to 12; a single record selects nothing and just
    // becomes current.
    const int nLast = nTarget + static_cast<int>(writes.size()) - 1;
    SetHighlight(nTarget);
    m_nAnchor = nTarget;
    SetSelection(nLast > nTarget ? Range(nTarget, nLast) : std::set<int>());
    return 1;
}

int CTavrelView::SwapRecords(int nFirst, int nSecond)
{
    if (m_pDocument == nullptr || nFirst == nSecond || nFirst < 0 || nSecond < 0 ||
        nFirst >= NameCount() || nSecond >= NameCount())
        return 0;
    std::vector<unsigned char> abFirst;
    std::vector<unsigned char> abSecond;
    WriteReport report;
    // The second read is skipped when the first fails, so the report describes the read that went
    // wrong.
    if (!m_pDocument->ReadRecordBytes(nFirst, abFirst, report) ||
        !m_pDocument->ReadRecordBytes(nSecond, abSecond, report))
    {
        ShowMessage(LocalArgs(LocalText("TavrelView", "Cannot swap. %1"), {report.strMessage}));
        return 0;
    }
    BankEditHistory fallback(m_pDocument);
    BankEditHistory* pHistory = m_pHistory != nullptr ? m_pHistory : &fallback;
    // Both records go into one Store call, each with its old and its new bytes, so that a single
    // undo reverses the whole swap.
    if (!pHistory->Store(QStringLiteral("Swap"),
                         {{nFirst, abFirst, abSecond}, {nSecond, abSecond, abFirst}}))
        return 0;
    MoveCurrentCell(nSecond, false);
    return 1;
}

void CTavrelView::StartDrag()
{
    const int nCell = m_nPressCell;
    // Cleared before the drag starts, because exec() runs until the drag is over and the press
    // must not count as a click afterwards.
    m_nPressCell = -1;
    // The selection goes when the pressed cell is in it; otherwise the pressed cell alone.
    const std::set<int> cells = m_selection.contains(nCell) ? m_selection : std::set<int>{nCell};
    ArrangementClip clip;
    if (!MakeClip(cells, clip))
        return;
    auto* pDrag = new QDrag(this);
    pDrag->setMimeData(MakeArrangementMimeData(clip));
    // Move is the default action, which a drop reads as a swap within the view. Nothing is removed
    // here after exec(), whatever action it returns.
    pDrag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void CTavrelView::dragEnterEvent(QDragEnterEvent* pEvent)
{
    // Files go on to the main window, which opens them.
    if (!HoldsOwnRecords(pEvent->mimeData()) || NameCount() <= 0)
    {
        pEvent->ignore();
        return;
    }
    pEvent->acceptProposedAction();
}

int CTavrelView::DragEdgeAt(QPoint point) const
{
    // A strip a quarter of a cell high at the top and at the bottom of the grid, and the
    // blank below it.
    const int nStrip = std::max(3 * kCellGap, m_nCellHeight / 4);
    if (m_nPage > 0 && point.y() < nStrip)
        return -1;
    const int nBottom = m_nCellHeight * GridPageRows(CellsOnPage());
    if (m_nPage + 1 < PageCount() && point.y() >= nBottom - nStrip)
        return 1;
    return 0;
}

int CTavrelView::TurnPageForDrag(int nStep)
{
    const int nPage = m_nPage + nStep;
    if (nPage < 0 || nPage >= PageCount())
        return 0;
    ShowPage(nPage);
    return 1;
}

int CTavrelView::DragMovedTo(QPoint point)
{
    const int nEdge = DragEdgeAt(point);
    // While the pointer stays on the same edge, the timer alone turns further pages. Otherwise
    // each small movement there would turn another one.
    if (nEdge == m_nDragEdge)
        return 0;
    m_nDragEdge = nEdge;
    m_pDragEdgeTimer->stop();
    if (nEdge == 0 || !TurnPageForDrag(nEdge))
        return 0;
    // Resting on the edge turns on page after page.
    m_pDragEdgeTimer->start();
    return 1;
}

void CTavrelView::DragEnded()
{
    m_nDragEdge = 0;
    m_pDragEdgeTimer->stop();
}

void CTavrelView::dragLeaveEvent(QDragLeaveEvent* pEvent)
{
    DragEnded();
    QWidget::dragLeaveEvent(pEvent);
}

void CTavrelView::dragMoveEvent(QDragMoveEvent* pEvent)
{
    if (!HoldsOwnRecords(pEvent->mimeData()))
    {
        pEvent->ignore();
        return;
    }
    // The page turns before the highlight is set, since ShowPage drops a current cell of another
    // page and the cell under the pointer has to be looked up on the page now shown.
    DragMovedTo(pEvent->position().toPoint());
    HighlightCellAt(pEvent->position().toPoint());
    if (m_nHighlight < 0)
    {
        pEvent->ignore();
        return;
    }
    // Records from another view or program are always copied, as a swap needs both records in this
    // view's bank.
    const bool bCopy = (pEvent->modifiers() & Qt::ControlModifier) || pEvent->source() != this;
    if (bCopy && (pEvent->possibleActions() & Qt::CopyAction))
    {
        pEvent->setDropAction(Qt::CopyAction);
        pEvent->accept();
    }
    else
        pEvent->acceptProposedAction();
}

void CTavrelView::dropEvent(QDropEvent* pEvent)
{
    // The timer must stop here as well, or the page could turn while the drop is still being
    // carried out or a message is open.
    DragEnded();
    ArrangementClip clip;
    if (!ReadArrangementMimeData(pEvent->mimeData(), clip))
    {
        pEvent->ignore();
        return;
    }
    const bool bFromThisView = pEvent->source() == this;
    const bool bCopy = (pEvent->modifiers() & Qt::ControlModifier) != 0;
    // The source keeps its records either way.
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
    // Alt: the arrangement moves there and the others shift along.
    if (bFromThisView && !bCopy && (pEvent->modifiers() & Qt::AltModifier) &&
        clip.records.size() == 1)
    {
        // Sets the current cell from the drop point, which then serves as the destination. A drop
        // outside the cells leaves it at -1 and nothing moves.
        HighlightCellAt(pEvent->position().toPoint());
        if (m_nHighlight >= 0)
            MoveRecord(clip.records.front().nIndex, m_nHighlight);
        return;
    }
    DropClip(clip, pEvent->position().toPoint(), bFromThisView, bCopy);
}

int CTavrelView::DropClip(const ArrangementClip& clip, QPoint point, bool bFromThisView, bool bCopy)
{
    HighlightCellAt(point);
    const int nTarget = m_nHighlight;
    if (nTarget < 0)
        return 0;
    // Several records dragged within the view are copied onto the cells from the target on, even
    // without Ctrl; only a single record is swapped. Dropped on its own cell, it changes nothing
    // and gives 0.
    if (bFromThisView && !bCopy && clip.records.size() == 1)
    {
        const int nSource = clip.records.front().nIndex;
        return nSource == nTarget ? 0 : SwapRecords(nSource, nTarget);
    }
    return PasteClip(clip, nTarget, QStringLiteral("Drop"));
}

// The common path of move, insert and delete: read all records, build the new list in memory,
// write it, then record the step and move the current cell. The step is recorded only after the
// write has succeeded.
int CTavrelView::ReshapeRecords(const QString& strStep, const std::vector<int>& order,
                                const BankRecords& added, int nAddAt, const QString& strNote,
                                int nCurrent)
{
    if (m_pDocument == nullptr)
        return 0;
    BankRecords before;
    WriteReport report;
    // "Move of Rock Shuffle" words the action as "move of Rock Shuffle": the name as stored.
    QString strLower = strStep;
    if (!strLower.isEmpty())
        strLower[0] = strLower[0].toLower();
    const std::string strAction = strLower.toLocal8Bit().toStdString();
    if (!m_pDocument->ReadAllRecords(before, report))
    {
        ShowMessage(
            LocalArgs(LocalText("TavrelDoc", "Cannot %1: %2"), {strAction, report.strMessage}));
        return 0;
    }
    BankRecords after;
    // Indices outside the bank are passed over, and an index left out of order deletes that
    // record.
    for (const int nIndex : order)
        if (nIndex >= 0 && nIndex < static_cast<int>(before.size()))
            after.push_back(before[static_cast<std::size_t>(nIndex)]);
    // nAddAt counts positions in the reordered list, not in the old one, and is limited to its
    // ends.
    if (!added.empty())
        after.insert(after.begin() + std::clamp(nAddAt, 0, static_cast<int>(after.size())),
                     added.begin(), added.end());
    // Compares contents, not positions: moving a record past others with identical bytes changes
    // nothing, so there is neither a write nor a step.
    if (after == before)
        return 0;
    if (!m_pDocument->ReshapeEdit(strAction, after, before))
        return 0;
    if (m_pHistory != nullptr)
    {
        // push() calls redo() at once, which the step's first-call flag turns into nothing. The
        // vectors are moved into the step and must not be used after this.
        m_pHistory->UndoStack()->push(
            new ReshapeStep(m_pDocument, strStep, std::move(before), std::move(after)));
        Q_EMIT m_pHistory->stepsChanged();
    }
    // The selected indices named records at their old places. They go before the current cell is
    // set, which must also fit the new count: after deleting the last of 10 records, 9 becomes 8.
    // An emptied bank gives -1, which MoveCurrentCell passes over.
    m_selection.clear();
    if (nCurrent >= NameCount())
        nCurrent = NameCount() - 1;
    MoveCurrentCell(nCurrent, false);
    ShowNote(strNote.toLocal8Bit().toStdString());
    Q_EMIT selectionChanged();
    return 1;
}

int CTavrelView::MoveRecord(int nFrom, int nTo)
{
    const int nCount = NameCount();
    if (nFrom < 0 || nTo < 0 || nFrom >= nCount || nTo >= nCount || nFrom == nTo)
        return 0;
    std::vector<int> order;
    for (int i = 0; i < nCount; ++i)
        if (i != nFrom)
            order.push_back(i);
    // nTo is the place in the finished list, so no correction is needed for the gap that nFrom
    // leaves. Of five records, moving 1 to 3 turns 0, 2, 3, 4 into 0, 2, 3, 1, 4, and the note
    // says that 2-3 moved up; moving 3 to 1 gives 0, 3, 1, 2, 4, and 1-2 moved down.
    order.insert(order.begin() + nTo, nFrom);
    // Read before the reshape, while nFrom still names the record being moved.
    const QString strName = QString::fromLatin1(m_pDocument->GetRecordName(nFrom)).trimmed();
    const QString strNote =
        nFrom < nTo ? QCoreApplication::translate("TavrelView",
                                                  "Moved %1 from %2 to %3; %4-%5 moved up by one.")
                          .arg(strName)
                          .arg(nFrom)
                          .arg(nTo)
                          .arg(nFrom + 1)
                          .arg(nTo)
                    : QCoreApplication::translate(
                          "TavrelView", "Moved %1 from %2 to %3; %4-%5 moved down by one.")
                          .arg(strName)
                          .arg(nFrom)
                          .arg(nTo)
                          .arg(nTo)
                          .arg(nFrom - 1);
    return ReshapeRecords(QCoreApplication::translate("TavrelView", "Move of %1").arg(strName),
                          order, {}, 0, strNote, nTo);
}

int CTavrelView::CanChangeCount() const
{
    return m_pDocument != nullptr && NameCount() > 0 && !SelectedCells().empty();
}

int CTavrelView::OnInsertCopy()
{
    const std::set<int> cells = SelectedCells();
    if (m_pDocument == nullptr || cells.empty())
        return 0;
    const int nCount = NameCount();
    // The limit depends on the bank's layout and is checked before any record is read.
    if (nCount + static_cast<int>(cells.size()) >
        tavrel::format::MostRecords(m_pDocument->RecordSize()))
    {
        ShowMessage(LocalArgs(
            LocalText("TavrelView",
                      "Cannot insert a copy: a layout %1 bank holds at most %2 arrangements."),
            {std::to_string(m_pDocument->RecordSize()),
             std::to_string(tavrel::format::MostRecords(m_pDocument->RecordSize()))}));
        return 0;
    }
    BankRecords added;
    WriteReport report;
    for (const int nIndex : cells)
    {
        std::vector<unsigned char> abBytes;
        if (!m_pDocument->ReadRecordBytes(nIndex, abBytes, report))
        {
            ShowMessage(LocalArgs(LocalText("TavrelView", "Cannot insert a copy. %1"),
                                  {report.strMessage}));
            return 0;
        }
        added.push_back(std::move(abBytes));
    }
    std::vector<int> order;
    for (int i = 0; i < nCount; ++i)
        order.push_back(i);
    // All copies go in together after the last selected record, even when the selection has gaps.
    // With 10 records and 2 and 4 selected, both copies start at 5, and the note says that 5-9
    // moved down to 7-11.
    const int nAt = *cells.rbegin() + 1;
    const QString strWhat =
        cells.size() == 1
            ? NameOfRecord(added.front(), *cells.begin())
            : QCoreApplication::translate("TavrelView", "%1 arrangements").arg(cells.size());
    QString strNote = QCoreApplication::translate("TavrelView", "Inserted a copy of %1 at %2")
                          .arg(strWhat)
                          .arg(nAt);
    if (nAt < nCount)
        strNote += QCoreApplication::translate("TavrelView", "; %1-%2 moved down to %3-%4")
                       .arg(nAt)
                       .arg(nCount - 1)
                       .arg(nAt + static_cast<int>(cells.size()))
                       .arg(nCount - 1 + static_cast<int>(cells.size()));
    strNote += QLatin1Char('.');
    return ReshapeRecords(
        QCoreApplication::translate("TavrelView", "Insert Copy of %1").arg(strWhat), order, added,
        nAt, strNote, nAt);
}

int CTavrelView::OnDeleteRecords()
{
    const std::set<int> cells = SelectedCells();
    if (m_pDocument == nullptr || cells.empty())
        return 0;
    const int nCount = NameCount();
    std::vector<int> order;
    // Keeps the records that are not selected, in their order. Of 10 records with 2 and 4 deleted,
    // 3 moves to 2 and 5 to 3, and 8 remain.
    for (int i = 0; i < nCount; ++i)
        if (!cells.contains(i))
            order.push_back(i);
    const QString strWhat =
        cells.size() == 1
            ? QString::fromLatin1(m_pDocument->GetRecordName(*cells.begin())).trimmed()
            : QCoreApplication::translate("TavrelView", "%1 arrangements").arg(cells.size());
    // Also becomes the current cell afterwards, which then holds the first remaining record after
    // the deleted one. ReshapeRecords lowers it when the end of the bank was deleted.
    const int nFirst = *cells.begin();
    QString strNote = QCoreApplication::translate("TavrelView", "Deleted %1").arg(strWhat);
    if (*cells.rbegin() < nCount - 1)
        strNote += QCoreApplication::translate("TavrelView", "; the arrangements after %1 moved up")
                       .arg(nFirst);
    strNote += QCoreApplication::translate("TavrelView", "; %1 arrangements now.")
                   .arg(nCount - static_cast<int>(cells.size()));
    return ReshapeRecords(QCoreApplication::translate("TavrelView", "Delete of %1").arg(strWhat),
                          order, {}, 0, strNote, nFirst);
}
