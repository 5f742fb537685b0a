// SPDX-License-Identifier: GPL-3.0-or-later
// CTavrelDoc and banks inside disk images: the bank read out into a private file, every write
// committed to the image, the image followed for other programs' changes, Save As out of it.

#include "app/editor/local_text.h"
#include "app/editor/tavrel_doc.h"

#include <sys/stat.h>

#include <strings.h>

#include "app/editor/editor_history.h"
#include "app/editor/file_checks.h"
#include "app/editor/file_copy.h"
#include "app/editor/message_sink.h"
#include "history/history.h"
#include "image/disk_image.h"
#include "image/image_journal.h"
#include "model/arrangement_file.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"

using tavrel::image::CImageBank;
using tavrel::image::CImageJournal;
using tavrel::image::ImageError;
using tavrel::image::ImageFault;

// Here, where the journal of a bank inside an image is a whole type.
CTavrelDoc::CTavrelDoc() : m_pArrangementFile(nullptr), m_nNameCount(0) {}

CTavrelDoc::~CTavrelDoc()
{
    // The bank's file is closed before its private folder goes.
    ReleaseBank();
}

namespace
{
// A path text that names a bank inside an image: a file of that name is still that file.
bool SplitBankInImage(const std::string& strPath, std::string& strImage, std::string& strName)
{
    struct stat info = {};
    return ::lstat(strPath.c_str(), &info) != 0 &&
           tavrel::image::SplitImagePath(strPath, strImage, strName);
}
} // namespace

const std::string& CTavrelDoc::WatchedPath() const
{
    return InImage() ? m_strImage : m_strBankPath;
}

std::string CTavrelDoc::OpenedPathName(const char* pszPath) const
{
    return InImage() ? m_strImageText : std::string(pszPath);
}

std::string CTavrelDoc::TitleFor(const std::string& strPathName) const
{
    std::string strImage;
    std::string strName;
    if (!SplitBankInImage(strPathName, strImage, strName))
        return DocumentBase::TitleFor(strPathName);
    return LocalArgs(LocalText("TavrelDoc", "%1 in %2"),
                     {strName, DocumentBase::TitleFor(strImage)});
}

void CTavrelDoc::ForgetImage()
{
    if (m_pImageJournal)
        m_pImageJournal->Settle(false);
    m_pImageJournal.reset();
    m_pImage.reset();
    m_strImage.clear();
    m_strImageName.clear();
    m_strImageText.clear();
    m_imageState = FileState();
}

int CTavrelDoc::OpenImageBank(const std::string& strImage, const std::string& strName,
                              ImageError& error)
{
    // The state is taken before the image is read: a change made meanwhile is seen later.
    const FileState imageState = StateOf(strImage);
    auto pImage = std::make_unique<CImageBank>();
    if (!pImage->Open(strImage, strName, true, error))
    {
        // An image this user may not replace is still shown; its edits are refused.
        if (error.eFault != ImageFault::kReadOnly)
            return 0;
        pImage = std::make_unique<CImageBank>();
        if (!pImage->Open(strImage, strName, false, error))
            return 0;
    }
    const std::string strLocal = pImage->LocalPath();
    std::unique_ptr<CArrangementFile> pBank;
    if (g_korgFileSet.Open(strLocal.c_str()))
        pBank.reset(g_korgFileSet.CreateArrangementFile());
    if (pBank == nullptr || !pBank->Open(strLocal.c_str()))
    {
        error.eFault = ImageFault::kNotBank;
        error.strWhy =
            LocalArgs(LocalText("TavrelDoc", "%1 is not an arrangement bank."), {pImage->Name()});
        return 0;
    }
    // The bank of the old image is closed before its private file goes.
    HoldBank(std::move(pBank), strLocal, StateOf(strLocal));
    if (m_pImageJournal)
        m_pImageJournal->Settle(false);
    m_pImageJournal.reset();
    m_pImage = std::move(pImage);
    m_strImage = strImage;
    m_strImageName = m_pImage->Name();
    m_strImageText = tavrel::image::JoinImagePath(strImage, m_strImageName);
    m_imageState = imageState;
    ReadNames();
    return 1;
}

IWriteJournal* CTavrelDoc::WriteJournal()
{
    IWriteJournal* pJournal = EditorWriteJournal();
    if (!InImage() || pJournal == nullptr)
        return pJournal;
    if (!m_pImageJournal)
        m_pImageJournal = std::make_unique<CImageJournal>(pJournal, m_strImageText);
    return m_pImageJournal.get();
}

int CTavrelDoc::CommitImage(WriteReport& report)
{
    if (!InImage())
        return 1;
    if (m_pImage == nullptr)
    {
        report.eRefusal = WriteRefusal::kNotOpen;
        report.strMessage = LocalText("TavrelDoc", "No arrangement bank is open.");
        return 0;
    }
    // The bank object's buffered bytes reach the private file before the image reads it.
    if (m_pArrangementFile != nullptr)
        m_pArrangementFile->Close();
    ImageError error;
    const int nDone = m_pImage->Commit(error);
    if (m_pImageJournal)
        m_pImageJournal->Settle(nDone != 0);
    if (nDone)
    {
        m_imageState = StateOf(m_strImage);
        if (m_pArrangementFile == nullptr || !m_pArrangementFile->Open(m_strBankPath.c_str()))
        {
            report.eRefusal = WriteRefusal::kIo;
            report.strMessage =
                LocalText("TavrelDoc", "the bank was written, but it could not be opened again");
            LoseBank(StateOf(m_strBankPath));
            return 0;
        }
        m_bankState = StateOf(m_strBankPath);
        return 1;
    }
    const std::string strImage = m_strImage;
    const std::string strName = m_strImageName;
    report.bFileChanged = true;
    report.eRefusal =
        error.eFault == ImageFault::kConflict ? WriteRefusal::kReplaced : WriteRefusal::kIo;
    report.strMessage =
        error.eFault == ImageFault::kConflict
            ? LocalArgs(LocalText("TavrelDoc", "another program changed the image %1 since this "
                                               "window read it; nothing was written"),
                        {strImage})
            : LocalArgs(LocalText("TavrelDoc", "the image %1 could not take the change (%2); "
                                               "nothing was written"),
                        {strImage, error.strWhy});
    // What is shown is what the image holds: the bank is read out of it again.
    ImageError reread;
    if (!OpenImageBank(strImage, strName, reread))
    {
        const FileState imageState = StateOf(strImage);
        LoseBank(imageState);
        m_imageState = imageState;
        report.eRefusal = WriteRefusal::kIo;
    }
    return 0;
}

CTavrelDoc::DiskChange CTavrelDoc::FollowImageOnDisk()
{
    const FileState state = StateOf(m_strImage);
    if (state == m_imageState)
        return DiskChange::kNone;
    ImageError error;
    if (state.bValid && OpenImageBank(m_strImage, m_strImageName, error))
        return DiskChange::kReread;
    if (m_bBankGone)
    {
        // Reported already; told again only if it comes back as a bank.
        m_imageState = state;
        return DiskChange::kNone;
    }
    LoseBank(StateOf(m_strBankPath));
    m_imageState = state;
    ShowMessage(
        state.bValid
            ? LocalArgs(LocalText("TavrelDoc",
                                  "The arrangement bank %1 was changed by another program and no "
                                  "longer opens as a bank. Nothing more is written to it; it is "
                                  "opened again when it is back."),
                        {m_strImageText})
            : LocalArgs(LocalText("TavrelDoc",
                                  "The arrangement bank %1 was removed or renamed by another "
                                  "program. Nothing more is written to it; it is opened again "
                                  "when it is back."),
                        {m_strImageText}));
    return DiskChange::kRemoved;
}

int CTavrelDoc::SaveImageBank(const std::string& strTarget)
{
    const auto Refuse = [&strTarget](const std::string& strReason) {
        ShowMessage(
            LocalArgs(LocalText("TavrelDoc", "Unable to save the arrangement bank as %1.\n%2"),
                      {strTarget, strReason}));
        return 0;
    };
    if (m_pArrangementFile == nullptr || m_bBankGone || m_strBankPath.empty())
        return Refuse(LocalText("TavrelDoc", "No arrangement bank is open."));
    // Every edit is in the image already.
    if (strTarget == m_strImageText || IsOpenBank(strTarget))
        return 1;
    // The bank object's buffered bytes reach the private file before it is copied.
    m_pArrangementFile->Close();
    const bool bReopened = m_pArrangementFile->Open(m_strBankPath.c_str()) != 0;
    if (!bReopened)
    {
        LoseBank(StateOf(m_strBankPath));
        return Refuse(LocalText("TavrelDoc", "The bank could not be read again."));
    }
    std::string strImage;
    std::string strName;
    if (SplitBankInImage(strTarget, strImage, strName))
    {
        ImageError error;
        if (!tavrel::image::PutBank(strImage, m_strBankPath, strName, true, error))
            return Refuse(error.strWhy);
        ImageError opened;
        if (!OpenImageBank(strImage, strName, opened))
            return Refuse(LocalArgs(LocalText("TavrelDoc", "The bank was put into %1, but it "
                                                           "does not open there: %2"),
                                    {strImage, opened.strWhy}));
        UpdateAllViews(nullptr);
        return 1;
    }
    std::string strReason;
    CopiedFile copy;
    if (!CopyFileReplacing(m_strBankPath, strTarget, strReason, &copy))
        return Refuse(strReason);
    if (!ReopenBank(strTarget))
    {
        ShowMessage(LocalArgs(
            LocalText("TavrelDoc", "The arrangement bank was copied to %1, but the copy does not "
                                   "open as a bank; the editor stays on %2."),
            {strTarget, m_strImageText}));
        return 0;
    }
    // The path was opened again by name: another file that took the copy's place is not edited.
    struct stat opened = {};
    if (fstat(fileno(m_pArrangementFile->GetHandle()), &opened) != 0 ||
        static_cast<std::uint64_t>(opened.st_dev) != copy.nDevice ||
        static_cast<std::uint64_t>(opened.st_ino) != copy.nInode)
    {
        ImageError error;
        if (!OpenImageBank(m_strImage, m_strImageName, error))
            ReleaseBank();
        ShowMessage(LocalArgs(
            LocalText("TavrelDoc", "The arrangement bank was copied to %1, but another file took "
                                   "the copy's place before the editor opened it; the editor stays "
                                   "on %2."),
            {strTarget, m_strImageText}));
        return 0;
    }
    // From here on the window edits the plain file.
    ForgetImage();
    UpdateAllViews(nullptr);
    return 1;
}
