// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace CLI
{
class App;
}

// tavrel-cli's history: every edit recorded first, and the subcommands that read it and go back
// in it (history, undo, redo, restore).
namespace tavrel::cli
{

// Adds history, undo, redo and restore to app; after parsing, run holds the chosen one's work
// (empty when another subcommand was chosen). Before the work starts, StartHistory must run.
void RegisterHistoryCommands(CLI::App& app, std::function<int()>& run);

// Opens this user's history for the run (unless TAVREL_HISTORY=off) and plugs it into every
// bank tavrel-cli opens: writes are recorded as one step worded from the command line, and a
// bank's writes left unfinished by a stopped program are completed, abandoned or repaired when
// it is opened.
void StartHistory(int argc, char** argv);

} // namespace tavrel::cli
