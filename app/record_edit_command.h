#pragma once

#include <QUndoCommand>

#include <functional>
#include <string>
#include <vector>

class CTavrelDoc;
class QUndoStack;
struct WriteReport;

// One change of one arrangement record in the open bank, as one step of Undo. Every write goes
// through the bank writer and is based on the bytes the step expects to find: redo writes the
// new bytes where the record holds the old ones, undo the old bytes where it holds the new
// ones. A step whose write is refused (someone else changed the record, the bank was replaced)
// tells the user and leaves the stack, so that Undo never writes over a change it did not make.
class RecordEditCommand : public QUndoCommand
{
public:
    // pDocument is not owned and must outlive the command; onStored runs after each write of
    // redo or undo, whatever came of it, with the record's index, so that what is shown can
    // follow the file.
    RecordEditCommand(CTavrelDoc* pDocument, int nIndex, std::vector<unsigned char> abBefore,
                      std::vector<unsigned char> abAfter, const QString& strText,
                      std::function<void(int nIndex)> onStored);

    // The first redo is the write already made by StoreRecordEdit.
    void redo() override;
    void undo() override;

    int Index() const { return m_nIndex; }

private:
    void Write(const std::vector<unsigned char>& abNew, const std::vector<unsigned char>& abExpected);

    CTavrelDoc* m_pDocument;
    int m_nIndex;
    std::vector<unsigned char> m_abBefore;
    std::vector<unsigned char> m_abAfter;
    std::function<void(int)> m_onStored;
    bool m_bWritten = true;
};

// Stores abNew as record nIndex of the document's bank, where the record must still hold
// abShown (the bytes the user saw), and makes the change one step of stack. 1: written and
// pushed, and onStored has run (a change that leaves the record as it was writes nothing and
// pushes nothing). 0: the report says why; nothing was written and nothing pushed.
int StoreRecordEdit(CTavrelDoc& document, QUndoStack& stack, int nIndex,
                    const std::vector<unsigned char>& abShown, const std::vector<unsigned char>& abNew,
                    const QString& strText, std::function<void(int nIndex)> onStored,
                    WriteReport& report);
