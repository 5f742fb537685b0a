// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The application's style: the one Qt would use, except that the standard icons widgets make
// for themselves while they are built (the menu bar's and the toolbar's extension buttons, the
// dock's float and close buttons) come out empty until ShowIcons. The first such icon loads the
// image format plugins, which the first paint of the window does not need; the buttons it is
// for are drawn a moment later with their icons.
class StartUpStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over a new instance of the style named strBase (QStyle::name of the application's style).
    explicit StartUpStyle(const QString& strBase);

    QIcon standardIcon(StandardPixmap eIcon, const QStyleOption* pOption = nullptr,
                       const QWidget* pWidget = nullptr) const override;

    // From now on every icon is the base style's; the buttons that were made while icons were
    // held back, in every window, get theirs.
    void ShowIcons();
    bool IsHoldingIcons() const { return m_bHoldingIcons; }

private:
    static void ShowIconsOf(QWidget* pWindow);

    bool m_bHoldingIcons = true;
};
