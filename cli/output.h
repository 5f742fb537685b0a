// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "words/text_escape.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tavrel::cli
{

// A record's words, the encoders and the JSON writer are the shared library's.
using namespace tavrel::words;

using Json = nlohmann::ordered_json;

// Appends nValue in decimal, right-aligned in nWidth columns with blanks as std::setw does
// (a wider number is not cut).
void AppendDecimal(std::string& strOut, int nValue, int nWidth = 0);

// Appends the start of one JSON Lines record, {"file":FILE,"index":N,"name":NAME, without its
// end: strFileJson is the path already written as a JSON string, latin1Name the stored name;
// strUtf8 is scratch space for the name's UTF-8 form, kept by the caller to be used again.
void AppendJsonLinesRecordStart(std::string& strOut, std::string_view strFileJson, int nIndex,
                                std::string_view latin1Name, std::string& strUtf8);

// Writes text on standard output as it is.
void PrintText(const std::string& strText);

// Prints json on standard output, indented, with a line end.
void PrintJson(const Json& json);

// Prints json on one line, for JSON Lines.
void PrintJsonLine(const Json& json);

// A JSON array written element by element as its elements are made, so that nothing but the
// current element is held; the text is the same as PrintJson of the whole array would give
// (nLevel levels in, for an array inside an object written by hand).
class JsonArrayStream
{
public:
    explicit JsonArrayStream(int nLevel = 0) : m_nLevel(nLevel) {}
    // Writes "[" the first time.
    void Begin();
    void Add(const Json& element);
    // Writes the closing "]" (and "[" when nothing was added); no line end.
    void End();

private:
    int m_nLevel;
    bool m_bBegun = false;
    bool m_bEmpty = true;
};

// How records are written by list, find, uses and export.
enum class OutputForm
{
    kText,
    kJson,
    kJsonLines,
    kCsv
};

} // namespace tavrel::cli
