// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The results table of a benchmark program: each figure is a measured benchmark divided by a
// floor benchmark measured in the same run, with the goal beside it.
//   bench_x [--table=FILE] [Google Benchmark options]
// runs the benchmarks as usual and then prints the table in Markdown (to FILE when given).

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Keeps the real time per iteration of every repetition of each benchmark, for the fastest of
// them (other work on the machine only ever slows a repetition down) and their median.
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
            m_seconds[strName].push_back(dSeconds);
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

    // Seconds per iteration of a benchmark's fastest repetition, or a negative value when it
    // did not run.
    double Seconds(const std::string& strName) const
    {
        const auto it = m_seconds.find(strName);
        return it == m_seconds.end() ? -1.0
                                     : *std::min_element(it->second.begin(), it->second.end());
    }
    // The median of its repetitions (the mean of the middle two for an even number).
    double MedianSeconds(const std::string& strName) const
    {
        const auto it = m_seconds.find(strName);
        if (it == m_seconds.end())
            return -1.0;
        std::vector<double> seconds = it->second;
        std::sort(seconds.begin(), seconds.end());
        const std::size_t n = seconds.size();
        return n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    }

    // The smallest value of a benchmark's counter, or a negative value when there is none.
    double Counter(const std::string& strName, const std::string& strCounter) const
    {
        const auto it = m_counters.find(strName + "#" + strCounter);
        return it == m_counters.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, std::vector<double>> m_seconds;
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

// Times are given as the median of the repetitions and, after a slash, the fastest; the ratio
// of the medians and the ratio of the fastest; a goal is judged by the medians. A counter (an
// instruction count, one value a run) is given by its smallest value.
inline std::string Table(const CollectingReporter& reporter, const std::vector<Ratio>& ratios)
{
    std::string strTable =
        "| Figure | Measured (median / fastest) | Floor (median / fastest) | Ratio of medians | "
        "Ratio of fastest | Goal | Met (by the median) |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const Ratio& ratio : ratios)
    {
        const bool bCounter = !ratio.strCounter.empty();
        const double dMeasured = bCounter ? reporter.Counter(ratio.strMeasured, ratio.strCounter)
                                          : reporter.Seconds(ratio.strMeasured);
        const double dFloor = bCounter ? reporter.Counter(ratio.strFloor, ratio.strCounter)
                                       : reporter.Seconds(ratio.strFloor);
        const double dMeasuredMedian =
            bCounter ? dMeasured : reporter.MedianSeconds(ratio.strMeasured);
        const double dFloorMedian = bCounter ? dFloor : reporter.MedianSeconds(ratio.strFloor);
        const auto Format = [&](double dMedian, double dFastest) {
            if (!bCounter)
                return FormatTime(dMedian) + " / " + FormatTime(dFastest);
            if (dFastest < 0)
                return std::string("not run");
            char szValue[48];
            std::snprintf(szValue, sizeof szValue, "%.0f %s", dFastest, ratio.strUnit.c_str());
            return std::string(szValue);
        };
        const auto RatioText = [](double dValue, double dOf) {
            char szRatio[32] = "–";
            if (dValue >= 0 && dOf > 0)
                std::snprintf(szRatio, sizeof szRatio, "%.2fx", dValue / dOf);
            return std::string(szRatio);
        };
        char szGoal[32] = "none";
        std::string strMet = "–";
        if (ratio.dGoal > 0)
        {
            std::snprintf(szGoal, sizeof szGoal, "≤ %.2fx", ratio.dGoal);
            if (dMeasuredMedian >= 0 && dFloorMedian > 0)
                strMet = dMeasuredMedian / dFloorMedian <= ratio.dGoal ? "yes" : "**no**";
        }
        strTable += "| " + ratio.strFigure + " | " + Format(dMeasuredMedian, dMeasured) + " (`" +
                    ratio.strMeasured + "`) | " + Format(dFloorMedian, dFloor) + " (`" +
                    ratio.strFloor + "`) | " + RatioText(dMeasuredMedian, dFloorMedian) + " | " +
                    RatioText(dMeasured, dFloor) + " | " + szGoal + " | " + strMet + " |\n";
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
