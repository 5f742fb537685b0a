// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/file_checks.h"
#include "app/editor/local_text.h"

#include <sys/stat.h>

// Looks up what a path leads to and turns its file type into a yes or no with a translated reason;
// strReason is written only when the result is 0.
int IsRegularFileToOpen(const std::string& strPath, std::string& strReason)
{
    struct stat info = {};
    if (stat(strPath.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return 1;
    // The types exclude each other, and the last branch takes whatever the named tests leave over.
    if (S_ISDIR(info.st_mode))
        strReason = LocalText("FileChecks", "It is a folder, not a file.");
    else if (S_ISFIFO(info.st_mode))
        strReason = LocalText("FileChecks", "It is a named pipe, not a file.");
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        strReason = LocalText("FileChecks", "It is a device, not a file.");
    else if (S_ISSOCK(info.st_mode))
        strReason = LocalText("FileChecks", "It is a socket, not a file.");
    else
        strReason = LocalText("FileChecks", "It is not a regular file.");
    return 0;
}
