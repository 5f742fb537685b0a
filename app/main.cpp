// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/local_path.h"
#include "app/shell/command_line.h"
#include "app/shell/tavrel_app.h"

#include <QApplication>

#include <cstdio>

namespace
{
constexpr int kUsageExitCode = 2;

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
} // namespace

int main(int argc, char** argv)
{
    const QStringList rawArguments = ArgumentsOf(argc, argv);
    if (!HasWindowSystemOptions(rawArguments))
    {
        const int nExit = AnswerWithoutWindow(ParseCommandLine(rawArguments));
        if (nExit >= 0)
            return nExit;
    }

    QApplication application(argc, argv);
    // The application has taken out the window system's options. The rest are kept as the
    // bytes the system gave (a file name need not be valid UTF-8).
    const ShellCommand command = ParseCommandLine(ArgumentsOf(argc, argv));
    const int nExit = AnswerWithoutWindow(command);
    if (nExit >= 0)
        return nExit;

    CTavrelApp tavrel;
    if (!tavrel.InitInstance(command))
        return tavrel.ExitCode();
    return QApplication::exec();
}
