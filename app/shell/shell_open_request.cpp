// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_open_request.h"

namespace
{

bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Decodes one UTF-8 sequence at text[nAt]: its code point and length, or false for a sequence
// that is not well-formed (a stray continuation byte, an overlong form, a surrogate, a value
// beyond U+10FFFF, a cut sequence).
bool DecodeUtf8(std::string_view text, std::size_t nAt, char32_t& cPoint, std::size_t& nLength)
{
    const auto Byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char cLead = Byte(nAt);
    char32_t cMin = 0;
    if (cLead < 0x80)
    {
        cPoint = cLead;
        nLength = 1;
        return true;
    }
    if ((cLead & 0xE0) == 0xC0)
    {
        cPoint = cLead & 0x1Fu;
        nLength = 2;
        cMin = 0x80;
    }
    else if ((cLead & 0xF0) == 0xE0)
    {
        cPoint = cLead & 0x0Fu;
        nLength = 3;
        cMin = 0x800;
    }
    else if ((cLead & 0xF8) == 0xF0)
    {
        cPoint = cLead & 0x07u;
        nLength = 4;
        cMin = 0x10000;
    }
    else
        return false;
    if (text.size() - nAt < nLength)
        return false;
    for (std::size_t i = 1; i < nLength; ++i)
    {
        const unsigned char c = Byte(nAt + i);
        if ((c & 0xC0) != 0x80)
            return false;
        cPoint = (cPoint << 6) | (c & 0x3Fu);
    }
    return cPoint >= cMin && cPoint <= 0x10FFFF && (cPoint < 0xD800 || cPoint > 0xDFFF);
}

bool IsControlPoint(char32_t cPoint)
{
    return cPoint < 0x20 || (cPoint >= 0x7F && cPoint <= 0x9F);
}

bool IsAcceptablePath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxShellOpenPath || path.front() != '/')
        return false;
    for (std::size_t nAt = 0; nAt < path.size();)
    {
        char32_t cPoint = 0;
        std::size_t nLength = 0;
        if (!DecodeUtf8(path, nAt, cPoint, nLength) || IsControlPoint(cPoint))
            return false;
        nAt += nLength;
    }
    return true;
}

bool IsTokenByte(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

} // namespace

bool IsShellOpenToken(std::string_view token)
{
    if (token.empty() || token.size() > kMaxShellOpenToken)
        return false;
    for (const char c : token)
        if (!IsTokenByte(static_cast<unsigned char>(c)))
            return false;
    return true;
}

ShellOpenRequest ParseShellOpenRequest(std::string_view bytes)
{
    const std::size_t nEnd = bytes.find('\n');
    const std::string_view line = nEnd == std::string_view::npos ? bytes : bytes.substr(0, nEnd);
    const std::size_t nTab = line.find('\t');
    const bool bToken = nTab != std::string_view::npos;
    const std::string_view path = bToken ? line.substr(0, nTab) : line;
    const std::string_view token = bToken ? line.substr(nTab + 1) : std::string_view();
    if (nEnd == std::string_view::npos)
    {
        if (path.size() > kMaxShellOpenPath || (!path.empty() && path.front() != '/'))
            return {ShellOpenVerdict::Refused, {}, {}};
        for (const char c : path)
        {
            if (IsControlByte(static_cast<unsigned char>(c)))
                return {ShellOpenVerdict::Refused, {}, {}};
        }
        if (bToken)
        {
            // The path is whole once the tab has come.
            if ((!path.empty() && !IsAcceptablePath(path)) || token.size() > kMaxShellOpenToken)
                return {ShellOpenVerdict::Refused, {}, {}};
            for (const char c : token)
                if (!IsTokenByte(static_cast<unsigned char>(c)))
                    return {ShellOpenVerdict::Refused, {}, {}};
        }
        return {ShellOpenVerdict::Incomplete, {}, {}};
    }
    if (nEnd + 1 != bytes.size() || (!path.empty() && !IsAcceptablePath(path)) ||
        (bToken && !IsShellOpenToken(token)))
        return {ShellOpenVerdict::Refused, {}, {}};
    if (path.empty())
        return {ShellOpenVerdict::Raise, {}, std::string(token)};
    return {ShellOpenVerdict::Path, std::string(path), std::string(token)};
}
