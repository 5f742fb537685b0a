// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/shell_settings.h"
#include "app/shell/recent_file_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Drives RecentFileList through Add, Remove, Read and Write and compares Files(), which holds the
// newest path first. Each test builds its own list, so the tests share no state and can run in any
// order. The settings tests store the list in an ini file in a temporary folder, and menuText
// checks the static label builder against the rows of menuText_data.
class TestRecentFileList : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheSixteenNewest();
    void addingAgainMovesToTheTop();
    void removeAndRelativePaths();
    void linkThenParentIsResolvedBySystem();
    void persistsAcrossSettingsObjects();
    void readSkipsRepeatsAndStopsAtAGap();
    void menuText_data();
    void menuText();
};

static QString FileName(int n)
{
    // The path is absolute with nothing in it to clean, so a list entry can be compared with this
    // text as it stands. The file need not exist.
    return QStringLiteral("/banks/bank%1.arr").arg(n);
}

void TestRecentFileList::keepsTheSixteenNewest()
{
    RecentFileList list(shell_settings::kRecentFileCount);
    // Seventeen files go into sixteen places: 17 ends first, 2 last, and 1 is pushed out. A
    // changed kRecentFileCount fails here.
    for (int i = 1; i <= 17; ++i)
        list.Add(FileName(i));
    QCOMPARE(list.Files().size(), 16);
    QCOMPARE(list.Files().first(), FileName(17));
    QCOMPARE(list.Files().last(), FileName(2));
    QVERIFY(!list.Files().contains(FileName(1)));
}

void TestRecentFileList::addingAgainMovesToTheTop()
{
    RecentFileList list(16);
    list.Add(FileName(1));
    list.Add(FileName(2));
    list.Add(FileName(3));
    // Cleaned, this is FileName(1). The list 3, 2, 1 must become 1, 3, 2 and not gain a fourth
    // entry.
    list.Add(QStringLiteral("/banks/./x/../bank1.arr"));
    QCOMPARE(list.Files(), QStringList({FileName(1), FileName(3), FileName(2)}));
    list.Add(QString());
    QCOMPARE(list.Files().size(), 3);
}

void TestRecentFileList::removeAndRelativePaths()
{
    RecentFileList list(16);
    list.Add(QStringLiteral("relative.arr"));
    QCOMPARE(list.Files().first(),
             QDir::current().absoluteFilePath(QStringLiteral("relative.arr")));
    list.Add(FileName(5));
    // Remove gets the relative text, so it has to make it absolute as Add did to find the entry.
    // Both calls need the same current folder.
    list.Remove(QStringLiteral("relative.arr"));
    QCOMPARE(list.Files(), QStringList({FileName(5)}));
    list.Remove(FileName(6));
    QCOMPARE(list.Files().size(), 1);
}

// "a/link/../x.arr" is where the link leads, then up: the file opened is b's neighbour, never
// a/x.arr, which cleaning the text would give.
void TestRecentFileList::linkThenParentIsResolvedBySystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("a")) && root.mkpath(QStringLiteral("b/c")));
    QVERIFY(
        QFile::link(root.filePath(QStringLiteral("b/c")), root.filePath(QStringLiteral("a/link"))));
    // Both files exist, so a wrongly resolved path would name a real file too and only the
    // comparison below tells them apart.
    for (const char* pszFile : {"a/x.arr", "b/x.arr"})
    {
        QFile file(root.filePath(QLatin1String(pszFile)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RecentFileList list(16);
    list.Add(root.filePath(QStringLiteral("a/link/../x.arr")));
    QCOMPARE(list.Files().first(),
             QFileInfo(root.filePath(QStringLiteral("b/x.arr"))).canonicalFilePath());
}

void TestRecentFileList::persistsAcrossSettingsObjects()
{
    QTemporaryDir dir;
    const QString strIni = dir.filePath(QStringLiteral("Tavrel.conf"));
    {
        RecentFileList list(16);
        for (int i = 1; i <= 5; ++i)
            list.Add(FileName(i));
        // This object is destroyed at the end of the block, which flushes the entries to the file
        // before the next one opens it.
        QSettings settings(strIni, QSettings::IniFormat);
        list.Write(settings);
    }
    {
        // A shorter list written later must not leave the older entries behind.
        QSettings settings(strIni, QSettings::IniFormat);
        RecentFileList list(16);
        list.Read(settings);
        QCOMPARE(list.Files().size(), 5);
        list.Remove(FileName(3));
        list.Remove(FileName(4));
        list.Write(settings);
    }
    QSettings settings(strIni, QSettings::IniFormat);
    // The key is written out to fix the stored layout: numbers start at 1 and File1 is the newest.
    QCOMPARE(settings.value(QStringLiteral("Recent File List/File1")).toString(), FileName(5));
    RecentFileList list(16);
    list.Read(settings);
    QCOMPARE(list.Files(), QStringList({FileName(5), FileName(2), FileName(1)}));
}

void TestRecentFileList::readSkipsRepeatsAndStopsAtAGap()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Tavrel.conf")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Recent File List"));
    settings.setValue(QStringLiteral("File1"), FileName(1));
    settings.setValue(QStringLiteral("File2"), FileName(1));
    settings.setValue(QStringLiteral("File3"), QString());
    settings.setValue(QStringLiteral("File4"), FileName(4));
    settings.setValue(QStringLiteral("File6"), FileName(6));
    // An open group would prefix the keys of whoever uses this object next, here Read.
    settings.endGroup();
    RecentFileList list(16);
    list.Read(settings);
    // File2 repeats File1 and File3 is empty, so both are skipped. File5 is absent, which ends the
    // reading before File6.
    QCOMPARE(list.Files(), QStringList({FileName(1), FileName(4)}));
}

void TestRecentFileList::menuText_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 0 << "/banks/a.arr"
                           << "&1 /banks/a.arr";
    QTest::newRow("ninth") << 8 << "/banks/a.arr"
                           << "&9 /banks/a.arr";
    // The digit after the ampersand is the menu's shortcut key. The tenth entry takes 0, and the
    // sixteenth has none.
    QTest::newRow("tenth") << 9 << "/banks/a.arr"
                           << "1&0 /banks/a.arr";
    QTest::newRow("sixteenth") << 15 << "/banks/a.arr"
                               << "16 /banks/a.arr";
    QTest::newRow("ampersand") << 0 << "/banks/R&B.arr"
                               << "&1 /banks/R&&B.arr";
    QTest::newRow("home") << 1 << QDir::homePath() + "/x.arr"
                          << "&2 ~/x.arr";
    // Paths of more than 60 characters lose characters in the middle, at a folder's start.
    const QString strSixty = "/banks/" + QString(47, 'f') + "/a.arr";
    // 7 + 47 + 6 = 60 characters, the longest path shown whole.
    QTest::newRow("sixty characters") << 0 << strSixty << "&1 " + strSixty;
    // 69 characters become 38 + 1 + 21 = 60. The ampersand counts once, so it is doubled after the
    // shortening.
    QTest::newRow("deep folders")
        << 0 << "/media/music/backups/2026/autumn tour/rehearsals/second night/R&B.arr"
        << "&1 /media/music/backups/2026/autumn tour/\u2026/second night/R&&B.arr";
    // No folder start leaves a short enough tail, so the name itself is cut: 16 + 1 + 43 = 60.
    QTest::newRow("long file name") << 2 << "/banks/" + QString(70, 'n') + ".arr"
                                    << "&3 /banks/nnnnnnnnn\u2026" + QString(39, 'n') + ".arr";
    QTest::newRow("control characters") << 0 << "/banks/a\tb\nc.arr"
                                        << "&1 /banks/a\uFFFDb\uFFFDc.arr";
    // The tail takes 6 and the ellipsis 1, leaving 53 for the head. Unit 53 is the first half of
    // the surrogate pair, so the head stops at 52 and the label has 59.
    QTest::newRow("two-unit character at the cut")
        << 0 << "/" + QString(51, 'a') + "\U0001F3B9" + QString(20, 'b') + "/x.arr"
        << "&1 /" + QString(51, 'a') + "\u2026/x.arr";
}

void TestRecentFileList::menuText()
{
    QFETCH(int, index);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QCOMPARE(RecentFileList::MenuText(index, path), text);
}

QTEST_GUILESS_MAIN(TestRecentFileList)
#include "test_recent_file_list.moc"
