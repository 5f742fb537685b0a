// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/history.h"
#include "model/bank_writer.h"

#include <string>
#include <vector>

// What the programs do with the history on a bank: repair what a stopped writer left, undo and
// redo steps, and put a bank back as it was at a step. Every change goes through the bank
// writer and is itself a step of the history.
namespace tavrel::history
{

// Resolves the writes to strPath's bank that were never marked done, comparing each record
// with the write's bytes: after bytes complete it, before bytes abandon it, and a record that
// holds neither (torn) is put back to its before bytes through writer. messages gets one line
// for each record repaired (or that could not be), saying which and why. 0 when a torn record
// could not be put back.
int RepairPendingWrites(CHistory& history, CBankWriter& writer, const std::string& strPath,
                        std::vector<std::string>& messages);

// The changes that revert step in strBank, record by record: a record holding the step's after
// bytes goes back to its before bytes; one already holding the before bytes needs nothing; any
// other is refused, naming the later step that changed it (or saying that a program without the
// history did).
struct RevertPlan
{
    std::vector<RecordChange> changes;
    std::vector<std::string> refusals;
};
RevertPlan PlanRevert(CHistory& history, CBankWriter& writer, const std::string& strBank,
                      const HistoryStep& step);
// The changes that give strBank the records it held after step nStep (0: before every step).
RevertPlan PlanRestore(CHistory& history, CBankWriter& writer, const std::string& strBank,
                       long long nStep);

// Writes plan as one step of kind eKind (words strWords, reverting nTarget when not 0); marks
// nTarget as reverted. Gives the writer's result; nNewStep gets the step's id (0 when nothing
// was written or recorded).
int WritePlan(CHistory& history, CBankWriter& writer, const RevertPlan& plan,
              const std::string& strWords, StepKind eKind, long long nTarget, WriteReport& report,
              long long& nNewStep);

// "record 3 \"Swing Jazz\"" style text for messages is left to callers; this is "record N".
std::string RecordWords(int nIndex);

} // namespace tavrel::history
