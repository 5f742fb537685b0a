// SPDX-License-Identifier: GPL-3.0-or-later
// library: the catalog of every arrangement in the folders the user adds, and the hook that
// keeps it up to date with every write tavrel-cli makes.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/subcommand.h"
#include "history/history.h"
#include "library/catalog.h"
#include "library/library_journal.h"
#include "model/journal_fanout.h"
#include "words/latin1.h"
#include "words/record_words.h"
#include "words/text_escape.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::cli
{

namespace
{

using tavrel::library::CatalogArrangement;
using tavrel::library::CatalogQuery;
using tavrel::library::CCatalog;

// Implements the library subcommands on top of CCatalog and connects that catalog to the program's
// writes. AddLibraryCommand binds the options and returns a callback that picks one Run function;
// that function opens its own catalog, does the work, and prints text or JSON. Scan, search, stats
// and dupes go through WithRebuild, so a damaged catalog gets one repair and one more try.
// Failures that end a command travel as CliError up to the callback, which turns them into a
// message and an exit status. StartLibraryHooks is separate from the commands: it wraps whatever
// journal is installed when it is called, so the history's journal has to be in place before it.
void Warn(const std::string& strMessage)
{
    std::cerr << "tavrel-cli: " << PathToDisplay(strMessage) << '\n';
}

// Opens the user's catalog; bCreate makes it when missing. Throws CliError (status 3) when it
// cannot be used, or when there is none and it is not to be made.
void OpenCatalog(CCatalog& catalog, bool bCreate)
{
    std::string strMessage;
    const int nOpened = bCreate ? catalog.Open(strMessage) : catalog.OpenExisting(strMessage);
    if (nOpened)
    {
        // A message can come with a successful open. It is then only a warning, and the command
        // goes on.
        if (!strMessage.empty())
            Warn(strMessage);
        return;
    }
    // A failed open without a message is taken to mean that there is no catalog yet, which gets a
    // hint and the no-match status. A failure that has something to say is reported as a bad file.
    if (strMessage.empty())
        throw CliError{kStatusNoMatch,
                       {},
                       "the library is empty: add a folder of banks with "
                       "\"tavrel-cli library add DIR\""};
    throw CliError{kStatusBadFile, {}, strMessage};
}

// Runs work on the catalog; when it fails because SQLite found the catalog damaged, the catalog
// is rebuilt from the banks (and the user told) and work runs once more.
template <class TWork>
int WithRebuild(CCatalog& catalog, const TWork& work)
{
    // The work reports success as nonzero. It can run twice, so it must not do anything that
    // cannot be repeated, such as printing rows.
    if (work())
        return 1;
    std::string strMessage;
    // A failure for any other reason than damage ends here with 0, and the callers then read
    // catalog.LastError() for the message.
    if (!catalog.RebuildIfDamaged(strMessage))
        return 0;
    Warn(strMessage);
    // The second result is final: a rebuilt catalog that fails again is not rebuilt once more.
    return work();
}

// The reference decides for both members: when it is empty, ref and name are both null, even if
// strName holds text. Both keys are therefore present in every object.
Json RefJson(const std::string& strRef, const std::string& strName)
{
    Json json;
    json["ref"] = strRef.empty() ? Json(nullptr) : Json(strRef);
    json["name"] = strRef.empty() ? Json(nullptr) : Json(strName);
    return json;
}

// An arrangement as `library search --json` gives it: the members of `show --json` that the
// catalog holds, with the same names and values, and the bank's layout.
Json ArrangementJson(const CatalogArrangement& row)
{
    Json json;
    json["file"] = row.strBank;
    json["index"] = row.nIndex;
    json["layout"] = row.nLayout;
    json["name"] = row.strName;
    json["head"] = RefJson(row.strHeadRef, row.strHeadName);
    json["tempo"] = row.nTempo;
    json["drum_maps"] = row.drumMaps;
    json["kick"] = row.nKick;
    json["snare"] = row.nSnare;
    // Set before the loop so that an arrangement without tracks still has the member, as an empty
    // array.
    json["tracks"] = Json::array();
    for (const tavrel::library::CatalogTrack& track : row.tracks)
    {
        Json trackJson;
        trackJson["track"] = track.nTrack;
        trackJson["name"] = track.strTrackName;
        trackJson["program"] = RefJson(track.strRef, track.strName);
        json["tracks"].push_back(trackJson);
    }
    return json;
}

// A sound's name without the blanks the tables pad it with, as `show` words it.
std::string Trimmed(std::string strName)
{
    // Only blanks at the end go: "Piano   " becomes "Piano", and a name of blanks alone becomes
    // empty, which the first test catches before back() is called.
    while (!strName.empty() && strName.back() == ' ')
        strName.pop_back();
    return strName;
}

// Progress of a scan on standard error, on one line rewritten, only where a person sees it.
class ScanMeter
{
public:
    // Standard error is tested, not standard output, because the meter writes there; the results
    // can be piped while the meter still shows.
    ScanMeter() : m_bShown(::isatty(STDERR_FILENO) == 1) {}
    ~ScanMeter()
    {
        // Returns to the start of the line and erases it, so that what is printed next does not
        // run into the progress text. Nothing is sent when nothing was drawn.
        if (m_bWritten)
            std::cerr << "\r\033[K" << std::flush;
    }
    // A copy would erase the line a second time when it is destroyed, so the meter is handed
    // around by reference only.
    ScanMeter(const ScanMeter&) = delete;
    ScanMeter& operator=(const ScanMeter&) = delete;
    bool operator()(const tavrel::library::ScanProgress& progress)
    {
        if (!m_bShown || progress.nTotal == 0)
            return true;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most once in 100 ms, except that the first and the last report are drawn at
        // once. With 500 banks, report 40 coming 30 ms after the last redraw is skipped, while 500
        // of 500 is shown however soon it comes.
        if (progress.nDone != progress.nTotal && m_bWritten &&
            now - m_last < std::chrono::milliseconds(100))
            return true;
        m_last = now;
        m_bWritten = true;
        std::cerr << "\r\033[Kreading banks: " << progress.nDone << " of " << progress.nTotal
                  << std::flush;
        return true;
    }

private:
    bool m_bShown;
    bool m_bWritten = false;
    // Has a meaning only once m_bWritten is true, which is why the throttle tests that flag first.
    std::chrono::steady_clock::time_point m_last;
};

// A folder that is refused is reported and the next one is still tried, so one bad path does not
// undo or block the others. The definition file is set even when folders failed. No bank is
// scanned here.
int RunLibraryAdd(const std::vector<std::string>& folders, const std::string& strDefinitions)
{
    CCatalog catalog;
    OpenCatalog(catalog, true);
    Outcome outcome;
    for (const std::string& strFolder : folders)
    {
        std::string strWhy;
        if (!catalog.AddFolder(strFolder, strWhy))
            outcome.Report({kStatusBadFile, strFolder, strWhy});
    }
    if (!strDefinitions.empty())
    {
        std::string strWhy;
        if (!catalog.SetDefinitionFile(strDefinitions, strWhy))
            outcome.Report({kStatusBadFile, strDefinitions, strWhy});
    }
    return outcome.Status();
}

int RunLibraryRemove(const std::string& strFolder)
{
    CCatalog catalog;
    OpenCatalog(catalog, false);
    std::string strWhy;
    // The status is chosen by the exact wording of the catalog's message. If that sentence changes
    // in the catalog, it must change here too, or an unknown folder will be reported as a failed
    // write.
    if (!catalog.RemoveFolder(strFolder, strWhy))
        throw CliError{strWhy == "not a folder of the library" ? kStatusNoMatch
                                                               : kStatusWriteFailed,
                       strFolder, strWhy};
    return kStatusSuccess;
}

int RunLibraryScan(bool bFull)
{
    CCatalog catalog;
    OpenCatalog(catalog, false);
    tavrel::library::ScanReport report;
    int nScanned = 0;
    {
        // The meter lives in a block of its own so that its destructor clears the progress line
        // before the problems and the summary are printed.
        ScanMeter meter;
        // The meter is wrapped in a lambda that holds a reference, as the meter itself cannot be
        // copied into a callback.
        nScanned = WithRebuild(catalog, [&] {
            return catalog.Scan(
                bFull, [&meter](const tavrel::library::ScanProgress& p) { return meter(p); },
                report);
        });
    }
    Outcome outcome;
    // Problems are reported before the result is tested, so they are seen even when the scan as a
    // whole failed.
    for (const std::string& strProblem : report.problems)
        outcome.Report({kStatusBadFile, {}, strProblem});
    if (!nScanned)
        throw CliError{kStatusWriteFailed, catalog.Path(), catalog.LastError()};
    std::string strText = std::to_string(report.nBanks) +
                          " banks: " + std::to_string(report.nRead) + " read, " +
                          std::to_string(report.nRemoved) + " removed, " +
                          std::to_string(report.nFailed) + " could not be read\n";
    PrintText(strText);
    return outcome.Status();
}

int RunLibrarySearch(const CatalogQuery& query, OutputForm eForm)
{
    CCatalog catalog;
    OpenCatalog(catalog, false);
    // Counts rows in every output form, since the exit status depends on whether there was any.
    long long nRows = 0;
    std::string strText;
    std::string strBank, strBankText;
    JsonArrayStream stream;
    if (eForm == OutputForm::kJson)
        stream.Begin();
    const auto print = [&](const CatalogArrangement& row) {
        ++nRows;
        if (eForm == OutputForm::kJson)
            stream.Add(ArrangementJson(row));
        else if (eForm == OutputForm::kJsonLines)
            PrintJsonLine(ArrangementJson(row));
        else
        {
            // Rows come bank by bank: each path is escaped once.
            if (row.strBank != strBank)
            {
                strBank = row.strBank;
                strBankText = PathToDisplay(strBank);
            }
            // Builds a line such as `/banks/a.arr:12:My Style  (Grand Piano, tempo 120)`. An empty
            // head reference puts kNoSoundWords in the place of the sound's name.
            strText += strBankText;
            strText += ':';
            strText += std::to_string(row.nIndex);
            strText += ':';
            strText += PathToDisplay(row.strName);
            strText += "  (";
            strText += row.strHeadRef.empty() ? std::string(kNoSoundWords)
                                              : PathToDisplay(Trimmed(row.strHeadName));
            strText += ", tempo ";
            strText += std::to_string(row.nTempo);
            strText += ")\n";
            // Text goes out in pieces of a little over 64 KiB, so a large result is not held in
            // memory whole. The last piece is printed after the search.
            if (strText.size() > 65536)
            {
                PrintText(strText);
                strText.clear();
            }
        }
        return true;
    };
    // A catalog found damaged is rebuilt and searched again, from the first row: nothing is
    // printed before the search is known to run.
    if (!WithRebuild(catalog,
                     [&] {
                         // A trial run of the same query with a limit of 0, whose result is thrown
                         // away. Only this trial sits inside WithRebuild: the real search prints
                         // as it goes, and running it twice would repeat rows already written.
                         CatalogQuery first = query;
                         first.nLimit = 0;
                         std::vector<CatalogArrangement> none;
                         return catalog.Search(first, none);
                     }) ||
        !catalog.Search(query, print))
        throw CliError{kStatusBadFile, catalog.Path(), catalog.LastError()};
    if (eForm == OutputForm::kJson)
    {
        stream.End();
        PrintText("\n");
    }
    // Holds the rest of the text lines; in both JSON forms it is empty, because the rows were
    // written in the callback.
    PrintText(strText);
    return nRows == 0 ? kStatusNoMatch : kStatusSuccess;
}

// Turns milliseconds since the epoch into local time to the minute. For example, 90000 becomes 90
// seconds, which is 1970-01-01 00:01 where local time is UTC. Zero and negative values mean that
// no scan has been made.
std::string TimeText(long long nMs)
{
    if (nMs <= 0)
        return "never";
    const std::time_t nTime = static_cast<std::time_t>(nMs / 1000);
    std::tm local = {};
    ::localtime_r(&nTime, &local);
    char szTime[32] = {};
    std::strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M", &local);
    return szTime;
}

int RunLibraryStats(bool bJson)
{
    CCatalog catalog;
    OpenCatalog(catalog, false);
    tavrel::library::CatalogStats stats;
    if (!WithRebuild(catalog, [&] { return catalog.Stats(stats); }))
        throw CliError{kStatusBadFile, catalog.Path(), catalog.LastError()};
    // Read after the statistics, so that a rebuild, if one was needed, has already happened.
    const std::vector<std::string> folders = catalog.Folders();
    if (bJson)
    {
        Json json;
        json["catalog"] = catalog.Path();
        json["folders"] = folders;
        json["banks"] = stats.nBanks;
        json["banks_164"] = stats.nBanks164;
        json["banks_131"] = stats.nBanks131;
        json["banks_unreadable"] = stats.nFailedBanks;
        json["arrangements"] = stats.nArrangements;
        json["distinct_names"] = stats.nDistinctNames;
        // JSON keeps the key and gives null when no definition file is set, while the text form
        // below leaves the line out.
        json["definitions"] =
            catalog.DefinitionFile().empty() ? Json(nullptr) : Json(catalog.DefinitionFile());
        // The time stays in milliseconds here and is null under the same condition that makes
        // TimeText say "never".
        json["last_scan"] = stats.nLastScanMs > 0 ? Json(stats.nLastScanMs) : Json(nullptr);
        PrintJson(json);
        return kStatusSuccess;
    }
    std::string strText = "Catalog         " + PathToDisplay(catalog.Path()) + "\n";
    for (const std::string& strFolder : folders)
        strText += "Folder          " + PathToDisplay(strFolder) + "\n";
    strText += "Banks           " + std::to_string(stats.nBanks) +
               " (layout 164: " + std::to_string(stats.nBanks164) +
               ", layout 131: " + std::to_string(stats.nBanks131) +
               ", unreadable: " + std::to_string(stats.nFailedBanks) + ")\n";
    strText += "Arrangements    " + std::to_string(stats.nArrangements) + " (" +
               std::to_string(stats.nDistinctNames) + " names)\n";
    if (!catalog.DefinitionFile().empty())
        strText += "Definitions     " + PathToDisplay(catalog.DefinitionFile()) + "\n";
    strText += "Last scan       " + TimeText(stats.nLastScanMs) + "\n";
    PrintText(strText);
    return kStatusSuccess;
}

// A name of the catalog (UTF-8) as dupes shows a record's name: its Latin-1 bytes made
// readable.
std::string NameToDisplay(const std::string& strName)
{
    std::string strLatin1, strError;
    // A name with characters outside Latin-1 cannot be turned into record bytes. It is shown by
    // way of PathToDisplay instead, and the conversion's error text is dropped.
    if (!tavrel::words::Utf8ToLatin1(strName, strLatin1, strError))
        return PathToDisplay(strName);
    return tavrel::words::Latin1ToDisplay(strLatin1);
}

int RunLibraryDupes(bool bJson)
{
    using tavrel::library::DupeGroup;
    CCatalog catalog;
    OpenCatalog(catalog, false);
    std::vector<DupeGroup> groups;
    if (!WithRebuild(catalog, [&] { return catalog.Dupes(groups); }))
        throw CliError{kStatusBadFile, catalog.Path(), catalog.LastError()};
    if (bJson)
    {
        // Starts as an array so that a library without duplicates prints [] and not null; the exit
        // status is still kStatusNoMatch then.
        Json json = Json::array();
        for (const DupeGroup& group : groups)
        {
            Json members = Json::array();
            for (const auto& place : group.places)
                members.push_back({{"file", place.strBank}, {"index", place.nIndex}});
            // A layout of 0 marks a group without one layout to name, and it is given as null.
            json.push_back(
                {{"kind", group.kind == DupeGroup::Kind::kIdentical ? "identical" : "same_name"},
                 {"name", group.strName},
                 {"layout", group.nLayout != 0 ? Json(group.nLayout) : Json(nullptr)},
                 {"records", members}});
        }
        PrintJson(json);
    }
    else
    {
        // As dupes words them: `identical: a.arr:3 b.arr:5 "Name"` and
        // `same name "Name", different contents: a.arr:0 b.arr:1`.
        std::string strText;
        for (const DupeGroup& group : groups)
        {
            std::string strPlaces;
            for (const auto& place : group.places)
                strPlaces +=
                    " " + PathToDisplay(place.strBank) + ":" + std::to_string(place.nIndex);
            const std::string strName = "\"" + NameToDisplay(group.strName) + "\"";
            if (group.kind == DupeGroup::Kind::kIdentical)
                strText += "identical:" + strPlaces + " " + strName + "\n";
            else
                strText += "same name " + strName + ", different contents:" + strPlaces + "\n";
        }
        PrintText(strText);
    }
    return groups.empty() ? kStatusNoMatch : kStatusSuccess;
}

// "A-B", "A-" or "-B" into the query's bounds; false when it is none of them.
bool ParseTempoRange(const std::string& strRange, CatalogQuery& query)
{
    const std::size_t nDash = strRange.find('-');
    // Exactly one dash is required, which also rules out negative numbers: "-5-10" has two and is
    // refused.
    if (nDash == std::string::npos || strRange.find('-', nDash + 1) != std::string::npos)
        return false;
    auto bound = [](const std::string& strPart, int& nValue) {
        // A missing bound leaves the query's value as it was, so "120-" sets only nTempoMin.
        if (strPart.empty())
            return true;
        // With at most four characters, all of them digits, std::stoi can neither throw nor
        // overflow; 9999 is the largest bound accepted.
        if (strPart.size() > 4 || strPart.find_first_not_of("0123456789") != std::string::npos)
            return false;
        nValue = std::stoi(strPart);
        return true;
    };
    const std::string strLow = strRange.substr(0, nDash);
    const std::string strHigh = strRange.substr(nDash + 1);
    if (strLow.empty() && strHigh.empty())
        return false;
    // The order of the bounds is checked only when nTempoMax is not negative, a negative value
    // standing for no upper bound. "90-120" passes and "120-90" fails. The query can be partly
    // changed on failure: "90-12x" has already set nTempoMin to 90, so callers should pass a copy
    // they can drop.
    return bound(strLow, query.nTempoMin) && bound(strHigh, query.nTempoMax) &&
           (query.nTempoMax < 0 || query.nTempoMin <= query.nTempoMax);
}

} // namespace

Subcommand AddLibraryCommand(CLI::App& app)
{
    struct Options
    {
        std::vector<std::string> folders;
        std::string strDefinitions;
        std::string strRemove;
        bool bFull = false;
        CatalogQuery query;
        std::string strTempo;
        // 0 says that no layout was asked for; the check on --layout lets only 164 and 131
        // through.
        int nLayout = 0;
        int nLimit = -1;
        bool bJson = false;
        bool bJsonLines = false;
        bool bStatsJson = false;
        bool bDupesJson = false;
    };
    // The parser writes into these fields after this function has returned. The options hold plain
    // references to them, and the returned callback's share of the pointer keeps them alive, so
    // the callback must live until parsing is over.
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pLibrary = app.add_subcommand(
        "library", "The catalog of every arrangement in the folders you add, searched at once");
    // Asks for exactly one subcommand, so the usage status at the end of run is only a fallback.
    pLibrary->require_subcommand(1);

    CLI::App* pAdd = pLibrary->add_subcommand(
        "add", "Add folders (with their subfolders) of banks to the library; then run scan");
    pAdd->add_option("DIR", pOptions->folders, "Folders")->type_name("DIR")->required();
    pAdd->add_option("--definitions", pOptions->strDefinitions,
                     "Instrument definition file whose names the tracks' programs take")
        ->type_name("DEFFILE");

    CLI::App* pRemove = pLibrary->add_subcommand(
        "remove", "Remove a folder from the library (its banks are left as they are)");
    pRemove->add_option("DIR", pOptions->strRemove, "Folder")->type_name("DIR")->required();

    CLI::App* pScan = pLibrary->add_subcommand(
        "scan", "Bring the library up to date: read the banks that are new or changed, drop "
                "those that are gone");
    pScan->add_flag("--full", pOptions->bFull, "Read every bank again");

    CLI::App* pSearch = pLibrary->add_subcommand(
        "search", "Find the arrangements of the library whose name holds TEXT (any case) and "
                  "that match every filter given; exit status 1 when there are none");
    pSearch->add_option("TEXT", pOptions->query.strText, "Text the name holds");
    pSearch
        ->add_option("--sound", pOptions->query.strSound,
                     "The head or a track's program is the sound REF")
        ->type_name("REF");
    pSearch
        ->add_option("--sound-name", pOptions->query.strSoundName,
                     "The head's or a track's sound name holds TEXT (any case)")
        ->type_name("TEXT");
    pSearch->add_flag("--head-only", pOptions->query.bHeadOnly,
                      "--sound and --sound-name look only at the head");
    pSearch->add_option("--tempo", pOptions->strTempo, "Tempo from A to B (A- or -B: one bound)")
        ->type_name("A-B");
    pSearch->add_option("--layout", pOptions->nLayout, "Only banks of this layout")
        ->type_name("LAYOUT")
        ->check(CLI::IsMember({164, 131}));
    AddNumber(*pSearch, "--limit", pOptions->nLimit, "Print at most N arrangements");
    AddJsonForms(*pSearch, pOptions->bJson, pOptions->bJsonLines, "Print one JSON object a line");

    CLI::App* pStats = pLibrary->add_subcommand("stats", "What the library holds");
    AddJson(*pStats, pOptions->bStatsJson);

    CLI::App* pDupes = pLibrary->add_subcommand(
        "dupes", "Arrangements that are byte for byte identical, and arrangements with equal "
                 "names and different contents, across the whole library; exit status 0 when "
                 "there are any, 1 when there are none");
    AddJson(*pDupes, pOptions->bDupesJson);

    // A subcommand's App converts to true when it was given on the command line. The lambda's
    // result type is deduced, so each return in it must have the type int.
    auto run = [pOptions, pAdd, pRemove, pScan, pSearch, pStats, pDupes] {
        if (*pAdd)
            return RunLibraryAdd(pOptions->folders, pOptions->strDefinitions);
        if (*pRemove)
            return RunLibraryRemove(pOptions->strRemove);
        if (*pScan)
            return RunLibraryScan(pOptions->bFull);
        if (*pSearch)
        {
            // Works on a copy, because the tempo, layout and limit are filled in from options that
            // are bound outside the query.
            CatalogQuery query = pOptions->query;
            if (!query.strSound.empty())
            {
                SoundRefValue ref;
                // Only checks that the text is a valid reference, so that a typing error is a
                // usage error and not an empty result. The parsed value is not used; the catalog
                // gets the text.
                if (!ParseSoundRefText(query.strSound, ref))
                    return UsageError("--sound: not a sound reference (A11 to G88, Dr1 "
                                      "to Dr58): " +
                                      PathToDisplay(query.strSound));
            }
            if (!pOptions->strTempo.empty() && !ParseTempoRange(pOptions->strTempo, query))
                return UsageError("--tempo: not a range of tempos (A-B, A- or -B): " +
                                  PathToDisplay(pOptions->strTempo));
            query.nLayout = pOptions->nLayout;
            query.nLimit = pOptions->nLimit;
            return RunLibrarySearch(query, FormOf(pOptions->bJson, pOptions->bJsonLines));
        }
        if (*pStats)
            return RunLibraryStats(pOptions->bStatsJson);
        if (*pDupes)
            return RunLibraryDupes(pOptions->bDupesJson);
        return kStatusUsage;
    };
    return {pLibrary, [run] {
                try
                {
                    return run();
                }
                catch (const CliError& error)
                {
                    // Errors that end a command are reported through the same Outcome as those
                    // collected along the way, so messages and statuses are made in one place.
                    // Exceptions of other types pass through.
                    Outcome outcome;
                    outcome.Report(error);
                    return outcome.Status();
                }
            }};
}

// Meant to be called once in a process: on a second call the current journal would be fanOut
// itself, which would then be added to itself.
void StartLibraryHooks()
{
    // Static because the hooks and the history keep plain pointers to these objects, which must
    // stay valid after this function returns.
    static tavrel::library::CLibraryJournal library(
        tavrel::library::DefaultLibraryPath(),
        [](const std::string& strMessage) { Warn(strMessage); });
    static CJournalFanOut fanOut;
    // Starts from the hooks already installed and replaces only the journal, so the other hooks
    // stay as they are.
    WriteHooks hooks = CurrentWriteHooks();
    // The history's own writes (undo, redo, restore, repair) reach the catalog through it.
    if (auto* pHistory = dynamic_cast<tavrel::history::CHistory*>(hooks.pJournal))
        pHistory->SetFollower(&library);
    // The journal that was installed before is kept as the first member of the fan-out, ahead of
    // the library's.
    fanOut.Add(hooks.pJournal);
    fanOut.Add(&library);
    hooks.pJournal = &fanOut;
    SetWriteHooks(std::move(hooks));
}

} // namespace tavrel::cli
