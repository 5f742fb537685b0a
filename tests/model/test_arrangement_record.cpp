// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_record.h"
#include "tests/support/record_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The byte map each test relies on, per layout.
struct LayoutMap
{
    // Label put into SCOPED_TRACE, so that a failure inside the loop over layouts says which
    // layout broke.
    const char* pszName;
    // Builds a fresh record each time it is called. The tests hold it through the base class, so
    // every call they make goes through the common interface.
    std::function<std::unique_ptr<CArrangementRecord>()> make;
    int nSize;
    // The name field starts at byte 0 of the record, so this width is also the offset of the first
    // byte behind it.
    int nNameWidth;
    int nOneBasedAt;
    int nRawAt;
    int nTempoAt;
    // First of four neighbouring bytes, one per drum variation: variation v is kept at nDrumMapsAt
    // + v - 1.
    int nDrumMapsAt;
    int nKickAt;
    int nSnareAt;
};

LayoutMap MapOf(const char* pszName, std::function<std::unique_ptr<CArrangementRecord>()> make,
                const tavrel::test::oracle::RecordMap& map)
{
    // The members are filled by position, so this list must keep the declaration order of
    // LayoutMap. The offsets are all int, and a swap would compile and make tests look at the
    // wrong byte.
    return {pszName,    std::move(make), map.nSize,       map.nNameWidth, map.nOneBasedAt,
            map.nRawAt, map.nTempoAt,    map.nDrumMapsAt, map.nKickAt,    map.nSnareAt};
}

const LayoutMap kLayouts[] = {
    MapOf(
        "164", [] { return std::make_unique<CArrangementRecord164>(); },
        tavrel::test::oracle::kRecord164),
    MapOf(
        "131", [] { return std::make_unique<CArrangementRecord131>(); },
        tavrel::test::oracle::kRecord131),
};

using tavrel::test::oracle::BytesOf;

// A record whose every byte differs, so that a stray write shows.
std::unique_ptr<CArrangementRecord> NoisyRecord(const LayoutMap& layout)
{
    auto pRecord = layout.make();
    // The step 7 is odd, so the values repeat only after 256 bytes, more than either record holds.
    // Byte 0 becomes 3, byte 36 becomes 255 and byte 37 wraps to 6.
    for (int i = 0; i < layout.nSize; ++i)
        BytesOf(*pRecord)[i] = static_cast<unsigned char>(i * 7 + 3);
    return pRecord;
}

// Copies the raw bytes out, so a later change of the record does not alter the copy. The braces
// hold two pointers, which select the vector's range constructor and not a list of two bytes.
std::vector<unsigned char> Snapshot(CArrangementRecord& record, int nSize)
{
    const unsigned char* p = BytesOf(record);
    return {p, p + nSize};
}

std::string Name(CArrangementRecord& record)
{
    char szName[tavrel::test::oracle::kNameBufferSize];
    // With the buffer full of non-zero bytes, the end of the string can only come from a
    // terminator GetName wrote. A zeroed buffer would hide a missing one.
    std::memset(szName, 'x', sizeof szName);
    EXPECT_EQ(record.GetName(szName), 1);
    return szName;
}

} // namespace

TEST(ArrangementRecord, NameFieldFollowsStrncpyRules)
{
    for (const LayoutMap& layout : kLayouts)
    {
        SCOPED_TRACE(layout.pszName);
        auto pRecord = NoisyRecord(layout);
        unsigned char* pBytes = BytesOf(*pRecord);
        const std::string strFull(static_cast<std::size_t>(layout.nNameWidth), 'N');

        // The field is filled directly and not through SetName, which puts GetName to the test on
        // a name that takes up the whole width and has no zero byte of its own.
        std::memcpy(pBytes, strFull.data(), strFull.size());
        EXPECT_EQ(Name(*pRecord), strFull) << "a full field has no terminator";

        const std::string strLong = strFull + "overflow";
        // The field already holds the cut form of strLong, so a correct SetName leaves the whole
        // record equal to this copy. One byte of "overflow" written behind the field would make
        // them differ.
        auto before = Snapshot(*pRecord, layout.nSize);
        ASSERT_EQ(pRecord->SetName(strLong.c_str()), 1);
        EXPECT_EQ(Name(*pRecord), strFull);
        EXPECT_EQ(Snapshot(*pRecord, layout.nSize), before) << "only the field is written";

        ASSERT_EQ(pRecord->SetName("Ab"), 1);
        EXPECT_EQ(Name(*pRecord), "Ab");
        // As with strncpy, a short name is padded with zeros to the full width. Bytes 0 and 1 hold
        // "Ab", so the check starts at 2.
        for (int i = 2; i < layout.nNameWidth; ++i)
            EXPECT_EQ(pBytes[i], 0) << "byte " << i << " of the old name survived";
        EXPECT_EQ(pBytes[layout.nNameWidth], before[static_cast<std::size_t>(layout.nNameWidth)]);

        ASSERT_EQ(pRecord->SetName(""), 1);
        EXPECT_EQ(Name(*pRecord), "");
        // Bytes are stored as given: no case change, no check of their values.
        ASSERT_EQ(pRecord->SetName("\xE9t\xE9 & co"), 1);
        // The name is 8 bytes long. The substr keeps the expectation right for a field narrower
        // than that, where SetName would cut it.
        EXPECT_EQ(
            Name(*pRecord),
            std::string("\xE9t\xE9 & co").substr(0, static_cast<std::size_t>(layout.nNameWidth)));
    }
}

struct SetterCase
{
    const char* pszName;
    std::function<int(CArrangementRecord&)> set;
    // What the setter must return: 1 when it stored the value, 0 when it refused it.
    int nResult;
    int nField;  // which field offset (by selector) the write lands in
    int nStored; // stored byte expected, or -1 when nothing may change
};

// Each case compares the whole record with a copy in which at most one byte was altered. This
// catches a wrong value, a write to the wrong place and a refused call that still wrote something.
TEST(ArrangementRecord, SettersCheckRangesAndStoreZeroBased)
{
    // These values index anFieldAt below, so both must keep the same order.
    enum Field
    {
        kOneBased,
        kRaw,
        kTempo,
        kVar1,
        kVar3,
        kVar4,
        kKick,
        kSnare
    };
    // Tempo is stored less 30, so 240 becomes 210; maps, kick and snare are stored less 1, so map
    // 8 becomes 7. The one-based and raw bytes have no range check and wrap: one-based 0 gives -1,
    // stored as 255, the same byte that 256 gives, and raw 256 is stored as 0. In rows with -1 the
    // field selector is not used.
    const SetterCase cases[] = {
        {"tempo 29", [](auto& r) { return r.SetTempo(29); }, 0, kTempo, -1},
        {"tempo 241", [](auto& r) { return r.SetTempo(241); }, 0, kTempo, -1},
        {"tempo 30", [](auto& r) { return r.SetTempo(30); }, 1, kTempo, 0},
        {"tempo 240", [](auto& r) { return r.SetTempo(240); }, 1, kTempo, 210},
        {"drum var 1 map 0", [](auto& r) { return r.SetDrumMap(1, 0); }, 0, kVar1, -1},
        {"drum var 1 map 9", [](auto& r) { return r.SetDrumMap(1, 9); }, 0, kVar1, -1},
        {"drum var 0 map 1", [](auto& r) { return r.SetDrumMap(0, 1); }, 0, kVar1, -1},
        {"drum var 5 map 1", [](auto& r) { return r.SetDrumMap(5, 1); }, 0, kVar4, -1},
        {"drum var 1 map 1", [](auto& r) { return r.SetDrumMap(1, 1); }, 1, kVar1, 0},
        {"drum var 3 map 8", [](auto& r) { return r.SetDrumMap(3, 8); }, 1, kVar3, 7},
        {"drum var 4 map 5", [](auto& r) { return r.SetDrumMap(4, 5); }, 1, kVar4, 4},
        {"kick 0", [](auto& r) { return r.SetKickDesignation(0); }, 0, kKick, -1},
        {"kick 5", [](auto& r) { return r.SetKickDesignation(5); }, 0, kKick, -1},
        {"kick 4", [](auto& r) { return r.SetKickDesignation(4); }, 1, kKick, 3},
        {"snare 0", [](auto& r) { return r.SetSnareDesignation(0); }, 0, kSnare, -1},
        {"snare 1", [](auto& r) { return r.SetSnareDesignation(1); }, 1, kSnare, 0},
        {"one-based 0", [](auto& r) { return r.SetOneBasedByte(0); }, 1, kOneBased, 255},
        {"one-based 256", [](auto& r) { return r.SetOneBasedByte(256); }, 1, kOneBased, 255},
        {"one-based 1", [](auto& r) { return r.SetOneBasedByte(1); }, 1, kOneBased, 0},
        {"raw 256", [](auto& r) { return r.SetRawByte(256); }, 1, kRaw, 0},
        {"raw -1", [](auto& r) { return r.SetRawByte(-1); }, 1, kRaw, 255},
    };
    for (const LayoutMap& layout : kLayouts)
    {
        // Offsets in the order of Field. Variations 1, 3 and 4 lie 0, 2 and 3 bytes after the
        // start of the drum maps.
        const int anFieldAt[] = {layout.nOneBasedAt, layout.nRawAt,          layout.nTempoAt,
                                 layout.nDrumMapsAt, layout.nDrumMapsAt + 2, layout.nDrumMapsAt + 3,
                                 layout.nKickAt,     layout.nSnareAt};
        for (const SetterCase& c : cases)
        {
            SCOPED_TRACE(std::string(layout.pszName) + " " + c.pszName);
            // A new record for each case, so that one case's write cannot help or spoil the next.
            auto pRecord = NoisyRecord(layout);
            auto expected = Snapshot(*pRecord, layout.nSize);
            if (c.nStored >= 0)
                expected[static_cast<std::size_t>(anFieldAt[c.nField])] =
                    static_cast<unsigned char>(c.nStored);
            EXPECT_EQ(c.set(*pRecord), c.nResult);
            EXPECT_EQ(Snapshot(*pRecord, layout.nSize), expected);
        }
    }
}

TEST(ArrangementRecord, GettersAddTheOffsetAndNeverClamp)
{
    for (const LayoutMap& layout : kLayouts)
    {
        SCOPED_TRACE(layout.pszName);
        auto pRecord = layout.make();
        unsigned char* pBytes = BytesOf(*pRecord);
        // The bytes are set directly because the setters would refuse some of these values. A
        // getter still has to report them: tempo 255 reads as 285 and kick 7 as 8, both outside
        // what the setters accept.
        pBytes[layout.nTempoAt] = 255;
        pBytes[layout.nKickAt] = 7;
        pBytes[layout.nSnareAt] = 3;
        pBytes[layout.nOneBasedAt] = 255;
        pBytes[layout.nRawAt] = 200;
        // Stores 0, 1, 2 and 255, which read back as 1, 2, 3 and 256 for variations 1 to 4. The
        // last value shows that the sum is made in int and does not wrap to 0.
        for (int v = 0; v < 4; ++v)
            pBytes[layout.nDrumMapsAt + v] = static_cast<unsigned char>(v == 3 ? 255 : v);

        int nValue = -99;
        EXPECT_EQ(pRecord->GetTempo(nValue), 1);
        EXPECT_EQ(nValue, 285);
        EXPECT_EQ(pRecord->GetKickDesignation(nValue), 1);
        EXPECT_EQ(nValue, 8);
        EXPECT_EQ(pRecord->GetSnareDesignation(nValue), 1);
        EXPECT_EQ(nValue, 4);
        EXPECT_EQ(pRecord->GetOneBasedByte(nValue), 1);
        EXPECT_EQ(nValue, 256);
        EXPECT_EQ(pRecord->GetRawByte(nValue), 1);
        EXPECT_EQ(nValue, 200);
        for (int v = 1; v <= 4; ++v)
        {
            EXPECT_EQ(pRecord->GetDrumMap(v, nValue), 1);
            EXPECT_EQ(nValue, v == 4 ? 256 : v);
        }
        // A variation outside 1 to 4 must return 0 and leave the caller's variable alone, so the
        // marker value has to survive both calls.
        nValue = -99;
        EXPECT_EQ(pRecord->GetDrumMap(0, nValue), 0);
        EXPECT_EQ(pRecord->GetDrumMap(5, nValue), 0);
        EXPECT_EQ(nValue, -99);
        EXPECT_EQ(pRecord->Size(), layout.nSize);
    }
}

TEST(ArrangementRecord, ReadAndWriteMoveTheWholeRecord)
{
    for (const LayoutMap& layout : kLayouts)
    {
        SCOPED_TRACE(layout.pszName);
        std::FILE* pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
        auto pSource = NoisyRecord(layout);
        ASSERT_EQ(pSource->Write(pFile), 1);
        // C requires a repositioning call between writing and reading on one stream; it also
        // brings the position back to the record's first byte.
        std::rewind(pFile);
        auto pCopy = layout.make();
        ASSERT_EQ(pCopy->Read(pFile), 1);
        EXPECT_EQ(Snapshot(*pCopy, layout.nSize), Snapshot(*pSource, layout.nSize));
        // The position equals the record size only if Read took exactly one record. The next Read
        // therefore starts at the end of the file and must fail.
        EXPECT_EQ(std::ftell(pFile), layout.nSize);
        EXPECT_EQ(pCopy->Read(pFile), 0) << "nothing left to read";
        EXPECT_EQ(pCopy->Read(nullptr), 0);
        EXPECT_EQ(pCopy->Write(nullptr), 0);
        std::fclose(pFile);
    }
}

TEST(ArrangementRecord, BaseClassFailsEveryOperation)
{
    // The base class can be created by itself, so its operations have bodies of their own. Those
    // bodies report failure, and a layout that does not override one inherits that answer.
    CArrangementRecord base;
    // Handed to each getter below that takes an int and compared once at the end, so a single
    // getter that writes to it fails the test.
    int nValue = 42;
    char szName[tavrel::test::oracle::kNameBufferSize] = "keep";
    EXPECT_EQ(base.Size(), 0);
    EXPECT_EQ(base.Read(nullptr), 0);
    EXPECT_EQ(base.Write(nullptr), 0);
    EXPECT_EQ(base.GetName(szName), 0);
    EXPECT_STREQ(szName, "keep");
    EXPECT_EQ(base.SetName("x"), 0);
    EXPECT_EQ(base.GetTrackName(0), nullptr);
    EXPECT_EQ(base.GetTrackByte2(0, nValue), 0);
    EXPECT_EQ(base.SetTrackByte2(0, 1), 0);
    EXPECT_EQ(base.GetTrackSignedByte(0, nValue), 0);
    EXPECT_EQ(base.SetTrackSignedByte(0, 1), 0);
    EXPECT_EQ(base.GetTrackFlag(0, nValue), 0);
    EXPECT_EQ(base.SetTrackFlag(0, 1), 0);
    EXPECT_EQ(base.SetTrackByte3(0, CTrackByte3Value{}), 0);
    EXPECT_EQ(base.GetOneBasedByte(nValue), 0);
    EXPECT_EQ(base.SetOneBasedByte(1), 0);
    EXPECT_EQ(base.GetRawByte(nValue), 0);
    EXPECT_EQ(base.SetRawByte(1), 0);
    EXPECT_EQ(base.GetDrumMap(1, nValue), 0);
    EXPECT_EQ(base.SetDrumMap(1, 1), 0);
    EXPECT_EQ(base.GetKickDesignation(nValue), 0);
    EXPECT_EQ(base.SetKickDesignation(1), 0);
    EXPECT_EQ(base.GetSnareDesignation(nValue), 0);
    EXPECT_EQ(base.SetSnareDesignation(1), 0);
    EXPECT_EQ(base.GetTempo(nValue), 0);
    EXPECT_EQ(base.SetTempo(100), 0);
    EXPECT_EQ(nValue, 42);
}
