/*
 * Writes record edits to the bank and makes them undoable. StoreRecordEdit writes first and pushes
 * a command only when that succeeded; later undo and redo go through Write with the before and
 * after bytes exchanged. Each write also hands the writer the bytes the record is expected to
 * hold.
 */
#include "app/record_edit_command.h"

#include "app/message_sink.h"
#include "app/tavrel_doc.h"
#include "model/bank_writer.h"

#include <QUndoStack>

namespace
{

int WriteThroughBankWriter(CTavrelDoc& document, int nIndex, const std::vector<unsigned char>& abNew,
                           const std::vector<unsigned char>& abExpected, WriteReport& report)
{
    // Fills in the refusal here, so callers read this failure from the report like the writer's
    // own.
    if (document.m_pArrangementFile == nullptr)
    {
        report = WriteReport{};
        report.eRefusal = WriteRefusal::kNotOpen;
        report.strMessage = "No arrangement bank is open.";
        return 0;
    }
    CBankWriter writer(*document.m_pArrangementFile, document.GetBankPath());
    return writer.WriteRecord({nIndex, abNew, abExpected}, report);
}

} // namespace

RecordEditCommand::RecordEditCommand(CTavrelDoc* pDocument, int nIndex, std::vector<unsigned char> abBefore,
                                     std::vector<unsigned char> abAfter, const QString& strText,
                                     std::function<void(int nIndex)> onStored)
    : QUndoCommand(strText),
      m_pDocument(pDocument),
      m_nIndex(nIndex),
      m_abBefore(std::move(abBefore)),
      m_abAfter(std::move(abAfter)),
      m_onStored(std::move(onStored))
{
}

void RecordEditCommand::redo()
{
    // QUndoStack::push calls redo at once, when StoreRecordEdit has already written the bytes; the
    // flag lets that call pass, and later ones write.
    if (m_bWritten)
    {
        m_bWritten = false;
        return;
    }
    Write(m_abAfter, m_abBefore);
}

void RecordEditCommand::undo()
{
    Write(m_abBefore, m_abAfter);
}

void RecordEditCommand::Write(const std::vector<unsigned char>& abNew, const std::vector<unsigned char>& abExpected)
{
    WriteReport report;
    if (!WriteThroughBankWriter(*m_pDocument, m_nIndex, abNew, abExpected, report))
    {
        // The stack deletes an obsolete command after its undo or redo, so a refused step is not
        // offered again.
        setObsolete(true);
        ShowMessage(report.strMessage);
    }
    // Runs after a refused write too.
    if (m_onStored)
        m_onStored(m_nIndex);
}

int StoreRecordEdit(CTavrelDoc& document, QUndoStack& stack, int nIndex,
                    const std::vector<unsigned char>& abShown, const std::vector<unsigned char>& abNew,
                    const QString& strText, std::function<void(int nIndex)> onStored,
                    WriteReport& report)
{
    report = WriteReport{};
    // An unchanged record counts as success, with no write and no undo step.
    if (abNew == abShown)
        return 1;
    if (!WriteThroughBankWriter(document, nIndex, abNew, abShown, report))
        return 0;
    // The command takes its copies first: what onStored shows next may be what abShown refers to.
    auto* pCommand = new RecordEditCommand(&document, nIndex, abShown, abNew, strText, onStored);
    // The stack owns the command from here and drops any undone steps above it.
    stack.push(pCommand);
    if (onStored)
        onStored(nIndex);
    return 1;
}
