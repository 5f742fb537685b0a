// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/pair_code.h"

#include "model/bank_format.h"

namespace
{

// Converts a pair of small values between text, two members and a packed integer code. Parse fills
// the members from text, and the layout classes pack and unpack them through the shared ToCodeIn
// and FromCodeIn. The layouts differ only in the NibbleOrder they pass, which names the member for
// each nibble.
constexpr signed char kDefaultValue = 10;
constexpr int kLowestValue = tavrel::format::kPairValueRange.nFirst;
constexpr int kHighestValue = tavrel::format::kPairValueRange.nLast;
constexpr int kNoCode = -1;
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0Fu;
constexpr unsigned kByteMask = 0xFFu;

int IsValue(signed char cValue)
{
    return cValue >= kLowestValue && cValue <= kHighestValue ? 1 : 0;
}

int Pack(signed char cHigh, signed char cLow)
{
    if (!IsValue(cHigh) || !IsValue(cLow))
        return kNoCode;
    // Both values were checked above, so a bad one gives -1 instead of spilling into the other
    // nibble. High 3 and low 5 give 3 * 16 + 5 = 53.
    return (cHigh << kNibbleBits) + cLow;
}

signed char LowNibble(int nCode)
{
    return static_cast<signed char>(static_cast<unsigned>(nCode) & kNibbleMask);
}

// The code shifted right by 4, kept to 8 bits.
signed char HighPart(int nCode)
{
    // Going through unsigned makes the shift well defined for negative codes. Bits above the
    // second nibble survive: 0x135 gives 0x13, or 19.
    const unsigned uByte = (static_cast<unsigned>(nCode) >> kNibbleBits) & kByteMask;
    return static_cast<signed char>(static_cast<unsigned char>(uByte));
}

// Which value a layout keeps in which nibble of the stored byte.
struct NibbleOrder
{
    signed char CPairCode::*pLow;
    signed char CPairCode::*pHigh;
};

// Layout 164: C value low, D value high. Layout 131: the other way round.
constexpr NibbleOrder kNibbles164 = {&CPairCode::m_cCValue, &CPairCode::m_cDValue};
constexpr NibbleOrder kNibbles131 = {&CPairCode::m_cDValue, &CPairCode::m_cCValue};

int ToCodeIn(CPairCode& pair, const NibbleOrder& order)
{
    return Pack(pair.*order.pHigh, pair.*order.pLow);
}

int FromCodeIn(CPairCode& pair, const NibbleOrder& order, int nCode)
{
    // Values are stored without a range check; one out of range is refused only when Pack meets
    // it.
    pair.*order.pLow = LowNibble(nCode);
    pair.*order.pHigh = HighPart(nCode);
    return 1;
}

} // namespace

CPairCode::CPairCode() : m_cCValue(kDefaultValue), m_cDValue(kDefaultValue) {}

void CPairCode::Parse(const char* pszText)
{
    if (pszText == nullptr)
        return;
    const char* pszAt = pszText;
    while (*pszAt != '\0')
    {
        // "C3DP" sets C to 3 and D to the highest value. In "CD5" the D is consumed as C's
        // character, so neither value changes.
        signed char* pcValue = nullptr;
        if (*pszAt == 'C')
            pcValue = &m_cCValue;
        else if (*pszAt == 'D')
            pcValue = &m_cDValue;
        ++pszAt;
        if (pcValue == nullptr)
            continue;
        // The character after the letter is passed over whatever it is.
        if (*pszAt == 'P')
            *pcValue = kHighestValue;
        else if (*pszAt >= '0' && *pszAt <= '9')
            *pcValue = static_cast<signed char>(*pszAt - '0');
        // A letter that ends the text must not move the cursor past the NUL.
        if (*pszAt != '\0')
            ++pszAt;
    }
}

int CPairCode::ToCode()
{
    return 0;
}

int CPairCode::FromCode(int)
{
    return 0;
}

int CPairCode164::ToCode()
{
    return ToCodeIn(*this, kNibbles164);
}

int CPairCode164::FromCode(int nCode)
{
    return FromCodeIn(*this, kNibbles164, nCode);
}

int CPairCode131::ToCode()
{
    return ToCodeIn(*this, kNibbles131);
}

int CPairCode131::FromCode(int nCode)
{
    return FromCodeIn(*this, kNibbles131, nCode);
}
