// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_writer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavrel::library
{

class CCatalog;

// The bank writer's journal on the library's side: once a write is in the bank, the catalog's
// rows of that bank are read again, when the bank lies in one of the catalog's folders. Where
// there is no catalog nothing is made: each write then costs one look for the catalog's file.
class CLibraryJournal final : public IWriteJournal
{
public:
    using MessageSink = std::function<void(const std::string&)>;

    explicit CLibraryJournal(std::string strCatalogPath, MessageSink sink = {});
    ~CLibraryJournal() override;
    CLibraryJournal(const CLibraryJournal&) = delete;
    CLibraryJournal& operator=(const CLibraryJournal&) = delete;

    long long Begin(const std::string& strStep, const JournalBank& bank,
                    const std::vector<JournalRecord>& records) override;
    void MarkDone(long long nId) override;
    void Abandon(long long nId) override;

    // Reads strBank again into the catalog, as a finished write does (for writes that reach a
    // bank through a journal of their own).
    void Refresh(const std::string& strBank);

private:
    std::string m_strCatalogPath;
    MessageSink m_sink;
    std::unique_ptr<CCatalog> m_pCatalog;
    std::map<long long, std::string> m_pending;
    long long m_nLast = 0;
    bool m_bGaveUp = false; // the catalog could not be used: told once, then left alone
};

} // namespace tavrel::library
