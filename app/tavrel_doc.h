#pragma once

#include <string>

#include "app/document_base.h"

class CArrangementFile;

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

    // Owned; null when no bank file object was made.
    CArrangementFile* m_pArrangementFile;
    // Valid entries of m_strNames; zero or less means none.
    int m_nNameCount;
    // Names as stored: single bytes, shown as Latin-1.
    std::string m_strNames[kMaxNames];

private:
    void ReleaseBank();

    std::string m_strBankPath;
};
