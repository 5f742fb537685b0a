// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <memory>

class CArrangementFile;
class CSharedFile;

// Fields of the 16-byte KORG file header that starts every KORG data file.
namespace tavrel::korg_header
{
inline constexpr char kMagic[] = "KORG"; // compared byte for byte, case matters
inline constexpr int kMagicAt = 0;
inline constexpr int kMagicSize = 4;
inline constexpr int kModelCodeAt = 4;
inline constexpr int kFileTypeAt = 6;
inline constexpr int kSubTypeAt = 7;
inline constexpr int kBankFileType = 3; // the file type of an arrangement bank
} // namespace tavrel::korg_header

// Recognises KORG data files by their 16-byte header and keeps the newest accepted file of
// each kind open in one of five slots. The process has one registry, g_korgFileSet; tests
// build their own. A file is opened for reading and writing where that is allowed (for reading
// only otherwise), and the registry never writes to it: the bank file object made for an
// arrangement bank just accepted reads and writes the bank through the registry's own stream
// (see CArrangementFile::Open).
class CKorgFileSet
{
public:
    static constexpr int kSlotCount = 5;
    static constexpr int kHeaderSize = 16;
    static constexpr int kArrangementSlot = 2;

    CKorgFileSet();
    virtual ~CKorgFileSet();
    CKorgFileSet(const CKorgFileSet&) = delete;
    CKorgFileSet& operator=(const CKorgFileSet&) = delete;

    // Reads the header of the file at pszPath into the stored header. 1: the file is a KORG
    // file of an accepted model and type and now occupies its slot (the slot's older file is
    // let go: closed unless a bank file object still reads through it). 0: refused; no slot
    // changes, but the stored header holds what was read.
    int Open(const char* pszPath);

    // Layout named by the stored header's model code: kLayout164, kLayout131 or kLayoutNone.
    int GetLayout();

    // A new, unopened bank file object of the stored header's layout, owned by the caller;
    // null when no arrangement bank was ever accepted or the layout is none. When the last
    // Open accepted an arrangement bank, the object's first Open of the same path reads that
    // file through slot 2's stream.
    CArrangementFile* CreateArrangementFile();

    // Lets the handle of slot nIndex (0 to 4) go if it holds one: it is closed unless a bank
    // file object still reads through it. Other indices do nothing.
    void CloseSlot(int nIndex);

    // The stored header: the 16 bytes last read by Open (zero before the first Open).
    const unsigned char* GetHeader() const { return m_abHeader; }

    // 1 when slot nIndex (0 to 4) holds an open handle, else 0.
    int IsSlotOpen(int nIndex) const;

private:
    std::shared_ptr<CSharedFile> m_apSlots[kSlotCount];
    unsigned char m_abHeader[kHeaderSize];
    // The stored header is that of the file in slot 2.
    bool m_bBankHeader;
};

extern CKorgFileSet g_korgFileSet;
