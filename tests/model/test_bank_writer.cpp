// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/bank_writer.h"

#include "model/arrangement_file.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"
#include "tests/support/model_objects.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::kBothLayouts;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
using tavrel::test::WriteFile;

namespace
{

// Returns null when the bank does not open, which callers check with ASSERT_NE before they use it.
std::unique_ptr<CArrangementFile> OpenBankFile(int nLayout, const std::string& strPath)
{
    std::unique_ptr<CArrangementFile> pBank = tavrel::test::MakeBankFile(nLayout);
    if (!pBank->Open(strPath.c_str()))
        return nullptr;
    return pBank;
}

// Every byte of the file the bank holds open, read through its descriptor: what the bank
// object would write to, whatever its path names now.
Bytes HeldBytes(CArrangementFile& bank)
{
    // Goes to the descriptor beneath the stream, so bytes held in the stream's buffer play no
    // part.
    const int nFd = fileno(bank.GetHandle());
    struct stat status = {};
    if (fstat(nFd, &status) != 0)
        return {};
    Bytes bytes(static_cast<std::size_t>(status.st_size));
    // pread leaves the file position alone, so looking at the bytes does not disturb the bank's
    // own stream. A short read gives an empty result, which cannot equal a bank's bytes and so
    // fails the comparison.
    if (pread(nFd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return {};
    return bytes;
}

using tavrel::test::Slice;
using tavrel::test::With;

// A record's worth of bytes that no bank of the fixtures holds.
Bytes Pattern(int nSize, unsigned char nSeed)
{
    Bytes bytes(static_cast<std::size_t>(nSize));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(nSeed + i * 7);
    return bytes;
}

// Counts every entry, hidden ones included, so a temporary file or a journal left behind raises
// the number.
std::size_t FilesIn(const std::string& strFolder)
{
    std::size_t nCount = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(strFolder))
        ++nCount;
    return nCount;
}

} // namespace

class BankWriterTest : public LayoutTest
{
};

INSTANTIATE_TEST_SUITE_P(Layouts, BankWriterTest, kBothLayouts, LayoutName);

// Runs each refusal twice, as a single change and together with a sound one, because the two take
// different routes through the writer. Afterwards the file held open, the file at the path and the
// folder must all be as they were.
TEST_P(BankWriterTest, RefusalsWriteNothing)
{
    struct Case
    {
        const char* pszLabel;
        // Kept as a builder and not as a file, since the bank is written again for each of the two
        // runs.
        BankBuilder builder;
        int nIndex;
        // Sizes of the new and the expected bytes; the expected bytes are the record's own
        // unless bWrongExpected.
        int nNewSize;
        int nExpectedSize;
        bool bWrongExpected;
        // Done to the path after the bank was opened.
        std::function<void(const std::string&)> afterOpen;
        WriteRefusal eRefusal;
    };
    const int n = Size();
    const auto Nothing = [](const std::string&) {};
    // Each row breaks one condition. Count(6) claims six records where four exist, so index 5
    // passes the count but lies past the end of the file. The truncated bank lacks only the last
    // byte of record 3, which shows that a record must be there in full.
    const std::vector<Case> cases = {
        {"index below 0", NamedBank(Layout(), 4), -1, n, 0, false, Nothing,
         WriteRefusal::kBadIndex},
        {"index at the count", NamedBank(Layout(), 4), 4, n, 0, false, Nothing,
         WriteRefusal::kBadIndex},
        {"data offset inside the header", NamedBank(Layout(), 4).DataOffset(16), 0, n, 0, false,
         Nothing, WriteRefusal::kOutsideRecords},
        {"negative data offset", NamedBank(Layout(), 4).DataOffset(-1), 0, n, 0, false, Nothing,
         WriteRefusal::kOutsideRecords},
        {"record past the file's end", NamedBank(Layout(), 4).Count(6), 5, n, 0, false, Nothing,
         WriteRefusal::kOutsideRecords},
        {"record cut by the file's end",
         NamedBank(Layout(), 4)
             .TruncateTo(static_cast<std::size_t>(tavrel::test::oracle::kBankHeaderSize) +
                         4 * static_cast<std::size_t>(n) - 1),
         3, n, 0, false, Nothing, WriteRefusal::kOutsideRecords},
        {"new bytes too short", NamedBank(Layout(), 4), 1, n - 1, 0, false, Nothing,
         WriteRefusal::kWrongSize},
        {"expected bytes too long", NamedBank(Layout(), 4), 1, n, n + 1, false, Nothing,
         WriteRefusal::kWrongSize},
        {"path replaced", NamedBank(Layout(), 4), 1, n, 0, false,
         [this](const std::string& strPath) {
             // The other bank is built the same way, so its contents give nothing away. Only the
             // identity of the file at the path differs from the one held open.
             const std::string strOther = NamedBank(Layout(), 4).WriteTo(m_dir, "other.arr");
             ASSERT_EQ(std::rename(strOther.c_str(), strPath.c_str()), 0);
         },
         WriteRefusal::kReplaced},
        {"path removed", NamedBank(Layout(), 4), 1, n, 0, false,
         [](const std::string& strPath) { ASSERT_EQ(unlink(strPath.c_str()), 0); },
         WriteRefusal::kReplaced},
        {"record changed meanwhile", NamedBank(Layout(), 4), 2, n, n, true, Nothing,
         WriteRefusal::kConflict},
    };
    for (const Case& c : cases)
    {
        for (const bool bAllOrNothing : {false, true})
        {
            SCOPED_TRACE(std::string(c.pszLabel) +
                         (bAllOrNothing ? ", all or nothing" : ", in place"));
            const std::string strPath = c.builder.WriteTo(m_dir, "bank.arr");
            const Bytes before = ReadFile(strPath);
            const auto pBank = OpenBankFile(Layout(), strPath);
            ASSERT_NE(pBank, nullptr);
            c.afterOpen(strPath);
            // Read after the hook, because the path may by now name another file or none. It is
            // compared separately from the file the bank still holds.
            const Bytes atPath = ReadFile(strPath);

            RecordChange change;
            change.nIndex = c.nIndex;
            change.abNew = Pattern(c.nNewSize, 0x11);
            // A size of 0 leaves the expected bytes empty, which asks for no comparison. The
            // zero-filled form is used only for the row whose expected bytes are one too long,
            // where the length alone is refused.
            if (c.nExpectedSize > 0)
                change.abExpected = c.bWrongExpected
                                        ? Pattern(c.nExpectedSize, 0x55)
                                        : Bytes(static_cast<std::size_t>(c.nExpectedSize), 0);
            CBankWriter writer(*pBank, strPath);
            WriteReport report;
            // All or nothing: with a second, sound change of another record.
            std::vector<RecordChange> changes = {change};
            // The second change takes record 1 if the case uses record 0, and record 0 otherwise,
            // so it never names the same record twice, which would be refused for a reason of its
            // own.
            if (bAllOrNothing)
                changes.push_back({c.nIndex == 0 ? 1 : 0, Pattern(n, 0x22), {}});
            const int nResult = writer.Write(changes, report);
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(report.eRefusal, c.eRefusal) << report.strMessage;
            EXPECT_FALSE(report.bFileChanged);
            EXPECT_FALSE(report.strMessage.empty());
            EXPECT_EQ(HeldBytes(*pBank), before);
            EXPECT_EQ(ReadFile(strPath), atPath);
            // One file, the bank, or none where the case removed it. Anything more would be a
            // leftover of the refused write.
            EXPECT_EQ(FilesIn(m_dir.Root()), atPath.empty() ? 0u : 1u);
            // Empties the folder again, so that the count holds for the next run.
            unlink(strPath.c_str());
        }
    }
}

TEST_P(BankWriterTest, AChangeNamingARecordTwiceIsRefused)
{
    const std::string strPath = NamedBank(Layout(), 4).WriteTo(m_dir, "bank.arr");
    const Bytes before = ReadFile(strPath);
    const auto pBank = OpenBankFile(Layout(), strPath);
    CBankWriter writer(*pBank, strPath);
    WriteReport report;
    // Two changes of one record have no defined order, so the whole call is refused even though
    // each change alone would be sound.
    EXPECT_EQ(writer.Write({{1, Pattern(Size(), 1), {}}, {1, Pattern(Size(), 2), {}}}, report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kBadIndex);
    // This is the index of the record named twice, not a position in the list of changes.
    EXPECT_EQ(report.nFailedIndex, 1);
    EXPECT_EQ(ReadFile(strPath), before);
}

TEST_P(BankWriterTest, InPlaceWriteChangesOnlyItsRecord)
{
    // The gap before record 0 makes the writer use the stored data offset; with a fixed header
    // size the bytes would land in the wrong place.
    const BankBuilder builder = NamedBank(Layout(), 5).DataOffset(40);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const Bytes before = ReadFile(strPath);
    struct stat was = {};
    ASSERT_EQ(stat(strPath.c_str(), &was), 0);
    const auto pBank = OpenBankFile(Layout(), strPath);
    ASSERT_NE(pBank, nullptr);
    CBankWriter writer(*pBank, strPath);
    EXPECT_EQ(writer.RecordSize(), Size());

    const Bytes abNew = Pattern(Size(), 0x21);
    // The third member holds the bytes the record is expected to have. They match here, so the
    // write goes through; the same change a second time finds abNew in their place.
    const RecordChange change{4, abNew, Slice(before, builder.RecordOffset(4), Size())};
    WriteReport report;
    ASSERT_EQ(writer.Write({change}, report), 1) << report.strMessage;
    EXPECT_EQ(report.eRefusal, WriteRefusal::kNone);
    EXPECT_EQ(report.eMethod, WriteMethod::kInPlace);
    ASSERT_EQ(report.stored.size(), 1u);
    EXPECT_EQ(report.stored[0].nIndex, 4);
    EXPECT_EQ(report.stored[0].abBytes, abNew);
    ASSERT_TRUE(report.bFileAfterKnown);
    EXPECT_EQ(report.fileAfter.nInode, static_cast<unsigned long long>(was.st_ino));
    // Compares the whole file, so a byte altered in front of or behind the record shows too.
    EXPECT_EQ(ReadFile(strPath), With(before, builder.RecordOffset(4), abNew));
    struct stat now = {};
    ASSERT_EQ(stat(strPath.c_str(), &now), 0);
    // The same inode shows that the file was written to and not replaced.
    EXPECT_EQ(now.st_ino, was.st_ino);

    // Made again from the old bytes, the same edit is a conflict unless it is absolute: two
    // relative edits from one base must not be taken for one.
    EXPECT_EQ(writer.Write({change}, report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kConflict) << report.strMessage;
    RecordChange absolute = change;
    absolute.bAbsolute = true;
    EXPECT_EQ(writer.Write({absolute}, report), 1) << report.strMessage;
    // Success without a write: the record already holds the wanted bytes, so no method was used
    // and the file counts as unchanged.
    EXPECT_EQ(report.eMethod, WriteMethod::kNone);
    EXPECT_FALSE(report.bFileChanged);
    // The bank object reads the new record, and the writer reads past its buffering.
    ASSERT_EQ(pBank->Load(4), 1);
    Bytes abRead;
    ASSERT_EQ(writer.ReadRecord(4, abRead, report), 1);
    EXPECT_EQ(abRead, abNew);
}

TEST_P(BankWriterTest, ReadRecordSeesAnotherWritersBytes)
{
    const BankBuilder builder = NamedBank(Layout(), 3);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const auto pBank = OpenBankFile(Layout(), strPath);
    ASSERT_EQ(pBank->Load(1), 1); // fills the stream's buffer
    const Bytes abOther = Pattern(Size(), 0x42);
    // Changes the bank behind the object's back, after its stream has read the old record 1. A
    // read through that stream could still return the old bytes.
    ASSERT_TRUE(WriteFile(strPath, With(ReadFile(strPath), builder.RecordOffset(1), abOther)));

    CBankWriter writer(*pBank, strPath);
    Bytes abRead;
    WriteReport report;
    ASSERT_EQ(writer.ReadRecord(1, abRead, report), 1);
    EXPECT_EQ(abRead, abOther);
    // Three records end at index 2. The refused read must also leave the caller's bytes alone,
    // which the last line checks.
    EXPECT_EQ(writer.ReadRecord(3, abRead, report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kBadIndex);
    EXPECT_EQ(abRead, abOther);
}

TEST_P(BankWriterTest, AllOrNothingReplacesTheBankKeepingItsMode)
{
    const BankBuilder builder = NamedBank(Layout(), 4);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    // A mode set by hand, so that the new file can match it only if the writer carried it over
    // from the old one.
    ASSERT_EQ(chmod(strPath.c_str(), 0640), 0);
    const Bytes before = ReadFile(strPath);
    const auto pBank = OpenBankFile(Layout(), strPath);
    ASSERT_NE(pBank, nullptr);
    CBankWriter writer(*pBank, strPath);

    const Bytes ab1 = Slice(before, builder.RecordOffset(1), Size());
    const Bytes ab3 = Slice(before, builder.RecordOffset(3), Size());
    WriteReport report;
    // Swaps records 1 and 3. Writing only one of the two would lose a record and duplicate the
    // other, which is the damage an all-or-nothing write has to rule out.
    ASSERT_EQ(writer.Write({{1, ab3, ab1}, {3, ab1, ab3}}, report), 1) << report.strMessage;
    EXPECT_TRUE(report.bFileChanged);
    EXPECT_EQ(report.eMethod, WriteMethod::kReplaced);
    ASSERT_EQ(report.stored.size(), 2u);
    // The stored records come in the order of the changes: index 1 now holds the old record 3, and
    // index 3 the old record 1.
    EXPECT_EQ(report.stored[0].abBytes, ab3);
    EXPECT_EQ(report.stored[1].abBytes, ab1);
    EXPECT_EQ(ReadFile(strPath),
              With(With(before, builder.RecordOffset(1), ab3), builder.RecordOffset(3), ab1));
    // The old file, still held, was not touched; the path names a new one.
    EXPECT_EQ(HeldBytes(*pBank), before);
    struct stat now = {};
    ASSERT_EQ(stat(strPath.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    ASSERT_TRUE(report.bFileAfterKnown);
    // The report describes the new file at the path, not the old one that the bank still holds
    // open.
    EXPECT_EQ(report.fileAfter.nInode, static_cast<unsigned long long>(now.st_ino));
    EXPECT_EQ(report.fileAfter.nSize, static_cast<long long>(now.st_size));
    EXPECT_EQ(FilesIn(m_dir.Root()), 1u);
    // The writer of the old file now refuses: its path names another file.
    EXPECT_EQ(writer.Write({{0, Pattern(Size(), 9), {}}}, report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kReplaced);
}

TEST_P(BankWriterTest, ASymbolicLinkStaysALink)
{
    const BankBuilder builder = NamedBank(Layout(), 3);
    // Link and bank are in separate folders, so the counts at the end show in which of them
    // something was left behind.
    ASSERT_EQ(mkdir(m_dir.Path("store").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.Path("links").c_str(), 0755), 0);
    const std::string strTarget = builder.WriteTo(m_dir, "store/bank.arr");
    ASSERT_EQ(chmod(strTarget.c_str(), 0604), 0);
    const std::string strLink = m_dir.Path("links/bank.arr");
    // The target is relative and is resolved from the folder of the link, not from the working
    // directory.
    ASSERT_EQ(symlink("../store/bank.arr", strLink.c_str()), 0);
    const Bytes before = ReadFile(strTarget);

    const auto pBank = OpenBankFile(Layout(), strLink);
    ASSERT_NE(pBank, nullptr);
    CBankWriter writer(*pBank, strLink);
    const Bytes ab0 = Slice(before, builder.RecordOffset(0), Size());
    const Bytes ab2 = Slice(before, builder.RecordOffset(2), Size());
    WriteReport report;
    // Two changes take the route that replaces the file. Renaming over the path as given would put
    // a plain file where the link was, so the replacement has to happen at the link's target.
    ASSERT_EQ(writer.Write({{0, ab2, {}}, {2, ab0, {}}}, report), 1) << report.strMessage;

    struct stat link = {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the link is
    // still there.
    ASSERT_EQ(lstat(strLink.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    char szLink[64] = {};
    // readlink adds no terminator. The zeroed buffer and the size less one make sure that the text
    // ends.
    ASSERT_GT(readlink(strLink.c_str(), szLink, sizeof szLink - 1), 0);
    EXPECT_STREQ(szLink, "../store/bank.arr");
    EXPECT_EQ(ReadFile(strTarget),
              With(With(before, builder.RecordOffset(0), ab2), builder.RecordOffset(2), ab0));
    struct stat target = {};
    ASSERT_EQ(stat(strTarget.c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0604u);
    EXPECT_EQ(FilesIn(m_dir.Path("store")), 1u);
    EXPECT_EQ(FilesIn(m_dir.Path("links")), 1u);
}

TEST_P(BankWriterTest, ARecordHoldingTheNewBytesIsDoneOnlyForAnAbsoluteChange)
{
    // Another writer made the same edit from the same base first: the record holds abNew, not
    // abExpected. Two relative edits (prefix "Y" twice) must give "YY", so the second one
    // conflicts; an absolute one (a name given outright) is done.
    struct Case
    {
        const char* pszLabel;
        bool bAbsolute;
        // Adds a second record to the change, which takes it through the all-or-nothing route.
        bool bSeveral;
        int nResult;
    };
    const std::vector<Case> cases = {
        {"relative, in place", false, false, 0},
        {"absolute, in place", true, false, 1},
        {"relative, several records", false, true, 0},
        {"absolute, several records", true, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const BankBuilder builder = NamedBank(Layout(), 4);
        const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
        const Bytes base = ReadFile(strPath);
        const Bytes abOld1 = Slice(base, builder.RecordOffset(1), Size());
        const Bytes abOld2 = Slice(base, builder.RecordOffset(2), Size());
        const Bytes abNew1 = Pattern(Size(), 0x31);
        const Bytes abNew2 = Pattern(Size(), 0x32);
        // What the first writer left.
        const Bytes after = With(c.bSeveral ? With(base, builder.RecordOffset(2), abNew2) : base,
                                 builder.RecordOffset(1), abNew1);
        // Written before the bank is opened, so the writer meets the other writer's result as the
        // present state of the file.
        ASSERT_TRUE(WriteFile(strPath, after));

        const auto pBank = OpenBankFile(Layout(), strPath);
        ASSERT_NE(pBank, nullptr);
        CBankWriter writer(*pBank, strPath);
        // The last member marks the change as absolute: finding abNew already in the record then
        // counts as done and not as a conflict.
        std::vector<RecordChange> changes = {{1, abNew1, abOld1, c.bAbsolute}};
        if (c.bSeveral)
            changes.push_back({2, abNew2, abOld2, c.bAbsolute});
        WriteReport report;
        EXPECT_EQ(writer.Write(changes, report), c.nResult) << report.strMessage;
        if (c.nResult == 0)
        {
            EXPECT_EQ(report.eRefusal, WriteRefusal::kConflict);
            // With several records both hold their new bytes, and the first of them is the one
            // reported.
            EXPECT_EQ(report.nFailedIndex, 1);
        }
        else
        {
            EXPECT_EQ(report.eMethod, WriteMethod::kNone);
            // The records are listed as stored although nothing was written, so a caller can treat
            // this like any other success.
            EXPECT_EQ(report.stored.size(), changes.size());
        }
        EXPECT_FALSE(report.bFileChanged);
        EXPECT_EQ(ReadFile(strPath), after);
        // An absolute change still conflicts when the record holds neither.
        changes.front().abNew = Pattern(Size(), 0x41);
        // Record 1 holds the pattern of seed 0x31. The change now asks for 0x41 and expects the
        // old bytes, so neither matches, and being absolute does not help.
        changes.front().bAbsolute = true;
        EXPECT_EQ(writer.Write(changes, report), 0);
        EXPECT_EQ(report.eRefusal, WriteRefusal::kConflict);
        EXPECT_EQ(ReadFile(strPath), after);
    }
}

TEST_P(BankWriterTest, ABankWithHardLinksIsChangedInPlaceThroughAJournal)
{
    const BankBuilder builder = NamedBank(Layout(), 5);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const std::string strOther = m_dir.Path("other-name.arr");
    // Gives the file a second name. Replacing the file at one name would leave the other on the
    // old bytes, so several records have to be changed inside the existing file.
    ASSERT_EQ(link(strPath.c_str(), strOther.c_str()), 0);
    const Bytes before = ReadFile(strPath);
    struct stat was = {};
    ASSERT_EQ(stat(strPath.c_str(), &was), 0);

    const auto pBank = OpenBankFile(Layout(), strPath);
    ASSERT_NE(pBank, nullptr);
    CBankWriter writer(*pBank, strPath);
    const Bytes ab0 = Slice(before, builder.RecordOffset(0), Size());
    const Bytes ab3 = Slice(before, builder.RecordOffset(3), Size());
    WriteReport report;
    // The same kind of swap as with a replaced bank, but here the two records are overwritten one
    // after the other in the live file. The journal is what lets an interrupted write be dealt
    // with later.
    ASSERT_EQ(writer.Write({{0, ab3, ab0}, {3, ab0, ab3}}, report), 1) << report.strMessage;
    EXPECT_EQ(report.eMethod, WriteMethod::kJournaled);
    EXPECT_TRUE(report.bFileChanged);
    const Bytes expected =
        With(With(before, builder.RecordOffset(0), ab3), builder.RecordOffset(3), ab0);
    EXPECT_EQ(ReadFile(strPath), expected);
    EXPECT_EQ(ReadFile(strOther), expected) << "both names still name one file";
    EXPECT_EQ(HeldBytes(*pBank), expected) << "the bank object still holds the bank";
    struct stat now = {};
    ASSERT_EQ(stat(strPath.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    // Both names still count towards the one inode, so neither was split off.
    EXPECT_EQ(now.st_nlink, 2u);
    ASSERT_TRUE(report.bFileAfterKnown);
    EXPECT_EQ(report.fileAfter.nInode, static_cast<unsigned long long>(was.st_ino));
    ASSERT_EQ(report.stored.size(), 2u);
    EXPECT_EQ(report.stored[0].abBytes, ab3);
    EXPECT_EQ(FilesIn(m_dir.Root()), 2u) << "the journal is gone";
    // The same writer goes on writing in place.
    EXPECT_EQ(writer.Write({{1, Pattern(Size(), 7), {}}}, report), 1) << report.strMessage;
}

TEST_P(BankWriterTest, AJournalThatIsNotWholeIsRemovedAndOneOfAnotherFileIsKept)
{
    const BankBuilder builder = NamedBank(Layout(), 3);
    const std::string strPath = builder.WriteTo(m_dir, "bank.arr");
    const Bytes before = ReadFile(strPath);
    // The journal lies beside the bank under a hidden name made from the bank's own, which is how
    // a later run finds it from the path alone.
    const std::string strJournal = m_dir.Path(".bank.arr.tavrel-journal");
    struct Case
    {
        const char* pszLabel;
        Bytes journal;
        // 1 when the bank can be used afterwards, 0 when the journal stands in the way.
        int nResult;
        bool bJournalStays;
    };
    // A whole journal of one record, for a file of another inode: device, inode and size
    // are each 8 bytes after the magic; one record (4) of index 0 (4) at offset 32 (8), 2
    // bytes long (4), then the hash (8) of it all.
    Bytes other = {'T', 'A', 'V', 'R', 'J', 'N', 'L', '1'};
    // Appends the low nBytes bytes of the value, lowest first: Put(32, 8) adds 0x20 and seven
    // zeros.
    const auto Put = [&other](unsigned long long nValue, int nBytes) {
        for (int i = 0; i < nBytes; ++i)
            other.push_back(static_cast<unsigned char>(nValue >> (8 * i)));
    };
    Put(1, 8);
    Put(1, 8);
    // The size is that of the real bank, so the journal is foreign because of its device and inode
    // and not because of a size that does not fit.
    Put(before.size(), 8);
    Put(1, 4);
    Put(0, 4);
    Put(32, 8);
    Put(2, 4);
    Put(0xAAAA, 2);
    unsigned long long nHash = 14695981039346656037ull;
    // Runs over everything appended so far, magic included, and has to come before the last Put,
    // since the hash does not cover itself. The unsigned product wraps at 64 bits.
    for (const unsigned char c : other)
        nHash = (nHash ^ c) * 1099511628211ull;
    Put(nHash, 8);
    // An empty or cut journal cannot describe a change, so it is removed and the bank is used as
    // it stands. A whole one for another file is kept, because it may be the only record of that
    // file's interrupted write.
    const std::vector<Case> cases = {
        {"empty", {}, 1, false},
        {"cut short", Bytes{'T', 'A', 'V', 'R'}, 1, false},
        {"another file's", other, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        ASSERT_TRUE(WriteFile(strJournal, c.journal));
        WriteReport report;
        EXPECT_EQ(RecoverInterruptedWrite(strPath, report), c.nResult) << report.strMessage;
        EXPECT_FALSE(report.bFileChanged);
        EXPECT_EQ(ReadFile(strPath), before);
        EXPECT_EQ(access(strJournal.c_str(), F_OK) == 0, c.bJournalStays);
        // While the foreign journal remains, a change of one record and a change of two must both
        // be refused, so neither route passes it by.
        if (c.nResult == 0)
        {
            EXPECT_NE(report.strMessage.find("interrupted"), std::string::npos)
                << report.strMessage;
            // Nor does a writer write past it.
            const auto pBank = OpenBankFile(Layout(), strPath);
            ASSERT_NE(pBank, nullptr);
            CBankWriter writer(*pBank, strPath);
            EXPECT_EQ(writer.Write({{1, Pattern(Size(), 3), {}}}, report), 0);
            EXPECT_EQ(
                writer.Write({{1, Pattern(Size(), 3), {}}, {2, Pattern(Size(), 4), {}}}, report),
                0);
            EXPECT_EQ(ReadFile(strPath), before);
        }
    }
    unlink(strJournal.c_str());
    WriteReport report;
    // With no journal there is nothing to recover: the call succeeds, and the message stays empty.
    EXPECT_EQ(RecoverInterruptedWrite(strPath, report), 1);
    EXPECT_TRUE(report.strMessage.empty());
}

TEST(BankWriterClosedTest, AClosedBankIsNotOpen)
{
    // Never opened, so the writer has no file to work on.
    CArrangementFile164 bank;
    CBankWriter writer(bank, "/nonexistent/bank.arr");
    WriteReport report;
    // The change is well formed, with a valid index and the 164 bytes this layout needs, which
    // leaves the closed bank as the reason for the refusal.
    EXPECT_EQ(writer.Write({{0, Bytes(164, 0), {}}}, report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kNotOpen);
    // Asking about the file's identity gives the same refusal as a write, since there is no open
    // file to compare the path with.
    EXPECT_EQ(writer.IsSameFile(report), 0);
    EXPECT_EQ(report.eRefusal, WriteRefusal::kNotOpen);
}
