// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test
{

struct CliResult
{
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
    // The program's peak resident memory in KiB.
    long nPeakKib = 0;
};

// Whether tavrel-cli runs under AddressSanitizer, which reserves more address space than any
// limit a test could set, and takes memory of its own besides.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct CliRunOptions
{
    // Run the program as this user and group (only possible as root); -1 keeps the caller's.
    int nUser = -1;
    int nGroup = -1;
    // Largest file offset the program may write at (RLIMIT_FSIZE); -1 for no limit. Writes past
    // it fail with EFBIG.
    long nFileSizeLimit = -1;
    // Largest address space in bytes (RLIMIT_AS), -1 for no limit; ignored under
    // AddressSanitizer (kAddressSanitizer), where nPeakKib tells the memory taken.
    long nAddressSpaceLimit = -1;
    // Most open files (RLIMIT_NOFILE), -1 for no limit.
    long nOpenFileLimit = -1;
    // Extra environment settings, "NAME=value".
    std::vector<std::string> environment;
    // A program (looked up on PATH) and its arguments that run tavrel-cli, such as a tracer;
    // empty to run tavrel-cli itself.
    std::vector<std::string> wrapper;
};

// Runs the real tavrel-cli with args and gives its exit status and output. nStatus is 128 plus
// the signal number when the program was killed by a signal.
CliResult RunCli(const std::vector<std::string>& args, const CliRunOptions& options = {});

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        lines.push_back(strLine);
    return lines;
}

} // namespace tavrel::test
