// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands for whole collections, run as the real program: streamed output, many banks,
// JSON Lines, the wider searches, dupes, diff moves and symmetry, and the escaping of what the
// output carries.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

using namespace tavrel::test;

namespace
{

using OrderedJson = nlohmann::ordered_json;

// Runs the commands that read several banks and compares what they print with text or JSON worked
// out in the test. Each test writes its banks to the folder m_dir, from the shared sample or
// record by record with BankBuilder, then passes their paths to RunCli and reads the output as it
// stands, through ParseJson or through Lines. Paths are part of most expected output, so they are
// kept in variables and joined into it. Where a test sets a byte of a field, its offset comes from
// MapOf(Layout()), which lets one body serve both layouts.
class CliCollectionTest : public LayoutTest
{
protected:
    // The tests count on the sample's four records by index: Alpha, Café Bar, a run of capitals
    // cut to the name width, and alpha 2. A change to the sample changes expected output in
    // several of them.
    std::string Sample(const std::string& strName)
    {
        return SampleBank(Layout()).WriteTo(m_dir, strName);
    }
};

} // namespace

TEST_P(CliCollectionTest, StreamedJsonIsTheWholeDocumentAsOneDumpWritesIt)
{
    const std::string strA = Sample("a.arr");
    BankBuilder changed = SampleBank(Layout());
    // b.arr differs from a.arr in record 1's tempo and in a fifth record, so the diff below has
    // both a changed and an added record to write.
    changed.RecordByte(1, MapOf(Layout()).nTempoAt, 9).AddRecord("Extra");
    const std::string strB = changed.WriteTo(m_dir, "b.arr");
    BankBuilder empty(Layout());
    const std::string strEmpty = empty.WriteTo(m_dir, "empty.arr");
    // Output written piece by piece can go wrong at its commas and brackets, so the runs put an
    // empty bank between full ones and alone, search for a name that is not there, and diff a bank
    // with itself.
    const std::vector<std::vector<std::string>> runs = {
        {"list", "--json", strA, strEmpty, strB},
        {"list", "--json", strEmpty},
        {"find", "--json", "-i", "al", strA, strB},
        {"find", "--json", "Zed", strA},
        {"uses", "--json", "A12", strA, strB},
        {"export", "--json", strA, strB},
        {"export", "--json", strEmpty},
        {"diff", "--json", strA, strB},
        {"diff", "--json", strA, strA},
        {"show", "--json", strA, "0"},
    };
    for (const std::vector<std::string>& args : runs)
    {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        const CliResult result = RunCli(args);
        // Status 1 is a normal answer here, for a diff that found differences or a search without
        // a hit. Only higher ones are errors.
        ASSERT_LE(result.nStatus, 1) << result.strErr;
        // The text written record by record is byte for byte the indented dump of the parsed
        // whole (the names here are plain, so both write them alike).
        const OrderedJson whole = OrderedJson::parse(result.strOut, nullptr, false);
        // The parser is told not to throw, so text that is not valid JSON comes back as a
        // discarded value and is caught here.
        ASSERT_FALSE(whole.is_discarded()) << result.strOut;
        // Needs the ordered JSON type: the plain one sorts keys by name, and the dump would then
        // not match the order in which the tool wrote them.
        EXPECT_EQ(result.strOut, whole.dump(2) + "\n");
    }

    // JSON Lines: the same objects, one a line.
    const Json exported = ParseJson(RunCli({"export", "--json", strA, strB}).strOut);
    const std::vector<std::string> lines = Lines(RunCli({"export", "--jsonl", strA, strB}).strOut);
    ASSERT_EQ(lines.size(), exported.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(ParseJson(lines[i]), exported[i]);
    // a.arr fills objects 0 to 3, so object 4 is the first of b.arr and its index starts again at
    // 0.
    EXPECT_EQ(exported[4]["file"], strB);
    EXPECT_EQ(exported[4]["index"], 0);

    const Json listed = ParseJson(RunCli({"list", "--json", strA, strB}).strOut);
    const std::vector<std::string> listLines =
        Lines(RunCli({"list", "--jsonl", strA, strB}).strOut);
    // list --json nests the records under their bank, while --jsonl repeats the file in each line.
    // The nested form is flattened here to the same objects in the same order.
    std::vector<Json> flattened;
    for (const Json& bank : listed)
        for (const Json& record : bank["records"])
            flattened.push_back(
                Json{{"file", bank["file"]}, {"index", record["index"]}, {"name", record["name"]}});
    ASSERT_EQ(listLines.size(), flattened.size());
    for (std::size_t i = 0; i < listLines.size(); ++i)
        EXPECT_EQ(ParseJson(listLines[i]), flattened[i]);
    // The two formats exclude each other, and asking for both is a usage error.
    EXPECT_EQ(RunCli({"list", "--json", "--jsonl", strA}).nStatus, 2);
}

TEST_P(CliCollectionTest, ExportCsvOfManyBanksOfBothLayoutsIsOneTable)
{
    const std::string strA = Sample("a.arr");
    const std::string strOther =
        SampleBank(Layout() == 164 ? 131 : 164).WriteTo(m_dir, "other.arr");
    const CliResult csv = RunCli({"export", "--csv", strA, strOther});
    ASSERT_EQ(csv.nStatus, 0) << csv.strErr;
    const std::vector<std::string> lines = Lines(csv.strOut);
    // One header line and four records from each bank; a second header for the second bank would
    // make ten.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].substr(0, 11), "file,index,");
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(
            lines[i].rfind((i <= 4 ? strA : strOther) + "," + std::to_string((i - 1) % 4) + ",", 0),
            0u);
        // As many fields as the header, whichever layout.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','),
                  std::count(lines[0].begin(), lines[0].end(), ','));
    }
    // A bank that cannot be read is reported; the others are still exported.
    const CliResult partly = RunCli({"export", "--csv", m_dir.Path("missing.arr"), strA});
    // The failure must still show in the status although the header and the four records of the
    // readable bank were written.
    EXPECT_EQ(partly.nStatus, 3);
    EXPECT_EQ(Lines(partly.strOut).size(), 5u);
}

TEST_P(CliCollectionTest, FindMatchesAnywhereOrByPattern)
{
    const std::string strA = Sample("a.arr");
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strOut;
    };
    // Matching is by exact case unless -i is given, so "BAR" finds nothing and ends with status 1.
    // With -i the capital É must also match the é in Café, not just the ASCII letters. Record 2's
    // expected name is cut to the layout's width. --regex and --contains together are a usage
    // error.
    const std::vector<Case> cases = {
        {{"find", "--contains", "pha", strA}, 0, strA + ":0:Alpha\n" + strA + ":3:alpha 2\n"},
        {{"find", "--contains", "BAR", strA}, 1, ""},
        {{"find", "--contains", "-i", "\u00c9 BAR", strA}, 0, strA + ":1:Caf\u00e9 Bar\n"},
        {{"find", "--regex", "^a.*2$", strA}, 0, strA + ":3:alpha 2\n"},
        {{"find", "--regex", "-i", "^A", strA},
         0,
         strA + ":0:Alpha\n" + strA + ":2:" +
             std::string("ABCDEFGHIJKLMNOP")
                 .substr(0, static_cast<std::size_t>(MapOf(Layout()).nNameWidth)) +
             "\n" + strA + ":3:alpha 2\n"},
        {{"find", "--regex", "-i", "caf\u00c9", strA}, 0, strA + ":1:Caf\u00e9 Bar\n"},
        {{"find", "--regex", "\\d", strA}, 0, strA + ":3:alpha 2\n"},
        {{"find", "--regex", "--contains", "a", strA}, 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1] + " " + c.args[c.args.size() - 2]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_EQ(result.strOut, c.strOut);
    }
}

TEST_P(CliCollectionTest, UsesTakesAnyCaseAndSoundNames)
{
    const std::string strA = Sample("a.arr");
    const std::string strDef = m_dir.Path("kbd.def");
    // The file holds two lines, NAME and 1,0=My Grand. The second is what makes C11 appear as "My
    // Grand" in the case that passes --definitions.
    ASSERT_TRUE(WriteFile(strDef, Bytes{'N', 'A', 'M', 'E', '\n', '1', ',', '0', '=', 'M', 'y', ' ',
                                        'G', 'r', 'a', 'n', 'd', '\n'}));
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strOut;
    };
    const bool b164 = Layout() == 164;
    // A reference matches in any case, but a sound name needs -i for that: "britepiano" alone
    // finds nothing. Searches by name add the reference and the name to each line. Giving
    // --definitions with a reference instead of --name is refused with status 2.
    const std::vector<Case> cases = {
        {{"uses", "a12", strA},
         0,
         strA + ":0:Alpha: head\n" + strA + ":1:Caf\u00e9 Bar: track 1 (PERC)\n"},
        {{"uses", "DR2", strA}, 0, strA + ":0:Alpha: track 0 (DRUM)\n"},
        {{"uses", "--name", "BritePiano", strA},
         0,
         strA + ":0:Alpha: head A12:BritePiano\n" + strA +
             ":1:Caf\u00e9 Bar: track 1 (PERC) A12:BritePiano\n"},
        {{"uses", "--name", "britepiano", strA}, 1, ""},
        {{"uses", "-i", "--name", "britepiano", strA},
         0,
         strA + ":0:Alpha: head A12:BritePiano\n" + strA +
             ":1:Caf\u00e9 Bar: track 1 (PERC) A12:BritePiano\n"},
        // Layout 164 has no built-in name for C11; the definition file names it in both.
        {{"uses", "--name", "MIDI Piano", strA},
         b164 ? 1 : 0,
         b164 ? "" : strA + ":0:Alpha: track 2 (BASS) C11:MIDI Piano\n"},
        {{"uses", "--name", "Grand", "--definitions", strDef, strA},
         0,
         strA + ":0:Alpha: track 2 (BASS) C11:My Grand\n"},
        {{"uses", "--definitions", strDef, "A12", strA}, 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_EQ(result.strOut, c.strOut);
    }
}

TEST_P(CliCollectionTest, DupesGroupsIdenticalRecordsAndEqualNames)
{
    const LayoutMap& map = MapOf(Layout());
    const std::string strA = Sample("a.arr");
    BankBuilder other(Layout());
    // Zulu appears twice within this bank, "alpha 2" is the same as a.arr's record 3, and Alpha
    // shares only its name with a.arr's record 0 once its tempo is changed.
    other.AddRecord("Zulu").AddRecord("Alpha").AddRecord("Zulu").AddRecord("alpha 2");
    other.RecordByte(1, map.nTempoAt, 50); // "Alpha" with other contents than a.arr's
    const std::string strB = other.WriteTo(m_dir, "b.arr");

    const CliResult json = RunCli({"dupes", "--json", strA, strB});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    // Groups are expected in the order of their first member, so a.arr's record 3 comes before the
    // Zulus of b.arr. Zulu and "alpha 2" are absent from same_name because their equally named
    // records are identical.
    const Json expected{
        {"identical",
         {{{{"file", strA}, {"index", 3}, {"name", "alpha 2"}},
           {{"file", strB}, {"index", 3}, {"name", "alpha 2"}}},
          {{{"file", strB}, {"index", 0}, {"name", "Zulu"}},
           {{"file", strB}, {"index", 2}, {"name", "Zulu"}}}}},
        {"same_name",
         {{{"name", "Alpha"},
           {"records", {{{"file", strA}, {"index", 0}}, {{"file", strB}, {"index", 1}}}}}}}};
    EXPECT_EQ(ParseJson(json.strOut), expected);

    const CliResult text = RunCli({"dupes", strA, strB});
    EXPECT_EQ(text.strOut, "identical: " + strA + ":3 " + strB +
                               ":3 \"alpha 2\"\n"
                               "identical: " +
                               strB + ":0 " + strB +
                               ":2 \"Zulu\"\n"
                               "same name \"Alpha\", different contents: " +
                               strA + ":0 " + strB + ":1\n");
    // The sample has no duplicates of either kind, which gives status 1, as a search without a hit
    // does.
    EXPECT_EQ(RunCli({"dupes", strA}).nStatus, 1);
}

TEST_P(CliCollectionTest, DiffShowsASwapAsTwoMoves)
{
    const LayoutMap& map = MapOf(Layout());
    BankBuilder before(Layout());
    for (const char* pszName : {"Zero", "One", "Two", "Three", "Four"})
        before.AddRecord(pszName);
    // Gives One and Three contents of their own. The second bank sets the same values at the
    // swapped places, so each record can be found again whole.
    before.RecordByte(1, map.nTempoAt, 11).RecordByte(3, map.nTempoAt, 33);
    const std::string strA = before.WriteTo(m_dir, "a.arr");
    BankBuilder after(Layout());
    for (const char* pszName : {"Zero", "Three", "Two", "One", "Four"})
        after.AddRecord(pszName);
    after.RecordByte(1, map.nTempoAt, 33).RecordByte(3, map.nTempoAt, 11);
    // Record 4 changes without moving, to show that moves and plain changes can stand side by
    // side. Byte 44 is printed as tempo 74, the untouched one as 30.
    after.RecordByte(4, map.nTempoAt, 44);
    const std::string strB = after.WriteTo(m_dir, "b.arr");

    const CliResult text = RunCli({"diff", strA, strB});
    EXPECT_EQ(text.nStatus, 1);
    EXPECT_EQ(text.strOut,
              "   1  One: moved, 1 -> 3\n   3  Three: moved, 3 -> 1\n   4  Four: tempo 30 -> 74\n");
    // Swapping the two banks swaps the names and the tempo values, while the pairs of indices stay
    // 1 -> 3 and 3 -> 1.
    const CliResult back = RunCli({"diff", strB, strA});
    EXPECT_EQ(back.strOut,
              "   1  Three: moved, 1 -> 3\n   3  One: moved, 3 -> 1\n   4  Four: tempo 74 -> 30\n");

    const Json json = ParseJson(RunCli({"diff", "--json", strA, strB}).strOut);
    ASSERT_EQ(json["records"].size(), 3u);
    EXPECT_EQ(json["records"][0]["moved_to"], 3);
    // Even for a move, fields still compares what stands at index 1 in both banks, and those two
    // records differ in name and tempo. The parentheses keep the macro from splitting the braces
    // at the comma.
    EXPECT_EQ(json["records"][0]["fields"], (Json{"name", "tempo"}));
    EXPECT_EQ(json["records"][2]["moved_to"], nullptr);

    // A record that only the second bank has, copied from a record that changed in place, is
    // where that record went.
    BankBuilder grown(Layout());
    for (const char* pszName : {"Zero", "New", "Two", "Three", "Four", "One"})
        grown.AddRecord(pszName);
    // One now stands at index 5 with its old tempo byte 11, so it equals the first bank's record
    // 1. Index 1 holds New, which the output does not mention: record 1 is reported by where it
    // went.
    grown.RecordByte(3, map.nTempoAt, 33).RecordByte(5, map.nTempoAt, 11);
    const CliResult moved = RunCli({"diff", strA, grown.WriteTo(m_dir, "c.arr")});
    EXPECT_EQ(moved.strOut,
              "   1  One: moved, 1 -> 5\n   5  One: only in " + m_dir.Path("c.arr") + "\n");
}

TEST_P(CliCollectionTest, DiffNamesTheSameFieldsInBothOrders)
{
    const LayoutMap& map = MapOf(Layout());
    struct Case
    {
        std::string strLabel;
        std::vector<std::pair<int, unsigned char>> changes; // offset in record 0, new value
        std::string strFields;
    };
    // "Slow" takes bytes 0 to 3, so setting 4 and 5 makes "Slow 2" and a zero at 3 leaves "Slo".
    // Byte 6 lies behind the end of the text and counts as other bytes, not as the name. At one
    // flag offset, 0x04 is reported as the flag and 0x01 as other bytes.
    const std::vector<Case> cases = {
        {"longer name", {{4, ' '}, {5, '2'}}, "name"},
        {"shorter name", {{3, 0}}, "name"},
        {"byte after the name", {{6, 'x'}}, "other bytes"},
        {"tempo", {{map.nTempoAt, 99}}, "tempo"},
        {"kick", {{map.nKickAt, 2}}, "kick"},
        {"head", {{map.nHeadAt, 5}}, "head"},
        {"uninterpreted byte", {{map.nUninterpretedAt, 0x55}}, "other bytes"},
        {"track flag", {{map.nTracksAt + 6, 0x04}}, "tracks[0].flag"},
        {"other flag bit", {{map.nTracksAt + 6, 0x01}}, "other bytes"},
        {"name and tempo", {{1, 'X'}, {map.nTempoAt, 1}}, "name, tempo"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        // Both banks start out with the same record, so the listed bytes are the whole difference
        // between them.
        BankBuilder a(Layout());
        a.AddRecord("Slow");
        BankBuilder b(Layout());
        b.AddRecord("Slow");
        for (const auto& [nAt, nValue] : c.changes)
            b.RecordByte(0, nAt, nValue);
        const std::string strA = a.WriteTo(m_dir, "a.arr");
        const std::string strB = b.WriteTo(m_dir, "b.arr");
        const CliResult forward = RunCli({"diff", "--json", strA, strB});
        const CliResult backward = RunCli({"diff", "--json", strB, strA});
        ASSERT_EQ(forward.nStatus, 1) << forward.strErr;
        const Json fields = ParseJson(forward.strOut)["records"][0]["fields"];
        EXPECT_EQ(fields, ParseJson(backward.strOut)["records"][0]["fields"]);
        std::string strFields;
        // Joins the fields in the order given, so the comparison below checks their order too.
        for (const Json& field : fields)
            strFields += (strFields.empty() ? "" : ", ") + field.get<std::string>();
        EXPECT_EQ(strFields, c.strFields);
    }
}

TEST_P(CliCollectionTest, OutputEncodersKeepControlsAndFormulasOut)
{
    // A folder whose name holds an escape sequence, a C1 control and a semicolon.
    const std::string strFolder = m_dir.Path("d\x1b[2J\xc2\x9b;");
    // The folder has to exist under its raw name, control bytes included, since the tool must open
    // the real path and show an escaped one. In the shown form the bytes become \x1B, \xC2 and
    // \x9B, and the semicolon stays.
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    const std::string strShown = m_dir.Path("d\\x1B[2J\\xC2\\x9B;");
    BankBuilder bank(Layout());
    // The names hold a semicolon before a formula, a tab, control characters, a leading minus and
    // a quote, one concern for each record. The z after \x85 is no hex digit, so the escape ends
    // before it.
    bank.AddRecord("x;=1+2")
        .AddRecord("a\tb")
        .AddRecord("\x7f\x85z")
        .AddRecord("-3")
        .AddRecord("p\"q");
    const std::string strPath = strFolder + "/b.arr";
    ASSERT_TRUE(WriteFile(strPath, bank.Build()));

    const CliResult list = RunCli({"list", strPath});
    EXPECT_EQ(list.strOut.rfind(strShown + "/b.arr: layout", 0), 0u) << list.strOut;
    EXPECT_EQ(list.strOut.find('\x1b'), std::string::npos);
    const CliResult find = RunCli({"find", "x", strPath});
    // The name is printed without an apostrophe here; only the CSV export adds one.
    EXPECT_EQ(find.strOut, strShown + "/b.arr:0:x;=1+2\n");
    const CliResult missing = RunCli({"list", strFolder + "/none.arr"});
    EXPECT_EQ(missing.strErr, "tavrel-cli: " + strShown + "/none.arr: No such file or directory\n");

    // JSON writes U+007F to U+009F escaped; the path comes through exactly.
    const CliResult json = RunCli({"list", "--json", strPath});
    EXPECT_NE(json.strOut.find("\"\\u007f\\u0085z\""), std::string::npos) << json.strOut;
    // The bytes C2 85 would be U+0085 written out in UTF-8, so their absence shows that the
    // escaped form replaced it. Parsing the JSON below still gives the original name back.
    EXPECT_EQ(json.strOut.find("\xc2\x85"), std::string::npos);
    EXPECT_EQ(ParseJson(json.strOut)[0]["file"], strPath);
    EXPECT_EQ(ParseJson(json.strOut)[0]["records"][2]["name"], "\u007f\u0085z");

    const std::vector<std::string> lines = Lines(RunCli({"export", "--csv", strPath}).strOut);
    ASSERT_EQ(lines.size(), 6u);
    // CSV is data: controls stay as they are, and the semicolon has the path quoted.
    const std::string strFile = "\"" + strPath + "\"";
    // The formula after the semicolon gets its apostrophe too.
    const std::vector<std::string> names = {"\"x;'=1+2\"", "\"a\tb\"", "\x7f\xc2\x85z", "'-3",
                                            "\"p\"\"q\""};
    // lines[0] is the header, so record i is on line i + 1. The expected starts show a name with a
    // tab being quoted, a quote being doubled, and -3 getting an apostrophe without quotes.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(lines[i + 1].rfind(strFile + "," + std::to_string(i) + "," + names[i] + ",", 0),
                  0u)
            << lines[i + 1];
}

TEST_P(CliCollectionTest, CsvOfEitherSeparatorReadsBackAndStartsNoFormula)
{
    // Formulas at the start and after each separator, inside quotes too.
    const std::vector<std::string> names = {"x;=1+2", "a,-b", "=SUM(A1)", "@cmd", "p;q,+r",
                                            "t\tx",   ";=;+", "\"=q",     "ok",   "a,,@"};
    // An apostrophe goes in at the start of a cell and after each comma or semicolon, whichever
    // separator is in use: ";=;+" becomes ";'=;'+". A tab inside a name changes nothing, and a
    // name that begins with a quote is left as it is.
    const std::vector<std::string> guarded = {"x;'=1+2", "a,'-b",  "'=SUM(A1)", "'@cmd", "p;q,'+r",
                                              "t\tx",    ";'=;'+", "\"=q",      "ok",    "a,,'@"};
    BankBuilder bank(Layout());
    for (const std::string& strName : names)
        bank.AddRecord(strName);
    const std::string strPath = bank.WriteTo(m_dir, "f;=x.arr");

    // Python's csv module reads the output with each delimiter; it gets tavrel-cli and its
    // arguments, and prints the rows, and the line split at each separator as it is, as JSON.
    const std::string strScript =
        "import csv, io, json, subprocess, sys\n"
        "text = subprocess.run(sys.argv[1:], capture_output=True, check=True).stdout"
        ".decode('utf-8')\n"
        "print(json.dumps({d: {'rows': list(csv.reader(io.StringIO(text, newline=''), "
        "delimiter=d)), 'pieces': [p for line in text.split('\\n') for p in line.split(d)]} "
        "for d in ',;'}))\n";
    // Writes the table once with each separator. Both outputs are then read with both delimiters,
    // as a reader may guess the wrong one.
    for (const std::string strSeparator : {",", ";"})
    {
        SCOPED_TRACE(strSeparator);
        CliRunOptions python;
        // The tool's own command line reaches the script as sys.argv[1:]. With check=True a
        // failing export makes Python fail as well, so the status asserted below covers both
        // programs.
        python.wrapper = {"python3", "-c", strScript};
        const CliResult read =
            RunCli({"export", "--csv", "--separator", strSeparator, strPath}, python);
        ASSERT_EQ(read.nStatus, 0) << read.strErr;
        const Json readings = ParseJson(read.strOut);
        ASSERT_TRUE(readings.is_object()) << read.strOut;
        // First the reading with the delimiter the file was written with, where the guarded values
        // must come back whole.
        const Json& rows = readings[strSeparator]["rows"];
        ASSERT_EQ(rows.size(), names.size() + 1);
        EXPECT_EQ(rows[0][0], "file");
        EXPECT_EQ(rows[0][2], "name");
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE(names[i]);
            const Json& row = rows[i + 1];
            // A name with separators in it has to stay one cell, so each row is as long as the
            // header row.
            EXPECT_EQ(row.size(), rows[0].size());
            // The path is guarded as names are.
            EXPECT_EQ(row[0], m_dir.Path("f;'=x.arr"));
            EXPECT_EQ(row[1], std::to_string(i));
            EXPECT_EQ(row[2], guarded[i]);
        }
        // Read with either delimiter, or split at it inside quotes, no cell starts a formula.
        for (const char* pszDelimiter : {",", ";"})
            for (const char* pszKind : {"rows", "pieces"})
            {
                // rows holds lists of cells and pieces holds plain strings, so both are flattened
                // into one list for the same check.
                Json cells = Json::array();
                for (const Json& cell : readings[pszDelimiter][pszKind])
                    if (cell.is_array())
                        cells.insert(cells.end(), cell.begin(), cell.end());
                    else
                        cells.push_back(cell);
                for (const Json& cell : cells)
                {
                    const std::string strCell = cell.get<std::string>();
                    // The empty test comes first because an empty cell has no first character to
                    // look up. Tab and carriage return are in the set beside the four formula
                    // signs.
                    EXPECT_TRUE(strCell.empty() ||
                                std::string("=+-@\t\r").find(strCell[0]) == std::string::npos)
                        << pszDelimiter << " " << pszKind << ": " << strCell;
                }
            }
    }
}

// TEST_P only defines the test bodies; this line supplies the layouts they run with and names each
// run by its layout.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CliCollectionTest, kBothLayouts, LayoutName);
