// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/editor/document_base.h"

class CArrangementFile;
struct BankFileState;
struct RecordChange;
struct StoredRecord;
struct WriteReport;
class IWriteJournal;
namespace tavrel::image
{
class CImageBank;
class CImageJournal;
struct ImageError;
} // namespace tavrel::image

// The one open arrangement bank: its bank file object, kept open for the view to load and
// store records in place, and the names of all its records. Needs no window system.
//
// The bank file object has one owner, this document, and one pair of steps that hold and
// release it (HoldBank, ReleaseBank); m_pArrangementFile is the view of it others read.
//
// Every change this window makes (the properties dialog, the panel, paste, drop, swap, undo and
// redo) goes through WriteEdit, which writes through the bank writer's one entrance and, after
// the write, takes the names of the changed records and the file's state from what the writer
// reports it stored: the document never reads the bank again for its own writes, and a later
// look at the path tells this window's writes from another program's.
//
// One conflict policy for every kind of edit. An edit is computed from the bytes of its records
// as this window last saw them (abExpected); it is written only while the records still hold
// them, or when it names absolute values and the records already hold its bytes. Otherwise:
// - another program changed a record since: a change the user has just confirmed (dialog,
//   panel, paste, drop, swap: ConflictRule::kAsk) asks whether to keep the user's edit, written
//   over the other change, or the file's version, writing nothing; an undo or redo step
//   (ConflictRule::kRefuse) is refused with its message, writing nothing, and the history drops
//   it, since it restores bytes the other program has moved on from;
// - the bank was replaced (a rename over it): it is opened again from its path and the edit is
//   written there when its records still hold what the edit was based on; otherwise the same
//   rule applies;
// - the bank is gone or no longer opens: nothing is written and the user is told.
// A bank inside a disk image ("IMAGE.img::NAME.ARR") is read out into a private file, which the
// bank writer changes as any bank; each write is then committed to the image (rebuilt beside
// itself, checked, renamed over it). An image that another program changed since it was read is
// met as a replaced bank: the bank is read out of the image as it is now and the edit made there
// under the same rule; an image that cannot take the write is read out again, the user told.
// Either way the names and the views show what the file holds afterwards, and every message
// names the action and the arrangement as stored: "Cannot change the tempo of Reggae Beach:".
class CTavrelDoc : public DocumentBase
{
public:
    // What WriteEdit did.
    enum class StoreOutcome
    {
        kStored,            // the file holds the edit
        kStoredAfterReopen, // the bank had been replaced: it was opened again and holds the edit
        kKeptFile,          // the record had changed meanwhile and the user kept the file's version
        kRefused,           // ConflictRule::kRefuse met another program's change: nothing was
                            // written, and the user has been told
        kFailed,            // nothing was stored; the user has been told why
    };

    // How WriteEdit meets records that another program changed (see the policy above).
    enum class ConflictRule
    {
        kAsk,
        kRefuse,
    };

    // What FollowBankOnDisk found.
    enum class DiskChange
    {
        kNone,     // the bank is as it was, or no bank is open
        kReread,   // the bank changed or was replaced: it was opened again, names read afresh
        kRemoved,  // the bank is gone or no longer opens: no bank is held, no names are shown
        kDeferred, // an edit is running on the bank's record: nothing was looked at
    };

    CTavrelDoc();
    // Releases the bank file object, which closes its file.
    ~CTavrelDoc() override;

    // Renews the document as untitled: releases the bank file and forgets the names. Always 1.
    int OnNewDocument() override;
    // Releases the bank of an earlier open, then recognises pszPath with g_korgFileSet, makes
    // and opens its bank file and reads the names of all its records: those of the header's
    // count that the file holds, up to the first that cannot be read. 1: opened. 0: pszPath names
    // no regular file (a folder, a pipe, a device: it is never opened) or the base open failed,
    // either with a message naming the path and why; or the file is no bank that opens, which shows
    // "Unable to open Arrangment file " and the path as passed; then there are no names, and a bank
    // file object that refused the file stays in m_pArrangementFile.
    int OnOpenDocument(const char* pszPath) override;
    // Copies the file named by the path name to pszPath, replacing a file there, then opens
    // the bank again on the copy as an open does (registry, bank file, names), so that every
    // later edit goes into the copy. Naming the same file copies nothing. A symbolic link that
    // another user planted in a shared sticky folder is refused. 1: done. 0: the target is as
    // it was, or the copy was made but does not open (the document then stays on its file); a
    // message names the target and the reason. A target "IMAGE.img::NAME.ARR" puts the bank into
    // that image (the image rebuilt beside itself); a bank inside an image is copied out of its
    // private file, and Save onto its own path text writes nothing, the image holding every edit.
    int OnSaveDocument(const char* pszPath) override;

    // Writes changes of records of the open bank, the user's action worded by strAction as it
    // completes "Cannot ..." ("change the tempo of Reggae Beach"), under the conflict policy
    // above, and updates the views. On return each change's abExpected holds what its record
    // held before the write (the file's version when the user kept an edit over another
    // program's). Stored outcomes: the file holds every abNew. strOnRefusal, when given, ends
    // the message of a refusal by ConflictRule::kRefuse.
    StoreOutcome WriteEdit(const std::string& strAction, std::vector<RecordChange>& changes,
                           ConflictRule eRule, const std::string& strOnRefusal = std::string());

    // The shared history (tavrel::history). The next WriteEdit is recorded as one step worded
    // strWords, of kind nKind (tavrel::history::StepKind) reverting step nTarget when not 0;
    // without it a WriteEdit is worded by its action. LastStep is the id of the step the last
    // WriteEdit recorded (0: none).
    void SetNextStep(std::string strWords, int nKind = 0, long long nTarget = 0);
    long long LastStep() const { return m_nLastStep; }
    // Undoes (or redoes) the newest step of this bank's history, made by any program in any
    // session, as a new step; records changed since are refused record by record, with one
    // message. 1: something was written. 0: nothing to do, or refused with a message.
    int RevertFromHistory(bool bRedo);
    // The words Undo or Redo from the history would write ("Undo Tempo of Reggae Beach"), empty
    // when there is none.
    std::string HistoryUndoText(bool bRedo);
    // Undoes this bank's steps back to step nId, that one included, each as a new step.
    int UndoHistoryBackTo(long long nId);
    // Puts the bank back as it was when this document opened it, as one new step. 0 when there
    // is nothing to put back or it was refused (with a message).
    int RevertToOpened();
    // Whether the bank changed in the history since this document opened it.
    bool CanRevertToOpened();
    // No step of the shared history named the bank when this document opened it (or no bank,
    // or no history, is open): then there was nothing to undo, redo or revert to, as of then.
    bool OpenedWithoutHistory() const { return m_nOpenedStep == 0; }

    // Looks at the bank's path after another program may have changed it. A changed or
    // replaced bank is opened again and its names read; a bank that is gone (or no longer
    // opens) is released, which is reported once, and opened again once it is back.
    DiskChange FollowBankOnDisk();

    // While an edit holds the bank's current record (a dialog runs on it), the bank is not
    // opened again from outside changes: FollowBankOnDisk gives kDeferred.
    void SetEditing(bool bEditing) { m_bEditing = bEditing; }
    bool IsEditing() const { return m_bEditing; }

    // 1 when strPath names the file that the bank was last opened from and that file is still
    // there (same device and inode), or for a bank inside an image, names that bank of the same
    // image file; 0 otherwise, and always when no bank is held.
    int IsOpenBank(const std::string& strPath) const;

    // After a record has been stored: takes the current record's name into entry nIndex
    // (0 <= nIndex < m_nNameCount). 1 when the entry was changed, 0 otherwise.
    int UpdateNameFromRecord(int nIndex);
    // The bank as the user knows it: the file the bank file object writes to, or for a bank
    // inside a disk image its path text "IMAGE.img::NAME.ARR" (named as the image lists it);
    // empty when no bank is open. After the bank was removed by another program it still names
    // where the bank was.
    const std::string& GetBankPath() const;
    // Whether the bank is one inside a disk image.
    bool InImage() const { return !m_strImage.empty(); }
    // What to watch for other programs' changes: the image for a bank inside one, else the bank.
    const std::string& WatchedPath() const;

    // Changes of records of the open bank, through the one write path, without asking: one
    // change is written in place, several all or nothing. The names and the file's state are
    // taken from what was stored, and the views updated. 1: the file holds every change. 0: the
    // report says why (kNotOpen without an open bank) and what the file holds; the names show
    // what it holds.
    int WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report);
    // Changes the bank's records and their number: the bank then holds records, in order,
    // written all or nothing through the writer's Reshape while it still holds current (every
    // record as this window read it: a record of records found there is taken from its place
    // and checked, any other written as given). The bank is then opened again and its names
    // read. strAction words the user's action for the messages, as WriteEdit's. 1: done. 0:
    // nothing was written, and the user has been told why (another program's change included).
    int ReshapeEdit(const std::string& strAction,
                    const std::vector<std::vector<unsigned char>>& records,
                    const std::vector<std::vector<unsigned char>>& current);
    // Writes a new bank at strPath with the open bank's header (its model code and every byte
    // in front of record 0, the count its own) and nRecords records, each the open bank's
    // first arrangement with its name cleared to spaces, replacing a file there as a whole
    // (model/file_replace.h). 1: written. 0: the user has been told why; nothing was written.
    int WriteNewBank(const std::string& strPath, int nRecords);
    // Every record of the bank as it is on disk now. 0: the report says why.
    int ReadAllRecords(std::vector<std::vector<unsigned char>>& records, WriteReport& report);
    // Record nIndex as it is on disk now. 0: the report says why; abBytes is left as it was.
    int ReadRecordBytes(int nIndex, std::vector<unsigned char>& abBytes, WriteReport& report);
    // Bytes of one record (164 or 131, which is also the layout), or 0 without an open bank.
    int RecordSize();
    // Records in the open bank as its header gives them, or 0.
    int RecordCount();
    // Name nIndex as stored, or an empty name for an index outside the names.
    const std::string& GetRecordName(int nIndex) const;

    // The bank file object HoldBank took; null when none is held. Not owned here: read it, never
    // delete or replace it.
    CArrangementFile* m_pArrangementFile;
    // Valid entries of m_strNames, one for each record of the bank; zero or less means none.
    int m_nNameCount;
    // Names as stored: single bytes, shown as Latin-1. Holds at least m_nNameCount entries.
    std::vector<std::string> m_strNames;

protected:
    std::string OpenedPathName(const char* pszPath) const override;
    // "NAME.ARR in IMAGE.img" for a bank inside an image, else the file name.
    std::string TitleFor(const std::string& strPathName) const override;

private:
    // What the path named when the bank was opened or last written by this document.
    struct FileState
    {
        bool bValid = false;
        dev_t nDevice = 0;
        ino_t nInode = 0;
        off_t nSize = 0;
        long long nModified = 0; // nanoseconds
        long long nChanged = 0;  // nanoseconds
        bool operator==(const FileState&) const = default;
    };
    static FileState StateOf(const std::string& strPath);
    static FileState StateAfterWrite(const BankFileState& written);

    // The one pair that holds and releases the bank file object. HoldBank releases any bank
    // held before, then keeps pBank (may be null) with the path it was opened from (empty: a
    // bank that refused its file) and the state the path had when it was opened; the names are
    // not touched. ReleaseBank closes the bank and forgets the names and the path.
    void HoldBank(std::unique_ptr<CArrangementFile> pBank, const std::string& strPath,
                  const FileState& state);
    void ReleaseBank();
    // The bank is gone from its path: nothing more is written to it, the path is kept.
    void LoseBank(const FileState& state);
    void ReadNames();
    // Opens a new bank file object on strPath and, when it opens, makes it the document's bank
    // in place of the old one and reads the names. 1: done. 0: the old bank is kept.
    int ReopenBank(const std::string& strPath);
    // After a write of this document that succeeded: the names of the changed records from the
    // bytes stored, the file's state from the report, and a bank that was replaced by the write
    // opened again from its path. bOthersBefore: another program had changed the file before
    // the write, so every name is read again. 0: the replaced bank did not open again.
    int TakeWrite(const std::vector<RecordChange>& changes, const WriteReport& report,
                  bool bOthersBefore);
    // Sets name entry nIndex from a record's bytes, reading nothing.
    void TakeName(int nIndex, const std::vector<unsigned char>& abBytes);
    // The write path of WriteEdit and WriteRecords: writes and takes what was stored.
    int Write(const std::vector<RecordChange>& changes, WriteReport& report);
    StoreOutcome WriteEditStep(const std::string& strAction, std::vector<RecordChange>& changes,
                               ConflictRule eRule, const std::string& strOnRefusal);
    StoreOutcome IntoReplacedBank(const std::string& strAction, std::vector<RecordChange>& changes,
                                  ConflictRule eRule, const std::string& strOnRefusal);
    StoreOutcome OnConflict(const std::string& strAction, std::vector<RecordChange>& changes,
                            ConflictRule eRule, const std::string& strOnRefusal,
                            const std::string& strWhy, StoreOutcome stored);
    // The names of the records of changes as the document shows them: "Reggae Beach",
    // "Reggae Beach and Swing Jazz", "3 arrangements".
    std::string NamesOf(const std::vector<RecordChange>& changes) const;

    std::unique_ptr<CArrangementFile> m_pHeldBank;
    std::string m_strBankPath;
    FileState m_bankState;
    bool m_bEditing = false;
    bool m_bBankGone = false;
    // The history: the next step's words, kind and target, the last step written, and the
    // newest step of the bank when it was opened.
    std::string m_strNextStep;
    int m_nNextKind = 0;
    long long m_nNextTarget = 0;
    long long m_nLastStep = 0;
    long long m_nOpenedStep = 0;
    // Repairs what a stopped writer left in the bank just opened and notes its newest step.
    void OpenInHistory();
    // After the history wrote the bank: the bank opened again, the names read.
    void AfterHistoryWrite(const WriteReport& report);

    // Banks inside disk images (tavrel_doc_image.cpp).
    // Reads strName out of strImage and holds it in place of the bank held before; the names
    // are read. 1, or 0 with error and the bank held before kept.
    int OpenImageBank(const std::string& strImage, const std::string& strName,
                      tavrel::image::ImageError& error);
    // After a write to the private file: the image rebuilt with it. 1: the image holds it. 0:
    // the report says why (kReplaced: another program changed the image, and the bank was read
    // out of it again; otherwise the image could not take it, and the bank shows what the image
    // holds); the history's entries of the write are dropped.
    int CommitImage(WriteReport& report);
    // The journal a write is told of: the history, which knows a bank inside an image by its
    // path text and marks its entries done once the image holds them.
    IWriteJournal* WriteJournal();
    // Drops the image and its private files; the bank held is not touched.
    void ForgetImage();
    DiskChange FollowImageOnDisk();
    // Save As of a bank inside an image to a plain file, or of any bank into an image
    // (IMAGE::NAME, put there as a whole, replacing a file of that name).
    int SaveImageBank(const std::string& strTarget);

    std::unique_ptr<tavrel::image::CImageBank> m_pImage;
    std::unique_ptr<tavrel::image::CImageJournal> m_pImageJournal;
    std::string m_strImage;     // the image file; empty for a plain bank
    std::string m_strImageName; // the bank's name as the image lists it
    std::string m_strImageText; // JoinImagePath of the two
    FileState m_imageState;     // the image when it was read or last committed
};
