// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/bank_writer.h"
#include "model/posix_io.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/byte_fields.h"
#include "model/file_replace.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>

namespace
{

using tavrel::format::kRecordSize131;
using tavrel::format::kRecordSize164;
// The unit in which BuildNewBank and VerifyNewBank walk the bank: 65536 bytes. A record need not
// fall wholly within one such chunk, so both clip each changed record to the chunk in hand.
constexpr std::size_t kCopyChunk = 64 * 1024;

// Where one record lies in the file.
struct RecordPlace
{
    // Counted from the start of the file, header included, not from the first record.
    off_t nAt = 0;
    int nSize = 0;
};

// Takes the error number as an argument instead of reading errno, because the string building and
// calls between a failure and its message can overwrite errno.
std::string SystemText(int nError)
{
    return std::strerror(nError);
}

std::string RecordText(int nIndex)
{
    return "record " + std::to_string(nIndex);
}

// write until nLength bytes are out. 1 when all were written; 0 otherwise, with errno set.
int WriteAll(int nFd, const unsigned char* pBytes, std::size_t nLength)
{
    // write may take fewer bytes than it was offered, so the rest is offered again. For 65536
    // bytes of which the first call takes 40000, the second call starts at pBytes + 40000 with
    // 25536 to go. It writes at the descriptor's current position, which suits a new file filled
    // from front to back. A length of 0 succeeds without a call.
    std::size_t nDone = 0;
    while (nDone < nLength)
    {
        const ssize_t nWritten = ::write(nFd, pBytes + nDone, nLength - nDone);
        // An interrupted call wrote nothing, so the same range is tried again.
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
        {
            // A return of 0 sets no errno, yet callers build their message from errno, so one is
            // supplied.
            if (nWritten == 0)
                errno = EIO;
            return 0;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    return 1;
}

// An advisory write lock of the open file description on a byte range (nLength 0: to the end
// of the file and beyond), waited for, released on destruction.
class CRangeLock
{
public:
    // Only notes the range; nothing is locked until Take succeeds. The descriptor is borrowed and
    // has to stay open until this object is gone, since the destructor still uses it to unlock.
    CRangeLock(int nFd, off_t nStart, off_t nLength)
        : m_nFd(nFd), m_nStart(nStart), m_nLength(nLength)
    {
    }
    ~CRangeLock() { Release(); }
    // A copy would unlock the range in its own destructor while the original still counted on it.
    CRangeLock(const CRangeLock&) = delete;
    CRangeLock& operator=(const CRangeLock&) = delete;

    // 1 when the lock is held; 0 with errno set.
    int Take()
    {
        // A signal can end the wait early with EINTR; the wait is then started again, so callers
        // see a failure only for other errors.
        for (;;)
        {
            // An open file description lock also conflicts with one taken through a separate open
            // of the same file in this very process, and closing some other descriptor of the file
            // does not drop it. RecoverInterruptedWrite opens the bank anew, so calling it while a
            // write through the bank's own handle holds a lock would wait without end.
            if (Apply(F_WRLCK, F_OFD_SETLKW) == 0)
            {
                m_bHeld = true;
                return 1;
            }
            if (errno != EINTR)
                return 0;
        }
    }

    void Release()
    {
        // May be called more than once: WriteRecord releases by hand and takes the lock again, and
        // the destructor then releases whatever is held at the end. Unlocking without a held lock
        // is skipped.
        if (m_bHeld)
            Apply(F_UNLCK, F_OFD_SETLK);
        m_bHeld = false;
    }

private:
    int Apply(short nType, int nCommand)
    {
        struct flock lock = {};
        lock.l_type = nType;
        lock.l_whence = SEEK_SET;
        lock.l_start = m_nStart;
        lock.l_len = m_nLength;
        // The open file description commands demand a process id of 0 and fail with EINVAL
        // otherwise.
        lock.l_pid = 0;
        return ::fcntl(m_nFd, nCommand, &lock);
    }

    int m_nFd;
    off_t m_nStart;
    off_t m_nLength;
    bool m_bHeld = false;
};

// The folder part of a path: "/a/b.bin" gives "/a", "/b.bin" gives "/", and a bare "b.bin" gives
// ".", so the result can be opened as a folder in each case.
std::string FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    if (nSlash == 0)
        return "/";
    return strPath.substr(0, nSlash);
}

// What follows the last slash, or the whole path when it has none.
std::string NameOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Sets the four fields that describe a refusal and leaves the rest of the report alone.
// bFileChanged and stored therefore keep what was set before, and a caller that refuses after
// touching the file has to set them itself. An index of -1 means that no single record is to
// blame.
void Refuse(WriteReport& report, WriteRefusal eRefusal, int nIndex, int nError,
            std::string strMessage)
{
    report.eRefusal = eRefusal;
    report.nFailedIndex = nIndex;
    report.nError = nError;
    report.strMessage = std::move(strMessage);
}

// Checks that the bank is open, nIndex is one of its records and the record lies between the
// bank header and the file's end; gives the record's place. 0 with the report filled.
int LocateRecord(CArrangementFile& bank, int nRecordSize, int nIndex, RecordPlace& place,
                 WriteReport& report)
{
    // Used twice by each write of records: before the lock, to reject bad input and learn the
    // range, and again under the lock, because the file may have been cut meanwhile. place is
    // filled on success alone.
    std::FILE* pFile = bank.GetHandle();
    if (pFile == nullptr || nRecordSize <= 0)
    {
        Refuse(report, WriteRefusal::kNotOpen, nIndex, 0, "the bank is not open");
        return 0;
    }
    const int nCount = bank.GetCount();
    // With no records this refuses every index, 0 included, which is why the message has its own
    // wording for an empty bank.
    if (nIndex < 0 || nIndex >= nCount)
    {
        std::string strMessage = RecordText(nIndex) + " is out of range: ";
        if (nCount <= 0)
            strMessage += "the bank holds no records";
        else
            strMessage += "the bank holds " + std::to_string(nCount) + " records, 0 to " +
                          std::to_string(nCount - 1);
        Refuse(report, WriteRefusal::kBadIndex, nIndex, 0, strMessage);
        return 0;
    }
    const off_t nDataOffset = bank.GetDataOffset();
    // The index is widened to off_t before the multiplication, so the product is not formed in
    // int. With a data offset of 512 and records of 100 bytes, record 3 starts at 512 + 300 = 812
    // and nEnd, one past its last byte, is 912.
    const off_t nAt = nDataOffset + static_cast<off_t>(nIndex) * nRecordSize;
    const off_t nEnd = nAt + nRecordSize;
    // The data offset belongs to the bank and may be damaged. Without this check a small one would
    // let a record be written over the header.
    if (nDataOffset < CArrangementFile::kBankHeaderSize)
    {
        Refuse(report, WriteRefusal::kOutsideRecords, nIndex, 0,
               RecordText(nIndex) + " would lie at byte " + std::to_string(nAt) + ", inside the " +
                   std::to_string(CArrangementFile::kBankHeaderSize) +
                   "-byte bank header (the data offset is " + std::to_string(nDataOffset) +
                   "); it is not written");
        return 0;
    }
    struct stat status = {};
    if (::fstat(::fileno(pFile), &status) != 0)
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, nIndex, nError,
               "the open bank cannot be examined (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    // nEnd is exclusive, so a record that ends exactly at the end of the file passes: nEnd 912 is
    // accepted in a file of 912 bytes and refused in one of 911. In-place writes thus do not
    // lengthen the bank.
    if (nEnd > status.st_size)
    {
        Refuse(report, WriteRefusal::kOutsideRecords, nIndex, 0,
               RecordText(nIndex) + " would lie at bytes " + std::to_string(nAt) + " to " +
                   std::to_string(nEnd - 1) + ", past the end of the file (" +
                   std::to_string(status.st_size) + " bytes); it is not written");
        return 0;
    }
    place.nAt = nAt;
    place.nSize = nRecordSize;
    return 1;
}

// 1 when the change's new and expected bytes are one record each (the expected ones may be
// empty); 0 with the report filled.
int CheckSize(const RecordChange& change, int nRecordSize, WriteReport& report)
{
    const std::size_t nSize = static_cast<std::size_t>(nRecordSize);
    if (change.abNew.size() == nSize &&
        (change.abExpected.empty() || change.abExpected.size() == nSize))
        return 1;
    // Names the length that is at fault: the new bytes' when that is wrong, even if the expected
    // bytes are wrong too, otherwise the expected bytes'.
    const std::size_t nWrong =
        change.abNew.size() != nSize ? change.abNew.size() : change.abExpected.size();
    Refuse(report, WriteRefusal::kWrongSize, change.nIndex, 0,
           "the bytes given for " + RecordText(change.nIndex) + " are " + std::to_string(nWrong) +
               " bytes long, not one record of " + std::to_string(nRecordSize) +
               " bytes; nothing was written");
    return 0;
}

// The state of the file behind nFd; 0 when it cannot be examined.
int StateOf(int nFd, BankFileState& state)
{
    struct stat status = {};
    if (::fstat(nFd, &status) != 0)
        return 0;
    state.nDevice = static_cast<unsigned long long>(status.st_dev);
    state.nInode = static_cast<unsigned long long>(status.st_ino);
    state.nSize = static_cast<long long>(status.st_size);
    // Seconds and nanoseconds are joined into one count, so 5 s and 7 ns become 5000000007. The
    // multiplication is done in long long to hold the nanoseconds of present-day times.
    state.nModifiedNs =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    state.nChangedNs =
        static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec;
    return 1;
}

// 1 when the record as read under the lock (abOld) lets the change be written: it holds the
// bytes the change was computed from, or nothing was expected, or the change is absolute and
// the record already holds its bytes. 0 with the report filled (kConflict).
int CheckAgainstDisk(const RecordChange& change, const std::vector<unsigned char>& abOld,
                     WriteReport& report)
{
    // Empty expected bytes switch the comparison off: the change is then written over whatever the
    // record holds.
    if (change.abExpected.empty() || abOld == change.abExpected)
        return 1;
    // Take expected bytes A and new bytes B. Finding A passes, finding B passes only for an
    // absolute change, and finding C is a conflict either way. A change that is not absolute
    // cannot tell its own result from an equal edit by someone else, so B is refused there.
    if (change.bAbsolute && abOld == change.abNew)
        return 1;
    Refuse(report, WriteRefusal::kConflict, change.nIndex, 0,
           RecordText(change.nIndex) +
               " was changed by someone else since it was read; nothing was written");
    return 0;
}

// The record nIndex cannot be read at place; the report says so.
int RefuseUnreadable(WriteReport& report, int nIndex)
{
    // Reads errno first, so it has to be called straight after the failed read. An errno of 0
    // leaves the reason out of the message.
    const int nError = errno;
    Refuse(report, WriteRefusal::kIo, nIndex, nError,
           RecordText(nIndex) + " cannot be read" +
               (nError != 0 ? ": " + SystemText(nError) : std::string()) + "; nothing was written");
    return 0;
}

// Reserves [nAt, nAt + nLength) of nFd. 1 when reserved or when the file system has no such
// call; 0 with the report filled (kNoSpace, or kIo).
int Reserve(int nFd, off_t nAt, off_t nLength, int nIndex, const std::string& strWhat,
            WriteReport& report)
{
    // posix_fallocate returns its error number and does not set errno, hence the tests on
    // nReserve. For a range inside the file it changes neither the contents nor the length, so a
    // later refusal still leaves the bank as it was.
    const int nReserve = ::posix_fallocate(nFd, nAt, nLength);
    if (nReserve == 0 || nReserve == EOPNOTSUPP || nReserve == EINVAL || nReserve == ENOSYS)
        return 1;
    if (nReserve == ENOSPC || nReserve == EDQUOT)
        Refuse(report, WriteRefusal::kNoSpace, nIndex, nReserve,
               "there is no space to write " + strWhat + " (" + SystemText(nReserve) +
                   "); nothing was written");
    else
        Refuse(report, WriteRefusal::kIo, nIndex, nReserve,
               "writing " + strWhat + " failed: " + SystemText(nReserve) + "; nothing was written");
    return 0;
}

// fsync of the folder strFolder. 1, or 0 with errno set.
int SyncFolder(const std::string& strFolder)
{
    // Syncing a file does not make its name in the folder durable. Creating or deleting a journal
    // is certain to outlast a crash only once the folder itself has been synced.
    const int nFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFolder < 0)
        return 0;
    const int nResult = ::fsync(nFolder) == 0 ? 1 : 0;
    // close may overwrite errno, so the one from fsync is kept across it and put back.
    const int nError = errno;
    ::close(nFolder);
    errno = nError;
    return nResult;
}

// A CFileReplacer message as part of a WriteReport's: its first letter small, without its
// full stop.
std::string Fragment(std::string strSentence)
{
    // "The disk is full." becomes "the disk is full", ready to be followed by "; the bank was not
    // changed". An empty message stays empty.
    if (!strSentence.empty() && strSentence.back() == '.')
        strSentence.pop_back();
    if (!strSentence.empty() && strSentence[0] >= 'A' && strSentence[0] <= 'Z')
        strSentence[0] = static_cast<char>(strSentence[0] - 'A' + 'a');
    return strSentence;
}

// --- The journal of a change of several records written in place -------------------------
//
// ".NAME.tavrel-journal" beside the file the bank's path leads to (NAME shortened, with a
// hash of the whole name, when the journal's name would pass NAME_MAX). Contents, all
// integers little-endian:
//   "TAVRJNL1"; device, inode and size of the bank (8 bytes each); the number of records (4);
//   for each record its index (4), its offset (8), its length (4) and its old bytes; then an
//   FNV-1a hash (8) of everything before it.
// A journal whose hash does not match was never completed: no record had been written yet.

constexpr char kJournalMagic[8] = {'T', 'A', 'V', 'R', 'J', 'N', 'L', '1'};
// 1048576 entries. Both WriteJournal and DecodeJournal apply this limit, so a journal is not
// written with more entries than a roll back would accept.
constexpr std::size_t kMostJournalRecords = 1u << 20;
// DecodeJournal treats a journal with a longer entry as not whole, and RollBackJournal would then
// delete it without restoring anything. Record sizes have to stay at or below this limit.
constexpr std::size_t kMostJournalRecordSize = 4096;
// The largest journal written or read: far more than any bank's records.
constexpr off_t kMostJournalBytes = 256 * 1024 * 1024;

struct JournalEntry
{
    // Serves the messages alone; rolling back goes by nAt and the length of abOld, so it does not
    // depend on the bank's header.
    int nIndex = -1;
    off_t nAt = 0;
    std::vector<unsigned char> abOld;
};

// The old state of the records that an in-place write is about to change, plus what identifies the
// bank. Device, inode and size are compared before a roll back. The size can take part because
// writing whole records in place does not alter it.
struct Journal
{
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::uint64_t nSize = 0;
    std::vector<JournalEntry> entries;
};

// 64-bit FNV-1a: xor with each byte, then multiply, wrapping modulo 2^64. It seals the journal and
// also shortens long journal names. With other constants, journals already on disk would no longer
// decode and those under shortened names would no longer be found.
std::uint64_t HashOf(const unsigned char* pBytes, std::size_t nLength)
{
    std::uint64_t nHash = 14695981039346656037ull;
    for (std::size_t i = 0; i < nLength; ++i)
        nHash = (nHash ^ pBytes[i]) * 1099511628211ull;
    return nHash;
}

// Lowest byte first: 0x0102 in 4 bytes gives 02 01 00 00. Bits above nBytes are dropped without
// notice, so the caller has to keep the value within range.
void PutUnsigned(std::vector<unsigned char>& abOut, std::uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        abOut.push_back(static_cast<unsigned char>(nValue >> (8 * i)));
}

// Reads nBytes at nAt of abIn as an unsigned little-endian number; 0 past the end.
int GetUnsigned(const std::vector<unsigned char>& abIn, std::size_t& nAt, int nBytes,
                std::uint64_t& nValue)
{
    // nAt is compared with the size first, so the subtraction cannot wrap. On failure neither nAt
    // nor nValue has been touched; on success nAt has moved past the number, so successive calls
    // walk through the buffer.
    if (nAt > abIn.size() || abIn.size() - nAt < static_cast<std::size_t>(nBytes))
        return 0;
    nValue = 0;
    // The reverse of PutUnsigned: 02 01 00 00 gives 2 + (1 << 8) = 258.
    for (int i = 0; i < nBytes; ++i)
        nValue |= static_cast<std::uint64_t>(abIn[nAt + static_cast<std::size_t>(i)]) << (8 * i);
    nAt += static_cast<std::size_t>(nBytes);
    return 1;
}

// The order and widths here must match DecodeJournal field for field. The fixed part takes 8 + 24
// + 4 = 36 bytes, each entry 16 plus its old bytes, the hash 8. Two records of 100 bytes make 36 +
// 2 * 116 + 8 = 276 bytes.
std::vector<unsigned char> EncodeJournal(const Journal& journal)
{
    std::vector<unsigned char> abOut(std::begin(kJournalMagic), std::end(kJournalMagic));
    PutUnsigned(abOut, journal.nDevice, 8);
    PutUnsigned(abOut, journal.nInode, 8);
    PutUnsigned(abOut, journal.nSize, 8);
    PutUnsigned(abOut, journal.entries.size(), 4);
    for (const JournalEntry& entry : journal.entries)
    {
        PutUnsigned(abOut, static_cast<std::uint64_t>(entry.nIndex), 4);
        PutUnsigned(abOut, static_cast<std::uint64_t>(entry.nAt), 8);
        PutUnsigned(abOut, entry.abOld.size(), 4);
        abOut.insert(abOut.end(), entry.abOld.begin(), entry.abOld.end());
    }
    // The hash is computed before its own bytes are appended, so it covers everything in front of
    // it and nothing of itself.
    PutUnsigned(abOut, HashOf(abOut.data(), abOut.size()), 8);
    return abOut;
}

// 1 when abIn is a whole journal, decoded into journal; 0 when it is not.
int DecodeJournal(const std::vector<unsigned char>& abIn, Journal& journal)
{
    constexpr std::size_t kHashSize = 8;
    // The smallest length let through is 16 bytes, magic and hash, which keeps the subtraction
    // below from wrapping and the comparison inside the buffer. An empty file, as a crash just
    // after creation can leave, ends here.
    if (abIn.size() < sizeof kJournalMagic + kHashSize ||
        std::memcmp(abIn.data(), kJournalMagic, sizeof kJournalMagic) != 0)
        return 0;
    const std::size_t nBody = abIn.size() - kHashSize;
    std::size_t nHashAt = nBody;
    std::uint64_t nHash = 0;
    if (!GetUnsigned(abIn, nHashAt, 8, nHash) || nHash != HashOf(abIn.data(), nBody))
        return 0;
    // The body without its hash, so that GetUnsigned's bound check stops a damaged count or length
    // from running into the hash. For a journal of 276 bytes the body is 268.
    const std::vector<unsigned char> abBody(abIn.begin(),
                                            abIn.begin() + static_cast<std::ptrdiff_t>(nBody));
    std::size_t nAt = sizeof kJournalMagic;
    std::uint64_t nCount = 0;
    // Filled apart and moved out at the very end, so a journal that fails half-way leaves the
    // caller's object untouched.
    Journal decoded;
    if (!GetUnsigned(abBody, nAt, 8, decoded.nDevice) ||
        !GetUnsigned(abBody, nAt, 8, decoded.nInode) ||
        !GetUnsigned(abBody, nAt, 8, decoded.nSize) || !GetUnsigned(abBody, nAt, 4, nCount) ||
        nCount > kMostJournalRecords)
        return 0;
    for (std::uint64_t i = 0; i < nCount; ++i)
    {
        std::uint64_t nIndex = 0;
        std::uint64_t nOffset = 0;
        std::uint64_t nLength = 0;
        // The order of the tests matters. nAt is within the body after the reads, and nOffset is
        // known not to exceed the size before it is subtracted, so no unsigned difference wraps.
        // With a bank of 1000 bytes, offset 900 with length 100 passes and length 101 fails.
        // Together with the size comparison in RollBackJournal this keeps a roll back from writing
        // past the bank's end.
        if (!GetUnsigned(abBody, nAt, 4, nIndex) || !GetUnsigned(abBody, nAt, 8, nOffset) ||
            !GetUnsigned(abBody, nAt, 4, nLength) || nLength > kMostJournalRecordSize ||
            nLength > abBody.size() - nAt || nOffset > decoded.nSize ||
            nLength > decoded.nSize - nOffset || nIndex > static_cast<std::uint64_t>(INT_MAX))
            return 0;
        JournalEntry entry;
        entry.nIndex = static_cast<int>(nIndex);
        entry.nAt = static_cast<off_t>(nOffset);
        entry.abOld.assign(abBody.begin() + static_cast<std::ptrdiff_t>(nAt),
                           abBody.begin() + static_cast<std::ptrdiff_t>(nAt + nLength));
        nAt += static_cast<std::size_t>(nLength);
        decoded.entries.push_back(std::move(entry));
    }
    // Bytes left over after the last entry mean that the count and the contents disagree, so the
    // journal is not taken as whole.
    if (nAt != abBody.size())
        return 0;
    journal = std::move(decoded);
    return 1;
}

// The journal's path for the bank at strPath: beside the file the path leads to.
std::string JournalPathOf(const std::string& strPath)
{
    // Symbolic links are resolved first, so programs that reach the bank through different links
    // agree on one journal. If the path cannot be resolved it is used as given. realpath allocates
    // the result, which has to be freed here.
    std::string strTarget = strPath;
    if (char* pszReal = ::realpath(strPath.c_str(), nullptr))
    {
        strTarget = pszReal;
        std::free(pszReal);
    }
    const std::string strSuffix = ".tavrel-journal";
    std::string strName = NameOf(strTarget);
    // The leading dot and the 15 characters of the suffix count too. With a NAME_MAX of 255, a
    // bank name of 239 bytes still fits, as 1 + 239 + 15 = 255, and one of 240 is shortened.
    if (1 + strName.size() + strSuffix.size() > NAME_MAX)
    {
        char szHash[24];
        std::snprintf(szHash, sizeof szHash, "-%016llx",
                      static_cast<unsigned long long>(HashOf(
                          reinterpret_cast<const unsigned char*>(strName.data()), strName.size())));
        // szHash is a dash and 16 hex digits, 17 characters. With a NAME_MAX of 255, the first 222
        // bytes of the name are kept, and 1 + 222 + 17 + 15 gives 255 again. The hash covers the
        // whole name, so two long names with the same beginning still get different journals.
        strName = strName.substr(0, NAME_MAX - 1 - strSuffix.size() - std::strlen(szHash)) + szHash;
    }
    return FolderOf(strTarget) + "/." + strName + strSuffix;
}

int JournalPending(const std::string& strJournal)
{
    // lstat looks at the name itself, so a symbolic link counts as pending even when it leads
    // nowhere. RollBackJournal then fails to open it, because of O_NOFOLLOW, and reports that.
    struct stat status = {};
    return ::lstat(strJournal.c_str(), &status) == 0 ? 1 : 0;
}

// Writes the journal new (it must not exist), syncs it and its folder. 1, or 0 with errno set
// and nothing left behind.
int WriteJournal(const std::string& strJournal, const Journal& journal)
{
    const std::vector<unsigned char> abBytes = EncodeJournal(journal);
    // Checked before the file is created, so a change that is too large leaves no trace. Anything
    // past these limits would be refused when rolling back.
    if (static_cast<off_t>(abBytes.size()) > kMostJournalBytes ||
        journal.entries.size() > kMostJournalRecords)
    {
        errno = EFBIG;
        return 0;
    }
    // O_EXCL makes an existing journal an error instead of overwriting it: it may hold the one
    // remaining copy of some old records. Mode 0600 keeps the copied record bytes to the owner.
    const int nFd =
        ::open(strJournal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nFd < 0)
        return 0;
    const bool bWritten = WriteAll(nFd, abBytes.data(), abBytes.size()) && ::fsync(nFd) == 0;
    // Taken before close, which may overwrite errno. The branches below succeed only if the bytes
    // were written and synced, close reported no error and the folder was synced; each other way
    // ends in the unlink.
    int nError = errno;
    if (::close(nFd) != 0 && bWritten)
        nError = errno;
    else if (bWritten && SyncFolder(FolderOf(strJournal)))
        return 1;
    else if (bWritten)
        nError = errno;
    ::unlink(strJournal.c_str());
    // unlink may have changed errno, so the cause of the failure is put back for the caller's
    // message.
    errno = nError;
    return 0;
}

// Removes the journal and syncs its folder, so that it cannot come back after a crash. 1, or 0
// with errno set.
int RemoveJournal(const std::string& strJournal)
{
    // A journal that is already gone counts as removed; the folder is synced all the same, to make
    // that state durable.
    if (::unlink(strJournal.c_str()) != 0 && errno != ENOENT)
        return 0;
    return SyncFolder(FolderOf(strJournal));
}

// Writes every entry's old bytes back into nFd and syncs. 1, or 0 with errno set.
int WriteOldBytes(int nFd, const std::vector<JournalEntry>& entries)
{
    // Goes by absolute offsets with pwrite, so the file position that the bank's stream shares
    // with this descriptor does not move. A failure may leave some records restored and others
    // not. As the entries hold fixed bytes for fixed places, running the whole list again gives
    // the right result.
    for (const JournalEntry& entry : entries)
    {
        std::size_t nDone = 0;
        while (nDone < entry.abOld.size())
        {
            const ssize_t nWritten =
                ::pwrite(nFd, entry.abOld.data() + nDone, entry.abOld.size() - nDone,
                         entry.nAt + static_cast<off_t>(nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0)
            {
                if (nWritten == 0)
                    errno = EIO;
                return 0;
            }
            nDone += static_cast<std::size_t>(nWritten);
        }
    }
    // The old bytes have to be on the disk before the caller removes the journal; otherwise a
    // crash could lose both.
    return ::fdatasync(nFd) == 0 ? 1 : 0;
}

// Entries 3, 7 and 12 give "3, 7, 12"; no entries give an empty text.
std::string IndexList(const std::vector<JournalEntry>& entries)
{
    std::string strList;
    for (const JournalEntry& entry : entries)
        strList += (strList.empty() ? "" : ", ") + std::to_string(entry.nIndex);
    return strList;
}

// Rolls back the journal strJournal into the bank behind nFd, which the caller holds locked
// whole. See RecoverInterruptedWrite.
int RollBackJournal(int nFd, const std::string& strJournal, WriteReport& report)
{
    // Each use leaves the journal where it is, so the roll back can be tried again later. It
    // returns 0 so that the callers can hand its result straight on.
    const auto Pending = [&](int nError, const std::string& strWhy) {
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "a write of several records into this bank was interrupted, and it cannot be "
               "rolled back: " +
                   strWhy + "; the bank may hold part of that write");
        return 0;
    };
    const int nJournal = ::open(strJournal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (nJournal < 0)
    {
        if (errno == ENOENT)
            return 1; // none, or rolled back by another program meanwhile
        const int nError = errno;
        return Pending(nError, "its journal " + strJournal + " cannot be read (" +
                                   SystemText(nError) + ")");
    }
    struct stat status = {};
    std::vector<unsigned char> abBytes;
    bool bRead = ::fstat(nJournal, &status) == 0 && S_ISREG(status.st_mode);
    // A file far larger than any journal is not read, nor taken for an unfinished one.
    if (bRead && status.st_size > kMostJournalBytes)
    {
        ::close(nJournal);
        return Pending(EFBIG, "its journal " + strJournal + " is too large to be one");
    }
    if (bRead)
    {
        // The size limit was applied above, so this allocation is at most 256 MiB even if
        // something else lies under the journal's name.
        abBytes.resize(static_cast<std::size_t>(status.st_size));
        bRead =
            abBytes.empty() || tavrel::posix::ReadAt(nJournal, abBytes.data(), abBytes.size(), 0);
    }
    const int nReadError = errno;
    ::close(nJournal);
    if (!bRead)
        return Pending(nReadError, "its journal " + strJournal + " cannot be read (" +
                                       SystemText(nReadError) + ")");

    Journal journal;
    struct stat bank = {};
    if (::fstat(nFd, &bank) != 0)
    {
        const int nError = errno;
        return Pending(nError, "the bank cannot be examined (" + SystemText(nError) + ")");
    }
    // WriteJournal returns success only after syncing the file and its folder, and WriteJournaled
    // stores no record before that. A journal cut short therefore goes with an untouched bank, and
    // deleting it is all there is to do.
    if (!DecodeJournal(abBytes, journal))
    {
        // Never completed: the write stopped before its first record.
        if (!RemoveJournal(strJournal))
        {
            const int nError = errno;
            return Pending(nError, "its unfinished journal " + strJournal + " cannot be removed (" +
                                       SystemText(nError) + ")");
        }
        return 1;
    }
    // If the bank was replaced, the name now leads to another inode, and putting old bytes at
    // these offsets would damage a file they do not come from. The journal is kept for the user to
    // decide on.
    if (journal.nDevice != static_cast<std::uint64_t>(bank.st_dev) ||
        journal.nInode != static_cast<std::uint64_t>(bank.st_ino) ||
        journal.nSize != static_cast<std::uint64_t>(bank.st_size))
        return Pending(0, "its journal " + strJournal +
                              " belongs to another file than the one the bank's path names now "
                              "(remove the journal once the bank has been checked)");
    // Restore and sync first, remove the journal second. A crash in between leaves the journal in
    // place, and the next roll back writes the same bytes once more.
    if (!WriteOldBytes(nFd, journal.entries))
    {
        const int nError = errno;
        return Pending(nError, "writing the old records back failed (" + SystemText(nError) + ")");
    }
    // Set before the journal is removed, so the report says that the file changed even when the
    // removal fails.
    report.bFileChanged = true;
    if (!RemoveJournal(strJournal))
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "a write of several records into this bank was interrupted and has been rolled "
               "back, but its journal " +
                   strJournal + " cannot be removed (" + SystemText(nError) + ")");
        return 0;
    }
    // A message accompanies this success too, unlike the two silent ones: no journal, and an
    // unfinished one. A caller can tell from it that records were restored.
    report.strMessage = "a write of several records into this bank was interrupted; it was rolled "
                        "back, and records " +
                        IndexList(journal.entries) + " hold what they held before it";
    return 1;
}

} // namespace

// What the steps of one WriteRecords or Reshape hand to each other. PlanChanges fills the places,
// ReadUnderLock the old bytes and the file status, and the writing steps use them. Reshape sets
// only the record size, the descriptor and the status itself.
struct CBankWriter::Plan
{
    int nRecordSize = 0;
    // Borrowed from the bank's stream and not closed by the steps that use it.
    int nFd = -1; // the bank's, locked whole
    // Points at the caller's vector, which has to outlive the plan. It stays null for a Reshape,
    // so BuildNewBank, VerifyNewBank and WriteJournaled cannot run on such a plan.
    const std::vector<RecordChange>* pChanges = nullptr;
    // places and old run parallel to the changes: entry i of each belongs to change i.
    std::vector<RecordPlace> places;
    std::vector<std::vector<unsigned char>> old; // each record as read under the lock
    bool bAllNew = true;                         // every record holds its new bytes already
    // Taken under the lock. Its size bounds the copy, its device and inode identify the bank to
    // BeginReplacement and the journal, and its link count decides between replacing and writing
    // in place.
    struct stat held = {};
    CFileReplacer replacer;
};

int RecoverInterruptedWrite(const std::string& strPath, WriteReport& report)
{
    report = WriteReport{};
    const std::string strJournal = JournalPathOf(strPath);
    // With no journal there is nothing to undo, and the bank is neither opened nor locked. If one
    // is there, RollBackJournal looks again under the lock and accepts that another program may
    // have dealt with it meanwhile.
    if (!JournalPending(strJournal))
        return 1;
    // O_NONBLOCK keeps the open from hanging should the path name a pipe; whatever is not a
    // regular file is then turned away by the test below.
    const int nFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat status = {};
    if (nFd < 0 || ::fstat(nFd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        const int nError = nFd < 0 ? errno : EINVAL;
        if (nFd >= 0)
            ::close(nFd);
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "a write of several records into this bank was interrupted, and it cannot be "
               "rolled back: the bank cannot be opened for writing (" +
                   SystemText(nError) + "); the bank may hold part of that write");
        return 0;
    }
    int nResult = 0;
    {
        // The inner block ends the lock's life before the descriptor is closed, since its
        // destructor still needs it. Start 0 with length 0 covers the whole file, as the roll back
        // may touch records anywhere.
        CRangeLock lock(nFd, 0, 0);
        if (!lock.Take())
        {
            const int nError = errno;
            Refuse(report, WriteRefusal::kLock, -1, nError,
                   "a write of several records into this bank was interrupted, and the bank "
                   "cannot be locked to roll it back (" +
                       SystemText(nError) + ")");
        }
        else
            nResult = RollBackJournal(nFd, strJournal, report);
    }
    ::close(nFd);
    return nResult;
}

CBankWriter::CBankWriter(CArrangementFile& bank, std::string strPath)
    : m_bank(bank), m_strPath(std::move(strPath))
{
}

// The bank's concrete type decides. For another type the record it currently has loaded gives the
// size, and without one the result is 0, which LocateRecord and ReshapeChecked answer with "the
// bank is not open".
int CBankWriter::RecordSize()
{
    if (dynamic_cast<CArrangementFile164*>(&m_bank) != nullptr)
        return kRecordSize164;
    if (dynamic_cast<CArrangementFile131*>(&m_bank) != nullptr)
        return kRecordSize131;
    CArrangementRecord* pRecord = m_bank.GetRecord();
    return pRecord != nullptr ? pRecord->Size() : 0;
}

// Compares the file behind the open handle with the one the path names now. The writers call it
// after getting their lock: another program may have renamed a new bank into place while they
// waited, and their lock and bytes would then go to a file no longer reachable by that path.
int CBankWriter::IsSameFile(WriteReport& report)
{
    std::FILE* pFile = m_bank.GetHandle();
    if (pFile == nullptr)
    {
        Refuse(report, WriteRefusal::kNotOpen, -1, 0, "the bank is not open");
        return 0;
    }
    struct stat held = {};
    if (::fstat(::fileno(pFile), &held) != 0)
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "the open bank cannot be examined (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    struct stat named = {};
    if (::stat(m_strPath.c_str(), &named) != 0)
    {
        const int nError = errno;
        if (nError == ENOENT || nError == ENOTDIR)
            Refuse(report, WriteRefusal::kReplaced, -1, nError,
                   "the bank was removed or moved away since it was opened; nothing was written");
        else
            Refuse(report, WriteRefusal::kReplaced, -1, nError,
                   "the bank's path cannot be examined (" + SystemText(nError) +
                       "); nothing was written");
        return 0;
    }
    // Device and inode together identify a file; an inode number alone can recur on another file
    // system.
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    {
        Refuse(report, WriteRefusal::kReplaced, -1, 0,
               "the bank was replaced by another file since it was opened; nothing was written");
        return 0;
    }
    return 1;
}

// Reads through the descriptor, past the stream's buffer and the bank's loaded record. No lock is
// taken, so the bytes may be out of date by the time of a write; passed on as abExpected, they let
// CheckAgainstDisk notice that. abBytes changes on success alone.
int CBankWriter::ReadRecord(int nIndex, std::vector<unsigned char>& abBytes, WriteReport& report)
{
    report = WriteReport{};
    RecordPlace place;
    if (!LocateRecord(m_bank, RecordSize(), nIndex, place, report))
        return 0;
    std::vector<unsigned char> abRead(static_cast<std::size_t>(place.nSize));
    if (!tavrel::posix::ReadAt(::fileno(m_bank.GetHandle()), abRead.data(), abRead.size(),
                               place.nAt))
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, nIndex, nError,
               RecordText(nIndex) + " cannot be read" +
                   (nError != 0 ? ": " + SystemText(nError)
                                : std::string(": the file ends before it")));
        return 0;
    }
    abBytes = std::move(abRead);
    return 1;
}

// A single change locks just its own record and is written in place. Any other number goes through
// the whole-bank path, where all changes take effect or, on most failures, none. An empty list
// ends there as a success with nothing done.
int CBankWriter::Write(const std::vector<RecordChange>& changes, WriteReport& report)
{
    if (changes.size() == 1)
        return WriteRecord(changes.front(), report);
    return WriteRecords(changes, report);
}

// Only the pointer is kept, so the object must stay valid while writes go through this writer;
// null turns the reporting off. This journal is told about each write and is separate from the
// ".tavrel-journal" file that rolls back interrupted in-place writes.
void CBankWriter::SetJournal(IWriteJournal* pJournal, std::string strStep)
{
    m_pJournal = pJournal;
    m_strStep = std::move(strStep);
}

long long CBankWriter::BeginJournal(int nFd, std::vector<JournalRecord> records)
{
    // 0 stands for "no entry" and EndJournal ignores it. The callers go on writing whatever the
    // result is, so a Begin that returns 0 does not stop a write.
    if (m_pJournal == nullptr || records.empty())
        return 0;
    JournalBank bank;
    bank.strPath = m_strJournalPath.empty() ? m_strPath : m_strJournalPath;
    struct stat held = {};
    if (::fstat(nFd, &held) == 0)
    {
        bank.nDevice = static_cast<unsigned long long>(held.st_dev);
        bank.nInode = static_cast<unsigned long long>(held.st_ino);
        bank.nSize = static_cast<long long>(held.st_size);
    }
    return m_pJournal->Begin(m_strStep, bank, records);
}

// A failed write whose bank is as it was drops its entry; one that changed the bank, or may
// have, leaves it open for the next program to open the bank to compare.
void CBankWriter::EndJournal(long long nEntry, const WriteReport& report, bool bWritten)
{
    // The report has to be final before this call, because bFileChanged chooses between dropping
    // the entry and leaving it open. An in-place write that was undone in full arrives with
    // bFileChanged false and is dropped.
    if (m_pJournal == nullptr || nEntry == 0)
        return;
    if (bWritten)
        m_pJournal->MarkDone(nEntry);
    else if (!report.bFileChanged)
        m_pJournal->Abandon(nEntry);
}

int CBankWriter::RollBackPending(int nFd, WriteReport& report)
{
    // A report of its own keeps the message and the bFileChanged of a successful roll back out of
    // the report on the write that follows. Only a failure is passed on. The caller must hold the
    // lock on the whole bank.
    WriteReport rollBack;
    if (RollBackJournal(nFd, JournalPathOf(m_strPath), rollBack))
        return 1;
    report = rollBack;
    report.strMessage += "; nothing was written";
    return 0;
}

// Writes one record in place: lock its range, check what is on the disk, store through the bank,
// sync, and read back. The bytes read back decide what the report says, not the return value of
// Store alone.
int CBankWriter::WriteRecord(const RecordChange& change, WriteReport& report)
{
    report = WriteReport{};
    const int nRecordSize = RecordSize();
    const int nIndex = change.nIndex;
    RecordPlace place;
    if (!LocateRecord(m_bank, nRecordSize, nIndex, place, report))
        return 0;
    if (!CheckSize(change, nRecordSize, report))
        return 0;

    std::FILE* pFile = m_bank.GetHandle();
    const int nFd = ::fileno(pFile);
    // A write of several records killed half-way is rolled back first, under the lock on the
    // whole bank, so that its journal cannot later undo this record.
    const std::string strJournal = JournalPathOf(m_strPath);
    // Covers this record alone, so writers of other records can work at the same time, while a
    // writer or roll back that locks the whole bank still has to wait.
    CRangeLock lock(nFd, place.nAt, place.nSize);
    // Each pass takes the record's lock and then looks for a journal. The order matters: a writer
    // of several records holds the whole bank for as long as its journal is in use, so a journal
    // seen with the lock held was left by an interrupted write.
    for (int nTry = 0;; ++nTry)
    {
        if (!lock.Take())
        {
            const int nError = errno;
            Refuse(report, WriteRefusal::kLock, nIndex, nError,
                   RecordText(nIndex) + " could not be locked for writing (" + SystemText(nError) +
                       "); nothing was written");
            return 0;
        }
        if (!JournalPending(strJournal))
            break;
        // Let go before asking for the whole bank. Two writers that each kept a record's range
        // while waiting for the whole would block each other for good. Unlocking the whole
        // afterwards also drops any range held through this descriptor, so the next pass has to
        // take the record's lock again.
        lock.Release();
        CRangeLock whole(nFd, 0, 0);
        if (!whole.Take())
        {
            const int nError = errno;
            Refuse(report, WriteRefusal::kLock, nIndex, nError,
                   "the bank could not be locked for writing (" + SystemText(nError) +
                       "); nothing was written");
            return 0;
        }
        if (!IsSameFile(report) || !RollBackPending(nFd, report))
        {
            // Both checks report -1, as they concern the whole bank; the caller asked for one
            // record, so its index is put in.
            report.nFailedIndex = nIndex;
            return 0;
        }
        // Passes 0, 1 and 2 go round again after their roll back; pass 3 gives up, so at most four
        // roll backs are made before the refusal.
        if (nTry >= 3)
        {
            Refuse(report, WriteRefusal::kLock, nIndex, 0,
                   "other writes of several records keep being interrupted in this bank; "
                   "nothing was written");
            return 0;
        }
    }
    if (!IsSameFile(report))
    {
        report.nFailedIndex = nIndex;
        return 0;
    }
    // The file may have been cut while the lock was awaited.
    if (!LocateRecord(m_bank, nRecordSize, nIndex, place, report))
        return 0;

    std::vector<unsigned char> abOld(static_cast<std::size_t>(place.nSize));
    if (!tavrel::posix::ReadAt(nFd, abOld.data(), abOld.size(), place.nAt))
        return RefuseUnreadable(report, nIndex);
    if (!CheckAgainstDisk(change, abOld, report))
        return 0;
    // Nothing to do: the bank is not written and bFileChanged stays false, but stored and the
    // file's state are filled in as after a write.
    if (abOld == change.abNew)
    {
        report.stored.push_back({nIndex, abOld});
        report.bFileAfterKnown = StateOf(nFd, report.fileAfter) == 1;
        return 1;
    }

    // The journal hears of the write before any byte of it reaches the bank.
    const long long nEntry = BeginJournal(nFd, {{nIndex, abOld, change.abNew}});
    // Reserving the range first makes a full disk fail here, before any byte of a sparse
    // region is written. File systems without the call are written without the reservation.
    if (!Reserve(nFd, place.nAt, place.nSize, nIndex, RecordText(nIndex), report))
    {
        EndJournal(nEntry, report, false);
        return 0;
    }

    int nError = 0;
    bool bStored = false;
    // Load brings the record into the bank's own object, whose bytes are then replaced and stored,
    // so the bank's loaded record matches what was written.
    if (m_bank.Load(nIndex) && m_bank.GetRecord() != nullptr)
    {
        const std::span<unsigned char> abTarget = RecordBytes(*m_bank.GetRecord());
        // Guards the copy against overrunning the record. On a mismatch nothing is stored, and the
        // code below reports a failure with no error number.
        if (abTarget.size() == change.abNew.size())
        {
            std::memcpy(abTarget.data(), change.abNew.data(), abTarget.size());
            // Cleared so that a value left by an earlier call is not reported as the cause of a
            // failed Store.
            errno = 0;
            bStored = m_bank.Store(nIndex) == 1;
            nError = errno;
            if (!bStored)
                // Bytes the stream could not write must not reach the file later, unchecked.
                ::__fpurge(pFile);
        }
    }
    else
        nError = errno;
    if (bStored && ::fdatasync(nFd) != 0)
    {
        bStored = false;
        nError = errno;
    }

    std::vector<unsigned char> abNow(static_cast<std::size_t>(place.nSize));
    const bool bReadBack = tavrel::posix::ReadAt(nFd, abNow.data(), abNow.size(), place.nAt) == 1;
    // Success takes all three: stored and synced, readable again, and equal to the new bytes.
    if (bStored && bReadBack && abNow == change.abNew)
    {
        report.bFileChanged = true;
        report.eMethod = WriteMethod::kInPlace;
        report.stored.push_back({nIndex, abNow});
        report.bFileAfterKnown = StateOf(nFd, report.fileAfter) == 1;
        EndJournal(nEntry, report, true);
        return 1;
    }
    // The store claimed success but the check did not agree. Bytes that differ set no errno, so
    // EIO stands in; a failed read supplies its own.
    if (bStored && nError == 0)
        nError = bReadBack ? EIO : errno;

    std::string strMessage = "writing " + RecordText(nIndex) + " failed" +
                             (nError != 0 ? ": " + SystemText(nError) : std::string());
    // With A the old bytes and B the new: reading A means nothing changed; reading B here means
    // that the store or the sync reported an error, so the bytes may be in memory alone; anything
    // else is a mixture.
    if (!bReadBack)
        strMessage +=
            "; the record cannot be read back, so it may hold the old, the new or part of both";
    else if (abNow == abOld)
        strMessage += "; the file still holds the old record, unchanged";
    else if (abNow == change.abNew)
        strMessage += "; the file holds the new record, but it may not have reached the disk";
    else
        strMessage += "; the record now holds part of the new bytes and part of the old";
    Refuse(report, WriteRefusal::kIo, nIndex, nError, strMessage);
    // A record that cannot be read back counts as changed, since it may be. This has to be set
    // before EndJournal, which would otherwise drop the entry.
    report.bFileChanged = !bReadBack || abNow != abOld;
    EndJournal(nEntry, report, false);
    return 0;
}

// Plan, first part: every change names a record of the bank once, inside its records, with
// bytes of the record's size.
int CBankWriter::PlanChanges(const std::vector<RecordChange>& changes, Plan& plan,
                             WriteReport& report)
{
    // Runs before the lock and writes nothing, so bad input is refused without waiting for other
    // programs.
    plan.nRecordSize = RecordSize();
    plan.pChanges = &changes;
    plan.places.assign(changes.size(), RecordPlace{});
    std::set<int> indices;
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        if (!LocateRecord(m_bank, plan.nRecordSize, changes[i].nIndex, plan.places[i], report))
            return 0;
        // insert reports false for an index already seen, so changes to records 4, 7 and 4 are
        // refused at the third. Two changes to one record would leave its final bytes to their
        // order, and both could not be checked against the same old bytes.
        if (!indices.insert(changes[i].nIndex).second)
        {
            Refuse(report, WriteRefusal::kBadIndex, changes[i].nIndex, 0,
                   RecordText(changes[i].nIndex) +
                       " is given twice in one change; nothing was written");
            return 0;
        }
        if (!CheckSize(changes[i], plan.nRecordSize, report))
            return 0;
    }
    return 1;
}

// Plan, second part, under the lock on the whole bank: every record is read again and
// checked against what its change was based on.
int CBankWriter::ReadUnderLock(Plan& plan, WriteReport& report)
{
    const std::vector<RecordChange>& changes = *plan.pChanges;
    plan.old.assign(changes.size(), {});
    plan.bAllNew = true;
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        // The places found before the lock may be out of date, so each is worked out again against
        // the file as it is now.
        if (!LocateRecord(m_bank, plan.nRecordSize, changes[i].nIndex, plan.places[i], report))
            return 0;
        std::vector<unsigned char>& abOld = plan.old[i];
        abOld.resize(static_cast<std::size_t>(plan.nRecordSize));
        if (!tavrel::posix::ReadAt(plan.nFd, abOld.data(), abOld.size(), plan.places[i].nAt))
            return RefuseUnreadable(report, changes[i].nIndex);
        if (!CheckAgainstDisk(changes[i], abOld, report))
            return 0;
        // One record that differs makes this false for good. It stays true only if the whole
        // change is on the disk already.
        plan.bAllNew = plan.bAllNew && abOld == changes[i].abNew;
    }
    if (::fstat(plan.nFd, &plan.held) != 0)
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "the open bank cannot be examined (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    return 1;
}

// Changes several records as one unit under a lock on the whole bank. Normally a complete new file
// is built, verified and renamed over the old one; a bank with hard links is written in place with
// a journal instead.
int CBankWriter::WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report)
{
    report = WriteReport{};
    Plan plan;
    if (!PlanChanges(changes, plan, report))
        return 0;
    // Comes before the handle is used: with no changes LocateRecord has not run, so nothing has
    // yet established that the bank is open.
    if (changes.empty())
        return 1;

    plan.nFd = ::fileno(m_bank.GetHandle());
    // Held until this function returns, so the reading, the building and the rename all happen
    // under it.
    CRangeLock lock(plan.nFd, 0, 0);
    if (!lock.Take())
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kLock, -1, nError,
               "the bank could not be locked for writing (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    // The order matters. The roll back must not touch a file that the path no longer names, and
    // the records are read after it because it may restore some of them.
    if (!IsSameFile(report) || !RollBackPending(plan.nFd, report) || !ReadUnderLock(plan, report))
        return 0;
    if (plan.bAllNew)
    {
        for (std::size_t i = 0; i < changes.size(); ++i)
            report.stored.push_back({changes[i].nIndex, plan.old[i]});
        report.bFileAfterKnown = StateOf(plan.nFd, report.fileAfter) == 1;
        return 1;
    }
    // Records that already hold their new bytes are left out: of five changes with two in place
    // already, the journal hears of three.
    std::vector<JournalRecord> records;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (plan.old[i] != changes[i].abNew)
            records.push_back({changes[i].nIndex, plan.old[i], changes[i].abNew});
    const long long nEntry = BeginJournal(plan.nFd, std::move(records));
    // Replacing a file with several names would split them apart.
    const int nWritten = plan.held.st_nlink > 1
                             ? WriteJournaled(plan, report)
                             : BuildNewBank(plan, report) && VerifyNewBank(plan, report) &&
                                   ReplaceBank(plan, report);
    EndJournal(nEntry, report, nWritten == 1);
    return nWritten;
}

// Journaled: the old bytes of every record to change go into the journal; then the records
// are written in place, synced and read back, and the journal is removed. A failure on the
// way writes the old bytes back.
int CBankWriter::WriteJournaled(Plan& plan, WriteReport& report)
{
    const std::vector<RecordChange>& changes = *plan.pChanges;
    Journal journal;
    journal.nDevice = static_cast<std::uint64_t>(plan.held.st_dev);
    journal.nInode = static_cast<std::uint64_t>(plan.held.st_ino);
    journal.nSize = static_cast<std::uint64_t>(plan.held.st_size);
    // Space for each record is reserved before the journal exists, so a full disk is met while
    // there is still nothing to undo. Records that already hold their new bytes get no entry and
    // are not stored again.
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        if (plan.old[i] == changes[i].abNew)
            continue;
        if (!Reserve(plan.nFd, plan.places[i].nAt, plan.places[i].nSize, changes[i].nIndex,
                     RecordText(changes[i].nIndex), report))
            return 0;
        journal.entries.push_back({changes[i].nIndex, plan.places[i].nAt, plan.old[i]});
    }
    const std::string strJournal = JournalPathOf(m_strPath);
    // Once this succeeds the old bytes are durable. No Store may come before it, or a crash could
    // leave a mixture that nothing can repair.
    if (!WriteJournal(strJournal, journal))
    {
        const int nError = errno;
        Refuse(report,
               nError == ENOSPC || nError == EDQUOT ? WriteRefusal::kNoSpace : WriteRefusal::kIo,
               -1, nError,
               "the bank has more than one name (hard links), so it is changed in place through "
               "a journal, and the journal " +
                   strJournal + " cannot be written (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }

    // From here on every failure writes the old bytes back.
    const auto Undo = [&](int nIndex, int nError, const std::string& strWhat) {
        std::string strMessage =
            strWhat + (nError != 0 ? ": " + SystemText(nError) : std::string());
        // The old bytes are back and synced before the journal goes. If either step fails,
        // bFileChanged is set, which also keeps EndJournal from dropping its entry.
        if (WriteOldBytes(plan.nFd, journal.entries) && RemoveJournal(strJournal))
            strMessage += "; the old records were written back, the bank is as it was";
        else
        {
            strMessage += "; the old records could not all be written back, the bank may hold "
                          "part of the change until the next program to open it rolls it back "
                          "from its journal";
            report.bFileChanged = true;
        }
        Refuse(report, WriteRefusal::kIo, nIndex, nError, strMessage);
        return 0;
    };
    std::FILE* pFile = m_bank.GetHandle();
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        if (plan.old[i] == changes[i].abNew)
            continue;
        const int nIndex = changes[i].nIndex;
        errno = 0;
        // The size test protects the copy below. Records stored earlier in this loop are put back
        // by Undo along with this one.
        if (!m_bank.Load(nIndex) || m_bank.GetRecord() == nullptr ||
            RecordBytes(*m_bank.GetRecord()).size() != changes[i].abNew.size())
            return Undo(nIndex, errno, "writing " + RecordText(nIndex) + " failed");
        std::memcpy(RecordBytes(*m_bank.GetRecord()).data(), changes[i].abNew.data(),
                    changes[i].abNew.size());
        errno = 0;
        if (!m_bank.Store(nIndex))
        {
            // Saved before the purge. The stream's unwritten bytes are thrown away before Undo
            // runs; flushed later, they would land on top of the restored records.
            const int nError = errno;
            ::__fpurge(pFile);
            return Undo(nIndex, nError, "writing " + RecordText(nIndex) + " failed");
        }
    }
    // One sync for all the records, made before the journal is removed; as long as the journal
    // exists, a crash at any point ends in the old state.
    if (::fdatasync(plan.nFd) != 0)
        return Undo(-1, errno, "syncing the bank failed");
    // Goes over all the changes, also those that needed no write, so stored ends up with one entry
    // for each change.
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        std::vector<unsigned char> abNow(changes[i].abNew.size());
        if (!tavrel::posix::ReadAt(plan.nFd, abNow.data(), abNow.size(), plan.places[i].nAt) ||
            abNow != changes[i].abNew)
            return Undo(changes[i].nIndex, errno != 0 ? errno : EIO,
                        RecordText(changes[i].nIndex) + " reads back wrong");
        report.stored.push_back({changes[i].nIndex, std::move(abNow)});
    }
    report.bFileChanged = true;
    report.eMethod = WriteMethod::kJournaled;
    report.bFileAfterKnown = StateOf(plan.nFd, report.fileAfter) == 1;
    // Removing the journal is what makes the change final: while the file is there, the next
    // program to look rolls the records back. A failure here is therefore reported as one, with
    // bFileChanged true although the new bytes are in the bank.
    if (!RemoveJournal(strJournal))
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "the records were written, but their journal " + strJournal +
                   " could not be removed for good (" + SystemText(nError) +
                   "); the next program to open the bank, or a crash, may roll them back");
        return 0;
    }
    return 1;
}

// The temporary file of a replacement, beside the file the bank's path leads to; that file must
// still be the one held open. 0 with the report filled.
int CBankWriter::BeginReplacement(Plan& plan, WriteReport& report)
{
    ReplaceReport begun;
    if (!plan.replacer.Begin(m_strPath, ReplaceLinks::kFollowSafe, begun))
    {
        Refuse(report, begun.bNoSpace ? WriteRefusal::kNoSpace : WriteRefusal::kIo, -1,
               begun.nError, Fragment(begun.strMessage) + "; the bank was not changed");
        return 0;
    }
    // IsSameFile ran earlier, and the path may have come to name another file since. Comparing the
    // replacer's own target with the status taken under the lock closes that gap, so a file that
    // was never read is not overwritten.
    struct stat target = {};
    if (plan.replacer.TargetFd() < 0 || ::fstat(plan.replacer.TargetFd(), &target) != 0 ||
        target.st_dev != plan.held.st_dev || target.st_ino != plan.held.st_ino)
    {
        Refuse(report, WriteRefusal::kReplaced, -1, 0,
               "the bank was replaced by another file since it was opened; nothing was written");
        return 0;
    }
    return 1;
}

// Build: the new bank, the old one's bytes with the changed records in their places, in a
// temporary file beside the file the bank's path leads to.
int CBankWriter::BuildNewBank(Plan& plan, WriteReport& report)
{
    const auto Fail = [&report](WriteRefusal eRefusal, int nError, const std::string& strWhat) {
        Refuse(report, eRefusal, -1, nError,
               strWhat + (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                   "; the bank was not changed");
        return 0;
    };
    if (!BeginReplacement(plan, report))
        return 0;
    // The replacer's descriptor; it is used here and not closed.
    const int nTemp = plan.replacer.Fd();
    const off_t nSize = plan.held.st_size;
    // A full disk shows here, before the bank is touched.
    if (nSize > 0)
    {
        // Results other than a lack of space are ignored: the reservation is only an early test,
        // and the writes below report their own errors.
        const int nReserve = ::posix_fallocate(nTemp, 0, nSize);
        if (nReserve == ENOSPC || nReserve == EDQUOT)
            return Fail(WriteRefusal::kNoSpace, nReserve, "there is no space for the new bank");
    }
    const std::vector<RecordChange>& changes = *plan.pChanges;
    std::vector<unsigned char> abChunk(kCopyChunk);
    // A bank of 150000 bytes is copied in chunks of 65536, 65536 and 18928.
    for (off_t nAt = 0; nAt < nSize;)
    {
        const std::size_t nLength = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(abChunk.size()), nSize - nAt));
        if (!tavrel::posix::ReadAt(plan.nFd, abChunk.data(), nLength, nAt))
            return Fail(WriteRefusal::kIo, errno, "the bank cannot be read");
        for (std::size_t i = 0; i < changes.size(); ++i)
        {
            // The part of record i that lies in this chunk; when there is none, nFrom is not below
            // nTo and the loop does not run. A record of 100 bytes at 65500 puts its bytes 0 to 35
            // into the first chunk and 36 to 99 into the second.
            const off_t nFrom = std::max(nAt, plan.places[i].nAt);
            const off_t nTo = std::min(nAt + static_cast<off_t>(nLength),
                                       plan.places[i].nAt + plan.places[i].nSize);
            for (off_t n = nFrom; n < nTo; ++n)
                abChunk[static_cast<std::size_t>(n - nAt)] =
                    changes[i].abNew[static_cast<std::size_t>(n - plan.places[i].nAt)];
        }
        if (!WriteAll(nTemp, abChunk.data(), nLength))
            return Fail(errno == ENOSPC || errno == EDQUOT ? WriteRefusal::kNoSpace
                                                           : WriteRefusal::kIo,
                        errno, "writing the new bank failed");
        nAt += static_cast<off_t>(nLength);
    }
    // The contents must be on the disk before the rename. Otherwise a crash could leave the bank's
    // name on a file whose bytes never arrived.
    if (::fsync(nTemp) != 0)
        return Fail(WriteRefusal::kIo, errno, "syncing the new bank failed");
    return 1;
}

// Verify: the new bank, read back after its sync, holds the old one's bytes but for the
// changed records, which hold theirs.
int CBankWriter::VerifyNewBank(Plan& plan, WriteReport& report)
{
    const auto Fail = [&report](int nError, const std::string& strWhat) {
        Refuse(report, WriteRefusal::kIo, -1, nError,
               strWhat + (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                   "; the bank was not changed");
        return 0;
    };
    const std::vector<RecordChange>& changes = *plan.pChanges;
    const int nTemp = plan.replacer.Fd();
    const off_t nSize = plan.held.st_size;
    struct stat made = {};
    // The loop below compares nSize bytes and would not notice extra ones behind them, so the
    // length is checked apart.
    if (::fstat(nTemp, &made) != 0 || made.st_size != nSize)
        return Fail(EIO, "the new bank has the wrong length");
    std::vector<unsigned char> abOld(kCopyChunk);
    std::vector<unsigned char> abNew(kCopyChunk);
    for (off_t nAt = 0; nAt < nSize;)
    {
        const std::size_t nLength = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(abOld.size()), nSize - nAt));
        // Builds the expected chunk from the old bank with the changes laid over it, clipped as in
        // BuildNewBank, and compares that with the new file. A byte that differs outside the
        // changed records is thus caught as well.
        if (!tavrel::posix::ReadAt(plan.nFd, abOld.data(), nLength, nAt) ||
            !tavrel::posix::ReadAt(nTemp, abNew.data(), nLength, nAt))
            return Fail(errno, "the new bank cannot be read back");
        for (std::size_t i = 0; i < changes.size(); ++i)
        {
            const off_t nFrom = std::max(nAt, plan.places[i].nAt);
            const off_t nTo = std::min(nAt + static_cast<off_t>(nLength),
                                       plan.places[i].nAt + plan.places[i].nSize);
            for (off_t n = nFrom; n < nTo; ++n)
                abOld[static_cast<std::size_t>(n - nAt)] =
                    changes[i].abNew[static_cast<std::size_t>(n - plan.places[i].nAt)];
        }
        if (std::memcmp(abOld.data(), abNew.data(), nLength) != 0)
            return Fail(EIO, "the new bank reads back wrong");
        nAt += static_cast<off_t>(nLength);
    }
    // stored is filled from the new file, not from the caller's bytes, so the report shows what
    // was really written.
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        std::vector<unsigned char> abStored(static_cast<std::size_t>(plan.places[i].nSize));
        if (!tavrel::posix::ReadAt(nTemp, abStored.data(), abStored.size(), plan.places[i].nAt))
            return Fail(errno, "the new bank cannot be read back");
        report.stored.push_back({changes[i].nIndex, std::move(abStored)});
    }
    return 1;
}

// Replace: the new bank takes the old one's identity (a part that cannot be carried over
// refuses the change), and is renamed over it; the folder is synced.
int CBankWriter::ReplaceBank(Plan& plan, WriteReport& report)
{
    ReplaceReport replaced;
    if (!plan.replacer.CopyIdentityFrom(plan.nFd, replaced))
    {
        // Filled in while the new file was verified; the bank has not received those records, so
        // they must not be reported as stored.
        report.stored.clear();
        Refuse(report, WriteRefusal::kIo, -1, replaced.nError,
               "the new bank cannot keep the old one's owner, permissions or attributes (" +
                   Fragment(replaced.strMessage) + "); the bank was not changed");
        return 0;
    }
    // A second handle on the new file, for its state once it is in place.
    const int nAfter = ::fcntl(plan.replacer.Fd(), F_DUPFD_CLOEXEC, 0);
    const int nCommitted = plan.replacer.Commit(replaced);
    if (nAfter >= 0)
    {
        // If the second handle could not be made, only the knowledge of the file's new state is
        // lost; the replacement itself is not affected.
        if (replaced.bReplaced)
            report.bFileAfterKnown = StateOf(nAfter, report.fileAfter) == 1;
        ::close(nAfter);
    }
    // bReplaced tells two failures of Commit apart. False means that the old bank is still in
    // place. True with a result of 0 means that the new bank is in place but its folder is not
    // synced, which is reported below as a failure with bFileChanged set.
    if (!replaced.bReplaced)
    {
        report.stored.clear();
        Refuse(report, replaced.bNoSpace ? WriteRefusal::kNoSpace : WriteRefusal::kIo, -1,
               replaced.nError, Fragment(replaced.strMessage) + "; the bank was not changed");
        return 0;
    }
    // The bank object's handle still refers to the old file from here on, so IsSameFile refuses
    // further writes through it until the bank is opened again.
    report.bFileChanged = true;
    report.eMethod = WriteMethod::kReplaced;
    if (!nCommitted)
    {
        Refuse(report, WriteRefusal::kIo, -1, replaced.nError,
               "the bank was replaced by the new one, but its folder could not be synced (" +
                   SystemText(replaced.nError) + "); the change may not survive a crash");
        return 0;
    }
    return 1;
}

int CBankWriter::Reshape(const std::vector<RecordSource>& records, int nExpectedCount,
                         WriteReport& report)
{
    // Checks the number of records but not the contents of those left out. A negative
    // nExpectedCount skips the comparison with the caller's number.
    return ReshapeChecked(records, nExpectedCount, nullptr, report);
}

int CBankWriter::Reshape(const std::vector<RecordSource>& records,
                         const std::vector<std::vector<unsigned char>>& readAs, WriteReport& report)
{
    // The size of readAs doubles as the expected number of records, and each entry that is not
    // empty is compared with the record at its index.
    return ReshapeChecked(records, static_cast<int>(readAs.size()), &readAs, report);
}

int CBankWriter::ReshapeChecked(const std::vector<RecordSource>& records, int nExpectedCount,
                                const std::vector<std::vector<unsigned char>>* pReadAs,
                                WriteReport& report)
{
    using namespace tavrel::format;
    report = WriteReport{};
    const int nRecordSize = RecordSize();
    if (m_bank.GetHandle() == nullptr || nRecordSize <= 0)
    {
        Refuse(report, WriteRefusal::kNotOpen, -1, 0, "the bank is not open");
        return 0;
    }
    const std::size_t nSize = static_cast<std::size_t>(nRecordSize);
    const long long nMost = MostRecords(nRecordSize);
    if (static_cast<long long>(records.size()) > nMost)
    {
        Refuse(report, WriteRefusal::kBadIndex, -1, 0,
               "a layout " + std::to_string(nRecordSize) + " bank holds at most " +
                   std::to_string(nMost) + " records, and " + std::to_string(records.size()) +
                   " were asked for; nothing was written");
        return 0;
    }
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const RecordSource& source = records[i];
        // A source with nFrom of 0 or more takes over that old record, and its bytes, if given,
        // are what the record is expected to hold. With a negative nFrom the bytes are the new
        // record itself and have to be complete. For a bank of three records, the sources 2, 0 and
        // -1 move record 2 to the front, keep record 0 behind it, drop record 1 and append a new
        // one.
        const bool bSized = source.nFrom >= 0
                                ? source.abBytes.empty() || source.abBytes.size() == nSize
                                : source.abBytes.size() == nSize;
        if (!bSized)
        {
            Refuse(report, WriteRefusal::kWrongSize, static_cast<int>(i), 0,
                   "the bytes given for new " + RecordText(static_cast<int>(i)) + " are " +
                       std::to_string(source.abBytes.size()) + " bytes long, not one record of " +
                       std::to_string(nRecordSize) + " bytes; nothing was written");
            return 0;
        }
    }

    Plan plan;
    plan.nRecordSize = nRecordSize;
    plan.nFd = ::fileno(m_bank.GetHandle());
    CRangeLock lock(plan.nFd, 0, 0);
    if (!lock.Take())
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kLock, -1, nError,
               "the bank could not be locked for writing (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    if (!IsSameFile(report) || !RollBackPending(plan.nFd, report))
        return 0;
    if (::fstat(plan.nFd, &plan.held) != 0)
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, -1, nError,
               "the open bank cannot be examined (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    if (plan.held.st_nlink > 1)
    {
        Refuse(report, WriteRefusal::kIo, -1, 0,
               "the bank has more than one name (hard links): changing its number of records "
               "takes a new file, which would split its names apart; nothing was written");
        return 0;
    }

    // The header as it is on disk now, under the lock.
    unsigned char abHeader[kBankHeaderSize];
    // Read from the file because another program may have changed the count since the bank object
    // loaded its header.
    if (!tavrel::posix::ReadAt(plan.nFd, abHeader, sizeof abHeader, 0))
        return RefuseUnreadable(report, -1);
    const bool b164 = nRecordSize == kRecordSize164;
    const long long nDataOffset =
        tavrel::bytes::ReadS32(abHeader, b164 ? kDataOffsetAt164 : kDataOffsetAt131);
    // The two layouts keep the count differently: one as a single byte, the other as a 32-bit
    // number multiplied by kCountScale131. The division here and the multiplication when the new
    // count is written have to stay a pair.
    const long long nCount =
        b164 ? static_cast<long long>(tavrel::bytes::ReadU8(abHeader, kCountAt164))
             : static_cast<long long>(tavrel::bytes::ReadS32(abHeader, kCountAt131)) /
                   kCountScale131;
    const long long nFileSize = static_cast<long long>(plan.held.st_size);
    // The count on the disk has to agree with the bank object's and, when one was given, with the
    // caller's; otherwise the indices in the sources could mean other records.
    if (nCount != m_bank.GetCount() || (nExpectedCount >= 0 && nCount != nExpectedCount))
    {
        Refuse(report, WriteRefusal::kConflict, -1, 0,
               "the bank's number of records was changed by someone else since it was read; "
               "nothing was written");
        return 0;
    }
    // A negative count is taken as zero, so the end cannot fall before the data offset. With
    // offset 512 and three records of 100 bytes the old end is 812; in a file of 900 bytes, 88
    // bytes follow it.
    const long long nOldEnd = nDataOffset + std::max(0LL, nCount) * nRecordSize;
    if (nDataOffset < kBankHeaderSize || nOldEnd > nFileSize)
    {
        Refuse(report, WriteRefusal::kOutsideRecords, -1, 0,
               "the bank's header places its records at bytes " + std::to_string(nDataOffset) +
                   " to " + std::to_string(nOldEnd - 1) + ", which the file (" +
                   std::to_string(nFileSize) + " bytes) does not hold there; nothing was written");
        return 0;
    }

    // The new bank in memory: the bytes in front of record 0 with the new count, the records,
    // and whatever followed the old records.
    std::vector<unsigned char> abNew(static_cast<std::size_t>(nDataOffset));
    // Everything in front of record 0 is carried over as it is; the count is the one field
    // rewritten.
    if (!abNew.empty() && !tavrel::posix::ReadAt(plan.nFd, abNew.data(), abNew.size(), 0))
        return RefuseUnreadable(report, -1);
    const int nNewCount = static_cast<int>(records.size());
    if (b164)
        tavrel::bytes::WriteU8(abNew.data(), kCountAt164, nNewCount);
    else
        tavrel::bytes::WriteS32(abNew.data(), kCountAt131, nNewCount * kCountScale131);
    std::vector<unsigned char> abRecord(nSize);
    for (const RecordSource& source : records)
    {
        if (source.nFrom < 0)
        {
            abNew.insert(abNew.end(), source.abBytes.begin(), source.abBytes.end());
            continue;
        }
        // Checked against the count read under the lock. The same old record may be named by more
        // than one source, which duplicates it, and one that no source names is dropped.
        if (source.nFrom >= nCount)
        {
            Refuse(report, WriteRefusal::kBadIndex, source.nFrom, 0,
                   RecordText(source.nFrom) + " is out of range: the bank holds " +
                       std::to_string(std::max(0LL, nCount)) + " records; nothing was written");
            return 0;
        }
        const off_t nAt =
            static_cast<off_t>(nDataOffset) + static_cast<off_t>(source.nFrom) * nRecordSize;
        if (!tavrel::posix::ReadAt(plan.nFd, abRecord.data(), nSize, nAt))
            return RefuseUnreadable(report, source.nFrom);
        if (!source.abBytes.empty() && source.abBytes != abRecord)
        {
            Refuse(report, WriteRefusal::kConflict, source.nFrom, 0,
                   RecordText(source.nFrom) +
                       " was changed by someone else since it was read; nothing was written");
            return 0;
        }
        abNew.insert(abNew.end(), abRecord.begin(), abRecord.end());
    }
    // Cannot be negative, as the end of the old records was checked against the file size. These
    // bytes are kept unchanged but move with the end of the records: going from three records of
    // 100 bytes to four, they start at 912 instead of 812.
    const std::size_t nTrailer = static_cast<std::size_t>(nFileSize - nOldEnd);
    if (nTrailer > 0)
    {
        const std::size_t nFrom = abNew.size();
        abNew.resize(nFrom + nTrailer);
        if (!tavrel::posix::ReadAt(plan.nFd, abNew.data() + nFrom, nTrailer,
                                   static_cast<off_t>(nOldEnd)))
            return RefuseUnreadable(report, -1);
    }

    // The journal is told before the first byte of the new bank is written: each index whose
    // record changes, with its bytes before and after, empty where the old bank or the new one
    // holds no record there.
    std::vector<JournalRecord> journaled;
    // Runs to the larger of the two counts, so that records added and records removed at the end
    // are both covered.
    for (long long i = 0; i < std::max<long long>(std::max(0LL, nCount), nNewCount); ++i)
    {
        JournalRecord record;
        record.nIndex = static_cast<int>(i);
        if (i < nCount)
        {
            record.abBefore.resize(nSize);
            if (!tavrel::posix::ReadAt(plan.nFd, record.abBefore.data(), nSize,
                                       static_cast<off_t>(nDataOffset) +
                                           static_cast<off_t>(i) * nRecordSize))
                return RefuseUnreadable(report, static_cast<int>(i));
            // Every record the plan was made from, deleted and shifted ones too, still as read.
            const std::size_t nAt = static_cast<std::size_t>(i);
            if (pReadAs != nullptr && nAt < pReadAs->size() && !(*pReadAs)[nAt].empty() &&
                (*pReadAs)[nAt] != record.abBefore)
            {
                Refuse(report, WriteRefusal::kConflict, static_cast<int>(i), 0,
                       RecordText(static_cast<int>(i)) +
                           " was changed by someone else since it was read; nothing was written");
                return 0;
            }
        }
        if (i < nNewCount)
        {
            // The record's new bytes are cut out of the image built above, at the same offset they
            // will have in the file.
            const auto itFrom = abNew.begin() + static_cast<std::ptrdiff_t>(nDataOffset) +
                                static_cast<std::ptrdiff_t>(i) * nRecordSize;
            record.abAfter.assign(itFrom, itFrom + nRecordSize);
        }
        // Goes by position, not by which record moved. Deleting the first of A, B, C yields three
        // entries: index 0 from A to B, index 1 from B to C, and index 2 from C to empty.
        if (record.abBefore != record.abAfter)
            journaled.push_back(std::move(record));
    }
    // Begun after the last check that can refuse the change, so the refusals above have no entry
    // to close.
    const long long nEntry = BeginJournal(plan.nFd, std::move(journaled));
    const int nWritten = WriteReshaped(plan, abNew, nDataOffset, nNewCount, report);
    EndJournal(nEntry, report, nWritten == 1);
    return nWritten;
}

int CBankWriter::WriteReshaped(Plan& plan, const std::vector<unsigned char>& abNew,
                               long long nDataOffset, int nNewCount, WriteReport& report)
{
    // The caller holds the lock on the whole bank and has checked abNew; this step only turns it
    // into a file. It compares the whole image in memory at once, where VerifyNewBank works chunk
    // by chunk.
    const int nRecordSize = plan.nRecordSize;
    // Written beside the bank, synced, read back and compared, then renamed over it.
    const auto Fail = [&report](WriteRefusal eRefusal, int nError, const std::string& strWhat) {
        Refuse(report, eRefusal, -1, nError,
               strWhat + (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                   "; the bank was not changed");
        return 0;
    };
    if (!BeginReplacement(plan, report))
        return 0;
    const int nTemp = plan.replacer.Fd();
    if (!abNew.empty())
    {
        const int nReserve = ::posix_fallocate(nTemp, 0, static_cast<off_t>(abNew.size()));
        if (nReserve == ENOSPC || nReserve == EDQUOT)
            return Fail(WriteRefusal::kNoSpace, nReserve, "there is no space for the new bank");
    }
    if (!WriteAll(nTemp, abNew.data(), abNew.size()))
        return Fail(errno == ENOSPC || errno == EDQUOT ? WriteRefusal::kNoSpace : WriteRefusal::kIo,
                    errno, "writing the new bank failed");
    if (::fsync(nTemp) != 0)
        return Fail(WriteRefusal::kIo, errno, "syncing the new bank failed");
    struct stat made = {};
    std::vector<unsigned char> abBack(abNew.size());
    // The read below fetches as many bytes as abNew has, so a file that is longer would pass
    // unnoticed without this test.
    if (::fstat(nTemp, &made) != 0 || made.st_size != static_cast<off_t>(abNew.size()))
        return Fail(WriteRefusal::kIo, EIO, "the new bank has the wrong length");
    if (!abBack.empty() && !tavrel::posix::ReadAt(nTemp, abBack.data(), abBack.size(), 0))
        return Fail(WriteRefusal::kIo, errno, "the new bank cannot be read back");
    if (abBack != abNew)
        return Fail(WriteRefusal::kIo, EIO, "the new bank reads back wrong");
    // Cut from the bytes read back. If the replacement then fails before the rename, ReplaceBank
    // empties the list again.
    for (int i = 0; i < nNewCount; ++i)
    {
        const auto itFrom = abBack.begin() + static_cast<std::ptrdiff_t>(nDataOffset) +
                            static_cast<std::ptrdiff_t>(i) * nRecordSize;
        report.stored.push_back({i, std::vector<unsigned char>(itFrom, itFrom + nRecordSize)});
    }
    return ReplaceBank(plan, report);
}
