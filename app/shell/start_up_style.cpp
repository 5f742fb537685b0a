// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/start_up_style.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMenuBar>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

namespace
{

// Icons that widgets make in their constructors and that the first paint can do without.
bool IsHeldBack(QStyle::StandardPixmap eIcon)
{
    switch (eIcon)
    {
    case QStyle::SP_ToolBarHorizontalExtensionButton:
    case QStyle::SP_ToolBarVerticalExtensionButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarCloseButton:
        return true;
    default:
        return false;
    }
}

// The object names Qt gives the extension buttons (style sheets address them by these names).
const char* const kMenuBarExtension = "qt_menubar_ext_button";
const char* const kToolBarExtension = "qt_toolbar_ext_button";

void GiveExtensionIcon(QWidget* pBar, const char* pszName, QStyle::StandardPixmap eIcon)
{
    if (QToolButton* pButton =
            pBar->findChild<QToolButton*>(QLatin1String(pszName), Qt::FindDirectChildrenOnly))
        pButton->setIcon(pBar->style()->standardIcon(eIcon, nullptr, pBar));
}

} // namespace

StartUpStyle::StartUpStyle(const QString& strBase) : QProxyStyle(QStyleFactory::create(strBase)) {}

QIcon StartUpStyle::standardIcon(StandardPixmap eIcon, const QStyleOption* pOption,
                                 const QWidget* pWidget) const
{
    if (m_bHoldingIcons && IsHeldBack(eIcon))
        return QIcon();
    return QProxyStyle::standardIcon(eIcon, pOption, pWidget);
}

void StartUpStyle::ShowIcons()
{
    if (!m_bHoldingIcons)
        return;
    m_bHoldingIcons = false;
    for (QWidget* pWindow : QApplication::topLevelWidgets())
        ShowIconsOf(pWindow);
}

void StartUpStyle::ShowIconsOf(QWidget* pWindow)
{
    for (QMenuBar* pMenuBar : pWindow->findChildren<QMenuBar*>())
        GiveExtensionIcon(pMenuBar, kMenuBarExtension, SP_ToolBarHorizontalExtensionButton);
    for (QToolBar* pToolBar : pWindow->findChildren<QToolBar*>())
        GiveExtensionIcon(pToolBar, kToolBarExtension,
                          pToolBar->orientation() == Qt::Horizontal
                              ? SP_ToolBarHorizontalExtensionButton
                              : SP_ToolBarVerticalExtensionButton);
    // A dock widget takes its buttons' icons from the style again when the style changes, and
    // lays its title bar out anew for their size.
    for (QDockWidget* pDock : pWindow->findChildren<QDockWidget*>())
    {
        QEvent styleChange(QEvent::StyleChange);
        QApplication::sendEvent(pDock, &styleChange);
        if (pDock->layout() != nullptr)
            pDock->layout()->invalidate();
    }
}
