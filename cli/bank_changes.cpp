// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/bank_changes.h"

#include "model/arrangement_record.h"
#include "words/latin1.h"
#include "words/name_edit.h"
#include "words/record_values.h"
#include "words/text_escape.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

namespace tavrel::cli
{

namespace
{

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

// Errors of the command line are the bank's once it is open.
CliError OfBank(CliError error, const Bank& bank)
{
    if (error.strPath.empty())
        error.strPath = bank.Path();
    return error;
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

// The conditions of a selection, made once for every bank: --where-name's prefix and
// --where-sound-name's text in Latin-1, --where-sound's reference. Throws CliError (status 2)
// for a malformed text or reference.
class SelectionTests
{
public:
    explicit SelectionTests(const RecordSelection& selection)
        : m_selection(selection), m_lookup{selection.whereSoundName.has_value(),
                                           selection.strDefFile.empty()
                                               ? nullptr
                                               : selection.strDefFile.c_str()}
    {
        if (selection.wherePrefix)
            m_strPrefix = Latin1Of("--where-name", *selection.wherePrefix);
        if (selection.whereSound)
        {
            try
            {
                m_sound = ParseSoundReference(*selection.whereSound);
            }
            catch (const CliError& error)
            {
                throw CliError{error.nStatus, {}, "--where-sound: " + error.strReason};
            }
        }
        if (selection.whereSoundName)
            m_strSoundName = Latin1Of("--where-sound-name", *selection.whereSoundName);
    }

    // Whether record (of layout nLayout) meets every condition given.
    bool Holds(CArrangementRecord& record, int nLayout) const
    {
        if (m_selection.wherePrefix && ReadRecordName(record).rfind(m_strPrefix, 0) != 0)
            return false;
        if (!m_selection.whereSound && !m_selection.whereSoundName)
            return true;
        const RecordValues values = ReadRecordValues(record, nLayout, m_lookup);
        const auto Plays = [&values](const std::function<bool(const SoundRefValue&)>& test) {
            if (test(values.head))
                return true;
            return std::any_of(values.tracks.begin(), values.tracks.end(),
                               [&test](const TrackValues& track) { return test(track.program); });
        };
        if (m_selection.whereSound &&
            !Plays([this](const SoundRefValue& ref) { return ref.SameSound(m_sound); }))
            return false;
        // As uses --name finds it: the name the sound is shown with holds the text.
        return !m_selection.whereSoundName || Plays([this](const SoundRefValue& ref) {
            return ref.IsSet() && ref.strName.find(m_strSoundName) != std::string::npos;
        });
    }

private:
    static std::string Latin1Of(const std::string& strOption, const std::string& strText)
    {
        std::string strLatin1;
        std::string strError;
        if (!Utf8ToLatin1(strText, strLatin1, strError))
            throw CliError{kStatusUsage, {}, strOption + " \"" + strText + "\": " + strError};
        return strLatin1;
    }

    const RecordSelection& m_selection;
    NameLookup m_lookup;
    std::string m_strPrefix;
    SoundRefValue m_sound;
    std::string m_strSoundName;
};

} // namespace

std::string NameForRecord(const std::string& strName, int nWidth, int nLayout)
{
    std::string strLatin1;
    std::string strError;
    if (!NameTextToLatin1(strName, strLatin1, strError))
        throw CliError{kStatusOutOfRange, {}, "name \"" + strName + "\": " + strError};
    if (strLatin1.size() > static_cast<std::size_t>(nWidth))
        throw CliError{kStatusOutOfRange,
                       {},
                       "name \"" + strName + "\" is " + std::to_string(strLatin1.size()) +
                           " characters long; a layout " + std::to_string(nLayout) +
                           " name holds at most " + std::to_string(nWidth)};
    return strLatin1;
}

std::unique_ptr<CArrangementRecord> RecordFromBytes(int nLayout,
                                                    const std::vector<unsigned char>& bytes)
{
    std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(nLayout);
    const std::span<unsigned char> target = RecordBytes(*pRecord);
    if (target.size() == bytes.size())
        std::memcpy(target.data(), bytes.data(), bytes.size());
    return pRecord;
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
            // A bank inside an image whose image another program changed meanwhile is read
            // again from the image as it is now, as a bank file that lost to another writer.
            if (!bank.Commit())
            {
                if (nAttempt >= kWriteAttempts)
                    throw CliError{kStatusWriteFailed, bank.Path(),
                                   "another program changed the image since it was read; "
                                   "nothing was written (tried " +
                                       std::to_string(nAttempt) + " times)"};
                std::this_thread::sleep_for(PauseAfter(nAttempt));
                continue;
            }
            if (!options.bQuiet)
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

BanksRun ChangeBanks(const std::vector<std::string>& banks, const BuildBankChanges& build,
                     const EditOptions& options, const std::string& strNoMatch, Outcome& outcome,
                     const std::function<void(const std::string&)>& onDone)
{
    BanksRun run;
    bool bFailed = false;
    for (const std::string& strBank : banks)
    {
        try
        {
            bool bMatched = false;
            ChangeRecords(
                strBank,
                [&](Bank& bank) {
                    // A write that lost to another writer builds again from the bank as it is.
                    bMatched = false;
                    std::vector<RecordChange> changes = build(bank, bMatched);
                    return changes;
                },
                options);
            ++run.nRead;
            run.nMatched += bMatched ? 1 : 0;
            if (onDone)
                onDone(strBank);
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
            bFailed = true;
        }
    }
    // A bank that failed is reported with a worse status; it may well have held a match.
    if (!bFailed && run.nMatched == 0)
        outcome.Report(banks.size() == 1
                           ? CliError{kStatusNoMatch, banks.front(), strNoMatch}
                           : CliError{kStatusNoMatch, {}, strNoMatch + " in any of the banks"});
    return run;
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
        const auto pBefore = RecordFromBytes(bank.Layout(), change.abExpected);
        const auto pAfter = RecordFromBytes(bank.Layout(), change.abNew);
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
    if (!selection.wherePrefix && !selection.whereSound && !selection.whereSoundName)
        return indices;

    const SelectionTests tests(selection);
    std::vector<int> matching;
    for (const int i : indices)
        if (tests.Holds(bank.Load(i), bank.Layout()))
            matching.push_back(i);
    return matching;
}

std::string NoMatchReason(const RecordSelection& selection)
{
    std::string strReason = "no selected record";
    if (selection.wherePrefix)
        strReason += "'s name begins with \"" + *selection.wherePrefix + "\"";
    if (selection.whereSound)
        strReason += std::string(selection.wherePrefix ? " and" : "") + " uses " +
                     ParseSoundReference(*selection.whereSound).Text();
    if (selection.whereSoundName)
        strReason += std::string(selection.wherePrefix || selection.whereSound ? " and" : "") +
                     " plays a sound whose name holds \"" + *selection.whereSoundName + "\"";
    return strReason;
}

void CheckSelectionSyntax(const RecordSelection& selection)
{
    if (selection.records)
        ParseRecordList(*selection.records);
    const SelectionTests tests(selection);
    CheckDefFile(selection.strDefFile);
}

} // namespace tavrel::cli
