// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

// The main window's commands: one action per command id of the menu, the accelerator table
// and the toolbar, carrying the menu text, the keys, the status-bar prompt, the tooltip and
// the What's This text from the resources. The key a menu text names after its tab is taken
// out of the text and made the action's first shortcut, which the menu shows instead. Commands
// reach their handlers like a message map; a command that has no handler is disabled, so its keys
// do nothing.
class FrameCommands : public QObject
{
    Q_OBJECT
public:
    // The actions belong to pWindow and are added to it, so that their keys work wherever the
    // window has the focus.
    explicit FrameCommands(QWidget* pWindow);
    ~FrameCommands() override;

    // The action of nCommand, or null when no resource names that command. For the recent-file
    // ids this is the entry's action, not the greyed "Recent File" item.
    QAction* Action(int nCommand) const;
    // The status-bar prompt of an action (the text before the line feed of its string).
    static QString Prompt(const QAction* pAction);

    // Makes handler the one receiver of nCommand. 0 when there is no such command.
    int SetHandler(int nCommand, std::function<void()> handler);
    // Disables every command that has no handler. Call once all handlers are set.
    void DisableUnhandled();

    // Gives the item of nCommand (Undo, Redo) its menu text followed by what the step it runs
    // does: "&Undo Paste of 8 arrangements"; its menu text alone when strStep is empty.
    void SetStepText(int nCommand, const QString& strStep);
    // strMenuText, a space and strStep with its "&" doubled and its control characters shown
    // as U+FFFD; strMenuText when strStep is empty.
    static QString StepText(const QString& strMenuText, const QString& strStep);

    // Fills pMenuBar from menu 128.
    void BuildMenuBar(QMenuBar* pMenuBar);
    // Fills pToolBar with the buttons of toolbar resource nId, with their pictures unless
    // bPictures is false (LoadToolBarPictures then gives them later). 0 when there is no such
    // resource.
    int LoadToolBar(QToolBar* pToolBar, int nId, bool bPictures = true);
    // Gives the buttons of toolbar resource nId their pictures. 0 when there is no such resource.
    int LoadToolBarPictures(int nId);

    // The greyed "Recent File" item and the 16 entries that take its place.
    QAction* RecentFilePlaceholder() const { return m_pRecentPlaceholder; }
    const QList<QAction*>& RecentFileActions() const { return m_recentActions; }
    // Shows the entries for files (newest first) in place of the greyed item, which stays
    // while files is empty; the menu then holds only the entries shown, each with its whole
    // path as its tooltip. A click on entry i calls the handler given to SetRecentFileHandler.
    void ShowRecentFiles(const QStringList& files);
    void SetRecentFileHandler(std::function<void(int nIndex)> handler);

    // The menus built by BuildMenuBar, in order.
    const QList<QMenu*>& Menus() const { return m_menus; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QAction* MakeAction(int nCommand, const QString& strText);

    QWidget* m_pWindow;
    std::map<int, QAction*> m_actions;
    std::map<int, bool> m_handled;
    // The text of each menu item as the menu resource gives it, its key taken out.
    std::map<int, QString> m_menuTexts;
    QAction* m_pRecentPlaceholder = nullptr;
    QList<QAction*> m_recentActions;
    // The menu that holds the recent files and its item after them (null: they end it).
    QMenu* m_pRecentMenu = nullptr;
    QAction* m_pRecentFollower = nullptr;
    std::function<void(int)> m_recentHandler;
    QList<QMenu*> m_menus;
};
