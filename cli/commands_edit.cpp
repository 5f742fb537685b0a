// rename, set, copy and swap: edits through the model's bank writer. One record is written in
// place under a lock; a change of two records (swap, copy inside one bank) replaces the bank
// all or nothing. Every value is checked before anything is written, so a refused command
// leaves the file as it was.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "model/arrangement_record.h"

#include <cstring>
#include <functional>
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

// Another writer may change the record between our read and our write, or replace the bank:
// the change is then read and made again, this many times at most.
constexpr int kWriteAttempts = 20;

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

// One change of the bank, made from what it holds on disk: attempt reads what it needs from a
// freshly opened bank and writes through its writer, giving 1 when the write went through and
// 0 with the writer's report otherwise. A write that lost to another writer (the record
// changed, or the bank was replaced) is tried again on the bank as it is now.
void ChangeBank(const std::string& strBank, const std::function<int(Bank&, WriteReport&)>& attempt)
{
    for (int nAttempt = 1;; ++nAttempt)
    {
        Bank bank(strBank, BankAccess::kWrite);
        WriteReport report;
        try
        {
            if (attempt(bank, report))
                return;
        }
        catch (const CliError& error)
        {
            throw OfBank(error, bank);
        }
        const bool bLost = report.eRefusal == WriteRefusal::kConflict || report.eRefusal == WriteRefusal::kReplaced;
        if (!bLost || nAttempt >= kWriteAttempts)
            throw CliError{WriteStatus(report), bank.Path(), report.strMessage};
    }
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

// Record nIndex changed by edit, written in place.
void EditRecord(const std::string& strBank, int nIndex, const std::function<void(Bank&, CArrangementRecord&)>& edit)
{
    ChangeBank(strBank, [&](Bank& bank, WriteReport& report) {
        const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
        const std::vector<unsigned char> after =
            Edited(bank, before, [&](CArrangementRecord& record) { edit(bank, record); });
        return bank.Writer().WriteRecord({nIndex, after, before}, report);
    });
}

} // namespace

int RunRename(const std::string& strBank, int nIndex, const std::string& strName)
{
    Outcome outcome;
    try
    {
        EditRecord(strBank, nIndex, [&](Bank& bank, CArrangementRecord& record) {
            const std::string strLatin1 = CheckName(strName, bank.NameWidth(), bank.Layout());
            if (!record.SetName(strLatin1.c_str()))
                throw CliError{kStatusOutOfRange, {}, "name: the record refused it"};
        });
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

        EditRecord(strBank, nIndex, [&](Bank&, CArrangementRecord& record) {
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
        });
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
        if (strFromBank.empty())
        {
            ChangeBank(strBank, [&](Bank& bank, WriteReport& report) {
                bank.CheckIndex(nTo, "TO");
                bank.CheckIndex(nFrom, "FROM");
                const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
                const std::vector<unsigned char> source = bank.ReadForWrite(nFrom, "FROM");
                if (nFrom == nTo)
                    return 1;
                // All or nothing, and only while the source still holds what was read.
                return bank.Writer().WriteRecords({{nTo, source, target}, {nFrom, source, source}}, report);
            });
            return outcome.Status();
        }

        std::vector<unsigned char> source;
        int nSourceLayout = 0;
        {
            Bank target(strBank, BankAccess::kWrite);
            target.CheckIndex(nTo, "TO");
            Bank other(strFromBank, BankAccess::kRead);
            if (other.Layout() != target.Layout())
                throw CliError{kStatusBadFile, strFromBank,
                               "a layout " + std::to_string(other.Layout()) +
                                   " bank; its records cannot be copied into " + strBank + ", a layout " +
                                   std::to_string(target.Layout()) + " bank"};
            other.CheckIndex(nFrom, "FROM");
            const std::span<unsigned char> bytes = RecordBytes(other.Load(nFrom));
            source.assign(bytes.begin(), bytes.end());
            nSourceLayout = other.Layout();
        }
        ChangeBank(strBank, [&](Bank& bank, WriteReport& report) {
            if (bank.Layout() != nSourceLayout)
                throw CliError{kStatusBadFile, strFromBank,
                               "its records cannot be copied into " + strBank + ", a layout " +
                                   std::to_string(bank.Layout()) + " bank"};
            const std::vector<unsigned char> target = bank.ReadForWrite(nTo, "TO");
            return bank.Writer().WriteRecord({nTo, source, target}, report);
        });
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
        ChangeBank(strBank, [&](Bank& bank, WriteReport& report) {
            bank.CheckIndex(nA, "A");
            bank.CheckIndex(nB, "B");
            const std::vector<unsigned char> bytesA = bank.ReadForWrite(nA, "A");
            const std::vector<unsigned char> bytesB = bank.ReadForWrite(nB, "B");
            if (nA == nB)
                return 1;
            return bank.Writer().WriteRecords({{nA, bytesB, bytesA}, {nB, bytesA, bytesB}}, report);
        });
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

} // namespace tavrel::cli
