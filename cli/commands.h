// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/output.h"

#include <optional>
#include <string>
#include <vector>

// The subcommands of tavrel-cli. Each gives the exit status of its run and prints its messages
// as "tavrel-cli: PATH: reason" on standard error. The reading subcommands write each record as
// they read it, so their memory does not grow with the banks.
namespace CLI
{
class App;
}

namespace tavrel::cli
{

int RunInfo(const std::vector<std::string>& files, bool bJson);
// eForm: kText, kJson or kJsonLines.
int RunList(const std::vector<std::string>& banks, OutputForm eForm);

enum class NameMatch
{
    kPrefix,
    kContains,
    kRegex
};
int RunFind(const std::string& strText, const std::vector<std::string>& banks, bool bIgnoreCase,
            NameMatch eMatch, OutputForm eForm);

int RunShow(const std::string& strBank, int nIndex, bool bJson, const std::string& strDefFile);

// What uses looks for: the sound strRef, or (bByName) a head or program whose sound name holds
// strName.
struct UsesRequest
{
    std::string strRef;
    bool bByName = false;
    std::string strName;
    bool bIgnoreCase = false;
    std::string strDefFile;
};
int RunUses(const UsesRequest& request, const std::vector<std::string>& banks, OutputForm eForm);
int RunDiff(const std::string& strBank1, const std::string& strBank2, bool bJson);
// eForm: kCsv, kJson or kJsonLines; cSeparator: the CSV's separator, ',' or ';'.
int RunExport(const std::vector<std::string>& banks, OutputForm eForm,
              const std::string& strDefFile, char cSeparator = ',');
int RunDupes(const std::vector<std::string>& banks, bool bJson);

// Which records an edit changes: one index, or every record (of --records LIST when given)
// whose name begins with --where-name PREFIX, whose head or a track's program is the sound
// --where-sound REF, and whose head's or a track's sound name holds --where-sound-name TEXT
// (named through the instrument definition file strDefFile when given), those given.
struct RecordSelection
{
    std::optional<int> index;
    std::optional<std::string> records;
    std::optional<std::string> wherePrefix;
    std::optional<std::string> whereSound;
    std::optional<std::string> whereSoundName;
    std::string strDefFile;

    // true when the records are chosen by a list or a condition rather than by one index.
    bool IsList() const { return records || wherePrefix || whereSound || whereSoundName; }
};

struct EditOptions
{
    // Print what would change and write nothing.
    bool bDryRun = false;
    // --quiet: print nothing of what changed.
    bool bQuiet = false;
};

// NAME for one record, or affixes for each selected record: --strip-prefix first, then
// --prefix and --suffix; bTruncate (--fit truncate) cuts a new name too long for the field
// instead of refusing it.
struct RenameRequest
{
    std::optional<std::string> name;
    std::string strPrefix;
    std::string strSuffix;
    std::string strStripPrefix;
    bool bTruncate = false;
};
// rename and set over banks: each bank changed all or nothing, a bank that fails reported and
// the others still changed.
int RunRename(const std::vector<std::string>& banks, const RecordSelection& selection,
              const RenameRequest& request, const EditOptions& options);

struct SetRequest
{
    std::optional<int> tempo;
    // "VAR=MAP" as given.
    std::vector<std::string> drumMaps;
    std::optional<int> kick;
    std::optional<int> snare;
};
int RunSet(const std::vector<std::string>& banks, const RecordSelection& selection,
           const SetRequest& request, const EditOptions& options);

// Which fields replace-sound changes: the head reference, the tracks' programs, or both.
enum class SoundFields
{
    kAll,
    kHead,
    kTracks,
};
// Every head reference or track program (as eFields says) that is the sound strFrom becomes
// strTo, in each bank all or nothing.
int RunReplaceSound(const std::string& strFrom, const std::string& strTo, SoundFields eFields,
                    const std::vector<std::string>& banks, const EditOptions& options);

// Record nFrom of strFromBank (strBank when empty) overwrites record nTo of strBank.
int RunCopy(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank,
            const EditOptions& options);
int RunSwap(const std::string& strBank, int nA, int nB, const EditOptions& options);

// Writes the records of strDocument (what export --json, --jsonl or show --json print, with
// all fields or some) into strBank, all or nothing, after checking every value.
int RunApply(const std::string& strBank, const std::string& strDocument,
             const EditOptions& options);

} // namespace tavrel::cli
