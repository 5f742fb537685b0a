// SPDX-License-Identifier: GPL-3.0-or-later
// new, build, move, insert and delete: a bank's records and their number changed through the
// bank writer's Reshape, all or nothing, checked against every record they were planned from,
// and new banks made from others through the model's bank building (model/bank_build.h), which
// the editor's Set List uses too. A new bank takes the header of a template bank of the same
// layout (its model code and every header byte the format leaves unnamed), with its own count;
// its records are copied byte for byte from their sources, and it is one step of the history.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/subcommand.h"
#include "image/disk_image.h"
#include "model/arrangement_record.h"
#include "model/bank_build.h"
#include "model/bank_format.h"
#include "words/latin1.h"
#include "words/record_values.h"
#include "words/text_escape.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace tavrel::cli
{

namespace
{

using Record = std::vector<unsigned char>;

// A reshape that lost to another writer is planned again on the bank as it is now, this many
// times at most.
constexpr int kReshapeAttempts = 20;

// A decimal whole number of at most nine digits; false for anything else.
bool ParseIndex(const std::string& strText, int& nValue)
{
    // The limit of nine digits keeps stoi from overflowing: the largest text, 999999999, is below
    // the 2147483647 that a 32-bit int holds. Signs and blanks are refused, while leading zeros
    // pass, so "007" is 7. On failure nValue is left as it was.
    if (strText.empty() || strText.size() > 9 ||
        strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nValue = std::stoi(strText);
    return true;
}

// The form of ParseIndex for command line arguments: it turns a false result into a usage error
// that names the argument. Whether the number lies inside a bank is for the caller to check.
int IndexArgument(const std::string& strText, const char* pszWhat)
{
    int nValue = 0;
    if (!ParseIndex(strText, nValue))
        throw CliError{kStatusUsage,
                       {},
                       std::string(pszWhat) + ": \"" + strText + "\" is not a record number"};
    return nValue;
}

std::string NameOf(CArrangementRecord& record)
{
    std::string strName = ReadRecordName(record);
    // Strips the padding at the end, spaces and zero bytes in any mixture. Blanks at the front or
    // inside stay, and a name of padding alone becomes the empty text.
    while (!strName.empty() && (strName.back() == ' ' || strName.back() == '\0'))
        strName.pop_back();
    return strName;
}

// Gives the name held in raw record bytes by laying them into a temporary record object of the
// layout. Bytes of another size are not copied, and the name is then that of a freshly made
// record.
std::string NameOfBytes(int nLayout, const Record& bytes)
{
    const std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(nLayout);
    const std::span<unsigned char> target = RecordBytes(*pRecord);
    if (target.size() == bytes.size())
        std::memcpy(target.data(), bytes.data(), bytes.size());
    return NameOf(*pRecord);
}

// Returns a copy of its own, so the result stays valid whatever the bank loads next and after the
// bank is closed. RunInsert relies on this, as its source banks are gone before the records are
// used.
Record BytesAt(Bank& bank, int nIndex)
{
    const std::span<unsigned char> bytes = RecordBytes(bank.Load(nIndex));
    return {bytes.begin(), bytes.end()};
}

// The record a new bank's empty slots hold by default: the template's first arrangement with
// its name cleared to spaces (the format names no empty arrangement).
Record Blanked(int nLayout, const Record& bytes)
{
    Record blank;
    // The bytes come from the template bank, so a failure is reported as a bad file and not as a
    // wrong argument.
    if (!BlankedRecord(nLayout, bytes, blank))
        throw CliError{kStatusBadFile, {}, "the template's first arrangement cannot be read"};
    return blank;
}

// "BANK:INDEX" into its parts; throws CliError (status 2) when it is not such a text.
std::pair<std::string, int> SplitSource(const std::string& strText, const char* pszWhat)
{
    // Splits at the last colon, so a path may contain colons itself: "a:b.bnk:3" gives "a:b.bnk"
    // and 3. An empty path (":3") and an empty number ("a.bnk:") are both refused.
    const std::size_t nColon = strText.rfind(':');
    int nIndex = 0;
    if (nColon == std::string::npos || nColon == 0 ||
        !ParseIndex(strText.substr(nColon + 1), nIndex))
        throw CliError{kStatusUsage,
                       {},
                       std::string(pszWhat) + ": \"" + strText +
                           "\" is not BANK:INDEX (a bank's path, a colon and a record number)"};
    return {strText.substr(0, nColon), nIndex};
}

// Refuses a record count above the layout's limit; the limit itself is still allowed. Callers that
// take the count from the user run this before they allocate that many records.
void CheckCount(int nLayout, std::size_t nCount, const std::string& strPath)
{
    const int nMost = tavrel::format::MostRecords(nLayout);
    if (nCount > static_cast<std::size_t>(nMost))
        throw CliError{kStatusOutOfRange, strPath,
                       "a layout " + std::to_string(nLayout) + " bank holds at most " +
                           std::to_string(nMost) + " records, and this one would hold " +
                           std::to_string(nCount) + "; nothing was written"};
}

// The header bytes of the template bank in front of its record 0, read from its file.
Record TemplateHeader(Bank& bank)
{
    const int nDataOffset = bank.DataOffset();
    // Bounds the size of the buffer allocated below: at least the format's header and at most
    // 1048576 bytes. Without the upper bound, a damaged offset field could ask for a huge
    // allocation.
    if (nDataOffset < tavrel::format::kBankHeaderSize || nDataOffset > (1 << 20))
        throw CliError{kStatusBadFile, bank.Path(),
                       "its header places record 0 at byte " + std::to_string(nDataOffset) +
                           ", which a new bank cannot take over"};
    bank.Load(0);
    std::FILE* pFile = std::fopen(bank.FilePath().c_str(), "rb");
    Record header(static_cast<std::size_t>(nDataOffset));
    // A short read counts as a failure, so a header is never passed on with its tail left at zero.
    // The file is closed before the throw, as nothing else would close it.
    const bool bRead =
        pFile != nullptr && std::fread(header.data(), 1, header.size(), pFile) == header.size();
    if (pFile != nullptr)
        std::fclose(pFile);
    if (!bRead)
        throw CliError{kStatusBadFile, bank.Path(), "its header cannot be read"};
    return header;
}

// The exit status for a build the model refused or that failed.
int BuildStatus(const BuildReport& report)
{
    // Separates a count that the user can correct from a template or records that do not fit.
    // Everything else, an existing output file included, counts as a failed write.
    switch (report.eRefusal)
    {
    case BuildRefusal::kCount:
        return kStatusOutOfRange;
    case BuildRefusal::kLayout:
    case BuildRefusal::kTemplate:
    case BuildRefusal::kWrongSize:
        return kStatusBadFile;
    default:
        return kStatusWriteFailed;
    }
}

// Writes a new bank at strOut from the template bank like: its header (the count set to the
// records') and the records, in order, through the file replacer, as one step of the history.
// An existing strOut is refused unless bForce, and then keeps its owner and permissions.
void WriteNewBank(const std::string& strOut, Bank& like, const std::vector<Record>& records,
                  bool bForce)
{
    // Not a file of that name beside the image: a new bank goes into an image by image put.
    std::string strImage;
    std::string strName;
    struct stat info = {};
    // The image test matters only when nothing exists at strOut. The path is refused if it splits
    // into an image and a name inside it and that image exists; a path whose image part does not
    // exist goes on as an ordinary file name.
    if (::stat(strOut.c_str(), &info) != 0 &&
        tavrel::image::SplitImagePath(strOut, strImage, strName) &&
        ::stat(strImage.c_str(), &info) == 0)
        throw CliError{kStatusUsage, strOut,
                       "a new bank is not written into a disk image directly: write it as a "
                       "file, then put it in with \"tavrel-cli image put\"; nothing was written"};
    BankTemplate bankTemplate;
    bankTemplate.nLayout = like.Layout();
    bankTemplate.abHeader = TemplateHeader(like);
    std::vector<BuildEntry> entries;
    entries.reserve(records.size());
    // Each entry is given the template's layout, so the records must already be of that layout.
    // RunNew and RunBuild make sure of it before they call.
    for (const Record& record : records)
        entries.push_back({like.Layout(), record});
    NewBankBytes bank;
    BuildReport report;
    // Planning works in memory and leaves the disk alone, which is why a refusal here can end with
    // "nothing was written". Only the next call touches strOut.
    if (!PlanNewBank(bankTemplate, entries, 0, {}, bank, report))
        throw CliError{BuildStatus(report), strOut, report.strMessage + "; nothing was written"};
    // The journal and the step name come from the hooks in force for the current command, so that
    // the new bank is entered in the history under that step.
    const WriteHooks& hooks = CurrentWriteHooks();
    if (!WriteNewBankFile(strOut, bank, bForce, hooks.pJournal, hooks.strStep, report))
        throw CliError{BuildStatus(report), strOut,
                       report.eRefusal == BuildRefusal::kExists
                           ? "the file exists; give --force to replace it; nothing was written"
                           : report.strMessage};
}

// Every record of bank in order, each with the bytes it was read as.
std::vector<RecordSource> AllRecords(Bank& bank)
{
    // Gives record i the origin nFrom = i. The plans reorder, drop or add to this list, and the
    // origins then tell which records moved; an inserted record has -1 instead.
    std::vector<RecordSource> sources;
    const int nCount = bank.RecordCount();
    for (int i = 0; i < nCount; ++i)
        sources.push_back({i, bank.ReadForWrite(i, "record")});
    return sources;
}

std::string QuotedName(int nLayout, const Record& bytes)
{
    return "\"" + Latin1ToDisplay(NameOfBytes(nLayout, bytes)) + "\"";
}

// Prints a line for each record a reshape of old into sources deletes, moves or inserts:
// "deleted PATH:INDEX: "NAME"" (its old index), "moved PATH:INDEX: "NAME" (was OLD)" and
// "inserted PATH:INDEX: "NAME"" (their new index); a dry run says "would delete", "would move"
// and "would insert".
void PrintReshape(Bank& bank, const std::vector<Record>& old,
                  const std::vector<RecordSource>& sources, bool bDryRun)
{
    const std::string strDeleted = bDryRun ? "would delete " : "deleted ";
    const std::string strMoved = bDryRun ? "would move " : "moved ";
    const std::string strInserted = bDryRun ? "would insert " : "inserted ";
    const std::string strPath = PathToDisplay(bank.Path());
    // Marks the old records that some entry of the new list came from. Those left unmarked are the
    // deleted ones. Origins below 0 belong to inserted records and are skipped.
    std::vector<bool> kept(old.size(), false);
    for (const RecordSource& source : sources)
        if (source.nFrom >= 0 && static_cast<std::size_t>(source.nFrom) < old.size())
            kept[static_cast<std::size_t>(source.nFrom)] = true;
    std::string strText;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!kept[i])
            strText += strDeleted + strPath + ':' + std::to_string(i) + ": " +
                       QuotedName(bank.Layout(), old[i]) + '\n';
    // Compares each record's new position with its old one. With records 0 to 2 and record 1
    // deleted, the new list has origins 0 and 2: position 0 prints nothing, and position 1 prints
    // a move with "(was 2)". Shifted records are therefore listed as moved too.
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const RecordSource& source = sources[i];
        if (source.nFrom < 0)
            strText += strInserted + strPath + ':' + std::to_string(i) + ": " +
                       QuotedName(bank.Layout(), source.abBytes) + '\n';
        else if (static_cast<std::size_t>(source.nFrom) != i)
            strText += strMoved + strPath + ':' + std::to_string(i) + ": " +
                       QuotedName(bank.Layout(), source.abBytes) + " (was " +
                       std::to_string(source.nFrom) + ")\n";
    }
    std::cout << strText;
}

// Reshapes strBank: plan gives the new bank's records from every record of the bank as it is
// (each with the bytes it was read as), and the writer checks each of those records against
// the disk, the deleted and shifted ones too. A reshape that lost to another writer is planned
// and made again on the bank as it is then. A dry run prints what would be written; bQuiet
// prints nothing of what was.
void ReshapeBank(
    const std::string& strBank, bool bDryRun, bool bQuiet,
    const std::function<std::vector<RecordSource>(Bank&, const std::vector<RecordSource>&)>& plan,
    const std::function<std::string(Bank&, const std::vector<RecordSource>&)>& note)
{
    for (int nAttempt = 1;; ++nAttempt)
    {
        // Opened anew on every attempt, so the plan is always made from the bank's present content
        // and count. A dry run asks for read access only and returns before the writer is used.
        Bank bank(strBank, bDryRun ? BankAccess::kRead : BankAccess::kWrite);
        std::vector<RecordSource> sources;
        std::vector<RecordSource> all;
        try
        {
            all = AllRecords(bank);
            sources = plan(bank, all);
        }
        catch (CliError& error)
        {
            // The plans throw without a path when they speak of the target bank, and it is filled
            // in here. The error is caught by reference, so the plain throw passes on the
            // completed object.
            if (error.strPath.empty())
                error.strPath = bank.Path();
            throw;
        }
        CheckCount(bank.Layout(), sources.size(), bank.Path());
        // The bytes as read, in the old order, for the writer to compare with the disk. They are
        // moved out of all, which is possible because the plan has finished with it and returned a
        // list that holds its own copies.
        std::vector<Record> readAs;
        readAs.reserve(all.size());
        for (RecordSource& source : all)
            readAs.push_back(std::move(source.abBytes));
        // Worded before anything is written: the notes use the bank's record count as the old one,
        // and RunDelete's note still has to load the records that are about to go.
        const std::string strNote = note(bank, sources);
        if (bDryRun)
        {
            PrintReshape(bank, readAs, sources, true);
            std::cout << "would write " << PathToDisplay(bank.Path()) << ": " << strNote << '\n';
            return;
        }
        WriteReport report;
        if (bank.Writer().Reshape(sources, readAs, report))
        {
            // A bank inside an image whose image another program changed meanwhile is planned
            // and made again on the image as it is now.
            if (!bank.Commit())
            {
                if (nAttempt >= kReshapeAttempts)
                    throw CliError{kStatusWriteFailed, bank.Path(),
                                   "another program changed the image since it was read; "
                                   "nothing was written"};
                // Waits a little longer each time: 5 ms after the first attempt, 10 ms after the
                // second, up to 95 ms after the nineteenth. That is less than a second of waiting
                // in all, and the twentieth failure is reported.
                std::this_thread::sleep_for(std::chrono::milliseconds(nAttempt * 5));
                continue;
            }
            if (!bQuiet)
            {
                PrintReshape(bank, readAs, sources, false);
                std::cout << PathToDisplay(bank.Path()) << ": " << strNote << '\n';
            }
            return;
        }
        // Only these two refusals mean that another writer came first, and a new plan can help
        // with them. Any other refusal would come back the same, so it is thrown at once.
        const bool bLost = report.eRefusal == WriteRefusal::kConflict ||
                           report.eRefusal == WriteRefusal::kReplaced;
        if (!bLost || nAttempt >= kReshapeAttempts)
            throw CliError{WriteStatus(report), bank.Path(),
                           report.strMessage +
                               (bLost ? " (tried " + std::to_string(nAttempt) +
                                            " times, each time reading the bank again)"
                                      : std::string())};
        std::this_thread::sleep_for(std::chrono::milliseconds(nAttempt * 5));
    }
}

// Relies on being called before the reshape: sources then has the new count while the bank still
// reports the old one.
std::string CountNote(Bank& bank, const std::vector<RecordSource>& sources)
{
    return std::to_string(sources.size()) + " records (was " + std::to_string(bank.RecordCount()) +
           ")";
}

// One line of a set file, parsed and found.
struct SetEntry
{
    int nLine = 0;
    std::string strBank;
    // Stays -1 until the record is found. ParseIndex leaves it alone when the text is not a
    // number, and the search by name then sets it.
    int nIndex = -1;
};

// Opens each bank of a set once.
class BankShelf
{
public:
    // The key is the path exactly as given, so two spellings of one file are opened separately.
    // Banks are held by pointer and never removed, so a returned reference stays valid while the
    // shelf lives. A bank that fails to open is not stored.
    Bank& Get(const std::string& strPath)
    {
        auto it = m_banks.find(strPath);
        if (it == m_banks.end())
            it = m_banks.emplace(strPath, std::make_unique<Bank>(strPath, BankAccess::kRead)).first;
        return *it->second;
    }

private:
    std::map<std::string, std::unique_ptr<Bank>> m_banks;
};

// The folder with its slash, ready to put a relative path behind: "sets/a.txt" gives "sets/". A
// name without a slash gives the empty text, which leaves relative paths to the current folder.
std::string FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

// True for a regular file, also when reached through a symbolic link. A folder or a missing path
// is not one.
bool IsFile(const std::string& strPath)
{
    struct stat status = {};
    return ::stat(strPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Finds the record a set line names: BANK:INDEX, or BANK:NAME with an exact name. A bank's
// path is relative to the set file's folder unless it begins with '/'. Throws CliError
// (status 4 for a missing or ambiguous name or index, 3 for a bank that cannot be read).
SetEntry FindEntry(BankShelf& shelf, const std::string& strSetFile, int nLine,
                   const std::string& strLine)
{
    const std::string strWhere = strSetFile + ":" + std::to_string(nLine);
    const auto Resolve = [&](const std::string& strBank) {
        return strBank.empty() || strBank.front() == '/' ? strBank : FolderOf(strSetFile) + strBank;
    };
    // The bank is the text before the first colon after which a file by that name exists.
    std::size_t nColon = strLine.find(':');
    // Tries the colons from left to right, so both the path and the name may contain some. For
    // "a:b.bnk:Intro: slow" it tests "a", then "a:b.bnk"; if that is the file, the rest, "Intro:
    // slow", is the name.
    while (nColon != std::string::npos && !IsFile(Resolve(strLine.substr(0, nColon))))
        nColon = strLine.find(':', nColon + 1);
    if (nColon == std::string::npos)
        throw CliError{kStatusBadFile, strWhere,
                       "\"" + strLine +
                           "\" names no bank that exists (a line is BANK:INDEX or BANK:NAME)"};
    SetEntry entry;
    entry.nLine = nLine;
    entry.strBank = Resolve(strLine.substr(0, nColon));
    const std::string strWhat = strLine.substr(nColon + 1);
    // A lambda called at once, since a reference has to be bound where it is declared and the
    // opening needs a try block. A failure keeps its status but is reported at the line of the set
    // file, with the bank's path moved into the reason.
    Bank& bank = [&]() -> Bank& {
        try
        {
            return shelf.Get(entry.strBank);
        }
        catch (const CliError& error)
        {
            throw CliError{error.nStatus, strWhere,
                           PathToDisplay(entry.strBank) + ": " + error.strReason};
        }
    }();
    const int nCount = bank.RecordCount();
    // A number wins over a name: up to nine digits are always read as an index, so an arrangement
    // whose name is just "12" has to be given by its index.
    if (ParseIndex(strWhat, entry.nIndex))
    {
        if (entry.nIndex >= nCount)
            throw CliError{kStatusOutOfRange, strWhere,
                           PathToDisplay(entry.strBank) + " holds records 0 to " +
                               std::to_string(nCount - 1) + ", not " + strWhat};
        return entry;
    }
    std::string strLatin1;
    std::string strError;
    // Record names are Latin-1, so the text is converted before it is compared. Text that has no
    // Latin-1 form cannot match a name and is reported as out of range rather than searched for.
    if (!Utf8ToLatin1(strWhat, strLatin1, strError))
        throw CliError{kStatusOutOfRange, strWhere, "\"" + strWhat + "\": " + strError};
    std::vector<std::pair<int, std::string>> exact;
    std::vector<std::pair<int, std::string>> near;
    std::string strFolded = strLatin1;
    for (char& c : strFolded)
        c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
    for (int i = 0; i < nCount; ++i)
    {
        const std::string strName = NameOf(bank.Load(i));
        if (strName == strLatin1)
            exact.emplace_back(i, strName);
        std::string strNameFolded = strName;
        for (char& c : strNameFolded)
            c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
        // Collects at most eight suggestions whose name contains the wanted text when case is
        // folded. The empty text is excluded because it is found in every name. These serve the
        // message only and are never chosen as the record.
        if (strName != strLatin1 && !strFolded.empty() &&
            strNameFolded.find(strFolded) != std::string::npos && near.size() < 8)
            near.emplace_back(i, strName);
    }
    const auto List = [](const std::vector<std::pair<int, std::string>>& found) {
        std::string strText;
        for (const auto& [nIndex, strName] : found)
            strText += (strText.empty() ? "" : ", ") + std::to_string(nIndex) + " \"" +
                       Latin1ToDisplay(strName) + "\"";
        return strText;
    };
    if (exact.size() == 1)
    {
        entry.nIndex = exact.front().first;
        return entry;
    }
    // Several records of the same name are not resolved by taking the first. All their indices are
    // listed, so that the user can put one of them into the line.
    if (exact.size() > 1)
        throw CliError{kStatusOutOfRange, strWhere,
                       "\"" + strWhat + "\" names " + std::to_string(exact.size()) +
                           " arrangements of " + PathToDisplay(entry.strBank) + ": " + List(exact) +
                           "; give the number instead"};
    throw CliError{kStatusOutOfRange, strWhere,
                   "no arrangement of " + PathToDisplay(entry.strBank) + " is named \"" + strWhat +
                       "\"" + (near.empty() ? std::string() : "; near it: " + List(near))};
}

// Removes blanks and tabs at both ends, and the carriage return that getline leaves on lines
// ending in CR LF. A line of these alone becomes empty and is skipped by the caller.
std::string Trimmed(const std::string& strText)
{
    const std::size_t nFirst = strText.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return {};
    const std::size_t nLast = strText.find_last_not_of(" \t\r");
    return strText.substr(nFirst, nLast - nFirst + 1);
}

// One set of arguments shared by the five subcommands, each of which binds the members it needs
// and leaves the others at their defaults. Numbers are kept as text, so that IndexArgument can
// refuse a bad one with the same kind of error as the rest.
struct BuildArguments
{
    std::string strOut;
    std::string strLike;
    std::string strRecords;
    std::string strFiller;
    std::string strSetList;
    std::string strFillTo;
    bool bForce = false;
    bool bDryRun = false;
    bool bQuiet = false;
    std::string strBank;
    std::string strFrom;
    std::string strTo;
    std::string strAt;
    std::vector<std::string> sources;
    std::vector<std::string> indices;
};

int RunNew(const BuildArguments& args, bool bRecordsGiven, bool bFillerGiven)
{
    Bank like(args.strLike, BankAccess::kRead);
    // Without a filler, record 0 of the template is what gets blanked, so an empty template is
    // refused before that record is read.
    if (like.RecordCount() == 0 && !bFillerGiven)
        throw CliError{kStatusBadFile, like.Path(),
                       "the template holds no arrangement to fill the new bank with; give "
                       "--filler BANK:INDEX"};
    const int nCount =
        bRecordsGiven ? IndexArgument(args.strRecords, "--records") : like.RecordCount();
    Record filler;
    if (bFillerGiven)
    {
        const auto [strFillerBank, nIndex] = SplitSource(args.strFiller, "--filler");
        Bank bank(strFillerBank, BankAccess::kRead);
        // Records are copied byte for byte and never converted, so the filler has to come from a
        // bank of the template's layout.
        if (bank.Layout() != like.Layout())
            throw CliError{kStatusBadFile, bank.Path(),
                           "a layout " + std::to_string(bank.Layout()) +
                               " bank; the template is of layout " + std::to_string(like.Layout())};
        bank.CheckIndex(nIndex, "--filler");
        filler = BytesAt(bank, nIndex);
    }
    else
        filler = Blanked(like.Layout(), BytesAt(like, 0));
    // Has to come before the vector below. The count may be anything up to 999999999, and that
    // many copies of a record would otherwise be allocated first. A count of 0 passes and gives a
    // bank without records.
    CheckCount(like.Layout(), static_cast<std::size_t>(nCount), args.strOut);
    const std::vector<Record> records(static_cast<std::size_t>(nCount), filler);
    WriteNewBank(args.strOut, like, records, args.bForce);
    if (!args.bQuiet)
        std::cout << PathToDisplay(args.strOut) << ": " << nCount << " records, layout "
                  << like.Layout() << '\n';
    return kStatusSuccess;
}

// Works in two passes: every line is first resolved to a bank and an index, then the records are
// read and written. A mistake on the last line is thus found before any record is collected or any
// file made.
int RunBuild(const BuildArguments& args, bool bFillGiven)
{
    std::ifstream in(args.strSetList, std::ios::binary);
    if (!in)
        throw CliError{kStatusBadFile, args.strSetList, "cannot be read"};
    BankShelf shelf;
    std::vector<SetEntry> entries;
    int nLayout = 0;
    int nLayoutLine = 0;
    std::string strLine;
    // Counts every line, comments and empty ones included, so that the numbers in messages agree
    // with those of a text editor.
    for (int nLine = 1; std::getline(in, strLine); ++nLine)
    {
        // Drops the UTF-8 byte order mark that some editors put first. Left in place, it would
        // become part of the first bank's path or hide a leading #.
        if (nLine == 1 && strLine.rfind("\xEF\xBB\xBF", 0) == 0)
            strLine.erase(0, 3);
        const std::string strText = Trimmed(strLine);
        if (strText.empty() || strText.front() == '#')
            continue;
        SetEntry entry = FindEntry(shelf, args.strSetList, nLine, strText);
        const int nThisLayout = shelf.Get(entry.strBank).Layout();
        // The first entry fixes the layout for the whole set, with 0 standing for none yet. Its
        // line number is remembered so that a mismatch can point at both lines.
        if (nLayout == 0)
        {
            nLayout = nThisLayout;
            nLayoutLine = nLine;
        }
        else if (nThisLayout != nLayout)
            throw CliError{kStatusBadFile, args.strSetList + ":" + std::to_string(nLine),
                           PathToDisplay(entry.strBank) + " is a layout " +
                               std::to_string(nThisLayout) + " bank; the set is of layout " +
                               std::to_string(nLayout) + " (line " + std::to_string(nLayoutLine) +
                               "), and a bank holds records of one layout"};
        entries.push_back(entry);
    }
    if (entries.empty() && args.strLike.empty())
        throw CliError{kStatusUsage, args.strSetList,
                       "names no arrangement; give --like BANK for an empty bank"};
    // The default template is the bank of the first entry, its path already resolved against the
    // set file's folder. A --like path is used as typed, and so is relative to the current folder.
    Bank& like = shelf.Get(args.strLike.empty() ? entries.front().strBank : args.strLike);
    if (nLayout != 0 && like.Layout() != nLayout)
        throw CliError{kStatusBadFile, like.Path(),
                       "a layout " + std::to_string(like.Layout()) +
                           " bank cannot be the template of a set of layout " +
                           std::to_string(nLayout)};
    std::vector<Record> records;
    for (const SetEntry& entry : entries)
        records.push_back(BytesAt(shelf.Get(entry.strBank), entry.nIndex));
    if (bFillGiven)
    {
        const int nFillTo = IndexArgument(args.strFillTo, "--fill-to");
        // Only ever adds records: with 40 entries, a fill to 64 appends 24 blanked ones, while a
        // fill to 30 leaves all 40. The count is checked before the resize so that an excessive
        // number allocates nothing.
        if (nFillTo > static_cast<int>(records.size()))
        {
            CheckCount(like.Layout(), static_cast<std::size_t>(nFillTo), args.strOut);
            if (like.RecordCount() == 0)
                throw CliError{kStatusBadFile, like.Path(),
                               "the template holds no arrangement to fill the bank with"};
            records.resize(static_cast<std::size_t>(nFillTo),
                           Blanked(like.Layout(), BytesAt(like, 0)));
        }
    }
    // Needed as well as the check above, which is passed over when there is no filling and does
    // not cover a set with too many lines of its own.
    CheckCount(like.Layout(), records.size(), args.strOut);
    WriteNewBank(args.strOut, like, records, args.bForce);
    if (!args.bQuiet)
        std::cout << PathToDisplay(args.strOut) << ": " << records.size() << " records from "
                  << entries.size() << " set lines\n";
    return kStatusSuccess;
}

int RunMove(const BuildArguments& args)
{
    const int nFrom = IndexArgument(args.strFrom, "FROM");
    const int nTo = IndexArgument(args.strTo, "TO");
    ReshapeBank(
        args.strBank, args.bDryRun, args.bQuiet,
        [&](Bank& bank, const std::vector<RecordSource>& all) {
            // Checked inside the plan, as only there is the bank open, and again on each attempt,
            // because another program may have changed the number of records in between.
            bank.CheckIndex(nFrom, "FROM");
            bank.CheckIndex(nTo, "TO");
            std::vector<RecordSource> sources = all;
            RecordSource moved = sources[static_cast<std::size_t>(nFrom)];
            // TO is the index after the move, and removing first makes that come out right in both
            // directions. For A B C D E and a move from 1 to 3, the removal leaves A C D E and the
            // insertion at 3 gives A C D B E. With TO the last index, the insertion is at the end.
            sources.erase(sources.begin() + nFrom);
            sources.insert(sources.begin() + nTo, std::move(moved));
            return sources;
        },
        [&](Bank& bank, const std::vector<RecordSource>& sources) {
            const std::string strName =
                NameOfBytes(bank.Layout(), sources[static_cast<std::size_t>(nTo)].abBytes);
            std::string strText = "moved " + std::to_string(nFrom) + " \"" +
                                  Latin1ToDisplay(strName) + "\" to " + std::to_string(nTo);
            // Names the records that shifted to close the gap. Moving 1 to 3 reports 2-3 as moved
            // up, and moving 3 to 1 reports 1-2 as moved down. With FROM equal to TO nothing
            // shifts, and neither text is added.
            if (nFrom < nTo)
                strText += "; " + std::to_string(nFrom + 1) + "-" + std::to_string(nTo) +
                           " moved up by one";
            else if (nTo < nFrom)
                strText += "; " + std::to_string(nTo) + "-" + std::to_string(nFrom - 1) +
                           " moved down by one";
            return strText;
        });
    return kStatusSuccess;
}

int RunInsert(const BuildArguments& args)
{
    const int nAt = IndexArgument(args.strAt, "AT");
    if (args.sources.empty())
        throw CliError{kStatusUsage, {}, "insert: give --from SRC:INDEX at least once"};
    // The source records are read once, before the target is opened. A repeated attempt therefore
    // inserts the same bytes, and a source that is the target bank itself gives its records as
    // they were before the insertion.
    std::vector<Record> inserted;
    int nLayout = 0;
    std::string strLayoutBank;
    for (const std::string& strSource : args.sources)
    {
        const auto [strSourceBank, nIndex] = SplitSource(strSource, "--from");
        Bank source(strSourceBank, BankAccess::kRead);
        // Each source is compared with the one before it, which is enough to keep them all of one
        // layout. The target's layout is checked later, in the plan.
        if (nLayout != 0 && source.Layout() != nLayout)
            throw CliError{kStatusBadFile, source.Path(),
                           "a layout " + std::to_string(source.Layout()) + " bank; " +
                               PathToDisplay(strLayoutBank) + " is of layout " +
                               std::to_string(nLayout)};
        nLayout = source.Layout();
        strLayoutBank = source.Path();
        source.CheckIndex(nIndex, "--from");
        inserted.push_back(BytesAt(source, nIndex));
    }
    ReshapeBank(
        args.strBank, args.bDryRun, args.bQuiet,
        [&](Bank& bank, const std::vector<RecordSource>& all) {
            if (bank.Layout() != nLayout)
                throw CliError{kStatusBadFile,
                               {},
                               "a layout " + std::to_string(bank.Layout()) +
                                   " bank; the records to insert are of layout " +
                                   std::to_string(nLayout)};
            std::vector<RecordSource> sources = all;
            // Equal to the count is allowed and appends; only a larger index is refused. The check
            // also keeps begin() + nAt within the list.
            if (nAt > static_cast<int>(sources.size()))
                throw CliError{kStatusOutOfRange,
                               {},
                               "AT " + std::to_string(nAt) +
                                   " is out of range: records go in at 0 to " +
                                   std::to_string(sources.size())};
            std::vector<RecordSource> added;
            // The origin -1 marks a record that was not in the bank before, which is how
            // PrintReshape tells an insertion from a move.
            for (const Record& record : inserted)
                added.push_back({-1, record});
            sources.insert(sources.begin() + nAt, added.begin(), added.end());
            return sources;
        },
        [&](Bank& bank, const std::vector<RecordSource>& sources) {
            std::string strText = "inserted " + std::to_string(inserted.size()) + " at " +
                                  std::to_string(nAt) + "; " + CountNote(bank, sources);
            // Left out when the records were appended, since nothing shifts then. Inserting 2
            // records at 4 into a bank of 10 gives "inserted 2 at 4; 12 records (was 10); 4-9
            // moved down by 2".
            if (nAt < bank.RecordCount())
                strText += "; " + std::to_string(nAt) + "-" +
                           std::to_string(bank.RecordCount() - 1) + " moved down by " +
                           std::to_string(inserted.size());
            return strText;
        });
    return kStatusSuccess;
}

int RunDelete(const BuildArguments& args)
{
    // A set, so an index given twice deletes one record, and the note lists the indices in rising
    // order whatever the order typed.
    std::set<int> doomed;
    for (const std::string& strIndex : args.indices)
        doomed.insert(IndexArgument(strIndex, "INDEX"));
    ReshapeBank(
        args.strBank, args.bDryRun, args.bQuiet,
        [&](Bank& bank, const std::vector<RecordSource>& all) {
            // Every index is checked before the list is built, so one bad index refuses the whole
            // deletion.
            for (const int nIndex : doomed)
                bank.CheckIndex(nIndex, "INDEX");
            std::vector<RecordSource> sources;
            // Filters by the original index, which does not change as records are left out.
            // Deleting 1 and 3 therefore means the records at 1 and 3 now, not 3 after the gap at
            // 1 has closed.
            for (const RecordSource& source : all)
                if (doomed.count(source.nFrom) == 0)
                    sources.push_back(source);
            return sources;
        },
        [&](Bank& bank, const std::vector<RecordSource>& sources) {
            std::string strText = "deleted";
            for (const int nIndex : doomed)
                strText += " " + std::to_string(nIndex) + " \"" +
                           Latin1ToDisplay(NameOf(bank.Load(nIndex))) + "\"";
            strText += "; " + CountNote(bank, sources);
            // The set is not empty here because the parser requires at least one INDEX.
            const int nFirst = *doomed.begin();
            // False when the deleted records are the tail of the bank, where nothing moves. Of 10
            // records, deleting 8 and 9 gives 8 + 2 = 10 and no text; deleting 7 and 9 gives 9,
            // and record 8 does move up.
            if (nFirst + static_cast<int>(doomed.size()) < bank.RecordCount())
                strText += "; the records after " + std::to_string(nFirst) + " moved up";
            return strText;
        });
    return kStatusSuccess;
}

} // namespace

namespace
{

// Runs one of the subcommands that make or reshape a bank: a CliError is reported as the
// others report it.
int RunReported(const std::function<int()>& run)
{
    // Only CliError is turned into a report and a status; any other exception passes through to
    // the caller.
    Outcome outcome;
    try
    {
        return run();
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }
}

} // namespace

Subcommand AddNewCommand(CLI::App& app)
{
    auto pArgs = std::make_shared<BuildArguments>();
    // The options below are bound to members of this object and filled when the command line is
    // parsed, after this function has returned. The action captures pArgs by value, which keeps
    // the object alive until then.
    BuildArguments& args = *pArgs;
    CLI::App* pNew = app.add_subcommand(
        "new", "Make a new bank OUT with the header of the bank --like; every record a copy of "
               "--filler, by default the template's first arrangement with its name cleared to "
               "spaces");
    pNew->add_option("OUT", args.strOut, "New arrangement bank")->type_name("FILE")->required();
    pNew->add_option("--like", args.strLike, "Bank whose header the new bank takes")
        ->type_name("BANK")
        ->required();
    CLI::Option* pRecords = pNew->add_option("--records", args.strRecords,
                                             "Number of records (default: the template's)")
                                ->type_name("N");
    CLI::Option* pFiller =
        pNew->add_option("--filler", args.strFiller, "Arrangement every record is a copy of")
            ->type_name("BANK:INDEX");
    pNew->add_flag("--force", args.bForce, "Replace OUT when it exists");
    pNew->add_flag("--quiet", args.bQuiet, "Print nothing of what was written");
    // Whether an option was given is asked through its count when the action runs, as parsing has
    // not happened yet at this point. RunNew can thus tell a missing --records from one with an
    // empty text.
    return {pNew, [pArgs, pRecords, pFiller] {
                return RunReported(
                    [&] { return RunNew(*pArgs, pRecords->count() > 0, pFiller->count() > 0); });
            }};
}

Subcommand AddBuildCommand(CLI::App& app)
{
    auto pArgs = std::make_shared<BuildArguments>();
    BuildArguments& args = *pArgs;
    CLI::App* pBuild = app.add_subcommand(
        "build", "Make a new bank OUT of the arrangements a set file names, in its order, byte "
                 "for byte");
    pBuild->add_option("OUT", args.strOut, "New arrangement bank")->type_name("FILE")->required();
    pBuild
        ->add_option("--setlist", args.strSetList,
                     "UTF-8 text, one BANK:INDEX or BANK:NAME a line, # comments")
        ->type_name("FILE")
        ->required();
    pBuild
        ->add_option("--like", args.strLike,
                     "Bank whose header OUT takes (default: the first "
                     "line's bank)")
        ->type_name("BANK");
    CLI::Option* pFillTo =
        pBuild
            ->add_option("--fill-to", args.strFillTo,
                         "Fill up to N records with the template's first arrangement, its name "
                         "cleared to spaces")
            ->type_name("N");
    pBuild->add_flag("--force", args.bForce, "Replace OUT when it exists");
    pBuild->add_flag("--quiet", args.bQuiet, "Print nothing of what was written");
    // The fill option is passed on as given or not given, so that an empty --fill-to is refused as
    // a number instead of being taken for "no filling".
    return {pBuild, [pArgs, pFillTo] {
                return RunReported([&] { return RunBuild(*pArgs, pFillTo->count() > 0); });
            }};
}

Subcommand AddMoveCommand(CLI::App& app)
{
    auto pArgs = std::make_shared<BuildArguments>();
    BuildArguments& args = *pArgs;
    CLI::App* pMove =
        app.add_subcommand("move", "Move record FROM to TO; the records between shift by one");
    pMove->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    pMove->add_option("FROM", args.strFrom, "Index of the record to move")
        ->type_name("INT")
        ->required();
    // Indices are bound as text, as in the other commands here, and are parsed by RunMove.
    pMove->add_option("TO", args.strTo, "Its new index")->type_name("INT")->required();
    pMove->add_flag("--dry-run", args.bDryRun, "Print what would change and write nothing");
    pMove->add_flag("--quiet", args.bQuiet, "Print nothing of what changed");
    return {pMove, [pArgs] { return RunReported([&] { return RunMove(*pArgs); }); }};
}

Subcommand AddInsertCommand(CLI::App& app)
{
    auto pArgs = std::make_shared<BuildArguments>();
    BuildArguments& args = *pArgs;
    CLI::App* pInsert = app.add_subcommand(
        "insert", "Insert copies of records before record AT (AT = the count appends them)");
    pInsert->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    pInsert->add_option("AT", args.strAt, "Index the first inserted record takes")
        ->type_name("INT")
        ->required();
    // Takes one or more values, with -1 standing for no upper limit. Their order is kept, and it
    // is the order in which the records go in.
    pInsert->add_option("--from", args.sources, "Records to insert, in order")
        ->type_name("SRC:INDEX")
        ->required()
        ->expected(1, -1);
    pInsert->add_flag("--dry-run", args.bDryRun, "Print what would change and write nothing");
    pInsert->add_flag("--quiet", args.bQuiet, "Print nothing of what changed");
    return {pInsert, [pArgs] { return RunReported([&] { return RunInsert(*pArgs); }); }};
}

Subcommand AddDeleteCommand(CLI::App& app)
{
    auto pArgs = std::make_shared<BuildArguments>();
    BuildArguments& args = *pArgs;
    CLI::App* pDelete =
        app.add_subcommand("delete", "Delete records; the records after them move up");
    pDelete->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    // One or more indices after the bank. The lower limit matters to RunDelete, which reads the
    // first element of its set without testing for an empty one.
    pDelete->add_option("INDEX", args.indices, "Indices of the records to delete")
        ->type_name("INT")
        ->required()
        ->expected(1, -1);
    pDelete->add_flag("--dry-run", args.bDryRun, "Print what would change and write nothing");
    pDelete->add_flag("--quiet", args.bQuiet, "Print nothing of what changed");
    return {pDelete, [pArgs] { return RunReported([&] { return RunDelete(*pArgs); }); }};
}

} // namespace tavrel::cli
