// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_strings.h"

#include "res/shell_resource_ids.h"
#include "res/string_table.h"

using namespace tavrel::res;

#include <QCoreApplication>
#include <QStringList>

// Finds a string by a linear search of the table, where the first entry with the id wins, and
// translates it on each call; the functions below cut that translated text at its line feeds, so a
// translation must keep them.
QString LoadShellString(int nId, bool* pbFound)
{
    for (int i = 0; i < kStringTableSize; ++i)
    {
        if (kStringTable[i].nId == nId)
        {
            if (pbFound)
                *pbFound = true;
            return QCoreApplication::translate(kStringTableContext, kStringTable[i].pszText);
        }
    }
    if (pbFound)
        *pbFound = false;
    return {};
}

PromptAndTip SplitPromptAndTip(const QString& strText)
{
    const qsizetype nBreak = strText.indexOf(QLatin1Char('\n'));
    if (nBreak < 0)
        return {strText, {}};
    // Only the first line feed is dropped: "A\nB\nC" gives "A" and "B\nC".
    return {strText.left(nBreak), strText.mid(nBreak + 1)};
}

PromptAndTip CommandPromptAndTip(int nCommand)
{
    return SplitPromptAndTip(LoadShellString(nCommand));
}

QString DocTemplateField(int nField)
{
    // Empty fields are kept, so "A\n\nC" still has "C" as field 2.
    const QStringList fields = LoadShellString(kMainFrameResource).split(QLatin1Char('\n'));
    if (nField < 0 || nField >= fields.size())
        return {};
    return fields.at(nField);
}
