// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Checks made on a path before the editor opens or replaces what it names.

// 1 when strPath names a regular file (after following symbolic links). 0 when it names a
// folder, a named pipe, a device or a socket, which the editor never opens (opening a pipe or
// a device can wait forever, or take data meant for another program); strReason then says what
// it is. A path that cannot be looked at gives 1: opening it reports the system's reason.
int IsRegularFileToOpen(const std::string& strPath, std::string& strReason);

// The shared-folder rule for links (the kernel's protected-symlinks rule) is applied by
// CFileReplacer (model/file_replace.h) to every link it follows.
