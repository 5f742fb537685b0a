// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/text_escape.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::words
{

namespace
{

void AppendByteEscape(std::string& strOut, unsigned char cByte)
{
    char szEscape[8];
    std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(cByte));
    strOut += szEscape;
}

} // namespace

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
    if (nAt + nLength > utf8.size())
        return 0;
    for (std::size_t i = 1; i < nLength; ++i)
    {
        const auto cNext = static_cast<unsigned char>(utf8[nAt + i]);
        if ((cNext & 0xC0u) != 0x80u)
            return 0;
        nCodePoint = (nCodePoint << 6) | (cNext & 0x3Fu);
    }
    if (nCodePoint < nMinimum || nCodePoint > 0x10FFFF ||
        (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF))
        return 0;
    return nLength;
}

namespace
{

// text with each malformed byte, and (bControlsToo) each control character, replaced by what
// replace appends for its bytes; the rest copied as it is.
template <class TReplace>
std::string ReplacedUtf8(std::string_view text, bool bControlsToo, TReplace replace)
{
    std::string strOut;
    strOut.reserve(text.size());
    std::size_t nAt = 0;
    while (nAt < text.size())
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength = DecodeUtf8(text, nAt, nCodePoint);
        const std::size_t nBytes = nLength == 0 ? 1 : nLength;
        if (nLength == 0 || (bControlsToo && IsControlCodePoint(nCodePoint)))
            replace(strOut, text.substr(nAt, nBytes));
        else
            strOut.append(text.substr(nAt, nBytes));
        nAt += nBytes;
    }
    return strOut;
}

// text with U+FFFD in place of each byte that is not part of valid UTF-8.
std::string ValidUtf8(std::string_view text)
{
    return ReplacedUtf8(text, false,
                        [](std::string& strOut, std::string_view) { strOut += "\xEF\xBF\xBD"; });
}

// A copy of json whose strings and keys are all valid UTF-8 (see ValidUtf8).
nlohmann::ordered_json WithValidUtf8(const nlohmann::ordered_json& json)
{
    if (json.is_string())
        return ValidUtf8(json.get_ref<const std::string&>());
    if (json.is_array())
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const nlohmann::ordered_json& element : json)
            array.push_back(WithValidUtf8(element));
        return array;
    }
    if (json.is_object())
    {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& item : json.items())
            object[ValidUtf8(item.key())] = WithValidUtf8(item.value());
        return object;
    }
    return json;
}

// nlohmann-json escapes U+0000 to U+001F; the rest of the controls are escaped here. In valid
// UTF-8 the byte 0x7F is U+007F and 0xC2 followed by 0x80 to 0x9F is U+0080 to U+009F, and JSON
// text outside its strings is plain ASCII, so these bytes stand only inside strings.
void AppendWithControlsEscaped(std::string& strOut, std::string_view text,
                               std::string_view lineIndent = {})
{
    // lineIndent, when given, goes after every line end as well.
    const bool bIndent = !lineIndent.empty();
    const auto IsStop = [bIndent](char c) {
        return c == '\x7F' || c == '\xC2' || (bIndent && c == '\n');
    };
    std::size_t nAt = 0;
    while (nAt < text.size())
    {
        std::size_t nStop = nAt;
        while (nStop < text.size() && !IsStop(text[nStop]))
            ++nStop;
        if (nStop == text.size())
        {
            strOut.append(text.substr(nAt));
            return;
        }
        strOut.append(text.substr(nAt, nStop - nAt));
        const auto cByte = static_cast<unsigned char>(text[nStop]);
        nAt = nStop + 1;
        if (cByte == '\n')
        {
            strOut += '\n';
            strOut.append(lineIndent);
            continue;
        }
        unsigned nCodePoint = cByte;
        if (cByte == 0xC2)
        {
            if (nAt >= text.size() || static_cast<unsigned char>(text[nAt]) > 0x9F)
            {
                strOut += text[nStop];
                continue;
            }
            nCodePoint = static_cast<unsigned char>(text[nAt++]);
        }
        char szEscape[8];
        std::snprintf(szEscape, sizeof szEscape, "\\u%04x", nCodePoint);
        strOut += szEscape;
    }
}

std::string Dump(const nlohmann::ordered_json& json, int nIndent)
{
    try
    {
        return json.dump(nIndent);
    }
    catch (const nlohmann::ordered_json::type_error&)
    {
        // A string that is not valid UTF-8 (a path as the system gave it).
        return WithValidUtf8(json).dump(nIndent);
    }
}

} // namespace

std::string PathToDisplay(std::string_view path)
{
    // A C1 control written in UTF-8 is escaped byte by byte as well.
    return ReplacedUtf8(path, true, [](std::string& strOut, std::string_view bytes) {
        for (const char c : bytes)
            AppendByteEscape(strOut, static_cast<unsigned char>(c));
    });
}

bool IsControlCodePoint(unsigned nCodePoint)
{
    return nCodePoint < 0x20 || (nCodePoint >= 0x7F && nCodePoint <= 0x9F);
}

std::string JsonText(const nlohmann::ordered_json& json, int nIndent, int nLevel)
{
    std::string strDumped = Dump(json, nIndent);
    // Every line after the first goes nLevel levels in.
    const std::string strIndent = nLevel > 0 && nIndent >= 0
                                      ? std::string(static_cast<std::size_t>(nIndent * nLevel), ' ')
                                      : std::string();
    if (strIndent.empty() && strDumped.find('\x7F') == std::string::npos &&
        strDumped.find('\xC2') == std::string::npos)
        return strDumped;
    std::string strOut;
    strOut.reserve(strDumped.size() + strDumped.size() / 4);
    AppendWithControlsEscaped(strOut, strDumped, strIndent);
    return strOut;
}

void AppendJsonString(std::string& strOut, std::string_view utf8)
{
    // What the JSON writer gives for the valid form of the text with the remaining controls
    // escaped, written here a character at a time without making a JSON value.
    static constexpr char kHex[] = "0123456789abcdef";
    strOut += '"';
    std::size_t nAt = 0;
    while (nAt < utf8.size())
    {
        // A run of characters that stand as they are.
        std::size_t nRun = nAt;
        while (nRun < utf8.size())
        {
            const auto cByte = static_cast<unsigned char>(utf8[nRun]);
            if (cByte < 0x20 || cByte == '"' || cByte == '\\' || cByte >= 0x7F)
                break;
            ++nRun;
        }
        strOut.append(utf8.substr(nAt, nRun - nAt));
        nAt = nRun;
        if (nAt == utf8.size())
            break;
        unsigned nCodePoint = 0;
        const std::size_t nLength = DecodeUtf8(utf8, nAt, nCodePoint);
        if (nLength == 0)
        {
            strOut += "\xEF\xBF\xBD";
            ++nAt;
            continue;
        }
        const char cShort = JsonShortEscape(nCodePoint);
        if (cShort != 0)
        {
            const char acEscape[2] = {'\\', cShort};
            strOut.append(acEscape, sizeof acEscape);
        }
        else if (IsControlCodePoint(nCodePoint))
        {
            const char acEscape[6] = {
                '\\', 'u', '0', '0', kHex[nCodePoint >> 4], kHex[nCodePoint & 0x0Fu]};
            strOut.append(acEscape, sizeof acEscape);
        }
        else
            strOut.append(utf8.substr(nAt, nLength));
        nAt += nLength;
    }
    strOut += '"';
}

std::string CsvField(std::string_view text)
{
    std::string strField;
    AppendCsvField(strField, text);
    return strField;
}

void AppendCsvField(std::string& strOut, std::string_view text)
{
    // A spreadsheet may start a formula at the start of a cell; one reading another separator
    // than the file's, or splitting inside quotes, starts a cell after any ',' or ';'.
    const auto StartsFormula = [](char c) {
        return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
    };
    const auto NeedsQuotes = [](char c) {
        return c == ',' || c == ';' || c == '"' || c == '\r' || c == '\n' || c == '\t';
    };
    // Most fields need neither: they are copied as they are.
    if (std::none_of(text.begin(), text.end(), NeedsQuotes) &&
        (text.empty() || !StartsFormula(text.front())))
    {
        strOut.append(text);
        return;
    }
    std::string strField;
    bool bCellStart = true;
    for (const char c : text)
    {
        if (bCellStart && StartsFormula(c))
            strField += '\'';
        strField += c;
        bCellStart = c == ',' || c == ';';
    }
    if (std::none_of(strField.begin(), strField.end(), NeedsQuotes))
    {
        strOut.append(strField);
        return;
    }
    strOut += '"';
    for (const char c : strField)
    {
        if (c == '"')
            strOut += '"';
        strOut += c;
    }
    strOut += '"';
}

} // namespace tavrel::words
