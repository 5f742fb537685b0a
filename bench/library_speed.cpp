// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalog's speed, side by side with a floor measured in the same run, as ratios:
// - `tavrel-cli library scan --full` of a generated collection of real-sized banks (64
//   arrangements of layout 164, 10,528 bytes each; 10,000 banks) against `cat` of the same
//   files, warm cache;
// - `tavrel-cli library scan` with nothing changed against `find -printf` of each file's size,
//   time and inode (a stat of every file);
// - `tavrel-cli library search` over 10^6 catalogued arrangements against the sqlite3 shell
//   running the same query on the same database.
// The repetitions of each pair are interleaved and the fastest of each counts. Prints a
// Markdown table. library_speed [BANKS [ARRANGEMENTS [REPETITIONS]]] (default 10000 1000000 5).

#include "tests/support/bank_builder.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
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

// Runs a command with the shell, its output thrown away; statuses up to nMostStatus count as
// success.
double RunQuiet(const std::string& strCommand, int nMostStatus = 0)
{
    return Seconds([&] {
        const int nStatus = std::system((strCommand + " >/dev/null").c_str());
        if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) > nMostStatus)
        {
            std::fprintf(stderr, "library_speed: %s failed\n", strCommand.c_str());
            std::exit(1);
        }
    });
}

// A real-sized bank: 64 arrangements of random bytes with names from a list.
Bytes RandomBank(std::mt19937& random)
{
    static const char* const kNames[] = {"Pop Ballad",   "Rock Shuffle", "Bossa Nova",
                                         "Slow Waltz",   "Swing Jazz",   "Funk Groove",
                                         "Country Pick", "Tango",        "Night Shuffle",
                                         "Reggae Beach", "Disco",        "Polka"};
    BankBuilder bank(164);
    for (int n = 0; n < 64; ++n)
    {
        Bytes record(164);
        for (unsigned char& c : record)
            c = static_cast<unsigned char>(random() & 0xFF);
        std::string strName = kNames[random() % std::size(kNames)];
        strName += " " + std::to_string(random() % 100);
        for (std::size_t i = 0; i < 16; ++i)
            record[i] = i < strName.size() ? static_cast<unsigned char>(strName[i]) : 0;
        bank.AddRecordBytes(record);
    }
    return bank.Build();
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
    const int nBanks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const long long nArrangements = argc > 2 ? std::max(64LL, std::atoll(argv[2])) : 1000000;
    const int nRepetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    TempDir dir;
    std::mt19937 random(26);
    // A hundred banks a folder, as a collection sorted by style or gig would be.
    for (int n = 0; n < nBanks; ++n)
    {
        const std::string strFolder = dir.Path("banks/" + std::to_string(n / 100));
        if (n % 100 == 0)
            std::filesystem::create_directories(strFolder);
        WriteFile(strFolder + "/bank" + std::to_string(n) + ".arr", RandomBank(random));
    }
    const std::string strCli = "TAVREL_HISTORY=off TAVREL_LIBRARY='" + dir.Path("library.sqlite3") +
                               "' " + std::string(TAVREL_CLI);
    RunQuiet(strCli + " library add '" + dir.Path("banks") + "'");
    const std::string strFiles = "find '" + dir.Path("banks") + "' -name '*.arr'";
    // Warm: every file read once.
    RunQuiet(strFiles + " -exec cat {} +");

    Pair full{"`library scan --full`, 10,000 banks, against `cat` of the banks", 3.0};
    Pair rescan{"`library scan`, nothing changed, against a stat of every bank", 2.0};
    for (int i = 0; i < nRepetitions; ++i)
    {
        full.nWith = std::min(full.nWith, RunQuiet(strCli + " library scan --full"));
        full.nWithout = std::min(full.nWithout, RunQuiet(strFiles + " -exec cat {} +"));
        rescan.nWith = std::min(rescan.nWith, RunQuiet(strCli + " library scan"));
        rescan.nWithout = std::min(rescan.nWithout, RunQuiet(strFiles + " -printf '%s %T@ %i\\n'"));
    }

    // 10^6 arrangements: the collection's rows copied under banks of their own, in SQL.
    const std::string strSearchDb = dir.Path("search.sqlite3");
    const long long nCopies = (nArrangements + 64LL * nBanks - 1) / (64LL * nBanks);
    RunQuiet("cp '" + dir.Path("library.sqlite3") + "' '" + strSearchDb + "'");
    std::string strGrow = "sqlite3 '" + strSearchDb + "' \"BEGIN;";
    for (long long c = 1; c < nCopies; ++c)
    {
        const std::string strCopy = std::to_string(c);
        strGrow += "INSERT INTO banks(path, device, inode, size, time_ns, layout, model, count) "
                   "SELECT path || '." +
                   strCopy +
                   "', device, inode, size, time_ns, layout, model, count FROM banks WHERE path "
                   "NOT LIKE '%.arr.%';"
                   "INSERT INTO arrangements(bank, idx, layout, name, head_ref, head_name, tempo, "
                   "drum_maps, kick, snare, tracks, sounds, hash) SELECT c.id, a.idx, "
                   "a.layout, a.name, a.head_ref, a.head_name, a.tempo, a.drum_maps, a.kick, "
                   "a.snare, a.tracks, a.sounds, a.hash FROM arrangements a JOIN "
                   "banks b ON b.id = a.bank JOIN banks c ON c.path = b.path || '." +
                   strCopy + "' WHERE b.path NOT LIKE '%.arr.%';";
    }
    strGrow +=
        "DELETE FROM arrangements WHERE id > (SELECT id FROM arrangements ORDER BY id LIMIT 1 "
        "OFFSET " +
        std::to_string(nArrangements - 1) + ")" +
        ";INSERT INTO names(names) VALUES ('rebuild');COMMIT;\"";
    RunQuiet(strGrow);
    const std::string strSearchCli =
        "TAVREL_HISTORY=off TAVREL_LIBRARY='" + strSearchDb + "' " + std::string(TAVREL_CLI);
    // The query `library search` makes of its options.
    const std::string strQuery =
        "SELECT b.path, a.idx, a.layout, a.name, a.head_ref, a.head_name, a.tempo, a.drum_maps, "
        "a.kick, a.snare, a.tracks FROM arrangements a JOIN banks b ON b.id = a.bank WHERE 1 AND "
        "a.id IN (SELECT rowid FROM names WHERE names MATCH '\\\"bossa\\\"') AND a.tempo >= 100 "
        "AND a.tempo <= 140 ORDER BY b.path, a.idx";
    Pair search{"`library search bossa --tempo 100-140`, 10^6 arrangements, against the sqlite3 "
                "shell",
                2.0};
    for (int i = 0; i < nRepetitions; ++i)
    {
        search.nWith = std::min(
            search.nWith, RunQuiet(strSearchCli + " library search bossa --tempo 100-140", 1));
        search.nWithout = std::min(search.nWithout,
                                   RunQuiet("sqlite3 '" + strSearchDb + "' \"" + strQuery + "\""));
    }

    // What the search ran over and found, read back from the catalog.
    long long nHeld = 0;
    if (std::FILE* pCount = ::popen(
            ("sqlite3 '" + strSearchDb + "' 'SELECT count(*) FROM arrangements'").c_str(), "r"))
    {
        if (std::fscanf(pCount, "%lld", &nHeld) != 1)
            nHeld = -1;
        ::pclose(pCount);
    }
    std::printf("Search catalog: %lld arrangements.\n\n", nHeld);
    std::printf("| Work | Tavrel | Floor | Ratio | Goal |\n|---|---|---|---|---|\n");
    for (const Pair* pPair : {&full, &rescan, &search})
        std::printf("| %s | %.1f ms | %.1f ms | %.2fx | %s %.1fx |\n", pPair->pszWhat,
                    pPair->nWith * 1000, pPair->nWithout * 1000, pPair->nWith / pPair->nWithout,
                    pPair->nWith / pPair->nWithout <= pPair->nGoal ? "met," : "NOT met,",
                    pPair->nGoal);
    return 0;
}
