// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Small POSIX helpers the model and the libraries over it share.
namespace tavrel::posix
{

// pread until nLength bytes are in or the file ends. 1 when all were read; 0 otherwise, with
// errno set (0 when the file ended first).
int ReadAt(int nFd, unsigned char* pBytes, std::size_t nLength, off_t nAt);

// The folder an XDG base-directory variable names (pszVariable, e.g. "XDG_STATE_HOME") when it
// holds an absolute path; else $HOME followed by pszDefault (e.g. "/.local/state").
std::string UserFolder(const char* pszVariable, const char* pszDefault);

// mkdir -p with mode 0700 for the folders it makes. 1 when strFolder exists afterwards as far as
// mkdir can tell; 0 with errno set.
int MakeFolders(const std::string& strFolder);

} // namespace tavrel::posix
