// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/window_activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if defined(TAVREL_HAVE_XKB)
#include <QtGui/qguiapplication_platform.h>

// Xlib's headers define macros such as None and Bool; they come after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <cstring>

unsigned long StartupIdTime(const QByteArray& startupId)
{
    const qsizetype nAt = startupId.lastIndexOf("_TIME");
    if (nAt < 0)
        return 0;
    bool bNumber = false;
    const unsigned long nTime = startupId.mid(nAt + 5).toULong(&bNumber);
    return bNumber ? nTime : 0;
}

QByteArray StartupRemoveMessage(const QByteArray& startupId)
{
    QByteArray message("remove: ID=\"");
    for (const char c : startupId)
    {
        if (c == '"' || c == '\\')
            message.append('\\');
        message.append(c);
    }
    return message.append('"');
}

namespace
{
#if defined(TAVREL_HAVE_XKB)
// Sends message to the root window in the startup-notification protocol's pieces of 20 bytes,
// the terminating zero byte included.
void SendStartupMessage(Display* pDisplay, const QByteArray& message)
{
    const Window root = DefaultRootWindow(pDisplay);
    const Atom begin = XInternAtom(pDisplay, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(pDisplay, "_NET_STARTUP_INFO", False);
    const QByteArray bytes = message + '\0';
    for (qsizetype nAt = 0; nAt < bytes.size(); nAt += 20)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.display = pDisplay;
        event.xclient.window = root;
        event.xclient.message_type = nAt == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, bytes.constData() + nAt,
                    static_cast<std::size_t>(std::min<qsizetype>(20, bytes.size() - nAt)));
        XSendEvent(pDisplay, root, False, PropertyChangeMask, &event);
    }
}

// Whether the window manager takes _NET_ACTIVE_WINDOW requests (it lists the atom in
// _NET_SUPPORTED on the root window).
bool ManagerActivates(Display* pDisplay, Atom activeWindow)
{
    Atom type = 0;
    int nFormat = 0;
    unsigned long nItems = 0, nAfter = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay),
                           XInternAtom(pDisplay, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                           &type, &nFormat, &nItems, &nAfter, &pData) != Success ||
        pData == nullptr)
        return false;
    bool bFound = false;
    if (type == XA_ATOM && nFormat == 32)
    {
        const auto* pAtoms = reinterpret_cast<const Atom*>(pData);
        for (unsigned long i = 0; i < nItems && !bFound; ++i)
            bFound = pAtoms[i] == activeWindow;
    }
    XFree(pData);
    return bFound;
}

// Ties the window to the launch of startupId and asks for the focus with the launch's time.
// Returns false without a connection to the X server.
bool ActivateX11(QWidget* pWindow, const QByteArray& startupId)
{
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* pDisplay = pX11 ? pX11->display() : nullptr;
    if (!pDisplay)
        return false;
    const Window window = static_cast<Window>(pWindow->winId());
    const Atom utf8 = XInternAtom(pDisplay, "UTF8_STRING", False);
    XChangeProperty(pDisplay, window, XInternAtom(pDisplay, "_NET_STARTUP_ID", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(startupId.constData()),
                    static_cast<int>(startupId.size()));
    // The window manager lets a window take the focus for a user action newer than the last
    // one on the focused window: the click that started the launch.
    const unsigned long nTime = StartupIdTime(startupId);
    if (nTime != 0)
    {
        const long nValue = static_cast<long>(nTime);
        XChangeProperty(pDisplay, window, XInternAtom(pDisplay, "_NET_WM_USER_TIME", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&nValue), 1);
    }
    const Atom activeWindow = XInternAtom(pDisplay, "_NET_ACTIVE_WINDOW", False);
    if (ManagerActivates(pDisplay, activeWindow))
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.display = pDisplay;
        event.xclient.window = window;
        event.xclient.message_type = activeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // a request from an application
        event.xclient.data.l[1] = static_cast<long>(nTime);
        XSendEvent(pDisplay, DefaultRootWindow(pDisplay), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    else
    {
        // No window manager to ask: the focus is the program's to set, now.
        XSetInputFocus(pDisplay, window, RevertToParent, CurrentTime);
    }
    SendStartupMessage(pDisplay, StartupRemoveMessage(startupId));
    XFlush(pDisplay);
    return true;
}
#endif
} // namespace

void ActivateWithToken(QWidget* pWindow, const QString& strToken)
{
    if (pWindow->isMinimized())
        pWindow->showNormal();
    pWindow->show();
    pWindow->raise();
    const QString strPlatform = QGuiApplication::platformName();
    const QByteArray token = strToken.toLatin1();
    if (!token.isEmpty() && strPlatform.startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
#if defined(TAVREL_HAVE_XKB)
    else if (!token.isEmpty() && strPlatform == QLatin1String("xcb") && ActivateX11(pWindow, token))
        return;
#endif
    if (QWindow* pHandle = pWindow->windowHandle())
        pHandle->requestActivate();
    else
        pWindow->activateWindow();
}
