// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

int IsRegularFileToOpen(const std::string& strPath, std::string& strReason)
{
    struct stat info = {};
    if (stat(strPath.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return 1;
    if (S_ISDIR(info.st_mode))
        strReason = "It is a folder, not a file.";
    else if (S_ISFIFO(info.st_mode))
        strReason = "It is a named pipe, not a file.";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        strReason = "It is a device, not a file.";
    else if (S_ISSOCK(info.st_mode))
        strReason = "It is a socket, not a file.";
    else
        strReason = "It is not a regular file.";
    return 0;
}

int IsLinkSafeToFollow(const std::string& strPath, std::string& strReason)
{
    struct stat link = {};
    if (lstat(strPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return 1;
    const std::size_t nSlash = strPath.rfind('/');
    const std::string strFolder =
        nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : strPath.substr(0, nSlash));
    struct stat folder = {};
    if (stat(strFolder.c_str(), &folder) != 0)
        return 1;
    const bool bShared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!bShared || link.st_uid == geteuid() || link.st_uid == 0 || link.st_uid == folder.st_uid)
        return 1;
    strReason = strPath +
                " is a symbolic link that another user made in a folder shared by everyone; it is "
                "not followed.";
    return 0;
}
