// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QPrinter;
class QWidget;

// The file and print dialogs the shell asks the user with. The program uses the desktop's
// own; tests put in their own answers.
class ShellDialogs
{
public:
    virtual ~ShellDialogs();
    // The bank to open, or empty when the user cancelled.
    virtual QString GetOpenFileName(QWidget* pParent, const QString& strFilter);
    // The file to save to, with strSuffix added when the name has none; empty on cancel.
    // strInitial is the file to propose.
    virtual QString GetSaveFileName(QWidget* pParent, const QString& strFilter,
                                    const QString& strSuffix, const QString& strInitial);
    // Lets the user choose printer and options. 1: print. 0: cancelled.
    virtual int RunPrintDialog(QPrinter& printer, QWidget* pParent);
    // The bank of the disk image strImage to open, as its path text "IMAGE.img::NAME.ARR"
    // (ChooseBankInImage); empty when the user cancelled or there is none (the user was told).
    virtual QString ChooseBankInImage(QWidget* pParent, const QString& strImage);
};

// The filter of the open and save dialogs: "Korg Arrangements (*.arr)" and the all-files
// filter.
QString BankFileFilter();
// The filter of the open dialog: banks and disk images together, each alone, all files.
QString BankOpenFilter();
// The default extension of saved banks, without the dot: "arr".
QString BankFileSuffix();
