// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The results table of a benchmark program: each figure is a measured benchmark divided by a
// floor benchmark measured in the same run, with the goal beside it.
//   bench_x [--table=FILE] [Google Benchmark options]
// runs the benchmarks as usual and then prints the table in Markdown (to FILE when given).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tavrel::bench
{

struct Ratio
{
    std::string strFigure;   // what is measured, for the reader
    std::string strMeasured; // benchmark name
    std::string strFloor;    // benchmark name of the floor
    double dGoal;            // at most this many floors; 0: no goal, reported only
    // When given, the ratio is of this counter of the two benchmarks (the smallest value of
    // their repetitions) instead of their time; strUnit is shown after its values.
    std::string strCounter = {};
    std::string strUnit = {};
};

// Keeps the real time per iteration of each benchmark: the fastest of its repetitions, since
// other work on the machine only ever slows a repetition down.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
            {
                m_bErrors = true;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate)
                continue;
            const double dSeconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The name the benchmark was registered under, without the suffixes of its options.
            const std::string strName = run.run_name.function_name;
            const auto it = m_seconds.find(strName);
            if (it == m_seconds.end() || dSeconds < it->second)
                m_seconds[strName] = dSeconds;
            for (const auto& [strCounter, counter] : run.counters)
            {
                const std::string strKey = strName + "#" + strCounter;
                const auto itCounter = m_counters.find(strKey);
                if (itCounter == m_counters.end() || counter.value < itCounter->second)
                    m_counters[strKey] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Whether a benchmark stopped with an error.
    bool Errors() const { return m_bErrors; }

    // Seconds per iteration of a benchmark, or a negative value when it did not run.
    double Seconds(const std::string& strName) const
    {
        const auto it = m_seconds.find(strName);
        return it == m_seconds.end() ? -1.0 : it->second;
    }

    // The smallest value of a benchmark's counter, or a negative value when there is none.
    double Counter(const std::string& strName, const std::string& strCounter) const
    {
        const auto it = m_counters.find(strName + "#" + strCounter);
        return it == m_counters.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_counters;
    bool m_bErrors = false;
};

inline std::string FormatTime(double dSeconds)
{
    char szText[32];
    if (dSeconds < 0)
        return "not run";
    if (dSeconds < 1e-6)
        std::snprintf(szText, sizeof szText, "%.0f ns", dSeconds * 1e9);
    else if (dSeconds < 1e-3)
        std::snprintf(szText, sizeof szText, "%.2f µs", dSeconds * 1e6);
    else
        std::snprintf(szText, sizeof szText, "%.2f ms", dSeconds * 1e3);
    return szText;
}

inline std::string Table(const CollectingReporter& reporter, const std::vector<Ratio>& ratios)
{
    std::string strTable = "| Figure | Measured | Floor | Ratio | Goal | Met |\n"
                           "|---|---|---|---|---|---|\n";
    for (const Ratio& ratio : ratios)
    {
        const bool bCounter = !ratio.strCounter.empty();
        const double dMeasured = bCounter ? reporter.Counter(ratio.strMeasured, ratio.strCounter)
                                          : reporter.Seconds(ratio.strMeasured);
        const double dFloor = bCounter ? reporter.Counter(ratio.strFloor, ratio.strCounter)
                                       : reporter.Seconds(ratio.strFloor);
        const auto Format = [&](double dValue) {
            if (!bCounter)
                return FormatTime(dValue);
            if (dValue < 0)
                return std::string("not run");
            char szValue[48];
            std::snprintf(szValue, sizeof szValue, "%.0f %s", dValue, ratio.strUnit.c_str());
            return std::string(szValue);
        };
        char szRatio[32] = "–";
        char szGoal[32] = "none";
        std::string strMet = "–";
        if (dMeasured >= 0 && dFloor > 0)
        {
            const double dRatio = dMeasured / dFloor;
            std::snprintf(szRatio, sizeof szRatio, "%.2fx", dRatio);
            if (ratio.dGoal > 0)
                strMet = dRatio <= ratio.dGoal ? "yes" : "**no**";
        }
        if (ratio.dGoal > 0)
            std::snprintf(szGoal, sizeof szGoal, "≤ %.1fx", ratio.dGoal);
        strTable += "| " + ratio.strFigure + " | " + Format(dMeasured) + " (`" + ratio.strMeasured +
                    "`) | " + Format(dFloor) + " (`" + ratio.strFloor + "`) | " + szRatio + " | " +
                    szGoal + " | " + strMet + " |\n";
    }
    return strTable;
}

// Runs the registered benchmarks and prints the table. Gives the process's exit status: 1 when
// a benchmark stopped with an error.
inline int RunAndTabulate(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    std::string strTableFile;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--table=", 8) == 0)
            strTableFile = argv[i] + 8;
        else
            args.push_back(argv[i]);
    }
    int nArgs = static_cast<int>(args.size());
    benchmark::Initialize(&nArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, args.data()))
        return 2;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::string strTable = Table(reporter, ratios);
    std::FILE* pOut = strTableFile.empty() ? stdout : std::fopen(strTableFile.c_str(), "w");
    if (pOut == nullptr)
    {
        std::perror(strTableFile.c_str());
        return 1;
    }
    std::fputs(strTable.c_str(), pOut);
    if (pOut != stdout)
        std::fclose(pOut);
    return reporter.Errors() ? 1 : 0;
}

} // namespace tavrel::bench
