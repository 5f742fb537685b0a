// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/editor/template_dialog.h"
#include "model/bank_format.h"

class CArrangementRecord;

// "Drum settings" (template 131): the drum map of each of the four drum variations and the kick
// and snare designations of a record. Fields hold list indices, the record's value minus one;
// -1 stands for no selection.
class CDrumSettingsDlg : public TemplateDialog
{
    Q_OBJECT

public:
    // pRecord is required and not owned; the six values are read here.
    CDrumSettingsDlg(CArrangementRecord* pRecord, QWidget* pParent);
    ~CDrumSettingsDlg() override;

    int m_nDrumMap[tavrel::format::kVariationCount];
    int m_nSnareDesignation;
    int m_nKickDesignation;
    CArrangementRecord* m_pRecord;

protected:
    void DoDataExchange(bool bSaveAndValidate) override;
    // Writes the six values back into the record, then ends with kIdOk. A list without a
    // selection gives a value the record refuses, so its stored value stays.
    void OnOK() override;
};
