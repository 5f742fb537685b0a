// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of renaming many records, as every program applies them: the affixes, the strip,
// and a result too long for the field refused or cut with the affixes kept whole.

#include "words/name_edit.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel::words;

namespace
{

// EditName takes the strip prefix off the old name, puts the affixes around what is left and
// measures the joined text against the width. The rows keep the two outcomes of an overlong name
// apart: a refused one comes back whole with bFits false, a cut one comes back shortened with
// bFits and bCut both true.
TEST(NameEditTest, AffixesStripAndFit)
{
    struct Case
    {
        const char* pszLabel;
        std::string strOld;
        NameEdit edit;
        int nWidth;
        std::string strName;
        bool bFits;
        bool bCut;
        // Counted after the strip and before the cut, so it can exceed nWidth: "Latin Salsa" with
        // the suffix " L" gives 11 + 2 = 13 at width 10.
        std::size_t nFullLength;
    };
    const NameEdit kRefuse{};
    // The strip text comes last here although it is applied first. All three texts are strings, so
    // the compiler does not notice a swapped pair.
    const auto Edit = [](std::string strPrefix, std::string strSuffix, std::string strStrip,
                         NameFit eFit) {
        NameEdit edit;
        edit.strPrefix = std::move(strPrefix);
        edit.strSuffix = std::move(strSuffix);
        edit.strStripPrefix = std::move(strStrip);
        edit.eFit = eFit;
        return edit;
    };
    const NameFit kCut = NameFit::kTruncate;
    const NameFit kNo = NameFit::kRefuse;
    // In the cut rows the old name gives way first: "<" and ">" leave 8 of 10 characters, so
    // "Bossa Nova" shrinks to "Bossa No". Affixes of 7 and 6 characters leave it none, and the
    // joined affixes are then cut at 10 to "1234567ABC".
    const Case cases[] = {
        {"nothing to do", "Swing", kRefuse, 16, "Swing", true, false, 5},
        {"prefix and suffix", "Swing", Edit("A ", "!", "", kNo), 16, "A Swing!", true, false, 8},
        {"strip, then add", "Old Swing", Edit("New ", "", "Old ", kNo), 16, "New Swing", true,
         false, 9},
        {"strip only where the name begins with it", "My Old Swing", Edit("", "", "Old ", kNo), 16,
         "My Old Swing", true, false, 12},
        {"strip minds case", "old Swing", Edit("", "", "Old ", kNo), 16, "old Swing", true, false,
         9},
        {"the whole name stripped", "Old ", Edit("", "", "Old ", kNo), 16, "", true, false, 0},
        {"exactly the width", "ABCDEFGH", Edit("12", "", "", kNo), 10, "12ABCDEFGH", true, false,
         10},
        {"one too long is refused whole", "ABCDEFGHI", Edit("12", "", "", kNo), 10, "12ABCDEFGHI",
         false, false, 11},
        {"one too long is cut from the old name's end", "ABCDEFGHI", Edit("12", "", "", kCut), 10,
         "12ABCDEFGH", true, true, 11},
        {"a suffix stays whole", "Latin Salsa", Edit("", " L", "", kCut), 10, "Latin Sa L", true,
         true, 13},
        {"both affixes stay whole", "Bossa Nova", Edit("<", ">", "", kCut), 10, "<Bossa No>", true,
         true, 12},
        {"affixes filling the field leave no old name", "Waltz", Edit("12345", "67890", "", kCut),
         10, "1234567890", true, true, 15},
        {"affixes longer than the field are cut at the end", "Waltz",
         Edit("1234567", "ABCDEF", "", kCut), 10, "1234567ABC", true, true, 18},
        {"the strip counts before the cut", "Old Latin Salsa", Edit("", "!", "Old ", kCut), 10,
         "Latin Sal!", true, true, 12},
        {"a fitting name is never cut", "Tango", Edit("", "!", "", kCut), 16, "Tango!", true, false,
         6},
        {"no room at all", "Tango", Edit("", "!", "", kCut), 0, "", true, true, 6},
        {"a width below zero counts as none", "Tango", Edit("", "", "", kNo), -3, "Tango", false,
         false, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const NameEditResult result = EditName(c.strOld, c.edit, c.nWidth);
        EXPECT_EQ(result.strName, c.strName);
        EXPECT_EQ(result.bFits, c.bFits);
        EXPECT_EQ(result.bCut, c.bCut);
        EXPECT_EQ(result.nFullLength, c.nFullLength);
        EXPECT_EQ(result.strWhole.size(), c.nFullLength);
        // This holds for refused names too: the overlong text stays in strName, and only bFits
        // tells that it must not be stored.
        if (!result.bCut)
        {
            EXPECT_EQ(result.strWhole, result.strName);
        }
    }
}

// FitName applies the same width rule to a complete name, with no strip or affixes. The width is
// 10 throughout, so "Valse Musette", 13 characters, is either refused whole or cut to "Valse
// Muse".
TEST(NameEditTest, NameGivenOutright)
{
    struct Case
    {
        std::string strName;
        NameFit eFit;
        std::string strStored;
        bool bFits;
        bool bCut;
    };
    const Case cases[] = {
        {"Valse", NameFit::kRefuse, "Valse", true, false},
        {"Valse Musette", NameFit::kRefuse, "Valse Musette", false, false},
        {"Valse Musette", NameFit::kTruncate, "Valse Muse", true, true},
        {"", NameFit::kTruncate, "", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strName);
        const NameEditResult result = FitName(c.strName, c.eFit, 10);
        EXPECT_EQ(result.strName, c.strStored);
        EXPECT_EQ(result.bFits, c.bFits);
        EXPECT_EQ(result.bCut, c.bCut);
        // The name as given survives in strWhole even when strStored is the cut form.
        EXPECT_EQ(result.strWhole, c.strName);
    }
}

TEST(NameEditTest, NameTextIsPrintableLatin1)
{
    struct Case
    {
        std::string strUtf8;
        bool bOk;
        std::string strLatin1;
        // A part of the message, looked for only when bOk is false; rows that succeed leave it
        // empty.
        std::string strError;
    };
    // Positions in the messages count characters from 1, so the tab in "A\tB" is character 2.
    // U+0085 would fit in one Latin-1 byte but is refused as a control, while U+20AC has no
    // Latin-1 byte at all.
    const Case cases[] = {
        {"Caf\xC3\xA9", true, "Caf\xE9", ""},
        {"", true, "", ""},
        {"Euro \xE2\x82\xAC", false, "", "U+20AC"},
        {"A\tB", false, "", "character 2 is a control character (U+0009)"},
        {"A\xC2\x85", false, "", "character 2 is a control character (U+0085)"},
        {"bad \xC3", false, "", "UTF-8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strUtf8);
        std::string strLatin1;
        std::string strError;
        EXPECT_EQ(NameTextToLatin1(c.strUtf8, strLatin1, strError), c.bOk);
        if (c.bOk)
        {
            EXPECT_EQ(strLatin1, c.strLatin1);
        }
        else
        {
            EXPECT_NE(strError.find(c.strError), std::string::npos) << strError;
        }
    }
}

} // namespace
