// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/bank_history.h"

#include <QFile>
#include <QUndoCommand>

#include <string>
#include <utility>

#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "model/bank_writer.h"

namespace
{

// One stored change. The history writes it before it is pushed or moved over, so the stack's
// own calls only write when something else (a view of the stack) moves it.
class StoredChange : public QUndoCommand
{
public:
    StoredChange(BankEditHistory* pHistory, const QString& strText, std::vector<RecordEdit> edits,
                 std::string strBank)
        : QUndoCommand(strText), m_pHistory(pHistory), m_edits(std::move(edits)),
          m_strBank(std::move(strBank))
    {
    }

    void undo() override { Move(false); }
    void redo() override { Move(true); }

    // Writes the change backward or forward. 1: written; the stack's next call is then the
    // bookkeeping only.
    int Write(bool bForward, const std::string& strOpenBank)
    {
        const QString strWhat =
            (bForward ? QStringLiteral("Cannot redo %1.") : QStringLiteral("Cannot undo %1."))
                .arg(text());
        if (strOpenBank != m_strBank)
        {
            ShowMessage(strWhat.toLocal8Bit().toStdString() + " It was made in " + m_strBank +
                        ", which is no longer the open bank.");
            return 0;
        }
        if (!m_pHistory->Apply(m_edits, bForward, strWhat))
            return 0;
        m_bWritten = true;
        return 1;
    }

    void MarkWritten() { m_bWritten = true; }

private:
    void Move(bool bForward)
    {
        if (m_bWritten)
        {
            m_bWritten = false;
            return;
        }
        // Moved by someone else than the history: a refused step leaves the stack.
        if (!m_pHistory->Apply(m_edits, bForward,
                               bForward ? QStringLiteral("Cannot redo %1.").arg(text())
                                        : QStringLiteral("Cannot undo %1.").arg(text())))
            setObsolete(true);
    }

    BankEditHistory* m_pHistory;
    std::vector<RecordEdit> m_edits;
    std::string m_strBank;
    bool m_bWritten = false;
};

} // namespace

BankEditHistory::BankEditHistory(CTavrelDoc* pDocument, QObject* pParent)
    : QObject(pParent), m_pDocument(pDocument)
{
}

BankEditHistory::~BankEditHistory() = default;

int BankEditHistory::Store(const QString& strText, std::vector<RecordEdit> edits)
{
    std::erase_if(edits, [](const RecordEdit& edit) { return edit.abBefore == edit.abAfter; });
    if (edits.empty())
        return 1;
    if (!Apply(edits, true, QStringLiteral("Cannot %1.").arg(strText.toLower())))
        return 0;
    Record(strText, std::move(edits));
    return 1;
}

void BankEditHistory::Record(const QString& strText, std::vector<RecordEdit> edits)
{
    if (edits.empty())
        return;
    auto* pStep = new StoredChange(this, strText, std::move(edits), m_pDocument->GetBankPath());
    // push() calls redo(); the change is in the file already.
    pStep->MarkWritten();
    m_stack.push(pStep);
}

int BankEditHistory::Undo()
{
    if (!m_stack.canUndo())
        return 0;
    const QUndoCommand* pCommand = m_stack.command(m_stack.index() - 1);
    if (auto* pStep = dynamic_cast<StoredChange*>(const_cast<QUndoCommand*>(pCommand)))
    {
        if (!pStep->Write(false, m_pDocument->GetBankPath()))
            return 0;
    }
    m_stack.undo();
    return 1;
}

int BankEditHistory::Redo()
{
    if (!m_stack.canRedo())
        return 0;
    const QUndoCommand* pCommand = m_stack.command(m_stack.index());
    if (auto* pStep = dynamic_cast<StoredChange*>(const_cast<QUndoCommand*>(pCommand)))
    {
        if (!pStep->Write(true, m_pDocument->GetBankPath()))
            return 0;
    }
    m_stack.redo();
    return 1;
}

void BankEditHistory::Clear()
{
    m_stack.clear();
}

int BankEditHistory::Apply(const std::vector<RecordEdit>& edits, bool bForward,
                           const QString& strWhat)
{
    std::vector<RecordChange> changes;
    changes.reserve(edits.size());
    for (const RecordEdit& edit : edits)
        changes.push_back({edit.nIndex, bForward ? edit.abAfter : edit.abBefore,
                           bForward ? edit.abBefore : edit.abAfter});
    WriteReport report;
    if (m_pDocument->WriteRecords(changes, report))
        return 1;
    // The report's message may begin in lower case and end without a full stop.
    std::string strReason = report.strMessage;
    if (!strReason.empty() && strReason.front() >= 'a' && strReason.front() <= 'z')
        strReason.front() = static_cast<char>(strReason.front() - 'a' + 'A');
    if (!strReason.empty() && strReason.back() != '.')
        strReason += '.';
    ShowMessage(strWhat.toLocal8Bit().toStdString() + " " + strReason);
    return 0;
}
