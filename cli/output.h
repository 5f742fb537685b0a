// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "words/latin1.h"
#include "words/text_escape.h"

#include <nlohmann/json.hpp>

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// of up to eight digits in one word and counted up in place (nine times in ten only its last
// digit changes), copied out as one piece.
class DecimalCounter
{
public:
    // The room Write needs beyond nWidth.
    static constexpr std::size_t kRoom = 16;
    char* Write(char* pOut, int nValue, int nWidth = 0)
    {
        if (m_nValue >= 0 && nValue > m_nValue && nValue - m_nValue == 1 &&
            m_nDigits <= kWordDigits)
        {
            const unsigned nShift = ByteShift(m_nDigits - 1);
            if (((m_nWord >> nShift) & 0xFFu) != '9')
            {
                m_nWord += std::uint64_t{1} << nShift;
                m_nValue = nValue;
                for (int i = m_nDigits; i < nWidth; ++i)
                    *pOut++ = ' ';
                std::memcpy(pOut, &m_nWord, sizeof m_nWord);
                return pOut + m_nDigits;
            }
        }
        return WriteAnew(pOut, nValue, nWidth);
    }

private:
    static constexpr int kWordDigits = 8;
    // Where digit i (from the first) lies in the word as the bytes of memory hold it.
    static constexpr unsigned ByteShift(int i)
    {
        return std::endian::native == std::endian::little ? 8u * static_cast<unsigned>(i)
                                                          : 8u * static_cast<unsigned>(7 - i);
    }
    // The value written in full, and kept when it is not negative.
    char* WriteAnew(char* pOut, int nValue, int nWidth);

    std::uint64_t m_nWord = 0;
    int m_nDigits = 0;
    int m_nValue = -1;
};

// The name field at the start of a stored record (nWidth bytes, at most 16, NUL-padded or
// full; 16 bytes may be read at pField): the name's length, up to its first NUL, as GetName
// gives it, and whether each of its bytes is printable ASCII other than the quote and the
// backslash, which every form of a name (UTF-8, the terminal's, inside a JSON string) writes
// as it is. The bytes are looked at sixteen (or eight) at a time.
struct StoredName
{
    std::size_t nLength;
    bool bPlain;
};
[[gnu::always_inline]] inline StoredName ScanStoredName(const unsigned char* pField, int nWidth)
{
#if defined(__SSE2__)
    // Sixteen bytes at once: the NULs, and the bytes outside 0x20 to 0x7E (0x60 added, they
    // are the bytes not below -33 as signed bytes), the quote and the backslash.
    const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pField));
    const auto nZeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(field, _mm_setzero_si128())));
    const __m128i shifted = _mm_add_epi8(field, _mm_set1_epi8(0x60));
    const __m128i plain = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-33));
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(field, _mm_set1_epi8('"')),
                                       _mm_cmpeq_epi8(field, _mm_set1_epi8('\\')));
    const auto nSpecial =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(plain, _mm_set1_epi8(-1)))) |
        static_cast<unsigned>(_mm_movemask_epi8(marks));
    const auto nLength = static_cast<std::size_t>(std::countr_zero(nZeros | (1u << nWidth)));
    return {nLength, (nSpecial & ((1u << nLength) - 1u)) == 0};
#else
    if constexpr (std::endian::native != std::endian::little)
    {
        std::size_t nLength = 0;
        bool bPlain = true;
        for (; nLength < static_cast<std::size_t>(nWidth) && pField[nLength] != 0; ++nLength)
        {
            const unsigned char c = pField[nLength];
            bPlain = bPlain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        }
        return {nLength, bPlain};
    }
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of each byte that is 0 (exact for every byte: no carry crosses a byte).
    const auto Zeros = [](std::uint64_t nWord) {
        return ~(((nWord & kLow) + kLow) | nWord) & kHigh;
    };
    // The high bit of each byte below 0x20 or from 0x7F on, or a quote or a backslash.
    const auto Special = [&](std::uint64_t nWord) {
        const std::uint64_t nLow7 = nWord & kLow;
        const std::uint64_t nBelow = ~((nLow7 + (0x80 - 0x20) * kOnes) | nWord) & kHigh;
        const std::uint64_t nAbove = (nWord | (nLow7 + kOnes)) & kHigh;
        return nBelow | nAbove | Zeros(nWord ^ ('"' * kOnes)) | Zeros(nWord ^ ('\\' * kOnes));
    };
    std::uint64_t anWord[2];
    std::memcpy(anWord, pField, sizeof anWord);
    const std::uint64_t nZeros0 = Zeros(anWord[0]);
    const std::uint64_t nZeros1 = Zeros(anWord[1]);
    std::size_t nLength = nZeros0 != 0 ? static_cast<std::size_t>(std::countr_zero(nZeros0)) / 8
                          : nZeros1 != 0
                              ? 8 + static_cast<std::size_t>(std::countr_zero(nZeros1)) / 8
                              : 16;
    if (nLength > static_cast<std::size_t>(nWidth))
        nLength = static_cast<std::size_t>(nWidth);
    // Only the bytes of the name count.
    const std::uint64_t nMask0 =
        nLength >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * nLength)) - 1;
    const std::uint64_t nMask1 = nLength <= 8    ? 0
                                 : nLength >= 16 ? ~std::uint64_t{0}
                                                 : (std::uint64_t{1} << (8 * (nLength - 8))) - 1;
    const bool bPlain = ((Special(anWord[0]) & nMask0) | (Special(anWord[1]) & nMask1)) == 0;
    return {nLength, bPlain};
#endif
}

// Copies nLength bytes sixteen at a time: the source may be read and the destination written
// up to 15 bytes beyond them.
[[gnu::always_inline]] inline char* PutPadded(char* pOut, const char* pText, std::size_t nLength)
{
    for (std::size_t i = 0; i < nLength; i += 16)
        std::memcpy(pOut + i, pText + i, 16);
    return pOut + nLength;
}

// Writes the stored name of a record (the field at pField, as ScanStoredName reads it) at pOut
// as WriteLatin1ToDisplay writes it; pOut has the room WriteLatin1ToDisplay needs for nWidth
// bytes and 16 more. Gives the end.
[[gnu::always_inline]] inline char*
WriteStoredNameToDisplay(char* pOut, const unsigned char* pField, int nWidth)
{
    const StoredName name = ScanStoredName(pField, nWidth);
    if (!name.bPlain)
        return WriteLatin1ToDisplay(
            pOut, std::string_view(reinterpret_cast<const char*>(pField), name.nLength));
    std::memcpy(pOut, pField, 16);
    return pOut + name.nLength;
}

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

    // For a loop that writes its lines itself, with its own pointer: where the next line goes
    // (with room for nLine bytes, at most WriteSize()), and the point from which the buffer is
    // to be written out (Commit, then LineDone) before the next line; up to nLine bytes fit
    // after any point before it.
    char* Lines(std::size_t nLine, char*& pLimit)
    {
        char* const pAt = Room(nLine);
        pLimit = m_buffer.data() + kWriteSize;
        return pAt;
    }
    static constexpr std::size_t WriteSize() { return kWriteSize; }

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
