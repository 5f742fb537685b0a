// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_writer.h"
#include "model/korg_file_set.h"
#include "words/record_values.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CArrangementFile;
class CArrangementRecord;

namespace tavrel::image
{
class CImageBank;
class CImageJournal;
struct ImageError;
} // namespace tavrel::image

namespace tavrel::cli
{

// A record's words and the encoders are the shared library's.
using namespace tavrel::words;

// Exit statuses of tavrel-cli. With several files the worst (highest) one is returned.
constexpr int kStatusSuccess = 0;
constexpr int kStatusNoMatch = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusBadFile = 3;
constexpr int kStatusOutOfRange = 4;
constexpr int kStatusWriteFailed = 5;

// A refusal or failure that ends the work on one file, or on the whole command when strPath is
// empty. Reported as "tavrel-cli: PATH: reason".
struct CliError
{
    int nStatus;
    std::string strPath;
    std::string strReason;
};

// Prints the messages of one run on standard error and keeps its worst status.
class Outcome
{
public:
    void Report(const CliError& error);
    void Raise(int nStatus);
    int Status() const { return m_nStatus; }

private:
    int m_nStatus = kStatusSuccess;
};

// The exit status for a write the bank writer refused or that failed: 4 for an index out of
// range, 3 for a record that lies where it may not be written, 5 for the rest.
int WriteStatus(const WriteReport& report);

// A sound reference as people write it, in any case ("a22", "DR1"). Throws CliError (status 2)
// for a text that is not A11 to G88 or Dr1 to Dr58.
SoundRefValue ParseSoundReference(const std::string& strText);

// The system's text for an errno value.
std::string SystemReason(int nError);

// Refuses what is not a regular file before anything opens it: reading a folder gives no
// useful reason, and reading a pipe or a device could wait forever. Throws CliError (status 3).
void CheckRegularFile(const std::string& strPath);
// An instrument definition file named by --definitions: nullptr when strDefFile is empty, else
// its path, once it is known to be a regular file this user can read (CliError otherwise). The
// model reads it and says nothing when it cannot; this says why.
const char* CheckDefFile(const std::string& strDefFile);

// A new record object of layout 164 or 131, as the bank file would make it; never null.
std::unique_ptr<CArrangementRecord> MakeRecord(int nLayout);

// What the registry makes of a file, for `info`.
struct FileFacts
{
    bool bAccepted = false;   // the registry accepts it
    bool bKorgHeader = false; // it begins with a whole 16-byte header with the "KORG" magic
    unsigned char abHeader[CKorgFileSet::kHeaderSize] = {};
    int nLayout = 0;        // 164, 131 or 0
    std::string strRefusal; // why the registry refuses it, when it does
};

// Runs the registry on strPath, or on the bank "IMAGE::NAME" names inside a disk image. Throws
// CliError (status 3) when the file cannot be read at all.
FileFacts ExamineFile(const std::string& strPath);

// The exit status of an image operation that failed: 4 for a name that does not fit, 3 for an
// image or bank that cannot be read, 5 for a write that was refused or failed.
int ImageStatus(const tavrel::image::ImageError& error);

// The banks a read command works on: each path as given, except that a disk image (.img,
// .ima) stands for every bank it holds ("IMAGE::NAME", in its order on disk) and a folder for
// every image in it (sorted by name). An image or folder that cannot be read is reported to
// outcome and left out.
std::vector<std::string> ExpandBankPaths(const std::vector<std::string>& paths, Outcome& outcome);

class Bank;

// What tavrel-cli's history adds to every bank: the journal each write goes through (none when
// null), the words of the command's step, and what is done with a bank before it is read
// (the repair of writes a stopped program left).
struct WriteHooks
{
    IWriteJournal* pJournal = nullptr;
    std::string strStep;
    std::function<void(Bank&)> onOpen;
};
void SetWriteHooks(WriteHooks hooks);
// The hooks in force, for a write that goes round a bank object (a new bank made whole).
const WriteHooks& CurrentWriteHooks();

enum class BankAccess
{
    kRead,
    kWrite
};

// One arrangement bank opened the model's way: the registry recognises it and makes the bank
// file object of its layout, which opens it. A bank that may only be read and cannot be opened
// for writing is read through a private copy, so read-only banks can still be examined.
// "IMAGE::NAME" names a bank inside a disk image (unless a file of that whole name exists): it
// is read out into a private file, which the bank writer changes; Commit then rebuilds the
// image with it.
class Bank
{
public:
    // Throws CliError: status 3 when the file cannot be read or is not an arrangement bank,
    // status 5 when kWrite was asked and the file cannot be opened for writing.
    Bank(std::string strPath, BankAccess access);
    ~Bank();
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    const std::string& Path() const { return m_strPath; }
    // The file the bank is read from: Path(), or for a bank inside a disk image the private
    // file it was read out into.
    const std::string& FilePath() const { return m_strFilePath; }
    // 164 or 131.
    int Layout() const { return m_nLayout; }
    // Width of the name field in characters (16 or 10).
    int NameWidth() const { return m_nNameWidth; }
    // The record count of the bank header; a negative count (layout 131) means no records.
    int Count();
    // Number of records that exist: Count(), or 0 when that is negative, for work done for
    // every record (a selection, a table of them). Throws CliError (status 3) when the header
    // claims more records than the file has room for, so that what is made for each record
    // follows what the file holds, not what its header says.
    int RecordCount();
    // File offset of record 0 from the bank header.
    int DataOffset();

    // Throws CliError (status 4) unless 0 <= nIndex < RecordCount(); pszWhat names the value.
    void CheckIndex(int nIndex, const char* pszWhat);
    // Reads record nIndex into the bank's record object and gives it; valid until the next
    // Load. Throws CliError: status 4 for an index out of range, 3 when the record cannot be
    // read.
    CArrangementRecord& Load(int nIndex);
    // For reading every record in order, one at a time: the header's count (or 0 when that is
    // negative), after the check Load makes of the data offset (throws as Load would for record
    // 0); a record the file does not hold is then refused by LoadChecked, which reads record
    // nIndex, 0 <= nIndex < that count, without checking it again.
    int ReadableCount();
    CArrangementRecord& LoadChecked(int nIndex);
    // Hands every record ReadableCount() gives, in order, to onRecord: its index and its
    // bytes as stored (valid during the call), read in large blocks with no record object made
    // for each. Throws as ReadableCount does, and CliError (status 3) for the first record the
    // file does not hold, as LoadChecked would, once the records before it were handed over.
    // What onRecord throws ends the walk and is thrown on.
    void
    Scan(const std::function<void(int nIndex, std::span<const unsigned char> bytes)>& onRecord);
    // The same a block at a time: onBlock gets the index of the block's first record and the
    // bytes of its records, one after another (RecordSize() bytes each).
    void ScanBlocks(
        const std::function<void(int nFirst, std::span<const unsigned char> records)>& onBlock);
    // Record size in bytes (164 or 131).
    int RecordSize() const { return m_nLayout; }
    // The stored name (Latin-1) of a record's bytes: the name field up to its first NUL, as
    // GetName gives it.
    std::string_view NameOf(std::span<const unsigned char> bytes) const
    {
        // Both layouts keep the name in the record's first bytes.
        const std::size_t nWidth = bytes.size() < static_cast<std::size_t>(m_nNameWidth)
                                       ? bytes.size()
                                       : static_cast<std::size_t>(m_nNameWidth);
        std::size_t nLength = 0;
        while (nLength < nWidth && bytes[nLength] != 0)
            ++nLength;
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), nLength);
    }
    // The bytes of record nIndex as they are on disk now, for a change that is to be written
    // back. Throws CliError: status 4 for an index out of range (pszWhat names it), 3 when the
    // record cannot be read or lies where it may not be written (over the bank header or past
    // the file's end).
    std::vector<unsigned char> ReadForWrite(int nIndex, const char* pszWhat);
    // The one way the bank is written, through the history's journal when there is one.
    CBankWriter Writer();
    // The same through pJournal (none when null) with the step's words strStep, for writes that
    // make their own step (undo, redo, restore). For a bank inside an image, a write is marked
    // done in pJournal only once Commit put it into the image, and abandoned when it did not.
    CBankWriter WriterThrough(IWriteJournal* pJournal, const std::string& strStep);
    // The same without the journal, for writes that record themselves.
    CBankWriter PlainWriter();
    // Whether the bank is read through a private copy (it cannot be written).
    bool IsPrivateCopy() const { return m_bPrivateCopy; }
    // Whether the bank lies inside a disk image.
    bool IsInImage() const { return m_pImage != nullptr; }
    // After a write: a bank inside an image has the image rebuilt with it (nothing is done when
    // the bank is as it was read, or not in an image). false when another program changed the
    // image since the bank was read: nothing was written, and the caller may open the bank
    // again and make its change anew. Throws CliError (status 5) when the image cannot be
    // rebuilt.
    bool Commit();

private:
    // Opens m_strFilePath: the registry, the bank object, the checks of its size.
    void OpenFile(BankAccess access);
    // Reads the bank through a copy in $TMPDIR, removed at once; nWriteError says why the bank
    // itself could not be opened.
    void OpenPrivateCopy(int nWriteError);

    // Count() when positive, else 0; not checked against the file.
    int HeaderRecordCount();

    std::string m_strPath;
    // The file the bank object opens: m_strPath, or the private file of a bank in an image.
    std::string m_strFilePath;
    std::unique_ptr<tavrel::image::CImageBank> m_pImage;
    std::unique_ptr<tavrel::image::CImageJournal> m_pImageJournal;
    bool m_bCommitFailed = false;
    int m_nLayout = 0;
    int m_nNameWidth = 0;
    // Whole records the file has room for behind the data offset.
    int m_nRoom = 0;
    bool m_bPrivateCopy = false;
    std::unique_ptr<CArrangementFile> m_pFile;
};

} // namespace tavrel::cli
