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

class IWriteJournal;
// The journal of the editor's writes: the history's (when there is one) and the library's,
// which updates the user's library catalog where the bank is catalogued.
IWriteJournal* EditorWriteJournal();
