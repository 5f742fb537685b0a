/*
 * Keeps one sink for the whole program, swapped by SetMessageSink and called by ShowMessage.
 */
#include "app/message_sink.h"

#include <cstdio>
#include <utility>

namespace
{

MessageSink& CurrentSink()
{
    // Made on first use, whatever the order of static initialisation.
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
