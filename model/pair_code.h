// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A pair code: a C value and a D value (0 to 10 meaningful, written C0 to C9 and CP for 10),
// packed into one byte as two nibbles. Plain values like the sound references: no destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CPairCode
{
public:
    signed char m_cCValue;
    signed char m_cDValue;

    // Both values 10.
    CPairCode();

    // Walks the text: "C" then "P" sets the C value to 10, "C" then a digit sets it to that
    // digit; the character after the "C" is passed over whatever it was. "D" does the same for
    // the D value; every other character is passed over. Values the text does not set keep
    // what they had; a null or empty text changes nothing.
    virtual void Parse(const char* pszText);
    // The stored byte, or -1. The base has no code space: 0.
    virtual int ToCode();
    // Sets both values from a stored byte and gives 1. The base fails: 0, nothing changed.
    virtual int FromCode(int nCode);
};

// Layout 164: C value in the low nibble, D value in the high one.
class CPairCode164 : public CPairCode
{
public:
    // D x 16 + C (0 to 170) when both values are 0 to 10, else -1.
    int ToCode() override;
    // C = low nibble, D = nCode shifted right by 4 (8 bits). Checks nothing: always 1.
    int FromCode(int nCode) override;
};

// Layout 131: C value in the high nibble, D value in the low one.
class CPairCode131 : public CPairCode
{
public:
    // C x 16 + D (0 to 170) when both values are 0 to 10, else -1.
    int ToCode() override;
    // D = low nibble, C = nCode shifted right by 4 (8 bits). Checks nothing: always 1.
    int FromCode(int nCode) override;
};

#pragma GCC diagnostic pop
