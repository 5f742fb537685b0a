// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Record names are single-byte Latin-1 text; the terminal and JSON speak UTF-8.
namespace tavrel::words
{

// UTF-8 text of Latin-1 bytes: every byte is the code point of the same value.
std::string Latin1ToUtf8(std::string_view latin1);

// As Latin1ToUtf8, but control characters (U+0000 to U+001F, U+007F to U+009F) come out as
// \xNN, so that a name read from a file cannot move a terminal's cursor or change its state.
std::string Latin1ToDisplay(std::string_view latin1);

// Latin1ToUtf8 and Latin1ToDisplay appending to strOut, for output built line by line in one
// buffer that is used again.
void AppendLatin1ToUtf8(std::string& strOut, std::string_view latin1);
void AppendLatin1ToDisplay(std::string& strOut, std::string_view latin1);

// The most bytes one Latin-1 byte becomes in the forms written below (\u00XX in JSON).
constexpr std::size_t kMostBytesPerLatin1Byte = 6;
// Room the writers below may use beyond that (each byte's form is copied as eight bytes).
constexpr std::size_t kLatin1WriteSlack = 8;

// The same forms written at pOut, which has room for kMostBytesPerLatin1Byte bytes for each
// byte of latin1 and kLatin1WriteSlack more (and two more for the quotes of the JSON string);
// each gives the end of what it wrote. For output built in a buffer of its own, a byte at a
// time from a table.
char* WriteLatin1ToUtf8(char* pOut, std::string_view latin1);
char* WriteLatin1ToDisplay(char* pOut, std::string_view latin1);
// latin1 as a JSON string, quotes included: the text AppendJsonString gives for
// Latin1ToUtf8(latin1).
char* WriteLatin1JsonString(char* pOut, std::string_view latin1);

// Converts UTF-8 text to Latin-1 into strLatin1. false for text that is not valid UTF-8 or
// holds a character beyond U+00FF; strError then says which and strLatin1 is unspecified.
bool Utf8ToLatin1(std::string_view utf8, std::string& strLatin1, std::string& strError);

// true for a Latin-1 control character: 0x00 to 0x1F and 0x7F to 0x9F.
bool IsLatin1Control(unsigned char cByte);

// Lower case of a Latin-1 letter (A to Z, U+00C0 to U+00DE except U+00D7); other bytes as
// they are.
unsigned char FoldLatin1(unsigned char cByte);

} // namespace tavrel::words
