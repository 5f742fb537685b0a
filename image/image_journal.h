// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/bank_writer.h"

namespace tavrel::image
{

// The journal a write to a bank inside an image goes through: the history knows the bank by its
// image path text ("IMAGE::NAME"), not by the private file the bank writer changes; and a write
// is done only once the image holds it. The entries' done marks are held until Settle: given on
// when the image was rebuilt with the writes, the entries abandoned when it was not.
class CImageJournal final : public IWriteJournal
{
public:
    // strPath: the path text the inner journal is told the bank has; empty leaves the path the
    // writer tells.
    explicit CImageJournal(IWriteJournal* pInner = nullptr, std::string strPath = {})
        : m_pInner(pInner), m_strPath(std::move(strPath))
    {
    }
    // The journal the next writes go to; the marks held so far stay with the journal they came
    // from.
    void SetInner(IWriteJournal* pInner) { m_pInner = pInner; }

    long long Begin(const std::string& strStep, const JournalBank& bank,
                    const std::vector<JournalRecord>& records) override;
    void MarkDone(long long nId) override { m_done.emplace_back(m_pInner, nId); }
    void Abandon(long long nId) override { m_pInner->Abandon(nId); }

    // The image was rebuilt with the writes (bInImage) or left as it was.
    void Settle(bool bInImage);

private:
    IWriteJournal* m_pInner = nullptr;
    std::string m_strPath;
    std::vector<std::pair<IWriteJournal*, long long>> m_done;
};

} // namespace tavrel::image
