// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets found, each kept as a test of its own.

#include "model/arrangement_record.h"
#include "tests/support/model_objects.h"
#include "tests/support/record_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace
{

using tavrel::test::MakeRecord;

} // namespace

// record_bytes: SetOneBasedByte(INT_MIN) computed INT_MIN - 1, a signed overflow that the
// sanitized build stops on. Only the low 8 bits of value - 1 are stored.
TEST(FuzzFindings, OneBasedByteOfExtremeValues)
{
    struct Case
    {
        int nValue;
        unsigned char nStored;
        int nReadBack;
    };
    const Case cases[] = {{INT_MIN, 0xFF, 256}, {INT_MIN + 1, 0x00, 1}, {INT_MAX, 0xFE, 255}};
    for (int nLayout : {164, 131})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << "layout " << nLayout << ", value " << c.nValue);
            auto pRecord = MakeRecord(nLayout);
            const auto& map = tavrel::test::oracle::RecordMapOf(nLayout);
            ASSERT_EQ(pRecord->SetOneBasedByte(c.nValue), 1);
            EXPECT_EQ(tavrel::test::oracle::BytesOf(*pRecord)[map.nOneBasedAt], c.nStored);
            int nValue = 0;
            ASSERT_EQ(pRecord->GetOneBasedByte(nValue), 1);
            EXPECT_EQ(nValue, c.nReadBack);
        }
}
