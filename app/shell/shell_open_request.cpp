// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_open_request.h"

#include "words/text_escape.h"

namespace
{

bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool IsAcceptablePath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxShellOpenPath || path.front() != '/')
        return false;
    for (std::size_t nAt = 0; nAt < path.size();)
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength = tavrel::words::DecodeUtf8(path, nAt, nCodePoint);
        if (nLength == 0 || tavrel::words::IsControlCodePoint(nCodePoint))
            return false;
        nAt += nLength;
    }
    return true;
}

} // namespace

ShellOpenRequest ParseShellOpenRequest(std::string_view bytes)
{
    const std::size_t nEnd = bytes.find('\n');
    if (nEnd == std::string_view::npos)
    {
        if (bytes.size() > kMaxShellOpenPath || (!bytes.empty() && bytes.front() != '/'))
            return {ShellOpenVerdict::Refused, {}};
        for (const char c : bytes)
        {
            if (IsControlByte(static_cast<unsigned char>(c)))
                return {ShellOpenVerdict::Refused, {}};
        }
        return {ShellOpenVerdict::Incomplete, {}};
    }
    const std::string_view path = bytes.substr(0, nEnd);
    if (nEnd + 1 != bytes.size() || !IsAcceptablePath(path))
        return {ShellOpenVerdict::Refused, {}};
    return {ShellOpenVerdict::Path, std::string(path)};
}
