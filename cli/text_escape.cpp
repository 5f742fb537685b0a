// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/text_escape.h"

#include <cstdio>

namespace tavrel::cli
{

namespace
{

// The ranges are C0, DEL and C1. C1 counts because some terminals act on it, for example on 0x9B
// as the start of a control sequence.
bool IsControl(unsigned nCodePoint)
{
    return nCodePoint < 0x20 || (nCodePoint >= 0x7F && nCodePoint <= 0x9F);
}

// Taking an unsigned char keeps the value within 0 to 255, so the escape is four characters and
// its terminator, within the buffer.
void AppendByteEscape(std::string& strOut, unsigned char cByte)
{
    char szEscape[8];
    std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(cByte));
    strOut += szEscape;
}

} // namespace

// Gives the length of the sequence at nAt, 1 to 4, or 0 when it is malformed. nAt must lie inside
// utf8, as the lead byte is read without a test. After 0, nCodePoint may hold a partial value, so
// callers look at the length first.
std::size_t DecodeUtf8(std::string_view utf8, std::size_t nAt, unsigned& nCodePoint)
{
    const auto cLead = static_cast<unsigned char>(utf8[nAt]);
    std::size_t nLength = 0;
    unsigned nMinimum = 0;
    if (cLead < 0x80)
    {
        nCodePoint = cLead;
        return 1;
    }
    // The lead's high bits give the length and its low bits the start of the code point. nMinimum
    // is the smallest code point that needs that length.
    if ((cLead & 0xE0u) == 0xC0u)
    {
        nLength = 2;
        nCodePoint = cLead & 0x1Fu;
        nMinimum = 0x80;
    }
    else if ((cLead & 0xF0u) == 0xE0u)
    {
        nLength = 3;
        nCodePoint = cLead & 0x0Fu;
        nMinimum = 0x800;
    }
    else if ((cLead & 0xF8u) == 0xF0u)
    {
        nLength = 4;
        nCodePoint = cLead & 0x07u;
        nMinimum = 0x10000;
    }
    else
        return 0;
    // A sequence cut off by the end of the text is malformed; without this the loop would read
    // past the end.
    if (nAt + nLength > utf8.size())
        return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (std::size_t i = 1; i < nLength; ++i)
    {
        const auto cNext = static_cast<unsigned char>(utf8[nAt + i]);
        if ((cNext & 0xC0u) != 0x80u)
            return 0;
        nCodePoint = (nCodePoint << 6) | (cNext & 0x3Fu);
    }
    // Refuses overlong forms (C0 AF decodes to 0x2F, below 0x80), values past Unicode's end, and
    // surrogates.
    if (nCodePoint < nMinimum || nCodePoint > 0x10FFFF ||
        (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF))
        return 0;
    return nLength;
}

// Valid printable text is copied as it is. A malformed byte is escaped alone and decoding resumes
// at the very next byte, so good text after it survives.
std::string PathToDisplay(std::string_view path)
{
    std::string strOut;
    strOut.reserve(path.size());
    std::size_t nAt = 0;
    while (nAt < path.size())
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength = DecodeUtf8(path, nAt, nCodePoint);
        if (nLength == 0 || IsControl(nCodePoint))
        {
            // A C1 control written in UTF-8 is escaped byte by byte as well.
            const std::size_t nBytes = nLength == 0 ? 1 : nLength;
            for (std::size_t i = 0; i < nBytes; ++i)
                AppendByteEscape(strOut, static_cast<unsigned char>(path[nAt + i]));
            nAt += nBytes;
            continue;
        }
        strOut.append(path.substr(nAt, nLength));
        nAt += nLength;
    }
    return strOut;
}

// Appends to strOut, quotes included. Each malformed byte becomes one U+FFFD, so the result is
// valid UTF-8 whatever the input.
void AppendJsonString(std::string& strOut, std::string_view utf8)
{
    strOut += '"';
    std::size_t nAt = 0;
    while (nAt < utf8.size())
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength = DecodeUtf8(utf8, nAt, nCodePoint);
        if (nLength == 0)
        {
            strOut += "\xEF\xBF\xBD";
            ++nAt;
            continue;
        }
        switch (nCodePoint)
        {
        case '"':
            strOut += "\\\"";
            break;
        case '\\':
            strOut += "\\\\";
            break;
        case '\b':
            strOut += "\\b";
            break;
        case '\f':
            strOut += "\\f";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        case '\t':
            strOut += "\\t";
            break;
        default:
            // JSON requires escapes only below 0x20; DEL and C1 are escaped as well. The largest
            // value here is 0x9F, so four hex digits are enough and the buffer holds them.
            if (IsControl(nCodePoint))
            {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", nCodePoint);
                strOut += szEscape;
            }
            else
                strOut.append(utf8.substr(nAt, nLength));
        }
        nAt += nLength;
    }
    strOut += '"';
}

std::string CsvField(std::string_view text)
{
    // A spreadsheet may start a formula at the start of a cell; one reading another separator
    // than the file's, or splitting inside quotes, starts a cell after any ',' or ';'.
    std::string strField;
    bool bCellStart = true;
    for (const char c : text)
    {
        // "=1+2" becomes "'=1+2", and "a;-b" becomes "a;'-b". A plain negative number gets the
        // apostrophe too.
        if (bCellStart && std::string_view("=+-@\t\r").find(c) != std::string_view::npos)
            strField += '\'';
        strField += c;
        // Set from the character of the text, not from an added apostrophe, so in "==" only the
        // first sign is marked.
        bCellStart = c == ',' || c == ';';
    }
    // Tested after the apostrophes are in; ';' and tab ask for quotes too, for readers that split
    // on them.
    if (strField.find_first_of(",;\"\r\n\t") == std::string::npos)
        return strField;
    std::string strQuoted = "\"";
    for (const char c : strField)
    {
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"')
            strQuoted += '"';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

} // namespace tavrel::cli
