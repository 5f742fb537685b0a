// SPDX-License-Identifier: GPL-3.0-or-later
// rename, set, copy and swap, and files that cannot be used, run as the real program. Every
// edit is checked against the whole file as it was: only the named bytes may change.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace tavrel::test;

namespace
{

// Whether the user "nobody" can open strPath for reading, asked of the system in a child
// process with that user's rights: empty when it can, else the reason.
std::string WhyNobodyCannotRead(const std::string& strPath)
{
    // RunAsNobody gives back one number for two kinds of outcome: below zero the check itself
    // could not be run and strWhyNot holds the reason, otherwise it is what the lambda returned.
    std::string strWhyNot;
    const int nError = RunAsNobody(
        [&] {
            const int nFile = open(strPath.c_str(), O_RDONLY);
            // errno is above zero after a failed open, so 0 stays free for "could be read" and
            // negative numbers for a check that did not run.
            if (nFile < 0)
                return errno;
            close(nFile);
            return 0;
        },
        strWhyNot);
    if (nError < 0)
        return strWhyNot;
    // A positive number is the errno of the child's open, turned into text here; the empty string
    // tells the caller to go on.
    return nError == 0 ? std::string() : std::strerror(nError);
}

// The tests share one pattern: Sample writes a fresh bank and keeps its bytes, RunCli edits the
// file, and the file is read back and compared with m_before or with a changed copy of it.
// Comparing the whole file also catches stray writes to other records and to the header.
class CliEditTest : public LayoutTest
{
protected:
    int Width() const { return MapOf(Layout()).nNameWidth; }

    // Writes SampleBank and remembers its bytes.
    std::string Sample(const std::string& strName = "bank.arr")
    {
        // Called again with the same name, this gives the same path and a bank built the same way,
        // so a test can start each table case afresh and keep using paths and record bytes it took
        // earlier.
        m_strPath = SampleBank(Layout()).WriteTo(m_dir, strName);
        m_before = ReadFile(m_strPath);
        return m_strPath;
    }

    // The file as it was, with bytes set at offsets within record nRecord.
    Bytes Expect(int nRecord, const std::vector<std::pair<int, unsigned char>>& changes) const
    {
        Bytes expected = m_before;
        // Offsets count from the start of the record, and RecordAt turns the record number into a
        // place in the file. at() throws on an offset past the end of the file, so a wrong table
        // entry fails the test instead of writing outside the buffer.
        for (const auto& [nAt, nValue] : changes)
            expected.at(RecordAt(Layout(), nRecord) + static_cast<std::size_t>(nAt)) = nValue;
        return expected;
    }

    Bytes RecordBytesOf(const Bytes& file, int nRecord) const
    {
        const auto nAt = static_cast<std::ptrdiff_t>(RecordAt(Layout(), nRecord));
        // The layout number is also the length of a record in bytes, 164 or 131, so it serves as
        // the length of the slice.
        return Bytes(file.begin() + nAt, file.begin() + nAt + Layout());
    }

    std::string m_strPath;
    // Holds the bytes from the last Sample call. A test that goes on from an edited file must read
    // them again, or its next comparison is made with the wrong state.
    Bytes m_before;
};

// One row of a table of command runs. The tests use args differently: rename takes args[0] as the
// new name, set appends args after the bank and record 0, and the copy and swap table holds the
// whole command line.
struct EditCase
{
    std::string strLabel;
    std::vector<std::string> args;
    int nStatus;
    std::string strMessage;
    // Offset within record 0 and the byte expected there. Looked at only in the rename and set
    // tables, and there only when nStatus is 0; a refused edit is compared with m_before.
    std::vector<std::pair<int, unsigned char>> changes;
};

// Name field bytes of strLatin1, NUL-padded to nWidth.
std::vector<std::pair<int, unsigned char>> NameField(const std::string& strLatin1, int nWidth)
{
    std::vector<std::pair<int, unsigned char>> changes;
    // The whole field is listed, not just the letters, so leftovers of a longer old name are
    // caught: after "Alpha" becomes "Jazz", offset 4 must hold 0 and not the old final "a".
    for (int i = 0; i < nWidth; ++i)
        changes.emplace_back(
            i, i < static_cast<int>(strLatin1.size())
                   ? static_cast<unsigned char>(strLatin1[static_cast<std::size_t>(i)])
                   : 0);
    return changes;
}

// Repeats bytes, not characters: an e with an acute accent is two bytes in UTF-8, so Width()
// repeats make an argument of twice Width() bytes that must still fit a field of Width() bytes.
std::string Repeat(const std::string& strText, int nTimes)
{
    std::string strOut;
    for (int i = 0; i < nTimes; ++i)
        strOut += strText;
    return strOut;
}

} // namespace

TEST_P(CliEditTest, RenameStoresLatin1NamesThatFit)
{
    // Cut to exactly the width of the field, so that adding one letter gives the shortest name
    // that is too long. The text has 16 letters, which is the widest field it can fill.
    const std::string strFull =
        std::string("QRSTUVWXYZabcdef").substr(0, static_cast<std::size_t>(Width()));
    const std::string strLimit =
        "a layout " + std::to_string(Layout()) + " name holds at most " + std::to_string(Width());
    // Arguments are given in UTF-8 and expected bytes in Latin-1, so the accented e goes in as two
    // bytes and is stored as the single byte E9. That same lone byte used as an argument is not
    // valid UTF-8 and must be refused. Refusals have status 4 and no changes.
    const std::vector<EditCase> cases = {
        {"short", {"Jazz"}, 0, "", NameField("Jazz", Width())},
        {"full width", {strFull}, 0, "", NameField(strFull, Width())},
        {"Latin-1", {"Caf\u00e9"}, 0, "", NameField("Caf\xE9", Width())},
        {"Latin-1 full width",
         {Repeat("\u00e9", Width())},
         0,
         "",
         NameField(Repeat("\xE9", Width()), Width())},
        {"empty", {""}, 0, "", NameField("", Width())},
        {"too long",
         {strFull + "g"},
         4,
         "is " + std::to_string(Width() + 1) + " characters long; " + strLimit,
         {}},
        {"beyond Latin-1", {"\u65e5\u672c"}, 4, "(U+65E5) has no single-byte form", {}},
        {"euro sign", {"5\u20ac"}, 4, "(U+20AC) has no single-byte form", {}},
        {"not UTF-8", {"Caf\xE9"}, 4, "not valid UTF-8", {}},
        {"control character", {"A\tB"}, 4, "character 2 is a control character (U+0009)", {}},
    };
    for (const EditCase& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        Sample();
        // The record is fixed at 0 here, which is why the expected changes below are also laid
        // over record 0.
        const CliResult result = RunCli({"rename", m_strPath, "0", c.args[0]});
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        if (c.nStatus == 0)
            EXPECT_EQ(ReadFile(m_strPath), Expect(0, c.changes));
        else
        {
            EXPECT_EQ(ReadFile(m_strPath), m_before);
            // The message must name the program, the bank and the field at fault; the reason
            // itself is checked separately.
            EXPECT_NE(result.strErr.find("tavrel-cli: " + m_strPath + ": name"), std::string::npos)
                << result.strErr;
            EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        }
    }

    // The last record can be renamed, one past it cannot.
    Sample();
    // The sample bank holds four records, numbered 0 to 3, so 3 and 4 are the two sides of the
    // limit.
    EXPECT_EQ(RunCli({"rename", m_strPath, "3", "Last"}).nStatus, 0);
    EXPECT_EQ(ReadFile(m_strPath), Expect(3, NameField("Last", Width())));
    // The rename just made is now part of the file, so the bytes are read again before checking
    // that the refused one changes nothing.
    m_before = ReadFile(m_strPath);
    const CliResult beyond = RunCli({"rename", m_strPath, "4", "X"});
    EXPECT_EQ(beyond.nStatus, 4);
    EXPECT_NE(beyond.strErr.find("record 4 is out of range: the bank holds 4 records, 0 to 3"),
              std::string::npos);
    EXPECT_EQ(ReadFile(m_strPath), m_before);
}

TEST_P(CliEditTest, SetChangesOnlyWhatItNames)
{
    // The offsets come from the map of the layout under test, so one table serves both layouts.
    const LayoutMap& map = MapOf(Layout());
    // Tempo is stored less 30, so the range 30 to 240 becomes 0 to 210 and fits one byte: 240
    // gives 210 and 100 gives 70.
    const int nTempo = map.nTempoAt;
    // The four drum map bytes lie one after another, variation 1 first, and hold the map number
    // less 1: "2=8" puts 7 at nDrum + 1. Kick and snare are stored less 1 as well.
    const int nDrum = map.nDrumMapsAt;
    // Record 0 starts with tempo 120, drum maps 1 2 3 8, kick 4, snare 2.
    const std::vector<EditCase> cases = {
        {"tempo 240", {"--tempo", "240"}, 0, "", {{nTempo, 210}}},
        {"tempo 30", {"--tempo", "30"}, 0, "", {{nTempo, 0}}},
        {"two drum maps",
         {"--drum-map", "2=8", "--drum-map", "4=1"},
         0,
         "",
         {{nDrum + 1, 7}, {nDrum + 3, 0}}},
        {"kick and snare",
         {"--kick", "1", "--snare", "4"},
         0,
         "",
         {{map.nKickAt, 0}, {map.nSnareAt, 3}}},
        {"everything",
         {"--tempo", "100", "--drum-map", "1=5", "--kick", "2", "--snare", "3"},
         0,
         "",
         {{nTempo, 70}, {nDrum, 4}, {map.nKickAt, 1}, {map.nSnareAt, 2}}},
        {"leading zeros are decimal", {"--tempo", "0100"}, 0, "", {{nTempo, 70}}},
        {"tempo 241", {"--tempo", "241"}, 4, "--tempo: 241 is out of range (30 to 240)", {}},
        {"tempo 29", {"--tempo", "29"}, 4, "--tempo: 29 is out of range (30 to 240)", {}},
        {"one bad value",
         {"--tempo", "120", "--snare", "5"},
         4,
         "--snare: 5 is out of range (1 to 4)",
         {}},
        {"kick 0", {"--kick", "0"}, 4, "--kick: 0 is out of range (1 to 4)", {}},
        {"variation 5",
         {"--drum-map", "5=1"},
         4,
         "--drum-map: variation 5 is out of range (1 to 4)",
         {}},
        {"map 9", {"--drum-map", "1=9"}, 4, "--drum-map: map 9 is out of range (1 to 8)", {}},
        {"map 0",
         {"--drum-map", "3=0", "--tempo", "99"},
         4,
         "--drum-map: map 0 is out of range (1 to 8)",
         {}},
        {"not VAR=MAP", {"--drum-map", "1-2"}, 2, "--drum-map: \"1-2\" is not VAR=MAP", {}},
        {"variation twice",
         {"--drum-map", "1=2", "--drum-map", "1=3"},
         2,
         "variation 1 is given twice",
         {}},
        {"tempo not a number",
         {"--tempo", "fast"},
         2,
         "--tempo: \"fast\" is not a decimal whole number",
         {}},
        {"tempo in hexadecimal",
         {"--tempo", "0x64"},
         2,
         "\"0x64\" is not a decimal whole number",
         {}},
        {"nothing", {}, 2, "nothing to set", {}},
    };
    // Two kinds of refusal are told apart: status 2 for words that cannot be understood, such as
    // "fast" or "1-2", and 4 for well-formed values out of range. Either way nothing may be
    // written, even when another option is good: "3=0" with tempo 99 must leave the tempo alone.
    for (const EditCase& c : cases)
    {
        SCOPED_TRACE(c.strLabel);
        Sample();
        std::vector<std::string> args{"set", m_strPath, "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.nStatus, c.nStatus) << result.strErr;
        EXPECT_EQ(ReadFile(m_strPath), c.nStatus == 0 ? Expect(0, c.changes) : m_before);
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        // A value out of range is reported against the bank, so its message must follow the
        // program name and the path directly. For the other statuses the text alone is looked for.
        if (c.nStatus == 4)
        {
            EXPECT_NE(result.strErr.find("tavrel-cli: " + m_strPath + ": " + c.strMessage),
                      std::string::npos);
        }
    }

    Sample();
    const CliResult beyond = RunCli({"set", m_strPath, "4", "--tempo", "100"});
    EXPECT_EQ(beyond.nStatus, 4);
    EXPECT_EQ(ReadFile(m_strPath), m_before);
}

TEST_P(CliEditTest, CopyAndSwapMoveWholeRecords)
{
    Sample();
    // Both records are taken from the bytes before any edit, so they stay right for the second
    // Sample below, which builds the same bank again.
    const Bytes record0 = RecordBytesOf(m_before, 0);
    const Bytes record3 = RecordBytesOf(m_before, 3);

    ASSERT_EQ(RunCli({"copy", m_strPath, "0", "2"}).nStatus, 0);
    // Only the target, record 2, may differ afterwards; the rest of the file, the source record
    // included, is compared with the old bytes.
    Bytes expected = m_before;
    std::copy(record0.begin(), record0.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(RecordAt(Layout(), 2)));
    EXPECT_EQ(ReadFile(m_strPath), expected);

    Sample();
    ASSERT_EQ(RunCli({"swap", m_strPath, "0", "3"}).nStatus, 0);
    expected = m_before;
    std::copy(record3.begin(), record3.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(RecordAt(Layout(), 0)));
    // No temporary is needed to build the expected swap, because record0 was copied out before
    // expected was changed.
    std::copy(record0.begin(), record0.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(RecordAt(Layout(), 3)));
    EXPECT_EQ(ReadFile(m_strPath), expected);

    // From another bank of the same layout.
    BankBuilder other = SampleBank(Layout());
    // Two bytes set record 1 of the other bank apart from record 1 of the bank under test: the
    // first byte of the name and one at nUninterpretedAt. A copy from the wrong bank, or one that
    // carries over just the known fields, then shows up.
    other.RecordByte(1, 0, 'Z').RecordByte(1, MapOf(Layout()).nUninterpretedAt, 0x77);
    const std::string strOther = other.WriteTo(m_dir, "other.arr");
    const Bytes otherRecord1 = RecordBytesOf(ReadFile(strOther), 1);
    Sample();
    ASSERT_EQ(RunCli({"copy", m_strPath, "1", "3", "--from", strOther}).nStatus, 0);
    expected = m_before;
    std::copy(otherRecord1.begin(), otherRecord1.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(RecordAt(Layout(), 3)));
    EXPECT_EQ(ReadFile(m_strPath), expected);

    // Picks the layout that is not under test, 131 for 164 and 164 otherwise, so that the two
    // banks have records of different lengths.
    const std::string strMixed =
        SampleBank(Layout() == 164 ? 131 : 164).WriteTo(m_dir, "mixed.arr");
    // The command lines take in m_strPath while the table is built. They stay right in the loop
    // because Sample is called there with the same default name. Swapping a record with itself
    // stands among the refusals since it, too, must leave the file as it was, though with status
    // 0.
    const std::vector<EditCase> refusals = {
        {"copy TO out of range", {"copy", m_strPath, "0", "4"}, 4, "TO 4 is out of range", {}},
        {"copy FROM out of range",
         {"copy", m_strPath, "-1", "0"},
         4,
         "FROM -1 is out of range",
         {}},
        {"copy FROM beyond the other bank",
         {"copy", m_strPath, "9", "0", "--from", strOther},
         4,
         strOther + ": FROM 9 is out of range",
         {}},
        {"copy from another layout",
         {"copy", m_strPath, "0", "1", "--from", strMixed},
         3,
         "its records cannot be copied into",
         {}},
        {"copy from a missing bank",
         {"copy", m_strPath, "0", "1", "--from", m_dir.Path("none.arr")},
         3,
         "No such file or directory",
         {}},
        {"swap out of range", {"swap", m_strPath, "0", "4"}, 4, "B 4 is out of range", {}},
        {"swap with itself", {"swap", m_strPath, "2", "2"}, 0, "", {}},
    };
    for (const EditCase& c : refusals)
    {
        SCOPED_TRACE(c.strLabel);
        Sample();
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.nStatus, c.nStatus);
        EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(m_strPath), m_before);
    }
}

TEST_P(CliEditTest, FilesThatAreNotBanksAreRefusedAndLeftAlone)
{
    struct Case
    {
        std::string strName;
        Bytes bytes;
        std::string strMessage;
    };
    // The rows fail at different depths of reading: the opening letters, the 16-byte header, the
    // file type, the model code, the 32-byte bank header and finally the records. header.arr has
    // 16 + 4 = 20 bytes, and cut.arr stops 10 bytes into record 2, so it holds records 0 and 1
    // whole.
    const std::vector<Case> cases = {
        {"text.arr", Bytes(100, 'x'), "not a KORG file: it does not begin with \"KORG\""},
        {"tiny.arr", Bytes{'K', 'O', 'R', 'G'},
         "it is 4 bytes long, shorter than the 16-byte KORG header"},
        {"type0.arr",
         KorgHeader(Layout() == 164 ? oracle::kModelCode164 : oracle::kModelCode131, 0, 0, "KORG",
                    200),
         "KORG file of type 0, not an arrangement bank"},
        {"model.arr", KorgHeader('Z', 3, 0, "KORG", 200),
         "unknown keyboard model (model code 'Z')"},
        {"header.arr",
         KorgHeader(Layout() == 164 ? oracle::kModelCode164 : oracle::kModelCode131, 3, 0, "KORG",
                    4),
         "it is 20 bytes long, shorter than the 32-byte bank header"},
        {"cut.arr", SampleBank(Layout()).TruncateTo(RecordAt(Layout(), 2) + 10).Build(),
         "cannot be read: the file ends before it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strName);
        const std::string strPath = m_dir.Path(c.strName);
        ASSERT_TRUE(WriteFile(strPath, c.bytes));
        // Record 3 is asked for because the cut bank still has good records before it; the swap
        // and the copy pair it with record 0, which is present. The first list spells out its type
        // so that the compiler can deduce the type of the others.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"list", strPath},
                                                     {"show", strPath, "3"},
                                                     {"rename", strPath, "3", "X"},
                                                     {"set", strPath, "3", "--tempo", "100"},
                                                     {"swap", strPath, "0", "3"},
                                                     {"copy", strPath, "3", "0"}})
        {
            SCOPED_TRACE(args[0]);
            const CliResult result = RunCli(args);
            EXPECT_EQ(result.nStatus, 3);
            EXPECT_NE(result.strErr.find("tavrel-cli: " + strPath + ": "), std::string::npos);
            EXPECT_NE(result.strErr.find(c.strMessage), std::string::npos) << result.strErr;
            // The file is written once for all six commands, so this check after each one also
            // ensures that the next starts from the same bytes.
            EXPECT_EQ(ReadFile(strPath), c.bytes);
        }
    }
    // A bank that ends early lists the records it holds.
    const CliResult cut = RunCli({"list", "--json", m_dir.Path("cut.arr")});
    // Record 2 is present for 10 bytes only and must not be counted, which leaves records 0 and 1.
    EXPECT_EQ(ParseJson(cut.strOut)[0]["records"].size(), 2u);

    // A path with nothing there and a path that is a folder: both count as unreadable banks,
    // status 3, even though the command wanted to write.
    for (const std::string& strPath : {m_dir.Path("missing.arr"), m_dir.Root()})
    {
        const CliResult result = RunCli({"rename", strPath, "0", "X"});
        EXPECT_EQ(result.nStatus, 3);
        EXPECT_NE(result.strErr.find("tavrel-cli: " + strPath + ": "), std::string::npos)
            << result.strErr;
    }
}

TEST_P(CliEditTest, ReadOnlyBanksCanBeReadButNotWritten)
{
    Sample();
    // From here on Sample must not be called again in this test, as the bank can no longer be
    // written by an ordinary user.
    ASSERT_EQ(chmod(m_strPath.c_str(), 0444), 0);
    const std::string strLocked = m_dir.Path("locked.arr");
    ASSERT_TRUE(WriteFile(strLocked, m_before));
    ASSERT_EQ(chmod(strLocked.c_str(), 0), 0);

    // File modes do not stop root: run the program as an ordinary user then.
    CliRunOptions options;
    const std::string strTemp = m_dir.Path("tmp");
    ASSERT_EQ(mkdir(strTemp.c_str(), 01777), 0);
    // The umask takes bits away from the mode given to mkdir, so the mode is set again to let
    // another user create files in this folder.
    ASSERT_EQ(chmod(strTemp.c_str(), 01777), 0);
    // With temporary files sent to a folder of its own, the test can later check that none was
    // left behind.
    options.environment.push_back("TMPDIR=" + strTemp);
    if (geteuid() == 0)
    {
        const passwd* pUser = getpwnam("nobody");
        if (pUser == nullptr)
            GTEST_SKIP() << "running as root without a user \"nobody\" to run the program as";
        options.nUser = static_cast<int>(pUser->pw_uid);
        options.nGroup = static_cast<int>(pUser->pw_gid);
        // The other user must be able to pass through the test's folder to reach the bank at all.
        ASSERT_EQ(chmod(m_dir.Root().c_str(), 0755), 0);
        // Asked of the system, not of the program under test: a fault of the program must fail
        // the test, not skip it.
        const std::string strWhyNot = WhyNobodyCannotRead(m_strPath);
        // This can happen when a folder further up is closed to that user, which says nothing
        // about the program.
        if (!strWhyNot.empty())
            GTEST_SKIP() << "the user \"nobody\" cannot read " << m_strPath << ": " << strWhyNot;
    }
    else if (access(m_strPath.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore file modes";

    const CliResult list = RunCli({"list", m_strPath}, options);
    EXPECT_EQ(list.nStatus, 0) << list.strErr;
    // The second run has the default options, so the listing must not depend on which user runs
    // the program.
    EXPECT_EQ(list.strOut, RunCli({"list", m_strPath}).strOut);
    const CliResult show = RunCli({"show", "--json", m_strPath, "0"}, options);
    EXPECT_EQ(show.nStatus, 0) << show.strErr;
    EXPECT_EQ(ParseJson(show.strOut)["tempo"], 120);
    // The private copy it read is gone.
    EXPECT_TRUE(std::filesystem::is_empty(strTemp));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rename", m_strPath, "0", "X"},
          {"set", m_strPath, "0", "--tempo", "100"},
          {"swap", m_strPath, "0", "1"},
          {"copy", m_strPath, "0", "1"}})
    {
        SCOPED_TRACE(args[0]);
        const CliResult result = RunCli(args, options);
        // Status 5 stands for a bank that cannot be written, apart from 3 for one that cannot be
        // read.
        EXPECT_EQ(result.nStatus, 5);
        EXPECT_NE(
            result.strErr.find(m_strPath + ": cannot be opened for writing: Permission denied"),
            std::string::npos)
            << result.strErr;
        EXPECT_EQ(ReadFile(m_strPath), m_before);
    }

    // Mode 0 denies reading as well, so even a listing fails, with the status for unreadable
    // files.
    const CliResult locked = RunCli({"list", strLocked}, options);
    EXPECT_EQ(locked.nStatus, 3);
    EXPECT_NE(locked.strErr.find(strLocked + ": Permission denied"), std::string::npos)
        << locked.strErr;
}

TEST_P(CliEditTest, AFailedWriteIsReportedAndNothingIsLost)
{
    Sample();
    // Writes at or past the start of record 2 fail with "File too large".
    CliRunOptions options;
    // Records 0 and 1 lie below the limit and record 3 beyond it, so an edit of record 3 fails in
    // the write and not when the file is opened.
    options.nFileSizeLimit = static_cast<long>(RecordAt(Layout(), 2));

    const CliResult rename = RunCli({"rename", m_strPath, "3", "X"}, options);
    EXPECT_EQ(rename.nStatus, 5);
    EXPECT_NE(rename.strErr.find(m_strPath + ": writing record 3 failed: File too large"),
              std::string::npos)
        << rename.strErr;
    // What the file holds is told from its bytes.
    EXPECT_NE(rename.strErr.find("the file still holds the old record"), std::string::npos)
        << rename.strErr;
    EXPECT_EQ(ReadFile(m_strPath), m_before);

    // A swap makes the whole new bank before it replaces the old one: it fails while the copy
    // is written, and the bank is as it was.
    const CliResult swap = RunCli({"swap", m_strPath, "3", "0"}, options);
    EXPECT_EQ(swap.nStatus, 5);
    EXPECT_NE(
        swap.strErr.find(m_strPath +
                         ": writing the new bank failed: File too large; the bank was not changed"),
        std::string::npos)
        << swap.strErr;
    EXPECT_EQ(ReadFile(m_strPath), m_before);
    // The bank must be the one entry left in the folder: the partly written new bank has to be
    // removed after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Root()),
                            std::filesystem::directory_iterator()),
              1);
}

// Runs every TEST_P above once for each value in kBothLayouts.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CliEditTest, kBothLayouts, LayoutName);

TEST(CliManyFilesTest, EachIsReportedAndTheWorstStatusReturned)
{
    TempDir dir;
    const std::string strGood = SampleBank(164).WriteTo(dir, "good.arr");
    const std::string strText = dir.Path("text.arr");
    ASSERT_TRUE(WriteFile(strText, Bytes(40, 'x')));
    // The good bank stands between two bad paths, so the run must go on after a failure and still
    // return 3 although a match was found.
    const CliResult result = RunCli({"find", "Al", strText, strGood, dir.Path("missing.arr")});
    EXPECT_EQ(result.nStatus, 3);
    // Case counts in the search: "Al" finds "Alpha" in record 0 but not "alpha 2" in record 3.
    EXPECT_EQ(result.strOut, strGood + ":0:Alpha\n");
    EXPECT_NE(result.strErr.find(strText + ": not a KORG file"), std::string::npos);
    EXPECT_NE(result.strErr.find("missing.arr: No such file or directory"), std::string::npos);
}
