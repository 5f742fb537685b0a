// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/revert.h"

#include "model/journal_fanout.h"

namespace tavrel::history
{

// Puts banks back to bytes the history holds: it repairs writes that were cut short, and plans and
// writes the reverting of a step or the return to an earlier state. PlanRevert and PlanRestore
// only read, giving changes and refusals; WritePlan then writes the changes as a new step, so a
// revert is itself recorded. In the records, empty before bytes mean the write added the record,
// and empty after bytes that it removed it.
std::string RecordWords(int nIndex)
{
    return "record " + std::to_string(nIndex);
}

// Settles each pending write of the bank by comparing its records with what the bank holds now.
// Gives 0 when at least one write could not be checked or put back; such a write stays pending. A
// history that is not open has nothing to settle and gives 1.
int RepairPendingWrites(CHistory& history, CBankWriter& writer, const std::string& strPath,
                        std::vector<std::string>& messages)
{
    if (!history.IsOpen())
        return 1;
    int nResult = 1;
    const std::string strBank = BankKey(strPath);
    for (const PendingWrite& write : history.PendingOn(strBank))
    {
        bool bAnyAfter = false;
        bool bAnyTorn = false;
        std::vector<RecordChange> repairs;
        for (const HistoryRecord& record : write.records)
        {
            // A record a later write changed holds that write's bytes, not this one's: what
            // this write left is what the later one read.
            std::vector<unsigned char> abLeft;
            if (history.FirstLaterBefore(strBank, record.nIndex, write.nWrite, abLeft))
            {
                bAnyAfter = bAnyAfter || abLeft == record.abAfter;
                continue;
            }
            std::vector<unsigned char> abNow;
            WriteReport read;
            if (!writer.ReadRecord(record.nIndex, abNow, read))
            {
                // A record a change of the number of records added or removed: the bank is
                // replaced whole, so a record that is not there is the side that holds none.
                if (record.abAfter.empty())
                    bAnyAfter = true;
                else if (!record.abBefore.empty())
                    bAnyTorn = true;
                continue;
            }
            // Bytes that match neither side are torn. The change carries the bytes to put back and
            // the bytes just read.
            if (abNow == record.abAfter)
                bAnyAfter = true;
            else if (abNow != record.abBefore)
                repairs.push_back({record.nIndex, record.abBefore, abNow, true});
        }
        if (repairs.empty() && !bAnyTorn)
        {
            // One record with the after bytes is enough for done, even if others kept the before
            // bytes: PlanRevert skips those when the step is undone.
            if (bAnyAfter)
                history.SetWriteState(write.nWrite, WriteState::kDone);
            else
                history.Abandon(write.nWrite);
            continue;
        }
        if (bAnyTorn && repairs.empty())
        {
            nResult = 0;
            messages.push_back("a write of \"" + write.strWords +
                               "\" was interrupted and its records cannot be read to check them");
            continue;
        }
        // The repair is a step of its own; the step open around it goes on after it.
        const CHistory::OpenStep around = history.CurrentStep();
        history.BeginStep("Repair of \"" + write.strWords + "\"", StepKind::kRepair);
        CJournalFanOut journals{&history, history.Follower()};
        writer.SetJournal(&journals, "Repair of \"" + write.strWords + "\"");
        WriteReport report;
        const int nWritten = writer.Write(repairs, report);
        history.EndStep();
        history.ResumeStep(around);
        // The journals object ends with this pass of the loop, so the writer must not keep its
        // address. A journal the caller had set before is not put back.
        writer.SetJournal(nullptr, {});
        for (const RecordChange& repair : repairs)
            messages.push_back(
                nWritten ? RecordWords(repair.nIndex) +
                               " was found torn (part old, part new) after "
                               "an interrupted write of \"" +
                               write.strWords + "\", and was put back as it was before that write"
                         : RecordWords(repair.nIndex) +
                               " was found torn after an interrupted "
                               "write of \"" +
                               write.strWords + "\", and cannot be put back: " + report.strMessage);
        if (nWritten)
            history.SetWriteState(write.nWrite, WriteState::kRepaired);
        else
            nResult = 0;
    }
    return nResult;
}

// Compares each record the step wrote with the bank. If records 3, 4 and 5 hold the after bytes,
// the before bytes and something else, 3 becomes a change, 4 is skipped and 5 is refused. Changes
// and refusals can thus both be filled, and the caller has to weigh them.
RevertPlan PlanRevert(CHistory& history, CBankWriter& writer, const std::string& strBank,
                      const HistoryStep& step)
{
    RevertPlan plan;
    for (const HistoryRecord& record : history.RecordsOf(step.nId, strBank))
    {
        // A step that changed the number of records (a move, insert or delete made the bank
        // anew) is not reverted record by record: half of it would leave a bank of neither.
        if (record.abBefore.empty() || record.abAfter.empty())
        {
            // Drops the changes and refusals gathered so far, so that the plan cannot be carried
            // out in part.
            plan.changes.clear();
            plan.refusals = {"the step changed the number of records (" +
                             RecordWords(record.nIndex) +
                             (record.abBefore.empty() ? " was added" : " was removed") +
                             "), which the history cannot undo record by record; nothing was "
                             "changed"};
            return plan;
        }
        std::vector<unsigned char> abNow;
        WriteReport read;
        if (!writer.ReadRecord(record.nIndex, abNow, read))
        {
            plan.refusals.push_back(RecordWords(record.nIndex) + ": " + read.strMessage);
            continue;
        }
        if (abNow == record.abBefore)
            continue;
        if (abNow == record.abAfter)
        {
            plan.changes.push_back({record.nIndex, record.abBefore, abNow, false});
            continue;
        }
        HistoryStep later;
        if (history.LaterStepOn(strBank, record.nIndex, step.nId, later))
            plan.refusals.push_back(RecordWords(record.nIndex) + " was changed after it by step " +
                                    std::to_string(later.nId) + " (" + Title(later) + ", " +
                                    later.strProgram + ")");
        else
            plan.refusals.push_back(RecordWords(record.nIndex) +
                                    " was changed after it by a program that keeps no history");
    }
    return plan;
}

// Only records changed after nStep are looked at, since the others still are as they were then.
// Unlike PlanRevert, it does not refuse a record for holding bytes the history does not know:
// whatever differs is replaced.
RevertPlan PlanRestore(CHistory& history, CBankWriter& writer, const std::string& strBank,
                       long long nStep)
{
    RevertPlan plan;
    for (const HistoryRecord& record : history.StateAfter(strBank, nStep))
    {
        if (record.abBefore.empty())
        {
            plan.changes.clear();
            plan.refusals = {RecordWords(record.nIndex) +
                             " did not exist then: the number of records was changed since, "
                             "which the history cannot restore record by record; nothing was "
                             "changed"};
            return plan;
        }
        std::vector<unsigned char> abNow;
        WriteReport read;
        if (!writer.ReadRecord(record.nIndex, abNow, read))
        {
            plan.refusals.push_back(RecordWords(record.nIndex) + ": " + read.strMessage);
            continue;
        }
        if (abNow != record.abBefore)
            plan.changes.push_back({record.nIndex, record.abBefore, abNow, true});
    }
    return plan;
}

// Writes only plan.changes and does not look at plan.refusals, so the caller must act on those
// first. nTarget is 0 when no step is being reverted, as for a restore.
int WritePlan(CHistory& history, CBankWriter& writer, const RevertPlan& plan,
              const std::string& strWords, StepKind eKind, long long nTarget, WriteReport& report,
              long long& nNewStep)
{
    nNewStep = 0;
    report = WriteReport{};
    if (plan.changes.empty())
    {
        // Reverted as far as it can be: the next undo goes on to the step before.
        if (nTarget != 0)
            history.SetUndoneBy(nTarget, nTarget);
        return 1;
    }
    history.BeginStep(strWords, eKind, nTarget);
    CJournalFanOut journals{&history, history.Follower()};
    writer.SetJournal(&journals, strWords);
    const int nWritten = writer.Write(plan.changes, report);
    // Read before EndStep closes the step. It is still 0 if the history recorded no write.
    nNewStep = history.OpenStepId();
    history.EndStep();
    writer.SetJournal(nullptr, {});
    // Marked only once the bank is written: step 12 undone by new step 15 gets 15, or its own 12
    // when no step was recorded. After a failed write the target stays in effect.
    if (nWritten && nTarget != 0)
        history.SetUndoneBy(nTarget, nNewStep != 0 ? nNewStep : nTarget);
    return nWritten;
}

} // namespace tavrel::history
