// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli: inspect, search and edit KORG i-series arrangement banks from the command line.

#include "cli/bank_access.h"
#include "cli/bash_completion.h"
#include "cli/commands.h"
#include "cli/commands_history.h"
#include "cli/subcommand.h"
#include "words/text_escape.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace
{

using namespace tavrel::cli;

// The subcommands, in the order --help and the completion list them. A new subcommand is one
// row: its registration function (declared in cli/subcommand.h).
// clang-format off
constexpr AddSubcommand kSubcommands[] = {
    AddInfoCommand, AddListCommand,   AddShowCommand,   AddFindCommand,         AddRenameCommand,
    AddSetCommand,  AddUsesCommand,   AddDiffCommand,   AddExportCommand,       AddDupesCommand,
    AddCopyCommand, AddApplyCommand,  AddSwapCommand,   AddNewCommand,          AddBuildCommand,
    AddMoveCommand, AddInsertCommand, AddDeleteCommand, AddReplaceSoundCommand, AddImageCommand,
    AddLibraryCommand,
};
// clang-format on

constexpr const char* kFooter =
    "Indices are the records' 0-based indices. --json and --jsonl output is the stable interface.\n"
    "Every edit takes --dry-run: it prints what would change and writes nothing.\n"
    "Exit status: 0 success (find, uses, dupes: a match), 1 no match (diff: the banks differ),\n"
    "2 usage error, 3 a file that cannot be read or is not an arrangement bank,\n"
    "4 an index or value out of range, 5 a write that failed.\n";

// The top level of the command line: the description, footer, --version and the form of a
// parse error.
void SetUpProgram(CLI::App& app)
{
    app.footer(kFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tavrel-cli ") + TAVREL_VERSION);
    // The message can quote the command line, which reaches the terminal escaped.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "tavrel-cli: " + PathToDisplay(error.what()) +
               "\nRun with --help for more information.\n";
    });
}

// Refuses a first word that is an unknown option or an unknown subcommand; false with the
// message printed. Without this a misspelt subcommand or an unknown option before it would
// only be told that a subcommand is required.
bool IsKnownStart(CLI::App& app, int argc, char** argv)
{
    if (argc > 1 && argv[1][0] == '-' && std::strcmp(argv[1], "-") != 0)
    {
        const std::string strOption = std::string(argv[1]).substr(0, std::strcspn(argv[1], "="));
        const std::vector<std::string> known = LongOptionsOf(app);
        if (strOption != "-h" && std::find(known.begin(), known.end(), strOption) == known.end())
        {
            std::cerr << "tavrel-cli: unknown option " << PathToDisplay(strOption)
                      << "\nRun with --help for more information.\n";
            return false;
        }
    }
    if (argc > 1 && argv[1][0] != '-')
    {
        try
        {
            app.get_subcommand(argv[1]);
        }
        catch (const CLI::OptionNotFound&)
        {
            std::cerr << "tavrel-cli: unknown subcommand \"" << PathToDisplay(argv[1])
                      << "\"\nRun with --help for more information.\n";
            return false;
        }
    }
    return true;
}

// Runs the subcommand that was parsed; an exception that escapes it fails the run as a file
// that cannot be read does.
int RunParsed(const std::vector<Subcommand>& subcommands)
{
    try
    {
        for (const Subcommand& subcommand : subcommands)
            if (*subcommand.pCommand)
                return subcommand.run();
    }
    catch (const std::exception& error)
    {
        std::cerr << "tavrel-cli: " << PathToDisplay(error.what()) << '\n';
        return kStatusBadFile;
    }
    return kStatusUsage;
}

// Ends the run with nStatus unless what was written to standard output did not all arrive (a
// full disk, a closed output): that is reported, and the run fails as a failed write does. A
// standard output closed before the start and never written to is no failure.
int FinishStandardOutput(int nStatus)
{
    errno = 0;
    std::cout.flush();
    const bool bWritten = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int nWriteError = errno;
    errno = 0;
    const bool bClosed = close(STDOUT_FILENO) == 0 || errno == EBADF;
    const int nCloseError = errno;
    if (bWritten && bClosed)
        return nStatus;
    const int nError = bWritten ? nCloseError : nWriteError;
    std::cerr << "tavrel-cli: cannot write standard output"
              << (nError != 0 ? std::string(": ") + std::strerror(nError) : std::string()) << '\n';
    return nStatus > kStatusWriteFailed ? nStatus : kStatusWriteFailed;
}

int Run(int argc, char** argv)
{
    // Output is written record by record; the C streams are not used beside it.
    std::ios::sync_with_stdio(false);
    CLI::App app{"Inspect, search and edit the arrangement banks (.arr files) of KORG i-series "
                 "arranger keyboards.",
                 "tavrel-cli"};
    SetUpProgram(app);
    std::vector<Subcommand> subcommands;
    for (const AddSubcommand add : kSubcommands)
        subcommands.push_back(add(app));

    std::function<int()> runHistory;
    RegisterHistoryCommands(app, runHistory);

    // The bash completion, from the tables above; not an option of the interface.
    if (argc == 3 && std::strcmp(argv[1], "--completion") == 0 && std::strcmp(argv[2], "bash") == 0)
    {
        std::cout << BashCompletion(app);
        return kStatusSuccess;
    }
    if (!IsKnownStart(app, argc, argv))
        return kStatusUsage;
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // Help and version end the run successfully; every other parse error is a usage error.
        const int nCode = app.exit(error);
        return nCode == 0 ? kStatusSuccess : kStatusUsage;
    }
    StartHistory(argc, argv);
    StartLibraryHooks();
    if (runHistory)
        return runHistory();
    return RunParsed(subcommands);
}

} // namespace

int main(int argc, char** argv)
{
    return FinishStandardOutput(Run(argc, argv));
}
