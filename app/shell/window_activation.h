// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// The time stamp an X11 startup id carries ("..._TIME<number>"), or 0 when it has none.
unsigned long StartupIdTime(const QByteArray& startupId);

// The startup-notification message that ends the launch feedback of startupId (the busy
// pointer, the task bar's entry being started): 'remove: ID="..."', with '"' and '\' escaped.
QByteArray StartupRemoveMessage(const QByteArray& startupId);

// Brings pWindow to the front and gives it the focus for the launch whose activation token is
// strToken (empty: none). On Wayland the token goes to the compositor through the platform's
// xdg-activation (XDG_ACTIVATION_TOKEN, taken by the next activation request); on X11 it is a
// startup id: the window carries it and the launch's time as its user time, asks the window
// manager for the focus with that time (or takes it where no manager runs), and the launch's
// feedback ends. Without a token the window is still raised and asks for the focus, as the
// desktop allows.
void ActivateWithToken(QWidget* pWindow, const QString& strToken);
