// SPDX-License-Identifier: GPL-3.0-or-later
// CTavrelDoc and the history every Tavrel program shares: repair on open, undo and redo of any
// program's steps, and the bank as it was when this window opened it.

#include "app/editor/tavrel_doc.h"

#include "app/editor/editor_history.h"
#include "app/editor/message_sink.h"
#include "history/history.h"
#include "history/revert.h"
#include "model/arrangement_file.h"
#include "model/bank_writer.h"

using tavrel::history::CHistory;
using tavrel::history::HistoryStep;
using tavrel::history::StepKind;

void CTavrelDoc::SetNextStep(std::string strWords, int nKind, long long nTarget)
{
    m_strNextStep = std::move(strWords);
    m_nNextKind = nKind;
    m_nNextTarget = nTarget;
}

void CTavrelDoc::OpenInHistory()
{
    m_nOpenedStep = 0;
    CHistory* pHistory = EditorHistory();
    if (pHistory == nullptr || m_pArrangementFile == nullptr || m_strBankPath.empty())
        return;
    // What a stopped writer left in the private file of a bank inside an image never reached the
    // image: there is nothing to repair.
    if (InImage())
    {
        m_nOpenedStep = pHistory->NewestStep(tavrel::history::BankKey(GetBankPath()));
        return;
    }
    std::vector<std::string> messages;
    {
        CBankWriter writer(*m_pArrangementFile, m_strBankPath);
        tavrel::history::RepairPendingWrites(*pHistory, writer, m_strBankPath, messages);
    }
    if (!messages.empty())
    {
        std::string strText = GetBankPath() + ":";
        for (const std::string& strMessage : messages)
            strText += "\n" + strMessage + ".";
        ShowMessage(strText);
        if (!ReopenBank(m_strBankPath))
            ReadNames();
    }
    m_nOpenedStep = pHistory->NewestStep(tavrel::history::BankKey(GetBankPath()));
}

void CTavrelDoc::AfterHistoryWrite(const WriteReport& report)
{
    (void)report;
    if (!ReopenBank(m_strBankPath))
        ReadNames();
    UpdateAllViews(nullptr);
}

std::string CTavrelDoc::HistoryUndoText(bool bRedo)
{
    CHistory* pHistory = EditorHistory();
    if (pHistory == nullptr || m_strBankPath.empty())
        return {};
    HistoryStep step;
    const std::string strKey = tavrel::history::BankKey(GetBankPath());
    if (!(bRedo ? pHistory->RedoCandidate(strKey, step) : pHistory->UndoCandidate(strKey, step)))
        return {};
    return (bRedo ? "Redo " : "Undo ") + step.strWords;
}

namespace
{

// Writes plan for the document's bank as one step; tells the user what was refused. A bank
// inside an image is written as WritePlan does, but told to pImageJournal, which records it
// under its image path text rather than its private file.
int WriteHistoryPlan(CHistory& history, CArrangementFile& bank, const std::string& strPath,
                     const tavrel::history::RevertPlan& plan, const std::string& strWords,
                     StepKind eKind, long long nTarget, const std::string& strWhat,
                     WriteReport& report, IWriteJournal* pImageJournal)
{
    CBankWriter writer(bank, strPath);
    long long nNewStep = 0;
    int nWritten = 0;
    if (pImageJournal == nullptr || plan.changes.empty())
        nWritten = tavrel::history::WritePlan(history, writer, plan, strWords, eKind, nTarget,
                                              report, nNewStep);
    else
    {
        report = WriteReport{};
        history.BeginStep(strWords, eKind, nTarget);
        writer.SetJournal(pImageJournal, strWords);
        nWritten = writer.Write(plan.changes, report);
        nNewStep = history.OpenStepId();
        history.EndStep();
        if (nWritten && nTarget != 0)
            history.SetUndoneBy(nTarget, nNewStep != 0 ? nNewStep : nTarget);
    }
    if (!nWritten)
    {
        ShowMessage("Cannot " + strWhat + ": " + report.strMessage + ".");
        return 0;
    }
    if (!plan.refusals.empty())
    {
        std::string strText = "Cannot " + strWhat + " whole: ";
        for (std::size_t i = 0; i < plan.refusals.size(); ++i)
            strText += (i > 0 ? "; " : "") + plan.refusals[i];
        strText += plan.changes.empty() ? "; nothing was written." : "; the other records were.";
        ShowMessage(strText);
    }
    return plan.changes.empty() ? 0 : 1;
}

} // namespace

int CTavrelDoc::RevertFromHistory(bool bRedo)
{
    CHistory* pHistory = EditorHistory();
    if (pHistory == nullptr || m_pArrangementFile == nullptr || m_strBankPath.empty())
        return 0;
    const std::string strKey = tavrel::history::BankKey(GetBankPath());
    HistoryStep step;
    if (!(bRedo ? pHistory->RedoCandidate(strKey, step) : pHistory->UndoCandidate(strKey, step)))
        return 0;
    tavrel::history::RevertPlan plan;
    {
        CBankWriter writer(*m_pArrangementFile, m_strBankPath);
        plan = tavrel::history::PlanRevert(*pHistory, writer, strKey, step);
    }
    WriteReport report;
    const int nResult = WriteHistoryPlan(*pHistory, *m_pArrangementFile, m_strBankPath, plan,
                                         step.strWords, bRedo ? StepKind::kRedo : StepKind::kUndo,
                                         step.nId, (bRedo ? "redo " : "undo ") + step.strWords,
                                         report, InImage() ? WriteJournal() : nullptr);
    if (nResult && !CommitImage(report))
    {
        ShowMessage("Cannot " + std::string(bRedo ? "redo " : "undo ") + step.strWords + ": " +
                    report.strMessage + ".");
        UpdateAllViews(nullptr);
        return 0;
    }
    AfterHistoryWrite(report);
    return nResult;
}

int CTavrelDoc::UndoHistoryBackTo(long long nId)
{
    CHistory* pHistory = EditorHistory();
    if (pHistory == nullptr)
        return 0;
    const std::string strKey = tavrel::history::BankKey(GetBankPath());
    int nDone = 0;
    for (;;)
    {
        HistoryStep step;
        if (m_strBankPath.empty() || !pHistory->UndoCandidate(strKey, step) || step.nId < nId)
            break;
        nDone += RevertFromHistory(false);
        // A step that could not be written at all stays; the undo stops there.
        HistoryStep next;
        if (pHistory->UndoCandidate(strKey, next) && next.nId == step.nId)
            break;
    }
    return nDone > 0 ? 1 : 0;
}

bool CTavrelDoc::CanRevertToOpened()
{
    CHistory* pHistory = EditorHistory();
    return pHistory != nullptr && !m_strBankPath.empty() &&
           pHistory->NewestStep(tavrel::history::BankKey(GetBankPath())) > m_nOpenedStep;
}

int CTavrelDoc::RevertToOpened()
{
    CHistory* pHistory = EditorHistory();
    if (pHistory == nullptr || m_pArrangementFile == nullptr || m_strBankPath.empty())
        return 0;
    const std::string strKey = tavrel::history::BankKey(GetBankPath());
    tavrel::history::RevertPlan plan;
    {
        CBankWriter writer(*m_pArrangementFile, m_strBankPath);
        plan = tavrel::history::PlanRestore(*pHistory, writer, strKey, m_nOpenedStep);
    }
    if (!plan.refusals.empty())
    {
        std::string strText = "Cannot revert to the bank as it was opened: ";
        for (std::size_t i = 0; i < plan.refusals.size(); ++i)
            strText += (i > 0 ? "; " : "") + plan.refusals[i];
        ShowMessage(strText + "; nothing was written.");
        return 0;
    }
    WriteReport report;
    const int nResult = WriteHistoryPlan(
        *pHistory, *m_pArrangementFile, m_strBankPath, plan, "Revert to Opened", StepKind::kRestore,
        0, "revert to the bank as it was opened", report, InImage() ? WriteJournal() : nullptr);
    if (nResult && !CommitImage(report))
    {
        ShowMessage("Cannot revert to the bank as it was opened: " + report.strMessage + ".");
        UpdateAllViews(nullptr);
        return 0;
    }
    AfterHistoryWrite(report);
    return nResult;
}
