// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/file_copy.h"

#include "app/editor/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

std::string SystemReason(int nError)
{
    return std::strerror(nError);
}

// The file a symbolic link at strPath leads to; strPath itself for anything else.
std::string ResolveLink(const std::string& strPath)
{
    struct stat info = {};
    if (lstat(strPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return strPath;
    char szResolved[PATH_MAX];
    if (realpath(strPath.c_str(), szResolved) == nullptr)
        return strPath;
    return szResolved;
}

std::string DirectoryOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    if (nSlash == 0)
        return "/";
    return strPath.substr(0, nSlash);
}

std::string FileNameOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Writes all of the source descriptor's bytes to the target descriptor. 0 with errno set on
// failure; bReadFailed tells which side failed.
int CopyBytes(int nFrom, int nTo, bool& bReadFailed)
{
    std::vector<char> buffer(64 * 1024);
    for (;;)
    {
        const ssize_t nRead = read(nFrom, buffer.data(), buffer.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
        {
            bReadFailed = true;
            return 0;
        }
        if (nRead == 0)
            return 1;
        ssize_t nDone = 0;
        while (nDone < nRead)
        {
            const ssize_t nWritten =
                write(nTo, buffer.data() + nDone, static_cast<std::size_t>(nRead - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten < 0)
                return 0;
            nDone += nWritten;
        }
    }
}

} // namespace

int CopyFileReplacing(const std::string& strFrom, const std::string& strTo, std::string& strReason)
{
    struct stat from = {};
    if (stat(strFrom.c_str(), &from) != 0)
    {
        strReason = strFrom + ": " + SystemReason(errno);
        return 0;
    }
    if (S_ISDIR(from.st_mode))
    {
        strReason = strFrom + ": " + SystemReason(EISDIR);
        return 0;
    }
    struct stat to = {};
    if (stat(strTo.c_str(), &to) == 0)
    {
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            return 1;
        if (S_ISDIR(to.st_mode))
        {
            strReason = SystemReason(EISDIR);
            return 0;
        }
        // A pipe, a device or a socket is nobody's bank: renaming over it would put the copy in
        // its place (for root, /dev/null too).
        if (!IsRegularFileToOpen(strTo, strReason))
            return 0;
    }

    if (!IsLinkSafeToFollow(strTo, strReason))
        return 0;

    const int nFrom = open(strFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFrom < 0)
    {
        strReason = strFrom + ": " + SystemReason(errno);
        return 0;
    }
    const std::string strTarget = ResolveLink(strTo);
    std::string strTemp = DirectoryOf(strTarget) + "/." + FileNameOf(strTarget) + ".XXXXXX";
    const int nTo = mkostemp(strTemp.data(), O_CLOEXEC);
    if (nTo < 0)
    {
        strReason = SystemReason(errno);
        close(nFrom);
        return 0;
    }

    bool bReadFailed = false;
    int nResult = CopyBytes(nFrom, nTo, bReadFailed);
    int nError = errno;
    close(nFrom);
    if (nResult && (fchmod(nTo, from.st_mode & 0777) != 0 || fsync(nTo) != 0))
    {
        nResult = 0;
        nError = errno;
    }
    if (close(nTo) != 0 && nResult)
    {
        nResult = 0;
        nError = errno;
    }
    if (nResult && rename(strTemp.c_str(), strTarget.c_str()) != 0)
    {
        nResult = 0;
        nError = errno;
    }
    if (!nResult)
    {
        unlink(strTemp.c_str());
        strReason = bReadFailed ? strFrom + ": " + SystemReason(nError) : SystemReason(nError);
        return 0;
    }
    return 1;
}
