// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_journal.h"

#include "library/catalog.h"

#include <sys/stat.h>

namespace tavrel::library
{

CLibraryJournal::CLibraryJournal(std::string strCatalogPath, MessageSink sink)
    : m_strCatalogPath(std::move(strCatalogPath)), m_sink(std::move(sink))
{
}

CLibraryJournal::~CLibraryJournal() = default;

long long CLibraryJournal::Begin(const std::string&, const JournalBank& bank,
                                 const std::vector<JournalRecord>&)
{
    struct stat info = {};
    if (m_bGaveUp || (!m_pCatalog && ::stat(m_strCatalogPath.c_str(), &info) != 0))
        return 0;
    const long long nId = ++m_nLast;
    m_pending.emplace(nId, bank.strPath);
    return nId;
}

void CLibraryJournal::MarkDone(long long nId)
{
    const auto it = m_pending.find(nId);
    if (it == m_pending.end())
        return;
    const std::string strBank = std::move(it->second);
    m_pending.erase(it);
    Refresh(strBank);
}

void CLibraryJournal::Abandon(long long nId)
{
    m_pending.erase(nId);
}

void CLibraryJournal::Refresh(const std::string& strBank)
{
    if (!m_pCatalog)
    {
        auto pCatalog = std::make_unique<CCatalog>(m_strCatalogPath);
        std::string strMessage;
        // Never made by an edit: only a catalog that exists is opened, and one to be rebuilt
        // is left to the library's own commands.
        if (!pCatalog->OpenExisting(strMessage, false))
        {
            // Told once; this program's later writes leave the catalog alone.
            if (!strMessage.empty())
            {
                m_bGaveUp = true;
                if (m_sink)
                    m_sink(strMessage);
            }
            return;
        }
        if (!strMessage.empty() && m_sink)
            m_sink(strMessage);
        m_pCatalog = std::move(pCatalog);
    }
    std::string strWhy;
    if (!m_pCatalog->RefreshBank(strBank, strWhy) && !strWhy.empty() && m_sink)
        m_sink("the library catalog " + m_strCatalogPath + " cannot be brought up to date for " +
               strBank + ": " + strWhy);
}

} // namespace tavrel::library
