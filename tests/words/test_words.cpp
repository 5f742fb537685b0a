// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/latin1.h"
#include "words/record_values.h"
#include "words/record_words.h"
#include "words/text_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using tavrel::words::WordForm;

// The wording calls run while the table is being built, so the loop only compares finished
// strings.
TEST(RecordWords, ValuesAreWordedInBothForms)
{
    struct Case
    {
        std::string strGot;
        std::string strExpected;
    };
    using namespace tavrel::words;
    // A designation or map outside the list still yields its number: the long form adds "(not in
    // the list)", the short form for 10 is the bare number. Map 256 has to appear as 256, which
    // would fail if the value were narrowed to a byte. "C111" begins with the text form C11 but
    // has no colon after it, so it counts as a name and gives "C11:C111".
    const Case cases[] = {
        {DesignationWords(1, WordForm::kLong), "A (no changes)"},
        {DesignationWords(4, WordForm::kLong), "D (1->4, 2->1, 3->2, 4->3)"},
        {DesignationWords(4, WordForm::kShort), "4 (D)"},
        {DesignationWords(0, WordForm::kLong), "0 (not in the list)"},
        {DesignationWords(10, WordForm::kShort), "10"},
        {DrumMapWords(8, WordForm::kLong), "Map 8 (crash)"},
        {DrumMapWords(3, WordForm::kShort), "3"},
        {DrumMapWords(256, WordForm::kLong), "256 (not in the list)"},
        {PairWords(3, 10), "C3 D10"},
        {PairWords(15, 0), "C15 D0"},
        {TrackNameWords("SUB "), "SUB"},
        {TrackNameWords("KBD2-LAYER"), "KBD2-LAYER"},
        {RangeWords(tavrel::format::kTempoRange), "30 to 240"},
        // Sounds: a table entry as it stands, its trailing blank dropped; a name from
        // elsewhere after the text form; the text form alone; an unset reference.
        {SoundWords("A12", "A12:BritePiano "), "A12:BritePiano"},
        {SoundWords("C11", "My Piano  "), "C11:My Piano"},
        {SoundWords("C11", "C11"), "C11"},
        {SoundWords("C11", ""), "C11"},
        {SoundWords("C11", "C111"), "C11:C111"},
        {SoundWords("", ""), "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strGot, c.strExpected);
}

TEST(RecordWords, SoundReferencesReadBackAsWritten)
{
    struct Case
    {
        const char* pszText;
        bool bRead;
        // The defaults merely fill the rows that are refused; the checks compare those against 7
        // instead.
        int nBank = -1;
        int nNumber = -1;
    };
    // Digits run from 1 to 8 and letter case is ignored: "g88" is bank 6, number 7 * 8 + 7 = 63,
    // and "Dr58" is 4 * 8 + 7 = 39 in bank 128. The first eight drum numbers take a single digit,
    // so "Dr11" is refused.
    const Case cases[] = {
        {"A11", true, 0, 0},     {"g88", true, 6, 63}, {"DR1", true, 128, 0},
        {"Dr58", true, 128, 39}, {"A19", false},       {"Dr11", false},
        {"H11", false},          {"", false},          {"A111", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        // Preset to 7, a value no row expects, so the checks below show both that a successful
        // read fills bank and number and that a refused one leaves them untouched.
        tavrel::words::SoundRefValue value{7, 7, {}};
        EXPECT_EQ(tavrel::words::ParseSoundRefText(c.pszText, value), c.bRead);
        EXPECT_EQ(value.nBank, c.bRead ? c.nBank : 7);
        EXPECT_EQ(value.nNumber, c.bRead ? c.nNumber : 7);
    }
}

TEST(JsonText, ControlsAreEscapedAndBadBytesReplacedOneEach)
{
    struct Case
    {
        std::string strText;
        std::string strJson;
    };
    // The literal is split after \x7F and \x85 because the next letters, b and c, are hex digits
    // and would be taken into the escape. U+007F and U+0085 are escaped, while U+00A0, just past
    // the controls, stays as its two bytes.
    const Case cases[] = {
        {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
        {"a\x7F"
         "b\xC2\x85"
         "c\xC2\xA0",
         "\"a\\u007fb\\u0085c\xC2\xA0\""},
        {"\n\t\x01\"\\", "\"\\n\\t\\u0001\\\"\\\\\""},
        // A cut sequence of three bytes is two stray bytes.
        {"x\xE2\x82y", "\"x\xEF\xBF\xBD\xEF\xBF\xBDy\""},
    };
    for (const Case& c : cases)
    {
        std::string strAppended;
        tavrel::words::AppendJsonString(strAppended, c.strText);
        EXPECT_EQ(strAppended, c.strJson);
        EXPECT_EQ(tavrel::words::JsonText(nlohmann::ordered_json(c.strText)), c.strJson);
    }
    // An ordered object keeps the order of insertion, so "k" is written before "e". Its key holds
    // U+009F to show that keys are escaped like values.
    const nlohmann::ordered_json object = {{"k\xC2\x9F", {1, nullptr}},
                                           {"e", nlohmann::json::object()}};
    EXPECT_EQ(tavrel::words::JsonText(object, -1), "{\"k\\u009f\":[1,null],\"e\":{}}");
    // With indent 2 and starting level 1, members stand at 4 spaces and the closing brace at 2.
    // The opening brace gets no indent, so the text can follow a key already written.
    EXPECT_EQ(tavrel::words::JsonText(object, 2, 1),
              "{\n    \"k\\u009f\": [\n      1,\n      null\n    ],\n    \"e\": {}\n  }");
}

// The JSON string writer and the Latin-1 writers give, for every byte and every pair of bytes,
// the text the JSON writer gives for the same string.
TEST(JsonText, StringWritersAgreeWithTheJsonWriter)
{
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a)
    {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            texts.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // Longer sequences the pairs cannot form: valid ones of three and four bytes, a surrogate and
    // a code point above U+10FFFF. The cut and overlong forms of two bytes stand beside them.
    for (const char* pszText : {"\xE2\x82\xAC", "\xE2\x82", "\xF0\x9F\x8E\xB9x", "\xED\xA0\x80",
                                "\xF4\x90\x80\x80", "\xC0\xAF", "ab\xC2\x9F\x7F\"\\/"})
        texts.push_back(pszText);
    for (const std::string& strText : texts)
    {
        SCOPED_TRACE(testing::PrintToString(strText));
        // The starting "<" must survive, which shows that the writer appends and does not
        // overwrite.
        std::string strAppended = "<";
        tavrel::words::AppendJsonString(strAppended, strText);
        ASSERT_EQ(strAppended, "<" + tavrel::words::JsonText(nlohmann::ordered_json(strText)));
        // The Latin-1 half below runs for texts of one or two bytes, which already cover each byte
        // value and each pair.
        if (strText.size() > 2)
            continue;
        // The same bytes as Latin-1.
        const std::string strUtf8 = tavrel::words::Latin1ToUtf8(strText);
        std::string strJson;
        tavrel::words::AppendJsonString(strJson, strUtf8);
        // WriteLatin1JsonString gets a bare pointer and no size, so the buffer must be large
        // enough beforehand: 2 quotes, the most bytes each input byte can take, and the slack.
        std::string strWritten(2 + strText.size() * tavrel::words::kMostBytesPerLatin1Byte +
                                   tavrel::words::kLatin1WriteSlack,
                               '?');
        // The writer returns the end of its output; the distance from the start is the length, and
        // the resize drops the unused filler.
        strWritten.resize(static_cast<std::size_t>(
            tavrel::words::WriteLatin1JsonString(strWritten.data(), strText) - strWritten.data()));
        ASSERT_EQ(strWritten, strJson);
        std::string strDisplay = "<";
        tavrel::words::AppendLatin1ToDisplay(strDisplay, strText);
        std::string strExpected = "<";
        for (const char c : strText)
        {
            // Where char is signed, a byte such as 0x9F would be negative and print as FFFFFF9F;
            // the unsigned conversion keeps it at two digits.
            const auto cByte = static_cast<unsigned char>(c);
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(cByte));
            strExpected += tavrel::words::IsLatin1Control(cByte)
                               ? std::string(szEscape)
                               : tavrel::words::Latin1ToUtf8(std::string(1, c));
        }
        ASSERT_EQ(strDisplay, strExpected);
    }
}

// A CSV field: formula starts get an apostrophe (at the start and after each separator), a
// field holding a separator, a quote or a line or tab character is quoted.
TEST(CsvText, FieldsAreGuardedAndQuoted)
{
    struct Case
    {
        std::string strText;
        std::string strField;
    };
    // Guarding and quoting are separate steps: "=SUM(1)" needs only the apostrophe, "x;y" only the
    // quotes, and "a,=b;-c" both, with an apostrophe in each of its two later parts. Formula
    // characters in the middle of a part stay as they are, and an inner quote is doubled.
    const Case cases[] = {
        {"", ""},
        {"Piano", "Piano"},
        {"a=b+c-d@e", "a=b+c-d@e"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"=SUM(1)", "'=SUM(1)"},
        {"+1", "'+1"},
        {"-x", "'-x"},
        {"@a", "'@a"},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},
        {"x;y", "\"x;y\""},
        {"a,=b;-c", "\"a,'=b;'-c\""},
        {"q\"t", "\"q\"\"t\""},
        {"a\nb", "\"a\nb\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.strText));
        EXPECT_EQ(tavrel::words::CsvField(c.strText), c.strField);
        // The text already present ends in a comma, yet the appended field must match CsvField
        // exactly, so guarding and quoting depend on the field alone.
        std::string strAppended = "x,";
        tavrel::words::AppendCsvField(strAppended, c.strText);
        EXPECT_EQ(strAppended, "x," + c.strField);
    }
}

} // namespace
