// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli's writes under faults, with real processes: two writers at once (held between
// their read and their lock), many writers at once, a kill at every system call of an
// all-or-nothing change (replaced, or journaled for a bank with hard links), the identity of a
// replaced bank (owner, mode, ACL, extended attributes), a full file system, and records that
// lie where nothing may be written.

#include "tests/cli/cli_runner.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::CliResult;
using tavrel::test::CliRunOptions;
using tavrel::test::kBothLayouts;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
using tavrel::test::RunCli;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

constexpr int kKilled = 128 + 9;

using tavrel::test::Slice;
using tavrel::test::With;

// Byte offsets of the kick and snare designations in a record.
int KickAt(int nLayout)
{
    return tavrel::test::oracle::RecordMapOf(nLayout).nKickAt;
}

int SnareAt(int nLayout)
{
    return tavrel::test::oracle::RecordMapOf(nLayout).nSnareAt;
}

std::vector<std::string> FilesIn(const std::string& strFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Options that run tavrel-cli under strace with strTrace. The leak checker of a sanitized build
// cannot trace the program that strace traces already, so it is left out there.
CliRunOptions UnderStrace(const std::vector<std::string>& trace)
{
    CliRunOptions options;
    options.wrapper = {"strace", "-o", "/dev/null"};
    options.wrapper.insert(options.wrapper.end(), trace.begin(), trace.end());
    const char* pszSanitizer = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") +
                                  (pszSanitizer != nullptr ? pszSanitizer : "") +
                                  ":detect_leaks=0");
    return options;
}

// Empty when strace can run tavrel-cli here; otherwise why not.
std::string WhyNoStrace()
{
    const CliResult result = RunCli({"--version"}, UnderStrace({"-e", "trace=none"}));
    return result.nStatus == 0 ? std::string()
                               : "status " + std::to_string(result.nStatus) + ": " + result.strErr;
}

// An open-file-description write lock on the whole of a file, held until Release or
// destruction: tavrel-cli's writers wait for it after they have read the bank.
class HeldLock
{
public:
    explicit HeldLock(const std::string& strPath)
    {
        m_nFd = open(strPath.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        m_bHeld = m_nFd >= 0 && fcntl(m_nFd, F_OFD_SETLK, &lock) == 0;
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held() const { return m_bHeld; }
    void Release()
    {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
        m_bHeld = false;
    }

private:
    int m_nFd = -1;
    bool m_bHeld = false;
};

// How many lock requests wait on the file with inode nInode, as /proc/locks lists them.
int WaitingOn(ino_t nInode)
{
    std::ifstream locks("/proc/locks");
    const std::string strInode = ":" + std::to_string(nInode);
    int nWaiting = 0;
    std::string strLine;
    while (std::getline(locks, strLine))
    {
        if (strLine.find("->") == std::string::npos)
            continue;
        std::istringstream fields(strLine);
        std::string strField;
        while (fields >> strField)
            if (strField.size() > strInode.size() &&
                strField.compare(strField.size() - strInode.size(), strInode.size(), strInode) == 0)
                ++nWaiting;
    }
    return nWaiting;
}

// The name of the record at nAt of file: its bytes up to the first NUL, at most nWidth.
std::string NameAt(const Bytes& file, std::size_t nAt, int nWidth)
{
    std::string strName;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nWidth) && file[nAt + i] != 0; ++i)
        strName += static_cast<char>(file[nAt + i]);
    return strName;
}

std::string Command(const std::string& strLine)
{
    return strLine + " 2>&1";
}

// Runs a shell command line; its output, and whether it exited 0.
bool Shell(const std::string& strLine, std::string* pOutput = nullptr)
{
    std::FILE* pPipe = popen(Command(strLine).c_str(), "r");
    if (pPipe == nullptr)
        return false;
    std::string strOut;
    char szBuffer[512];
    while (std::fgets(szBuffer, sizeof szBuffer, pPipe) != nullptr)
        strOut += szBuffer;
    const int nStatus = pclose(pPipe);
    if (pOutput != nullptr)
        *pOutput = strOut;
    return nStatus == 0;
}

class WriteFaultTest : public LayoutTest
{
};

INSTANTIATE_TEST_SUITE_P(Layouts, WriteFaultTest, kBothLayouts, LayoutName);

} // namespace

TEST_P(WriteFaultTest, TwoWritersOfOneRecordLoseNoUpdate)
{
    const BankBuilder builder = NamedBank(Layout(), 12);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const auto nRecord = static_cast<std::size_t>(builder.RecordOffset(9));
    constexpr int kRounds = 200;
    for (int nRound = 0; nRound < kRounds; ++nRound)
    {
        // Both values change every round, so a lost update shows.
        const int nKick = 1 + nRound % 4;
        const int nSnare = 1 + (nRound + 2) % 4;
        CliResult kick;
        CliResult snare;
        std::thread kicker([&] {
            kick = RunCli({"set", strPath, "9", "--kick", std::to_string(nKick)});
        });
        snare = RunCli({"set", strPath, "9", "--snare", std::to_string(nSnare)});
        kicker.join();
        ASSERT_EQ(kick.nStatus, 0) << kick.strErr;
        ASSERT_EQ(snare.nStatus, 0) << snare.strErr;
        const Bytes now = ReadFile(strPath);
        ASSERT_EQ(now[nRecord + static_cast<std::size_t>(KickAt(Layout()))], nKick - 1)
            << "round " << nRound;
        ASSERT_EQ(now[nRecord + static_cast<std::size_t>(SnareAt(Layout()))], nSnare - 1)
            << "round " << nRound;
    }
}

TEST_P(WriteFaultTest, ASwapAndAnEditAtOnceBothSurvive)
{
    // The swap replaces the bank while the edit may hold the old file open: the edit must find
    // out and make its change in the new bank.
    const BankBuilder builder = NamedBank(Layout(), 12);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const auto nRecord9 = static_cast<std::size_t>(builder.RecordOffset(9));
    constexpr int kRounds = 100;
    for (int nRound = 0; nRound < kRounds; ++nRound)
    {
        const Bytes before = ReadFile(strPath);
        const int nKick = 1 + nRound % 4;
        CliResult swap;
        std::thread swapper([&] { swap = RunCli({"swap", strPath, "0", "1"}); });
        const CliResult set = RunCli({"set", strPath, "9", "--kick", std::to_string(nKick)});
        swapper.join();
        ASSERT_EQ(swap.nStatus, 0) << swap.strErr;
        ASSERT_EQ(set.nStatus, 0) << set.strErr;
        Bytes expected = With(
            With(before, builder.RecordOffset(0), Slice(before, builder.RecordOffset(1), Size())),
            builder.RecordOffset(1), Slice(before, builder.RecordOffset(0), Size()));
        expected[nRecord9 + static_cast<std::size_t>(KickAt(Layout()))] =
            static_cast<unsigned char>(nKick - 1);
        ASSERT_EQ(ReadFile(strPath), expected) << "round " << nRound;
    }
}

TEST_P(WriteFaultTest, AKillAtAnyStepOfASwapLeavesTheOldOrTheNewBank)
{
    const std::string strNoStrace = WhyNoStrace();
    if (!strNoStrace.empty())
        GTEST_SKIP() << "needs strace, allowed to trace its child, to kill tavrel-cli at a chosen "
                        "system call; here: "
                     << strNoStrace;
    const BankBuilder builder = NamedBank(Layout(), 8);
    const std::string strPath = m_dir.Path("bank.arr");
    const Bytes before = builder.Build();
    const Bytes after =
        With(With(before, builder.RecordOffset(3), Slice(before, builder.RecordOffset(7), Size())),
             builder.RecordOffset(7), Slice(before, builder.RecordOffset(3), Size()));

    const auto Restore = [&] {
        for (const std::string& strName : FilesIn(m_dir.Root()))
            std::filesystem::remove(m_dir.Path(strName));
        return WriteFile(strPath, before) && chmod(strPath.c_str(), 0640) == 0;
    };

    // A first run, traced, lists the calls that write, reserve, sync or rename anything in the
    // bank's folder, each with its place among the calls of its name. (A sanitized build makes
    // write calls of its own, which are left alone.)
    const std::vector<std::string> calls = {"write",  "fallocate", "fsync",
                                            "fchown", "fchmod",    "rename"};
    std::string strTrace = "trace=";
    for (const std::string& strCall : calls)
        strTrace += (strCall == calls.front() ? "" : ",") + strCall;
    const TempDir logDir;
    const std::string strLog = logDir.Path("swap.strace");
    ASSERT_TRUE(Restore());
    const CliResult traced =
        RunCli({"swap", strPath, "3", "7"}, UnderStrace({"-y", "-o", strLog, "-e", strTrace}));
    ASSERT_EQ(traced.nStatus, 0) << traced.strErr;
    ASSERT_EQ(ReadFile(strPath), after);
    std::vector<std::pair<std::string, int>> points;
    {
        std::map<std::string, int> seen;
        std::ifstream log(strLog);
        std::string strLine;
        while (std::getline(log, strLine))
        {
            const std::size_t nParen = strLine.find('(');
            if (nParen == std::string::npos)
                continue;
            const std::string strCall = strLine.substr(0, nParen);
            const int nNumber = ++seen[strCall];
            if (strLine.find(m_dir.Root()) != std::string::npos)
                points.emplace_back(strCall, nNumber);
        }
    }
    ASSERT_FALSE(points.empty()) << "the traced swap wrote nothing";

    // Then the swap is killed at each of those calls in turn.
    for (const auto& [strCall, nWhen] : points)
    {
        SCOPED_TRACE(strCall + " number " + std::to_string(nWhen));
        ASSERT_TRUE(Restore());
        const CliResult result = RunCli(
            {"swap", strPath, "3", "7"},
            UnderStrace({"-e", "trace=" + strCall, "-e",
                         "inject=" + strCall + ":signal=KILL:when=" + std::to_string(nWhen)}));
        EXPECT_EQ(result.nStatus, kKilled) << result.strErr;
        const Bytes now = ReadFile(strPath);
        EXPECT_TRUE(now == before || now == after)
            << "the bank is neither the old one nor the new one";
        struct stat status = {};
        ASSERT_EQ(stat(strPath.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    ASSERT_TRUE(Restore());
}

TEST_P(WriteFaultTest, AFullFileSystemRefusesBeforeWritingASparseRecord)
{
    const std::string strMount = m_dir.Path("small");
    tavrel::test::SmallFileSystem fs(strMount, "64k");
    if (!fs.Available())
        GTEST_SKIP()
            << "needs a small file system of its own, which takes the right to mount (root); here: "
            << fs.Reason();

    // Eight records are written; the file is then made long enough for the 40 its count
    // promises, so records 8 to 39 lie in a hole that takes no space yet.
    BankBuilder builder = NamedBank(Layout(), 8);
    builder.Count(40);
    const std::string strPath = strMount + "/bank.arr";
    ASSERT_TRUE(WriteFile(strPath, builder.Build()));
    ASSERT_EQ(truncate(strPath.c_str(), static_cast<off_t>(builder.RecordOffset(40))), 0);
    const Bytes before = ReadFile(strPath);
    ASSERT_GT(tavrel::test::SmallFileSystem::Fill(strMount + "/filler"), 0u);

    const CliResult rename = RunCli({"rename", strPath, "39", "Lost"});
    EXPECT_EQ(rename.nStatus, 5);
    EXPECT_NE(rename.strErr.find(
                  strPath + ": there is no space to write record 39 (No space left on device); "
                            "nothing was written"),
              std::string::npos)
        << rename.strErr;
    EXPECT_EQ(ReadFile(strPath), before);

    const CliResult swap = RunCli({"swap", strPath, "0", "39"});
    EXPECT_EQ(swap.nStatus, 5);
    EXPECT_NE(swap.strErr.find("the bank was not changed"), std::string::npos) << swap.strErr;
    EXPECT_EQ(ReadFile(strPath), before);
    EXPECT_EQ(FilesIn(strMount).size(), 2u);

    // A record whose bytes have their space already is still written in place.
    const CliResult inPlace = RunCli({"rename", strPath, "2", "Kept"});
    EXPECT_EQ(inPlace.nStatus, 0) << inPlace.strErr;
}

TEST_P(WriteFaultTest, RecordsOutsideTheirPlaceAreRefusedByEveryEdit)
{
    struct Case
    {
        const char* pszBank;
        BankBuilder builder;
        std::vector<std::string> args; // BANK is put after the subcommand
        int nStatus;
        std::string strReason;
    };
    const std::string strOther = NamedBank(Layout(), 8).WriteTo(m_dir, "other.arr");
    const BankBuilder overHeader = NamedBank(Layout(), 4).DataOffset(16);
    const BankBuilder pastEnd = NamedBank(Layout(), 4).Count(200);
    const std::string strHeader = "inside the 32-byte bank header";
    const std::string strEnd = "the file ends before it";
    const std::vector<Case> cases = {
        {"over the header", overHeader, {"rename", "0", "X"}, 3, strHeader},
        {"over the header", overHeader, {"set", "0", "--tempo", "100"}, 3, strHeader},
        {"over the header", overHeader, {"swap", "0", "2"}, 3, strHeader},
        {"over the header", overHeader, {"copy", "2", "0"}, 3, strHeader},
        {"over the header", overHeader, {"copy", "2", "0", "--from", strOther}, 3, strHeader},
        {"past the end", pastEnd, {"rename", "150", "X"}, 3, strEnd},
        {"past the end", pastEnd, {"set", "150", "--kick", "2"}, 3, strEnd},
        {"past the end", pastEnd, {"swap", "0", "150"}, 3, strEnd},
        {"past the end", pastEnd, {"copy", "0", "150"}, 3, strEnd},
        {"past the end", pastEnd, {"copy", "0", "150", "--from", strOther}, 3, strEnd},
        {"a whole bank", NamedBank(Layout(), 4), {"copy", "0", "1", "--from", ""}, 2, "--from"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        const std::string strPath = c.builder.WriteTo(m_dir, "bank.arr");
        args.insert(args.begin() + 1, strPath);
        std::string strLabel = c.pszBank;
        for (const std::string& strArg : c.args)
            strLabel += " " + strArg;
        SCOPED_TRACE(strLabel);
        const Bytes before = ReadFile(strPath);
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, c.nStatus);
        EXPECT_NE(result.strErr.find(c.strReason), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(strPath), before) << "the file is left as it was, and no longer";
    }
}

TEST_P(WriteFaultTest, TwoRelativeEditsFromOneBaseBothCount)
{
    // Both writers read "Swing" and make "YSwing"; the test holds the bank's lock until both
    // have read and wait for it. The second to write must find the record changed, read it
    // again and make "YYSwing", never take the first one's "YSwing" for its own.
    struct Case
    {
        const char* pszLabel;
        const char* pszRecords;
        bool bHardLink; // a second name, so that several records are written in place
    };
    const std::vector<Case> cases = {
        {"one record, in place", "4", false},
        {"several records, replaced", "4-5", false},
        {"several records, journaled", "4-5", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        BankBuilder builder(Layout());
        for (int i = 0; i < 8; ++i)
            builder.AddRecord(i == 4 ? "Swing" : i == 5 ? "Samba" : "Rec" + std::to_string(i));
        const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
        const std::string strOther = m_dir.Path("other.arr");
        std::filesystem::remove(strOther);
        if (c.bHardLink)
        {
            ASSERT_EQ(link(strPath.c_str(), strOther.c_str()), 0);
        }
        struct stat status = {};
        ASSERT_EQ(stat(strPath.c_str(), &status), 0);

        HeldLock lock(strPath);
        ASSERT_TRUE(lock.Held());
        CliResult results[2];
        std::atomic<int> nDone{0};
        std::vector<std::thread> writers;
        for (CliResult& result : results)
            writers.emplace_back([&, pResult = &result] {
                *pResult = RunCli({"rename", strPath, "--records", c.pszRecords, "--prefix", "Y"});
                ++nDone;
            });
        while (WaitingOn(status.st_ino) < 2 && nDone == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool bBothWaited = nDone == 0;
        lock.Release();
        for (std::thread& writer : writers)
            writer.join();
        ASSERT_TRUE(bBothWaited) << "a writer finished while the lock was held: "
                                 << results[0].strErr << results[1].strErr;
        for (const CliResult& result : results)
            EXPECT_EQ(result.nStatus, 0) << result.strErr;
        const Bytes after = ReadFile(strPath);
        const int nWidth = builder.NameWidth();
        EXPECT_EQ(NameAt(after, static_cast<std::size_t>(builder.RecordOffset(4)), nWidth),
                  "YYSwing");
        if (std::string(c.pszRecords) != "4")
        {
            EXPECT_EQ(NameAt(after, static_cast<std::size_t>(builder.RecordOffset(5)), nWidth),
                      "YYSamba");
        }
        if (c.bHardLink)
        {
            EXPECT_EQ(ReadFile(strOther), after);
        }
    }
}

TEST_P(WriteFaultTest, ManySwappersAtOnceAllSucceed)
{
    // Every swap replaces the bank, so that all the others find theirs replaced and start
    // again; with pauses that grow, each one gets its turn.
    constexpr int kSwappers = 64;
    const BankBuilder builder = NamedBank(Layout(), 8);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const Bytes before = ReadFile(strPath);
    std::vector<CliResult> results(kSwappers);
    std::vector<std::thread> swappers;
    for (CliResult& result : results)
        swappers.emplace_back([&, pResult = &result] {
            *pResult = RunCli({"swap", strPath, "0", "1"});
        });
    for (std::thread& swapper : swappers)
        swapper.join();
    for (const CliResult& result : results)
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_EQ(ReadFile(strPath), before) << "an even number of swaps leaves the bank as it was";
    EXPECT_EQ(FilesIn(m_dir.Root()).size(), 1u);
}

TEST_P(WriteFaultTest, AKillAtAnyStepOfAJournaledChangeIsRolledBackByTheNextProgram)
{
    const std::string strNoStrace = WhyNoStrace();
    if (!strNoStrace.empty())
        GTEST_SKIP() << "needs strace, allowed to trace its child, to kill tavrel-cli at a chosen "
                        "system call; here: "
                     << strNoStrace;
    // The bank has two names, so the swap writes its two records in place through a journal.
    const BankBuilder builder = NamedBank(Layout(), 8);
    ASSERT_EQ(chmod(m_dir.Root().c_str(), 0755), 0);
    const std::string strPath = m_dir.Path("bank.arr");
    const std::string strOther = m_dir.Path("second-name.arr");
    const std::string strJournal = m_dir.Path(".bank.arr.tavrel-journal");
    const Bytes before = builder.Build();
    const Bytes after =
        With(With(before, builder.RecordOffset(3), Slice(before, builder.RecordOffset(7), Size())),
             builder.RecordOffset(7), Slice(before, builder.RecordOffset(3), Size()));
    const auto Restore = [&] {
        for (const std::string& strName : FilesIn(m_dir.Root()))
            std::filesystem::remove(m_dir.Path(strName));
        return WriteFile(strPath, before) && chmod(strPath.c_str(), 0644) == 0 &&
               link(strPath.c_str(), strOther.c_str()) == 0;
    };

    const std::vector<std::string> calls = {"write",     "pwrite64", "fallocate", "fsync",
                                            "fdatasync", "unlink",   "rename"};
    std::string strTrace = "trace=";
    for (const std::string& strCall : calls)
        strTrace += (strCall == calls.front() ? "" : ",") + strCall;
    const TempDir logDir;
    const std::string strLog = logDir.Path("swap.strace");
    ASSERT_TRUE(Restore());
    const CliResult traced =
        RunCli({"swap", strPath, "3", "7"}, UnderStrace({"-y", "-o", strLog, "-e", strTrace}));
    ASSERT_EQ(traced.nStatus, 0) << traced.strErr;
    ASSERT_EQ(ReadFile(strPath), after);
    ASSERT_EQ(ReadFile(strOther), after);
    std::vector<std::pair<std::string, int>> points;
    int nRecordWrites = 0;
    {
        std::map<std::string, int> seen;
        std::ifstream log(strLog);
        std::string strLine;
        while (std::getline(log, strLine))
        {
            const std::size_t nParen = strLine.find('(');
            if (nParen == std::string::npos)
                continue;
            const std::string strCall = strLine.substr(0, nParen);
            const int nNumber = ++seen[strCall];
            if (strLine.find(m_dir.Root()) == std::string::npos)
                continue;
            points.emplace_back(strCall, nNumber);
            if (strCall == "write" && strLine.find("bank.arr>") != std::string::npos &&
                strLine.find("journal") == std::string::npos)
                ++nRecordWrites;
        }
    }
    ASSERT_GE(nRecordWrites, 2) << "the traced swap did not write its records in place";

    bool bSawPending = false;
    for (const auto& [strCall, nWhen] : points)
    {
        SCOPED_TRACE(strCall + " number " + std::to_string(nWhen));
        ASSERT_TRUE(Restore());
        const CliResult killed = RunCli(
            {"swap", strPath, "3", "7"},
            UnderStrace({"-e", "trace=" + strCall, "-e",
                         "inject=" + strCall + ":signal=KILL:when=" + std::to_string(nWhen)}));
        EXPECT_EQ(killed.nStatus, kKilled) << killed.strErr;
        const bool bPending = access(strJournal.c_str(), F_OK) == 0;
        const Bytes killedBytes = ReadFile(strPath);
        // Killed between its two record writes: the bank is neither, until it is rolled back.
        const bool bHalfWritten = killedBytes != before && killedBytes != after;
        EXPECT_TRUE(!bHalfWritten || bPending) << "a half-written bank without its journal";
        if (bHalfWritten && !bSawPending)
        {
            // A reader that may not write says so, and leaves the bank and journal alone.
            bSawPending = true;
            CliRunOptions nobody;
            nobody.nUser = 65534;
            nobody.nGroup = 65534;
            const CliResult shown = RunCli({"list", strPath}, nobody);
            EXPECT_NE(shown.strErr.find("warning: a write of several records into this bank was "
                                        "interrupted"),
                      std::string::npos)
                << shown.strErr;
            EXPECT_EQ(ReadFile(strPath), killedBytes);
            EXPECT_EQ(access(strJournal.c_str(), F_OK), 0);
        }
        // The next program to open the bank rolls the killed change back.
        const CliResult listed = RunCli({"list", strPath});
        EXPECT_EQ(listed.nStatus, 0) << listed.strErr;
        if (bPending && killedBytes != before)
        {
            EXPECT_NE(listed.strErr.find("rolled back"), std::string::npos) << listed.strErr;
        }
        const Bytes now = ReadFile(strPath);
        EXPECT_TRUE(now == before || now == after)
            << "the bank is neither the old one nor the new one";
        EXPECT_EQ(ReadFile(strOther), now) << "the two names no longer name one file";
        EXPECT_NE(access(strJournal.c_str(), F_OK), 0) << "the journal is left";
        struct stat status = {};
        ASSERT_EQ(stat(strPath.c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 2u);
    }
    EXPECT_TRUE(bSawPending) << "no kill fell between the two record writes";
    ASSERT_TRUE(Restore());
}

TEST_P(WriteFaultTest, EveryChangeOfSeveralRecordsKeepsTheBanksIdentity)
{
    // Run as "nobody", owner of the bank and its folder: the bank has a POSIX ACL (a named
    // user, group r--, mask rw-) and an extended attribute of the user's own. A change that
    // replaces the bank must give the new file all of it, and the mode as stored.
    if (!Shell("command -v setfacl && command -v getfacl && command -v getfattr"))
        GTEST_SKIP() << "needs setfacl, getfacl and getfattr (packages acl and attr)";
    const std::string strFolder = m_dir.Path("shared");
    ASSERT_EQ(mkdir(strFolder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_dir.Root().c_str(), 0755), 0);
    ASSERT_EQ(chown(strFolder.c_str(), 65534, 65534), 0);
    const BankBuilder builder = NamedBank(Layout(), 6);
    const std::string strPath = builder.WriteTo(m_dir, "shared/bank.arr");
    ASSERT_EQ(chown(strPath.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(strPath.c_str(), 0640), 0);
    std::string strSetUp;
    if (!Shell("setfacl -m u:daemon:rw-,g::r-- '" + strPath +
                   "' && setfattr -n user.origin -v "
                   "keyboard '" +
                   strPath + "'",
               &strSetUp))
        GTEST_SKIP() << "the file system here takes no ACL or user attribute: " << strSetUp;
    const std::string strDocument = m_dir.Path("doc.jsonl");
    ASSERT_TRUE(WriteFile(strDocument, [] {
        const std::string strText = "{\"index\": 2, \"tempo\": 31}\n{\"index\": 4, "
                                    "\"tempo\": 32}\n";
        return Bytes(strText.begin(), strText.end());
    }()));
    const auto Identity = [&] {
        std::string strAcl;
        std::string strAttributes;
        EXPECT_TRUE(Shell("getfacl -n '" + strPath + "'", &strAcl)) << strAcl;
        EXPECT_TRUE(Shell("getfattr -d '" + strPath + "'", &strAttributes)) << strAttributes;
        struct stat status = {};
        EXPECT_EQ(stat(strPath.c_str(), &status), 0);
        return strAcl + strAttributes + "mode " + std::to_string(status.st_mode & 07777) +
               " owner " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
    };
    const std::string strBefore = Identity();
    ASSERT_NE(strBefore.find("group::r--"), std::string::npos) << strBefore;
    ASSERT_NE(strBefore.find("user:1:rw-"), std::string::npos) << strBefore;
    ASSERT_NE(strBefore.find("user.origin=\"keyboard\""), std::string::npos) << strBefore;

    CliRunOptions nobody;
    nobody.nUser = 65534;
    nobody.nGroup = 65534;
    const std::vector<std::vector<std::string>> commands = {
        {"swap", strPath, "0", "1"},
        {"copy", strPath, "2", "3"},
        {"apply", strPath, strDocument},
        {"set", strPath, "--records", "0-3", "--tempo", "100"},
        {"rename", strPath, "--records", "0-5", "--prefix", "Q"},
    };
    for (const std::vector<std::string>& args : commands)
    {
        SCOPED_TRACE(args.front());
        const Bytes was = ReadFile(strPath);
        struct stat before = {};
        ASSERT_EQ(stat(strPath.c_str(), &before), 0);
        const CliResult result = RunCli(args, nobody);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_NE(ReadFile(strPath), was);
        // A copy inside the bank is one record, written in place; the others replace it.
        struct stat after = {};
        ASSERT_EQ(stat(strPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, args.front() == "copy");
        EXPECT_EQ(Identity(), strBefore);
        EXPECT_EQ(FilesIn(strFolder).size(), 1u);
    }

    // A bank of root's group, which nobody may write but not give a file of its own: the
    // change is refused with the reason, and nothing is written.
    ASSERT_EQ(chown(strPath.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(strPath.c_str(), 0666), 0);
    const Bytes was = ReadFile(strPath);
    const CliResult refused = RunCli({"swap", strPath, "0", "1"}, nobody);
    EXPECT_EQ(refused.nStatus, 5);
    EXPECT_NE(refused.strErr.find("cannot keep the old one's owner, permissions or attributes"),
              std::string::npos)
        << refused.strErr;
    EXPECT_NE(refused.strErr.find("the bank was not changed"), std::string::npos) << refused.strErr;
    EXPECT_EQ(ReadFile(strPath), was);
    EXPECT_EQ(FilesIn(strFolder).size(), 1u);
}
