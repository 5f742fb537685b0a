// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <vector>

class CTavrelDoc;

// One record's content before and after a change this window stored.
struct RecordEdit
{
    int nIndex = -1;
    std::vector<unsigned char> abBefore;
    std::vector<unsigned char> abAfter;
};

// The changes this window stored in its bank, as steps of a QUndoStack, unlimited within the
// session. Every step is written through the document's write path: undoing writes each
// record's abBefore in place of abAfter, redoing the reverse, and either is refused, writing
// nothing, when the records on disk no longer hold what the step expects (another program
// changed them). Steps of several records are written all or nothing.
//
// Other commands may be pushed on UndoStack() as they are; Undo and Redo then run them as the
// stack does.
class BankEditHistory : public QObject
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the history.
    explicit BankEditHistory(CTavrelDoc* pDocument, QObject* pParent = nullptr);
    ~BankEditHistory() override;

    QUndoStack* UndoStack() { return &m_stack; }

    // Writes every edit's abAfter (expecting abBefore on disk) and records them as one step
    // named strText. Edits whose bytes do not change are left out; none left gives 1 and no
    // step. 1: written and recorded. 0: nothing written or recorded; the user has been told why.
    int Store(const QString& strText, std::vector<RecordEdit> edits);
    // Records a change that is already in the file as one step named strText.
    void Record(const QString& strText, std::vector<RecordEdit> edits);

    // Undoes or redoes the step before or after the stack's index. 1: done. 0: nothing to do,
    // or refused with a message and the stack left where it was.
    int Undo();
    int Redo();
    // Forgets every step, for instance when another bank is opened.
    void Clear();

    // Writes edits forward (abAfter over abBefore) or backward through the document. 1: the
    // file holds the new bytes. 0: nothing written; the user has been told why, prefixed with
    // strWhat.
    int Apply(const std::vector<RecordEdit>& edits, bool bForward, const QString& strWhat);

private:
    CTavrelDoc* m_pDocument;
    QUndoStack m_stack;
};
