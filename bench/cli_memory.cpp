// SPDX-License-Identifier: GPL-3.0-or-later
// Peak resident memory of tavrel-cli's reading subcommands on a big bank, against `cat` of the
// same file. Not a Google Benchmark program: each command is one child process, and the kernel's
// account of its peak resident set (getrusage of the waited-for child) is the figure.
//   cli_memory [RECORDS] [--table=FILE]     RECORDS defaults to 1000000
// Builds two layout 131 banks of RECORDS records (layout 164 holds at most 255) with the
// fixture builder in $TMPDIR, runs each command with its output going to /dev/null, prints a
// Markdown table (to FILE when given) and exits 1 when a command above the goal exceeds 64 MiB.

#include "tests/support/bank_builder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifndef TAVREL_CLI
#error "TAVREL_CLI must name the tavrel-cli program"
#endif

namespace
{

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;

constexpr double kGoalMiB = 64.0;

// A bank of nRecords records: 64 different records (head, tempo, drum maps and programs vary),
// repeated, each with a name of its own, and written record by record so that the benchmark
// itself holds only the template. Record 1 of the second bank differs, records 5 and 9 are
// swapped, so that diff has something to say.
void WriteBank(const std::string& strPath, int nLayout, int nRecords, bool bChanged)
{
    BankBuilder templates(nLayout);
    const int nSize = templates.RecordSize();
    const tavrel::test::oracle::RecordMap& map = tavrel::test::oracle::RecordMapOf(nLayout);
    const int nHeadAt = map.nHeadCodeAt;
    const int nTempoAt = map.nTempoAt;
    const int nTracksAt = map.nTrackBlocksAt;
    for (int t = 0; t < 64; ++t)
    {
        templates.AddRecord("T");
        templates.RecordByte(t, nHeadAt, static_cast<unsigned char>(t));
        templates.RecordByte(t, nTempoAt, static_cast<unsigned char>(60 + t));
        for (int k = 0; k < 8; ++k)
            templates.RecordByte(t, nTracksAt + 8 * k,
                                 static_cast<unsigned char>((t + 9 * k) % 128));
    }
    const Bytes whole = templates.Build();
    constexpr int kHeaderSize = tavrel::test::oracle::kBankHeaderSize;
    Bytes header(whole.begin(), whole.begin() + kHeaderSize);
    BankBuilder counted(nLayout);
    counted.Count(nRecords);
    const Bytes countedHeader = counted.Build();
    std::copy(countedHeader.begin(), countedHeader.begin() + kHeaderSize, header.begin());

    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    const int nNameWidth = map.nNameWidth;
    for (int i = 0; i < nRecords; ++i)
    {
        int nSource = i;
        if (bChanged && (i == 5 || i == 9))
            nSource = i == 5 ? 9 : 5;
        const auto nAt = static_cast<std::size_t>(kHeaderSize + (nSource % 64) * nSize);
        Bytes record(whole.begin() + static_cast<std::ptrdiff_t>(nAt),
                     whole.begin() + static_cast<std::ptrdiff_t>(nAt) + nSize);
        char szName[24];
        std::snprintf(szName, sizeof szName, "R%09d", nSource);
        std::memset(record.data(), 0, static_cast<std::size_t>(nNameWidth));
        std::memcpy(
            record.data(), szName,
            std::min<std::size_t>(std::strlen(szName), static_cast<std::size_t>(nNameWidth)));
        if (bChanged && i == 1)
            record[static_cast<std::size_t>(nTempoAt)] = 3;
        out.write(reinterpret_cast<const char*>(record.data()), nSize);
    }
}

// Peak resident set of the command in KiB, its output thrown away; -1 when it did not run.
long PeakKiB(const std::vector<std::string>& args, int& nStatus)
{
    const pid_t nChild = ::fork();
    if (nChild == 0)
    {
        const int nNull = ::open("/dev/null", O_WRONLY);
        ::dup2(nNull, 1);
        ::dup2(nNull, 2);
        std::vector<char*> argv;
        for (const std::string& strArg : args)
            argv.push_back(const_cast<char*>(strArg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int nWait = 0;
    struct rusage usage = {};
    if (nChild < 0 || ::wait4(nChild, &nWait, 0, &usage) != nChild)
        return -1;
    nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    int nRecords = 1000000;
    // Every command runs once; the time column is one wall-clock run, for orientation only.
    std::string strTable;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        if (strArg.rfind("--table=", 0) == 0)
            strTable = strArg.substr(8);
        else if (strArg.rfind("--", 0) != 0)
            nRecords = std::atoi(argv[i]);
    }
    const char* pszTemp = std::getenv("TMPDIR");
    // A folder of its own, so that runs at the same time do not share banks.
    std::string strTemplate =
        std::string(pszTemp != nullptr && *pszTemp != '\0' ? pszTemp : "/tmp") +
        "/tavrel-cli-memory-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strFolder = strTemplate;
    const std::string strCli = TAVREL_CLI;

    std::string strOut =
        "| Layout | Command | Peak resident memory | Against cat | Goal | Time a record |\n"
        "|---|---|---|---|---|---|\n";
    bool bFailed = false;
    // A layout 164 bank counts its records in one byte (at most 255), so only layout 131
    // holds a big bank.
    for (const int nLayout : {131})
    {
        const std::string strBank = strFolder + "/a" + std::to_string(nLayout) + ".arr";
        const std::string strOther = strFolder + "/b" + std::to_string(nLayout) + ".arr";
        WriteBank(strBank, nLayout, nRecords, false);
        WriteBank(strOther, nLayout, nRecords, true);
        struct Command
        {
            std::string strLabel;
            std::vector<std::string> args;
            bool bGoal;
        };
        const std::vector<Command> commands = {
            {"cat", {"cat", strBank}, false},
            {"list", {strCli, "list", strBank}, true},
            {"list --json", {strCli, "list", "--json", strBank}, true},
            {"find --contains", {strCli, "find", "--contains", "99", strBank}, true},
            {"find --regex", {strCli, "find", "--regex", "-i", "r0+1$", strBank}, true},
            {"uses", {strCli, "uses", "a11", strBank}, true},
            {"uses --name", {strCli, "uses", "--name", "Piano", strBank}, true},
            {"export --csv", {strCli, "export", "--csv", strBank}, true},
            {"export --json", {strCli, "export", "--json", strBank}, true},
            {"export --jsonl", {strCli, "export", "--jsonl", strBank}, true},
            {"diff", {strCli, "diff", strBank, strOther}, true},
            {"diff --json", {strCli, "diff", "--json", strBank, strOther}, true},
            {"dupes", {strCli, "dupes", strBank}, false},
        };
        long nCatKiB = 0;
        for (const Command& command : commands)
        {
            int nStatus = -1;
            const auto start = std::chrono::steady_clock::now();
            const long nKiB = PeakKiB(command.args, nStatus);
            const double dSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (command.strLabel == "cat")
                nCatKiB = nKiB;
            const double dMiB = static_cast<double>(nKiB) / 1024.0;
            const bool bOver = command.bGoal && dMiB > kGoalMiB;
            bFailed = bFailed || nKiB < 0 || nStatus > 1;
            char szRow[256];
            std::snprintf(szRow, sizeof szRow, "| %d | `%s` | %.1f MiB | %.1f x | %s | %.2f us |\n",
                          nLayout, command.strLabel.c_str(), dMiB,
                          nCatKiB > 0 ? static_cast<double>(nKiB) / static_cast<double>(nCatKiB)
                                      : 0.0,
                          !command.bGoal ? "-"
                          : bOver        ? "**over 64 MiB**"
                                         : "at most 64 MiB: met",
                          dSeconds * 1e6 / nRecords);
            strOut += szRow;
            std::fprintf(stderr, "%s", szRow);
        }
        std::remove(strBank.c_str());
        std::remove(strOther.c_str());
    }
    ::rmdir(strFolder.c_str());
    char szRecords[64];
    std::snprintf(szRecords, sizeof szRecords, "\n%d records a bank.\n", nRecords);
    strOut += szRecords;
    std::printf("%s", strOut.c_str());
    if (!strTable.empty())
        std::ofstream(strTable) << strOut;
    return bFailed ? 1 : 0;
}
