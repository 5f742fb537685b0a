// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "model/bank_writer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one way tavrel-cli's edits reach a bank: changes built from the bank as it is on disk,
// written through its bank writer.
namespace tavrel::cli
{

// The records an edit would write, each with the bytes it was based on (abExpected) and whether
// it names absolute values (bAbsolute: a name or values given outright, bytes copied; false for
// anything computed from what was read), built from the bank as it is now. May throw CliError; a
// refusal leaves the bank as it was.
using BuildChanges = std::function<std::vector<RecordChange>(Bank&)>;

// Opens strBank, builds the changes and writes them through the bank writer's Write: one
// record in place, several all or nothing. A write that lost to another writer (the records
// changed since they were read, or the bank was replaced) is built and made again on the bank
// as it is then, after a random pause that grows with every attempt; the last refusal says how
// many attempts were made. With options.bDryRun the changes are printed ("would change ...") and
// nothing is written; unless options.bQuiet what was written is printed ("changed ..."). Throws
// CliError.
void ChangeRecords(const std::string& strBank, const BuildChanges& build,
                   const EditOptions& options);

// How a change of many banks went: how many banks were read and built (nRead), and in how many
// of them a record was selected (nMatched).
struct BanksRun
{
    int nRead = 0;
    int nMatched = 0;
};

// The changes of one bank of many; bMatched (false on entry) says whether the bank holds a
// record the command selects, changed or not. May throw CliError.
using BuildBankChanges = std::function<std::vector<RecordChange>(Bank&, bool& bMatched)>;

// ChangeRecords on each of banks in turn, each bank all or nothing: a bank that fails is
// reported in outcome (with its status) and the others are still changed. onDone runs with the
// bank's path after each bank that was written (or dry-run) whole. When every bank was read and
// none held a selected record, strNoMatch is reported (status 1): with the bank's path when
// only one bank was given.
BanksRun ChangeBanks(const std::vector<std::string>& banks, const BuildBankChanges& build,
                     const EditOptions& options, const std::string& strNoMatch, Outcome& outcome,
                     const std::function<void(const std::string&)>& onDone = {});

// Prints "VERB PATH:INDEX: field old -> new, ..." for each change that alters its record; gives
// how many did.
int PrintChanges(const Bank& bank, const std::vector<RecordChange>& changes, const char* pszVerb);

// The indices selection names in bank, in index order; empty when a condition (--where-name,
// --where-sound, --where-sound-name) holds for none of them (NoMatchReason says so). Throws
// CliError: status 2 for a malformed list, 4 for an index out of range, 3 when the bank header
// claims more records than the file holds.
std::vector<int> SelectRecords(Bank& bank, const RecordSelection& selection);

// Why no record of a bank was selected: "no selected record's name begins with "Zed"", "no
// selected record uses A11", "no selected record's sound name holds "Sax"".
std::string NoMatchReason(const RecordSelection& selection);

// Throws CliError when selection cannot be used on any bank: status 2 when its --records list
// is not a list of indices and ranges such as 0-15,20, or a condition's text is malformed (a
// reference that is not A11 to G88 or Dr1 to Dr58, a text that is not Latin-1); status 3 when
// the definition file cannot be read.
void CheckSelectionSyntax(const RecordSelection& selection);

// A record object of layout nLayout holding bytes (left as made when bytes are not a record
// of that layout); never null.
std::unique_ptr<CArrangementRecord> RecordFromBytes(int nLayout,
                                                    const std::vector<unsigned char>& bytes);

// strName (UTF-8) as the record stores it: Latin-1, printable, at most nWidth characters.
// Throws CliError (status 4) otherwise.
std::string NameForRecord(const std::string& strName, int nWidth, int nLayout);

} // namespace tavrel::cli
