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

// An edit in the user's words: strStep names the step in the Edit menu ("Tempo of Reggae Beach"
// gives "Undo Tempo of Reggae Beach"), strAction completes "Cannot ..." in messages ("change the
// tempo of Reggae Beach"). Names are the arrangements' names as stored.
struct EditText
{
    QString strStep;
    QString strAction;
};

// The changes this window stored in its bank, as steps of a QUndoStack, unlimited within the
// session. Every step is written through the document's write path (CTavrelDoc::WriteEdit,
// under its conflict policy): storing a new edit asks what to keep when another program changed
// its records; undoing writes each record's abBefore in place of abAfter, redoing the reverse,
// and a step whose records another program changed since is refused, writing nothing, and
// dropped from the stack with its message, so that the steps before it stay reachable. Steps of
// several records are written all or nothing.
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

    // Writes every edit's abAfter (expecting abBefore on disk) and records them as one step.
    // Edits whose bytes do not change are left out; none left gives 1 and no step. 1: written
    // and recorded (when the user kept the edit over another program's change, the step undoes
    // to the file's version it replaced). 0: nothing written or recorded; the user has been told
    // why, or chose the file's version.
    int Store(const EditText& text, std::vector<RecordEdit> edits);
    // The same with the edit named by a command's word: "Paste" and "Drop" give "Paste of Swing
    // Jazz" or "Paste of 8 arrangements" (the names pasted), "Swap" gives "Swap of Intro and
    // End"; any other word is taken as the step's name.
    int Store(const QString& strCommand, std::vector<RecordEdit> edits);
    // Records a change that is already in the file as one step named strText.
    void Record(const QString& strText, std::vector<RecordEdit> edits);

    // Undoes or redoes the step before or after the stack's index. 1: done. 0: nothing to do,
    // or refused with a message; a step refused because another program changed its records
    // (or made in a bank that is no longer open) is dropped from the stack.
    int Undo();
    int Redo();
    // Forgets every step, for instance when another bank is opened.
    void Clear();

    // What Undo and Redo would do, for the Edit menu: "Undo Paste of 8 arrangements", or "Undo"
    // and "Redo" alone when there is no step.
    QString UndoText() const;
    QString RedoText() const;

Q_SIGNALS:
    // A step was stored, undone, redone or dropped, or the steps were forgotten.
    void stepsChanged();

private:
    CTavrelDoc* m_pDocument;
    QUndoStack m_stack;
};
