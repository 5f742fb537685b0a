// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"
#include "tests/support/model_objects.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::kBothLayouts;
using tavrel::test::KorgHeader;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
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

namespace
{

// The bank file object that the registry makes reads and writes the file the registry
// identified, through the registry's own stream.
class HandOverTest : public LayoutTest
{
protected:
    // The bank the registry identifies: names "Rec0" to "Rec3".
    std::string Identified() { return NamedBank(Layout(), 4).WriteTo(m_dir, "bank.arr"); }
    // A bank of the other layout with other names, which another program puts in its place.
    std::string Other()
    {
        BankBuilder other(Layout() == 164 ? 131 : 164);
        for (const char* pszName : {"Other0", "Other1", "Other2", "Other3", "Other4"})
            other.AddRecord(pszName);
        return other.WriteTo(m_dir, "other.arr");
    }
};

INSTANTIATE_TEST_SUITE_P(Layouts, HandOverTest, kBothLayouts, LayoutName);

// Runs work in another process and gives its exit status; -1 when it did not end normally.
int InAnotherProcess(const std::function<int()>& work)
{
    std::fflush(nullptr);
    const pid_t nChild = fork();
    if (nChild == 0)
        _exit(work());
    int nStatus = 0;
    if (nChild < 0 || waitpid(nChild, &nStatus, 0) != nChild || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus);
}

// The names of every record the bank holds, as Load reads them.
std::vector<std::string> Names(CArrangementFile& bank)
{
    std::vector<std::string> names;
    for (int i = 0; i < bank.GetCount(); ++i)
        names.push_back(bank.Load(i) ? tavrel::test::NameOf(bank) : "<unread>");
    return names;
}

const std::vector<std::string> kIdentifiedNames = {"Rec0", "Rec1", "Rec2", "Rec3"};

// Open descriptors of this process on the file at strPath.
int DescriptorsOn(const std::string& strPath)
{
    struct stat file = {};
    if (stat(strPath.c_str(), &file) != 0)
        return -1;
    int nCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        struct stat held = {};
        if (stat(entry.path().c_str(), &held) == 0 && held.st_dev == file.st_dev &&
            held.st_ino == file.st_ino)
            ++nCount;
    }
    return nCount;
}

enum class Change
{
    kNone,
    kReplaced, // another program renames a bank of the other layout over the path
    kRemoved,  // another program removes the path
};

} // namespace

TEST_P(HandOverTest, BankReadsTheFileTheRegistryIdentified)
{
    struct Case
    {
        const char* pszName;
        Change eChange;
        // The first bank object made after the identification takes the registry's stream;
        // a second one opens the path and refuses a file that is not the one identified.
        int nFirstOpen;
        std::vector<std::string> firstNames;
        int nSecondOpen;
        std::vector<std::string> secondNames;
    };
    const Case cases[] = {
        {"nothing changes", Change::kNone, 1, kIdentifiedNames, 1, kIdentifiedNames},
        {"another bank renamed over the path", Change::kReplaced, 1, kIdentifiedNames, 0, {}},
        {"the path removed", Change::kRemoved, 1, kIdentifiedNames, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = Identified();
        const std::string strOther = Other();
        CKorgFileSet registry;
        ASSERT_EQ(registry.Open(strPath.c_str()), 1);
        std::unique_ptr<CArrangementFile> pFirst(registry.CreateArrangementFile());
        std::unique_ptr<CArrangementFile> pSecond(registry.CreateArrangementFile());
        ASSERT_NE(pFirst, nullptr);
        ASSERT_NE(pSecond, nullptr);
        if (c.eChange != Change::kNone)
        {
            ASSERT_EQ(InAnotherProcess([&] {
                          return c.eChange == Change::kReplaced
                                     ? std::rename(strOther.c_str(), strPath.c_str())
                                     : unlink(strPath.c_str());
                      }),
                      0);
        }

        EXPECT_EQ(pFirst->Open(strPath.c_str()), c.nFirstOpen);
        EXPECT_EQ(Names(*pFirst), c.firstNames);
        EXPECT_EQ(pSecond->Open(strPath.c_str()), c.nSecondOpen);
        EXPECT_EQ(pSecond->GetCount(), static_cast<int>(c.secondNames.size()));
        EXPECT_EQ(Names(*pSecond), c.secondNames);
        // A bank object the registry did not make for this file opens it by its path.
        const auto pOwn = tavrel::test::MakeBankFile(Layout());
        EXPECT_EQ(pOwn->Open(strPath.c_str()), c.eChange == Change::kRemoved ? 0 : 1);
        std::remove(strPath.c_str());
        std::remove(strOther.c_str());
    }
}

TEST_P(HandOverTest, RegistryAndBankShareOneDescriptorUntilBothLetGo)
{
    const std::string strPath = Identified();
    const std::string strNext = NamedBank(Layout(), 2).WriteTo(m_dir, "next.arr");
    auto pRegistry = std::make_unique<CKorgFileSet>();
    ASSERT_EQ(pRegistry->Open(strPath.c_str()), 1);
    std::unique_ptr<CArrangementFile> pBank(pRegistry->CreateArrangementFile());
    ASSERT_EQ(pBank->Open(strPath.c_str()), 1);
    EXPECT_EQ(DescriptorsOn(strPath), 1);

    // The registry lets the file go for the next bank: the bank keeps reading and writing it.
    ASSERT_EQ(pRegistry->Open(strNext.c_str()), 1);
    EXPECT_EQ(DescriptorsOn(strPath), 1);
    ASSERT_EQ(pBank->Load(2), 1);
    ASSERT_EQ(pBank->GetRecord()->SetName("Kept"), 1);
    EXPECT_EQ(pBank->Store(2), 1);
    pRegistry.reset();
    EXPECT_EQ(Names(*pBank), (std::vector<std::string>{"Rec0", "Rec1", "Kept", "Rec3"}));
    pBank.reset();
    EXPECT_EQ(DescriptorsOn(strPath), 0);

    // The bank goes first: the registry's slot still holds the file, and a bank object made
    // again opens the same file.
    CKorgFileSet registry;
    ASSERT_EQ(registry.Open(strPath.c_str()), 1);
    pBank.reset(registry.CreateArrangementFile());
    ASSERT_EQ(pBank->Open(strPath.c_str()), 1);
    pBank.reset();
    EXPECT_EQ(registry.IsSlotOpen(CKorgFileSet::kArrangementSlot), 1);
    EXPECT_EQ(DescriptorsOn(strPath), 1);
    pBank.reset(registry.CreateArrangementFile());
    ASSERT_EQ(pBank->Open(strPath.c_str()), 1);
    EXPECT_EQ(Names(*pBank), (std::vector<std::string>{"Rec0", "Rec1", "Kept", "Rec3"}));
    registry.CloseSlot(CKorgFileSet::kArrangementSlot);
    EXPECT_EQ(pBank->Load(3), 1);
    pBank.reset();
    EXPECT_EQ(DescriptorsOn(strPath), 0);
}

TEST_P(HandOverTest, ReadOnlyBankIdentifiedThenReplacedIsRefused)
{
    // The registry can only read the bank: the bank file object opens the path itself, and
    // refuses a writable file that another program has put there since.
    const std::string strPath = Identified();
    const std::string strOther = Other();
    ASSERT_EQ(chmod(strPath.c_str(), 0444), 0);
    // 1 when the results are as they should be.
    const auto Refused = [&](bool bReplace) {
        CKorgFileSet registry;
        if (registry.Open(strPath.c_str()) != 1)
            return 0;
        std::unique_ptr<CArrangementFile> pBank(registry.CreateArrangementFile());
        if (bReplace && std::rename(strOther.c_str(), strPath.c_str()) != 0)
            return 0;
        return pBank != nullptr && pBank->Open(strPath.c_str()) == 0 && pBank->GetCount() == 0 &&
                       pBank->Load(0) == 0
                   ? 1
                   : 0;
    };
    const auto BothRefused = [&] { return Refused(false) && Refused(true) ? 1 : 0; };
    if (geteuid() == 0)
    {
        // File modes do not bind root: the banks are opened as the user "nobody".
        ASSERT_EQ(chmod(m_dir.Root().c_str(), 0777), 0);
        ASSERT_EQ(chmod(strOther.c_str(), 0666), 0);
        std::string strWhyNot;
        const int nRefused = tavrel::test::RunAsNobody(BothRefused, strWhyNot);
        if (nRefused < 0)
            GTEST_SKIP() << "running as root, and " << strWhyNot;
        EXPECT_EQ(nRefused, 1);
        return;
    }
    if (access(strPath.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_EQ(BothRefused(), 1);
}
