// SPDX-License-Identifier: GPL-3.0-or-later
// The history's cost, side by side with the same work without it, as ratios:
// - a single-record edit through the bank writer, with and without the history's journal (one
//   synced SQLite commit per step);
// - a bulk edit of 1,000 records (a layout 131 bank: layout 164 counts at most 255), in one
//   transaction, with and without;
// - `tavrel-cli history BANK` over 10^4 steps against the sqlite3 shell reading the same steps.
// The repetitions of each pair are interleaved in a loop of their own, the side going first
// taking turns; the fastest of each side and the median count, each as its own ratio. The edits are
// measured after a first round of bulk edits, as in a history in use for a while (its write-ahead
// log at its working length). Prints a Markdown table. history_speed [REPETITIONS] (default 15).

#include "history/history.h"
#include "model/arrangement_file.h"
#include "model/bank_writer.h"
#include "model/korg_file_set.h"
#include "tests/support/bank_builder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel::test;
using Clock = std::chrono::steady_clock;

namespace
{

double Seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens strPath the model's way.
std::unique_ptr<CArrangementFile> OpenBank(const std::string& strPath)
{
    if (!g_korgFileSet.Open(strPath.c_str()))
        return nullptr;
    std::unique_ptr<CArrangementFile> pBank(g_korgFileSet.CreateArrangementFile());
    if (pBank == nullptr || !pBank->Open(strPath.c_str()))
        return nullptr;
    return pBank;
}

// Writes nRecords records of the bank at strPath to a new first byte (a bit flipped), with
// pJournal or without.
double EditOnce(const std::string& strPath, int nRecords, IWriteJournal* pJournal)
{
    std::unique_ptr<CArrangementFile> pBank = OpenBank(strPath);
    if (pBank == nullptr)
    {
        std::fprintf(stderr, "history_speed: %s does not open\n", strPath.c_str());
        std::exit(1);
    }
    CBankWriter writer(*pBank, strPath);
    std::vector<RecordChange> changes;
    for (int i = 0; i < nRecords; ++i)
    {
        std::vector<unsigned char> abNow;
        WriteReport read;
        if (!writer.ReadRecord(i, abNow, read) || abNow.empty())
        {
            std::fprintf(stderr, "history_speed: %s\n", read.strMessage.c_str());
            std::exit(1);
        }
        std::vector<unsigned char> abNew = abNow;
        // Always a change: a record already holding its new bytes is not written.
        abNew[0] = static_cast<unsigned char>(abNow[0] ^ 1);
        changes.push_back({i, abNew, abNow, false});
    }
    auto* pHistory = dynamic_cast<tavrel::history::CHistory*>(pJournal);
    return Seconds([&] {
        if (pHistory != nullptr)
            pHistory->BeginStep("bench");
        writer.SetJournal(pJournal, "bench");
        WriteReport report;
        if (!writer.Write(changes, report))
        {
            std::fprintf(stderr, "history_speed: %s\n", report.strMessage.c_str());
            std::exit(1);
        }
        if (pHistory != nullptr)
            pHistory->EndStep();
    });
}

// Runs a command with the shell, its output thrown away.
double RunQuiet(const std::string& strCommand)
{
    return Seconds([&] {
        if (std::system((strCommand + " >/dev/null").c_str()) != 0)
        {
            std::fprintf(stderr, "history_speed: %s failed\n", strCommand.c_str());
            std::exit(1);
        }
    });
}

struct Pair
{
    const char* pszWhat;
    double nGoal;
    std::vector<double> with;
    std::vector<double> without;
};

double Fastest(const std::vector<double>& times)
{
    double nFastest = 1e9;
    for (const double nTime : times)
        nFastest = std::min(nFastest, nTime);
    return nFastest;
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    if (n == 0)
        return 0;
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int nRepetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    TempDir dir;
    // Where tavrel-cli finds it with XDG_STATE_HOME set to the folder's state/.
    const std::string strHistory = dir.Path("state/tavrel/history.sqlite3");
    tavrel::history::CHistory history(strHistory, "bench", [](const std::string& strMessage) {
        std::fprintf(stderr, "history_speed: %s\n", strMessage.c_str());
    });
    if (!history.IsOpen())
        return 1;
    const std::string strSmall = NamedBank(164, 64).WriteTo(dir, "small.arr");
    const std::string strBig = NamedBank(131, 1000).WriteTo(dir, "big.arr");

    Pair single{"single-record edit (one synced commit per step)", 2.5, {}, {}};
    Pair bulk{"bulk edit of 1,000 records (one transaction)", 1.5, {}, {}};
    Pair listing{"`tavrel-cli history BANK`, 10^4 steps, against the sqlite3 shell", 2.0, {}, {}};
    // A first round: the log reaches its working length (a checkpoint, then written over).
    for (int i = 0; i < 40; ++i)
        EditOnce(strBig, 1000, &history);
    // Each pair in a loop of its own, the side that goes first taking turns: the work after a
    // bulk edit (the old bank's blocks freed, the file system catching up) would otherwise
    // fall on the side that always follows it.
    const auto measure = [&](Pair& pair, const std::string& strBank, int nRecords) {
        for (int i = 0; i < nRepetitions; ++i)
            for (int nSide = 0; nSide < 2; ++nSide)
            {
                if ((nSide == 0) == (i % 2 == 0))
                    pair.with.push_back(EditOnce(strBank, nRecords, &history));
                else
                    pair.without.push_back(EditOnce(strBank, nRecords, nullptr));
            }
    };
    measure(bulk, strBig, 1000);
    measure(single, strSmall, 1);

    // 10^4 steps of one record each on a bank of their own, made in one transaction.
    const std::string strListed = dir.Path("listed.arr");
    const std::string strMake =
        "sqlite3 '" + strHistory +
        "' \"BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "10000) INSERT INTO steps(id, time_ms, program, words, kind, first_write, last_write) "
        "SELECT 1000000 + i, 1798000000000 + i, 'tavrel-cli', 'set ' || (i % 64) || ' --tempo "
        "90', 0, 1000000 + i, 1000000 + i FROM n; "
        "INSERT INTO writes(id, step, bank, path, device, inode, size, state) SELECT id, id, '" +
        strListed + "', '" + strListed +
        "', 1, 1, 10528, 1 FROM steps WHERE id > 1000000; INSERT INTO records(write, idx, "
        "before, after) SELECT id, id % 64, zeroblob(164), zeroblob(164) FROM writes WHERE id > "
        "1000000; COMMIT;\"";
    RunQuiet(strMake);
    const std::string strCli = std::string(TAVREL_CLI) + " history '" + strListed + "'";
    const std::string strEnvironment = "XDG_STATE_HOME='" + dir.Root() + "/state' ";
    const std::string strShell =
        "sqlite3 '" + strHistory +
        "' \"SELECT s.id, s.time_ms, s.program, s.words, group_concat(r.idx) FROM steps s JOIN "
        "writes w ON w.step = s.id JOIN records r ON r.write = w.id WHERE w.bank = '" +
        strListed + "' GROUP BY s.id ORDER BY s.id DESC\"";
    for (int i = 0; i < nRepetitions; ++i)
    {
        listing.with.push_back(RunQuiet(strEnvironment + strCli));
        listing.without.push_back(RunQuiet(strShell));
    }

    std::printf("| Work | With the history (fastest, median) | Without (fastest, median) | "
                "Ratio (fastest, median) | Goal |\n|---|---|---|---|---|\n");
    for (const Pair* pPair : {&single, &bulk, &listing})
    {
        const double nFastest = Fastest(pPair->with) / Fastest(pPair->without);
        const double nMedian = Median(pPair->with) / Median(pPair->without);
        std::printf("| %s | %.2f ms, %.2f ms | %.2f ms, %.2f ms | %.2fx, %.2fx | %s %.1fx |\n",
                    pPair->pszWhat, Fastest(pPair->with) * 1000, Median(pPair->with) * 1000,
                    Fastest(pPair->without) * 1000, Median(pPair->without) * 1000, nFastest,
                    nMedian, std::max(nFastest, nMedian) <= pPair->nGoal ? "met," : "NOT met,",
                    pPair->nGoal);
    }
    return 0;
}
