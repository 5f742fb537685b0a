// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The test side's one statement of where KORG files and arrangement banks keep their fields,
// written from the file formats and not from the model's code, so that it can judge the model.
// BankBuilder, the oracle, the fuzz targets, the integrity checks and the tests read their
// offsets, widths and counts from here.

#include <vector>

namespace tavrel::test::oracle
{

// The 16-byte KORG header that starts every KORG data file.
inline constexpr int kKorgHeaderSize = 16;
inline constexpr char kKorgMagic[] = "KORG";
inline constexpr int kMagicSize = 4;
inline constexpr int kModelCodeAt = 4;
inline constexpr int kFileTypeAt = 6;
inline constexpr int kSubTypeAt = 7;
inline constexpr unsigned char kBankFileType = 3;
inline constexpr unsigned char kModelCode164 = 'I';
inline constexpr unsigned char kModelCode131 = '9';

// The bank header in front of the records; it begins with the KORG header.
inline constexpr int kBankHeaderSize = 32;

// Where a layout's bank header keeps the data offset (32 bits) and the count. The count is
// one byte (nCountWidth 1) or a 32-bit value holding nCountFactor times the count.
struct BankHeaderMap
{
    int nLayout;
    int nDataOffsetAt;
    int nCountAt;
    int nCountWidth;
    int nCountFactor;
};

inline constexpr BankHeaderMap kBankHeader164{164, 16, 23, 1, 1};
inline constexpr BankHeaderMap kBankHeader131{131, 24, 20, 4, 10};

inline const BankHeaderMap& BankHeaderMapOf(int nLayout)
{
    return nLayout == 131 ? kBankHeader131 : kBankHeader164;
}

// The bank header bytes of the layout that neither the registry nor the bank file reads, in
// ascending order.
inline std::vector<int> UnreadHeaderBytes(int nLayout)
{
    const BankHeaderMap& map = BankHeaderMapOf(nLayout);
    std::vector<int> unread;
    for (int nAt = 0; nAt < kBankHeaderSize; ++nAt)
    {
        const bool bKorg =
            nAt < kMagicSize || nAt == kModelCodeAt || nAt == kFileTypeAt || nAt == kSubTypeAt;
        const bool bOffset = nAt >= map.nDataOffsetAt && nAt < map.nDataOffsetAt + 4;
        const bool bCount = nAt >= map.nCountAt && nAt < map.nCountAt + map.nCountWidth;
        if (!bKorg && !bOffset && !bCount)
            unread.push_back(nAt);
    }
    return unread;
}

// Where a record layout keeps its fields; -1 for a field the layout lacks.
struct RecordMap
{
    int nLayout;
    int nSize;
    int nNameWidth;
    int nHeadCodeAt;
    int nOneBasedAt;
    int nRawAt;
    int nTempoAt;
    int nKbd2ModeAt;
    int nDrumMapsAt;
    int nKickAt;
    int nSnareAt;
    int nTrackBlocksAt;
};

inline constexpr RecordMap kRecord164{164, 164, 16, 17, 19, 20, 21, -1, 29, 33, 34, 39};
inline constexpr RecordMap kRecord131{131, 131, 10, 10, 12, 13, 14, 15, 22, 26, 27, 34};

inline const RecordMap& RecordMapOf(int nLayout)
{
    return nLayout == 131 ? kRecord131 : kRecord164;
}

// A buffer that holds the name of either layout and its NUL, as GetName is given.
inline constexpr int kNameBufferSize = 20;

// Tracks 0 to 8, each an 8-byte block (layout 131 has track 7 or 8, in block 7); drum
// variations 1 to 4 with maps 1 to 8.
inline constexpr int kTrackCount = 9;
inline constexpr int kTrackBlockSize = 8;
inline constexpr int kVariationCount = 4;
inline constexpr int kDrumMapCount = 8;

// Number of track blocks a record of the layout holds.
inline int TrackBlocksOf(int nLayout)
{
    return nLayout == 131 ? 8 : 9;
}

// Sound references: letter banks of 64 numbers, written as two digits 1 to 8 (group of eight and
// place in it), and the drum kits' bank.
inline constexpr int kNumbersPerBank = 64;
inline constexpr int kNumbersPerGroup = 8;
inline constexpr int kDrumBank = 128;

} // namespace tavrel::test::oracle
