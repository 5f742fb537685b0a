// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/sound_names.h"

#include "model/bank_format.h"
#include "model/instrument_def_file.h"
#include "model/sound_ref.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The spellings and the trailing blanks of the entries are the keyboards' own.
// clang-format off
const char* const g_soundNamesAB[] = {
    "A11:Piano",
    "A12:BritePiano ",
    "A13:HammerPno",
    "A14:HonkeyTonk",
    "A15:New Tines",
    "A16:Digi Piano ",
    "A17:Harpsicord",
    "A18:Clav",
    "A21:Celesta ",
    "A22:Glocken ",
    "A23:Music Box",
    "A24:Vibes",
    "A25:Marimba ",
    "A26:Xylophon",
    "A27:Tubular",
    "A28:Santur",
    "A31:Full Organ ",
    "A32:Perc Organ ",
    "A33:BX-3 Organ ",
    "A34:ChurchPipe ",
    "A35:Positive ",
    "A36:Musette ",
    "A37:Harmonica ",
    "A38:Tango ",
    "A41:ClassicGtr ",
    "A42:A.Guitar ",
    "A43:JazzGuitar ",
    "A44:Clean Gtr ",
    "A45:MuteGuitar ",
    "A46:Over Drive ",
    "A47:DistGuitar ",
    "A48:RockMonics ",
    "A51:Jazz Bass ",
    "A52:Deep Bass ",
    "A53:Pick Bass ",
    "A54:Fretiess ",
    "A55:SlapBass 1 ",
    "A56:SiapBass 2 ",
    "A57:SynthBassl ",
    "A58:SynthBass2 ",
    "A61:Violin ",
    "A62:Viola ",
    "A63:Cello ",
    "A64:ContraBass ",
    "A65:TremoloStr ",
    "A66:Pizzicato ",
    "A67:Harp ",
    "A68:Timpani ",
    "A71:Marcato ",
    "A72:SlowString ",
    "A73:Analog Pad ",
    "A74:String Pad ",
    "A75:Choir ",
    "A76:Doo Voice ",
    "A77:Voices ",
    "A78:Orch Hit ",
    "A81:Trumpet",
    "A82:Trombone 1 ",
    "A83:Tuba ",
    "A84:Muted Trpt ",
    "A85:FrenchHorn ",
    "A86:Brass ",
    "A87:SynBrass 1 ",
    "A88:SynBrass 2 ",
    "B11:SopranoSax",
    "B12:Alto Sax",
    "B13:Tenor Sax ",
    "B14:Bari Sax",
    "B15:Sweet Oboe",
    "B16:EnglishHrn ",
    "B17:BasoonOboe",
    "B18:Clarinet",
    "B21:Piccolo",
    "B22:Flute",
    "B23:Recorder",
    "B24:Pan Flute",
    "B25:Bottle ",
    "B26:Shakuhachi ",
    "B27:Whistle",
    "B28:Ocarina",
    "B31:SquareWave ",
    "B32:Saw Wave ",
    "B33:SynCaliope ",
    "B34:Syn Chiff ",
    "B35:Charang ",
    "B36:AirChorus ",
    "B37:Rezzo4ths ",
    "B38:Bass&Lead ",
    "B41:Fantasia ",
    "B42:Warm Pad ",
    "B43:Poly Pad ",
    "B44:Ghost Pad ",
    "B45:BowedG)as ",
    "B46:Metal Pad ",
    "B47:Halo Pad ",
    "B48:Sweep",
    "B51:Ice Rain",
    "B52:SoundTrack",
    "B53:Crystal",
    "B54:Atmosphere",
    "B55:Brightness",
    "B56:Goblin",
    "B57:Echo Drop",
    "B58:Star Theme",
    "B61:Sitar",
    "B62:Banjo",
    "B63:Shamisen",
    "B64:Koto",
    "B65:Kalimba",
    "B66:Scotland",
    "B67:Fiddle",
    "B68:Shanai",
    "B71:Metal Seil",
    "B72:Agogo",
    "B73:SteelDrums",
    "B74:Woodblock",
    "B75:Taiko",
    "B76:Tom",
    "B77:Synth Tom",
    "B78:Rev Cymbal",
    "B81:Fret Noise",
    "B82:NoiseChiff",
    "B83:Seashore",
    "B84:Birds",
    "B85:Telephone",
    "B86:Helicopter",
    "B87:Stadium!!",
    "B88:Gunshot",
    nullptr,
};

const char* const g_soundNamesCDr[] = {
    "C11:MIDI Piano",
    "C12:Pad Piano",
    "C13:Fresh Air",
    "C14:Piano&Str",
    "C15:Hard Tines",
    "C16:DigiPiano2",
    "C17:Whirly",
    "C18:HousePiano",
    "C21:60's Organ",
    "C22:Gospel Org",
    "C23:HamNCheese",
    "C24:Perc&Rotor",
    "C25:Akordeon 1",
    "C26:Akordeon 2",
    "C27:Hackbrett ",
    "C28:Mando Trem ",
    "C31:L&R A.Gtrs ",
    "C32:ElectricAc ",
    "C33:PedaiSteel ",
    "C34:Harmonics ",
    "C35:HollowBody ",
    "C36:PickedMute ",
    "C37:Funky Gtr ",
    "C38:Clean Funk ",
    "C41:Strummers ",
    "C42:E. Guitars ",
    "C43:L&R E.Gtrs ",
    "C44:Dirty Funk ",
    "C45:DirtyMutes ",
    "C46:DistoMutes ",
    "C47:StereoDist ",
    "C48:PowerChord ",
    "C51:WoodBass ",
    "C52:DiscoBass ",
    "C53:Funk Bass ",
    "C54:PickBass 2 ",
    "C55:Bass/Mute ",
    "C56:Gtr/Bass ",
    "C57:SlapBass 3 ",
    "C58:Deep Slap ",
    "C61:StringOct ",
    "C62:Analog Pad ",
    "C63:i3 Strings ",
    "C64:AirVoxDbl ",
    "C65:Airways ",
    "C66:The Voices ",
    "C67:BeilPad ",
    "C68:SynPad ",
    "C71:FluteClar ",
    "C72:Clarn Ens ",
    "C73:PerkySaxes ",
    "C74:Mute Ens. ",
    "C75:BriteBones ",
    "C76:Trumpets!! ",
    "C77:Tromb Ens ",
    "C78:Brass Band ",
    "C81:Euro Bass ",
    "C82:House Bass ",
    "C83:Rap Bass ",
    "C84:TubaShod ",
    "C85:SynBrass 3 ",
    "C86:Comp Thing ",
    "C87:Lead Stab ",
    "C88:Metal Clav ",
    "Dr1:GM Kit",
    "Dr2:Power Kit",
    "Dr3:Analog Kit",
    "Dr4:Jazz Kit",
    "Dr5:Brush Kit",
    "Dr6:Perc Kit",
    nullptr,
};
// clang-format on

char g_soundNameBuffer[kSoundNameBufferSize];
char g_defLineBuffer[kSoundNameBufferSize];

const char* const g_defFileKeywords[kDefFileKeywordCount] = {
    "[MIDI]", "[MIDI-INIT]", "[COMPAT-", "[COMPATOSC-", "[KEYBOARD]", "[BANK]", "DRUM", "NAME",
};

const char* const g_defFileNames[kDefFileNameCount] = {
    "model_i.def",
    "model_m.def",
    "model_9.def",
    "model_h.def",
};

namespace
{

constexpr unsigned kByteMask = 0xFFu;
constexpr int kByteBits = 8;
const char kNameSeparator = ':';

// The first entry of a null-ended table whose key, before the colon, is pszText: entry by
// entry.
const char* ScanForEntry(const char* const* ppszTable, const char* pszText)
{
    const std::size_t nLength = std::strlen(pszText);
    for (; *ppszTable != nullptr; ++ppszTable)
    {
        const char* pszEntry = *ppszTable;
        // Equal first nLength characters prove that the entry is at least that long, so reading
        // pszEntry[nLength] stays inside it, at worst on its NUL. The separator test rejects a
        // mere prefix: "A1" agrees with "A11:Piano" for two characters, but the next one is '1'.
        if (std::strncmp(pszEntry, pszText, nLength) == 0 && pszEntry[nLength] == kNameSeparator)
            return pszEntry;
    }
    return nullptr;
}

// A key of up to seven characters, none of them the separator, as one number (its length in
// the low byte), for the index below.
constexpr std::size_t kMostPackedKey = 7;
// Shifts the characters in from the first to the last, then the length: "A11" becomes 0x41313103.
// Seven characters take 56 bits and the length the last 8, so a longer key would push its first
// characters out of the number. An empty key packs to 0.
std::uint64_t PackKey(const char* pszKey, std::size_t nLength)
{
    std::uint64_t nPacked = 0;
    // The cast to unsigned char matters where char is signed: a character above 127 would
    // otherwise be sign-extended and overwrite the bits of the characters before it.
    for (std::size_t i = 0; i < nLength; ++i)
        nPacked = (nPacked << kByteBits) | static_cast<unsigned char>(pszKey[i]);
    return (nPacked << kByteBits) | nLength;
}

// The entries of a table sorted by their keys, built once: a lookup is a binary search where
// ScanForEntry compares with every entry before the match, and it gives what ScanForEntry
// gives. When every entry holds the separator once, after a key of at most kMostPackedKey
// characters, an entry matches a text exactly when its key is the text (the first such entry
// is kept), and a text holding the separator matches none (the entry would hold it twice). A
// table that is not so is scanned.
class EntryIndex
{
public:
    // Keeps pointers into the table instead of copies, so the table and its strings must outlive
    // the index.
    explicit EntryIndex(const char* const* ppszTable) : m_ppszTable(ppszTable)
    {
        for (const char* const* ppszEntry = ppszTable; *ppszEntry != nullptr; ++ppszEntry)
        {
            const char* pszColon = std::strchr(*ppszEntry, kNameSeparator);
            const auto nKeyLength =
                pszColon == nullptr ? 0 : static_cast<std::size_t>(pszColon - *ppszEntry);
            // One entry that breaks the rules gives up the index for the whole table. The entries
            // pushed before it stay in m_entries unsorted, which does no harm because Find tests
            // m_bComplete before it touches them.
            if (pszColon == nullptr || std::strchr(pszColon + 1, kNameSeparator) != nullptr ||
                nKeyLength > kMostPackedKey)
            {
                m_bComplete = false;
                return;
            }
            m_entries.push_back({PackKey(*ppszEntry, nKeyLength), *ppszEntry});
        }
        // The sort has to be stable: entries with equal keys stay in table order, so the binary
        // search lands on the one the scan would meet first. The order is that of the packed
        // numbers, and lower_bound in Find must compare in the same way.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.nKey < b.nKey; });
    }

    // Gives the table's own pointer, not a copy, or null when no key equals the text. pszText must
    // not be null, since both paths take its length.
    const char* Find(const char* pszText) const
    {
        if (!m_bComplete)
            return ScanForEntry(m_ppszTable, pszText);
        // No key is longer (an entry's name, looked up in the other table, is).
        const std::size_t nLength = std::strlen(pszText);
        // This test must come before PackKey, which has room for seven characters only: a longer
        // text could lose its front and pack to the number of another key. "A11:Piano", with nine
        // characters, ends here.
        if (nLength > kMostPackedKey || std::memchr(pszText, kNameSeparator, nLength) != nullptr)
            return nullptr;
        const std::uint64_t nKey = PackKey(pszText, nLength);
        const auto pEntry = std::lower_bound(
            m_entries.begin(), m_entries.end(), nKey,
            [](const Entry& entry, std::uint64_t nSought) { return entry.nKey < nSought; });
        // lower_bound gives the first entry whose key is not below the sought one. That may be the
        // end, or the next larger key when the text is not in the table, so both cases are ruled
        // out before the entry is used.
        if (pEntry == m_entries.end() || pEntry->nKey != nKey)
            return nullptr;
        return pEntry->pszEntry;
    }

private:
    struct Entry
    {
        std::uint64_t nKey;
        const char* pszEntry;
    };
    // Kept for the fallback scan; not owned.
    const char* const* m_ppszTable;
    std::vector<Entry> m_entries;
    bool m_bComplete = true;
};

const char* FindEntry(const char* const* ppszTable, const char* pszText)
{
    // Both indexes are built on the first call, whichever table it asks for, and kept until the
    // program ends. Initialization of function-local statics is thread-safe in C++, and the later
    // lookups only read them.
    static const EntryIndex s_indexAB(g_soundNamesAB);
    static const EntryIndex s_indexCDr(g_soundNamesCDr);
    // The table is recognized by its address, not by its content. Any table other than the two
    // built-in ones still gets a right answer, through the scan.
    if (ppszTable == g_soundNamesAB)
        return s_indexAB.Find(pszText);
    if (ppszTable == g_soundNamesCDr)
        return s_indexCDr.Find(pszText);
    return ScanForEntry(ppszTable, pszText);
}

} // namespace

const char* CSoundRef::GetSoundName()
{
    // The text form goes into the shared buffer first because it serves twice: as the key for the
    // table lookup and, when neither the table nor the definition file has a name, as the result.
    tavrel::format::WriteSoundRefText(m_nBank, m_nNumber, g_soundNameBuffer);
    if (const char* pszEntry = FindEntry(g_soundNamesAB, g_soundNameBuffer))
        return pszEntry;

    CInstrumentDefFile defFile(m_pszDefFile);
    // ToCode is virtual, so the derived class decides which code is looked up. For a
    // CProgramRef164, C21 (bank 2, number 8) has code 264, which splits into 1 and 8. The cast to
    // unsigned keeps the shift well defined for the code -1, which splits into 255 and 255.
    const unsigned uCode = static_cast<unsigned>(ToCode());
    const int nFirst = static_cast<int>((uCode >> kByteBits) & kByteMask);
    const int nSecond = static_cast<int>(uCode & kByteMask);
    if (const char* pszName = defFile.LookupName(nFirst, nSecond))
    {
        // The name lies in the line buffer that every definition file reader shares, so it is
        // copied out before another read can replace it. The copy overwrites the text form, which
        // is no longer needed once a name is found.
        std::strncpy(g_soundNameBuffer, pszName, kSoundNameBufferSize - 1);
        // strncpy writes no NUL when the name fills all the characters it may copy, so the last
        // place is set by hand.
        g_soundNameBuffer[kSoundNameBufferSize - 1] = '\0';
    }
    return g_soundNameBuffer;
}

const char* CProgramRef131::GetSoundName()
{
    // The qualified call runs the base lookup without dispatching back to this method. Its ToCode
    // call is still virtual and uses the layout 131 codes, so a name from the definition file
    // comes before the built-in one for bank C and the drum kits.
    const char* pszText = CSoundRef::GetSoundName();
    // A bare text form can match here: "C11" gives "C11:MIDI Piano", while "Dr7" has no entry and
    // comes back as it is. pszText may be the shared buffer itself, which is fine because
    // FindEntry only reads it.
    if (const char* pszEntry = FindEntry(g_soundNamesCDr, pszText))
        return pszEntry;
    return pszText;
}
