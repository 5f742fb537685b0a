// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the two synthetic demo banks shipped in examples/: demo164.arr (64 arrangements,
// layout 164) and demo131.arr (40 arrangements, layout 131). Every byte comes from this
// program, so anyone can make the files again:  make_demo_banks OUTPUT_FOLDER

#include "tests/support/bank_builder.h"

#include <cstdio>
#include <string>

namespace
{

// Record i takes name i. There are 64 names, so a bank made here can have 64 records at most; the
// bank of 40 uses the first 40.
const char* const kStyles[] = {
    "Pop Ballad",   "Rock Shuffle", "Bossa Nova",  "Slow Waltz",   "Swing Jazz",  "Funk Groove",
    "Country Pick", "Disco Fever",  "Tango Nuevo", "Reggae Beach", "Latin Salsa", "Big Band",
    "Blues Walk",   "Gospel Choir", "March Brass", "Polka Party",  "Samba Carni", "Soul Train",
    "Techno Pulse", "Hip Hop Loop", "Cha Cha",     "Rumba Rosa",   "Mambo King",  "Jive Time",
    "Twist Again",  "Boogie Woog",  "Ragtime Rag", "Dixieland",    "Bebop Fast",  "Cool Jazz",
    "Fusion Drive", "Ska Upbeat",   "Merengue",    "Cumbia Sol",   "Flamenco",    "Bolero",
    "Beguine",      "Foxtrot",      "Quickstep",   "Viennese W",   "Paso Doble",  "Calypso",
    "Zydeco",       "Bluegrass",    "Hard Rock",   "Soft Rock",    "Power Pop",   "New Wave",
    "House Club",   "Trance Lift",  "Ambient Pad", "Acid Jazz",    "Motown Soul", "Rhythm&Blues",
    "Pop Rock 8",   "Pop Rock 16",  "Unplugged",   "Piano Bar",    "Lounge Easy", "Movie Theme",
    "Xmas Bells",   "Kids Song",    "Organ Hymn",  "Finale & Co",
};

constexpr int kTrackCount164 = 9;
constexpr int kTrackCount131 = 8;

// Fills the fields the model interprets with plausible values that vary from record to record.
void FillRecord(tavrel::test::BankBuilder& bank, int nRecord, int nLayout)
{
    // Any layout but 164 gets the offsets of layout 131.
    const bool b164 = nLayout == 164;
    const int nHeadAt = b164 ? 17 : 10;
    const int nTempoAt = b164 ? 21 : 14;
    const int nDrumAt = b164 ? 29 : 22;
    const int nKickAt = b164 ? 33 : 26;
    const int nTracksAt = b164 ? 39 : 34;
    const int nTracks = b164 ? kTrackCount164 : kTrackCount131;

    // Head reference: a sound of bank A or B.
    const int nHead = (nRecord * 5) % 128;
    // Steps of 5 wrapped at 128 keep the value in one byte: record 26 gives 130 % 128 = 2.
    bank.RecordByte(nRecord, nHeadAt, static_cast<unsigned char>(nHead));
    bank.RecordByte(nRecord, nTempoAt, static_cast<unsigned char>((60 + nRecord * 3) % 180));
    // Four neighbouring bytes, each one step ahead of the last: record 6 gets 6, 7, 0, 1.
    for (int v = 0; v < 4; ++v)
        bank.RecordByte(nRecord, nDrumAt + v, static_cast<unsigned char>((nRecord + v) % 8));
    bank.RecordByte(nRecord, nKickAt, static_cast<unsigned char>(nRecord % 4));
    // The first byte changes with every record and this one with every fourth, so the pair repeats
    // only after 16 records; record 5 gets 1 and 1.
    bank.RecordByte(nRecord, nKickAt + 1, static_cast<unsigned char>((nRecord / 4) % 4));
    if (!b164)
        bank.RecordByte(nRecord, 15, static_cast<unsigned char>(nRecord % 3 == 0 ? 1 : 0));

    // A track takes 8 bytes, of which bytes 3 and 7 are not set here. The last byte written is 39
    // + 64 + 6 = 109 in layout 164 and 34 + 56 + 6 = 96 in layout 131.
    for (int t = 0; t < nTracks; ++t)
    {
        const int nAt = nTracksAt + 8 * t;
        // Track 0 plays a drum kit, the others programs of banks A and B.
        const int nKitBase = b164 ? 1024 : 512;
        const int nKits = b164 ? 40 : 8;
        // The program is stored in two bytes, low byte first: record 5 of layout 164 has kit 1024
        // + 5 = 0x0405, stored as 05 04. The other tracks stay below 128, so their high byte is 0.
        const int nProgram = t == 0 ? nKitBase + nRecord % nKits : (nRecord * 7 + t * 9) % 128;
        bank.RecordByte(nRecord, nAt, static_cast<unsigned char>(nProgram & 0xFF));
        bank.RecordByte(nRecord, nAt + 1, static_cast<unsigned char>(nProgram >> 8));
        // Falls by 5 a track, from 100 on track 0 to 60 on track 8, so it stays positive.
        bank.RecordByte(nRecord, nAt + 2, static_cast<unsigned char>(100 - t * 5));
        bank.RecordByte(nRecord, nAt + 4, static_cast<unsigned char>(b164 ? 0xAA : 0xAA));
        // A signed value from -64 on track 0 to 64 on track 8, stored in two's complement: -64
        // becomes 0xC0.
        bank.RecordByte(nRecord, nAt + 5, static_cast<unsigned char>((t * 16 - 64) & 0xFF));
        bank.RecordByte(nRecord, nAt + 6, static_cast<unsigned char>(t % 2 ? 4 : 0));
    }
}

// Builds the whole bank in memory and writes it in one go; false when WriteFile reports failure.
// nCount must not exceed the number of names in kStyles.
bool MakeBank(const std::string& strPath, int nLayout, int nCount)
{
    tavrel::test::BankBuilder bank(nLayout);
    const std::size_t nWidth = static_cast<std::size_t>(bank.NameWidth());
    for (int i = 0; i < nCount; ++i)
    {
        // The name is cut to the width the layout allows. The record has to be added before
        // FillRecord sets bytes in it under the same number.
        bank.AddRecord(std::string(kStyles[i]).substr(0, nWidth));
        FillRecord(bank, i, nLayout);
    }
    return tavrel::test::WriteFile(strPath, bank.Build());
}

} // namespace

// Exit status 0 when both banks were written, 1 when a write failed, 2 for wrong usage. After a
// failure of the first bank the second is not tried.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_demo_banks OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string strFolder = argv[1];
    if (!MakeBank(strFolder + "/demo164.arr", 164, 64) ||
        !MakeBank(strFolder + "/demo131.arr", 131, 40))
    {
        std::perror(strFolder.c_str());
        return 1;
    }
    return 0;
}
