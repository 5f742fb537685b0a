// SPDX-License-Identifier: GPL-3.0-or-later
// The bank writer's Reshape: a bank's records and their number changed all or nothing, the
// header's count as the layout stores it, every other byte in front of and behind the records
// kept.
#include "model/bank_writer.h"

#include "model/arrangement_file.h"
#include "tests/support/bank_builder.h"
#include "tests/support/bank_map.h"
#include "tests/support/model_objects.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

constexpr int kDataOffset = 40; // eight bytes between the header and record 0
// Three bytes, far fewer than a record, so they cannot pass for one more record.
const Bytes kTrailer = {0xEE, 0x01, 0xEE};

// A bank of nRecords named records with unnamed header bytes set, a gap before record 0 and
// bytes behind the last record.
Bytes FixtureBank(int nLayout, int nRecords)
{
    BankBuilder builder = NamedBank(nLayout, nRecords).DataOffset(kDataOffset);
    // Gives the header bytes no reader uses a value of their own, so a reshape that rebuilt the
    // header and did not copy it would be noticed.
    for (int nAt : tavrel::test::oracle::UnreadHeaderBytes(nLayout))
        builder.HeaderByte(nAt, static_cast<unsigned char>(0x40 + nAt));
    for (int nAt = 32; nAt < kDataOffset; ++nAt)
        builder.HeaderByte(nAt, static_cast<unsigned char>(0x90 + nAt));
    Bytes bytes = builder.Build();
    // Added after Build, so the header's count does not cover these bytes.
    bytes.insert(bytes.end(), kTrailer.begin(), kTrailer.end());
    return bytes;
}

Bytes Record(const Bytes& bank, int nLayout, int nIndex)
{
    const int nSize = tavrel::test::oracle::RecordMapOf(nLayout).nSize;
    // Index 2 of layout 131 starts at 40 + 2 * 131 = 302. The product is made in 64 bits before
    // the offset is added.
    return tavrel::test::Slice(bank, kDataOffset + static_cast<std::int64_t>(nIndex) * nSize,
                               nSize);
}

// The bank expected after a reshape of old into records: the count stored as the layout
// stores it.
Bytes Expected(const Bytes& old, int nLayout, int nOldCount, const std::vector<Bytes>& records)
{
    // Put together without the writer's help: the old bytes up to record 0, the count patched in,
    // the new records, and then whatever lay behind the last old record.
    Bytes bytes(old.begin(), old.begin() + kDataOffset);
    const int nCount = static_cast<int>(records.size());
    if (nLayout == 164)
        bytes[23] = static_cast<unsigned char>(nCount);
    else
        for (int i = 0; i < 4; ++i)
            bytes[20 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>((static_cast<unsigned>(nCount) * 10u) >> (8 * i));
    for (const Bytes& record : records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    const int nSize = tavrel::test::oracle::RecordMapOf(nLayout).nSize;
    // The trailer is found with the old count, not the new one, since it is cut from the old bank.
    bytes.insert(bytes.end(), old.begin() + kDataOffset + nOldCount * nSize, old.end());
    return bytes;
}

Bytes Pattern(int nSize, unsigned char nSeed)
{
    Bytes bytes(static_cast<std::size_t>(nSize));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(nSeed + i * 3);
    return bytes;
}

} // namespace

class BankReshapeTest : public ::testing::TestWithParam<int>
{
protected:
    int Layout() const { return GetParam(); }
    int Size() const { return tavrel::test::oracle::RecordMapOf(Layout()).nSize; }

    // The path is the same on every call, so each case in a loop starts again from the bytes it
    // passes in.
    std::string Write(const Bytes& bytes)
    {
        const std::string strPath = m_dir.Path("bank.arr");
        EXPECT_TRUE(tavrel::test::WriteFile(strPath, bytes));
        return strPath;
    }
    // The returned object keeps the file open. What happens to the path afterwards is what the
    // writer has to notice.
    std::unique_ptr<CArrangementFile> Open(const std::string& strPath)
    {
        std::unique_ptr<CArrangementFile> pBank = tavrel::test::MakeBankFile(Layout());
        EXPECT_TRUE(pBank->Open(strPath.c_str()));
        return pBank;
    }

    TempDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(Layouts, BankReshapeTest, ::testing::Values(164, 131),
                         [](const auto& param) { return "Layout" + std::to_string(param.param); });

TEST_P(BankReshapeTest, NewRecordsInOrderWithHeaderAndTrailerKept)
{
    struct Case
    {
        const char* pszLabel;
        // Indices of the old bank; -1: the given pattern record.
        std::vector<int> from;
    };
    // The cases make the bank shorter, longer and empty. The second turns 5 records into 7 with
    // one new record and record 4 used twice, so an old index may occur more than once. With no
    // records, 43 bytes are left: 40 in front and the trailer.
    const std::vector<Case> cases = {
        {"fewer, reordered", {4, 0, 2}},
        {"more, with a new record and a repeat", {0, 1, -1, 2, 3, 4, 4}},
        {"none", {}},
        {"the same", {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const Bytes old = FixtureBank(Layout(), 5);
        const std::string strPath = Write(old);
        const auto pBank = Open(strPath);
        std::vector<RecordSource> sources;
        std::vector<Bytes> records;
        for (int nFrom : c.from)
        {
            const Bytes record = nFrom < 0 ? Pattern(Size(), 9) : Record(old, Layout(), nFrom);
            // For an old index the bytes are what the caller believes the record holds and are
            // checked against it; for -1 they are the new record itself.
            sources.push_back({nFrom, record});
            records.push_back(record);
        }
        CBankWriter writer(*pBank, strPath);
        WriteReport report;
        // The 5 is the number of records the caller saw, and the reshape goes ahead only while the
        // bank still has that many.
        ASSERT_EQ(writer.Reshape(sources, 5, report), 1) << report.strMessage;
        EXPECT_EQ(report.eMethod, WriteMethod::kReplaced);
        ASSERT_EQ(report.stored.size(), records.size());
        const Bytes now = ReadFile(strPath);
        EXPECT_EQ(now, Expected(old, Layout(), 5, records));
        EXPECT_EQ(now.size(), kDataOffset + records.size() * static_cast<std::size_t>(Size()) +
                                  kTrailer.size());
        // The reshape put a new file at the path, so the count has to be read through a newly
        // opened bank and not through pBank.
        const auto pReopened = Open(strPath);
        EXPECT_EQ(pReopened->GetCount(), static_cast<int>(records.size()));
    }
}

TEST_P(BankReshapeTest, RefusalsLeaveTheBankAsItWas)
{
    struct Case
    {
        const char* pszLabel;
        std::vector<RecordSource> sources;
        int nExpectedCount;
        WriteRefusal eRefusal;
    };
    const Bytes old = FixtureBank(Layout(), 5);
    Bytes changed = Record(old, Layout(), 1);
    // Flipping a bit guarantees a difference from the stored byte, whatever that byte is.
    changed[0] ^= 0x20;
    // Empty bytes beside an old index ask for no comparison, so in the first case only index 5,
    // one past the last of five records, is at fault. In the third the source is sound and the
    // count alone is out of date.
    const std::vector<Case> cases = {
        {"a source past the last record", {{0, {}}, {5, {}}}, 5, WriteRefusal::kBadIndex},
        {"a record changed since it was read", {{1, changed}}, 5, WriteRefusal::kConflict},
        {"the count changed since it was read", {{1, {}}}, 4, WriteRefusal::kConflict},
        {"given bytes of the wrong size",
         {{-1, Pattern(Size() - 1, 1)}},
         5,
         WriteRefusal::kWrongSize},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        // Written anew for each case, so the comparison at the end does not depend on the case
        // before.
        const std::string strPath = Write(old);
        const auto pBank = Open(strPath);
        CBankWriter writer(*pBank, strPath);
        WriteReport report;
        EXPECT_EQ(writer.Reshape(c.sources, c.nExpectedCount, report), 0);
        EXPECT_EQ(report.eRefusal, c.eRefusal) << report.strMessage;
        EXPECT_FALSE(report.strMessage.empty());
        EXPECT_EQ(ReadFile(strPath), old);
    }
}

TEST_P(BankReshapeTest, TheLayoutsCountLimit)
{
    const Bytes old = FixtureBank(Layout(), 2);
    const std::string strPath = Write(old);
    // Layout 164 counts 255 records at most in its one byte; layout 131 takes 256 and more.
    for (int nCount : {255, 256})
    {
        SCOPED_TRACE(nCount);
        const auto pBank = Open(strPath);
        // Read from the bank, because it changes between the passes: 2 in the first and 255 in the
        // second, which starts from the bank the first one left.
        const int nBefore = pBank->GetCount();
        // Each source names old record 1, which exists in both passes, so the number of records is
        // the only thing that can be refused.
        std::vector<RecordSource> sources(static_cast<std::size_t>(nCount), RecordSource{1, {}});
        CBankWriter writer(*pBank, strPath);
        WriteReport report;
        const int nWritten = writer.Reshape(sources, nBefore, report);
        if (Layout() == 164 && nCount > 255)
        {
            EXPECT_EQ(nWritten, 0);
            EXPECT_EQ(report.eRefusal, WriteRefusal::kBadIndex);
            EXPECT_NE(report.strMessage.find("at most 255"), std::string::npos)
                << report.strMessage;
            // The refused pass must leave the 255 records written by the pass before it.
            EXPECT_EQ(Open(strPath)->GetCount(), 255);
            continue;
        }
        ASSERT_EQ(nWritten, 1) << report.strMessage;
        EXPECT_EQ(Open(strPath)->GetCount(), nCount);
        // Checks that the file grew by whole records: 256 records of layout 131 give 40 + 33536 +
        // 3 = 33579 bytes.
        EXPECT_EQ(ReadFile(strPath).size(),
                  kDataOffset + static_cast<std::size_t>(nCount * Size()) + kTrailer.size());
    }
}

TEST_P(BankReshapeTest, ABankWithTwoNamesIsRefused)
{
    const Bytes old = FixtureBank(Layout(), 3);
    const std::string strPath = Write(old);
    const std::string strOther = m_dir.Path("other.arr");
    // A reshape puts a new file at the path. With a second name, that name would stay on the old
    // file and the two would drift apart, so the writer refuses.
    ASSERT_EQ(::link(strPath.c_str(), strOther.c_str()), 0);
    const auto pBank = Open(strPath);
    CBankWriter writer(*pBank, strPath);
    WriteReport report;
    EXPECT_EQ(writer.Reshape({{2, {}}, {0, {}}}, 3, report), 0);
    EXPECT_NE(report.strMessage.find("hard links"), std::string::npos) << report.strMessage;
    EXPECT_EQ(ReadFile(strPath), old);
    EXPECT_EQ(ReadFile(strOther), old);
}

// Another program changes one record between the plan and the reshape: a record that is
// deleted or shifted as well as one that stays must refuse the reshape, or that change would
// be lost with the record (or written back at its old place with the old bytes).
TEST_P(BankReshapeTest, AnotherProcessChangeToAPlannedRecordRefuses)
{
    struct Case
    {
        const char* pszLabel;
        std::vector<int> from; // the new bank's records by old index
        int nChangedByOther;   // the record the other process writes, or -1
    };
    const std::vector<Case> cases = {
        {"a deleted record", {0, 1, 2, 4}, 3},
        {"a record shifted by a move", {0, 2, 3, 1, 4}, 2},
        {"the moved record", {0, 2, 3, 1, 4}, 1},
        {"a record shifted by an insert", {-1, 0, 1, 2, 3, 4}, 4},
        {"a record that keeps its place", {0, 1, 3, 4}, 0},
        {"nobody else writes", {0, 1, 3, 4}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const Bytes old = FixtureBank(Layout(), 5);
        const std::string strPath = Write(old);
        const auto pBank = Open(strPath);
        // The old bank record by record as the caller read it. The sources below name old records
        // without bytes, so this list is the only thing that can reveal a change, including one to
        // a record the new bank leaves out.
        std::vector<Bytes> readAs;
        for (int i = 0; i < 5; ++i)
            readAs.push_back(Record(old, Layout(), i));
        std::vector<RecordSource> sources;
        for (int nFrom : c.from)
            sources.push_back(nFrom < 0 ? RecordSource{-1, Pattern(Size(), 7)}
                                        : RecordSource{nFrom, {}});

        Bytes changed;
        if (c.nChangedByOther >= 0)
        {
            changed = Record(old, Layout(), c.nChangedByOther);
            // Alters one byte of the record, so the other program's bytes are sure to differ from
            // those in readAs.
            changed[2] ^= 0x11;
            // A real second process, so the change is made through a descriptor and a bank object
            // that the parent's writer knows nothing of.
            const pid_t nChild = ::fork();
            ASSERT_GE(nChild, 0);
            if (nChild == 0)
            {
                // The other program: its own bank object and writer, one record in place.
                const auto pOther = tavrel::test::MakeBankFile(Layout());
                // The child reports by exit code: 2 if the bank did not open, 3 if the write
                // failed, 0 if it worked. It leaves through _exit, so that destructors and exit
                // handlers copied from the parent do not run in it.
                if (!pOther->Open(strPath.c_str()))
                    ::_exit(2);
                CBankWriter other(*pOther, strPath);
                WriteReport otherReport;
                ::_exit(other.Write({{c.nChangedByOther, changed,
                                      readAs[static_cast<std::size_t>(c.nChangedByOther)]}},
                                    otherReport) == 1
                            ? 0
                            : 3);
            }
            int nStatus = 0;
            // Waiting here fixes the order: the other program's change is complete before the
            // parent starts its reshape.
            ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
            ASSERT_TRUE(WIFEXITED(nStatus));
            ASSERT_EQ(WEXITSTATUS(nStatus), 0);
        }
        // Taken after the child has finished, so it contains the child's change, which the refused
        // reshape must not undo.
        const Bytes before = ReadFile(strPath);
        CBankWriter writer(*pBank, strPath);
        WriteReport report;
        const int nWritten = writer.Reshape(sources, readAs, report);
        if (c.nChangedByOther < 0)
        {
            EXPECT_EQ(nWritten, 1) << report.strMessage;
            continue;
        }
        EXPECT_EQ(nWritten, 0);
        EXPECT_EQ(report.eRefusal, WriteRefusal::kConflict) << report.strMessage;
        // The index is that of the old bank, not of the new order: in the case of the moved record
        // it is 1, although that record stands fourth in the new list.
        EXPECT_EQ(report.nFailedIndex, c.nChangedByOther);
        // The bank is as the other program left it, its change kept.
        EXPECT_EQ(ReadFile(strPath), before);
        EXPECT_EQ(Record(before, Layout(), c.nChangedByOther), changed);
    }
}
