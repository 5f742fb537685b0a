// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second, independent statement of the sound reference text forms, the pair code text, the
// instrument definition file and the sound name lookup, written from their descriptions and
// not from the model's code. The fuzz targets compare the model with it.

#include "tests/support/bank_oracle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test::oracle
{

// Bank and number of a reference's text form.
inline std::pair<int, int> ParseReference(const std::string& strText)
{
    auto digit = [&strText](std::size_t i) {
        return i < strText.size() && strText[i] >= '0' && strText[i] <= '9';
    };
    if (strText.size() >= 2 && strText[0] == 'D' && strText[1] == 'r')
    {
        int nNumber = -1;
        std::size_t nAt = 2;
        if (digit(nAt))
            nNumber = strText[nAt++] - '1';
        if (digit(nAt))
            nNumber = nNumber * 8 + (strText[nAt] - '1');
        return {128, nNumber};
    }
    if (strText.empty())
        return {-1, -1};
    const char c = strText[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return {-1, -1};
    const int nBank = c - 'A';
    if (!digit(1) || !digit(2))
        return {nBank, -1};
    return {nBank, (strText[1] - '1') * 8 + (strText[2] - '1')};
}

// The text form that GetSoundName writes first; the quotient truncates toward zero and the
// remainder takes the number's sign.
inline std::string TextForm(int nBank, int nNumber)
{
    auto digitOf = [](int nValue) {
        return static_cast<char>(
            static_cast<unsigned char>(static_cast<unsigned>('1') + static_cast<unsigned>(nValue)));
    };
    std::string strText;
    if (nBank == kDrumBank)
    {
        strText = "Dr";
        if (nNumber >= kNumbersPerGroup)
            strText += digitOf(nNumber / kNumbersPerGroup);
    }
    else
    {
        strText += static_cast<char>(
            static_cast<unsigned char>(static_cast<unsigned>('A') + static_cast<unsigned>(nBank)));
        strText += digitOf(nNumber / kNumbersPerGroup);
    }
    strText += digitOf(nNumber % kNumbersPerGroup);
    // A zero byte from the bank ends the text there.
    return strText.substr(0, strText.find('\0'));
}

inline bool IsGroupDigit(char c)
{
    return c >= '1' && c <= '8';
}

// Whether a text is the key of an entry of the bank A and B table, or of the bank C and drum
// kit table.
inline bool IsKeyAB(const std::string& strText)
{
    return strText.size() == 3 && (strText[0] == 'A' || strText[0] == 'B') &&
           IsGroupDigit(strText[1]) && IsGroupDigit(strText[2]);
}

inline bool IsKeyCDr(const std::string& strText)
{
    if (strText.size() == 3 && strText[0] == 'C' && IsGroupDigit(strText[1]) &&
        IsGroupDigit(strText[2]))
        return true;
    return strText.size() == 3 && strText[0] == 'D' && strText[1] == 'r' && strText[2] >= '1' &&
           strText[2] <= '6';
}

// Pair code text: the values after parsing strText, starting from nC and nD.
inline std::pair<int, int> ParsePair(const std::string& strText, int nC, int nD)
{
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        int* pnValue = strText[i] == 'C' ? &nC : strText[i] == 'D' ? &nD : nullptr;
        if (pnValue == nullptr || i + 1 >= strText.size())
            continue;
        const char cNext = strText[i + 1];
        if (cNext == 'P')
            *pnValue = 10;
        else if (cNext >= '0' && cNext <= '9')
            *pnValue = cNext - '0';
        ++i;
    }
    return {nC, nD};
}

// The lines of a definition file as a reader of at most 255 characters at a time sees them,
// each cut at its first zero byte (where the text of the line ends for every later step).
inline std::vector<std::string> DefFileLines(const std::string& strContent)
{
    std::vector<std::string> lines;
    std::size_t nAt = 0;
    while (nAt < strContent.size())
    {
        std::size_t nEnd = nAt;
        while (nEnd < strContent.size() && nEnd - nAt < 255)
        {
            if (strContent[nEnd++] == '\n')
                break;
        }
        const std::string strChunk = strContent.substr(nAt, nEnd - nAt);
        lines.push_back(strChunk.substr(0, strChunk.find('\0')));
        nAt = nEnd;
    }
    return lines;
}

inline bool IsDefBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over one line, with the definition file's reading rules.
struct DefCursor
{
    const std::string& strLine;
    std::size_t nAt = 0;

    char At(std::size_t n) const { return n < strLine.size() ? strLine[n] : '\0'; }

    void SkipBlanks()
    {
        while (nAt < strLine.size())
        {
            if (IsDefBlank(strLine[nAt]))
                ++nAt;
            else if (strLine[nAt] == ';')
                nAt = strLine.size();
            else
                break;
        }
    }
    bool Expect(char c)
    {
        SkipBlanks();
        if (c == '\0' || At(nAt) != c)
            return false;
        ++nAt;
        return true;
    }
    // An unsigned long of 32 bits in automatic base, as a signed int; -1 at the end of the
    // line, 0 where no digits stand (the cursor then stays).
    int ReadNumber()
    {
        SkipBlanks();
        if (nAt >= strLine.size())
            return -1;
        std::size_t n = nAt;
        const bool bNegative = At(n) == '-';
        if (At(n) == '-' || At(n) == '+')
            ++n;
        auto value = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return 99;
        };
        int nBase = 10;
        if (At(n) == '0' && (At(n + 1) == 'x' || At(n + 1) == 'X') && value(At(n + 2)) < 16)
        {
            nBase = 16;
            n += 2;
        }
        else if (At(n) == '0')
            nBase = 8;
        if (value(At(n)) >= nBase)
            return 0;
        std::uint64_t uValue = 0;
        bool bOverflow = false;
        while (value(At(n)) < nBase)
        {
            uValue = uValue * static_cast<std::uint64_t>(nBase) +
                     static_cast<std::uint64_t>(value(At(n)));
            if (uValue > 0xFFFFFFFFu)
            {
                bOverflow = true;
                uValue = 0xFFFFFFFFu;
            }
            ++n;
        }
        nAt = n;
        auto uResult = static_cast<std::uint32_t>(uValue);
        if (bNegative && !bOverflow)
            uResult = 0u - uResult;
        return static_cast<int>(uResult);
    }
};

struct DefEntry
{
    bool bParsed = false;
    int nFirst = 0;
    int nSecond = 0;
    std::string strName;
};

inline DefEntry ParseDefEntry(const std::string& strLine)
{
    DefEntry entry;
    DefCursor cursor{strLine};
    cursor.SkipBlanks();
    entry.nFirst = cursor.ReadNumber();
    if (entry.nFirst < 0 || !cursor.Expect(','))
        return entry;
    entry.nSecond = cursor.ReadNumber();
    if (entry.nSecond < 0 || !cursor.Expect('='))
        return entry;
    cursor.SkipBlanks();
    while (entry.strName.size() < 19 && cursor.At(cursor.nAt) != '\0' &&
           cursor.At(cursor.nAt) != '\r' && cursor.At(cursor.nAt) != '\n')
        entry.strName += strLine[cursor.nAt++];
    entry.bParsed = true;
    return entry;
}

// LookupName: the name of the first entry with the key in the lines after the first line that
// contains "NAME", up to a line beginning with "[".
inline std::optional<std::string> ExpectLookup(const std::string& strContent, int nFirst,
                                               int nSecond)
{
    const std::vector<std::string> lines = DefFileLines(strContent);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("NAME") == std::string::npos)
        ++i;
    for (++i; i < lines.size(); ++i)
    {
        if (!lines[i].empty() && lines[i][0] == '[')
            return std::nullopt;
        const DefEntry entry = ParseDefEntry(lines[i]);
        if (entry.bParsed && entry.nFirst == nFirst && entry.nSecond == nSecond)
            return entry.strName;
    }
    return std::nullopt;
}

// What GetSoundName gives for a reference: the table entry's key (the text before its colon)
// when the result is a table entry, or the text itself when it is g_soundNameBuffer.
struct SoundName
{
    bool bTableEntry = false;
    std::string strText;
};

// nCode is the reference's own ToCode; bProgram131 selects the second table.
inline SoundName ExpectSoundName(int nBank, int nNumber, int nCode,
                                 const std::optional<std::string>& content, bool bProgram131)
{
    const std::string strForm = TextForm(nBank, nNumber);
    if (IsKeyAB(strForm))
        return {true, strForm};
    std::string strText = strForm;
    if (content)
    {
        const auto uCode = static_cast<unsigned>(nCode);
        if (auto name = ExpectLookup(*content, static_cast<int>((uCode >> 8) & 0xFFu),
                                     static_cast<int>(uCode & 0xFFu)))
            strText = *name;
    }
    if (bProgram131 && IsKeyCDr(strText))
        return {true, strText};
    return {false, strText};
}

} // namespace tavrel::test::oracle
