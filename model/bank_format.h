// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The facts of the arrangement bank format that code outside the record and bank-file classes
// needs: the two record layouts, their sizes and name widths, the counts of tracks, drum
// variations and drum maps, the bank numbers of sound references and their text form.
//
// A layout is named two ways. The registry's GetLayout gives a layout code (kLayout164,
// kLayout131, kLayoutNone); people, files and the command line name a layout by its record
// size, the layout number (164 or 131). LayoutNumber and LayoutCode convert between the two.

// Record layout families, as GetLayout reports them.
constexpr int kLayoutNone = 0;
constexpr int kLayout131 = 1;
constexpr int kLayout164 = 2;

namespace tavrel::format
{

// Record sizes in bytes; each is also the number the layout is known by.
inline constexpr int kRecordSize164 = 164;
inline constexpr int kRecordSize131 = 131;

// Name field widths in characters. A name stored at full width has no NUL in the record.
inline constexpr int kNameWidth164 = 16;
inline constexpr int kNameWidth131 = 10;
// The buffer GetName fills: room for the name of either layout and its NUL.
inline constexpr int kNameBufferSize = 20;
static_assert(kNameBufferSize > kNameWidth164 && kNameBufferSize > kNameWidth131);

// The bank header in front of the records.
inline constexpr int kBankHeaderSize = 32;
// Where each layout's bank header keeps the file offset of record 0 (32 bits, little-endian)
// and the record count: layout 164 in one unsigned byte, so at most 255 records; layout 131 in
// 32 signed bits holding ten times the count.
inline constexpr int kDataOffsetAt164 = 16;
inline constexpr int kCountAt164 = 23;
inline constexpr int kMostRecords164 = 255;
inline constexpr int kDataOffsetAt131 = 24;
inline constexpr int kCountAt131 = 20;
inline constexpr int kCountScale131 = 10;
inline constexpr int kMostRecords131 = 0x7FFFFFFF / kCountScale131;

// The most records a bank of the layout number can count: 255, 214748364, or 0.
constexpr int MostRecords(int nLayoutNumber)
{
    return nLayoutNumber == kRecordSize164   ? kMostRecords164
           : nLayoutNumber == kRecordSize131 ? kMostRecords131
                                             : 0;
}

// Track indices are 0 to kTrackCount - 1. Layout 164 has all nine; layout 131 has eight at a
// time, track 7 or track 8 by its KBD2 mode byte.
inline constexpr int kTrackCount = 9;
// Drum variations 1 to kVariationCount, each with a drum map 1 to kDrumMapCount.
inline constexpr int kVariationCount = 4;
inline constexpr int kDrumMapCount = 8;

// The range of values one field accepts, both ends included. Every program checks its input
// against these; the record's setters refuse anything outside them.
struct ValueRange
{
    int nFirst;
    int nLast;
    constexpr bool Holds(int nValue) const { return nValue >= nFirst && nValue <= nLast; }
};

// The tempo, stored as its value minus 30.
inline constexpr ValueRange kTempoRange{30, 240};
// Drum variations and the drum map of each, stored as value minus 1.
inline constexpr ValueRange kVariationRange{1, kVariationCount};
inline constexpr ValueRange kDrumMapRange{1, kDrumMapCount};
// Kick and snare designations A to D, stored as value minus 1.
inline constexpr int kDesignationCount = 4;
inline constexpr ValueRange kDesignationRange{1, kDesignationCount};
// Each of the two values of a pair code; a nibble read from the file may hold more.
inline constexpr ValueRange kPairValueRange{0, 10};
// Track bytes 2 and 3 (raw), byte 5 (signed) and the track flag.
inline constexpr ValueRange kTrackByteRange{0, 255};
inline constexpr ValueRange kSignedTrackByteRange{-128, 127};
inline constexpr ValueRange kTrackFlagRange{0, 1};

// Sound references: letter banks A (0) to G (6) of 64 numbers each, and the drum kits' bank.
inline constexpr int kLetterBankCount = 7;
inline constexpr int kNumbersPerBank = 64;
inline constexpr int kDrumBank = 128;
// Drum kits 0 to kMostDrumKits - 1 have a program code in some layout (layout 164 has the most).
inline constexpr int kMostDrumKits = 40;
// The text form writes a number as two digits 1 to 8: group (number / 8) and place in it.
inline constexpr int kNumbersPerGroup = 8;
// Longest text form ("Dr58", "G88") and its NUL.
inline constexpr int kSoundRefTextSize = 5;

// The layout number of a layout code: 164, 131, or 0 for kLayoutNone and unknown codes.
constexpr int LayoutNumber(int nLayoutCode)
{
    return nLayoutCode == kLayout164   ? kRecordSize164
           : nLayoutCode == kLayout131 ? kRecordSize131
                                       : 0;
}

// The layout code of a layout number: kLayout164, kLayout131, or kLayoutNone for any other.
constexpr int LayoutCode(int nLayoutNumber)
{
    return nLayoutNumber == kRecordSize164   ? kLayout164
           : nLayoutNumber == kRecordSize131 ? kLayout131
                                             : kLayoutNone;
}

// Name field width of a layout number (16 or 10), or 0 for any other number.
constexpr int NameWidth(int nLayoutNumber)
{
    return nLayoutNumber == kRecordSize164   ? kNameWidth164
           : nLayoutNumber == kRecordSize131 ? kNameWidth131
                                             : 0;
}

// Writes the text form of bank and number ("A11", "G88", "Dr1", "Dr58") with its NUL into
// pszText, which holds kSoundRefTextSize characters. A drum kit below 8 has one digit. Values
// outside the banks are written as the arithmetic gives them, unchecked.
void WriteSoundRefText(int nBank, int nNumber, char* pszText);

} // namespace tavrel::format
