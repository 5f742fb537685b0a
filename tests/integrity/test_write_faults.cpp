// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli's writes under faults, with real processes: two writers at once, a kill at every
// system call of an all-or-nothing change, a full file system, and records that lie where
// nothing may be written.

#include "tests/cli/cli_runner.h"
#include "tests/integrity/small_file_system.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::CliResult;
using tavrel::test::CliRunOptions;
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

class WriteFaultTest : public ::testing::TestWithParam<int>
{
protected:
    int Layout() const { return GetParam(); }
    int Size() const { return tavrel::test::oracle::RecordMapOf(Layout()).nSize; }
    TempDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(Layouts, WriteFaultTest, ::testing::Values(164, 131),
                         [](const auto& param) { return "Layout" + std::to_string(param.param); });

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
