// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The rules of renaming many records at once, the same in every program (tavrel-cli's rename,
// the editor's bulk rename): a prefix and a suffix added, a prefix stripped, and what happens to
// a result longer than the layout's name field (16 or 10 characters). The texts are Latin-1, as
// the records store them; nothing here writes a record or reports to anyone.
namespace tavrel::words
{

// What becomes of a new name longer than the field.
enum class NameFit
{
    kRefuse,   // the name is not stored; the caller says why
    kTruncate, // the name is cut to the field, and the result says it was cut
};

// One rename for many names. All texts are Latin-1 and printable (NameTextToLatin1 makes them).
struct NameEdit
{
    std::string strPrefix;      // put before each name
    std::string strSuffix;      // put after each name
    std::string strStripPrefix; // taken from the start of a name that begins with it, first
    NameFit eFit = NameFit::kRefuse;

    // true when the edit changes nothing in any name (no text given).
    bool IsEmpty() const;
};

// The new name of one record.
struct NameEditResult
{
    // The new name, Latin-1. When bFits is false it is the whole name, longer than the field.
    std::string strName;
    // The whole name before any cut (strName unless bCut), Latin-1, and its length.
    std::string strWhole;
    std::size_t nFullLength = 0;
    // false: longer than the field and the edit refuses such names; nothing is to be stored.
    bool bFits = true;
    // true: the name was longer than the field and cut to it (only with NameFit::kTruncate).
    bool bCut = false;
};

// The new name of a record named oldName (Latin-1, as read) under edit, for a field of nWidth
// characters: the strip prefix taken away when oldName begins with it (case matters), then the
// prefix and the suffix added. A result longer than the field is refused (bFits false), or with
// NameFit::kTruncate cut to the field: the old name gives way first, from its end, so that the
// prefix and the suffix stay whole; only when they alone are longer than the field is the
// result cut at its end. nWidth < 0 counts as 0.
NameEditResult EditName(std::string_view oldName, const NameEdit& edit, int nWidth);

// A name given outright (Latin-1) for a field of nWidth characters: as it is when it fits;
// otherwise refused (bFits false), or with NameFit::kTruncate cut at its end.
NameEditResult FitName(std::string_view name, NameFit eFit, int nWidth);

// Converts the UTF-8 text of a name or of an affix into Latin-1 (strLatin1). false when the text
// is not valid UTF-8, holds a character beyond U+00FF or a control character (a name takes
// printable characters only); strError then says which, in words such as "character 3 is a
// control character (U+0009); names take printable characters only", and strLatin1 is
// unspecified. No width is checked.
bool NameTextToLatin1(std::string_view utf8, std::string& strLatin1, std::string& strError);

} // namespace tavrel::words
