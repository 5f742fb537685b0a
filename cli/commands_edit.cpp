// SPDX-License-Identifier: GPL-3.0-or-later
// rename, set, copy and swap: edits through the model's bank writer. One record (a rename, a
// set, a copy) is written in place under a lock; a change of several records (bulk edits,
// swap) is written all or nothing. Every value is checked before anything is written, so a
// refused command leaves the file as it was; --dry-run prints what would change instead.

#include "cli/bank_access.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "cli/subcommand.h"
#include "model/arrangement_record.h"
#include "words/latin1.h"
#include "words/name_edit.h"
#include "words/record_values.h"
#include "words/record_words.h"
#include "words/text_escape.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace tavrel::cli
{

namespace
{

using tavrel::format::kDesignationRange;
using tavrel::format::kDrumMapRange;
using tavrel::format::kTempoRange;
using tavrel::format::kVariationRange;
using Range = tavrel::format::ValueRange;

// Throws status 4 with a message built from three parts, the option, what the number is, and the
// number itself. strWhat ends in a space when it is used and is empty for options that take a
// single number, so --tempo 300 reads "--tempo: 300 is out of range" followed by the allowed
// range.
void CheckValue(const std::string& strOption, const std::string& strWhat, int nValue,
                const Range& range)
{
    if (!range.Holds(nValue))
        throw CliError{kStatusOutOfRange,
                       {},
                       strOption + ": " + strWhat + std::to_string(nValue) + " is out of range (" +
                           RangeWords(range) + ")"};
}

// Parses "VAR=MAP" with two decimal numbers.
bool ParseDrumMap(const std::string& strText, int& nVariation, int& nMap)
{
    // The split is at the first equals sign. In "1=2=3" the map part becomes "2=3", which the
    // digit check then refuses.
    const std::size_t nEquals = strText.find('=');
    // Both parts must be there and hold at most nine characters. The subtraction counts the equals
    // sign too, so its limit is 10: "3=12" has nEquals 1 and 4 - 1 = 3. Nine digits give at most
    // 999999999, which fits a 32-bit int, so std::stoi below cannot throw for overflow.
    if (nEquals == std::string::npos || nEquals == 0 || nEquals + 1 == strText.size() ||
        nEquals > 9 || strText.size() - nEquals > 10)
        return false;
    // An empty part would pass this test, which is why the lengths are checked first. Signs and
    // blanks fail it, although std::stoi itself would accept " 5" or "+5".
    const auto AllDigits = [](const std::string& strPart) {
        return strPart.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string strVariation = strText.substr(0, nEquals);
    const std::string strMap = strText.substr(nEquals + 1);
    if (!AllDigits(strVariation) || !AllDigits(strMap))
        return false;
    // The outputs are written only once the whole text has been accepted. Leading zeros are
    // harmless: "01" gives 1.
    nVariation = std::stoi(strVariation);
    nMap = std::stoi(strMap);
    return true;
}

// record's bytes after edit has changed them. edit may throw.
std::vector<unsigned char> Edited(const Bank& bank, const std::vector<unsigned char>& bytes,
                                  const std::function<void(CArrangementRecord&)>& edit)
{
    // The edit works on a new record object filled from bytes, so the caller's vector stays as
    // read and can still be compared with the result.
    const std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(bank.Layout());
    const std::span<unsigned char> target = RecordBytes(*pRecord);
    // memcpy below copies bytes.size() bytes into the record, so the sizes must agree before it
    // runs.
    if (target.size() != bytes.size())
        throw CliError{kStatusBadFile, {}, "the record's size does not match the bank's layout"};
    std::memcpy(target.data(), bytes.data(), bytes.size());
    // If edit throws, nothing is returned and the half-edited record is freed with pRecord.
    // Callers rely on this to refuse a value without any clean-up.
    edit(*pRecord);
    // target only views the record that pRecord owns, so the bytes are copied into a new vector
    // before the record goes away.
    return {target.begin(), target.end()};
}

// The command line of a rename, checked before the bank is opened. Throws CliError (status 2).
void CheckRenameRequest(const RecordSelection& selection, const RenameRequest& request)
{
    // An affix given as an empty text counts as not given. With --prefix "" alone the request
    // therefore ends in "nothing to do" below.
    const bool bAffixes =
        !request.strPrefix.empty() || !request.strSuffix.empty() || !request.strStripPrefix.empty();
    // After this test and the next, exactly one of the two forms is in use: a whole name or
    // affixes. RenamedName depends on that, because it ignores the affixes as soon as a name is
    // present.
    if (request.name && bAffixes)
        throw CliError{kStatusUsage,
                       {},
                       "rename: give NAME or --prefix, --suffix and --strip-prefix, not both"};
    if (!request.name && !bAffixes)
        throw CliError{kStatusUsage,
                       {},
                       "rename: nothing to do; give NAME, --prefix, --suffix or --strip-prefix"};
    // A whole name would give every selected record the same name, so it is tied to a single
    // index.
    if (request.name && !selection.index)
        throw CliError{kStatusUsage,
                       {},
                       "rename: NAME goes with one INDEX; many records take --prefix, --suffix "
                       "or --strip-prefix"};
    CheckSelectionSyntax(selection);
}

// The rename of a bank's records as they store names: the affixes in Latin-1, checked as names
// are, without the field's width. Throws CliError (status 4) for a text no name can hold.
NameEdit StoredEdit(const RenameRequest& request, int nLayout)
{
    NameEdit edit;
    // INT_MAX lifts the length limit because a single affix says nothing about the final length.
    // The field's width is applied to the complete name later, in EditName.
    edit.strPrefix = NameForRecord(request.strPrefix, INT_MAX, nLayout);
    edit.strSuffix = NameForRecord(request.strSuffix, INT_MAX, nLayout);
    edit.strStripPrefix = NameForRecord(request.strStripPrefix, INT_MAX, nLayout);
    // RenamedName passes the same choice to FitName for a whole name, so --fit works alike for
    // both forms.
    edit.eFit = request.bTruncate ? NameFit::kTruncate : NameFit::kRefuse;
    return edit;
}

// The new name (Latin-1) of record nIndex, whose bytes are before: NAME, or the old name with
// the affixes, cut to the field when edit says so. Throws CliError (status 4) for a name the
// field cannot hold.
NameEditResult RenamedName(const Bank& bank, const RenameRequest& request, const NameEdit& edit,
                           int nIndex, const std::vector<unsigned char>& before)
{
    if (request.name)
    {
        // The conversion runs without a width first, so that a name that is merely too long
        // reaches FitName, where the choice between cutting and refusing is made.
        const std::string strLatin1 = NameForRecord(*request.name, INT_MAX, bank.Layout());
        NameEditResult result = FitName(strLatin1, edit.eFit, bank.NameWidth());
        if (!result.bFits)
            NameForRecord(*request.name, bank.NameWidth(), bank.Layout()); // throws the reason
        return result;
    }
    // The old name is decoded from the bytes already read, not read again from the bank. The new
    // name and the before bytes stored with the change thus come from the same read.
    const std::string strOld = ReadRecordName(*RecordFromBytes(bank.Layout(), before));
    NameEditResult result = EditName(strOld, edit, bank.NameWidth());
    // This is thrown while the bank's changes are still being collected, so one name that does not
    // fit refuses the whole set for that bank, including the records handled before it.
    if (!result.bFits)
        throw CliError{kStatusOutOfRange,
                       {},
                       "record " + std::to_string(nIndex) + " \"" + Latin1ToDisplay(strOld) +
                           "\": the new name \"" + Latin1ToDisplay(result.strName) + "\" is " +
                           std::to_string(result.nFullLength) + " characters long; a layout " +
                           std::to_string(bank.Layout()) + " name holds at most " +
                           std::to_string(bank.NameWidth()) +
                           " (--fit truncate cuts it); nothing was written"};
    return result;
}

// A record whose new name was cut to the field, told once its bank is written.
struct CutName
{
    int nIndex = 0;
    std::string strFull; // Latin-1, as it would have been
    std::string strCut;  // Latin-1, as stored
};

// Writes one line for each cut name to stderr, leaving stdout alone. The length comes from the
// Latin-1 text, where a character is one byte, and not from the display text, whose byte count may
// differ.
void PrintCutNames(const std::string& strBank, int nWidth, const std::vector<CutName>& cuts,
                   bool bDryRun)
{
    for (const CutName& cut : cuts)
        std::cerr << "tavrel-cli: " << PathToDisplay(strBank) << ':' << cut.nIndex
                  << ": the new name \"" << Latin1ToDisplay(cut.strFull) << "\" ("
                  << cut.strFull.size() << " characters) " << (bDryRun ? "would be" : "was")
                  << " cut to " << nWidth << ": \"" << Latin1ToDisplay(cut.strCut) << "\"\n";
}

// The command line of a set, checked before the bank is opened: gives the drum maps
// (variation to map). Throws CliError: status 2 for a malformed command line, 4 for a value out
// of range.
std::map<int, int> CheckSetRequest(const RecordSelection& selection, const SetRequest& request)
{
    // The optional values are tested for presence, not for their number, so a tempo of 0 counts as
    // given and is refused further down by the range check.
    if (!request.tempo && request.drumMaps.empty() && !request.kick && !request.snare)
        throw CliError{
            kStatusUsage, {}, "set: nothing to set; give --tempo, --drum-map, --kick or --snare"};
    std::map<int, int> drumMaps;
    for (const std::string& strDrumMap : request.drumMaps)
    {
        int nVariation = 0;
        int nMap = 0;
        if (!ParseDrumMap(strDrumMap, nVariation, nMap))
            throw CliError{kStatusUsage,
                           {},
                           "--drum-map: \"" + strDrumMap + "\" is not VAR=MAP (variation " +
                               RangeWords(kVariationRange) + ", map " + RangeWords(kDrumMapRange) +
                               ")"};
        // The range is checked before the duplicate test, so only variations in range enter the
        // map.
        CheckValue("--drum-map", "variation ", nVariation, kVariationRange);
        CheckValue("--drum-map", "map ", nMap, kDrumMapRange);
        // emplace leaves an existing entry alone and reports false. The key is the parsed number,
        // so "1=2" followed by "01=3" is a repeat, and so is the same pair given twice. Without
        // this test the second value would be dropped silently.
        if (!drumMaps.emplace(nVariation, nMap).second)
            throw CliError{kStatusUsage,
                           {},
                           "--drum-map: variation " + std::to_string(nVariation) +
                               " is given twice"};
    }
    if (request.tempo)
        CheckValue("--tempo", "", *request.tempo, kTempoRange);
    if (request.kick)
        CheckValue("--kick", "", *request.kick, kDesignationRange);
    if (request.snare)
        CheckValue("--snare", "", *request.snare, kDesignationRange);
    // The selection is checked last, so when both a value and the selection are wrong, the value
    // is what gets reported.
    CheckSelectionSyntax(selection);
    return drumMaps;
}

// Sets what request names in record. The setters check again; one refusal and nothing is
// stored (throws CliError, status 4).
void SetValues(CArrangementRecord& record, const SetRequest& request,
               const std::map<int, int>& drumMaps)
{
    // Each setter stands to the left of &&, so it is called even after an earlier one has refused.
    // With the operands the other way round, the first refusal would skip the remaining setters.
    bool bAccepted = true;
    if (request.tempo)
        bAccepted = record.SetTempo(*request.tempo) && bAccepted;
    for (const auto& [nVariation, nMap] : drumMaps)
        bAccepted = record.SetDrumMap(nVariation, nMap) && bAccepted;
    if (request.kick)
        bAccepted = record.SetKickDesignation(*request.kick) && bAccepted;
    if (request.snare)
        bAccepted = record.SetSnareDesignation(*request.snare) && bAccepted;
    // By now some values may already be in the record. That does no harm, because the record is
    // the temporary one made by Edited, and the throw discards it.
    if (!bAccepted)
        throw CliError{kStatusOutOfRange, {}, "the record refused a value; nothing was written"};
}

} // namespace

// The request is checked once, before any bank is touched. ChangeBanks then gets two callbacks:
// one turns a bank into its list of changes, the other prints which names were cut.
int RunRename(const std::vector<std::string>& banks, const RecordSelection& selection,
              const RenameRequest& request, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        CheckRenameRequest(selection, request);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }
    // cuts and nWidth carry results from the first callback to the second. Both capture them by
    // reference, so they have to live out here for the whole ChangeBanks call.
    std::vector<CutName> cuts;
    int nWidth = 0;
    ChangeBanks(
        banks,
        [&](Bank& bank, bool& bMatched) {
            // Starting empty keeps the cuts of one bank out of the report for the next.
            cuts.clear();
            nWidth = bank.NameWidth();
            // The affixes are converted for each bank because the rules for a name depend on its
            // layout. This comes before the selection, so an affix no name can hold is refused
            // even if no record matches.
            const NameEdit edit = StoredEdit(request, bank.Layout());
            std::vector<RecordChange> changes;
            const std::vector<int> indices = SelectRecords(bank, selection);
            // An empty list of changes has two meanings: nothing was selected, or the selected
            // records already hold what was asked for. bMatched tells them apart.
            bMatched = !indices.empty();
            for (const int nIndex : indices)
            {
                const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                const NameEditResult name = RenamedName(bank, request, edit, nIndex, before);
                const std::vector<unsigned char> after =
                    Edited(bank, before, [&](CArrangementRecord& record) {
                        // The name has already been fitted to the field. A refusal by the record
                        // itself still stops the command instead of storing the old name
                        // unnoticed.
                        if (!record.SetName(name.strName.c_str()))
                            throw CliError{kStatusOutOfRange, {}, "name: the record refused it"};
                    });
                // Records that would not change are left out, for example a name that does not
                // begin with the text of --strip-prefix when no other affix is given. Because this
                // comes before the cut is noted, a cut name equal to the stored one is not
                // reported either.
                if (after == before)
                    continue;
                // A NAME given outright is absolute; affixes follow from the name read.
                changes.push_back({nIndex, after, before, request.name.has_value()});
                if (name.bCut)
                    cuts.push_back({nIndex, name.strWhole, name.strName});
            }
            return changes;
        },
        options, NoMatchReason(selection), outcome,
        [&](const std::string& strBank) { PrintCutNames(strBank, nWidth, cuts, options.bDryRun); });
    return outcome.Status();
}

int RunSet(const std::vector<std::string>& banks, const RecordSelection& selection,
           const SetRequest& request, const EditOptions& options)
{
    Outcome outcome;
    // Declared outside the try block because the callback below needs the parsed maps after the
    // check has succeeded.
    std::map<int, int> drumMaps;
    try
    {
        // Everything the command line says is checked before a bank is touched.
        drumMaps = CheckSetRequest(selection, request);
    }
    catch (const CliError& error)
    {
        // A value out of range is refused for the bank given; a malformed command line is not
        // the bank's.
        CliError refusal = error;
        // With one bank the refusal can name its path. With several, a bad value belongs to none
        // of them in particular, so the path stays empty. Status 2 errors never get a path here.
        if (refusal.strPath.empty() && refusal.nStatus == kStatusOutOfRange && banks.size() == 1)
            refusal.strPath = banks.front();
        outcome.Report(refusal);
        return outcome.Status();
    }
    ChangeBanks(
        banks,
        [&](Bank& bank, bool& bMatched) {
            std::vector<RecordChange> changes;
            const std::vector<int> indices = SelectRecords(bank, selection);
            // Set even if no value turns out to differ, so setting a tempo that a record already
            // has is not taken for a selection that matched nothing.
            bMatched = !indices.empty();
            for (const int nIndex : indices)
            {
                const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                // All values go into one edited copy of the record, so a record with several
                // settings still gives a single change.
                const std::vector<unsigned char> after =
                    Edited(bank, before, [&](CArrangementRecord& record) {
                        SetValues(record, request, drumMaps);
                    });
                // The values are given outright.
                if (after != before)
                    changes.push_back({nIndex, after, before, true});
            }
            return changes;
        },
        options, NoMatchReason(selection), outcome);
    return outcome.Status();
}

namespace
{

// Record nFrom of strBank overwrites its record nTo, in place: the source's bytes as read,
// copied outright.
void CopyWithinBank(const std::string& strBank, int nFrom, int nTo, const EditOptions& options)
{
    ChangeRecords(
        strBank,
        [&](Bank& bank) {
            // TO is checked before FROM, the same order as in ReadCopySource, so when both are out
            // of range the same one is reported with or without --from.
            bank.CheckIndex(nTo, "TO");
            bank.CheckIndex(nFrom, "FROM");
            const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
            const std::vector<unsigned char> source = bank.ReadForWrite(nFrom, "FROM");
            // Copying a record onto itself gives no changes. The test comes after both checks and
            // reads, so a bad index or a failed read is still reported.
            if (nFrom == nTo)
                return std::vector<RecordChange>{};
            // The last field is true because the new bytes do not depend on what TO held before;
            // running the same copy again gives the same result.
            return std::vector<RecordChange>{{nTo, source, target, true}};
        },
        options);
}

// The bytes of record nFrom of strFromBank, to be copied into record nTo of strBank, after
// checking that the banks have one layout and both indices are in range; nLayout is the
// layout. Throws CliError.
std::vector<unsigned char> ReadCopySource(const std::string& strBank, int nTo,
                                          const std::string& strFromBank, int nFrom,
                                          const EditOptions& options, int& nLayout)
{
    // The target is opened first, with the access the command needs, so trouble with it shows
    // before the source bank is looked at. A dry run asks only for read access.
    Bank target(strBank, options.bDryRun ? BankAccess::kRead : BankAccess::kWrite);
    target.CheckIndex(nTo, "TO");
    Bank other(strFromBank, BankAccess::kRead);
    // Records are copied as raw bytes, which mean the same thing only within one layout. The error
    // carries the source bank's path, since that is the file that does not suit the target.
    if (other.Layout() != target.Layout())
        throw CliError{kStatusBadFile, strFromBank,
                       "a layout " + std::to_string(other.Layout()) +
                           " bank; its records cannot be copied into " + strBank + ", a layout " +
                           std::to_string(target.Layout()) + " bank"};
    other.CheckIndex(nFrom, "FROM");
    // The span views the record loaded by other, which is destroyed when this function returns.
    // The return statement therefore copies the bytes into a vector.
    const std::span<unsigned char> bytes = RecordBytes(other.Load(nFrom));
    nLayout = other.Layout();
    return {bytes.begin(), bytes.end()};
}

// Record nFrom of strFromBank overwrites record nTo of strBank.
void CopyFromBank(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank,
                  const EditOptions& options)
{
    int nSourceLayout = 0;
    // The source bytes are held in memory before ChangeRecords starts, so the callback below needs
    // only the target bank.
    const std::vector<unsigned char> source =
        ReadCopySource(strBank, nTo, strFromBank, nFrom, options, nSourceLayout);
    ChangeRecords(
        strBank,
        [&](Bank& bank) {
            // ReadCopySource compared the layouts on an earlier opening of the target.
            // ChangeRecords hands over a Bank of its own, so the layout is compared again with the
            // one the source bytes came from, in case the file was replaced in between.
            if (bank.Layout() != nSourceLayout)
                throw CliError{kStatusBadFile, strFromBank,
                               "its records cannot be copied into " + strBank + ", a layout " +
                                   std::to_string(bank.Layout()) + " bank"};
            const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
            return std::vector<RecordChange>{{nTo, source, target, true}};
        },
        options);
}

} // namespace

// An empty strFromBank means that both records are in strBank. Errors from either path end up in
// the Outcome, which supplies the exit status.
int RunCopy(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank,
            const EditOptions& options)
{
    Outcome outcome;
    try
    {
        if (strFromBank.empty())
            CopyWithinBank(strBank, nFrom, nTo, options);
        else
            CopyFromBank(strBank, nFrom, nTo, strFromBank, options);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunSwap(const std::string& strBank, int nA, int nB, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                bank.CheckIndex(nA, "A");
                bank.CheckIndex(nB, "B");
                // Both records are read before a change is built, so each side receives the
                // other's original bytes. The two changes go out in one list and are written
                // together; storing only one would leave two copies of one record and lose the
                // other.
                const std::vector<unsigned char> bytesA = bank.ReadForWrite(nA, "A");
                const std::vector<unsigned char> bytesB = bank.ReadForWrite(nB, "B");
                // A record swapped with itself needs no write, but its index has been checked by
                // then.
                if (nA == nB)
                    return std::vector<RecordChange>{};
                // Relative: a second swap of the same two records undoes the first.
                return std::vector<RecordChange>{{nA, bytesB, bytesA, false},
                                                 {nB, bytesA, bytesB, false}};
            },
            options);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

Subcommand AddRenameCommand(CLI::App& app)
{
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. They therefore live on the heap, and the shared pointer captured by the returned
    // callback keeps them alive.
    struct Options
    {
        SelectionOptions selection;
        RenameRequest request;
        std::string strFit;
        EditOptions edit;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pRename = app.add_subcommand(
        "rename", "Set the name of a record, or add or strip a prefix or suffix of the names of "
                  "many, in one bank or many");
    pOptions->selection.AddBanks(*pRename, true);
    pOptions->selection.AddListOptions(*pRename);
    pRename
        ->add_option("--prefix", pOptions->request.strPrefix, "Put TEXT before each selected name")
        ->type_name("TEXT");
    pRename
        ->add_option("--suffix", pOptions->request.strSuffix, "Put TEXT after each selected name")
        ->type_name("TEXT");
    pRename
        ->add_option(
            "--strip-prefix", pOptions->request.strStripPrefix,
            "Take TEXT away from the start of each selected name that begins with it (before "
            "--prefix and --suffix are added)")
        ->type_name("TEXT");
    // IsMember allows one word only, so after parsing strFit is either empty, meaning that names
    // too long are refused, or "truncate".
    pRename
        ->add_option("--fit", pOptions->strFit,
                     "truncate: cut a new name longer than the field (" +
                         std::to_string(tavrel::format::kNameWidth164) + " characters in layout " +
                         std::to_string(tavrel::format::kRecordSize164) + ", " +
                         std::to_string(tavrel::format::kNameWidth131) + " in layout " +
                         std::to_string(tavrel::format::kRecordSize131) +
                         ") to it, the old name giving way before the prefix and suffix, and "
                         "say so, instead of refusing it")
        ->type_name("truncate")
        ->check(CLI::IsMember({"truncate"}));
    AddDryRun(*pRename, pOptions->edit);
    return {pRename, [pOptions] {
                std::vector<std::string> banks;
                RecordSelection selection;
                RenameRequest request = pOptions->request;
                // Rename also passes the place for NAME, so Select can separate it from the banks
                // and the selection. It is filled in on the local copy of the request, leaving the
                // parsed options unchanged.
                if (!pOptions->selection.Select(banks, selection, &request.name))
                    return kStatusUsage;
                request.bTruncate = pOptions->strFit == "truncate";
                return RunRename(banks, selection, request, pOptions->edit);
            }};
}

Subcommand AddSetCommand(CLI::App& app)
{
    // The three numbers are plain ints that the parser writes into. They reach the optional fields
    // of request only if their option was used, which the callback below decides.
    struct Options
    {
        SelectionOptions selection;
        EditOptions edit;
        SetRequest request;
        int nTempo = 0;
        int nKick = 0;
        int nSnare = 0;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pSet =
        app.add_subcommand("set", "Change the tempo, drum maps, kick or snare of a record or of "
                                  "many, in one bank or many; only what is named changes");
    pOptions->selection.AddBanks(*pSet, false);
    pOptions->selection.AddListOptions(*pSet);
    AddDryRun(*pSet, pOptions->edit);
    CLI::Option* pTempo = AddNumber(*pSet, "--tempo", pOptions->nTempo, "Tempo, 30 to 240");
    // The texts are only collected here. CheckSetRequest parses them, so a malformed pair gets the
    // command's own message.
    pSet->add_option("--drum-map", pOptions->request.drumMaps,
                     "Drum map of a variation as VAR=MAP (variation 1 to " +
                         std::to_string(tavrel::format::kVariationCount) + ", map 1 to " +
                         std::to_string(tavrel::format::kDrumMapCount) + "); may be repeated")
        ->type_name("VAR=MAP");
    CLI::Option* pKick = AddNumber(*pSet, "--kick", pOptions->nKick, "Kick designation, 1 to 4");
    CLI::Option* pSnare =
        AddNumber(*pSet, "--snare", pOptions->nSnare, "Snare designation, 1 to 4");
    // The option pointers belong to the CLI::App, so this callback may run only while app still
    // exists.
    return {pSet, [pOptions, pTempo, pKick, pSnare] {
                std::vector<std::string> banks;
                RecordSelection selection;
                if (!pOptions->selection.Select(banks, selection))
                    return kStatusUsage;
                SetRequest request = pOptions->request;
                // The count, not the value, shows whether the option was given. With --tempo 0 the
                // count is 1, so the 0 is passed on and refused by the range check instead of
                // passing for an absent option.
                if (pTempo->count() > 0)
                    request.tempo = pOptions->nTempo;
                if (pKick->count() > 0)
                    request.kick = pOptions->nKick;
                if (pSnare->count() > 0)
                    request.snare = pOptions->nSnare;
                return RunSet(banks, selection, request, pOptions->edit);
            }};
}

Subcommand AddCopyCommand(CLI::App& app)
{
    struct Options
    {
        std::string strBank;
        int nFrom = 0;
        int nTo = 0;
        std::string strFromBank;
        EditOptions edit;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pCopy =
        app.add_subcommand("copy", "Overwrite record TO with record FROM, byte for byte");
    pCopy->add_option("BANK", pOptions->strBank, "Arrangement bank to write")
        ->type_name("FILE")
        ->required();
    AddNumber(*pCopy, "FROM", pOptions->nFrom, "Index of the record to copy")->required();
    AddNumber(*pCopy, "TO", pOptions->nTo, "Index of the record to overwrite")->required();
    // The option is kept so that the callback can tell an empty path from a missing --from; the
    // string is empty in both cases.
    CLI::Option* pFromBank =
        pCopy
            ->add_option("--from", pOptions->strFromBank,
                         "Copy from this bank instead (it must have the same layout)")
            ->type_name("FILE");
    AddDryRun(*pCopy, pOptions->edit);
    // The check for an empty path must come before RunCopy, which sees only the string and reads
    // an empty one as a copy within BANK.
    return {pCopy, [pOptions, pFromBank] {
                // An empty path names no bank; taking it for "no --from" would copy inside BANK.
                if (pFromBank->count() > 0 && pOptions->strFromBank.empty())
                    return UsageError("copy: --from: the path of the bank to copy from is empty");
                return RunCopy(pOptions->strBank, pOptions->nFrom, pOptions->nTo,
                               pOptions->strFromBank, pOptions->edit);
            }};
}

Subcommand AddSwapCommand(CLI::App& app)
{
    struct Options
    {
        std::string strBank;
        int nA = 0;
        int nB = 0;
        EditOptions edit;
    };
    // As in the other commands, the parser writes into this shared object and the callback reads
    // it later, so both must refer to the same instance.
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pSwap = app.add_subcommand("swap", "Let records A and B change places");
    pSwap->add_option("BANK", pOptions->strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pSwap, "A", pOptions->nA, "Index of one record")->required();
    AddNumber(*pSwap, "B", pOptions->nB, "Index of the other record")->required();
    AddDryRun(*pSwap, pOptions->edit);
    return {pSwap, [pOptions] {
                return RunSwap(pOptions->strBank, pOptions->nA, pOptions->nB, pOptions->edit);
            }};
}

} // namespace tavrel::cli
