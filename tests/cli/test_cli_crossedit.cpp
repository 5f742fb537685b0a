// SPDX-License-Identifier: GPL-3.0-or-later
// Edits across many banks, run as the real program: rename and set selecting records by sound
// (checked against what uses finds in the same files), --fit truncate, replace-sound of the
// head or the tracks, a bank that fails beside banks that are changed, and undo and redo of a
// command that wrote several banks.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

using namespace tavrel::test;

namespace
{

// A record of a bank, as the tests name it: the bank's letter ('A' or 'B') and the index.
using RecordName = std::pair<char, int>;
using RecordNames = std::set<RecordName>;

class CliCrossEditTest : public LayoutTest
{
protected:
    const LayoutMap& Map() const { return MapOf(Layout()); }

    // Bank A is SampleBank; bank B is SampleBank with head C11 in record 3 and track 1 of
    // record 2 playing A12. So A12 is played in A by 0 (head) and 1 (track 1), in B by 0, 1
    // and 2; C11 in A by 0 (track 2), in B by 0 and 3 (head).
    void MakeBanks()
    {
        m_strA = SampleBank(Layout()).WriteTo(m_dir, "a.arr");
        BankBuilder b = SampleBank(Layout());
        PutU16(b, 3, Map().nHeadAt, oracle::HeadCode(Layout(), 2, 0));
        PutU16(b, 2, Map().nTracksAt + oracle::kTrackBlockSize,
               oracle::ProgramCode(Layout(), 0, 1));
        m_strB = b.WriteTo(m_dir, "b.arr");
        m_beforeA = ReadFile(m_strA);
        m_beforeB = ReadFile(m_strB);
    }

    char LetterOf(const std::string& strPath) const
    {
        return strPath == m_strA ? 'A' : strPath == m_strB ? 'B' : '?';
    }

    // The records named by the lines "VERB PATH:INDEX: ..." (an edit's) or "PATH:INDEX:..."
    // (uses'), those of other files left out.
    RecordNames RecordsOf(const std::string& strOut, const std::string& strVerb) const
    {
        RecordNames names;
        std::istringstream lines(strOut);
        for (std::string strLine; std::getline(lines, strLine);)
        {
            if (strLine.rfind(strVerb, 0) != 0)
                continue;
            strLine.erase(0, strVerb.size());
            for (const std::string& strPath : {m_strA, m_strB})
                if (strLine.rfind(strPath + ":", 0) == 0)
                    names.insert(
                        {LetterOf(strPath), std::stoi(strLine.substr(strPath.size() + 1))});
        }
        return names;
    }

    std::string NameOf(const std::string& strBank, int nIndex) const
    {
        const CliResult show = RunCli({"show", "--json", strBank, std::to_string(nIndex)});
        EXPECT_EQ(show.nStatus, 0) << show.strErr;
        return ParseJson(show.strOut)["name"].get<std::string>();
    }

    std::string Definitions() const
    {
        const std::string strDef = m_dir.Path("kbd.def");
        const std::string strText = "NAME\n1,0=My Grand\n";
        EXPECT_TRUE(WriteFile(strDef, Bytes(strText.begin(), strText.end())));
        return strDef;
    }

    std::string m_strA;
    std::string m_strB;
    Bytes m_beforeA;
    Bytes m_beforeB;
};

} // namespace

TEST_P(CliCrossEditTest, SelectionsBySoundFindWhatUsesFinds)
{
    MakeBanks();
    const std::string strDef = Definitions();
    struct Case
    {
        std::string strLabel;
        std::vector<std::string> selection;
        // What uses finds for the sound condition alone; empty for no cross-check.
        std::vector<std::string> uses;
        // The records the conditions hold for, checked when bExact.
        bool bExact;
        RecordNames expected;
    };
    const std::vector<Case> cases = {
        {"reference",
         {"--where-sound", "A12"},
         {"A12"},
         true,
         {{'A', 0}, {'A', 1}, {'B', 0}, {'B', 1}, {'B', 2}}},
        {"reference in any case, head or track",
         {"--where-sound", "c11"},
         {"C11"},
         true,
         {{'A', 0}, {'B', 0}, {'B', 3}}},
        {"drum kit", {"--where-sound", "Dr2"}, {"DR2"}, true, {{'A', 0}, {'B', 0}}},
        {"reference and name prefix",
         {"--where-sound", "A12", "--where-name", "Caf"},
         {},
         true,
         {{'A', 1}, {'B', 1}}},
        {"reference among a list",
         {"--where-sound", "A12", "--records", "1-3"},
         {},
         true,
         {{'A', 1}, {'B', 1}, {'B', 2}}},
        {"sound name",
         {"--where-sound-name", "BritePiano"},
         {"--name", "BritePiano"},
         true,
         {{'A', 0}, {'A', 1}, {'B', 0}, {'B', 1}, {'B', 2}}},
        {"sound name through a definition file",
         {"--where-sound-name", "Grand", "--definitions", strDef},
         {"--name", "Grand", "--definitions", strDef},
         true,
         {{'A', 0}, {'B', 0}}},
        {"sound name from the layout's tables",
         {"--where-sound-name", "MIDI Piano"},
         {"--name", "MIDI Piano"},
         false,
         {}},
        {"both conditions",
         {"--where-sound", "C11", "--where-sound-name", "BritePiano"},
         {},
         true,
         {{'A', 0}, {'B', 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        // A suffix cut to the field changes every selected name, so the dry run names them all.
        std::vector<std::string> args{"rename", "--suffix", "#", "--fit", "truncate", "--dry-run"};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        args.insert(args.end(), {m_strA, m_strB});
        const CliResult rename = RunCli(args);
        const RecordNames selected = RecordsOf(rename.strOut, "would change ");
        EXPECT_EQ(rename.nStatus, selected.empty() ? 1 : 0) << rename.strErr;
        if (c.bExact)
        {
            EXPECT_EQ(selected, c.expected);
        }
        if (!c.uses.empty())
        {
            std::vector<std::string> uses{"uses"};
            uses.insert(uses.end(), c.uses.begin(), c.uses.end());
            uses.insert(uses.end(), {m_strA, m_strB});
            EXPECT_EQ(selected, RecordsOf(RunCli(uses).strOut, "")) << rename.strOut;
        }
        // set selects the same records.
        std::vector<std::string> set{"set", "--tempo", "31", "--dry-run"};
        set.insert(set.end(), c.selection.begin(), c.selection.end());
        set.insert(set.end(), {m_strA, m_strB});
        const CliResult setRun = RunCli(set);
        EXPECT_EQ(RecordsOf(setRun.strOut, "would change "), selected) << setRun.strOut;
        EXPECT_EQ(ReadFile(m_strA), m_beforeA);
        EXPECT_EQ(ReadFile(m_strB), m_beforeB);
    }

    const CliResult none = RunCli({"set", "--where-sound", "G88", "--tempo", "99", m_strA, m_strB});
    EXPECT_EQ(none.nStatus, 1);
    EXPECT_NE(none.strErr.find("no selected record uses G88 in any of the banks"),
              std::string::npos)
        << none.strErr;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "--where-sound", "X11", "--tempo", "99", m_strA},
          {"set", "--where-sound", "A12", "--tempo", "99", m_strA, "2"},
          {"set", "--definitions", strDef, "--where-sound", "A12", "--tempo", "99", m_strA},
          {"rename", m_strA, m_strB, "--prefix", "x"},
          {"rename", m_strA, "0", "X", m_strB}})
    {
        SCOPED_TRACE(args[1] + " " + args[2]);
        EXPECT_EQ(RunCli(args).nStatus, 2);
    }
    EXPECT_EQ(ReadFile(m_strA), m_beforeA);
}

TEST_P(CliCrossEditTest, FitTruncateCutsToTheFieldAndSaysSo)
{
    const int nWidth = Map().nNameWidth;
    const std::string strFull =
        std::string("ABCDEFGHIJKLMNOP").substr(0, static_cast<std::size_t>(nWidth));
    struct Case
    {
        std::string strLabel;
        std::vector<std::string> args; // the banks follow
        int nStatus;
        // The new name of record 2 in both banks; empty when nothing may change.
        std::string strName2;
        // What standard error says after each bank's path; empty when it says nothing.
        std::string strErr;
    };
    const std::string strCut = strFull.substr(0, strFull.size() - 1);
    const std::string strLong = "0123456789abcdefghij";
    const std::vector<Case> cases = {
        {"a suffix stays whole",
         {"rename", "--records", "2", "--suffix", "!", "--fit", "truncate"},
         0,
         strCut + "!",
         ":2: the new name \"" + strFull + "!\" (" + std::to_string(nWidth + 1) +
             " characters) was cut to " + std::to_string(nWidth) + ": \"" + strCut + "!\"\n"},
        {"a prefix stays whole",
         {"rename", "--where-name", "ABC", "--prefix", "Pno ", "--fit", "truncate"},
         0,
         "Pno " + strFull.substr(0, strFull.size() - 4),
         ":2: the new name \"Pno " + strFull + "\""},
        {"affixes longer than the field are cut",
         {"rename", "--records", "2", "--prefix", strLong, "--fit", "truncate"},
         0,
         strLong.substr(0, static_cast<std::size_t>(nWidth)),
         ":2: the new name \"" + strLong + strFull + "\""},
        {"without --fit the bank is refused, naming the record",
         {"rename", "--records", "2", "--suffix", "!"},
         4,
         "",
         ": record 2 \"" + strFull + "\": the new name"},
        {"names that fit are not reported",
         {"rename", "--records", "3", "--suffix", "!", "--fit", "truncate"},
         0,
         strFull,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        MakeBanks();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {m_strA, m_strB});
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        if (c.strErr.empty())
        {
            EXPECT_EQ(result.strErr, "");
        }
        for (const std::string& strBank : {m_strA, m_strB})
        {
            if (!c.strErr.empty())
            {
                EXPECT_NE(result.strErr.find(strBank + c.strErr), std::string::npos)
                    << result.strErr;
            }
            if (c.strName2.empty())
            {
                EXPECT_EQ(ReadFile(strBank), strBank == m_strA ? m_beforeA : m_beforeB);
                continue;
            }
            EXPECT_EQ(NameOf(strBank, 2), c.strName2);
            EXPECT_NE(result.strOut.find("changed " + strBank + ":"), std::string::npos)
                << result.strOut;
        }
        EXPECT_EQ(ReadFile(m_strA).size(), m_beforeA.size());
    }

    // A NAME given for one record is cut at its end; a dry run tells the cut it would make.
    MakeBanks();
    const CliResult dry =
        RunCli({"rename", m_strA, "3", "Valse Musette Nouvelle", "--fit", "truncate", "--dry-run"});
    EXPECT_EQ(dry.nStatus, 0) << dry.strErr;
    EXPECT_NE(dry.strErr.find("would be cut to " + std::to_string(nWidth)), std::string::npos)
        << dry.strErr;
    EXPECT_EQ(ReadFile(m_strA), m_beforeA);
    EXPECT_EQ(
        RunCli({"rename", m_strA, "3", "Valse Musette Nouvelle", "--fit", "truncate"}).nStatus, 0);
    EXPECT_EQ(NameOf(m_strA, 3),
              std::string("Valse Musette Nouvelle").substr(0, static_cast<std::size_t>(nWidth)));
    EXPECT_EQ(RunCli({"rename", m_strA, "3", "Valse Musette Nouvelle", "--fit", "cut"}).nStatus, 2);
}

TEST_P(CliCrossEditTest, ReplaceSoundInTheHeadTheTracksOrBoth)
{
    const int nHead = Map().nHeadAt;
    const int nTrack1 = Map().nTracksAt + oracle::kTrackBlockSize;
    const int nC12Head = oracle::HeadCode(Layout(), 2, 1);
    const int nC12Program = oracle::ProgramCode(Layout(), 2, 1);
    // The bytes of a field of a record that now holds the code nCode.
    const auto Field = [this](const Bytes& before, int nRecord, int nAt, int nCode) {
        std::map<std::size_t, unsigned char> bytes;
        const std::size_t nOffset = RecordAt(Layout(), nRecord) + static_cast<std::size_t>(nAt);
        for (std::size_t i = 0; i < 2; ++i)
        {
            const auto cByte = static_cast<unsigned char>((nCode >> (8 * i)) & 0xFF);
            if (before[nOffset + i] != cByte)
                bytes[nOffset + i] = cByte;
        }
        return bytes;
    };
    struct Case
    {
        std::string strField; // --field, or empty
        RecordNames changed;
        std::string strLineA; // what is printed for bank A
    };
    const std::vector<Case> cases = {
        {"", {{'A', 0}, {'A', 1}, {'B', 0}, {'B', 1}, {'B', 2}}, ":0: head A12 -> C12\n"},
        {"head", {{'A', 0}, {'B', 0}}, ":0: head A12 -> C12\n"},
        {"tracks", {{'A', 1}, {'B', 1}, {'B', 2}}, ":1: tracks[1].program A12 -> C12\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strField.empty() ? "both" : c.strField);
        MakeBanks();
        std::vector<std::string> args{"replace-sound", "a12", "C12"};
        if (!c.strField.empty())
            args.insert(args.end(), {"--field", c.strField});
        args.insert(args.end(), {m_strA, m_strB});

        std::vector<std::string> dry = args;
        dry.push_back("--dry-run");
        const CliResult dryRun = RunCli(dry);
        EXPECT_EQ(dryRun.nStatus, 0) << dryRun.strErr;
        EXPECT_EQ(RecordsOf(dryRun.strOut, "would change "), c.changed);
        EXPECT_EQ(ReadFile(m_strA), m_beforeA);
        EXPECT_EQ(ReadFile(m_strB), m_beforeB);

        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(RecordsOf(result.strOut, "changed "), c.changed);
        EXPECT_NE(result.strOut.find("changed " + m_strA + c.strLineA), std::string::npos)
            << result.strOut;
        // Only the fields that played A12 changed, each to C12's code.
        std::map<std::size_t, unsigned char> expectedA;
        std::map<std::size_t, unsigned char> expectedB;
        const bool bHead = c.strField != "tracks";
        const bool bTracks = c.strField != "head";
        if (bHead)
        {
            expectedA.merge(Field(m_beforeA, 0, nHead, nC12Head));
            expectedB.merge(Field(m_beforeB, 0, nHead, nC12Head));
        }
        if (bTracks)
        {
            expectedA.merge(Field(m_beforeA, 1, nTrack1, nC12Program));
            expectedB.merge(Field(m_beforeB, 1, nTrack1, nC12Program));
            expectedB.merge(Field(m_beforeB, 2, nTrack1, nC12Program));
        }
        EXPECT_EQ(ChangedBytes(m_beforeA, ReadFile(m_strA)), expectedA);
        EXPECT_EQ(ChangedBytes(m_beforeB, ReadFile(m_strB)), expectedB);
        EXPECT_EQ(ReadFile(m_strA).size(), m_beforeA.size());
        // What is left playing A12 is what the field given did not cover.
        EXPECT_EQ(RecordsOf(RunCli({"uses", "C12", m_strA, m_strB}).strOut, ""), c.changed);
        const CliResult again = RunCli(args);
        // Nothing of the fields given plays A12 any more.
        EXPECT_EQ(again.nStatus, 1) << again.strErr;
    }

    MakeBanks();
    const CliResult none = RunCli({"replace-sound", "G88", "A11", m_strA, m_strB});
    EXPECT_EQ(none.nStatus, 1);
    EXPECT_NE(none.strErr.find("no record uses G88 in any of the banks"), std::string::npos)
        << none.strErr;
    const CliResult quiet = RunCli({"replace-sound", "A12", "C12", "--quiet", m_strA});
    EXPECT_EQ(quiet.nStatus, 0);
    EXPECT_EQ(quiet.strOut, "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"replace-sound", "X11", "A11", m_strA},
          {"replace-sound", "A11", "A9", m_strA},
          {"replace-sound", "A11", "A12", "--field", "name", m_strA},
          {"replace-sound", "A11", "A12"}})
    {
        SCOPED_TRACE(args[1] + " " + args[2]);
        EXPECT_EQ(RunCli(args).nStatus, 2);
    }
}

// A sound that a field of the layout cannot hold refuses the bank whole; a bank of the other
// layout in the same command is still changed.
TEST(CliReplaceSoundTest, ASoundTheLayoutCannotHoldRefusesThatBankOnly)
{
    TempDir dir;
    const std::string str164 = SampleBank(164).WriteTo(dir, "a164.arr");
    const std::string str131 = SampleBank(131).WriteTo(dir, "a131.arr");
    const Bytes before164 = ReadFile(str164);
    const Bytes before131 = ReadFile(str131);
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        bool b164Changed;
        std::string strErr;
    };
    const std::vector<Case> cases = {
        // Layout 164 programs have bank E, its head does not; layout 131 has no bank E at all.
        {{"replace-sound", "A12", "E11", str164, str131},
         4,
         false,
         "a164.arr: record 0: a layout 164 head reference cannot be E11; nothing was written"},
        {{"replace-sound", "A12", "E11", "--field", "tracks", str164, str131},
         4,
         true,
         "a131.arr: record 1: a layout 131 track program cannot be E11 (track 1, PERC); nothing "
         "was written"},
        {{"replace-sound", "A12", "B11", "--field", "head", str131, str164},
         4,
         true,
         "a131.arr: record 0: a layout 131 head reference cannot be B11"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        ASSERT_TRUE(WriteFile(str164, before164));
        ASSERT_TRUE(WriteFile(str131, before131));
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus);
        EXPECT_NE(result.strErr.find(c.strErr), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(str131), before131);
        EXPECT_EQ(ReadFile(str164) != before164, c.b164Changed);
        EXPECT_EQ(result.strOut.find(str131), std::string::npos) << result.strOut;
    }
}

// A bank that cannot be written and a file that is no bank fail with their status; the banks
// beside them are changed, each whole.
TEST_P(CliCrossEditTest, ABankThatFailsLeavesTheOthersDone)
{
    const std::vector<std::vector<std::string>> commands = {
        {"set", "--where-sound", "A12", "--tempo", "99"},
        {"rename", "--where-sound-name", "BritePiano", "--prefix", "Z", "--fit", "truncate"},
        {"replace-sound", "A12", "C12"},
    };
    for (const std::vector<std::string>& command : commands)
    {
        SCOPED_TRACE(command[0]);
        TempDir dir;
        const std::string strOk1 = SampleBank(Layout()).WriteTo(dir, "ok1.arr");
        const std::string strReadOnly = SampleBank(Layout()).WriteTo(dir, "read-only.arr");
        const std::string strBad = dir.Path("bad.arr");
        const std::string strText = "not a bank at all, just some text long enough to be read";
        ASSERT_TRUE(WriteFile(strBad, Bytes(strText.begin(), strText.end())));
        const std::string strOk2 = SampleBank(Layout()).WriteTo(dir, "ok2.arr");
        const Bytes before = ReadFile(strOk1);
        ASSERT_EQ(chmod(strReadOnly.c_str(), 0444), 0);

        // File modes do not stop root: run the program as the user "nobody" then, owning the
        // banks it may write and their folder.
        CliRunOptions options;
        if (geteuid() == 0)
        {
            const passwd* pUser = getpwnam("nobody");
            if (pUser == nullptr)
                GTEST_SKIP() << "running as root without a user \"nobody\" to run the program as";
            options.nUser = static_cast<int>(pUser->pw_uid);
            options.nGroup = static_cast<int>(pUser->pw_gid);
            for (const std::string& strPath : {dir.Root(), strOk1, strOk2, strReadOnly, strBad})
                ASSERT_EQ(chown(strPath.c_str(), pUser->pw_uid, pUser->pw_gid), 0) << strPath;
            ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
            std::string strWhyNot;
            const int nWritable = RunAsNobody(
                [&] { return access(strReadOnly.c_str(), W_OK) == 0 ? 1 : 0; }, strWhyNot);
            if (nWritable < 0)
                GTEST_SKIP() << "cannot run as the user \"nobody\": " << strWhyNot;
            ASSERT_EQ(nWritable, 0) << "the user \"nobody\" may write a bank of mode 0444";
        }
        else if (access(strReadOnly.c_str(), W_OK) == 0)
            GTEST_SKIP() << "running with rights that ignore file modes";

        std::vector<std::string> args = command;
        args.insert(args.end(), {strOk1, strReadOnly, strBad, strOk2});
        const CliResult result = RunCli(args, options);
        EXPECT_EQ(result.nStatus, 5) << result.strErr;
        EXPECT_NE(result.strErr.find(strReadOnly + ": cannot be opened for writing"),
                  std::string::npos)
            << result.strErr;
        EXPECT_NE(result.strErr.find(strBad + ": "), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(strReadOnly), before);
        EXPECT_EQ(ReadFile(strBad), Bytes(strText.begin(), strText.end()));
        // Both good banks were changed, and alike: each whole.
        EXPECT_NE(ReadFile(strOk1), before);
        EXPECT_EQ(ReadFile(strOk1), ReadFile(strOk2));
        EXPECT_NE(result.strOut.find("changed " + strOk1 + ":"), std::string::npos);
        EXPECT_NE(result.strOut.find("changed " + strOk2 + ":"), std::string::npos);
        EXPECT_EQ(result.strOut.find(strReadOnly), std::string::npos);
    }
}

// One command over two banks is one step; undo of either bank takes it back in both, redo
// brings it back in both, each as one new step.
TEST_P(CliCrossEditTest, UndoOfACommandOverManyBanksRevertsItInEach)
{
    MakeBanks();
    CliRunOptions options;
    options.environment = {"TAVREL_HISTORY=on", "XDG_STATE_HOME=" + m_dir.Path("state")};
    const auto Run = [&options](const std::vector<std::string>& args) {
        return RunCli(args, options);
    };
    ASSERT_EQ(Run({"replace-sound", "A12", "C12", m_strA, m_strB}).nStatus, 0);
    const Bytes afterA = ReadFile(m_strA);
    const Bytes afterB = ReadFile(m_strB);
    ASSERT_NE(afterA, m_beforeA);
    ASSERT_NE(afterB, m_beforeB);

    const CliResult history = Run({"history", "--json"});
    ASSERT_EQ(history.nStatus, 0) << history.strErr;
    const Json steps = ParseJson(history.strOut);
    ASSERT_EQ(steps.size(), 1u) << history.strOut;
    EXPECT_EQ(steps[0]["words"], "replace-sound A12 C12");
    EXPECT_EQ(steps[0]["banks"].size(), 2u);

    const CliResult undo = Run({"undo", m_strB});
    EXPECT_EQ(undo.nStatus, 0) << undo.strErr;
    EXPECT_EQ(ReadFile(m_strA), m_beforeA);
    EXPECT_EQ(ReadFile(m_strB), m_beforeB);
    EXPECT_NE(undo.strOut.find(":0: head C12 -> A12"), std::string::npos) << undo.strOut;
    EXPECT_EQ(Run({"undo", m_strA}).nStatus, 1);

    EXPECT_EQ(Run({"redo", m_strA, "--quiet"}).nStatus, 0);
    EXPECT_EQ(ReadFile(m_strA), afterA);
    EXPECT_EQ(ReadFile(m_strB), afterB);

    // A record changed since keeps that change and is reported; the rest of the step is
    // undone in both banks.
    ASSERT_EQ(Run({"set", m_strA, "0", "--tempo", "200"}).nStatus, 0);
    const Bytes changedA = ReadFile(m_strA);
    const CliResult partial = Run({"undo", m_strB});
    EXPECT_EQ(partial.nStatus, 6) << partial.strErr;
    EXPECT_NE(partial.strErr.find("record 0 was changed after it by step"), std::string::npos)
        << partial.strErr;
    EXPECT_EQ(ReadFile(m_strB), m_beforeB);
    const std::size_t nRecord0 = RecordAt(Layout(), 0);
    const std::size_t nRecord1 = RecordAt(Layout(), 1);
    const Bytes nowA = ReadFile(m_strA);
    EXPECT_EQ(Slice(nowA, static_cast<std::int64_t>(nRecord0), Size()),
              Slice(changedA, static_cast<std::int64_t>(nRecord0), Size()));
    EXPECT_EQ(Slice(nowA, static_cast<std::int64_t>(nRecord1), Size()),
              Slice(m_beforeA, static_cast<std::int64_t>(nRecord1), Size()));

    // A bank of the step that is gone does not keep the others from being undone.
    const Bytes beforeLast = ReadFile(m_strA);
    ASSERT_EQ(Run({"replace-sound", "A11", "C13", m_strA, m_strB}).nStatus, 0);
    ASSERT_EQ(std::remove(m_strB.c_str()), 0);
    const CliResult gone = Run({"undo", m_strA});
    EXPECT_EQ(gone.nStatus, 3) << gone.strErr;
    EXPECT_NE(gone.strErr.find("b.arr: "), std::string::npos) << gone.strErr;
    EXPECT_EQ(ReadFile(m_strA), beforeLast);
    const Json last = ParseJson(Run({"history", "--json", m_strA}).strOut);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0]["kind"], "undo") << last.dump();
    EXPECT_TRUE(last[1].contains("undone_by")) << last.dump();
}

INSTANTIATE_TEST_SUITE_P(Layouts, CliCrossEditTest, kBothLayouts, LayoutName);
