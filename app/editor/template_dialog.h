// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <map>

// Pixels per dialog unit for a dialog font: the average character width over 4 horizontally,
// the character height over 8 vertically, as dialog templates expect.
struct DialogBaseUnits
{
    int nAverageCharWidth;
    int nCharHeight;
    int ToPixelsX(int nUnits) const;
    int ToPixelsY(int nUnits) const;
};

// A modal dialog built from a dialog template of res/ (see res/dialog_templates.h): controls
// placed by dialog units converted with the dialog font's metrics, in the template's tab order.
// OK and Cancel end it with kIdOk and kIdCancel; Esc and the close box count as Cancel. Data
// moves between controls and fields through DoDataExchange, first when the dialog is shown.
class TemplateDialog : public QDialog
{
    Q_OBJECT

public:
    // An unknown template id gives an empty dialog.
    TemplateDialog(int nTemplateId, QWidget* pParent);
    ~TemplateDialog() override;

    // Runs the dialog modally; gives kIdOk or kIdCancel.
    int DoModal();
    // bSaveAndValidate true: controls to fields; false: fields to controls. Always 1.
    int UpdateData(bool bSaveAndValidate);
    // The control with id nId (not a static text), or null.
    QWidget* Control(int nId) const;
    const DialogBaseUnits& BaseUnits() const;
    // Esc, the close box and rejecting from code all run OnCancel.
    void reject() override;

protected:
    // Moves each field to or from its control; the base has no fields.
    virtual void DoDataExchange(bool bSaveAndValidate);
    // Runs before the dialog is first shown: fills the controls from the fields.
    virtual void OnInitDialog();
    // Takes the controls' data into the fields and ends the dialog with kIdOk.
    virtual void OnOK();
    // Ends the dialog with kIdCancel; changes nothing.
    virtual void OnCancel();

    void showEvent(QShowEvent* pEvent) override;

private:
    void BuildControls(int nTemplateId);

    DialogBaseUnits m_baseUnits;
    std::map<int, QWidget*> m_controls;
    bool m_bInitialised = false;
};

// Data exchange between a control and a field, in the direction bSaveAndValidate gives.
// Text of an edit control.
void ExchangeText(bool bSaveAndValidate, QWidget* pControl, QString& strValue);
// Selected index of a drop-down list: an index outside the list selects nothing, and a list
// without a selection reads -1.
void ExchangeComboIndex(bool bSaveAndValidate, QWidget* pControl, int& nIndex);
