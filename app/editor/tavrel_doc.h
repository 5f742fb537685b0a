// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "app/editor/document_base.h"

class CArrangementFile;
struct RecordChange;
struct WriteReport;

// The one open arrangement bank: its bank file object, kept open for the view to load and
// store records in place, and the names of all its records. Needs no window system.
class CTavrelDoc : public DocumentBase
{
public:
    // What StoreEditedRecord did.
    enum class StoreOutcome
    {
        kStored,            // the file holds the edit
        kStoredAfterReopen, // the bank had been replaced: it was opened again and holds the edit
        kKeptFile,          // the record had changed meanwhile and the user kept the file's version
        kFailed,            // nothing was stored; the user has been told why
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
    // message names the target and the reason.
    int OnSaveDocument(const char* pszPath) override;

    // Stores the outcome of an edit of record nIndex: abLoaded are the record's bytes when
    // the edit began, abNew those confirmed. Goes through the bank writer: when the path no
    // longer names the bank held open, the user is told, the bank is opened again from its
    // path and the edit goes there if that record still holds abLoaded; when the record on
    // disk no longer holds abLoaded, the user is asked which version to keep. The names then
    // show what the file holds.
    StoreOutcome StoreEditedRecord(int nIndex, const std::vector<unsigned char>& abLoaded,
                                   const std::vector<unsigned char>& abNew);

    // Looks at the bank's path after another program may have changed it. A changed or
    // replaced bank is opened again and its names read; a bank that is gone (or no longer
    // opens) is released, which is reported once, and opened again once it is back.
    DiskChange FollowBankOnDisk();

    // While an edit holds the bank's current record (a dialog runs on it), the bank is not
    // opened again from outside changes: FollowBankOnDisk gives kDeferred.
    void SetEditing(bool bEditing) { m_bEditing = bEditing; }
    bool IsEditing() const { return m_bEditing; }

    // 1 when strPath names the file that the bank was last opened from and that file is still
    // there (same device and inode); 0 otherwise, and always when no bank is held.
    int IsOpenBank(const std::string& strPath) const;

    // After a record has been stored: takes the current record's name into entry nIndex
    // (0 <= nIndex < m_nNameCount). 1 when the entry was changed, 0 otherwise.
    int UpdateNameFromRecord(int nIndex);
    // The file the bank file object writes to; empty when no bank is open. After the bank was
    // removed by another program it still names where the bank was.
    const std::string& GetBankPath() const;

    // Changes of records of the open bank, through the one write path. One change is written
    // in place; several are written all or nothing, and the bank is then opened again from its
    // path so that the bank file object holds the new file. The names of the changed records
    // are read again and the views updated. 1: the file holds every change. 0: the report says
    // why (kNotOpen without an open bank) and what the file holds; the names show what it holds.
    int WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report);
    // Record nIndex as it is on disk now. 0: the report says why; abBytes is left as it was.
    int ReadRecordBytes(int nIndex, std::vector<unsigned char>& abBytes, WriteReport& report);
    // Bytes of one record (164 or 131, which is also the layout), or 0 without an open bank.
    int RecordSize();
    // Records in the open bank as its header gives them, or 0.
    int RecordCount();
    // Name nIndex as stored, or an empty name for an index outside the names.
    const std::string& GetRecordName(int nIndex) const;

    // Owned; null when no bank file object was made.
    CArrangementFile* m_pArrangementFile;
    // Valid entries of m_strNames, one for each record of the bank; zero or less means none.
    int m_nNameCount;
    // Names as stored: single bytes, shown as Latin-1. Holds at least m_nNameCount entries.
    std::vector<std::string> m_strNames;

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

    void ReleaseBank();
    void ReadNames();
    // Opens a new bank file object on pszPath and, when it opens, makes it the document's bank
    // in place of the old one and reads the names. 1: done. 0: the old bank is kept.
    int ReopenBank(const std::string& strPath);
    StoreOutcome StoreIntoReplacedBank(int nIndex, const std::vector<unsigned char>& abLoaded,
                                       const std::vector<unsigned char>& abNew);
    StoreOutcome AskWhichToKeep(int nIndex, const std::string& strWhy,
                                const std::vector<unsigned char>& abOnDisk,
                                const std::vector<unsigned char>& abNew, StoreOutcome stored);
    // After a write that left the file holding abStored at record nIndex.
    StoreOutcome Stored(int nIndex, const std::vector<unsigned char>& abStored,
                        StoreOutcome outcome);
    // Opens the bank file at m_strBankPath again and reads its names. 0: it did not open; the
    // document then has no bank.
    int ReopenBankAfterWrite();
    void ReadNamesAfterWrite();

    std::string m_strBankPath;
    FileState m_bankState;
    bool m_bEditing = false;
    bool m_bBankGone = false;
};
