// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A QtTest row run again as another user, for the cases that root's rights would defeat.

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/other_user.h"

namespace tavrel::test
{

// For a case that root's rights would defeat (file modes): runs the test function and data row
// running now once more, in a new process of this test program with the rights of the user
// "nobody" (setpriv), and prints what it printed. 1: it passed there; 0: it failed there; -1:
// it could not be run that way, or it skipped there, with strWhyNot saying why.
inline int RerunAsNobody(std::string& strWhyNot)
{
    // A run that is itself the rerun and still has root's rights must not start another.
    if (qEnvironmentVariableIsSet("TAVREL_TEST_RERUN_AS_NOBODY"))
    {
        strWhyNot = "the rights of \"nobody\" were not taken";
        return -1;
    }
    const QString qProgram = QCoreApplication::applicationFilePath();
    const std::string strProgram = qProgram.toStdString();
    // Asked of the system in a child with those rights, not of the test program.
    const int nCanRun =
        RunAsNobody([&] { return access(strProgram.c_str(), X_OK) == 0 ? 0 : errno; }, strWhyNot);
    if (nCanRun < 0)
        return -1;
    if (nCanRun != 0)
    {
        strWhyNot = "the user \"nobody\" cannot run " + strProgram + ": " + std::strerror(nCanRun);
        return -1;
    }
    const QString qSetpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (qSetpriv.isEmpty())
    {
        strWhyNot = "there is no setpriv to run the test as the user \"nobody\"";
        return -1;
    }
    const passwd* pUser = getpwnam("nobody");
    if (pUser == nullptr)
    {
        strWhyNot = "there is no user \"nobody\"";
        return -1;
    }
    QString qRow = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* pszRowTag = QTest::currentDataTag(); pszRowTag != nullptr)
        qRow += QLatin1Char(':') + QString::fromLatin1(pszRowTag);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // root's runtime folder and home are not that user's.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("HOME"), QDir::tempPath());
    environment.insert(QStringLiteral("TAVREL_TEST_RERUN_AS_NOBODY"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qSetpriv,
                  {QStringLiteral("--reuid=%1").arg(pUser->pw_uid),
                   QStringLiteral("--regid=%1").arg(pUser->pw_gid),
                   QStringLiteral("--clear-groups"), QStringLiteral("--"), qProgram, qRow});
    if (!process.waitForFinished(100000))
    {
        process.kill();
        process.waitForFinished();
        qWarning("%s as \"nobody\" did not finish", qPrintable(qRow));
        return 0;
    }
    const QByteArray output = process.readAll();
    std::fputs(output.constData(), stdout);
    std::fflush(stdout);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return 0;
    if (const qsizetype nSkip = output.indexOf("SKIP   : "); nSkip >= 0)
    {
        const qsizetype nEnd = output.indexOf('\n', nSkip);
        strWhyNot =
            "as \"nobody\": " + output.mid(nSkip, nEnd < 0 ? -1 : nEnd - nSkip).toStdString();
        return -1;
    }
    // The row itself passed there, not only the test case's set-up.
    const char* pszTag = QTest::currentDataTag();
    const QByteArray row = QByteArray("::") + QTest::currentTestFunction() + "(" +
                           (pszTag != nullptr ? pszTag : "") + ")";
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("PASS   : ") && line.contains(row))
            return 1;
    return 0;
}

} // namespace tavrel::test
