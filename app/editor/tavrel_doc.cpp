// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/tavrel_doc.h"
#include "app/editor/local_text.h"

#include <sys/stat.h>

#include <algorithm>

#include <strings.h>

#include "app/editor/file_checks.h"
#include "app/editor/file_copy.h"
#include "app/editor/message_sink.h"
#include "image/disk_image.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"

namespace
{

using tavrel::format::kNameBufferSize;

int ReportOpenFailure(const char* pszPath)
{
    ShowMessage(LocalArgs(LocalText("TavrelDoc", "Unable to open Arrangment file %1"), {pszPath}));
    return 0;
}

// A new bank file object of pszPath's layout, opened. Null when pszPath is no regular file, the
// registry refuses it, or the bank does not open; then nothing is kept.
std::unique_ptr<CArrangementFile> OpenedBank(const std::string& strPath)
{
    std::string strReason;
    if (!IsRegularFileToOpen(strPath, strReason) || !g_korgFileSet.Open(strPath.c_str()))
        return nullptr;
    std::unique_ptr<CArrangementFile> pBank(g_korgFileSet.CreateArrangementFile());
    if (pBank != nullptr && !pBank->Open(strPath.c_str()))
        return nullptr;
    return pBank;
}

long long Nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

} // namespace

CTavrelDoc::FileState CTavrelDoc::StateOf(const std::string& strPath)
{
    FileState state;
    struct stat info = {};
    if (stat(strPath.c_str(), &info) != 0)
        return state;
    state.bValid = true;
    state.nDevice = info.st_dev;
    state.nInode = info.st_ino;
    state.nSize = info.st_size;
    state.nModified = Nanoseconds(info.st_mtim);
    state.nChanged = Nanoseconds(info.st_ctim);
    return state;
}

CTavrelDoc::FileState CTavrelDoc::StateAfterWrite(const BankFileState& written)
{
    FileState state;
    state.bValid = true;
    state.nDevice = static_cast<dev_t>(written.nDevice);
    state.nInode = static_cast<ino_t>(written.nInode);
    state.nSize = static_cast<off_t>(written.nSize);
    state.nModified = written.nModifiedNs;
    state.nChanged = written.nChangedNs;
    return state;
}

void CTavrelDoc::HoldBank(std::unique_ptr<CArrangementFile> pBank, const std::string& strPath,
                          const FileState& state)
{
    // The old bank's file is closed before the new one is kept.
    m_pHeldBank = std::move(pBank);
    m_pArrangementFile = m_pHeldBank.get();
    m_strBankPath = strPath;
    m_bankState = state;
    m_bBankGone = false;
}

void CTavrelDoc::ReleaseBank()
{
    HoldBank(nullptr, std::string(), FileState());
    m_nNameCount = 0;
    ForgetImage();
}

void CTavrelDoc::LoseBank(const FileState& state)
{
    const std::string strPath = m_strBankPath;
    // A bank inside an image is followed through its image: that stays named.
    const std::string strImage = m_strImage;
    const std::string strName = m_strImageName;
    const std::string strText = m_strImageText;
    const FileState imageState = m_imageState;
    ReleaseBank();
    m_strImage = strImage;
    m_strImageName = strName;
    m_strImageText = strText;
    m_imageState = imageState;
    m_strBankPath = strPath;
    m_bankState = state;
    m_bBankGone = true;
}

void CTavrelDoc::ReadNames()
{
    // One name for each record the file holds: a count in the header that runs past the end
    // of the file (up to hundreds of millions in layout 131) gives no names for records that
    // are not there.
    const int nCount = m_pArrangementFile->GetCount();
    m_strNames.clear();
    for (int i = 0; i < nCount && m_pArrangementFile->Load(i); ++i)
    {
        char szName[kNameBufferSize] = {};
        CArrangementRecord* pRecord = m_pArrangementFile->GetRecord();
        m_strNames.emplace_back(pRecord != nullptr && pRecord->GetName(szName) ? szName : "");
    }
    m_nNameCount = nCount <= 0 ? nCount : static_cast<int>(m_strNames.size());
}

int CTavrelDoc::ReopenBank(const std::string& strPath)
{
    // The state is taken before the bank is opened: a change made while it opens is seen by
    // the next look at the path.
    const FileState state = StateOf(strPath);
    std::unique_ptr<CArrangementFile> pBank = OpenedBank(strPath);
    if (pBank == nullptr)
        return 0;
    HoldBank(std::move(pBank), strPath, state);
    ReadNames();
    return 1;
}

int CTavrelDoc::OnNewDocument()
{
    if (!DocumentBase::OnNewDocument())
        return 0;
    // An untitled document must not let a click edit the bank that was open before.
    ReleaseBank();
    m_strNames.clear();
    return 1;
}

int CTavrelDoc::OnOpenDocument(const char* pszPath)
{
    ReleaseBank();
    if (pszPath == nullptr)
        return 0;
    std::string strImage;
    std::string strName;
    struct stat named = {};
    if (::lstat(pszPath, &named) != 0 && tavrel::image::SplitImagePath(pszPath, strImage, strName))
    {
        tavrel::image::ImageError error;
        if (!OpenImageBank(strImage, strName, error))
        {
            ShowMessage(
                LocalArgs(LocalText("TavrelDoc", "Cannot open %1.\n%2"), {pszPath, error.strWhy}));
            return 0;
        }
        SetModifiedFlag(0);
        OpenInHistory();
        return 1;
    }
    // Opening a pipe or a device could wait forever; none of them is a bank.
    std::string strReason;
    if (!IsRegularFileToOpen(pszPath, strReason))
    {
        ShowMessage(LocalArgs(LocalText("TavrelDoc", "Cannot open %1.\n%2"), {pszPath, strReason}));
        return 0;
    }
    if (!DocumentBase::OnOpenDocument(pszPath))
        return 0;
    // A write of several records killed half-way is rolled back before the bank is read.
    WriteReport recovery;
    if (!RecoverInterruptedWrite(pszPath, recovery))
        ShowMessage(
            LocalArgs(LocalText("TavrelDoc", "Warning: %1: %2."), {pszPath, recovery.strMessage}));
    const FileState state = StateOf(pszPath);
    if (!g_korgFileSet.Open(pszPath))
        return ReportOpenFailure(pszPath);
    std::unique_ptr<CArrangementFile> pBank(g_korgFileSet.CreateArrangementFile());
    if (pBank == nullptr)
        return ReportOpenFailure(pszPath);
    if (!pBank->Open(pszPath))
    {
        // The bank file object that refused the file stays, with no path to write to.
        HoldBank(std::move(pBank), std::string(), FileState());
        return ReportOpenFailure(pszPath);
    }
    HoldBank(std::move(pBank), pszPath, state);
    ReadNames();
    OpenInHistory();
    return 1;
}

int CTavrelDoc::OnSaveDocument(const char* pszPath)
{
    std::string strImage;
    std::string strName;
    struct stat named = {};
    if (InImage() || (::lstat(pszPath, &named) != 0 &&
                      tavrel::image::SplitImagePath(pszPath, strImage, strName)))
        return SaveImageBank(pszPath);
    const std::string strTarget = pszPath;
    std::string strReason = LocalText("TavrelDoc", "No arrangement bank is open.");
    const bool bSameFile = IsOpenBank(strTarget);
    CopiedFile copy;
    if (GetPathName().empty() || !CopyFileReplacing(GetPathName(), strTarget, strReason, &copy))
    {
        ShowMessage(
            LocalArgs(LocalText("TavrelDoc", "Unable to save the arrangement bank as %1.\n%2"),
                      {strTarget, strReason}));
        return 0;
    }
    // Every later edit must go into the file that the window names from now on.
    if (!bSameFile && !ReopenBank(strTarget))
    {
        ShowMessage(LocalArgs(
            LocalText("TavrelDoc", "The arrangement bank was copied to %1, but the copy does not "
                                   "open as a bank; the editor stays on %2."),
            {strTarget, GetPathName()}));
        return 0;
    }
    // The path is opened again by name: should another file have taken the copy's place by then
    // (a link put there by someone else, say), the editor must not edit that file.
    struct stat opened = {};
    if (!bSameFile && (fstat(fileno(m_pArrangementFile->GetHandle()), &opened) != 0 ||
                       static_cast<std::uint64_t>(opened.st_dev) != copy.nDevice ||
                       static_cast<std::uint64_t>(opened.st_ino) != copy.nInode))
    {
        if (!ReopenBank(GetPathName()))
            ReleaseBank();
        ShowMessage(LocalArgs(
            LocalText("TavrelDoc", "The arrangement bank was copied to %1, but another file took "
                                   "the copy's place before the editor opened it; the editor stays "
                                   "on %2."),
            {strTarget, GetPathName()}));
        return 0;
    }
    UpdateAllViews(nullptr);
    return 1;
}

int CTavrelDoc::IsOpenBank(const std::string& strPath) const
{
    if (m_pArrangementFile == nullptr || m_bBankGone || !m_bankState.bValid)
        return 0;
    if (InImage())
    {
        std::string strImage;
        std::string strName;
        struct stat named = {};
        if (::lstat(strPath.c_str(), &named) == 0 ||
            !tavrel::image::SplitImagePath(strPath, strImage, strName))
            return 0;
        const FileState image = StateOf(strImage);
        return image.bValid && image.nDevice == m_imageState.nDevice &&
                       image.nInode == m_imageState.nInode &&
                       ::strcasecmp(strName.c_str(), m_strImageName.c_str()) == 0
                   ? 1
                   : 0;
    }
    const FileState state = StateOf(strPath);
    return state.bValid && state.nDevice == m_bankState.nDevice &&
                   state.nInode == m_bankState.nInode
               ? 1
               : 0;
}

CTavrelDoc::DiskChange CTavrelDoc::FollowBankOnDisk()
{
    if (m_bEditing)
        return DiskChange::kDeferred;
    if (InImage())
        return FollowImageOnDisk();
    if (m_strBankPath.empty() || (m_pArrangementFile == nullptr && !m_bBankGone))
        return DiskChange::kNone;
    const FileState state = StateOf(m_strBankPath);
    if (state == m_bankState)
        return DiskChange::kNone;
    if (state.bValid && ReopenBank(m_strBankPath))
        return DiskChange::kReread;
    if (m_bBankGone)
    {
        // Reported already; told again only if it comes back as a bank.
        m_bankState = state;
        return DiskChange::kNone;
    }
    LoseBank(state);
    ShowMessage(
        state.bValid
            ? LocalArgs(LocalText("TavrelDoc",
                                  "The arrangement bank %1 was changed by another program and no "
                                  "longer opens as a bank. Nothing more is written to it; it is "
                                  "opened again when it is back."),
                        {m_strBankPath})
            : LocalArgs(LocalText("TavrelDoc",
                                  "The arrangement bank %1 was removed or renamed by another "
                                  "program. Nothing more is written to it; it is opened again "
                                  "when it is back."),
                        {m_strBankPath}));
    return DiskChange::kRemoved;
}

int CTavrelDoc::UpdateNameFromRecord(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_nNameCount || m_pArrangementFile == nullptr)
        return 0;
    CArrangementRecord* pRecord = m_pArrangementFile->GetRecord();
    char szName[kNameBufferSize] = {};
    if (pRecord == nullptr || !pRecord->GetName(szName))
        return 0;
    m_strNames[static_cast<std::size_t>(nIndex)] = szName;
    return 1;
}

const std::string& CTavrelDoc::GetBankPath() const
{
    return InImage() ? m_strImageText : m_strBankPath;
}

const std::string& CTavrelDoc::GetRecordName(int nIndex) const
{
    static const std::string kNoName;
    return nIndex >= 0 && nIndex < m_nNameCount &&
                   static_cast<std::size_t>(nIndex) < m_strNames.size()
               ? m_strNames[static_cast<std::size_t>(nIndex)]
               : kNoName;
}
