// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/tavrel_doc.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>

#include "app/editor/file_checks.h"
#include "app/editor/file_copy.h"
#include "app/editor/message_sink.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"

namespace
{

using tavrel::format::kNameBufferSize;
const std::vector<std::string> kWhichToKeep = {"Keep my edit", "Keep the file's version"};
constexpr int kKeepMine = 0;

int ReportOpenFailure(const char* pszPath)
{
    ShowMessage(std::string("Unable to open Arrangment file ") + pszPath);
    return 0;
}

// A new bank file object of pszPath's layout, opened. 0 when pszPath is no regular file, the
// registry refuses it, or the bank does not open; then nothing is kept.
CArrangementFile* OpenedBank(const std::string& strPath)
{
    std::string strReason;
    if (!IsRegularFileToOpen(strPath, strReason) || !g_korgFileSet.Open(strPath.c_str()))
        return nullptr;
    CArrangementFile* pBank = g_korgFileSet.CreateArrangementFile();
    if (pBank != nullptr && !pBank->Open(strPath.c_str()))
    {
        delete pBank;
        pBank = nullptr;
    }
    return pBank;
}

long long Nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

} // namespace

CTavrelDoc::CTavrelDoc() : m_pArrangementFile(nullptr), m_nNameCount(0) {}

CTavrelDoc::~CTavrelDoc()
{
    delete m_pArrangementFile;
}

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

void CTavrelDoc::ReleaseBank()
{
    delete m_pArrangementFile;
    m_pArrangementFile = nullptr;
    m_nNameCount = 0;
    m_strBankPath.clear();
    m_bankState = FileState();
    m_bBankGone = false;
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
    CArrangementFile* pBank = OpenedBank(strPath);
    if (pBank == nullptr)
        return 0;
    delete m_pArrangementFile;
    m_pArrangementFile = pBank;
    m_strBankPath = strPath;
    m_bankState = state;
    m_bBankGone = false;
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
    // Opening a pipe or a device could wait forever; none of them is a bank.
    std::string strReason;
    if (!IsRegularFileToOpen(pszPath, strReason))
    {
        ShowMessage(std::string("Cannot open ") + pszPath + ".\n" + strReason);
        return 0;
    }
    if (!DocumentBase::OnOpenDocument(pszPath))
        return 0;
    const FileState state = StateOf(pszPath);
    if (!g_korgFileSet.Open(pszPath))
        return ReportOpenFailure(pszPath);
    m_pArrangementFile = g_korgFileSet.CreateArrangementFile();
    if (m_pArrangementFile == nullptr)
        return ReportOpenFailure(pszPath);
    if (!m_pArrangementFile->Open(pszPath))
        return ReportOpenFailure(pszPath);

    ReadNames();
    m_strBankPath = pszPath;
    m_bankState = state;
    return 1;
}

int CTavrelDoc::OnSaveDocument(const char* pszPath)
{
    const std::string strTarget = pszPath;
    std::string strReason = "No arrangement bank is open.";
    const bool bSameFile = IsOpenBank(strTarget);
    if (GetPathName().empty() || !CopyFileReplacing(GetPathName(), strTarget, strReason))
    {
        ShowMessage("Unable to save the arrangement bank as " + strTarget + ".\n" + strReason);
        return 0;
    }
    // Every later edit must go into the file that the window names from now on.
    if (!bSameFile && !ReopenBank(strTarget))
    {
        ShowMessage("The arrangement bank was copied to " + strTarget +
                    ", but the copy does not open as a bank; the editor stays on " + GetPathName() +
                    ".");
        return 0;
    }
    UpdateAllViews(nullptr);
    return 1;
}

int CTavrelDoc::IsOpenBank(const std::string& strPath) const
{
    if (m_pArrangementFile == nullptr || m_bBankGone || !m_bankState.bValid)
        return 0;
    const FileState state = StateOf(strPath);
    return state.bValid && state.nDevice == m_bankState.nDevice &&
                   state.nInode == m_bankState.nInode
               ? 1
               : 0;
}

CTavrelDoc::StoreOutcome CTavrelDoc::Stored(int nIndex, const std::vector<unsigned char>& abStored,
                                            StoreOutcome outcome)
{
    // The name comes from the bytes the file holds now, through a record object of the bank's
    // layout; the file is not touched.
    if (m_pArrangementFile->Load(nIndex) && m_pArrangementFile->GetRecord() != nullptr)
    {
        const std::span<unsigned char> abRecord = RecordBytes(*m_pArrangementFile->GetRecord());
        if (abRecord.size() == abStored.size())
            std::copy(abStored.begin(), abStored.end(), abRecord.begin());
        UpdateNameFromRecord(nIndex);
    }
    m_bankState = StateOf(m_strBankPath);
    return outcome;
}

CTavrelDoc::StoreOutcome CTavrelDoc::StoreEditedRecord(int nIndex,
                                                       const std::vector<unsigned char>& abLoaded,
                                                       const std::vector<unsigned char>& abNew)
{
    if (m_pArrangementFile == nullptr)
    {
        ShowMessage("The arrangement could not be stored: no arrangement bank is open.");
        return StoreOutcome::kFailed;
    }
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    WriteReport report;
    if (writer.WriteRecord({nIndex, abNew, abLoaded}, report))
        return Stored(nIndex, abNew, StoreOutcome::kStored);
    if (report.eRefusal == WriteRefusal::kReplaced)
        return StoreIntoReplacedBank(nIndex, abLoaded, abNew);
    if (report.eRefusal == WriteRefusal::kConflict)
    {
        std::vector<unsigned char> abOnDisk;
        WriteReport readReport;
        if (writer.ReadRecord(nIndex, abOnDisk, readReport))
            return AskWhichToKeep(nIndex,
                                  "Another program changed this arrangement in " + m_strBankPath +
                                      " while you were editing it.",
                                  abOnDisk, abNew, StoreOutcome::kStored);
        report = readReport;
    }
    ShowMessage("The arrangement could not be written to " + m_strBankPath + "." +
                (report.strMessage.empty() ? std::string() : "\n" + report.strMessage));
    return StoreOutcome::kFailed;
}

CTavrelDoc::StoreOutcome
CTavrelDoc::StoreIntoReplacedBank(int nIndex, const std::vector<unsigned char>& abLoaded,
                                  const std::vector<unsigned char>& abNew)
{
    const std::string strPath = m_strBankPath;
    if (!ReopenBank(strPath))
    {
        // Nothing is ever written to the file that was replaced or removed.
        delete m_pArrangementFile;
        m_pArrangementFile = nullptr;
        m_nNameCount = 0;
        m_bBankGone = true;
        m_bankState = StateOf(strPath);
        ShowMessage("The arrangement bank " + strPath +
                    " was replaced or removed by another program, and it no longer opens as a "
                    "bank. Your edit was not stored.");
        return StoreOutcome::kFailed;
    }
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    std::vector<unsigned char> abOnDisk;
    WriteReport report;
    if (!writer.ReadRecord(nIndex, abOnDisk, report))
    {
        ShowMessage("The arrangement bank " + strPath +
                    " was replaced by another program; it was opened again, but your edit could "
                    "not be stored there.\n" +
                    report.strMessage);
        return StoreOutcome::kFailed;
    }
    if (abOnDisk != abLoaded && abOnDisk != abNew)
        return AskWhichToKeep(nIndex,
                              "Another program replaced " + strPath +
                                  " while you were editing, and this arrangement is different in "
                                  "the new file.",
                              abOnDisk, abNew, StoreOutcome::kStoredAfterReopen);
    if (!writer.WriteRecord({nIndex, abNew, abOnDisk}, report))
    {
        ShowMessage("The arrangement bank " + strPath +
                    " was replaced by another program; it was opened again, but your edit could "
                    "not be stored there.\n" +
                    report.strMessage);
        return StoreOutcome::kFailed;
    }
    ShowMessage("The arrangement bank " + strPath +
                " was replaced by another program while you were editing. It was opened again, "
                "and your edit is stored in the new file.");
    return Stored(nIndex, abNew, StoreOutcome::kStoredAfterReopen);
}

CTavrelDoc::StoreOutcome CTavrelDoc::AskWhichToKeep(int nIndex, const std::string& strWhy,
                                                    const std::vector<unsigned char>& abOnDisk,
                                                    const std::vector<unsigned char>& abNew,
                                                    StoreOutcome stored)
{
    const std::string strQuestion =
        strWhy + "\nKeep your edit (the other change to this arrangement is lost), or keep the "
                 "file's version (your edit is lost)?";
    if (AskQuestion(strQuestion, kWhichToKeep) == kKeepMine)
    {
        CBankWriter writer(*m_pArrangementFile, m_strBankPath);
        WriteReport report;
        if (writer.WriteRecord({nIndex, abNew, abOnDisk}, report))
            return Stored(nIndex, abNew, stored);
        ShowMessage("The arrangement could not be written to " + m_strBankPath + "." +
                    (report.strMessage.empty() ? std::string() : "\n" + report.strMessage));
        return StoreOutcome::kFailed;
    }
    // The grid shows what the file holds.
    ReopenBank(m_strBankPath);
    return StoreOutcome::kKeptFile;
}

CTavrelDoc::DiskChange CTavrelDoc::FollowBankOnDisk()
{
    if (m_bEditing)
        return DiskChange::kDeferred;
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
    delete m_pArrangementFile;
    m_pArrangementFile = nullptr;
    m_nNameCount = 0;
    m_bBankGone = true;
    m_bankState = state;
    ShowMessage("The arrangement bank " + m_strBankPath +
                (state.bValid ? " was changed by another program and no longer opens as a bank."
                              : " was removed or renamed by another program.") +
                " Nothing more is written to it; it is opened again when it is back.");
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
    return m_strBankPath;
}

const std::string& CTavrelDoc::GetRecordName(int nIndex) const
{
    static const std::string kNoName;
    return nIndex >= 0 && nIndex < m_nNameCount &&
                   static_cast<std::size_t>(nIndex) < m_strNames.size()
               ? m_strNames[static_cast<std::size_t>(nIndex)]
               : kNoName;
}
