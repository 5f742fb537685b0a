// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// What the tests rely on of each layout's byte map.
struct TrackLayout
{
    const char* pszName;
    int nLayout;
    int nSize;
    // Offset of the low byte of a 16-bit field; the high byte follows it.
    int nHeadCodeAt;
    // Blocks are 8 bytes long and follow each other without gaps.
    int nTrackBlocksAt;
    int nKbd2ModeAt; // -1: the layout has none
};

// Nine tracks with a block each: the last block starts at 39 + 8 * 8 = 103.
const TrackLayout kLayout164 = {"164", 164, 164, 17, 39, -1};
// Tracks 7 and 8 share the eighth block, at 34 + 8 * 7 = 90, and the mode byte at offset 15
// decides which of the two exists.
const TrackLayout kLayout131 = {"131", 131, 131, 10, 34, 15};
const TrackLayout* const kLayouts[] = {&kLayout164, &kLayout131};

// A record of the layout whose bytes all differ, so that a stray write shows; nKbd2Mode goes
// into the KBD2 mode byte of layout 131.
struct Record
{
    std::unique_ptr<CArrangementRecord> pRecord;
    // Points into the object that pRecord owns, so it is valid just as long as this Record keeps
    // that object.
    unsigned char* pBytes = nullptr;
    int nSize = 0;

    Record(const TrackLayout& layout, int nKbd2Mode)
    {
        if (layout.nLayout == 164)
        {
            auto p = std::make_unique<CArrangementRecord164>();
            // The array is reached through the concrete type, so its address is taken before the
            // pointer is moved into the base-class pointer. The move leaves p null but does not
            // relocate the record, so pBytes stays valid.
            pBytes = p->m_abRecord;
            pRecord = std::move(p);
        }
        else
        {
            auto p = std::make_unique<CArrangementRecord131>();
            pBytes = p->m_abRecord;
            pRecord = std::move(p);
        }
        nSize = layout.nSize;
        // Because 7 is odd, i * 7 + 3 gives a different byte for each index below 256, which
        // covers both record sizes. Index 36 gives 255 and index 37 wraps from 262 to 6.
        for (int i = 0; i < nSize; ++i)
            pBytes[i] = static_cast<unsigned char>(i * 7 + 3);
        // Comes after the fill, which would overwrite the mode otherwise. Layout 164 has no such
        // byte and ignores nKbd2Mode.
        if (layout.nKbd2ModeAt >= 0)
            pBytes[layout.nKbd2ModeAt] = static_cast<unsigned char>(nKbd2Mode);
    }

    // Returns an independent copy, so a snapshot taken before a call can be compared with the
    // record after it.
    Bytes Snapshot() const { return {pBytes, pBytes + nSize}; }
    CArrangementRecord& operator*() const { return *pRecord; }
    CArrangementRecord* operator->() const { return pRecord.get(); }
};

// Block offset of track nTrack in a record of the layout whose KBD2 mode byte says split.
int BlockAt(const TrackLayout& layout, int nTrack)
{
    // Track 8 of layout 131 uses block 7, giving 34 + 56 = 90. In layout 164 track 8 has its own
    // block at 39 + 64 = 103.
    const int nBlock = layout.nLayout == 131 && nTrack == 8 ? 7 : nTrack;
    return layout.nTrackBlocksAt + 8 * nBlock;
}

struct TrackCase
{
    const TrackLayout& layout;
    int nKbd2Mode;
    int nTrack;
    const char* pszName; // null: the track does not exist
    int nBlockAt;        // record offset of its block
};

// In layout 131 mode 1 gives track 7, "KBD2-LAYER", and each other mode tried (0, 2, 255) gives
// track 8, "KBD2-SPLIT". The two are never present together. Layout 164 has tracks 0 to 8 whatever
// the mode. "SUB " and "LOW " end in a space, which the string comparison includes.
TEST(TrackSettings, TrackTableFollowsTheLayoutAndTheKbd2Mode)
{
    const TrackCase cases[] = {
        {kLayout164, 0, 0, "DRUM", 39},       {kLayout164, 0, 1, "PERC", 47},
        {kLayout164, 0, 2, "BASS", 55},       {kLayout164, 0, 3, "ACC1", 63},
        {kLayout164, 0, 4, "ACC2", 71},       {kLayout164, 0, 5, "ACC3", 79},
        {kLayout164, 0, 6, "KBD1", 87},       {kLayout164, 0, 7, "SUB ", 95},
        {kLayout164, 0, 8, "LOW ", 103},      {kLayout164, 0, -1, nullptr, 0},
        {kLayout164, 0, 9, nullptr, 0},       {kLayout164, 0, INT_MIN, nullptr, 0},
        {kLayout164, 0, INT_MAX, nullptr, 0},

        {kLayout131, 1, 0, "DRUM", 34},       {kLayout131, 1, 3, "ACC1", 58},
        {kLayout131, 1, 6, "KBD1", 82},       {kLayout131, 1, 7, "KBD2-LAYER", 90},
        {kLayout131, 1, 8, nullptr, 0},       {kLayout131, 0, 6, "KBD1", 82},
        {kLayout131, 0, 7, nullptr, 0},       {kLayout131, 0, 8, "KBD2-SPLIT", 90},
        {kLayout131, 2, 7, nullptr, 0},       {kLayout131, 2, 8, "KBD2-SPLIT", 90},
        {kLayout131, 255, 7, nullptr, 0},     {kLayout131, 255, 8, "KBD2-SPLIT", 90},
        {kLayout131, 1, -1, nullptr, 0},      {kLayout131, 0, 9, nullptr, 0},
        {kLayout131, 0, INT_MIN, nullptr, 0},
    };
    for (const TrackCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.layout.pszName) + " mode " + std::to_string(c.nKbd2Mode) +
                     " track " + std::to_string(c.nTrack));
        Record record(c.layout, c.nKbd2Mode);
        const char* pszName = record->GetTrackName(c.nTrack);
        if (c.pszName == nullptr)
            EXPECT_EQ(pszName, nullptr);
        else
            EXPECT_STREQ(pszName, c.pszName);

        // Byte 2 of the block is where a write lands, and nowhere else.
        Bytes expected = record.Snapshot();
        if (c.pszName != nullptr)
            expected[static_cast<std::size_t>(c.nBlockAt + 2)] = 0xAB;
        // Only the low byte of 0x1AB is stored. The fill pattern has 0xAB at offset 24 alone,
        // ahead of the track blocks in both layouts, so a write to any tested block changes the
        // record visibly. For a missing track the setter returns 0 and the snapshot has to stay
        // equal.
        EXPECT_EQ(record->SetTrackByte2(c.nTrack, 0x1AB), c.pszName != nullptr ? 1 : 0);
        EXPECT_EQ(record.Snapshot(), expected);
    }

    CArrangementRecord131 record131;
    // GetKbd2Mode has to hand back the raw byte: 200 comes out as 200 and is not reduced to a yes
    // or no.
    record131.m_abRecord[15] = 200;
    int nMode = -1;
    EXPECT_EQ(record131.GetKbd2Mode(nMode), 1);
    EXPECT_EQ(nMode, 200);
}

// A setter on an existing track: the bytes it stores at nOffset in the block, per layout.
struct SetterCase
{
    const char* pszName;
    // The value to store is bound inside the function object, so setters with different parameter
    // types fit in one table.
    std::function<int(CArrangementRecord&, int nTrack)> set;
    int nOffset; // in the block
    // The two layouts can store different bytes for the same call, because their code spaces and
    // their pair packing differ.
    Bytes stored164;
    Bytes stored131;
    int nPresetFlags = -1; // flags byte set before the call, when 0 or more
};

// Sets the fields directly, which allows numbers that the text form cannot express, such as 40000.
CSoundRef Ref(int nBank, int nNumber)
{
    CSoundRef ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    return ref;
}

// The fields are signed chars, so -1 survives the cast and can serve as an invalid value in the
// setter tests.
CPairCode Pair(int nC, int nD)
{
    CPairCode pair;
    pair.m_cCValue = static_cast<signed char>(nC);
    pair.m_cDValue = static_cast<signed char>(nD);
    return pair;
}

using Setter = std::function<int(CArrangementRecord&, int nTrack)>;

Setter Program(const CSoundRef& ref)
{
    // The reference is captured by value, because the argument is often a temporary that is gone
    // before the setter runs.
    return [ref](CArrangementRecord& r, int nTrack) { return r.SetTrackProgram(nTrack, ref); };
}

Setter PairOf(int nC, int nD)
{
    return
        [=](CArrangementRecord& r, int nTrack) { return r.SetTrackPairCode(nTrack, Pair(nC, nD)); };
}

// Takes a member function pointer, so the setters that share the (track, value) signature need one
// adapter between them.
Setter Int(int (CArrangementRecord::*set)(int, int), int nValue)
{
    return [=](CArrangementRecord& r, int nTrack) { return (r.*set)(nTrack, nValue); };
}

Setter Byte3(int nValue)
{
    return [=](CArrangementRecord& r, int nTrack) {
        CTrackByte3Value value;
        value.m_nValue = nValue;
        return r.SetTrackByte3(nTrack, value);
    };
}

// Program codes are stored low byte first: D88 is 383, or 0x017F, stored as 0x7F, 1. An unset
// reference gives -65, or 0xFFBF in 16 bits. Layout 164 puts the D value in the high four bits, so
// C3 D10 is 10 * 16 + 3 = 163; layout 131 swaps them to 3 * 16 + 10 = 58. Out-of-range pairs store
// 0xFF. Byte 3 is expected to be 0 even when given 99. The flag setter touches bit 0x04 alone, and
// any nonzero argument sets it.
TEST(TrackSettings, SettersStoreTheirFieldOnly)
{
    const SetterCase cases[] = {
        {"program A11", Program(CSoundRef("A11")), 0, {0, 0}, {0, 0}},
        {"program D88", Program(CSoundRef("D88")), 0, {0x7F, 1}, {0x7F, 1}},
        {"program E11", Program(CSoundRef("E11")), 0, {0, 2}, {0xFF, 0xFF}},
        {"program G88", Program(CSoundRef("G88")), 0, {0x7F, 3}, {0xFF, 0xFF}},
        {"program Dr1", Program(CSoundRef("Dr1")), 0, {0, 4}, {0, 2}},
        {"program unset", Program(CSoundRef()), 0, {0xBF, 0xFF}, {0xBF, 0xFF}},
        {"program bank 7", Program(Ref(7, 0)), 0, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {"byte 2 of 300", Int(&CArrangementRecord::SetTrackByte2, 300), 2, {44}, {44}},
        {"byte 2 of -1", Int(&CArrangementRecord::SetTrackByte2, -1), 2, {0xFF}, {0xFF}},
        {"byte 3 of any value", Byte3(99), 3, {0}, {0}},
        {"pair C3 D10", PairOf(3, 10), 4, {163}, {58}},
        {"pair C0 D0", PairOf(0, 0), 4, {0}, {0}},
        {"pair C11", PairOf(11, 0), 4, {0xFF}, {0xFF}},
        {"pair D-1", PairOf(0, -1), 4, {0xFF}, {0xFF}},
        {"signed -1", Int(&CArrangementRecord::SetTrackSignedByte, -1), 5, {0xFF}, {0xFF}},
        {"signed 200", Int(&CArrangementRecord::SetTrackSignedByte, 200), 5, {0xC8}, {0xC8}},
        {"signed -128", Int(&CArrangementRecord::SetTrackSignedByte, -128), 5, {0x80}, {0x80}},
        {"signed -300", Int(&CArrangementRecord::SetTrackSignedByte, -300), 5, {0xD4}, {0xD4}},
        {"signed INT_MIN", Int(&CArrangementRecord::SetTrackSignedByte, INT_MIN), 5, {0}, {0}},
        {"flag 5 on 0xF0", Int(&CArrangementRecord::SetTrackFlag, 5), 6, {0xF4}, {0xF4}, 0xF0},
        {"flag 1 on 0xFF", Int(&CArrangementRecord::SetTrackFlag, 1), 6, {0xFF}, {0xFF}, 0xFF},
        {"flag 0 on 0xFF", Int(&CArrangementRecord::SetTrackFlag, 0), 6, {0xFB}, {0xFB}, 0xFF},
        {"flag 0 on 0x04", Int(&CArrangementRecord::SetTrackFlag, 0), 6, {0x00}, {0x00}, 0x04},
        {"flag -1 on 0x00", Int(&CArrangementRecord::SetTrackFlag, -1), 6, {0x04}, {0x04}, 0x00},
    };
    for (const TrackLayout* pLayout : kLayouts)
    {
        // The first and the last track of each layout; in layout 131 the last is track 8 while
        // the mode byte says split.
        for (int nTrack : {0, 8})
        {
            for (const SetterCase& c : cases)
            {
                SCOPED_TRACE(std::string(pLayout->pszName) + " track " + std::to_string(nTrack) +
                             " " + c.pszName);
                // Each case gets a fresh record, so an earlier setter cannot hide a missing or
                // stray write. Mode 0 makes track 8 exist in layout 131.
                Record record(*pLayout, 0);
                const int nBlockAt = BlockAt(*pLayout, nTrack);
                // The preset goes in before the snapshot, so the expected bytes contain it and the
                // test shows which bits the setter keeps.
                if (c.nPresetFlags >= 0)
                    record.pBytes[nBlockAt + 6] = static_cast<unsigned char>(c.nPresetFlags);
                Bytes expected = record.Snapshot();
                const Bytes& stored = pLayout->nLayout == 164 ? c.stored164 : c.stored131;
                // Lays the expected bytes over the snapshot: one byte for the single-byte fields,
                // two for the program code. The comparison then covers the whole record and not
                // just the field.
                for (std::size_t i = 0; i < stored.size(); ++i)
                    expected[static_cast<std::size_t>(nBlockAt + c.nOffset) + i] = stored[i];
                // The setter reports success even when the value had no valid code and 0xFF bytes
                // were stored. The result tells whether the track exists, not whether the value
                // made sense.
                EXPECT_EQ(c.set(*record, nTrack), 1);
                EXPECT_EQ(record.Snapshot(), expected);
            }
        }
    }
}

// A conversion of track byte 3 that shows what it was given.
class CDoublingConversion : public CTrackByte3Conversion
{
public:
    int m_nCalls = 0;
    int FromStoredByte(int nByte) override
    {
        ++m_nCalls;
        // The result is odd for any input and can exceed 255, so it differs from the 0 of a failed
        // call and reveals a result cut down to a byte.
        return nByte * 2 + 1;
    }
};

// Runs check on the first and the last track of each layout, with bytes stored at nOffset in
// the track's block, and makes sure that the getter writes nothing.
void ForEachTrack(int nOffset, const Bytes& stored,
                  const std::function<void(CArrangementRecord&, int nTrack, int nLayout)>& check)
{
    for (const TrackLayout* pLayout : kLayouts)
    {
        for (int nTrack : {0, 8})
        {
            SCOPED_TRACE(std::string(pLayout->pszName) + " track " + std::to_string(nTrack));
            // Mode 0 is needed here as well, since track 8 of layout 131 is missing when the mode
            // is 1.
            Record record(*pLayout, 0);
            for (std::size_t i = 0; i < stored.size(); ++i)
                record.pBytes[static_cast<std::size_t>(BlockAt(*pLayout, nTrack) + nOffset) + i] =
                    stored[i];
            // Taken after the test bytes are stored; an earlier copy would differ from the record
            // because of them.
            const Bytes before = record.Snapshot();
            check(*record, nTrack, pLayout->nLayout);
            EXPECT_EQ(record.Snapshot(), before) << "getters write nothing";
        }
    }
}

struct ByteGetterCase
{
    const char* pszName;
    int nOffset;
    unsigned char nStored;
    // The getters return a status and pass the value through the reference, so one pointer type
    // serves all three of them.
    int (CArrangementRecord::*get)(int, int&);
    int nExpected;
};

// The signed getter reads 0xC8 as 200 - 256 = -56. The flag getter yields 0 or 1 from bit 0x04:
// 0xFB has every other bit set and still gives 0.
TEST(TrackSettings, ByteGettersConvertTheStoredByte)
{
    const ByteGetterCase cases[] = {
        {"byte 2", 2, 200, &CArrangementRecord::GetTrackByte2, 200},
        {"signed 0xFF", 5, 0xFF, &CArrangementRecord::GetTrackSignedByte, -1},
        {"signed 0xC8", 5, 0xC8, &CArrangementRecord::GetTrackSignedByte, -56},
        {"signed 0x80", 5, 0x80, &CArrangementRecord::GetTrackSignedByte, -128},
        {"signed 0x7F", 5, 0x7F, &CArrangementRecord::GetTrackSignedByte, 127},
        {"flags 0x04", 6, 0x04, &CArrangementRecord::GetTrackFlag, 1},
        {"flags 0xFB", 6, 0xFB, &CArrangementRecord::GetTrackFlag, 0},
        {"flags 0xFF", 6, 0xFF, &CArrangementRecord::GetTrackFlag, 1},
    };
    for (const ByteGetterCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ForEachTrack(c.nOffset, {c.nStored}, [&](CArrangementRecord& r, int nTrack, int) {
            // No stored byte converts to -999, so a getter that returned 1 without writing its
            // output would be caught.
            int nValue = -999;
            EXPECT_EQ((r.*c.get)(nTrack, nValue), 1);
            EXPECT_EQ(nValue, c.nExpected);
        });
    }
    ForEachTrack(3, {0xFE}, [](CArrangementRecord& r, int nTrack, int) {
        CDoublingConversion conversion;
        // Unlike the other getters, GetTrackByte3 returns the converted value itself and no
        // status. For 0xFE that is 254 * 2 + 1 = 509, and the conversion must be asked exactly
        // once.
        EXPECT_EQ(r.GetTrackByte3(nTrack, conversion), 0xFE * 2 + 1);
        EXPECT_EQ(conversion.m_nCalls, 1);
    });
}

struct ProgramGetterCase
{
    // The 16-bit program field as stored, low byte first.
    Bytes stored;
    int nBank164;
    int nNumber164;
    int nBank131;
    int nNumber131;
};

// The same bytes mean different sounds: 0x07, 0x02 is code 519, which is bank 4, number 7 in
// layout 164 and drum number 7 in layout 131. 0xFF, 0xFF has to be read as 65535, not as -1,
// because layout 131 expects bank 3, number 63 from it, and its code space refuses negative codes.
TEST(TrackSettings, ProgramAndPairGettersUseTheLayoutCodeSpace)
{
    const ProgramGetterCase programs[] = {
        {{0, 0}, 0, 0, 0, 0},           {{0x7F, 0}, 1, 63, 1, 63},     {{0, 4}, 128, 0, 3, 0},
        {{150, 0}, -1, -1, 2, 22},      {{0xFF, 0xFF}, -1, -1, 3, 63}, {{0x07, 0x02}, 4, 7, 128, 7},
        {{0x27, 0x04}, 128, 39, 3, 39},
    };
    for (const ProgramGetterCase& c : programs)
    {
        SCOPED_TRACE(c.stored[0] | c.stored[1] << 8);
        ForEachTrack(0, c.stored, [&](CArrangementRecord& r, int nTrack, int nLayout) {
            const char* pszPath = "keep.def";
            // Starts from G88 to show that a code the space refuses clears the reference. FromCode
            // alone leaves the fields as they were, yet here code 150 in layout 164 must give -1,
            // -1 while the call still returns 1. The path has to survive in each case.
            CSoundRef ref("G88", pszPath);
            EXPECT_EQ(r.GetTrackProgram(nTrack, ref), 1);
            EXPECT_EQ(ref.m_nBank, nLayout == 164 ? c.nBank164 : c.nBank131);
            EXPECT_EQ(ref.m_nNumber, nLayout == 164 ? c.nNumber164 : c.nNumber131);
            EXPECT_EQ(ref.m_pszDefFile, pszPath);
        });
    }

    struct PairGetterCase
    {
        unsigned char nStored;
        int nC164, nD164, nC131, nD131;
    };
    // 163 is 0xA3. Layout 164 takes C from the low four bits and D from the high four, giving 3
    // and 10, and layout 131 does the reverse. 255 reads back as 15 and 15 without any range
    // check.
    const PairGetterCase pairs[] = {{163, 3, 10, 10, 3}, {0, 0, 0, 0, 0}, {255, 15, 15, 15, 15}};
    for (const PairGetterCase& c : pairs)
    {
        SCOPED_TRACE(c.nStored);
        ForEachTrack(4, {c.nStored}, [&](CArrangementRecord& r, int nTrack, int nLayout) {
            // No row expects 1, so a getter that left the pair untouched would fail.
            CPairCode pair = Pair(1, 1);
            EXPECT_EQ(r.GetTrackPairCode(nTrack, pair), 1);
            EXPECT_EQ(pair.m_cCValue, nLayout == 164 ? c.nC164 : c.nC131);
            EXPECT_EQ(pair.m_cDValue, nLayout == 164 ? c.nD164 : c.nD131);
        });
    }
}

// A missing track makes each getter and setter return 0, and the outputs keep their values except
// for the flag. The table tries tracks beyond either end and the track of the pair 7 and 8 that
// the mode byte hides. Mode 77 counts as split, so track 7 is missing there.
TEST(TrackSettings, MissingTracksFailAndChangeNothing)
{
    struct Missing
    {
        const TrackLayout& layout;
        int nKbd2Mode;
        int nTrack;
    };
    const Missing cases[] = {
        {kLayout164, 0, -1}, {kLayout164, 0, 9},  {kLayout164, 0, INT_MAX}, {kLayout131, 1, 8},
        {kLayout131, 0, 7},  {kLayout131, 77, 7}, {kLayout131, 1, -1},      {kLayout131, 1, 9},
    };
    for (const Missing& c : cases)
    {
        SCOPED_TRACE(std::string(c.layout.pszName) + " mode " + std::to_string(c.nKbd2Mode) +
                     " track " + std::to_string(c.nTrack));
        Record record(c.layout, c.nKbd2Mode);
        const Bytes before = record.Snapshot();
        CArrangementRecord& r = *record;
        const int t = c.nTrack;

        const char* pszPath = "keep.def";
        CSoundRef ref("B23", pszPath);
        EXPECT_EQ(r.GetTrackProgram(t, ref), 0);
        EXPECT_EQ(ref.m_nBank, 1);
        EXPECT_EQ(ref.m_nNumber, 10);
        EXPECT_EQ(ref.m_pszDefFile, pszPath);
        // The reference passed in is valid, so the missing track is the sole reason for the
        // refusal.
        EXPECT_EQ(r.SetTrackProgram(t, ref), 0);

        int nValue = 42;
        EXPECT_EQ(r.GetTrackByte2(t, nValue), 0);
        EXPECT_EQ(r.SetTrackByte2(t, 1), 0);
        EXPECT_EQ(r.GetTrackSignedByte(t, nValue), 0);
        EXPECT_EQ(r.SetTrackSignedByte(t, 1), 0);
        // Has to stand before the flag getter, which sets nValue to 0.
        EXPECT_EQ(nValue, 42);
        EXPECT_EQ(r.GetTrackFlag(t, nValue), 0);
        EXPECT_EQ(nValue, 0) << "the flag is cleared even on failure";
        EXPECT_EQ(r.SetTrackFlag(t, 1), 0);

        CDoublingConversion conversion;
        // The conversion used here yields odd numbers, so 0 can only come from the missing track,
        // and the call count shows that it was not asked at all.
        EXPECT_EQ(r.GetTrackByte3(t, conversion), 0);
        EXPECT_EQ(conversion.m_nCalls, 0);
        EXPECT_EQ(r.SetTrackByte3(t, CTrackByte3Value{}), 0);

        CPairCode pair = Pair(2, 3);
        EXPECT_EQ(r.GetTrackPairCode(t, pair), 0);
        EXPECT_EQ(pair.m_cCValue, 2);
        EXPECT_EQ(pair.m_cDValue, 3);
        EXPECT_EQ(r.SetTrackPairCode(t, pair), 0);

        // One comparison after all the calls covers each setter above, so a failure here does not
        // name the one that wrote.
        EXPECT_EQ(record.Snapshot(), before);
    }
}

// Calls the field helpers that take a track, an offset in its block and a width in bytes. Widths 1
// and 2 are accepted, and the field must lie wholly inside the 8-byte block.
TEST(TrackSettings, TrackFieldHelpersCheckWidthAndBlock)
{
    // Both records must outlive the table below, whose function objects hold references to them.
    CArrangementRecord164 record164;
    CArrangementRecord131 record131;
    // Mode 1 makes track 7 exist in layout 131; with the other modes tested the helpers would have
    // no block to work on.
    record131.m_abRecord[15] = 1;
    struct Helpers
    {
        const char* pszName;
        CArrangementRecord* pRecord;
        unsigned char* pBytes;
        int nSize;
        int nTrack;
        int nBlockAt;
        std::function<int(int, int&, int)> read;
        std::function<int(int, int, int)> write;
    };
    const Helpers layouts[] = {
        {"164", &record164, record164.m_abRecord, 164, 8, 103,
         [&](int o, int& v, int w) { return record164.ReadTrackField(8, o, v, w); },
         [&](int o, int v, int w) { return record164.WriteTrackField(8, o, v, w); }},
        {"131", &record131, record131.m_abRecord, 131, 7, 90,
         [&](int o, int& v, int w) { return record131.ReadTrackField(7, o, v, w); },
         [&](int o, int v, int w) { return record131.WriteTrackField(7, o, v, w); }},
    };
    for (const Helpers& h : layouts)
    {
        SCOPED_TRACE(h.pszName);
        // Bits above the width are dropped: 0x12345 written as two bytes leaves 0x45 and then
        // 0x23.
        ASSERT_EQ(h.write(0, 0x12345, 2), 1);
        EXPECT_EQ(h.pBytes[h.nBlockAt], 0x45);
        EXPECT_EQ(h.pBytes[h.nBlockAt + 1], 0x23);
        ASSERT_EQ(h.write(6, 0xFFFF, 2), 1) << "the last two bytes of the block";
        int nValue = -1;
        EXPECT_EQ(h.read(6, nValue, 2), 1);
        EXPECT_EQ(nValue, 65535) << "16-bit fields read unsigned";
        EXPECT_EQ(h.read(7, nValue, 1), 1);
        EXPECT_EQ(nValue, 255);

        // Taken after the valid writes, so any difference found later comes from one of the calls
        // that must be refused.
        const Bytes before(h.pBytes, h.pBytes + h.nSize);
        nValue = 42;
        // Offset 7 with width 2 starts inside the block but ends one byte past it. INT_MAX with
        // width 1 matters because adding the two overflows int, so a bounds check must not depend
        // on that sum.
        for (const auto& [nOffset, nWidth] : std::vector<std::pair<int, int>>{{0, 0},
                                                                              {0, 3},
                                                                              {0, 4},
                                                                              {0, -1},
                                                                              {-1, 1},
                                                                              {8, 1},
                                                                              {7, 2},
                                                                              {INT_MAX, 1},
                                                                              {INT_MIN, 2}})
        {
            SCOPED_TRACE(std::to_string(nOffset) + "/" + std::to_string(nWidth));
            EXPECT_EQ(h.read(nOffset, nValue, nWidth), 0);
            EXPECT_EQ(h.write(nOffset, 1, nWidth), 0);
        }
        EXPECT_EQ(nValue, 42);
        EXPECT_EQ(Bytes(h.pBytes, h.pBytes + h.nSize), before);
    }
}

struct HeadCase
{
    const char* pszName;
    CSoundRef ref;
    int nStored164; // the 16-bit field as written
    int nBank164;   // and what reads back
    int nNumber164;
    int nStored131;
    int nBank131;
    int nNumber131;
};

// A reference need not read back as it was written. In layout 131 A88 is stored as 63 and returns
// as bank 2, number 63 - 48 = 15, because codes from 48 on belong to bank 2. C71 is number 48, one
// past the last head number of bank 2, so 0xFFFF is stored. Number 40000 is stored unchecked, but
// no bank claims that code, so it reads back unset.
TEST(TrackSettings, HeadReferenceRoundTripsThroughTheHeadCode)
{
    const HeadCase cases[] = {
        {"A11", CSoundRef("A11"), 0, 0, 0, 0, 0, 0},
        {"A88", CSoundRef("A88"), 63, 0, 63, 63, 2, 15},
        {"A68", CSoundRef("A68"), 47, 0, 47, 47, 0, 47},
        {"B11", CSoundRef("B11"), 64, 1, 0, 0xFFFF, -1, -1},
        {"B88", CSoundRef("B88"), 127, 1, 63, 0xFFFF, -1, -1},
        {"C11", CSoundRef("C11"), 256, 2, 0, 48, 2, 0},
        {"C68", CSoundRef("C68"), 303, 2, 47, 95, 2, 47},
        {"C71", CSoundRef("C71"), 0xFFFF, -1, -1, 0xFFFF, -1, -1},
        {"D11", CSoundRef("D11"), 0xFFFF, -1, -1, 0xFFFF, -1, -1},
        {"Dr1", CSoundRef("Dr1"), 0xFFFF, -1, -1, 0xFFFF, -1, -1},
        {"unset", CSoundRef(), 0xFFFF, -1, -1, 0xFFFF, -1, -1},
        {"A, number 50", Ref(0, 50), 50, 0, 50, 50, 2, 2},
        {"A, number 40000", Ref(0, 40000), 40000, -1, -1, 40000, -1, -1},
        {"A, number -2", Ref(0, -2), 0xFFFE, -1, -1, 0xFFFE, -1, -1},
    };
    for (const TrackLayout* pLayout : kLayouts)
    {
        for (const HeadCase& c : cases)
        {
            SCOPED_TRACE(std::string(pLayout->pszName) + " " + c.pszName);
            const bool b164 = pLayout->nLayout == 164;
            Record record(*pLayout, 0);
            Bytes expected = record.Snapshot();
            const int nStored = b164 ? c.nStored164 : c.nStored131;
            const auto nAt = static_cast<std::size_t>(pLayout->nHeadCodeAt);
            // Splits the field low byte first: 303 is 0x012F, so 0x2F goes to the first byte and 1
            // to the second.
            expected[nAt] = static_cast<unsigned char>(nStored & 0xFF);
            expected[nAt + 1] = static_cast<unsigned char>(nStored >> 8);
            // Returns 1 even for references without a head code; for those the field becomes
            // 0xFFFF and does not keep its old content.
            EXPECT_EQ(record->SetHeadReference(c.ref), 1);
            EXPECT_EQ(record.Snapshot(), expected);

            const char* pszPath = "keep.def";
            // Begins as G88, so a code that names no head sound must actively reset bank and
            // number to -1. The path pointer alone is kept.
            CSoundRef back("G88", pszPath);
            EXPECT_EQ(record->GetHeadReference(back), 1);
            EXPECT_EQ(back.m_nBank, b164 ? c.nBank164 : c.nBank131);
            EXPECT_EQ(back.m_nNumber, b164 ? c.nNumber164 : c.nNumber131);
            EXPECT_EQ(back.m_pszDefFile, pszPath);
        }
    }
}

// The base class has no layout behind it, so these operations must return 0, leave the reference
// and the pair as they were, and never ask the conversion. Track 0 exists in both layouts, so the
// refusal comes from the class and not from the track number.
TEST(TrackSettings, BaseRecordFailsTheTrackAndReferenceOperations)
{
    CArrangementRecord base;
    CSoundRef ref("B23", "keep.def");
    EXPECT_EQ(base.GetHeadReference(ref), 0);
    EXPECT_EQ(base.SetHeadReference(ref), 0);
    EXPECT_EQ(base.GetTrackProgram(0, ref), 0);
    EXPECT_EQ(base.SetTrackProgram(0, ref), 0);
    EXPECT_EQ(ref.m_nBank, 1);
    EXPECT_EQ(ref.m_nNumber, 10);
    CDoublingConversion conversion;
    EXPECT_EQ(base.GetTrackByte3(0, conversion), 0);
    EXPECT_EQ(conversion.m_nCalls, 0);
    CPairCode pair = Pair(2, 3);
    EXPECT_EQ(base.GetTrackPairCode(0, pair), 0);
    EXPECT_EQ(base.SetTrackPairCode(0, pair), 0);
    EXPECT_EQ(pair.m_cCValue, 2);
    EXPECT_EQ(pair.m_cDValue, 3);
}

} // namespace
