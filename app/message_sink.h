#pragma once

#include <functional>
#include <string>

// The one way the editor's logic tells the user something: a message with an OK button. The
// application routes it to a message box; tests capture it. Without a sink the text goes to
// standard error.
using MessageSink = std::function<void(const std::string& strText)>;

// Makes sink the receiver of every later message and gives the one it replaces. An empty sink
// restores the default.
MessageSink SetMessageSink(MessageSink sink);

// Shows strText (local 8-bit encoding, as file paths are) and returns once the user has
// dismissed it.
void ShowMessage(const std::string& strText);
