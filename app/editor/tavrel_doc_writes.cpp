// SPDX-License-Identifier: GPL-3.0-or-later
// The document's changes of several records, read-backs and the reading of names after a write.

#include "app/editor/tavrel_doc.h"

#include <algorithm>

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"

namespace
{

int RefuseNotOpen(WriteReport& report)
{
    report = WriteReport();
    report.eRefusal = WriteRefusal::kNotOpen;
    report.strMessage = "No arrangement bank is open.";
    return 0;
}

} // namespace

void CTavrelDoc::ReadNamesAfterWrite()
{
    if (m_pArrangementFile != nullptr)
        ReadNames();
    else
    {
        m_nNameCount = 0;
        m_strNames.clear();
    }
}

int CTavrelDoc::ReopenBankAfterWrite()
{
    const std::string strPath = m_strBankPath;
    delete m_pArrangementFile;
    m_pArrangementFile = nullptr;
    m_nNameCount = 0;
    if (g_korgFileSet.Open(strPath.c_str()))
        m_pArrangementFile = g_korgFileSet.CreateArrangementFile();
    if (m_pArrangementFile == nullptr || !m_pArrangementFile->Open(strPath.c_str()))
    {
        delete m_pArrangementFile;
        m_pArrangementFile = nullptr;
        m_strBankPath.clear();
        return 0;
    }
    ReadNamesAfterWrite();
    return 1;
}

int CTavrelDoc::WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return RefuseNotOpen(report);
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    int nResult = 0;
    if (changes.size() == 1)
    {
        nResult = writer.WriteRecord(changes.front(), report);
        if (nResult || report.bFileChanged)
        {
            const int nIndex = changes.front().nIndex;
            if (nIndex >= 0 && nIndex < m_nNameCount && m_pArrangementFile->Load(nIndex))
                UpdateNameFromRecord(nIndex);
        }
    }
    else
    {
        nResult = writer.WriteRecords(changes, report);
        // The bank object holds the replaced file after a change of several records.
        if ((nResult || report.bFileChanged) && !ReopenBankAfterWrite())
        {
            report.strMessage += " The bank could not be opened again.";
            nResult = 0;
        }
    }
    UpdateAllViews(nullptr);
    return nResult;
}

int CTavrelDoc::ReadRecordBytes(int nIndex, std::vector<unsigned char>& abBytes,
                                WriteReport& report)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return RefuseNotOpen(report);
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    return writer.ReadRecord(nIndex, abBytes, report);
}

int CTavrelDoc::RecordSize()
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return 0;
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    return writer.RecordSize();
}

int CTavrelDoc::RecordCount()
{
    return m_pArrangementFile != nullptr && !m_strBankPath.empty()
               ? std::max(m_pArrangementFile->GetCount(), 0)
               : 0;
}
