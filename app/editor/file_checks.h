// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Checks made on a path before the editor opens or replaces what it names.

// 1 when strPath names a regular file (after following symbolic links). 0 when it names a
// folder, a named pipe, a device or a socket, which the editor never opens (opening a pipe or
// a device can wait forever, or take data meant for another program); strReason then says what
// it is. A path that cannot be looked at gives 1: opening it reports the system's reason.
int IsRegularFileToOpen(const std::string& strPath, std::string& strReason);

// 0 when strPath is a symbolic link that the kernel's protected-symlinks rule would not let
// this user follow: it lies in a sticky folder that everyone may write to, and it belongs
// neither to this user, nor to root, nor to the folder's owner (someone may have planted it
// there to make the user overwrite another file). strReason then names the path. 1 otherwise.
int IsLinkSafeToFollow(const std::string& strPath, std::string& strReason);
