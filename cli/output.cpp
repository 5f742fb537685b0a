// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include "cli/latin1.h"
#include "cli/text_escape.h"

#include <charconv>
#include <cstdint>
#include <iostream>

namespace tavrel::cli
{

namespace
{

void AppendJson(std::string& strOut, const Json& json, int nIndent, int nLevel)
{
    const bool bIndent = nIndent >= 0;
    const auto NewLine = [&](int nAtLevel) {
        if (!bIndent)
            return;
        strOut += '\n';
        strOut.append(static_cast<std::size_t>(nIndent * nAtLevel), ' ');
    };
    switch (json.type())
    {
    case Json::value_t::object:
    {
        if (json.empty())
        {
            strOut += "{}";
            return;
        }
        strOut += '{';
        bool bFirst = true;
        for (const auto& item : json.items())
        {
            if (!bFirst)
                strOut += ',';
            bFirst = false;
            NewLine(nLevel + 1);
            AppendJsonString(strOut, item.key());
            strOut += bIndent ? ": " : ":";
            AppendJson(strOut, item.value(), nIndent, nLevel + 1);
        }
        NewLine(nLevel);
        strOut += '}';
        return;
    }
    case Json::value_t::array:
    {
        if (json.empty())
        {
            strOut += "[]";
            return;
        }
        strOut += '[';
        bool bFirst = true;
        for (const Json& element : json)
        {
            if (!bFirst)
                strOut += ',';
            bFirst = false;
            NewLine(nLevel + 1);
            AppendJson(strOut, element, nIndent, nLevel + 1);
        }
        NewLine(nLevel);
        strOut += ']';
        return;
    }
    case Json::value_t::string:
        AppendJsonString(strOut, json.get_ref<const std::string&>());
        return;
    case Json::value_t::number_integer:
        strOut += std::to_string(json.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        strOut += std::to_string(json.get<std::uint64_t>());
        return;
    case Json::value_t::boolean:
        strOut += json.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        strOut += "null";
        return;
    default:
        strOut += json.dump();
        return;
    }
}

} // namespace

std::string JsonText(const Json& json, int nIndent, int nLevel)
{
    std::string strOut;
    AppendJson(strOut, json, nIndent, nLevel);
    return strOut;
}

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
