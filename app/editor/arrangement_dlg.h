// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QValidator>

#include "app/editor/template_dialog.h"

class BankEditHistory;
class CArrangementRecord;
class CTavrelDoc;

// Accepts only text whose every character has a single-byte (Latin-1) form other than NUL, so
// that a name is stored as exactly what the user sees. A character refused leaves a note
// (ShowNote) that says which one and why.
class SingleByteTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& strInput, int& nPosition) const override;
};

// "Arrangement properties" (template 130): edits the name of a record and opens the drum
// settings. Works on the record only; storing it is the caller's step after kIdOk.
class CArrangementDlg : public TemplateDialog
{
    Q_OBJECT

public:
    // pRecord is required and not owned; its name is read here, once.
    CArrangementDlg(CArrangementRecord* pRecord, QWidget* pParent);
    ~CArrangementDlg() override;

    // The name shown in and taken from the name edit (control 1000).
    QString m_strName;
    CArrangementRecord* m_pRecord;

protected:
    void DoDataExchange(bool bSaveAndValidate) override;
    // Takes the edited name into the record, then ends with kIdOk. A name longer than the
    // record's field is cut to it, with a note saying so.
    void OnOK() override;
    // Runs the drum settings on the same record; whatever they did stays done.
    void OnDrumParameters();
};

// Edits arrangement nIndex of pDocument's bank in "Arrangement properties": the dialogs work on
// a copy of the record as the file holds it, never on the bank's own record object; OK writes
// what changed as one step of pHistory (a history of its own when null), named for what
// changed ("Rename of Swing Jazz", "Drum Settings of Swing Jazz", "Properties of Swing Jazz"),
// under the document's conflict policy. While the dialog runs the document defers looking at
// the bank's path. 1: the file holds the confirmed record (or nothing changed). 0: cancelled,
// no record, or nothing written (the user has been told why).
int EditArrangementProperties(CTavrelDoc& document, BankEditHistory* pHistory, int nIndex,
                              QWidget* pParent);
