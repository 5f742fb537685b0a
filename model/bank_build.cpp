// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/bank_build.h"
#include "model/posix_io.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/bank_writer.h"
#include "model/byte_fields.h"
#include "model/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// A template whose records begin further in than this is refused rather than copied.
constexpr int kLargestTemplateHeader = 1 << 20;

// Fills the four general fields and returns 0, so a caller can refuse with one return statement.
// nEntryLayout and nBankLayout are left alone: a caller that reports kLayout with them sets them
// before this call.
int Refuse(BuildReport& report, BuildRefusal eRefusal, int nEntry, int nError,
           std::string strMessage)
{
    report.eRefusal = eRefusal;
    report.nFailedEntry = nEntry;
    report.nError = nError;
    report.strMessage = std::move(strMessage);
    return 0;
}

std::string SystemText(int nError)
{
    return std::strerror(nError);
}

// Null for a number that is neither layout, which BlankedRecord turns into its 0.
std::unique_ptr<CArrangementRecord> NewRecord(int nLayout)
{
    if (nLayout == tavrel::format::kRecordSize164)
        return std::make_unique<CArrangementRecord164>();
    if (nLayout == tavrel::format::kRecordSize131)
        return std::make_unique<CArrangementRecord131>();
    return nullptr;
}

// The path the file at strPath has once it is made: its real path when it exists, else the real
// path of its folder with its name, so that the history keys the new bank as it keys the bank
// when it is opened later.
std::string RealPathOfNew(const std::string& strPath)
{
    // With a null buffer realpath allocates the result itself, so it is copied into a string and
    // freed here.
    if (char* pszReal = ::realpath(strPath.c_str(), nullptr))
    {
        std::string strReal(pszReal);
        std::free(pszReal);
        return strReal;
    }
    // The last slash splits folder from name: "new.bnk" gives "." and "new.bnk", "/new.bnk" gives
    // "/" and "new.bnk", "a/new.bnk" gives "a" and "new.bnk".
    const std::size_t nSlash = strPath.find_last_of('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string(".")
                                  : nSlash == 0               ? std::string("/")
                                                              : strPath.substr(0, nSlash);
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    char* pszFolder = ::realpath(strFolder.c_str(), nullptr);
    // A folder that cannot be resolved leaves the path as the caller gave it.
    if (pszFolder == nullptr)
        return strPath;
    std::string strReal(pszFolder);
    std::free(pszFolder);
    // The root already ends in a slash; adding another would give "//name".
    return (strReal == "/" ? strReal : strReal + "/") + strName;
}

} // namespace

// Builds the template in a local object and moves it into result only after every read has
// succeeded, so a refusal leaves result as the caller had it.
int ReadBankTemplate(CArrangementFile& bank, int nLayout, BankTemplate& result, BuildReport& report)
{
    report = BuildReport{};
    std::FILE* pFile = bank.GetHandle();
    const int nDataOffset = bank.GetDataOffset();
    if (pFile == nullptr || tavrel::format::MostRecords(nLayout) == 0)
        return Refuse(report, BuildRefusal::kTemplate, -1, 0, "the template bank is not open");
    // Accepts offsets 32 to 1048576. The offset becomes the size of the header buffer, so the
    // lower bound also keeps the count field, which PlanNewBank rewrites, inside it.
    if (nDataOffset < tavrel::format::kBankHeaderSize || nDataOffset > kLargestTemplateHeader)
        return Refuse(report, BuildRefusal::kTemplate, -1, 0,
                      "the template's header places record 0 at byte " +
                          std::to_string(nDataOffset) + ", which a new bank cannot take over");
    BankTemplate made;
    made.nLayout = nLayout;
    made.abHeader.resize(static_cast<std::size_t>(nDataOffset));
    const int nFd = ::fileno(pFile);
    if (!tavrel::posix::ReadAt(nFd, made.abHeader.data(), made.abHeader.size(), 0))
        return Refuse(report, BuildRefusal::kTemplate, -1, errno,
                      "the template's header cannot be read");
    // A bank without records need not have any bytes at nDataOffset, so nothing is read there and
    // abFirst stays empty.
    if (bank.GetCount() > 0)
    {
        made.abFirst.resize(static_cast<std::size_t>(nLayout));
        if (!tavrel::posix::ReadAt(nFd, made.abFirst.data(), made.abFirst.size(), nDataOffset))
            return Refuse(report, BuildRefusal::kTemplate, -1, errno,
                          "the template's first arrangement cannot be read");
    }
    result = std::move(made);
    return 1;
}

// Works through a record object, so that SetName finds the name field of the layout and the other
// bytes pass through unchanged.
int BlankedRecord(int nLayout, const std::vector<unsigned char>& abRecord,
                  std::vector<unsigned char>& abBlank)
{
    const std::unique_ptr<CArrangementRecord> pRecord = NewRecord(nLayout);
    if (pRecord == nullptr || abRecord.size() != static_cast<std::size_t>(nLayout))
        return 0;
    // A view into pRecord's own bytes: the copy below fills the record, and what SetName changes
    // shows up here without another fetch.
    const std::span<unsigned char> bytes = RecordBytes(*pRecord);
    if (bytes.size() != abRecord.size())
        return 0;
    std::memcpy(bytes.data(), abRecord.data(), bytes.size());
    // As many spaces as the field is wide, 16 or 10. A shorter string would be padded with NULs by
    // SetName and leave the field only partly spaces.
    const std::string strSpaces(static_cast<std::size_t>(tavrel::format::NameWidth(nLayout)), ' ');
    if (!pRecord->SetName(strSpaces.c_str()))
        return 0;
    abBlank.assign(bytes.begin(), bytes.end());
    return 1;
}

// Stops at the first entry that fails, in the order given. The layout is tested before the size,
// so an entry of the other layout is reported as kLayout even though its length differs too. An
// empty list passes.
int CheckOneLayout(const std::vector<BuildEntry>& entries, int nLayout, BuildReport& report)
{
    report = BuildReport{};
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const BuildEntry& entry = entries[i];
        if (entry.nLayout != nLayout)
        {
            report.nEntryLayout = entry.nLayout;
            report.nBankLayout = nLayout;
            return Refuse(report, BuildRefusal::kLayout, static_cast<int>(i), 0,
                          "arrangement " + std::to_string(i) + " comes from a layout " +
                              std::to_string(entry.nLayout) +
                              " bank, and the new bank is of "
                              "layout " +
                              std::to_string(nLayout) + "; a bank holds records of one layout");
        }
        if (entry.abBytes.size() != static_cast<std::size_t>(nLayout))
            return Refuse(
                report, BuildRefusal::kWrongSize, static_cast<int>(i), 0,
                "arrangement " + std::to_string(i) + " is " + std::to_string(entry.abBytes.size()) +
                    " bytes long, not one record of " + std::to_string(nLayout) + " bytes");
    }
    return 1;
}

// Checks everything before it builds, and assigns bank only at the end, so a refusal leaves bank
// untouched. For example, 3 entries with nFillTo 5 over a 32-byte header of layout 164 give 2
// fillers, a count of 5 and 32 + 5 * 164 = 852 bytes.
int PlanNewBank(const BankTemplate& bankTemplate, const std::vector<BuildEntry>& entries,
                int nFillTo, const std::vector<unsigned char>& abFiller, NewBankBytes& bank,
                BuildReport& report)
{
    using namespace tavrel::format;
    report = BuildReport{};
    const int nLayout = bankTemplate.nLayout;
    // The count is written into a copy of this header below, at byte 23 or bytes 20 to 23, so a
    // shorter header must not get past here.
    if (MostRecords(nLayout) == 0 ||
        bankTemplate.abHeader.size() < static_cast<std::size_t>(kBankHeaderSize))
        return Refuse(report, BuildRefusal::kTemplate, -1, 0, "the template's header was not read");
    // The check has already filled the report, with the entry it refuses.
    if (!CheckOneLayout(entries, nLayout, report))
        return 0;
    const long long nEntries = static_cast<long long>(entries.size());
    // An nFillTo below the number of entries, zero or negative included, has no effect: entries
    // are never dropped to meet it.
    const long long nCount = std::max<long long>(nEntries, nFillTo);
    // The filler is looked at only when a slot needs it, so a caller without fillers may pass an
    // empty vector.
    if (nCount > nEntries && abFiller.size() != static_cast<std::size_t>(nLayout))
    {
        // A filler carries no layout number of its own, so its length in bytes is reported in that
        // place.
        report.nEntryLayout = static_cast<int>(abFiller.size());
        report.nBankLayout = nLayout;
        return Refuse(report, BuildRefusal::kLayout, -1, 0,
                      "the filler is not a record of layout " + std::to_string(nLayout));
    }
    // Must come before the count is narrowed and scaled: 255 still fits the single byte of layout
    // 164, and 214748364 * 10 = 2147483640 still fits 32 signed bits.
    if (nCount > MostRecords(nLayout))
        return Refuse(report, BuildRefusal::kCount, -1, 0,
                      "a layout " + std::to_string(nLayout) + " bank holds at most " +
                          std::to_string(MostRecords(nLayout)) +
                          " records, and this one would "
                          "hold " +
                          std::to_string(nCount));
    std::vector<unsigned char> abMade = bankTemplate.abHeader;
    // Twelve records are stored as 12 in layout 164 and as 120 in layout 131.
    if (nLayout == kRecordSize164)
        tavrel::bytes::WriteU8(abMade.data(), kCountAt164, static_cast<int>(nCount));
    else
        tavrel::bytes::WriteS32(abMade.data(), kCountAt131,
                                static_cast<int>(nCount) * kCountScale131);
    abMade.reserve(abMade.size() + static_cast<std::size_t>(nCount * nLayout));
    for (const BuildEntry& entry : entries)
        abMade.insert(abMade.end(), entry.abBytes.begin(), entry.abBytes.end());
    for (long long i = nEntries; i < nCount; ++i)
        abMade.insert(abMade.end(), abFiller.begin(), abFiller.end());
    bank.nRecordSize = nLayout;
    bank.nDataOffset = static_cast<int>(bankTemplate.abHeader.size());
    bank.nCount = static_cast<int>(nCount);
    bank.abBytes = std::move(abMade);
    return 1;
}

// The steps depend on their order: permissions and bytes go to the replacer's own file, the
// journal is told next, and only Commit puts the file in place. A return before Commit therefore
// leaves the target as it was.
int WriteNewBankFile(const std::string& strPath, const NewBankBytes& bank, bool bReplace,
                     IWriteJournal* pJournal, const std::string& strStep, BuildReport& report)
{
    report = BuildReport{};
    const std::vector<unsigned char>& abBank = bank.abBytes;
    CFileReplacer replacer;
    ReplaceReport replaced;
    // Captures replaced by reference, so it reports what the latest replacer call left there.
    const auto Failed = [&](BuildRefusal eRefusal) {
        return Refuse(report, eRefusal, -1, replaced.nError, replaced.strMessage);
    };
    if (!replacer.Begin(strPath, ReplaceLinks::kFollowSafe, replaced))
        return Failed(BuildRefusal::kIo);
    // A descriptor of 0 or more means that the target exists. Asking after Begin judges the file
    // the replacer itself found, not a separate lookup of the path.
    if (replacer.TargetFd() >= 0 && !bReplace)
        return Refuse(report, BuildRefusal::kExists, -1, EEXIST,
                      "the file exists; nothing was written");
    if (replacer.TargetFd() >= 0)
    {
        if (!replacer.CopyIdentityFrom(replacer.TargetFd(), replaced))
            return Failed(BuildRefusal::kIo);
    }
    else
    {
        // umask tells the old mask only while setting a new one, so the second call puts it back.
        const mode_t nMask = ::umask(0);
        ::umask(nMask);
        // fchmod does not apply the umask, so it is taken off by hand: a mask of 022 gives 0644.
        if (::fchmod(replacer.Fd(), 0666 & ~nMask) != 0)
            return Refuse(report, BuildRefusal::kIo, -1, errno,
                          "the new bank's permissions cannot be set (" + SystemText(errno) +
                              "); nothing was written");
    }
    std::size_t nDone = 0;
    // write may take fewer bytes than it was offered; each round goes on from nDone.
    while (nDone < abBank.size())
    {
        const ssize_t nWritten =
            ::write(replacer.Fd(), abBank.data() + nDone, abBank.size() - nDone);
        // Interrupted before a byte was written: the same range is tried again.
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
        {
            // A write that returns 0 sets no errno, so ENOSPC is reported for it. Counting it as a
            // failure also keeps the loop from running forever.
            const int nError = nWritten < 0 ? errno : ENOSPC;
            return Refuse(report, BuildRefusal::kIo, -1, nError,
                          "writing the new bank failed: " + SystemText(nError) +
                              "; nothing was written");
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    // The journal hears of the new bank as the file it becomes: the one renamed into place.
    long long nEntry = 0;
    struct stat made = {};
    // When there is no journal or fstat fails, nEntry stays 0 and the bank is still written,
    // without a journal entry. The calls below use pJournal only when nEntry is not 0.
    if (pJournal != nullptr && ::fstat(replacer.Fd(), &made) == 0 && bank.nRecordSize > 0)
    {
        JournalBank journalBank;
        // The rename has not happened yet, so a new bank's own path may not resolve here; hence
        // the detour through its folder.
        journalBank.strPath = RealPathOfNew(strPath);
        journalBank.nDevice = static_cast<unsigned long long>(made.st_dev);
        journalBank.nInode = static_cast<unsigned long long>(made.st_ino);
        journalBank.nSize = static_cast<long long>(made.st_size);
        std::vector<JournalRecord> records;
        for (int i = 0; i < bank.nCount; ++i)
        {
            // With records from byte 32 in layout 131, record 2 starts at 32 + 2 * 131 = 294.
            const std::size_t nAt =
                static_cast<std::size_t>(bank.nDataOffset) +
                static_cast<std::size_t>(i) * static_cast<std::size_t>(bank.nRecordSize);
            // Ends the list at a record that does not lie whole in abBytes, so the copy below
            // cannot run past the end.
            if (nAt + static_cast<std::size_t>(bank.nRecordSize) > abBank.size())
                break;
            JournalRecord record;
            record.nIndex = i;
            record.abAfter.assign(abBank.begin() + static_cast<std::ptrdiff_t>(nAt),
                                  abBank.begin() + static_cast<std::ptrdiff_t>(nAt) +
                                      bank.nRecordSize);
            records.push_back(std::move(record));
        }
        nEntry = pJournal->Begin(strStep, journalBank, records);
    }
    if (!replacer.Commit(replaced))
    {
        // Commit can fail with the new file already in place, which bReplaced tells. The entry is
        // abandoned only when the target was not replaced; otherwise it is marked done, although
        // the caller still gets 0 with kIo.
        if (nEntry != 0 && !replaced.bReplaced)
            pJournal->Abandon(nEntry);
        else if (nEntry != 0)
            pJournal->MarkDone(nEntry);
        return Failed(BuildRefusal::kIo);
    }
    if (nEntry != 0)
        pJournal->MarkDone(nEntry);
    return 1;
}
