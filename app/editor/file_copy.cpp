// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/file_copy.h"

#include "model/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{

// Copies a file through open descriptors rather than repeated path lookups. CopyFileReplacing
// opens and checks the source, has CFileReplacer prepare the target, fills the replacer's
// descriptor with FillFrom, sets the permissions and only then commits. A failure before the
// commit returns with the target not replaced.
std::string SystemReason(int nError)
{
    return std::strerror(nError);
}

// Inode numbers are unique only within one device, so both numbers must agree.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Fills nTo with every byte of nFrom. 0 with errno set on failure; bReadFailed tells which side
// failed.
int FillFrom(int nFrom, int nTo, bool& bReadFailed)
{
    std::vector<char> buffer(64 * 1024);
    for (;;)
    {
        const ssize_t nRead = read(nFrom, buffer.data(), buffer.size());
        // A signal arrived before any byte was read; nothing is lost by trying again.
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
        // write may take less than it was offered: if 40000 of 65536 bytes go out, the next call
        // starts at offset 40000 with 25536 left.
        while (nDone < nRead)
        {
            const ssize_t nWritten =
                write(nTo, buffer.data() + nDone, static_cast<std::size_t>(nRead - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            // bReadFailed stays false, so the caller does not put the source's name before the
            // reason.
            if (nWritten < 0)
                return 0;
            nDone += nWritten;
        }
    }
}

} // namespace

int CopyFileReplacing(const std::string& strFrom, const std::string& strTo, std::string& strReason,
                      CopiedFile* pCopy)
{
    const int nFrom = open(strFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFrom < 0)
    {
        strReason = strFrom + ": " + SystemReason(errno);
        return 0;
    }
    // Closes the source on every return below.
    struct CloseOnExit
    {
        int nFd;
        ~CloseOnExit() { close(nFd); }
    } closeFrom{nFrom};
    struct stat from = {};
    if (fstat(nFrom, &from) != 0)
    {
        strReason = strFrom + ": " + SystemReason(errno);
        return 0;
    }
    // Opening a folder read-only succeeds, so it has to be turned down here, before a target is
    // prepared.
    if (S_ISDIR(from.st_mode))
    {
        strReason = strFrom + ": " + SystemReason(EISDIR);
        return 0;
    }
    // Copying a file onto itself (however spelled) changes nothing, even where the folder
    // could not take a temporary file.
    const auto Copied = [pCopy](const struct stat& file) {
        if (pCopy != nullptr)
            *pCopy = {static_cast<std::uint64_t>(file.st_dev),
                      static_cast<std::uint64_t>(file.st_ino)};
        return 1;
    };
    struct stat to = {};
    if (stat(strTo.c_str(), &to) == 0 && SameFile(to, from) && S_ISREG(to.st_mode))
        return Copied(from);

    CFileReplacer replacer;
    ReplaceReport report;
    if (!replacer.Begin(strTo, ReplaceLinks::kFollowSafe, report))
    {
        strReason = report.strMessage;
        return 0;
    }
    // Repeats the test on the file Begin resolved, as the path may lead elsewhere since the stat
    // above.
    if (replacer.TargetFd() >= 0 && fstat(replacer.TargetFd(), &to) == 0 && SameFile(to, from))
        return Copied(from);

    bool bReadFailed = false;
    // fchmod is skipped after a failed fill, so errno still belongs to the step that failed. The
    // mask keeps only the read, write and execute bits: 04755 becomes 0755.
    if (!FillFrom(nFrom, replacer.Fd(), bReadFailed) ||
        fchmod(replacer.Fd(), from.st_mode & 0777) != 0)
    {
        // Saved first because building the strings may change errno.
        const int nError = errno;
        strReason = bReadFailed ? strFrom + ": " + SystemReason(nError) : SystemReason(nError);
        return 0;
    }
    struct stat copy = {};
    // Taken before the commit because a rename keeps device and inode, while a later lookup of
    // strTo could find another file.
    if (fstat(replacer.Fd(), &copy) != 0)
    {
        strReason = SystemReason(errno);
        return 0;
    }
    if (!replacer.Commit(report))
    {
        strReason = report.strMessage;
        return 0;
    }
    return Copied(copy);
}
