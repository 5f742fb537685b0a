// SPDX-License-Identifier: GPL-3.0-or-later
// The Library window over a large catalog, on the offscreen platform: a generated collection
// of real-sized banks (64 arrangements of layout 164 each; 3,000 banks, 192,000 arrangements)
// scanned into a catalog of its own, then the dock of the editor measured as a user meets it:
// - opened: from show() to its first rows painted;
// - a filter typed a key at a time ("bossa", 120 ms between keys): from the last key to the
//   match count and the rows found shown;
// - a sort by name of the rows found: to the first row of the new order shown;
// - the filter cleared, the whole collection sorted by name: to its count and rows shown;
// - a sound's name typed a key at a time ("piano", looked for at the head and on every track):
//   from the last key to the count and rows shown.
// For each, the longest time the window's thread was away from its events (the longest call
// it made: show(), a key, a sort, an event loop turn) is given beside it, and how much the
// process's resident memory grew with the catalog open in the window. Prints a Markdown
// table. library_window_speed [BANKS [REPETITIONS]] (default 3000 3); the fastest repetition
// counts.

#include "app/editor/library_dock.h"
#include "app/editor/library_model.h"
#include "app/editor/library_source.h"
#include "bench/generated_collection.h"
#include "library/catalog.h"
#include "tests/support/bank_builder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tavrel::test;

namespace
{

// One measured step: how long until it was done, and the longest call of the window's thread
// meanwhile.
struct Step
{
    double nMs = 1e9;
    double nStallMs = 1e9;
};

class Meter
{
public:
    // Runs work (a call the window's thread makes) and keeps its length as a stall.
    void Call(const std::function<void()>& work)
    {
        QElapsedTimer call;
        call.start();
        work();
        m_nStallMs = std::max(m_nStallMs, static_cast<double>(call.nsecsElapsed()) / 1e6);
    }
    // Turns the event loop until done() holds (or a minute passed: then the bench fails).
    void Until(const std::function<bool()>& done)
    {
        QElapsedTimer limit;
        limit.start();
        while (!done())
        {
            Call([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            QThread::usleep(200);
            if (limit.elapsed() > 60000)
            {
                std::fprintf(stderr, "library_window_speed: a step did not end\n");
                std::exit(1);
            }
        }
    }
    // Turns the event loop for nMs.
    void For(int nMs)
    {
        QElapsedTimer wait;
        wait.start();
        Until([&] { return wait.elapsed() >= nMs; });
    }
    void Start()
    {
        m_nStallMs = 0;
        m_clock.start();
    }
    // The clock from now, the stalls kept.
    void Restart() { m_clock.start(); }
    void Keep(Step& step)
    {
        step.nMs = std::min(step.nMs, static_cast<double>(m_clock.nsecsElapsed()) / 1e6);
        step.nStallMs = std::min(step.nStallMs, m_nStallMs);
    }

private:
    QElapsedTimer m_clock;
    double m_nStallMs = 0;
};

// The resident memory of this process, in KiB (0 when it cannot be read).
long long ResidentKiB()
{
    std::FILE* pStatus = std::fopen("/proc/self/status", "r");
    if (pStatus == nullptr)
        return 0;
    char szLine[256];
    long long nKiB = 0;
    while (std::fgets(szLine, sizeof szLine, pStatus) != nullptr)
        if (std::sscanf(szLine, "VmRSS: %lld", &nKiB) == 1)
            break;
    std::fclose(pStatus);
    return nKiB;
}

QString CountText(long long nShown, long long nAll)
{
    return nShown == nAll ? QStringLiteral("%1 arrangements").arg(nAll)
                          : QStringLiteral("%1 of %2 arrangements").arg(nShown).arg(nAll);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int nBanks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int nRepetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    TempDir dir;
    tavrel::bench::WriteCollection(dir, nBanks);
    const std::string strLibrary = dir.Path("library.sqlite3");
    long long nAll = 0;
    long long nBossa = 0;
    long long nPiano = 0;
    std::string strFirstBossa;
    {
        tavrel::library::CCatalog catalog(strLibrary);
        std::string strWhy;
        tavrel::library::ScanReport report;
        if (!catalog.Open(strWhy) || !catalog.AddFolder(dir.Path("banks"), strWhy) ||
            !catalog.Scan(false, {}, report))
        {
            std::fprintf(stderr, "library_window_speed: the catalog was not made: %s\n",
                         strWhy.c_str());
            return 1;
        }
        tavrel::library::CatalogStats stats;
        catalog.Stats(stats);
        nAll = stats.nArrangements;
        tavrel::library::CatalogQuery pianos;
        pianos.strSoundName = "piano";
        catalog.Search(pianos, [&nPiano](const tavrel::library::CatalogArrangement&) {
            ++nPiano;
            return true;
        });
        tavrel::library::CatalogQuery query;
        query.strText = "bossa";
        catalog.Search(query, [&](const tavrel::library::CatalogArrangement& row) {
            ++nBossa;
            if (strFirstBossa.empty() ||
                QString::fromStdString(row.strName)
                        .compare(QString::fromStdString(strFirstBossa), Qt::CaseInsensitive) < 0)
                strFirstBossa = row.strName;
            return true;
        });
    }
    const QString strAll = CountText(nAll, nAll);
    const QString strBossa = CountText(nBossa, nAll);
    const QString strPiano = CountText(nPiano, nAll);

    Step open, filter, sort, clear, sound;
    Meter meter;
    long long nGrownKiB = 0;
    for (int i = 0; i < nRepetitions; ++i)
    {
        LibraryDock dock(nullptr, nullptr, nullptr,
                         MakeCatalogSource(QString::fromStdString(strLibrary)));
        dock.resize(1000, 700);
        QAbstractItemModel* pRows = dock.Table()->model();
        const long long nBeforeKiB = ResidentKiB();
        meter.Start();
        meter.Call([&] { dock.show(); });
        meter.Until([&] { return pRows->rowCount() > 0; });
        meter.Call([&] { dock.Table()->viewport()->repaint(); });
        meter.Keep(open);
        meter.Until([&] { return dock.CountLabel()->text() == strAll; });
        meter.For(300);
        nGrownKiB = std::max(nGrownKiB, ResidentKiB() - nBeforeKiB);

        // A key at a time, as typed.
        meter.Start();
        const QString strTyped = QStringLiteral("bossa");
        for (int nKey = 1; nKey <= strTyped.size(); ++nKey)
        {
            meter.Call([&] { dock.FilterField()->setText(strTyped.left(nKey)); });
            if (nKey < strTyped.size())
                meter.For(120);
        }
        meter.Restart(); // from the last key
        meter.Until(
            [&] { return dock.CountLabel()->text() == strBossa && pRows->rowCount() == nBossa; });
        meter.Call([&] { dock.Table()->viewport()->repaint(); });
        meter.Keep(filter);
        meter.For(300);

        const QString strFirst = QString::fromStdString(strFirstBossa);
        meter.Start();
        meter.Call([&] { dock.Table()->sortByColumn(LibraryModel::kName, Qt::AscendingOrder); });
        meter.Until([&] {
            return pRows->rowCount() > 0 &&
                   pRows->index(0, LibraryModel::kName).data().toString() == strFirst;
        });
        meter.Call([&] { dock.Table()->viewport()->repaint(); });
        meter.Keep(sort);
        meter.For(300);

        meter.Start();
        meter.Call([&] { dock.FilterField()->clear(); });
        meter.Until(
            [&] { return dock.CountLabel()->text() == strAll && pRows->rowCount() == nAll; });
        meter.Call([&] { dock.Table()->viewport()->repaint(); });
        meter.Keep(clear);
        meter.For(300);

        // A sound's name, looked for in every track of every row.
        meter.Start();
        const QString strSound = QStringLiteral("piano");
        for (int nKey = 1; nKey <= strSound.size(); ++nKey)
        {
            meter.Call([&] { dock.SoundField()->setText(strSound.left(nKey)); });
            if (nKey < strSound.size())
                meter.For(120);
        }
        meter.Restart();
        meter.Until(
            [&] { return dock.CountLabel()->text() == strPiano && pRows->rowCount() == nPiano; });
        meter.Call([&] { dock.Table()->viewport()->repaint(); });
        meter.Keep(sound);
    }

    std::printf("Catalog: %lld arrangements in %d banks; \"bossa\" finds %lld, the sound \"piano\" "
                "%lld.\n\n",
                nAll, nBanks, nBossa, nPiano);
    std::printf("The window's memory grew by %.1f MiB with the catalog open in it.\n\n",
                static_cast<double>(nGrownKiB) / 1024.0);
    std::printf("| Step | Time | Longest stall of the window |\n|---|---|---|\n");
    const std::pair<const char*, const Step*> steps[] = {
        {"Opened: to the first rows shown", &open},
        {"\"bossa\" typed: from the last key to its count and rows shown", &filter},
        {"Sorted by name: to the first row of the order shown", &sort},
        {"Filter cleared, all sorted by name: to the count and rows shown", &clear},
        {"Sound \"piano\" typed, sorted by name: from the last key to its count and rows shown",
         &sound}};
    for (const auto& [pszWhat, pStep] : steps)
        std::printf("| %s | %.1f ms | %.1f ms |\n", pszWhat, pStep->nMs, pStep->nStallMs);
    return 0;
}
