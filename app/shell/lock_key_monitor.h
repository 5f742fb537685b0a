// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether Caps Lock, Num Lock and Scroll Lock are on.
struct LockKeyState
{
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;

    bool operator==(const LockKeyState&) const = default;
};

// Follows the keyboard's lock indicators where the window system reports them (X11 through
// its keyboard extension). Elsewhere IsAvailable gives 0 and every lock reads off.
class LockKeyMonitor : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Must be built after the application object.
    explicit LockKeyMonitor(QObject* pParent = nullptr);
    ~LockKeyMonitor() override;
    LockKeyMonitor(const LockKeyMonitor&) = delete;
    LockKeyMonitor& operator=(const LockKeyMonitor&) = delete;

    // 1 when the window system reports the lock keys, else 0.
    int IsAvailable() const { return m_pDisplay != nullptr ? 1 : 0; }
    LockKeyState State() const { return m_state; }

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

signals:
    void changed();

private:
    void Refresh();

    void* m_pDisplay = nullptr;
    int m_nEventBase = -1;
    unsigned long m_anIndicatorAtoms[3] = {};
    LockKeyState m_state;
};

// The text of a lock indicator pane: its string-table text (for example "CAP") while the lock
// is on, the empty text while it is off.
QString LockIndicatorText(int nIndicatorId, const LockKeyState& state);
