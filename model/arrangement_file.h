// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class CArrangementRecord;
class CKorgFileSet;
struct BankFileLayout;

// An open file stream that a slot of the registry and a bank file object may hold together:
// the registry hands the stream on which it identified an arrangement bank to the bank file
// object it makes for it (CKorgFileSet::CreateArrangementFile), so that the bank reads and
// writes the very file whose header was identified, through the one descriptor. The last
// holder closes it.
class CSharedFile
{
public:
    // Opens pszPath as std::fopen does with pszMode. Null when it cannot be opened (errno as
    // fopen left it) or there is no memory for it.
    static std::shared_ptr<CSharedFile> Open(const char* pszPath, const char* pszMode);

    // Holds no file; Open makes the ones in use.
    CSharedFile();
    // Closes the stream, then frees its buffer.
    ~CSharedFile();
    CSharedFile(const CSharedFile&) = delete;
    CSharedFile& operator=(const CSharedFile&) = delete;

    // The stream; null in an object Open did not make.
    std::FILE* Stream() const { return m_pFile; }
    // Makes pBuffer (nSize bytes, owned from now on) the stream's buffer; it is freed after
    // the stream is closed. Only before the stream's first operation. 0 when the stream
    // refused it (the stream keeps the library's own buffer).
    int SetBuffer(char* pBuffer, std::size_t nSize);

    // The path it was opened by, as the registry gave it; empty when not given.
    const std::string& Path() const { return m_strPath; }
    void SetPath(const char* pszPath) { m_strPath = pszPath; }
    // Gives the stream to one bank file object: 1 the first time, on a writable stream no
    // operation has used; 0 after that.
    int Adopt();

private:
    std::FILE* m_pFile;
    char* m_pBuffer;
    bool m_bWritable;
    bool m_bAdopted;
    std::string m_strPath;
};

// Receives the records of a bank scan (CArrangementFile::ScanRecords) one at a time.
class CRecordScan
{
public:
    virtual ~CRecordScan() = default;
    // pBytes: the nSize bytes of record nIndex as stored, valid only during the call. 1 to go
    // on with the next record, 0 to stop the scan.
    virtual int OnRecord(int nIndex, const unsigned char* pBytes, int nSize) = 0;
    // Records nFirst to nFirst + nRecords - 1, nSize bytes each, one after another at pBytes
    // (valid only during the call); nTaken: how many of them were taken. By default each goes
    // to OnRecord in turn. 1 to go on with the next block, 0 to stop the scan.
    virtual int OnRecords(int nFirst, const unsigned char* pBytes, int nRecords, int nSize,
                          int& nTaken);
};

// An arrangement bank: a KORG file of type 3 holding fixed-size records behind a 32-byte bank
// header. The object owns its read-write handle and the one current record object, which every
// read replaces. A new object is closed: no handle, no record, count 0, data offset -1.
class CArrangementFile
{
public:
    static constexpr int kBankHeaderSize = tavrel::format::kBankHeaderSize;
    // The bank stream's buffer: a bank of 255 records of layout 164 is read in one call.
    static constexpr int kStreamBufferSize = 64 * 1024;
    // A scan reads at most this many bytes at a time (whole records).
    static constexpr int kScanBlockSize = 256 * 1024;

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
    // On the path the registry identified the bank by, the first Open reads the file the
    // registry identified: it takes the registry's read-write stream (no second open), or, when
    // that cannot be had (the registry could only read the file, or another bank file object
    // took it), opens the path and gives 0 as for a refused header if the path now names
    // another file.
    virtual int Open(const char* pszPath);
    // Count 0, handle closed. The record object and data offset stay. Always 1.
    virtual int Close();
    // Record count from the bank header; 0 when closed. Layout 131 can give a negative count.
    virtual int GetCount();
    // Reads record nIndex into a new record object. 0 when Seek fails or the read comes short
    // (then the partly read object is current). Records loaded in order from the first on
    // come from the block the open read (and the next block, one read each, when they reach
    // its end), as from a stream's buffer; a record that follows the last one read through the
    // stream comes from the stream's buffer; any other is one positioned read from the file as
    // it is now. All of these leave the stream where it was (see GetHandle).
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
    // The records are read in blocks, as ScanRecords reads them, and compared where they lie;
    // only the last record looked at (the match, or where the search stopped) is made a record
    // object, with the bytes a record-by-record search would have left in it.
    virtual int Find(const char* pszPrefix);
    // File offset of record 0, or -1 until a successful Open.
    virtual int GetDataOffset() = 0;
    // Replaces the record object with a new one of the layout read from pFile's position; the
    // new one takes the storage of the one it replaces, so its address stays the same.
    // 1 only when the whole record was read.
    virtual int ReadRecord(std::FILE* pFile) = 0;

    // Hands records nFirst, nFirst + 1, ... up to the header's count to scan, in order, read
    // from the file as it is now in blocks of up to kScanBlockSize bytes, one positioned read
    // each; neither the record object nor the stream's position changes. 1 when every record
    // was handed over or scan stopped the walk; 0 when the bank is not open, nFirst < 0, the
    // data offset is negative (with records to read) or a record could not be read whole (the
    // file ends before it, or a read error). nEnd: the index of the first record not handed
    // over (the count, or nFirst when there is nothing to hand over).
    int ScanRecords(int nFirst, CRecordScan& scan, int& nEnd);

    // The current record object, owned by the bank file; valid until the next read or
    // destruction. Null before the first read.
    CArrangementRecord* GetRecord();
    // The bank's own read-write stream, or null when closed; owned by the bank file. For the
    // bank writer, which locks, checks and reads the file through its descriptor. Load, Find
    // and LoadByName read with positioned reads that leave the stream where it was; the stream
    // is moved to where they leave the bank's position when it is asked for here.
    std::FILE* GetHandle();

protected:
    // Reads and checks the 32-byte bank header into abHeader. 0 when it is short, the magic is
    // not "KORG" or the file type is not 3.
    int ReadBankHeader(unsigned char (&abHeader)[kBankHeaderSize]);
    // Replaces the record object with pRecord (which may be null) and reads it from pFile.
    // pRecord may be the current record object's address when it was made in its storage
    // after destroying it.
    int ReplaceAndRead(CArrangementRecord* pRecord, std::FILE* pFile);
    // The layout's table, for the operations that read records without a record object; null
    // in a bank file class of no layout, which then reads record by record.
    void SetLayout(const BankFileLayout* pLayout);

    std::FILE* m_pFile;
    CArrangementRecord* m_pRecord;
    int m_nCount;

private:
    // Positions the stream at nAt, or leaves it when a read may follow there without it. A real
    // positioning drops what the buffer holds ahead, so that the next read comes from the file
    // as it is now, unless bKeepBuffer (a return to a record just read).
    int PositionStream(off_t nAt, bool bKeepBuffer = false);

    // Where the stream stands when the next read may follow without a positioning: after
    // opening, after a positioning, and after a full record read that followed one. -1 after
    // a write, a short read, an error, or a read this object could not follow; the next access
    // then positions the stream for real.
    off_t m_nReadableAt;
    // The record object's Size, taken when a record object is made in new storage (one made in
    // the storage of the last is of the same class); 0 while there is none.
    int m_nRecordSize;

    // Reads nLength bytes at nAt with pread; gives how many came (short at the file's end or
    // on an error).
    std::size_t ReadAt(unsigned char* pBytes, std::size_t nLength, off_t nAt);
    // Makes a fresh record object of the layout (in the current one's storage) holding the
    // nLength bytes at pBytes and zeros after them; 0 when none can be made.
    int MakeRecordFrom(const unsigned char* pBytes, std::size_t nLength);
    // ScanRecords, giving also the bytes of the record the file cut short (pShort, nShort
    // bytes, in the scan buffer until the next scan) when it gives 0 for a short read.
    int Walk(int nFirst, CRecordScan& scan, int& nEnd, const unsigned char*& pShort,
             std::size_t& nShort);
    // The scan buffer, kept for the next scan; grown as needed.
    unsigned char* ScanBuffer(std::size_t nSize);
    // Load of the record at nAt (nSize bytes) from what was read ahead, reading the next block
    // when the run has come to its end; 0 when it is not there whole (nothing changed but the
    // run's end).
    int LoadAhead(off_t nAt, int nSize);
    // Reads up to kStreamBufferSize bytes at nAt ahead, with one positioned read.
    void FillAhead(off_t nAt);

    // Bytes read ahead of the stream by one positioned read: at open, the bank header and the
    // records after it. A Load of the record that follows the last one read from there (a run,
    // from the first record on) takes it from there, as a stream would from its buffer; any
    // other operation ends the run, so that a record read out of order comes from the file as
    // it is now. Null until the first open.
    unsigned char* m_pAhead;
    off_t m_nAheadAt;
    std::size_t m_nAheadLength;
    // Where the record the run gives next starts; -1 when there is no run.
    off_t m_nAheadNext;

    // The stream m_pFile belongs to, which the registry's slot may hold too.
    std::shared_ptr<CSharedFile> m_pShared;
    // The registry's stream of the bank it made this object for, until the first Open.
    std::shared_ptr<CSharedFile> m_pOffered;
    friend class CKorgFileSet;

    const BankFileLayout* m_pLayout;
    // Where the bank's position is when a positioned read left the stream elsewhere; -1 when
    // the stream itself stands where the bank's operations left it.
    off_t m_nPendingAt;
    unsigned char* m_pScanBuffer;
    std::size_t m_nScanBufferSize;
};

// Where a layout's bank header keeps its fields and which record class it holds (declared
// above); the tables are defined in arrangement_file.cpp.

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
