// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/recent_file_list.h"

#include "app/editor/shell_settings.h"

#include <QDir>
#include <QFileInfo>

#include "app/editor/local_path.h"
#include "image/disk_image.h"
#include <QSettings>

#include <algorithm>

namespace
{
// The most characters of a path an entry shows; a longer one loses characters in its middle.
constexpr qsizetype kShownPathChars = 60;
// What a shortened path keeps of its start at least, when its file name is long.
constexpr qsizetype kKeptStartChars = 16;
const QChar kEllipsis(0x2026);

// A path shortened in the middle to kShownPathChars, keeping its file name whole where it
// leaves room for kKeptStartChars of the start; the end starts at a folder's or the file's
// name.
QString ElidedInTheMiddle(const QString& strPath)
{
    if (strPath.size() <= kShownPathChars)
        return strPath;
    const qsizetype nRoom = kShownPathChars - 1;
    const qsizetype nName = strPath.size() - strPath.lastIndexOf(QLatin1Char('/'));
    qsizetype nEnd = std::min(std::max(nName, nRoom / 2), nRoom - kKeptStartChars);
    // The end starts with a whole folder's name, or with the file name.
    if (const qsizetype nSlash = strPath.right(nEnd).indexOf(QLatin1Char('/')); nSlash > 0)
        nEnd -= nSlash;
    qsizetype nStart = nRoom - nEnd;
    // Neither part splits a character that takes two UTF-16 units.
    if (strPath.at(nStart - 1).isHighSurrogate())
        --nStart;
    if (strPath.at(strPath.size() - nEnd).isLowSurrogate())
        --nEnd;
    return strPath.left(nStart) + kEllipsis + strPath.right(nEnd);
}
} // namespace

RecentFileList::RecentFileList(int nCapacity) : m_nCapacity(nCapacity < 1 ? 1 : nCapacity) {}

QString RecentFileList::Normalized(const QString& strPath)
{
    if (strPath.isEmpty())
        return {};
    // Resolved by the system, as opening it would: cleaning "link/.." as text could name
    // another file than the one opened. A path that names nothing stays as given, made absolute.
    const QFileInfo info(strPath);
    // A bank inside a disk image ("IMAGE.img::NAME.ARR"): the image is resolved, the name kept.
    std::string strImage;
    std::string strName;
    if (!info.exists() && !info.isSymLink() &&
        tavrel::image::SplitImagePath(PathToLocal(strPath).toStdString(), strImage, strName))
        return Normalized(PathFromLocal(QByteArray::fromStdString(strImage))) +
               QStringLiteral("::") + PathFromLocal(QByteArray::fromStdString(strName));
    const QString strResolved = info.canonicalFilePath();
    return strResolved.isEmpty() ? info.absoluteFilePath() : strResolved;
}

void RecentFileList::Add(const QString& strPath)
{
    const QString strFile = Normalized(strPath);
    if (strFile.isEmpty())
        return;
    m_files.removeAll(strFile);
    m_files.prepend(strFile);
    while (m_files.size() > m_nCapacity)
        m_files.removeLast();
}

void RecentFileList::Remove(const QString& strPath)
{
    m_files.removeAll(Normalized(strPath));
}

void RecentFileList::Read(QSettings& settings)
{
    m_files.clear();
    settings.beginGroup(QLatin1String(shell_settings::kRecentFileGroup));
    for (int i = 0; i < m_nCapacity; ++i)
    {
        const QString strKey = shell_settings::RecentFileKey(i);
        if (!settings.contains(strKey))
            break;
        const QString strFile = Normalized(settings.value(strKey).toString());
        if (!strFile.isEmpty() && !m_files.contains(strFile))
            m_files.append(strFile);
    }
    settings.endGroup();
}

void RecentFileList::Write(QSettings& settings) const
{
    settings.beginGroup(QLatin1String(shell_settings::kRecentFileGroup));
    settings.remove(QString());
    for (int i = 0; i < m_files.size(); ++i)
        settings.setValue(shell_settings::RecentFileKey(i), m_files.at(i));
    settings.endGroup();
}

QString RecentFileList::MenuText(int nIndex, const QString& strPath)
{
    const int nNumber = nIndex + 1;
    QString strNumber;
    if (nNumber < 10)
        strNumber = QStringLiteral("&%1").arg(nNumber);
    else if (nNumber == 10)
        strNumber = QStringLiteral("1&0");
    else
        strNumber = QString::number(nNumber);

    QString strShown = QDir::toNativeSeparators(strPath);
    const QString strHome = QDir::homePath();
    if (strHome.size() > 1 && strShown.startsWith(strHome + QLatin1Char('/')))
        strShown = QLatin1Char('~') + strShown.mid(strHome.size());
    // A control character would break the entry's line, or a tab start a key column; none
    // is shown as itself.
    for (QChar& ch : strShown)
        if (ch.category() == QChar::Other_Control)
            ch = QChar::ReplacementCharacter;
    strShown = ElidedInTheMiddle(strShown);
    strShown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return strNumber + QLatin1Char(' ') + strShown;
}
