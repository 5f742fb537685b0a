// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The hand-over request that the desktop's open command sends to a running Tavrel: one
// absolute path in UTF-8 ended by a line feed, and nothing after it. Plain bytes in, a verdict
// out: no window system, no files.

// The longest path a request may carry, in bytes; no path of this system is that long.
constexpr std::size_t kMaxShellOpenPath = 8192;

enum class ShellOpenVerdict
{
    Incomplete, // nothing wrong yet: more bytes may make it a request
    Refused,    // no request can start with these bytes; more bytes do not change that
    Path,       // a whole request; strPath holds its path
};

struct ShellOpenRequest
{
    ShellOpenVerdict nVerdict;
    std::string strPath; // empty unless nVerdict is Path
};

// Judges the bytes received so far on one connection. A request is taken when they are a path
// of 1 to kMaxShellOpenPath bytes that starts with "/", is well-formed UTF-8 and holds no
// control character (U+0000 to U+001F, U+007F to U+009F), followed by one line feed that ends
// the bytes. Bytes after the first line feed get the whole request refused, so a path with a
// line feed in it is not cut short when it arrives at once (and the sender never sends one).
// Bytes without a line feed are Incomplete until they hold a control character, start with
// anything but "/" or pass kMaxShellOpenPath bytes. Every proper beginning of a taken request
// is Incomplete, and every continuation of refused bytes is refused.
ShellOpenRequest ParseShellOpenRequest(std::string_view bytes);
