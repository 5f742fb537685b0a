// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/bank_writer.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
constexpr std::size_t kCopyChunk = 64 * 1024;

// Where one record lies in the file.
struct RecordPlace
{
    off_t nAt = 0;
    int nSize = 0;
};

std::string SystemText(int nError)
{
    return std::strerror(nError);
}

std::string RecordText(int nIndex)
{
    return "record " + std::to_string(nIndex);
}

// pread until nLength bytes are in or the file ends. 1 when all were read; 0 otherwise, with
// errno set (0 when the file ended first).
int ReadAt(int nFd, unsigned char* pBytes, std::size_t nLength, off_t nAt)
{
    std::size_t nDone = 0;
    while (nDone < nLength)
    {
        const ssize_t nRead =
            ::pread(nFd, pBytes + nDone, nLength - nDone, nAt + static_cast<off_t>(nDone));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return 0;
        if (nRead == 0)
        {
            errno = 0;
            return 0;
        }
        nDone += static_cast<std::size_t>(nRead);
    }
    return 1;
}

// write until nLength bytes are out. 1 when all were written; 0 otherwise, with errno set.
int WriteAll(int nFd, const unsigned char* pBytes, std::size_t nLength)
{
    std::size_t nDone = 0;
    while (nDone < nLength)
    {
        const ssize_t nWritten = ::write(nFd, pBytes + nDone, nLength - nDone);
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
    return 1;
}

// An advisory write lock of the open file description on a byte range (nLength 0: to the end
// of the file and beyond), waited for, released on destruction.
class CRangeLock
{
public:
    CRangeLock(int nFd, off_t nStart, off_t nLength)
        : m_nFd(nFd), m_nStart(nStart), m_nLength(nLength)
    {
    }
    ~CRangeLock()
    {
        if (m_bHeld)
            Apply(F_UNLCK, F_OFD_SETLK);
    }
    CRangeLock(const CRangeLock&) = delete;
    CRangeLock& operator=(const CRangeLock&) = delete;

    // 1 when the lock is held; 0 with errno set.
    int Take()
    {
        for (;;)
        {
            if (Apply(F_WRLCK, F_OFD_SETLKW) == 0)
            {
                m_bHeld = true;
                return 1;
            }
            if (errno != EINTR)
                return 0;
        }
    }

private:
    int Apply(short nType, int nCommand)
    {
        struct flock lock = {};
        lock.l_type = nType;
        lock.l_whence = SEEK_SET;
        lock.l_start = m_nStart;
        lock.l_len = m_nLength;
        lock.l_pid = 0;
        return ::fcntl(m_nFd, nCommand, &lock);
    }

    int m_nFd;
    off_t m_nStart;
    off_t m_nLength;
    bool m_bHeld = false;
};

// A temporary file that is removed unless it was kept (renamed into place).
class CTempFile
{
public:
    ~CTempFile()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        if (!m_strPath.empty() && !m_bKept)
            ::unlink(m_strPath.c_str());
    }

    // Makes a new file from a mkstemp pattern. 1, or 0 with errno set.
    int Create(const std::string& strPattern)
    {
        std::string strName = strPattern;
        m_nFd = ::mkstemp(strName.data());
        if (m_nFd < 0)
            return 0;
        m_strPath = strName;
        return 1;
    }

    int Fd() const { return m_nFd; }
    const std::string& Path() const { return m_strPath; }
    void Keep() { m_bKept = true; }

private:
    int m_nFd = -1;
    std::string m_strPath;
    bool m_bKept = false;
};

std::string FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    if (nSlash == 0)
        return "/";
    return strPath.substr(0, nSlash);
}

std::string NameOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// A new, closed bank file object of the same layout as bank; null when the layout is unknown.
CArrangementFile* NewBankOfLayout(CArrangementFile& bank)
{
    if (dynamic_cast<CArrangementFile164*>(&bank) != nullptr)
        return new (std::nothrow) CArrangementFile164;
    if (dynamic_cast<CArrangementFile131*>(&bank) != nullptr)
        return new (std::nothrow) CArrangementFile131;
    return nullptr;
}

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
    std::FILE* pFile = bank.GetHandle();
    if (pFile == nullptr || nRecordSize <= 0)
    {
        Refuse(report, WriteRefusal::kNotOpen, nIndex, 0, "the bank is not open");
        return 0;
    }
    const int nCount = bank.GetCount();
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
    const off_t nAt = nDataOffset + static_cast<off_t>(nIndex) * nRecordSize;
    const off_t nEnd = nAt + nRecordSize;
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
    state.nModifiedNs =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    state.nChangedNs =
        static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec;
    return 1;
}

} // namespace

CBankWriter::CBankWriter(CArrangementFile& bank, std::string strPath)
    : m_bank(bank), m_strPath(std::move(strPath))
{
}

int CBankWriter::RecordSize()
{
    if (dynamic_cast<CArrangementFile164*>(&m_bank) != nullptr)
        return kRecordSize164;
    if (dynamic_cast<CArrangementFile131*>(&m_bank) != nullptr)
        return kRecordSize131;
    CArrangementRecord* pRecord = m_bank.GetRecord();
    return pRecord != nullptr ? pRecord->Size() : 0;
}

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
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    {
        Refuse(report, WriteRefusal::kReplaced, -1, 0,
               "the bank was replaced by another file since it was opened; nothing was written");
        return 0;
    }
    return 1;
}

int CBankWriter::ReadRecord(int nIndex, std::vector<unsigned char>& abBytes, WriteReport& report)
{
    report = WriteReport{};
    RecordPlace place;
    if (!LocateRecord(m_bank, RecordSize(), nIndex, place, report))
        return 0;
    std::vector<unsigned char> abRead(static_cast<std::size_t>(place.nSize));
    if (!ReadAt(::fileno(m_bank.GetHandle()), abRead.data(), abRead.size(), place.nAt))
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

int CBankWriter::Write(const std::vector<RecordChange>& changes, WriteReport& report)
{
    const bool bInPlace = changes.size() == 1;
    if (!(bInPlace ? WriteRecord(changes.front(), report) : WriteRecords(changes, report)))
        return 0;
    if (changes.empty() || !report.bFileChanged)
        return 1;
    report.eMethod = bInPlace ? WriteMethod::kInPlace : WriteMethod::kReplaced;
    for (const RecordChange& change : changes)
        report.stored.push_back({change.nIndex, change.abNew});
    if (bInPlace)
        report.bFileAfterKnown = StateOf(::fileno(m_bank.GetHandle()), report.fileAfter) == 1;
    else
    {
        const int nFd = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (nFd >= 0)
        {
            report.bFileAfterKnown = StateOf(nFd, report.fileAfter) == 1;
            ::close(nFd);
        }
    }
    return 1;
}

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
    CRangeLock lock(nFd, place.nAt, place.nSize);
    if (!lock.Take())
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kLock, nIndex, nError,
               RecordText(nIndex) + " could not be locked for writing (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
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
    if (!ReadAt(nFd, abOld.data(), abOld.size(), place.nAt))
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kIo, nIndex, nError,
               RecordText(nIndex) + " cannot be read" +
                   (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                   "; nothing was written");
        return 0;
    }
    // A record that already holds the new bytes is what the caller wants, whoever wrote them.
    if (abOld == change.abNew)
        return 1;
    if (!change.abExpected.empty() && abOld != change.abExpected)
    {
        Refuse(report, WriteRefusal::kConflict, nIndex, 0,
               RecordText(nIndex) +
                   " was changed by someone else since it was read; nothing was written");
        return 0;
    }

    // Reserving the range first makes a full disk fail here, before any byte of a sparse
    // region is written. File systems without the call are written without the reservation.
    const int nReserve = ::posix_fallocate(nFd, place.nAt, place.nSize);
    if (nReserve == ENOSPC || nReserve == EDQUOT)
    {
        Refuse(report, WriteRefusal::kNoSpace, nIndex, nReserve,
               "there is no space to write " + RecordText(nIndex) + " (" + SystemText(nReserve) +
                   "); nothing was written");
        return 0;
    }
    if (nReserve != 0 && nReserve != EOPNOTSUPP && nReserve != EINVAL && nReserve != ENOSYS)
    {
        Refuse(report, WriteRefusal::kIo, nIndex, nReserve,
               "writing " + RecordText(nIndex) + " failed: " + SystemText(nReserve) +
                   "; nothing was written");
        return 0;
    }

    int nError = 0;
    bool bStored = false;
    if (m_bank.Load(nIndex) && m_bank.GetRecord() != nullptr)
    {
        const std::span<unsigned char> abTarget = RecordBytes(*m_bank.GetRecord());
        if (abTarget.size() == change.abNew.size())
        {
            std::memcpy(abTarget.data(), change.abNew.data(), abTarget.size());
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
    const bool bReadBack = ReadAt(nFd, abNow.data(), abNow.size(), place.nAt) == 1;
    if (bStored && bReadBack && abNow == change.abNew)
    {
        report.bFileChanged = true;
        return 1;
    }
    if (bStored && nError == 0)
        nError = bReadBack ? EIO : errno;

    std::string strMessage = "writing " + RecordText(nIndex) + " failed" +
                             (nError != 0 ? ": " + SystemText(nError) : std::string());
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
    report.bFileChanged = !bReadBack || abNow != abOld;
    return 0;
}

int CBankWriter::WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report)
{
    report = WriteReport{};
    const int nRecordSize = RecordSize();
    std::vector<RecordPlace> places(changes.size());
    std::set<int> indices;
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        if (!LocateRecord(m_bank, nRecordSize, changes[i].nIndex, places[i], report))
            return 0;
        if (!indices.insert(changes[i].nIndex).second)
        {
            Refuse(report, WriteRefusal::kBadIndex, changes[i].nIndex, 0,
                   RecordText(changes[i].nIndex) +
                       " is given twice in one change; nothing was written");
            return 0;
        }
        if (!CheckSize(changes[i], nRecordSize, report))
            return 0;
    }
    if (changes.empty())
        return 1;

    const int nFd = ::fileno(m_bank.GetHandle());
    CRangeLock lock(nFd, 0, 0);
    if (!lock.Take())
    {
        const int nError = errno;
        Refuse(report, WriteRefusal::kLock, -1, nError,
               "the bank could not be locked for writing (" + SystemText(nError) +
                   "); nothing was written");
        return 0;
    }
    if (!IsSameFile(report))
        return 0;

    bool bAllNew = true;
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        if (!LocateRecord(m_bank, nRecordSize, changes[i].nIndex, places[i], report))
            return 0;
        std::vector<unsigned char> abOld(static_cast<std::size_t>(nRecordSize));
        if (!ReadAt(nFd, abOld.data(), abOld.size(), places[i].nAt))
        {
            const int nError = errno;
            Refuse(report, WriteRefusal::kIo, changes[i].nIndex, nError,
                   RecordText(changes[i].nIndex) + " cannot be read" +
                       (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                       "; nothing was written");
            return 0;
        }
        if (!changes[i].abExpected.empty() && abOld != changes[i].abExpected &&
            abOld != changes[i].abNew)
        {
            Refuse(report, WriteRefusal::kConflict, changes[i].nIndex, 0,
                   RecordText(changes[i].nIndex) +
                       " was changed by someone else since it was read; nothing was written");
            return 0;
        }
        bAllNew = bAllNew && abOld == changes[i].abNew;
    }
    if (bAllNew)
        return 1;

    const auto Fail = [&report](WriteRefusal eRefusal, int nError, const std::string& strWhat) {
        Refuse(report, eRefusal, -1, nError,
               strWhat + (nError != 0 ? ": " + SystemText(nError) : std::string()) +
                   "; the bank was not changed");
        return 0;
    };

    // The new bank is made beside the file itself, so that the rename stays on one file system;
    // a symbolic link is left in place and its target replaced.
    std::string strTarget = m_strPath;
    struct stat link = {};
    if (::lstat(m_strPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    {
        char* pszReal = ::realpath(m_strPath.c_str(), nullptr);
        if (pszReal == nullptr)
            return Fail(WriteRefusal::kIo, errno, "the bank's symbolic link cannot be followed");
        strTarget = pszReal;
        std::free(pszReal);
    }
    struct stat held = {};
    struct stat target = {};
    if (::fstat(nFd, &held) != 0)
        return Fail(WriteRefusal::kIo, errno, "the open bank cannot be examined");
    if (::stat(strTarget.c_str(), &target) != 0 || target.st_dev != held.st_dev ||
        target.st_ino != held.st_ino)
    {
        Refuse(report, WriteRefusal::kReplaced, -1, 0,
               "the bank was replaced by another file since it was opened; nothing was written");
        return 0;
    }

    const std::string strFolder = FolderOf(strTarget);
    CTempFile temp;
    if (!temp.Create(strFolder + "/." + NameOf(strTarget) + ".tavrel-XXXXXX"))
        return Fail(WriteRefusal::kIo, errno, "no new bank can be made in " + strFolder);

    // A full disk shows here, before the bank is touched.
    const int nReserve = held.st_size > 0 ? ::posix_fallocate(temp.Fd(), 0, held.st_size) : 0;
    if (nReserve == ENOSPC || nReserve == EDQUOT)
        return Fail(WriteRefusal::kNoSpace, nReserve, "there is no space for the new bank");

    std::vector<unsigned char> abChunk(kCopyChunk);
    for (off_t nAt = 0; nAt < held.st_size;)
    {
        const std::size_t nLength = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(abChunk.size()), held.st_size - nAt));
        if (!ReadAt(nFd, abChunk.data(), nLength, nAt))
            return Fail(WriteRefusal::kIo, errno, "the bank cannot be read");
        if (!WriteAll(temp.Fd(), abChunk.data(), nLength))
            return Fail(errno == ENOSPC || errno == EDQUOT ? WriteRefusal::kNoSpace
                                                           : WriteRefusal::kIo,
                        errno, "writing the new bank failed");
        nAt += static_cast<off_t>(nLength);
    }

    // The records go in through a bank file object of the same layout, as every record write does.
    {
        const std::unique_ptr<CArrangementFile> pNew(NewBankOfLayout(m_bank));
        errno = 0;
        if (!pNew || !pNew->Open(temp.Path().c_str()) || pNew->GetCount() != m_bank.GetCount() ||
            pNew->GetDataOffset() != m_bank.GetDataOffset())
            return Fail(WriteRefusal::kIo, errno, "the new bank cannot be opened");
        for (const RecordChange& change : changes)
        {
            if (!pNew->Load(change.nIndex) || pNew->GetRecord() == nullptr)
                return Fail(WriteRefusal::kIo, errno, "the new bank cannot be read");
            const std::span<unsigned char> abTarget = RecordBytes(*pNew->GetRecord());
            if (abTarget.size() != change.abNew.size())
                return Fail(WriteRefusal::kIo, 0, "the new bank holds records of another size");
            std::memcpy(abTarget.data(), change.abNew.data(), abTarget.size());
            errno = 0;
            if (!pNew->Store(change.nIndex))
            {
                const int nError = errno;
                ::__fpurge(pNew->GetHandle());
                return Fail(WriteRefusal::kIo, nError,
                            "writing " + RecordText(change.nIndex) + " into the new bank failed");
            }
        }
        pNew->Close();
    }
    if (::fsync(temp.Fd()) != 0)
        return Fail(WriteRefusal::kIo, errno, "syncing the new bank failed");

    // The new bank must hold the old one's bytes but for the changed records, which hold theirs.
    std::vector<unsigned char> abNew(kCopyChunk);
    for (off_t nAt = 0; nAt < held.st_size;)
    {
        const std::size_t nLength = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(abChunk.size()), held.st_size - nAt));
        if (!ReadAt(nFd, abChunk.data(), nLength, nAt) ||
            !ReadAt(temp.Fd(), abNew.data(), nLength, nAt))
            return Fail(WriteRefusal::kIo, errno, "the new bank cannot be read back");
        for (std::size_t i = 0; i < changes.size(); ++i)
        {
            const off_t nFrom = std::max(nAt, places[i].nAt);
            const off_t nTo =
                std::min(nAt + static_cast<off_t>(nLength), places[i].nAt + places[i].nSize);
            for (off_t n = nFrom; n < nTo; ++n)
                abChunk[static_cast<std::size_t>(n - nAt)] =
                    changes[i].abNew[static_cast<std::size_t>(n - places[i].nAt)];
        }
        if (std::memcmp(abChunk.data(), abNew.data(), nLength) != 0)
            return Fail(WriteRefusal::kIo, EIO, "the new bank reads back wrong");
        nAt += static_cast<off_t>(nLength);
    }
    struct stat made = {};
    if (::fstat(temp.Fd(), &made) != 0 || made.st_size != held.st_size)
        return Fail(WriteRefusal::kIo, EIO, "the new bank has the wrong length");

    // The owner first: changing it can clear the mode's set-id bits.
    if (::fchown(temp.Fd(), held.st_uid, held.st_gid) != 0)
        static_cast<void>(::fchown(temp.Fd(), static_cast<uid_t>(-1), held.st_gid));
    if (::fchmod(temp.Fd(), held.st_mode & 07777) != 0)
        return Fail(WriteRefusal::kIo, errno, "the new bank's mode cannot be set");
    if (::fsync(temp.Fd()) != 0)
        return Fail(WriteRefusal::kIo, errno, "syncing the new bank failed");

    if (::rename(temp.Path().c_str(), strTarget.c_str()) != 0)
        return Fail(WriteRefusal::kIo, errno, "the new bank cannot replace the old one");
    temp.Keep();
    // The rename itself reaches the disk with the folder.
    const int nFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFolder >= 0)
    {
        if (::fsync(nFolder) != 0)
            report.nError = errno;
        ::close(nFolder);
    }
    report.bFileChanged = true;
    return 1;
}
