// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include "words/latin1.h"

#include <charconv>
#include <cstdint>
#include <iostream>

namespace tavrel::cli
{

void AppendDecimal(std::string& strOut, int nValue, int nWidth)
{
    char acDigits[16];
    const std::to_chars_result result = std::to_chars(acDigits, acDigits + sizeof acDigits, nValue);
    const auto nDigits = static_cast<int>(result.ptr - acDigits);
    if (nDigits < nWidth)
        strOut.append(static_cast<std::size_t>(nWidth - nDigits), ' ');
    strOut.append(acDigits, static_cast<std::size_t>(nDigits));
}

void AppendJsonLinesRecordStart(std::string& strOut, std::string_view strFileJson, int nIndex,
                                std::string_view latin1Name, std::string& strUtf8)
{
    strOut += "{\"file\":";
    strOut += strFileJson;
    strOut += ",\"index\":";
    AppendDecimal(strOut, nIndex);
    strOut += ",\"name\":";
    strUtf8.clear();
    AppendLatin1ToUtf8(strUtf8, latin1Name);
    AppendJsonString(strOut, strUtf8);
}

void PrintText(const std::string& strText)
{
    std::cout.write(strText.data(), static_cast<std::streamsize>(strText.size()));
}

void PrintJson(const Json& json)
{
    std::cout << JsonText(json) << '\n';
}

void PrintJsonLine(const Json& json)
{
    std::cout << JsonText(json, -1) << '\n';
}

void JsonArrayStream::Begin()
{
    if (m_bBegun)
        return;
    m_bBegun = true;
    std::cout << '[';
}

void JsonArrayStream::Add(const Json& element)
{
    Begin();
    std::cout << (m_bEmpty ? "\n" : ",\n")
              << std::string(static_cast<std::size_t>(2 * (m_nLevel + 1)), ' ')
              << JsonText(element, 2, m_nLevel + 1);
    m_bEmpty = false;
}

void JsonArrayStream::End()
{
    Begin();
    if (!m_bEmpty)
        std::cout << '\n' << std::string(static_cast<std::size_t>(2 * m_nLevel), ' ');
    std::cout << ']';
}

} // namespace tavrel::cli
