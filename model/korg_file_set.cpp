// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/korg_file_set.h"

#include "model/arrangement_file.h"
#include "model/posix_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

using namespace tavrel::korg_header;

// Slot of an accepted file by its type and, for type 1, its sub-type; -1 when refused.
int SlotFor(const unsigned char* pHeader)
{
    // The type byte is signed, so 0x80 to 0xFF fall outside every accepted value.
    const int nType = static_cast<signed char>(pHeader[kFileTypeAt]);
    switch (nType)
    {
    case 0:
        return 0;
    case 4:
        return 1;
    case kBankFileType:
        return CKorgFileSet::kArrangementSlot;
    case 1:
        if (pHeader[kSubTypeAt] == 0)
            return 3;
        if (pHeader[kSubTypeAt] == 1)
            return 4;
        return -1;
    default:
        return -1;
    }
}

// Opens the file at pszPath for reading and writing, or for reading only where writing is not
// allowed (permissions, a read-only file system, a directory, a running program).
std::shared_ptr<CSharedFile> OpenToRead(const char* pszPath)
{
    std::shared_ptr<CSharedFile> pFile = CSharedFile::Open(pszPath, "rb+");
    if (pFile == nullptr && errno != ENOENT && errno != ENOTDIR)
        pFile = CSharedFile::Open(pszPath, "rb");
    return pFile;
}

} // namespace

CKorgFileSet g_korgFileSet;

CKorgFileSet::CKorgFileSet() : m_apSlots{}, m_abHeader{}, m_bBankHeader(false) {}

CKorgFileSet::~CKorgFileSet()
{
    for (int i = 0; i < kSlotCount; ++i)
        CloseSlot(i);
}

int CKorgFileSet::Open(const char* pszPath)
{
    if (pszPath == nullptr)
        return 0;
    std::shared_ptr<CSharedFile> pFile = OpenToRead(pszPath);
    if (pFile == nullptr)
        return 0;
    m_bBankHeader = false;
    // The header is read straight into the stored header, so a refused file still leaves
    // what was read of it there. pread leaves the stream untouched at the file's start, for
    // the bank file object that may take it over.
    int nWhole = tavrel::posix::ReadAt(::fileno(pFile->Stream()), m_abHeader, kHeaderSize, 0);
    if (!nWhole && errno == ESPIPE)
    {
        // A pipe or a terminal: read as a stream from a read-only open, as it always was.
        pFile = CSharedFile::Open(pszPath, "rb");
        if (pFile == nullptr)
            return 0;
        std::setvbuf(pFile->Stream(), nullptr, _IONBF, 0);
        nWhole = std::fread(m_abHeader, 1, kHeaderSize, pFile->Stream()) == kHeaderSize;
    }
    int nSlot = -1;
    if (nWhole && std::memcmp(m_abHeader + kMagicAt, kMagic, kMagicSize) == 0 &&
        GetLayout() != kLayoutNone)
        nSlot = SlotFor(m_abHeader);
    if (nSlot < 0)
        return 0;
    CloseSlot(nSlot);
    if (nSlot == kArrangementSlot)
    {
        pFile->SetPath(pszPath);
        m_bBankHeader = true;
    }
    m_apSlots[nSlot] = std::move(pFile);
    return 1;
}

int CKorgFileSet::GetLayout()
{
    switch (m_abHeader[kModelCodeAt])
    {
    case 'I':
    case 'M':
        return kLayout164;
    case '9':
    case '<':
    case 'H':
        return kLayout131;
    default:
        return kLayoutNone;
    }
}

CArrangementFile* CKorgFileSet::CreateArrangementFile()
{
    if (!IsSlotOpen(kArrangementSlot))
        return nullptr;
    CArrangementFile* pBank = nullptr;
    switch (GetLayout())
    {
    case kLayout131:
        pBank = new (std::nothrow) CArrangementFile131;
        break;
    case kLayout164:
        pBank = new (std::nothrow) CArrangementFile164;
        break;
    default:
        return nullptr;
    }
    if (pBank != nullptr && m_bBankHeader)
        pBank->m_pOffered = m_apSlots[kArrangementSlot];
    return pBank;
}

void CKorgFileSet::CloseSlot(int nIndex)
{
    if (nIndex < 0 || nIndex >= kSlotCount)
        return;
    if (nIndex == kArrangementSlot)
        m_bBankHeader = false;
    m_apSlots[nIndex].reset();
}

int CKorgFileSet::IsSlotOpen(int nIndex) const
{
    return nIndex >= 0 && nIndex < kSlotCount && m_apSlots[nIndex] != nullptr ? 1 : 0;
}
