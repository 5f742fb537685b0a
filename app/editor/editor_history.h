// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tavrel::history
{
class CHistory;
}

// The editor's history: the user's shared history, opened at first use for the program
// "tavrel", unless TAVREL_HISTORY=off or the profile's Settings/History is false. Null then, or
// when it cannot be used (which is told once).
tavrel::history::CHistory* EditorHistory();

// Keeps the editor's history within the profile's bounds (Settings/HistoryDays, by age, and
// Settings/HistoryMaxMB, by size), once a run: the editor does it right after its window's
// first paint, which it need not wait for.
void PruneEditorHistory();

class IWriteJournal;
// The journal of the editor's writes: the history's (when there is one) and the library's,
// which updates the user's library catalog where the bank is catalogued.
IWriteJournal* EditorWriteJournal();
