// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/cli/cli_runner.h"
#include "tests/support/bank_builder.h"
#include "tests/support/bank_oracle.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace tavrel::test
{

using Json = nlohmann::json;

// Where the fields of a record lie, per layout, as the tests write and check them.
struct LayoutMap
{
    int nLayout;
    int nNameWidth;
    int nHeadAt;
    int nOneBasedAt;
    int nRawAt;
    int nTempoAt;
    int nDrumMapsAt;
    int nKickAt;
    int nSnareAt;
    int nTracksAt;
    // A byte that no operation interprets.
    int nUninterpretedAt;
    // Program code of drum kit Dr2 and of C11.
    int nDr2Code;
    int nC11Code;
};

inline const LayoutMap& MapOf(int nLayout)
{
    // Byte 16 lies between the name and the drum maps in both layouts.
    const auto Of = [](const oracle::RecordMap& map) {
        return LayoutMap{map.nLayout,
                         map.nNameWidth,
                         map.nHeadCodeAt,
                         map.nOneBasedAt,
                         map.nRawAt,
                         map.nTempoAt,
                         map.nDrumMapsAt,
                         map.nKickAt,
                         map.nSnareAt,
                         map.nTrackBlocksAt,
                         16,
                         oracle::ProgramCode(map.nLayout, oracle::kDrumBank, 1),
                         oracle::ProgramCode(map.nLayout, 2, 0)};
    };
    static const LayoutMap k164 = Of(oracle::kRecord164);
    static const LayoutMap k131 = Of(oracle::kRecord131);
    return nLayout == 164 ? k164 : k131;
}

inline void PutU16(BankBuilder& bank, int nRecord, int nAt, int nValue)
{
    bank.RecordByte(nRecord, nAt, static_cast<unsigned char>(nValue & 0xFF));
    bank.RecordByte(nRecord, nAt + 1, static_cast<unsigned char>((nValue >> 8) & 0xFF));
}

// Four records:
//  0 "Alpha": head A12, one-based byte 5, raw byte 200, tempo 120, drum maps 1 2 3 8, kick 4,
//    snare 2; track 0 plays Dr2; track 2 plays C11 with byte 2 77, byte 3 9, pair byte 0x3A,
//    signed byte -16 and flag byte 0x05 (track flag set). Layout 131: KBD2 mode 1 (track 7).
//  1 "Café Bar" (Latin-1): head code 0xFFFF (unset); track 1 plays A12.
//  2 a name that fills the field exactly: "ABCDEFGHIJKLMNOP" cut to the width.
//  3 "alpha 2".
// Every other byte is zero, so the other tracks play A11.
inline BankBuilder SampleBank(int nLayout)
{
    const LayoutMap& map = MapOf(nLayout);
    BankBuilder bank(nLayout);
    bank.AddRecord("Alpha")
        .AddRecord("Caf\xE9 Bar")
        .AddRecord("ABCDEFGHIJKLMNOP")
        .AddRecord("alpha 2");
    PutU16(bank, 0, map.nHeadAt, 1);
    bank.RecordByte(0, map.nOneBasedAt, 4)
        .RecordByte(0, map.nRawAt, 200)
        .RecordByte(0, map.nTempoAt, 90);
    for (int v = 0; v < oracle::kVariationCount; ++v)
        bank.RecordByte(0, map.nDrumMapsAt + v, static_cast<unsigned char>(v == 3 ? 7 : v));
    bank.RecordByte(0, map.nKickAt, 3).RecordByte(0, map.nSnareAt, 1);
    PutU16(bank, 0, map.nTracksAt, map.nDr2Code);
    const int nTrack2 = map.nTracksAt + 2 * oracle::kTrackBlockSize;
    PutU16(bank, 0, nTrack2, map.nC11Code);
    bank.RecordByte(0, nTrack2 + 2, 77)
        .RecordByte(0, nTrack2 + 3, 9)
        .RecordByte(0, nTrack2 + 4, 0x3A);
    bank.RecordByte(0, nTrack2 + 5, 0xF0).RecordByte(0, nTrack2 + 6, 0x05);
    if (nLayout == 131)
        bank.RecordByte(0, oracle::kRecord131.nKbd2ModeAt, 1);
    PutU16(bank, 1, map.nHeadAt, 0xFFFF);
    PutU16(bank, 1, map.nTracksAt + oracle::kTrackBlockSize, 1);
    return bank;
}

// Offset of record nRecord in a bank built with the default header (a record is as many bytes
// long as its layout number).
inline std::size_t RecordAt(int nLayout, int nRecord)
{
    return static_cast<std::size_t>(oracle::kBankHeaderSize) +
           static_cast<std::size_t>(nRecord) *
               static_cast<std::size_t>(oracle::RecordMapOf(nLayout).nSize);
}

// The bytes that changed, as offset and new value; both files must be as long.
inline std::map<std::size_t, unsigned char> ChangedBytes(const Bytes& before, const Bytes& after)
{
    std::map<std::size_t, unsigned char> changed;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            changed[i] = after[i];
    return changed;
}

// Parses the output of a --json run; a parse failure fails the test through the null result.
inline Json ParseJson(const std::string& strText)
{
    return Json::parse(strText, nullptr, false);
}

} // namespace tavrel::test
