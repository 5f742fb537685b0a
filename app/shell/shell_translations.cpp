// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

QStringList TranslationFolders()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QStringLiteral("translations")),
            programDir.filePath(QStringLiteral("../share/tavrel/translations"))};
}

namespace
{
// Loads from the first folder that holds one the translation strName_strLanguage.qm, or one of
// the language's broader forms (tavrel_de for de_AT).
int InstallOne(QCoreApplication* pApp, const QString& strLanguage, const QString& strName,
               const QStringList& folders)
{
    for (const QString& strFolder : folders)
    {
        auto* pTranslator = new QTranslator(pApp);
        if (pTranslator->load(strName + QLatin1Char('_') + strLanguage, strFolder))
        {
            QCoreApplication::installTranslator(pTranslator);
            return 1;
        }
        delete pTranslator;
    }
    return 0;
}
} // namespace

int InstallTranslations(QCoreApplication* pApp, const QLocale& locale)
{
    // The desktop's first language is the one shown (LANGUAGE's list, else LC_ALL, LC_MESSAGES or
    // LANG); English is the source language, with nothing to load, not even Qt's own.
    const QStringList languages = locale.uiLanguages();
    if (languages.isEmpty())
        return 0;
    const QLocale first(languages.first());
    if (first.language() == QLocale::English || first.language() == QLocale::C)
        return 0;
    const QString strLanguage = first.name();
    return InstallOne(pApp, strLanguage, QStringLiteral("qtbase"),
                      {QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) +
           InstallOne(pApp, strLanguage, QStringLiteral("tavrel"), TranslationFolders());
}
