// SPDX-License-Identifier: GPL-3.0-or-later
// info, list, find, show, uses, diff and export, run as the real program.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using namespace tavrel::test;

namespace
{

// Collects only the member names, so a test can compare them with an exact set: a key that is
// missing and a key that was added both make the sets differ, whatever the order or the values.
std::set<std::string> KeysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// Builds the ref/name pair that show prints for a sound. A null pointer becomes JSON null, which
// is how an unset reference appears; both arms are spelled as Json so that the conditional has one
// type.
Json Ref(const char* pszRef, const char* pszName)
{
    return Json{{"ref", pszRef ? Json(pszRef) : Json(nullptr)},
                {"name", pszName ? Json(pszName) : Json(nullptr)}};
}

// What show --json gives for record 0 of SampleBank.
Json ExpectedRecord0(int nLayout)
{
    // Any value other than 164 takes the expectations of layout 131.
    const bool b164 = nLayout == 164;
    // The length of this list sets how many tracks are expected: nine for layout 164 and eight for
    // 131. Names shorter than four letters keep their padding, as in "SUB ", because show --json
    // does not trim them.
    const std::vector<std::string> names =
        b164 ? std::vector<std::string>{"DRUM", "PERC", "BASS", "ACC1", "ACC2",
                                        "ACC3", "KBD1", "SUB ", "LOW "}
             : std::vector<std::string>{"DRUM", "PERC", "BASS", "ACC1",
                                        "ACC2", "ACC3", "KBD1", "KBD2-LAYER"};
    Json tracks = Json::array();
    for (std::size_t t = 0; t < names.size(); ++t)
    {
        // Start from a track that plays A11 with everything else zero; only tracks 0 and 2 depart
        // from that below.
        Json track{{"track", t},       {"name", names[t]}, {"program", Ref("A11", "A11:Piano")},
                   {"byte2", 0},       {"byte3", 0},       {"pair", {{"c", 0}, {"d", 0}}},
                   {"signed_byte", 0}, {"flag", 0}};
        // Layout 164 has no built-in name for this sound, so the reference itself stands in as the
        // name. Layout 131 has one, and it carries the reference as a prefix.
        if (t == 0)
            track["program"] = b164 ? Ref("Dr2", "Dr2") : Ref("Dr2", "Dr2:Power Kit");
        if (t == 2)
        {
            track["program"] = b164 ? Ref("C11", "C11") : Ref("C11", "C11:MIDI Piano");
            // Non-zero values that differ from each other, so that two fields read from each
            // other's place would show up in the comparison.
            track["byte2"] = 77;
            track["byte3"] = 9;
            // The two layouts keep the C value in opposite nibbles of 0x3A.
            track["pair"] = b164 ? Json{{"c", 10}, {"d", 3}} : Json{{"c", 3}, {"d", 10}};
            track["signed_byte"] = -16;
            track["flag"] = 1;
        }
        tracks.push_back(track);
    }
    // The file and index members are left out because they depend on the caller, which must add
    // both before comparing. The head name ends in a space in JSON, while the text form of show
    // drops it.
    return Json{{"name", "Alpha"},     {"head", Ref("A12", "A12:BritePiano ")},
                {"one_based_byte", 5}, {"raw_byte", 200},
                {"tempo", 120},        {"drum_maps", {1, 2, 3, 8}},
                {"kick", 4},           {"snare", 2},
                {"tracks", tracks}};
}

// Runs each of its tests once per layout, taken from the test parameter. Expected values that
// depend on the layout are worked out from Layout() inside the tests.
class CliInspectTest : public LayoutTest
{
protected:
    // Writes the same four records whatever the name, and returns the path. Two calls with
    // different names therefore give two banks that diff must call equal.
    std::string Sample(const std::string& strName = "bank.arr")
    {
        return SampleBank(Layout()).WriteTo(m_dir, strName);
    }
    // Gives a name that fills the name field exactly, the case where no padding is left to mark
    // its end. With the 10 characters of layout 131 it is "ABCDEFGHIJ". The source string has 16
    // letters, so a wider field would not be filled.
    std::string FullName() const
    {
        return std::string("ABCDEFGHIJKLMNOP")
            .substr(0, static_cast<std::size_t>(MapOf(Layout()).nNameWidth));
    }
};

} // namespace

// Passes all the files to a single info run, so the test also checks that results come back in
// argument order and that a rejected file does not stop the ones after it. Each case fixes its own
// layout, hence no test parameter.
TEST(CliInfoTest, DescribesEveryKindOfFile)
{
    TempDir dir;
    struct Case
    {
        std::string strName;
        Bytes bytes;
        Json expected;
    };
    // A file without a usable KORG header still gets every key, with null for what could not be
    // read, so a reader of the JSON need not test whether a key exists.
    const Json kNotKorg{{"korg", false},        {"model_code", nullptr}, {"layout", nullptr},
                        {"file_type", nullptr}, {"sub_type", nullptr},   {"bank", nullptr}};
    // "korg" is true only when both the model and the file type are accepted. Model '5' has no
    // layout, so that is null; type 2 with model 'I' still reports layout 164 yet is refused. The
    // lower-case "korg" case shows that the signature is case-sensitive, and the 7-byte case has
    // the right signature but ends too soon.
    const std::vector<Case> cases = {
        {"b164.arr",
         BankBuilder(164).AddRecord("A").AddRecord("B").Build(),
         {{"korg", true},
          {"model_code", "I"},
          {"layout", 164},
          {"file_type", 3},
          {"sub_type", 0},
          {"bank", {{"count", 2}, {"data_offset", 32}}}}},
        {"b131.arr",
         BankBuilder(131).ModelCode('H').AddRecord("A").Build(),
         {{"korg", true},
          {"model_code", "H"},
          {"layout", 131},
          {"file_type", 3},
          {"sub_type", 0},
          {"bank", {{"count", 1}, {"data_offset", 32}}}}},
        {"type4.bin",
         KorgHeader('M', 4, 7),
         {{"korg", true},
          {"model_code", "M"},
          {"layout", 164},
          {"file_type", 4},
          {"sub_type", 7},
          {"bank", nullptr}}},
        {"model5.arr",
         KorgHeader('5', 3),
         {{"korg", false},
          {"model_code", "5"},
          {"layout", nullptr},
          {"file_type", 3},
          {"sub_type", 0},
          {"bank", nullptr}}},
        {"type2.bin",
         KorgHeader('I', 2),
         {{"korg", false},
          {"model_code", "I"},
          {"layout", 164},
          {"file_type", 2},
          {"sub_type", 0},
          {"bank", nullptr}}},
        {"lower.arr", KorgHeader('I', 3, 0, "korg"), kNotKorg},
        {"short.arr", Bytes{'K', 'O', 'R', 'G', 'I', 0, 3}, kNotKorg},
        {"notes.txt",
         Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ',', ' ', 'h', 'e', 'l', 'l',
               'o'},
         kNotKorg},
    };
    std::vector<std::string> args{"info", "--json"};
    for (const Case& c : cases)
    {
        // Stop here if a file cannot be written: info would otherwise report it as missing, and
        // the failure would point at the wrong thing.
        ASSERT_TRUE(WriteFile(dir.Path(c.strName), c.bytes));
        args.push_back(dir.Path(c.strName));
    }

    const CliResult json = RunCli(args);
    EXPECT_EQ(json.nStatus, 0) << json.strErr;
    const Json list = ParseJson(json.strOut);
    ASSERT_TRUE(list.is_array()) << json.strOut;
    // The loop below indexes the list by case number, so the sizes must agree first.
    ASSERT_EQ(list.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].strName);
        Json expected = cases[i].expected;
        // The path is known only once the temporary folder exists, so it is added here and not in
        // the table.
        expected["file"] = dir.Path(cases[i].strName);
        // Checked apart from the values, so that a missing or added key is reported as such before
        // the full comparison.
        EXPECT_EQ(KeysOf(list[i]), (std::set<std::string>{"file", "korg", "model_code", "layout",
                                                          "file_type", "sub_type", "bank"}));
        EXPECT_EQ(list[i], expected);
    }

    // Removes "--json", which sits just after "info", and so repeats the run on the same files in
    // text form.
    args.erase(args.begin() + 1);
    const CliResult text = RunCli(args);
    // A file that is not accepted is still an answer for info, not an error, so the status stays
    // 0.
    EXPECT_EQ(text.nStatus, 0);
    // Each entry starts at the bare file name, because the output puts the temporary folder's path
    // before it.
    for (const char* pszLine :
         {"b164.arr: KORG arrangement bank, model code 'I' (layout 164), file type 3, sub-type 0: "
          "2 records from offset 32",
          "type4.bin: KORG file, model code 'M' (layout 164), file type 4, sub-type 7",
          "model5.arr: not accepted: KORG file of an unknown keyboard model (model code '5')",
          "short.arr: not accepted: not a KORG file: it is 7 bytes long",
          "notes.txt: not accepted: not a KORG file: it does not begin with \"KORG\""})
        EXPECT_NE(text.strOut.find(pszLine), std::string::npos) << pszLine << "\n" << text.strOut;
}

// Mixes four arguments: a missing file, a good bank, a folder without images and a truncated bank.
// Only the good and the truncated bank produce entries in the list, in that order, while the other
// two appear on standard error alone.
TEST(CliInfoTest, FilesThatCannotBeReadAreReportedAndTheRestDescribed)
{
    TempDir dir;
    const std::string strBank = BankBuilder(164).AddRecord("A").WriteTo(dir, "b.arr");
    // An accepted bank too short for its bank header is described, and reported.
    const std::string strShort = dir.Path("short.arr");
    // The last argument cuts the file down: its header is still accepted, but it ends at 20 bytes,
    // before the bank header is complete.
    ASSERT_TRUE(WriteFile(strShort, KorgHeader('I', 3, 0, "KORG", 4)));
    const CliResult result =
        RunCli({"info", "--json", dir.Path("missing.arr"), strBank, dir.Root(), strShort});
    // One failing argument is enough for status 3, even though the other files were described.
    EXPECT_EQ(result.nStatus, 3);
    const Json list = ParseJson(result.strOut);
    ASSERT_EQ(list.size(), 2u);
    // The truncated bank passes the header check, so korg is true, but its record count cannot be
    // read and bank is null.
    EXPECT_EQ(list[1]["korg"], true);
    EXPECT_EQ(list[1]["bank"], nullptr);
    EXPECT_NE(result.strErr.find(strShort + ": not an arrangement bank: it is 20 bytes long"),
              std::string::npos);
    EXPECT_NE(result.strErr.find("tavrel-cli: " + dir.Path("missing.arr") +
                                 ": No such file or directory"),
              std::string::npos)
        << result.strErr;
    // A folder stands for the disk images in it, as for list.
    EXPECT_NE(result.strErr.find("tavrel-cli: " + dir.Root() +
                                 ": the folder holds no disk images (.img, .ima)"),
              std::string::npos)
        << result.strErr;
}

TEST_P(CliInspectTest, ListGivesEveryRecordInBothForms)
{
    // More than the 64 cells the editor shows.
    BankBuilder big(Layout());
    // The names run from R0 to R69, so the last record can be checked by both its index and its
    // name.
    for (int i = 0; i < 70; ++i)
        big.AddRecord("R" + std::to_string(i));
    const std::string strBig = big.WriteTo(m_dir, "big.arr");
    const std::string strSample = Sample();

    const CliResult json = RunCli({"list", "--json", strSample, strBig});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    const Json list = ParseJson(json.strOut);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(KeysOf(list[0]), (std::set<std::string>{"file", "layout", "count", "records"}));
    EXPECT_EQ(list[0]["file"], strSample);
    EXPECT_EQ(list[0]["layout"], Layout());
    EXPECT_EQ(list[0]["count"], 4);
    // Record 2 has a name of full width and record 1 a letter outside ASCII, so this covers both a
    // name without padding and the conversion to UTF-8.
    EXPECT_EQ(list[0]["records"], (Json{{{"index", 0}, {"name", "Alpha"}},
                                        {{"index", 1}, {"name", "Caf\u00e9 Bar"}},
                                        {{"index", 2}, {"name", FullName()}},
                                        {{"index", 3}, {"name", "alpha 2"}}}));
    EXPECT_EQ(list[1]["count"], 70);
    ASSERT_EQ(list[1]["records"].size(), 70u);
    EXPECT_EQ(list[1]["records"][69], (Json{{"index", 69}, {"name", "R69"}}));

    const CliResult text = RunCli({"list", strSample});
    EXPECT_EQ(text.nStatus, 0);
    // Compares the whole output, so an extra line or a change in the column spacing fails as well.
    EXPECT_EQ(text.strOut, strSample + ": layout " + std::to_string(Layout()) +
                               ", 4 records\n   0  Alpha\n   1  Caf\u00e9 Bar\n   2  " +
                               FullName() + "\n   3  alpha 2\n");
}

TEST_P(CliInspectTest, ControlCharactersInNamesAreEscapedForTheTerminal)
{
    BankBuilder bank(Layout());
    // The bytes 1B 5B 32 4A are the terminal sequence that clears the screen; printed raw, a name
    // could act on the terminal. The C++ hex escape ends at '[' because that is not a hex digit.
    bank.AddRecord("A\x1b[2JB");
    const std::string strPath = bank.WriteTo(m_dir, "ctl.arr");
    const CliResult text = RunCli({"list", strPath});
    // The text form replaces the one control byte with the four characters \x1B and leaves the
    // printable rest as it is.
    EXPECT_NE(text.strOut.find("   0  A\\x1B[2JB\n"), std::string::npos) << text.strOut;
    const CliResult json = RunCli({"list", "--json", strPath});
    // JSON does its own escaping, so after parsing the name must hold the original byte and not
    // the terminal's escaped form.
    EXPECT_EQ(ParseJson(json.strOut)[0]["records"][0]["name"], "A\x1b[2JB");
}

TEST_P(CliInspectTest, ShowGivesEveryFieldOfARecord)
{
    const std::string strPath = Sample();
    const CliResult json = RunCli({"show", "--json", strPath, "0"});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    // The shared expectation lacks the path and the index; export adds the same two members, so
    // both commands are held to one set of values.
    Json expected0 = ExpectedRecord0(Layout());
    expected0["file"] = strPath;
    expected0["index"] = 0;
    EXPECT_EQ(ParseJson(json.strOut), expected0);

    // An unset head reference is null, with no name.
    const CliResult unset = RunCli({"show", "--json", strPath, "1"});
    EXPECT_EQ(ParseJson(unset.strOut)["head"], Ref(nullptr, nullptr));
    EXPECT_EQ(ParseJson(unset.strOut)["name"], "Caf\u00e9 Bar");

    const CliResult text = RunCli({"show", strPath, "0"});
    EXPECT_EQ(text.nStatus, 0);
    // As in the JSON, only layout 131 has a built-in name for C11.
    const std::string strC11 = Layout() == 164 ? "C11" : "C11:MIDI Piano";
    for (const std::string& strLine :
         {std::string("record 0 of 4 (layout ") + std::to_string(Layout()) + ")",
          std::string("Name            Alpha\n"), std::string("Head            A12:BritePiano\n"),
          std::string("Tempo           120\n"),
          std::string("Drum maps       1 2 3 8 (variations 1 to 4)\n"),
          std::string("Kick            D (1->4, 2->1, 3->2, 4->3)\n"),
          std::string("Snare           B (1->2, 2->3 ,3->4, 4->1)\n"),
          std::string("One-based byte  5\n"), std::string("Raw byte        200\n"),
          "2      BASS        " + strC11})
        EXPECT_NE(text.strOut.find(strLine), std::string::npos) << strLine << "\n" << text.strOut;
    // The byte 0x3A splits into 3 and 10. Layout 164 takes C from the low half, giving C10 D3, and
    // layout 131 from the high half, giving C3 D10.
    const std::string strPair = Layout() == 164 ? "C10 D3" : "C3 D10";
    // This is the rest of the row for track 2: byte 2, byte 3, the pair, the signed byte and the
    // flag, matched as one string so that their order and spacing count too.
    EXPECT_NE(text.strOut.find("77      9       " + strPair + "  -16     1\n"), std::string::npos)
        << text.strOut;
}

TEST_P(CliInspectTest, ShowNamesProgramsFromADefinitionFile)
{
    const std::string strPath = Sample();
    const std::string strDef = m_dir.Path("kbd.def");
    // The bytes spell a [NAME] section with the single entry "1,0=My Piano", which is the one that
    // names C11.
    ASSERT_TRUE(WriteFile(strDef, Bytes{'[', 'N', 'A', 'M', 'E', ']', '\n', '1', ',', '0',
                                        '=', 'M', 'y', ' ', 'P', 'i', 'a',  'n', 'o', '\n'}));
    const CliResult json = RunCli({"show", "--json", "--definitions", strDef, strPath, "0"});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    // A name from the file is given without the "C11:" prefix that built-in names carry. In layout
    // 131 it replaces a built-in name, and in layout 164 it supplies one where there was none.
    EXPECT_EQ(ParseJson(json.strOut)["tracks"][2]["program"], Ref("C11", "My Piano"));
    // Banks A and B keep their built-in names.
    EXPECT_EQ(ParseJson(json.strOut)["tracks"][1]["program"], Ref("A11", "A11:Piano"));
    const CliResult text = RunCli({"show", "--definitions", strDef, strPath, "0"});
    // The text form puts the reference in front of the name itself.
    EXPECT_NE(text.strOut.find("C11:My Piano"), std::string::npos) << text.strOut;

    const CliResult missing =
        RunCli({"show", "--definitions", m_dir.Path("none.def"), strPath, "0"});
    // A definition file that was asked for but cannot be read fails the command; it does not fall
    // back to the built-in names.
    EXPECT_EQ(missing.nStatus, 3);
    EXPECT_NE(missing.strErr.find("none.def: No such file or directory"), std::string::npos)
        << missing.strErr;
}

// Separates two kinds of failure: status 2 for an argument that cannot be understood, and status 4
// for a well-formed index outside the bank.
TEST_P(CliInspectTest, IndicesAndReferencesAreChecked)
{
    const std::string strPath = Sample();
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strMessage;
    };
    // "-1" must reach the range check and not be taken for an option. "010" is decimal 10, not
    // octal 8, while "0x1" is no number at all. In references the digits stop at 8, the letters at
    // G, case matters and drum kits start at 1, so A19, H11, a19 and dr0 all fail.
    const std::vector<Case> cases = {
        {{"show", strPath, "4"},
         4,
         strPath + ": record 4 is out of range: the bank holds 4 records, 0 to 3"},
        {{"show", strPath, "-1"}, 4, "record -1 is out of range"},
        {{"show", strPath, "two"}, 2, "INDEX: \"two\" is not a decimal whole number"},
        {{"show", strPath, "0x1"}, 2, "is not a decimal whole number"},
        {{"show", strPath, "010"}, 4, "record 10 is out of range"},
        {{"show", strPath}, 2, "INDEX is required"},
        {{"uses", "A19", strPath},
         2,
         "\"A19\" is not a sound reference: write A11 to G88, or Dr1 to Dr58"},
        {{"uses", "H11", strPath}, 2, "not a sound reference"},
        {{"uses", "a19", strPath}, 2, "\"a19\" is not a sound reference"},
        {{"uses", "dr0", strPath}, 2, "not a sound reference"},
        {{"uses", strPath}, 2, "give REF and at least one BANK"},
        {{"find", "--regex", "(", strPath}, 2, "is not a regular expression"},
        {{"find", "\xff", strPath}, 2, "not valid UTF-8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus);
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        // A refused command must leave standard output empty, so that a script reading it gets no
        // partial result.
        EXPECT_TRUE(result.strOut.empty()) << result.strOut;
    }
}

TEST_P(CliInspectTest, FindMatchesNamePrefixes)
{
    const std::string strA = Sample("a.arr");
    const std::string strB = Sample("b.arr");
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strOut;
    };
    // Each output line is path, index and name. "Al" finds only Alpha, and with -i also "alpha 2".
    // Ignoring case must work beyond ASCII, so a capital É finds "Café Bar". An empty prefix
    // matches every record, and a prefix one letter longer than the name field matches none. No
    // match gives status 1 and no output.
    const std::vector<Case> cases = {
        {{"find", "Al", strA}, 0, strA + ":0:Alpha\n"},
        {{"find", "-i", "al", strA, strB},
         0,
         strA + ":0:Alpha\n" + strA + ":3:alpha 2\n" + strB + ":0:Alpha\n" + strB + ":3:alpha 2\n"},
        {{"find", "CAF\u00c9", strA}, 1, ""},
        {{"find", "-i", "CAF\u00c9", strA}, 0, strA + ":1:Caf\u00e9 Bar\n"},
        {{"find", "", strA},
         0,
         strA + ":0:Alpha\n" + strA + ":1:Caf\u00e9 Bar\n" + strA + ":2:" + FullName() + "\n" +
             strA + ":3:alpha 2\n"},
        {{"find", FullName() + "Q", strA}, 1, ""},
        {{"find", "Zed", strA}, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_EQ(result.strOut, c.strOut);
    }

    const CliResult json = RunCli({"find", "--json", "Caf", strA, m_dir.Path("missing.arr")});
    // An unreadable file outweighs the match in the status, 3 instead of 0, but the match from the
    // readable file is still printed.
    EXPECT_EQ(json.nStatus, 3);
    EXPECT_EQ(ParseJson(json.strOut),
              (Json{{{"file", strA}, {"index", 1}, {"name", "Caf\u00e9 Bar"}}}));
}

TEST_P(CliInspectTest, UsesFindsHeadAndTrackPrograms)
{
    const std::string strPath = Sample();
    const CliResult json = RunCli({"uses", "--json", "A12", strPath});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    // A12 is the head of record 0 and the program of track 1 in record 1, so one search covers
    // both places a reference can stand. The field strings use the same paths as the JSON of show.
    EXPECT_EQ(ParseJson(json.strOut),
              (Json{{{"file", strPath}, {"index", 0}, {"name", "Alpha"}, {"fields", {"head"}}},
                    {{"file", strPath},
                     {"index", 1},
                     {"name", "Caf\u00e9 Bar"},
                     {"fields", {"tracks[1].program"}}}}));

    const CliResult text = RunCli({"uses", "Dr2", strPath});
    EXPECT_EQ(text.nStatus, 0);
    EXPECT_EQ(text.strOut, strPath + ":0:Alpha: track 0 (DRUM)\n");

    const CliResult none = RunCli({"uses", "--json", "G88", strPath});
    // As with find, no hit is status 1; the JSON output is still a valid, empty array.
    EXPECT_EQ(none.nStatus, 1);
    EXPECT_EQ(ParseJson(none.strOut), Json::array());
}

TEST_P(CliInspectTest, DiffNamesTheFieldsThatDiffer)
{
    // The offsets below come from the layout's own map, so the same edits hit the same fields in
    // both layouts.
    const LayoutMap& map = MapOf(Layout());
    const std::string strA = Sample("a.arr");
    // Starts from the same sample as the first file and makes at least one edit per record, each
    // chosen to give a different kind of entry in the report.
    BankBuilder changed = SampleBank(Layout());
    changed.AddRecord("Extra");
    changed.RecordByte(0, map.nUninterpretedAt, 0x55);      // a byte nothing reads
    changed.RecordByte(1, 0, 'X');                          // name
    // The stored byte is an offset from 30: the sample's 0 reads as tempo 30, and the 1 written
    // here as 31.
    changed.RecordByte(1, map.nTempoAt, 1);                 // tempo
    // Tracks are 8 bytes apart, so this is byte 6 of track 3, at 30 bytes from the start of the
    // tracks. Only bit 0x04 of that byte is the track flag, so setting 0x01 must be reported as
    // other bytes.
    changed.RecordByte(2, map.nTracksAt + 3 * 8 + 6, 0x01); // a flag bit other than the track flag
    changed.RecordByte(3, map.nTracksAt + 8 + 6, 0x04);     // the track flag of track 1
    const std::string strB = changed.WriteTo(m_dir, "b.arr");

    const CliResult json = RunCli({"diff", "--json", strA, strB});
    EXPECT_EQ(json.nStatus, 1) << json.strErr;
    // For bytes that belong to no named field the report says only that they differ, with null in
    // place of both values.
    const auto Other = [] {
        return Json{{"field", "other bytes"}, {"from", nullptr}, {"to", nullptr}};
    };
    // Values in "changes" are strings, even for numbers. Record 4 exists only in the second file,
    // so its first name is null, its one field is "record" and it has no changes to list.
    const Json expected{
        {"file1", strA},
        {"file2", strB},
        {"layout", Layout()},
        {"count1", 4},
        {"count2", 5},
        {"equal", false},
        {"records",
         {{{"index", 0},
           {"name1", "Alpha"},
           {"name2", "Alpha"},
           {"fields", {"other bytes"}},
           {"changes", {Other()}},
           {"replaced", false},
           {"moved_to", nullptr}},
          {{"index", 1},
           {"name1", "Caf\u00e9 Bar"},
           {"name2", "Xaf\u00e9 Bar"},
           {"fields", {"name", "tempo"}},
           {"changes",
            {{{"field", "name"}, {"from", "Caf\u00e9 Bar"}, {"to", "Xaf\u00e9 Bar"}},
             {{"field", "tempo"}, {"from", "30"}, {"to", "31"}}}},
           {"replaced", false},
           {"moved_to", nullptr}},
          {{"index", 2},
           {"name1", FullName()},
           {"name2", FullName()},
           {"fields", {"other bytes"}},
           {"changes", {Other()}},
           {"replaced", false},
           {"moved_to", nullptr}},
          {{"index", 3},
           {"name1", "alpha 2"},
           {"name2", "alpha 2"},
           {"fields", {"tracks[1].flag"}},
           {"changes", {{{"field", "tracks[1].flag"}, {"from", "0"}, {"to", "1"}}}},
           {"replaced", false},
           {"moved_to", nullptr}},
          {{"index", 4},
           {"name1", nullptr},
           {"name2", "Extra"},
           {"fields", {"record"}},
           {"changes", Json::array()},
           {"replaced", false},
           {"moved_to", nullptr}}}}};
    EXPECT_EQ(ParseJson(json.strOut), expected);

    const CliResult text = RunCli({"diff", strA, strB});
    // Status 1 means that the banks differ; 0 is kept for equal banks and 3 for a comparison that
    // could not be made.
    EXPECT_EQ(text.nStatus, 1);
    EXPECT_NE(text.strOut.find("   1  Caf\u00e9 Bar / Xaf\u00e9 Bar: name \"Caf\u00e9 Bar\" -> "
                               "\"Xaf\u00e9 Bar\", tempo 30 -> 31\n"),
              std::string::npos)
        << text.strOut;
    EXPECT_NE(text.strOut.find("   4  Extra: only in " + strB + "\n"), std::string::npos)
        << text.strOut;

    const CliResult same = RunCli({"diff", "--json", strA, Sample("c.arr")});
    EXPECT_EQ(same.nStatus, 0);
    EXPECT_EQ(ParseJson(same.strOut)["equal"], true);
    // Only records that differ are listed, so equal banks give an empty array.
    EXPECT_EQ(ParseJson(same.strOut)["records"], Json::array());

    // Takes whichever layout this run is not using, since records of different layouts cannot be
    // compared field by field.
    const std::string strOther =
        SampleBank(Layout() == 164 ? 131 : 164).WriteTo(m_dir, "other.arr");
    const CliResult mixed = RunCli({"diff", strA, strOther});
    EXPECT_EQ(mixed.nStatus, 3);
    EXPECT_NE(mixed.strErr.find("cannot be compared"), std::string::npos) << mixed.strErr;
}

TEST_P(CliInspectTest, ExportGivesCsvAndEveryRecordAsShowPrintsIt)
{
    BankBuilder bank = SampleBank(Layout());
    // One name needs CSV quoting for its quotes and comma; the other starts with '=', which a
    // spreadsheet would take for a formula.
    bank.AddRecord("Say \"hi\", ok").AddRecord("=1+2");
    const std::string strPath = bank.WriteTo(m_dir, "bank.arr");

    const CliResult csv = RunCli({"export", "--csv", strPath});
    ASSERT_EQ(csv.nStatus, 0) << csv.strErr;
    // CSV doubles the inner quotes and wraps the field. Layout 131 keeps only the first 10
    // characters, so "ok" is cut off, but the comma remains and still forces the quoting.
    const std::string strQuoted =
        Layout() == 164 ? "\"Say \"\"hi\"\", ok\"" : "\"Say \"\"hi\"\", \"";
    std::string strHeader = "file,index,name,tempo,head,head_sound,drum_map_1,drum_map_2,drum_map_"
                            "3,drum_map_4,kick,snare";
    // The header has columns for nine tracks in both layouts, so the column positions do not
    // depend on the layout.
    for (int t = 0; t < 9; ++t)
        strHeader +=
            ",track_" + std::to_string(t) + "_program,track_" + std::to_string(t) + "_sound";
    // Tracks 1 and 3 to 6 play A11 in every record; the last track column pair is the one the
    // layout lacks (layout 131 with KBD2 mode 1 has track 7, otherwise track 8).
    const std::string strA11 = "A11,A11:Piano";
    // Builds the track part of one row. Layout 164 fills all nine pairs. Layout 131 fills eight:
    // with bTrack7 set, track 7 has A11 and the pair of track 8 is empty; otherwise the empty pair
    // comes first and A11 stands under track 8.
    const auto Tracks = [&](const std::string& strTrack0, const std::string& strTrack1,
                            const std::string& strTrack2, bool bTrack7) {
        std::string strTracks = "," + strTrack0 + "," + strTrack1 + "," + strTrack2;
        for (int t = 3; t < 7; ++t)
            strTracks += "," + strA11;
        if (Layout() == 164)
            return strTracks + "," + strA11 + "," + strA11;
        return strTracks + (bTrack7 ? "," + strA11 + ",," : ",,," + strA11);
    };
    const std::string strDr2 = Layout() == 164 ? "Dr2,Dr2" : "Dr2,Dr2:Power Kit";
    const std::string strC11 = Layout() == 164 ? "C11,C11" : "C11,C11:MIDI Piano";
    // The columns from tempo to snare of a record left at its defaults, shared by rows 2 to 5.
    const std::string strOther = ",30,A11,A11:Piano,1,1,1,1,1,1";
    // Record 1 has no head, which leaves its two head cells empty. The name "=1+2" gets a leading
    // apostrophe, so that a spreadsheet shows it as text.
    EXPECT_EQ(csv.strOut,
              strHeader + "\n" + strPath + ",0,Alpha,120,A12,A12:BritePiano ,1,2,3,8,4,2" +
                  Tracks(strDr2, strA11, strC11, true) + "\n" + strPath +
                  ",1,Caf\u00e9 Bar,30,,,1,1,1,1,1,1" +
                  Tracks(strA11, "A12,A12:BritePiano ", strA11, false) + "\n" + strPath + ",2," +
                  FullName() + strOther + Tracks(strA11, strA11, strA11, false) + "\n" + strPath +
                  ",3,alpha 2" + strOther + Tracks(strA11, strA11, strA11, false) + "\n" + strPath +
                  ",4," + strQuoted + strOther + Tracks(strA11, strA11, strA11, false) + "\n" +
                  strPath + ",5,'=1+2" + strOther + Tracks(strA11, strA11, strA11, false) + "\n");

    const CliResult json = RunCli({"export", "--json", strPath});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    const Json records = ParseJson(json.strOut);
    ASSERT_EQ(records.size(), 6u);
    Json expected0 = ExpectedRecord0(Layout());
    expected0["file"] = strPath;
    expected0["index"] = 0;
    EXPECT_EQ(records[0], expected0);
    // Record 0 was compared with fixed values; the others are compared with what show prints,
    // which holds the two commands to the same form without spelling out every record.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(records[static_cast<std::size_t>(i)],
                  ParseJson(RunCli({"show", "--json", strPath, std::to_string(i)}).strOut));

    // Exactly one format must be chosen: neither and both are usage errors.
    EXPECT_EQ(RunCli({"export", strPath}).nStatus, 2);
    EXPECT_EQ(RunCli({"export", "--csv", "--json", strPath}).nStatus, 2);
}

// Supplies the layouts to the parameterised tests above; without it they would have no parameter
// to run with.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CliInspectTest, kBothLayouts, LayoutName);

namespace
{
// The long options a --help text lists, --help itself left out.
std::set<std::string> LongOptions(const std::string& strHelp)
{
    std::set<std::string> options;
    // The search resumes after the two hyphens just found, so the same option is not met twice. A
    // single hyphen inside a name, as in "--some-name", does not start a new one.
    for (std::size_t nAt = strHelp.find("--"); nAt != std::string::npos;
         nAt = strHelp.find("--", nAt + 2))
    {
        std::size_t nEnd = nAt + 2;
        // The name runs on over letters, digits and hyphens, so it ends at a space, comma or '='.
        // The cast is needed because isalnum is undefined for negative char values, which UTF-8
        // text can produce.
        while (nEnd < strHelp.size() &&
               (std::isalnum(static_cast<unsigned char>(strHelp[nEnd])) || strHelp[nEnd] == '-'))
            ++nEnd;
        const std::string strOption = strHelp.substr(nAt, nEnd - nAt);
        // A length of 2 means a bare "--" with no name after it.
        if (strOption.size() > 2 && strOption != "--help")
            options.insert(strOption);
    }
    return options;
}
} // namespace

TEST(CliUsageTest, HelpAndUsageErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strText;
    };
    // Covers the errors found before any bank is opened. "--bogus=1" must be reported without its
    // value, and an unknown option before the subcommand is caught even when a valid subcommand
    // follows.
    const std::vector<Case> cases = {
        {{}, 2, "A subcommand is required"},
        {{"frobnicate"}, 2, "unknown subcommand \"frobnicate\""},
        {{"--help"}, 0, "Usage: tavrel-cli"},
        {{"--version"}, 0, "tavrel-cli " TAVREL_VERSION "\n"},
        {{"--bogus"}, 2, "tavrel-cli: unknown option --bogus\n"},
        {{"--bogus=1", "list", "x.arr"}, 2, "unknown option --bogus\n"},
        {{"list"}, 2, "BANK is required"},
        {{"list", "--bogus", "x.arr"}, 2, "--bogus"},
    };
    for (const Case& c : cases)
    {
        // The first case has no arguments, so args[0] may be read only after this check.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus);
        // Help goes to one stream and errors to the other; joining them lets one table serve both.
        EXPECT_NE((result.strOut + result.strErr).find(c.strText), std::string::npos)
            << result.strOut << result.strErr;
    }
    const Bytes manual = ReadFile(std::string(TAVREL_SOURCE_DIR) + "/docs/man/tavrel-cli.1");
    const std::string strManual(manual.begin(), manual.end());
    // An empty manual would make each search below fail, so stop with the real cause.
    ASSERT_FALSE(strManual.empty());
    const Bytes guide = ReadFile(std::string(TAVREL_SOURCE_DIR) + "/docs/cli.md");
    const std::string strGuide(guide.begin(), guide.end());
    ASSERT_FALSE(strGuide.empty());
    // In roff a literal hyphen is written \-, so the manual is searched for \-\-version and the
    // Markdown guide for the plain spelling.
    EXPECT_NE(strManual.find("\\-\\-version"), std::string::npos);
    EXPECT_NE(strGuide.find("--version"), std::string::npos);
    // This list is written by hand: a new subcommand has to be added here before its help and its
    // documentation are checked.
    for (const char* pszCommand :
         {"info", "list", "show", "find", "rename", "set", "uses", "diff", "export", "dupes",
          "copy", "swap", "apply", "history", "undo", "redo", "restore", "replace-sound"})
    {
        // The manual page describes every subcommand (its hyphens as roff writes them).
        std::string strRoffCommand;
        // Turns "replace-sound" into "replace\-sound"; names without a hyphen pass through
        // unchanged.
        for (const char* p = pszCommand; *p != '\0'; ++p)
            strRoffCommand += *p == '-' ? std::string("\\-") : std::string(1, *p);
        // The macro in front and the space behind tie the match to a line that introduces this
        // command, not to a mention in running text or a longer name.
        EXPECT_NE(strManual.find(".BR " + strRoffCommand + " "), std::string::npos) << pszCommand;
        const CliResult help = RunCli({pszCommand, "--help"});
        EXPECT_EQ(help.nStatus, 0) << pszCommand;
        EXPECT_NE(help.strOut.find(std::string("tavrel-cli ") + pszCommand), std::string::npos)
            << help.strOut;
        // The manual page and docs/cli.md name every option the subcommand's help lists.
        for (const std::string& strOption : LongOptions(help.strOut))
        {
            // The help text is the source of the option names, so an option added to a subcommand
            // fails here until both documents mention it.
            std::string strRoff;
            for (const char c : strOption)
                strRoff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(strManual.find(strRoff), std::string::npos) << pszCommand << " " << strOption;
            EXPECT_NE(strGuide.find(strOption), std::string::npos)
                << pszCommand << " " << strOption;
        }
    }
}
