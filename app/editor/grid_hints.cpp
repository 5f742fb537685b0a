// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/grid_hints.h"

#include "app/editor/arrangement_values.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "model/arrangement_file.h"

#include <QHelpEvent>
#include <QToolTip>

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
    const int nIndex =
        GridCellAt(point, pDocument->m_nNameCount, m_pView->m_nCellWidth, m_pView->m_nCellHeight);
    ArrangementValues values;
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
        {
            const int nIndex = GridCellAt(pHelp->pos(), m_pView->GetDocument()->m_nNameCount,
                                          m_pView->m_nCellWidth, m_pView->m_nCellHeight);
            QToolTip::showText(pHelp->globalPos(), strTip, m_pView,
                               m_pView->GetCellRect(nIndex).ToQRect());
        }
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
}

ShownCountLabel::ShownCountLabel(CTavrelDoc* pDocument, QWidget* pParent)
    : QLabel(pParent), m_pDocument(pDocument)
{
    setObjectName(QStringLiteral("ShownCount"));
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
    OnUpdate(nullptr);
}

ShownCountLabel::~ShownCountLabel()
{
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
}

void ShownCountLabel::OnUpdate(DocumentView*)
{
    const int nRecords = m_pDocument != nullptr && m_pDocument->m_pArrangementFile != nullptr
                             ? m_pDocument->m_pArrangementFile->GetCount()
                             : 0;
    const QString strText = ShownCountText(
        std::max(0, m_pDocument != nullptr ? m_pDocument->m_nNameCount : 0), nRecords);
    setText(strText);
    setVisible(!strText.isEmpty());
}
