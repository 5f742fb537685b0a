// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/shell_settings.h"

#include <QEvent>
#include <QSettings>

namespace
{
// QSettings writes its changes at the next turn of the event loop after the first of them; the
// profile writes them when the program saves it instead.
class WrittenOnSave : public QSettings
{
protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(pEvent);
    }
};
} // namespace

QString shell_settings::RecentFileKey(int nIndex)
{
    return QStringLiteral("File%1").arg(nIndex + 1);
}

ShellProfile::ShellProfile() : m_pSettings(std::make_unique<WrittenOnSave>()) {}

ShellProfile::~ShellProfile()
{
    Save();
}

QSettings& ShellProfile::Settings()
{
    return *m_pSettings;
}

void ShellProfile::SetValue(const char* pszKey, const QVariant& value)
{
    const QString strKey = QLatin1String(pszKey);
    if (m_pSettings->contains(strKey) && m_pSettings->value(strKey) == value)
        return;
    m_pSettings->setValue(strKey, value);
}

void ShellProfile::Save()
{
    // sync writes only when something was changed since the file was read.
    m_pSettings->sync();
}
