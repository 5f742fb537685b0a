// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_dlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/editor/drum_settings_dlg.h"
#include "model/arrangement_record.h"
#include "res/dialog_templates.h"

namespace
{

using tavrel::format::kNameBufferSize;

} // namespace

QValidator::State SingleByteTextValidator::validate(QString& strInput, int&) const
{
    for (const QChar character : strInput)
    {
        if (character.unicode() == 0 || character.unicode() > 0xFF)
            return Invalid;
    }
    return Acceptable;
}

CArrangementDlg::CArrangementDlg(CArrangementRecord* pRecord, QWidget* pParent)
    : TemplateDialog(tavrel::res::kArrangementDialog, pParent), m_pRecord(pRecord)
{
    char szName[kNameBufferSize] = {};
    if (m_pRecord == nullptr || !m_pRecord->GetName(szName))
        szName[0] = '\0';
    m_strName = QString::fromLatin1(szName);

    if (auto* pEdit = qobject_cast<QLineEdit*>(Control(tavrel::res::kNameEdit)))
        pEdit->setValidator(new SingleByteTextValidator(pEdit));
    if (auto* pButton = qobject_cast<QPushButton*>(Control(tavrel::res::kDrumParametersButton)))
        connect(pButton, &QPushButton::clicked, this, &CArrangementDlg::OnDrumParameters);
}

CArrangementDlg::~CArrangementDlg() = default;

void CArrangementDlg::DoDataExchange(bool bSaveAndValidate)
{
    ExchangeText(bSaveAndValidate, Control(tavrel::res::kNameEdit), m_strName);
}

void CArrangementDlg::OnOK()
{
    UpdateData(true);
    if (m_pRecord != nullptr)
        m_pRecord->SetName(m_strName.toLatin1().constData());
    TemplateDialog::OnOK();
}

void CArrangementDlg::OnDrumParameters()
{
    CDrumSettingsDlg dialog(m_pRecord, this);
    dialog.DoModal();
}
