// SPDX-License-Identifier: GPL-3.0-or-later
// apply, the bulk forms of set and rename, and --dry-run, run as the real program. Every run is
// checked against the whole file: only the named bytes may change, and a refusal changes none.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace tavrel::test;

namespace
{

// Runs each test on a bank of the layout it is instantiated for. A test calls Sample() first,
// which sets the path and the baseline bytes that later checks compare with.
class CliApplyTest : public LayoutTest
{
protected:
    const LayoutMap& Map() const { return MapOf(Layout()); }

    // Writes the sample bank afresh under the same name, so a further call undoes whatever an
    // earlier run did to it. The baseline is read back from disk, not taken from the builder.
    std::string Sample()
    {
        m_strPath = SampleBank(Layout()).WriteTo(m_dir, "bank.arr");
        m_before = ReadFile(m_strPath);
        return m_strPath;
    }

    // The stream is a temporary that ends with its statement, so the text is flushed and the file
    // closed before a program is run on it. A document of the same name is replaced.
    std::string Document(const std::string& strName, const std::string& strText) const
    {
        const std::string strPath = m_dir.Path(strName);
        std::ofstream(strPath) << strText;
        return strPath;
    }

    // Turns an offset within a record into one within the file, the form ChangedBytes gives: in
    // layout 164, At(1, 5) is the header size plus 164 plus 5.
    std::size_t At(int nRecord, int nOffset) const
    {
        return RecordAt(Layout(), nRecord) + static_cast<std::size_t>(nOffset);
    }

    std::string m_strPath;
    Bytes m_before;
};

} // namespace

// Takes the program's own output as the document, so export and apply are checked against each
// other: first unchanged, then with one field edited, then with a document written by hand that
// names just a few fields.
TEST_P(CliApplyTest, ExportChangeOneFieldApplyChangesOnlyItsBytes)
{
    const std::string strBank = Sample();
    // Unchanged, in each form the reading subcommands write: nothing changes, nothing is said.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"export", "--json", strBank},
          {"export", "--jsonl", strBank},
          {"show", "--json", strBank, "2"}})
    {
        SCOPED_TRACE(form[1]);
        const std::string strDoc = Document("same.json", RunCli(form).strOut);
        const CliResult same = RunCli({"apply", strBank, strDoc});
        EXPECT_EQ(same.nStatus, 0) << same.strErr;
        EXPECT_EQ(same.strOut, "");
        EXPECT_EQ(ReadFile(strBank), m_before);
    }

    // The map lists each byte that must differ and its new value. A byte that already holds the
    // new value must be left out, since ChangedBytes reports differences alone.
    struct Case
    {
        std::string strLabel;
        std::function<void(Json&)> change; // on the exported list
        std::map<std::size_t, unsigned char> bytes;
        std::string strReport;
    };
    // Start of track 2's block, where SampleBank puts C11; the 8 has to agree with
    // oracle::kTrackBlockSize.
    const int nTrack2 = Map().nTracksAt + 2 * 8;
    // Tempo is stored less 30, so 96 becomes 66 and the zero byte of record 1 is reported as 30.
    // Kick is stored less 1, so 3 becomes 2. "Beta" is three shorter than "alpha 2", so bytes 4 to
    // 6 are cleared, while byte 7 was zero before. Codes take two bytes, low byte first: A13 is 2,
    // 0, and an unset head is 0xFFFF.
    const std::vector<Case> cases = {
        {"tempo",
         [](Json& doc) { doc[1]["tempo"] = 96; },
         {{At(1, Map().nTempoAt), 66}},
         ":1: tempo 30 -> 96"},
        {"name",
         [](Json& doc) { doc[3]["name"] = "Beta"; },
         {{At(3, 0), 'B'},
          {At(3, 1), 'e'},
          {At(3, 2), 't'},
          {At(3, 3), 'a'},
          {At(3, 4), 0},
          {At(3, 5), 0},
          {At(3, 6), 0}},
         ":3: name \"alpha 2\" -> \"Beta\""},
        {"track program in any case",
         [](Json& doc) { doc[0]["tracks"][2]["program"]["ref"] = "a13"; },
         {{At(0, nTrack2), 2}, {At(0, nTrack2 + 1), 0}},
         ":0: tracks[2].program C11 -> A13"},
        {"kick",
         [](Json& doc) { doc[2]["kick"] = 3; },
         {{At(2, Map().nKickAt), 2}},
         ":2: kick 1 (A) -> 3 (C)"},
        {"head unset",
         [](Json& doc) { doc[0]["head"] = nullptr; },
         {{At(0, Map().nHeadAt), 0xFF}, {At(0, Map().nHeadAt + 1), 0xFF}},
         ":0: head A12 -> (none)"},
    };
    const Json exported = ParseJson(RunCli({"export", "--json", strBank}).strOut);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        // The previous case wrote to the bank, while the exported document describes its first
        // state, so both must start from there again.
        ASSERT_TRUE(WriteFile(strBank, m_before));
        Json doc = exported;
        c.change(doc);
        const CliResult result = RunCli({"apply", strBank, Document("doc.json", doc.dump())});
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(result.strOut, "changed " + strBank + c.strReport + "\n");
        const Bytes after = ReadFile(strBank);
        EXPECT_EQ(after.size(), m_before.size());
        EXPECT_EQ(ChangedBytes(m_before, after), c.bytes);
    }

    // Only some fields, of some records, as JSON Lines.
    ASSERT_TRUE(WriteFile(strBank, m_before));
    // The records come in descending order with an empty line between them, and apply takes both.
    // Tempo 31 is stored as 1, and the raw byte as it stands, 7 in place of 200.
    const CliResult some =
        RunCli({"apply", strBank,
                Document("some.jsonl",
                         "{\"index\": 2, \"tempo\": 31}\n\n{\"index\": 0, \"raw_byte\": 7}\n")});
    EXPECT_EQ(some.nStatus, 0) << some.strErr;
    EXPECT_EQ(ChangedBytes(m_before, ReadFile(strBank)),
              (std::map<std::size_t, unsigned char>{{At(2, Map().nTempoAt), 1},
                                                    {At(0, Map().nRawAt), 7}}));
}

// "-" reads the document from standard input: through a pipe, which cannot be read twice, and
// from a file, read from where standard input stands; a bad one is refused as from a file.
TEST_P(CliApplyTest, DashReadsTheDocumentFromStandardInput)
{
    const std::string strBank = Sample();
    const std::string strGoodText =
        "{\"index\": 2, \"tempo\": 31}\n{\"index\": 0, \"raw_byte\": 7}\n";
    const std::string strGood = Document("good.jsonl", strGoodText);
    // The list breaks off after a complete record, so the bank must stay unchanged even though
    // that first record could be applied.
    const std::string strBad = Document("bad.json", "[{\"index\": 2, \"tempo\": 31},");
    using ByteChanges = std::map<std::size_t, unsigned char>;
    const ByteChanges changed{{At(2, Map().nTempoAt), 1}, {At(0, Map().nRawAt), 7}};
    struct Case
    {
        const char* pszLabel;
        const char* pszScript; // runs tavrel-cli ("$@") with standard input from document $0
        std::string strDocument;
        int nStatus;
        std::string strError; // the start of what is written to standard error
    };
    // In the partly read case head takes the leading "x" from the descriptor that tavrel-cli then
    // inherits, so the rest parses only if reading goes on from the current offset and does not
    // start over. A pipeline ends with the status of its last command, which here is tavrel-cli.
    // An empty input counts as a bad document, status 2; a folder opens but cannot be read, status
    // 3.
    const Case cases[] = {
        {"pipe", "cat \"$0\" | exec \"$@\"", strGood, 0, ""},
        {"regular file", "exec \"$@\" < \"$0\"", strGood, 0, ""},
        {"regular file, partly read", "{ head -c 1 >/dev/null; exec \"$@\"; } < \"$0\"",
         Document("skip.jsonl", "x" + strGoodText), 0, ""},
        {"bad document through a pipe", "cat \"$0\" | exec \"$@\"", strBad, 2,
         "tavrel-cli: standard input: "},
        {"empty", "exec \"$@\" < /dev/null", strGood, 2, "tavrel-cli: standard input: "},
        {"a folder", "exec \"$@\" < \"$(dirname \"$0\")\"", strGood, 3,
         "tavrel-cli: standard input: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        ASSERT_TRUE(WriteFile(strBank, m_before));
        CliRunOptions options;
        // sh -c takes the first word after the script as $0, here the document, and the words
        // RunCli appends, tavrel-cli and its arguments, as "$@". The script's redirection replaces
        // the /dev/null that RunCli gives as standard input.
        options.wrapper = {"sh", "-c", c.pszScript, c.strDocument};
        const CliResult result = RunCli({"apply", strBank, "-"}, options);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        // Compares just the start, as the rest depends on the error; an empty strError matches
        // whatever was written.
        EXPECT_EQ(result.strErr.substr(0, c.strError.size()), c.strError) << result.strErr;
        EXPECT_EQ(ChangedBytes(m_before, ReadFile(strBank)),
                  c.nStatus == 0 ? changed : ByteChanges());
    }
}

// Several documents put a valid change before the bad one, such as tempo 90 for record 0 ahead of
// record 4, so a program that wrote as it read would be caught by the comparison with the whole
// file.
TEST_P(CliApplyTest, ABadDocumentWritesNothing)
{
    const std::string strBank = Sample();
    struct Case
    {
        std::string strLabel;
        std::string strDocument;
        int nStatus;
        std::string strMessage;
    };
    // Status 2 means the document has the wrong form, 4 that its form is right but a value, record
    // or track is not possible. The bank has records 0 to 3, so 4 is the first index beyond it.
    // Tempo 241 less 30 is 211, which would fit a byte, so that limit is not the byte's own; 300
    // less 1 is 299, which would not fit. The long name has 17 letters, one more than the sample's
    // longest, which fills the field before it is cut.
    const std::vector<Case> cases = {
        {"not JSON", "[{\"index\": 0,", 2, "not JSON"},
        {"not a record", "[1]", 2, "element 0: a record object is expected"},
        {"no index outside a list", "{\"tempo\": 100}", 2, "needs its \"index\""},
        {"index twice", "[{\"index\": 1, \"tempo\": 90}, {\"index\": 1}]", 2,
         "record 1 is given twice"},
        {"unknown field", "[{\"index\": 0, \"tempo\": 90, \"speed\": 3}]", 2,
         "record 0: speed: not a field of a record"},
        {"text for a number", "[{\"index\": 0, \"tempo\": \"fast\"}]", 2,
         "tempo: a whole number is expected"},
        {"index out of range", "[{\"index\": 0, \"tempo\": 90}, {\"index\": 4, \"tempo\": 90}]", 4,
         "record 4 is out of range"},
        {"tempo out of range", "[{\"index\": 0, \"tempo\": 90}, {\"index\": 1, \"tempo\": 241}]", 4,
         "record 1: tempo: 241 cannot be stored"},
        {"one-based byte beyond its byte", "[{\"index\": 0, \"one_based_byte\": 300}]", 4,
         "one_based_byte: 300 cannot be stored"},
        {"byte 3 that cannot be written",
         "[{\"index\": 1, \"tracks\": [{\"track\": 2, \"byte3\": 9}]}]", 4,
         "tracks[2].byte3: 9 cannot be stored"},
        {"drum map 9", "[{\"index\": 0, \"drum_maps\": [1, 2, 3, 9]}]", 4,
         "drum_maps: [1,2,3,9] cannot be stored"},
        {"a track the record lacks", "[{\"index\": 0, \"tracks\": [{\"track\": 9, \"flag\": 1}]}]",
         4, "the record has no track 9"},
        {"name too long", "[{\"index\": 0, \"name\": \"ABCDEFGHIJKLMNOPQ\"}]", 4,
         "characters long"},
        {"name beyond Latin-1", "[{\"index\": 0, \"name\": \"5 \u20ac\"}]", 4,
         "has no single-byte form"},
        {"not a sound", "[{\"index\": 0, \"head\": \"A19\"}]", 4,
         "head: \"A19\" is not a sound reference"},
        {"huge number", "[{\"index\": 0, \"tempo\": 99999999999}]", 4, "is out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        // The bank is not restored between cases, because none may change it; one stray write
        // would make the later cases fail as well.
        const CliResult result = RunCli({"apply", strBank, Document("bad.json", c.strDocument)});
        EXPECT_EQ(result.nStatus, c.nStatus);
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strOut, "");
        EXPECT_EQ(ReadFile(strBank), m_before);
    }
    EXPECT_EQ(RunCli({"apply", strBank, m_dir.Path("missing.json")}).nStatus, 3);
    EXPECT_EQ(ReadFile(strBank), m_before);
}

// Checks which records the selection options pick and that a refusal for one record holds back the
// changes to the others.
TEST_P(CliApplyTest, BulkSetAndRenameChangeEverySelectedRecord)
{
    struct Case
    {
        std::string strLabel;
        std::vector<std::string> args; // after the bank
        int nStatus;
        std::string strMessage;
        std::map<std::size_t, unsigned char> bytes;
    };
    const int nTempo = Map().nTempoAt;
    // Name prefixes are matched by case: "al" picks record 3, "alpha 2", but not record 0,
    // "Alpha", while "A" picks records 0 and 2. Stripping comes before the suffix, so "Alpha"
    // becomes "pha" and then "pha!", which clears byte 4. Record 2 already fills its field, so one
    // more letter is refused, and records 0 and 1, which had room, stay as they were. Status 1
    // tells that no name matched, apart from wrong usage, 2, and an index out of range, 4.
    const std::vector<Case> cases = {
        {"records list",
         {"set", "--records", "1-2,0", "--tempo", "30"},
         0,
         "",
         {{At(0, nTempo), 0}}}, // records 1 and 2 already hold 30
        {"records and a name prefix",
         {"set", "--records", "0-3", "--where-name", "al", "--kick", "2"},
         0,
         "",
         {{At(3, Map().nKickAt), 1}}},
        {"every record with a name prefix",
         {"set", "--where-name", "A", "--snare", "4"},
         0,
         "",
         {{At(0, Map().nSnareAt), 3}, {At(2, Map().nSnareAt), 3}}},
        {"prefix",
         {"rename", "--where-name", "al", "--prefix", "x"},
         0,
         "",
         {{At(3, 0), 'x'},
          {At(3, 1), 'a'},
          {At(3, 2), 'l'},
          {At(3, 3), 'p'},
          {At(3, 4), 'h'},
          {At(3, 5), 'a'},
          {At(3, 6), ' '},
          {At(3, 7), '2'}}},
        {"strip and suffix",
         {"rename", "--records", "0", "--strip-prefix", "Al", "--suffix", "!"},
         0,
         "",
         {{At(0, 0), 'p'}, {At(0, 1), 'h'}, {At(0, 2), 'a'}, {At(0, 3), '!'}, {At(0, 4), 0}}},
        {"a prefix that does not begin the name is left alone",
         {"rename", "--records", "3", "--strip-prefix", "Al", "--suffix", "!"},
         0,
         "",
         {{At(3, 7), '!'}}},
        {"a name that would not fit",
         {"rename", "--records", "0-3", "--suffix", "x"},
         4,
         "record 2 \"" +
             std::string("ABCDEFGHIJKLMNOP").substr(0, static_cast<std::size_t>(Map().nNameWidth)) +
             "\": the new name",
         {}},
        {"no name matches",
         {"set", "--where-name", "Zed", "--tempo", "99"},
         1,
         "no selected record's name begins with \"Zed\"",
         {}},
        {"index and list",
         {"set", "0", "--records", "1", "--tempo", "99"},
         2,
         "give INDEX, or --records",
         {}},
        {"neither", {"set", "--tempo", "99"}, 2, "give INDEX, or --records", {}},
        {"malformed list",
         {"set", "--records", "3-1", "--tempo", "99"},
         2,
         "is not a list of indices",
         {}},
        {"list out of range",
         {"set", "--records", "2-9", "--tempo", "99"},
         4,
         "record 9 is out of range",
         {}},
        {"a name for many",
         {"rename", "--records", "0-1", "--where-name", "A"},
         2,
         "nothing to do",
         {}},
        {"a name and affixes", {"rename", "0", "New", "--prefix", "x"}, 2, "not both", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        // Made anew for each case, since the successful ones write to it.
        const std::string strBank = Sample();
        std::vector<std::string> args{c.args[0], strBank};
        // The bank's path goes between the subcommand and its options, where c.args leaves it out.
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        // An empty strMessage is found in whatever text there is, so this line tests the refusals
        // alone.
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        // What a bulk edit changed is printed, one line a record; a refusal prints nothing.
        EXPECT_EQ(result.strOut.empty(), c.bytes.empty()) << result.strOut;
        EXPECT_EQ(ChangedBytes(m_before, ReadFile(strBank)), c.bytes);
    }
}

// Compares the whole output, so a record that would stay the same must not be mentioned.
TEST_P(CliApplyTest, DryRunPrintsWhatWouldChangeAndWritesNothing)
{
    const std::string strBank = Sample();
    const std::string strDoc =
        Document("doc.json", "[{\"index\": 1, \"tempo\": 200, \"drum_maps\": [2, 1, 1, 1]}]");
    struct Case
    {
        std::vector<std::string> args;
        std::string strOut;
    };
    const std::string strP = strBank;
    // Record 0 already has kick 4, so the run over records 0-1 reports record 1 alone, and the run
    // on record 0 by itself says that nothing would change, still with status 0. Records 2 and 3
    // differ in nothing but their names, hence the single field for copy. The name stored with the
    // Latin-1 byte 0xE9 is printed as UTF-8. For drum maps all four values are shown, though just
    // the first differs.
    const std::vector<Case> cases = {
        {{"set", strBank, "0", "--tempo", "96", "--dry-run"},
         "would change " + strP + ":0: tempo 120 -> 96\n"},
        {{"set", strBank, "--records", "0-1", "--kick", "4", "--dry-run"},
         "would change " + strP + ":1: kick 1 (A) -> 4 (D)\n"},
        {{"set", strBank, "0", "--kick", "4", "--dry-run"}, strP + ": nothing would change\n"},
        {{"rename", strBank, "3", "Omega", "--dry-run"},
         "would change " + strP + ":3: name \"alpha 2\" -> \"Omega\"\n"},
        {{"rename", strBank, "--where-name", "al", "--prefix", "_", "--dry-run"},
         "would change " + strP + ":3: name \"alpha 2\" -> \"_alpha 2\"\n"},
        {{"swap", "--dry-run", strBank, "1", "3"},
         "would change " + strP +
             ":1: name \"Caf\u00e9 Bar\" -> \"alpha 2\", head (none) -> A11, tracks[1].program A12 "
             "-> "
             "A11\n"
             "would change " +
             strP +
             ":3: name \"alpha 2\" -> \"Caf\u00e9 Bar\", head A11 -> (none), tracks[1].program A11 "
             "-> "
             "A12\n"},
        {{"copy", "--dry-run", strBank, "3", "2"},
         "would change " + strP + ":2: name \"" +
             std::string("ABCDEFGHIJKLMNOP").substr(0, static_cast<std::size_t>(Map().nNameWidth)) +
             "\" -> \"alpha 2\"\n"},
        {{"apply", "--dry-run", strBank, strDoc},
         "would change " + strP + ":1: tempo 30 -> 200, drum_maps 1 1 1 1 -> 2 1 1 1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(result.strOut, c.strOut);
        EXPECT_EQ(ReadFile(strBank), m_before);
    }
    // A dry run reads what a write would refuse to open.
    ASSERT_EQ(::chmod(strBank.c_str(), 0444), 0);
    // Root may write to a file whatever its mode, so the refusal, status 5, can be seen only as
    // another user.
    if (::geteuid() != 0)
    {
        EXPECT_EQ(RunCli({"set", strBank, "0", "--tempo", "96", "--dry-run"}).nStatus, 0);
        EXPECT_EQ(RunCli({"set", strBank, "0", "--tempo", "96"}).nStatus, 5);
    }
}

// Each test above runs once per layout, which is why offsets come from Map() and not from fixed
// numbers.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CliApplyTest, kBothLayouts, LayoutName);
