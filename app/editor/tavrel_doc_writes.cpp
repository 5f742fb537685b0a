// SPDX-License-Identifier: GPL-3.0-or-later
// The document's writes: the one write path of every edit, what it takes from the writer's
// report, and the conflict policy of the header.

#include "app/editor/local_text.h"
#include "app/editor/tavrel_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

#include "app/editor/editor_history.h"
#include "app/editor/file_checks.h"
#include "app/editor/message_sink.h"
#include "history/history.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_build.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"

namespace
{

using tavrel::format::kNameBufferSize;
// The answers of a conflict's question, in the user's language.
std::vector<std::string> WhichToKeep()
{
    return {LocalText("TavrelDoc", "Keep my edit"),
            LocalText("TavrelDoc", "Keep the file's version")};
}
// Index of "Keep my edit" in the list above. OnConflict compares the answer with it, so the two
// must change together; an answer with another value counts as keeping the file's version.
constexpr int kKeepMine = 0;

// Returns 0 so that a caller can hand the refusal on in one return statement. The report is reset
// first, so nothing from an earlier call stays in it.
int RefuseNotOpen(WriteReport& report)
{
    report = WriteReport();
    report.eRefusal = WriteRefusal::kNotOpen;
    report.strMessage = LocalText("TavrelDoc", "No arrangement bank is open.");
    return 0;
}

// "Cannot <action>: <reason>." The writer's reasons begin in lower case and end without a stop.
std::string CannotText(const std::string& strAction, const std::string& strReason)
{
    if (strReason.empty())
        return LocalArgs(LocalText("TavrelDoc", "Cannot %1."), {strAction});
    std::string strText =
        LocalArgs(LocalText("TavrelDoc", "Cannot %1: %2"), {strAction, strReason});
    // A reason such as "no arrangement bank is open" gets its stop here; one that already ends
    // with a stop is left as it is, so no double stop is shown.
    if (strText.back() != '.')
        strText += '.';
    return strText;
}

// A record object of the layout whose size abBytes has, holding them; null for another size.
std::unique_ptr<CArrangementRecord> RecordOfBytes(const std::vector<unsigned char>& abBytes)
{
    std::unique_ptr<CArrangementRecord> pRecord;
    if (abBytes.size() == static_cast<std::size_t>(tavrel::format::kRecordSize164))
        pRecord = std::make_unique<CArrangementRecord164>();
    else if (abBytes.size() == static_cast<std::size_t>(tavrel::format::kRecordSize131))
        pRecord = std::make_unique<CArrangementRecord131>();
    // The object was chosen by the size of abBytes, so the bytes fill exactly the layout they came
    // from. For another size there is no object and nothing is copied.
    if (pRecord)
        std::copy(abBytes.begin(), abBytes.end(), RecordBytes(*pRecord).begin());
    return pRecord;
}

// The records' bytes on disk now, in the order of changes. 0: the report says why.
int ReadOnDisk(CArrangementFile& bank, const std::string& strPath,
               const std::vector<RecordChange>& changes,
               std::vector<std::vector<unsigned char>>& aabOnDisk, WriteReport& report)
{
    CBankWriter writer(bank, strPath);
    aabOnDisk.clear();
    for (const RecordChange& change : changes)
    {
        std::vector<unsigned char> abBytes;
        if (!writer.ReadRecord(change.nIndex, abBytes, report))
            return 0;
        // Entry i belongs to changes[i]. StillAsBased and OnConflict index both lists together and
        // count on this order, so a record that cannot be read ends the call and is not skipped.
        aabOnDisk.push_back(std::move(abBytes));
    }
    return 1;
}

// Whether every record still holds what its change was based on, or, for an absolute change,
// the bytes it is to hold.
bool StillAsBased(const std::vector<RecordChange>& changes,
                  const std::vector<std::vector<unsigned char>>& aabOnDisk)
{
    // The second test lets through an absolute change whose result is already there. With expected
    // bytes A and new bytes B, a record holding B passes if the change is absolute and fails if it
    // is not; a record holding C fails either way.
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (aabOnDisk[i] != changes[i].abExpected &&
            !(changes[i].bAbsolute && aabOnDisk[i] == changes[i].abNew))
            return false;
    return true;
}

} // namespace

// Refreshes one entry of the name list from record bytes in memory, without reading the file. An
// index outside the list is ignored, and bytes of an unknown size leave the old name standing.
void CTavrelDoc::TakeName(int nIndex, const std::vector<unsigned char>& abBytes)
{
    if (nIndex < 0 || nIndex >= m_nNameCount)
        return;
    const std::unique_ptr<CArrangementRecord> pRecord = RecordOfBytes(abBytes);
    char szName[kNameBufferSize] = {};
    if (pRecord && pRecord->GetName(szName))
        m_strNames[static_cast<std::size_t>(nIndex)] = szName;
}

// Names the records for a message: one change gives its name, two give both names, and three give
// "3 arrangements", so the text stays short however many records an edit touches.
std::string CTavrelDoc::NamesOf(const std::vector<RecordChange>& changes) const
{
    // A record without a name is told by its index, which counts from 0: the first record of the
    // bank is "arrangement 0".
    const auto NameOf = [this](int nIndex) {
        if (!GetRecordName(nIndex).empty())
            return GetRecordName(nIndex);
        return LocalArgs(LocalText("TavrelDoc", "arrangement %1"), {std::to_string(nIndex)});
    };
    if (changes.size() == 1)
        return NameOf(changes.front().nIndex);
    if (changes.size() == 2)
        return LocalArgs(LocalText("TavrelDoc", "%1 and %2"),
                         {NameOf(changes.front().nIndex), NameOf(changes.back().nIndex)});
    return LocalArgs(LocalText("TavrelDoc", "%1 arrangements"), {std::to_string(changes.size())});
}

// Brings the document in step with a write that succeeded: first the bank object if the file was
// replaced, then the known file state, then the names. bOthersBefore has to be worked out before
// the write, because afterwards the file differs in any case. Returns 0 only when the replaced
// file does not open again.
int CTavrelDoc::TakeWrite(const std::vector<RecordChange>& changes, const WriteReport& report,
                          bool bOthersBefore)
{
    // The writer's own account of the file is preferred. A state taken from the path now could
    // include a change another program made just after the write, and that change would then pass
    // for this window's own.
    const FileState state =
        report.bFileAfterKnown ? StateAfterWrite(report.fileAfter) : StateOf(m_strBankPath);
    if (report.eMethod == WriteMethod::kReplaced)
    {
        // The bank object holds the file that was renamed over: the bank is held anew from its
        // path, which names the file the write made. Its names are those of the old one but the
        // changed records.
        std::unique_ptr<CArrangementFile> pBank(nullptr);
        if (g_korgFileSet.Open(m_strBankPath.c_str()))
            pBank.reset(g_korgFileSet.CreateArrangementFile());
        if (pBank == nullptr || !pBank->Open(m_strBankPath.c_str()))
        {
            LoseBank(StateOf(m_strBankPath));
            return 0;
        }
        HoldBank(std::move(pBank), m_strBankPath, state);
    }
    // The next Write compares the file with this state to tell whether another program has been at
    // it.
    m_bankState = state;
    if (bOthersBefore)
    {
        // Another program's change came before this write: the file is read as a whole.
        ReadNames();
        return 1;
    }
    for (const RecordChange& change : changes)
    {
        const auto it = std::find_if(
            report.stored.begin(), report.stored.end(),
            [&change](const StoredRecord& stored) { return stored.nIndex == change.nIndex; });
        // A record left out of what was stored already held its new bytes.
        TakeName(change.nIndex, it != report.stored.end() ? it->abBytes : change.abNew);
    }
    return 1;
}

// Does the write, the commit to the image and the update of the document, in that order, and
// returns 1 only if all three succeed. It shows no message and updates no view: the report carries
// the reason, and the callers decide whether to ask, retry or tell the user.
int CTavrelDoc::Write(const std::vector<RecordChange>& changes, WriteReport& report)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return RefuseNotOpen(report);
    // Taken before the writer runs, since the write itself changes the state of the file.
    const bool bOthersBefore = StateOf(m_strBankPath) != m_bankState;
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    // WriteEdit sets m_strNextStep before it gets here; "Edit" serves writes that come without a
    // step name, as WriteRecords may.
    writer.SetJournal(WriteJournal(), m_strNextStep.empty() ? std::string("Edit") : m_strNextStep);
    if (writer.Write(changes, report))
    {
        // For a plain file this returns 1 at once. For a bank inside an image the writer has only
        // changed the private file so far, and the edit counts as stored only when the image has
        // taken it.
        if (!CommitImage(report))
            return 0;
        if (TakeWrite(changes, report, bOthersBefore))
            return 1;
        report.strMessage =
            LocalText("TavrelDoc", "the bank was written, but it could not be opened again");
        return 0;
    }
    if (report.bFileChanged)
    {
        // A failed write left the file changed in a way only reading it shows.
        if (!ReopenBank(m_strBankPath))
            ReadNames();
    }
    return 0;
}

// For callers that deal with the report themselves: no question is asked and no message shown
// here. The views are updated after a failure too, since a failed write can end in a reread of the
// bank.
int CTavrelDoc::WriteRecords(const std::vector<RecordChange>& changes, WriteReport& report)
{
    const int nResult = Write(changes, report);
    UpdateAllViews(nullptr);
    return nResult;
}

// Wraps an edit in one history step. m_strNextStep, m_nNextKind and m_nNextTarget may be set
// beforehand to describe that step; they apply to this edit and are cleared after it. The step's
// id stays in m_nLastStep, or 0 if there is none.
CTavrelDoc::StoreOutcome CTavrelDoc::WriteEdit(const std::string& strAction,
                                               std::vector<RecordChange>& changes,
                                               ConflictRule eRule, const std::string& strOnRefusal)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
    {
        ShowMessage(CannotText(strAction, LocalText("TavrelDoc", "no arrangement bank is open")));
        return StoreOutcome::kFailed;
    }
    // Every write of this edit, a second after a conflict included, is one step.
    tavrel::history::CHistory* pHistory = EditorHistory();
    // Filled in before any write, because Write hands the same member to the journal; the step and
    // its writes then carry one title.
    if (m_strNextStep.empty())
        m_strNextStep = strAction;
    const long long nTarget = m_nNextTarget;
    if (pHistory != nullptr)
        pHistory->BeginStep(m_strNextStep, static_cast<tavrel::history::StepKind>(m_nNextKind),
                            nTarget);
    const StoreOutcome outcome = WriteEditStep(strAction, changes, eRule, strOnRefusal);
    m_nLastStep = 0;
    if (pHistory != nullptr)
    {
        // Asked for before EndStep, while the step is still open.
        m_nLastStep = pHistory->OpenStepId();
        pHistory->EndStep();
        // Links the two steps only if this edit has a target and its own step got an id. With
        // target 12 and new step 15, step 12 is marked as undone by 15; with an id of 0, step 12
        // is left unmarked.
        if (nTarget != 0 && m_nLastStep != 0)
            pHistory->SetUndoneBy(nTarget, m_nLastStep);
    }
    m_strNextStep.clear();
    m_nNextKind = 0;
    m_nNextTarget = 0;
    return outcome;
}

// Tries the write once and sorts the result: stored, file replaced, records changed by someone
// else, or a plain failure that is only reported. The two middle cases go to IntoReplacedBank and
// OnConflict, which may write a second time.
CTavrelDoc::StoreOutcome CTavrelDoc::WriteEditStep(const std::string& strAction,
                                                   std::vector<RecordChange>& changes,
                                                   ConflictRule eRule,
                                                   const std::string& strOnRefusal)
{
    StoreOutcome outcome = StoreOutcome::kFailed;
    WriteReport report;
    if (Write(changes, report))
    {
        // The changes go back to the caller. A record missing from the stored list already held
        // its new bytes, so its expected bytes are set to the same value and the change reads as
        // one that altered nothing.
        for (RecordChange& change : changes)
            if (std::none_of(report.stored.begin(), report.stored.end(),
                             [&change](const StoredRecord& stored) {
                                 return stored.nIndex == change.nIndex;
                             }))
                change.abExpected = change.abNew;
        outcome = StoreOutcome::kStored;
    }
    else if (report.eRefusal == WriteRefusal::kReplaced)
        outcome = IntoReplacedBank(strAction, changes, eRule, strOnRefusal);
    else if (report.eRefusal == WriteRefusal::kConflict)
        outcome = OnConflict(
            strAction, changes, eRule, strOnRefusal,
            LocalArgs(LocalText("TavrelDoc", "another program changed %1 in %2 since this window "
                                             "read it"),
                      {NamesOf(changes), GetBankPath()}),
            StoreOutcome::kStored);
    else
        ShowMessage(CannotText(strAction, report.strMessage));
    // Done for every outcome, since a refused edit can also have changed the names or the bank
    // being shown.
    UpdateAllViews(nullptr);
    return outcome;
}

// Opens the file now at the path and repeats the edit there if its records still hold what the
// edit was based on; otherwise the decision passes to OnConflict. An image changed by another
// program also leads here: CommitImage reports it as replaced after reading the bank out of the
// image again. There is one repeat only; if that is refused as well, the edit fails.
CTavrelDoc::StoreOutcome CTavrelDoc::IntoReplacedBank(const std::string& strAction,
                                                      std::vector<RecordChange>& changes,
                                                      ConflictRule eRule,
                                                      const std::string& strOnRefusal)
{
    const std::string strPath = GetBankPath();
    // Taken before the reopening, so that the message names the arrangements as the user saw them
    // while editing.
    const std::string strNames = NamesOf(changes);
    if (!ReopenBank(m_strBankPath))
    {
        // Nothing is ever written to the file that was replaced or removed.
        LoseBank(StateOf(m_strBankPath));
        ShowMessage(CannotText(
            strAction,
            LocalArgs(LocalText("TavrelDoc", "the arrangement bank %1 was replaced or removed by "
                                             "another program, and it no longer opens as a bank; "
                                             "nothing was written"),
                      {strPath})));
        return StoreOutcome::kFailed;
    }
    std::vector<std::vector<unsigned char>> aabOnDisk;
    WriteReport report;
    if (!ReadOnDisk(*m_pArrangementFile, m_strBankPath, changes, aabOnDisk, report))
    {
        ShowMessage(CannotText(
            strAction,
            LocalArgs(LocalText("TavrelDoc", "the arrangement bank %1 was replaced by another "
                                             "program and opened again, but %2"),
                      {strPath, report.strMessage})));
        return StoreOutcome::kFailed;
    }
    // One differing record is enough. If an edit covers records 3 and 7 and only 7 differs in the
    // new file, nothing is written yet and the decision is made for both together.
    if (!StillAsBased(changes, aabOnDisk))
        return OnConflict(
            strAction, changes, eRule, strOnRefusal,
            LocalArgs(LocalText("TavrelDoc", "another program replaced %1, and %2 is different in "
                                             "the new file"),
                      {strPath, strNames}),
            StoreOutcome::kStoredAfterReopen);
    // The changes still carry the expected bytes they came with, so the comparison above does not
    // loosen what the writer is given to check.
    if (!Write(changes, report))
    {
        ShowMessage(CannotText(
            strAction,
            LocalArgs(LocalText("TavrelDoc", "the arrangement bank %1 was replaced by another "
                                             "program and opened again, but %2"),
                      {strPath, report.strMessage})));
        return StoreOutcome::kFailed;
    }
    ShowMessage(LocalArgs(
        LocalText("TavrelDoc", "The arrangement bank %1 was replaced by another program while you "
                               "were editing. It was opened again, and your edit is stored in the "
                               "new file."),
        {strPath}));
    return StoreOutcome::kStoredAfterReopen;
}

// Settles a conflict by the caller's rule: refuse outright, or ask the user and write over the
// other change if told to. strWhy is set into the middle of a sentence, so it starts in lower case
// and has no stop. The argument stored is what a successful write returns, which lets the caller
// tell whether the bank was reopened on the way.
CTavrelDoc::StoreOutcome CTavrelDoc::OnConflict(const std::string& strAction,
                                                std::vector<RecordChange>& changes,
                                                ConflictRule eRule, const std::string& strOnRefusal,
                                                const std::string& strWhy, StoreOutcome stored)
{
    std::vector<std::vector<unsigned char>> aabOnDisk;
    WriteReport report;
    if (!ReadOnDisk(*m_pArrangementFile, m_strBankPath, changes, aabOnDisk, report))
    {
        ShowMessage(CannotText(strAction, report.strMessage));
        return StoreOutcome::kFailed;
    }
    // Used where the file's version wins. The names come from the bytes just read, so the list
    // shows what the file holds instead of what the edit was based on.
    const auto ShowFilesVersion = [&] {
        for (std::size_t i = 0; i < changes.size(); ++i)
            TakeName(changes[i].nIndex, aabOnDisk[i]);
    };
    if (eRule == ConflictRule::kRefuse)
    {
        ShowFilesVersion();
        ShowMessage(
            CannotText(strAction,
                       LocalArgs(LocalText("TavrelDoc", "%1; nothing was written"), {strWhy})) +
            (strOnRefusal.empty() ? std::string() : " " + strOnRefusal));
        return StoreOutcome::kRefused;
    }
    const std::string strQuestion = LocalArgs(
        LocalText("TavrelDoc",
                  "You asked to %1, but %2.\nKeep your edit (the other change is lost), or "
                  "keep the file's version (your edit is lost)?"),
        {strAction, strWhy});
    if (AskQuestion(strQuestion, WhichToKeep()) != kKeepMine)
    {
        ShowFilesVersion();
        return StoreOutcome::kKeptFile;
    }
    // The bytes on disk become the new base. If the edit went from A to B and the file holds C,
    // the change now expects C and still writes B. A record changed once more while the question
    // was open no longer matches, and a refusal then ends the edit without a second question.
    for (std::size_t i = 0; i < changes.size(); ++i)
        changes[i].abExpected = aabOnDisk[i];
    if (Write(changes, report))
        return stored;
    ShowMessage(CannotText(strAction, report.strMessage));
    return StoreOutcome::kFailed;
}

int CTavrelDoc::ReadRecordBytes(int nIndex, std::vector<unsigned char>& abBytes,
                                WriteReport& report)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return RefuseNotOpen(report);
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    return writer.ReadRecord(nIndex, abBytes, report);
}

// 0 means that no bank is open; WriteNewBank relies on this to refuse.
int CTavrelDoc::RecordSize()
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
        return 0;
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    return writer.RecordSize();
}

int CTavrelDoc::RecordCount()
{
    // A negative count from the bank object is turned into 0, so callers can use the result as a
    // loop limit.
    return m_pArrangementFile != nullptr && !m_strBankPath.empty()
               ? std::max(m_pArrangementFile->GetCount(), 0)
               : 0;
}

// Stops at the first record that cannot be read. If record 2 fails, the result is 0 and the list
// holds records 0 and 1, so it is complete only when 1 is returned. A count of 0 gives 1 with an
// empty list.
int CTavrelDoc::ReadAllRecords(std::vector<std::vector<unsigned char>>& records,
                               WriteReport& report)
{
    records.clear();
    const int nCount = RecordCount();
    for (int i = 0; i < nCount; ++i)
    {
        std::vector<unsigned char> abBytes;
        if (!ReadRecordBytes(i, abBytes, report))
            return 0;
        records.push_back(std::move(abBytes));
    }
    return 1;
}

// Writes the bank with a new list of records, which may be reordered, longer or shorter. The
// argument current must be the records as this window read them, in file order. Unlike WriteEdit,
// it neither asks nor retries on a conflict: it reopens the bank and tells the user.
int CTavrelDoc::ReshapeEdit(const std::string& strAction,
                            const std::vector<std::vector<unsigned char>>& records,
                            const std::vector<std::vector<unsigned char>>& current)
{
    if (m_pArrangementFile == nullptr || m_strBankPath.empty())
    {
        ShowMessage(CannotText(strAction, LocalText("TavrelDoc", "no arrangement bank is open")));
        return 0;
    }
    // Each new record is taken from where it stands now when it is there, so that the writer
    // checks it against what this window read.
    std::vector<RecordSource> sources;
    // Keeps equal records apart, since each place can be used once. With current A, B, A and new
    // records A, A, C, the sources are 0, 2 and -1; B is left out of the new bank.
    std::vector<bool> taken(current.size(), false);
    for (const std::vector<unsigned char>& abRecord : records)
    {
        // -1 stands for a record found at no free place in current; its bytes come from abRecord.
        RecordSource source{-1, abRecord};
        for (std::size_t i = 0; i < current.size(); ++i)
            if (!taken[i] && current[i] == abRecord)
            {
                taken[i] = true;
                source.nFrom = static_cast<int>(i);
                break;
            }
        sources.push_back(std::move(source));
    }
    CBankWriter writer(*m_pArrangementFile, m_strBankPath);
    writer.SetJournal(WriteJournal(), m_strNextStep.empty() ? strAction : m_strNextStep);
    WriteReport report;
    const int nWritten = writer.Reshape(sources, current, report);
    // When the commit is refused, CommitImage has already filled the report and dealt with the
    // bank, so only the message and the views remain to be done.
    if (nWritten && !CommitImage(report))
    {
        ShowMessage(CannotText(strAction, report.strMessage));
        UpdateAllViews(nullptr);
        return 0;
    }
    if (!nWritten)
    {
        if (report.eRefusal == WriteRefusal::kConflict ||
            report.eRefusal == WriteRefusal::kReplaced)
            report.strMessage = LocalArgs(
                LocalText("TavrelDoc", "another program changed %1 since this window read it; "
                                       "nothing was written"),
                {GetBankPath()});
        // The window's picture of the file is out of date in these cases; any other refusal left
        // the file unchanged, and the open bank stays as it is.
        if (report.bFileChanged || report.eRefusal == WriteRefusal::kConflict ||
            report.eRefusal == WriteRefusal::kReplaced)
        {
            if (!ReopenBank(m_strBankPath))
                ReadNames();
        }
        ShowMessage(CannotText(strAction, report.strMessage));
        UpdateAllViews(nullptr);
        return 0;
    }
    // Count and order may both have changed, so the bank is opened anew instead of having single
    // names replaced as TakeWrite does.
    if (!ReopenBank(m_strBankPath))
    {
        LoseBank(StateOf(m_strBankPath));
        ShowMessage(CannotText(
            strAction,
            LocalText("TavrelDoc", "the bank was written, but it could not be opened again")));
        UpdateAllViews(nullptr);
        return 0;
    }
    // Set after the reopening, so that the state the write left is the one kept for the next
    // comparison.
    if (report.bFileAfterKnown)
        m_bankState = StateAfterWrite(report.fileAfter);
    UpdateAllViews(nullptr);
    return 1;
}

// Makes a separate bank file with the layout and header of the open bank. The document stays on
// the bank it has open, and that bank is only read.
int CTavrelDoc::WriteNewBank(const std::string& strPath, int nRecords)
{
    using namespace tavrel::format;
    const std::string strAction =
        LocalArgs(LocalText("TavrelDoc", "make the new bank %1"), {strPath});
    const int nSize = RecordSize();
    // At least one record is needed, because the first one serves as the pattern for the empty
    // slots.
    if (nSize <= 0 || RecordCount() <= 0)
    {
        ShowMessage(CannotText(strAction,
                               LocalText("TavrelDoc", "the open bank holds no arrangement to take "
                                                      "its header and empty slots from")));
        return 0;
    }
    if (nRecords < 1 || nRecords > MostRecords(nSize))
    {
        ShowMessage(CannotText(
            strAction,
            LocalArgs(LocalText("TavrelDoc", "a layout %1 bank holds 1 to %2 arrangements"),
                      {std::to_string(nSize), std::to_string(MostRecords(nSize))})));
        return 0;
    }
    // The template's header, and its first arrangement with the name cleared to spaces in
    // every slot.
    BuildReport report;
    BankTemplate bankTemplate;
    if (!ReadBankTemplate(*m_pArrangementFile, nSize, bankTemplate, report))
    {
        ShowMessage(CannotText(strAction, report.strMessage));
        return 0;
    }
    std::vector<unsigned char> abFiller;
    NewBankBytes bank;
    // The order matters: the blanked record fills the slots of the plan, and the plan is what gets
    // written. The first failure stops the chain, so no file is written from an incomplete plan.
    if (!BlankedRecord(nSize, bankTemplate.abFirst, abFiller) ||
        !PlanNewBank(bankTemplate, {}, nRecords, abFiller, bank, report) ||
        !WriteNewBankFile(strPath, bank, true, EditorHistory(), strAction, report))
    {
        // BlankedRecord is given no report, so its failure can arrive without a reason; CannotText
        // then leaves out the colon and the reason.
        ShowMessage(CannotText(strAction, report.strMessage));
        return 0;
    }
    return 1;
}
