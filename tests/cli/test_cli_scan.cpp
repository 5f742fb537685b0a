// SPDX-License-Identifier: GPL-3.0-or-later
// The reading subcommands' output from records as stored (list, find, uses and export in text,
// JSON Lines and CSV) against the forms made as JSON values from each record's values (list,
// find and export --json), over banks of every byte value in names and sound codes, both
// layouts, whole and cut short.

#include "tests/cli/cli_fixture.h"
#include "tests/support/layout_test.h"
#include "words/latin1.h"
#include "words/text_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace tavrel::test;

namespace
{

using OrderedJson = nlohmann::ordered_json;

std::string Latin1Of(const std::string& strUtf8)
{
    std::string strLatin1;
    std::string strError;
    EXPECT_TRUE(tavrel::words::Utf8ToLatin1(strUtf8, strLatin1, strError)) << strError;
    return strLatin1;
}

std::string Display(const OrderedJson& name)
{
    return tavrel::words::Latin1ToDisplay(Latin1Of(name.get<std::string>()));
}

std::string Csv(const OrderedJson& text)
{
    return text.is_null() ? std::string() : tavrel::words::CsvField(text.get<std::string>());
}

class CliScanTest : public LayoutTest
{
protected:
    // 250 records (layout 164 counts them in a byte) or 600: names of printable ASCII, of every
    // byte value, full-width, empty, with quotes, backslashes, separators and formula starts; sound
    // codes and every other byte from a few values (so that sounds repeat and each track's
    // existence changes) or random.
    BankBuilder Bank()
    {
        BankBuilder bank(Layout());
        std::mt19937 random(static_cast<unsigned>(Layout()));
        const unsigned char aCodes[] = {0, 1, 2, 0x40, 0x80, 0xFF};
        const std::string aNames[] = {"Plain", "",        "\"Quoted\\", "=Sum,1;2", "-Lead",
                                      "S",     "Caf\xE9", "\x1B[2J",    "Last"};
        for (int r = 0; r < Records(); ++r)
        {
            Bytes record(static_cast<std::size_t>(Size()));
            for (unsigned char& b : record)
                b = r % 3 == 0 ? static_cast<unsigned char>(random())
                               : aCodes[random() % std::size(aCodes)];
            const int nWidth = bank.NameWidth();
            if (r % 4 == 1)
            {
                const std::string& strName =
                    aNames[static_cast<std::size_t>(r / 4) % std::size(aNames)];
                std::fill_n(record.begin(), nWidth, 0);
                std::copy_n(strName.begin(),
                            std::min(strName.size(), static_cast<std::size_t>(nWidth)),
                            record.begin());
            }
            else if (r % 4 == 2)
                for (int b = 0; b < nWidth; ++b)
                    record[static_cast<std::size_t>(b)] =
                        static_cast<unsigned char>(0x20 + random() % 0x5F);
            bank.AddRecordBytes(record);
        }
        return bank;
    }
    int Records() const { return Layout() == 164 ? 250 : 600; }
};

// What each form gives of one bank, checked against the JSON values; nHeld: the records the
// file holds, nStatus: the exit status every command gives.
void ExpectFormsAgree(const std::string& strBank, int nHeld, int nStatus)
{
    const CliResult exported = RunCli({"export", "--json", strBank});
    ASSERT_EQ(exported.nStatus, nStatus) << exported.strErr;
    const OrderedJson records = OrderedJson::parse(exported.strOut);
    ASSERT_EQ(static_cast<int>(records.size()), nHeld);

    // export --jsonl: each record's value on one line.
    const CliResult jsonl = RunCli({"export", "--jsonl", strBank});
    EXPECT_EQ(jsonl.nStatus, nStatus);
    EXPECT_EQ(jsonl.strErr, exported.strErr);
    std::string strExpected;
    for (const OrderedJson& record : records)
        strExpected += tavrel::words::JsonText(record, -1) + "\n";
    EXPECT_EQ(jsonl.strOut, strExpected);

    // export --csv, both separators: the same columns for every record.
    for (const char c : {',', ';'})
    {
        const CliResult csv =
            RunCli({"export", "--csv", "--separator", std::string(1, c), strBank});
        EXPECT_EQ(csv.nStatus, nStatus);
        // Names may hold line ends: the table is compared whole.
        std::string strTable =
            Lines(csv.strOut).empty() ? std::string() : Lines(csv.strOut)[0] + "\n";
        for (int r = 0; r < nHeld; ++r)
        {
            const OrderedJson& record = records[static_cast<std::size_t>(r)];
            std::string strRow = Csv(record["file"]) + c + std::to_string(r) + c +
                                 Csv(record["name"]) + c +
                                 std::to_string(record["tempo"].get<int>()) + c +
                                 Csv(record["head"]["ref"]) + c + Csv(record["head"]["name"]);
            for (const OrderedJson& map : record["drum_maps"])
                strRow += c + std::to_string(map.get<int>());
            strRow += c + std::to_string(record["kick"].get<int>()) + c +
                      std::to_string(record["snare"].get<int>());
            for (int t = 0; t < 9; ++t)
            {
                const auto pTrack =
                    std::find_if(record["tracks"].begin(), record["tracks"].end(),
                                 [t](const OrderedJson& track) { return track["track"] == t; });
                strRow += pTrack == record["tracks"].end()
                              ? std::string(2, c)
                              : c + Csv((*pTrack)["program"]["ref"]) + c +
                                    Csv((*pTrack)["program"]["name"]);
            }
            strTable += strRow + "\n";
        }
        EXPECT_EQ(csv.strOut, strTable);
    }

    // list: the index and the name of each record.
    const CliResult listText = RunCli({"list", strBank});
    const CliResult listJsonl = RunCli({"list", "--jsonl", strBank});
    EXPECT_EQ(listText.nStatus, nStatus);
    EXPECT_EQ(listJsonl.nStatus, nStatus);
    std::vector<std::string> listed = Lines(listText.strOut);
    ASSERT_EQ(static_cast<int>(listed.size()), nHeld + 1);
    std::string strListJsonl;
    for (int r = 0; r < nHeld; ++r)
    {
        const OrderedJson& record = records[static_cast<std::size_t>(r)];
        std::string strIndex = std::to_string(r);
        strIndex.insert(0, strIndex.size() < 4 ? 4 - strIndex.size() : 0, ' ');
        EXPECT_EQ(listed[static_cast<std::size_t>(r) + 1],
                  strIndex + "  " + Display(record["name"]));
        strListJsonl +=
            tavrel::words::JsonText(
                OrderedJson{{"file", strBank}, {"index", r}, {"name", record["name"]}}, -1) +
            "\n";
    }
    EXPECT_EQ(listJsonl.strOut, strListJsonl);

    // find, case-sensitive prefixes of each length: the records whose name begins with it.
    for (const std::string strPrefix :
         {"S", "La", "Last", "\"Quoted\\", "Caf\xC3\xA9", "=Sum,1;2", "ABCDEFGHIJKLMNOPQ"})
    {
        SCOPED_TRACE(strPrefix);
        const CliResult text = RunCli({"find", strPrefix, strBank});
        const CliResult lines = RunCli({"find", "--jsonl", strPrefix, strBank});
        std::string strText;
        std::string strLines;
        const std::string strLatin1 = Latin1Of(strPrefix);
        for (const OrderedJson& record : records)
        {
            if (Latin1Of(record["name"].get<std::string>()).rfind(strLatin1, 0) != 0)
                continue;
            strText += strBank + ":" + std::to_string(record["index"].get<int>()) + ":" +
                       Display(record["name"]) + "\n";
            strLines += tavrel::words::JsonText(OrderedJson{{"file", strBank},
                                                            {"index", record["index"]},
                                                            {"name", record["name"]}},
                                                -1) +
                        "\n";
        }
        EXPECT_EQ(text.strOut, strText);
        EXPECT_EQ(lines.strOut, strLines);
        EXPECT_EQ(text.nStatus, strText.empty() && nStatus == 0 ? 1 : nStatus);
    }

    // uses REF: the head and the tracks whose reference is REF.
    for (const std::string strRef : {"A11", "A12", "B11", "C11", "D12", "D88", "Dr1", "Dr2"})
    {
        SCOPED_TRACE(strRef);
        const CliResult text = RunCli({"uses", strRef, strBank});
        const CliResult lines = RunCli({"uses", "--jsonl", strRef, strBank});
        const CliResult json = RunCli({"uses", "--json", strRef, strBank});
        std::string strText;
        std::string strLines;
        OrderedJson expected = OrderedJson::array();
        for (const OrderedJson& record : records)
        {
            std::vector<std::string> fields;
            std::string strFields;
            if (record["head"]["ref"] == strRef)
            {
                fields.push_back("head");
                strFields = "head";
            }
            for (const OrderedJson& track : record["tracks"])
            {
                if (track["program"]["ref"] != strRef)
                    continue;
                const std::string strTrack = std::to_string(track["track"].get<int>());
                fields.push_back("tracks[" + strTrack + "].program");
                strFields += (strFields.empty() ? "" : ", ") + std::string("track ") + strTrack +
                             " (" + track["name"].get<std::string>() + ")";
            }
            if (fields.empty())
                continue;
            const OrderedJson found{{"file", strBank},
                                    {"index", record["index"]},
                                    {"name", record["name"]},
                                    {"fields", fields}};
            expected.push_back(found);
            strLines += tavrel::words::JsonText(found, -1) + "\n";
            strText += strBank + ":" + std::to_string(record["index"].get<int>()) + ":" +
                       Display(record["name"]) + ": " + strFields + "\n";
        }
        EXPECT_EQ(text.strOut, strText);
        EXPECT_EQ(lines.strOut, strLines);
        EXPECT_EQ(OrderedJson::parse(json.strOut), expected);
        EXPECT_EQ(text.nStatus, expected.empty() && nStatus == 0 ? 1 : nStatus);
        EXPECT_EQ(text.strErr, exported.strErr);
    }
}

TEST_P(CliScanTest, EveryFormSaysWhatTheRecordsValuesSay)
{
    ExpectFormsAgree(Bank().WriteTo(m_dir, "bank.arr"), Records(), 0);
}

TEST_P(CliScanTest, ABankCutShortOrLyingGivesTheRecordsItHoldsThenTheFailure)
{
    // The file ends inside record 200 (layout 164) or 520; a header that counts 250 records
    // over a file of 200 whole ones (layout 164), or 700 over 600.
    const int nCut = Layout() == 164 ? 200 : 520;
    BankBuilder cut = Bank();
    cut.TruncateTo(static_cast<std::size_t>(cut.RecordOffset(nCut) + Size() / 2));
    ExpectFormsAgree(cut.WriteTo(m_dir, "cut.arr"), nCut, 3);
    BankBuilder lying = Bank();
    if (Layout() == 164)
        lying.TruncateTo(static_cast<std::size_t>(lying.RecordOffset(200))).Count(250);
    else
        lying.Count(700);
    ExpectFormsAgree(lying.WriteTo(m_dir, "lying.arr"), Layout() == 164 ? 200 : Records(), 3);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, CliScanTest, kBothLayouts, LayoutName);

} // namespace
