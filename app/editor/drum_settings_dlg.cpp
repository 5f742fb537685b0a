// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/drum_settings_dlg.h"

#include "model/arrangement_record.h"
#include "res/dialog_templates.h"

namespace
{

using tavrel::format::kVariationCount;

} // namespace

// Edits a record's drum maps and its kick and snare designations through combo boxes. The
// constructor reads the record's one-based values and lowers them to zero-based list indices,
// DoDataExchange pairs the indices with the lists, and OnOK raises them by one again and stores
// them.
CDrumSettingsDlg::CDrumSettingsDlg(CArrangementRecord* pRecord, QWidget* pParent)
    : TemplateDialog(tavrel::res::kDrumSettingsDialog, pParent), m_nDrumMap{0, 0, 0, 0},
      m_nSnareDesignation(0), m_nKickDesignation(0), m_pRecord(pRecord)
{
    if (m_pRecord != nullptr)
    {
        // The record counts variations from 1, the array from 0: variation 1 goes to
        // m_nDrumMap[0].
        for (int nVariation = 1; nVariation <= kVariationCount; ++nVariation)
            m_pRecord->GetDrumMap(nVariation, m_nDrumMap[nVariation - 1]);
        m_pRecord->GetKickDesignation(m_nKickDesignation);
        m_pRecord->GetSnareDesignation(m_nSnareDesignation);
    }
    // Runs without a record too, where the initial zeros become -1, no selection.
    for (int& nMap : m_nDrumMap)
        --nMap;
    --m_nKickDesignation;
    --m_nSnareDesignation;
}

CDrumSettingsDlg::~CDrumSettingsDlg() = default;

void CDrumSettingsDlg::DoDataExchange(bool bSaveAndValidate)
{
    // The drum map lists need consecutive control ids, starting at kDrumMapList1.
    for (int i = 0; i < kVariationCount; ++i)
        ExchangeComboIndex(bSaveAndValidate, Control(tavrel::res::kDrumMapList1 + i),
                           m_nDrumMap[i]);
    ExchangeComboIndex(bSaveAndValidate, Control(tavrel::res::kSnareDesignationList),
                       m_nSnareDesignation);
    ExchangeComboIndex(bSaveAndValidate, Control(tavrel::res::kKickDesignationList),
                       m_nKickDesignation);
}

void CDrumSettingsDlg::OnOK()
{
    // Must come before the writes, which would otherwise store the indices held before the user's
    // choices.
    UpdateData(true);
    if (m_pRecord != nullptr)
    {
        for (int nVariation = 1; nVariation <= kVariationCount; ++nVariation)
            m_pRecord->SetDrumMap(nVariation, m_nDrumMap[nVariation - 1] + 1);
        m_pRecord->SetKickDesignation(m_nKickDesignation + 1);
        m_pRecord->SetSnareDesignation(m_nSnareDesignation + 1);
    }
    TemplateDialog::OnOK();
}
