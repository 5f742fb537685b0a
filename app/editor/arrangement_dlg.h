// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QValidator>

#include "app/editor/template_dialog.h"

class CArrangementRecord;

// Accepts only text whose every character has a single-byte (Latin-1) form other than NUL, so
// that a name is stored as exactly what the user sees.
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
    // Takes the edited name into the record, then ends with kIdOk.
    void OnOK() override;
    // Runs the drum settings on the same record; whatever they did stays done.
    void OnDrumParameters();
};
