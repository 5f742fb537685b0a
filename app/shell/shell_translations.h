// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

// The folders the program's translations (tavrel_<language>.qm) are looked for in, first
// first: beside the program (a build tree) and ../share/tavrel/translations (installed).
QStringList TranslationFolders();

// Installs into pApp the translations for the languages of locale: Qt's own (qtbase) from Qt's
// translations folder and the program's from TranslationFolders(). A language without a
// translation stays English. Returns the number of translations installed.
int InstallTranslations(QCoreApplication* pApp, const QLocale& locale = QLocale());
