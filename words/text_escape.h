// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The encoders of the programs' output: what a name, a sound name or a path becomes in text for
// a terminal, in JSON and in CSV. None of them lets a byte reach the output that could change a
// terminal's state or that a spreadsheet would run.
namespace tavrel::words
{

// json as text, written by nlohmann-json. nIndent < 0: on one line without blanks (JSON Lines);
// else indented by nIndent blanks a level, nLevel levels in (for a value inside a document
// written piece by piece). Strings come out as AppendJsonString writes them.
std::string JsonText(const nlohmann::ordered_json& json, int nIndent = 2, int nLevel = 0);

// A path (bytes as the system gave them) for the text output and messages: valid UTF-8 is kept,
// control characters (U+0000 to U+001F, U+007F to U+009F) and bytes that are not part of valid
// UTF-8 come out as \xNN, one escape per byte.
std::string PathToDisplay(std::string_view path);

// Appends text as a JSON string, quotes included. Valid UTF-8 is kept; a byte that is not part
// of valid UTF-8 becomes U+FFFD (one for each such byte); '"', '\\' and the control characters
// U+0000 to U+001F and U+007F to U+009F are escaped (\n, \t and the like, else \u00XX).
void AppendJsonString(std::string& strOut, std::string_view utf8);
// The letter of a code point's short escape inside a JSON string ('n' for a line feed, '"' for
// the quote), or 0 when it has none.
constexpr char JsonShortEscape(unsigned long nCodePoint)
{
    switch (nCodePoint)
    {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return 0;
    }
}

// A field of a CSV line (RFC 4180), the same for both separators (',' and ';'): an apostrophe
// goes before each = + - @ TAB or CR that begins the text or follows a ',' or ';' in it, so
// that a spreadsheet shows it as text whichever separator it reads and even when it splits
// inside quotes; a field that then holds a comma, a semicolon, a double quote, CR, LF or TAB
// is quoted, with its quotes doubled.
std::string CsvField(std::string_view text);
// CsvField(text) appended to strOut.
void AppendCsvField(std::string& strOut, std::string_view text);

// The one UTF-8 reader of the programs. Decodes one UTF-8 sequence at utf8[nAt] (nAt below
// utf8's size): its length, or 0 when it is malformed (a stray continuation byte, truncated,
// overlong, a surrogate or beyond U+10FFFF); nCodePoint then holds nothing useful.
std::size_t DecodeUtf8(std::string_view utf8, std::size_t nAt, unsigned& nCodePoint);

// true for the control characters U+0000 to U+001F and U+007F to U+009F.
bool IsControlCodePoint(unsigned nCodePoint);

} // namespace tavrel::words
