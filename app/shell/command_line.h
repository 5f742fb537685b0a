// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the command line asks the program to do.
struct ShellCommand
{
    enum Kind
    {
        FileNew,        // no argument: an untitled document
        FileOpen,       // a path: open that bank
        Print,          // --print FILE: print to the default printer, no dialog, then end
        PrintTo,        // --print-to PRINTER FILE: print to that printer, then end
        PrintToPdf,     // --print-to-pdf OUT.pdf FILE: write the page as a PDF, then end
        PrintListToPdf, // --print-list-to-pdf OUT.pdf FILE: write the set list as a PDF, then end
        ShellOpen,      // --shell-open [FILE]: hand FILE to a running instance, or open it here;
                        // without FILE, raise the running instance's window, or start untitled
        Help,           // --help or -h
        Version,        // --version
        UsageError,     // strError says what is wrong
    };

    Kind nKind = FileNew;
    QString strFile;    // the bank, for every kind that names one
    QString strPrinter; // PrintTo
    QString strOutput;  // PrintToPdf, PrintListToPdf
    // PrintListToPdf: the arrangements nFirst to nLast (-1: to the last), the type size in
    // points, one or two columns, the title of the header.
    int nFirst = 0;
    int nLast = -1;
    double dFontSize = 16.0;
    int nColumns = 1;
    QString strTitle;
    QString strError; // UsageError
    // ShellOpen: the desktop's activation token this process was started with, read before the
    // window system's start takes it out of the environment (main.cpp); empty: none.
    QByteArray activationToken;
};

// Parses the arguments that follow the program name. Every option of the program starts with
// "--" ("-h" aside); "--" ends the options, so that a file whose name starts with "-" can be
// named after it. At most one action and one file are accepted.
ShellCommand ParseCommandLine(const QStringList& arguments);

// True when arguments hold an option of one dash other than "-h" before any "--": such
// options belong to the window system's own start-up and are left to it.
bool HasWindowSystemOptions(const QStringList& arguments);

// The usage text printed for --help and after a usage error ("tavrel" as the program name).
QString UsageText();
// The text printed for --version.
QString VersionText();
