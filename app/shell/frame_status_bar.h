// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/shell/lock_key_monitor.h"

#include <QList>
#include <QStatusBar>

class QAction;
class QLabel;
class QMenu;
class QToolBar;

// The main window's status bar: the message pane, which shows "Press F1 for Help" when idle
// and the prompt of the menu item or toolbar button under the pointer otherwise, and the lock
// indicators. Prompts come from the commands' own prompt text, not from Qt's status tips, so
// an item without a prompt leaves the pane empty.
class FrameStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit FrameStatusBar(QWidget* pParent);
    ~FrameStatusBar() override;

    // Makes the panes after the message pane the indicators anIds (ID_INDICATOR_CAPS and its
    // kind); the first id must be ID_SEPARATOR, the message pane. 0 when an id has no text in
    // the string table or the first id is not ID_SEPARATOR; the panes are then unchanged.
    int SetIndicators(const int* anIds, int nCount);

    void ShowIdle();
    void ShowPrompt(const QString& strPrompt);
    QString MessageText() const;
    // Text of indicator pane nIndex (0 is the first after the message pane); empty if none.
    QString IndicatorText(int nIndex) const;
    int IndicatorCount() const { return static_cast<int>(m_indicators.size()); }

    // Shows the prompts of pMenu's items while it is open.
    void WatchMenu(QMenu* pMenu);
    // Shows the prompts of pToolBar's buttons while the pointer is on them (call after the
    // buttons are in place).
    void WatchToolBar(QToolBar* pToolBar);

    void SetLockKeys(const LockKeyState& state);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct Indicator
    {
        int nId;
        QLabel* pLabel;
    };

    QLabel* m_pMessage;
    QList<Indicator> m_indicators;
    LockKeyState m_lockKeys;
};
