// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/latin1.h"

#include "words/text_escape.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tavrel::words
{

namespace
{

// What each byte becomes in one of the forms: at most kMostBytesPerLatin1Byte bytes, copied
// whole and then counted, so that the loop over a name has no branch per byte.
struct ByteForm
{
    char acBytes[kMostBytesPerLatin1Byte];
    unsigned char nLength;
    char cUnused;
};
// WriteForms copies a whole ByteForm, 6 + 1 + 1 = 8 bytes, for each input byte, and callers leave
// kLatin1WriteSlack bytes for the last of those copies. If the struct grew without the constant,
// that copy could run past the end of the buffer.
static_assert(sizeof(ByteForm) == kLatin1WriteSlack);
using FormTable = std::array<ByteForm, 256>;

// Holds for code points up to 0xFF, which is what the table makers pass. 0xE9 gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x29 = 0xA9, with a length of 2.
constexpr ByteForm Utf8Form(unsigned nCodePoint)
{
    ByteForm form{};
    if (nCodePoint < 0x80)
    {
        form.acBytes[0] = static_cast<char>(nCodePoint);
        form.nLength = 1;
        return form;
    }
    // Latin-1 needs at most two bytes.
    form.acBytes[0] = static_cast<char>(0xC0u | (nCodePoint >> 6));
    form.acBytes[1] = static_cast<char>(0x80u | (nCodePoint & 0x3Fu));
    form.nLength = 2;
    return form;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The same ranges as IsLatin1Control, but constexpr, so that the tables can be built at compile
// time. Change both together.
constexpr bool IsControl(unsigned nByte)
{
    return nByte < 0x20 || (nByte >= 0x7F && nByte <= 0x9F);
}

constexpr FormTable MakeUtf8Table()
{
    FormTable table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = Utf8Form(b);
    return table;
}

// Controls as \xNN, the rest as UTF-8.
constexpr FormTable MakeDisplayTable()
{
    FormTable table{};
    for (unsigned b = 0; b < 256; ++b)
    {
        if (!IsControl(b))
        {
            table[b] = Utf8Form(b);
            continue;
        }
        // The high and the low half of the byte each pick a digit: 0x1B becomes \x1B, four bytes
        // long.
        table[b] = ByteForm{{'\\', 'x', kUpperHex[b >> 4], kUpperHex[b & 0x0Fu]}, 4, 0};
    }
    return table;
}

// Inside a JSON string, as the JSON writer gives it: the quote and the backslash and the
// controls that have a short escape as that, the other controls as \u00xx, the rest as UTF-8.
constexpr FormTable MakeJsonTable()
{
    FormTable table{};
    for (unsigned b = 0; b < 256; ++b)
    {
        const char cShort = JsonShortEscape(b);
        if (cShort != 0)
            table[b] = ByteForm{{'\\', cShort}, 2, 0};
        else if (IsControl(b))
            table[b] =
                ByteForm{{'\\', 'u', '0', '0', kLowerHex[b >> 4], kLowerHex[b & 0x0Fu]}, 6, 0};
        else
            table[b] = Utf8Form(b);
    }
    return table;
}

// WriteForms recognises the JSON table by its address, so pass these objects themselves and not
// copies of them.
constexpr FormTable kUtf8Table = MakeUtf8Table();
constexpr FormTable kDisplayTable = MakeDisplayTable();
constexpr FormTable kJsonTable = MakeJsonTable();

// Writes the form of each byte at pOut and gives the end of the text. No terminator is written,
// and bytes just past the returned end may have been overwritten.
char* WriteForms(char* pOut, std::string_view latin1, const FormTable& table)
{
    // Printable ASCII is the same in every form but for the JSON string's quote and backslash:
    // a name made only of it is copied whole.
    if (&table != &kJsonTable)
    {
        unsigned nOutside = 0;
        // One comparison tests both ends of the range 0x20 to 0x7E, since the unsigned subtraction
        // wraps: 0x1F turns into a huge number, 0x7F into 0x5F, and 0x7E into 0x5E, which passes.
        for (const char c : latin1)
            nOutside |= static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20u) >= 0x5Fu;
        if (nOutside == 0)
        {
            std::memcpy(pOut, latin1.data(), latin1.size());
            return pOut + latin1.size();
        }
    }
    for (const char c : latin1)
    {
        const ByteForm& form = table[static_cast<unsigned char>(c)];
        // The copy has a fixed size, but pOut moves on by the length of the form alone, so the
        // next copy overwrites the rest. After the last byte up to seven stray bytes remain beyond
        // the end.
        std::memcpy(pOut, &form, sizeof form);
        pOut += form.nLength;
    }
    return pOut;
}

// Grows strOut to the worst case, writes in place, then cuts it back to what was written. Three
// bytes added to a string of 10 make it 10 + 18 + 8 = 36 long for a moment. latin1 must not point
// into strOut, because the first resize may move its storage.
void AppendForms(std::string& strOut, std::string_view latin1, const FormTable& table)
{
    const std::size_t nSize = strOut.size();
    strOut.resize(nSize + latin1.size() * kMostBytesPerLatin1Byte + kLatin1WriteSlack);
    char* const pEnd = WriteForms(strOut.data() + nSize, latin1, table);
    strOut.resize(static_cast<std::size_t>(pEnd - strOut.data()));
}

std::string CodePointText(unsigned nCodePoint)
{
    char szText[16];
    // Four digits are the minimum, not the limit: 0x20AC gives U+20AC and 0x1F600 gives U+1F600.
    // Even eight digits fit the buffer.
    std::snprintf(szText, sizeof szText, "U+%04X", nCodePoint);
    return szText;
}

} // namespace

void AppendLatin1ToUtf8(std::string& strOut, std::string_view latin1)
{
    AppendForms(strOut, latin1, kUtf8Table);
}

void AppendLatin1ToDisplay(std::string& strOut, std::string_view latin1)
{
    AppendForms(strOut, latin1, kDisplayTable);
}

char* WriteLatin1ToUtf8(char* pOut, std::string_view latin1)
{
    return WriteForms(pOut, latin1, kUtf8Table);
}

char* WriteLatin1ToDisplay(char* pOut, std::string_view latin1)
{
    return WriteForms(pOut, latin1, kDisplayTable);
}

char* WriteLatin1JsonString(char* pOut, std::string_view latin1)
{
    *pOut++ = '"';
    pOut = WriteForms(pOut, latin1, kJsonTable);
    *pOut++ = '"';
    return pOut;
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string strOut;
    strOut.reserve(latin1.size() * 2);
    AppendLatin1ToUtf8(strOut, latin1);
    return strOut;
}

std::string Latin1ToDisplay(std::string_view latin1)
{
    std::string strOut;
    strOut.reserve(latin1.size() * 2);
    AppendLatin1ToDisplay(strOut, latin1);
    return strOut;
}

bool Utf8ToLatin1(std::string_view utf8, std::string& strLatin1, std::string& strError)
{
    strLatin1.clear();
    std::size_t nAt = 0;
    while (nAt < utf8.size())
    {
        unsigned nCodePoint = 0;
        // A length of 0 marks invalid input. It has to end the loop, as nAt would not move on. nAt
        // counts from 0, the message from 1.
        const std::size_t nLength = DecodeUtf8(utf8, nAt, nCodePoint);
        if (nLength == 0)
        {
            strError = "the text is not valid UTF-8 (byte " + std::to_string(nAt + 1) + ")";
            return false;
        }
        // Checked before the cast to one byte, which would drop the high bits: U+0141 would be
        // stored as 0x41, the letter A.
        if (nCodePoint > 0xFF)
        {
            strError =
                "the character \"" + std::string(utf8.substr(nAt, nLength)) + "\" (" +
                CodePointText(nCodePoint) +
                ") has no single-byte form; names take Latin-1 characters only (U+0000 to U+00FF)";
            return false;
        }
        strLatin1 += static_cast<char>(nCodePoint);
        nAt += nLength;
    }
    return true;
}

bool IsLatin1Control(unsigned char cByte)
{
    return cByte < 0x20 || (cByte >= 0x7F && cByte <= 0x9F);
}

// Upper and lower case lie 0x20 apart: 0xC9 becomes 0xE9. 0xD7 is the multiplication sign and
// would turn into the division sign 0xF7. The range ends at 0xDE because 0xDF is already a small
// letter.
unsigned char FoldLatin1(unsigned char cByte)
{
    if ((cByte >= 'A' && cByte <= 'Z') || (cByte >= 0xC0 && cByte <= 0xDE && cByte != 0xD7))
        return static_cast<unsigned char>(cByte + 0x20);
    return cByte;
}

} // namespace tavrel::words
