// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bank_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavrel::test
{

// Creates the folder at once, so a constructed object has a directory to work in. An unset or
// empty TMPDIR falls back to /tmp.
TempDir::TempDir()
{
    const char* pszBase = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/tavrel-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // copy of the template. The finished path is then read back from the same buffer.
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
    {
        std::perror("mkdtemp");
        std::abort();
    }
    m_strRoot = buffer.data();
}

TempDir::~TempDir()
{
    // Failures go into an error code because an exception must not leave a destructor. Each entry
    // gets its permissions before the iterator advances, so a locked subfolder is opened up before
    // the walk descends into it.
    std::error_code error;
    // Restore write permission that a test may have taken away, so that removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_strRoot, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    std::filesystem::permissions(m_strRoot, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_strRoot, error);
}

std::string TempDir::Path(const std::string& strName) const
{
    return m_strRoot + "/" + strName;
}

Bytes ReadFile(const std::string& strPath)
{
    // One block read: long test sequences compare whole files after every step.
    std::ifstream in(strPath, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // The stream was opened at its end, so the position is the file size. An empty file and a
    // failed tellg (-1) both give an empty vector, the same result as a missing file.
    const std::streamoff nSize = in.tellg();
    if (nSize <= 0)
        return {};
    Bytes bytes(static_cast<std::size_t>(nSize));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(nSize));
    // Keeps only the bytes really read, should the read come up short.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Replaces any existing content. If the open fails, the stream is already in a failed state, the
// write does nothing and the result is false.
bool WriteFile(const std::string& strPath, const Bytes& bytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

namespace
{

// Stores the value least significant byte first: 320 (0x140) becomes 40 01 00 00. Going through
// unsigned keeps the shifts well defined for negative values, so -1 becomes FF FF FF FF. The
// caller must leave four bytes of room at nAt.
void PutS32(Bytes& bytes, std::size_t nAt, std::int32_t nValue)
{
    const auto uValue = static_cast<std::uint32_t>(nValue);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[nAt + i] = static_cast<unsigned char>((uValue >> (8 * i)) & 0xFFu);
}

} // namespace

BankBuilder::BankBuilder(int nLayout)
    : m_nLayout(oracle::RecordMapOf(nLayout).nLayout),
      m_cModelCode(nLayout == 131 ? oracle::kModelCode131 : oracle::kModelCode164)
{
}

BankBuilder& BankBuilder::Magic(const std::string& strMagic)
{
    m_strMagic = strMagic;
    return *this;
}

BankBuilder& BankBuilder::ModelCode(unsigned char cCode)
{
    m_cModelCode = cCode;
    return *this;
}

BankBuilder& BankBuilder::FileType(unsigned char nType)
{
    m_nFileType = nType;
    return *this;
}

BankBuilder& BankBuilder::SubType(unsigned char nSubType)
{
    m_nSubType = nSubType;
    return *this;
}

BankBuilder& BankBuilder::DataOffset(std::int32_t nOffset)
{
    m_nDataOffset = nOffset;
    return *this;
}

// The separate flag lets an explicit count of 0 differ from no override, which makes Build use the
// number of records.
BankBuilder& BankBuilder::Count(int nCount)
{
    m_bCountSet = true;
    m_nCount = nCount;
    return *this;
}

// Takes precedence over Count where the count field is four bytes wide; Build ignores it for a
// one-byte field.
BankBuilder& BankBuilder::CountValue131(std::int32_t nValue)
{
    m_bCountValueSet = true;
    m_nCountValue = nValue;
    return *this;
}

// Only queued here; Build applies the entries in call order, so the last value given for an offset
// wins.
BankBuilder& BankBuilder::HeaderByte(int nOffset, unsigned char nValue)
{
    m_headerBytes.emplace_back(nOffset, nValue);
    return *this;
}

// The name goes at the start of the record. One that fills the whole field has no terminating NUL.
BankBuilder& BankBuilder::AddRecord(const std::string& strName)
{
    Bytes record(static_cast<std::size_t>(RecordSize()), 0);
    std::memcpy(record.data(), strName.data(),
                std::min(strName.size(), static_cast<std::size_t>(NameWidth())));
    m_records.push_back(std::move(record));
    return *this;
}

BankBuilder& BankBuilder::AddRecordBytes(const Bytes& record)
{
    Bytes copy = record;
    copy.resize(static_cast<std::size_t>(RecordSize()), 0);
    m_records.push_back(std::move(copy));
    return *this;
}

// The record must already have been added: at() throws std::out_of_range for a bad record index or
// offset, negative ones included.
BankBuilder& BankBuilder::RecordByte(int nRecord, int nOffset, unsigned char nValue)
{
    m_records.at(static_cast<std::size_t>(nRecord)).at(static_cast<std::size_t>(nOffset)) = nValue;
    return *this;
}

BankBuilder& BankBuilder::TruncateTo(std::size_t nLength)
{
    m_bTruncate = true;
    m_nTruncateTo = nLength;
    return *this;
}

// Counts from the stored data offset in 64 bits. This matches where Build places records only
// while that offset is within the range Build honours.
std::int64_t BankBuilder::RecordOffset(int nRecord) const
{
    return static_cast<std::int64_t>(m_nDataOffset) +
           static_cast<std::int64_t>(nRecord) * RecordSize();
}

Bytes BankBuilder::Build() const
{
    // Records start at the data offset when it lies past the header and within reach; a
    // negative or huge offset (a test of positions) gets them right after the header.
    constexpr std::int32_t kFarthestPadding = 1 << 20;
    // An offset of 48 yields 16 zero bytes between a 32-byte header and the first record. An
    // offset of -1 puts the records at 32, though the header field still says -1.
    const std::size_t nRecordsAt =
        m_nDataOffset >= oracle::kBankHeaderSize && m_nDataOffset <= kFarthestPadding
            ? static_cast<std::size_t>(m_nDataOffset)
            : static_cast<std::size_t>(oracle::kBankHeaderSize);
    Bytes bytes(nRecordsAt, 0);
    for (std::size_t i = 0; i < oracle::kMagicSize && i < m_strMagic.size(); ++i)
        bytes[i] = static_cast<unsigned char>(m_strMagic[i]);
    bytes[oracle::kModelCodeAt] = m_cModelCode;
    bytes[oracle::kFileTypeAt] = m_nFileType;
    bytes[oracle::kSubTypeAt] = m_nSubType;
    const int nCount = m_bCountSet ? m_nCount : static_cast<int>(m_records.size());
    const oracle::BankHeaderMap& map = oracle::BankHeaderMapOf(m_nLayout);
    // A one-byte field keeps the low eight bits, so 300 is stored as 44. The wide field holds the
    // count times the layout's factor: three records at factor ten give 30.
    if (map.nCountWidth == 1)
        bytes[static_cast<std::size_t>(map.nCountAt)] = static_cast<unsigned char>(nCount & 0xFF);
    else
        PutS32(bytes, static_cast<std::size_t>(map.nCountAt),
               m_bCountValueSet ? m_nCountValue : nCount * map.nCountFactor);
    PutS32(bytes, static_cast<std::size_t>(map.nDataOffsetAt), m_nDataOffset);
    // Runs after the regular fields so that these bytes override them. An offset past the current
    // end grows the buffer, and the records then follow the new end.
    for (const auto& [nOffset, nValue] : m_headerBytes)
    {
        if (static_cast<std::size_t>(nOffset) >= bytes.size())
            bytes.resize(static_cast<std::size_t>(nOffset) + 1, 0);
        bytes[static_cast<std::size_t>(nOffset)] = nValue;
    }
    for (const Bytes& record : m_records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    // Without the size check, resize would lengthen a short file with zeros instead of leaving it
    // alone.
    if (m_bTruncate && m_nTruncateTo < bytes.size())
        bytes.resize(m_nTruncateTo);
    return bytes;
}

std::string BankBuilder::WriteTo(const TempDir& dir, const std::string& strName) const
{
    const std::string strPath = dir.Path(strName);
    if (!WriteFile(strPath, Build()))
    {
        std::perror(strPath.c_str());
        std::abort();
    }
    return strPath;
}

BankBuilder NamedBank(int nLayout, int nRecords)
{
    BankBuilder builder(nLayout);
    for (int i = 0; i < nRecords; ++i)
    {
        builder.AddRecord("Rec" + std::to_string(i));
        // Record 5 ends in 0xA5. The cast wraps after 0xFF, so record 96 gets 0x00 and markers
        // repeat every 256 records.
        builder.RecordByte(i, builder.RecordSize() - 1, static_cast<unsigned char>(0xA0 + i));
    }
    return builder;
}

// A magic shorter than its field leaves zeros behind it, and a longer one is cut.
Bytes KorgHeader(unsigned char cModelCode, unsigned char nFileType, unsigned char nSubType,
                 const std::string& strMagic, std::size_t nExtra)
{
    Bytes bytes(static_cast<std::size_t>(oracle::kKorgHeaderSize) + nExtra, 0);
    for (std::size_t i = 0; i < oracle::kMagicSize && i < strMagic.size(); ++i)
        bytes[i] = static_cast<unsigned char>(strMagic[i]);
    bytes[oracle::kModelCodeAt] = cModelCode;
    bytes[oracle::kFileTypeAt] = nFileType;
    bytes[oracle::kSubTypeAt] = nSubType;
    return bytes;
}

} // namespace tavrel::test
