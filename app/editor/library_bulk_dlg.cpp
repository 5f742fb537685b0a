// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/library_bulk_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/editor/arrangement_values.h"

#include <utility>

namespace
{

// Builds the two dialogs that turn the user's choices into a LibraryBulkEdit, one for names and
// one for values. Neither writes a record; the outcome is read through Edit(). Small helpers make
// the labelled text fields, the button row and the boxes in which an item value of 0 means keep.
// The rename dialog checks its texts when OK is pressed and stays open on a bad one, whereas the
// value dialog offers only choices within the format's ranges, so its Edit() has no failure to
// report.
QDialogButtonBox* AddButtons(QDialog* pDialog, QVBoxLayout* pLayout)
{
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, pDialog);
    QObject::connect(pButtons, &QDialogButtonBox::accepted, pDialog, &QDialog::accept);
    QObject::connect(pButtons, &QDialogButtonBox::rejected, pDialog, &QDialog::reject);
    pLayout->addWidget(pButtons);
    return pButtons;
}

QLineEdit* AddField(QWidget* pParent, QFormLayout* pForm, const QString& strLabel)
{
    auto* pField = new QLineEdit(pParent);
    auto* pLabel = new QLabel(strLabel, pParent);
    // The buddy makes the label's & shortcut move the focus to the field.
    pLabel->setBuddy(pField);
    // The accessible name is the label without its shortcut mark and colon: "S&trip prefix:"
    // becomes "Strip prefix".
    pField->setAccessibleName(QString(strLabel).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    pForm->addRow(pLabel, pField);
    return pField;
}

// Returns 0 with the field's name put before the error, since the three fields of the rename
// dialog share one error label. The text is passed on as UTF-8, which is what toStdString gives.
int ToLatin1(const QString& strText, const QString& strWhat, std::string& strLatin1,
             QString& strWhy)
{
    std::string strError;
    if (tavrel::words::NameTextToLatin1(strText.toStdString(), strLatin1, strError))
        return 1;
    strWhy = QStringLiteral("%1: %2").arg(strWhat, QString::fromStdString(strError));
    return 0;
}

// Each item carries its value as item data, and Edit() reads that rather than the text, so
// translation cannot change the result. The keep entry is added first and so is the current one at
// the start. The range passed in must not contain 0, or that value would be read as keep.
QComboBox* KeepOr(QWidget* pParent, int nFirst, int nLast, QString (*pText)(int))
{
    auto* pBox = new QComboBox(pParent);
    pBox->addItem(QCoreApplication::translate("Library", "(keep)"), 0);
    for (int nValue = nFirst; nValue <= nLast; ++nValue)
        pBox->addItem(pText(nValue), nValue);
    return pBox;
}

} // namespace

LibraryRenameDialog::LibraryRenameDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QCoreApplication::translate("Library", "Rename Arrangements"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pForm = new QFormLayout;
    pLayout->addLayout(pForm);
    m_pPrefix = AddField(this, pForm, QCoreApplication::translate("Library", "&Prefix:"));
    m_pSuffix = AddField(this, pForm, QCoreApplication::translate("Library", "&Suffix:"));
    m_pStrip = AddField(this, pForm, QCoreApplication::translate("Library", "S&trip prefix:"));
    m_pCut = new QCheckBox(
        QCoreApplication::translate("Library", "&Cut a name too long for its field"), this);
    pLayout->addWidget(m_pCut);
    m_pError = new QLabel(this);
    m_pError->setWordWrap(true);
    m_pError->hide();
    pLayout->addWidget(m_pError);
    AddButtons(this, pLayout);
}

int LibraryRenameDialog::Edit(LibraryBulkEdit& edit, QString& strWhy) const
{
    // Filled apart and copied at the end, so a refusal leaves the caller's edit untouched. On
    // success the whole of edit is replaced, with its tempo, drum maps and designations at 0.
    LibraryBulkEdit made;
    // The first field that fails ends the chain, so strWhy speaks of that field alone.
    if (!ToLatin1(m_pPrefix->text(), QCoreApplication::translate("Library", "Prefix"),
                  made.name.strPrefix, strWhy) ||
        !ToLatin1(m_pSuffix->text(), QCoreApplication::translate("Library", "Suffix"),
                  made.name.strSuffix, strWhy) ||
        !ToLatin1(m_pStrip->text(), QCoreApplication::translate("Library", "Strip prefix"),
                  made.name.strStripPrefix, strWhy))
        return 0;
    made.name.eFit =
        m_pCut->isChecked() ? tavrel::words::NameFit::kTruncate : tavrel::words::NameFit::kRefuse;
    edit = made;
    return 1;
}

// The OK button leads here because AddButtons connects it to QDialog::accept, which is virtual.
// Not calling the base class is what keeps the dialog open.
void LibraryRenameDialog::accept()
{
    // Made only to test the texts and then dropped; the caller gets its own by calling Edit().
    LibraryBulkEdit edit;
    QString strWhy;
    if (!Edit(edit, strWhy))
    {
        m_pError->setText(strWhy);
        m_pError->show();
        return;
    }
    QDialog::accept();
}

LibrarySetDialog::LibrarySetDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QCoreApplication::translate("Library", "Set Values"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pForm = new QFormLayout;
    pLayout->addLayout(pForm);
    m_pSetTempo = new QCheckBox(QCoreApplication::translate("Library", "&Tempo:"), this);
    m_pTempo = new QSpinBox(this);
    m_pTempo->setRange(tavrel::format::kTempoRange.nFirst, tavrel::format::kTempoRange.nLast);
    // Merely where the spin box starts; Edit() ignores it while the check box is not ticked.
    m_pTempo->setValue(120);
    m_pTempo->setEnabled(false);
    m_pTempo->setAccessibleName(QCoreApplication::translate("Library", "Tempo"));
    connect(m_pSetTempo, &QCheckBox::toggled, m_pTempo, &QWidget::setEnabled);
    pForm->addRow(m_pSetTempo, m_pTempo);
    for (int nVariation = 1; nVariation <= tavrel::format::kVariationCount; ++nVariation)
    {
        QComboBox* pBox = KeepOr(this, tavrel::format::kDrumMapRange.nFirst,
                                 tavrel::format::kDrumMapRange.nLast, DrumMapText);
        // The & lands before the number, so variation 2 gives "Drum map of variation &2:" and each
        // box has its digit as shortcut.
        const QString strLabel =
            QCoreApplication::translate("Library", "Drum map of variation &%1:").arg(nVariation);
        auto* pLabel = new QLabel(strLabel, this);
        pLabel->setBuddy(pBox);
        pBox->setAccessibleName(
            QString(strLabel).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        pForm->addRow(pLabel, pBox);
        m_apDrumMap[static_cast<std::size_t>(nVariation - 1)] = pBox;
    }
    m_pKick = KeepOr(this, tavrel::format::kDesignationRange.nFirst,
                     tavrel::format::kDesignationRange.nLast, DesignationText);
    m_pSnare = KeepOr(this, tavrel::format::kDesignationRange.nFirst,
                      tavrel::format::kDesignationRange.nLast, DesignationText);
    for (auto [pBox, strLabel] :
         {std::pair{m_pKick, QCoreApplication::translate("Library", "&Kick:")},
          std::pair{m_pSnare, QCoreApplication::translate("Library", "S&nare:")}})
    {
        auto* pLabel = new QLabel(strLabel, this);
        pLabel->setBuddy(pBox);
        pBox->setAccessibleName(
            QString(strLabel).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        pForm->addRow(pLabel, pBox);
    }
    AddButtons(this, pLayout);
}

LibraryBulkEdit LibrarySetDialog::Edit() const
{
    LibraryBulkEdit edit;
    // A spin box has no keep entry, so the check box stands in for it and an unticked one gives 0.
    edit.nTempo = m_pSetTempo->isChecked() ? m_pTempo->value() : 0;
    // Entry i belongs to variation i + 1 in both arrays, as the constructor filled them.
    for (std::size_t i = 0; i < m_apDrumMap.size(); ++i)
        edit.drumMaps[i] = m_apDrumMap[i]->currentData().toInt();
    edit.nKick = m_pKick->currentData().toInt();
    edit.nSnare = m_pSnare->currentData().toInt();
    return edit;
}
