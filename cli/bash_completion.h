// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// tavrel-cli's bash completion, made from the same CLI11 tables as its --help.
namespace tavrel::cli
{

// The long options of command and of its option groups, help included, in the order --help
// lists them ("--json", ...).
std::vector<std::string> LongOptionsOf(const CLI::App& command);

// A bash completion script for app: the subcommands and the top level's options first, then
// the long options of the subcommand named. A word that is no option completes as a file name.
std::string BashCompletion(const CLI::App& app);

} // namespace tavrel::cli
