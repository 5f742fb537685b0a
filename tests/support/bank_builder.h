// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/bank_map.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test
{

using Bytes = std::vector<unsigned char>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Root() const { return m_strRoot; }
    // Root() + "/" + strName; nothing is created.
    std::string Path(const std::string& strName) const;

private:
    std::string m_strRoot;
};

// The nSize bytes of file from nAt on.
inline Bytes Slice(const Bytes& file, std::int64_t nAt, int nSize)
{
    return Bytes(file.begin() + nAt, file.begin() + nAt + nSize);
}

// file with the bytes at nAt replaced by record.
inline Bytes With(Bytes file, std::int64_t nAt, const Bytes& record)
{
    std::copy(record.begin(), record.end(), file.begin() + nAt);
    return file;
}

// Whole-file helpers. ReadFile gives an empty vector for a missing file.
Bytes ReadFile(const std::string& strPath);
bool WriteFile(const std::string& strPath, const Bytes& bytes);

// Builds a synthetic arrangement bank of either layout. By default: magic "KORG", the layout's
// usual model code ('I' for 164, '9' for 131), file type 3, data offset 32, a count equal to
// the records added, records zero-filled but for their names. Every header field can be
// overridden to make malformed banks.
class BankBuilder
{
public:
    // nLayout is 164 or 131.
    explicit BankBuilder(int nLayout);

    int RecordSize() const { return oracle::RecordMapOf(m_nLayout).nSize; }
    int NameWidth() const { return oracle::RecordMapOf(m_nLayout).nNameWidth; }

    BankBuilder& Magic(const std::string& strMagic);
    BankBuilder& ModelCode(unsigned char cCode);
    BankBuilder& FileType(unsigned char nType);
    BankBuilder& SubType(unsigned char nSubType);
    BankBuilder& DataOffset(std::int32_t nOffset);
    // The count written into the header (layout 131: stored as ten times the count).
    BankBuilder& Count(int nCount);
    // Layout 131: the raw 32-bit value at offset 20, which the bank divides by ten.
    BankBuilder& CountValue131(std::int32_t nValue);
    // Any header byte, applied last.
    BankBuilder& HeaderByte(int nOffset, unsigned char nValue);

    // Appends a record whose name field holds strName (cut to the field, NUL-padded).
    BankBuilder& AddRecord(const std::string& strName);
    // Appends a record given whole; it is cut or zero-padded to the record size.
    BankBuilder& AddRecordBytes(const Bytes& record);
    BankBuilder& RecordByte(int nRecord, int nOffset, unsigned char nValue);
    // Drops the file's tail so that it is nLength bytes long.
    BankBuilder& TruncateTo(std::size_t nLength);

    Bytes Build() const;
    // Writes Build() to dir/strName and gives the path.
    std::string WriteTo(const TempDir& dir, const std::string& strName) const;

    // Offset of record nRecord in the built file.
    std::int64_t RecordOffset(int nRecord) const;

private:
    int m_nLayout;
    std::string m_strMagic = "KORG";
    unsigned char m_cModelCode;
    unsigned char m_nFileType = oracle::kBankFileType;
    unsigned char m_nSubType = 0;
    std::int32_t m_nDataOffset = oracle::kBankHeaderSize;
    bool m_bCountSet = false;
    int m_nCount = 0;
    bool m_bCountValueSet = false;
    std::int32_t m_nCountValue = 0;
    std::vector<std::pair<int, unsigned char>> m_headerBytes;
    std::vector<Bytes> m_records;
    bool m_bTruncate = false;
    std::size_t m_nTruncateTo = 0;
};

// A bank of nRecords records named "Rec0", "Rec1", ...; the last byte of record i, which no
// operation interprets, holds 0xA0 + i, so that a stray write shows.
BankBuilder NamedBank(int nLayout, int nRecords);

// A file holding only a 16-byte KORG header (and nExtra zero bytes after it).
Bytes KorgHeader(unsigned char cModelCode, unsigned char nFileType, unsigned char nSubType = 0,
                 const std::string& strMagic = "KORG", std::size_t nExtra = 16);

} // namespace tavrel::test
