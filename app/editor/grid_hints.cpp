// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/grid_hints.h"

#include "app/editor/arrangement_values.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>

// Answers tooltip requests on the grid from the record under the mouse, and keeps a label in step
// with the page the view shows. The tooltip class works as an event filter installed on the view,
// while the label listens to the view's pageChanged signal. Neither keeps record data of its own:
// both ask the view for its document each time they need it.
GridToolTips::GridToolTips(CTavrelView* pView, SoundNaming& naming)
    : QObject(pView), m_pView(pView), m_naming(naming)
{
    m_pView->installEventFilter(this);
}

GridToolTips::~GridToolTips() = default;

QString GridToolTips::ToolTipAt(QPoint point) const
{
    CTavrelDoc* pDocument = m_pView->GetDocument();
    if (pDocument == nullptr)
        return {};
    const int nIndex = m_pView->CellAt(point);
    ArrangementValues values;
    // CellAt gives a negative index beside the cells, and this must be tested before the index is
    // used to load a record.
    if (nIndex < 0 || !LoadArrangementValues(*pDocument, nIndex, m_naming, values))
        return {};
    return CellToolTip(values);
}

bool GridToolTips::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pView && pEvent->type() == QEvent::ToolTip)
    {
        auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QString strTip = ToolTipAt(pHelp->pos());
        if (strTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), strTip, m_pView,
                               m_pView->GetCellRect(m_pView->CellAt(pHelp->pos())).ToQRect());
        // The event is consumed even when there was no text, so the view's own tooltip handling
        // does not run after this.
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
}

QString PageIndicatorText(int nPage, int nCount)
{
    if (GridPageCount(nCount) <= 1 || nPage < 0 || nPage >= GridPageCount(nCount))
        return {};
    // With 64 cells a page and 255 records, page 1 gives 64 and min(128, 255) - 1 = 127; the last
    // page, 3, gives 192 and min(256, 255) - 1 = 254.
    const int nFirst = nPage * kPageCells;
    // Arrangements are numbered from 0 everywhere, as tavrel-cli numbers them.
    return QCoreApplication::translate("GridHints", "Records %1-%2 of %3")
        .arg(nFirst)
        .arg(std::min(nFirst + kPageCells, nCount) - 1)
        .arg(nCount);
}

PageIndicatorLabel::PageIndicatorLabel(CTavrelView* pView, QWidget* pParent)
    : QLabel(pParent), m_pView(pView)
{
    setObjectName(QStringLiteral("PageIndicator"));
    connect(m_pView, &CTavrelView::pageChanged, this, &PageIndicatorLabel::Update);
    // The signal tells only of later changes, so the first text is set here.
    Update();
}

PageIndicatorLabel::~PageIndicatorLabel() = default;

void PageIndicatorLabel::Update()
{
    const CTavrelDoc* pDocument = m_pView->GetDocument();
    const QString strText = PageIndicatorText(m_pView->CurrentPage(),
                                              pDocument != nullptr ? pDocument->m_nNameCount : 0);
    setText(strText);
    setVisible(!strText.isEmpty());
}
