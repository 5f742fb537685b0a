// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside while a bank is open: the file made read-only, truncated or removed, the
// file system full, the process killed right after a store. Every operation must give a true
// result, and nothing that a successful Store confirmed may be lost.

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"
#include "tests/support/model_objects.h"
#include "tests/support/record_compare.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::kBothLayouts;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
namespace oracle = tavrel::test::oracle;

namespace
{

std::unique_ptr<CArrangementFile> OpenThroughRegistry(CKorgFileSet& registry,
                                                      const std::string& strPath)
{
    if (!registry.Open(strPath.c_str()))
        return nullptr;
    std::unique_ptr<CArrangementFile> pBank(registry.CreateArrangementFile());
    if (pBank && !pBank->Open(strPath.c_str()))
        return nullptr;
    return pBank;
}

using tavrel::test::NameOf;

// The file's bytes with record nIndex's name field set to strName.
Bytes WithName(Bytes file, const BankBuilder& builder, int nIndex, const std::string& strName)
{
    const auto nAt = static_cast<std::size_t>(builder.RecordOffset(nIndex));
    for (std::size_t i = 0; i < static_cast<std::size_t>(builder.NameWidth()); ++i)
        file[nAt + i] = i < strName.size() ? static_cast<unsigned char>(strName[i]) : 0;
    return file;
}

// Runs fTry in a child process with the rights of an ordinary user and gives its exit status;
// without root, in this process. -1 when the child could not be made.
template <class TTry>
int AsOrdinaryUser(TTry fTry)
{
    if (geteuid() != 0)
        return fTry();
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        constexpr uid_t kNobody = 65534;
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(100);
        _exit(fTry());
    }
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus);
}

class FaultTest : public LayoutTest
{
};

INSTANTIATE_TEST_SUITE_P(Layouts, FaultTest, kBothLayouts, LayoutName);

} // namespace

TEST_P(FaultTest, BankMadeReadOnlyWhileOpen)
{
    const BankBuilder builder = NamedBank(Layout(), 6);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    CKorgFileSet registry;
    auto pBank = OpenThroughRegistry(registry, strPath);
    ASSERT_NE(pBank, nullptr);
    const Bytes before = ReadFile(strPath);

    ASSERT_EQ(chmod(strPath.c_str(), 0444), 0);
    ASSERT_EQ(chmod(m_dir.Root().c_str(), 0555), 0);
    // The open handle keeps its right to write: an edit confirmed now reaches the file.
    ASSERT_EQ(pBank->Load(2), 1);
    ASSERT_EQ(pBank->GetRecord()->SetName("Kept"), 1);
    EXPECT_EQ(pBank->Store(2), 1);
    const Bytes expected = WithName(before, builder, 2, "Kept");
    EXPECT_EQ(ReadFile(strPath), expected);
    pBank.reset();
    EXPECT_EQ(ReadFile(strPath), expected);

    // Opened again, the registry still recognises the bank, but the bank file refuses it.
    ASSERT_EQ(chmod(m_dir.Root().c_str(), 0755), 0);
    const int nLayout = Layout();
    const int nStatus = AsOrdinaryUser([&strPath, nLayout] {
        CKorgFileSet userRegistry;
        if (userRegistry.Open(strPath.c_str()) != 1)
            return 1;
        std::unique_ptr<CArrangementFile> pUserBank(userRegistry.CreateArrangementFile());
        if (!pUserBank ||
            (nLayout == 164) != (dynamic_cast<CArrangementFile164*>(pUserBank.get()) != nullptr))
            return 2;
        if (pUserBank->Open(strPath.c_str()) != 0 || pUserBank->GetCount() != 0 ||
            pUserBank->Load(0) != 0)
            return 3;
        return 0;
    });
    EXPECT_EQ(nStatus, 0) << "1: not recognised, 2: no bank file object, 3: opened for writing";
    EXPECT_EQ(ReadFile(strPath), expected);
}

TEST_P(FaultTest, BankTruncatedWhileOpen)
{
    const BankBuilder builder = NamedBank(Layout(), 8);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const Bytes original = ReadFile(strPath);
    CKorgFileSet registry;
    auto pBank = OpenThroughRegistry(registry, strPath);
    ASSERT_NE(pBank, nullptr);
    ASSERT_EQ(pBank->Load(6), 1);

    // Cut inside record 3: records 0 to 2 remain whole.
    const auto nCut = static_cast<off_t>(builder.RecordOffset(3) + 10);
    ASSERT_EQ(truncate(strPath.c_str(), nCut), 0);
    const Bytes cut = ReadFile(strPath);
    ASSERT_EQ(cut.size(), static_cast<std::size_t>(nCut));

    // A record that is gone may still come from the stream's read buffer, which holds what the
    // file held when it was read; a load gives either that or a failure, never anything else.
    const oracle::RecordMap& map = oracle::RecordMapOf(Layout());
    const oracle::BankHeader header = oracle::JudgeBankHeader(original, Layout());
    for (int i : {6, 3, 7})
    {
        SCOPED_TRACE(i);
        if (pBank->Load(i) == 1)
        {
            oracle::RecordOracle before(map, oracle::RecordBytes(original, header, map, i));
            EXPECT_EQ(oracle::BytesOf(*pBank->GetRecord())[map.nSize - 1],
                      before.Byte(map.nSize - 1));
            EXPECT_EQ(NameOf(*pBank), before.GetName());
        }
    }
    // Through a handle opened after the cut, no such buffer exists: the records cut short or
    // gone fail to load, and the whole ones still load.
    {
        CKorgFileSet freshRegistry;
        auto pFresh = OpenThroughRegistry(freshRegistry, strPath);
        ASSERT_NE(pFresh, nullptr);
        for (int i : {6, 3, 7})
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(pFresh->Load(i), 0);
        }
        ASSERT_EQ(pFresh->Load(2), 1);
        EXPECT_EQ(NameOf(*pFresh), "Rec2");
    }
    EXPECT_EQ(pBank->Find("Rec2"), 1);
    ASSERT_EQ(pBank->Load(1), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec1");

    // A record stored in place rewrites only itself; one stored past the new end lands at its
    // own place, the gap reading as zero bytes.
    ASSERT_EQ(pBank->GetRecord()->SetName("Edit1"), 1);
    ASSERT_EQ(pBank->Store(1), 1);
    Bytes expected = WithName(cut, builder, 1, "Edit1");
    EXPECT_EQ(ReadFile(strPath), expected);
    ASSERT_EQ(pBank->Store(5), 1);
    const Bytes record1(expected.begin() + static_cast<std::ptrdiff_t>(builder.RecordOffset(1)),
                        expected.begin() + static_cast<std::ptrdiff_t>(builder.RecordOffset(2)));
    oracle::WriteAt(expected, builder.RecordOffset(5), record1);
    EXPECT_EQ(ReadFile(strPath), expected);

    // Opened afresh, the bank reads the file as it is now.
    CKorgFileSet fresh;
    auto pFresh = OpenThroughRegistry(fresh, strPath);
    ASSERT_NE(pFresh, nullptr);
    EXPECT_EQ(pFresh->Load(6), 0) << "past the end of the file";
    ASSERT_EQ(pFresh->Load(4), 1) << "the gap is whole now and reads as zeros";
    EXPECT_EQ(NameOf(*pFresh), "");
    ASSERT_EQ(pFresh->Load(5), 1);
    EXPECT_EQ(NameOf(*pFresh), "Edit1");
    pFresh.reset();

    // Cut inside the header: the bank no longer opens.
    ASSERT_EQ(truncate(strPath.c_str(), 10), 0);
    EXPECT_EQ(pBank->Close(), 1);
    CKorgFileSet again;
    EXPECT_EQ(again.Open(strPath.c_str()), 0);
    auto pAgain = tavrel::test::MakeBankFile(Layout());
    EXPECT_EQ(pAgain->Open(strPath.c_str()), 0);
    EXPECT_EQ(pAgain->GetCount(), 0);
}

TEST_P(FaultTest, BankRemovedWhileOpen)
{
    const BankBuilder builder = NamedBank(Layout(), 6);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    CKorgFileSet registry;
    auto pBank = OpenThroughRegistry(registry, strPath);
    ASSERT_NE(pBank, nullptr);
    ASSERT_EQ(unlink(strPath.c_str()), 0);

    // The open handle still reaches the removed file's data.
    ASSERT_EQ(pBank->Load(4), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec4");
    EXPECT_EQ(pBank->Find("Rec3"), 1);

    // Nothing by that name opens now; a new file put in its place is never written through the
    // old handle.
    CKorgFileSet other;
    EXPECT_EQ(other.Open(strPath.c_str()), 0);
    const Bytes replacement = NamedBank(Layout(), 3).Build();
    ASSERT_TRUE(tavrel::test::WriteFile(strPath, replacement));
    ASSERT_EQ(pBank->Load(1), 1);
    ASSERT_EQ(pBank->GetRecord()->SetName("Elsewhere"), 1);
    EXPECT_EQ(pBank->Store(1), 1);
    EXPECT_EQ(pBank->Load(1), 1);
    EXPECT_EQ(NameOf(*pBank), "Elsewhere");
    pBank.reset();
    EXPECT_EQ(ReadFile(strPath), replacement);
}

TEST_P(FaultTest, StoreOnFullFileSystem)
{
    const std::string strMount = m_dir.Path("small");
    tavrel::test::SmallFileSystem fs(strMount, "64k");
    if (!fs.Available())
        GTEST_SKIP() << "needs a small file system of its own, which takes the right to mount "
                        "(root); here: "
                     << fs.Reason();

    // Eight records present; the count promises 40, so record 39 lies on a page of the file
    // that does not exist yet.
    BankBuilder builder = NamedBank(Layout(), 8);
    builder.Count(40);
    const std::string strPath = strMount + "/bank.arr";
    ASSERT_TRUE(tavrel::test::WriteFile(strPath, builder.Build()));
    CKorgFileSet registry;
    auto pBank = OpenThroughRegistry(registry, strPath);
    ASSERT_NE(pBank, nullptr);
    const Bytes before = ReadFile(strPath);
    ASSERT_GT(tavrel::test::SmallFileSystem::Fill(strMount + "/filler"), 0u);

    // In place: the file's pages exist already, so the edit still lands.
    ASSERT_EQ(pBank->Load(2), 1);
    ASSERT_EQ(pBank->GetRecord()->SetName("InPlace"), 1);
    EXPECT_EQ(pBank->Store(2), 1);
    const Bytes afterInPlace = WithName(before, builder, 2, "InPlace");
    EXPECT_EQ(ReadFile(strPath), afterInPlace);

    // Past the end: the write needs room that is not there, and Store says so.
    ASSERT_EQ(pBank->Load(5), 1);
    EXPECT_EQ(pBank->Store(39), 0);
    const Bytes afterFailure = ReadFile(strPath);
    ASSERT_GE(afterFailure.size(), afterInPlace.size());
    EXPECT_TRUE(std::equal(afterInPlace.begin(), afterInPlace.end(), afterFailure.begin()))
        << "a failed Store leaves every byte before it as it was";

    // The bank keeps working, and once there is room again the same Store succeeds.
    ASSERT_EQ(pBank->Load(5), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec5");
    ASSERT_EQ(unlink((strMount + "/filler").c_str()), 0);
    ASSERT_EQ(pBank->Store(39), 1);
    Bytes expected = afterInPlace;
    const Bytes record5(afterInPlace.begin() + static_cast<std::ptrdiff_t>(builder.RecordOffset(5)),
                        afterInPlace.begin() +
                            static_cast<std::ptrdiff_t>(builder.RecordOffset(6)));
    oracle::WriteAt(expected, builder.RecordOffset(39), record5);
    EXPECT_EQ(ReadFile(strPath), expected);
}

TEST_P(FaultTest, ProcessKilledRightAfterStore)
{
    const BankBuilder builder = NamedBank(Layout(), 6);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const Bytes before = ReadFile(strPath);
    int anPipe[2];
    ASSERT_EQ(pipe(anPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // The editing process: confirm one edit, report it, then wait to be killed.
        close(anPipe[0]);
        CKorgFileSet registry;
        auto pBank = OpenThroughRegistry(registry, strPath);
        char cResult = '0';
        if (pBank && pBank->Load(4) && pBank->GetRecord()->SetName("Survivor") && pBank->Store(4))
            cResult = '1';
        if (write(anPipe[1], &cResult, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(anPipe[1]);
    char cResult = 0;
    ASSERT_EQ(read(anPipe[0], &cResult, 1), 1);
    close(anPipe[0]);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL);
    ASSERT_EQ(cResult, '1') << "the edit was confirmed";
    EXPECT_EQ(ReadFile(strPath), WithName(before, builder, 4, "Survivor"))
        << "a confirmed edit is in the file even though the process never closed it";
}
