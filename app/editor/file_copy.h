// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Copies the file strFrom byte for byte to strTo, replacing a file of that name; a symbolic link
// at strTo stays and the file it points to is replaced. When both name the same file (same
// device and inode, however spelled) nothing is copied. The bytes go to a temporary file beside
// the target that is renamed into place only when complete, so strTo always holds either its
// old content or the whole copy.
// 1: copied, or the same file. 0: nothing replaced and no temporary file left; strReason holds
// the system's reason (prefixed with strFrom when reading the source failed).
int CopyFileReplacing(const std::string& strFrom, const std::string& strTo, std::string& strReason);
