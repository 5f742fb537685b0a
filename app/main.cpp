// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/local_path.h"
#include "app/shell/command_line.h"
#include "app/shell/shell_open_channel.h"
#include "app/shell/shell_translations.h"
#include "app/shell/tavrel_app.h"

#include <QApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int kUsageExitCode = 2;
constexpr int kFailureExitCode = 1;
// The desktop entry's name without ".desktop": the Wayland app id, and the name under which the
// desktop finds the entry of a running window.
constexpr char kDesktopFileName[] = "org.tavrel.Tavrel";

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromLocal(QByteArray(argv[i]));
    return arguments;
}

// Help, the version and usage errors need no window: they are answered before the window
// system starts, unless the line holds options of the window system itself.
int AnswerWithoutWindow(const ShellCommand& command)
{
    switch (command.nKind)
    {
    case ShellCommand::Help:
        std::fputs(UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    case ShellCommand::Version:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case ShellCommand::UsageError:
        std::fprintf(stderr, "tavrel: %s\nTry 'tavrel --help' for more information.\n",
                     command.strError.toLocal8Bit().constData());
        return kUsageExitCode;
    default:
        return -1;
    }
}

// Ends the run with nExit unless what was written to standard output did not all arrive: a
// full disk or a closed output is reported, and the run fails. A standard output that was
// closed before the start and never written to is no failure.
int FinishStandardOutput(int nExit)
{
    errno = 0;
    const bool bWritten = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int nWriteError = errno;
    errno = 0;
    const bool bClosed = close(STDOUT_FILENO) == 0 || errno == EBADF;
    const int nCloseError = errno;
    if (bWritten && bClosed)
        return nExit;
    const int nError = bWritten ? nCloseError : nWriteError;
    std::fprintf(stderr, "tavrel: cannot write standard output%s%s\n", nError != 0 ? ": " : "",
                 nError != 0 ? std::strerror(nError) : "");
    return nExit == 0 ? kFailureExitCode : nExit;
}

int Run(int argc, char** argv)
{
    const QStringList rawArguments = ArgumentsOf(argc, argv);
    if (!HasWindowSystemOptions(rawArguments))
    {
        const int nExit = AnswerWithoutWindow(ParseCommandLine(rawArguments));
        if (nExit >= 0)
            return nExit;
    }

    // Before the application is made, so that its windows carry the name from the first.
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopFileName));
    // The window system's start takes the launch's startup id out of the environment; a
    // hand-over passes it on to the window that takes the request.
    const QByteArray activationToken = ShellActivationToken();
    QApplication application(argc, argv);
    // The desktop's language, for the window and Qt's own dialogs.
    InstallTranslations(&application);
    // The application has taken out the window system's options. The rest are kept as the
    // bytes the system gave (a file name need not be valid UTF-8).
    ShellCommand command = ParseCommandLine(ArgumentsOf(argc, argv));
    command.activationToken = activationToken;
    const int nExit = AnswerWithoutWindow(command);
    if (nExit >= 0)
        return nExit;

    CTavrelApp tavrel;
    if (!tavrel.InitInstance(command))
        return tavrel.ExitCode();
    return QApplication::exec();
}
} // namespace

int main(int argc, char** argv)
{
    return FinishStandardOutput(Run(argc, argv));
}
