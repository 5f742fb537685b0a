// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// The kernel's own limit on the links followed while resolving one path.
constexpr int kMaxLinks = 40;

// The longest temporary name: NAME_MAX of the usual file systems.
constexpr std::size_t kMaxName = NAME_MAX;

void CloseFd(int& nFd)
{
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}

std::string SystemReason(int nError)
{
    return std::strerror(nError);
}

int Fail(ReplaceReport& report, int nError, const std::string& strMessage)
{
    report.nError = nError;
    report.bNoSpace = nError == ENOSPC || nError == EDQUOT;
    report.strMessage = strMessage;
    return 0;
}

// The folder part of strPath ("." when it has none, "/" for a name right under the root) and
// its last component.
void SplitPath(const std::string& strPath, std::string& strFolder, std::string& strName)
{
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
    {
        strFolder = ".";
        strName = strPath;
        return;
    }
    strName = strPath.substr(nSlash + 1);
    const std::size_t nEnd = strPath.find_last_not_of('/', nSlash);
    strFolder = nEnd == std::string::npos ? "/" : strPath.substr(0, nEnd + 1);
}

bool NamesAFolder(const std::string& strName)
{
    return strName.empty() || strName == "." || strName == "..";
}

std::string WhatItIs(mode_t nMode)
{
    if (S_ISDIR(nMode))
        return "a folder";
    if (S_ISFIFO(nMode))
        return "a named pipe";
    if (S_ISCHR(nMode) || S_ISBLK(nMode))
        return "a device";
    if (S_ISSOCK(nMode))
        return "a socket";
    return "not a regular file";
}

std::uint64_t HashName(const std::string& strName)
{
    std::uint64_t nHash = 14695981039346656037ULL;
    for (const char c : strName)
    {
        nHash ^= static_cast<unsigned char>(c);
        nHash *= 1099511628211ULL;
    }
    return nHash;
}

std::string RandomSuffix()
{
    static const char acLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           (static_cast<std::uint64_t>(getpid()) << 32)};
    std::string strSuffix = ".";
    for (int i = 0; i < 6; ++i)
        strSuffix += acLetters[generator() % (sizeof acLetters - 1)];
    return strSuffix;
}

// The kernel's protected-symlinks rule for the link strName in the folder nFolderFd: a link in
// a sticky folder that everyone may write to is followed only when it belongs to this user, to
// root or to the folder's owner.
bool IsLinkSafe(int nFolderFd, const struct stat& link)
{
    struct stat folder = {};
    if (fstat(nFolderFd, &folder) != 0)
        return false;
    const bool bShared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !bShared || link.st_uid == geteuid() || link.st_uid == 0 || link.st_uid == folder.st_uid;
}

std::string LinkRefusal(const std::string& strShown)
{
    return strShown +
           " is a symbolic link that another user made in a folder shared by everyone; it is not "
           "followed.";
}

// The text of the link strName in nFolderFd, read only when it is still the link info describes
// (an attacker cannot swap a link that passed the shared-folder rule, but the check is cheap).
// 0 with errno set; EAGAIN when it changed meanwhile.
int ReadLink(int nFolderFd, const char* pszName, const struct stat& info, std::string& strLink)
{
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t nLength = readlinkat(nFolderFd, pszName, target.data(), target.size());
    if (nLength < 0)
        return 0;
    if (static_cast<std::size_t>(nLength) >= target.size())
    {
        errno = ENAMETOOLONG;
        return 0;
    }
    struct stat again = {};
    if (fstatat(nFolderFd, pszName, &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        again.st_ino != info.st_ino || again.st_dev != info.st_dev)
    {
        errno = EAGAIN;
        return 0;
    }
    strLink.assign(target.data(), static_cast<std::size_t>(nLength));
    return 1;
}

// Opens (O_PATH) the folder strPath names, relative to nBase when it is relative, one component
// at a time as the kernel would, every symbolic link on the way read with readlinkat and
// followed only when it passes the shared-folder rule, whatever the system's own setting of
// that rule. nLinks counts the links followed so far. -1 with nError and strMessage set.
int OpenFolderSafely(int nBase, const std::string& strPath, int& nLinks, int& nError,
                     std::string& strMessage)
{
    int nFd = strPath.empty() || strPath[0] != '/'
                  ? openat(nBase, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                  : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0)
    {
        nError = errno;
        strMessage = "Cannot open the folder " + strPath + ": " + SystemReason(nError) + ".";
        return -1;
    }
    std::string strShown = strPath[0] == '/' ? "" : ".";
    std::size_t nAt = 0;
    while (nAt < strPath.size())
    {
        const std::size_t nEnd = std::min(strPath.find('/', nAt), strPath.size());
        const std::string strPart = strPath.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        if (strPart.empty() || strPart == ".")
            continue;
        strShown = strShown == "." ? strPart : strShown + "/" + strPart;
        int nNext = openat(nFd, strPart.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nNext < 0 && (errno == ENOTDIR || errno == ELOOP))
        {
            struct stat info = {};
            std::string strLink;
            if (fstatat(nFd, strPart.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
            {
                if (!IsLinkSafe(nFd, info))
                {
                    close(nFd);
                    nError = EACCES;
                    strMessage = LinkRefusal(strShown);
                    return -1;
                }
                if (++nLinks > kMaxLinks)
                {
                    close(nFd);
                    nError = ELOOP;
                    strMessage = strPath + ": " + SystemReason(ELOOP) + ".";
                    return -1;
                }
                if (!ReadLink(nFd, strPart.c_str(), info, strLink))
                {
                    nError = errno;
                    close(nFd);
                    strMessage = strShown + ": " + SystemReason(nError) + ".";
                    return -1;
                }
                nNext = OpenFolderSafely(nFd, strLink, nLinks, nError, strMessage);
                if (nNext < 0)
                {
                    close(nFd);
                    return -1;
                }
            }
            else
            {
                errno = ENOTDIR;
            }
        }
        if (nNext < 0)
        {
            nError = errno;
            close(nFd);
            strMessage = "Cannot open the folder " + strShown + ": " + SystemReason(nError) + ".";
            return -1;
        }
        close(nFd);
        nFd = nNext;
    }
    return nFd;
}

// OpenFolderSafely, then the folder opened for reading, which its sync needs.
int OpenFolderForReplace(int nBase, const std::string& strPath, int& nLinks, int& nError,
                         std::string& strMessage)
{
    const int nPath = OpenFolderSafely(nBase, strPath, nLinks, nError, strMessage);
    if (nPath < 0)
        return -1;
    const int nFd = openat(nPath, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0)
    {
        nError = errno;
        strMessage = "Cannot open the folder " + strPath + ": " + SystemReason(nError) + ".";
    }
    close(nPath);
    return nFd;
}

// A descriptor opened with O_PATH (a file this user may not read) takes no f*xattr call; its
// attributes are reached through its /proc/self/fd name, which leads to the very same file.
bool IsPathOnly(int nFd)
{
    const int nFlags = fcntl(nFd, F_GETFL);
    return nFlags >= 0 && (nFlags & O_PATH) != 0;
}

std::string ProcName(int nFd)
{
    return "/proc/self/fd/" + std::to_string(nFd);
}

ssize_t GetAttribute(int nFd, const char* pszName, void* pValue, std::size_t nSize)
{
    if (IsPathOnly(nFd))
        return getxattr(ProcName(nFd).c_str(), pszName, pValue, nSize);
    return fgetxattr(nFd, pszName, pValue, nSize);
}

ssize_t ListAttributeNames(int nFd, char* pNames, std::size_t nSize)
{
    if (IsPathOnly(nFd))
        return listxattr(ProcName(nFd).c_str(), pNames, nSize);
    return flistxattr(nFd, pNames, nSize);
}

// Reads the whole of one extended attribute; 0 with errno set when it cannot.
int ReadAttribute(int nFd, const char* pszName, std::vector<char>& value)
{
    for (int nTry = 0; nTry < 8; ++nTry)
    {
        const ssize_t nSize = GetAttribute(nFd, pszName, nullptr, 0);
        if (nSize < 0)
            return 0;
        value.resize(static_cast<std::size_t>(nSize));
        const ssize_t nRead = GetAttribute(nFd, pszName, value.data(), value.size());
        if (nRead >= 0)
        {
            value.resize(static_cast<std::size_t>(nRead));
            return 1;
        }
        if (errno != ERANGE)
            return 0;
    }
    errno = ERANGE;
    return 0;
}

// The names of every extended attribute of nFd, each NUL-terminated; 0 with errno set.
int ListAttributes(int nFd, std::vector<char>& names)
{
    for (int nTry = 0; nTry < 8; ++nTry)
    {
        const ssize_t nSize = ListAttributeNames(nFd, nullptr, 0);
        if (nSize < 0)
            return 0;
        names.resize(static_cast<std::size_t>(nSize));
        if (nSize == 0)
            return 1;
        const ssize_t nRead = ListAttributeNames(nFd, names.data(), names.size());
        if (nRead >= 0)
        {
            names.resize(static_cast<std::size_t>(nRead));
            return 1;
        }
        if (errno != ERANGE)
            return 0;
    }
    errno = ERANGE;
    return 0;
}

} // namespace

CFileReplacer::~CFileReplacer()
{
    Abandon();
}

void CFileReplacer::Abandon()
{
    if (!m_bCommitted && m_nFolderFd >= 0 && !m_strTempName.empty())
        unlinkat(m_nFolderFd, m_strTempName.c_str(), 0);
    m_strTempName.clear();
    CloseFd(m_nTempFd);
    CloseFd(m_nTargetFd);
    CloseFd(m_nFolderFd);
    m_strTargetName.clear();
    m_bCommitted = false;
}

int CFileReplacer::Fd() const
{
    return m_nTempFd;
}

int CFileReplacer::TargetFd() const
{
    return m_nTargetFd;
}

const std::string& CFileReplacer::TargetName() const
{
    return m_strTargetName;
}

int CFileReplacer::FolderFd() const
{
    return m_nFolderFd;
}

int CFileReplacer::Begin(const std::string& strTargetPath, ReplaceLinks eLinks,
                         ReplaceReport& report)
{
    Abandon();
    report = ReplaceReport();
    m_strTargetPath = strTargetPath;
    if (strTargetPath.empty())
        return Fail(report, ENOENT, "No file name was given.");

    std::string strFolder;
    std::string strName;
    SplitPath(strTargetPath, strFolder, strName);
    if (NamesAFolder(strName))
        return Fail(report, EISDIR, strTargetPath + " is a folder, not a file.");
    int nLinks = 0;
    int nError = 0;
    std::string strMessage;
    m_nFolderFd = OpenFolderForReplace(AT_FDCWD, strFolder, nLinks, nError, strMessage);
    if (m_nFolderFd < 0)
        return Fail(report, nError, strMessage);

    // Resolves the target within the folder handle, one link at a time, so that whatever the
    // path names meanwhile, the file checked is the file replaced.
    int nRaces = 0;
    std::string strShown = strTargetPath; // the name being resolved, for the messages
    for (;;)
    {
        struct stat info = {};
        if (fstatat(m_nFolderFd, strName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            nError = errno;
            if (nError == ENOENT)
                break; // a new file
            return Fail(report, nError, strShown + ": " + SystemReason(nError) + ".");
        }
        if (S_ISLNK(info.st_mode))
        {
            if (eLinks == ReplaceLinks::kRefuse)
                return Fail(report, ELOOP, strShown + " is a symbolic link; it is not followed.");
            if (!IsLinkSafe(m_nFolderFd, info))
                return Fail(report, EACCES, LinkRefusal(strShown));
            if (++nLinks > kMaxLinks)
                return Fail(report, ELOOP, strTargetPath + ": " + SystemReason(ELOOP) + ".");
            std::string strLink;
            if (!ReadLink(m_nFolderFd, strName.c_str(), info, strLink))
            {
                nError = errno;
                if ((nError == ENOENT || nError == EINVAL || nError == EAGAIN) &&
                    ++nRaces < kMaxLinks)
                    continue; // it changed meanwhile: look again
                return Fail(report, nError, strShown + ": " + SystemReason(nError) + ".");
            }
            std::string strNextFolder;
            std::string strNextName;
            SplitPath(strLink, strNextFolder, strNextName);
            if (NamesAFolder(strNextName))
                return Fail(report, EISDIR, strShown + " leads to a folder, not a file.");
            if (strLink.find('/') != std::string::npos)
            {
                const int nNext =
                    OpenFolderForReplace(m_nFolderFd, strNextFolder, nLinks, nError, strMessage);
                if (nNext < 0)
                    return Fail(report, nError, strMessage);
                CloseFd(m_nFolderFd);
                m_nFolderFd = nNext;
            }
            strName = strNextName;
            strShown = strLink;
            continue;
        }
        if (!S_ISREG(info.st_mode))
            return Fail(report, EINVAL,
                        strShown + " is " + WhatItIs(info.st_mode) + ", not a file.");
        // O_NONBLOCK: should a pipe take the file's place now, the open does not wait for it.
        int nFd = openat(m_nFolderFd, strName.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (nFd < 0 && errno == EACCES)
            nFd = openat(m_nFolderFd, strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (nFd < 0)
        {
            nError = errno;
            if ((nError == ELOOP || nError == ENOENT) && ++nRaces < kMaxLinks)
                continue; // replaced between the look and the open: look again
            return Fail(report, nError, strShown + ": " + SystemReason(nError) + ".");
        }
        struct stat opened = {};
        if (fstat(nFd, &opened) != 0 || opened.st_dev != info.st_dev ||
            opened.st_ino != info.st_ino || !S_ISREG(opened.st_mode))
        {
            close(nFd);
            if (++nRaces < kMaxLinks)
                continue;
            return Fail(report, EAGAIN, strShown + " keeps changing; it is left alone.");
        }
        const int nFlags = fcntl(nFd, F_GETFL);
        if (nFlags >= 0)
            fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
        m_nTargetFd = nFd;
        break;
    }
    m_strTargetName = strName;

    const std::string strStem = ReplacementStem(strName);
    for (int nTry = 0; nTry < 100; ++nTry)
    {
        const std::string strTemp = strStem + RandomSuffix();
        const int nFd = openat(m_nFolderFd, strTemp.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (nFd >= 0)
        {
            m_nTempFd = nFd;
            m_strTempName = strTemp;
            return 1;
        }
        if (errno != EEXIST)
            break;
    }
    nError = errno;
    Fail(report, nError,
         "Cannot make a temporary file beside " + strShown + ": " + SystemReason(nError) + ".");
    Abandon();
    return 0;
}

int CFileReplacer::CopyIdentityFrom(int nFromFd, ReplaceReport& report)
{
    if (m_nTempFd < 0)
        return Fail(report, EBADF, "No file is being written.");
    struct stat from = {};
    if (fstat(nFromFd, &from) != 0)
    {
        const int nError = errno;
        return Fail(report, nError,
                    "Cannot look at " + m_strTargetPath + ": " + SystemReason(nError) + ".");
    }
    struct stat temp = {};
    if (fstat(m_nTempFd, &temp) != 0)
    {
        const int nError = errno;
        return Fail(report, nError, "Cannot look at the new file: " + SystemReason(nError) + ".");
    }
    // The owner where this user may give it; the group at least (any group of this user).
    if ((temp.st_uid != from.st_uid || temp.st_gid != from.st_gid) &&
        fchown(m_nTempFd, from.st_uid, from.st_gid) != 0 && temp.st_gid != from.st_gid &&
        fchown(m_nTempFd, static_cast<uid_t>(-1), from.st_gid) != 0)
    {
        const int nError = errno;
        return Fail(report, nError,
                    "The group of " + m_strTargetPath + " cannot be kept: " + SystemReason(nError) +
                        ".");
    }

    // Every extended attribute: POSIX ACLs, security labels, the user's own.
    std::vector<char> names;
    if (!ListAttributes(nFromFd, names))
    {
        const int nError = errno;
        if (nError != ENOTSUP)
            return Fail(report, nError,
                        "The extended attributes of " + m_strTargetPath +
                            " cannot be read: " + SystemReason(nError) + ".");
        names.clear(); // a file system without them
    }
    std::vector<char> value;
    for (std::size_t nAt = 0; nAt < names.size();)
    {
        const char* pszName = names.data() + nAt;
        const std::size_t nLength = strnlen(pszName, names.size() - nAt);
        nAt += nLength + 1;
        if (nLength == 0)
            continue;
        const std::string strName(pszName, nLength);
        if (!ReadAttribute(nFromFd, strName.c_str(), value))
        {
            const int nError = errno;
            if (nError == ENODATA)
                continue; // removed since it was listed
            return Fail(report, nError,
                        "The attribute " + strName + " of " + m_strTargetPath +
                            " cannot be read: " + SystemReason(nError) + ".");
        }
        if (fsetxattr(m_nTempFd, strName.c_str(), value.data(), value.size(), 0) != 0)
        {
            const int nError = errno;
            return Fail(report, nError,
                        "The attribute " + strName + " of " + m_strTargetPath +
                            " cannot be kept: " + SystemReason(nError) + ".");
        }
    }

    // The mode last, as stored: an ACL's mask is the group bits of that mode already.
    if (fchmod(m_nTempFd, from.st_mode & 07777) != 0)
    {
        const int nError = errno;
        return Fail(report, nError,
                    "The permissions of " + m_strTargetPath +
                        " cannot be kept: " + SystemReason(nError) + ".");
    }
    return 1;
}

int CFileReplacer::Commit(ReplaceReport& report)
{
    report = ReplaceReport();
    if (m_nTempFd < 0 || m_strTempName.empty())
        return Fail(report, EBADF, "No file is being written.");
    if (fsync(m_nTempFd) != 0)
    {
        const int nError = errno;
        Fail(report, nError, "Cannot write " + m_strTargetPath + ": " + SystemReason(nError) + ".");
        Abandon();
        return 0;
    }
    const int nTempFd = m_nTempFd;
    m_nTempFd = -1;
    if (close(nTempFd) != 0)
    {
        const int nError = errno;
        Fail(report, nError, "Cannot write " + m_strTargetPath + ": " + SystemReason(nError) + ".");
        Abandon();
        return 0;
    }
    if (renameat(m_nFolderFd, m_strTempName.c_str(), m_nFolderFd, m_strTargetName.c_str()) != 0)
    {
        const int nError = errno;
        Fail(report, nError,
             "Cannot put the new " + m_strTargetPath + " in place: " + SystemReason(nError) + ".");
        Abandon();
        return 0;
    }
    m_bCommitted = true;
    m_strTempName.clear();
    report.bReplaced = true;
    if (fsync(m_nFolderFd) != 0)
    {
        const int nError = errno;
        Fail(report, nError,
             m_strTargetPath + " was replaced, but its folder could not be synced (" +
                 SystemReason(nError) + "); the change may not survive a crash.");
        report.bReplaced = true;
        return 0;
    }
    return 1;
}

std::string ReplacementStem(const std::string& strName)
{
    const std::size_t nSuffix = 1 + 6; // ".XXXXXX"
    if (1 + strName.size() + nSuffix <= kMaxName)
        return "." + strName;
    char szHash[24];
    std::snprintf(szHash, sizeof szHash, "~%016llx",
                  static_cast<unsigned long long>(HashName(strName)));
    std::size_t nKeep = kMaxName - 1 - nSuffix - std::strlen(szHash);
    while (nKeep > 0 && (static_cast<unsigned char>(strName[nKeep]) & 0xC0) == 0x80)
        --nKeep;
    return "." + strName.substr(0, nKeep) + szHash;
}
