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

// Prints "VERB PATH:INDEX: field old -> new, ..." for each change that alters its record; gives
// how many did.
int PrintChanges(const Bank& bank, const std::vector<RecordChange>& changes, const char* pszVerb);

// The indices selection names in bank, in index order. Throws CliError: status 2 for a
// malformed list, 4 for an index out of range, 1 when no record's name has the prefix.
std::vector<int> SelectRecords(Bank& bank, const RecordSelection& selection);

// Throws CliError (status 2) when selection's --records list is not a list of indices and
// ranges such as 0-15,20; checks nothing against a bank.
void CheckSelectionSyntax(const RecordSelection& selection);

// A record object of layout nLayout holding bytes (left as made when bytes are not a record
// of that layout); never null.
std::unique_ptr<CArrangementRecord> RecordFromBytes(int nLayout,
                                                    const std::vector<unsigned char>& bytes);

// strName (UTF-8) as the record stores it: Latin-1, printable, at most nWidth characters.
// Throws CliError (status 4) otherwise.
std::string NameForRecord(const std::string& strName, int nWidth, int nLayout);

} // namespace tavrel::cli
