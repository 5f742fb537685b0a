// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// Copies the file strFrom byte for byte to strTo, replacing a file of that name, through
// CFileReplacer: a symbolic link at strTo stays and the file it leads to is replaced, each link
// of a chain checked against the shared-folder rule (a link another user made in a sticky folder
// everyone may write to is refused), the target resolved once through folder handles so that
// the file checked is the file replaced. A target that is not a regular file (a pipe, a device,
// a folder) is refused. When both name the same file (same device and inode, however spelled)
// nothing is copied. The bytes go to a temporary file beside the target that is synced, renamed
// into place and the folder synced after, so strTo always holds either its old content or the
// whole copy.
// 1: copied, or the same file. 0: nothing replaced (or, when only the folder's sync failed,
// replaced but perhaps not durable) and no temporary file left; strReason holds the reason
// (prefixed with strFrom when reading the source failed).
// pCopy, when given, receives the device and inode of the file that holds the copy at strTo (the
// source's, for the same file), so that whoever opens strTo afterwards can tell that it opened
// that file and not one put at the path since.
struct CopiedFile
{
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
};
int CopyFileReplacing(const std::string& strFrom, const std::string& strTo, std::string& strReason,
                      CopiedFile* pCopy = nullptr);
