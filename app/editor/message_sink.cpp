// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/message_sink.h"

#include <cstdio>
#include <utility>

namespace
{

// Keeps one replaceable receiver each for messages, questions and notes. Each lives as a static
// inside its accessor function, so it is made, empty, on first use and can be set during another
// file's start-up. The setters swap in the new receiver and hand back the old one, which lets a
// caller put it back later.
MessageSink& CurrentSink()
{
    static MessageSink sink;
    return sink;
}

} // namespace

MessageSink SetMessageSink(MessageSink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(const std::string& strText)
{
    if (CurrentSink())
        CurrentSink()(strText);
    else
        std::fprintf(stderr, "%s\n", strText.c_str());
}

namespace
{

QuestionSink& CurrentQuestionSink()
{
    static QuestionSink sink;
    return sink;
}

} // namespace

QuestionSink SetQuestionSink(QuestionSink sink)
{
    return std::exchange(CurrentQuestionSink(), std::move(sink));
}

int AskQuestion(const std::string& strText, const std::vector<std::string>& answers)
{
    const int nLast = static_cast<int>(answers.size()) - 1;
    if (CurrentQuestionSink())
    {
        const int nChosen = CurrentQuestionSink()(strText, answers);
        // With three answers, 0 to 2 are accepted and 3 falls through to the default, 2. With no
        // answers nLast is -1, no index passes and the result is 0.
        if (nChosen >= 0 && nChosen <= nLast)
            return nChosen;
    }
    std::fprintf(stderr, "%s\n", strText.c_str());
    if (nLast >= 0)
        std::fprintf(stderr, "Answered: %s\n", answers.back().c_str());
    return nLast < 0 ? 0 : nLast;
}

namespace
{

NoteSink& CurrentNoteSink()
{
    static NoteSink sink;
    return sink;
}

} // namespace

NoteSink SetNoteSink(NoteSink sink)
{
    return std::exchange(CurrentNoteSink(), std::move(sink));
}

void ShowNote(const std::string& strText)
{
    if (CurrentNoteSink())
        CurrentNoteSink()(strText);
    else
        std::fprintf(stderr, "%s\n", strText.c_str());
}
