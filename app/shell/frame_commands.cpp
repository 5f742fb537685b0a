// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/frame_commands.h"

#include "app/editor/shell_settings.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/shell_pictures.h"
#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolTip>
#include <QWidget>

using namespace tavrel::res;

namespace
{
// Builds the window's actions from the resource tables and puts the same QAction objects into
// menus and toolbars, so a new text or enabled state shows in both. The constructor makes the
// actions, keyed by command id; handlers are then attached, and DisableUnhandled greys the rest.
// BuildMenuBar records where the recent files go, which ShowRecentFiles needs before it can fill
// the menu. Each action carries its status-bar prompt as a dynamic property under this name, so
// Prompt can read it without a FrameCommands object.
constexpr char kPromptProperty[] = "tavrelPrompt";

// Draws the picture at single and double size, for example 16x15 and 32x30, so that QIcon has a
// sharp pixmap for high-density screens as well.
QIcon RenderToolBarImage(const char* pszImage, int nWidth, int nHeight)
{
    QIcon icon;
    for (int nScale = 1; nScale <= 2; ++nScale)
        icon.addPixmap(RenderPicture(pszImage, QSize(nWidth * nScale, nHeight * nScale)));
    return icon;
}

// Both ends belong to the range. These ids sit in m_actions like the others, but SetHandler and
// DisableUnhandled leave them alone, since their clicks go through m_recentHandler.
bool IsRecentFileCommand(int nCommand)
{
    return nCommand >= kRecentFileFirst && nCommand <= kRecentFileLast;
}

// A menu resource's text shows its key after a tab. Qt gets the two apart: the text names the
// item (as assistive technology reads it), the key is the action's first shortcut, which the
// menu shows in the same place.
struct TextAndKey
{
    QString strText;
    QKeySequence key;
};

// "&Save\tCtrl+S" gives the text "&Save" and the key Ctrl+S; without a tab the key is empty. The
// text arrives translated, so a translation must keep the tab and write the key in Qt's portable
// form.
TextAndKey SplitMenuText(const QString& strItem)
{
    const qsizetype nTab = strItem.indexOf(QLatin1Char('\t'));
    if (nTab < 0)
        return {strItem, {}};
    return {strItem.left(nTab),
            QKeySequence::fromString(strItem.mid(nTab + 1), QKeySequence::PortableText)};
}
} // namespace

FrameCommands::FrameCommands(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow)
{
    // Held back until the accelerators are in, because a menu key has to end up in front of them.
    std::map<int, QKeySequence> menuKeys;
    for (int i = 0; i < kMainMenuSize; ++i)
    {
        const MenuItemResource& item = kMainMenu[i];
        // Popups, separators and end marks are no commands. The recent-file item is left out
        // because its placeholder and its entries are made separately below.
        if (item.nKind != kMenuItem || IsRecentFileCommand(item.nCommand))
            continue;
        const TextAndKey split =
            SplitMenuText(QCoreApplication::translate(kMenuContext, item.pszText));
        MakeAction(item.nCommand, split.strText);
        m_menuTexts[item.nCommand] = split.strText;
        if (!split.key.isEmpty())
            menuKeys[item.nCommand] = split.key;
    }
    for (int i = 0; i < kMainAcceleratorsSize; ++i)
    {
        const AcceleratorResource& key = kMainAccelerators[i];
        QAction* pAction = Action(key.nCommand);
        // An accelerator may name a command that has no menu item; its action is made here with
        // the tooltip as its text.
        if (!pAction)
            pAction = MakeAction(key.nCommand, CommandPromptAndTip(key.nCommand).strTip);
        // setShortcuts replaces the whole list, so the keys already there are read first; a
        // command with two accelerators keeps both.
        QList<QKeySequence> keys = pAction->shortcuts();
        keys.append(
            QKeySequence::fromString(QLatin1String(key.pszKeys), QKeySequence::PortableText));
        pAction->setShortcuts(keys);
    }
    // The key a menu item names comes first, so that the menu shows that one.
    for (const auto& [nCommand, key] : menuKeys)
    {
        QAction* pAction = Action(nCommand);
        QList<QKeySequence> keys = pAction->shortcuts();
        // The accelerator table may hold the menu's key too. With Alt+Backspace and Ctrl+Z from
        // the table and Ctrl+Z from the menu, the result is Ctrl+Z, Alt+Backspace, with no key
        // listed twice.
        keys.removeAll(key);
        keys.prepend(key);
        pAction->setShortcuts(keys);
    }
    // The help commands the framework answers beside the menu; F1 is the desktop's help key.
    for (int nCommand : {ID_HELP_INDEX, ID_HELP_USING, ID_HELP})
        if (!Action(nCommand))
            MakeAction(nCommand, CommandPromptAndTip(nCommand).strPrompt);
    // Replaces whatever keys the tables gave ID_HELP.
    Action(ID_HELP)->setShortcut(QKeySequence(Qt::Key_F1));

    // These four commands must be named by the menu or the accelerator table, since Action returns
    // null for a command without an action.
    Action(AFX_IDW_TOOLBAR)->setCheckable(true);
    Action(AFX_IDW_STATUS_BAR)->setCheckable(true);
    Action(ID_VIEW_ARRANGEMENT_PANEL)->setCheckable(true);
    Action(ID_VIEW_LIBRARY)->setCheckable(true);

    // Kept out of m_actions, so that Action(kRecentFileFirst) finds the first entry instead.
    m_pRecentPlaceholder =
        new QAction(QCoreApplication::translate(kMenuContext, "Recent File"), m_pWindow);
    m_pRecentPlaceholder->setEnabled(false);
    for (int i = 0; i < shell_settings::kRecentFileCount; ++i)
    {
        const int nCommand = kRecentFileFirst + i;
        QAction* pAction = new QAction(m_pWindow);
        pAction->setProperty(kPromptProperty, CommandPromptAndTip(nCommand).strPrompt);
        // The entries share the What's This text of the first id.
        if (const char* pszWhatsThis = FindWhatsThis(kRecentFileFirst))
            pAction->setWhatsThis(QCoreApplication::translate(kWhatsThisContext, pszWhatsThis));
        pAction->setVisible(false);
        // The handler is looked up at the click, so it may be set or replaced after construction;
        // until then a click does nothing.
        connect(pAction, &QAction::triggered, this, [this, i] {
            if (m_recentHandler)
                m_recentHandler(i);
        });
        m_actions[nCommand] = pAction;
        m_recentActions.append(pAction);
    }
    m_pRecentPlaceholder->setProperty(kPromptProperty,
                                      CommandPromptAndTip(kRecentFileFirst).strPrompt);
}

FrameCommands::~FrameCommands() = default;

// The window becomes the parent and so owns the action. Adding it there as well lets its keys work
// even when it stands in no menu or toolbar. The map entry for nCommand is overwritten, so callers
// look for an existing action first.
QAction* FrameCommands::MakeAction(int nCommand, const QString& strText)
{
    QAction* pAction = new QAction(strText, m_pWindow);
    const PromptAndTip text = CommandPromptAndTip(nCommand);
    pAction->setProperty(kPromptProperty, text.strPrompt);
    pAction->setToolTip(text.strTip);
    if (const char* pszWhatsThis = FindWhatsThis(nCommand))
        pAction->setWhatsThis(QCoreApplication::translate(kWhatsThisContext, pszWhatsThis));
    m_pWindow->addAction(pAction);
    m_actions[nCommand] = pAction;
    return pAction;
}

QAction* FrameCommands::Action(int nCommand) const
{
    // Uses find because operator[] would add a null entry, which DisableUnhandled would then
    // dereference.
    const auto it = m_actions.find(nCommand);
    return it == m_actions.end() ? nullptr : it->second;
}

QString FrameCommands::Prompt(const QAction* pAction)
{
    // Null is allowed, as is an action made elsewhere without the property: both give an empty
    // prompt.
    return pAction ? pAction->property(kPromptProperty).toString() : QString();
}

int FrameCommands::SetHandler(int nCommand, std::function<void()> handler)
{
    QAction* pAction = Action(nCommand);
    if (!pAction || IsRecentFileCommand(nCommand))
        return 0;
    // Removes the earlier handler, so a second call replaces it; otherwise one click would run
    // both.
    disconnect(pAction, &QAction::triggered, this, nullptr);
    connect(pAction, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    m_handled[nCommand] = true;
    // Lets a handler set after DisableUnhandled bring its command back to life.
    pAction->setEnabled(true);
    return 1;
}

void FrameCommands::DisableUnhandled()
{
    for (const auto& [nCommand, pAction] : m_actions)
        if (!IsRecentFileCommand(nCommand) && !m_handled[nCommand])
            pAction->setEnabled(false);
}

void FrameCommands::SetStepText(int nCommand, const QString& strStep)
{
    // Builds on the stored menu text and not on the action's present text, so steps don't pile up:
    // "&Undo Paste" is followed by "&Undo Cut". Commands without a menu item are left as they are.
    const auto it = m_menuTexts.find(nCommand);
    if (QAction* pAction = Action(nCommand); pAction != nullptr && it != m_menuTexts.end())
        pAction->setText(StepText(it->second, strStep));
}

QString FrameCommands::StepText(const QString& strMenuText, const QString& strStep)
{
    if (strStep.isEmpty())
        return strMenuText;
    QString strShown = strStep;
    // A tab would start the key's column, and a line break a second line.
    for (QChar& ch : strShown)
        if (ch.category() == QChar::Other_Control)
            ch = QChar::ReplacementCharacter;
    // A single "&" would be taken as a mnemonic and vanish: the step "R&B" after "&Undo" becomes
    // "&Undo R&&B". The menu text's own "&" is left to work.
    strShown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return strMenuText + QLatin1Char(' ') + strShown;
}

void FrameCommands::BuildMenuBar(QMenuBar* pMenuBar)
{
    // The popup being filled. The table must open a popup before its first item or separator, and
    // each popup goes directly on the bar, so there are no submenus.
    QMenu* pMenu = nullptr;
    for (int i = 0; i < kMainMenuSize; ++i)
    {
        const MenuItemResource& item = kMainMenu[i];
        switch (item.nKind)
        {
        case kMenuPopup:
            pMenu = pMenuBar->addMenu(QCoreApplication::translate(kMenuContext, item.pszText));
            m_menus.append(pMenu);
            break;
        case kMenuSeparator:
            pMenu->addSeparator();
            break;
        case kMenuEnd:
            pMenu = nullptr;
            break;
        case kMenuItem:
            if (item.nCommand == kRecentFileFirst)
            {
                // The entries go in place of the greyed item once there are files; the menu
                // holds only the items shown, so that no hidden one is read out.
                m_pRecentMenu = pMenu;
                pMenu->addAction(m_pRecentPlaceholder);
                pMenu->installEventFilter(this);
            }
            else
            {
                // Not null, because the constructor made an action for each such item from the
                // same table.
                pMenu->addAction(Action(item.nCommand));
            }
            break;
        }
    }
    if (m_pRecentMenu != nullptr)
    {
        // Done after the loop, because the item that follows the placeholder is added later than
        // the placeholder itself. If the placeholder is last, value() falls back to null.
        const QList<QAction*> items = m_pRecentMenu->actions();
        m_pRecentFollower = items.value(items.indexOf(m_pRecentPlaceholder) + 1, nullptr);
    }
}

int FrameCommands::LoadToolBar(QToolBar* pToolBar, int nId, bool bPictures)
{
    const ToolBarResource* pResource = FindToolBarResource(nId);
    if (!pResource)
        return 0;
    pToolBar->setIconSize(QSize(pResource->nButtonWidth, pResource->nButtonHeight));
    for (int i = 0; i < pResource->nButtonCount; ++i)
    {
        const ToolBarButtonResource& button = pResource->pButtons[i];
        if (button.nCommand == ID_SEPARATOR)
        {
            pToolBar->addSeparator();
            continue;
        }
        QAction* pAction = Action(button.nCommand);
        // A button whose command has no action ends the filling; the buttons before it stay on the
        // bar.
        if (!pAction)
            return 0;
        // The menu shows the same action and would otherwise draw the toolbar picture beside its
        // text.
        pAction->setIconVisibleInMenu(false);
        pToolBar->addAction(pAction);
    }
    return bPictures ? LoadToolBarPictures(nId) : 1;
}

// Pictures are set on the actions, so no toolbar is needed here and the call can come at any time
// after construction.
int FrameCommands::LoadToolBarPictures(int nId)
{
    const ToolBarResource* pResource = FindToolBarResource(nId);
    if (!pResource)
        return 0;
    for (int i = 0; i < pResource->nButtonCount; ++i)
    {
        const ToolBarButtonResource& button = pResource->pButtons[i];
        if (QAction* pAction = button.nCommand == ID_SEPARATOR ? nullptr : Action(button.nCommand))
            pAction->setIcon(RenderToolBarImage(button.pszImage, pResource->nButtonWidth,
                                                pResource->nButtonHeight));
    }
    return 1;
}

void FrameCommands::ShowRecentFiles(const QStringList& files)
{
    QList<QAction*> shown;
    // With two files, entries 0 and 1 are filled and shown, and the rest are hidden and cleared of
    // their old path. Files beyond the number of entries are ignored.
    for (int i = 0; i < m_recentActions.size(); ++i)
    {
        QAction* pAction = m_recentActions.at(i);
        const bool bShown = i < files.size();
        pAction->setVisible(bShown);
        pAction->setText(bShown ? RecentFileList::MenuText(i, files.at(i)) : QString());
        pAction->setToolTip(bShown ? QDir::toNativeSeparators(files.at(i)) : QString());
        pAction->setData(bShown ? files.at(i) : QString());
        if (bShown)
            shown.append(pAction);
    }
    m_pRecentPlaceholder->setVisible(files.isEmpty());
    if (shown.isEmpty())
        shown.append(m_pRecentPlaceholder);
    // Before BuildMenuBar there is no menu to fill, so a call that early changes the actions only,
    // and the entries need another call afterwards.
    if (m_pRecentMenu == nullptr)
        return;
    // Everything is taken out first, so that repeated calls neither double an entry nor disturb
    // the order. removeAction deletes nothing; the window still owns the actions.
    m_pRecentMenu->removeAction(m_pRecentPlaceholder);
    for (QAction* pAction : m_recentActions)
        m_pRecentMenu->removeAction(pAction);
    // A null follower makes insertActions append at the end of the menu.
    m_pRecentMenu->insertActions(m_pRecentFollower, shown);
}

bool FrameCommands::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // An entry's menu text may shorten its path; its tooltip gives the whole of it. The menu's
    // other items keep no tooltip of their own there (theirs are the toolbar's).
    if (pWatched == m_pRecentMenu && pEvent->type() == QEvent::ToolTip)
    {
        const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        // actionAt takes the position within the menu, while showText below needs the one on the
        // screen. The rectangle passed there makes the tip go away once the pointer leaves the
        // entry.
        QAction* pAction = m_pRecentMenu->actionAt(pHelp->pos());
        if (pAction != nullptr && m_recentActions.contains(pAction))
            QToolTip::showText(pHelp->globalPos(), pAction->toolTip(), m_pRecentMenu,
                               m_pRecentMenu->actionGeometry(pAction));
        else
            QToolTip::hideText();
        // Handled here for the whole menu, so QMenu never gets to show a tooltip of its own.
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
}

void FrameCommands::SetRecentFileHandler(std::function<void(int nIndex)> handler)
{
    m_recentHandler = std::move(handler);
}
