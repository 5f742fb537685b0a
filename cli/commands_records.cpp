// SPDX-License-Identifier: GPL-3.0-or-later
// show, uses, diff and export: every field of records.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "cli/output.h"
#include "cli/record_stream.h"
#include "cli/record_values.h"
#include "cli/text_escape.h"
#include "model/arrangement_record.h"
#include "model/sound_ref.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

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

// Whether the head or a track's program of record names sound, read through the record's
// getters as ReadRecordValues reads them.
template <class TProgramRef>
bool NamesSoundAs(CArrangementRecord& record, const SoundRefValue& sound)
{
    CSoundRef head;
    record.GetHeadReference(head);
    if (SoundRefValue{head.m_nBank, head.m_nNumber, {}}.SameSound(sound))
        return true;
    for (int t = 0; t < tavrel::format::kTrackCount; ++t)
    {
        TProgramRef ref;
        if (record.GetTrackName(t) != nullptr && record.GetTrackProgram(t, ref) &&
            SoundRefValue{ref.m_nBank, ref.m_nNumber, {}}.SameSound(sound))
            return true;
    }
    return false;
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

    const NameLookup lookup{request.bByName, pszDefFile};
    const auto Uses = [&](const SoundRefValue& ref) {
        if (!request.bByName)
            return ref.SameSound(sound);
        return ref.IsSet() && NameHolds(ref.strName, strText, request.bIgnoreCase);
    };
    // One record object for each bank, holding each record's bytes in turn, gives the fields.
    class UsesStream : public RecordStream
    {
    public:
        UsesStream(OutputForm eForm, const UsesRequest& request, const SoundRefValue& sound,
                   const NameLookup& lookup, const std::function<bool(const SoundRefValue&)>& uses)
            : m_sound(sound), m_eForm(eForm), m_request(request), m_lookup(lookup), m_uses(uses)
        {
        }
        void BeginBank(Bank& bank) override
        {
            // The path's display form or JSON string is made once per bank; the fields and
            // the line go into buffers used again for every record.
            m_strFileText.clear();
            if (m_eForm == OutputForm::kJsonLines)
                AppendJsonString(m_strFileText, bank.Path());
            else if (m_eForm == OutputForm::kText)
                m_strFileText = PathToDisplay(bank.Path());
            m_pRecord = MakeRecord(bank.Layout());
        }
        void Record(Bank& bank, int i, std::span<const unsigned char> bytes,
                    std::string_view) override
        {
            const std::span<unsigned char> target = RecordBytes(*m_pRecord);
            std::copy(bytes.begin(), bytes.end(), target.begin());
            // A sound looked for by its reference: a record that names it nowhere is passed
            // over before its values are read and worded.
            if (!m_request.bByName && !NamesSound(*m_pRecord, bank.Layout()))
                return;
            const RecordValues values = ReadRecordValues(*m_pRecord, bank.Layout(), m_lookup);
            const bool bText = m_eForm == OutputForm::kText;
            // Text gives each field as people read it, JSON by its member's name.
            m_fields.clear();
            if (m_uses(values.head))
                m_fields.push_back(!bText              ? "head"
                                   : m_request.bByName ? "head " + SoundDisplay(values.head)
                                                       : "head");
            for (const TrackValues& track : values.tracks)
            {
                if (!m_uses(track.program))
                    continue;
                if (!bText)
                    m_fields.push_back("tracks[" + std::to_string(track.nTrack) + "].program");
                else
                    m_fields.push_back(
                        "track " + std::to_string(track.nTrack) + " (" + track.strName + ")" +
                        (m_request.bByName ? " " + SoundDisplay(track.program) : ""));
            }
            if (m_fields.empty())
                return;
            m_bFound = true;
            if (m_eForm == OutputForm::kJson)
            {
                m_list.Add(Json{{"file", bank.Path()},
                                {"index", i},
                                {"name", Latin1ToUtf8(values.strName)},
                                {"fields", m_fields}});
                return;
            }
            m_strLine.clear();
            if (m_eForm == OutputForm::kJsonLines)
            {
                AppendJsonLinesRecordStart(m_strLine, m_strFileText, i, values.strName, m_strUtf8);
                m_strLine += ",\"fields\":[";
                for (std::size_t f = 0; f < m_fields.size(); ++f)
                {
                    if (f > 0)
                        m_strLine += ',';
                    AppendJsonString(m_strLine, m_fields[f]);
                }
                m_strLine += "]}\n";
            }
            else
            {
                m_strLine += m_strFileText;
                m_strLine += ':';
                AppendDecimal(m_strLine, i);
                m_strLine += ':';
                AppendLatin1ToDisplay(m_strLine, values.strName);
                m_strLine += ": ";
                m_strLine += JoinFields(m_fields);
                m_strLine += '\n';
            }
            PrintText(m_strLine);
        }
        bool m_bFound = false;
        JsonArrayStream m_list;

    private:
        bool NamesSound(CArrangementRecord& record, int nLayout) const
        {
            return nLayout == tavrel::format::kRecordSize164
                       ? NamesSoundAs<CProgramRef164>(record, m_sound)
                       : NamesSoundAs<CProgramRef131>(record, m_sound);
        }

        SoundRefValue m_sound;
        OutputForm m_eForm;
        const UsesRequest& m_request;
        const NameLookup& m_lookup;
        const std::function<bool(const SoundRefValue&)>& m_uses;
        std::unique_ptr<CArrangementRecord> m_pRecord;
        std::vector<std::string> m_fields;
        std::string m_strFileText;
        std::string m_strUtf8;
        std::string m_strLine;
    };
    const std::function<bool(const SoundRefValue&)> uses = Uses;
    UsesStream stream(eForm, request, sound, lookup, uses);
    StreamBanks(banks, outcome, stream);
    JsonArrayStream& list = stream.m_list;
    const bool bFound = stream.m_bFound;
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    if (!bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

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
                }
            }
            if (!bIn1 || !bIn2)
                fields.push_back("record");

            if (bJson)
            {
                records.Add(Json{{"index", i},
                                 {"name1", bIn1 ? Json(Latin1ToUtf8(strName1)) : Json(nullptr)},
                                 {"name2", bIn2 ? Json(Latin1ToUtf8(strName2)) : Json(nullptr)},
                                 {"fields", fields},
                                 {"moved_to", nMovedTo >= 0 ? Json(nMovedTo) : Json(nullptr)}});
                continue;
            }
            std::cout << std::setw(4) << i << "  " << Latin1ToDisplay(bIn1 ? strName1 : strName2);
            if (nMovedTo >= 0)
                std::cout << ": moved, " << i << " -> " << nMovedTo << '\n';
            else if (bIn1 && bIn2)
                std::cout << (strName1 != strName2 ? " / " + Latin1ToDisplay(strName2)
                                                   : std::string())
                          << ": " << JoinFields(fields) << '\n';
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
    // The records read before a failure are still written. One record object for each bank,
    // holding each record's bytes in turn, gives the fields.
    class Export : public RecordStream
    {
    public:
        Export(OutputForm eForm, const NameLookup& lookup, JsonArrayStream& list, char cSeparator)
            : m_eForm(eForm), m_lookup(lookup), m_list(list), m_cSeparator(cSeparator)
        {
        }
        void BeginBank(Bank& bank) override
        {
            m_strPathField = m_eForm == OutputForm::kCsv ? CsvField(bank.Path()) : std::string();
            m_pRecord = MakeRecord(bank.Layout());
        }
        void Record(Bank& bank, int i, std::span<const unsigned char> bytes,
                    std::string_view) override
        {
            const std::span<unsigned char> target = RecordBytes(*m_pRecord);
            std::copy(bytes.begin(), bytes.end(), target.begin());
            const RecordValues values = ReadRecordValues(*m_pRecord, bank.Layout(), m_lookup);
            if (m_eForm == OutputForm::kCsv)
                std::cout << CsvRow(m_strPathField, i, values, m_cSeparator) << '\n';
            else if (m_eForm == OutputForm::kJson)
                m_list.Add(RecordJsonAt(bank.Path(), i, values));
            else
                PrintJsonLine(RecordJsonAt(bank.Path(), i, values));
        }

    private:
        OutputForm m_eForm;
        const NameLookup& m_lookup;
        JsonArrayStream& m_list;
        char m_cSeparator;
        std::string m_strPathField;
        std::unique_ptr<CArrangementRecord> m_pRecord;
    } stream(eForm, *lookup, list, cSeparator);
    StreamBanks(banks, outcome, stream);
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    return outcome.Status();
}

} // namespace tavrel::cli
