// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli find over a bank of 10^6 records of layout 131 (131 MB), against cat of the same
// file: each iteration starts the program as a process of its own, its output going to
// /dev/null. A prefix that only the last record matches (reading the records is the work), one
// that every record matches and list (printing a line for each is the work), and uses of a
// sound (reading each record's references).

#include "bench/bench_table.h"
#include "bench/child_process.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kRecords = 1000000;

tavrel::test::TempDir& Folder()
{
    static tavrel::test::TempDir dir;
    return dir;
}

// Layout 131's count field holds ten times the count in 32 bits, so it reaches 10^6 records.
std::string BankPath()
{
    tavrel::test::BankBuilder builder(131);
    for (int r = 0; r < kRecords; ++r)
    {
        builder.AddRecord(r == kRecords - 1 ? "Last" : "S" + std::to_string(r % 100000));
        for (int b = builder.NameWidth(); b < builder.RecordSize(); b += 7)
            builder.RecordByte(r, b, static_cast<unsigned char>((r + b) % 251));
    }
    const std::string strPath = Folder().Path("million.arr");
    if (!tavrel::test::WriteFile(strPath, builder.Build()))
        std::perror(strPath.c_str());
    return strPath;
}

void Run(benchmark::State& state, std::vector<std::string> strings)
{
    tavrel::bench::ChildProcess program(std::move(strings));
    for (auto _ : state)
    {
        if (!program.Run())
        {
            state.SkipWithError("the program failed");
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string strBank = BankPath();
    const std::string strCli = TAVREL_CLI;
    for (const char* pszName : {"cat", "find_last", "find_all", "list", "uses"})
    {
        std::vector<std::string> arguments;
        const std::string strName = pszName;
        if (strName == "cat")
            arguments = {"cat", strBank};
        else if (strName == "list")
            arguments = {strCli, "list", strBank};
        else if (strName == "uses")
            arguments = {strCli, "uses", "A12", strBank};
        else
            arguments = {strCli, "find", strName == "find_last" ? "Last" : "S", strBank};
        // find_all ends with status 0 as well: it matches.
        benchmark::RegisterBenchmark(("cli/" + strName + "/1e6").c_str(), Run, arguments)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    const std::vector<tavrel::bench::Ratio> ratios = {
        {"tavrel-cli find over 10^6 records, one match", "cli/find_last/1e6", "cli/cat/1e6", 2.0},
        {"tavrel-cli list over 10^6 records (10^6 lines out)", "cli/list/1e6", "cli/cat/1e6", 2.0},
        {"tavrel-cli uses A12 over 10^6 records (about 8,000 lines out)", "cli/uses/1e6",
         "cli/cat/1e6", 2.0},
        {"tavrel-cli find over 10^6 records, every record matches (10^6 lines out)",
         "cli/find_all/1e6", "cli/cat/1e6", 0.0},
    };
    return tavrel::bench::RunAndTabulate(argc, argv, ratios);
}
