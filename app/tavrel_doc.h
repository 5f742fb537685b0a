#pragma once

#include <string>
#include <vector>

#include "app/document_base.h"

class CArrangementFile;
struct RecordChange;
struct WriteReport;

// The one open arrangement bank: its bank file object, kept open for the view to load and
// store records in place, and the names of up to 64 records. Needs no window system.
class CTavrelDoc : public DocumentBase
{
public:
    static constexpr int kMaxNames = 64;

    CTavrelDoc();
    // Releases the bank file object, which closes its file.
    ~CTavrelDoc() override;

    // Renews the document as untitled: releases the bank file and forgets the names. Always 1.
    int OnNewDocument() override;
    // Releases the bank of an earlier open, then recognises pszPath with g_korgFileSet, makes
    // and opens its bank file and reads up to 64 names. 1: opened (a record that cannot be read
    // gives an empty name). 0: the base open failed (it has told the user), or the file is no
    // bank that opens, which shows "Unable to open Arrangment file " and the path as passed;
    // then there are no names, and a bank file object that refused the file stays in
    // m_pArrangementFile.
    int OnOpenDocument(const char* pszPath) override;
    // Copies the file named by the path name to pszPath, replacing a file there; the bank file
    // stays attached to the file that was opened. Naming the same file copies nothing. 1: done.
    // 0: the target is as it was; a message names it and the system's reason.
    int OnSaveDocument(const char* pszPath) override;

    // After a record has been stored: takes the current record's name into entry nIndex
    // (0 <= nIndex < m_nNameCount). 1 when the entry was changed, 0 otherwise.
    int UpdateNameFromRecord(int nIndex);
    // The file the bank file object writes to; empty when no bank is open.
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
    // Records in the open bank as its header gives them (may exceed the 64 names), or 0.
    int RecordCount();

    // Owned; null when no bank file object was made.
    CArrangementFile* m_pArrangementFile;
    // Valid entries of m_strNames; zero or less means none.
    int m_nNameCount;
    // Names as stored: single bytes, shown as Latin-1.
    std::string m_strNames[kMaxNames];

private:
    void ReleaseBank();
    // Opens the bank file at m_strBankPath again and reads its names. 0: it did not open; the
    // document then has no bank.
    int ReopenBankAfterWrite();
    void ReadNamesAfterWrite();

    std::string m_strBankPath;
};
