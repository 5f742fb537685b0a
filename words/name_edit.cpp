// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/name_edit.h"

#include "words/latin1.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::words
{

// eFit does not count here, since it adds no text and just decides about names that are too long.
bool NameEdit::IsEmpty() const
{
    return strPrefix.empty() && strSuffix.empty() && strStripPrefix.empty();
}

NameEditResult EditName(std::string_view oldName, const NameEdit& edit, int nWidth)
{
    // A negative width is raised to 0 before the cast. Cast directly, -1 would become a huge size
    // and let every name fit.
    const std::size_t nField = static_cast<std::size_t>(std::max(nWidth, 0));
    std::string_view base = oldName;
    // Taken off once, not repeatedly: stripping "A" from "AAB" leaves "AB".
    if (!edit.strStripPrefix.empty() && base.starts_with(edit.strStripPrefix))
        base.remove_prefix(edit.strStripPrefix.size());

    NameEditResult result;
    result.strWhole = edit.strPrefix;
    result.strWhole.append(base);
    result.strWhole += edit.strSuffix;
    result.nFullLength = result.strWhole.size();
    if (result.nFullLength <= nField || edit.eFit == NameFit::kRefuse)
    {
        result.strName = result.strWhole;
        result.bFits = result.nFullLength <= nField;
        return result;
    }
    const std::size_t nAffixes = edit.strPrefix.size() + edit.strSuffix.size();
    if (nAffixes <= nField)
    {
        result.strName = edit.strPrefix;
        // The test above keeps this subtraction from wrapping. With a field of 10, a prefix of 3
        // and a suffix of 2, the first 5 characters of the base stay; with affixes of exactly 10,
        // none do.
        result.strName.append(base.substr(0, nField - nAffixes));
        result.strName += edit.strSuffix;
    }
    else
    {
        result.strName = (edit.strPrefix + edit.strSuffix).substr(0, nField);
    }
    // bFits stays true for a cut name, so a caller that must report the loss has to look at bCut.
    result.bCut = true;
    return result;
}

NameEditResult FitName(std::string_view name, NameFit eFit, int nWidth)
{
    const std::size_t nField = static_cast<std::size_t>(std::max(nWidth, 0));
    NameEditResult result;
    result.strWhole = name;
    result.nFullLength = name.size();
    if (name.size() <= nField || eFit == NameFit::kRefuse)
    {
        result.strName = name;
        result.bFits = name.size() <= nField;
        return result;
    }
    result.strName = name.substr(0, nField);
    result.bCut = true;
    return result;
}

bool NameTextToLatin1(std::string_view utf8, std::string& strLatin1, std::string& strError)
{
    if (!Utf8ToLatin1(utf8, strLatin1, strError))
        return false;
    // Runs over the converted text, where one byte is one character, so the position in the
    // message counts characters: a tab after "é" is character 2, though it is the third byte of
    // the UTF-8 text.
    for (std::size_t i = 0; i < strLatin1.size(); ++i)
    {
        const auto cByte = static_cast<unsigned char>(strLatin1[i]);
        if (IsLatin1Control(cByte))
        {
            char szCode[8];
            std::snprintf(szCode, sizeof szCode, "U+%04X", static_cast<unsigned>(cByte));
            strError = "character " + std::to_string(i + 1) + " is a control character (" + szCode +
                       "); names take printable characters only";
            return false;
        }
    }
    return true;
}

} // namespace tavrel::words
