// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

class CArrangementFile;

// The one way a bank on disk is changed, shared by the editor and tavrel-cli. Every guarantee
// about writes is made here once:
// - identity: before anything is written, the path must still name the file the bank object
//   holds open (same device and inode); a replaced or removed bank is never written to;
// - no lost updates: each read-modify-write runs under an advisory write lock on the bank
//   (open-file-description locks, waited for) and compares the record on disk, read again
//   under the lock, with the bytes the caller based its change on;
// - no torn record: the record's byte range is reserved before an in-place write, so a full
//   disk fails before any byte changes; after a failure the file is compared with what it held
//   before and the report says what it holds now;
// - writes stay inside the records: a record overlapping the 32-byte bank header or reaching
//   past the file's end is refused;
// - all or nothing: a change of several records builds the whole new bank in a temporary file
//   beside it, syncs it and renames it over the bank (keeping its mode, its owner where
//   permitted, and a symbolic link pointing at it); a kill at any moment leaves the old bank or
//   the new one.
// Records are still written by the bank file object's Store: the writer positions nothing and
// writes no record bytes itself.

// Why a write was refused or failed.
enum class WriteRefusal
{
    kNone,           // written
    kNotOpen,        // no open bank file object, or no record size known
    kBadIndex,       // an index outside 0 to count - 1, or given twice in one change
    kOutsideRecords, // the record overlaps the bank header or reaches past the file's end
    kWrongSize,      // new or expected bytes are not one record of the bank's layout
    kReplaced,       // the path no longer names the file held open (replaced or removed)
    kConflict,       // the record on disk no longer holds the expected bytes
    kLock,           // the lock could not be taken
    kNoSpace,        // the space for the change could not be reserved; nothing was written
    kIo,             // a read, write, sync or rename failed
};

// The bank file as a write left it (fstat of the file written, after its sync): a caller that
// keeps it can tell its own writes from another program's by comparing it with a later stat.
struct BankFileState
{
    unsigned long long nDevice = 0;
    unsigned long long nInode = 0;
    long long nSize = -1;
    long long nModifiedNs = 0; // st_mtim in nanoseconds
    long long nChangedNs = 0;  // st_ctim in nanoseconds
    bool operator==(const BankFileState&) const = default;
};

// One record as the write left it, read back from the file.
struct StoredRecord
{
    int nIndex = -1;
    std::vector<unsigned char> abBytes;
};

// How a change reached the file.
enum class WriteMethod
{
    kNone,      // nothing was written (refused, failed, or every record already held its bytes)
    kInPlace,   // one record rewritten at its place
    kReplaced,  // a new bank renamed over the old one: the caller re-opens the bank from its path
    kJournaled, // several records rewritten in place under a journal beside the bank
};

// What one call did. After a refusal the file is as it was unless bFileChanged says otherwise.
struct WriteReport
{
    WriteRefusal eRefusal = WriteRefusal::kNone;
    int nError = 0;            // errno of the failing system call, or 0
    bool bFileChanged = false; // the bank's bytes differ from what they were before the call
    int nFailedIndex = -1;     // the record the refusal is about, or -1
    // One or two sentences for the user: what was refused or failed and why, and, after a
    // failure, what the file holds now (found by comparing its bytes, never assumed).
    std::string strMessage;
    // After success: how the change was made, every changed record as read back from the file,
    // and the file's state after the write (bFileAfterKnown false when it could not be read).
    WriteMethod eMethod = WriteMethod::kNone;
    std::vector<StoredRecord> stored;
    BankFileState fileAfter;
    bool bFileAfterKnown = false;
};

// One record's new content. abExpected empty: write whatever the record holds now; otherwise
// the write is refused with kConflict unless the record on disk holds exactly these bytes, or
// the change is absolute and the record already holds abNew.
struct RecordChange
{
    int nIndex = -1;
    std::vector<unsigned char> abNew;
    std::vector<unsigned char> abExpected;
    // true only when abNew names absolute values (a name or a tempo given outright, a record's
    // bytes copied from elsewhere) and does not follow from abExpected: a record that already
    // holds abNew then counts as written even when it no longer holds abExpected. false for
    // every relative edit (a prefix, a suffix, anything computed from what was read).
    bool bAbsolute = false;
};

class CBankWriter
{
public:
    // bank: an open bank file object opened from pszPath; not owned, and it must outlive the
    // writer. The path is kept as the bytes given.
    CBankWriter(CArrangementFile& bank, std::string strPath);

    // The bank's record size in bytes (164 or 131), or 0 when it cannot be known.
    int RecordSize();
    // 1 when the path still names the file the bank holds open. 0 otherwise, with the report
    // saying why (kReplaced, or kNotOpen).
    int IsSameFile(WriteReport& report);
    // Reads record nIndex as it is on disk now, past any buffering of the bank's stream, into
    // abBytes. 0 with the report's reason when the index or the record's place is refused or
    // the read fails; abBytes is then left as it was.
    int ReadRecord(int nIndex, std::vector<unsigned char>& abBytes, WriteReport& report);
    // The one entrance for changing a bank: one change is written in place (WriteRecord),
    // several all or nothing (WriteRecords). 1: the bank holds every change, and the report
    // says how (eMethod), what was stored and the file's state after. 0: as the chosen way
    // reports.
    int Write(const std::vector<RecordChange>& changes, WriteReport& report);
    // Writes one record in place, under a lock on its byte range: checks identity, reads the
    // record again and compares it with change.abExpected, reserves the range, puts the bytes
    // into the bank's record object and Stores it, syncs, and reads the range back. A record
    // that already holds abNew is left alone and gives 1 (whatever abExpected holds). The bank's
    // record object is replaced by the write (it is loaded anew to carry the bytes). 1: the file
    // holds abNew at the record. 0: the report says why and what the file holds.
    int WriteRecord(const RecordChange& change, WriteReport& report);
    // Writes several records all or nothing (the bank is replaced by a renamed temporary
    // file), under a lock on the whole bank; every change is checked as WriteRecord checks it
    // before anything is written. 1: the bank now holds every change; the bank object still
    // holds the old, replaced file, so the caller re-opens the bank from its path. 0: nothing
    // changed (the report says why), the bank object still valid.
    int WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report);

private:
    CArrangementFile& m_bank;
    std::string m_strPath;
};
