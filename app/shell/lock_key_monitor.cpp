// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/lock_key_monitor.h"

#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"

#include <QGuiApplication>

#if defined(TAVREL_HAVE_XKB)
#include <QtGui/qguiapplication_platform.h>

// Xlib's headers define macros such as None and Bool; they come after every Qt header.
#include <X11/XKBlib.h>
#endif

// Reads the lock lights from the X server and reports when one of them changes. The constructor
// asks the server for indicator events, reads the first state and joins the application's native
// event filters; from then on nativeEventFilter spots those events and has Refresh read the lights
// again. m_pDisplay stays null when any set-up step fails or XKB is not built in, and the other
// methods go by that.
LockKeyMonitor::LockKeyMonitor(QObject* pParent) : QObject(pParent)
{
#if defined(TAVREL_HAVE_XKB)
    auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* pDisplay = pX11 ? pX11->display() : nullptr;
    if (!pDisplay)
        return;
    int nOpcode = 0, nEventBase = 0, nErrorBase = 0;
    int nMajor = XkbMajorVersion, nMinor = XkbMinorVersion;
    if (!XkbQueryExtension(pDisplay, &nOpcode, &nEventBase, &nErrorBase, &nMajor, &nMinor))
        return;
    // The order is that of LockKeyState's fields, which Refresh fills by position.
    const char* apszNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    for (int i = 0; i < 3; ++i)
        m_anIndicatorAtoms[i] = XInternAtom(pDisplay, apszNames[i], False);
    XkbSelectEvents(pDisplay, XkbUseCoreKbd, XkbIndicatorStateNotifyMask,
                    XkbIndicatorStateNotifyMask);
    // Qt's event loop does not flush Xlib's buffer, so the request could otherwise sit there
    // unsent.
    XFlush(pDisplay);
    m_pDisplay = pDisplay;
    m_nEventBase = nEventBase;
    // No one can be connected to changed() yet, so the owner must read State() for the first
    // values.
    Refresh();
    qGuiApp->installNativeEventFilter(this);
#endif
}

LockKeyMonitor::~LockKeyMonitor()
{
    // The monitor may outlive the application object, and then there is no filter to remove.
    if (m_pDisplay && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool LockKeyMonitor::nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*)
{
#if defined(TAVREL_HAVE_XKB)
    // An XKB event on the wire: the extension's event code, then the XKB event type.
    if (m_pDisplay && eventType == "xcb_generic_event_t")
    {
        const auto* pBytes = static_cast<const unsigned char*>(pMessage);
        // The top bit marks an event sent by another client; masking it makes 0xD5 match an event
        // base of 0x55.
        if ((pBytes[0] & 0x7f) == m_nEventBase && pBytes[1] == XkbIndicatorStateNotify)
            Refresh();
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(pMessage);
#endif
    // The event is only watched, so Qt still handles it.
    return false;
}

void LockKeyMonitor::Refresh()
{
#if defined(TAVREL_HAVE_XKB)
    Display* pDisplay = static_cast<Display*>(m_pDisplay);
    bool abOn[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        Bool bState = False;
        // A light the keyboard does not have fails the call and reads as off.
        if (m_anIndicatorAtoms[i] != 0 && XkbGetNamedIndicator(pDisplay, m_anIndicatorAtoms[i],
                                                               nullptr, &bState, nullptr, nullptr))
            abOn[i] = bState != False;
    }
    const LockKeyState state{abOn[0], abOn[1], abOn[2]};
    // Events that leave these three locks as they were emit nothing.
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
#endif
}

QString LockIndicatorText(int nIndicatorId, const LockKeyState& state)
{
    bool bOn = false;
    switch (nIndicatorId)
    {
    case ID_INDICATOR_CAPS:
        bOn = state.bCaps;
        break;
    case ID_INDICATOR_NUM:
        bOn = state.bNum;
        break;
    case ID_INDICATOR_SCRL:
        bOn = state.bScroll;
        break;
    default:
        break;
    }
    // An id that is not a lock indicator leaves bOn false and gives empty text.
    return bOn ? LoadShellString(nIndicatorId) : QString();
}
