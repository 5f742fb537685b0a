// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/editor_history.h"

#include "app/editor/message_sink.h"
#include "app/editor/shell_settings.h"
#include "history/history.h"
#include "library/catalog.h"
#include "library/library_journal.h"
#include "model/journal_fanout.h"

#include <QSettings>

#include <chrono>
#include <climits>
#include <memory>

// Opens the user's history once per run, trims it by age and size, and joins it with the library
// catalog in one write journal. The objects live in function-local statics, and both other
// functions get the history through this one, so whichever is called first opens it.
tavrel::history::CHistory* EditorHistory()
{
    static bool bOpened = false;
    static std::unique_ptr<tavrel::history::CHistory> pHistory;
    if (bOpened)
        return pHistory.get();
    // Set before the attempt, so an open that yields null is neither retried nor reported again.
    bOpened = true;
    ShellProfile profile;
    const bool bEnabled = profile.Settings().value(shell_settings::kHistoryEnabled, true).toBool();
    pHistory = tavrel::history::OpenUserHistory(
        "tavrel", bEnabled, [](const std::string& strMessage) { ShowMessage(strMessage + "."); });
    return pHistory.get();
}

void PruneEditorHistory()
{
    static bool bPruned = false;
    tavrel::history::CHistory* pHistory = EditorHistory();
    if (bPruned || pHistory == nullptr)
        return;
    bPruned = true;
    ShellProfile profile;
    const long long nDays =
        profile.Settings()
            .value(shell_settings::kHistoryDays, shell_settings::kDefaultHistoryDays)
            .toLongLong();
    // Zero, a negative number or text that is not a number (read as 0) turns off pruning by age.
    if (nDays > 0)
    {
        const long long nNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // A day has 86400000 ms, so 30 days puts the limit 2592000000 ms before now.
        pHistory->Prune(nNowMs - nDays * 86400000LL);
    }
    const long long nMostMB =
        profile.Settings()
            .value(shell_settings::kHistoryMaxMB, shell_settings::kDefaultHistoryMaxMB)
            .toLongLong();
    constexpr long long kMegabyte = 1024 * 1024;
    // Dividing the maximum keeps the product below from overflowing; a bound too large for that
    // skips pruning by size.
    if (nMostMB > 0 && nMostMB <= LLONG_MAX / kMegabyte)
        pHistory->PruneToSize(nMostMB * kMegabyte);
}

IWriteJournal* EditorWriteJournal()
{
    // Static because the history and the fan-out are given its address and outlast this call.
    static tavrel::library::CLibraryJournal library(
        tavrel::library::DefaultLibraryPath(),
        [](const std::string& strMessage) { ShowMessage(strMessage + "."); });
    static std::unique_ptr<CJournalFanOut> pFanOut;
    if (!pFanOut)
    {
        tavrel::history::CHistory* pHistory = EditorHistory();
        // The history's own writes (undo, redo, restore, repair) reach the catalog through it.
        if (pHistory != nullptr)
            pHistory->SetFollower(&library);
        pFanOut = std::make_unique<CJournalFanOut>();
        pFanOut->Add(pHistory);
        pFanOut->Add(&library);
    }
    return pFanOut.get();
}
