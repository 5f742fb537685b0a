// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's start-up to its first painted grid, against a Qt main window showing a line of
// text in a QLabel in a window of the size the editor's takes (which the editor's own start-up
// reports first), started the same way: each iteration starts startup_probe as a process of
// its own and waits for it to exit right after the first paint of the watched widget. The
// peak memory of each start (its maximum resident set) is kept as the counter "peak_kib".
// The platform is QT_QPA_PLATFORM's (offscreen when it is not set); scripts/bench.sh runs this
// once under offscreen and once under xcb on Xvfb.
// With TAVREL_STARTUP_BASELINE naming the startup_probe of another build, that build's editor
// is measured as well ("startup/editor_baseline"), interleaved with the others, so that a
// change is judged against the code before it in the same run.

#include "bench/bench_table.h"
#include "bench/child_process.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kNames = 64;
constexpr int kStartsPerMeasurement = 10;

tavrel::test::TempDir& Folder()
{
    static tavrel::test::TempDir dir;
    return dir;
}

std::string BankPath()
{
    tavrel::test::BankBuilder builder(164);
    for (int i = 0; i < kNames; ++i)
        builder.AddRecord("Style & Co " + std::to_string(i));
    return builder.WriteTo(Folder(), "grid.arr");
}

// The probe beside this program.
std::string ProbePath()
{
    char szSelf[4096] = {};
    const ssize_t nLength = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    const std::string strSelf =
        nLength > 0 ? std::string(szSelf, static_cast<std::size_t>(nLength)) : std::string();
    return strSelf.substr(0, strSelf.rfind('/') + 1) + "startup_probe";
}

// The probe of the other build to compare with; empty when none is named.
std::string BaselineProbePath()
{
    const char* pszPath = std::getenv("TAVREL_STARTUP_BASELINE");
    return pszPath != nullptr ? std::string(pszPath) : std::string();
}

void StartUp(benchmark::State& state, const std::vector<std::string>& arguments)
{
    // The first argument names the probe. Its chatter on the console is no part of what is
    // measured.
    tavrel::bench::ChildProcess probe(arguments);
    long nPeakKib = 0;
    for (auto _ : state)
    {
        struct rusage usage = {};
        if (!probe.Run(&usage))
        {
            state.SkipWithError("the start-up probe failed");
            break;
        }
        if (usage.ru_maxrss > nPeakKib)
            nPeakKib = usage.ru_maxrss;
    }
    state.counters["peak_kib"] = static_cast<double>(nPeakKib);
}

// The size the editor's window takes on this screen with this profile ("W H"), which the
// floor's window takes as well; the editor's own start-up says it. Empty when it does not.
std::vector<std::string> EditorWindowSize(const std::string& strBank)
{
    int anPipe[2] = {-1, -1};
    if (pipe(anPipe) != 0)
        return {};
    pid_t pid = -1;
    {
        tavrel::bench::ChildProcess probe({ProbePath(), "size", strBank}, anPipe[1], anPipe[0]);
        pid = probe.Start();
    }
    close(anPipe[1]);
    std::string strOutput;
    char acBuffer[256];
    ssize_t nRead = 0;
    while (pid >= 0 && (nRead = read(anPipe[0], acBuffer, sizeof acBuffer)) > 0)
        strOutput.append(acBuffer, static_cast<std::size_t>(nRead));
    close(anPipe[0]);
    if (!tavrel::bench::ChildProcess::Wait(pid))
        return {};
    int nWidth = 0;
    int nHeight = 0;
    if (std::sscanf(strOutput.c_str(), "%d %d", &nWidth, &nHeight) != 2 || nWidth <= 0 ||
        nHeight <= 0)
        return {};
    return {std::to_string(nWidth), std::to_string(nHeight)};
}

// A folder of its own under the benchmark's folder, for what the editor keeps per user.
std::string PrivateFolder(const char* pszName)
{
    const std::string strPath = Folder().Path(pszName);
    mkdir(strPath.c_str(), 0700);
    return strPath;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The editor's profile, its history, its library and its channel for the desktop's open
    // requests are the benchmark's own, so that it neither reads nor writes the user's.
    setenv("XDG_CONFIG_HOME", PrivateFolder("profile").c_str(), 1);
    setenv("XDG_STATE_HOME", PrivateFolder("state").c_str(), 1);
    setenv("XDG_DATA_HOME", PrivateFolder("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", PrivateFolder("runtime").c_str(), 1);
    const std::string strBank = BankPath();
    // A first start writes the profile, so that every measured start finds it as it stays.
    const std::vector<std::string> size = EditorWindowSize(strBank);
    if (size.empty())
    {
        std::fprintf(stderr, "the editor's start-up did not say its window's size\n");
        return 1;
    }
    benchmark::RegisterBenchmark("startup/editor", StartUp,
                                 std::vector<std::string>{ProbePath(), "editor", strBank})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kStartsPerMeasurement);
    benchmark::RegisterBenchmark("startup/label_window", StartUp,
                                 std::vector<std::string>{ProbePath(), "label", size[0], size[1]})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kStartsPerMeasurement);
    const std::string strBaseline = BaselineProbePath();
    if (!strBaseline.empty())
        benchmark::RegisterBenchmark("startup/editor_baseline", StartUp,
                                     std::vector<std::string>{strBaseline, "editor", strBank})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kStartsPerMeasurement);
    const char* pszPlatform = std::getenv("QT_QPA_PLATFORM");
    const std::string strPlatform = pszPlatform ? pszPlatform : "offscreen";
    const bool bXcb = strPlatform.rfind("xcb", 0) == 0;
    std::vector<tavrel::bench::Ratio> ratios = {
        {"Start-up to the first painted grid (" + strPlatform + ")", "startup/editor",
         "startup/label_window", bXcb ? 1.1 : 1.2},
        {"Peak memory of a start-up (" + strPlatform + ")", "startup/editor",
         "startup/label_window", 1.1, "peak_kib", "KiB"},
    };
    if (!strBaseline.empty())
    {
        ratios.push_back({"Start-up of the baseline build (" + strPlatform + ")",
                          "startup/editor_baseline", "startup/label_window", 0});
        ratios.push_back({"Start-up against the baseline build (" + strPlatform + ")",
                          "startup/editor", "startup/editor_baseline", 0});
    }
    return tavrel::bench::RunAndTabulate(argc, argv, ratios);
}
