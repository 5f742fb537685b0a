// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Finds the HTML manual relative to the executable, whatever the working directory, and hands the
// first readable candidate to the desktop as a file URL.
QString HelpFilePath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& strCandidate :
         {programDir.filePath(QStringLiteral("help/index.html")),
          programDir.filePath(QStringLiteral("../share/tavrel/help/index.html"))})
    {
        const QFileInfo info(strCandidate);
        if (info.isFile() && info.isReadable())
            return info.canonicalFilePath();
    }
    return {};
}

int OpenHelp(const QString& strSection)
{
    const QString strPath = HelpFilePath();
    if (strPath.isEmpty())
        return 0;
    QUrl url = QUrl::fromLocalFile(strPath);
    // The section is set apart from the path, since fromLocalFile would take a "#" in it as part
    // of the file name.
    if (!strSection.isEmpty())
        url.setFragment(strSection);
    return QDesktopServices::openUrl(url) ? 1 : 0;
}
