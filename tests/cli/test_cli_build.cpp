// SPDX-License-Identifier: GPL-3.0-or-later
// new, build, move, insert and delete run as the real program: records compared byte for byte
// with their sources, the header's count and the file's length checked, refusals leaving
// every file as it was.

#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace tavrel::test;

namespace
{

// Runs the command line tool on banks in a temporary folder, once for each record layout, and
// judges the files it leaves with the oracle functions. Most tests write their input through Bank,
// start the tool with RunCli, read the result whole with ReadFile and take it apart with CountOf,
// RecordOf and NamesOf. The diff test instead edits a copy of a demo bank and checks what diff
// prints. Layout() steers all of this, since record length, name width and the count's place in
// the header come from the oracle's maps for it. File names are reused between the cases of one
// test, so a case that changes a bank needs it written afresh first.
class CliBuildTest : public ::testing::TestWithParam<int>
{
protected:
    int Layout() const { return GetParam(); }
    // The record length in bytes for the layout under test. Offsets and expected file lengths are
    // worked out from it, so the same test body serves both layouts.
    int Size() const { return oracle::RecordMapOf(Layout()).nSize; }

    // Judges the header again on each call to find where the records start, then cuts out one
    // record's length. The index is not checked here, so the tests assert the count of a written
    // file before they read its records.
    Bytes RecordOf(const Bytes& file, int nIndex) const
    {
        const oracle::BankHeader header = oracle::JudgeBankHeader(file, Layout());
        return Slice(file, oracle::RecordAt(header.nDataOffset, nIndex, Size()), Size());
    }
    // Takes the count from the judged header. Tests that care about the file's length compare it
    // separately, as 32 header bytes plus the count times Size().
    int CountOf(const Bytes& file) const { return oracle::JudgeBankHeader(file, Layout()).nCount; }
    // The names of every record, in order.
    std::vector<std::string> NamesOf(const Bytes& file) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < CountOf(file); ++i)
            names.push_back(oracle::NameOf(RecordOf(file, i), oracle::RecordMapOf(Layout())));
        return names;
    }
    // Writes to the one name set.txt, so a second call replaces the first set. Refusals are
    // expected to quote that name with a line number, as in "set.txt:2". The file lies beside the
    // banks, which the sets name by bare file names such as a.arr.
    std::string SetFile(const std::string& strText)
    {
        const std::string strPath = m_dir.Path("set.txt");
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the tool is started.
        std::ofstream(strPath) << strText;
        return strPath;
    }
    // A bank of the named records, with header bytes the format leaves unnamed set.
    std::string Bank(const std::string& strName, const std::vector<std::string>& names,
                     int nLayout = 0)
    {
        // A layout of 0 stands for the one under test. Another value makes a bank of the other
        // layout, for the cases where mixing the two must be refused.
        BankBuilder builder(nLayout != 0 ? nLayout : Layout());
        for (const std::string& strRecord : names)
            builder.AddRecord(strRecord);
        // Each of these bytes gets a value of its own, 0x50 plus its offset, so offset 3 would
        // hold 0x53. A header that was made up anew instead of copied then shows in the
        // comparisons.
        for (int nAt : oracle::UnreadHeaderBytes(nLayout != 0 ? nLayout : Layout()))
            builder.HeaderByte(nAt, static_cast<unsigned char>(0x50 + nAt));
        // Marks record i with 0xA0 + i, so record 2 holds 0xA2 and two records of the same name
        // still differ. The cast wraps from record 96 on, where 0xA0 + 96 becomes 0.
        for (std::size_t i = 0; i < names.size(); ++i)
            builder.RecordByte(static_cast<int>(i), 16, static_cast<unsigned char>(0xA0 + i));
        return builder.WriteTo(m_dir, strName);
    }

    // Googletest makes a new fixture object for each test and layout, and with it a new TempDir.
    // The cases looped over inside one test share the folder.
    TempDir m_dir;
};

// Runs each test above and below for layouts 164 and 131. The lambda gives the runs readable
// names, such as Layout164; googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Layouts, CliBuildTest, ::testing::Values(164, 131),
                         [](const auto& param) { return "Layout" + std::to_string(param.param); });

// The set's four entries give a.arr's record 2, b.arr's 1, a.arr's 0 and b.arr's 0, in that order.
// Filling to 6 then adds two more, so the result shows sources, order and filler at once.
TEST_P(CliBuildTest, BuildTakesNamesAndIndicesInOrderByteForByte)
{
    const std::string strA = Bank("a.arr", {"Hard Rock", "Swing", "Waltz", "Polka"});
    const std::string strB = Bank("b.arr", {"Tango", "Night Shuf"});
    const Bytes a = ReadFile(strA);
    const Bytes b = ReadFile(strB);
    // Mixes the forms an entry may take: an index or a name after the colon, a bare file name or a
    // full path. The comment, the blank line and the spaces around the second entry must leave no
    // trace in the result.
    const std::string strSet = SetFile("# tonight\n"
                                       "a.arr:2\n"
                                       "\n"
                                       "  b.arr:Night Shuf  \n" +
                                       strA +
                                       ":Hard Rock\n"
                                       "b.arr:0\n");
    const std::string strOut = m_dir.Path("out.arr");
    const CliResult result = RunCli({"build", strOut, "--setlist", strSet, "--fill-to", "6"});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    const Bytes out = ReadFile(strOut);
    // An ASSERT, because the comparisons below read records 0 to 5 and need all six to be there.
    ASSERT_EQ(CountOf(out), 6);
    EXPECT_EQ(out.size(), 32 + 6 * static_cast<std::size_t>(Size()));
    EXPECT_EQ(RecordOf(out, 0), RecordOf(a, 2));
    EXPECT_EQ(RecordOf(out, 1), RecordOf(b, 1));
    EXPECT_EQ(RecordOf(out, 2), RecordOf(a, 0));
    EXPECT_EQ(RecordOf(out, 3), RecordOf(b, 0));
    // The filler: the template's (a.arr's) first record with its name cleared to spaces.
    Bytes filler = RecordOf(a, 0);
    // Clears the whole name field and nothing past it, so the rest of the filler must equal the
    // template's record 0 exactly.
    for (int i = 0; i < oracle::RecordMapOf(Layout()).nNameWidth; ++i)
        filler[static_cast<std::size_t>(i)] = ' ';
    EXPECT_EQ(RecordOf(out, 4), filler);
    EXPECT_EQ(RecordOf(out, 5), filler);
    // The header is the template's but for the count.
    const oracle::BankHeaderMap& map = oracle::BankHeaderMapOf(Layout());
    // Skips the bytes from nCountAt up to, but not including, nCountAt + nCountWidth. The others
    // include the ones Bank set by offset, so a header byte that was dropped or zeroed is reported
    // with its place.
    for (int nAt = 0; nAt < 32; ++nAt)
        if (nAt < map.nCountAt || nAt >= map.nCountAt + map.nCountWidth)
        {
            EXPECT_EQ(out[static_cast<std::size_t>(nAt)], a[static_cast<std::size_t>(nAt)])
                << "header byte " << nAt;
        }
}

TEST_P(CliBuildTest, BadSetLinesAreRefusedWithTheLineAndNothingIsWritten)
{
    Bank("a.arr", {"Twin", "Solo", "Twin", "Solo Two"});
    // Built in whichever layout is not under test, so the clash of layouts is tried in both
    // directions.
    Bank("other.arr", {"Other"}, Layout() == 164 ? 131 : 164);
    struct Case
    {
        const char* pszLabel;
        std::string strSet;
        int nStatus;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"ambiguous name",
         "a.arr:Solo\na.arr:Twin\n",
         4,
         {"set.txt:2", "names 2 arrangements", "0 \"Twin\"", "2 \"Twin\""}},
        {"missing name",
         "# x\na.arr:solo t\n",
         4,
         {"set.txt:2", "is named \"solo t\"", "3 \"Solo Two\""}},
        {"index past the last", "a.arr:4\n", 4, {"set.txt:1", "0 to 3"}},
        {"another layout",
         "a.arr:0\nother.arr:0\n",
         3,
         {"set.txt:2", "other.arr is a layout", "(line 1)"}},
        {"no such bank", "a.arr:0\nnone.arr:0\n", 3, {"set.txt:2", "names no bank"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::string strOut = m_dir.Path("out.arr");
        const CliResult result = RunCli({"build", strOut, "--setlist", SetFile(c.strSet)});
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        // Each fragment is looked for on its own, so the wording between them may change while the
        // line number, the reason and the suggested records must stay.
        for (const std::string& strMessage : c.messages)
            EXPECT_NE(result.strErr.find(strMessage), std::string::npos) << result.strErr;
        // stat has to fail, which shows that no output file was left. The cases share out.arr, so
        // a file left by one of them would also fail the later ones.
        struct stat status = {};
        EXPECT_NE(stat(strOut.c_str(), &status), 0);
    }
}

// Goes through three runs on one output path: create it, be refused because it exists, then
// replace it with --force. Each run relies on the file the one before it left.
TEST_P(CliBuildTest, NewKeepsTheTemplatesHeaderAndRefusesAnExistingFile)
{
    const std::string strLike = Bank("like.arr", {"First", "Second"});
    const Bytes like = ReadFile(strLike);
    const std::string strOut = m_dir.Path("new.arr");
    CliResult result = RunCli({"new", strOut, "--like", strLike, "--records", "3"});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    Bytes out = ReadFile(strOut);
    ASSERT_EQ(CountOf(out), 3);
    EXPECT_EQ(out.size(), 32 + 3 * static_cast<std::size_t>(Size()));
    const oracle::BankHeaderMap& map = oracle::BankHeaderMapOf(Layout());
    for (int nAt = 0; nAt < 32; ++nAt)
        if (nAt < map.nCountAt || nAt >= map.nCountAt + map.nCountWidth)
        {
            EXPECT_EQ(out[static_cast<std::size_t>(nAt)], like[static_cast<std::size_t>(nAt)])
                << "header byte " << nAt;
        }
    // Without --filler the new records are expected to be the template's record 0 with the name
    // field turned to spaces.
    Bytes blank = RecordOf(like, 0);
    for (int i = 0; i < oracle::RecordMapOf(Layout()).nNameWidth; ++i)
        blank[static_cast<std::size_t>(i)] = ' ';
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RecordOf(out, i), blank);

    // The arguments would be valid for a fresh path; the existing file alone must bring status 5.
    // The message has to mention --force, and the file must still equal the bytes read after the
    // first run.
    result = RunCli({"new", strOut, "--like", strLike, "--filler", strLike + ":1"});
    EXPECT_EQ(result.nStatus, 5);
    EXPECT_NE(result.strErr.find("--force"), std::string::npos) << result.strErr;
    EXPECT_EQ(ReadFile(strOut), out);

    result = RunCli({"new", strOut, "--like", strLike, "--filler", strLike + ":1", "--force"});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    out = ReadFile(strOut);
    // This run gives no --records, so the count comes from the template, which has two records. A
    // record given by --filler is copied as it is, name included, unlike the cleared default.
    ASSERT_EQ(CountOf(out), 2);
    EXPECT_EQ(RecordOf(out, 0), RecordOf(like, 1));
    EXPECT_EQ(RecordOf(out, 1), RecordOf(like, 1));
}

TEST_P(CliBuildTest, MoveInsertAndDeleteShiftTheOthers)
{
    struct Case
    {
        const char* pszLabel;
        std::vector<std::string> args; // BANK is put after the subcommand
        int nStatus;
        // An empty list also serves "delete all", which succeeds and really leaves no names. The
        // status tells that case from the refusals.
        std::vector<std::string> names; // after; empty: the bank as it was
        std::string strMessage;
    };
    const std::vector<std::string> before = {"A", "B", "C", "D", "E"};
    // TO is the index the record has afterwards: moving 1 to 3 takes B out and leaves A, C, D, B,
    // E. Inserted records keep the order of the arguments, here Y before X. Indices to delete mean
    // the bank as it was: taken one after another, 0 1 2 3 4 would run out of range at 3.
    const std::vector<Case> cases = {
        {"move up", {"move", "1", "3"}, 0, {"A", "C", "D", "B", "E"}, "2-3 moved up by one"},
        {"move down", {"move", "4", "0"}, 0, {"E", "A", "B", "C", "D"}, ""},
        {"move in place", {"move", "2", "2"}, 0, before, ""},
        {"move out of range", {"move", "5", "0"}, 4, {}, "FROM"},
        {"insert two",
         {"insert", "1", "--from", "@src:1", "@src:0"},
         0,
         {"A", "Y", "X", "B", "C", "D", "E"},
         ""},
        {"insert at the end",
         {"insert", "5", "--from", "@src:0"},
         0,
         {"A", "B", "C", "D", "E", "X"},
         ""},
        {"insert past the end", {"insert", "6", "--from", "@src:0"}, 4, {}, "0 to 5"},
        {"insert from another layout", {"insert", "0", "--from", "@other:0"}, 3, {}, "layout"},
        {"delete some", {"delete", "3", "0"}, 0, {"B", "C", "E"}, ""},
        {"delete all", {"delete", "0", "1", "2", "3", "4"}, 0, {}, ""},
        {"delete out of range", {"delete", "1", "5"}, 4, {}, "INDEX"},
        {"a dry run", {"move", "0", "4", "--dry-run"}, 0, before, "would write"},
    };
    // Written once, since the cases only read from these two banks. bank.arr is rewritten for each
    // case because most of them change it.
    const std::string strSource = Bank("src.arr", {"X", "Y"});
    const std::string strOther = Bank("oth.arr", {"Z"}, Layout() == 164 ? 131 : 164);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::string strBank = Bank("bank.arr", before);
        const Bytes old = ReadFile(strBank);
        std::vector<std::string> args = {c.args.front(), strBank};
        for (std::size_t i = 1; i < c.args.size(); ++i)
        {
            std::string strArg = c.args[i];
            // Swaps the placeholder for the real path and keeps what follows: "@src:1" becomes the
            // path of src.arr plus ":1". The substr offsets 4 and 6 are the lengths of "@src" and
            // "@other".
            if (strArg.rfind("@src", 0) == 0)
                strArg = strSource + strArg.substr(4);
            if (strArg.rfind("@other", 0) == 0)
                strArg = strOther + strArg.substr(6);
            args.push_back(strArg);
        }
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        // Searches both streams joined, as reports and refusals need not use the same one. An
        // empty strMessage is found at position 0, so those cases pass this check without saying
        // anything about the output.
        EXPECT_NE((result.strOut + result.strErr).find(c.strMessage), std::string::npos)
            << result.strOut << result.strErr;
        const Bytes now = ReadFile(strBank);
        // Refusals, the move in place and the dry run must leave the file identical to the last
        // byte. "delete all" goes on past this point and must end as a bank of 32 bytes with no
        // records.
        if (c.nStatus != 0 || c.names == before)
        {
            EXPECT_EQ(now, old);
            continue;
        }
        EXPECT_EQ(NamesOf(now), c.names);
        EXPECT_EQ(now.size(), 32 + c.names.size() * static_cast<std::size_t>(Size()));
        // The first half of the header has to stay the same even where the number of records
        // changed.
        EXPECT_EQ(Slice(now, 0, 16), Slice(old, 0, 16));
    }
}

// move, insert and delete print a line for each record that left, moved or came in, by its
// index, as the edits print what they changed; --quiet prints nothing, a dry run what would be.
TEST_P(CliBuildTest, ReshapesPrintEachRecordTheyShiftedUnlessQuiet)
{
    struct Case
    {
        const char* pszLabel;
        std::vector<std::string> args;  // BANK is put after the subcommand
        std::vector<std::string> lines; // each after "PATH" or "would ... PATH"
    };
    // Moved records are listed by their new index with the old one in brackets, deleted ones by
    // their old index. So deleting 4 and 2 names index 2 twice: once for C, which left, and once
    // for D, which came down from 3.
    const std::vector<Case> cases = {
        {"move",
         {"move", "1", "3"},
         {"moved @:1: \"C\" (was 2)", "moved @:2: \"D\" (was 3)", "moved @:3: \"B\" (was 1)"}},
        {"insert",
         {"insert", "3", "--from", "@src:1"},
         {"inserted @:3: \"Y\"", "moved @:4: \"D\" (was 3)", "moved @:5: \"E\" (was 4)"}},
        {"delete",
         {"delete", "4", "2"},
         {"deleted @:2: \"C\"", "deleted @:4: \"E\"", "moved @:2: \"D\" (was 3)"}},
        {"a dry run",
         {"delete", "0", "--dry-run"},
         {"would delete @:0: \"A\"", "would move @:0: \"B\" (was 1)"}},
    };
    const std::string strSource = Bank("src.arr", {"X", "Y"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        for (const bool bQuiet : {false, true})
        {
            // Written afresh for each round, because the round before has already reshaped the
            // file.
            const std::string strBank = Bank("bank.arr", {"A", "B", "C", "D", "E"});
            std::vector<std::string> args = {c.args.front(), strBank};
            for (std::size_t i = 1; i < c.args.size(); ++i)
                args.push_back(c.args[i].rfind("@src", 0) == 0 ? strSource + c.args[i].substr(4)
                                                               : c.args[i]);
            // The dry run case keeps its arguments in both rounds, so its lines are checked both
            // times. The test tells it by its last argument, so --dry-run has to stay at the end
            // of the list.
            if (bQuiet && c.args.back() != "--dry-run")
                args.push_back("--quiet");
            const CliResult result = RunCli(args);
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            if (bQuiet && c.args.back() != "--dry-run")
            {
                EXPECT_EQ(result.strOut, "");
                continue;
            }
            // Taken by value, since the "@" is replaced in it by the bank's path. Each line is
            // searched for separately with its line break, so the order of the lines is not
            // checked.
            for (std::string strLine : c.lines)
            {
                strLine.replace(strLine.find('@'), 1, strBank);
                EXPECT_NE(result.strOut.find(strLine + "\n"), std::string::npos) << strLine << "\n"
                                                                                 << result.strOut;
            }
            // A record that stays where it was is not named.
            if (c.args.front() != "delete")
            {
                // The move and the insert start at index 1 or later, so record 0 must not appear.
                // Deletes are left out because the dry run removes record 0 itself.
                EXPECT_EQ(result.strOut.find(strBank + ":0:"), std::string::npos) << result.strOut;
            }
        }
    }
}

TEST_P(CliBuildTest, TheLayoutsRecordLimit)
{
    // Layout 164 counts its records in one byte: 255 at most.
    const std::vector<std::string> names(255, "Full");
    const std::string strBank = Bank("full.arr", names);
    const Bytes old = ReadFile(strBank);
    // The bank is both target and source here, so its record 0 must be inserted into the file it
    // was read from.
    const CliResult result = RunCli({"insert", strBank, "0", "--from", strBank + ":0"});
    if (Layout() == 164)
    {
        EXPECT_EQ(result.nStatus, 4) << result.strErr;
        EXPECT_NE(result.strErr.find("at most 255"), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(strBank), old);
    }
    else
    {
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const Bytes now = ReadFile(strBank);
        EXPECT_EQ(CountOf(now), 256);
        // 2560 is 256 times 10, so this header field has to follow the new count as well as the
        // count itself.
        EXPECT_EQ(oracle::LittleS32(now, 20), 2560);
        EXPECT_EQ(now.size(), 32 + 256 * static_cast<std::size_t>(Size()));
    }
    // A new bank past the limit is refused the same way.
    const CliResult made =
        RunCli({"new", m_dir.Path("big.arr"), "--like", strBank, "--records", "300"});
    // --records overrides the 255 of the template. 300 is too many for layout 164 and must succeed
    // for 131.
    EXPECT_EQ(made.nStatus, Layout() == 164 ? 4 : 0) << made.strErr;
}

} // namespace

namespace
{

TEST_P(CliBuildTest, DiffShowsTheValuesThatChanged)
{
    struct Case
    {
        const char* pszLabel;
        // Run on the copy; "@" is the copy's path, "@doc" an apply document of strDocument.
        std::vector<std::vector<std::string>> edits;
        std::string strDocument;
        std::string strLine;
        Json change; // the first of the record's changes in the JSON, or null
        bool bReplaced;
    };
    // Layout 131 keeps ten characters of a name, so "Rock Shuffle" is expected as "Rock Shuff".
    const std::string strName1 = Layout() == 164 ? "Rock Shuffle" : "Rock Shuff";
    // The first three cases change one value of record 1 and expect it as old -> new, programs
    // with their sound names. Copying record 5 over record 1 must give the two names instead of a
    // list of fields; its change is null, which skips the JSON comparison of changes.
    const std::vector<Case> cases = {
        {"tempo",
         {{"set", "@", "1", "--tempo", "101"}},
         "",
         "   1  " + strName1 + ": tempo 93 -> 101\n",
         Json{{"field", "tempo"}, {"from", "93"}, {"to", "101"}},
         false},
        {"a drum map",
         {{"set", "@", "1", "--drum-map", "2=8"}},
         "",
         "   1  " + strName1 + ": drum map 2: 3 -> 8\n",
         Json{{"field", "drum_maps[2]"}, {"from", "3"}, {"to", "8"}},
         false},
        {"a program with its sound names",
         {{"apply", "@", "@doc"}},
         R"({"index":1,"tracks":[{"track":5,"program":{"ref":"B12"}}]})",
         "   1  " + strName1 + ": ACC3 program A75:Choir -> B12:Alto Sax\n",
         Json{{"field", "tracks[5].program"}, {"from", "A75:Choir"}, {"to", "B12:Alto Sax"}},
         false},
        {"a record replaced wholesale",
         {{"copy", "@", "5", "1"}},
         "",
         "   1  " + strName1 + ": replaced: " + strName1 + " -> " +
             (Layout() == 164 ? "Funk Groove" : "Funk Groov") + "\n",
         nullptr,
         true},
    };
    const std::string strDemo =
        std::string(TAVREL_SOURCE_DIR) + "/examples/demo" + std::to_string(Layout()) + ".arr";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::string strCopy = m_dir.Path("copy.arr");
        // Starts each case from the untouched demo bank, so edits do not add up and the diff can
        // show only this case's change.
        ASSERT_TRUE(WriteFile(strCopy, ReadFile(strDemo)));
        const std::string strDoc = m_dir.Path("doc.json");
        std::ofstream(strDoc) << c.strDocument;
        for (std::vector<std::string> args : c.edits)
        {
            // Only an argument that is exactly "@" or "@doc" is replaced. args is a copy, so the
            // case table keeps its placeholders.
            for (std::string& strArg : args)
                strArg = strArg == "@" ? strCopy : strArg == "@doc" ? strDoc : strArg;
            const CliResult edit = RunCli(args);
            ASSERT_EQ(edit.nStatus, 0) << edit.strErr;
        }
        const CliResult text = RunCli({"diff", strDemo, strCopy});
        EXPECT_EQ(text.nStatus, 1) << text.strErr;
        // Compares the whole output, so a diff that reported another record as well would fail.
        // Status 1 above means that differences were found.
        EXPECT_EQ(text.strOut, c.strLine);
        const Json json = ParseJson(RunCli({"diff", "--json", strDemo, strCopy}).strOut);
        ASSERT_EQ(json["records"].size(), 1u);
        EXPECT_EQ(json["records"][0]["replaced"], c.bReplaced);
        if (!c.change.is_null())
        {
            EXPECT_EQ(json["records"][0]["changes"][0], c.change);
        }
    }
}

} // namespace
