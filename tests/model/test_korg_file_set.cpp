// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_file.h"
#include "model/korg_file_set.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <memory>

using tavrel::test::Bytes;
using tavrel::test::KorgHeader;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

struct HeaderCase
{
    const char* pszName;
    Bytes file;
    int nResult;
    int nSlot; // slot that holds the file afterwards, -1 when refused
};

std::string Put(const TempDir& dir, const std::string& strName, const Bytes& bytes)
{
    const std::string strPath = dir.Path(strName);
    EXPECT_TRUE(WriteFile(strPath, bytes));
    return strPath;
}

} // namespace

TEST(KorgFileSet, AcceptsAndSortsByHeader)
{
    Bytes shortFile = KorgHeader('I', 3);
    shortFile.resize(15);
    const HeaderCase cases[] = {
        {"short header", shortFile, 0, -1},
        {"empty file", Bytes{}, 0, -1},
        {"lower-case magic", KorgHeader('I', 3, 0, "korg"), 0, -1},
        {"model 5", KorgHeader('5', 3), 0, -1},
        {"model i", KorgHeader('i', 3), 0, -1},
        {"model NUL", KorgHeader('\0', 0), 0, -1},
        {"type 2", KorgHeader('I', 2), 0, -1},
        {"type 5", KorgHeader('I', 5), 0, -1},
        {"type 0x83", KorgHeader('I', 0x83), 0, -1},
        {"type 1 sub 2", KorgHeader('M', 1, 2), 0, -1},
        {"type 0", KorgHeader('I', 0, 0x77), 1, 0},
        {"type 4", KorgHeader('M', 4, 0xFF), 1, 1},
        {"type 3 model 9", KorgHeader('9', 3, 9), 1, 2},
        {"type 3 model <", KorgHeader('<', 3), 1, 2},
        {"type 3 model H", KorgHeader('H', 3), 1, 2},
        {"type 1 sub 0", KorgHeader('I', 1, 0), 1, 3},
        {"type 1 sub 1", KorgHeader('I', 1, 1), 1, 4},
        {"exactly 16 bytes", KorgHeader('I', 3, 0, "KORG", 0), 1, 2},
    };
    TempDir dir;
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CKorgFileSet registry;
        EXPECT_EQ(registry.Open(Put(dir, "f", c.file).c_str()), c.nResult);
        for (int nSlot = 0; nSlot < CKorgFileSet::kSlotCount; ++nSlot)
            EXPECT_EQ(registry.IsSlotOpen(nSlot), nSlot == c.nSlot ? 1 : 0) << "slot " << nSlot;
    }
}

TEST(KorgFileSet, MissingFileOrNullPathChangesNothing)
{
    CKorgFileSet registry;
    EXPECT_EQ(registry.Open(nullptr), 0);
    EXPECT_EQ(registry.Open("/nonexistent/bank.arr"), 0);
    EXPECT_EQ(registry.GetLayout(), kLayoutNone);
    EXPECT_EQ(registry.CreateArrangementFile(), nullptr);
}

TEST(KorgFileSet, LayoutFollowsStoredHeaderEvenWhenRefused)
{
    TempDir dir;
    CKorgFileSet registry;
    ASSERT_EQ(registry.Open(Put(dir, "bank", KorgHeader('I', 3)).c_str()), 1);
    EXPECT_EQ(registry.GetLayout(), kLayout164);
    // Refused for its type, but its model code is now in the stored header.
    EXPECT_EQ(registry.Open(Put(dir, "bad", KorgHeader('H', 5)).c_str()), 0);
    EXPECT_EQ(registry.GetLayout(), kLayout131);
    EXPECT_EQ(registry.IsSlotOpen(CKorgFileSet::kArrangementSlot), 1);
    EXPECT_EQ(registry.GetHeader()[4], 'H');
}

TEST(KorgFileSet, CreateArrangementFileNeedsAnAcceptedBank)
{
    TempDir dir;
    CKorgFileSet registry;
    for (int nType : {0, 1, 4})
    {
        ASSERT_EQ(
            registry.Open(
                Put(dir, "other", KorgHeader('I', static_cast<unsigned char>(nType))).c_str()),
            1);
        EXPECT_EQ(registry.CreateArrangementFile(), nullptr) << "type " << int(nType);
    }
    ASSERT_EQ(registry.Open(Put(dir, "bank131", KorgHeader('9', 3)).c_str()), 1);
    std::unique_ptr<CArrangementFile> p131(registry.CreateArrangementFile());
    EXPECT_NE(dynamic_cast<CArrangementFile131*>(p131.get()), nullptr);

    // A later file of type 4 leaves slot 2 alone but its model code picks the layout.
    ASSERT_EQ(registry.Open(Put(dir, "type4", KorgHeader('I', 4)).c_str()), 1);
    EXPECT_EQ(registry.IsSlotOpen(CKorgFileSet::kArrangementSlot), 1);
    std::unique_ptr<CArrangementFile> p164(registry.CreateArrangementFile());
    EXPECT_NE(dynamic_cast<CArrangementFile164*>(p164.get()), nullptr);
}

TEST(KorgFileSet, CloseSlotIgnoresIndicesOutsideTheSlots)
{
    TempDir dir;
    CKorgFileSet registry;
    ASSERT_EQ(registry.Open(Put(dir, "bank", KorgHeader('M', 3)).c_str()), 1);
    registry.CloseSlot(-1);
    registry.CloseSlot(5);
    EXPECT_EQ(registry.IsSlotOpen(2), 1);
    registry.CloseSlot(2);
    EXPECT_EQ(registry.IsSlotOpen(2), 0);
    EXPECT_EQ(registry.CreateArrangementFile(), nullptr);
    registry.CloseSlot(2);
}
