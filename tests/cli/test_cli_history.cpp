// SPDX-License-Identifier: GPL-3.0-or-later
// The history as tavrel-cli keeps and uses it, run as real processes, each test with a history
// folder of its own: every edit printed and recorded, undo, redo and restore, writes killed at
// each point and a torn record repaired on the next open, a damaged history, the history off.

#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>

using namespace tavrel::test;

namespace
{

// GoogleTest makes a new object for each test, so m_dir, and with it the bank files and the
// history database, is not shared between tests. Within a test, the separate program runs share
// what they know through that database on disk alone.
class CliHistoryTest : public ::testing::Test
{
protected:
    // The fixture does not create this folder. Tests depend on that: one checks that it stays
    // absent while the history is off, and another puts a file in its place.
    std::string State() const { return m_dir.Path("state"); }
    std::string HistoryFile() const { return State() + "/tavrel/history.sqlite3"; }

    // Sends the program's state to the test's folder, so the history of the user running the tests
    // is left out of it. The extra settings go after the defaults, and callers rely on the later
    // entry winning when they pass TAVREL_HISTORY=off.
    CliResult Run(std::vector<std::string> args, std::vector<std::string> extra = {})
    {
        CliRunOptions options;
        options.environment = {"TAVREL_HISTORY=on", "XDG_STATE_HOME=" + State()};
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        return RunCli(args, options);
    }

    // A sample bank of layout 164 and its bytes.
    std::string Sample(const std::string& strName = "bank.arr")
    {
        const std::string strPath = SampleBank(164).WriteTo(m_dir, strName);
        // Replaced at every call, so m_original belongs to the bank sampled last.
        m_original = ReadFile(strPath);
        return strPath;
    }

    // Steps come newest first: index 0 is the latest and back() the oldest. Reading them this way
    // does not settle an unfinished step, which the test of killed writes depends on.
    Json History(const std::string& strBank)
    {
        const CliResult result = Run({"history", "--json", strBank});
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        return Json::parse(result.strOut);
    }

    Bytes Record(const std::string& strBank, int nIndex)
    {
        // The record length is fixed at 164 here, so this suits the banks from Sample but not the
        // 131-byte bank of the pruning test.
        return Slice(ReadFile(strBank), static_cast<std::int64_t>(RecordAt(164, nIndex)), 164);
    }

    TempDir m_dir;
    // What the undo tests compare with: going back through all steps must give exactly these
    // bytes.
    Bytes m_original;
};

TEST_F(CliHistoryTest, EveryEditPrintsWhatItChangedUnlessQuiet)
{
    struct Case
    {
        const char* pszLabel;
        std::vector<std::string> args; // the bank goes second
        std::vector<std::string> lines;
    };
    // Each line holds what must follow "changed " and the bank's path. It may be just the start of
    // the printed line, as ":3: name" is for the swap.
    const std::vector<Case> cases = {
        {"rename", {"rename", "0", "Beta"}, {":0: name \"Alpha\" -> \"Beta\""}},
        {"rename affixes",
         {"rename", "--records", "0,3", "--prefix", "Y"},
         {":0: name \"Alpha\" -> \"YAlpha\"", ":3: name \"alpha 2\" -> \"Yalpha 2\""}},
        {"set", {"set", "0", "--tempo", "92"}, {":0: tempo 120 -> 92"}},
        {"copy", {"copy", "3", "0"}, {":0: name \"Alpha\" -> \"alpha 2\", head A12 -> A11"}},
        {"swap", {"swap", "0", "3"}, {":0: name \"Alpha\" -> \"alpha 2\"", ":3: name"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        for (const bool bQuiet : {false, true})
        {
            // Written anew for the quiet run too, as the loud run before it has already made the
            // edit.
            const std::string strBank = Sample();
            // Puts the bank between the command word and the rest: "rename", "0", "Beta" becomes
            // rename BANK 0 Beta.
            std::vector<std::string> args{c.args[0], strBank};
            args.insert(args.end(), c.args.begin() + 1, c.args.end());
            if (bQuiet)
                args.push_back("--quiet");
            const CliResult result = Run(args);
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            // Quiet silences the report, not the edit: the status must still be 0 while standard
            // output stays empty.
            if (bQuiet)
            {
                EXPECT_EQ(result.strOut, "");
                continue;
            }
            for (const std::string& strLine : c.lines)
                EXPECT_NE(result.strOut.find("changed " + strBank + strLine), std::string::npos)
                    << result.strOut;
        }
    }
    // apply is tested apart from the table because it needs a document on disk. The document names
    // record 1 by its index, and the report must give the same number.
    const std::string strBank = Sample();
    const std::string strDoc = m_dir.Path("doc.json");
    const std::string strJson = "[{\"index\": 1, \"tempo\": 200}]";
    WriteFile(strDoc, Bytes(strJson.begin(), strJson.end()));
    const CliResult apply = Run({"apply", strBank, strDoc});
    EXPECT_NE(apply.strOut.find("changed " + strBank + ":1: tempo"), std::string::npos)
        << apply.strOut;
}

TEST_F(CliHistoryTest, OneStepPerCommandAndUndoRedoRestoreGoBack)
{
    const std::string strBank = Sample();
    ASSERT_EQ(Run({"set", strBank, "0", "--tempo", "92"}).nStatus, 0);
    // The file is kept after each edit, so that undo and redo can be checked against exact bytes
    // and not merely against their messages.
    const Bytes afterSet = ReadFile(strBank);
    ASSERT_EQ(Run({"rename", strBank, "--records", "0-1,3", "--prefix", "Y"}).nStatus, 0);
    const Bytes afterRename = ReadFile(strBank);

    Json steps = History(strBank);
    ASSERT_EQ(steps.size(), 2u);
    // The words of a step are the command line without the bank's path, and the newest step is
    // listed first.
    EXPECT_EQ(steps[0]["words"], "rename --records 0-1,3 --prefix Y");
    // The ranges are written out: "0-1,3" covers records 0, 1 and 3.
    EXPECT_EQ(steps[0]["records"], Json::array({0, 1, 3}));
    EXPECT_EQ(steps[0]["program"], "tavrel-cli");
    EXPECT_EQ(steps[1]["words"], "set 0 --tempo 92");
    EXPECT_TRUE(steps[1]["done"].get<bool>());
    struct stat status = {};
    ASSERT_EQ(::stat(HistoryFile().c_str(), &status), 0);
    // The database must be open to its owner alone; the mask drops the file type bits that stat
    // returns in the same field.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    CliResult undo = Run({"undo", strBank});
    ASSERT_EQ(undo.nStatus, 0) << undo.strErr;
    EXPECT_NE(undo.strOut.find(":0: name \"YAlpha\" -> \"Alpha\""), std::string::npos);
    // Undo takes back only the rename, so the tempo set before it must still be in place.
    EXPECT_EQ(ReadFile(strBank), afterSet);
    const CliResult redo = Run({"redo", strBank});
    ASSERT_EQ(redo.nStatus, 0) << redo.strErr;
    EXPECT_NE(redo.strOut.find(":0: name \"Alpha\" -> \"YAlpha\""), std::string::npos)
        << redo.strOut;
    EXPECT_EQ(ReadFile(strBank), afterRename);
    // The redone rename is in effect again: only the undo the redo reverted is marked undone.
    steps = History(strBank);
    // Undo and redo are recorded as steps of their own, which makes four: set, rename, undo, redo.
    ASSERT_EQ(steps.size(), 4u);
    const bool abUndone[] = {false, true, false, false}; // redo, undo, rename, set
    for (std::size_t n = 0; n < steps.size(); ++n)
        EXPECT_EQ(steps[n]["undone"].get<bool>(), abUndone[n]) << steps[n].dump();
    const std::string strListed = Run({"history", strBank}).strOut;
    EXPECT_NE(strListed.find("Undo rename --records 0-1,3 --prefix Y  [undone]"), std::string::npos)
        << strListed;
    // Two spaces before "rename" pick out the line of the rename itself; in "Undo rename" there is
    // just one, so the line found above does not match here.
    EXPECT_EQ(strListed.find("  rename --records 0-1,3 --prefix Y  [undone]"), std::string::npos)
        << strListed;
    // The two steps to undo are the rename and the set, not the undo and redo recorded after them;
    // this is why the original bytes come back.
    ASSERT_EQ(Run({"undo", strBank, "--steps", "2"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);
    // Status 1 says that there was nothing left to undo, as opposed to an undo that was refused.
    EXPECT_EQ(Run({"undo", strBank}).nStatus, 1);
    // Nothing is lost: the undos are steps too, and restore goes to any of them.
    steps = History(strBank);
    EXPECT_EQ(steps[0]["title"], "Undo set 0 --tempo 92");
    // back() is the first step, the set. The rename was recorded right after it by the same single
    // writer, so its id is one higher.
    const long long nRename = steps.back()["id"].get<long long>() + 1;
    const CliResult restore = Run({"restore", strBank, "--to", std::to_string(nRename)});
    ASSERT_EQ(restore.nStatus, 0) << restore.strErr;
    // Restore goes from the original straight to the state after the rename, so both fields of
    // record 0 are reported in one line although two steps had changed them.
    EXPECT_NE(restore.strOut.find(":0: name \"Alpha\" -> \"YAlpha\", tempo 120 -> 92"),
              std::string::npos)
        << restore.strOut;
    EXPECT_EQ(ReadFile(strBank), afterRename);
    // 0 stands for the state before the first step.
    ASSERT_EQ(Run({"restore", strBank, "--to", "0"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);
    // A new change ends what can be redone.
    ASSERT_EQ(Run({"undo", strBank}).nStatus, 0);
    // The undo before this line could have been redone. The new edit touches record 1 only, and
    // yet redo then has nothing to do and returns 1.
    ASSERT_EQ(Run({"set", strBank, "1", "--tempo", "33"}).nStatus, 0);
    EXPECT_EQ(Run({"redo", strBank}).nStatus, 1);
    EXPECT_EQ(Run({"restore", strBank, "--to", "yesterday"}).nStatus, 2);
}

// move, insert and delete make the bank anew: each is recorded as a step; a move keeps the
// number of records and is undone record by record, a change of the count is refused whole.
TEST_F(CliHistoryTest, ReshapesAreRecordedAndOnlyAMoveIsUndone)
{
    const std::string strBank = Sample();
    ASSERT_EQ(Run({"move", strBank, "0", "2"}).nStatus, 0);
    Json steps = History(strBank);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]["words"], "move 0 2");
    // Moving record 0 to place 2 also shifts records 1 and 2 down by one, so all three are part of
    // the step.
    EXPECT_EQ(steps[0]["records"], Json::array({0, 1, 2}));
    EXPECT_TRUE(steps[0]["done"].get<bool>());
    ASSERT_EQ(Run({"undo", strBank}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);

    ASSERT_EQ(Run({"insert", strBank, "1", "--from", strBank + ":3"}).nStatus, 0);
    const Bytes afterInsert = ReadFile(strBank);
    // The move, its undo and the insert.
    ASSERT_EQ(History(strBank).size(), 3u);
    const CliResult undoInsert = Run({"undo", strBank});
    EXPECT_NE(undoInsert.nStatus, 0);
    EXPECT_NE(undoInsert.strErr.find("number of records"), std::string::npos) << undoInsert.strErr;
    // The insert made five records of four. Undo refuses as a whole, so the bank must be byte for
    // byte as the insert left it.
    EXPECT_EQ(ReadFile(strBank), afterInsert);

    // The inserted record is taken out by an ordinary edit, the way back when undo is refused.
    // Record 1 was the new one, so the original bytes return.
    ASSERT_EQ(Run({"delete", strBank, "1"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);
    const CliResult undoDelete = Run({"undo", strBank});
    EXPECT_NE(undoDelete.nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);
}

// A new bank is one step holding every record it was made with; undo refuses it with the
// reason and leaves the bank as it is.
TEST_F(CliHistoryTest, NewAndBuildAreOneStepEachAndUndoRefusesThemWithTheReason)
{
    const std::string strBank = Sample();
    const std::string strSet = m_dir.Path("set.txt");
    // Two lines, so the bank built from them has records 0 and 1. They name the bank without a
    // folder; it lies beside the set list.
    const std::string strSetText = "bank.arr:3\nbank.arr:0\n";
    WriteFile(strSet, Bytes(strSetText.begin(), strSetText.end()));
    struct Case
    {
        const char* pszLabel;
        std::vector<std::string> args; // OUT goes second
        std::string strWords;
        Json records;
    };
    // The order of the rows matters: the last one needs the out.arr that the row before it made,
    // because it builds over an existing bank.
    const std::vector<Case> cases = {
        {"new", {"new", "--like", strBank, "--records", "3"}, "new", Json::array({0, 1, 2})},
        {"build", {"build", "--setlist", strSet}, "build", Json::array({0, 1})},
        {"build over an existing bank",
         {"build", "--setlist", strSet, "--force"},
         "build",
         Json::array({0, 1})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::string strOut = m_dir.Path("out.arr");
        // new and a plain build start without an output file; the row with --force keeps the one
        // that is there.
        if (c.args.back() != "--force")
            std::filesystem::remove(strOut);
        std::vector<std::string> args{c.args[0], strOut};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        // The same path is used by all rows, and its history may hold steps of the rows before, so
        // the test checks that one step is added and not a fixed total. Asking must also work
        // while the file does not exist, as History expects status 0.
        const std::size_t nBefore = History(strOut).size();
        const CliResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const Json steps = History(strOut);
        ASSERT_EQ(steps.size(), nBefore + 1);
        // rfind with position 0 looks at the start alone: the words must begin with the command,
        // and its options may follow.
        EXPECT_EQ(steps[0]["words"].get<std::string>().rfind(c.strWords, 0), 0u) << steps[0];
        EXPECT_EQ(steps[0]["records"], c.records);
        EXPECT_TRUE(steps[0]["done"].get<bool>());
        const Bytes made = ReadFile(strOut);
        const CliResult undo = Run({"undo", strOut});
        EXPECT_NE(undo.nStatus, 0);
        EXPECT_NE(undo.strErr.find("number of records"), std::string::npos) << undo.strErr;
        EXPECT_EQ(ReadFile(strOut), made);
    }
}

TEST_F(CliHistoryTest, UndoRefusesRecordByRecordWhatChangedAfterIt)
{
    struct Case
    {
        const char* pszLabel;
        // Changes made without the history after the two steps.
        std::vector<std::vector<std::string>> outside;
        int nStatus;
        std::vector<std::string> messages;
        std::vector<int> undone; // records back as they were
        std::vector<int> kept;   // records left as they are
    };
    // In the second row, record 1 was changed to tempo 70 behind the history's back, so step two
    // cannot be undone for it. Step one is then blocked for record 1 by step two, while record 0
    // is free and goes back; status 6 marks that partial result. In the third row the tempo
    // returns to 50, the bytes step two left, so everything can be undone: bytes decide, not
    // whether someone wrote.
    const std::vector<Case> cases = {
        {"nothing else changed", {}, 0, {}, {0, 1}, {}},
        {"record 1 changed outside",
         {{"set", "1", "--tempo", "70"}},
         6,
         {"record 1 was changed after it by a program that keeps no history",
          "record 1 was changed after it by step", "the other records were undone"},
         {0},
         {1}},
        {"changed outside and back",
         {{"set", "1", "--tempo", "70"}, {"set", "1", "--tempo", "50"}},
         0,
         {},
         {0, 1},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        // A name for each case gives each bank a history of its own, which the lookup of the
        // oldest step below needs.
        const std::string strBank = Sample(std::string(c.pszLabel) + ".arr");
        // Step one renames records 0 and 1; step two sets record 1's tempo.
        ASSERT_EQ(Run({"rename", strBank, "--records", "0-1", "--prefix", "Y"}).nStatus, 0);
        ASSERT_EQ(Run({"set", strBank, "1", "--tempo", "50"}).nStatus, 0);
        const Bytes changed = ReadFile(strBank);
        for (std::vector<std::string> args : c.outside)
        {
            args.insert(args.begin() + 1, strBank);
            // With the history off, the program itself plays the part of another program that
            // keeps none.
            ASSERT_EQ(Run(args, {"TAVREL_HISTORY=off"}).nStatus, 0);
        }
        // Read after the outside changes, since a record that undo refuses must keep those changes
        // and not return to the state before them.
        const Bytes before = ReadFile(strBank);
        const long long nFirst = History(strBank).back()["id"].get<long long>();
        // Going to the first step's id undoes that step too: record 0 was changed by the rename
        // alone and must be as it was originally.
        const CliResult undo = Run({"undo", strBank, "--to", std::to_string(nFirst)});
        EXPECT_EQ(undo.nStatus, c.nStatus) << undo.strErr;
        for (const std::string& strMessage : c.messages)
            EXPECT_NE(undo.strErr.find(strMessage), std::string::npos) << undo.strErr;
        for (const int nIndex : c.undone)
            EXPECT_EQ(Record(strBank, nIndex),
                      Slice(m_original, static_cast<std::int64_t>(RecordAt(164, nIndex)), 164));
        for (const int nIndex : c.kept)
            EXPECT_EQ(Record(strBank, nIndex),
                      Slice(before, static_cast<std::int64_t>(RecordAt(164, nIndex)), 164));
        (void)changed;
    }
}

TEST_F(CliHistoryTest, AWriteKilledAtEachPointIsResolvedByTheNextOpen)
{
    struct Case
    {
        const char* pszKill;
        bool bTorn;           // half the new bytes written over the record after the kill
        bool bNewKept;        // the bank keeps the new record
        const char* pszError; // what the next open says
    };
    // Killed at "begin", the step is recorded but the bank still has its old bytes; killed at
    // "done", the new bytes are in the bank but the step is not yet marked as finished. The torn
    // row starts from the first state and damages the record by hand.
    const std::vector<Case> cases = {
        {"begin", false, false, ""},
        {"done", false, true, ""},
        {"begin", true, false, "record 2 was found torn"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszKill) + (c.bTorn ? " torn" : ""));
        for (const bool bBulk : {false, true})
        {
            SCOPED_TRACE(bBulk ? "several records" : "one record");
            // Every combination gets its own bank, so the step counts below are not mixed with
            // those of earlier rounds.
            const std::string strBank = Sample(std::string(c.pszKill) + (c.bTorn ? "-torn" : "") +
                                               (bBulk ? "-bulk.arr" : ".arr"));
            // The new bytes of record 2, from the same edit on a copy without the history.
            const std::string strCopy = m_dir.Path("copy.arr");
            WriteFile(strCopy, m_original);
            std::vector<std::string> args = {"set",     strBank, "--records", bBulk ? "1-2" : "2",
                                             "--tempo", "77"};
            std::vector<std::string> copyArgs = args;
            // The bank is the second word of the command, so replacing it repeats the same edit on
            // the copy.
            copyArgs[1] = strCopy;
            ASSERT_EQ(Run(copyArgs, {"TAVREL_HISTORY=off"}).nStatus, 0);
            const Bytes newRecord = Record(strCopy, 2);

            const CliResult killed =
                Run(args, {std::string("TAVREL_HISTORY_TEST_KILL=") + c.pszKill});
            // 9 is SIGKILL, and 128 is added for a process ended by a signal. Checking it proves
            // that the kill took place and the edit did not simply finish.
            ASSERT_EQ(killed.nStatus, 128 + 9) << killed.strErr;
            Json steps = History(strBank);
            ASSERT_EQ(steps.size(), 1u);
            // The step must be on record before it is done; without that, the next open would not
            // know that a write was under way.
            EXPECT_FALSE(steps[0]["done"].get<bool>());
            if (c.bTorn)
            {
                Bytes file = ReadFile(strBank);
                const auto nAt = static_cast<std::int64_t>(RecordAt(164, 2));
                Bytes torn = Slice(file, nAt, 164);
                // 82 is half of the 164 bytes. The edit changes one tempo byte, so a plain mix of
                // two halves would equal either the old or the new record. Flipping bits in byte
                // 40 keeps it from passing for a finished or an unstarted write.
                std::copy(newRecord.begin(), newRecord.begin() + 82, torn.begin());
                torn[40] = static_cast<unsigned char>(torn[40] ^ 0x5A); // neither old nor new
                ASSERT_NE(torn, newRecord);
                WriteFile(strBank, With(file, nAt, torn));
            }
            // A listing is enough to settle the unfinished step: repair does not wait for the next
            // edit.
            const CliResult next = Run({"list", strBank});
            ASSERT_EQ(next.nStatus, 0) << next.strErr;
            EXPECT_NE(next.strErr.find(c.pszError), std::string::npos) << next.strErr;
            if (c.bNewKept)
                EXPECT_EQ(Record(strBank, 2), newRecord);
            else
                EXPECT_EQ(ReadFile(strBank), m_original);
            // Resolved: completed (done), abandoned (gone) or repaired (a step of its own).
            steps = History(strBank);
            for (const Json& step : steps)
                EXPECT_TRUE(step["done"].get<bool>()) << step.dump();
            // Three outcomes: the torn record leaves two steps, the edit and its repair; the write
            // that had reached the bank leaves one, now done; the write that had not started
            // leaves none.
            EXPECT_EQ(steps.size(), c.bTorn ? 2u : c.bNewKept ? 1u : 0u) << steps.dump();
            std::filesystem::remove(strCopy);
        }
    }
}

TEST_F(CliHistoryTest, PruningToASizeDropsTheOldestStepsAndNeverTheNewest)
{
    // Each step keeps the before and after bytes of 1,000 records of 131 bytes: about 0.25 MB.
    const std::string strBank = NamedBank(131, 1000).WriteTo(m_dir, "big.arr");
    Bytes beforeLast;
    for (int i = 0; i < 8; ++i)
    {
        // After the loop this holds the bank as it was before the eighth edit, which is what
        // undoing the newest step must give back.
        beforeLast = ReadFile(strBank);
        // The last of them leaves one record out: its records are not a round number.
        ASSERT_EQ(Run({"set", strBank, "--records", i < 7 ? "0-999" : "0-998", "--tempo",
                       std::to_string(60 + i), "--quiet"})
                      .nStatus,
                  0);
    }
    const Bytes last = ReadFile(strBank);
    const Json all = History(strBank);
    // Eight steps of about 0.25 MB come to some 2 MB, well over the 1 MB limit set next, so
    // pruning has to drop some of them.
    ASSERT_EQ(all.size(), 8u);
    const auto nFullSize = std::filesystem::file_size(HistoryFile());

    CliResult pruned = Run({"history", "--prune", "--max-size", "1"});
    ASSERT_EQ(pruned.nStatus, 0) << pruned.strErr;
    EXPECT_NE(pruned.strOut.find("to keep the history at 1 MB"), std::string::npos)
        << pruned.strOut;
    // No age limit was given: none applies.
    EXPECT_EQ(pruned.strOut.find("older than"), std::string::npos) << pruned.strOut;
    Json kept = History(strBank);
    // The exact number depends on what the database adds to each step, so the test asks only that
    // several are kept and some are gone.
    ASSERT_GE(kept.size(), 2u);
    ASSERT_LT(kept.size(), 8u);
    // The newest steps are the ones kept, in order, and the file gave back the space.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i]["id"], all[i]["id"]);
    EXPECT_LT(std::filesystem::file_size(HistoryFile()), nFullSize);

    // Even a limit nothing fits in keeps the newest step, which can still be undone.
    pruned = Run({"history", "--prune", "--max-size", "0"});
    ASSERT_EQ(pruned.nStatus, 0) << pruned.strErr;
    EXPECT_NE(pruned.strErr.find("its newest step"), std::string::npos) << pruned.strErr;
    kept = History(strBank);
    // A limit of 0 would remove everything, but the newest step stays and a message on standard
    // error says so.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["id"], all[0]["id"]);
    ASSERT_EQ(Run({"undo", strBank, "--quiet"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), beforeLast);
    // Redo must work as well, although the history before this step is gone.
    ASSERT_EQ(Run({"redo", strBank, "--quiet"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), last);

    // The limit in the environment applies whenever tavrel-cli opens the history.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Run({"set", strBank, "--records", "0-999", "--tempo", std::to_string(80 + i),
                       "--quiet"},
                      {"TAVREL_HISTORY_MAX_MB=1"})
                      .nStatus,
                  0);
    // History itself runs without the limit, so what it shows was pruned by the edits. Without
    // pruning there would be eleven steps: the one kept, its undo and redo, and these eight.
    kept = History(strBank);
    EXPECT_LE(kept.size(), 6u);
    // The last round has i = 7, so its tempo is 80 + 7 = 87; it must have survived.
    EXPECT_EQ(kept[0]["words"], "set --records 0-999 --tempo 87");
}

TEST_F(CliHistoryTest, TwoWritersAtOnceRecordEveryStep)
{
    const std::string strBank = Sample();
    // Returns the number of failed runs, so that the checks are made on the main thread after both
    // writers have ended.
    const auto Writer = [&](int nIndex) {
        int nFailed = 0;
        for (int i = 0; i < 8; ++i)
        {
            // Every write is recorded: the history never gives up on a busy database.
            const CliResult result = Run({"set", strBank, std::to_string(nIndex), "--tempo",
                                          std::to_string(40 + i), "--quiet"});
            // A message on standard error counts as a failure even with status 0, because an edit
            // that went on without its history would show itself only there.
            nFailed += result.nStatus != 0 || !result.strErr.empty();
        }
        return nFailed;
    };
    // The async policy starts a thread at once; without it the library may put the work off until
    // get() and run the writers one after the other. They edit records 0 and 3, so neither
    // overwrites the other's work.
    auto first = std::async(std::launch::async, Writer, 0);
    auto second = std::async(std::launch::async, Writer, 3);
    EXPECT_EQ(first.get() + second.get(), 0);
    const Json steps = History(strBank);
    EXPECT_EQ(steps.size(), 16u);
    // Two times eight edits make 16 steps. Undoing all of them must lead back to the original,
    // however the two writers took turns.
    ASSERT_EQ(Run({"undo", strBank, "--steps", "16", "--quiet"}).nStatus, 0);
    EXPECT_EQ(ReadFile(strBank), m_original);
}

TEST_F(CliHistoryTest, ADamagedHistoryIsMovedAsideAndTheEditGoesOn)
{
    const std::string strBank = Sample();
    // No run has made the folder yet, so the test makes it in order to put a broken database
    // there.
    std::filesystem::create_directories(State() + "/tavrel");
    // A run of x bytes has no SQLite header, so the file cannot be opened as a database.
    const std::string strJunk(8192, 'x');
    WriteFile(HistoryFile(), Bytes(strJunk.begin(), strJunk.end()));
    const CliResult result = Run({"set", strBank, "0", "--tempo", "92"});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_NE(result.strErr.find("is damaged"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("a new history started"), std::string::npos) << result.strErr;
    EXPECT_NE(ReadFile(strBank), m_original);
    // The new history must already hold the edit that came upon the damage, not merely start with
    // the one after it.
    EXPECT_EQ(History(strBank).size(), 1u);
    int nAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(State() + "/tavrel"))
        nAside += entry.path().filename().string().find(".damaged-") != std::string::npos;
    // Exactly one file set aside shows that the damaged history was kept under another name and
    // not deleted.
    EXPECT_EQ(nAside, 1);
}

TEST_F(CliHistoryTest, TurnedOffNothingIsRecorded)
{
    const std::string strBank = Sample();
    ASSERT_EQ(Run({"set", strBank, "0", "--tempo", "92"}, {"TAVREL_HISTORY=off"}).nStatus, 0);
    // Turned off means that nothing is touched: not even the folder for the history may be made.
    EXPECT_FALSE(std::filesystem::exists(State()));
    const CliResult history = Run({"history", strBank}, {"TAVREL_HISTORY=off"});
    // Asking for a history that is turned off is an error of use, status 2, and the message names
    // the setting responsible.
    EXPECT_EQ(history.nStatus, 2);
    EXPECT_NE(history.strErr.find("TAVREL_HISTORY=off"), std::string::npos);
    // A history that cannot be made (its folder is a file) never stops an edit.
    WriteFile(State(), Bytes{'x'});
    // The edit succeeds with status 0 and the trouble is told on standard error alone, so scripts
    // that check the status go on working.
    const CliResult blocked = Run({"set", strBank, "0", "--tempo", "93"});
    EXPECT_EQ(blocked.nStatus, 0) << blocked.strErr;
    EXPECT_NE(blocked.strErr.find("changes are made without it"), std::string::npos);
}

} // namespace
