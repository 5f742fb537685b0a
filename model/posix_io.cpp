// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/posix_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tavrel::posix
{

int ReadAt(int nFd, unsigned char* pBytes, std::size_t nLength, off_t nAt)
{
    std::size_t nDone = 0;
    while (nDone < nLength)
    {
        const ssize_t nRead =
            ::pread(nFd, pBytes + nDone, nLength - nDone, nAt + static_cast<off_t>(nDone));
        // A signal can interrupt pread before it delivers a byte; the call is then repeated with
        // nDone unchanged, so nothing is skipped or read twice.
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return 0;
        if (nRead == 0)
        {
            // pread leaves errno alone at the end of the file, so an old value could pass for a
            // read error.
            errno = 0;
            return 0;
        }
        nDone += static_cast<std::size_t>(nRead);
    }
    return 1;
}

std::string UserFolder(const char* pszVariable, const char* pszDefault)
{
    const char* pszFolder = std::getenv(pszVariable);
    // The variable counts only when it is an absolute path; anything else falls back to the
    // default.
    if (pszFolder != nullptr && pszFolder[0] == '/')
        return pszFolder;
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome != nullptr ? pszHome : "") + pszDefault;
}

int MakeFolders(const std::string& strFolder)
{
    // Starting at 1 skips the leading slash of an absolute path, whose part before it would be
    // empty: "/a/b" makes "/a", then "/a/b". An empty strFolder makes nothing and gives 1.
    std::size_t nAt = 1;
    while (nAt <= strFolder.size())
    {
        nAt = std::min(strFolder.find('/', nAt), strFolder.size());
        const std::string strPart = strFolder.substr(0, nAt);
        if (::mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST)
            return 0;
        ++nAt;
    }
    return 1;
}

} // namespace tavrel::posix
