// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_dlg.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/editor/arrangement_values.h"
#include "app/editor/bank_history.h"
#include "app/editor/drum_settings_dlg.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "res/dialog_templates.h"

namespace
{

using tavrel::format::kNameBufferSize;

// Lets the user edit one arrangement's name and drum settings, and stores the outcome as one step
// of an edit history. EditArrangementProperties builds two records from the same bytes, hands one
// to CArrangementDlg and keeps the other for comparison. The dialog and the drum settings it opens
// change that one record directly. Nothing goes to the history until the dialog has ended with
// kIdOk and the bytes differ; TextOfEdit then names the step by what changed.
std::string Local(const QString& strText)
{
    return strText.toLocal8Bit().toStdString();
}

QString NameOf(CArrangementRecord& record)
{
    // The bytes are read as Latin-1, the encoding OnOK stores them in, so each character is one
    // byte. A record whose name cannot be read gives an empty string.
    char szName[kNameBufferSize] = {};
    return record.GetName(szName) ? QString::fromLatin1(szName) : QString();
}

// The step and the action of a properties edit, by what changed in it.
EditText TextOfEdit(CArrangementRecord& before, CArrangementRecord& after, int nIndex)
{
    // The step carries the old name, so renaming "Swing" to "Blues" reads "Rename of Swing". A
    // blank name is replaced by the record's index.
    const QString strName =
        NameOf(before).trimmed().isEmpty()
            ? QCoreApplication::translate("ArrangementDlg", "arrangement %1").arg(nIndex)
            : NameOf(before);
    const bool bRenamed = NameOf(before) != NameOf(after);
    // What else changed: the edited record with the old name put back.
    const std::unique_ptr<CArrangementRecord> pUnnamed = RecordFromBytes(BytesOfRecord(after));
    char szName[kNameBufferSize] = {};
    before.GetName(szName);
    // If the bytes match once the old name is back, the name was the sole change. A copy that
    // cannot be built or renamed counts as another change, which leads to the more general text.
    const bool bOther = pUnnamed == nullptr || !pUnnamed->SetName(szName) ||
                        BytesOfRecord(*pUnnamed) != BytesOfRecord(before);
    if (bRenamed && !bOther)
        return {QCoreApplication::translate("ArrangementDlg", "Rename of %1").arg(strName),
                QCoreApplication::translate("ArrangementDlg", "rename %1").arg(strName)};
    // The caller passes only records that differ, so with the name unchanged the difference lies
    // in the rest of the record.
    if (!bRenamed)
        return {QCoreApplication::translate("ArrangementDlg", "Drum Settings of %1").arg(strName),
                QCoreApplication::translate("ArrangementDlg", "change the drum settings of %1")
                    .arg(strName)};
    return {
        QCoreApplication::translate("ArrangementDlg", "Properties of %1").arg(strName),
        QCoreApplication::translate("ArrangementDlg", "change the properties of %1").arg(strName)};
}

} // namespace

// The line edit asks this on each change, and Invalid makes it keep its former text. Empty text
// passes, since the loop finds nothing to refuse.
QValidator::State SingleByteTextValidator::validate(QString& strInput, int&) const
{
    for (const QChar character : strInput)
    {
        if (character.unicode() == 0 || character.unicode() > 0xFF)
        {
            ShowNote(Local(
                character.unicode() == 0
                    ? QCoreApplication::translate(
                          "ArrangementDlg", "An arrangement name cannot hold a NUL character.")
                    : QCoreApplication::translate("ArrangementDlg",
                                                  "\u201C%1\u201D cannot be part of an arrangement "
                                                  "name: the bank stores only Latin-1 characters.")
                          .arg(character)));
            return Invalid;
        }
    }
    return Acceptable;
}

CArrangementDlg::CArrangementDlg(CArrangementRecord* pRecord, QWidget* pParent)
    : TemplateDialog(tavrel::res::kArrangementDialog, pParent), m_pRecord(pRecord)
{
    char szName[kNameBufferSize] = {};
    // A missing record or an unreadable name starts the edit empty, with the buffer ended again in
    // case GetName wrote part of it.
    if (m_pRecord == nullptr || !m_pRecord->GetName(szName))
        szName[0] = '\0';
    m_strName = QString::fromLatin1(szName);

    // The edit is the validator's parent and deletes it.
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
    // This brings the typed text into m_strName and must come before SetName, which would
    // otherwise store the name as it was when the dialog opened.
    UpdateData(true);
    if (m_pRecord != nullptr)
    {
        m_pRecord->SetName(m_strName.toLatin1().constData());
        // The name is read back to see how much the record kept. If 20 characters were typed and
        // 16 come back, the note gives 16 and the shortened name.
        const QString strStored = NameOf(*m_pRecord);
        if (strStored.size() < m_strName.size())
            ShowNote(Local(
                QCoreApplication::translate("ArrangementDlg",
                                            "The name was cut to the %1 characters an arrangement "
                                            "name holds: \u201C%2\u201D.")
                    .arg(strStored.size())
                    .arg(strStored)));
    }
    TemplateDialog::OnOK();
}

void CArrangementDlg::OnDrumParameters()
{
    // The drum settings get the record itself, not a copy. Cancelling this dialog afterwards does
    // not undo them in the record; EditArrangementProperties drops its edited copy instead.
    CDrumSettingsDlg dialog(m_pRecord, this);
    dialog.DoModal();
}

int EditArrangementProperties(CTavrelDoc& document, BankEditHistory* pHistory, int nIndex,
                              QWidget* pParent)
{
    if (document.m_pArrangementFile == nullptr || nIndex < 0 || nIndex >= document.m_nNameCount)
        return 0;
    RecordContent abBefore;
    WriteReport report;
    if (!document.ReadRecordBytes(nIndex, abBefore, report))
    {
        ShowMessage(LocalArgs(
            LocalText("ArrangementDlg", "Cannot open the properties of arrangement %1: %2."),
            {std::to_string(nIndex), report.strMessage}));
        return 0;
    }
    // Two separate objects from the same bytes: the dialog changes pEdited, while pBefore keeps
    // the old name and content for TextOfEdit.
    const std::unique_ptr<CArrangementRecord> pBefore = RecordFromBytes(abBefore);
    const std::unique_ptr<CArrangementRecord> pEdited = RecordFromBytes(abBefore);
    if (!pBefore || !pEdited)
        return 0;
    int nResult = 0;
    {
        CArrangementDlg dialog(pEdited.get(), pParent);
        // DoModal returns only when the dialog closes, so the flag covers the whole edit. It must
        // be cleared before the result is looked at, because a cancel returns early below.
        document.SetEditing(true);
        nResult = dialog.DoModal();
        document.SetEditing(false);
    }
    if (nResult != tavrel::res::kIdOk)
        return 0;
    const RecordContent abAfter = BytesOfRecord(*pEdited);
    // OK without a change counts as success but adds no step to the history.
    if (abAfter == abBefore)
        return 1;
    // Without a history from the caller, the step goes through a local one that ends with this
    // call. The edit carries both the old and the new bytes.
    BankEditHistory fallback(&document);
    BankEditHistory* pSteps = pHistory != nullptr ? pHistory : &fallback;
    return pSteps->Store(TextOfEdit(*pBefore, *pEdited, nIndex), {{nIndex, abBefore, abAfter}});
}
