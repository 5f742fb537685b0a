// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli's output encoders from the fuzzer: the whole input is one text, given to the CSV
// field, the JSON string, the terminal escapes of names and paths, and the UTF-8 to Latin-1
// conversion of command-line names. Each result is decoded by an independent reader (written
// here from the formats' own rules, or the JSON library's parser) and must give the text back.

#include "fuzz/fuzz_support.h"
#include "words/latin1.h"
#include "words/text_escape.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace
{

using tavrel::fuzz::Check;

// The code points of well-formed UTF-8, from the table of well-formed byte sequences; none for
// text that is not.
std::optional<std::vector<unsigned>> ReferenceUtf8(const std::string& strText)
{
    std::vector<unsigned> codePoints;
    std::size_t i = 0;
    const auto Byte = [&](std::size_t nAt) { return static_cast<unsigned char>(strText[nAt]); };
    while (i < strText.size())
    {
        const unsigned c = Byte(i);
        unsigned nLow = 0x80;
        unsigned nHigh = 0xBF;
        std::size_t nLength = 0;
        unsigned nValue = 0;
        if (c <= 0x7F)
        {
            codePoints.push_back(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            nLength = 2, nValue = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            nLength = 3, nValue = c & 0x0F;
            if (c == 0xE0)
                nLow = 0xA0;
            if (c == 0xED)
                nHigh = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            nLength = 4, nValue = c & 0x07;
            if (c == 0xF0)
                nLow = 0x90;
            if (c == 0xF4)
                nHigh = 0x8F;
        }
        else
            return std::nullopt;
        if (i + nLength > strText.size())
            return std::nullopt;
        for (std::size_t k = 1; k < nLength; ++k)
        {
            const unsigned cNext = Byte(i + k);
            const unsigned nMin = k == 1 ? nLow : 0x80;
            const unsigned nMax = k == 1 ? nHigh : 0xBF;
            if (cNext < nMin || cNext > nMax)
                return std::nullopt;
            nValue = (nValue << 6) | (cNext & 0x3F);
        }
        codePoints.push_back(nValue);
        i += nLength;
    }
    return codePoints;
}

bool IsControl(unsigned nCodePoint)
{
    return nCodePoint < 0x20 || (nCodePoint >= 0x7F && nCodePoint <= 0x9F);
}

// Terminal text: valid UTF-8 without a control character.
bool IsSafeForTerminal(const std::string& strText)
{
    const auto codePoints = ReferenceUtf8(strText);
    if (!codePoints)
        return false;
    for (const unsigned nCodePoint : *codePoints)
        if (IsControl(nCodePoint))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes \xNN escapes; the rest as bLatin1 says: code points as Latin-1 bytes (names), or
// bytes as they are (paths). None for text that is not UTF-8 or, for names, beyond U+00FF.
std::optional<std::string> Unescape(const std::string& strText, bool bLatin1)
{
    std::string strOut;
    const auto codePoints = ReferenceUtf8(strText);
    if (!codePoints)
        return std::nullopt;
    // Escapes are ASCII, so they can be read from the code points.
    for (std::size_t i = 0; i < codePoints->size(); ++i)
    {
        const unsigned nCodePoint = (*codePoints)[i];
        // A backslash that does not start an escape is an ordinary character.
        const auto HexAt = [&](std::size_t nAt) {
            return nAt < codePoints->size() && (*codePoints)[nAt] < 0x80
                       ? HexValue(static_cast<char>((*codePoints)[nAt]))
                       : -1;
        };
        if (nCodePoint == '\\' && i + 1 < codePoints->size() && (*codePoints)[i + 1] == 'x' &&
            HexAt(i + 2) >= 0 && HexAt(i + 3) >= 0)
        {
            strOut += static_cast<char>(HexAt(i + 2) * 16 + HexAt(i + 3));
            i += 3;
            continue;
        }
        if (bLatin1)
        {
            if (nCodePoint > 0xFF)
                return std::nullopt;
            strOut += static_cast<char>(nCodePoint);
        }
        else
        {
            // Back to the bytes of this one code point.
            std::string strOne;
            if (nCodePoint < 0x80)
                strOne += static_cast<char>(nCodePoint);
            else if (nCodePoint < 0x800)
                strOne += {static_cast<char>(0xC0 | (nCodePoint >> 6)),
                           static_cast<char>(0x80 | (nCodePoint & 0x3F))};
            else if (nCodePoint < 0x10000)
                strOne += {static_cast<char>(0xE0 | (nCodePoint >> 12)),
                           static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (nCodePoint & 0x3F))};
            else
                strOne += {static_cast<char>(0xF0 | (nCodePoint >> 18)),
                           static_cast<char>(0x80 | ((nCodePoint >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (nCodePoint & 0x3F))};
            strOut += strOne;
        }
    }
    return strOut;
}

// RFC 4180 reading of one field; none when it is not a well-formed field.
std::optional<std::string> ReadCsvField(const std::string& strField)
{
    if (strField.empty() || strField.front() != '"')
    {
        if (strField.find_first_of(",;\"\r\n\t") != std::string::npos)
            return std::nullopt;
        return strField;
    }
    if (strField.size() < 2 || strField.back() != '"')
        return std::nullopt;
    std::string strOut;
    for (std::size_t i = 1; i + 1 < strField.size(); ++i)
    {
        if (strField[i] == '"')
        {
            if (i + 2 >= strField.size() || strField[i + 1] != '"')
                return std::nullopt;
            ++i;
        }
        strOut += strField[i];
    }
    return strOut;
}

void CheckCsv(const std::string& strText)
{
    const std::string strField = tavrel::words::CsvField(strText);
    const auto read = ReadCsvField(strField);
    Check(read.has_value(), "a CSV field is well formed");
    // An account of the guard: an apostrophe before each formula character that starts a
    // cell, at the start or after a ',' or ';'.
    std::string strGuarded;
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const bool bCellStart = i == 0 || strText[i - 1] == ',' || strText[i - 1] == ';';
        if (bCellStart && std::string("=+-@\t\r").find(strText[i]) != std::string::npos)
            strGuarded += '\'';
        strGuarded += strText[i];
    }
    Check(*read == strGuarded,
          "a CSV field reads back as the text, an apostrophe before each formula start");
    // Split at either separator, inside quotes too: no piece starts a formula.
    for (const char cSeparator : {',', ';'})
    {
        std::size_t nStart = 0;
        for (std::size_t i = 0; i <= read->size(); ++i)
        {
            if (i < read->size() && (*read)[i] != cSeparator)
                continue;
            if (nStart < read->size() && i > nStart)
                Check(std::string("=+-@\t\r").find((*read)[nStart]) == std::string::npos,
                      "no cell of a CSV field split at a separator starts a formula");
            nStart = i + 1;
        }
    }
    const bool bSpecial = read->find_first_of(",;\"\r\n\t") != std::string::npos;
    Check(bSpecial == (!strField.empty() && strField.front() == '"'),
          "a CSV field is quoted exactly when it must be");
}

void CheckJson(const std::string& strText)
{
    std::string strOut;
    tavrel::words::AppendJsonString(strOut, strText);
    Check(IsSafeForTerminal(strOut), "a JSON string is valid UTF-8 without raw controls");
    const nlohmann::json parsed = nlohmann::json::parse(strOut, nullptr, false);
    Check(parsed.is_string(), "a JSON string parses as a string");
    if (ReferenceUtf8(strText))
        Check(parsed.get<std::string>() == strText, "valid UTF-8 comes back from JSON unchanged");
}

void CheckDisplay(const std::string& strText)
{
    const bool bNoBackslash = strText.find('\\') == std::string::npos;
    const std::string strName = tavrel::words::Latin1ToDisplay(strText);
    Check(IsSafeForTerminal(strName), "a displayed name is valid UTF-8 without controls");
    const auto name = Unescape(strName, true);
    Check(name.has_value(), "a displayed name can be read back");
    if (bNoBackslash)
        Check(*name == strText, "a displayed name reads back as the stored bytes");

    const std::string strPath = tavrel::words::PathToDisplay(strText);
    Check(IsSafeForTerminal(strPath), "a displayed path is valid UTF-8 without controls");
    const auto path = Unescape(strPath, false);
    Check(path.has_value(), "a displayed path can be read back");
    if (bNoBackslash)
        Check(*path == strText, "a displayed path reads back as the path's bytes");
    if (bNoBackslash && IsSafeForTerminal(strText))
        Check(strPath == strText, "a path that is safe already is shown as it is");
}

void CheckLatin1(const std::string& strText)
{
    std::string strLatin1;
    std::string strError;
    const bool bConverted = tavrel::words::Utf8ToLatin1(strText, strLatin1, strError);
    const auto codePoints = ReferenceUtf8(strText);
    bool bExpected = codePoints.has_value();
    if (codePoints)
        for (const unsigned nCodePoint : *codePoints)
            bExpected = bExpected && nCodePoint <= 0xFF;
    Check(bConverted == bExpected,
          "UTF-8 converts to Latin-1 exactly when it is valid and within U+00FF");
    if (!bConverted)
    {
        Check(!strError.empty(), "a refused conversion says why");
        return;
    }
    Check(strLatin1.size() == codePoints->size(), "one Latin-1 byte a character");
    for (std::size_t i = 0; i < strLatin1.size(); ++i)
        Check(static_cast<unsigned char>(strLatin1[i]) == (*codePoints)[i],
              "each byte is its code point");
    Check(tavrel::words::Latin1ToUtf8(strLatin1) == strText,
          "Latin-1 converts back to the same UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    CheckCsv(strText);
    CheckJson(strText);
    CheckDisplay(strText);
    CheckLatin1(strText);
    return 0;
}
