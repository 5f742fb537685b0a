// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_file.h"

#include "model/arrangement_record.h"
#include "model/byte_fields.h"
#include "model/korg_file_set.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

namespace
{

// Bank header, both layouts: the KORG file header's magic and file type.
using namespace tavrel::korg_header;

using tavrel::format::kNameBufferSize;

template <class TRecord>
CArrangementRecord* NewRecord()
{
    return new (std::nothrow) TRecord;
}

// Destroys pOld, a TRecord that NewRecord<TRecord> made, and makes the new record object in its
// storage: a bank reading a record after another then costs no allocation, and the record
// object is released by delete as the one NewRecord made would be.
template <class TRecord>
CArrangementRecord* RemakeRecord(CArrangementRecord* pOld)
{
    TRecord* pRecord = static_cast<TRecord*>(pOld);
    pRecord->TRecord::~TRecord();
    return ::new (static_cast<void*>(pRecord)) TRecord;
}

// The bytes of a record object the layout made, which is a TRecord: RecordBytes finds the class
// by dynamic_cast, which costs more than copying the record.
template <class TRecord>
std::span<unsigned char> BytesOf(CArrangementRecord& record)
{
    return static_cast<TRecord&>(record).m_abRecord;
}

} // namespace

// A layout's bank header fields and record class.
struct BankFileLayout
{
    int nDataOffsetAt; // 32-bit signed data offset
    int nCountAt;
    // 1: the count is one unsigned byte; 4: a 32-bit signed value, divided by nCountDivisor
    // with truncation toward zero.
    int nCountWidth;
    int nCountDivisor;
    CArrangementRecord* (*pfnNewRecord)();
    CArrangementRecord* (*pfnRemakeRecord)(CArrangementRecord* pOld);
    std::span<unsigned char> (*pfnBytes)(CArrangementRecord& record);
    // The record class's Size and the width of its name field, which both layouts keep at the
    // record's first byte.
    int nRecordSize;
    int nNameWidth;
};

namespace
{

constexpr BankFileLayout kBankFile164 = {16,
                                         23,
                                         1,
                                         1,
                                         NewRecord<CArrangementRecord164>,
                                         RemakeRecord<CArrangementRecord164>,
                                         BytesOf<CArrangementRecord164>,
                                         tavrel::format::kRecordSize164,
                                         tavrel::format::kNameWidth164};
// The count field holds ten times the count.
constexpr BankFileLayout kBankFile131 = {24,
                                         20,
                                         4,
                                         10,
                                         NewRecord<CArrangementRecord131>,
                                         RemakeRecord<CArrangementRecord131>,
                                         BytesOf<CArrangementRecord131>,
                                         tavrel::format::kRecordSize131,
                                         tavrel::format::kNameWidth131};

// Whether the name field at pField (nWidth bytes, NUL-padded or full) begins with the nLength
// bytes of pszPrefix, as strncmp of the name GetName copies out would find: the name ends at
// its first NUL or at the field's end, and a name shorter than the prefix does not match.
bool NameBegins(const unsigned char* pField, int nWidth, const char* pszPrefix, std::size_t nLength)
{
    for (std::size_t k = 0; k < nLength; ++k)
    {
        const unsigned char c = static_cast<int>(k) < nWidth ? pField[k] : 0;
        if (c == 0 || c != static_cast<unsigned char>(pszPrefix[k]))
            return false;
    }
    return true;
}

// Whether the two streams are open on the same file.
bool SameFile(const CSharedFile& first, const CSharedFile& second)
{
    struct stat one = {};
    struct stat other = {};
    return first.Stream() != nullptr && second.Stream() != nullptr &&
           ::fstat(::fileno(first.Stream()), &one) == 0 &&
           ::fstat(::fileno(second.Stream()), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

// Record positions are computed in 64 bits: a data offset near 2^31 plus index x size would
// overflow an int.
off_t RecordPosition(int nDataOffset, int nIndex, int nRecordSize)
{
    return static_cast<off_t>(nDataOffset) + static_cast<off_t>(nIndex) * nRecordSize;
}

} // namespace

int CRecordScan::OnRecords(int nFirst, const unsigned char* pBytes, int nRecords, int nSize,
                           int& nTaken)
{
    for (nTaken = 0; nTaken < nRecords;)
    {
        const int nIndex = nFirst + nTaken;
        const unsigned char* pRecord =
            pBytes + static_cast<std::size_t>(nTaken) * static_cast<std::size_t>(nSize);
        ++nTaken;
        if (!OnRecord(nIndex, pRecord, nSize))
            return 0;
    }
    return 1;
}

std::shared_ptr<CSharedFile> CSharedFile::Open(const char* pszPath, const char* pszMode)
{
    // Made before the file is opened, so that nothing can leave the stream without an owner.
    std::shared_ptr<CSharedFile> pShared = std::make_shared<CSharedFile>();
    pShared->m_pFile = std::fopen(pszPath, pszMode);
    if (pShared->m_pFile == nullptr)
    {
        const int nError = errno;
        pShared.reset();
        errno = nError;
        return nullptr;
    }
    pShared->m_bWritable = std::strchr(pszMode, '+') != nullptr;
    return pShared;
}

CSharedFile::CSharedFile()
    : m_pFile(nullptr), m_pBuffer(nullptr), m_bWritable(false), m_bAdopted(false)
{
}

CSharedFile::~CSharedFile()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    // The stream uses its buffer until it is closed.
    delete[] m_pBuffer;
}

int CSharedFile::SetBuffer(char* pBuffer, std::size_t nSize)
{
    if (m_pFile == nullptr || m_pBuffer != nullptr ||
        std::setvbuf(m_pFile, pBuffer, _IOFBF, nSize) != 0)
    {
        delete[] pBuffer;
        return 0;
    }
    m_pBuffer = pBuffer;
    return 1;
}

int CSharedFile::Adopt()
{
    if (m_bAdopted || !m_bWritable || m_pFile == nullptr)
        return 0;
    m_bAdopted = true;
    return 1;
}

CArrangementFile::CArrangementFile()
    : m_pFile(nullptr), m_pRecord(nullptr), m_nCount(0), m_nReadableAt(-1), m_nRecordSize(0),
      m_pAhead(nullptr), m_nAheadAt(0), m_nAheadLength(0), m_nAheadNext(-1), m_pLayout(nullptr),
      m_nPendingAt(-1), m_pScanBuffer(nullptr), m_nScanBufferSize(0)
{
}

CArrangementFile::~CArrangementFile()
{
    Close();
    delete m_pRecord;
    delete[] m_pAhead;
    delete[] m_pScanBuffer;
}

void CArrangementFile::SetLayout(const BankFileLayout* pLayout)
{
    m_pLayout = pLayout;
}

int CArrangementFile::Open(const char* pszPath)
{
    // What the registry offered is for the first open only, taken or not.
    const std::shared_ptr<CSharedFile> pOffered = std::move(m_pOffered);
    m_pOffered.reset();
    if (pszPath == nullptr)
        return 0;
    const bool bIdentified = pOffered != nullptr && pOffered->Path() == pszPath;
    if (bIdentified && pOffered->Adopt())
        m_pShared = pOffered;
    else
        m_pShared = CSharedFile::Open(pszPath, "rb+");
    if (m_pShared == nullptr)
    {
        Close();
        return 0;
    }
    m_pFile = m_pShared->Stream();
    // The buffer must be given before the stream's first operation.
    m_pShared->SetBuffer(new (std::nothrow) char[kStreamBufferSize], kStreamBufferSize);
    // A stream just opened stands at the start: the header is read from there without a
    // positioning. (The registry reads its header with pread, which leaves it there.)
    m_nReadableAt = 0;
    m_nPendingAt = -1;
    // A file put in the place of the one identified is not read under the other's identity.
    if (bIdentified && m_pShared != pOffered && !SameFile(*pOffered, *m_pShared))
        return 0;
    return 1;
}

int CArrangementFile::Close()
{
    m_nCount = 0;
    m_nReadableAt = -1;
    m_nPendingAt = -1;
    m_nAheadNext = -1;
    // The registry's slot may keep the stream open after this object lets it go. Nothing
    // this object wrote can reach the file later: Store flushes, and the C library drops what
    // a failed write did not write.
    m_pShared.reset();
    m_pFile = nullptr;
    return 1;
}

int CArrangementFile::GetCount()
{
    return m_nCount;
}

int CArrangementFile::Load(int nIndex)
{
    if (m_pLayout == nullptr || m_pFile == nullptr)
        return Seek(nIndex) ? ReadRecord(m_pFile) : 0;
    if (nIndex < 0 || nIndex >= GetCount())
        return 0;
    const int nOffset = GetDataOffset();
    if (nOffset < 0)
        return 0;
    const int nSize = m_pLayout->nRecordSize;
    const off_t nAt = RecordPosition(nOffset, nIndex, nSize);
    if (nAt == m_nAheadNext && nAt == m_nPendingAt && LoadAhead(nAt, nSize))
        return 1;
    m_nAheadNext = -1;
    // A record that follows the last one read through the stream comes from its buffer, as
    // Seek would leave the stream there; the first Seek's read of record 0, which only teaches
    // the bank the record size, is not needed: the layout knows it.
    if (m_nPendingAt < 0 && m_nReadableAt >= 0 && m_nReadableAt == nAt && !std::feof(m_pFile) &&
        !std::ferror(m_pFile))
        return ReadRecord(m_pFile);
    // Anywhere else one positioned read takes the record from the file as it is now, and the
    // stream stays where it is until someone asks for it (GetHandle).
    if (!MakeRecordFrom(nullptr, 0))
        return 0;
    const std::span<unsigned char> abRecord = m_pLayout->pfnBytes(*m_pRecord);
    const std::size_t nRead = ReadAt(abRecord.data(), abRecord.size(), nAt);
    m_nReadableAt = -1;
    m_nPendingAt = nAt + static_cast<off_t>(nRead);
    return nRead == static_cast<std::size_t>(nSize) && abRecord.size() == nRead ? 1 : 0;
}

int CArrangementFile::LoadAhead(off_t nAt, int nSize)
{
    const auto nRecord = static_cast<std::size_t>(nSize);
    const auto Holds = [&] {
        return nAt >= m_nAheadAt &&
               static_cast<std::size_t>(nAt - m_nAheadAt) + nRecord <= m_nAheadLength;
    };
    // The run has come to the end of what was read ahead: the next block, as the stream's
    // buffer would be filled again.
    if (!Holds())
        FillAhead(nAt);
    if (!Holds() || !MakeRecordFrom(m_pAhead + (nAt - m_nAheadAt), nRecord))
    {
        m_nAheadNext = -1;
        return 0;
    }
    m_nReadableAt = -1;
    m_nPendingAt = nAt + nSize;
    m_nAheadNext = m_nPendingAt;
    return 1;
}

void CArrangementFile::FillAhead(off_t nAt)
{
    m_nAheadAt = nAt;
    m_nAheadLength = 0;
    if (m_pAhead == nullptr)
        m_pAhead = new (std::nothrow) unsigned char[kStreamBufferSize];
    if (m_pAhead == nullptr)
        return;
    // One read, as a stream fills its buffer: what comes short of the block is not asked for
    // again (the end of the file, most often), and a record it cuts is read on its own.
    ssize_t nRead = -1;
    do
        nRead = ::pread(::fileno(m_pFile), m_pAhead, kStreamBufferSize, nAt);
    while (nRead < 0 && errno == EINTR);
    m_nAheadLength = nRead > 0 ? static_cast<std::size_t>(nRead) : 0;
}

int CArrangementFile::LoadByName(const char* pszPrefix)
{
    if (!Find(pszPrefix))
        return 0;
    return ReadRecord(m_pFile);
}

int CArrangementFile::Store(int nIndex)
{
    m_nAheadNext = -1;
    if (m_pRecord == nullptr)
        return 0;
    // Output must not follow input without a positioning in between: forget where the stream
    // stands, so that Seek positions it for real, and again after the write.
    m_nReadableAt = -1;
    if (!Seek(nIndex))
        return 0;
    const int nWritten = m_pRecord->Write(m_pFile);
    m_nReadableAt = -1;
    // A confirmed edit must reach the file now, and a failing write must be reported here
    // rather than at close.
    const int nFlushed = std::fflush(m_pFile) == 0 ? 1 : 0;
    return nWritten && nFlushed ? 1 : 0;
}

int CArrangementFile::Seek(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return 0;
    const int nOffset = GetDataOffset();
    if (nOffset < 0)
        return 0;
    bool bJustRead = false;
    if (m_pRecord == nullptr)
    {
        // Only a record object knows the record size: read record 0 to make one.
        if (PositionStream(nOffset))
            ReadRecord(m_pFile);
        bJustRead = true;
    }
    if (m_pRecord == nullptr)
        return 0;
    // Record 0 was read a moment ago: what the buffer holds is as fresh as a read would be.
    return PositionStream(RecordPosition(nOffset, nIndex, m_nRecordSize), bJustRead);
}

int CArrangementFile::PositionStream(off_t nAt, bool bKeepBuffer)
{
    // The C library may skip a positioning only between two reads, and never once the stream
    // has met the end of the file or an error. glibc's fseeko asks the kernel for the offset
    // even when the place lies in the buffer, one system call per record otherwise.
    m_nAheadNext = -1;
    if (m_nReadableAt >= 0 && m_nReadableAt == nAt && !std::feof(m_pFile) && !std::ferror(m_pFile))
        return 1;
    m_nReadableAt = -1;
    m_nPendingAt = -1;
    // fflush of an input stream gives the kernel back the bytes read ahead (POSIX), and makes
    // the following fseeko read the buffer again instead of serving the place from it.
    if (!bKeepBuffer)
        std::fflush(m_pFile);
    if (fseeko(m_pFile, nAt, SEEK_SET) != 0)
        return 0;
    m_nReadableAt = nAt;
    return 1;
}

int CArrangementFile::Find(const char* pszPrefix)
{
    if (pszPrefix == nullptr)
        return 0;
    m_nAheadNext = -1;
    const std::size_t nPrefixLength = std::strlen(pszPrefix);
    if (m_pLayout != nullptr)
    {
        // Seek(0) would fail: nothing is read.
        if (m_nCount <= 0 || m_pFile == nullptr || GetDataOffset() < 0)
            return 0;
        // Compares each name where it lies in the scan's block; the match, or the last record
        // looked at, becomes the record object.
        class Match : public CRecordScan
        {
        public:
            Match(const BankFileLayout& layout, const char* pszPrefix, std::size_t nLength)
                : m_layout(layout), m_pszPrefix(pszPrefix), m_nLength(nLength)
            {
            }
            int OnRecord(int nIndex, const unsigned char* pBytes, int) override
            {
                m_pLast = pBytes;
                if (!NameBegins(pBytes, m_layout.nNameWidth, m_pszPrefix, m_nLength))
                    return 1;
                m_nFound = nIndex;
                return 0;
            }
            const BankFileLayout& m_layout;
            const char* m_pszPrefix;
            std::size_t m_nLength;
            const unsigned char* m_pLast = nullptr;
            int m_nFound = -1;
        } match(*m_pLayout, pszPrefix, nPrefixLength);
        const int nSize = m_pLayout->nRecordSize;
        int nEnd = 0;
        const unsigned char* pShort = nullptr;
        std::size_t nShort = 0;
        const int nWalked = Walk(0, match, nEnd, pShort, nShort);
        m_nReadableAt = -1;
        const off_t nOffset = GetDataOffset();
        if (!nWalked)
        {
            // The record the file cuts short: the record object holds what could be read.
            if (pShort == nullptr || !MakeRecordFrom(pShort, nShort))
                return 0;
            m_nPendingAt =
                RecordPosition(static_cast<int>(nOffset), nEnd, nSize) + static_cast<off_t>(nShort);
            return 0;
        }
        if (match.m_pLast == nullptr ||
            !MakeRecordFrom(match.m_pLast, static_cast<std::size_t>(nSize)))
            return 0;
        if (match.m_nFound < 0)
        {
            m_nPendingAt = RecordPosition(static_cast<int>(nOffset), m_nCount, nSize);
            return 0;
        }
        m_nPendingAt = RecordPosition(static_cast<int>(nOffset), match.m_nFound, nSize);
        return 1;
    }
    for (int i = 0; i < m_nCount; ++i)
    {
        if (!Seek(i))
            return 0;
        const off_t nStart = m_nReadableAt >= 0 ? m_nReadableAt : ftello(m_pFile);
        if (!ReadRecord(m_pFile))
            return 0;
        char szName[kNameBufferSize] = {};
        m_pRecord->GetName(szName);
        if (std::strncmp(szName, pszPrefix, nPrefixLength) == 0)
            return nStart >= 0 && PositionStream(nStart, true) ? 1 : 0;
    }
    return 0;
}

CArrangementRecord* CArrangementFile::GetRecord()
{
    return m_pRecord;
}

std::FILE* CArrangementFile::GetHandle()
{
    m_nAheadNext = -1;
    if (m_pFile != nullptr && m_nPendingAt >= 0)
        PositionStream(m_nPendingAt);
    return m_pFile;
}

int CArrangementFile::ScanRecords(int nFirst, CRecordScan& scan, int& nEnd)
{
    const unsigned char* pShort = nullptr;
    std::size_t nShort = 0;
    return Walk(nFirst, scan, nEnd, pShort, nShort);
}

int CArrangementFile::Walk(int nFirst, CRecordScan& scan, int& nEnd, const unsigned char*& pShort,
                           std::size_t& nShort)
{
    nEnd = nFirst;
    pShort = nullptr;
    nShort = 0;
    if (m_pFile == nullptr || nFirst < 0)
        return 0;
    const int nCount = GetCount();
    if (nFirst >= nCount)
        return 1;
    const int nOffset = GetDataOffset();
    if (nOffset < 0)
        return 0;
    // A bank file class of no layout learns the record size as Seek does, from a record object.
    if (m_pLayout == nullptr && m_pRecord == nullptr && !Seek(0))
        return 0;
    const int nSize = m_pLayout != nullptr ? m_pLayout->nRecordSize : m_nRecordSize;
    if (nSize <= 0)
        return 0;
    const std::size_t nRecordSize = static_cast<std::size_t>(nSize);
    const std::size_t nPerBlock = std::max<std::size_t>(1, kScanBlockSize / nRecordSize);
    const std::size_t nLeft = static_cast<std::size_t>(nCount - nFirst);
    unsigned char* pBuffer = ScanBuffer(std::min(nPerBlock, nLeft) * nRecordSize);
    if (pBuffer == nullptr)
        return 0;
    for (int i = nFirst; i < nCount;)
    {
        const std::size_t nWant = std::min(nPerBlock, static_cast<std::size_t>(nCount - i));
        const std::size_t nLength = nWant * nRecordSize;
        const std::size_t nGot = ReadAt(pBuffer, nLength, RecordPosition(nOffset, i, nSize));
        const std::size_t nWhole = nGot / nRecordSize;
        int nTaken = 0;
        if (nWhole > 0 && !scan.OnRecords(i, pBuffer, static_cast<int>(nWhole), nSize, nTaken))
        {
            nEnd = i + nTaken;
            return 1;
        }
        i += static_cast<int>(nWhole);
        nEnd = i;
        if (nGot < nLength)
        {
            pShort = pBuffer + nWhole * nRecordSize;
            nShort = nGot - nWhole * nRecordSize;
            return 0;
        }
    }
    return 1;
}

std::size_t CArrangementFile::ReadAt(unsigned char* pBytes, std::size_t nLength, off_t nAt)
{
    const int nFd = ::fileno(m_pFile);
    std::size_t nDone = 0;
    while (nDone < nLength)
    {
        const ssize_t nRead =
            ::pread(nFd, pBytes + nDone, nLength - nDone, nAt + static_cast<off_t>(nDone));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        nDone += static_cast<std::size_t>(nRead);
    }
    return nDone;
}

int CArrangementFile::MakeRecordFrom(const unsigned char* pBytes, std::size_t nLength)
{
    if (m_pLayout == nullptr)
        return 0;
    CArrangementRecord* pRecord =
        m_pRecord != nullptr ? m_pLayout->pfnRemakeRecord(m_pRecord) : m_pLayout->pfnNewRecord();
    if (pRecord != m_pRecord)
    {
        delete m_pRecord;
        m_nRecordSize = pRecord != nullptr ? pRecord->Size() : 0;
    }
    m_pRecord = pRecord;
    if (m_pRecord == nullptr)
        return 0;
    if (pBytes != nullptr && nLength > 0)
    {
        const std::span<unsigned char> abRecord = m_pLayout->pfnBytes(*m_pRecord);
        std::memcpy(abRecord.data(), pBytes, std::min(nLength, abRecord.size()));
    }
    return 1;
}

unsigned char* CArrangementFile::ScanBuffer(std::size_t nSize)
{
    if (nSize > m_nScanBufferSize)
    {
        delete[] m_pScanBuffer;
        m_pScanBuffer = new (std::nothrow) unsigned char[nSize];
        m_nScanBufferSize = m_pScanBuffer != nullptr ? nSize : 0;
    }
    return m_pScanBuffer;
}

int CArrangementFile::ReadBankHeader(unsigned char (&abHeader)[kBankHeaderSize])
{
    if (m_pFile == nullptr)
        return 0;
    // The header and the records after it in one positioned read, which leaves the stream at
    // the start; Loads of one record after another are then taken from what was read.
    FillAhead(0);
    std::size_t nHave = std::min<std::size_t>(m_nAheadLength, kBankHeaderSize);
    std::memcpy(abHeader, m_pAhead != nullptr ? m_pAhead : abHeader, nHave);
    if (nHave < kBankHeaderSize)
        nHave += ReadAt(abHeader + nHave, kBankHeaderSize - nHave, static_cast<off_t>(nHave));
    if (nHave < kBankHeaderSize)
        return 0;
    m_nPendingAt = kBankHeaderSize;
    m_nAheadNext = m_nAheadLength >= kBankHeaderSize ? kBankHeaderSize : -1;
    return std::memcmp(abHeader, kMagic, kMagicSize) == 0 && abHeader[kFileTypeAt] == kBankFileType
               ? 1
               : 0;
}

int CArrangementFile::ReplaceAndRead(CArrangementRecord* pRecord, std::FILE* pFile)
{
    m_nAheadNext = -1;
    // A record object made in the storage of the current one has destroyed it already.
    if (pRecord != m_pRecord)
    {
        delete m_pRecord;
        m_nRecordSize = pRecord != nullptr ? pRecord->Size() : 0;
    }
    m_pRecord = pRecord;
    if (m_pRecord == nullptr)
        return 0;
    if (pFile == m_pFile && pFile != nullptr && m_nPendingAt >= 0)
    {
        // The stream was left behind by a positioned read: read where the bank stands.
        const std::span<unsigned char> abRecord = RecordBytes(*m_pRecord);
        if (!abRecord.empty() && abRecord.size() == static_cast<std::size_t>(m_nRecordSize))
        {
            const std::size_t nRead = ReadAt(abRecord.data(), abRecord.size(), m_nPendingAt);
            m_nPendingAt += static_cast<off_t>(nRead);
            m_nReadableAt = -1;
            return nRead == abRecord.size() ? 1 : 0;
        }
        PositionStream(m_nPendingAt);
    }
    const off_t nFrom = pFile == m_pFile ? m_nReadableAt : -1;
    const int nRead = m_pRecord->Read(pFile);
    if (pFile == m_pFile)
        m_nReadableAt = nRead && nFrom >= 0 ? nFrom + m_nRecordSize : -1;
    return nRead;
}

CLayoutArrangementFile::CLayoutArrangementFile(const BankFileLayout& layout)
    : m_layout(layout), m_nDataOffset(-1)
{
    SetLayout(&m_layout);
}

CLayoutArrangementFile::~CLayoutArrangementFile() = default;

int CLayoutArrangementFile::Open(const char* pszPath)
{
    if (!CArrangementFile::Open(pszPath))
        return 0;
    unsigned char abHeader[kBankHeaderSize];
    if (!ReadBankHeader(abHeader))
        return 0;
    m_nDataOffset = tavrel::bytes::ReadS32(abHeader, m_layout.nDataOffsetAt);
    if (m_layout.nCountWidth == 1)
        m_nCount = static_cast<int>(tavrel::bytes::ReadU8(abHeader, m_layout.nCountAt));
    else
        m_nCount = tavrel::bytes::ReadS32(abHeader, m_layout.nCountAt) / m_layout.nCountDivisor;
    return 1;
}

int CLayoutArrangementFile::GetDataOffset()
{
    return m_nDataOffset;
}

int CLayoutArrangementFile::ReadRecord(std::FILE* pFile)
{
    // The current record object, if any, is of the layout's class: only this function makes one.
    return ReplaceAndRead(m_pRecord != nullptr ? m_layout.pfnRemakeRecord(m_pRecord)
                                               : m_layout.pfnNewRecord(),
                          pFile);
}

CArrangementFile164::CArrangementFile164() : CLayoutArrangementFile(kBankFile164) {}

CArrangementFile164::~CArrangementFile164() = default;

CArrangementFile131::CArrangementFile131() : CLayoutArrangementFile(kBankFile131) {}

CArrangementFile131::~CArrangementFile131() = default;
