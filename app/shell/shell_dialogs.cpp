// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_dialogs.h"

#include "app/shell/image_chooser.h"
#include "app/shell/shell_strings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace
{
// Fields of the document template string.
constexpr int kFilterName = 3;
// This field carries its leading dot: the filters put only "*" before it, and BankFileSuffix cuts
// the first character off.
constexpr int kFilterExtension = 4;
} // namespace

ShellDialogs::~ShellDialogs() = default;

QString ShellDialogs::GetOpenFileName(QWidget* pParent, const QString& strFilter)
{
    return QFileDialog::getOpenFileName(
        pParent, QCoreApplication::translate("ShellDialogs", "Open"), QString(), strFilter);
}

QString ShellDialogs::GetSaveFileName(QWidget* pParent, const QString& strFilter,
                                      const QString& strSuffix, const QString& strInitial)
{
    // The static getSaveFileName has no parameter for a default suffix, so the dialog is set up by
    // hand.
    QFileDialog dialog(pParent, QCoreApplication::translate("ShellDialogs", "Save As"), strInitial,
                       strFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(strSuffix);
    if (!strInitial.isEmpty())
        dialog.selectFile(strInitial);
    // An accepted dialog without a selection counts as cancelled too, which keeps constFirst off
    // an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

int ShellDialogs::RunPrintDialog(QPrinter& printer, QWidget* pParent)
{
    // The dialog works on the caller's printer, so the choices made are in it when 1 is returned.
    QPrintDialog dialog(&printer, pParent);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

QString ShellDialogs::ChooseBankInImage(QWidget* pParent, const QString& strImage)
{
    // The leading "::" picks the free function; without it the name would find this method, which
    // would call itself without end.
    return ::ChooseBankInImage(pParent, strImage);
}

QString BankOpenFilter()
{
    // One arg call fills both places wherever they occur, so a "%2" inside the name would not be
    // replaced in turn. With ".arr", "*%2" becomes "*.arr".
    return QCoreApplication::translate(
               "ShellDialogs",
               "%1 and disk images (*%2 *.img *.ima);;%1 (*%2);;Disk images (*.img *.ima);;All "
               "Files (*)")
        .arg(DocTemplateField(kFilterName), DocTemplateField(kFilterExtension));
}

QString BankFileFilter()
{
    return QCoreApplication::translate("ShellDialogs", "%1 (*%2);;All Files (*)")
        .arg(DocTemplateField(kFilterName), DocTemplateField(kFilterExtension));
}

QString BankFileSuffix()
{
    return DocTemplateField(kFilterExtension).mid(1);
}
