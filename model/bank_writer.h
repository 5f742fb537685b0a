// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

class CArrangementFile;

// The one way a bank on disk is changed, shared by the editor and tavrel-cli, through one call,
// Write. Every guarantee about writes is made here once:
// - identity: before anything is written, the path must still name the file the bank object
//   holds open (same device and inode); a replaced or removed bank is never written to;
// - no lost updates: each read-modify-write runs under an advisory write lock on the bank
//   (open-file-description locks, waited for) and compares the record on disk, read again
//   under the lock, with the bytes the caller based its change on (abExpected). A record that
//   already holds the new bytes counts as written only for an absolute change (bAbsolute): two
//   relative edits made from the same bytes are never taken for one;
// - no torn record: the record's byte range is reserved before an in-place write, so a full
//   disk fails before any byte changes; after a failure the file is compared with what it held
//   before and the report says what it holds now;
// - writes stay inside the records: a record overlapping the 32-byte bank header or reaching
//   past the file's end is refused;
// - all or nothing: a change of several records builds the whole new bank in a temporary file
//   beside it, gives it the bank's identity (owner and group where permitted, the mode as
//   stored, every extended attribute, POSIX ACLs included; a change whose identity cannot be
//   carried over is refused), syncs it, renames it over the bank and syncs the folder (a
//   symbolic link stays a link and the file it leads to is replaced); a kill at any moment
//   leaves the old bank or the new one;
// - hard links: a bank with more than one name is never replaced (that would split its names
//   apart). A change of several records is written in place under the lock on the whole bank,
//   after the old bytes of every changed record went, with a checksum, into a journal beside
//   the bank (".NAME.tavrel-journal", synced with its folder before the first record is
//   written, removed once the records are synced). A journal left by a killed writer is rolled
//   back by the next writer, and by RecoverInterruptedWrite, which the programs call when they
//   open a bank.
// Records written in place go through the bank file object's Store; the writer itself writes
// only the new bank of a replacement, the journal, and a journal's old bytes when it rolls one
// back.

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
// the change is absolute (bAbsolute) and the record already holds abNew.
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

// One record of the bank Reshape makes: record nFrom of the bank as it is now, or (nFrom -1)
// the record abBytes. For nFrom >= 0, abBytes is empty or the bytes the record was read as:
// the reshape is then refused with kConflict unless the record still holds them.
struct RecordSource
{
    int nFrom = -1;
    std::vector<unsigned char> abBytes;
};

// One record of a write as a journal keeps it: its index and its bytes before and after.
struct JournalRecord
{
    int nIndex = -1;
    std::vector<unsigned char> abBefore;
    std::vector<unsigned char> abAfter;
};

// The bank a write goes to: its path as given and the identity of the file held open.
struct JournalBank
{
    std::string strPath;
    unsigned long long nDevice = 0;
    unsigned long long nInode = 0;
    long long nSize = -1;
};

// A record of every write kept outside the bank (the programs' history), told of each write
// before its first byte reaches the bank and again once the bank holds it durably. The writer
// never depends on it: a journal that cannot record returns 0 from Begin and the write goes on.
class IWriteJournal
{
public:
    virtual ~IWriteJournal() = default;
    // Called under the write's lock, after the records were read again and checked, before
    // anything is written: strStep is the words of the user's action the write belongs to.
    // Gives the entry's id, or 0 when nothing was recorded.
    virtual long long Begin(const std::string& strStep, const JournalBank& bank,
                            const std::vector<JournalRecord>& records) = 0;
    // The bank holds the entry's after bytes, synced.
    virtual void MarkDone(long long nId) = 0;
    // The write failed and the bank holds the entry's before bytes: the entry is dropped.
    virtual void Abandon(long long nId) = 0;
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
    // The one entrance for changing a bank. One change is written in place, under a lock on
    // its record; several are written all or nothing under a lock on the whole bank: the bank
    // is replaced by a new file (eMethod kReplaced; the bank object then holds the old file, so
    // the caller re-opens the bank from its path), or, when the bank has more than one hard
    // link, rewritten in place through a journal (kJournaled). Every change is checked against
    // the disk before anything is written (see RecordChange); records that already hold their
    // new bytes are not written again (kNone). 1: the bank holds every change; report.stored
    // has every change's record as read back from the file and report.fileAfter the file's
    // state after the write. 0: the report says why, and what the file holds when it changed.
    int Write(const std::vector<RecordChange>& changes, WriteReport& report);
    // Every later Write is told to pJournal first (none when null), as part of the user's
    // action strStep. pJournal is not owned and must outlive the writer.
    void SetJournal(IWriteJournal* pJournal, std::string strStep);
    // The path the journal is told the bank has, when it is not the path written: a bank read
    // out of a disk image into a private file is known by its image path ("IMAGE::NAME").
    void SetJournalPath(std::string strPath) { m_strJournalPath = std::move(strPath); }

    // Changes the bank's records and their number: the bank then holds records, in order, and
    // its header counts them as its layout stores the count; the bytes in front of record 0
    // (the header's other bytes) and any behind the last record are kept. Written all or
    // nothing, under the lock on the whole bank, as a new file renamed over the bank
    // (eMethod kReplaced; the caller re-opens the bank from its path). nExpectedCount >= 0 is
    // the count the records were planned from: the reshape is refused with kConflict when the
    // header no longer holds it. Refused with kBadIndex when the layout cannot count the
    // records (layout 164: 255) or a source names no record, and refused for a bank with more
    // than one hard link (a new file would split its names apart). The journal is told of every
    // index whose record changes (bytes before or after empty where the old or the new bank
    // holds no record). 1: the bank holds records; report.stored has each record of the new
    // bank as read back. 0: the report says why.
    int Reshape(const std::vector<RecordSource>& records, int nExpectedCount, WriteReport& report);
    // The same, planned from readAs: every record of the bank as the caller read it (its size is
    // the count checked as nExpectedCount is). The reshape is refused with kConflict, naming the
    // record, unless each record of readAs whose bytes are given still holds them on disk, so
    // that another program's change to a record that is deleted or shifted is never lost
    // silently; an empty entry is not checked.
    int Reshape(const std::vector<RecordSource>& records,
                const std::vector<std::vector<unsigned char>>& readAs, WriteReport& report);

    // Steps of Write, public only until every caller goes through Write: WriteRecord is its
    // in-place step for one change, WriteRecords its step for several (replaced, or journaled
    // for a bank with hard links). Each gives what Write gives for its changes.
    int WriteRecord(const RecordChange& change, WriteReport& report);
    int WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report);

private:
    struct Plan;
    int PlanChanges(const std::vector<RecordChange>& changes, Plan& plan, WriteReport& report);
    int ReadUnderLock(Plan& plan, WriteReport& report);
    int WriteJournaled(Plan& plan, WriteReport& report);
    int BeginReplacement(Plan& plan, WriteReport& report);
    int BuildNewBank(Plan& plan, WriteReport& report);
    int VerifyNewBank(Plan& plan, WriteReport& report);
    int ReplaceBank(Plan& plan, WriteReport& report);
    int ReshapeChecked(const std::vector<RecordSource>& records, int nExpectedCount,
                       const std::vector<std::vector<unsigned char>>* pReadAs, WriteReport& report);
    int WriteReshaped(Plan& plan, const std::vector<unsigned char>& abNew, long long nDataOffset,
                      int nNewCount, WriteReport& report);
    int RollBackPending(int nFd, WriteReport& report);
    long long BeginJournal(int nFd, std::vector<JournalRecord> records);
    void EndJournal(long long nEntry, const WriteReport& report, bool bWritten);

    CArrangementFile& m_bank;
    std::string m_strPath;
    IWriteJournal* m_pJournal = nullptr;
    std::string m_strStep;
    std::string m_strJournalPath; // empty: m_strPath
};

// Rolls back a write of several records that was killed half-way, as its journal beside the
// bank at strPath records, under the lock on the whole bank. 1 when there was no journal or
// the bank was rolled back (report.bFileChanged then true and strMessage says which records
// were restored; a journal that was never completed, so that no record was written yet, is
// only removed). 0 when a journal is pending and cannot be rolled back: the report says why,
// and the bank may hold the interrupted write's records half-written.
int RecoverInterruptedWrite(const std::string& strPath, WriteReport& report);
