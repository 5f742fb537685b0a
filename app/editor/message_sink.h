// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// The one way the editor's logic asks the user to choose: a question and the answers offered,
// as button texts. The receiver gives the index of the chosen answer. The application routes
// it to a message box; tests answer it themselves. Without a sink, or when the sink gives an
// index out of range, the question goes to standard error and the last answer is taken: the
// editor offers the answer that changes nothing last.
using QuestionSink =
    std::function<int(const std::string& strText, const std::vector<std::string>& answers)>;

// Makes sink the receiver of every later question and gives the one it replaces.
QuestionSink SetQuestionSink(QuestionSink sink);

// Asks strText (local 8-bit encoding) with the given answers (at least one) and gives the
// index of the one chosen.
int AskQuestion(const std::string& strText, const std::vector<std::string>& answers);

// The one way the editor's logic leaves a short note that needs no answer (a name cut to the
// field's width, a character the bank cannot hold): the application shows it in the status
// bar; tests capture it. Without a sink the text goes to standard error.
using NoteSink = std::function<void(const std::string& strText)>;

// Makes sink the receiver of every later note and gives the one it replaces.
NoteSink SetNoteSink(NoteSink sink);

// Leaves strText (local 8-bit encoding) as a note; returns at once.
void ShowNote(const std::string& strText);
