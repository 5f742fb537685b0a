// SPDX-License-Identifier: GPL-3.0-or-later
// CTavrelDoc and the history every Tavrel program shares: repair on open, undo and redo of any
// program's steps, and the bank as it was when this window opened it.

#include "app/editor/tavrel_doc.h"

#include "app/editor/editor_history.h"
#include "app/editor/file_checks.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "history/history.h"
#include "history/revert.h"
#include "image/disk_image.h"
#include "image/image_journal.h"
#include "model/arrangement_file.h"
#include "model/bank_writer.h"
#include "model/journal_fanout.h"
#include "model/korg_file_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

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
// under its image path text rather than its private file; nTarget is then not yet marked
// reverted, for the image may not take the write: nRevertedBy gets the step that reverts it,
// for the caller to mark once the image holds it (0 when there is nothing to mark).
int WriteHistoryPlan(CHistory& history, CArrangementFile& bank, const std::string& strPath,
                     const tavrel::history::RevertPlan& plan, const std::string& strWords,
                     StepKind eKind, long long nTarget, const std::string& strWhat,
                     WriteReport& report, IWriteJournal* pImageJournal, long long& nRevertedBy)
{
    CBankWriter writer(bank, strPath);
    long long nNewStep = 0;
    int nWritten = 0;
    nRevertedBy = 0;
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
            nRevertedBy = nNewStep != 0 ? nNewStep : nTarget;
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

// A bank of a step over several banks other than the window's own, opened to revert the step
// there: null when it is gone, is no bank that opens, or cannot be opened for writing, with
// strReason saying why.
std::unique_ptr<CArrangementFile> OpenBankToRevert(const std::string& strPath,
                                                   std::string& strReason)
{
    if (!IsRegularFileToOpen(strPath, strReason))
        return nullptr;
    if (::access(strPath.c_str(), W_OK) != 0)
    {
        const std::string strError = std::strerror(errno);
        strReason =
            LocalArgs(LocalText("TavrelDoc", "cannot be opened for writing: %1"), {strError});
        return nullptr;
    }
    // A write of several records killed half-way is rolled back before the bank is read.
    WriteReport recovery;
    if (!RecoverInterruptedWrite(strPath, recovery))
    {
        strReason = recovery.strMessage;
        return nullptr;
    }
    std::unique_ptr<CArrangementFile> pBank;
    if (g_korgFileSet.Open(strPath.c_str()))
        pBank.reset(g_korgFileSet.CreateArrangementFile());
    if (pBank == nullptr || !pBank->Open(strPath.c_str()))
    {
        strReason = LocalText("TavrelDoc", "it no longer opens as an arrangement bank");
        return nullptr;
    }
    return pBank;
}

// The window's own bank, for a revert of a step over several banks: the bank and its file, its
// history key, the journal its writes go through (for a bank inside an image, the window's,
// which holds the done marks until the image is rebuilt) and the commit of a write to it to the
// image (1 for a plain bank), which settles that journal.
struct OwnBank
{
    CArrangementFile& bank;
    std::string strPath;
    std::string strKey;
    IWriteJournal* pImageJournal = nullptr;
    std::function<int(WriteReport&)> commit;
};

// A path text that names a bank inside an image: a file of that name is still that file.
bool NamesBankInImage(const std::string& strPath, std::string& strImage, std::string& strName)
{
    struct stat info = {};
    return ::lstat(strPath.c_str(), &info) != 0 &&
           tavrel::image::SplitImagePath(strPath, strImage, strName);
}

// Reverts step, which wrote several banks (one command over many), in each of them as one new
// step of the same words, as tavrel-cli's undo and redo do: each bank all or nothing, what one
// bank refuses told and the others still reverted. A bank that is gone or can no longer be
// written is told and passed over; a write that fails keeps the step from counting as
// reverted, so that the next Undo (or Redo) tries it again, leaving what was reverted already
// as it is. A bank inside an image (IMAGE::NAME) is read out of it, written through the bank
// writer and the image rebuilt with it; its writes count as done only once the image holds
// them, and an image that does not take them is told and counts as a failed write. ownReport
// gets the report of the write to the window's own bank, bOwnCommitted whether the image took
// it (true for a plain bank). 1 when something was written.
int RevertAcrossBanks(CHistory& history, const HistoryStep& step, bool bRedo, const OwnBank& own,
                      WriteReport& ownReport, bool& bOwnCommitted)
{
    struct Planned
    {
        std::unique_ptr<tavrel::image::CImageBank> pImage; // another bank inside an image
        std::unique_ptr<CArrangementFile> pOpened;         // null for the window's own bank
        CArrangementFile* pBank = nullptr;
        std::string strPath; // the file written
        std::string strKey;  // the bank as the history and the user know it
        std::string strImage;
        std::string strName; // in strImage; both empty unless another bank inside an image
        bool bOwn = false;   // the window's own bank
        tavrel::history::RevertPlan plan;
    };
    std::vector<std::string> problems;
    std::vector<Planned> banks;
    const auto PassOver = [&problems](const std::string& strKey, const std::string& strReason) {
        problems.push_back(
            LocalArgs(LocalText("TavrelDoc", "%1: %2; it was passed over."), {strKey, strReason}));
    };
    // Reads another bank out of its image and plans its revert. Done just before it is written:
    // an image that holds several banks of the step is then read after the writes to the others.
    const auto ReadOutAndPlan = [&](Planned& planned) {
        planned.pImage = std::make_unique<tavrel::image::CImageBank>();
        tavrel::image::ImageError error;
        if (!planned.pImage->Open(planned.strImage, planned.strName, true, error))
        {
            PassOver(planned.strKey, error.strWhy);
            return false;
        }
        planned.strPath = planned.pImage->LocalPath();
        if (g_korgFileSet.Open(planned.strPath.c_str()))
            planned.pOpened.reset(g_korgFileSet.CreateArrangementFile());
        if (planned.pOpened == nullptr || !planned.pOpened->Open(planned.strPath.c_str()))
        {
            PassOver(planned.strKey,
                     LocalText("TavrelDoc", "it no longer opens as an arrangement bank"));
            return false;
        }
        planned.pBank = planned.pOpened.get();
        CBankWriter writer(*planned.pBank, planned.strPath);
        planned.plan = tavrel::history::PlanRevert(history, writer, planned.strKey, step);
        return true;
    };
    for (const std::string& strKey : step.banks)
    {
        Planned planned;
        planned.strKey = strKey;
        if (strKey == own.strKey)
        {
            planned.bOwn = true;
            planned.pBank = &own.bank;
            planned.strPath = own.strPath;
        }
        else if (NamesBankInImage(strKey, planned.strImage, planned.strName))
        {
            banks.push_back(std::move(planned));
            continue;
        }
        else
        {
            std::string strReason;
            planned.pOpened = OpenBankToRevert(strKey, strReason);
            if (planned.pOpened == nullptr)
            {
                PassOver(strKey, strReason);
                continue;
            }
            planned.pBank = planned.pOpened.get();
            planned.strPath = strKey;
        }
        CBankWriter writer(*planned.pBank, planned.strPath);
        planned.plan = tavrel::history::PlanRevert(history, writer, strKey, step);
        banks.push_back(std::move(planned));
    }
    // The window's own bank first: were it inside an image with others of the step, their writes
    // would otherwise change the image under the window.
    std::stable_partition(banks.begin(), banks.end(),
                          [](const Planned& planned) { return planned.bOwn; });

    bool bAllReverted = true;
    bool bWritten = false;
    bOwnCommitted = true;
    // The history's own writes reach the library's catalog through its follower.
    CJournalFanOut journals{&history, history.Follower()};
    history.BeginStep(step.strWords, bRedo ? StepKind::kRedo : StepKind::kUndo, step.nId);
    for (Planned& planned : banks)
    {
        if (!planned.strImage.empty() && !ReadOutAndPlan(planned))
            continue;
        // (Not told by its address: a failed commit has the window read its bank anew.)
        const bool bOwn = planned.bOwn;
        WriteReport report;
        bool bDone = true;
        if (!planned.plan.changes.empty())
        {
            tavrel::image::CImageJournal imageJournal(&journals, planned.strKey);
            IWriteJournal* pJournal = &journals;
            if (bOwn && own.pImageJournal != nullptr)
                pJournal = own.pImageJournal;
            else if (planned.pImage)
                pJournal = &imageJournal;
            CBankWriter writer(*planned.pBank, planned.strPath);
            writer.SetJournal(pJournal, step.strWords);
            bDone = writer.Write(planned.plan.changes, report) != 0;
            writer.SetJournal(nullptr, {});
            if (bOwn)
            {
                // The window's image is rebuilt, or the bank read out of it again.
                bOwnCommitted = own.commit(report) != 0;
                bDone = bDone && bOwnCommitted;
            }
            else if (planned.pImage)
            {
                tavrel::image::ImageError error;
                // The bank object's buffered bytes reach the private file before the image
                // reads it.
                planned.pBank->Close();
                const bool bInImage = bDone && planned.pImage->Commit(error) != 0;
                imageJournal.Settle(bInImage);
                if (bDone && !bInImage)
                {
                    report.strMessage = LocalArgs(
                        LocalText("TavrelDoc", "the image could not take the change (%1); "
                                               "nothing was written there"),
                        {error.strWhy});
                    bDone = false;
                }
            }
        }
        if (bOwn)
            ownReport = report;
        if (!bDone)
        {
            problems.push_back(
                LocalArgs(LocalText("TavrelDoc", "%1: %2."), {planned.strKey, report.strMessage}));
            bAllReverted = false;
            continue;
        }
        bWritten = bWritten || !planned.plan.changes.empty();
        if (planned.plan.refusals.empty())
            continue;
        std::string strRefusals;
        for (std::size_t i = 0; i < planned.plan.refusals.size(); ++i)
            strRefusals += (i > 0 ? "; " : "") + planned.plan.refusals[i];
        problems.push_back(
            LocalArgs(planned.plan.changes.empty()
                          ? LocalText("TavrelDoc", "%1: %2; nothing was written there.")
                          : LocalText("TavrelDoc", "%1: %2; the other records there were."),
                      {planned.strKey, strRefusals}));
    }
    const long long nNewStep = history.OpenStepId();
    history.EndStep();
    if (bAllReverted)
        history.SetUndoneBy(step.nId, nNewStep != 0 ? nNewStep : step.nId);

    if (!problems.empty())
    {
        std::string strText =
            LocalArgs(LocalText("TavrelDoc", "Cannot %1 in every bank it changed:"),
                      {(bRedo ? "redo " : "undo ") + step.strWords});
        for (const std::string& strProblem : problems)
            strText += "\n" + strProblem;
        ShowMessage(strText);
    }
    return bWritten ? 1 : 0;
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
    if (step.banks.size() > 1)
    {
        const OwnBank own{*m_pArrangementFile, m_strBankPath, strKey,
                          InImage() ? WriteJournal() : nullptr,
                          [this](WriteReport& report) { return CommitImage(report); }};
        WriteReport report;
        bool bOwnCommitted = true;
        const int nResult = RevertAcrossBanks(*pHistory, step, bRedo, own, report, bOwnCommitted);
        // An image that did not take the write had the bank read out of it again; one that took
        // the writes to other banks of it too is read again.
        if (!bOwnCommitted)
            UpdateAllViews(nullptr);
        else if (InImage() && !(StateOf(m_strImage) == m_imageState))
        {
            FollowImageOnDisk();
            UpdateAllViews(nullptr);
        }
        else
            AfterHistoryWrite(report);
        return nResult;
    }
    tavrel::history::RevertPlan plan;
    {
        CBankWriter writer(*m_pArrangementFile, m_strBankPath);
        plan = tavrel::history::PlanRevert(*pHistory, writer, strKey, step);
    }
    WriteReport report;
    long long nRevertedBy = 0;
    const int nResult = WriteHistoryPlan(*pHistory, *m_pArrangementFile, m_strBankPath, plan,
                                         step.strWords, bRedo ? StepKind::kRedo : StepKind::kUndo,
                                         step.nId, (bRedo ? "redo " : "undo ") + step.strWords,
                                         report, InImage() ? WriteJournal() : nullptr, nRevertedBy);
    // An image that did not take the write leaves the step to revert: its writes were dropped.
    if (nResult && !CommitImage(report))
    {
        ShowMessage("Cannot " + std::string(bRedo ? "redo " : "undo ") + step.strWords + ": " +
                    report.strMessage + ".");
        UpdateAllViews(nullptr);
        return 0;
    }
    if (nRevertedBy != 0)
        pHistory->SetUndoneBy(step.nId, nRevertedBy);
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
    long long nRevertedBy = 0;
    const int nResult =
        WriteHistoryPlan(*pHistory, *m_pArrangementFile, m_strBankPath, plan, "Revert to Opened",
                         StepKind::kRestore, 0, "revert to the bank as it was opened", report,
                         InImage() ? WriteJournal() : nullptr, nRevertedBy);
    if (nResult && !CommitImage(report))
    {
        ShowMessage("Cannot revert to the bank as it was opened: " + report.strMessage + ".");
        UpdateAllViews(nullptr);
        return 0;
    }
    AfterHistoryWrite(report);
    return nResult;
}
