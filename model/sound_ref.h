// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sound references: a bank and a number, written A11 to G88 or Dr1 to Dr58, and their codes in
// the fields of an arrangement record. References are plain values, copied member by member and
// never deleted through a base pointer, so the family declares no destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CSoundRef
{
public:
    // Bank letter minus 'A' (A = 0 to G = 6), 128 for drum kits, -1 when unset.
    int m_nBank;
    // 0-based position in the bank: A11 is 0, A18 is 7, A21 is 8, A88 is 63; -1 when unset.
    int m_nNumber;
    // Instrument definition file that GetSoundName reads, or null. Not owned, never copied as
    // text, never compared.
    const char* m_pszDefFile;

    // Stores the path, then parses pszText (null leaves the reference unset).
    CSoundRef(const char* pszText = nullptr, const char* pszDefFile = nullptr);

    // Reads a text form into bank and number. Both start at -1; a null text, or one that does
    // not begin with a letter, leaves them so. "Dr" followed by up to two digits is a drum kit
    // (bank 128; "Dr" alone leaves number -1); otherwise the letter gives the bank (small
    // letters too, 32 to 57) and two digits d1 d2 give (d1 - 1) x 8 + (d2 - 1), unchecked, so
    // the digit 0 counts as -1 and 9 as 8; without two digits the number stays -1. Anything
    // after the digits is ignored.
    virtual void Parse(const char* pszText);
    // 1 when number or bank differ from other's, else 0; path and class play no part.
    virtual int Differs(const CSoundRef& other);
    // Display text: the entry of the built-in bank A/B table ("A11:Piano"), else the name the
    // definition file gives for this reference's code, else the text form ("C11", "Dr21").
    // Never null. The text is a table entry (valid for the process's life) or the process-wide
    // g_soundNameBuffer (valid until the next GetSoundName of any reference).
    virtual const char* GetSoundName();
    // Stored code of bank and number, or -1 without one. The base has no code space: -1.
    virtual int ToCode();
    // Sets bank and number from a stored code and gives 1; 0 leaves bank, number and path as
    // they were. The base has no code space: always 0.
    virtual int FromCode(int nCode);
};

// Program code of a track, layout 164: A, B at 0 to 127, C, D at 256 to 383, E at 512 to 575,
// F, G at 768 to 895, drum kits 0 to 39 at 1024 to 1063. ToCode does not bound the number, and
// banks of 1 and below count as A/B (so an unset reference gives -65).
class CProgramRef164 : public CSoundRef
{
public:
    int ToCode() override;
    int FromCode(int nCode) override;
};

// Program code of a track, layout 131: A, B at 0 to 127, C, D at 256 to 383, drum kits 0 to 7
// at 512 to 519; other banks have no code. FromCode fails only for negative codes: every code
// outside those ranges reads as bank code / 64, at most 3 (D), number code mod 64.
class CProgramRef131 : public CSoundRef
{
public:
    // As CSoundRef's, then, when that found nothing better than the text form or a file name,
    // the built-in bank C and drum kit table ("C11:MIDI Piano", "Dr1:GM Kit").
    const char* GetSoundName() override;
    int ToCode() override;
    int FromCode(int nCode) override;
};

// Head code, layout 164: A, B at 0 to 127 (number unchecked), C11 to C68 (numbers 0 to 47) at
// 256 to 303. ToCode and FromCode are the base's (no code).
class CHeadRef164 : public CSoundRef
{
public:
    // The head code, or -1 for another bank or a bank C number outside 0 to 47.
    virtual int ToHeadCode();
    // 1 after setting bank and number from a head code; 0, with nothing changed, for a negative
    // code, 128 to 255, or 304 and above.
    virtual int FromHeadCode(int nCode);
};

// Head code, layout 131: A at 0 to 47 (number unchecked on the way in), C11 to C68 at 48 to 95.
class CHeadRef131 : public CSoundRef
{
public:
    // The head code, or -1 for another bank (B included) or a bank C number outside 0 to 47.
    virtual int ToHeadCode();
    // 1 for 0 to 95; 0, with nothing changed, for any other code.
    virtual int FromHeadCode(int nCode);
};

#pragma GCC diagnostic pop
