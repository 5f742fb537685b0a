#include "model/arrangement_file.h"

#include "model/arrangement_record.h"
#include "model/byte_fields.h"
#include "model/korg_file_set.h"

#include <sys/types.h>

#include <cstring>
#include <new>

namespace
{

// Bank header, both layouts: the KORG file header's magic and file type.
using namespace tavrel::korg_header;

// Bank header, layout 164.
constexpr int k164DataOffsetAt = 16;
constexpr int k164CountAt = 23;

// Bank header, layout 131.
constexpr int k131CountValueAt = 20;
constexpr int k131CountDivisor = 10;
constexpr int k131DataOffsetAt = 24;

constexpr int kNameBufferSize = 20;

// Record positions are computed in 64 bits: a data offset near 2^31 plus index x size would
// overflow an int.
off_t RecordPosition(int nDataOffset, int nIndex, int nRecordSize)
{
    return static_cast<off_t>(nDataOffset) + static_cast<off_t>(nIndex) * nRecordSize;
}

} // namespace

CArrangementFile::CArrangementFile() : m_pFile(nullptr), m_pRecord(nullptr), m_nCount(0) {}

CArrangementFile::~CArrangementFile()
{
    Close();
    delete m_pRecord;
}

int CArrangementFile::Open(const char* pszPath)
{
    if (pszPath == nullptr)
        return 0;
    m_pFile = std::fopen(pszPath, "rb+");
    if (m_pFile == nullptr)
    {
        Close();
        return 0;
    }
    return 1;
}

int CArrangementFile::Close()
{
    m_nCount = 0;
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    return 1;
}

int CArrangementFile::GetCount()
{
    return m_nCount;
}

int CArrangementFile::Load(int nIndex)
{
    if (!Seek(nIndex))
        return 0;
    return ReadRecord(m_pFile);
}

int CArrangementFile::LoadByName(const char* pszPrefix)
{
    if (!Find(pszPrefix))
        return 0;
    return ReadRecord(m_pFile);
}

int CArrangementFile::Store(int nIndex)
{
    if (m_pRecord == nullptr)
        return 0;
    if (!Seek(nIndex))
        return 0;
    const int nWritten = m_pRecord->Write(m_pFile);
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
    if (m_pRecord == nullptr)
    {
        // Only a record object knows the record size: read record 0 to make one.
        if (fseeko(m_pFile, nOffset, SEEK_SET) == 0)
            ReadRecord(m_pFile);
    }
    if (m_pRecord == nullptr)
        return 0;
    return fseeko(m_pFile, RecordPosition(nOffset, nIndex, m_pRecord->Size()), SEEK_SET) == 0 ? 1
                                                                                               : 0;
}

int CArrangementFile::Find(const char* pszPrefix)
{
    if (pszPrefix == nullptr)
        return 0;
    const std::size_t nPrefixLength = std::strlen(pszPrefix);
    for (int i = 0; i < m_nCount; ++i)
    {
        if (!Seek(i))
            return 0;
        const off_t nStart = ftello(m_pFile);
        if (!ReadRecord(m_pFile))
            return 0;
        char szName[kNameBufferSize] = {};
        m_pRecord->GetName(szName);
        if (std::strncmp(szName, pszPrefix, nPrefixLength) == 0)
            return nStart >= 0 && fseeko(m_pFile, nStart, SEEK_SET) == 0 ? 1 : 0;
    }
    return 0;
}

CArrangementRecord* CArrangementFile::GetRecord()
{
    return m_pRecord;
}

std::FILE* CArrangementFile::GetHandle()
{
    return m_pFile;
}

int CArrangementFile::ReadBankHeader(unsigned char (&abHeader)[kBankHeaderSize])
{
    if (m_pFile == nullptr || fseeko(m_pFile, 0, SEEK_SET) != 0)
        return 0;
    if (std::fread(abHeader, 1, kBankHeaderSize, m_pFile) != kBankHeaderSize)
        return 0;
    return std::memcmp(abHeader, kMagic, kMagicSize) == 0 && abHeader[kFileTypeAt] == kBankFileType
               ? 1
               : 0;
}

int CArrangementFile::ReplaceAndRead(CArrangementRecord* pRecord, std::FILE* pFile)
{
    delete m_pRecord;
    m_pRecord = pRecord;
    if (m_pRecord == nullptr)
        return 0;
    return m_pRecord->Read(pFile);
}

CArrangementFile164::CArrangementFile164() : m_nDataOffset(-1) {}

CArrangementFile164::~CArrangementFile164() = default;

int CArrangementFile164::Open(const char* pszPath)
{
    if (!CArrangementFile::Open(pszPath))
        return 0;
    unsigned char abHeader[kBankHeaderSize];
    if (!ReadBankHeader(abHeader))
        return 0;
    m_nDataOffset = tavrel::bytes::ReadS32(abHeader, k164DataOffsetAt);
    m_nCount = static_cast<int>(tavrel::bytes::ReadU8(abHeader, k164CountAt));
    return 1;
}

int CArrangementFile164::GetDataOffset()
{
    return m_nDataOffset;
}

int CArrangementFile164::ReadRecord(std::FILE* pFile)
{
    return ReplaceAndRead(new (std::nothrow) CArrangementRecord164, pFile);
}

CArrangementFile131::CArrangementFile131() : m_nDataOffset(-1) {}

CArrangementFile131::~CArrangementFile131() = default;

int CArrangementFile131::Open(const char* pszPath)
{
    if (!CArrangementFile::Open(pszPath))
        return 0;
    unsigned char abHeader[kBankHeaderSize];
    if (!ReadBankHeader(abHeader))
        return 0;
    m_nDataOffset = tavrel::bytes::ReadS32(abHeader, k131DataOffsetAt);
    // The count field holds ten times the count; the division truncates toward zero.
    m_nCount = tavrel::bytes::ReadS32(abHeader, k131CountValueAt) / k131CountDivisor;
    return 1;
}

int CArrangementFile131::GetDataOffset()
{
    return m_nDataOffset;
}

int CArrangementFile131::ReadRecord(std::FILE* pFile)
{
    return ReplaceAndRead(new (std::nothrow) CArrangementRecord131, pFile);
}
