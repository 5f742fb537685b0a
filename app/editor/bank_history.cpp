// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/bank_history.h"

#include <QCoreApplication>
#include <QUndoCommand>

#include <string>
#include <utility>

#include "app/editor/arrangement_values.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"

namespace
{

std::string Local(const QString& strText)
{
    return strText.toLocal8Bit().toStdString();
}

// The name a record's bytes hold, or "arrangement N" when it has none.
QString NameOfBytes(const RecordContent& abBytes, int nIndex)
{
    QString strName;
    if (const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abBytes))
    {
        char szName[tavrel::format::kNameBufferSize] = {};
        if (pRecord->GetName(szName))
            strName = QString::fromLatin1(szName);
    }
    return strName.trimmed().isEmpty()
               ? QCoreApplication::translate("BankHistory", "arrangement %1").arg(nIndex)
               : strName;
}

std::vector<RecordChange> ChangesOf(const std::vector<RecordEdit>& edits, bool bForward)
{
    std::vector<RecordChange> changes;
    changes.reserve(edits.size());
    // Every step names whole records as they were stored: absolute values.
    for (const RecordEdit& edit : edits)
        changes.push_back({edit.nIndex, bForward ? edit.abAfter : edit.abBefore,
                           bForward ? edit.abBefore : edit.abAfter, true});
    return changes;
}

// One stored change. The history writes it before it is pushed or moved over, so the stack's
// own calls only write when something else (a view of the stack) moves it.
class StoredChange : public QUndoCommand
{
public:
    enum class Result
    {
        kWritten,
        kFailed,  // kept: it may work later (a full disk, a lock)
        kDropped, // it can never be written as it is: it leaves the stack
    };

    StoredChange(CTavrelDoc* pDocument, const QString& strText, std::vector<RecordEdit> edits,
                 std::string strBank)
        : QUndoCommand(strText), m_pDocument(pDocument), m_edits(std::move(edits)),
          m_strBank(std::move(strBank))
    {
    }

    void undo() override { Move(false); }
    void redo() override { Move(true); }

    // Writes the change backward or forward. kWritten: the stack's next call is then the
    // bookkeeping only. kDropped: the stack's next call drops it.
    Result Write(bool bForward)
    {
        const std::string strAction =
            Local((bForward ? QCoreApplication::translate("BankHistory", "redo %1")
                            : QCoreApplication::translate("BankHistory", "undo %1"))
                      .arg(text()));
        const std::string& strOpenBank = m_pDocument->GetBankPath();
        Result result = Result::kFailed;
        if (strOpenBank != m_strBank)
        {
            ShowMessage(
                LocalArgs(LocalText("BankHistory",
                                    "Cannot %1: it was made in %2, which is no longer the open "
                                    "bank. It is removed from the Edit menu."),
                          {strAction, m_strBank}));
            result = Result::kDropped;
        }
        else
        {
            std::vector<RecordChange> changes = ChangesOf(m_edits, bForward);
            // In the shared history an undo reverts this step's own write, a redo that undo.
            m_pDocument->SetNextStep(Local(text()), bForward ? 2 : 1,
                                     bForward ? m_nUndoStep : m_nHistoryStep);
            switch (m_pDocument->WriteEdit(
                strAction, changes, CTavrelDoc::ConflictRule::kRefuse,
                LocalText("BankHistory", "It is removed from the Edit menu.")))
            {
            case CTavrelDoc::StoreOutcome::kStored:
            case CTavrelDoc::StoreOutcome::kStoredAfterReopen:
                result = Result::kWritten;
                (bForward ? m_nHistoryStep : m_nUndoStep) = m_pDocument->LastStep();
                break;
            case CTavrelDoc::StoreOutcome::kRefused:
                result = Result::kDropped;
                break;
            case CTavrelDoc::StoreOutcome::kKeptFile:
            case CTavrelDoc::StoreOutcome::kFailed:
                result = Result::kFailed;
                break;
            }
        }
        if (result != Result::kFailed)
            m_bWritten = true;
        if (result == Result::kDropped)
            setObsolete(true);
        return result;
    }

    void MarkWritten() { m_bWritten = true; }
    // The step of the shared history that wrote this change (0: none).
    void SetHistoryStep(long long nStep) { m_nHistoryStep = nStep; }

private:
    void Move(bool bForward)
    {
        if (m_bWritten)
        {
            m_bWritten = false;
            return;
        }
        // Moved by someone else than the history: a step that cannot be written leaves it.
        if (Write(bForward) != Result::kWritten)
            setObsolete(true);
        m_bWritten = false;
    }

    CTavrelDoc* m_pDocument;
    std::vector<RecordEdit> m_edits;
    std::string m_strBank;
    bool m_bWritten = false;
    long long m_nHistoryStep = 0;
    long long m_nUndoStep = 0;
};

} // namespace

BankEditHistory::BankEditHistory(CTavrelDoc* pDocument, QObject* pParent)
    : QObject(pParent), m_pDocument(pDocument)
{
}

BankEditHistory::~BankEditHistory() = default;

int BankEditHistory::Store(const EditText& text, std::vector<RecordEdit> edits)
{
    std::erase_if(edits, [](const RecordEdit& edit) { return edit.abBefore == edit.abAfter; });
    if (edits.empty())
        return 1;
    std::vector<RecordChange> changes = ChangesOf(edits, true);
    m_pDocument->SetNextStep(Local(text.strStep));
    const CTavrelDoc::StoreOutcome outcome =
        m_pDocument->WriteEdit(Local(text.strAction), changes, CTavrelDoc::ConflictRule::kAsk);
    if (outcome != CTavrelDoc::StoreOutcome::kStored &&
        outcome != CTavrelDoc::StoreOutcome::kStoredAfterReopen)
        return 0;
    // The step undoes to what the records held when they were written over.
    for (std::size_t i = 0; i < edits.size(); ++i)
        edits[i].abBefore = changes[i].abExpected;
    std::erase_if(edits, [](const RecordEdit& edit) { return edit.abBefore == edit.abAfter; });
    const long long nHistoryStep = m_pDocument->LastStep();
    Record(text.strStep, std::move(edits));
    if (m_stack.count() > 0)
        if (auto* pStep = dynamic_cast<StoredChange*>(
                const_cast<QUndoCommand*>(m_stack.command(m_stack.count() - 1))))
            pStep->SetHistoryStep(nHistoryStep);
    return 1;
}

int BankEditHistory::Store(const QString& strCommand, std::vector<RecordEdit> edits)
{
    EditText text{strCommand, strCommand.toLower()};
    const bool bPaste = strCommand == QLatin1String("Paste");
    if ((bPaste || strCommand == QLatin1String("Drop")) && !edits.empty())
    {
        const QString strWhat =
            edits.size() == 1
                ? NameOfBytes(edits.front().abAfter, edits.front().nIndex)
                : QCoreApplication::translate("BankHistory", "%1 arrangements").arg(edits.size());
        text.strStep =
            QCoreApplication::translate("BankHistory", "%1 of %2").arg(strCommand, strWhat);
        text.strAction = bPaste
                             ? QCoreApplication::translate("BankHistory", "paste %1").arg(strWhat)
                             : QCoreApplication::translate("BankHistory", "drop %1").arg(strWhat);
    }
    else if (strCommand == QLatin1String("Swap") && edits.size() == 2)
    {
        const QString strFirst = NameOfBytes(edits[0].abBefore, edits[0].nIndex);
        const QString strSecond = NameOfBytes(edits[1].abBefore, edits[1].nIndex);
        text.strStep = QCoreApplication::translate("BankHistory", "Swap of %1 and %2")
                           .arg(strFirst, strSecond);
        text.strAction =
            QCoreApplication::translate("BankHistory", "swap %1 and %2").arg(strFirst, strSecond);
    }
    return Store(text, std::move(edits));
}

void BankEditHistory::Record(const QString& strText, std::vector<RecordEdit> edits)
{
    if (edits.empty())
        return;
    auto* pStep =
        new StoredChange(m_pDocument, strText, std::move(edits), m_pDocument->GetBankPath());
    // push() calls redo(); the change is in the file already.
    pStep->MarkWritten();
    m_stack.push(pStep);
    Q_EMIT stepsChanged();
}

int BankEditHistory::Undo()
{
    // After the session's own steps, the bank's earlier steps from the history.
    if (!m_stack.canUndo())
    {
        const int nDone = m_pDocument->RevertFromHistory(false);
        Q_EMIT stepsChanged();
        return nDone;
    }
    const QUndoCommand* pCommand = m_stack.command(m_stack.index() - 1);
    int bDone = 1;
    if (auto* pStep = dynamic_cast<StoredChange*>(const_cast<QUndoCommand*>(pCommand)))
    {
        const StoredChange::Result result = pStep->Write(false);
        if (result == StoredChange::Result::kFailed)
            return 0;
        bDone = result == StoredChange::Result::kWritten;
    }
    // An obsolete step is taken off the stack by undo(); the one before it becomes the next.
    m_stack.undo();
    Q_EMIT stepsChanged();
    return bDone;
}

int BankEditHistory::Redo()
{
    if (!m_stack.canRedo())
    {
        const int nDone = m_pDocument->RevertFromHistory(true);
        Q_EMIT stepsChanged();
        return nDone;
    }
    const QUndoCommand* pCommand = m_stack.command(m_stack.index());
    int bDone = 1;
    if (auto* pStep = dynamic_cast<StoredChange*>(const_cast<QUndoCommand*>(pCommand)))
    {
        const StoredChange::Result result = pStep->Write(true);
        if (result == StoredChange::Result::kFailed)
            return 0;
        bDone = result == StoredChange::Result::kWritten;
    }
    m_stack.redo();
    Q_EMIT stepsChanged();
    return bDone;
}

void BankEditHistory::Clear()
{
    m_stack.clear();
    Q_EMIT stepsChanged();
}

QString BankEditHistory::UndoText() const
{
    if (m_stack.canUndo())
        return QCoreApplication::translate("BankHistory", "Undo %1").arg(m_stack.undoText());
    const std::string strHistory = m_pDocument->HistoryUndoText(false);
    return strHistory.empty() ? QCoreApplication::translate("BankHistory", "Undo")
                              : QString::fromStdString(strHistory);
}

QString BankEditHistory::RedoText() const
{
    if (m_stack.canRedo())
        return QCoreApplication::translate("BankHistory", "Redo %1").arg(m_stack.redoText());
    const std::string strHistory = m_pDocument->HistoryUndoText(true);
    return strHistory.empty() ? QCoreApplication::translate("BankHistory", "Redo")
                              : QString::fromStdString(strHistory);
}
