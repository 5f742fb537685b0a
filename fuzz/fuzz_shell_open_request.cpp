// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over request parser from the fuzzer: the bytes received on one connection, taken
// as they are or framed as a request ("/" before, a line feed after, by the first byte). The
// verdict is compared with an independent account of the rule (UTF-8 by the table of
// well-formed byte sequences, control characters by their code ranges, the activation token
// after the first tab), and the verdicts of beginnings of the bytes must agree with the whole,
// as a server judging partial reads needs.

#include "app/shell/shell_open_request.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{

using tavrel::fuzz::Check;

bool InRange(unsigned char c, unsigned char cLow, unsigned char cHigh)
{
    return c >= cLow && c <= cHigh;
}

// Length of the well-formed UTF-8 sequence at text[nAt] that is no control character, or 0.
// The rows of the table of well-formed sequences, with C0 and DEL taken out of the first row
// and the C1 range (C2 80 to C2 9F) out of the second.
std::size_t AcceptedSequence(std::string_view text, std::size_t nAt)
{
    const auto At = [&](std::size_t i) -> int {
        return nAt + i < text.size() ? static_cast<unsigned char>(text[nAt + i]) : -1;
    };
    const auto Tail = [&](std::size_t i, unsigned char cLow, unsigned char cHigh) {
        return At(i) >= 0 && InRange(static_cast<unsigned char>(At(i)), cLow, cHigh);
    };
    const auto b0 = static_cast<unsigned char>(At(0));
    if (InRange(b0, 0x20, 0x7E))
        return 1;
    if (b0 == 0xC2)
        return Tail(1, 0xA0, 0xBF) ? 2 : 0;
    if (InRange(b0, 0xC3, 0xDF))
        return Tail(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 == 0xE0)
        return Tail(1, 0xA0, 0xBF) && Tail(2, 0x80, 0xBF) ? 3 : 0;
    if (InRange(b0, 0xE1, 0xEC) || InRange(b0, 0xEE, 0xEF))
        return Tail(1, 0x80, 0xBF) && Tail(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xED)
        return Tail(1, 0x80, 0x9F) && Tail(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xF0)
        return Tail(1, 0x90, 0xBF) && Tail(2, 0x80, 0xBF) && Tail(3, 0x80, 0xBF) ? 4 : 0;
    if (InRange(b0, 0xF1, 0xF3))
        return Tail(1, 0x80, 0xBF) && Tail(2, 0x80, 0xBF) && Tail(3, 0x80, 0xBF) ? 4 : 0;
    if (b0 == 0xF4)
        return Tail(1, 0x80, 0x8F) && Tail(2, 0x80, 0xBF) && Tail(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

bool OracleAcceptsPath(std::string_view path)
{
    if (path.size() < 1 || path.size() > kMaxShellOpenPath || path[0] != '/')
        return false;
    std::size_t nAt = 0;
    while (nAt < path.size())
    {
        const std::size_t nLength = AcceptedSequence(path, nAt);
        if (nLength == 0)
            return false;
        nAt += nLength;
    }
    return true;
}

bool IsVisibleAscii(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7E;
}

ShellOpenVerdict OracleVerdict(std::string_view bytes)
{
    std::size_t nLineFeed = bytes.size();
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            nLineFeed = i;
            break;
        }
    }
    const std::string_view line = bytes.substr(0, nLineFeed);
    std::size_t nTab = line.size();
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == '\t')
        {
            nTab = i;
            break;
        }
    }
    const bool bTab = nTab < line.size();
    const std::string_view path = line.substr(0, nTab);
    const std::string_view token = bTab ? line.substr(nTab + 1) : std::string_view();
    bool bTokenBytes = true;
    for (const char c : token)
        bTokenBytes = bTokenBytes && IsVisibleAscii(c);
    if (nLineFeed == bytes.size())
    {
        // Still arriving: refused only when no continuation could make it a request.
        if (path.size() > kMaxShellOpenPath || (!path.empty() && path[0] != '/'))
            return ShellOpenVerdict::Refused;
        for (const char c : path)
        {
            const auto b = static_cast<unsigned char>(c);
            if (b <= 0x1F || b == 0x7F)
                return ShellOpenVerdict::Refused;
        }
        if (bTab && ((!path.empty() && !OracleAcceptsPath(path)) ||
                     token.size() > kMaxShellOpenToken || !bTokenBytes))
            return ShellOpenVerdict::Refused;
        return ShellOpenVerdict::Incomplete;
    }
    if (nLineFeed + 1 != bytes.size() || (!path.empty() && !OracleAcceptsPath(path)))
        return ShellOpenVerdict::Refused;
    if (bTab && (token.empty() || token.size() > kMaxShellOpenToken || !bTokenBytes))
        return ShellOpenVerdict::Refused;
    return path.empty() ? ShellOpenVerdict::Raise : ShellOpenVerdict::Path;
}

bool Taken(ShellOpenVerdict nVerdict)
{
    return nVerdict == ShellOpenVerdict::Path || nVerdict == ShellOpenVerdict::Raise;
}

void CheckRequest(std::string_view bytes)
{
    const ShellOpenRequest request = ParseShellOpenRequest(bytes);
    Check(request.nVerdict == OracleVerdict(bytes), "the verdict follows the rule");
    if (Taken(request.nVerdict))
    {
        std::string rebuilt = request.strPath;
        if (!request.strToken.empty())
            rebuilt += "\t" + request.strToken;
        rebuilt += '\n';
        Check(rebuilt == bytes, "a taken request is its path and its token, as sent");
        Check((request.nVerdict == ShellOpenVerdict::Raise) == request.strPath.empty(),
              "a request without a path raises the window");
        Check(request.strToken.empty() || IsShellOpenToken(request.strToken),
              "a taken token can travel");
    }
    else
        Check(request.strPath.empty() && request.strToken.empty(),
              "no path and no token without a taken request");

    // Beginnings at a few cuts: a taken request is Incomplete before its end; refused bytes
    // stay refused however they continue.
    const std::size_t anCuts[] = {
        0, bytes.size() / 2, bytes.size() > 0 ? bytes.size() - 1 : 0,
        bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % bytes.size()};
    for (const std::size_t nCut : anCuts)
    {
        if (nCut >= bytes.size())
            continue;
        const ShellOpenVerdict nBeginning = ParseShellOpenRequest(bytes.substr(0, nCut)).nVerdict;
        if (Taken(request.nVerdict))
            Check(nBeginning == ShellOpenVerdict::Incomplete,
                  "a request is incomplete before its end");
        if (nBeginning == ShellOpenVerdict::Refused)
            Check(request.nVerdict == ShellOpenVerdict::Refused, "a refusal is final");
        if (Taken(nBeginning))
            Check(request.nVerdict == ShellOpenVerdict::Refused, "nothing may follow a request");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
    {
        CheckRequest({});
        return 0;
    }
    const std::string_view raw(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    if ((pData[0] & 1u) == 0)
    {
        CheckRequest(raw);
        return 0;
    }
    std::string framed = "/";
    framed.append(raw);
    framed.push_back('\n');
    CheckRequest(framed);
    return 0;
}
