// rename, set, copy and swap: edits through the model, one whole record written in place.
// Every value is checked before anything is written, so a refused command leaves the file as
// it was.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "model/arrangement_record.h"

#include <cstring>
#include <map>
#include <vector>

namespace tavrel::cli
{

namespace
{

struct Range
{
    int nFirst;
    int nLast;
    bool Holds(int nValue) const { return nValue >= nFirst && nValue <= nLast; }
    std::string Text() const { return std::to_string(nFirst) + " to " + std::to_string(nLast); }
};

// The ranges the record's setters accept.
constexpr Range kTempoRange{30, 240};
constexpr Range kVariationRange{1, 4};
constexpr Range kDrumMapRange{1, 8};
constexpr Range kDesignationRange{1, 4};

void CheckValue(const std::string& strOption, const std::string& strWhat, int nValue, const Range& range)
{
    if (!range.Holds(nValue))
        throw CliError{kStatusOutOfRange, {},
                       strOption + ": " + strWhat + std::to_string(nValue) + " is out of range (" +
                           range.Text() + ")"};
}

// Parses "VAR=MAP" with two decimal numbers.
bool ParseDrumMap(const std::string& strText, int& nVariation, int& nMap)
{
    const std::size_t nEquals = strText.find('=');
    if (nEquals == std::string::npos || nEquals == 0 || nEquals + 1 == strText.size() || nEquals > 9 ||
        strText.size() - nEquals > 10)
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
            throw CliError{kStatusOutOfRange, {},
                           "name: character " + std::to_string(i + 1) + " is a control character (" +
                               szCode + "); names take printable characters only"};
        }
    }
    if (strLatin1.size() > static_cast<std::size_t>(nWidth))
        throw CliError{kStatusOutOfRange, {},
                       "name \"" + strName + "\" is " + std::to_string(strLatin1.size()) +
                           " characters long; a layout " + std::to_string(nLayout) + " name holds at most " +
                           std::to_string(nWidth)};
    return strLatin1;
}

// Errors of the command line are the bank's once it is open.
CliError OfBank(CliError error, const Bank& bank)
{
    if (error.strPath.empty())
        error.strPath = bank.Path();
    return error;
}

std::vector<unsigned char> CopyOfBytes(CArrangementRecord& record)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    return {bytes.begin(), bytes.end()};
}

void PutBytes(CArrangementRecord& record, const std::vector<unsigned char>& bytes)
{
    const std::span<unsigned char> target = RecordBytes(record);
    if (target.size() == bytes.size())
        std::memcpy(target.data(), bytes.data(), bytes.size());
}

} // namespace

int RunRename(const std::string& strBank, int nIndex, const std::string& strName)
{
    Outcome outcome;
    try
    {
        Bank bank(strBank, BankAccess::kWrite);
        try
        {
            const std::string strLatin1 = CheckName(strName, bank.NameWidth(), bank.Layout());
            CArrangementRecord& record = bank.Load(nIndex);
            if (!record.SetName(strLatin1.c_str()))
                throw CliError{kStatusOutOfRange, {}, "name: the record refused it"};
            bank.Store(nIndex);
        }
        catch (const CliError& error)
        {
            throw OfBank(error, bank);
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunSet(const std::string& strBank, int nIndex, const SetRequest& request)
{
    Outcome outcome;
    try
    {
        if (!request.tempo && request.drumMaps.empty() && !request.kick && !request.snare)
            throw CliError{kStatusUsage, {}, "set: nothing to set; give --tempo, --drum-map, --kick or --snare"};

        // Everything the command line says is checked before the bank is touched.
        std::map<int, int> drumMaps;
        for (const std::string& strDrumMap : request.drumMaps)
        {
            int nVariation = 0;
            int nMap = 0;
            if (!ParseDrumMap(strDrumMap, nVariation, nMap))
                throw CliError{kStatusUsage, {},
                               "--drum-map: \"" + strDrumMap + "\" is not VAR=MAP (variation " +
                                   kVariationRange.Text() + ", map " + kDrumMapRange.Text() + ")"};
            CheckValue("--drum-map", "variation ", nVariation, kVariationRange);
            CheckValue("--drum-map", "map ", nMap, kDrumMapRange);
            if (!drumMaps.emplace(nVariation, nMap).second)
                throw CliError{kStatusUsage, {},
                               "--drum-map: variation " + std::to_string(nVariation) + " is given twice"};
        }
        if (request.tempo)
            CheckValue("--tempo", "", *request.tempo, kTempoRange);
        if (request.kick)
            CheckValue("--kick", "", *request.kick, kDesignationRange);
        if (request.snare)
            CheckValue("--snare", "", *request.snare, kDesignationRange);

        Bank bank(strBank, BankAccess::kWrite);
        try
        {
            CArrangementRecord& record = bank.Load(nIndex);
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
                throw CliError{kStatusOutOfRange, {}, "the record refused a value; nothing was written"};
            bank.Store(nIndex);
        }
        catch (const CliError& error)
        {
            throw OfBank(error, bank);
        }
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

int RunCopy(const std::string& strBank, int nFrom, int nTo, const std::string& strFromBank)
{
    Outcome outcome;
    try
    {
        Bank bank(strBank, BankAccess::kWrite);
        bank.CheckIndex(nTo, "TO");
        if (strFromBank.empty())
        {
            bank.CheckIndex(nFrom, "FROM");
            // The bank stores its current record object wherever it is told.
            bank.Load(nFrom);
            bank.Store(nTo);
            return outcome.Status();
        }

        Bank source(strFromBank, BankAccess::kRead);
        if (source.Layout() != bank.Layout())
            throw CliError{kStatusBadFile, strFromBank,
                           "a layout " + std::to_string(source.Layout()) +
                               " bank; its records cannot be copied into " + strBank + ", a layout " +
                               std::to_string(bank.Layout()) + " bank"};
        source.CheckIndex(nFrom, "FROM");
        const std::vector<unsigned char> bytes = CopyOfBytes(source.Load(nFrom));
        PutBytes(bank.Load(nTo), bytes);
        bank.Store(nTo);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunSwap(const std::string& strBank, int nA, int nB)
{
    Outcome outcome;
    try
    {
        Bank bank(strBank, BankAccess::kWrite);
        bank.CheckIndex(nA, "A");
        bank.CheckIndex(nB, "B");
        if (nA == nB)
            return outcome.Status();
        const std::vector<unsigned char> bytesA = CopyOfBytes(bank.Load(nA));
        CArrangementRecord& record = bank.Load(nB);
        const std::vector<unsigned char> bytesB = CopyOfBytes(record);

        bank.Store(nA);
        PutBytes(record, bytesA);
        try
        {
            bank.Store(nB);
        }
        catch (const CliError& error)
        {
            // Record A already holds B: put A back, so that no record is lost.
            CliError failure = error;
            try
            {
                bank.Store(nA);
                failure.strReason += "; record " + std::to_string(nA) + " was put back, nothing changed";
            }
            catch (const CliError&)
            {
                failure.strReason += "; record " + std::to_string(nA) + " could not be put back and now holds record " +
                                     std::to_string(nB);
            }
            throw failure;
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

} // namespace tavrel::cli
