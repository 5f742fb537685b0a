// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a subcommand joins tavrel-cli's command line: a registration function adds its CLI11
// table (options, help, checks) to the program and gives what runs it once the command line
// is parsed. main holds the table of registration functions; the shared pieces of the tables
// (decimal numbers, --json, --dry-run, a record selection) are here.
namespace tavrel::cli
{

struct Subcommand
{
    // The subcommand's table; owned by the program's CLI::App.
    CLI::App* pCommand = nullptr;
    // Runs the parsed subcommand and gives its exit status. The values the table fills live
    // in what this holds, so it must outlive the parse.
    std::function<int()> run;
};

// Adds one subcommand (or a family, each with its own Subcommand) to app.
using AddSubcommand = Subcommand (*)(CLI::App& app);

// The registration functions, each beside its subcommand's work, in the order --help lists
// them (main's table).
Subcommand AddInfoCommand(CLI::App& app);   // commands_read.cpp
Subcommand AddListCommand(CLI::App& app);   // commands_read.cpp
Subcommand AddShowCommand(CLI::App& app);   // commands_records.cpp
Subcommand AddFindCommand(CLI::App& app);   // commands_read.cpp
Subcommand AddRenameCommand(CLI::App& app); // commands_edit.cpp
Subcommand AddSetCommand(CLI::App& app);    // commands_edit.cpp
Subcommand AddUsesCommand(CLI::App& app);   // commands_records.cpp
Subcommand AddDiffCommand(CLI::App& app);   // commands_records.cpp
Subcommand AddExportCommand(CLI::App& app); // commands_records.cpp
Subcommand AddDupesCommand(CLI::App& app);  // commands_dupes.cpp
Subcommand AddCopyCommand(CLI::App& app);   // commands_edit.cpp
Subcommand AddApplyCommand(CLI::App& app);  // commands_apply.cpp
Subcommand AddSwapCommand(CLI::App& app);   // commands_edit.cpp
Subcommand AddNewCommand(CLI::App& app);    // commands_build.cpp
Subcommand AddBuildCommand(CLI::App& app);  // commands_build.cpp
Subcommand AddMoveCommand(CLI::App& app);   // commands_build.cpp
Subcommand AddInsertCommand(CLI::App& app); // commands_build.cpp
Subcommand AddDeleteCommand(CLI::App& app); // commands_build.cpp
Subcommand AddImageCommand(CLI::App& app);  // commands_image.cpp

Subcommand AddReplaceSoundCommand(CLI::App& app); // commands_replace.cpp
// commands_library.cpp: the library family (add, remove, scan, search, stats, dupes).
Subcommand AddLibraryCommand(CLI::App& app);

// The usage error of a subcommand: "tavrel-cli: MESSAGE" and the pointer to --help on
// standard error; gives kStatusUsage.
int UsageError(const std::string& strMessage);

// A whole number in decimal (CLI11 would read "010" as 8 and "0x10" as 16), shown as INT.
CLI::Option* AddNumber(CLI::App& command, const std::string& strName, int& nValue,
                       const std::string& strHelp);

// --json, the stable interface.
void AddJson(CLI::App& command, bool& bJson);

// --json and --jsonl, one of them at most; strLines is the help of --jsonl.
void AddJsonForms(CLI::App& command, bool& bJson, bool& bJsonLines, const std::string& strLines);

// kJsonLines, kJson or kText, as the flags of AddJsonForms say.
OutputForm FormOf(bool bJson, bool bJsonLines);

// --dry-run of an edit.
void AddDryRun(CLI::App& command, EditOptions& edit);

// BANK and INDEX (and NAME, for rename), or any number of banks and --records LIST,
// --where-name PREFIX, --where-sound REF and --where-sound-name TEXT, of an edit of one record
// or many.
class SelectionOptions
{
public:
    // Adds the banks and INDEX (and NAME when bName) to command, as one list of words;
    // the options of a list come with AddListOptions, so that --help lists them where the
    // subcommand wants them.
    void AddBanks(CLI::App& command, bool bName);
    void AddListOptions(CLI::App& command);
    // The banks and the selection the command line gives (and NAME when it was given); false
    // (with the usage message printed) for INDEX and a list both, or neither, or for many
    // banks without a list.
    bool Select(std::vector<std::string>& banks, RecordSelection& selection,
                std::optional<std::string>* pName = nullptr) const;

private:
    CLI::App* m_pCommand = nullptr;
    bool m_bName = false;
    std::vector<std::string> m_words;
    CLI::Option* m_pRecords = nullptr;
    CLI::Option* m_pWhere = nullptr;
    CLI::Option* m_pWhereSound = nullptr;
    CLI::Option* m_pWhereSoundName = nullptr;
    std::string m_strRecords;
    std::string m_strWherePrefix;
    std::string m_strWhereSound;
    std::string m_strWhereSoundName;
    std::string m_strDefFile;
};

} // namespace tavrel::cli
