// SPDX-License-Identifier: GPL-3.0-or-later
// New banks built from a template and other banks' records: the template's bytes in front of
// record 0 kept with the count as the layout stores it, the records in order, fillers, the
// refusals of another layout and of a count the layout cannot hold, an existing file refused
// unless it is to be replaced, and the journal told of every record under the bank's real path.
#include "model/bank_build.h"

#include "model/arrangement_file.h"
#include "model/bank_writer.h"
#include "tests/support/bank_builder.h"
#include "tests/support/model_objects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

// Records start 8 bytes after offset 32, where the template's gap begins, so a plan that assumed
// no gap would put record 0 in the wrong place.
constexpr int kDataOffset = 40;

// Bytes that depend on the seed and the position, wrapping at 256: seed 1 starts 1, 8, 15 and seed
// 2 starts 2, 9, 16. Records with different seeds differ, so a swap of two of them shows.
Bytes Pattern(int nSize, unsigned char nSeed)
{
    Bytes bytes(static_cast<std::size_t>(nSize));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(nSeed + i * 7);
    return bytes;
}

// A journal that keeps what it is told.
class KeptJournal : public IWriteJournal
{
public:
    // Keeps copies, because the arguments belong to the caller. The fixed id 7 lets a test check
    // that the same id comes back through MarkDone.
    long long Begin(const std::string& strStep, const JournalBank& bank,
                    const std::vector<JournalRecord>& records) override
    {
        m_strStep = strStep;
        m_bank = bank;
        m_records = records;
        return 7;
    }
    // The ids are collected in a list, so a second call for the same step would show as well as a
    // missing one.
    void MarkDone(long long nId) override { m_done.push_back(nId); }
    void Abandon(long long nId) override { m_abandoned.push_back(nId); }

    std::string m_strStep;
    JournalBank m_bank;
    std::vector<JournalRecord> m_records;
    std::vector<long long> m_done;
    std::vector<long long> m_abandoned;
};

} // namespace

class BankBuildTest : public ::testing::TestWithParam<int>
{
protected:
    // The layout's number is also its record size in bytes, and the tests use it as both.
    int Layout() const { return GetParam(); }

    // The template: a gap before record 0 with bytes of its own, and two records.
    BankTemplate Template()
    {
        BankBuilder builder(Layout());
        builder.DataOffset(kDataOffset).AddRecord("First").AddRecord("Second");
        // Fills bytes 32 to 39 with 0xB0 to 0xB7, so the gap can be told from zero filling.
        for (int nAt = 32; nAt < kDataOffset; ++nAt)
            builder.HeaderByte(nAt, static_cast<unsigned char>(0x90 + nAt));
        m_strTemplate = builder.WriteTo(m_dir, "template.arr");
        // Built from the same builder as the file just written, so m_template is what the tests
        // compare abHeader with.
        m_template = builder.Build();
        const auto pBank = tavrel::test::MakeBankFile(Layout());
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(pBank->Open(m_strTemplate.c_str()));
        BankTemplate result;
        BuildReport report;
        EXPECT_EQ(ReadBankTemplate(*pBank, Layout(), result, report), 1) << report.strMessage;
        return result;
    }

    TempDir m_dir;
    std::string m_strTemplate;
    Bytes m_template;
};

INSTANTIATE_TEST_SUITE_P(Layouts, BankBuildTest, ::testing::Values(164, 131),
                         [](const auto& param) { return "Layout" + std::to_string(param.param); });

TEST_P(BankBuildTest, TheTemplatesHeaderTheRecordsInOrderAndTheFillers)
{
    const BankTemplate bankTemplate = Template();
    // abHeader reaches up to record 0, so it takes in the gap and not just the first 32 bytes.
    ASSERT_EQ(bankTemplate.abHeader, Bytes(m_template.begin(), m_template.begin() + kDataOffset));
    ASSERT_EQ(bankTemplate.abFirst.size(), static_cast<std::size_t>(Layout()));
    Bytes filler;
    // The filler is the template's first record with its name field, 16 or 10 bytes wide, turned
    // into blanks. The two checks below split the record at that width to show that nothing behind
    // the name changed.
    ASSERT_EQ(BlankedRecord(Layout(), bankTemplate.abFirst, filler), 1);
    const int nWidth = Layout() == 164 ? 16 : 10;
    EXPECT_EQ(Bytes(filler.begin(), filler.begin() + nWidth),
              Bytes(static_cast<std::size_t>(nWidth), ' '));
    EXPECT_EQ(Bytes(filler.begin() + nWidth, filler.end()),
              Bytes(bankTemplate.abFirst.begin() + nWidth, bankTemplate.abFirst.end()));

    const std::vector<BuildEntry> entries = {{Layout(), Pattern(Layout(), 1)},
                                             {Layout(), Pattern(Layout(), 2)}};
    NewBankBytes bank;
    BuildReport report;
    // Two entries and a wanted total of 4 leave room for two fillers, which go behind the entries.
    ASSERT_EQ(PlanNewBank(bankTemplate, entries, 4, filler, bank, report), 1) << report.strMessage;
    EXPECT_EQ(bank.nCount, 4);
    EXPECT_EQ(bank.nDataOffset, kDataOffset);
    Bytes expected = bankTemplate.abHeader;
    // Layout 164 keeps the count itself in byte 23. Layout 131 keeps ten times the count from byte
    // 20 on; 4 records give 40, which fits the low byte, so the bytes above it stay as in the
    // template.
    if (Layout() == 164)
        expected[23] = 4;
    else
        expected[20] = 40; // ten times the count
    for (const Bytes& record : {entries[0].abBytes, entries[1].abBytes, filler, filler})
        expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(bank.abBytes, expected);
}

TEST_P(BankBuildTest, RefusalsNameTheEntryAndTheLayouts)
{
    const BankTemplate bankTemplate = Template();
    const int nOther = Layout() == 164 ? 131 : 164;
    struct Case
    {
        const char* pszLabel;
        std::vector<BuildEntry> entries;
        int nFillTo;
        Bytes filler;
        BuildRefusal eRefusal;
        // Index of the entry at fault, or -1 when the refusal concerns the filler or the total and
        // no single entry.
        int nFailedEntry;
    };
    const BuildEntry good{Layout(), Pattern(Layout(), 3)};
    // The first case puts a good entry in front of the bad one, so index 1 proves that the
    // position is reported. The second has the right layout but is one byte short, which must be
    // told apart from a foreign layout. The last asks for one record more than the layout can
    // count.
    const std::vector<Case> cases = {
        {"an entry of another layout",
         {good, {nOther, Pattern(nOther, 4)}},
         0,
         {},
         BuildRefusal::kLayout,
         1},
        {"an entry of the wrong size",
         {{Layout(), Pattern(Layout() - 1, 4)}},
         0,
         {},
         BuildRefusal::kWrongSize,
         0},
        {"a filler of another layout", {good}, 3, Pattern(nOther, 5), BuildRefusal::kLayout, -1},
        {"more than the layout counts",
         {good},
         Layout() == 164 ? 256 : tavrel::format::MostRecords(131) + 1,
         Pattern(Layout(), 6),
         BuildRefusal::kCount,
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        NewBankBytes bank;
        BuildReport report;
        EXPECT_EQ(PlanNewBank(bankTemplate, c.entries, c.nFillTo, c.filler, bank, report), 0);
        EXPECT_EQ(report.eRefusal, c.eRefusal) << report.strMessage;
        EXPECT_EQ(report.nFailedEntry, c.nFailedEntry);
        EXPECT_FALSE(report.strMessage.empty());
        // A refused plan hands back no bytes, so a caller cannot write half a bank by mistake.
        EXPECT_TRUE(bank.abBytes.empty());
    }
    // 255 is the most layout 164 counts, and what it counts.
    NewBankBytes bank;
    BuildReport report;
    ASSERT_EQ(PlanNewBank(bankTemplate, {good}, 255, Pattern(Layout(), 6), bank, report), 1);
    EXPECT_EQ(bank.nCount, 255);
}

TEST_P(BankBuildTest, WrittenWholeExistingRefusedAndTheJournalTold)
{
    const BankTemplate bankTemplate = Template();
    NewBankBytes bank;
    BuildReport report;
    ASSERT_EQ(PlanNewBank(bankTemplate, {{Layout(), Pattern(Layout(), 8)}}, 2, Pattern(Layout(), 9),
                          bank, report),
              1);

    // A relative path: the journal hears of the file by its real path, as the history keys it.
    char szCwd[PATH_MAX];
    // The working directory belongs to the whole process, so it is remembered here and restored
    // below.
    ASSERT_NE(::getcwd(szCwd, sizeof szCwd), nullptr);
    ASSERT_EQ(::chdir(m_dir.Root().c_str()), 0);
    KeptJournal journal;
    // The result is kept and checked only after the directory is restored; a failed ASSERT here
    // would leave the tests that follow in the temporary folder.
    const int nWritten = WriteNewBankFile("new.arr", bank, false, &journal, "build", report);
    ASSERT_EQ(::chdir(szCwd), 0);
    ASSERT_EQ(nWritten, 1) << report.strMessage;
    const std::string strNew = m_dir.Path("new.arr");
    EXPECT_EQ(ReadFile(strNew), bank.abBytes);
    // Given a null buffer, realpath allocates the result, which is why it is freed below.
    // Resolving the expected path too keeps the comparison right when the temporary folder is
    // itself reached through a link.
    char* pszReal = ::realpath(strNew.c_str(), nullptr);
    ASSERT_NE(pszReal, nullptr);
    EXPECT_EQ(journal.m_bank.strPath, std::string(pszReal));
    std::free(pszReal);
    struct stat made = {};
    ASSERT_EQ(::stat(strNew.c_str(), &made), 0);
    EXPECT_EQ(journal.m_bank.nInode, static_cast<unsigned long long>(made.st_ino));
    EXPECT_EQ(journal.m_strStep, "build");
    // One entry and one filler: the journal is told of fillers just like given records.
    ASSERT_EQ(journal.m_records.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const JournalRecord& record = journal.m_records[static_cast<std::size_t>(i)];
        EXPECT_EQ(record.nIndex, i);
        // A new bank had no record at this index before, so the old bytes are empty.
        EXPECT_TRUE(record.abBefore.empty());
        EXPECT_EQ(record.abAfter, Bytes(bank.abBytes.begin() + kDataOffset + i * Layout(),
                                        bank.abBytes.begin() + kDataOffset + (i + 1) * Layout()));
    }
    EXPECT_EQ(journal.m_done, std::vector<long long>{7});

    // An existing file is left as it is unless it is to be replaced.
    const Bytes before = ReadFile(m_strTemplate);
    // The journal may be null, in which case the file is handled without one.
    EXPECT_EQ(WriteNewBankFile(m_strTemplate, bank, false, nullptr, "", report), 0);
    EXPECT_EQ(report.eRefusal, BuildRefusal::kExists);
    EXPECT_EQ(ReadFile(m_strTemplate), before);
    // A mode set by hand, so the check at the end can tell that the replaced file kept its own
    // mode and did not get a default.
    ASSERT_EQ(::chmod(m_strTemplate.c_str(), 0640), 0);
    EXPECT_EQ(WriteNewBankFile(m_strTemplate, bank, true, nullptr, "", report), 1)
        << report.strMessage;
    EXPECT_EQ(ReadFile(m_strTemplate), bank.abBytes);
    ASSERT_EQ(::stat(m_strTemplate.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
}
