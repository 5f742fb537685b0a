// SPDX-License-Identifier: GPL-3.0-or-later
// show, uses, diff and export: every field of records.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "cli/output.h"
#include "cli/record_values.h"
#include "cli/text_escape.h"
#include "model/arrangement_record.h"
#include "model/sound_ref.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>

namespace tavrel::cli
{

namespace
{

constexpr int kLastBank = tavrel::format::kLetterBankCount - 1;
constexpr int kDrumKitBank = tavrel::format::kDrumBank;
constexpr int kNumbersPerBank = tavrel::format::kNumbersPerBank;
constexpr int kDrumKits = tavrel::format::kMostDrumKits;

// The definition file is read by the model, which says nothing when it cannot; say it here.
const char* CheckDefFile(const std::string& strDefFile)
{
    if (strDefFile.empty())
        return nullptr;
    CheckRegularFile(strDefFile);
    std::FILE* pFile = std::fopen(strDefFile.c_str(), "r");
    if (pFile == nullptr)
        throw CliError{kStatusBadFile, strDefFile, SystemReason(errno)};
    std::fclose(pFile);
    return strDefFile.c_str();
}

// A reference as written by people: any case ("a22", "DR1").
std::string ReferenceText(const std::string& strRef)
{
    std::string strText = strRef;
    for (char& c : strText)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (strText.rfind("DR", 0) == 0)
        strText[1] = 'r';
    return strText;
}

SoundRefValue ParseReference(const std::string& strGiven)
{
    const std::string strRef = ReferenceText(strGiven);
    CSoundRef ref(strRef.c_str());
    const SoundRefValue value{ref.m_nBank, ref.m_nNumber, {}};
    const bool bInRange =
        (value.nBank >= 0 && value.nBank <= kLastBank && value.nNumber >= 0 &&
         value.nNumber < kNumbersPerBank) ||
        (value.nBank == kDrumKitBank && value.nNumber >= 0 && value.nNumber < kDrumKits);
    // Only the written form of the sound counts: A19 or Dr11 would parse as other sounds.
    if (!bInRange || value.Text() != strRef)
        throw CliError{kStatusUsage,
                       {},
                       "\"" + strGiven +
                           "\" is not a sound reference: write A11 to G88, or Dr1 to Dr58"};
    return value;
}

std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string strText;
    for (const std::string& strField : fields)
        strText += (strText.empty() ? "" : ", ") + strField;
    return strText;
}

// Rows of the CSV export: the same columns for both layouts, so that banks of any layout make
// one table; a track a record does not have gives empty cells.
constexpr int kCsvTracks = tavrel::format::kTrackCount;

// c: the separator, ',' or ';'.
std::string CsvHeader(char c)
{
    std::string strHeader =
        "file,index,name,tempo,head,head_sound,drum_map_1,drum_map_2,drum_map_3,drum_map_4,"
        "kick,snare";
    for (int t = 0; t < kCsvTracks; ++t)
        strHeader +=
            ",track_" + std::to_string(t) + "_program,track_" + std::to_string(t) + "_sound";
    std::replace(strHeader.begin(), strHeader.end(), ',', c);
    return strHeader;
}

// strPathField: CsvField of the bank's path, made once per bank.
std::string CsvRow(const std::string& strPathField, int nIndex, const RecordValues& values, char c)
{
    std::string strRow = strPathField + c + std::to_string(nIndex) + c +
                         CsvField(Latin1ToUtf8(values.strName)) + c +
                         std::to_string(values.nTempo) + c + values.head.Text() + c +
                         CsvField(Latin1ToUtf8(values.head.strName));
    for (const int nMap : values.anDrumMaps)
        strRow += c + std::to_string(nMap);
    strRow += c + std::to_string(values.nKick) + c + std::to_string(values.nSnare);
    for (int t = 0; t < kCsvTracks; ++t)
    {
        const auto pTrack =
            std::find_if(values.tracks.begin(), values.tracks.end(),
                         [t](const TrackValues& track) { return track.nTrack == t; });
        if (pTrack == values.tracks.end())
            strRow += std::string(2, c);
        else
            strRow +=
                c + pTrack->program.Text() + c + CsvField(Latin1ToUtf8(pTrack->program.strName));
    }
    return strRow;
}

// Whether a sound name holds the text looked for (both Latin-1).
bool NameHolds(const std::string& strSoundName, const std::string& strText, bool bIgnoreCase)
{
    if (!bIgnoreCase)
        return strSoundName.find(strText) != std::string::npos;
    std::string strFolded = strSoundName;
    for (char& c : strFolded)
        c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
    return strFolded.find(strText) != std::string::npos;
}

std::uint64_t HashBytes(std::span<const unsigned char> bytes)
{
    std::uint64_t nHash = 14695981039346656037ull;
    for (const unsigned char cByte : bytes)
        nHash = (nHash ^ cByte) * 1099511628211ull;
    return nHash;
}

std::vector<unsigned char> BytesOf(CArrangementRecord& record)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    return {bytes.begin(), bytes.end()};
}

} // namespace

SoundRefValue ParseSoundReference(const std::string& strText)
{
    return ParseReference(strText);
}

int RunShow(const std::string& strBank, int nIndex, bool bJson, const std::string& strDefFile)
{
    Outcome outcome;
    try
    {
        const NameLookup lookup{true, CheckDefFile(strDefFile)};
        Bank bank(strBank, BankAccess::kRead);
        const RecordValues values = ReadRecordValues(bank.Load(nIndex), bank.Layout(), lookup);
        if (bJson)
            PrintJson(RecordJsonAt(strBank, nIndex, values));
        else
        {
            std::cout << PathToDisplay(strBank) << ", record " << nIndex << " of " << bank.Count()
                      << " (layout " << bank.Layout() << ")\n\n";
            PrintRecord(std::cout, values);
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunUses(const UsesRequest& request, const std::vector<std::string>& banks, OutputForm eForm)
{
    Outcome outcome;
    SoundRefValue sound;
    std::string strText;
    const char* pszDefFile = nullptr;
    try
    {
        if (request.bByName)
        {
            std::string strError;
            if (!Utf8ToLatin1(request.strName, strText, strError))
                throw CliError{kStatusUsage, {}, "--name \"" + request.strName + "\": " + strError};
            if (request.bIgnoreCase)
                for (char& c : strText)
                    c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
            pszDefFile = CheckDefFile(request.strDefFile);
        }
        else
            sound = ParseReference(request.strRef);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }

    JsonArrayStream list;
    bool bFound = false;
    const NameLookup lookup{request.bByName, pszDefFile};
    const auto Uses = [&](const SoundRefValue& ref) {
        if (!request.bByName)
            return ref.SameSound(sound);
        return ref.IsSet() && NameHolds(ref.strName, strText, request.bIgnoreCase);
    };
    for (const std::string& strPath : banks)
    {
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            // The path's display form or JSON string is made once per bank; the fields and
            // the line go into buffers used again for every record.
            std::string strFileText;
            if (eForm == OutputForm::kJsonLines)
                AppendJsonString(strFileText, strPath);
            else if (eForm == OutputForm::kText)
                strFileText = PathToDisplay(strPath);
            const bool bText = eForm == OutputForm::kText;
            std::vector<std::string> fields;
            std::string strUtf8;
            std::string strLine;
            const int nCount = bank.ReadableCount();
            for (int i = 0; i < nCount; ++i)
            {
                const RecordValues values =
                    ReadRecordValues(bank.LoadChecked(i), bank.Layout(), lookup);
                // Text gives each field as people read it, JSON by its member's name.
                fields.clear();
                if (Uses(values.head))
                    fields.push_back(!bText            ? "head"
                                     : request.bByName ? "head " + SoundDisplay(values.head)
                                                       : "head");
                for (const TrackValues& track : values.tracks)
                {
                    if (!Uses(track.program))
                        continue;
                    if (!bText)
                        fields.push_back("tracks[" + std::to_string(track.nTrack) + "].program");
                    else
                        fields.push_back(
                            "track " + std::to_string(track.nTrack) + " (" + track.strName + ")" +
                            (request.bByName ? " " + SoundDisplay(track.program) : ""));
                }
                if (fields.empty())
                    continue;
                bFound = true;
                if (eForm == OutputForm::kJson)
                {
                    list.Add(Json{{"file", strPath},
                                  {"index", i},
                                  {"name", Latin1ToUtf8(values.strName)},
                                  {"fields", fields}});
                    continue;
                }
                strLine.clear();
                if (eForm == OutputForm::kJsonLines)
                {
                    AppendJsonLinesRecordStart(strLine, strFileText, i, values.strName, strUtf8);
                    strLine += ",\"fields\":[";
                    for (std::size_t f = 0; f < fields.size(); ++f)
                    {
                        if (f > 0)
                            strLine += ',';
                        AppendJsonString(strLine, fields[f]);
                    }
                    strLine += "]}\n";
                }
                else
                {
                    strLine += strFileText;
                    strLine += ':';
                    AppendDecimal(strLine, i);
                    strLine += ':';
                    AppendLatin1ToDisplay(strLine, values.strName);
                    strLine += ": ";
                    strLine += JoinFields(fields);
                    strLine += '\n';
                }
                PrintText(strLine);
            }
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    if (!bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

namespace
{

// One field's change as diff shows it: the field as DifferingFields names it (a drum map as
// "drum_maps[V]"), its values before and after as people read them, and the words for people
// ("tempo 120 -> 101", "drum map 2: 3 -> 8", "ACC3 program B88:Brass -> B12:Alto Sax").
struct FieldChange
{
    std::string strField;
    std::string strFrom;
    std::string strTo;
    std::string strText;
};

std::string SoundText(const SoundRefValue& ref)
{
    if (!ref.IsSet())
        return "-";
    // The built-in names begin with the reference itself ("A28:Santur"), a definition file's
    // do not; names are padded with spaces.
    std::string strName = ref.strName;
    while (!strName.empty() && strName.back() == ' ')
        strName.pop_back();
    const std::string strRef = ref.Text();
    if (strName.empty() || strName == strRef)
        return strRef;
    if (strName.rfind(strRef + ":", 0) == 0)
        return Latin1ToDisplay(strName);
    return strRef + ":" + Latin1ToDisplay(strName);
}

std::vector<FieldChange> ChangesOf(const RecordValues& a, const RecordValues& b,
                                   const std::vector<std::string>& fields)
{
    std::vector<FieldChange> changes;
    for (const std::string& strField : fields)
    {
        if (strField == "other bytes" || strField == "record")
        {
            changes.push_back({strField, {}, {}, strField});
            continue;
        }
        if (strField == "drum_maps")
        {
            for (std::size_t v = 0; v < a.anDrumMaps.size(); ++v)
                if (a.anDrumMaps[v] != b.anDrumMaps[v])
                {
                    const std::string strFrom = std::to_string(a.anDrumMaps[v]);
                    const std::string strTo = std::to_string(b.anDrumMaps[v]);
                    changes.push_back(
                        {"drum_maps[" + std::to_string(v + 1) + "]", strFrom, strTo,
                         "drum map " + std::to_string(v + 1) + ": " + strFrom + " -> " + strTo});
                }
            continue;
        }
        if (strField == "name")
        {
            changes.push_back(
                {strField, Latin1ToUtf8(a.strName), Latin1ToUtf8(b.strName),
                 "name " + FieldValueText(a, strField) + " -> " + FieldValueText(b, strField)});
            continue;
        }
        std::string strFrom = FieldValueText(a, strField);
        std::string strTo = FieldValueText(b, strField);
        std::string strLabel = strField == "one_based_byte" ? "one-based byte"
                               : strField == "raw_byte"     ? "raw byte"
                                                            : strField;
        if (strField == "head")
        {
            strFrom = SoundText(a.head);
            strTo = SoundText(b.head);
        }
        const std::size_t nDot = strField.find("].");
        if (strField.rfind("tracks[", 0) == 0 && nDot != std::string::npos)
        {
            const int nTrack = std::atoi(strField.c_str() + 7);
            const std::string strMember = strField.substr(nDot + 2);
            std::string strTrack = "track " + std::to_string(nTrack);
            for (const RecordValues* pValues : {&a, &b})
                for (const TrackValues& track : pValues->tracks)
                    if (track.nTrack == nTrack && !track.strName.empty())
                        strTrack = track.strName.substr(0, track.strName.find_last_not_of(' ') + 1);
            strLabel = strTrack + " " + (strMember == "signed_byte" ? "signed byte" : strMember);
            if (strMember == "program")
                for (const RecordValues* pValues : {&a, &b})
                    for (const TrackValues& track : pValues->tracks)
                        if (track.nTrack == nTrack)
                            (pValues == &a ? strFrom : strTo) = SoundText(track.program);
        }
        if (strFrom.empty() && strTo.empty())
        {
            changes.push_back({strField, {}, {}, strLabel});
            continue;
        }
        changes.push_back({strField, strFrom, strTo, strLabel + " " + strFrom + " -> " + strTo});
    }
    return changes;
}

// A record whose name changed with at least two more of its fields is taken for another
// arrangement put in its place.
bool Replaced(const std::vector<std::string>& fields)
{
    return fields.size() >= 3 && std::find(fields.begin(), fields.end(), "name") != fields.end();
}

} // namespace

int RunDiff(const std::string& strBank1, const std::string& strBank2, bool bJson)
{
    Outcome outcome;
    try
    {
        Bank bank1(strBank1, BankAccess::kRead);
        Bank bank2(strBank2, BankAccess::kRead);
        if (bank1.Layout() != bank2.Layout())
            throw CliError{kStatusBadFile, strBank2,
                           "a layout " + std::to_string(bank2.Layout()) +
                               " bank cannot be compared with " + strBank1 + ", a layout " +
                               std::to_string(bank1.Layout()) + " bank"};

        const int nCount1 = bank1.RecordCount();
        const int nCount2 = bank2.RecordCount();
        // First pass: a hash of every record, and whether the banks are equal, so that the
        // differences can then be written as they are found. Memory: 8 bytes a record.
        std::vector<std::uint64_t> hashes1(static_cast<std::size_t>(nCount1));
        std::vector<std::uint64_t> hashes2(static_cast<std::size_t>(nCount2));
        bool bEqual = nCount1 == nCount2;
        for (int i = 0; i < std::max(nCount1, nCount2); ++i)
        {
            std::vector<unsigned char> bytes1;
            if (i < nCount1)
            {
                bytes1 = BytesOf(bank1.Load(i));
                hashes1[static_cast<std::size_t>(i)] = HashBytes(bytes1);
            }
            if (i < nCount2)
            {
                const std::span<unsigned char> bytes2 = RecordBytes(bank2.Load(i));
                hashes2[static_cast<std::size_t>(i)] = HashBytes(bytes2);
                if (i < nCount1 &&
                    !std::equal(bytes1.begin(), bytes1.end(), bytes2.begin(), bytes2.end()))
                    bEqual = false;
            }
        }
        std::vector<std::pair<std::uint64_t, int>> byHash2;
        byHash2.reserve(hashes2.size());
        for (int j = 0; j < nCount2; ++j)
            byHash2.emplace_back(hashes2[static_cast<std::size_t>(j)], j);
        std::sort(byHash2.begin(), byHash2.end());
        std::vector<bool> claimed(static_cast<std::size_t>(nCount2), false);
        const auto InPlace = [&](int j) {
            return j < nCount1 &&
                   hashes1[static_cast<std::size_t>(j)] == hashes2[static_cast<std::size_t>(j)];
        };
        // Where record i of the first bank stands in the second, when it left its place: the
        // first index not yet claimed whose record equals it and is not already in place.
        const auto FindMove = [&](int i, const std::vector<unsigned char>& bytes1) -> int {
            const std::uint64_t nHash = hashes1[static_cast<std::size_t>(i)];
            for (auto it =
                     std::lower_bound(byHash2.begin(), byHash2.end(), std::make_pair(nHash, -1));
                 it != byHash2.end() && it->first == nHash; ++it)
            {
                const int j = it->second;
                if (j == i || InPlace(j) || claimed[static_cast<std::size_t>(j)])
                    continue;
                const std::span<unsigned char> bytes2 = RecordBytes(bank2.Load(j));
                if (std::equal(bytes1.begin(), bytes1.end(), bytes2.begin(), bytes2.end()))
                {
                    claimed[static_cast<std::size_t>(j)] = true;
                    return j;
                }
            }
            return -1;
        };

        JsonArrayStream records(1);
        if (bJson)
        {
            const Json head{{"file1", strBank1},        {"file2", strBank2},
                            {"layout", bank1.Layout()}, {"count1", bank1.Count()},
                            {"count2", bank2.Count()},  {"equal", bEqual}};
            const std::string strHead = JsonText(head);
            std::cout << strHead.substr(0, strHead.size() - 2) << ",\n  \"records\": ";
        }
        for (int i = 0; i < std::max(nCount1, nCount2); ++i)
        {
            const bool bIn1 = i < nCount1;
            const bool bIn2 = i < nCount2;
            if (bIn1 && bIn2 &&
                hashes1[static_cast<std::size_t>(i)] == hashes2[static_cast<std::size_t>(i)])
            {
                // Equal hashes are checked byte for byte.
                const std::vector<unsigned char> bytes1 = BytesOf(bank1.Load(i));
                const std::span<unsigned char> bytes2 = RecordBytes(bank2.Load(i));
                if (std::equal(bytes1.begin(), bytes1.end(), bytes2.begin(), bytes2.end()))
                    continue;
            }
            std::vector<unsigned char> bytes1;
            std::string strName1;
            int nMovedTo = -1;
            if (bIn1)
            {
                bytes1 = BytesOf(bank1.Load(i));
                strName1 = ReadRecordName(bank1.Load(i));
                nMovedTo = FindMove(i, bytes1);
            }
            std::vector<std::string> fields;
            std::vector<FieldChange> changes;
            std::string strName2;
            if (bIn2)
            {
                CArrangementRecord& record2 = bank2.Load(i);
                strName2 = ReadRecordName(record2);
                if (bIn1)
                {
                    const std::unique_ptr<CArrangementRecord> pRecord1 = MakeRecord(bank1.Layout());
                    const std::span<unsigned char> target = RecordBytes(*pRecord1);
                    std::copy(bytes1.begin(), bytes1.end(), target.begin());
                    fields = CompareRecords(*pRecord1, record2, bank1.Layout());
                    const NameLookup names{true, nullptr};
                    changes = ChangesOf(ReadRecordValues(*pRecord1, bank1.Layout(), names),
                                        ReadRecordValues(record2, bank1.Layout(), names), fields);
                }
            }
            if (!bIn1 || !bIn2)
                fields.push_back("record");

            if (bJson)
            {
                Json changeList = Json::array();
                for (const FieldChange& change : changes)
                    changeList.push_back(
                        Json{{"field", change.strField},
                             {"from", change.strText == change.strField ? Json(nullptr)
                                                                        : Json(change.strFrom)},
                             {"to", change.strText == change.strField ? Json(nullptr)
                                                                      : Json(change.strTo)}});
                records.Add(Json{{"index", i},
                                 {"name1", bIn1 ? Json(Latin1ToUtf8(strName1)) : Json(nullptr)},
                                 {"name2", bIn2 ? Json(Latin1ToUtf8(strName2)) : Json(nullptr)},
                                 {"fields", fields},
                                 {"changes", changeList},
                                 {"replaced", bIn1 && bIn2 && Replaced(fields)},
                                 {"moved_to", nMovedTo >= 0 ? Json(nMovedTo) : Json(nullptr)}});
                continue;
            }
            std::string strChanges;
            for (const FieldChange& change : changes)
                strChanges += (strChanges.empty() ? "" : ", ") + change.strText;
            std::cout << std::setw(4) << i << "  " << Latin1ToDisplay(bIn1 ? strName1 : strName2);
            if (nMovedTo >= 0)
                std::cout << ": moved, " << i << " -> " << nMovedTo << '\n';
            else if (bIn1 && bIn2 && Replaced(fields))
                std::cout << ": replaced: " << Latin1ToDisplay(strName1) << " -> "
                          << Latin1ToDisplay(strName2) << '\n';
            else if (bIn1 && bIn2)
                std::cout << (strName1 != strName2 ? " / " + Latin1ToDisplay(strName2)
                                                   : std::string())
                          << ": " << strChanges << '\n';
            else
                std::cout << ": only in " << PathToDisplay(bIn1 ? strBank1 : strBank2) << '\n';
        }
        if (bJson)
        {
            records.End();
            std::cout << "\n}\n";
        }
        if (!bEqual)
            outcome.Raise(kStatusNoMatch);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunExport(const std::vector<std::string>& banks, OutputForm eForm,
              const std::string& strDefFile, char cSeparator)
{
    Outcome outcome;
    std::optional<NameLookup> lookup;
    try
    {
        lookup.emplace(NameLookup{true, CheckDefFile(strDefFile)});
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }
    JsonArrayStream list;
    if (eForm == OutputForm::kCsv)
        std::cout << CsvHeader(cSeparator) << '\n';
    else if (eForm == OutputForm::kJson)
        list.Begin();
    for (const std::string& strPath : banks)
    {
        // The records read before a failure are still written.
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            const std::string strPathField =
                eForm == OutputForm::kCsv ? CsvField(strPath) : std::string();
            const int nCount = bank.ReadableCount();
            for (int i = 0; i < nCount; ++i)
            {
                const RecordValues values =
                    ReadRecordValues(bank.LoadChecked(i), bank.Layout(), *lookup);
                if (eForm == OutputForm::kCsv)
                    std::cout << CsvRow(strPathField, i, values, cSeparator) << '\n';
                else if (eForm == OutputForm::kJson)
                    list.Add(RecordJsonAt(strPath, i, values));
                else
                    PrintJsonLine(RecordJsonAt(strPath, i, values));
            }
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    return outcome.Status();
}

} // namespace tavrel::cli
