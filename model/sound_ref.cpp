#include "model/sound_ref.h"

#include "model/bank_format.h"

#include <cstddef>

namespace
{

constexpr int kDrumBank = tavrel::format::kDrumBank;
constexpr int kBankA = 0;
constexpr int kBankB = 1;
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
        if (bBelowFirst || (ref.m_nBank >= range.nFirstBank && ref.m_nBank < range.nFirstBank + nBanks))
            return CodeOf(ref.m_nNumber, range.nFirst / kBankSize + ref.m_nBank - range.nFirstBank);
    }
    return kNoCode;
}

// Program codes, layout 164.
constexpr CodeRange kProgram164AB = {0, 127, kBankA};
constexpr CodeRange kProgram164CD = {256, 383, kBankC};
constexpr CodeRange kProgram164E = {512, 575, kBankE};
constexpr CodeRange kProgram164FG = {768, 895, kBankF};
constexpr CodeRange kProgram164Drums = {1024, 1063, kDrumBank};
static_assert(kProgram164Drums.nLast - kProgram164Drums.nFirst + 1 == tavrel::format::kMostDrumKits);
constexpr CodeRange kProgram164Codes[] = {kProgram164AB, kProgram164CD, kProgram164E, kProgram164FG,
                                          kProgram164Drums};

// Program codes, layout 131.
constexpr CodeRange kProgram131AB = {0, 127, kBankA};
constexpr CodeRange kProgram131CD = {256, 383, kBankC};
constexpr CodeRange kProgram131Drums = {512, 519, kDrumBank};
constexpr int kProgram131HighestBank = kBankD;
constexpr CodeRange kProgram131Codes[] = {kProgram131AB, kProgram131CD, kProgram131Drums};

// Head codes.
constexpr CodeRange kHead164AB = {0, 127, kBankA};
constexpr CodeRange kHead164C = {256, 303, kBankC};
constexpr CodeRange kHead131A = {0, 47, kBankA};
constexpr CodeRange kHead131C = {48, 95, kBankC};
constexpr CodeRange kHead164Codes[] = {kHead164AB, kHead164C};
constexpr CodeRange kHead131Codes[] = {kHead131A, kHead131C};
// Head codes of bank C cover its first numbers only.
constexpr int kHeadBankCNumbers = kHead164C.nLast - kHead164C.nFirst + 1;
static_assert(kHead131C.nLast - kHead131C.nFirst + 1 == kHeadBankCNumbers);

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
    if (m_nBank == kBankA || m_nBank == kBankB)
        return CodeOf(m_nNumber, m_nBank);
    if (m_nBank == kBankC && m_nNumber >= 0 && m_nNumber < kHeadBankCNumbers)
        return kHead164C.nFirst + m_nNumber;
    return kNoCode;
}

int CHeadRef164::FromHeadCode(int nCode)
{
    return SetFromRanges(*this, nCode, kHead164Codes);
}

int CHeadRef131::ToHeadCode()
{
    if (m_nBank == kBankA)
        return m_nNumber;
    if (m_nBank == kBankC && m_nNumber >= 0 && m_nNumber < kHeadBankCNumbers)
        return kHead131C.nFirst + m_nNumber;
    return kNoCode;
}

int CHeadRef131::FromHeadCode(int nCode)
{
    return SetFromRanges(*this, nCode, kHead131Codes);
}
