// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/latin1.h"

#include "words/text_escape.h"

#include <cstdio>

namespace tavrel::words
{

namespace
{

void AppendUtf8(std::string& strOut, unsigned nCodePoint)
{
    if (nCodePoint < 0x80)
    {
        strOut += static_cast<char>(nCodePoint);
        return;
    }
    // Latin-1 needs at most two bytes.
    strOut += static_cast<char>(0xC0u | (nCodePoint >> 6));
    strOut += static_cast<char>(0x80u | (nCodePoint & 0x3Fu));
}

std::string CodePointText(unsigned nCodePoint)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "U+%04X", nCodePoint);
    return szText;
}

} // namespace

void AppendLatin1ToUtf8(std::string& strOut, std::string_view latin1)
{
    for (const char c : latin1)
        AppendUtf8(strOut, static_cast<unsigned char>(c));
}

void AppendLatin1ToDisplay(std::string& strOut, std::string_view latin1)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : latin1)
    {
        const auto cByte = static_cast<unsigned char>(c);
        if (IsLatin1Control(cByte))
        {
            const char acEscape[4] = {'\\', 'x', kHex[cByte >> 4], kHex[cByte & 0x0Fu]};
            strOut.append(acEscape, sizeof acEscape);
        }
        else
            AppendUtf8(strOut, cByte);
    }
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string strOut;
    strOut.reserve(latin1.size() * 2);
    AppendLatin1ToUtf8(strOut, latin1);
    return strOut;
}

std::string Latin1ToDisplay(std::string_view latin1)
{
    std::string strOut;
    strOut.reserve(latin1.size() * 2);
    AppendLatin1ToDisplay(strOut, latin1);
    return strOut;
}

bool Utf8ToLatin1(std::string_view utf8, std::string& strLatin1, std::string& strError)
{
    strLatin1.clear();
    std::size_t nAt = 0;
    while (nAt < utf8.size())
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength = DecodeUtf8(utf8, nAt, nCodePoint);
        if (nLength == 0)
        {
            strError = "the text is not valid UTF-8 (byte " + std::to_string(nAt + 1) + ")";
            return false;
        }
        if (nCodePoint > 0xFF)
        {
            strError =
                "the character \"" + std::string(utf8.substr(nAt, nLength)) + "\" (" +
                CodePointText(nCodePoint) +
                ") has no single-byte form; names take Latin-1 characters only (U+0000 to U+00FF)";
            return false;
        }
        strLatin1 += static_cast<char>(nCodePoint);
        nAt += nLength;
    }
    return true;
}

bool IsLatin1Control(unsigned char cByte)
{
    return cByte < 0x20 || (cByte >= 0x7F && cByte <= 0x9F);
}

unsigned char FoldLatin1(unsigned char cByte)
{
    if ((cByte >= 'A' && cByte <= 'Z') || (cByte >= 0xC0 && cByte <= 0xDE && cByte != 0xD7))
        return static_cast<unsigned char>(cByte + 0x20);
    return cByte;
}

} // namespace tavrel::words
