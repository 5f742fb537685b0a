// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The recent-file list: absolute paths, newest first, at most Capacity() of them, each once.
class RecentFileList
{
public:
    // nCapacity is at least 1.
    explicit RecentFileList(int nCapacity);

    int Capacity() const { return m_nCapacity; }
    const QStringList& Files() const { return m_files; }

    // Puts strPath (made absolute) at the top, dropping an older entry of the same file and
    // the oldest entry when the list is full. An empty path does nothing.
    void Add(const QString& strPath);
    // Drops the entry of strPath (made absolute), if there is one.
    void Remove(const QString& strPath);

    // Replaces the list with the one kept in settings (missing keys end it; empty entries and
    // repeats are skipped).
    void Read(QSettings& settings);
    // Writes the whole list into settings, clearing entries it no longer holds.
    void Write(QSettings& settings) const;

    // The menu text of entry nIndex (0-based): its number with a mnemonic ("&1" to "&9", then
    // "1&0", then plain numbers), a space and the path, with the home folder shown as "~" and
    // every "&" doubled so that it is shown as it stands. A path longer than 60 characters
    // loses characters in its middle ("…"), keeping its file name whole where it can; control
    // characters show as U+FFFD.
    static QString MenuText(int nIndex, const QString& strPath);

private:
    static QString Normalized(const QString& strPath);

    int m_nCapacity;
    QStringList m_files;
};
