// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/frame_commands.h"

#include "app/editor/shell_settings.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/shell_pictures.h"
#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

using namespace tavrel::res;

namespace
{
constexpr char kPromptProperty[] = "tavrelPrompt";

QIcon RenderToolBarImage(const char* pszImage, int nWidth, int nHeight)
{
    QIcon icon;
    for (int nScale = 1; nScale <= 2; ++nScale)
        icon.addPixmap(RenderPicture(pszImage, QSize(nWidth * nScale, nHeight * nScale)));
    return icon;
}

bool IsRecentFileCommand(int nCommand)
{
    return nCommand >= kRecentFileFirst && nCommand <= kRecentFileLast;
}
} // namespace

FrameCommands::FrameCommands(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow)
{
    for (int i = 0; i < kMainMenuSize; ++i)
    {
        const MenuItemResource& item = kMainMenu[i];
        if (item.nKind == kMenuItem && !IsRecentFileCommand(item.nCommand))
            MakeAction(item.nCommand, QString::fromLatin1(item.pszText));
    }
    for (int i = 0; i < kMainAcceleratorsSize; ++i)
    {
        const AcceleratorResource& key = kMainAccelerators[i];
        QAction* pAction = Action(key.nCommand);
        if (!pAction)
            pAction = MakeAction(key.nCommand, CommandPromptAndTip(key.nCommand).strTip);
        QList<QKeySequence> keys = pAction->shortcuts();
        keys.append(
            QKeySequence::fromString(QLatin1String(key.pszKeys), QKeySequence::PortableText));
        pAction->setShortcuts(keys);
    }
    // The help commands the framework answers beside the menu; F1 is the desktop's help key.
    for (int nCommand : {ID_HELP_INDEX, ID_HELP_USING, ID_HELP})
        if (!Action(nCommand))
            MakeAction(nCommand, CommandPromptAndTip(nCommand).strPrompt);
    Action(ID_HELP)->setShortcut(QKeySequence(Qt::Key_F1));

    Action(AFX_IDW_TOOLBAR)->setCheckable(true);
    Action(AFX_IDW_STATUS_BAR)->setCheckable(true);
    Action(ID_VIEW_ARRANGEMENT_PANEL)->setCheckable(true);

    m_pRecentPlaceholder = new QAction(QStringLiteral("Recent File"), m_pWindow);
    m_pRecentPlaceholder->setEnabled(false);
    for (int i = 0; i < shell_settings::kRecentFileCount; ++i)
    {
        const int nCommand = kRecentFileFirst + i;
        QAction* pAction = new QAction(m_pWindow);
        pAction->setProperty(kPromptProperty, CommandPromptAndTip(nCommand).strPrompt);
        if (const char* pszWhatsThis = FindWhatsThis(kRecentFileFirst))
            pAction->setWhatsThis(QString::fromLatin1(pszWhatsThis));
        pAction->setVisible(false);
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

QAction* FrameCommands::MakeAction(int nCommand, const QString& strText)
{
    QAction* pAction = new QAction(strText, m_pWindow);
    const PromptAndTip text = CommandPromptAndTip(nCommand);
    pAction->setProperty(kPromptProperty, text.strPrompt);
    pAction->setToolTip(text.strTip);
    if (const char* pszWhatsThis = FindWhatsThis(nCommand))
        pAction->setWhatsThis(QString::fromLatin1(pszWhatsThis));
    m_pWindow->addAction(pAction);
    m_actions[nCommand] = pAction;
    return pAction;
}

QAction* FrameCommands::Action(int nCommand) const
{
    const auto it = m_actions.find(nCommand);
    return it == m_actions.end() ? nullptr : it->second;
}

QString FrameCommands::Prompt(const QAction* pAction)
{
    return pAction ? pAction->property(kPromptProperty).toString() : QString();
}

int FrameCommands::SetHandler(int nCommand, std::function<void()> handler)
{
    QAction* pAction = Action(nCommand);
    if (!pAction || IsRecentFileCommand(nCommand))
        return 0;
    disconnect(pAction, &QAction::triggered, this, nullptr);
    connect(pAction, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    m_handled[nCommand] = true;
    pAction->setEnabled(true);
    return 1;
}

void FrameCommands::DisableUnhandled()
{
    for (const auto& [nCommand, pAction] : m_actions)
        if (!IsRecentFileCommand(nCommand) && !m_handled[nCommand])
            pAction->setEnabled(false);
}

void FrameCommands::BuildMenuBar(QMenuBar* pMenuBar)
{
    QMenu* pMenu = nullptr;
    for (int i = 0; i < kMainMenuSize; ++i)
    {
        const MenuItemResource& item = kMainMenu[i];
        switch (item.nKind)
        {
        case kMenuPopup:
            pMenu = pMenuBar->addMenu(QString::fromLatin1(item.pszText));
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
                pMenu->addActions(m_recentActions);
                pMenu->addAction(m_pRecentPlaceholder);
            }
            else
            {
                pMenu->addAction(Action(item.nCommand));
            }
            break;
        }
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
        if (!pAction)
            return 0;
        pAction->setIconVisibleInMenu(false);
        pToolBar->addAction(pAction);
    }
    return bPictures ? LoadToolBarPictures(nId) : 1;
}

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
    for (int i = 0; i < m_recentActions.size(); ++i)
    {
        QAction* pAction = m_recentActions.at(i);
        const bool bShown = i < files.size();
        pAction->setVisible(bShown);
        pAction->setText(bShown ? RecentFileList::MenuText(i, files.at(i)) : QString());
        pAction->setData(bShown ? files.at(i) : QString());
    }
    m_pRecentPlaceholder->setVisible(files.isEmpty());
}

void FrameCommands::SetRecentFileHandler(std::function<void(int nIndex)> handler)
{
    m_recentHandler = std::move(handler);
}
