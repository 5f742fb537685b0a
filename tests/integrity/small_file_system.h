// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A file system of a few pages for fault tests: full, or read-only, on demand.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tavrel::test
{

// A small tmpfs at strAt, mounted in a mount namespace of this process alone, so that it
// vanishes with the process. It takes the right to mount (root): Available() says whether it
// could be had and Reason() why not.
class SmallFileSystem
{
public:
    SmallFileSystem(const std::string& strAt, const char* pszSize) : m_strAt(strAt)
    {
        if (unshare(CLONE_NEWNS) != 0)
            m_strReason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            m_strReason = std::string("making mounts private: ") + std::strerror(errno);
        else if (mkdir(strAt.c_str(), 0755) != 0)
            m_strReason = std::string("mkdir: ") + std::strerror(errno);
        else if (mount("tmpfs", strAt.c_str(), "tmpfs", 0,
                       (std::string("size=") + pszSize).c_str()) != 0)
            m_strReason = std::string("mount tmpfs: ") + std::strerror(errno);
        else
            m_bMounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_bMounted)
            umount2(m_strAt.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Available() const { return m_bMounted; }
    const std::string& Reason() const { return m_strReason; }

    // Makes the whole file system read-only, for root too. Fails while a file on it is open for
    // writing.
    bool RemountReadOnly()
    {
        if (mount(nullptr, m_strAt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            return true;
        m_strReason = std::string("remount read-only: ") + std::strerror(errno);
        return false;
    }

    // Writes a file until the file system refuses more; gives the bytes written.
    static std::size_t Fill(const std::string& strPath)
    {
        const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (nFd < 0)
            return 0;
        std::size_t nTotal = 0;
        const char abChunk[512] = {};
        for (;;)
        {
            const ssize_t nWritten = write(nFd, abChunk, sizeof abChunk);
            if (nWritten <= 0)
                break;
            nTotal += static_cast<std::size_t>(nWritten);
        }
        close(nFd);
        return nTotal;
    }

private:
    std::string m_strAt;
    bool m_bMounted = false;
    std::string m_strReason;
};

} // namespace tavrel::test
