// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/korg_file_set.h"

#include "model/arrangement_file.h"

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

} // namespace

CKorgFileSet g_korgFileSet;

CKorgFileSet::CKorgFileSet() : m_apSlots{}, m_abHeader{} {}

CKorgFileSet::~CKorgFileSet()
{
    for (int i = 0; i < kSlotCount; ++i)
        CloseSlot(i);
}

int CKorgFileSet::Open(const char* pszPath)
{
    if (pszPath == nullptr)
        return 0;
    std::FILE* pFile = std::fopen(pszPath, "rb");
    if (pFile == nullptr)
        return 0;

    // The header is all the registry ever reads of a file: the stream gets no buffer, which
    // spares the status call that sizes one and the read of a whole buffer.
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    // The header is read straight into the stored header, so a refused file still leaves
    // what was read of it there.
    const std::size_t nRead = std::fread(m_abHeader, 1, kHeaderSize, pFile);
    int nSlot = -1;
    if (nRead == kHeaderSize && std::memcmp(m_abHeader + kMagicAt, kMagic, kMagicSize) == 0 &&
        GetLayout() != kLayoutNone)
        nSlot = SlotFor(m_abHeader);
    if (nSlot < 0)
    {
        std::fclose(pFile);
        return 0;
    }
    CloseSlot(nSlot);
    m_apSlots[nSlot] = pFile;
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
    if (m_apSlots[kArrangementSlot] == nullptr)
        return nullptr;
    switch (GetLayout())
    {
    case kLayout131:
        return new (std::nothrow) CArrangementFile131;
    case kLayout164:
        return new (std::nothrow) CArrangementFile164;
    default:
        return nullptr;
    }
}

void CKorgFileSet::CloseSlot(int nIndex)
{
    if (nIndex < 0 || nIndex >= kSlotCount || m_apSlots[nIndex] == nullptr)
        return;
    std::fclose(m_apSlots[nIndex]);
    m_apSlots[nIndex] = nullptr;
}

int CKorgFileSet::IsSlotOpen(int nIndex) const
{
    return nIndex >= 0 && nIndex < kSlotCount && m_apSlots[nIndex] != nullptr ? 1 : 0;
}
