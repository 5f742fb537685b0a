// SPDX-License-Identifier: GPL-3.0-or-later
// history, undo, redo and restore: tavrel-cli over the history every Tavrel program shares.

#include "cli/commands_history.h"

#include "cli/bank_access.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "history/history.h"
#include "history/revert.h"
#include "image/disk_image.h"
#include "model/journal_fanout.h"
#include "words/text_escape.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrel::cli
{

namespace
{

using tavrel::history::CHistory;
using tavrel::history::HistoryStep;
using tavrel::history::StepKind;

// A partial undo: some records were undone, others refused.
constexpr int kStatusPartial = 6;
// Steps older than this many days are removed when the history is opened, unless
// TAVREL_HISTORY_DAYS says otherwise (0 keeps every step).
constexpr long long kDefaultKeepDays = 365;
// The oldest steps are removed when the history is opened while it holds more than this many
// megabytes (MiB), unless TAVREL_HISTORY_MAX_MB says otherwise (0: no limit).
constexpr long long kDefaultMostMegabytes = 512;
// A long long, so that a number of megabytes is multiplied into bytes in 64 bits; the range checks
// on such numbers divide LLONG_MAX by this same constant.
constexpr long long kMegabyte = 1024 * 1024;

// The one history of the process, held in a function-local static so that it exists from its first
// use and lives until the program ends. It stays null until StartHistory fills it, and stays null
// after that when no history could be opened, so callers test it or go through RequireHistory.
std::unique_ptr<CHistory>& TheHistory()
{
    static std::unique_ptr<CHistory> pHistory;
    return pHistory;
}

// Reads the environment anew at each call. Unset, empty, negative or partly numeric text falls
// back to the default: "90" gives 90, while "90d" and "-1" give 365. A plain "0" is kept as 0,
// which StartHistory takes as a reason not to prune by age.
long long KeepDays()
{
    const char* pszDays = std::getenv("TAVREL_HISTORY_DAYS");
    if (pszDays == nullptr || *pszDays == '\0')
        return kDefaultKeepDays;
    char* pszEnd = nullptr;
    const long long nDays = std::strtoll(pszDays, &pszEnd, 10);
    // strtoll stops at the first character it cannot use, so only a pointer at the terminating
    // zero proves that the whole text was a number.
    return *pszEnd == '\0' && nDays >= 0 ? nDays : kDefaultKeepDays;
}

long long MostMegabytes()
{
    const char* pszSize = std::getenv("TAVREL_HISTORY_MAX_MB");
    if (pszSize == nullptr || *pszSize == '\0')
        return kDefaultMostMegabytes;
    char* pszEnd = nullptr;
    const long long nSize = std::strtoll(pszSize, &pszEnd, 10);
    // The upper bound keeps the later multiplication by kMegabyte from overflowing. A number too
    // long for strtoll comes back as LLONG_MAX, which this bound turns away too, so it ends as the
    // default.
    return *pszEnd == '\0' && nSize >= 0 && nSize <= LLONG_MAX / kMegabyte ? nSize
                                                                           : kDefaultMostMegabytes;
}

// Wall-clock milliseconds since the Unix epoch, the same unit as HistoryStep::nTimeMs, so that
// pruning can subtract an age in milliseconds from it directly.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats in the local time zone and drops the milliseconds: 1999 ms is shown as second 1. The
// form matches what StepOfWhen reads, so a time copied from a listing can be given to restore.
std::string TimeText(long long nTimeMs)
{
    const std::time_t nTime = static_cast<std::time_t>(nTimeMs / 1000);
    std::tm local = {};
    ::localtime_r(&nTime, &local);
    char szTime[32] = {};
    std::strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M:%S", &local);
    return szTime;
}

// The words of the command's step: its arguments without the banks (files that exist) and
// without the options that only say how to print.
std::string StepWords(int argc, char** argv)
{
    std::string strWords;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        struct stat status = {};
        // Only names of regular files are dropped, so a folder stays in the words, and so does a
        // bank named IMAGE::NAME unless a file of exactly that name exists. The test looks at the
        // disk, hence the words depend on what exists when the command starts.
        if (strArg == "--quiet" || (::stat(argv[i], &status) == 0 && S_ISREG(status.st_mode)))
            continue;
        if (!strWords.empty())
            strWords += ' ';
        // Arguments with a space are put in quotes so that the words still show where each one
        // ends: the arguments rename, 3 and Slow Waltz become rename 3 "Slow Waltz". Quotes
        // already inside an argument are not escaped, as the words are for reading and not for
        // running again.
        strWords += strArg.find(' ') != std::string::npos ? '"' + strArg + '"' : strArg;
    }
    return strWords;
}

// The entry point for commands that cannot work without a history. The reference stays valid for
// the rest of the run because TheHistory owns the object; a missing history becomes a usage error
// whose text tells a deliberate switch-off from a failure to open.
CHistory& RequireHistory()
{
    if (!TheHistory())
        throw CliError{kStatusUsage,
                       {},
                       tavrel::history::HistoryOffByEnvironment()
                           ? "the history is turned off (TAVREL_HISTORY=off)"
                           : "the history cannot be used"};
    return *TheHistory();
}

// Writes one line to standard error with all the refusals joined by "; ", then raises the outcome
// to the partial status. Without refusals it does nothing, so callers may call it after every
// revert. bSomeDone only chooses the ending of the sentence; the caller must know whether changes
// were really written.
void PrintRefusals(const std::string& strPath, const std::string& strWhat,
                   const std::vector<std::string>& refusals, bool bSomeDone, Outcome& outcome)
{
    if (refusals.empty())
        return;
    std::string strText = strWhat + ": ";
    for (std::size_t i = 0; i < refusals.size(); ++i)
        strText += (i > 0 ? "; " : "") + refusals[i];
    strText += bSomeDone ? "; the other records were undone" : "; nothing was written";
    std::cerr << "tavrel-cli: " << PathToDisplay(strPath) << ": " << PathToDisplay(strText) << '\n';
    outcome.Raise(kStatusPartial);
}

// The message of an image another program changed between the read and the rebuild.
constexpr const char* kImageChanged =
    "another program changed the image since it was read; nothing was written";

// Writes plan into bank as one step of kind eKind, as WritePlan does, and puts it into the
// image when the bank lies in one: the step's writes count as done, and nTarget as reverted, only
// once the image holds them. A rebuild that fails (the image changed meanwhile, no room for the
// rebuilt image, the folder read-only) abandons the writes, leaves nTarget as it was and throws
// CliError (status 5), the image as it was.
void WriteRevert(CHistory& history, Bank& bank, const tavrel::history::RevertPlan& plan,
                 const std::string& strWords, StepKind eKind, long long nTarget)
{
    WriteReport report;
    // A bank that is a plain file needs no rebuild, so WritePlan does the whole job there: it gets
    // the words, the kind and the target, and hands back the new step's id, which is not needed
    // here.
    if (!bank.IsInImage())
    {
        CBankWriter writer = bank.PlainWriter();
        long long nNewStep = 0;
        if (!tavrel::history::WritePlan(history, writer, plan, strWords, eKind, nTarget, report,
                                        nNewStep))
            throw CliError{WriteStatus(report), bank.Path(), report.strMessage};
        return;
    }
    if (plan.changes.empty())
    {
        // Reverted as far as it can be, as WritePlan leaves it.
        if (nTarget != 0)
            history.SetUndoneBy(nTarget, nTarget);
        return;
    }
    // The step has to be open before the writer runs, because the writes are journalled into it.
    history.BeginStep(strWords, eKind, nTarget);
    // Sends each journal call to the history and to its follower. It is a local object that the
    // writer points to, so it is declared before the writer and outlives it.
    CJournalFanOut journals{&history, history.Follower()};
    CBankWriter writer = bank.WriterThrough(&journals, strWords);
    const int nWritten = writer.Write(plan.changes, report);
    // Read while the step is still open, since EndStep closes it. The id can be 0, a case the
    // marking at the end allows for.
    const long long nNewStep = history.OpenStepId();
    writer.SetJournal(nullptr, {});
    bool bCommitted = false;
    try
    {
        // When nothing was written the image is not rebuilt at all; bCommitted then stays false,
        // and the checks below tell this case from a failed commit.
        bCommitted = nWritten != 0 && bank.Commit();
    }
    catch (const CliError&)
    {
        // The step must be closed on this path as well, or later writes would fall into it. The
        // error goes on unchanged to the caller, and nTarget is not marked because the marking
        // below is never reached.
        history.EndStep();
        throw;
    }
    history.EndStep();
    // Tested before bCommitted, which is false in this case too; the other way round, a failed
    // write would be reported as an image changed by another program.
    if (!nWritten)
        throw CliError{WriteStatus(report), bank.Path(), report.strMessage};
    if (!bCommitted)
        throw CliError{kStatusWriteFailed, bank.Path(), kImageChanged};
    if (nTarget != 0)
        history.SetUndoneBy(nTarget, nNewStep != 0 ? nNewStep : nTarget);
}

// Reverts step, which wrote several banks (one command over many), in each of them as one new
// step: each bank all or nothing, a bank that cannot be reverted reported and the others still
// reverted. A bank that cannot be opened for writing any more (removed, read-only) is passed
// over; a write that fails keeps the step from counting as reverted, so that undo (or redo)
// tries it again, leaving what was reverted already as it is.
void RevertAcrossBanks(CHistory& history, const HistoryStep& step, bool bRedo,
                       const EditOptions& options, Outcome& outcome)
{
    const std::string strWhat = std::string(bRedo ? "redo" : "undo") + " of step " +
                                std::to_string(step.nId) + " (" + tavrel::history::Title(step) +
                                ")";
    // Keeps a bank open together with the plan made from it, from the planning pass to the writing
    // pass. The pointer lets the bank be closed and opened again in place.
    struct Planned
    {
        std::unique_ptr<Bank> pBank;
        tavrel::history::RevertPlan plan;
    };
    std::vector<Planned> banks;
    bool bAllReverted = true;
    // First pass: every bank is opened and planned before the new step begins and before anything
    // is written. A bank that fails here is reported and left out of the second pass without
    // clearing bAllReverted.
    for (const std::string& strKey : step.banks)
    {
        try
        {
            auto pBank = std::make_unique<Bank>(strKey, BankAccess::kWrite);
            CBankWriter writer = pBank->PlainWriter();
            // Moving the pointer does not move the Bank itself, so the writer made from it still
            // serves PlanRevert, although the braces are evaluated from left to right and the move
            // comes first.
            banks.push_back(
                {std::move(pBank), tavrel::history::PlanRevert(history, writer, strKey, step)});
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
        }
    }
    // The images this revert rebuilt: a bank of one of them read out before is read again, as
    // the image holds it now, and its revert planned anew.
    std::set<std::string> rebuilt;
    // Gives the path of the image a bank lies in, or an empty string for a plain file. The empty
    // string is never put into rebuilt, so plain files never match there.
    const auto ImageOf = [](const Bank& bank) {
        std::string strImage;
        std::string strName;
        if (bank.IsInImage())
            tavrel::image::SplitImagePath(bank.Path(), strImage, strName);
        return strImage;
    };
    // One step covers all the banks. It repeats the words of the step being reverted and names it
    // as its target, so a listing shows what was undone or redone.
    history.BeginStep(step.strWords, bRedo ? StepKind::kRedo : StepKind::kUndo, step.nId);
    for (Planned& planned : banks)
    {
        // With a step over A::ONE and A::TWO, both are read in the first pass; committing ONE
        // rebuilds A and puts it into rebuilt, so TWO is opened and planned again here. Writing it
        // from the earlier reading would work on an image that no longer exists in that form.
        if (rebuilt.count(ImageOf(*planned.pBank)) != 0)
        {
            try
            {
                const std::string strKey = planned.pBank->Path();
                // The old Bank is destroyed before the same path is opened for writing again, so
                // the two never exist side by side. The path is copied first because it belongs to
                // the old one.
                planned.pBank.reset();
                planned.pBank = std::make_unique<Bank>(strKey, BankAccess::kWrite);
                CBankWriter writer = planned.pBank->PlainWriter();
                planned.plan = tavrel::history::PlanRevert(history, writer, strKey, step);
            }
            catch (const CliError& error)
            {
                outcome.Report(error);
                continue;
            }
        }
        // Taken only now, since the branch above may have replaced the object behind the pointer.
        Bank& bank = *planned.pBank;
        WriteReport report;
        // A bank inside an image has its writes marked done once the image holds them.
        CBankWriter writer = bank.WriterThrough(&history, step.strWords);
        // An empty plan counts as success without calling Write, whose 0 would otherwise look like
        // a failure. Such a bank still gets its refusals printed below.
        const bool bWritten =
            planned.plan.changes.empty() || writer.Write(planned.plan.changes, report);
        writer.SetJournal(nullptr, {});
        if (!bWritten)
        {
            // Reported rather than thrown, so that the remaining banks get their turn. Clearing
            // bAllReverted keeps the original step unmarked at the end.
            outcome.Report(CliError{WriteStatus(report), bank.Path(), report.strMessage});
            bAllReverted = false;
            continue;
        }
        try
        {
            // A commit that returns false is turned into the same exception type as one that
            // throws, so both end in the one handler below.
            if (!bank.Commit())
                throw CliError{kStatusWriteFailed, bank.Path(), kImageChanged};
        }
        catch (const CliError& error)
        {
            outcome.Report(error);
            bAllReverted = false;
            continue;
        }
        // Only a commit that carried changes makes earlier readings of the image stale, so a bank
        // with an empty plan does not force the others to be read again.
        if (!planned.plan.changes.empty() && !ImageOf(bank).empty())
            rebuilt.insert(ImageOf(bank));
        if (!options.bQuiet)
            PrintChanges(bank, planned.plan.changes, "changed");
        PrintRefusals(bank.Path(), strWhat, planned.plan.refusals, !planned.plan.changes.empty(),
                      outcome);
    }
    // The id has to be fetched before EndStep. When it is 0, because no step was recorded, the
    // reverted step is marked with its own id instead, as WriteRevert does.
    const long long nNewStep = history.OpenStepId();
    history.EndStep();
    if (bAllReverted)
        history.SetUndoneBy(step.nId, nNewStep != 0 ? nNewStep : step.nId);
}

// Reverts the newest step Undo (or Redo) would revert, on the bank as it is now; 0 when there
// is none, or (nBound > 0) it is older than nBound.
int RevertOne(const std::string& strBank, bool bRedo, long long nBound, const EditOptions& options,
              Outcome& outcome)
{
    // Returns 1 once a step was handled, even if some or all of its records were refused; those
    // show only in outcome. Failures on a single bank leave as CliError and end the loop in
    // RunUndo.
    CHistory& history = RequireHistory();
    Bank bank(strBank, BankAccess::kWrite);
    // The history finds banks by key and not by the path as typed, so every lookup and plan below
    // uses this key.
    const std::string strKey = tavrel::history::BankKey(bank.Path());
    HistoryStep step;
    if (!(bRedo ? history.RedoCandidate(strKey, step) : history.UndoCandidate(strKey, step)))
        return 0;
    // Step ids are compared, not times. With a bound of 12, step 12 is still reverted, while a
    // candidate with id 11 returns 0 and stops RunUndo.
    if (nBound > 0 && step.nId < nBound)
        return 0;
    // A step that wrote several banks is reverted in all of them, even though the user named only
    // one, so that one command is undone as a whole.
    if (step.banks.size() > 1)
    {
        RevertAcrossBanks(history, step, bRedo, options, outcome);
        return 1;
    }
    CBankWriter writer = bank.PlainWriter();
    // The plan is made before WriteRevert opens the new step. It splits the work into changes to
    // write and refusals to report, and both can be non-empty.
    const tavrel::history::RevertPlan plan =
        tavrel::history::PlanRevert(history, writer, strKey, step);
    WriteRevert(history, bank, plan, step.strWords, bRedo ? StepKind::kRedo : StepKind::kUndo,
                step.nId);
    if (!options.bQuiet)
        PrintChanges(bank, plan.changes, "changed");
    PrintRefusals(bank.Path(),
                  std::string(bRedo ? "redo" : "undo") + " of step " + std::to_string(step.nId) +
                      " (" + tavrel::history::Title(step) + ")",
                  plan.refusals, !plan.changes.empty(), outcome);
    return 1;
}

// Serves undo and redo alike. Each round opens the bank afresh in RevertOne and so sees what the
// round before wrote. An exception ends the loop, but steps already reverted stay reverted.
int RunUndo(const std::string& strBank, int nSteps, long long nTo, bool bRedo,
            const EditOptions& options)
{
    Outcome outcome;
    try
    {
        int nDone = 0;
        // With nTo above 0 the count is ignored and only RevertOne returning 0 ends the rounds;
        // otherwise nSteps rounds are the most.
        while (nTo > 0 || nDone < nSteps)
        {
            if (!RevertOne(strBank, bRedo, nTo, options, outcome))
                break;
            ++nDone;
        }
        // Only a run that found nothing at all is an error. Asking for 5 steps when the history
        // has 3 to undo reverts 3 and raises no error for the other two.
        if (nDone == 0)
            throw CliError{kStatusNoMatch, strBank,
                           bRedo ? "nothing to redo" : "nothing to undo in the history"};
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

// ID, or a time "YYYY-MM-DD HH:MM[:SS]" (or with a T), local: the newest step at or before it.
long long StepOfWhen(CHistory& history, const std::string& strKey, const std::string& strWhen)
{
    // Digits alone are a step id, so "2026" means step 2026 and not a year. At most 17 digits are
    // accepted, which fits a long long, so stoll cannot throw; longer digit strings go on to the
    // time formats.
    if (!strWhen.empty() && strWhen.find_first_not_of("0123456789") == std::string::npos &&
        strWhen.size() < 18)
        return std::stoll(strWhen);
    std::tm when = {};
    std::string strText = strWhen;
    for (char& c : strText)
        if (c == 'T')
            c = ' ';
    const char* pszEnd = ::strptime(strText.c_str(), "%Y-%m-%d %H:%M:%S", &when);
    if (pszEnd == nullptr || *pszEnd != '\0')
    {
        // The failed first attempt may have filled some fields already, so they are cleared before
        // the form without seconds is tried.
        when = {};
        pszEnd = ::strptime(strText.c_str(), "%Y-%m-%d %H:%M", &when);
    }
    if (pszEnd == nullptr || *pszEnd != '\0')
        throw CliError{kStatusUsage,
                       {},
                       "--to: \"" + strWhen + "\" is neither a step id nor a time such as " +
                           "2026-12-24 18:30"};
    // A negative value lets mktime find out whether daylight saving applies on that date; the 0
    // left from clearing would claim standard time and put summer times off by an hour.
    when.tm_isdst = -1;
    const std::time_t nTime = std::mktime(&when);
    // The 999 extends the time to the end of its second, as steps are stamped in milliseconds.
    // "18:30" becomes 18:30:00.999: a step at 18:30:00.400 is included, one at 18:30:20 is not.
    return history.NewestStepAt(strKey, static_cast<long long>(nTime) * 1000 + 999);
}

// Looks up the step, plans the way back to it and writes the plan as a new step of its own, so the
// later steps stay in the history.
int RunRestore(const std::string& strBank, const std::string& strWhen, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        CHistory& history = RequireHistory();
        Bank bank(strBank, BankAccess::kWrite);
        const std::string strKey = tavrel::history::BankKey(bank.Path());
        const long long nStep = StepOfWhen(history, strKey, strWhen);
        CBankWriter writer = bank.PlainWriter();
        const tavrel::history::RevertPlan plan =
            tavrel::history::PlanRestore(history, writer, strKey, nStep);
        // Unlike undo, a restore is all or nothing: a single refusal stops it before WriteRevert,
        // hence the false that makes the message say nothing was written.
        if (!plan.refusals.empty())
        {
            PrintRefusals(bank.Path(), "restore", plan.refusals, false, outcome);
            return outcome.Status();
        }
        // The target is 0 because a restore does not reverse one particular step, so no step is
        // marked as undone by it.
        WriteRevert(history, bank, plan, "Restore to step " + std::to_string(nStep),
                    StepKind::kRestore, 0);
        // Said even with --quiet, which silences only the list of changes.
        if (plan.changes.empty())
            std::cout << PathToDisplay(bank.Path()) << ": nothing to restore\n";
        else if (!options.bQuiet)
            PrintChanges(bank, plan.changes, "changed");
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

// Builds the object printed for one step. The caller passes bUndone because the history has to
// work it out, whereas undone_by is the raw id stored in the step. The keys target, undone_by and
// records are left out when they hold nothing.
nlohmann::json StepJson(const HistoryStep& step, bool bUndone)
{
    static const char* const kKinds[] = {"edit", "undo", "redo", "restore", "repair"};
    nlohmann::json out;
    out["id"] = step.nId;
    out["time"] = TimeText(step.nTimeMs);
    out["time_ms"] = step.nTimeMs;
    out["program"] = step.strProgram;
    out["words"] = step.strWords;
    out["title"] = tavrel::history::Title(step);
    const auto nKind = static_cast<std::size_t>(step.eKind);
    // eKind is used as an index, so the order of kKinds must follow the values of StepKind. A
    // value beyond the table is shown as "edit" instead of reading past its end.
    out["kind"] = nKind < 5 ? kKinds[nKind] : "edit";
    out["done"] = step.bDone;
    if (step.nTarget != 0)
        out["target"] = step.nTarget;
    if (step.nUndoneBy != 0)
        out["undone_by"] = step.nUndoneBy;
    out["undone"] = bUndone;
    out["banks"] = step.banks;
    if (!step.indices.empty())
        out["records"] = step.indices;
    return out;
}

std::string StepCount(long long nSteps)
{
    return std::to_string(nSteps) + (nSteps == 1 ? " step" : " steps");
}

// "3.2 MB" for a size in bytes (MiB, one decimal).
std::string Megabytes(long long nBytes)
{
    char szSize[32] = {};
    std::snprintf(szSize, sizeof szSize, "%.1f MB", static_cast<double>(nBytes) / kMegabyte);
    return szSize;
}

// Both limits can be set together; -1 and not 0 stands for "not given", because 0 is a limit the
// user may ask for.
struct PruneLimits
{
    long long nOlderThanDays = -1; // -1: no age limit given
    long long nMostMegabytes = -1; // -1: no size limit given
};

int RunPrune(CHistory& history, const PruneLimits& limits)
{
    long long nRemoved = 0;
    if (limits.nOlderThanDays >= 0)
    {
        // Turns days into a cutoff in epoch milliseconds, 86400000 to a day: 90 days put it
        // 7776000000 ms before now. The age limit runs first, so the size limit only has to deal
        // with what is left.
        const long long nOld = history.Prune(NowMs() - limits.nOlderThanDays * 86400000LL);
        nRemoved += nOld;
        std::cout << "removed " << StepCount(nOld) << " older than " << limits.nOlderThanDays
                  << " days\n";
    }
    if (limits.nMostMegabytes >= 0)
    {
        const long long nMost = limits.nMostMegabytes * kMegabyte;
        const long long nOver = history.PruneToSize(nMost);
        nRemoved += nOver;
        std::cout << "removed " << StepCount(nOver) << ", oldest first, to keep the history at "
                  << limits.nMostMegabytes << " MB\n";
    }
    // The file gives back the space of the removed steps.
    if (nRemoved > 0 && !history.Compact())
        std::cerr << "tavrel-cli: the history could not be compacted now (another program may "
                     "be using it); its free space is used by later steps\n";
    const long long nSize = history.SizeBytes();
    if (nSize >= 0)
        std::cout << "the history holds " << Megabytes(nSize) << '\n';
    // SizeBytes may be negative when the size is not known, which never passes this test. Asking
    // for one step shows whether any remain, so an empty history gets no message about kept steps.
    if (limits.nMostMegabytes >= 0 && nSize > limits.nMostMegabytes * kMegabyte &&
        !history.Steps({}, 1).empty())
        std::cerr << "tavrel-cli: the history is still larger than " << limits.nMostMegabytes
                  << " MB: its newest step and the steps not yet finished are kept\n";
    return 0;
}

int RunHistory(const std::vector<std::string>& banks, OutputForm eForm, bool bPrune,
               const PruneLimits& limits, long long nLimit)
{
    Outcome outcome;
    try
    {
        CHistory& history = RequireHistory();
        if (bPrune)
            return RunPrune(history, limits);
        std::vector<std::string> keys;
        for (const std::string& strBank : banks)
            keys.push_back(tavrel::history::BankKey(strBank));
        // With no bank named, one empty key stands for the whole history, so the same loop serves
        // both cases. Further down, the empty key also makes the text form list a step's banks
        // instead of its records.
        if (keys.empty())
            keys.emplace_back();
        std::string strOut;
        if (eForm == OutputForm::kJson)
            strOut += "[";
        bool bFirst = true;
        // Steps are listed bank by bank in the order the banks were given, and nLimit is passed to
        // each bank's query separately.
        for (const std::string& strKey : keys)
            for (const HistoryStep& step : history.Steps(strKey, nLimit))
            {
                if (eForm != OutputForm::kText)
                {
                    // The comma depends on bFirst and not on strOut being empty, because strOut is
                    // cleared whenever a chunk is printed. bFirst also spans the banks, so all of
                    // them form one array.
                    if (eForm == OutputForm::kJson && !bFirst)
                        strOut += ",";
                    strOut += StepJson(step, history.IsUndone(step)).dump();
                    if (eForm == OutputForm::kJsonLines)
                        strOut += '\n';
                    bFirst = false;
                    continue;
                }
                strOut += std::to_string(step.nId) + "  " + TimeText(step.nTimeMs) + "  " +
                          step.strProgram + "  " + PathToDisplay(tavrel::history::Title(step));
                if (!step.bDone)
                    strOut += "  [not finished]";
                if (history.IsUndone(step))
                    strOut += "  [undone]";
                if (!strKey.empty())
                {
                    strOut += "  (records";
                    for (std::size_t i = 0; i < step.indices.size(); ++i)
                        strOut += (i > 0 ? ", " : " ") + std::to_string(step.indices[i]);
                    strOut += ")";
                }
                else
                    for (const std::string& strBank : step.banks)
                        strOut += "  " + PathToDisplay(strBank);
                strOut += '\n';
                // Output goes out in pieces once it passes 65536 characters, which bounds the
                // memory a long history takes. The JSON forms skip this through the continue above
                // and are printed in one go.
                if (strOut.size() > 1 << 16)
                {
                    std::cout << strOut;
                    strOut.clear();
                }
            }
        if (eForm == OutputForm::kJson)
            strOut += "]\n";
        std::cout << strOut;
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
    }
    return outcome.Status();
}

// Filled by the command-line parser and shared by all four subcommands; only one runs at a time,
// so undo, redo and restore can use the same strBank. The defaults are what a command sees when an
// option is left out.
struct HistoryArguments
{
    std::vector<std::string> banks;
    std::string strBank;
    bool bJson = false;
    bool bJsonLines = false;
    bool bPrune = false;
    long long nOlderThan = -1;
    long long nMostMegabytes = -1;
    long long nLimit = -1;
    int nSteps = 1;
    long long nTo = 0;
    std::string strWhen;
    EditOptions edit;
};

} // namespace

void StartHistory(int argc, char** argv)
{
    TheHistory() = tavrel::history::OpenUserHistory("tavrel-cli", true, [](const std::string& s) {
        std::cerr << "tavrel-cli: " << PathToDisplay(s) << '\n';
    });
    CHistory* pHistory = TheHistory().get();
    // Without a history no hooks are set, so editing commands run unrecorded, while the history
    // commands fail later in RequireHistory.
    if (pHistory == nullptr)
        return;
    if (KeepDays() > 0)
        pHistory->Prune(NowMs() - KeepDays() * 86400000LL);
    if (MostMegabytes() > 0)
        pHistory->PruneToSize(MostMegabytes() * kMegabyte);
    WriteHooks hooks;
    hooks.pJournal = pHistory;
    hooks.strStep = StepWords(argc, argv);
    // One step for the whole command, however many records and banks it writes.
    pHistory->BeginStep(hooks.strStep);
    // Runs for each bank that is opened and settles its pending writes before the command works on
    // it. The raw pointer is good for the whole run, since TheHistory keeps ownership.
    hooks.onOpen = [pHistory](Bank& bank) {
        std::vector<std::string> messages;
        CBankWriter writer = bank.PlainWriter();
        tavrel::history::RepairPendingWrites(*pHistory, writer, bank.Path(), messages);
        for (const std::string& strMessage : messages)
            std::cerr << "tavrel-cli: " << PathToDisplay(bank.Path()) << ": "
                      << PathToDisplay(strMessage) << '\n';
    };
    SetWriteHooks(std::move(hooks));
}

void RegisterHistoryCommands(CLI::App& app, std::function<int()>& run)
{
    // The parser writes into these fields after this function has returned, so each callback holds
    // a share of the ownership and keeps them alive.
    auto pArgs = std::make_shared<HistoryArguments>();

    CLI::App* pHistory = app.add_subcommand(
        "history", "List the steps of the history (every bank's, or those of BANK), newest first");
    pHistory->add_option("BANK", pArgs->banks, "Arrangement banks")->type_name("FILE");
    CLI::Option* pJson = pHistory->add_flag("--json", pArgs->bJson, "Print JSON");
    pHistory->add_flag("--jsonl", pArgs->bJsonLines, "Print one JSON object a line")
        ->excludes(pJson);
    pHistory->add_option("--limit", pArgs->nLimit, "List at most N steps")->type_name("N");
    CLI::Option* pPrune = pHistory->add_flag(
        "--prune", pArgs->bPrune,
        "Remove the steps older than --older-than, and the oldest beyond --max-size");
    pHistory
        ->add_option("--older-than", pArgs->nOlderThan,
                     "Days (90 unless --older-than or --max-size is given)")
        ->type_name("DAYS")
        ->check(CLI::NonNegativeNumber)
        ->needs(pPrune);
    pHistory
        ->add_option("--max-size", pArgs->nMostMegabytes,
                     "Keep at most MB megabytes, removing the oldest steps first (never the "
                     "newest)")
        ->type_name("MB")
        ->check(CLI::Range(0LL, LLONG_MAX / kMegabyte))
        ->needs(pPrune);
    // Called during parsing, this only stores the work in run, which leaves the caller room to
    // call StartHistory first. run is captured by reference, so the caller's object must still
    // exist when the command line is parsed.
    pHistory->callback([pArgs, &run] {
        run = [pArgs] {
            return RunHistory(pArgs->banks,
                              pArgs->bJson        ? OutputForm::kJson
                              : pArgs->bJsonLines ? OutputForm::kJsonLines
                                                  : OutputForm::kText,
                              pArgs->bPrune,
                              PruneLimits{pArgs->nOlderThan < 0 && pArgs->nMostMegabytes < 0
                                              ? 90
                                              : pArgs->nOlderThan,
                                          pArgs->nMostMegabytes},
                              pArgs->nLimit);
        };
    });

    CLI::App* pUndo = app.add_subcommand(
        "undo", "Undo the newest step of BANK's history (exit status 6 when only some records "
                "could be undone)");
    pUndo->add_option("BANK", pArgs->strBank, "Arrangement bank")->type_name("FILE")->required();
    CLI::Option* pSteps = pUndo->add_option("--steps", pArgs->nSteps, "Undo N steps")
                              ->type_name("N")
                              ->check(CLI::PositiveNumber);
    pUndo->add_option("--to", pArgs->nTo, "Undo every step back to step ID, that one included")
        ->type_name("ID")
        ->check(CLI::PositiveNumber)
        ->excludes(pSteps);
    pUndo->add_flag("--quiet", pArgs->edit.bQuiet, "Print nothing of what changed");
    pUndo->callback([pArgs, &run] {
        run = [pArgs] {
            return RunUndo(pArgs->strBank, pArgs->nSteps, pArgs->nTo, false, pArgs->edit);
        };
    });

    CLI::App* pRedo = app.add_subcommand("redo", "Redo the newest undone step of BANK");
    pRedo->add_option("BANK", pArgs->strBank, "Arrangement bank")->type_name("FILE")->required();
    pRedo->add_flag("--quiet", pArgs->edit.bQuiet, "Print nothing of what changed");
    pRedo->callback([pArgs, &run] {
        run = [pArgs] { return RunUndo(pArgs->strBank, 1, 0, true, pArgs->edit); };
    });

    CLI::App* pRestore = app.add_subcommand(
        "restore", "Put BANK back as it was after step ID or at TIME, as one new step");
    pRestore->add_option("BANK", pArgs->strBank, "Arrangement bank")->type_name("FILE")->required();
    // Kept as text, because a time can be turned into a step only with the history and the bank's
    // key at hand; StepOfWhen does that when the command runs.
    pRestore->add_option("--to", pArgs->strWhen, "A step id, or a time such as 2026-12-24 18:30")
        ->type_name("ID|TIME")
        ->required();
    pRestore->add_flag("--quiet", pArgs->edit.bQuiet, "Print nothing of what changed");
    pRestore->callback([pArgs, &run] {
        run = [pArgs] { return RunRestore(pArgs->strBank, pArgs->strWhen, pArgs->edit); };
    });
}

} // namespace tavrel::cli
