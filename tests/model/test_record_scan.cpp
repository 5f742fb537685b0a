// SPDX-License-Identifier: GPL-3.0-or-later
// Records read as stored, without a record object (ReadStoredFields, HeadOfCode, ProgramOfCode,
// CSoundUseTest), against the getters of a record object holding the same bytes.

#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr int kTracks = tavrel::format::kTrackCount;

std::unique_ptr<CArrangementRecord> NewRecordOf(int nLayout)
{
    if (nLayout == 164)
        return std::make_unique<CArrangementRecord164>();
    return std::make_unique<CArrangementRecord131>();
}

class StoredByte3 : public CTrackByte3Conversion
{
public:
    int FromStoredByte(int nByte) override { return nByte; }
};

// Every field the getters give equals what ReadStoredFields and the code readers give.
void ExpectSameAsGetters(CArrangementRecord& record, int nLayout)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    StoredFields fields{};
    ASSERT_EQ(ReadStoredFields(nLayout, bytes.data(), fields), 1);
    CSoundRef head;
    record.GetHeadReference(head);
    int nBank = 0;
    int nNumber = 0;
    HeadOfCode(nLayout, fields.nHeadCode, nBank, nNumber);
    EXPECT_EQ(nBank, head.m_nBank);
    EXPECT_EQ(nNumber, head.m_nNumber);
    int nValue = 0;
    record.GetOneBasedByte(nValue);
    EXPECT_EQ(fields.nOneBasedByte, nValue);
    record.GetRawByte(nValue);
    EXPECT_EQ(fields.nRawByte, nValue);
    record.GetTempo(nValue);
    EXPECT_EQ(fields.nTempo, nValue);
    for (int v = 1; v <= tavrel::format::kVariationCount; ++v)
    {
        record.GetDrumMap(v, nValue);
        EXPECT_EQ(fields.anDrumMaps[v - 1], nValue);
    }
    record.GetKickDesignation(nValue);
    EXPECT_EQ(fields.nKick, nValue);
    record.GetSnareDesignation(nValue);
    EXPECT_EQ(fields.nSnare, nValue);
    for (int t = 0; t < kTracks; ++t)
    {
        SCOPED_TRACE(t);
        const StoredTrack& track = fields.aTracks[t];
        EXPECT_EQ(track.pszName, record.GetTrackName(t));
        if (record.GetTrackName(t) == nullptr)
            continue;
        CSoundRef program;
        ASSERT_EQ(record.GetTrackProgram(t, program), 1);
        ProgramOfCode(nLayout, track.nProgramCode, nBank, nNumber);
        EXPECT_EQ(nBank, program.m_nBank);
        EXPECT_EQ(nNumber, program.m_nNumber);
        record.GetTrackByte2(t, nValue);
        EXPECT_EQ(track.nByte2, nValue);
        StoredByte3 byte3;
        EXPECT_EQ(track.nByte3, record.GetTrackByte3(t, byte3));
        std::unique_ptr<CPairCode> pPair;
        if (nLayout == 164)
            pPair = std::make_unique<CPairCode164>();
        else
            pPair = std::make_unique<CPairCode131>();
        record.GetTrackPairCode(t, *pPair);
        EXPECT_EQ(track.nPairC, pPair->m_cCValue);
        EXPECT_EQ(track.nPairD, pPair->m_cDValue);
        record.GetTrackSignedByte(t, nValue);
        EXPECT_EQ(track.nSignedByte, nValue);
        record.GetTrackFlag(t, nValue);
        EXPECT_EQ(track.nFlag, nValue);
    }
}

// Whether the getters find the sound in the head or a track's program.
bool NamesByGetters(CArrangementRecord& record, int nBank, int nNumber)
{
    CSoundRef ref;
    record.GetHeadReference(ref);
    if (ref.m_nBank == nBank && ref.m_nNumber == nNumber)
        return true;
    for (int t = 0; t < kTracks; ++t)
        if (record.GetTrackName(t) != nullptr && record.GetTrackProgram(t, ref) &&
            ref.m_nBank == nBank && ref.m_nNumber == nNumber)
            return true;
    return false;
}

class RecordScanTest : public ::testing::TestWithParam<int>
{
};

TEST_P(RecordScanTest, StoredFieldsAreWhatTheGettersGive)
{
    const int nLayout = GetParam();
    std::unique_ptr<CArrangementRecord> pRecord = NewRecordOf(nLayout);
    const std::span<unsigned char> bytes = RecordBytes(*pRecord);
    // Random records, and records of every byte value in every place (the KBD2 mode, the
    // pair codes, the signed bytes and flags all take every value somewhere).
    std::mt19937 random(static_cast<unsigned>(nLayout));
    for (int r = 0; r < 2000; ++r)
    {
        SCOPED_TRACE(r);
        for (unsigned char& b : bytes)
            b = r < 256 ? static_cast<unsigned char>(r) : static_cast<unsigned char>(random());
        ExpectSameAsGetters(*pRecord, nLayout);
    }
    // Every stored 16-bit code, as the head code and as track 0's program code.
    const tavrel::test::oracle::RecordMap& map = tavrel::test::oracle::RecordMapOf(nLayout);
    std::fill(bytes.begin(), bytes.end(), 0);
    for (int nCode = 0; nCode < 1 << 16; ++nCode)
    {
        for (const int nAt : {map.nHeadCodeAt, map.nTrackBlocksAt})
        {
            bytes[static_cast<std::size_t>(nAt)] = static_cast<unsigned char>(nCode & 0xFF);
            bytes[static_cast<std::size_t>(nAt + 1)] = static_cast<unsigned char>(nCode >> 8);
        }
        StoredFields fields{};
        ASSERT_EQ(ReadStoredFields(nLayout, bytes.data(), fields), 1);
        int nBank = 0;
        int nNumber = 0;
        CSoundRef ref;
        pRecord->GetHeadReference(ref);
        HeadOfCode(nLayout, fields.nHeadCode, nBank, nNumber);
        ASSERT_EQ(nBank, ref.m_nBank) << nCode;
        ASSERT_EQ(nNumber, ref.m_nNumber) << nCode;
        ASSERT_EQ(fields.aTracks[0].nProgramCode, nCode);
        ASSERT_EQ(pRecord->GetTrackProgram(0, ref), 1);
        ProgramOfCode(nLayout, nCode, nBank, nNumber);
        ASSERT_EQ(nBank, ref.m_nBank) << nCode;
        ASSERT_EQ(nNumber, ref.m_nNumber) << nCode;
    }
}

TEST_P(RecordScanTest, SoundUseTestFindsTheRecordsTheGettersFind)
{
    const int nLayout = GetParam();
    const int nSize = nLayout;
    // Records whose code bytes come from a few values, so that every sound below is named
    // now and then, in the head or in a track that exists or not (layout 131's KBD2 mode).
    constexpr int kRecords = 3000;
    std::vector<unsigned char> records(static_cast<std::size_t>(kRecords * nSize));
    std::mt19937 random(static_cast<unsigned>(nLayout) + 1u);
    const unsigned char aValues[] = {0, 1, 2, 0x40, 0x80, 0xC0, 0xFF};
    for (unsigned char& b : records)
        b = aValues[random() % std::size(aValues)];
    std::unique_ptr<CArrangementRecord> pRecord = NewRecordOf(nLayout);
    const std::span<unsigned char> bytes = RecordBytes(*pRecord);
    const struct
    {
        int nBank;
        int nNumber;
    } aSounds[] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 1}, {3, 63}, {128, 0}, {128, 2}, {6, 7}};
    for (const auto& sound : aSounds)
    {
        SCOPED_TRACE(testing::Message() << sound.nBank << " " << sound.nNumber);
        CSoundUseTest test(nLayout, sound.nBank, sound.nNumber);
        std::vector<int> expected;
        for (int r = 0; r < kRecords; ++r)
        {
            std::copy_n(records.begin() + r * nSize, nSize, bytes.begin());
            if (NamesByGetters(*pRecord, sound.nBank, sound.nNumber))
                expected.push_back(r);
        }
        std::vector<int> found;
        for (int r = test.NextNaming(records.data(), kRecords, nSize, 0); r < kRecords;
             r = test.NextNaming(records.data(), kRecords, nSize, r + 1))
            found.push_back(r);
        EXPECT_EQ(found, expected);
        // A second walk over the same records, every code's answer known, finds the same.
        found.clear();
        for (int r = test.NextNaming(records.data(), kRecords, nSize, 0); r < kRecords;
             r = test.NextNaming(records.data(), kRecords, nSize, r + 1))
            found.push_back(r);
        EXPECT_EQ(found, expected);
    }
    // A record size that is not the layout's names nothing.
    CSoundUseTest test(nLayout, 0, 0);
    EXPECT_EQ(test.NextNaming(records.data(), 10, nSize + 1, 0), 10);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, RecordScanTest, ::testing::Values(164, 131),
                         [](const ::testing::TestParamInfo<int>& layout) {
                             return "Layout" + std::to_string(layout.param);
                         });

} // namespace
