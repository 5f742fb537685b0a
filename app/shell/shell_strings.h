// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The text of string nId from the program's string table. *pbFound (when given) says whether
// the table holds the id; a missing id gives the empty text.
QString LoadShellString(int nId, bool* pbFound = nullptr);

// A command's text split at its first line feed: the status-bar prompt before it and the
// tooltip after it. A text without a line feed is all prompt and has no tooltip.
struct PromptAndTip
{
    QString strPrompt;
    QString strTip;
};
PromptAndTip SplitPromptAndTip(const QString& strText);

// The prompt and tooltip of command nCommand from its string; both empty when it has none.
PromptAndTip CommandPromptAndTip(int nCommand);

// Field nField (0 to 6) of the document template string (string 128): window title, document
// name, new-document type name, filter name, filter extension, file-type id, file-type name.
// Empty for a field the string does not hold.
QString DocTemplateField(int nField);
