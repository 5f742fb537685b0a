// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/grid_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <map>

#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"

namespace
{

// Presents the grid to assistive technology as a list of cells followed by the visible controls
// over it. GridFactory makes the list for a view; the list makes a cell when its index is first
// asked for, registers it and removes it in its destructor. Cells keep no copy of names or states
// but read the view and document at each query, with CellCount as the bound: 0 without a view or
// document, and never negative. The Notify functions at the end report changes to Qt and to an
// optional observer.
int CellCount(const CTavrelView* pView)
{
    return pView != nullptr && pView->GetDocument() != nullptr
               ? std::max(pView->GetDocument()->m_nNameCount, 0)
               : 0;
}

// One cell. It has no object of its own; its parent, the grid, owns and registers it.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    GridCellAccessible(CTavrelView* pView, int nIndex) : m_pView(pView), m_nIndex(nIndex) {}

    // A registered cell can outlast its view or a larger bank, so both are tested; it becomes
    // valid again if the count grows past its index.
    bool isValid() const override { return m_pView && m_nIndex < CellCount(m_pView); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_pView ? m_pView->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_pView.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }

    QString text(QAccessible::Text nText) const override
    {
        const CTavrelView* pView = m_pView.data();
        if (pView == nullptr || m_nIndex >= CellCount(pView))
            return {};
        switch (nText)
        {
        case QAccessible::Name:
            // Read at each query, so a renamed arrangement needs no change to the cell.
            return QString::fromLatin1(pView->GetDocument()->GetRecordName(m_nIndex));
        case QAccessible::Description:
            return QString::number(m_nIndex);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const CTavrelView* pView = m_pView.data();
        if (pView == nullptr || m_nIndex >= CellCount(pView))
            return {};
        // A cell of another page has no place on the screen.
        const QRect cell = pView->GetCellRect(m_nIndex).ToQRect();
        if (cell.isEmpty())
            return {};
        // Accessibility clients expect screen coordinates, while the cell's rectangle is relative
        // to the view.
        return QRect(pView->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        const CTavrelView* pView = m_pView.data();
        if (pView == nullptr || m_nIndex >= CellCount(pView))
        {
            // A client may still hold a cell beyond the end of a shorter bank; returning here
            // keeps that index away from the view.
            state.invalid = true;
            return state;
        }
        const bool bCurrent = pView->m_nHighlight == m_nIndex;
        // Cells of all pages are children of the list, so those not on the current page are marked
        // as off the screen.
        state.offscreen = GridPageOf(m_nIndex) != pView->CurrentPage();
        state.selected = pView->SelectedCells().contains(m_nIndex);
        // The current cell stays active when the view loses the keyboard, but is focused only
        // while the view has it.
        state.focused = bCurrent && pView->hasFocus();
        state.active = bCurrent;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast moves the pointer to the action base; as a bare void pointer, this would
        // address the other base class.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QString localizedActionDescription(const QString& strAction) const override
    {
        return strAction == pressAction()
                   ? QCoreApplication::translate("GridAccessible",
                                                 "Opens the arrangement's properties")
                   : QAccessibleActionInterface::localizedActionDescription(strAction);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& strAction) override
    {
        if (!isValid())
            return;
        // Local copies let the delayed call do without this cell, which may be deleted before the
        // call runs.
        QPointer<CTavrelView> pView = m_pView;
        const int nIndex = m_nIndex;
        if (strAction == setFocusAction())
        {
            pView->setFocus(Qt::OtherFocusReason);
            pView->MoveCurrentCell(nIndex, false);
        }
        else if (strAction == pressAction())
        {
            // The properties dialog is modal; the caller must not wait for it to end.
            QTimer::singleShot(0, pView, [pView, nIndex] {
                // Destroying the view, which is the timer's context object, also cancels the call.
                if (pView)
                {
                    pView->MoveCurrentCell(nIndex, false);
                    pView->EditRecord(nIndex);
                }
            });
        }
    }

    int Index() const { return m_nIndex; }

private:
    QPointer<CTavrelView> m_pView;
    int m_nIndex;
};

// The grid: a list of cells, one for every arrangement of the bank whatever page is shown,
// followed by the controls shown over the grid (Find's field and its count).
class GridAccessible : public QAccessibleWidget
{
public:
    explicit GridAccessible(CTavrelView* pView) : QAccessibleWidget(pView, QAccessible::List) {}
    ~GridAccessible() override
    {
        // Registration gave the cells to Qt, so they are deleted by id; otherwise they would stay
        // registered after the list is gone.
        for (const auto& [nIndex, nId] : m_cells)
            QAccessible::deleteAccessibleInterface(nId);
    }

    int childCount() const override
    {
        return CellCount(View()) + static_cast<int>(Controls().size());
    }
    QAccessibleInterface* child(int nIndex) const override
    {
        // Cells take the first indices and controls the next: with 100 cells and 2 controls, 99 is
        // the last cell, 100 and 101 are the controls and 102 gives null.
        const int nCells = CellCount(View());
        if (nIndex >= nCells)
        {
            const QList<QWidget*> controls = Controls();
            return nIndex - nCells < controls.size()
                       ? QAccessible::queryAccessibleInterface(controls.at(nIndex - nCells))
                       : nullptr;
        }
        if (nIndex < 0)
            return nullptr;
        // Reusing the registered cell gives a client the same interface and id for an index each
        // time.
        const auto it = m_cells.find(nIndex);
        if (it != m_cells.end())
            return QAccessible::accessibleInterface(it->second);
        auto* pCell = new GridCellAccessible(View(), nIndex);
        // Qt owns the cell from here on. The map is mutable because this lookup is const.
        m_cells[nIndex] = QAccessible::registerAccessibleInterface(pCell);
        return pCell;
    }
    int indexOfChild(const QAccessibleInterface* pChild) const override
    {
        const int nCells = CellCount(View());
        // The inverse of child. Cells are recognised by type first, since they have no object and
        // the test below would reject them.
        if (const auto* pCell = dynamic_cast<const GridCellAccessible*>(pChild))
            return pCell->Index() < nCells ? pCell->Index() : -1;
        if (pChild == nullptr || !pChild->object() || !pChild->object()->isWidgetType())
            return -1;
        const qsizetype nControl = Controls().indexOf(static_cast<QWidget*>(pChild->object()));
        // With 100 cells, the second control gives 101; a widget that is hidden or lets the
        // pointer through is not found and gives -1.
        return nControl >= 0 ? nCells + static_cast<int>(nControl) : -1;
    }
    QAccessibleInterface* childAt(int nX, int nY) const override
    {
        const CTavrelView* pView = View();
        const QPoint point = pView->mapFromGlobal(QPoint(nX, nY));
        // Controls lie over the cells, so they are asked first; their geometry is already relative
        // to the view, their parent.
        for (QWidget* pControl : Controls())
            if (pControl->geometry().contains(point))
                return QAccessible::queryAccessibleInterface(pControl);
        const int nIndex = pView->CellAt(point);
        return nIndex >= 0 ? child(nIndex) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const CTavrelView* pView = View();
        // While a control such as Find's field has the keyboard, the view does not, and no cell is
        // reported.
        return pView->hasFocus() && pView->m_nHighlight >= 0 ? child(pView->m_nHighlight) : nullptr;
    }

private:
    // The cast holds because the constructor takes nothing but a CTavrelView.
    CTavrelView* View() const { return static_cast<CTavrelView*>(widget()); }
    // The visible controls over the grid; a layer that the pointer passes through (Find's
    // fading) is drawing, not a control.
    QList<QWidget*> Controls() const
    {
        QList<QWidget*> controls;
        // Collected anew at each call, so the child count and the indices after the cells follow
        // what is shown.
        for (QWidget* pChild : View()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!pChild->isWindow() && pChild->isVisible() &&
                !pChild->testAttribute(Qt::WA_TransparentForMouseEvents))
                controls.append(pChild);
        return controls;
    }

    mutable std::map<int, QAccessible::Id> m_cells;
};

QAccessibleInterface* GridFactory(const QString& strClassName, QObject* pObject)
{
    // The name must equal the class name in the view's meta-object, so renaming the class means
    // changing it here. Null leaves the object to other factories.
    if (strClassName == QLatin1String("CTavrelView") && pObject != nullptr &&
        pObject->isWidgetType())
        return new GridAccessible(static_cast<CTavrelView*>(pObject));
    return nullptr;
}

void (*g_pObserver)(QAccessibleEvent*) = nullptr;

void Notify(CTavrelView* pView, QAccessible::Event nEvent, int nChild = -1)
{
    // Without a listener or an observer no event is built.
    if (!QAccessible::isActive() && g_pObserver == nullptr)
        return;
    QAccessibleEvent event(pView, nEvent);
    // The number is an index as child() takes it; without one the event concerns the grid itself.
    if (nChild >= 0)
        event.setChild(nChild);
    // The event lives on this stack frame, so an observer must not keep the pointer.
    if (g_pObserver != nullptr)
        g_pObserver(&event);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void SetGridEventObserver(void (*pObserver)(QAccessibleEvent*))
{
    g_pObserver = pObserver;
}

void InstallGridAccessibility()
{
    // The initialiser runs on the first call only, so EnsureGridAccessible can call this for every
    // view.
    static const bool bInstalled = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)bInstalled;
}

void EnsureGridAccessible(CTavrelView* pView)
{
    // The factory has to be in place first, or the query below could itself make a plain widget
    // interface.
    InstallGridAccessibility();
    QAccessibleInterface* pInterface = QAccessible::queryAccessibleInterface(pView);
    if (pInterface == nullptr || dynamic_cast<GridAccessible*>(pInterface) != nullptr)
        return;
    // During a base class's constructor the meta-object names that base, so GridFactory does not
    // match. Deleting the interface made then lets the next query reach the factory under the
    // view's own class name.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(pInterface));
}

void NotifyGridFocus(CTavrelView* pView, int nIndex)
{
    // An index past the last cell is dropped as well, so no event names a child that is not a
    // cell.
    if (nIndex >= 0 && nIndex < CellCount(pView))
        Notify(pView, QAccessible::Focus, nIndex);
}

void NotifyGridSelection(CTavrelView* pView)
{
    Notify(pView, QAccessible::SelectionWithin);
}

void NotifyGridChanged(CTavrelView* pView)
{
    // One event on the grid stands for all cells, rather than one per cell.
    Notify(pView, QAccessible::NameChanged);
}
