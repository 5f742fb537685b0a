// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <sys/types.h>

#include <cstdio>

class CArrangementRecord;

// An arrangement bank: a KORG file of type 3 holding fixed-size records behind a 32-byte bank
// header. The object owns its read-write handle and the one current record object, which every
// read replaces. A new object is closed: no handle, no record, count 0, data offset -1.
class CArrangementFile
{
public:
    static constexpr int kBankHeaderSize = tavrel::format::kBankHeaderSize;
    // The bank stream's buffer: a bank of 255 records of layout 164 is read in one call.
    static constexpr int kStreamBufferSize = 64 * 1024;

    CArrangementFile();
    // Closes the file as Close does and releases the record object.
    virtual ~CArrangementFile();
    CArrangementFile(const CArrangementFile&) = delete;
    CArrangementFile& operator=(const CArrangementFile&) = delete;

    // Opens pszPath for reading and writing ("rb+"), with a stream buffer of kStreamBufferSize
    // bytes of the object's own. The base version only opens the file;
    // each layout then reads its bank header. 1: opened and header accepted. 0: no path or the
    // file cannot be opened (the object stays closed), or the header was refused (the handle
    // stays open, count 0, data offset -1, until Close or destruction).
    virtual int Open(const char* pszPath);
    // Count 0, handle closed. The record object and data offset stay. Always 1.
    virtual int Close();
    // Record count from the bank header; 0 when closed. Layout 131 can give a negative count.
    virtual int GetCount();
    // Reads record nIndex into a new record object. 0 when Seek fails or the read comes short
    // (then the partly read object is current).
    virtual int Load(int nIndex);
    // Find, then reads the found record again into a fresh record object. 0 when nothing matched.
    virtual int LoadByName(const char* pszPrefix);
    // Writes the current record object as record nIndex and flushes it to the file. 0 when there
    // is no record object, Seek fails, or the write or the flush failed.
    virtual int Store(int nIndex);
    // Positions the file at record nIndex (0 <= nIndex < count). The first Seek reads record 0
    // to learn the record size. 0 leaves the position and record object as they were. When
    // the last operation on the stream was a full record read that ended at that very record,
    // the stream already stands there and is left as it is (a read may follow a read without
    // positioning); Store always positions for real before it writes.
    virtual int Seek(int nIndex);
    // Positions at the first record whose name begins with pszPrefix (byte for byte, case
    // matters); the record object then holds it. 0: no prefix, no match, or a failed read.
    virtual int Find(const char* pszPrefix);
    // File offset of record 0, or -1 until a successful Open.
    virtual int GetDataOffset() = 0;
    // Replaces the record object with a new one of the layout read from pFile's position; the
    // new one takes the storage of the one it replaces, so its address stays the same.
    // 1 only when the whole record was read.
    virtual int ReadRecord(std::FILE* pFile) = 0;

    // The current record object, owned by the bank file; valid until the next read or
    // destruction. Null before the first read.
    CArrangementRecord* GetRecord();
    // The bank's own read-write stream, or null when closed; owned by the bank file. For the
    // bank writer, which locks, checks and reads the file through its descriptor.
    std::FILE* GetHandle();

protected:
    // Reads and checks the 32-byte bank header into abHeader. 0 when it is short, the magic is
    // not "KORG" or the file type is not 3.
    int ReadBankHeader(unsigned char (&abHeader)[kBankHeaderSize]);
    // Replaces the record object with pRecord (which may be null) and reads it from pFile.
    // pRecord may be the current record object's address when it was made in its storage
    // after destroying it.
    int ReplaceAndRead(CArrangementRecord* pRecord, std::FILE* pFile);

    std::FILE* m_pFile;
    CArrangementRecord* m_pRecord;
    int m_nCount;

private:
    // Positions the stream at nAt, or leaves it when a read may follow there without it. A real
    // positioning drops what the buffer holds ahead, so that the next read comes from the file
    // as it is now, unless bKeepBuffer (a return to a record just read).
    int PositionStream(off_t nAt, bool bKeepBuffer = false);

    // The stream's buffer, owned; null when it could not be allocated (the stream then keeps
    // the library's own buffer).
    char* m_pStreamBuffer;
    // Where the stream stands when the next read may follow without a positioning: after
    // opening, after a positioning, and after a full record read that followed one. -1 after
    // a write, a short read, an error, or a read this object could not follow; the next access
    // then positions the stream for real.
    off_t m_nReadableAt;
    // The record object's Size, taken when a record object is made in new storage (one made in
    // the storage of the last is of the same class); 0 while there is none.
    int m_nRecordSize;
};

// Where a layout's bank header keeps its fields and which record class it holds; the tables
// are defined in arrangement_file.cpp.
struct BankFileLayout;

// The operations a bank file of one layout adds, written once over the layout's table: Open
// reads the data offset and the count from the layout's header fields, ReadRecord reads a
// record of the layout's class.
class CLayoutArrangementFile : public CArrangementFile
{
public:
    ~CLayoutArrangementFile() override;
    int Open(const char* pszPath) override;
    int GetDataOffset() override;
    int ReadRecord(std::FILE* pFile) override;

protected:
    explicit CLayoutArrangementFile(const BankFileLayout& layout);

private:
    const BankFileLayout& m_layout;
    int m_nDataOffset;
};

// Layout 164: data offset at header byte 16 (32 bits), count in byte 23.
class CArrangementFile164 : public CLayoutArrangementFile
{
public:
    CArrangementFile164();
    ~CArrangementFile164() override;
};

// Layout 131: count field at header byte 20 (32 bits, ten times the count), data offset at 24.
class CArrangementFile131 : public CLayoutArrangementFile
{
public:
    CArrangementFile131();
    ~CArrangementFile131() override;
};
