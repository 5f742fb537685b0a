// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_writer.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One journal that tells every journal added to it of each write, so that the history and the
// library's catalog both hear the writer. Journals are not owned and must outlive it; null ones
// are passed over. An entry is recorded when any journal recorded it, and each journal is told
// the end only of the entries it recorded.
class CJournalFanOut final : public IWriteJournal
{
public:
    CJournalFanOut() = default;
    CJournalFanOut(std::initializer_list<IWriteJournal*> journals)
    {
        for (IWriteJournal* pJournal : journals)
            Add(pJournal);
    }
    void Add(IWriteJournal* pJournal)
    {
        if (pJournal != nullptr && pJournal != this)
            m_journals.push_back(pJournal);
    }
    bool Empty() const { return m_journals.empty(); }

    long long Begin(const std::string& strStep, const JournalBank& bank,
                    const std::vector<JournalRecord>& records) override
    {
        std::vector<std::pair<IWriteJournal*, long long>> entries;
        for (IWriteJournal* pJournal : m_journals)
        {
            const long long nId = pJournal->Begin(strStep, bank, records);
            if (nId != 0)
                entries.emplace_back(pJournal, nId);
        }
        if (entries.empty())
            return 0;
        const long long nId = ++m_nLast;
        m_entries.emplace(nId, std::move(entries));
        return nId;
    }
    void MarkDone(long long nId) override { End(nId, true); }
    void Abandon(long long nId) override { End(nId, false); }

private:
    void End(long long nId, bool bDone)
    {
        const auto it = m_entries.find(nId);
        if (it == m_entries.end())
            return;
        const std::vector<std::pair<IWriteJournal*, long long>> entries = std::move(it->second);
        m_entries.erase(it);
        for (const auto& [pJournal, nEntry] : entries)
        {
            if (bDone)
                pJournal->MarkDone(nEntry);
            else
                pJournal->Abandon(nEntry);
        }
    }

    std::vector<IWriteJournal*> m_journals;
    std::map<long long, std::vector<std::pair<IWriteJournal*, long long>>> m_entries;
    long long m_nLast = 0;
};
