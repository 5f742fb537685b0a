// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli find over a bank of 10^6 records of layout 131 (131 MB), against cat of the same
// file: each iteration starts the program as a process of its own, its output going to
// /dev/null. A prefix that only the last record matches (reading the records is the work), one
// that every record matches and list (printing a line for each is the work), and uses of a
// sound (reading each record's references). Beside them, each against its own floor: export
// --jsonl and --csv against list --jsonl of the same bank (10^5 records, so that a repetition
// stays short), diff of two 10^6-record banks that differ in two records against `cmp -l` of
// the same two files (both writing into a file: GNU cmp writing to /dev/null stops at the
// first difference), and dupes against this program run as a plain program that reads the
// bank in blocks, hashes each record and sorts the hashes (--hash-sort BANK).
//
// --before=PATH measures a second tavrel-cli (a build of an earlier commit) beside this one in
// the same run: its find, list, uses and export benchmarks are named "before/..." and get rows
// of their own in the table. --write-banks=DIR writes the banks into DIR and exits, for
// profiling the commands by hand.

#include "bench/bench_table.h"
#include "bench/child_process.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr int kRecords = 1000000;

tavrel::test::TempDir& Folder()
{
    static tavrel::test::TempDir dir;
    return dir;
}

constexpr int kExportRecords = 100000;
constexpr int kRecordSize = 131;
constexpr int kDataOffset = 32;

// Layout 131's count field holds ten times the count in 32 bits, so it reaches 10^6 records.
// bChanged: two records differ (one byte each), for diff.
std::string BankPath(const std::string& strName, int nRecords, bool bChanged = false,
                     const std::string& strFolder = {})
{
    tavrel::test::BankBuilder builder(131);
    for (int r = 0; r < nRecords; ++r)
    {
        builder.AddRecord(r == nRecords - 1 ? "Last" : "S" + std::to_string(r % 100000));
        for (int b = builder.NameWidth(); b < builder.RecordSize(); b += 7)
            builder.RecordByte(r, b, static_cast<unsigned char>((r + b) % 251));
    }
    if (bChanged)
        builder.RecordByte(5, 20, 99).RecordByte(nRecords / 2, 30, 7);
    const std::string strPath =
        strFolder.empty() ? Folder().Path(strName) : strFolder + "/" + strName;
    if (!tavrel::test::WriteFile(strPath, builder.Build()))
        std::perror(strPath.c_str());
    return strPath;
}

// The floor of dupes: reads the bank in blocks of whole records, hashes each record (FNV-1a)
// and sorts the hashes with the records' indices.
int HashAndSort(const char* pszBank)
{
    const int nFile = open(pszBank, O_RDONLY);
    if (nFile < 0)
        return 1;
    constexpr std::size_t kBlock = 2000 * kRecordSize;
    std::vector<unsigned char> block(kBlock);
    std::vector<std::pair<std::uint64_t, int>> hashes;
    if (lseek(nFile, kDataOffset, SEEK_SET) != kDataOffset)
        return 1;
    int nIndex = 0;
    for (;;)
    {
        std::size_t nHave = 0;
        ssize_t nRead = 0;
        while (nHave < kBlock && (nRead = read(nFile, block.data() + nHave, kBlock - nHave)) > 0)
            nHave += static_cast<std::size_t>(nRead);
        for (std::size_t nAt = 0; nAt + kRecordSize <= nHave; nAt += kRecordSize)
        {
            std::uint64_t nHash = 14695981039346656037ull;
            for (std::size_t b = 0; b < kRecordSize; ++b)
                nHash = (nHash ^ block[nAt + b]) * 1099511628211ull;
            hashes.emplace_back(nHash, nIndex++);
        }
        if (nHave < kBlock)
            break;
    }
    close(nFile);
    std::sort(hashes.begin(), hashes.end());
    // Something of the result goes out, so that nothing is left out as unused.
    std::printf("%d %llu\n", nIndex,
                hashes.empty() ? 0ull : static_cast<unsigned long long>(hashes.front().first));
    return 0;
}

// nStatus: the exit status the program gives when it does what is measured (diff and cmp say
// 1: the banks differ).
void Run(benchmark::State& state, std::vector<std::string> strings, int nOutput, int nStatus)
{
    tavrel::bench::ChildProcess program(std::move(strings), nOutput);
    for (auto _ : state)
    {
        int nExit = 0;
        const pid_t pid = program.Start();
        if (pid < 0 || waitpid(pid, &nExit, 0) != pid || !WIFEXITED(nExit) ||
            WEXITSTATUS(nExit) != nStatus)
        {
            state.SkipWithError("the program failed");
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hash-sort") == 0)
        return HashAndSort(argv[2]);
    if (argc == 2 && std::strncmp(argv[1], "--write-banks=", 14) == 0)
    {
        const std::string strFolder = argv[1] + 14;
        BankPath("million.arr", kRecords, false, strFolder);
        BankPath("million_changed.arr", kRecords, true, strFolder);
        BankPath("hundred_thousand.arr", kExportRecords, false, strFolder);
        return 0;
    }
    // --before=PATH is taken out before Google Benchmark sees the arguments.
    std::string strBefore;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--before=", 9) == 0)
            strBefore = argv[i] + 9;
        else
            args.push_back(argv[i]);
    }
    const std::string strBank = BankPath("million.arr", kRecords);
    const std::string strChanged = BankPath("million_changed.arr", kRecords, true);
    const std::string strExportBank = BankPath("hundred_thousand.arr", kExportRecords);
    // What starting the program costs beside cat's start: list of a bank of one record.
    const std::string strOneBank = BankPath("one.arr", 1);
    // cmp -l and diff write into a file; what they write is a few lines.
    const std::string strOutput = Folder().Path("output.txt");
    const int nOutput = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    const std::string strCli = TAVREL_CLI;
    const std::string strSelf = argv[0];
    std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"cli/cat/1e6", {"cat", strBank}},
        {"cli/cat/1", {"cat", strOneBank}},
        {"cli/list/1", {strCli, "list", strOneBank}},
        {"cli/find_last/1e6", {strCli, "find", "Last", strBank}},
        // find_all ends with status 0 as well: it matches.
        {"cli/find_all/1e6", {strCli, "find", "S", strBank}},
        {"cli/list/1e6", {strCli, "list", strBank}},
        {"cli/uses/1e6", {strCli, "uses", "A12", strBank}},
        {"cli/list_jsonl/1e5", {strCli, "list", "--jsonl", strExportBank}},
        {"cli/export_jsonl/1e5", {strCli, "export", "--jsonl", strExportBank}},
        {"cli/export_csv/1e5", {strCli, "export", "--csv", strExportBank}},
        {"cli/cmp_l/1e6", {"cmp", "-l", strBank, strChanged}},
        {"cli/diff/1e6", {strCli, "diff", strBank, strChanged}},
        {"cli/hash_sort/1e6", {strSelf, "--hash-sort", strBank}},
        {"cli/dupes/1e6", {strCli, "dupes", strBank}},
    };
    // The reading commands of the earlier build, beside this build's.
    const std::vector<std::string> compared = {
        "cli/list/1",   "cli/find_last/1e6",  "cli/find_all/1e6",     "cli/list/1e6",
        "cli/uses/1e6", "cli/list_jsonl/1e5", "cli/export_jsonl/1e5", "cli/export_csv/1e5"};
    if (!strBefore.empty())
    {
        const std::size_t nPrograms = programs.size();
        for (std::size_t p = 0; p < nPrograms; ++p)
        {
            if (std::find(compared.begin(), compared.end(), programs[p].first) == compared.end())
                continue;
            std::vector<std::string> arguments = programs[p].second;
            arguments.front() = strBefore;
            programs.emplace_back("before/" + programs[p].first, std::move(arguments));
        }
    }
    for (const auto& [strName, arguments] : programs)
    {
        const bool bToFile = strName == "cli/cmp_l/1e6" || strName == "cli/diff/1e6";
        benchmark::RegisterBenchmark(strName.c_str(), Run, arguments, bToFile ? nOutput : -1,
                                     bToFile ? 1 : 0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    std::vector<tavrel::bench::Ratio> ratios = {
        {"tavrel-cli find over 10^6 records, one match", "cli/find_last/1e6", "cli/cat/1e6", 2.0},
        {"tavrel-cli list over 10^6 records (10^6 lines out)", "cli/list/1e6", "cli/cat/1e6", 2.0},
        {"tavrel-cli uses A12 over 10^6 records (about 8,000 lines out)", "cli/uses/1e6",
         "cli/cat/1e6", 2.0},
        {"tavrel-cli list of a bank of one record (start-up), against cat of it", "cli/list/1",
         "cli/cat/1", 0.0},
        {"tavrel-cli find over 10^6 records, every record matches (10^6 lines out)",
         "cli/find_all/1e6", "cli/cat/1e6", 0.0},
        {"tavrel-cli export --jsonl of 10^5 records, against list --jsonl of the same bank",
         "cli/export_jsonl/1e5", "cli/list_jsonl/1e5", 3.0},
        {"tavrel-cli export --csv of 10^5 records, against list --jsonl of the same bank",
         "cli/export_csv/1e5", "cli/list_jsonl/1e5", 3.0},
        {"tavrel-cli diff of two banks of 10^6 records (two differ), against cmp -l",
         "cli/diff/1e6", "cli/cmp_l/1e6", 5.0},
        {"tavrel-cli dupes over 10^6 records, against hashing and sorting the records",
         "cli/dupes/1e6", "cli/hash_sort/1e6", 3.0},
    };
    if (!strBefore.empty())
    {
        // The earlier build's figures against the same floors, and each of its times against
        // this build's.
        const std::size_t nRatios = ratios.size();
        for (std::size_t r = 0; r < nRatios; ++r)
        {
            const tavrel::bench::Ratio ratio = ratios[r];
            if (std::find(compared.begin(), compared.end(), ratio.strMeasured) == compared.end())
                continue;
            const std::string strFloor =
                std::find(compared.begin(), compared.end(), ratio.strFloor) != compared.end()
                    ? "before/" + ratio.strFloor
                    : ratio.strFloor;
            ratios.push_back({"before: " + ratio.strFigure, "before/" + ratio.strMeasured, strFloor,
                              ratio.dGoal});
        }
        for (const std::string& strName : compared)
            ratios.push_back({"this build against the earlier one: " + strName, strName,
                              "before/" + strName, 0.0});
    }
    return tavrel::bench::RunAndTabulate(static_cast<int>(args.size()), args.data(), ratios);
}
