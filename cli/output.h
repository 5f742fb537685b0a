// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "words/text_escape.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli
{

// A record's words, the encoders and the JSON writer are the shared library's.
using namespace tavrel::words;

using Json = nlohmann::ordered_json;

// Appends nValue in decimal, right-aligned in nWidth columns with blanks as std::setw does
// (a wider number is not cut).
void AppendDecimal(std::string& strOut, int nValue, int nWidth = 0);

// Writes nValue in decimal at pOut, right-aligned in nWidth columns as AppendDecimal does; pOut
// has room for kMostDecimalBytes bytes or nWidth, whichever is more. Gives the end.
constexpr std::size_t kMostDecimalBytes = 11;
char* WriteDecimal(char* pOut, int nValue, int nWidth = 0);

// The decimal form of indices that mostly go up by one, as WriteDecimal gives it: kept as text
// and counted up in place, its digits copied as one piece.
class DecimalCounter
{
public:
    // The room Write needs beyond nWidth.
    static constexpr std::size_t kRoom = 16;
    char* Write(char* pOut, int nValue, int nWidth = 0);

private:
    // The digits, from m_acDigits[0]; the bytes after them are not used.
    char m_acDigits[kRoom] = {};
    int m_nDigits = 0;
    int m_nValue = -1;
};

// Standard output written in large pieces: the text of many lines is gathered in one buffer,
// used again, and written on std::cout when it holds enough for a large write (LineDone), when
// Flush is called and when the buffer goes. Whatever else writes on std::cout, or reports on
// std::cerr, flushes this first, so that the order of the output stays.
class OutputBuffer
{
public:
    OutputBuffer();
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Room for nBytes bytes after what the buffer holds; Commit says where what was written
    // there ends.
    char* Room(std::size_t nBytes)
    {
        if (m_nSize + nBytes > m_buffer.size())
            MakeRoom(nBytes);
        return m_buffer.data() + m_nSize;
    }
    void Commit(char* pEnd) { m_nSize = static_cast<std::size_t>(pEnd - m_buffer.data()); }
    void Append(std::string_view text);
    void Append(char c)
    {
        *Room(1) = c;
        ++m_nSize;
    }
    // After a line: writes the buffer out once it holds enough.
    void LineDone()
    {
        if (m_nSize >= kWriteSize)
            Flush();
    }
    void Flush();

private:
    static constexpr std::size_t kWriteSize = 64 * 1024;
    void MakeRoom(std::size_t nBytes);

    std::vector<char> m_buffer;
    std::size_t m_nSize = 0;
};

// Appends the start of one JSON Lines record, {"file":FILE,"index":N,"name":NAME, without its
// end: strFileJson is the path already written as a JSON string, latin1Name the stored name.
void AppendJsonLinesRecordStart(std::string& strOut, std::string_view strFileJson, int nIndex,
                                std::string_view latin1Name);
// The same into out.
void WriteJsonLinesRecordStart(OutputBuffer& out, std::string_view strFileJson, int nIndex,
                               std::string_view latin1Name);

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
