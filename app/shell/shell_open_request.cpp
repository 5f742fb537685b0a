// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_open_request.h"

#include "words/text_escape.h"

namespace
{

// Checks and splits one open request: an optional path, an optional tab with a token, and a line
// feed. The parser keeps no state, so a caller can pass it the growing buffer again after each
// read. Until the line feed comes it answers Incomplete, or Refused as soon as the bytes so far
// rule out a valid request.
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
        // A length of 0 has to end the loop, as nAt would no longer move.
        if (nLength == 0 || tavrel::words::IsControlCodePoint(nCodePoint))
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
        // Only single bytes are checked here: the buffer may end in the middle of a UTF-8
        // character, which a full decode would refuse too early.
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
            // An empty token passes at this stage because its bytes may still follow;
            // IsShellOpenToken would refuse it.
            for (const char c : token)
                if (!IsTokenByte(static_cast<unsigned char>(c)))
                    return {ShellOpenVerdict::Refused, {}, {}};
        }
        return {ShellOpenVerdict::Incomplete, {}, {}};
    }
    // The line feed must be the last byte: "/a\n" passes, "/a\nb" does not. A tab with no token
    // after it is refused as well.
    if (nEnd + 1 != bytes.size() || (!path.empty() && !IsAcceptablePath(path)) ||
        (bToken && !IsShellOpenToken(token)))
        return {ShellOpenVerdict::Refused, {}, {}};
    if (path.empty())
        return {ShellOpenVerdict::Raise, {}, std::string(token)};
    return {ShellOpenVerdict::Path, std::string(path), std::string(token)};
}
