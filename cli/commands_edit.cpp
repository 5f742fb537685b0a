// SPDX-License-Identifier: GPL-3.0-or-later
// rename, set, copy and swap: edits through the model's bank writer. One record (a rename, a
// set, a copy) is written in place under a lock; a change of several records (bulk edits,
// swap) is written all or nothing. Every value is checked before anything is written, so a
// refused command leaves the file as it was; --dry-run prints what would change instead.

#include "cli/bank_access.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "model/arrangement_record.h"
#include "words/latin1.h"
#include "words/record_values.h"
#include "words/record_words.h"
#include "words/text_escape.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>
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

// Another writer may change the record between our read and our write, or replace the bank:
// the change is then read and made again, this many times at most, after a random pause that
// grows from about a millisecond to about a fifth of a second, so that writers that keep
// meeting drift apart.
constexpr int kWriteAttempts = 40;
constexpr int kFirstPauseUs = 1000;
constexpr int kLongestPauseUs = 200 * 1000;

// The pause before attempt nAttempt + 1: between half and all of the attempt's step.
std::chrono::microseconds PauseAfter(int nAttempt)
{
    static std::mt19937 random{std::random_device{}()};
    int nStepUs = kFirstPauseUs;
    for (int i = 1; i < nAttempt && nStepUs < kLongestPauseUs; ++i)
        nStepUs *= 2;
    nStepUs = std::min(nStepUs, kLongestPauseUs);
    std::uniform_int_distribution<int> pause(nStepUs / 2, nStepUs);
    return std::chrono::microseconds(pause(random));
}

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
    const std::size_t nEquals = strText.find('=');
    if (nEquals == std::string::npos || nEquals == 0 || nEquals + 1 == strText.size() ||
        nEquals > 9 || strText.size() - nEquals > 10)
        return false;
    const auto AllDigits = [](const std::string& strPart) {
        return strPart.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string strVariation = strText.substr(0, nEquals);
    const std::string strMap = strText.substr(nEquals + 1);
    if (!AllDigits(strVariation) || !AllDigits(strMap))
        return false;
    nVariation = std::stoi(strVariation);
    nMap = std::stoi(strMap);
    return true;
}

// The name as the record stores it: Latin-1, printable, at most nWidth characters.
std::string CheckName(const std::string& strName, int nWidth, int nLayout)
{
    std::string strLatin1;
    std::string strError;
    if (!Utf8ToLatin1(strName, strLatin1, strError))
        throw CliError{kStatusOutOfRange, {}, "name \"" + strName + "\": " + strError};
    for (std::size_t i = 0; i < strLatin1.size(); ++i)
    {
        const auto cByte = static_cast<unsigned char>(strLatin1[i]);
        if (IsLatin1Control(cByte))
        {
            char szCode[8];
            std::snprintf(szCode, sizeof szCode, "U+%04X", static_cast<unsigned>(cByte));
            throw CliError{kStatusOutOfRange,
                           {},
                           "name: character " + std::to_string(i + 1) +
                               " is a control character (" + szCode +
                               "); names take printable characters only"};
        }
    }
    if (strLatin1.size() > static_cast<std::size_t>(nWidth))
        throw CliError{kStatusOutOfRange,
                       {},
                       "name \"" + strName + "\" is " + std::to_string(strLatin1.size()) +
                           " characters long; a layout " + std::to_string(nLayout) +
                           " name holds at most " + std::to_string(nWidth)};
    return strLatin1;
}

// Errors of the command line are the bank's once it is open.
CliError OfBank(CliError error, const Bank& bank)
{
    if (error.strPath.empty())
        error.strPath = bank.Path();
    return error;
}

// record's bytes after edit has changed them. edit may throw.
std::vector<unsigned char> Edited(const Bank& bank, const std::vector<unsigned char>& bytes,
                                  const std::function<void(CArrangementRecord&)>& edit)
{
    const std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(bank.Layout());
    const std::span<unsigned char> target = RecordBytes(*pRecord);
    if (target.size() != bytes.size())
        throw CliError{kStatusBadFile, {}, "the record's size does not match the bank's layout"};
    std::memcpy(target.data(), bytes.data(), bytes.size());
    edit(*pRecord);
    return {target.begin(), target.end()};
}

// A record's bytes, or its name, through a record object of the bank's layout.
std::unique_ptr<CArrangementRecord> RecordOf(int nLayout, const std::vector<unsigned char>& bytes)
{
    std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(nLayout);
    const std::span<unsigned char> target = RecordBytes(*pRecord);
    if (target.size() == bytes.size())
        std::memcpy(target.data(), bytes.data(), bytes.size());
    return pRecord;
}

// "0-15,20": decimal indices and ranges, in any order. Throws CliError (status 2) when the
// text is not such a list.
std::vector<std::pair<int, int>> ParseRecordList(const std::string& strList)
{
    std::vector<std::pair<int, int>> ranges;
    const auto Number = [&](const std::string& strPart, int& nValue) {
        if (strPart.empty() || strPart.size() > 9 ||
            strPart.find_first_not_of("0123456789") != std::string::npos)
            return false;
        nValue = std::stoi(strPart);
        return true;
    };
    std::size_t nAt = 0;
    while (nAt <= strList.size())
    {
        const std::size_t nComma = std::min(strList.find(',', nAt), strList.size());
        const std::string strItem = strList.substr(nAt, nComma - nAt);
        const std::size_t nDash = strItem.find('-');
        int nFirst = 0;
        int nLast = 0;
        const bool bOk = nDash == std::string::npos
                             ? Number(strItem, nFirst) && Number(strItem, nLast)
                             : Number(strItem.substr(0, nDash), nFirst) &&
                                   Number(strItem.substr(nDash + 1), nLast);
        if (!bOk || nFirst > nLast)
            throw CliError{kStatusUsage,
                           {},
                           "--records: \"" + strList +
                               "\" is not a list of indices and ranges such as 0-15,20"};
        ranges.emplace_back(nFirst, nLast);
        nAt = nComma + 1;
    }
    return ranges;
}

} // namespace

std::string NameForRecord(const std::string& strName, int nWidth, int nLayout)
{
    return CheckName(strName, nWidth, nLayout);
}

void ChangeRecords(const std::string& strBank, const BuildChanges& build,
                   const EditOptions& options)
{
    for (int nAttempt = 1;; ++nAttempt)
    {
        // A dry run writes nothing, so it needs no more than reading.
        Bank bank(strBank, options.bDryRun ? BankAccess::kRead : BankAccess::kWrite);
        WriteReport report;
        std::vector<RecordChange> changes;
        try
        {
            changes = build(bank);
        }
        catch (const CliError& error)
        {
            throw OfBank(error, bank);
        }
        if (options.bDryRun)
        {
            if (PrintChanges(bank, changes, "would change") == 0)
                std::cout << PathToDisplay(bank.Path()) << ": nothing would change\n";
            return;
        }
        if (changes.empty())
            return;
        if (bank.Writer().Write(changes, report))
        {
            if (options.bReport)
                PrintChanges(bank, changes, "changed");
            return;
        }
        // A write that lost to another writer (the record changed, or the bank was replaced) is
        // made again on the bank as it is now.
        const bool bLost = report.eRefusal == WriteRefusal::kConflict ||
                           report.eRefusal == WriteRefusal::kReplaced;
        if (!bLost)
            throw CliError{WriteStatus(report), bank.Path(), report.strMessage};
        if (nAttempt >= kWriteAttempts)
            throw CliError{WriteStatus(report), bank.Path(),
                           report.strMessage + " (tried " + std::to_string(nAttempt) +
                               " times, each time reading the bank again; every attempt lost to "
                               "another writer)"};
        std::this_thread::sleep_for(PauseAfter(nAttempt));
    }
}

int PrintChanges(const Bank& bank, const std::vector<RecordChange>& changes, const char* pszVerb)
{
    const NameLookup noNames{false, nullptr};
    int nChanged = 0;
    for (const RecordChange& change : changes)
    {
        if (change.abNew == change.abExpected)
            continue;
        ++nChanged;
        const auto pBefore = RecordOf(bank.Layout(), change.abExpected);
        const auto pAfter = RecordOf(bank.Layout(), change.abNew);
        const RecordValues before = ReadRecordValues(*pBefore, bank.Layout(), noNames);
        const RecordValues after = ReadRecordValues(*pAfter, bank.Layout(), noNames);
        std::string strText;
        for (const std::string& strField : CompareRecords(*pBefore, *pAfter, bank.Layout()))
        {
            strText += strText.empty() ? " " : ", ";
            strText += strField;
            if (strField != "other bytes")
                strText += " " + FieldValueText(before, strField) + " -> " +
                           FieldValueText(after, strField);
        }
        std::cout << pszVerb << ' ' << PathToDisplay(bank.Path()) << ':' << change.nIndex << ':'
                  << strText << '\n';
    }
    return nChanged;
}

std::vector<int> SelectRecords(Bank& bank, const RecordSelection& selection)
{
    if (selection.index)
    {
        bank.CheckIndex(*selection.index, "record");
        return {*selection.index};
    }
    std::vector<int> indices;
    if (selection.records)
    {
        std::vector<bool> chosen(static_cast<std::size_t>(bank.RecordCount()), false);
        for (const auto& [nFirst, nLast] : ParseRecordList(*selection.records))
        {
            bank.CheckIndex(nFirst, "--records: record");
            bank.CheckIndex(nLast, "--records: record");
            for (int i = nFirst; i <= nLast; ++i)
                chosen[static_cast<std::size_t>(i)] = true;
        }
        for (int i = 0; i < bank.RecordCount(); ++i)
            if (chosen[static_cast<std::size_t>(i)])
                indices.push_back(i);
    }
    else
        for (int i = 0; i < bank.RecordCount(); ++i)
            indices.push_back(i);
    if (!selection.wherePrefix)
        return indices;

    std::string strPrefix;
    std::string strError;
    if (!Utf8ToLatin1(*selection.wherePrefix, strPrefix, strError))
        throw CliError{
            kStatusUsage, {}, "--where-name \"" + *selection.wherePrefix + "\": " + strError};
    std::vector<int> matching;
    for (const int i : indices)
        if (ReadRecordName(bank.Load(i)).rfind(strPrefix, 0) == 0)
            matching.push_back(i);
    if (matching.empty())
        throw CliError{kStatusNoMatch,
                       {},
                       "no selected record's name begins with \"" + *selection.wherePrefix + "\""};
    return matching;
}

void CheckSelectionSyntax(const RecordSelection& selection)
{
    if (selection.records)
        ParseRecordList(*selection.records);
}

int RunRename(const std::string& strBank, const RecordSelection& selection,
              const RenameRequest& request, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        CheckSelectionSyntax(selection);
        const bool bAffixes = !request.strPrefix.empty() || !request.strSuffix.empty() ||
                              !request.strStripPrefix.empty();
        if (request.name && bAffixes)
            throw CliError{kStatusUsage,
                           {},
                           "rename: give NAME or --prefix, --suffix and --strip-prefix, not both"};
        if (!request.name && !bAffixes)
            throw CliError{
                kStatusUsage,
                {},
                "rename: nothing to do; give NAME, --prefix, --suffix or --strip-prefix"};
        if (request.name && !selection.index)
            throw CliError{kStatusUsage,
                           {},
                           "rename: NAME goes with one INDEX; many records take --prefix, --suffix "
                           "or --strip-prefix"};

        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                // The affixes are checked as names are, without the field's width.
                const std::string strPrefix = CheckName(request.strPrefix, INT_MAX, bank.Layout());
                const std::string strSuffix = CheckName(request.strSuffix, INT_MAX, bank.Layout());
                const std::string strStrip =
                    CheckName(request.strStripPrefix, INT_MAX, bank.Layout());
                std::vector<RecordChange> changes;
                for (const int nIndex : SelectRecords(bank, selection))
                {
                    const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                    std::string strLatin1;
                    if (request.name)
                        strLatin1 = CheckName(*request.name, bank.NameWidth(), bank.Layout());
                    else
                    {
                        const std::string strOld = ReadRecordName(*RecordOf(bank.Layout(), before));
                        std::string strBase = strOld;
                        if (!strStrip.empty() && strBase.rfind(strStrip, 0) == 0)
                            strBase.erase(0, strStrip.size());
                        strLatin1 = strPrefix + strBase + strSuffix;
                        if (strLatin1.size() > static_cast<std::size_t>(bank.NameWidth()))
                            throw CliError{
                                kStatusOutOfRange,
                                {},
                                "record " + std::to_string(nIndex) + " \"" +
                                    Latin1ToDisplay(strOld) + "\": the new name \"" +
                                    Latin1ToDisplay(strLatin1) + "\" is " +
                                    std::to_string(strLatin1.size()) +
                                    " characters long; a layout " + std::to_string(bank.Layout()) +
                                    " name holds at most " + std::to_string(bank.NameWidth()) +
                                    "; nothing was written"};
                    }
                    const std::vector<unsigned char> after =
                        Edited(bank, before, [&](CArrangementRecord& record) {
                            if (!record.SetName(strLatin1.c_str()))
                                throw CliError{
                                    kStatusOutOfRange, {}, "name: the record refused it"};
                        });
                    // A NAME given outright is absolute; affixes follow from the name read.
                    if (after != before)
                        changes.push_back({nIndex, after, before, request.name.has_value()});
                }
                return changes;
            },
            options);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunSet(const std::string& strBank, const RecordSelection& selection, const SetRequest& request,
           const EditOptions& options)
{
    Outcome outcome;
    try
    {
        if (!request.tempo && request.drumMaps.empty() && !request.kick && !request.snare)
            throw CliError{kStatusUsage,
                           {},
                           "set: nothing to set; give --tempo, --drum-map, --kick or --snare"};
        CheckSelectionSyntax(selection);

        // Everything the command line says is checked before the bank is touched.
        std::map<int, int> drumMaps;
        for (const std::string& strDrumMap : request.drumMaps)
        {
            int nVariation = 0;
            int nMap = 0;
            if (!ParseDrumMap(strDrumMap, nVariation, nMap))
                throw CliError{kStatusUsage,
                               {},
                               "--drum-map: \"" + strDrumMap + "\" is not VAR=MAP (variation " +
                                   RangeWords(kVariationRange) + ", map " +
                                   RangeWords(kDrumMapRange) + ")"};
            CheckValue("--drum-map", "variation ", nVariation, kVariationRange);
            CheckValue("--drum-map", "map ", nMap, kDrumMapRange);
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

        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                std::vector<RecordChange> changes;
                for (const int nIndex : SelectRecords(bank, selection))
                {
                    const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                    const std::vector<unsigned char> after =
                        Edited(bank, before, [&](CArrangementRecord& record) {
                            // The setters check again; one refusal and nothing is stored.
                            bool bAccepted = true;
                            if (request.tempo)
                                bAccepted = record.SetTempo(*request.tempo) && bAccepted;
                            for (const auto& [nVariation, nMap] : drumMaps)
                                bAccepted = record.SetDrumMap(nVariation, nMap) && bAccepted;
                            if (request.kick)
                                bAccepted = record.SetKickDesignation(*request.kick) && bAccepted;
                            if (request.snare)
                                bAccepted = record.SetSnareDesignation(*request.snare) && bAccepted;
                            if (!bAccepted)
                                throw CliError{kStatusOutOfRange,
                                               {},
                                               "the record refused a value; nothing was written"};
                        });
                    // The values are given outright.
                    if (after != before)
                        changes.push_back({nIndex, after, before, true});
                }
                return changes;
            },
            options);
    }
    catch (const CliError& error)
    {
        // A value out of range is refused for this bank; a malformed command line is not the
        // bank's.
        CliError refusal = error;
        if (refusal.strPath.empty() && refusal.nStatus == kStatusOutOfRange)
            refusal.strPath = strBank;
        outcome.Report(refusal);
    }
    return outcome.Status();
}

int RunCopy(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank,
            const EditOptions& options)
{
    Outcome outcome;
    try
    {
        if (strFromBank.empty())
        {
            ChangeRecords(
                strBank,
                [&](Bank& bank) {
                    bank.CheckIndex(nTo, "TO");
                    bank.CheckIndex(nFrom, "FROM");
                    const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
                    const std::vector<unsigned char> source = bank.ReadForWrite(nFrom, "FROM");
                    if (nFrom == nTo)
                        return std::vector<RecordChange>{};
                    // One record, written in place: the source's bytes as read, copied
                    // outright.
                    return std::vector<RecordChange>{{nTo, source, target, true}};
                },
                options);
            return outcome.Status();
        }

        std::vector<unsigned char> source;
        int nSourceLayout = 0;
        {
            Bank target(strBank, options.bDryRun ? BankAccess::kRead : BankAccess::kWrite);
            target.CheckIndex(nTo, "TO");
            Bank other(strFromBank, BankAccess::kRead);
            if (other.Layout() != target.Layout())
                throw CliError{kStatusBadFile, strFromBank,
                               "a layout " + std::to_string(other.Layout()) +
                                   " bank; its records cannot be copied into " + strBank +
                                   ", a layout " + std::to_string(target.Layout()) + " bank"};
            other.CheckIndex(nFrom, "FROM");
            const std::span<unsigned char> bytes = RecordBytes(other.Load(nFrom));
            source.assign(bytes.begin(), bytes.end());
            nSourceLayout = other.Layout();
        }
        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                if (bank.Layout() != nSourceLayout)
                    throw CliError{kStatusBadFile, strFromBank,
                                   "its records cannot be copied into " + strBank + ", a layout " +
                                       std::to_string(bank.Layout()) + " bank"};
                const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
                return std::vector<RecordChange>{{nTo, source, target, true}};
            },
            options);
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
                const std::vector<unsigned char> bytesA = bank.ReadForWrite(nA, "A");
                const std::vector<unsigned char> bytesB = bank.ReadForWrite(nB, "B");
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

} // namespace tavrel::cli
