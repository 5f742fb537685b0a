// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalog's speed, side by side with a floor measured in the same run, as ratios:
// - `tavrel-cli library scan --full` of a generated collection of real-sized banks (64
//   arrangements of layout 164, 10,528 bytes each; 10,000 banks) against `cat` of the same
//   files, warm cache;
// - `tavrel-cli library scan` with nothing changed against `find -printf` of each file's size,
//   time and inode (a stat of every file);
// - `tavrel-cli library add` of the collection to a new catalog and its first `library scan`
//   (which writes every row) against the same `cat`, with no goal of its own;
// - `tavrel-cli library search` over 10^6 catalogued arrangements against the sqlite3 shell
//   running the same query on the same database.
// The repetitions of each pair are interleaved; the fastest and the median of each are given,
// the ratio of the fastest. Prints a Markdown table. library_speed [BANKS [ARRANGEMENTS
// [REPETITIONS [OTHER_CLI]]]] (default 10000 1000000 5): OTHER_CLI, another build of tavrel-cli
// (an older one), is timed on the same scans in the same run, with a catalog of its own.

#include "bench/generated_collection.h"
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

struct Pair
{
    std::string strWhat;
    double nGoal; // 0: none
    std::vector<double> with, without;

    static double Fastest(const std::vector<double>& times)
    {
        return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    }
    static double Median(std::vector<double> times)
    {
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        return times.size() % 2 ? times[times.size() / 2]
                                : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int nBanks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const long long nArrangements = argc > 2 ? std::max(64LL, std::atoll(argv[2])) : 1000000;
    const int nRepetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string strOther = argc > 4 ? argv[4] : "";
    TempDir dir;
    tavrel::bench::WriteCollection(dir, nBanks);
    const std::string strCli = "TAVREL_HISTORY=off TAVREL_LIBRARY='" + dir.Path("library.sqlite3") +
                               "' " + std::string(TAVREL_CLI);
    RunQuiet(strCli + " library add '" + dir.Path("banks") + "'");
    const std::string strFiles = "find '" + dir.Path("banks") + "' -name '*.arr'";
    // Warm: every file read once.
    RunQuiet(strFiles + " -exec cat {} +");

    const std::string strOtherCli =
        "TAVREL_HISTORY=off TAVREL_LIBRARY='" + dir.Path("other.sqlite3") + "' '" + strOther + "'";
    if (!strOther.empty())
        RunQuiet(strOtherCli + " library add '" + dir.Path("banks") + "'");
    const std::string strBanks = std::to_string(nBanks) + " banks";
    Pair full{"`library scan --full`, " + strBanks + ", against `cat` of the banks", 3.0, {}, {}};
    Pair rescan{"`library scan`, nothing changed, against a stat of every bank", 2.0, {}, {}};
    Pair first{"`library add` and the first `library scan` of a new catalog, " + strBanks +
                   ", against `cat`",
               0,
               {},
               {}};
    Pair otherFull{"the same full scan, OTHER_CLI", 3.0, {}, {}};
    Pair otherRescan{"the same rescan, OTHER_CLI", 2.0, {}, {}};
    const std::string strNew = dir.Path("new.sqlite3");
    const std::string strNewCli =
        "TAVREL_HISTORY=off TAVREL_LIBRARY='" + strNew + "' " + std::string(TAVREL_CLI);
    for (int i = 0; i < nRepetitions; ++i)
    {
        full.with.push_back(RunQuiet(strCli + " library scan --full"));
        full.without.push_back(RunQuiet(strFiles + " -exec cat {} +"));
        rescan.with.push_back(RunQuiet(strCli + " library scan"));
        rescan.without.push_back(RunQuiet(strFiles + " -printf '%s %T@ %i\\n'"));
        RunQuiet("rm -f '" + strNew + "' '" + strNew + "-wal' '" + strNew + "-shm'");
        first.with.push_back(RunQuiet("(" + strNewCli + " library add '" + dir.Path("banks") +
                                      "' && " + strNewCli + " library scan)"));
        first.without.push_back(RunQuiet(strFiles + " -exec cat {} +"));
        if (strOther.empty())
            continue;
        otherFull.with.push_back(RunQuiet(strOtherCli + " library scan --full"));
        otherFull.without.push_back(RunQuiet(strFiles + " -exec cat {} +"));
        otherRescan.with.push_back(RunQuiet(strOtherCli + " library scan"));
        otherRescan.without.push_back(RunQuiet(strFiles + " -printf '%s %T@ %i\\n'"));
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
                   "INSERT INTO arrangements(id, name, head, tempo, drum_maps, kick, snare, "
                   "tracks, hash) SELECT (c.id << 32) | (a.id & 4294967295), a.name, a.head, "
                   "a.tempo, a.drum_maps, a.kick, a.snare, a.tracks, a.hash FROM arrangements a "
                   "JOIN banks b ON b.id = a.id >> 32 JOIN banks c ON c.path = b.path || '." +
                   strCopy + "' WHERE b.path NOT LIKE '%.arr.%';";
    }
    strGrow +=
        "DELETE FROM arrangements WHERE id > (SELECT id FROM arrangements ORDER BY id LIMIT 1 "
        "OFFSET " +
        std::to_string(nArrangements - 1) + ");COMMIT;\"";
    RunQuiet(strGrow);
    const std::string strSearchCli =
        "TAVREL_HISTORY=off TAVREL_LIBRARY='" + strSearchDb + "' " + std::string(TAVREL_CLI);
    // The query `library search` makes of its options.
    const std::string strQuery =
        "SELECT b.path, a.id & 4294967295, b.layout, n.name, h.ref, h.name, a.tempo, a.drum_maps, "
        "a.kick, a.snare, t.tracks FROM arrangements a JOIN banks b ON b.id = a.id >> 32 "
        "JOIN names n ON n.id = a.name JOIN sounds h ON h.id = a.head "
        "JOIN track_sets t ON t.id = a.tracks WHERE 1 AND a.name IN (SELECT id FROM names WHERE "
        "instr(folded, 'bossa') > 0) AND a.tempo >= 100 AND a.tempo <= 140 ORDER BY b.path, a.id";
    Pair search{"`library search bossa --tempo 100-140`, 10^6 arrangements, against the sqlite3 "
                "shell",
                2.0,
                {},
                {}};
    for (int i = 0; i < nRepetitions; ++i)
    {
        search.with.push_back(RunQuiet(strSearchCli + " library search bossa --tempo 100-140", 1));
        search.without.push_back(RunQuiet("sqlite3 '" + strSearchDb + "' \"" + strQuery + "\""));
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
    std::printf("| Work | Tavrel, fastest (median) | Floor, fastest (median) | Ratio | Goal |\n"
                "|---|---|---|---|---|\n");
    std::vector<const Pair*> pairs = {&full, &rescan, &search, &first};
    if (!strOther.empty())
        pairs.insert(pairs.end(), {&otherFull, &otherRescan});
    for (const Pair* pPair : pairs)
    {
        const double nRatio = Pair::Fastest(pPair->with) / Pair::Fastest(pPair->without);
        char szGoal[32] = "none";
        if (pPair->nGoal > 0)
            std::snprintf(szGoal, sizeof szGoal, "%s %.1fx",
                          nRatio <= pPair->nGoal ? "met," : "NOT met,", pPair->nGoal);
        std::printf("| %s | %.1f ms (%.1f) | %.1f ms (%.1f) | %.2fx | %s |\n",
                    pPair->strWhat.c_str(), Pair::Fastest(pPair->with) * 1000,
                    Pair::Median(pPair->with) * 1000, Pair::Fastest(pPair->without) * 1000,
                    Pair::Median(pPair->without) * 1000, nRatio, szGoal);
    }
    return 0;
}
