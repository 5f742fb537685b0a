// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/sound_ref.h"

#include "model/bank_format.h"

#include <cstddef>

namespace
{

constexpr int kDrumBank = tavrel::format::kDrumBank;
constexpr int kBankA = 0;
constexpr int kBankC = 2;
constexpr int kBankD = 3;
constexpr int kBankE = 4;
constexpr int kBankF = 5;
constexpr int kUnset = -1;
constexpr int kNoCode = -1;
constexpr int kBankSize = tavrel::format::kNumbersPerBank;
constexpr int kDigitsPerGroup = tavrel::format::kNumbersPerGroup;

// A range of codes [nFirst, nLast] that holds consecutive banks of 64 from nFirstBank on.
struct CodeRange
{
    int nFirst;
    int nLast;
    int nFirstBank;
    // A code is given only to the numbers the range holds; otherwise any number is added to the
    // bank's first code, unbounded.
    bool bNumbersBounded;
};

int IsDigit(char c)
{
    return c >= '0' && c <= '9' ? 1 : 0;
}

int IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0;
}

// A digit of the text form: the digit 1 is value 0.
int DigitValue(char c)
{
    return c - '1';
}

// nNumber + 64 x nBankOffset with the wrap-around of 32-bit arithmetic: the number is not
// bounded in the direction to the code.
int CodeOf(int nNumber, int nBankOffset)
{
    return static_cast<int>(static_cast<unsigned>(nNumber) +
                            static_cast<unsigned>(kBankSize) * static_cast<unsigned>(nBankOffset));
}

int InRange(int nCode, const CodeRange& range)
{
    return nCode >= range.nFirst && nCode <= range.nLast ? 1 : 0;
}

// Sets bank and number from the range of ranges that holds nCode; 0 when none does.
template <std::size_t TCount>
int SetFromRanges(CSoundRef& ref, int nCode, const CodeRange (&ranges)[TCount])
{
    for (const CodeRange& range : ranges)
    {
        if (InRange(nCode, range))
        {
            ref.m_nBank = range.nFirstBank + (nCode - range.nFirst) / kBankSize;
            ref.m_nNumber = (nCode - range.nFirst) % kBankSize;
            return 1;
        }
    }
    return 0;
}

// The code of ref's bank and number in the range that holds the bank, the number unbounded; a
// bank below the first range's counts as one of it (so an unset reference gives -65). kNoCode
// when no range holds the bank.
template <std::size_t TCount>
int CodeFromRanges(const CSoundRef& ref, const CodeRange (&ranges)[TCount])
{
    for (std::size_t i = 0; i < TCount; ++i)
    {
        const CodeRange& range = ranges[i];
        // A range of fewer than 64 codes still holds one bank.
        const int nBanks = (range.nLast - range.nFirst + kBankSize) / kBankSize;
        const bool bBelowFirst = i == 0 && ref.m_nBank < range.nFirstBank;
        if (bBelowFirst ||
            (ref.m_nBank >= range.nFirstBank && ref.m_nBank < range.nFirstBank + nBanks))
            return CodeOf(ref.m_nNumber, range.nFirst / kBankSize + ref.m_nBank - range.nFirstBank);
    }
    return kNoCode;
}

// Program codes, layout 164.
constexpr CodeRange kProgram164AB = {0, 127, kBankA, false};
constexpr CodeRange kProgram164CD = {256, 383, kBankC, false};
constexpr CodeRange kProgram164E = {512, 575, kBankE, false};
constexpr CodeRange kProgram164FG = {768, 895, kBankF, false};
constexpr CodeRange kProgram164Drums = {1024, 1063, kDrumBank, false};
static_assert(kProgram164Drums.nLast - kProgram164Drums.nFirst + 1 ==
              tavrel::format::kMostDrumKits);
constexpr CodeRange kProgram164Codes[] = {kProgram164AB, kProgram164CD, kProgram164E, kProgram164FG,
                                          kProgram164Drums};

// Program codes, layout 131.
constexpr CodeRange kProgram131AB = {0, 127, kBankA, false};
constexpr CodeRange kProgram131CD = {256, 383, kBankC, false};
constexpr CodeRange kProgram131Drums = {512, 519, kDrumBank, false};
constexpr int kProgram131HighestBank = kBankD;
constexpr CodeRange kProgram131Codes[] = {kProgram131AB, kProgram131CD, kProgram131Drums};

// Head codes.
constexpr CodeRange kHead164AB = {0, 127, kBankA, false};
constexpr CodeRange kHead164C = {256, 303, kBankC, true};
constexpr CodeRange kHead131A = {0, 47, kBankA, false};
constexpr CodeRange kHead131C = {48, 95, kBankC, true};
constexpr CodeRange kHead164Codes[] = {kHead164AB, kHead164C};
constexpr CodeRange kHead131Codes[] = {kHead131A, kHead131C};

// The head code of ref's bank and number in the range that holds the bank; kNoCode when no range
// holds it, or the range is bounded and does not hold the number.
template <std::size_t TCount>
int HeadCodeFromRanges(const CSoundRef& ref, const CodeRange (&ranges)[TCount])
{
    for (const CodeRange& range : ranges)
    {
        const int nBanks = (range.nLast - range.nFirst + kBankSize) / kBankSize;
        if (ref.m_nBank < range.nFirstBank || ref.m_nBank >= range.nFirstBank + nBanks)
            continue;
        if (range.bNumbersBounded &&
            (ref.m_nNumber < 0 || ref.m_nNumber > range.nLast - range.nFirst))
            return kNoCode;
        return static_cast<int>(
            static_cast<unsigned>(range.nFirst) +
            static_cast<unsigned>(CodeOf(ref.m_nNumber, ref.m_nBank - range.nFirstBank)));
    }
    return kNoCode;
}

} // namespace

CSoundRef::CSoundRef(const char* pszText, const char* pszDefFile)
    : m_nBank(kUnset), m_nNumber(kUnset), m_pszDefFile(pszDefFile)
{
    CSoundRef::Parse(pszText);
}

void CSoundRef::Parse(const char* pszText)
{
    m_nBank = kUnset;
    m_nNumber = kUnset;
    if (pszText == nullptr)
        return;
    if (pszText[0] == 'D' && pszText[1] == 'r')
    {
        m_nBank = kDrumBank;
        const char* pszAt = pszText + 2;
        if (IsDigit(*pszAt))
        {
            m_nNumber = DigitValue(*pszAt);
            ++pszAt;
        }
        if (IsDigit(*pszAt))
            m_nNumber = m_nNumber * kDigitsPerGroup + DigitValue(*pszAt);
        return;
    }
    if (!IsLetter(pszText[0]))
        return;
    m_nBank = pszText[0] - 'A';
    if (!IsDigit(pszText[1]) || !IsDigit(pszText[2]))
        return;
    m_nNumber = DigitValue(pszText[1]) * kDigitsPerGroup + DigitValue(pszText[2]);
}

int CSoundRef::Differs(const CSoundRef& other)
{
    if (m_nNumber != other.m_nNumber)
        return 1;
    return m_nBank != other.m_nBank ? 1 : 0;
}

int CSoundRef::ToCode()
{
    return kNoCode;
}

int CSoundRef::FromCode(int)
{
    return 0;
}

int CProgramRef164::ToCode()
{
    return CodeFromRanges(*this, kProgram164Codes);
}

int CProgramRef164::FromCode(int nCode)
{
    return SetFromRanges(*this, nCode, kProgram164Codes);
}

int CProgramRef131::ToCode()
{
    return CodeFromRanges(*this, kProgram131Codes);
}

int CProgramRef131::FromCode(int nCode)
{
    if (nCode < 0)
        return 0;
    if (SetFromRanges(*this, nCode, kProgram131Codes))
        return 1;
    // Codes between and above the ranges read as banks C and D.
    const int nBank = nCode / kBankSize;
    m_nBank = nBank < kProgram131HighestBank ? nBank : kProgram131HighestBank;
    m_nNumber = nCode % kBankSize;
    return 1;
}

int CHeadRef164::ToHeadCode()
{
    return HeadCodeFromRanges(*this, kHead164Codes);
}

int CHeadRef164::FromHeadCode(int nCode)
{
    return SetFromRanges(*this, nCode, kHead164Codes);
}

int CHeadRef131::ToHeadCode()
{
    return HeadCodeFromRanges(*this, kHead131Codes);
}

int CHeadRef131::FromHeadCode(int nCode)
{
    return SetFromRanges(*this, nCode, kHead131Codes);
}
