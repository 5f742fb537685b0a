// show, uses, diff and export: every field of records.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "cli/output.h"
#include "cli/record_values.h"
#include "model/sound_ref.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iomanip>
#include <iostream>

namespace tavrel::cli
{

namespace
{

constexpr int kLastBank = 6;
constexpr int kDrumKitBank = 128;
constexpr int kNumbersPerBank = 64;
constexpr int kDrumKits = 40;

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

// A field of the CSV export: quoted when it holds a separator, a quote or a line end. A text
// that a spreadsheet would run as a formula gets a leading apostrophe.
std::string CsvField(const std::string& strText)
{
    std::string strField = strText;
    if (!strField.empty() && std::string("=+-@\t\r").find(strField.front()) != std::string::npos)
        strField.insert(0, "'");
    if (strField.find_first_of(",\"\r\n") == std::string::npos)
        return strField;
    std::string strQuoted = "\"";
    for (const char c : strField)
    {
        if (c == '"')
            strQuoted += '"';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

SoundRefValue ParseReference(const std::string& strRef)
{
    CSoundRef ref(strRef.c_str());
    const SoundRefValue value{ref.m_nBank, ref.m_nNumber, {}};
    const bool bInRange = (value.nBank >= 0 && value.nBank <= kLastBank && value.nNumber >= 0 &&
                           value.nNumber < kNumbersPerBank) ||
                          (value.nBank == kDrumKitBank && value.nNumber >= 0 && value.nNumber < kDrumKits);
    // Only the written form of the sound counts: A19 or Dr11 would parse as other sounds.
    if (!bInRange || value.Text() != strRef)
        throw CliError{kStatusUsage, {},
                       "\"" + strRef + "\" is not a sound reference: write A11 to G88, or Dr1 to Dr58"};
    return value;
}

std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string strText;
    for (const std::string& strField : fields)
        strText += (strText.empty() ? "" : ", ") + strField;
    return strText;
}

} // namespace

int RunShow(const std::string& strBank, int nIndex, bool bJson, const std::string& strDefFile)
{
    Outcome outcome;
    try
    {
        const NameLookup lookup{true, CheckDefFile(strDefFile)};
        Bank bank(strBank, BankAccess::kRead);
        const RecordValues values = ReadRecordValues(bank.Load(nIndex), bank.Layout(), lookup);
        if (bJson)
            PrintJson(RecordJson(values));
        else
        {
            std::cout << strBank << ", record " << nIndex << " of " << bank.Count() << " (layout "
                      << bank.Layout() << ")\n\n";
            PrintRecord(std::cout, values);
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunUses(const std::string& strRef, const std::vector<std::string>& banks, bool bJson)
{
    Outcome outcome;
    SoundRefValue sound;
    try
    {
        sound = ParseReference(strRef);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }

    Json list = Json::array();
    bool bFound = false;
    const NameLookup noNames{false, nullptr};
    for (const std::string& strPath : banks)
    {
        try
        {
            Bank bank(strPath, BankAccess::kRead);
            for (int i = 0; i < bank.RecordCount(); ++i)
            {
                const RecordValues values = ReadRecordValues(bank.Load(i), bank.Layout(), noNames);
                std::vector<std::string> fields;
                std::vector<std::string> fieldsText;
                if (values.head.SameSound(sound))
                {
                    fields.push_back("head");
                    fieldsText.push_back("head");
                }
                for (const TrackValues& track : values.tracks)
                {
                    if (!track.program.SameSound(sound))
                        continue;
                    fields.push_back("tracks[" + std::to_string(track.nTrack) + "].program");
                    fieldsText.push_back("track " + std::to_string(track.nTrack) + " (" + track.strName + ")");
                }
                if (fields.empty())
                    continue;
                bFound = true;
                if (bJson)
                    list.push_back(Json{{"file", strPath},
                                        {"index", i},
                                        {"name", Latin1ToUtf8(values.strName)},
                                        {"fields", fields}});
                else
                    std::cout << strPath << ':' << i << ':' << Latin1ToDisplay(values.strName) << ": "
                              << JoinFields(fieldsText) << '\n';
            }
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    if (bJson)
        PrintJson(list);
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
                           "a layout " + std::to_string(bank2.Layout()) + " bank cannot be compared with " +
                               strBank1 + ", a layout " + std::to_string(bank1.Layout()) + " bank"};

        Json differences = Json::array();
        const int nCount1 = bank1.RecordCount();
        const int nCount2 = bank2.RecordCount();
        for (int i = 0; i < std::max(nCount1, nCount2); ++i)
        {
            std::vector<std::string> fields;
            std::string strName1;
            std::string strName2;
            if (i < nCount1 && i < nCount2)
            {
                CArrangementRecord& record1 = bank1.Load(i);
                CArrangementRecord& record2 = bank2.Load(i);
                fields = CompareRecords(record1, record2, bank1.Layout());
                strName1 = ReadRecordName(record1);
                strName2 = ReadRecordName(record2);
            }
            else
            {
                fields.push_back("record");
                if (i < nCount1)
                    strName1 = ReadRecordName(bank1.Load(i));
                else
                    strName2 = ReadRecordName(bank2.Load(i));
            }
            if (fields.empty())
                continue;

            const bool bIn1 = i < nCount1;
            const bool bIn2 = i < nCount2;
            differences.push_back(Json{{"index", i},
                                       {"name1", bIn1 ? Json(Latin1ToUtf8(strName1)) : Json(nullptr)},
                                       {"name2", bIn2 ? Json(Latin1ToUtf8(strName2)) : Json(nullptr)},
                                       {"fields", fields}});
            if (bJson)
                continue;
            std::cout << std::setw(4) << i << "  " << Latin1ToDisplay(bIn1 ? strName1 : strName2);
            if (bIn1 && bIn2 && strName1 != strName2)
                std::cout << " / " << Latin1ToDisplay(strName2);
            if (bIn1 && bIn2)
                std::cout << ": " << JoinFields(fields) << '\n';
            else
                std::cout << ": only in " << (bIn1 ? strBank1 : strBank2) << '\n';
        }

        if (bJson)
            PrintJson(Json{{"file1", strBank1},
                           {"file2", strBank2},
                           {"layout", bank1.Layout()},
                           {"count1", bank1.Count()},
                           {"count2", bank2.Count()},
                           {"equal", differences.empty()},
                           {"records", differences}});
        if (!differences.empty())
            outcome.Raise(kStatusNoMatch);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunExportCsv(const std::string& strBank)
{
    Outcome outcome;
    try
    {
        Bank bank(strBank, BankAccess::kRead);
        std::cout << "index,name,tempo,head,drum_map_1,drum_map_2,drum_map_3,drum_map_4,kick,snare\n";
        const NameLookup noNames{false, nullptr};
        for (int i = 0; i < bank.RecordCount(); ++i)
        {
            const RecordValues values = ReadRecordValues(bank.Load(i), bank.Layout(), noNames);
            std::cout << i << ',' << CsvField(Latin1ToUtf8(values.strName)) << ',' << values.nTempo << ','
                      << values.head.Text();
            for (const int nMap : values.anDrumMaps)
                std::cout << ',' << nMap;
            std::cout << ',' << values.nKick << ',' << values.nSnare << '\n';
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunExportJson(const std::string& strBank, const std::string& strDefFile)
{
    Outcome outcome;
    Json list = Json::array();
    try
    {
        const NameLookup lookup{true, CheckDefFile(strDefFile)};
        Bank bank(strBank, BankAccess::kRead);
        for (int i = 0; i < bank.RecordCount(); ++i)
            list.push_back(RecordJson(ReadRecordValues(bank.Load(i), bank.Layout(), lookup)));
        PrintJson(list);
    }
    catch (const CliError& error)
    {
        // The records read before the failure are still printed.
        if (!list.empty())
            PrintJson(list);
        outcome.Report(error);
    }
    return outcome.Status();
}

} // namespace tavrel::cli
