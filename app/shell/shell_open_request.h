// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The hand-over request that the desktop's open command sends to a running Tavrel: an
// absolute path in UTF-8 (or none, to raise the window), the sender's activation token after a
// tab (or none), and a line feed that ends it:
//     [PATH] ["\t" TOKEN] "\n"
// A request of a path alone ("PATH\n") is the form every version sends and takes. Plain bytes
// in, a verdict out: no window system, no files.

// The longest path a request may carry, in bytes; no path of this system is that long.
constexpr std::size_t kMaxShellOpenPath = 8192;
// The longest activation token a request may carry, in bytes: the desktop's tokens (a
// Wayland xdg-activation token, an X11 startup id) are far shorter.
constexpr std::size_t kMaxShellOpenToken = 1024;

enum class ShellOpenVerdict
{
    Incomplete, // nothing wrong yet: more bytes may make it a request
    Refused,    // no request can start with these bytes; more bytes do not change that
    Path,       // a whole request with a path; strPath holds it
    Raise,      // a whole request without a path: the window is to come to the front
};

struct ShellOpenRequest
{
    ShellOpenVerdict nVerdict;
    std::string strPath;  // empty unless nVerdict is Path
    std::string strToken; // the activation token of a Path or Raise request; may be empty
};

// Whether strToken can travel in a request: 1 to kMaxShellOpenToken bytes, each a visible
// ASCII character (! to ~).
bool IsShellOpenToken(std::string_view token);

// Judges the bytes received so far on one connection. A request is taken when they are a path
// of 1 to kMaxShellOpenPath bytes that starts with "/", is well-formed UTF-8 and holds no
// control character (U+0000 to U+001F, U+007F to U+009F), or no path; then, optionally, a tab
// and a token (IsShellOpenToken); then one line feed that ends the bytes. Bytes after the
// first line feed get the whole request refused, so a path with a line feed in it is not cut
// short when it arrives at once (and the sender never sends one). Bytes without a line feed are
// Incomplete until they hold a control character other than the one tab, start with anything
// but "/" or a tab, pass kMaxShellOpenPath bytes of path or kMaxShellOpenToken bytes of token,
// or hold a tab after a path that is no path. Every proper beginning of a taken request is
// Incomplete, and every continuation of refused bytes is refused.
ShellOpenRequest ParseShellOpenRequest(std::string_view bytes);
