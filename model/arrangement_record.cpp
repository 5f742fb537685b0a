// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_record.h"

#include "model/byte_fields.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"

#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace tavrel::record
{

// When a track exists: always, or only while the KBD2 mode byte says layer (1) or split (any
// other value).
enum class TrackPresence
{
    kAlways,
    kWhileKbd2Layer,
    kWhileKbd2Split,
};

// One row of a layout's track table. The row's index is the track number that callers pass, while
// nBlock says where the data lies, so two rows may share a block as long as their presences
// exclude each other.
struct TrackEntry
{
    // Points at a string literal, so the pointer that GetTrackName hands out stays valid after the
    // record is gone and must not be freed.
    const char* pszName;
    // Zero-based index of the track's 8-byte block, counted from the layout's kTrackBlocksAt.
    int nBlock;
    TrackPresence presence;
};

} // namespace tavrel::record

using tavrel::record::TrackEntry;
using tavrel::record::TrackPresence;

// Record byte map, layout 164 (164 bytes).
struct RecordLayout164
{
    static constexpr int kSize = tavrel::format::kRecordSize164;
    static constexpr int kNameAt = 0;
    static constexpr int kNameWidth = tavrel::format::kNameWidth164;
    // The head code is a 16-bit word, so it takes bytes 17 and 18 and ends just before
    // kOneBasedByteAt.
    static constexpr int kHeadCodeAt = 17;
    static constexpr int kOneBasedByteAt = 19;
    static constexpr int kRawByteAt = 20;
    static constexpr int kTempoAt = 21;
    // One byte per variation, in variation order; bytes 29 to 32 lie between here and kKickAt.
    static constexpr int kDrumMapsAt = 29;
    static constexpr int kKickAt = 33;
    static constexpr int kSnareAt = 34;
    // Start of block 0. Nine blocks of 8 bytes run from 39 up to, but not including, 111, well
    // inside the 164 bytes.
    static constexpr int kTrackBlocksAt = 39;
    // Nine tracks, each with its own block.
    static constexpr TrackEntry kTracks[] = {
        {"DRUM", 0, TrackPresence::kAlways}, {"PERC", 1, TrackPresence::kAlways},
        {"BASS", 2, TrackPresence::kAlways}, {"ACC1", 3, TrackPresence::kAlways},
        {"ACC2", 4, TrackPresence::kAlways}, {"ACC3", 5, TrackPresence::kAlways},
        {"KBD1", 6, TrackPresence::kAlways}, {"SUB ", 7, TrackPresence::kAlways},
        {"LOW ", 8, TrackPresence::kAlways},
    };
    using HeadRef = CHeadRef164;
    using ProgramRef = CProgramRef164;
    using PairCode = CPairCode164;
};

// Record byte map, layout 131 (131 bytes).
struct RecordLayout131
{
    static constexpr int kSize = tavrel::format::kRecordSize131;
    static constexpr int kNameAt = 0;
    static constexpr int kNameWidth = tavrel::format::kNameWidth131;
    static constexpr int kHeadCodeAt = 10;
    static constexpr int kOneBasedByteAt = 12;
    static constexpr int kRawByteAt = 13;
    static constexpr int kTempoAt = 14;
    // Declaring this member is what makes TrackPresent compile its test of the mode byte; a layout
    // without the member has no conditional tracks.
    static constexpr int kKbd2ModeAt = 15;
    static constexpr int kDrumMapsAt = 22;
    static constexpr int kKickAt = 26;
    static constexpr int kSnareAt = 27;
    // Start of block 0. Eight blocks of 8 bytes run from 34 up to, but not including, 98.
    static constexpr int kTrackBlocksAt = 34;
    // Eight blocks: tracks 7 and 8 share block 7, and the KBD2 mode byte decides which exists.
    static constexpr TrackEntry kTracks[] = {
        {"DRUM", 0, TrackPresence::kAlways},
        {"PERC", 1, TrackPresence::kAlways},
        {"BASS", 2, TrackPresence::kAlways},
        {"ACC1", 3, TrackPresence::kAlways},
        {"ACC2", 4, TrackPresence::kAlways},
        {"ACC3", 5, TrackPresence::kAlways},
        {"KBD1", 6, TrackPresence::kAlways},
        {"KBD2-LAYER", 7, TrackPresence::kWhileKbd2Layer},
        {"KBD2-SPLIT", 7, TrackPresence::kWhileKbd2Split},
    };
    using HeadRef = CHeadRef131;
    using ProgramRef = CProgramRef131;
    using PairCode = CPairCode131;
};

namespace
{

// Value ranges at the interface; stored values are these minus the first.
constexpr int kFirstVariation = tavrel::format::kVariationRange.nFirst;
constexpr int kLastVariation = tavrel::format::kVariationRange.nLast;
constexpr int kFirstDrumMap = tavrel::format::kDrumMapRange.nFirst;
constexpr int kLastDrumMap = tavrel::format::kDrumMapRange.nLast;
constexpr int kFirstDesignation = tavrel::format::kDesignationRange.nFirst;
constexpr int kLastDesignation = tavrel::format::kDesignationRange.nLast;
constexpr int kFirstTempo = tavrel::format::kTempoRange.nFirst;
constexpr int kLastTempo = tavrel::format::kTempoRange.nLast;

// Track block, the same in both layouts.
constexpr int kTrackBlockSize = 8;
// Offsets inside a track block. The program code is a word in bytes 0 and 1, and the single-byte
// fields follow from byte 2. Byte 7 has no named offset, and the track accessors leave it as it
// was read.
constexpr int kProgramAt = 0;
constexpr int kByte2At = 2;
constexpr int kByte3At = 3;
constexpr int kPairCodeAt = 4;
constexpr int kSignedByteAt = 5;
constexpr int kFlagsAt = 6;
constexpr int kByteWidth = 1;
constexpr int kWordWidth = 2;
// The flag is bit 2 of the flags byte: masking gives 0 or 4, and the shift turns that into 0 or 1.
constexpr int kTrackFlagMask = 0x04;
constexpr int kTrackFlagShift = 2;
// Used to turn a stored byte into a signed value and back: bytes from 128 up stand for the value
// minus 256.
constexpr int kSignedByteHalf = 128;
constexpr int kByteValues = 256;
constexpr unsigned kKbd2LayerMode = 1;

// Offset just past the last track block, computed at compile time for the bounds check in
// TrackFieldAt. It takes the highest block index, not the number of tracks, because tracks can
// share a block: layout 131 has nine tracks but ends at 34 + 8 * 8 = 98, and layout 164 ends at 39
// + 9 * 8 = 111.
template <class TLayout>
constexpr int HighestBlockEnd()
{
    int nEnd = 0;
    for (const TrackEntry& track : TLayout::kTracks)
        nEnd = track.nBlock + 1 > nEnd ? track.nBlock + 1 : nEnd;
    return TLayout::kTrackBlocksAt + nEnd * kTrackBlockSize;
}

// Whether a track of the given presence exists in a record of the layout; only a layout with a
// KBD2 mode byte has tracks that depend on it.
template <class TLayout>
int TrackPresent(const unsigned char* pRecord, TrackPresence presence)
{
    // Settled before the record is looked at, so the mode byte has no say over these tracks.
    if (presence == TrackPresence::kAlways)
        return 1;
    // Decided at compile time: for a layout without the member the branch is discarded, so the
    // missing name is not an error.
    if constexpr (requires { TLayout::kKbd2ModeAt; })
    {
        // Comparing the two conditions for equality makes the layer and split tracks exact
        // opposites. With mode 1 the layer track gives true == true and exists, while the split
        // track gives false == true and does not; with mode 0, or 2, the results swap. Hence just
        // one of the two tracks sharing the block exists at a time.
        const bool bLayer = tavrel::bytes::ReadU8(pRecord, TLayout::kKbd2ModeAt) == kKbd2LayerMode;
        return (presence == TrackPresence::kWhileKbd2Layer) == bLayer ? 1 : 0;
    }
    else
    {
        // Without a mode byte there is nothing to select a conditional track, so it counts as
        // absent.
        return 0;
    }
}

// Both ends belong to the range.
int InRange(int nValue, int nFirst, int nLast)
{
    return nValue >= nFirst && nValue <= nLast ? 1 : 0;
}

} // namespace

CArrangementRecord::~CArrangementRecord() = default;

// The base class holds no record bytes, so its versions from here to SetTempo do nothing: they
// return 0, the same result the layout classes use for failure, and leave output arguments
// untouched. A size of 0 likewise means there is no record.
int CArrangementRecord::Size()
{
    return 0;
}
int CArrangementRecord::Read(std::FILE*)
{
    return 0;
}
int CArrangementRecord::Write(std::FILE*)
{
    return 0;
}
int CArrangementRecord::GetName(char*)
{
    return 0;
}
int CArrangementRecord::SetName(const char*)
{
    return 0;
}
int CArrangementRecord::GetHeadReference(CSoundRef&)
{
    return 0;
}
int CArrangementRecord::SetHeadReference(const CSoundRef&)
{
    return 0;
}
// Null is also how the layout classes report a track that does not exist, so a caller needs only
// one test.
const char* CArrangementRecord::GetTrackName(int)
{
    return nullptr;
}
int CArrangementRecord::GetTrackProgram(int, CSoundRef&)
{
    return 0;
}
int CArrangementRecord::SetTrackProgram(int, const CSoundRef&)
{
    return 0;
}
int CArrangementRecord::GetTrackByte2(int, int&)
{
    return 0;
}
int CArrangementRecord::SetTrackByte2(int, int)
{
    return 0;
}
int CArrangementRecord::GetTrackByte3(int, CTrackByte3Conversion&)
{
    return 0;
}
int CArrangementRecord::SetTrackByte3(int, CTrackByte3Value)
{
    return 0;
}
int CArrangementRecord::GetTrackPairCode(int, CPairCode&)
{
    return 0;
}
int CArrangementRecord::SetTrackPairCode(int, const CPairCode&)
{
    return 0;
}
int CArrangementRecord::GetTrackSignedByte(int, int&)
{
    return 0;
}
int CArrangementRecord::SetTrackSignedByte(int, int)
{
    return 0;
}
int CArrangementRecord::GetTrackFlag(int, int&)
{
    return 0;
}
int CArrangementRecord::SetTrackFlag(int, int)
{
    return 0;
}
int CArrangementRecord::GetOneBasedByte(int&)
{
    return 0;
}
int CArrangementRecord::SetOneBasedByte(int)
{
    return 0;
}
int CArrangementRecord::GetRawByte(int&)
{
    return 0;
}
int CArrangementRecord::SetRawByte(int)
{
    return 0;
}
int CArrangementRecord::GetDrumMap(int, int&)
{
    return 0;
}
int CArrangementRecord::SetDrumMap(int, int)
{
    return 0;
}
int CArrangementRecord::GetKickDesignation(int&)
{
    return 0;
}
int CArrangementRecord::SetKickDesignation(int)
{
    return 0;
}
int CArrangementRecord::GetSnareDesignation(int&)
{
    return 0;
}
int CArrangementRecord::SetSnareDesignation(int)
{
    return 0;
}
int CArrangementRecord::GetTempo(int&)
{
    return 0;
}
int CArrangementRecord::SetTempo(int)
{
    return 0;
}

using tavrel::bytes::ReadS16;
using tavrel::bytes::ReadU16;
using tavrel::bytes::ReadU8;
using tavrel::bytes::WriteU16;
using tavrel::bytes::WriteU8;

// A new record is all zero bytes, which the getters still turn into interface values: the
// one-based byte reads as 1, and tempo, drum maps and designations read as the first value of
// their ranges. In layout 131 the mode byte 0 is not the layer mode, so KBD2-SPLIT exists and
// KBD2-LAYER does not.
template <class TLayout, int TSize>
CLayoutRecord<TLayout, TSize>::CLayoutRecord()
{
    // Copied from zeros rather than filled: g++ makes the fill of a new record object, which
    // the bank makes for every record it reads, a string instruction that costs more than the
    // read, and the copy a few vector stores.
    static constexpr unsigned char kZeros[static_cast<unsigned>(TSize)] = {};
    // The source array has the same TSize as the record, so the copy covers the whole of it.
    std::memcpy(m_abRecord, kZeros, sizeof m_abRecord);
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Size()
{
    // The class sizes its storage by TSize, while the free functions below step and select by
    // TLayout::kSize. The two must agree; the check runs when the class is instantiated at the end
    // of the member definitions.
    static_assert(TLayout::kSize == TSize);
    return TSize;
}

// Asks for one item of TSize bytes, so a file that ends inside a record counts as failure. After a
// failed read the contents must not be relied on, since part of the array may already have been
// overwritten.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Read(std::FILE* pFile)
{
    if (pFile == nullptr)
        return 0;
    // fread_unlocked (glibc, declared by <cstdio>) skips the stream's lock, which fread takes
    // and gives back for every record; a record's stream is used by one thread at a time.
    return fread_unlocked(m_abRecord, TSize, 1, pFile) == 1 ? 1 : 0;
}

// Writes the bytes as they stand, including those no accessor touches, so a record that is read
// and written back unchanged is identical. Success means the stream accepted the record; with
// buffering, a disk error may only show when the stream is flushed or closed.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Write(std::FILE* pFile)
{
    if (pFile == nullptr)
        return 0;
    return std::fwrite(m_abRecord, TSize, 1, pFile) == 1 ? 1 : 0;
}

// The caller's buffer must hold kNameWidth + 1 characters, because the whole width and a
// terminator are written even for a short name.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetName(char* pszName)
{
    if (pszName == nullptr)
        return 0;
    // The field's characters up to its first NUL, NULs after them to the end of the field and
    // one more, as strncpy and a terminator would give: a full-width name has no terminator in
    // the field. Copied a byte at a time: a call of the library's copy for ten or sixteen bytes
    // costs more than the copy, once for every record when a bank is searched.
    const unsigned char* pField = m_abRecord + TLayout::kNameAt;
    // The index carries over from the first loop to the second. In a ten-byte field holding "ABC"
    // the first loop stops at 3 and the second writes NULs at 3 to 10; with a full field the first
    // stops at 10 and the second writes a single NUL.
    int i = 0;
    for (; i < TLayout::kNameWidth && pField[i] != 0; ++i)
        pszName[i] = static_cast<char>(pField[i]);
    for (; i <= TLayout::kNameWidth; ++i)
        pszName[i] = '\0';
    return 1;
}

// A null name is refused and leaves the field unchanged.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetName(const char* pszName)
{
    if (pszName == nullptr)
        return 0;
    // The copy fills the rest of the field with zeros, so nothing of a longer earlier name
    // remains. A name of kNameWidth characters or more is cut at the width and stored without a
    // terminator, which GetName allows for.
    std::strncpy(reinterpret_cast<char*>(m_abRecord + TLayout::kNameAt), pszName,
                 TLayout::kNameWidth);
    return 1;
}

// The layout's own reference class decodes the word, because the two layouts need not pack bank
// and number alike. The word is read as signed, and CSoundUseTest::HeadAnswer has to follow the
// same rule. Only bank and number of the caller's reference are changed.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetHeadReference(CSoundRef& ref)
{
    typename TLayout::HeadRef head;
    head.FromHeadCode(ReadS16(m_abRecord, TLayout::kHeadCodeAt));
    ref.m_nBank = head.m_nBank;
    ref.m_nNumber = head.m_nNumber;
    return 1;
}

// Bank and number pass through the layout's own class, whose ToHeadCode decides what is stored.
// The result is 1 in every case.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetHeadReference(const CSoundRef& ref)
{
    typename TLayout::HeadRef head;
    head.m_nBank = ref.m_nBank;
    head.m_nNumber = ref.m_nNumber;
    WriteU16(m_abRecord, TLayout::kHeadCodeAt, head.ToHeadCode());
    return 1;
}

// Besides giving the name, this is the existence test that TrackFieldAt relies on. In layout 131
// the answer depends on the record's bytes: with mode 1 track 7 is "KBD2-LAYER" and track 8 is
// null, otherwise track 7 is null and track 8 is "KBD2-SPLIT". It can therefore change when
// another record is read into the object.
template <class TLayout, int TSize>
const char* CLayoutRecord<TLayout, TSize>::GetTrackName(int nTrack)
{
    if (nTrack < 0 || nTrack >= static_cast<int>(std::size(TLayout::kTracks)))
        return nullptr;
    const TrackEntry& track = TLayout::kTracks[nTrack];
    return TrackPresent<TLayout>(m_abRecord, track.presence) ? track.pszName : nullptr;
}

// Turns a track number and an offset inside its block into an offset in the record; ReadTrackField
// and WriteTrackField both go through it. For track 8 of layout 131 in split mode, offset 4 gives
// 34 + 7 * 8 + 4 = 94. When a check fails, 0 is returned and nAt is left alone.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::TrackFieldAt(int nTrack, int nOffset, int nWidth, int& nAt)
{
    // Together with the offset check below this proves that an accepted field ends inside the
    // record, so no further test against TSize is needed at run time.
    static_assert(HighestBlockEnd<TLayout>() <= TSize);
    if (nWidth != kByteWidth && nWidth != kWordWidth)
        return 0;
    // The whole field must fit in the block: a byte may start at 0 to 7, a word at 0 to 6.
    // Subtracting the width from the block size, instead of adding it to nOffset, cannot overflow.
    if (nOffset < 0 || nOffset > kTrackBlockSize - nWidth)
        return 0;
    if (nTrack < 0 || nTrack >= static_cast<int>(std::size(TLayout::kTracks)))
        return 0;
    // The record's own track names decide which tracks exist.
    if (GetTrackName(nTrack) == nullptr)
        return 0;
    // Goes by the table's block index, not by nTrack, since tracks 7 and 8 of layout 131 both use
    // block 7.
    nAt = TLayout::kTrackBlocksAt + TLayout::kTracks[nTrack].nBlock * kTrackBlockSize + nOffset;
    return 1;
}

// Reads an unsigned byte or word; signed fields are converted by the caller. On failure nValue
// keeps what it held.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::ReadTrackField(int nTrack, int nOffset, int& nValue, int nWidth)
{
    int nAt = 0;
    if (!TrackFieldAt(nTrack, nOffset, nWidth, nAt))
        return 0;
    nValue =
        static_cast<int>(nWidth == kByteWidth ? ReadU8(m_abRecord, nAt) : ReadU16(m_abRecord, nAt));
    return 1;
}

// Fails under the same conditions as ReadTrackField, before a byte is changed. In layout 131 a
// write to the existing KBD2 track changes the block it shares with the other, so the same data
// shows up under the other track if the mode byte changes.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::WriteTrackField(int nTrack, int nOffset, int nValue, int nWidth)
{
    int nAt = 0;
    if (!TrackFieldAt(nTrack, nOffset, nWidth, nAt))
        return 0;
    // TrackFieldAt has already refused widths other than 1 and 2, so the other branch can only be
    // a word.
    if (nWidth == kByteWidth)
        WriteU8(m_abRecord, nAt, nValue);
    else
        WriteU16(m_abRecord, nAt, nValue);
    return 1;
}

// For a track that does not exist the caller's reference is left as it was.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackProgram(int nTrack, CSoundRef& ref)
{
    int nCode = 0;
    if (!ReadTrackField(nTrack, kProgramAt, nCode, kWordWidth))
        return 0;
    typename TLayout::ProgramRef program;
    // The caller's m_pszDefFile goes in before decoding and comes back out afterwards, so a value
    // that FromCode does not replace survives the round trip.
    program.m_pszDefFile = ref.m_pszDefFile;
    program.FromCode(nCode);
    ref.m_nBank = program.m_nBank;
    ref.m_nNumber = program.m_nNumber;
    ref.m_pszDefFile = program.m_pszDefFile;
    return 1;
}

// Only bank and number go into the code; m_pszDefFile is not stored in the record.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackProgram(int nTrack, const CSoundRef& ref)
{
    typename TLayout::ProgramRef program;
    program.m_nBank = ref.m_nBank;
    program.m_nNumber = ref.m_nNumber;
    return WriteTrackField(nTrack, kProgramAt, program.ToCode(), kWordWidth);
}

// The byte is handed out as stored, 0 to 255, with no offset applied.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackByte2(int nTrack, int& nValue)
{
    return ReadTrackField(nTrack, kByte2At, nValue, kByteWidth);
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackByte2(int nTrack, int nValue)
{
    return WriteTrackField(nTrack, kByte2At, nValue, kByteWidth);
}

// Success needs both an existing track and a stored byte that the conversion accepts;
// FromStoredByte's own result is passed on.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackByte3(int nTrack, CTrackByte3Conversion& conversion)
{
    int nByte = 0;
    if (!ReadTrackField(nTrack, kByte3At, nByte, kByteWidth))
        return 0;
    return conversion.FromStoredByte(nByte);
}

// The value encodes itself through ToCode; the track check still decides whether the code is
// stored.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackByte3(int nTrack, CTrackByte3Value value)
{
    return WriteTrackField(nTrack, kByte3At, value.ToCode(), kByteWidth);
}

// Fails for a missing track and also for a byte the layout's pair code refuses. In both cases the
// caller's pair stays untouched, because decoding goes into a fresh object first.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackPairCode(int nTrack, CPairCode& pair)
{
    int nByte = 0;
    if (!ReadTrackField(nTrack, kPairCodeAt, nByte, kByteWidth))
        return 0;
    typename TLayout::PairCode fresh;
    if (!fresh.FromCode(nByte))
        return 0;
    pair.m_cCValue = fresh.m_cCValue;
    pair.m_cDValue = fresh.m_cDValue;
    return 1;
}

// The encoding comes from the layout's PairCode, whatever kind of CPairCode was passed in: only
// the two member values are taken over.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackPairCode(int nTrack, const CPairCode& pair)
{
    typename TLayout::PairCode fresh;
    fresh.m_cCValue = pair.m_cCValue;
    fresh.m_cDValue = pair.m_cDValue;
    return WriteTrackField(nTrack, kPairCodeAt, fresh.ToCode(), kByteWidth);
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackSignedByte(int nTrack, int& nValue)
{
    int nByte = 0;
    if (!ReadTrackField(nTrack, kSignedByteAt, nByte, kByteWidth))
        return 0;
    // Two's complement by hand: 127 stays 127, 128 becomes -128 and 200 becomes 200 - 256 = -56.
    nValue = nByte >= kSignedByteHalf ? nByte - kByteValues : nByte;
    return 1;
}

// The reverse of GetTrackSignedByte: negative values are moved up by 256, so -56 is stored as 200
// and -1 as 255. Values from -128 to 127 read back unchanged.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackSignedByte(int nTrack, int nValue)
{
    return WriteTrackField(nTrack, kSignedByteAt, nValue < 0 ? nValue + kByteValues : nValue,
                           kByteWidth);
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTrackFlag(int nTrack, int& nFlag)
{
    // Cleared before the track is checked, so unlike the other track getters this one changes its
    // output on failure, and a missing track reads as flag 0.
    nFlag = 0;
    int nByte = 0;
    if (!ReadTrackField(nTrack, kFlagsAt, nByte, kByteWidth))
        return 0;
    nFlag = (nByte & kTrackFlagMask) >> kTrackFlagShift;
    return 1;
}

// Reads the flags byte, changes bit 2 and writes the byte back, because the other seven bits
// belong to the record and must be kept. With 0xA5 stored, clearing the flag gives 0xA1, and
// setting it again gives 0xA5.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTrackFlag(int nTrack, int nFlag)
{
    int nByte = 0;
    if (!ReadTrackField(nTrack, kFlagsAt, nByte, kByteWidth))
        return 0;
    nByte &= ~kTrackFlagMask;
    // A nonzero argument of whatever size sets the one bit, so 1 and 4 have the same effect.
    if (nFlag != 0)
        nByte |= kTrackFlagMask;
    return WriteTrackField(nTrack, kFlagsAt, nByte, kByteWidth);
}

// Stored bytes 0 to 255 appear as 1 to 256.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetOneBasedByte(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kOneBasedByteAt)) + 1;
    return 1;
}

// There is no range check, and the result wraps to one byte: 256 is stored as 255, and 0 is stored
// as 255 too and reads back as 256.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetOneBasedByte(int nValue)
{
    // Subtracting in unsigned arithmetic keeps the lowest int from overflowing; only the low
    // 8 bits are stored.
    WriteU8(m_abRecord, TLayout::kOneBasedByteAt,
            static_cast<int>((static_cast<unsigned>(nValue) - 1u) & 0xFFu));
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetRawByte(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kRawByteAt));
    return 1;
}

// Unlike the setters for tempo, drum maps and designations, this one passes the value on without a
// range check and reports success.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetRawByte(int nValue)
{
    WriteU8(m_abRecord, TLayout::kRawByteAt, nValue);
    return 1;
}

// Only the variation is checked. The stored byte is returned even when it lies beyond the last
// drum map, so a record from a file can give values that SetDrumMap would refuse.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetDrumMap(int nVariation, int& nMap)
{
    if (!InRange(nVariation, kFirstVariation, kLastVariation))
        return 0;
    // The first variation maps to the first byte of the table, and each following variation to the
    // next byte.
    const int nAt = TLayout::kDrumMapsAt + nVariation - kFirstVariation;
    nMap = static_cast<int>(ReadU8(m_abRecord, nAt)) + kFirstDrumMap;
    return 1;
}

// Both arguments are checked before the write, so a refused call leaves the record as it was.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetDrumMap(int nVariation, int nMap)
{
    if (!InRange(nVariation, kFirstVariation, kLastVariation) ||
        !InRange(nMap, kFirstDrumMap, kLastDrumMap))
        return 0;
    WriteU8(m_abRecord, TLayout::kDrumMapsAt + nVariation - kFirstVariation, nMap - kFirstDrumMap);
    return 1;
}

// Shifts the stored byte to the interface's numbering without checking it against the last
// designation; GetSnareDesignation does the same for its own byte.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetKickDesignation(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kKickAt)) + kFirstDesignation;
    return 1;
}

// Values outside the designation range are refused and the stored byte is kept;
// SetSnareDesignation applies the same range.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetKickDesignation(int nValue)
{
    if (!InRange(nValue, kFirstDesignation, kLastDesignation))
        return 0;
    WriteU8(m_abRecord, TLayout::kKickAt, nValue - kFirstDesignation);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetSnareDesignation(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kSnareAt)) + kFirstDesignation;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetSnareDesignation(int nValue)
{
    if (!InRange(nValue, kFirstDesignation, kLastDesignation))
        return 0;
    WriteU8(m_abRecord, TLayout::kSnareAt, nValue - kFirstDesignation);
    return 1;
}

// The byte holds the distance from the lowest tempo, so a stored 0 means kFirstTempo. A byte
// beyond the range is reported as it is.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTempo(int& nTempo)
{
    nTempo = static_cast<int>(ReadU8(m_abRecord, TLayout::kTempoAt)) + kFirstTempo;
    return 1;
}

// The range check comes before the subtraction, which keeps the stored distance from going
// negative.
template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTempo(int nTempo)
{
    if (!InRange(nTempo, kFirstTempo, kLastTempo))
        return 0;
    WriteU8(m_abRecord, TLayout::kTempoAt, nTempo - kFirstTempo);
    return 1;
}

// ReadStoredFieldsIn walks kTrackCount rows and StoredTrackBlock indexes the table without a
// bounds check, so a table with fewer rows would be read past its end.
static_assert(std::size(RecordLayout164::kTracks) == tavrel::format::kTrackCount);
static_assert(std::size(RecordLayout131::kTracks) == tavrel::format::kTrackCount);

// The member templates are defined in this source file, so other translation units can only link
// against the layouts instantiated here. A new layout needs a line here, and a branch in
// RecordBytes, ReadStoredFields, HeadOfCode, ProgramOfCode and CSoundUseTest::NextNaming.
template class CLayoutRecord<RecordLayout164, tavrel::format::kRecordSize164>;
template class CLayoutRecord<RecordLayout131, tavrel::format::kRecordSize131>;

// Returns the byte as stored, not reduced to 0 or 1: only the value 1 means layer, and a caller
// has to treat the rest as split, as TrackPresent does.
int CArrangementRecord131::GetKbd2Mode(int& nMode)
{
    nMode = static_cast<int>(ReadU8(m_abRecord, RecordLayout131::kKbd2ModeAt));
    return 1;
}

// Gives a view of the record's own array, not a copy, so it is valid only while the record lives,
// and writing through it changes the record past the setters' checks. In layout 131 that includes
// the mode byte, and with it which KBD2 track exists. A record of another class gives an empty
// span.
std::span<unsigned char> RecordBytes(CArrangementRecord& record)
{
    if (auto* pRecord = dynamic_cast<CArrangementRecord164*>(&record))
        return pRecord->m_abRecord;
    if (auto* pRecord = dynamic_cast<CArrangementRecord131*>(&record))
        return pRecord->m_abRecord;
    return {};
}

namespace
{

// Lets a caller decode a head code it already holds, without a record object.
template <class TLayout>
void HeadOfCodeIn(int nCode, int& nBank, int& nNumber)
{
    // As GetHeadReference: a fresh reference, the code read into it.
    typename TLayout::HeadRef head;
    head.FromHeadCode(nCode);
    nBank = head.m_nBank;
    nNumber = head.m_nNumber;
}

// Only bank and number are taken from the decoded reference; the m_pszDefFile handling of
// GetTrackProgram has no counterpart here.
template <class TLayout>
void ProgramOfCodeIn(int nCode, int& nBank, int& nNumber)
{
    // As GetTrackProgram.
    typename TLayout::ProgramRef program;
    program.FromCode(nCode);
    nBank = program.m_nBank;
    nNumber = program.m_nNumber;
}

// The track's block, or null when the track does not exist (as TrackFieldAt decides).
template <class TLayout>
const unsigned char* StoredTrackBlock(const unsigned char* pRecord, int nTrack)
{
    // The index is not checked, so the caller must keep nTrack within the table;
    // ReadStoredFieldsIn does so by looping to kTrackCount.
    const TrackEntry& track = TLayout::kTracks[nTrack];
    if (!TrackPresent<TLayout>(pRecord, track.presence))
        return nullptr;
    return pRecord + TLayout::kTrackBlocksAt + track.nBlock * kTrackBlockSize;
}

// The two values of a decoded pair code, widened to int for the lookup table.
struct StoredPair
{
    int nC;
    int nD;
};

// What GetTrackPairCode gives into a fresh pair code of the layout for each stored byte: the
// values it had when the byte is refused.
template <class TLayout>
std::array<StoredPair, kByteValues> PairsOf()
{
    std::array<StoredPair, kByteValues> pairs{};
    for (int nByte = 0; nByte < kByteValues; ++nByte)
    {
        // Both objects are made anew for each byte, so nothing decoded for one byte can leak into
        // the entry of the next. A refused byte leaves pair at its initial values, and those go
        // into the table.
        typename TLayout::PairCode pair;
        typename TLayout::PairCode fresh;
        if (fresh.FromCode(nByte))
            pair = fresh;
        pairs[static_cast<std::size_t>(nByte)] = {pair.m_cCValue, pair.m_cDValue};
    }
    return pairs;
}

// Decodes a whole record from raw bytes in one pass, without a record object. It repeats the
// conversions of the CLayoutRecord getters, so a change to an offset, bias or sign rule there has
// to be made here as well. Head and program codes are stored undecoded; HeadOfCode and
// ProgramOfCode turn them into bank and number.
template <class TLayout>
void ReadStoredFieldsIn(const unsigned char* pRecord, StoredFields& fields)
{
    // Built on the first call for the layout and then shared by later calls; C++ makes this
    // initialisation happen once even with several threads. With 256 entries, every possible
    // stored byte is a valid index.
    static const std::array<StoredPair, kByteValues> kPairs = PairsOf<TLayout>();
    // Signed, as in GetHeadReference, so the value can be given to HeadOfCode unchanged.
    fields.nHeadCode = ReadS16(pRecord, TLayout::kHeadCodeAt);
    fields.nOneBasedByte = static_cast<int>(ReadU8(pRecord, TLayout::kOneBasedByteAt)) + 1;
    fields.nRawByte = static_cast<int>(ReadU8(pRecord, TLayout::kRawByteAt));
    fields.nTempo = static_cast<int>(ReadU8(pRecord, TLayout::kTempoAt)) + kFirstTempo;
    // The index counts from 0, so entry v matches GetDrumMap(v + kFirstVariation).
    for (int v = 0; v < tavrel::format::kVariationCount; ++v)
        fields.anDrumMaps[v] =
            static_cast<int>(ReadU8(pRecord, TLayout::kDrumMapsAt + v)) + kFirstDrumMap;
    fields.nKick = static_cast<int>(ReadU8(pRecord, TLayout::kKickAt)) + kFirstDesignation;
    fields.nSnare = static_cast<int>(ReadU8(pRecord, TLayout::kSnareAt)) + kFirstDesignation;
    for (int t = 0; t < tavrel::format::kTrackCount; ++t)
    {
        StoredTrack& track = fields.aTracks[t];
        const unsigned char* pBlock = StoredTrackBlock<TLayout>(pRecord, t);
        if (pBlock == nullptr)
        {
            // Puts the entry back to its initial state, so a StoredFields object reused for many
            // records does not keep a track of the record before.
            track = StoredTrack{};
            continue;
        }
        track.pszName = TLayout::kTracks[t].pszName;
        track.nProgramCode = static_cast<int>(ReadU16(pBlock, kProgramAt));
        track.nByte2 = static_cast<int>(ReadU8(pBlock, kByte2At));
        track.nByte3 = static_cast<int>(ReadU8(pBlock, kByte3At));
        const StoredPair& pair = kPairs[ReadU8(pBlock, kPairCodeAt)];
        track.nPairC = pair.nC;
        track.nPairD = pair.nD;
        const int nSigned = static_cast<int>(ReadU8(pBlock, kSignedByteAt));
        // Same conversion as GetTrackSignedByte: 200 becomes -56.
        track.nSignedByte = nSigned >= kSignedByteHalf ? nSigned - kByteValues : nSigned;
        track.nFlag =
            (static_cast<int>(ReadU8(pBlock, kFlagsAt)) & kTrackFlagMask) >> kTrackFlagShift;
    }
}

// Number of different 16-bit codes, 65536, and so the length of the answer tables in
// CSoundUseTest.
constexpr int kStoredCodes = 1 << 16;

} // namespace

// The layout is chosen by its record size, 164 or 131, and pRecord must point to a whole record of
// that size. For another number 0 is returned and fields is not touched.
int ReadStoredFields(int nLayout, const unsigned char* pRecord, StoredFields& fields)
{
    if (nLayout == RecordLayout164::kSize)
        ReadStoredFieldsIn<RecordLayout164>(pRecord, fields);
    else if (nLayout == RecordLayout131::kSize)
        ReadStoredFieldsIn<RecordLayout131>(pRecord, fields);
    else
        return 0;
    return 1;
}

// The code is expected in signed form, as StoredFields::nHeadCode holds it.
void HeadOfCode(int nLayout, int nCode, int& nBank, int& nNumber)
{
    // Set first, so that a layout number that matches neither size leaves -1 in both outputs.
    nBank = -1;
    nNumber = -1;
    if (nLayout == RecordLayout164::kSize)
        HeadOfCodeIn<RecordLayout164>(nCode, nBank, nNumber);
    else if (nLayout == RecordLayout131::kSize)
        HeadOfCodeIn<RecordLayout131>(nCode, nBank, nNumber);
}

// Works like HeadOfCode, but takes the program code as the unsigned word that ReadStoredFieldsIn
// stores.
void ProgramOfCode(int nLayout, int nCode, int& nBank, int& nNumber)
{
    nBank = -1;
    nNumber = -1;
    if (nLayout == RecordLayout164::kSize)
        ProgramOfCodeIn<RecordLayout164>(nCode, nBank, nNumber);
    else if (nLayout == RecordLayout131::kSize)
        ProgramOfCodeIn<RecordLayout131>(nCode, nBank, nNumber);
}

// Prepares a search for one sound. Each table has an entry for every possible 16-bit code, all
// starting as kUnknown and filled in as codes are met, so a code is decoded once however many
// records use it. The answers hold only for the layout, bank and number given here.
CSoundUseTest::CSoundUseTest(int nLayout, int nBank, int nNumber)
    : m_nLayout(nLayout), m_nBank(nBank), m_nNumber(nNumber), m_head(kStoredCodes, kUnknown),
      m_program(kStoredCodes, kUnknown)
{
}

// Decodes one head code, compares it with the wanted sound, and both stores and returns the
// answer. nStored is the unsigned word, which serves as the table index, while HeadOfCode wants
// the signed value: 32767 stays as it is, 32768 becomes -32768 and 65535 becomes -1.
unsigned char CSoundUseTest::HeadAnswer(int nStored)
{
    // The head code is read as a signed 16-bit value.
    int nBank = -1;
    int nNumber = -1;
    HeadOfCode(m_nLayout, nStored >= kStoredCodes / 2 ? nStored - kStoredCodes : nStored, nBank,
               nNumber);
    return m_head[static_cast<std::size_t>(nStored)] =
               nBank == m_nBank && nNumber == m_nNumber ? kNamed : kOther;
}

// The counterpart for program codes, which are unsigned in the record, so index and code are the
// same number.
unsigned char CSoundUseTest::ProgramAnswer(int nCode)
{
    int nBank = -1;
    int nNumber = -1;
    ProgramOfCode(m_nLayout, nCode, nBank, nNumber);
    return m_program[static_cast<std::size_t>(nCode)] =
               nBank == m_nBank && nNumber == m_nNumber ? kNamed : kOther;
}

// Finds the first record from nFrom on whose head code or an existing track's program code names
// the sound. Normally this takes only table lookups; decoding happens when a record holds codes
// not met before and none of the known ones settles it.
template <class TLayout>
int CSoundUseTest::NextNamingIn(const unsigned char* pRecords, int nRecords, int nFrom)
{
    // HeadAnswer and ProgramAnswer overwrite elements without resizing the tables, so these
    // pointers stay valid and see the new answers.
    const unsigned char* const pHead = m_head.data();
    const unsigned char* const pProgram = m_program.data();
    // The answers of a record's codes, or-ed without a branch: kNamed when one names the sound,
    // else kUnknown when a code was not met before. A track the record lacks counts nothing,
    // but its block's code is read all the same (each track's block lies inside the record).
    const auto Answers = [&]<std::size_t... T>(
        const unsigned char* pRecord, std::index_sequence<T...>) __attribute__((always_inline))
    {
        // The track number arrives as a type, which lets the table row and the block's offset be
        // compile-time constants. Only a track with a conditional presence looks at the mode byte
        // at run time.
        const auto Track = [&](auto track) __attribute__((always_inline))->unsigned
        {
            constexpr TrackEntry kTrack = TLayout::kTracks[decltype(track)::value];
            const unsigned nAnswer = pProgram[ReadU16(
                pRecord, TLayout::kTrackBlocksAt + kTrack.nBlock * kTrackBlockSize + kProgramAt)];
            if constexpr (kTrack.presence == TrackPresence::kAlways)
                return nAnswer;
            else
                return TrackPresent<TLayout>(pRecord, kTrack.presence) ? nAnswer : 0u;
        };
        // Or-ing the answers works only if kNamed and kUnknown are separate bits and kOther sets
        // neither of them; a change to these values must keep to that.
        return static_cast<unsigned>(pHead[ReadU16(pRecord, TLayout::kHeadCodeAt)]) |
               (Track(std::integral_constant<std::size_t, T>{}) | ...);
    };
    constexpr auto kTracks = std::make_index_sequence<std::size(TLayout::kTracks)>{};
    for (int r = nFrom; r < nRecords; ++r)
    {
        // Widened before multiplying, so that the offset into a large bank does not overflow an
        // int.
        const unsigned char* const pRecord =
            pRecords + static_cast<std::size_t>(r) * static_cast<std::size_t>(TLayout::kSize);
        unsigned nAnswer = Answers(pRecord, kTracks);
        // When a known code already names the sound, the unknown ones cannot change the result and
        // are left undecoded.
        if ((nAnswer & kNamed) == 0 && (nAnswer & kUnknown) != 0)
        {
            // The codes met for the first time are read into references, and the record
            // looked at again.
            const auto nHead = static_cast<int>(ReadU16(pRecord, TLayout::kHeadCodeAt));
            // The head code may be known already when only a track's code was new, so it is tested
            // on its own.
            if (m_head[static_cast<std::size_t>(nHead)] == kUnknown)
                HeadAnswer(nHead);
            // Covers absent tracks too, since an answer depends on the code alone and not on the
            // record. Tracks 7 and 8 of layout 131 give the same code from their shared block; the
            // second finds it answered.
            for (const TrackEntry& track : TLayout::kTracks)
            {
                const auto nCode = static_cast<int>(
                    ReadU16(pRecord,
                            TLayout::kTrackBlocksAt + track.nBlock * kTrackBlockSize + kProgramAt));
                if (m_program[static_cast<std::size_t>(nCode)] == kUnknown)
                    ProgramAnswer(nCode);
            }
            // All codes of the record are answered by now, so this second look is final and
            // contains no kUnknown.
            nAnswer = Answers(pRecord, kTracks);
        }
        if ((nAnswer & kNamed) != 0)
            return r;
    }
    // The record count stands for no match.
    return nRecords;
}

// Returns the index of the next matching record; passing that index plus one as nFrom continues
// the search. The answer tables are kept between calls, so later searches with the same object
// profit from the codes already decoded.
int CSoundUseTest::NextNaming(const unsigned char* pRecords, int nRecords, int nSize, int nFrom)
{
    // A negative start would otherwise be turned into a huge unsigned offset before the first
    // record.
    if (nFrom < 0)
        nFrom = 0;
    // The record size has to agree with the layout, because the search steps through the records
    // by the layout's own size.
    if (m_nLayout == RecordLayout164::kSize && nSize == RecordLayout164::kSize)
        return NextNamingIn<RecordLayout164>(pRecords, nRecords, nFrom);
    if (m_nLayout == RecordLayout131::kSize && nSize == RecordLayout131::kSize)
        return NextNamingIn<RecordLayout131>(pRecords, nRecords, nFrom);
    // Nothing was searched. The larger of the two numbers is at or past nRecords, which a caller
    // reads as no match, and does not lie before the start position.
    return nRecords > nFrom ? nRecords : nFrom;
}
