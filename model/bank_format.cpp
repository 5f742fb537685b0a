// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/bank_format.h"

namespace tavrel::format
{

namespace
{

// A digit of the text form: value 0 is the digit 1.
char Digit(int nValue)
{
    // Added as unsigned, so a value outside 0 to 7 gives some other character, not a signed
    // overflow.
    return static_cast<char>(
        static_cast<unsigned char>(static_cast<unsigned>('1') + static_cast<unsigned>(nValue)));
}

} // namespace

// Bank 6, number 63 gives G, then 63 / 8 = 7 as 8 and 63 % 8 = 7 as 8: "G88". Drum kit 39 gives 4
// as 5 and 7 as 8: "Dr58".
void WriteSoundRefText(int nBank, int nNumber, char* pszText)
{
    int nAt = 0;
    if (nBank == kDrumBank)
    {
        pszText[nAt++] = 'D';
        pszText[nAt++] = 'r';
        if (nNumber >= kNumbersPerGroup)
            pszText[nAt++] = Digit(nNumber / kNumbersPerGroup);
    }
    else
    {
        pszText[nAt++] = static_cast<char>(
            static_cast<unsigned char>(static_cast<unsigned>('A') + static_cast<unsigned>(nBank)));
        pszText[nAt++] = Digit(nNumber / kNumbersPerGroup);
    }
    pszText[nAt++] = Digit(nNumber % kNumbersPerGroup);
    pszText[nAt] = '\0';
}

} // namespace tavrel::format
