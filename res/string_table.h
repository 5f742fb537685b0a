// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tavrel::res
{

// The program's string table: each text with the id it is looked up by. A command's text that
// holds a line feed gives the status-bar prompt before it and the tooltip after it.
// The translation context of the table's texts.
inline constexpr char kStringTableContext[] = "StringTable";

struct StringResource
{
    int nId;
    const char* pszText;
};

// The whole table, in ascending id order; kStringTableSize entries.
extern const StringResource kStringTable[];
extern const int kStringTableSize;

} // namespace tavrel::res
