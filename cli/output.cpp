// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include "words/latin1.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace tavrel::cli
{

namespace
{

// The pairs 00 to 99 lie end to end, so the two digits of n start at byte 2 * n: 47 is at bytes 94
// and 95.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

} // namespace

char* WriteDecimal(char* pOut, int nValue, int nWidth)
{
    // The digits are made from the end, two at a time.
    char acDigits[16];
    char* pFirst = acDigits + sizeof acDigits;
    // Negating as unsigned keeps the lowest int defined: its magnitude, 2147483648, fits in
    // unsigned but not in int.
    unsigned nRest =
        nValue < 0 ? 0u - static_cast<unsigned>(nValue) : static_cast<unsigned>(nValue);
    // 12345 puts down 45, then 23 before it, and leaves 1 for the single-digit branch below; 0
    // goes straight to that branch and gives one digit.
    while (nRest >= 100)
    {
        const unsigned nPair = nRest % 100;
        nRest /= 100;
        pFirst -= 2;
        std::memcpy(pFirst, kDigitPairs + 2 * nPair, 2);
    }
    if (nRest >= 10)
    {
        pFirst -= 2;
        std::memcpy(pFirst, kDigitPairs + 2 * nRest, 2);
    }
    else
        *--pFirst = static_cast<char>('0' + nRest);
    if (nValue < 0)
        *--pFirst = '-';
    const auto nDigits = static_cast<int>(acDigits + sizeof acDigits - pFirst);
    for (int i = nDigits; i < nWidth; ++i)
        *pOut++ = ' ';
    std::memcpy(pOut, pFirst, static_cast<std::size_t>(nDigits));
    return pOut + nDigits;
}

char* DecimalCounter::WriteAnew(char* pOut, int nValue, int nWidth)
{
    char* const pEnd = WriteDecimal(pOut, nValue, nWidth);
    if (nValue < 0)
    {
        // A negative value is not kept: -1 fails the test in Write, so the next call comes here
        // again.
        m_nValue = -1;
        return pEnd;
    }
    int nDigits = 1;
    for (int nRest = nValue; nRest >= 10; nRest /= 10)
        ++nDigits;
    m_nValue = nValue;
    m_nDigits = nDigits;
    // The bytes after the digits must be zero, since Write copies out the whole word and counts up
    // by adding to the last digit's byte: 41 becomes 42 there, while 49 comes back here to be
    // written as 50.
    m_nWord = 0;
    // A number of nine or more digits does not fit the word; its m_nDigits then keeps Write from
    // using the word.
    if (nDigits <= kWordDigits)
        std::memcpy(&m_nWord, pEnd - nDigits, static_cast<std::size_t>(nDigits));
    return pEnd;
}

// Twice the write size, so that a line of up to kWriteSize bytes begun below the point where
// LineDone flushes still fits without MakeRoom.
OutputBuffer::OutputBuffer() : m_buffer(2 * kWriteSize) {}

OutputBuffer::~OutputBuffer()
{
    Flush();
}

void OutputBuffer::MakeRoom(std::size_t nBytes)
{
    // Flushing first sets the size to 0, so the buffer grows only for a piece larger than the
    // whole of it. Bytes written but not yet committed are not kept, and pointers from an earlier
    // Room no longer hold.
    Flush();
    if (nBytes > m_buffer.size())
        m_buffer.resize(nBytes);
}

void OutputBuffer::Append(std::string_view text)
{
    char* const pAt = Room(text.size());
    std::memcpy(pAt, text.data(), text.size());
    m_nSize += text.size();
}

void OutputBuffer::Flush()
{
    if (m_nSize == 0)
        return;
    // This hands the bytes to std::cout without flushing it; a failed write shows only in the
    // stream's state, which the end of the run checks.
    std::cout.write(m_buffer.data(), static_cast<std::streamsize>(m_nSize));
    m_nSize = 0;
}

void WriteJsonLinesRecordStart(OutputBuffer& out, std::string_view strFileJson, int nIndex,
                               std::string_view latin1Name)
{
    out.Append("{\"file\":");
    out.Append(strFileJson);
    // One request covers the rest of the record, so pAt stays valid up to Commit; the two keys
    // take 17 of the 32 bytes.
    char* pAt = out.Room(32 + kMostDecimalBytes + latin1Name.size() * kMostBytesPerLatin1Byte +
                         kLatin1WriteSlack);
    constexpr std::string_view kIndex = ",\"index\":";
    std::memcpy(pAt, kIndex.data(), kIndex.size());
    pAt = WriteDecimal(pAt + kIndex.size(), nIndex);
    constexpr std::string_view kName = ",\"name\":";
    std::memcpy(pAt, kName.data(), kName.size());
    out.Commit(WriteLatin1JsonString(pAt + kName.size(), latin1Name));
}

void AppendDecimal(std::string& strOut, int nValue, int nWidth)
{
    char acDigits[16];
    const std::to_chars_result result = std::to_chars(acDigits, acDigits + sizeof acDigits, nValue);
    const auto nDigits = static_cast<int>(result.ptr - acDigits);
    if (nDigits < nWidth)
        strOut.append(static_cast<std::size_t>(nWidth - nDigits), ' ');
    strOut.append(acDigits, static_cast<std::size_t>(nDigits));
}

void AppendJsonLinesRecordStart(std::string& strOut, std::string_view strFileJson, int nIndex,
                                std::string_view latin1Name)
{
    strOut += "{\"file\":";
    strOut += strFileJson;
    strOut += ",\"index\":";
    AppendDecimal(strOut, nIndex);
    strOut += ",\"name\":";
    const std::size_t nSize = strOut.size();
    // Grown to the longest form the name can take, then cut back below to where the writing ended.
    strOut.resize(nSize + 2 + latin1Name.size() * kMostBytesPerLatin1Byte + kLatin1WriteSlack);
    char* const pEnd = WriteLatin1JsonString(strOut.data() + nSize, latin1Name);
    strOut.resize(static_cast<std::size_t>(pEnd - strOut.data()));
}

void PrintText(const std::string& strText)
{
    std::cout.write(strText.data(), static_cast<std::streamsize>(strText.size()));
}

void PrintJson(const Json& json)
{
    std::cout << JsonText(json) << '\n';
}

void PrintJsonLine(const Json& json)
{
    std::cout << JsonText(json, -1) << '\n';
}

void JsonArrayStream::Begin()
{
    if (m_bBegun)
        return;
    m_bBegun = true;
    std::cout << '[';
}

void JsonArrayStream::Add(const Json& element)
{
    Begin();
    // The comma goes before each element but the first, so none is left over at the end; at level
    // 0 elements are indented by 2 blanks, at level 1 by 4.
    std::cout << (m_bEmpty ? "\n" : ",\n")
              << std::string(static_cast<std::size_t>(2 * (m_nLevel + 1)), ' ')
              << JsonText(element, 2, m_nLevel + 1);
    m_bEmpty = false;
}

void JsonArrayStream::End()
{
    Begin();
    // An array without elements stays [] on one line.
    if (!m_bEmpty)
        std::cout << '\n' << std::string(static_cast<std::size_t>(2 * m_nLevel), ' ');
    std::cout << ']';
}

} // namespace tavrel::cli
