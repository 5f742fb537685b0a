// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_journal.h"

namespace tavrel::image
{

// Passes begun writes to the inner journal, with the bank's path replaced when one is set, and
// settles held marks in the order they arrived.
long long CImageJournal::Begin(const std::string& strStep, const JournalBank& bank,
                               const std::vector<JournalRecord>& records)
{
    if (m_strPath.empty())
        return m_pInner->Begin(strStep, bank, records);
    JournalBank named = bank;
    named.strPath = m_strPath;
    return m_pInner->Begin(strStep, named, records);
}

void CImageJournal::Settle(bool bInImage)
{
    for (const auto& [pJournal, nId] : m_done)
    {
        if (bInImage)
            pJournal->MarkDone(nId);
        else
            pJournal->Abandon(nId);
    }
    // Without this, the next Settle would report the same entries again.
    m_done.clear();
}

} // namespace tavrel::image
