// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and oversized input, run as the real program: each a clear message and the documented
// status, nothing written, and memory and open files that follow the banks, not what a header
// or a document claims.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tavrel::test;

namespace
{

// Peak memory a run may take: the reading subcommands stay under 64 MiB on a bank of a million
// records; AddressSanitizer adds its own shadow memory and quarantine.
constexpr long kPeakKib = kAddressSanitizer ? 256 * 1024 : 64 * 1024;
// The address space a run is given where it can be limited (not under AddressSanitizer).
constexpr long kAddressSpace = 512L * 1024 * 1024;

class CliLimitsTest : public LayoutTest
{
protected:
    std::string Sample()
    {
        m_strPath = SampleBank(Layout()).WriteTo(m_dir, "bank.arr");
        m_before = ReadFile(m_strPath);
        return m_strPath;
    }

    std::string Document(const std::string& strName, const std::string& strText) const
    {
        const std::string strPath = m_dir.Path(strName);
        std::ofstream(strPath, std::ios::binary) << strText;
        return strPath;
    }

    // Under a memory limit; under AddressSanitizer, whose quarantine would keep every freed
    // block of a long run (256 MiB by default), with a small quarantine instead.
    static CliRunOptions Limited()
    {
        CliRunOptions options;
        options.nAddressSpaceLimit = kAddressSpace;
        if (kAddressSanitizer)
        {
            const char* pszOptions = std::getenv("ASAN_OPTIONS");
            options.environment.push_back(
                "ASAN_OPTIONS=" + std::string(pszOptions != nullptr ? pszOptions : "") +
                ":quarantine_size_mb=16:thread_local_quarantine_size_kb=256");
        }
        return options;
    }

    std::string m_strPath;
    Bytes m_before;
};

std::string Repeat(const std::string& strText, std::size_t nTimes)
{
    std::string strOut;
    strOut.reserve(strText.size() * nTimes);
    for (std::size_t i = 0; i < nTimes; ++i)
        strOut += strText;
    return strOut;
}

} // namespace

TEST_P(CliLimitsTest, ApplyRefusesBadDocumentsWithTheirStatusAndWritesNothing)
{
    const std::string strBank = Sample();
    struct Case
    {
        std::string strLabel;
        std::string strDocument;
        int nStatus;
        std::string strMessage;
    };
    const std::vector<Case> cases = {
        {"empty", "", 2, "the document is empty"},
        {"blank", " \n\t\r\n ", 2, "the document is empty"},
        {"nested 100,000 deep", "{\"index\": 0, \"x\": " + Repeat("[", 100000), 2,
         "nested deeper than 64 levels"},
        {"a list of lists", Repeat("[", 100000), 2, "element 0: a record object is expected"},
        {"nested deep inside a record",
         "[{\"index\": 0, \"tracks\": " + Repeat("[", 100000) + Repeat("]", 100000) + "}]", 2,
         "line 1, column 88: the document is nested deeper than 64 levels"},
        {"nested deep, closed",
         "[{\"index\": 0, \"x\": " + Repeat("[", 70) + Repeat("]", 70) + "}]", 2,
         "nested deeper than 64"},
        {"a number JSON cannot hold", "[{\"index\": 0, \"tempo\": 1e400}]", 2,
         "line 1, column 30: a number that JSON cannot hold"},
        {"an index JSON cannot hold", "{\"index\": -1e400}", 2, "a number that JSON cannot hold"},
        {"unsigned beyond the range of int",
         "[{\"index\": 0, \"tracks\": [{\"track\": 0, \"signed_byte\": 18446744073709551615}]}]", 4,
         "record 0: tracks[0].signed_byte: 18446744073709551615 is out of range"},
        {"beyond 64 bits", "[{\"index\": 0, \"tempo\": 99999999999999999999999}]", 4,
         "tempo: 9.999999999999999e+22 is out of range"},
        {"negative beyond int", "[{\"index\": 0, \"kick\": -9223372036854775808}]", 4,
         "kick: -9223372036854775808 is out of range"},
        {"a whole number with an exponent", "[{\"index\": 0, \"tempo\": 1e10}]", 4,
         "tempo: 10000000000.0 is out of range"},
        {"an index beyond int", "[{\"index\": 4294967296}]", 4,
         "element 0: index: 4294967296 is out of range"},
        {"a fraction", "[{\"index\": 0, \"tempo\": 90.5}]", 2,
         "tempo: a whole number is expected, not 90.5"},
        {"text after the list", "[{\"index\": 0}]\n[]", 2,
         "line 2, column 1: not JSON: text after the end of the list"},
        {"a broken second line", "{\"index\": 0, \"tempo\": 90}\n{\"index\": 1,\n", 2,
         "line 3, column 1: not JSON: syntax error"},
        {"a list after an object", "{\"index\": 0}\n[]", 2,
         "element 1: a record object is expected"},
        {"a record longer than 1 MiB",
         "[{\"index\": 0, \"name\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}]", 2,
         "element 0: a record may take at most 1024 KiB of the document"},
        {"an index twice", "{\"index\": 1}\n{\"index\": 1}", 2, "record 1 is given twice"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        const CliResult result = RunCli({"apply", strBank, Document("bad.json", c.strDocument)});
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strOut, "");
        EXPECT_EQ(ReadFile(strBank), m_before);
    }

    // A document that cannot be read: opened, then every read fails.
    const CliResult unreadable = RunCli({"apply", strBank, "/proc/self/mem"});
    EXPECT_EQ(unreadable.nStatus, 3) << unreadable.strErr;
    EXPECT_NE(unreadable.strErr.find("/proc/self/mem: cannot be read: Input/output error"),
              std::string::npos)
        << unreadable.strErr;
    EXPECT_EQ(ReadFile(strBank), m_before);

    // What is within the limits is taken: 64 levels, one object over several lines, a record
    // just under 1 MiB of blanks and a number written with an exponent where a whole one would
    // be out of range only beyond int.
    const std::string strDeep = "[{\"index\": 1, \"tempo\": 99, \"tracks\": [{\"track\": 0, "
                                "\"name\": " +
                                Repeat("[", 60) + Repeat("]", 60) + "}]}]";
    const CliResult deep = RunCli({"apply", strBank, Document("deep.json", strDeep)});
    EXPECT_EQ(deep.nStatus, 0) << deep.strErr;
    EXPECT_EQ(deep.strOut, "changed " + strBank + ":1: tempo 30 -> 99\n");
    const CliResult lines =
        RunCli({"apply", strBank,
                Document("lines.json", "{\n  \"index\": 2,\n  \"tempo\": 98\n}\n" +
                                           std::string(1000000, ' ') + "{\"index\": 3, " +
                                           std::string(1000000, ' ') + "\"tempo\": 97}\n")});
    EXPECT_EQ(lines.nStatus, 0) << lines.strErr;
    EXPECT_EQ(lines.strOut, "changed " + strBank + ":2: tempo 30 -> 98\nchanged " + strBank +
                                ":3: tempo 30 -> 97\n");
}

TEST_P(CliLimitsTest, ALargeDocumentIsReadInTheMemoryOfTheBank)
{
    // About 20 MB of export --json over a bank of 8,000 records (layout 164 holds 255), which
    // held whole would take several times the limit.
    const int nRecords = Layout() == 164 ? 255 : 8000;
    BankBuilder builder(Layout());
    for (int i = 0; i < nRecords; ++i)
        builder.AddRecord("R" + std::to_string(i));
    const std::string strBank = builder.WriteTo(m_dir, "large.arr");
    const std::string strDoc = m_dir.Path("large.json");
    {
        CliResult exported = RunCli({"export", "--json", strBank});
        ASSERT_EQ(exported.nStatus, 0) << exported.strErr;
        // The last record's tempo changes.
        const std::size_t nTempo = exported.strOut.rfind("\"tempo\": 30");
        ASSERT_NE(nTempo, std::string::npos);
        exported.strOut.replace(nTempo, 11, "\"tempo\": 31");
        std::ofstream(strDoc, std::ios::binary) << exported.strOut;
    }
    const CliResult applied = RunCli({"apply", strBank, strDoc}, Limited());
    EXPECT_EQ(applied.nStatus, 0) << applied.strErr;
    EXPECT_EQ(applied.strOut,
              "changed " + strBank + ":" + std::to_string(nRecords - 1) + ": tempo 30 -> 31\n");
    EXPECT_LT(applied.nPeakKib, kPeakKib);
}

TEST_P(CliLimitsTest, AHeaderCountTheFileCannotHoldTakesNoMemory)
{
    // 37 records behind a header that claims the most the layout can: 214,748,364 in layout
    // 131 (the count is a 32-bit value divided by 10), 255 in layout 164.
    BankBuilder builder(Layout());
    for (int i = 0; i < 37; ++i)
        builder.AddRecord("R" + std::to_string(i));
    if (Layout() == 131)
        builder.CountValue131(0x7FFFFFFF);
    else
        builder.Count(255);
    const std::string strClaim = Layout() == 131 ? "214748364" : "255";
    const std::string strBank = builder.WriteTo(m_dir, "liar.arr");
    const Bytes before = ReadFile(strBank);
    const std::string strDoc = Document("doc.json", "[{\"index\": 0, \"tempo\": 90}]");
    const std::string strClaims =
        "the bank header claims " + strClaim + " records but the file holds room for 37";
    const std::string strEnds = "record 37 cannot be read: the file ends before it";

    struct Case
    {
        std::vector<std::string> args;
        int nStatus;
        std::string strMessage;
    };
    const std::vector<Case> cases = {
        {{"info", strBank}, 0, ""},
        {{"list", strBank}, 3, strEnds},
        {{"list", "--json", strBank}, 3, strEnds},
        {{"show", strBank, "36"}, 0, ""},
        {{"find", "x", strBank}, 3, strEnds},
        {{"find", "--regex", "x", strBank}, 3, strEnds},
        {{"uses", "A11", strBank}, 3, strEnds},
        {{"uses", "--name", "Piano", strBank}, 3, strEnds},
        {{"export", "--csv", strBank}, 3, strEnds},
        {{"export", "--jsonl", strBank}, 3, strEnds},
        {{"diff", strBank, strBank}, 3, strClaims},
        {{"dupes", strBank, strBank}, 3, strClaims},
        {{"set", strBank, "--where-name", "", "--tempo", "40"}, 3, strClaims},
        {{"set", strBank, "--records", "0-3", "--tempo", "40"}, 3, strClaims},
        {{"rename", strBank, "--where-name", "R", "--prefix", "x"}, 3, strClaims},
        {{"apply", strBank, strDoc}, 3, strClaims},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const CliResult result = RunCli(c.args, Limited());
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strErr.find("bad_alloc"), std::string::npos) << result.strErr;
        EXPECT_LT(result.nPeakKib, kPeakKib);
        EXPECT_EQ(ReadFile(strBank), before);
    }
    // The records the file holds are still listed.
    const CliResult listed = RunCli({"list", "--json", strBank});
    EXPECT_EQ(ParseJson(listed.strOut)[0]["records"].size(), 37u);
}

TEST_P(CliLimitsTest, NumbersBeyondWhatTheyCanHoldAreUsageErrors)
{
    const std::string strBank = Sample();
    const std::string strDoc = Document("doc.json", "[{\"index\": 1e400}]");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", strBank, "1e400"},
          {"set", strBank, "0", "--tempo", "1e400"},
          {"set", strBank, "--records", "1e400", "--tempo", "90"},
          {"set", strBank, "0", "--drum-map", "1=1e400"},
          {"set", strBank, "0", "--kick", "99999999999999999999"},
          {"copy", strBank, "1e400", "0"},
          {"swap", strBank, "0", "1e400"},
          {"rename", strBank, "1e400", "X"},
          {"apply", strBank, strDoc}})
    {
        SCOPED_TRACE(args[0] + " " + args[2]);
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, 2) << result.strErr;
        EXPECT_EQ(ReadFile(strBank), m_before);
    }
}

TEST_P(CliLimitsTest, RegularExpressionsAreBoundedAndRefusedWithTheEnginesReason)
{
    const std::string strBank = Sample();
    struct Case
    {
        std::string strLabel;
        std::string strPattern;
        std::string strMessage;
    };
    const std::vector<Case> cases = {
        {"50,000 nested groups", Repeat("(", 50000) + "a" + Repeat(")", 50000),
         "its groups nest deeper than 100 levels"},
        {"too large for the engine's memory", Repeat("(\\pL{1000})", 500),
         "pattern too large - compile failed"},
        {"lookahead", "A(?=l)", "invalid perl operator: (?="},
        {"a backreference", "(a)\\1", "invalid escape sequence: \\1"},
        {"unbalanced", "(", "missing ): ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        const CliResult result = RunCli({"find", "--regex", c.strPattern, strBank}, Limited());
        EXPECT_EQ(result.nStatus, 2) << result.strErr;
        EXPECT_NE(result.strErr.find("is not a regular expression"), std::string::npos)
            << result.strErr;
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        // The pattern is cut in the message.
        EXPECT_LT(result.strErr.size(), 300u);
        EXPECT_LT(result.nPeakKib, kPeakKib);
    }
    // Deep, but not too deep; brackets inside a class or a quote are no groups.
    const CliResult deep =
        RunCli({"find", "--regex",
                Repeat("(?:", 100) + "^Al" + Repeat(")", 100) + "[(]?(?:\\Q((\\E)?", strBank});
    EXPECT_EQ(deep.nStatus, 0) << deep.strErr;
    EXPECT_EQ(deep.strOut, strBank + ":0:Alpha\n");
}

TEST_P(CliLimitsTest, DupesKeepsFewBanksOpen)
{
    // More banks than the files the run may open.
    std::vector<std::string> args{"dupes", "--json"};
    for (int b = 0; b < 100; ++b)
    {
        BankBuilder builder(Layout());
        builder.AddRecord("Same").AddRecord("Own " + std::to_string(b));
        args.push_back(builder.WriteTo(m_dir, "b" + std::to_string(b) + ".arr"));
    }
    CliRunOptions options;
    options.nOpenFileLimit = 64;
    const CliResult result = RunCli(args, options);
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    const Json dupes = ParseJson(result.strOut);
    ASSERT_EQ(dupes["identical"].size(), 1u);
    ASSERT_EQ(dupes["identical"][0].size(), 100u);
    EXPECT_EQ(dupes["identical"][0][99]["file"], args.back());
    EXPECT_EQ(dupes["identical"][0][99]["index"], 0);

    // A bank that fails after others were read adds none of its records; the others still
    // count.
    const std::string strCut =
        BankBuilder(Layout()).AddRecord("Same").AddRecord("Own 0").Count(3).WriteTo(m_dir,
                                                                                    "cut.arr");
    const CliResult cut = RunCli({"dupes", "--json", args[2], strCut, args[3]});
    EXPECT_EQ(cut.nStatus, 3) << cut.strErr;
    EXPECT_NE(cut.strErr.find("cut.arr: the bank header claims 3 records"), std::string::npos)
        << cut.strErr;
    const Json partly = ParseJson(cut.strOut);
    ASSERT_EQ(partly["identical"].size(), 1u);
    EXPECT_EQ(partly["identical"][0].size(), 2u);
    EXPECT_EQ(partly["identical"][0][1]["file"], args[3]);
}

// Output is gathered and written in large pieces; a bank whose file ends before its header's
// count still gives the records it holds, then the report, and then the next bank's records,
// in that order on a terminal that shows both streams.
TEST_P(CliLimitsTest, RecordsBeforeAShortBanksReportComeBeforeIt)
{
    const std::string strShort = NamedBank(Layout(), 20).Count(30).WriteTo(m_dir, "short.arr");
    const std::string strNext = NamedBank(Layout(), 3).WriteTo(m_dir, "next.arr");
    const std::string strReport =
        "tavrel-cli: " + strShort + ": record 20 cannot be read: the file ends before it";
    CliRunOptions together;
    together.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    struct Case
    {
        std::vector<std::string> args;
        std::string strLastRecord; // the short bank's last record as the form writes it
        std::string strNextRecord; // the next bank's first (list: its heading)
    };
    const Case cases[] = {
        {{"list"}, "  19  Rec19\n", strNext + ": layout"},
        {{"list", "--jsonl"}, "\"index\":19,\"name\":\"Rec19\"}\n", strNext + "\",\"index\":0,"},
        {{"find", "Rec"}, strShort + ":19:Rec19\n", strNext + ":0:Rec0\n"},
        {{"export", "--jsonl"}, "\"index\":19,\"name\":\"Rec19\"", strNext + "\",\"index\":0,"},
        {{"export", "--csv"}, strShort + ",19,Rec19,", strNext + ",0,Rec0,"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::vector<std::string> args = c.args;
        args.push_back(strShort);
        args.push_back(strNext);
        const CliResult result = RunCli(args, together);
        EXPECT_EQ(result.nStatus, 3);
        const std::size_t nLast = result.strOut.find(c.strLastRecord);
        const std::size_t nReport = result.strOut.find(strReport);
        const std::size_t nNext = result.strOut.find(c.strNextRecord);
        ASSERT_NE(nLast, std::string::npos) << result.strOut;
        ASSERT_NE(nReport, std::string::npos) << result.strOut;
        ASSERT_NE(nNext, std::string::npos) << result.strOut;
        EXPECT_LT(nLast, nReport);
        EXPECT_LT(nReport, nNext);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, CliLimitsTest, kBothLayouts, LayoutName);
