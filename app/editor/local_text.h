// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// A message of the editor's logic in the user's language, in the local 8-bit encoding the
// message sinks take (app/editor/message_sink.h): pszSource translated in pszContext. lupdate
// finds these texts as it finds QCoreApplication::translate's.
std::string LocalText(const char* pszContext, const char* pszSource);

// strText with %1 to %9 replaced by args in order, byte for byte (a path stays the bytes the
// system gave); a place without an argument, and whatever the arguments hold, stay as they are.
std::string LocalArgs(const std::string& strText, std::initializer_list<std::string_view> args);
