// SPDX-License-Identifier: GPL-3.0-or-later
// The history's cost, side by side with the same work without it, as ratios:
// - a single-record edit through the bank writer, with and without the history's journal (one
//   synced SQLite commit per step);
// - a bulk edit of 1,000 records (a layout 131 bank: layout 164 counts at most 255), in one
//   transaction, with and without;
// - `tavrel-cli history BANK` over 10^4 steps against the sqlite3 shell reading the same steps.
// The repetitions of each pair are interleaved and the fastest of each counts. Prints a
// Markdown table. history_speed [REPETITIONS] (default 15).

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

// Writes nRecords records of the bank at strPath to a new first byte (flipping each time), with
// pJournal or without.
double EditOnce(const std::string& strPath, int nRecords, IWriteJournal* pJournal, int nRound)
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
        abNew[0] = static_cast<unsigned char>('A' + (nRound % 20));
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
    double nWith = 1e9;
    double nWithout = 1e9;
};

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

    Pair single{"single-record edit (one synced commit per step)", 2.5};
    Pair bulk{"bulk edit of 1,000 records (one transaction)", 1.5};
    Pair listing{"`tavrel-cli history BANK`, 10^4 steps, against the sqlite3 shell", 2.0};
    int nRound = 0;
    for (int i = 0; i < nRepetitions; ++i)
    {
        single.nWith = std::min(single.nWith, EditOnce(strSmall, 1, &history, ++nRound));
        single.nWithout = std::min(single.nWithout, EditOnce(strSmall, 1, nullptr, ++nRound));
        bulk.nWithout = std::min(bulk.nWithout, EditOnce(strBig, 1000, nullptr, ++nRound));
        bulk.nWith = std::min(bulk.nWith, EditOnce(strBig, 1000, &history, ++nRound));
    }

    // 10^4 steps of one record each on a bank of their own, made in one transaction.
    const std::string strListed = dir.Path("listed.arr");
    const std::string strMake =
        "sqlite3 '" + strHistory +
        "' \"BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "10000) INSERT INTO steps(id, time_ms, program, words, kind) SELECT 1000000 + i, "
        "1798000000000 + i, 'tavrel-cli', 'set ' || (i % 64) || ' --tempo 90', 0 FROM n; "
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
        listing.nWith = std::min(listing.nWith, RunQuiet(strEnvironment + strCli));
        listing.nWithout = std::min(listing.nWithout, RunQuiet(strShell));
    }

    std::printf("| Work | With the history | Without | Ratio | Goal |\n|---|---|---|---|---|\n");
    for (const Pair* pPair : {&single, &bulk, &listing})
        std::printf("| %s | %.2f ms | %.2f ms | %.2fx | %s %.1fx |\n", pPair->pszWhat,
                    pPair->nWith * 1000, pPair->nWithout * 1000, pPair->nWith / pPair->nWithout,
                    pPair->nWith / pPair->nWithout <= pPair->nGoal ? "met," : "NOT met,",
                    pPair->nGoal);
    return 0;
}
