/*
 * Keeps one arrangement bank open and caches its record names for the grid. Opening drops the old
 * bank, lets g_korgFileSet recognise the file and make its bank object, then loads the records one
 * by one for their names. Saving copies the bank's file rather than writing out the cached names.
 */
#include "app/tavrel_doc.h"

#include <algorithm>

#include "app/file_copy.h"
#include "app/message_sink.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"

namespace
{

constexpr int kNameBufferSize = 20;

int ReportOpenFailure(const char* pszPath)
{
    ShowMessage(std::string("Unable to open Arrangment file ") + pszPath);
    return 0;
}

} // namespace

CTavrelDoc::CTavrelDoc() : m_pArrangementFile(nullptr), m_nNameCount(0) {}

CTavrelDoc::~CTavrelDoc()
{
    delete m_pArrangementFile;
}

// Nulling the pointer keeps a later release or the destructor from deleting twice. The names stay
// in the array, so m_nNameCount must bound every read of it.
void CTavrelDoc::ReleaseBank()
{
    delete m_pArrangementFile;
    m_pArrangementFile = nullptr;
    m_nNameCount = 0;
    m_strBankPath.clear();
}

int CTavrelDoc::OnNewDocument()
{
    if (!DocumentBase::OnNewDocument())
        return 0;
    // An untitled document must not let a click edit the bank that was open before.
    ReleaseBank();
    std::fill(std::begin(m_strNames), std::end(m_strNames), std::string());
    return 1;
}

int CTavrelDoc::OnOpenDocument(const char* pszPath)
{
    // Released before anything can fail, so a failed open never leaves the earlier bank editable.
    ReleaseBank();
    if (!DocumentBase::OnOpenDocument(pszPath))
        return 0;
    if (!g_korgFileSet.Open(pszPath))
        return ReportOpenFailure(pszPath);
    m_pArrangementFile = g_korgFileSet.CreateArrangementFile();
    if (m_pArrangementFile == nullptr)
        return ReportOpenFailure(pszPath);
    if (!m_pArrangementFile->Open(pszPath))
        return ReportOpenFailure(pszPath);

    // A bank of 100 records gives 64 names.
    m_nNameCount = std::min(m_pArrangementFile->GetCount(), kMaxNames);
    for (int i = 0; i < m_nNameCount; ++i)
    {
        std::string& strName = m_strNames[i];
        // Cleared first, so an unreadable record leaves an empty name and later names keep their
        // record's index.
        strName.clear();
        char szName[kNameBufferSize] = {};
        CArrangementRecord* pRecord = nullptr;
        if (m_pArrangementFile->Load(i) && (pRecord = m_pArrangementFile->GetRecord()) != nullptr &&
            pRecord->GetName(szName))
            strName = szName;
    }
    // Set only after full success.
    m_strBankPath = pszPath;
    return 1;
}

int CTavrelDoc::OnSaveDocument(const char* pszPath)
{
    // Stands when there is no path name, as the copy is then skipped.
    std::string strReason = "No arrangement bank is open.";
    if (GetPathName().empty() || !CopyFileReplacing(GetPathName(), pszPath, strReason))
    {
        ShowMessage(std::string("Unable to save the arrangement bank as ") + pszPath + ".\n" +
                    strReason);
        return 0;
    }
    UpdateAllViews(nullptr);
    return 1;
}

// Reads the bank's current record without loading it, so record nIndex must still be the one
// loaded.
int CTavrelDoc::UpdateNameFromRecord(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_nNameCount || m_pArrangementFile == nullptr)
        return 0;
    CArrangementRecord* pRecord = m_pArrangementFile->GetRecord();
    char szName[kNameBufferSize] = {};
    if (pRecord == nullptr || !pRecord->GetName(szName))
        return 0;
    m_strNames[nIndex] = szName;
    return 1;
}

const std::string& CTavrelDoc::GetBankPath() const
{
    return m_strBankPath;
}
