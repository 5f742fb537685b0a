// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/instrument_def_file.h"

#include "model/sound_names.h"

#include <cstdint>
#include <cstring>

namespace
{

// Looks up names in a text file by a pair of numbers. Each lookup starts again from the top of the
// file, scans for the section line and tests the lines after it in turn; nothing is cached. Lines
// and the returned name share g_defLineBuffer, so the next read overwrites a name handed out
// earlier. The static helpers pass one cursor along a line by reference, each starting where the
// last one stopped.
const char* const kNameSection = "NAME";
const char kSectionStart = '[';
const char kCommentStart = ';';
const char kNumberSeparator = ',';
const char kNameStart = '=';
constexpr int kNameLength = kDefNameSize - 1;
constexpr std::uint64_t kNumberLimit = 0xFFFFFFFFu;

int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ? 1 : 0;
}

// Value of c as a digit of nBase, or -1.
int DigitOf(char c, int nBase)
{
    // Letters are valued first and checked against the base last, so '8' in octal or 'a' in
    // decimal gives -1 and ends the number.
    int nValue = -1;
    if (c >= '0' && c <= '9')
        nValue = c - '0';
    else if (c >= 'a' && c <= 'f')
        nValue = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        nValue = c - 'A' + 10;
    return nValue < nBase ? nValue : -1;
}

// Reads the next line, at most 255 characters of it, into g_defLineBuffer.
int ReadLine(std::FILE* pFile)
{
    return std::fgets(g_defLineBuffer, kSoundNameBufferSize, pFile) != nullptr ? 1 : 0;
}

} // namespace

CInstrumentDefFile::CInstrumentDefFile(const char* pszPath)
{
    if (pszPath != nullptr)
        m_pFile = std::fopen(pszPath, "r");
}

CInstrumentDefFile::~CInstrumentDefFile()
{
    Close();
}

void CInstrumentDefFile::Close()
{
    if (m_pFile != nullptr)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int CInstrumentDefFile::FindLine(const char* pszPattern)
{
    if (m_pFile == nullptr || pszPattern == nullptr)
        return 0;
    // A file just opened stands at its start already.
    if (m_bRead && std::fseek(m_pFile, 0, SEEK_SET) != 0)
        return 0;
    // Set before reading, so that a search that ran to the end of the file still makes the next
    // one rewind.
    m_bRead = true;
    while (ReadLine(m_pFile))
    {
        if (std::strstr(g_defLineBuffer, pszPattern) != nullptr)
            return 1;
    }
    return 0;
}

const char* CInstrumentDefFile::LookupName(int nFirst, int nSecond)
{
    if (!FindLine(kNameSection))
        return nullptr;
    while (ReadLine(m_pFile))
    {
        if (g_defLineBuffer[0] == kSectionStart)
            return nullptr;
        // ParseEntry's steps, each number compared with the key as soon as it is read: a line
        // that cannot match is left before the rest of it is looked at.
        DefNameEntry entry;
        const char* pszCursor = g_defLineBuffer;
        if (!ParseKeyNumber(pszCursor, entry.m_nFirst, kNumberSeparator) ||
            entry.m_nFirst != nFirst)
            continue;
        if (!ParseKeyNumber(pszCursor, entry.m_nSecond, kNameStart) || entry.m_nSecond != nSecond)
            continue;
        // The name goes through entry because its source lies in the buffer it is returned in. The
        // line "3, 0x10 = Piano" answers LookupName(3, 16) with "Piano" at the buffer's start.
        CopyName(pszCursor, entry);
        std::memcpy(g_defLineBuffer, entry.m_szName, sizeof entry.m_szName);
        return g_defLineBuffer;
    }
    return nullptr;
}

void CInstrumentDefFile::SkipBlanks(const char*& pszCursor)
{
    if (pszCursor == nullptr)
        return;
    while (*pszCursor != '\0')
    {
        if (IsBlank(*pszCursor))
            ++pszCursor;
        else if (*pszCursor == kCommentStart)
            pszCursor += std::strlen(pszCursor);
        else
            break;
    }
}

int CInstrumentDefFile::Expect(const char*& pszCursor, char cExpected)
{
    SkipBlanks(pszCursor);
    if (pszCursor == nullptr || cExpected == '\0' || *pszCursor != cExpected)
        return 0;
    ++pszCursor;
    return 1;
}

int CInstrumentDefFile::ReadNumber(const char*& pszCursor)
{
    // An omitted number reads as 0 without moving the cursor, so ", 5 = A" parses as the pair 0
    // and 5.
    SkipBlanks(pszCursor);
    if (pszCursor == nullptr || *pszCursor == '\0')
        return -1;
    // The conversion of an unsigned long of 32 bits in automatic base: a sign, then 0x or 0X
    // for hexadecimal, a leading 0 for octal, else decimal.
    const char* pszAt = pszCursor;
    const bool bNegative = *pszAt == '-';
    if (*pszAt == '-' || *pszAt == '+')
        ++pszAt;
    int nBase = 10;
    // Without a hexadecimal digit after it, "0x" falls to the octal branch, which reads the 0 and
    // leaves the cursor on the x.
    if (pszAt[0] == '0' && (pszAt[1] == 'x' || pszAt[1] == 'X') && DigitOf(pszAt[2], 16) >= 0)
    {
        nBase = 16;
        pszAt += 2;
    }
    else if (pszAt[0] == '0')
    {
        nBase = 8;
    }
    if (DigitOf(*pszAt, nBase) < 0)
        return 0;
    std::uint64_t uValue = 0;
    bool bOverflow = false;
    for (int nDigit = DigitOf(*pszAt, nBase); nDigit >= 0; nDigit = DigitOf(*++pszAt, nBase))
    {
        // Clamping at each step keeps the 64-bit product from wrapping, while the remaining digits
        // are still consumed.
        uValue = uValue * static_cast<std::uint64_t>(nBase) + static_cast<std::uint64_t>(nDigit);
        if (uValue > kNumberLimit)
        {
            bOverflow = true;
            uValue = kNumberLimit;
        }
    }
    pszCursor = pszAt;
    std::uint32_t uResult = static_cast<std::uint32_t>(uValue);
    // "-5" becomes 0xFFFFFFFB, which the cast below turns into -5; an overflowed number ignores
    // its sign.
    if (!bOverflow && bNegative)
        uResult = 0u - uResult;
    return static_cast<int>(uResult);
}

int CInstrumentDefFile::ParseEntry(const char*& pszCursor, DefNameEntry& entry)
{
    if (!ParseKeyNumber(pszCursor, entry.m_nFirst, kNumberSeparator) ||
        !ParseKeyNumber(pszCursor, entry.m_nSecond, kNameStart))
        return 0;
    CopyName(pszCursor, entry);
    return 1;
}

int CInstrumentDefFile::ParseKeyNumber(const char*& pszCursor, int& nNumber, char cSeparator)
{
    if (pszCursor == nullptr)
        return 0;
    nNumber = ReadNumber(pszCursor);
    // The sign test refuses the end of a line, an overflow and unsigned values from 0x80000000 up,
    // since all of them arrive as negative ints.
    return nNumber >= 0 && Expect(pszCursor, cSeparator) ? 1 : 0;
}

void CInstrumentDefFile::CopyName(const char*& pszCursor, DefNameEntry& entry)
{
    // The cursor must not be null here; both callers come only after ParseKeyNumber succeeded,
    // which guarantees it. A ';' before the name empties it, while one inside it is kept.
    SkipBlanks(pszCursor);
    int nLength = 0;
    while (nLength < kNameLength && *pszCursor != '\0' && *pszCursor != '\r' && *pszCursor != '\n')
        entry.m_szName[nLength++] = *pszCursor++;
    entry.m_szName[nLength] = '\0';
}
