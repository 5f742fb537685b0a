// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/frame_status_bar.h"

#include "app/shell/frame_commands.h"
#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

// Shows prompts in a stretching label on the left and lock-key panes on the right. WatchMenu and
// WatchToolBar lead hovering to ShowPrompt, with the text from FrameCommands::Prompt, and leaving
// to ShowIdle. SetIndicators builds the panes and SetLockKeys fills them; either may be called
// first, because the last state is kept.
FrameStatusBar::FrameStatusBar(QWidget* pParent) : QStatusBar(pParent), m_pMessage(new QLabel(this))
{
    setSizeGripEnabled(true);
    m_pMessage->setTextFormat(Qt::PlainText);
    // Otherwise the label's minimum would follow its text, and a long prompt would keep the window
    // from getting narrower.
    m_pMessage->setMinimumWidth(1);
    addWidget(m_pMessage, 1);
    if (const char* pszWhatsThis = tavrel::res::FindWhatsThis(tavrel::res::kWhatsThisStatusBar))
        setWhatsThis(QCoreApplication::translate(tavrel::res::kWhatsThisContext, pszWhatsThis));
    ShowIdle();
}

FrameStatusBar::~FrameStatusBar() = default;

int FrameStatusBar::SetIndicators(const int* anIds, int nCount)
{
    // The first id stands for the message label, so panes start at 1: three ids make two panes,
    // and IndicatorText(0) reads the one for anIds[1].
    if (nCount < 1 || anIds[0] != ID_SEPARATOR)
        return 0;
    // Checks each id before touching the old panes, so a failed call leaves the bar as it was.
    for (int i = 1; i < nCount; ++i)
    {
        bool bFound = false;
        LoadShellString(anIds[i], &bFound);
        if (!bFound)
            return 0;
    }
    for (const Indicator& indicator : m_indicators)
    {
        // removeWidget takes the label off the bar without deleting it.
        removeWidget(indicator.pLabel);
        delete indicator.pLabel;
    }
    m_indicators.clear();
    for (int i = 1; i < nCount; ++i)
    {
        QLabel* pLabel = new QLabel(this);
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setAlignment(Qt::AlignCenter);
        pLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Wide enough for the text it shows when on, so the panes never move.
        pLabel->setMinimumWidth(pLabel->fontMetrics().horizontalAdvance(LoadShellString(anIds[i])) +
                                2 * pLabel->fontMetrics().averageCharWidth());
        addPermanentWidget(pLabel);
        m_indicators.append({anIds[i], pLabel});
    }
    // The new labels are still empty, so the last known state is applied again.
    SetLockKeys(m_lockKeys);
    return 1;
}

void FrameStatusBar::ShowIdle()
{
    m_pMessage->setText(LoadShellString(kIdleMessageString));
}

void FrameStatusBar::ShowPrompt(const QString& strPrompt)
{
    m_pMessage->setText(strPrompt);
}

QString FrameStatusBar::MessageText() const
{
    return m_pMessage->text();
}

QString FrameStatusBar::IndicatorText(int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_indicators.size())
        return {};
    return m_indicators.at(nIndex).pLabel->text();
}

void FrameStatusBar::WatchMenu(QMenu* pMenu)
{
    connect(pMenu, &QMenu::hovered, this,
            [this](QAction* pAction) { ShowPrompt(FrameCommands::Prompt(pAction)); });
    connect(pMenu, &QMenu::aboutToHide, this, &FrameStatusBar::ShowIdle);
}

void FrameStatusBar::WatchToolBar(QToolBar* pToolBar)
{
    // Covers only the buttons present now, so the toolbar must be filled first. Separators have no
    // QToolButton and are passed over.
    for (QAction* pAction : pToolBar->actions())
        if (QWidget* pButton = pToolBar->widgetForAction(pAction))
            if (qobject_cast<QToolButton*>(pButton))
                pButton->installEventFilter(this);
}

bool FrameStatusBar::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Enter || pEvent->type() == QEvent::Leave)
    {
        auto* pButton = qobject_cast<QToolButton*>(pWatched);
        if (pButton && pEvent->type() == QEvent::Enter)
            ShowPrompt(FrameCommands::Prompt(pButton->defaultAction()));
        else
            ShowIdle();
    }
    // The event goes on, so the button still reacts to the pointer itself.
    return QStatusBar::eventFilter(pWatched, pEvent);
}

void FrameStatusBar::SetLockKeys(const LockKeyState& state)
{
    m_lockKeys = state;
    for (const Indicator& indicator : m_indicators)
        indicator.pLabel->setText(LockIndicatorText(indicator.nId, state));
}
