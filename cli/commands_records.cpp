// SPDX-License-Identifier: GPL-3.0-or-later
// show, uses, diff and export: every field of records.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/record_stream.h"
#include "cli/subcommand.h"
#include "model/arrangement_record.h"
#include "model/sound_ref.h"
#include "words/latin1.h"
#include "words/record_values.h"
#include "words/record_words.h"
#include "words/text_escape.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

namespace tavrel::cli
{

namespace
{

// The comma goes in when some text has already been gathered, so the first field gets none: "head"
// and "track 2 (ACC1)" give "head, track 2 (ACC1)". An empty list gives an empty string.
std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string strText;
    for (const std::string& strField : fields)
        strText += (strText.empty() ? "" : ", ") + strField;
    return strText;
}

// Rows of the CSV export: the same columns for both layouts, so that banks of any layout make
// one table; a track a record does not have gives empty cells.
constexpr int kCsvTracks = tavrel::format::kTrackCount;

// c: the separator, ',' or ';'.
std::string CsvHeader(char c)
{
    // The twelve fixed names must stay in the order in which WriteCsvRow puts its cells. The four
    // drum map names are spelled out here while the row loops over kVariationCount, so a change to
    // that count needs a change here too.
    std::string strHeader =
        "file,index,name,tempo,head,head_sound,drum_map_1,drum_map_2,drum_map_3,drum_map_4,"
        "kick,snare";
    // With the twelve fixed names this makes 12 + 2 * kCsvTracks columns; the pair of track 0 is
    // track_0_program and track_0_sound.
    for (int t = 0; t < kCsvTracks; ++t)
        strHeader +=
            ",track_" + std::to_string(t) + "_program,track_" + std::to_string(t) + "_sound";
    // Replacing each comma of the finished text works because no column name holds one itself.
    // With ';' the header begins "file;index;name".
    std::replace(strHeader.begin(), strHeader.end(), ',', c);
    return strHeader;
}

// Whether a sound name holds the text looked for (both Latin-1).
bool NameHolds(const std::string& strSoundName, const std::string& strText, bool bIgnoreCase)
{
    // An empty text is found in any name, even an empty one, so a caller has to rule out sounds
    // that are not set before it asks.
    if (!bIgnoreCase)
        return strSoundName.find(strText) != std::string::npos;
    // The sound name is folded in a copy, but strText is taken as it comes: the caller must have
    // folded it already, as RunUses does once before it reads the banks. Text left unfolded could
    // miss names that differ from it in case alone.
    std::string strFolded = strSoundName;
    for (char& c : strFolded)
        c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
    return strFolded.find(strText) != std::string::npos;
}

// A hash of a record's bytes, eight at a time, for finding records that may be equal; equal
// hashes are always checked byte for byte.
std::uint64_t HashBytes(std::span<const unsigned char> bytes)
{
    // The multiplier must stay odd: multiplying by an odd number modulo 2^64 can be undone, so no
    // two values of the running hash fall together in that step. An even one would lose bits at
    // each word.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    // The length goes in first, so that the size takes part in the hash as well as the bytes.
    std::uint64_t nHash = bytes.size() * kMultiplier;
    std::size_t nAt = 0;
    for (; nAt + sizeof(std::uint64_t) <= bytes.size(); nAt += sizeof(std::uint64_t))
    {
        // The word is copied out rather than read through a cast pointer, since a record may start
        // at any address. Its value depends on the machine's byte order, so these hashes serve for
        // comparing within one run and not for storing.
        std::uint64_t nWord = 0;
        std::memcpy(&nWord, bytes.data() + nAt, sizeof nWord);
        nHash = (nHash ^ nWord) * kMultiplier;
        // A multiplication carries bits upward only; this shift brings high bits down again, so
        // that the next word also meets them in its low bits.
        nHash ^= nHash >> 29;
    }
    // The bytes that fill no whole word are mixed in one by one: 164 bytes give twenty words and
    // then four single bytes.
    for (; nAt < bytes.size(); ++nAt)
        nHash = (nHash ^ bytes[nAt]) * kMultiplier;
    return nHash ^ (nHash >> 32);
}

// Gives an owned copy. RecordBytes gives a view into the record object, and that view shows other
// bytes as soon as the object is filled with another record.
std::vector<unsigned char> BytesOf(CArrangementRecord& record)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    return {bytes.begin(), bytes.end()};
}

// Whether the head or a track's program of record names sound, read through the record's
// getters as ReadRecordValues reads them.
// head and ref: reference objects used again from record to record (the getters set the bank
// and number they are read for).
template <class TProgramRef>
bool NamesSoundAs(CArrangementRecord& record, const SoundRefValue& sound, CSoundRef& head,
                  TProgramRef& ref)
{
    // The head is tested first and ends the search when it matches, so the tracks are then not
    // read at all.
    record.GetHeadReference(head);
    if (head.m_nBank == sound.nBank && head.m_nNumber == sound.nNumber)
        return true;
    for (int t = 0; t < tavrel::format::kTrackCount; ++t)
    {
        // The order of these tests matters. ref is used again from track to track, so its bank and
        // number count only after GetTrackProgram has returned true for this track; tested
        // earlier, they could still be those of a track read before.
        if (record.GetTrackName(t) != nullptr && record.GetTrackProgram(t, ref) &&
            ref.m_nBank == sound.nBank && ref.m_nNumber == sound.nNumber)
            return true;
    }
    return false;
}

// Decimal text of the small numbers a record's fields hold (every field but the index lies in
// -128 to 999), from a table: up to three digits copied as one piece.
struct SmallDecimal
{
    // The digits stand left-aligned with zero bytes behind them, and there is no end mark: nLength
    // tells how many count. With the length the entry is four bytes, which PutNumber copies at
    // once.
    char acDigits[3];
    unsigned char nLength;
};
constexpr int kSmallDecimals = 1000;
constexpr std::array<SmallDecimal, kSmallDecimals> MakeSmallDecimals()
{
    // Worked out by the compiler, so nothing runs at start. For 507 the digits are 507 / 100 = 5,
    // 507 / 10 % 10 = 0 and 507 % 10 = 7, with length 3; 42 gives '4', '2', a zero byte and length
    // 2.
    std::array<SmallDecimal, kSmallDecimals> table{};
    for (int n = 0; n < kSmallDecimals; ++n)
    {
        SmallDecimal& entry = table[static_cast<std::size_t>(n)];
        if (n >= 100)
            entry = {{static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                      static_cast<char>('0' + n % 10)},
                     3};
        else if (n >= 10)
            entry = {{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0}, 2};
        else
            entry = {{static_cast<char>('0' + n), 0, 0}, 1};
    }
    return table;
}
constexpr std::array<SmallDecimal, kSmallDecimals> kSmallDecimalTable = MakeSmallDecimals();

// nValue in decimal at pOut, as WriteDecimal writes it; pOut has room for kMostDecimalBytes.
[[gnu::always_inline]] inline char* PutNumber(char* pOut, int nValue)
{
    // The table covers 0 to 999; 1000 and above go on to WriteDecimal.
    if (nValue >= 0 && nValue < kSmallDecimals)
    {
        const SmallDecimal& entry = kSmallDecimalTable[static_cast<std::size_t>(nValue)];
        // Copies all four bytes of the entry, its length byte included, and then steps on by the
        // digits alone. For 7 one byte counts and three stray bytes lie behind it, which the next
        // write covers. So the buffer must have room for those stray bytes even when the number
        // comes last.
        std::memcpy(pOut, &entry, sizeof entry);
        return pOut + entry.nLength;
    }
    // The lower bound is tested before the sign is turned, so -nValue below lies in 1 to 999 and
    // can neither overflow nor leave the table. -7 becomes '-' and then the entry of 7; -1000 goes
    // to WriteDecimal.
    if (nValue < 0 && nValue > -kSmallDecimals)
    {
        *pOut++ = '-';
        const SmallDecimal& entry = kSmallDecimalTable[static_cast<std::size_t>(-nValue)];
        std::memcpy(pOut, &entry, sizeof entry);
        return pOut + entry.nLength;
    }
    return WriteDecimal(pOut, nValue);
}

// A text known when the program is built, copied as one piece.
template <std::size_t TSize>
inline char* Put(char* pOut, const char (&acText)[TSize])
{
    // TSize counts the zero byte that ends a literal, so one less is copied. Since the size is
    // known to the compiler, the copy can become a few plain moves. A string literal picks this
    // overload and a std::string or string_view the one below.
    std::memcpy(pOut, acText, TSize - 1);
    return pOut + TSize - 1;
}

// For texts whose length is known only at run time. Like the overload above it checks no space:
// the caller has asked for enough with Room beforehand.
inline char* Put(char* pOut, std::string_view text)
{
    std::memcpy(pOut, text.data(), text.size());
    return pOut + text.size();
}

// What export --jsonl and --csv write of a record, straight from its stored fields
// (ReadStoredFields) into the output buffer: the text the record's values give in JSON Lines
// (JsonText of RecordJsonAt on one line) and in the CSV rows. What a sound field says (its
// reference, its name looked up once) is kept as text by stored code, and a track's start by
// track; both in one store, read sixteen bytes at a time.
class RecordLineWriter
{
public:
    // Only a reference to lookup is kept, so the NameLookup must outlive the writer. Names and the
    // separator go into the stored texts, so neither may change during the writer's life.
    RecordLineWriter(const NameLookup& lookup, char cSeparator)
        : m_lookup(lookup), m_cSeparator(cSeparator)
    {
    }

    // One line of export --jsonl; strFileJson is the bank's path as a JSON string.
    void WriteJsonLine(OutputBuffer& out, int nLayout, std::string_view strFileJson, int nIndex,
                       const unsigned char* pRecord, int nNameWidth)
    {
        // A record whose stored fields cannot be read gives no line; the function returns before
        // it has asked for any room.
        StoredFields fields;
        if (!ReadStoredFields(nLayout, pRecord, fields))
            return;
        Texts& texts = TextsOf(nLayout);
        // Every text is found (and made) before any is read: the store may move meanwhile.
        const Place head = texts.Sound(*this, Kind::kHeadJson, fields.nHeadCode);
        // Left at kNone for a track the record lacks. Both loops below skip such a track by the
        // same test on pszName, so an unset place is never used to read the store.
        Place aPrograms[tavrel::format::kTrackCount];
        Place aStarts[tavrel::format::kTrackCount];
        // An upper bound for the whole line, since nothing below checks for space. The 512 bytes
        // cover the fixed keys and numbers, the name is counted at its widest, and the loop adds
        // 160 bytes a track besides its two texts. Whoever adds a key or a number to the line must
        // see that these sums still hold.
        std::size_t nRoom = 512 + strFileJson.size() + head.nLength +
                            static_cast<std::size_t>(nNameWidth) * kMostBytesPerLatin1Byte +
                            kLatin1WriteSlack;
        for (int t = 0; t < tavrel::format::kTrackCount; ++t)
        {
            const StoredTrack& track = fields.aTracks[t];
            if (track.pszName == nullptr)
                continue;
            aPrograms[t] = texts.Sound(*this, Kind::kProgramJson, track.nProgramCode);
            aStarts[t] = texts.TrackStart(t, track.pszName);
            nRoom += 160 + aPrograms[t].nLength + aStarts[t].nLength;
        }
        const char* const pStore = texts.Store();

        // Asked for once for the whole line: from here to Commit the line is written through pAt
        // alone, and Commit tells the buffer where it ended.
        char* pAt = out.Room(nRoom);
        pAt = Put(pAt, "{\"file\":");
        pAt = Put(pAt, strFileJson);
        pAt = Put(pAt, ",\"index\":");
        pAt = m_index.Write(pAt, nIndex);
        pAt = Put(pAt, ",\"name\":");
        const StoredName name = ScanStoredName(pRecord, nNameWidth);
        // A plain name is put between quotes as it is, without escapes; other names go through
        // WriteLatin1JsonString, which makes the quotes itself.
        if (name.bPlain)
        {
            *pAt++ = '"';
            // Always copies 16 bytes, whatever the length, because a fixed size is quicker to
            // copy. Only nLength of them count: for "Swing" pAt moves on by 5 and the closing
            // quote covers the sixth byte. This needs a record of at least 16 bytes and a plain
            // name no longer than that.
            std::memcpy(pAt, pRecord, 16);
            pAt += name.nLength;
            *pAt++ = '"';
        }
        else
            pAt = WriteLatin1JsonString(
                pAt, std::string_view(reinterpret_cast<const char*>(pRecord), name.nLength));
        pAt = Put(pAt, ",\"head\":");
        // PutPadded copies in steps of sixteen bytes, so it may read past the text into the store
        // and write past it into the line; the padding of the store and the spare room of the line
        // allow for this.
        pAt = PutPadded(pAt, pStore + head.nAt, head.nLength);
        pAt = Put(pAt, ",\"one_based_byte\":");
        pAt = PutNumber(pAt, fields.nOneBasedByte);
        pAt = Put(pAt, ",\"raw_byte\":");
        pAt = PutNumber(pAt, fields.nRawByte);
        pAt = Put(pAt, ",\"tempo\":");
        pAt = PutNumber(pAt, fields.nTempo);
        pAt = Put(pAt, ",\"drum_maps\":[");
        for (int v = 0; v < tavrel::format::kVariationCount; ++v)
        {
            if (v > 0)
                *pAt++ = ',';
            pAt = PutNumber(pAt, fields.anDrumMaps[v]);
        }
        pAt = Put(pAt, "],\"kick\":");
        pAt = PutNumber(pAt, fields.nKick);
        pAt = Put(pAt, ",\"snare\":");
        pAt = PutNumber(pAt, fields.nSnare);
        pAt = Put(pAt, ",\"tracks\":[");
        // The comma cannot depend on t, because tracks are skipped: when track 0 is missing, track
        // 1 may be the first object of the list and must have no comma before it.
        bool bFirst = true;
        for (int t = 0; t < tavrel::format::kTrackCount; ++t)
        {
            const StoredTrack& track = fields.aTracks[t];
            if (track.pszName == nullptr)
                continue;
            if (!bFirst)
                *pAt++ = ',';
            bFirst = false;
            // The stored start opens the track's object and ends with "program":, so the program's
            // text must follow directly. The object stays open for the numbers and is closed by
            // the '}' at the end of the loop.
            pAt = PutPadded(pAt, pStore + aStarts[t].nAt, aStarts[t].nLength);
            pAt = PutPadded(pAt, pStore + aPrograms[t].nAt, aPrograms[t].nLength);
            pAt = Put(pAt, ",\"byte2\":");
            pAt = PutNumber(pAt, track.nByte2);
            pAt = Put(pAt, ",\"byte3\":");
            pAt = PutNumber(pAt, track.nByte3);
            pAt = Put(pAt, ",\"pair\":{\"c\":");
            pAt = PutNumber(pAt, track.nPairC);
            pAt = Put(pAt, ",\"d\":");
            pAt = PutNumber(pAt, track.nPairD);
            pAt = Put(pAt, "},\"signed_byte\":");
            pAt = PutNumber(pAt, track.nSignedByte);
            pAt = Put(pAt, ",\"flag\":");
            pAt = PutNumber(pAt, track.nFlag);
            *pAt++ = '}';
        }
        pAt = Put(pAt, "]}\n");
        out.Commit(pAt);
        out.LineDone();
    }

    // One row of export --csv; strPathField is the bank's path as a CSV field.
    void WriteCsvRow(OutputBuffer& out, int nLayout, std::string_view strPathField, int nIndex,
                     const unsigned char* pRecord, int nNameWidth)
    {
        // As in WriteJsonLine, a record whose fields cannot be read gives no row.
        StoredFields fields;
        if (!ReadStoredFields(nLayout, pRecord, fields))
            return;
        Texts& texts = TextsOf(nLayout);
        const char c = m_cSeparator;
        // The name's UTF-8 as a CSV field.
        const StoredName name = ScanStoredName(pRecord, nNameWidth);
        const std::string_view latin1(reinterpret_cast<const char*>(pRecord), name.nLength);
        // m_strField and m_strUtf8 are members so that their memory is used again from row to row;
        // they must be emptied here, because the functions below append.
        m_strField.clear();
        // The short way needs both tests: a plain name reads the same in Latin-1 and UTF-8, and
        // IsPlainCsvField then makes sure that AppendCsvField would have left it unchanged.
        if (name.bPlain && IsPlainCsvField(latin1))
            m_strField.assign(latin1);
        else
        {
            m_strUtf8.clear();
            AppendLatin1ToUtf8(m_strUtf8, latin1);
            AppendCsvField(m_strField, m_strUtf8);
        }
        const Place head = texts.Sound(*this, Kind::kHeadCsv, fields.nHeadCode);
        // The bound for the row: 256 bytes for the numbers, the separators and the empty cells,
        // and the length of each text. The 16 bytes added for each track leave space for what
        // PutPadded writes past a text.
        std::size_t nRoom = 256 + strPathField.size() + m_strField.size() + head.nLength;
        Place aPrograms[tavrel::format::kTrackCount];
        for (int t = 0; t < tavrel::format::kTrackCount; ++t)
        {
            if (fields.aTracks[t].pszName == nullptr)
                continue;
            aPrograms[t] = texts.Sound(*this, Kind::kProgramCsv, fields.aTracks[t].nProgramCode);
            nRoom += aPrograms[t].nLength + 16;
        }
        const char* const pStore = texts.Store();
        char* pAt = out.Room(nRoom);
        pAt = Put(pAt, strPathField);
        *pAt++ = c;
        pAt = m_index.Write(pAt, nIndex);
        *pAt++ = c;
        pAt = Put(pAt, m_strField);
        *pAt++ = c;
        pAt = PutNumber(pAt, fields.nTempo);
        // No separator is written before the head, because the stored text begins with it: with
        // ';' the text holds ";B88;" and then the name. The same goes for the tracks' programs
        // below.
        pAt = PutPadded(pAt, pStore + head.nAt, head.nLength);
        for (int v = 0; v < tavrel::format::kVariationCount; ++v)
        {
            *pAt++ = c;
            pAt = PutNumber(pAt, fields.anDrumMaps[v]);
        }
        *pAt++ = c;
        pAt = PutNumber(pAt, fields.nKick);
        *pAt++ = c;
        pAt = PutNumber(pAt, fields.nSnare);
        // The CSV has a column pair for every track number, empty for a track the record lacks.
        for (int t = 0; t < kCsvTracks; ++t)
        {
            if (fields.aTracks[t].pszName == nullptr)
            {
                *pAt++ = c;
                *pAt++ = c;
                continue;
            }
            pAt = PutPadded(pAt, pStore + aPrograms[t].nAt, aPrograms[t].nLength);
        }
        *pAt++ = '\n';
        out.Commit(pAt);
        out.LineDone();
    }

private:
    // The values are indexes into Texts::m_places, so they must run from 0 without gaps and kKinds
    // must be their count.
    enum class Kind
    {
        kHeadJson,
        kProgramJson,
        kHeadCsv,
        kProgramCsv,
    };
    static constexpr int kKinds = 4;
    // Marks a place not filled yet. Offsets have 32 bits, so a store has to stay below this value.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Where a text lies in the store.
    struct Place
    {
        // An offset rather than a pointer: the store is a string that may move when it grows, and
        // an offset stays right all the same.
        std::uint32_t nAt = kNone;
        std::uint32_t nLength = 0;
    };
    // The texts of one layout: each sound field's by kind and stored code (a head code is
    // stored signed, and kept by its 16 bits), each track's start by track.
    class Texts
    {
    public:
        // Each layout needs its own Texts, because a stored code is turned into a bank and number
        // by the rules of its layout, and the slots below hold nothing that tells layouts apart.
        explicit Texts(int nLayout) : m_nLayout(nLayout) {}
        [[gnu::always_inline]] Place Sound(RecordLineWriter& writer, Kind eKind, int nCode)
        {
            std::vector<Place>& places = m_places[static_cast<std::size_t>(eKind)];
            // The low 16 bits make the slot, so that a negative head code can index the vector: -2
            // becomes 0xFFFE, slot 65534. The code itself goes on to NewSound with its sign, as
            // HeadOfCode needs it.
            const auto nSlot = static_cast<std::size_t>(static_cast<unsigned>(nCode) & 0xFFFFu);
            // The usual case once a sound has been met: one look into the vector, with no decoding
            // or name search. The vector is empty until its kind is first asked for.
            if (!places.empty() && places[nSlot].nAt != kNone)
                return places[nSlot];
            return NewSound(writer, eKind, nCode);
        }
        Place TrackStart(int nTrack, const char* pszName)
        {
            // The slot depends on the track number alone, so pszName counts only at the first call
            // for a track. This holds as long as a track has the same name in all records of a
            // layout.
            Place& place = m_trackStarts[static_cast<std::size_t>(nTrack)];
            if (place.nAt == kNone)
                place = Add(TrackStartText(nTrack, pszName));
            return place;
        }
        // Valid until the next text is added; 16 bytes may be read beyond each text.
        const char* Store() const { return m_strStore.data(); }

    private:
        Place NewSound(RecordLineWriter& writer, Kind eKind, int nCode)
        {
            std::vector<Place>& places = m_places[static_cast<std::size_t>(eKind)];
            // One slot for each 16-bit code, made at the first use of the kind. At 8 bytes a Place
            // that is 512 KiB, and an export uses two of the four kinds, one for heads and one for
            // programs.
            if (places.empty())
                places.resize(std::size_t{1} << 16);
            Place& place = places[static_cast<std::size_t>(static_cast<unsigned>(nCode) & 0xFFFFu)];
            // The text is made even when the sound is not set or has no name, so the slot is
            // filled in any case and the same code is never looked up twice.
            place = Add(writer.SoundText(m_nLayout, eKind, nCode));
            return place;
        }
        Place Add(const std::string& strText)
        {
            // The store always ends in 16 bytes that belong to no text.
            if (!m_strStore.empty())
                m_strStore.resize(m_strStore.size() - kPadding);
            const Place place{static_cast<std::uint32_t>(m_strStore.size()),
                              static_cast<std::uint32_t>(strText.size())};
            m_strStore += strText;
            m_strStore.append(kPadding, '\0');
            return place;
        }
        // Must be at least 15: a read in steps of sixteen goes furthest past a text when just one
        // byte of it is left for the last step.
        static constexpr std::size_t kPadding = 16;
        int m_nLayout;
        std::array<std::vector<Place>, kKinds> m_places;
        std::array<Place, tavrel::format::kTrackCount> m_trackStarts{};
        std::string m_strStore;
    };

    Texts& TextsOf(int nLayout)
    {
        // Any layout other than kRecordSize164 gets the second set. Each set is made when a bank
        // first needs it and then kept, so later banks of that layout find their texts ready.
        std::unique_ptr<Texts>& pTexts =
            nLayout == tavrel::format::kRecordSize164 ? m_pTexts164 : m_pTexts131;
        if (!pTexts)
            pTexts = std::make_unique<Texts>(nLayout);
        return *pTexts;
    }

    // The text of a sound field's stored code: its reference and name, as ReadRecordValues
    // reads them, as a JSON object (what WriteRecordJsonLine wrote) or as two CSV cells each
    // after the separator.
    std::string SoundText(int nLayout, Kind eKind, int nCode) const
    {
        // The head and the programs differ twice: in how the code is decoded, and in that a
        // definition file names program sounds only, which is why nullptr goes to the lookup for a
        // head.
        const bool bHead = eKind == Kind::kHeadJson || eKind == Kind::kHeadCsv;
        SoundRefValue ref;
        if (bHead)
            HeadOfCode(nLayout, nCode, ref.nBank, ref.nNumber);
        else
            ProgramOfCode(nLayout, nCode, ref.nBank, ref.nNumber);
        // Without names, or for a sound that is not set, strName stays empty: a CSV gets an empty
        // cell and the JSON object of a set sound gets "name":"".
        if (m_lookup.bNames && ref.IsSet())
            ref.strName =
                LookUpSoundName(nLayout, bHead ? SoundField::kHead : SoundField::kProgram,
                                ref.nBank, ref.nNumber, bHead ? nullptr : m_lookup.pszDefFile);
        std::string strText;
        if (eKind == Kind::kHeadCsv || eKind == Kind::kProgramCsv)
        {
            // Both cells bring their separator with them, so the row writer can copy the text as
            // one piece. The name is turned into UTF-8 first and then quoted where it needs it.
            strText += m_cSeparator;
            strText += ref.Text();
            strText += m_cSeparator;
            AppendCsvField(strText, Latin1ToUtf8(ref.strName));
            return strText;
        }
        // A sound that is not set is an object with two nulls, not a missing member, so each
        // record has the same keys.
        if (!ref.IsSet())
            return "{\"ref\":null,\"name\":null}";
        strText += "{\"ref\":";
        AppendJsonString(strText, ref.Text());
        strText += ",\"name\":";
        AppendLatin1JsonString(strText, ref.strName);
        strText += '}';
        return strText;
    }

    // Whether printable ASCII text is a CSV field as it is: it holds no separator of either
    // kind and starts no formula (the text AppendCsvField then gives).
    static bool IsPlainCsvField(std::string_view text)
    {
        // A cell that begins with one of these signs may be taken for a formula by a spreadsheet,
        // so "-Ballad" goes the long way through AppendCsvField. An empty name passes both tests
        // and is plain.
        if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
            return false;
        // Both separators are tested whichever one is in use, so "Slow;Fast" is not plain in a
        // comma table either. The loop runs to the end without a jump out, which suits short
        // names.
        bool bSeparator = false;
        for (const char c : text)
            bSeparator = bSeparator || c == ',' || c == ';';
        return !bSeparator;
    }

    static void AppendLatin1JsonString(std::string& strOut, std::string_view latin1)
    {
        // WriteLatin1JsonString writes through a bare pointer, so the string is first made as long
        // as the text could become: what it held, two quotes, each byte at its widest, and the
        // slack the writer may touch. Then it is cut back to the end the writer returns.
        const std::size_t nSize = strOut.size();
        strOut.resize(nSize + 2 + latin1.size() * kMostBytesPerLatin1Byte + kLatin1WriteSlack);
        char* const pEnd = WriteLatin1JsonString(strOut.data() + nSize, latin1);
        strOut.resize(static_cast<std::size_t>(pEnd - strOut.data()));
    }

    // {"track":T,"name":NAME,"program":
    static std::string TrackStartText(int nTrack, const char* pszName)
    {
        std::string strStart = "{\"track\":" + std::to_string(nTrack) + ",\"name\":";
        AppendLatin1JsonString(strStart, pszName);
        strStart += ",\"program\":";
        return strStart;
    }

    const NameLookup& m_lookup;
    char m_cSeparator;
    DecimalCounter m_index;
    std::unique_ptr<Texts> m_pTexts164;
    std::unique_ptr<Texts> m_pTexts131;
    std::string m_strUtf8;
    std::string m_strField;
};

} // namespace

// Turns the text of the command line into a bank and number. Text that is no reference throws a
// usage error with no file named, so the caller needs a handler for CliError.
SoundRefValue ParseSoundReference(const std::string& strText)
{
    SoundRefValue value;
    if (!ParseSoundRefText(strText, value))
        throw CliError{kStatusUsage,
                       {},
                       "\"" + strText +
                           "\" is not a sound reference: write A11 to G88, or Dr1 to Dr58"};
    return value;
}

// The definition file is checked before the bank is opened, so trouble with it is reported first.
// The JSON and the text form are made from the same RecordValues and so show the same fields. An
// error ends in the returned status, not in an exception.
int RunShow(const std::string& strBank, int nIndex, bool bJson, const std::string& strDefFile)
{
    Outcome outcome;
    try
    {
        const NameLookup lookup{true, CheckDefFile(strDefFile)};
        Bank bank(strBank, BankAccess::kRead);
        const RecordValues values = ReadRecordValues(bank.Load(nIndex), bank.Layout(), lookup);
        if (bJson)
            PrintJson(RecordJsonAt(strBank, nIndex, values));
        else
        {
            std::cout << PathToDisplay(strBank) << ", record " << nIndex << " of " << bank.Count()
                      << " (layout " << bank.Layout() << ")\n\n";
            PrintRecord(std::cout, values);
        }
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunUses(const UsesRequest& request, const std::vector<std::string>& banks, OutputForm eForm)
{
    Outcome outcome;
    SoundRefValue sound;
    std::string strText;
    const char* pszDefFile = nullptr;
    try
    {
        if (request.bByName)
        {
            // The sound names are Latin-1 while the command line gives UTF-8, so the text is
            // converted before it is compared: an e with an acute accent arrives as two bytes, C3
            // A9, and becomes the single byte E9. A character Latin-1 lacks is a usage error,
            // since no name could hold it.
            std::string strError;
            if (!Utf8ToLatin1(request.strName, strText, strError))
                throw CliError{kStatusUsage, {}, "--name \"" + request.strName + "\": " + strError};
            // Folded once here for the whole run; NameHolds relies on it.
            if (request.bIgnoreCase)
                for (char& c : strText)
                    c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
            pszDefFile = CheckDefFile(request.strDefFile);
        }
        else
            sound = ParseSoundReference(request.strRef);
    }
    catch (const CliError& error)
    {
        // Wrong arguments end the run here, before any bank is opened, so a mistyped reference
        // gives one message and not one for each bank.
        outcome.Report(error);
        return outcome.Status();
    }

    // Names are looked up only for a search by name. A search by reference compares bank and
    // number and can do without that work.
    const NameLookup lookup{request.bByName, pszDefFile};
    const auto Uses = [&](const SoundRefValue& ref) {
        if (!request.bByName)
            return ref.SameSound(sound);
        // The test for a set sound must come first: an empty text would otherwise match the empty
        // name of a field that names no sound.
        return ref.IsSet() && NameHolds(ref.strName, strText, request.bIgnoreCase);
    };
    // One record object for each bank, holding each record's bytes in turn, gives the fields.
    class UsesStream : public RecordStream
    {
    public:
        UsesStream(OutputForm eForm, const UsesRequest& request, const SoundRefValue& sound,
                   const NameLookup& lookup, const std::function<bool(const SoundRefValue&)>& uses)
            : m_sound(sound), m_eForm(eForm), m_request(request), m_lookup(lookup), m_uses(uses)
        {
        }
        void BeginBank(Bank& bank) override
        {
            // The path's display form or JSON string is made once per bank; the fields and
            // the line go into buffers used again for every record.
            m_strFileText.clear();
            if (m_eForm == OutputForm::kJsonLines)
                AppendJsonString(m_strFileText, bank.Path());
            else if (m_eForm == OutputForm::kText)
                m_strFileText = PathToDisplay(bank.Path());
            // The old record object is freed here, which leaves m_recordBytes pointing at nothing
            // until the next line sets it again. The two lines belong together, and BeginBank must
            // run before Record.
            m_pRecord = MakeRecord(bank.Layout());
            m_recordBytes = RecordBytes(*m_pRecord);
        }
        void Records(Bank& bank, int nFirst, std::span<const unsigned char> records) override
        {
            if (m_request.bByName)
            {
                RecordStream::Records(bank, nFirst, records);
                return;
            }
            // A sound looked for by its reference: the stored codes of each record are tested
            // where they lie, and only the records that name the sound are read and worded.
            std::optional<CSoundUseTest>& test =
                bank.Layout() == tavrel::format::kRecordSize164 ? m_test164 : m_test131;
            // One test for each layout, because the codes of the sound differ between layouts
            // while the sound looked for stays the same for the whole run. It is made at the first
            // block of its layout and used again for later banks.
            if (!test)
                test.emplace(bank.Layout(), m_sound.nBank, m_sound.nNumber);
            const int nSize = bank.RecordSize();
            const auto nRecords =
                static_cast<int>(records.size() / static_cast<std::size_t>(nSize));
            // NextNaming is asked for the next match from a given record on, and a result of
            // nRecords or more ends the loop. With matches at 2 and 5 of a block of 8 the calls
            // start from 0, 3 and 6, and two records are worded.
            for (int r = test->NextNaming(records.data(), nRecords, nSize, 0); r < nRecords;
                 r = test->NextNaming(records.data(), nRecords, nSize, r + 1))
            {
                const std::span<const unsigned char> bytes =
                    records.subspan(static_cast<std::size_t>(r) * static_cast<std::size_t>(nSize),
                                    static_cast<std::size_t>(nSize));
                // r counts within the block, so the block's first index is added: r = 5 in a block
                // that starts at record 100 is record 105.
                RecordByReference(bank, nFirst + r, bytes);
            }
        }
        void Flush() override { m_out.Flush(); }
        void EndBank(Bank&) override { m_out.Flush(); }
        void Record(Bank& bank, int i, std::span<const unsigned char> bytes,
                    std::string_view) override
        {
            // m_recordBytes is a view of the bytes of m_pRecord, so after this copy the getters of
            // that object read this record.
            std::copy(bytes.begin(), bytes.end(), m_recordBytes.begin());
            // A sound looked for by its reference: a record that names it nowhere is passed
            // over before its values are read and worded.
            if (!m_request.bByName && !NamesSound(*m_pRecord, bank.Layout()))
                return;
            const RecordValues values = ReadRecordValues(*m_pRecord, bank.Layout(), m_lookup);
            const bool bText = m_eForm == OutputForm::kText;
            // Text gives each field as people read it, JSON by its member's name.
            m_fields.clear();
            // In a search by name the text form adds the sound that matched, because different
            // sounds may hold the same text. In a search by reference the user has given the
            // sound, so the field alone is enough. JSON keeps to the member's name in both cases.
            if (m_uses(values.head))
                m_fields.push_back(!bText ? "head"
                                   : m_request.bByName
                                       ? "head " + Latin1ToDisplay(SoundDisplay(values.head))
                                       : "head");
            for (const TrackValues& track : values.tracks)
            {
                if (!m_uses(track.program))
                    continue;
                if (!bText)
                    m_fields.push_back("tracks[" + std::to_string(track.nTrack) + "].program");
                else
                    m_fields.push_back(
                        "track " + std::to_string(track.nTrack) + " (" + track.strName + ")" +
                        (m_request.bByName ? " " + Latin1ToDisplay(SoundDisplay(track.program))
                                           : ""));
            }
            WriteUse(bank, i, values.strName);
        }
        bool m_bFound = false;
        JsonArrayStream m_list;

    private:
        // A record found by the stored codes of its sound fields: the fields that name the
        // sound, worded as the record's values word them.
        void RecordByReference(Bank& bank, int i, std::span<const unsigned char> bytes)
        {
            // The block test tells that a record names the sound but not where, so its sound
            // fields are decoded again here, one by one.
            StoredFields fields;
            if (!ReadStoredFields(bank.Layout(), bytes.data(), fields))
                return;
            const bool bText = m_eForm == OutputForm::kText;
            m_fields.clear();
            int nBank = -1;
            int nNumber = -1;
            HeadOfCode(bank.Layout(), fields.nHeadCode, nBank, nNumber);
            if (nBank == m_sound.nBank && nNumber == m_sound.nNumber)
                m_fields.push_back("head");
            for (int t = 0; t < tavrel::format::kTrackCount; ++t)
            {
                const StoredTrack& track = fields.aTracks[t];
                if (track.pszName == nullptr)
                    continue;
                // Bank and number are compared rather than stored codes, because head and program
                // codes are decoded by different functions.
                ProgramOfCode(bank.Layout(), track.nProgramCode, nBank, nNumber);
                if (nBank != m_sound.nBank || nNumber != m_sound.nNumber)
                    continue;
                m_fields.push_back(bText ? "track " + std::to_string(t) + " (" + track.pszName + ")"
                                         : "tracks[" + std::to_string(t) + "].program");
            }
            WriteUse(bank, i, bank.NameOf(bytes));
        }
        // The line of a record whose fields m_fields names, if it names any.
        void WriteUse(Bank& bank, int i, std::string_view name)
        {
            // Also makes a call for a record without a match harmless: it gives no line and leaves
            // m_bFound as it was.
            if (m_fields.empty())
                return;
            m_bFound = true;
            if (m_eForm == OutputForm::kJson)
            {
                // For the JSON array the name is converted here; the path and the fields go in as
                // they are, and the Json value takes care of escapes.
                m_list.Add(Json{{"file", bank.Path()},
                                {"index", i},
                                {"name", Latin1ToUtf8(name)},
                                {"fields", m_fields}});
                return;
            }
            m_strLine.clear();
            if (m_eForm == OutputForm::kJsonLines)
            {
                // Leaves the record's object open after the name. What follows adds one more
                // member and closes it, for example ,"fields":["head","tracks[2].program"]}.
                AppendJsonLinesRecordStart(m_strLine, m_strFileText, i, name);
                m_strLine += ",\"fields\":[";
                for (std::size_t f = 0; f < m_fields.size(); ++f)
                {
                    if (f > 0)
                        m_strLine += ',';
                    AppendJsonString(m_strLine, m_fields[f]);
                }
                m_strLine += "]}\n";
            }
            else
            {
                // A text line is path, index and name with colons between, then the fields, as in
                // songs.bnk:12:Swing: head, track 2 (ACC1).
                m_strLine += m_strFileText;
                m_strLine += ':';
                AppendDecimal(m_strLine, i);
                m_strLine += ':';
                AppendLatin1ToDisplay(m_strLine, name);
                m_strLine += ": ";
                m_strLine += JoinFields(m_fields);
                m_strLine += '\n';
            }
            m_out.Append(m_strLine);
            m_out.LineDone();
        }
        // Picks the reference type that belongs to the layout; both are kept as members so that no
        // object is made for each record.
        bool NamesSound(CArrangementRecord& record, int nLayout)
        {
            return nLayout == tavrel::format::kRecordSize164
                       ? NamesSoundAs(record, m_sound, m_head, m_program164)
                       : NamesSoundAs(record, m_sound, m_head, m_program131);
        }

        SoundRefValue m_sound;
        CSoundRef m_head;
        CProgramRef164 m_program164;
        CProgramRef131 m_program131;
        OutputForm m_eForm;
        const UsesRequest& m_request;
        const NameLookup& m_lookup;
        const std::function<bool(const SoundRefValue&)>& m_uses;
        std::unique_ptr<CArrangementRecord> m_pRecord;
        std::span<unsigned char> m_recordBytes;
        std::optional<CSoundUseTest> m_test164;
        std::optional<CSoundUseTest> m_test131;
        std::vector<std::string> m_fields;
        std::string m_strFileText;
        std::string m_strLine;
        OutputBuffer m_out;
    };
    // UsesStream keeps a reference to this function, so it needs a name and a life as long as the
    // stream's. The lambda handed over directly would become a temporary std::function, gone
    // before the first record is read.
    const std::function<bool(const SoundRefValue&)> uses = Uses;
    UsesStream stream(eForm, request, sound, lookup, uses);
    StreamBanks(banks, outcome, stream);
    JsonArrayStream& list = stream.m_list;
    const bool bFound = stream.m_bFound;
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    // A search without a match ends with a status of its own, so that a script can tell it from
    // one that found something.
    if (!bFound)
        outcome.Raise(kStatusNoMatch);
    return outcome.Status();
}

namespace
{

// One field's change as diff shows it: the field as DifferingFields names it (a drum map as
// "drum_maps[V]"), its values before and after as people read them, and the words for people
// ("tempo 120 -> 101", "drum map 2: 3 -> 8", "ACC3 program B88:Brass -> B12:Alto Sax").
struct FieldChange
{
    // Equal to strText where a change has no values to show; DifferenceJson uses that to write
    // null for both values.
    std::string strField;
    std::string strFrom;
    std::string strTo;
    std::string strText;
};

// The words diff uses for a sound, "-" for none. With reference A28, the name "A28:Santur   "
// loses its spaces and is shown as it stands, while reference B12 with the name "Alto Sax" becomes
// "B12:Alto Sax". A sound without a name is shown by its reference alone.
std::string SoundText(const SoundRefValue& ref)
{
    if (!ref.IsSet())
        return "-";
    // The built-in names begin with the reference itself ("A28:Santur"), a definition file's
    // do not; names are padded with spaces.
    std::string strName = ref.strName;
    while (!strName.empty() && strName.back() == ' ')
        strName.pop_back();
    const std::string strRef = ref.Text();
    if (strName.empty() || strName == strRef)
        return strRef;
    // The colon belongs to the test: a name that merely starts with the same letters and digits as
    // the reference still gets the reference put in front.
    if (strName.rfind(strRef + ":", 0) == 0)
        return Latin1ToDisplay(strName);
    return strRef + ":" + Latin1ToDisplay(strName);
}

// Turns the field names CompareRecords gave for a and b into changes, in the same order. The list
// can be longer than fields, because "drum_maps" gives a change for each variation that differs.
std::vector<FieldChange> ChangesOf(const RecordValues& a, const RecordValues& b,
                                   const std::vector<std::string>& fields)
{
    std::vector<FieldChange> changes;
    for (const std::string& strField : fields)
    {
        // These two name no single value, so there is nothing to show before and after, and the
        // words are the field's name itself.
        if (strField == "other bytes" || strField == "record")
        {
            changes.push_back({strField, {}, {}, strField});
            continue;
        }
        if (strField == "drum_maps")
        {
            // Variations are counted from 1 in what people read and in the field's name: index 1
            // going from 3 to 8 gives the field drum_maps[2] and the words "drum map 2: 3 -> 8".
            for (std::size_t v = 0; v < a.anDrumMaps.size(); ++v)
                if (a.anDrumMaps[v] != b.anDrumMaps[v])
                {
                    const std::string strFrom = std::to_string(a.anDrumMaps[v]);
                    const std::string strTo = std::to_string(b.anDrumMaps[v]);
                    changes.push_back(
                        {"drum_maps[" + std::to_string(v + 1) + "]", strFrom, strTo,
                         "drum map " + std::to_string(v + 1) + ": " + strFrom + " -> " + strTo});
                }
            continue;
        }
        if (strField == "name")
        {
            // The values are kept as UTF-8 for the JSON output, while the words take the text
            // FieldValueText gives for people.
            changes.push_back(
                {strField, Latin1ToUtf8(a.strName), Latin1ToUtf8(b.strName),
                 "name " + FieldValueText(a, strField) + " -> " + FieldValueText(b, strField)});
            continue;
        }
        std::string strFrom = FieldValueText(a, strField);
        std::string strTo = FieldValueText(b, strField);
        std::string strLabel = strField == "one_based_byte" ? "one-based byte"
                               : strField == "raw_byte"     ? "raw byte"
                                                            : strField;
        if (strField == "head")
        {
            strFrom = SoundText(a.head);
            strTo = SoundText(b.head);
        }
        const std::size_t nDot = strField.find("].");
        if (strField.rfind("tracks[", 0) == 0 && nDot != std::string::npos)
        {
            // 7 is the length of "tracks[", and atoi stops at the bracket. For "tracks[3].program"
            // the "]." stands at 8, so the track is 3 and the member, from position 10 on, is
            // "program".
            const int nTrack = std::atoi(strField.c_str() + 7);
            const std::string strMember = strField.substr(nDot + 2);
            std::string strTrack = "track " + std::to_string(nTrack);
            // The track may exist in one of the two records only, so both are searched. The second
            // is searched last, so its name wins when both have one; with no name the label stays
            // "track 3".
            for (const RecordValues* pValues : {&a, &b})
                for (const TrackValues& track : pValues->tracks)
                    if (track.nTrack == nTrack && !track.strName.empty())
                        strTrack = track.strName.substr(0, track.strName.find_last_not_of(' ') + 1);
            strLabel = strTrack + " " + (strMember == "signed_byte" ? "signed byte" : strMember);
            // A program is shown with its sound's name instead of the plain field text. The side
            // whose record lacks the track keeps what FieldValueText gave for it.
            if (strMember == "program")
                for (const RecordValues* pValues : {&a, &b})
                    for (const TrackValues& track : pValues->tracks)
                        if (track.nTrack == nTrack)
                            (pValues == &a ? strFrom : strTo) = SoundText(track.program);
        }
        if (strFrom.empty() && strTo.empty())
        {
            changes.push_back({strField, {}, {}, strLabel});
            continue;
        }
        changes.push_back({strField, strFrom, strTo, strLabel + " " + strFrom + " -> " + strTo});
    }
    return changes;
}

// A record whose name changed with at least two more of its fields is taken for another
// arrangement put in its place.
bool Replaced(const std::vector<std::string>& fields)
{
    // The name counts among the three: name and tempo are still listed as changes, but name, tempo
    // and kick make a replaced record.
    return fields.size() >= 3 && std::find(fields.begin(), fields.end(), "name") != fields.end();
}

// The hash of every record of two banks, whether the records at each index are equal byte for
// byte, and whether the banks' records are all equal: the first pass of diff, so that the
// differences can then be written as they are found. Memory: 8 bytes a record of each bank
// and a bit for each index.
struct BankHashes
{
    std::vector<std::uint64_t> first;
    std::vector<std::uint64_t> second;
    // Set from a comparison of the bytes themselves, not of hashes, and as long as the shorter
    // bank.
    std::vector<bool> same;
    bool bEqual = false;

    bool Same(int i) const
    {
        // An index past the end of the shorter bank is not the same, so the records one bank has
        // in excess are reported as differences.
        return i < static_cast<int>(same.size()) && same[static_cast<std::size_t>(i)];
    }
    int Count1() const { return static_cast<int>(first.size()); }
    int Count2() const { return static_cast<int>(second.size()); }
    bool SameHash(int i) const
    {
        return i < Count1() && i < Count2() &&
               first[static_cast<std::size_t>(i)] == second[static_cast<std::size_t>(i)];
    }
};

// After this call both hash lists are full, whichever bank is longer. bEqual starts as whether the
// counts agree and can only turn false after that.
BankHashes HashBoth(Bank& bank1, Bank& bank2)
{
    const int nCount1 = bank1.RecordCount();
    const int nCount2 = bank2.RecordCount();
    BankHashes hashes;
    hashes.first.resize(static_cast<std::size_t>(nCount1));
    hashes.second.resize(static_cast<std::size_t>(nCount2));
    hashes.same.resize(static_cast<std::size_t>(std::min(nCount1, nCount2)));
    hashes.bEqual = nCount1 == nCount2;
    // The second bank is read once in blocks; each record of the first is read beside the
    // record of the second at its index, and the two are compared byte for byte.
    const auto nSize = static_cast<std::size_t>(bank2.RecordSize());
    bank2.ScanBlocks([&](int nFirst, std::span<const unsigned char> records) {
        for (std::size_t nAt = 0; nAt + nSize <= records.size(); nAt += nSize)
        {
            // The index in the bank: for a block that starts at record 100, with records of 164
            // bytes, nAt = 328 is record 102.
            const auto i = static_cast<std::size_t>(nFirst) + nAt / nSize;
            const std::span<const unsigned char> bytes2 = records.subspan(nAt, nSize);
            hashes.second[i] = HashBytes(bytes2);
            // The first bank has no record here. The hash of the second bank's record is still
            // needed, since a record of the first may have moved to this index.
            if (i >= static_cast<std::size_t>(nCount1))
                continue;
            const std::span<const unsigned char> bytes1 =
                RecordBytes(bank1.Load(static_cast<int>(i)));
            hashes.first[i] = HashBytes(bytes1);
            const bool bSame = bytes1.size() == bytes2.size() &&
                               std::memcmp(bytes1.data(), bytes2.data(), bytes2.size()) == 0;
            hashes.same[i] = bSame;
            if (!bSame)
                hashes.bEqual = false;
        }
    });
    // The scan above reaches only as far as the second bank. With 5 records against 3 it has
    // hashed 0 to 2 of both, and this loop adds 3 and 4 of the first.
    for (int i = nCount2; i < nCount1; ++i)
        hashes.first[static_cast<std::size_t>(i)] = HashBytes(RecordBytes(bank1.Load(i)));
    return hashes;
}

// Where a record of the first bank stands in the second, when it left its place; each record
// of the second bank is claimed by one move at most.
class MoveFinder
{
public:
    // Keeps references to the bank and the hashes, so both must outlive the finder, and the hashes
    // must be complete by now.
    MoveFinder(Bank& bank2, const BankHashes& hashes)
        : m_bank2(bank2), m_hashes(hashes),
          m_claimed(static_cast<std::size_t>(hashes.Count2()), false)
    {
        // Pairs of hash and index, sorted by hash and then by index, so records with equal hashes
        // lie side by side with the lowest index first.
        m_byHash.reserve(hashes.second.size());
        for (int j = 0; j < hashes.Count2(); ++j)
            m_byHash.emplace_back(hashes.second[static_cast<std::size_t>(j)], j);
        std::sort(m_byHash.begin(), m_byHash.end());
    }

    // The first index not yet claimed whose record equals record i of the first bank (bytes1)
    // and is not already in place; -1 when there is none. Loads records of the second bank.
    int Find(int i, const std::vector<unsigned char>& bytes1)
    {
        const std::uint64_t nHash = m_hashes.first[static_cast<std::size_t>(i)];
        for (auto it =
                 std::lower_bound(m_byHash.begin(), m_byHash.end(), std::make_pair(nHash, -1));
             it != m_byHash.end() && it->first == nHash; ++it)
        {
            const int j = it->second;
            // An index where both banks have the same hash counts as a record that stayed, so it
            // is no goal for a move. With A, A, X in the first bank and X, A, A in the second,
            // record 0 passes over index 1, where A stayed, and is found at 2.
            if (j == i || m_hashes.SameHash(j) || m_claimed[static_cast<std::size_t>(j)])
                continue;
            const std::span<unsigned char> bytes2 = RecordBytes(m_bank2.Load(j));
            // Equal hashes alone prove nothing, so the bytes decide before the index is claimed.
            if (std::equal(bytes1.begin(), bytes1.end(), bytes2.begin(), bytes2.end()))
            {
                // Claimed for the rest of the run. Two equal records that both moved therefore get
                // two different goals, the lower index going to the one asked for first.
                m_claimed[static_cast<std::size_t>(j)] = true;
                return j;
            }
        }
        return -1;
    }

private:
    Bank& m_bank2;
    const BankHashes& m_hashes;
    std::vector<std::pair<std::uint64_t, int>> m_byHash;
    std::vector<bool> m_claimed;
};

// What differs at one index of the two banks.
struct RecordDifference
{
    int nIndex = 0;
    bool bIn1 = false;
    bool bIn2 = false;
    std::string strName1;
    std::string strName2;
    // The fields that differ, "record" for a record only one bank holds.
    std::vector<std::string> fields;
    // The values before and after of each field that differs, when both banks hold the record.
    std::vector<FieldChange> changes;
    // Where record nIndex of the first bank moved to in the second, or -1.
    int nMovedTo = -1;
};

// Whether the banks differ at index i; difference says how when they do.
bool DifferenceAt(Bank& bank1, Bank& bank2, const BankHashes& hashes, MoveFinder& moves, int i,
                  RecordDifference& difference)
{
    // The caller uses one object for all indexes, so what the last difference left in it is
    // cleared first.
    difference = RecordDifference{};
    difference.nIndex = i;
    difference.bIn1 = i < hashes.Count1();
    difference.bIn2 = i < hashes.Count2();
    if (hashes.Same(i))
        return false;
    std::vector<unsigned char> bytes1;
    if (difference.bIn1)
    {
        // Copied, because the bytes are needed twice more: for the search for a move and to
        // rebuild the record for the comparison.
        bytes1 = BytesOf(bank1.Load(i));
        difference.strName1 = ReadRecordName(bank1.Load(i));
        difference.nMovedTo = moves.Find(i, bytes1);
    }
    if (difference.bIn2)
    {
        // After the search for a move, which loads other records of the second bank.
        CArrangementRecord& record2 = bank2.Load(i);
        difference.strName2 = ReadRecordName(record2);
        if (difference.bIn1)
        {
            // The first record is rebuilt from its copied bytes in an object of its own, to be
            // compared with record2. bank1's layout serves for both records, which holds because
            // RunDiff turns away banks of different layouts.
            const std::unique_ptr<CArrangementRecord> pRecord1 = MakeRecord(bank1.Layout());
            const std::span<unsigned char> target = RecordBytes(*pRecord1);
            std::copy(bytes1.begin(), bytes1.end(), target.begin());
            difference.fields = CompareRecords(*pRecord1, record2, bank1.Layout());
            const NameLookup names{true, nullptr};
            difference.changes =
                ChangesOf(ReadRecordValues(*pRecord1, bank1.Layout(), names),
                          ReadRecordValues(record2, bank1.Layout(), names), difference.fields);
        }
    }
    // A record that one bank lacks has no values to set side by side, so changes stays empty and
    // "record" stands for the whole.
    if (!difference.bIn1 || !difference.bIn2)
        difference.fields.push_back("record");
    return true;
}

Json DifferenceJson(const RecordDifference& difference)
{
    Json changeList = Json::array();
    for (const FieldChange& change : difference.changes)
        changeList.push_back(
            Json{{"field", change.strField},
                 {"from", change.strText == change.strField ? Json(nullptr) : Json(change.strFrom)},
                 {"to", change.strText == change.strField ? Json(nullptr) : Json(change.strTo)}});
    const bool bReplaced = difference.bIn1 && difference.bIn2 && Replaced(difference.fields);
    return Json{
        {"index", difference.nIndex},
        {"name1", difference.bIn1 ? Json(Latin1ToUtf8(difference.strName1)) : Json(nullptr)},
        {"name2", difference.bIn2 ? Json(Latin1ToUtf8(difference.strName2)) : Json(nullptr)},
        {"fields", difference.fields},
        {"changes", changeList},
        {"replaced", bReplaced},
        {"moved_to", difference.nMovedTo >= 0 ? Json(difference.nMovedTo) : Json(nullptr)}};
}

void PrintDifference(const RecordDifference& difference, const std::string& strBank1,
                     const std::string& strBank2)
{
    const int i = difference.nIndex;
    std::cout << std::setw(4) << i << "  "
              << Latin1ToDisplay(difference.bIn1 ? difference.strName1 : difference.strName2);
    // A move is tested first, so it wins over the other forms: a record past the end of the second
    // bank that was found elsewhere in it is shown as moved and not as held by one bank only.
    if (difference.nMovedTo >= 0)
        std::cout << ": moved, " << i << " -> " << difference.nMovedTo << '\n';
    else if (difference.bIn1 && difference.bIn2 && Replaced(difference.fields))
        std::cout << ": replaced: " << Latin1ToDisplay(difference.strName1) << " -> "
                  << Latin1ToDisplay(difference.strName2) << '\n';
    else if (difference.bIn1 && difference.bIn2)
    {
        std::string strChanges;
        for (const FieldChange& change : difference.changes)
            strChanges += (strChanges.empty() ? "" : ", ") + change.strText;
        // The second name is added only when it differs, so a changed tempo gives "Swing: tempo
        // 120 -> 101" and a changed name begins "Swing / Waltz: ".
        std::cout << (difference.strName1 != difference.strName2
                          ? " / " + Latin1ToDisplay(difference.strName2)
                          : std::string())
                  << ": " << strChanges << '\n';
    }
    else
        std::cout << ": only in " << PathToDisplay(difference.bIn1 ? strBank1 : strBank2) << '\n';
}

} // namespace

int RunDiff(const std::string& strBank1, const std::string& strBank2, bool bJson)
{
    Outcome outcome;
    try
    {
        Bank bank1(strBank1, BankAccess::kRead);
        Bank bank2(strBank2, BankAccess::kRead);
        // Tested before anything is printed, so banks that cannot be compared leave no
        // half-written output.
        if (bank1.Layout() != bank2.Layout())
            throw CliError{kStatusBadFile, strBank2,
                           "a layout " + std::to_string(bank2.Layout()) +
                               " bank cannot be compared with " + strBank1 + ", a layout " +
                               std::to_string(bank1.Layout()) + " bank"};

        // The hashing has to finish before the loop: a record may have moved to any index of the
        // second bank, and "equal" stands in the JSON before the records.
        const BankHashes hashes = HashBoth(bank1, bank2);
        MoveFinder moves(bank2, hashes);
        JsonArrayStream records(1);
        if (bJson)
        {
            const Json head{{"file1", strBank1},        {"file2", strBank2},
                            {"layout", bank1.Layout()}, {"count1", bank1.Count()},
                            {"count2", bank2.Count()},  {"equal", hashes.bEqual}};
            const std::string strHead = JsonText(head);
            // The head is printed without its last two characters, the line break and the closing
            // brace, so that "records" can follow as one more member and be written as the
            // differences are found. The brace is printed after the list has ended.
            std::cout << strHead.substr(0, strHead.size() - 2) << ",\n  \"records\": ";
        }
        RecordDifference difference;
        // Runs to the end of the longer bank, so that records only one bank holds are reported
        // too.
        for (int i = 0; i < std::max(hashes.Count1(), hashes.Count2()); ++i)
        {
            if (hashes.Same(i) || !DifferenceAt(bank1, bank2, hashes, moves, i, difference))
                continue;
            if (bJson)
                records.Add(DifferenceJson(difference));
            else
                PrintDifference(difference, strBank1, strBank2);
        }
        if (bJson)
        {
            records.End();
            std::cout << "\n}\n";
        }
        if (!hashes.bEqual)
            outcome.Raise(kStatusNoMatch);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

int RunExport(const std::vector<std::string>& banks, OutputForm eForm,
              const std::string& strDefFile, char cSeparator)
{
    Outcome outcome;
    // Optional because CheckDefFile may throw: the lookup is filled inside the try block but must
    // live on after it, as the stream below keeps a reference to it.
    std::optional<NameLookup> lookup;
    try
    {
        lookup.emplace(NameLookup{true, CheckDefFile(strDefFile)});
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }
    JsonArrayStream list;
    if (eForm == OutputForm::kCsv)
        std::cout << CsvHeader(cSeparator) << '\n';
    else if (eForm == OutputForm::kJson)
        list.Begin();
    // The records read before a failure are still written. One record object for each bank,
    // holding each record's bytes in turn, gives the fields.
    class Export : public RecordStream
    {
    public:
        Export(OutputForm eForm, const NameLookup& lookup, JsonArrayStream& list, char cSeparator)
            : m_eForm(eForm), m_lookup(lookup), m_list(list), m_writer(lookup, cSeparator)
        {
        }
        void BeginBank(Bank& bank) override
        {
            // The path is made ready once for each bank, and just in the form that the output
            // needs; the other string stays empty.
            m_strPathField = m_eForm == OutputForm::kCsv ? CsvField(bank.Path()) : std::string();
            m_strFileJson.clear();
            if (m_eForm == OutputForm::kJsonLines)
                AppendJsonString(m_strFileJson, bank.Path());
            m_pRecord = MakeRecord(bank.Layout());
        }
        void Flush() override { m_out.Flush(); }
        void EndBank(Bank&) override { m_out.Flush(); }
        void Record(Bank& bank, int i, std::span<const unsigned char> bytes,
                    std::string_view) override
        {
            // CSV and JSON Lines are written from the stored fields; JSON is made as a value.
            if (m_eForm == OutputForm::kCsv)
            {
                m_writer.WriteCsvRow(m_out, bank.Layout(), m_strPathField, i, bytes.data(),
                                     bank.NameWidth());
                return;
            }
            if (m_eForm == OutputForm::kJsonLines)
            {
                m_writer.WriteJsonLine(m_out, bank.Layout(), m_strFileJson, i, bytes.data(),
                                       bank.NameWidth());
                return;
            }
            // Only the JSON form comes this far and needs the record object; the two line forms
            // read the stored bytes directly.
            const std::span<unsigned char> target = RecordBytes(*m_pRecord);
            std::copy(bytes.begin(), bytes.end(), target.begin());
            m_list.Add(RecordJsonAt(bank.Path(), i,
                                    ReadRecordValues(*m_pRecord, bank.Layout(), m_lookup)));
        }

    private:
        OutputForm m_eForm;
        const NameLookup& m_lookup;
        JsonArrayStream& m_list;
        RecordLineWriter m_writer;
        std::string m_strPathField;
        std::string m_strFileJson;
        std::unique_ptr<CArrangementRecord> m_pRecord;
        OutputBuffer m_out;
    } stream(eForm, *lookup, list, cSeparator);
    StreamBanks(banks, outcome, stream);
    if (eForm == OutputForm::kJson)
    {
        list.End();
        std::cout << '\n';
    }
    return outcome.Status();
}

Subcommand AddShowCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        std::string strDefFile;
        std::string strBank;
        int nIndex = 0;
    };
    // The parser keeps references to these fields and fills them when the command line is parsed,
    // after this function has returned. The returned function shares the ownership and so keeps
    // them alive; a local Options object would be gone by then. The other Add functions do the
    // same.
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pShow = app.add_subcommand("show", "Show every field of one record");
    AddJson(*pShow, pOptions->bJson);
    pShow
        ->add_option("--definitions", pOptions->strDefFile,
                     "Instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pShow->add_option("BANK", pOptions->strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pShow, "INDEX", pOptions->nIndex, "Record index, from 0")->required();
    return {pShow, [pOptions] {
                return RunShow(pOptions->strBank, pOptions->nIndex, pOptions->bJson,
                               pOptions->strDefFile);
            }};
}

Subcommand AddUsesCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        bool bJsonLines = false;
        UsesRequest request;
        // REF, then the banks; REF only without --name.
        std::vector<std::string> words;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pUses =
        app.add_subcommand("uses", "Find the records whose head reference or a track's "
                                   "program is the sound REF, or whose sound name holds TEXT "
                                   "(--name TEXT, then no REF)");
    AddJsonForms(*pUses, pOptions->bJson, pOptions->bJsonLines,
                 "Print JSON Lines: one object {file, index, name, fields} per match");
    CLI::Option* pName = pUses
                             ->add_option("--name", pOptions->request.strName,
                                          "Text that the sound's name holds, instead of REF")
                             ->type_name("TEXT");
    pUses->add_flag("-i,--ignore-case", pOptions->request.bIgnoreCase,
                    "With --name: ignore the case of letters");
    pUses
        ->add_option(
            "--definitions", pOptions->request.strDefFile,
            "With --name: instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pUses
        ->add_option(
            "REF BANK", pOptions->words,
            "Sound reference (A11 to G88, Dr1 to Dr58, in any case), then the arrangement banks")
        ->type_name("")
        ->required();
    return {pUses, [pOptions, pName] {
                // Copied, so that taking the reference out of the words below leaves the parsed
                // options unchanged.
                UsesRequest request = pOptions->request;
                std::vector<std::string> banks = pOptions->words;
                request.bByName = pName->count() > 0;
                if (!request.bByName)
                {
                    // Without --name the first word is REF, so at least two are needed. With
                    // --name all the words are banks, and the parser has already asked for one.
                    if (banks.size() < 2)
                    {
                        std::cerr << "tavrel-cli: uses: give REF and at least one BANK, or "
                                     "--name TEXT and the banks\n";
                        return kStatusUsage;
                    }
                    if (!request.strDefFile.empty() || request.bIgnoreCase)
                    {
                        std::cerr << "tavrel-cli: uses: --definitions and -i go with --name\n";
                        return kStatusUsage;
                    }
                    // From "A11 x.bnk y.bnk" A11 becomes the reference and the two banks remain.
                    request.strRef = banks.front();
                    banks.erase(banks.begin());
                }
                return RunUses(request, banks, FormOf(pOptions->bJson, pOptions->bJsonLines));
            }};
}

Subcommand AddDiffCommand(CLI::App& app)
{
    struct Options
    {
        bool bJson = false;
        std::string strBank1;
        std::string strBank2;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pDiff =
        app.add_subcommand("diff", "Compare two banks record by record; exit status 0 when "
                                   "their records are equal, 1 when they differ");
    AddJson(*pDiff, pOptions->bJson);
    pDiff->add_option("BANK1", pOptions->strBank1, "First arrangement bank")
        ->type_name("FILE")
        ->required();
    pDiff->add_option("BANK2", pOptions->strBank2, "Second arrangement bank")
        ->type_name("FILE")
        ->required();
    return {pDiff, [pOptions] {
                return RunDiff(pOptions->strBank1, pOptions->strBank2, pOptions->bJson);
            }};
}

Subcommand AddExportCommand(CLI::App& app)
{
    struct Options
    {
        bool bCsv = false;
        bool bJson = false;
        bool bJsonLines = false;
        std::string strSeparator = ",";
        std::string strDefFile;
        std::vector<std::string> banks;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pExport =
        app.add_subcommand("export", "Export every record of each bank, as CSV, JSON or "
                                     "JSON Lines");
    CLI::Option_group* pFormat = pExport->add_option_group("format");
    pFormat->add_flag(
        "--csv", pOptions->bCsv,
        "CSV: file, index, name, tempo, head, drum maps, kick, snare, each track's program");
    pFormat->add_flag("--json", pOptions->bJson,
                      "JSON: one list of every record as show --json prints it");
    pFormat->add_flag("--jsonl", pOptions->bJsonLines,
                      "JSON Lines: one record a line, as show --json prints it");
    // Exactly one of the three flags must be given, so the code that picks the form need not deal
    // with none or several.
    pFormat->require_option(1);
    CLI::Option* pSeparator =
        pExport
            ->add_option("--separator", pOptions->strSeparator,
                         "With --csv: the separator, ',' (the default) or ';'")
            ->check(CLI::Validator(
                [](std::string& strValue) -> std::string {
                    // For the parser an empty answer means that the value is accepted, and any
                    // other text is the error shown. As only one-character values pass, front()
                    // further down gives the whole separator.
                    if (strValue == "," || strValue == ";")
                        return {};
                    return "the separator is ',' or ';', not \"" + strValue + "\"";
                },
                "", "separator"))
            ->type_name("CHAR");
    pExport
        ->add_option("--definitions", pOptions->strDefFile,
                     "Instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pExport->add_option("BANK", pOptions->banks, "Arrangement banks")
        ->type_name("FILE")
        ->required();
    return {pExport, [pOptions, pSeparator] {
                // The count tells whether the option was typed; the string cannot, since it holds
                // "," by default as well.
                if (pSeparator->count() > 0 && !pOptions->bCsv)
                    return UsageError("export: --separator goes with --csv");
                // CSV is chosen here because FormOf is given just the two JSON flags.
                const OutputForm eForm = pOptions->bCsv
                                             ? OutputForm::kCsv
                                             : FormOf(pOptions->bJson, pOptions->bJsonLines);
                return RunExport(pOptions->banks, eForm, pOptions->strDefFile,
                                 pOptions->strSeparator.front());
            }};
}

} // namespace tavrel::cli
