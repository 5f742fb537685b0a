/*
 * Turns a zero-based list index into a profile key numbered from one.
 */
#include "app/shell_settings.h"

QString shell_settings::RecentFileKey(int nIndex)
{
    return QStringLiteral("File%1").arg(nIndex + 1);
}
