// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "tests/support/bank_builder.h"
#include "tests/support/layout_test.h"
#include "tests/support/model_objects.h"
#include "tests/support/other_user.h"
#include "tests/support/record_compare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::kBothLayouts;
using tavrel::test::LayoutName;
using tavrel::test::LayoutTest;
using tavrel::test::NamedBank;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

using tavrel::test::MakeBankFile;
using tavrel::test::NameOf;

} // namespace

// Both layouts run through every test of this fixture.
class ArrangementFileTest : public LayoutTest
{
protected:
    std::unique_ptr<CArrangementFile> OpenBank(const BankBuilder& builder,
                                               const std::string& strName = "bank.arr")
    {
        m_strPath = builder.WriteTo(m_dir, strName);
        auto pBank = MakeBankFile(Layout());
        m_nOpen = pBank->Open(m_strPath.c_str());
        return pBank;
    }

    std::string m_strPath;
    int m_nOpen = -1;
};

INSTANTIATE_TEST_SUITE_P(Layouts, ArrangementFileTest, kBothLayouts, LayoutName);

TEST_P(ArrangementFileTest, NewObjectIsClosed)
{
    auto pBank = MakeBankFile(Layout());
    EXPECT_EQ(pBank->GetCount(), 0);
    EXPECT_EQ(pBank->GetDataOffset(), -1);
    EXPECT_EQ(pBank->GetRecord(), nullptr);
    EXPECT_EQ(pBank->Seek(0), 0);
    EXPECT_EQ(pBank->Load(0), 0);
    EXPECT_EQ(pBank->Store(0), 0);
    EXPECT_EQ(pBank->Find(""), 0);
    EXPECT_EQ(pBank->Open(nullptr), 0);
    EXPECT_EQ(pBank->Open(m_dir.Path("missing.arr").c_str()), 0);
    EXPECT_EQ(pBank->GetCount(), 0);
}

TEST_P(ArrangementFileTest, OpensAndReadsRecordsInPlace)
{
    auto pBank = OpenBank(NamedBank(Layout(), 8).DataOffset(48));
    ASSERT_EQ(m_nOpen, 1);
    EXPECT_EQ(pBank->GetCount(), 8);
    EXPECT_EQ(pBank->GetDataOffset(), 48);
    for (int i : {0, 7, 3})
    {
        ASSERT_EQ(pBank->Load(i), 1);
        EXPECT_EQ(NameOf(*pBank), "Rec" + std::to_string(i));
    }
    EXPECT_EQ(pBank->Load(8), 0);
    EXPECT_EQ(pBank->Load(-1), 0);
    EXPECT_EQ(NameOf(*pBank), "Rec3") << "a failed Seek keeps the record object";
}

TEST_P(ArrangementFileTest, RefusedHeadersLeaveCountZero)
{
    struct Case
    {
        const char* pszName;
        BankBuilder builder;
    };
    Case cases[] = {
        {"short header", NamedBank(Layout(), 0).TruncateTo(31)},
        {"wrong magic", NamedBank(Layout(), 2).Magic("KORF")},
        {"lower-case magic", NamedBank(Layout(), 2).Magic("korg")},
        {"file type 4", NamedBank(Layout(), 2).FileType(4)},
        {"file type 0x83", NamedBank(Layout(), 2).FileType(0x83)},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        auto pBank = OpenBank(c.builder);
        EXPECT_EQ(m_nOpen, 0);
        EXPECT_EQ(pBank->GetCount(), 0);
        EXPECT_EQ(pBank->GetDataOffset(), -1);
        EXPECT_EQ(pBank->Load(0), 0);
        EXPECT_EQ(pBank->Close(), 1);
    }
}

TEST_P(ArrangementFileTest, ReadOnlyFileIsNotOpened)
{
    // A folder cannot be opened for reading and writing whatever the rights.
    auto pFolder = MakeBankFile(Layout());
    EXPECT_EQ(pFolder->Open(m_dir.Root().c_str()), 0);
    EXPECT_EQ(pFolder->GetCount(), 0);

    const std::string strPath = NamedBank(Layout(), 2).WriteTo(m_dir, "ro.arr");
    ASSERT_EQ(chmod(strPath.c_str(), 0444), 0);
    // 1 when the read-only bank is refused and holds no records.
    const auto IsRefused = [&] {
        auto pBank = MakeBankFile(Layout());
        const int nOpen = pBank->Open(strPath.c_str());
        return nOpen == 0 && pBank->GetCount() == 0 ? 1 : 0;
    };
    if (geteuid() == 0)
    {
        // File modes do not bind root: the bank is opened as the user "nobody".
        ASSERT_EQ(chmod(m_dir.Root().c_str(), 0755), 0);
        std::string strWhyNot;
        const int nRefused = tavrel::test::RunAsNobody(IsRefused, strWhyNot);
        if (nRefused < 0)
            GTEST_SKIP() << "running as root, and " << strWhyNot;
        EXPECT_EQ(nRefused, 1);
        return;
    }
    if (access(strPath.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_EQ(IsRefused(), 1);
}

TEST_P(ArrangementFileTest, DataOffsetWithTopBitSetFailsEverySeek)
{
    for (std::int32_t nOffset : {-1, INT_MIN, -200})
    {
        auto pBank = OpenBank(NamedBank(Layout(), 3).DataOffset(nOffset));
        ASSERT_EQ(m_nOpen, 1);
        EXPECT_EQ(pBank->GetDataOffset(), nOffset);
        EXPECT_EQ(pBank->Seek(0), 0);
        EXPECT_EQ(pBank->Find(""), 0);
        EXPECT_EQ(pBank->GetRecord(), nullptr);
    }
}

TEST_P(ArrangementFileTest, HugePositionsDoNotOverflow)
{
    // Record positions far beyond 2^31: seeking works, reading finds nothing there.
    BankBuilder builder = NamedBank(Layout(), 1).DataOffset(INT_MAX - 10);
    if (Layout() == 164)
        builder.Count(255);
    else
        builder.CountValue131(INT_MAX);
    auto pBank = OpenBank(builder);
    ASSERT_EQ(m_nOpen, 1);
    const int nLast = pBank->GetCount() - 1;
    // Record 0 lies past the end: the first Seek's read comes short, yet it leaves a record
    // object, so positioning succeeds while reading fails.
    EXPECT_EQ(pBank->Seek(nLast), 1);
    EXPECT_EQ(pBank->Load(nLast), 0);
    EXPECT_EQ(pBank->Find("x"), 0);
}

TEST_P(ArrangementFileTest, FirstSeekReadsRecordZero)
{
    auto pBank = OpenBank(NamedBank(Layout(), 6));
    ASSERT_EQ(pBank->Seek(5), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec0");
    ASSERT_EQ(pBank->ReadRecord(nullptr), 0);
}

TEST_P(ArrangementFileTest, FindMatchesPrefixesByteForByte)
{
    BankBuilder builder(Layout());
    builder.AddRecord("PIANO").AddRecord("Organ").AddRecord("ORGAN 2").AddRecord("Strings");
    auto pBank = OpenBank(builder);
    struct Case
    {
        const char* pszPrefix;
        int nResult;
        const char* pszName; // record object afterwards
    };
    const Case cases[] = {
        {"", 1, "PIANO"},        {"ORG", 1, "ORGAN 2"},       {"Organ", 1, "Organ"},
        {"organ", 0, "Strings"}, {"Stringsss", 0, "Strings"}, {"PIANO ", 0, "Strings"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszPrefix);
        EXPECT_EQ(pBank->Find(c.pszPrefix), c.nResult);
        EXPECT_EQ(NameOf(*pBank), c.pszName);
    }
    EXPECT_EQ(pBank->Find(nullptr), 0);
    ASSERT_EQ(pBank->LoadByName("Str"), 1);
    EXPECT_EQ(NameOf(*pBank), "Strings");
    EXPECT_EQ(pBank->LoadByName("Nothing"), 0);
}

TEST_P(ArrangementFileTest, FindInEmptyBankReadsNothing)
{
    auto pBank = OpenBank(NamedBank(Layout(), 0).Count(0));
    ASSERT_EQ(m_nOpen, 1);
    EXPECT_EQ(pBank->Find(""), 0);
    EXPECT_EQ(pBank->GetRecord(), nullptr);
}

TEST_P(ArrangementFileTest, StoreWritesOnlyTheRecordAndReachesTheFileAtOnce)
{
    const BankBuilder builder = NamedBank(Layout(), 8).HeaderByte(30, 0x5A);
    auto pBank = OpenBank(builder);
    const Bytes before = ReadFile(m_strPath);

    ASSERT_EQ(pBank->Load(3), 1);
    ASSERT_EQ(pBank->GetRecord()->SetName("Edited"), 1);
    ASSERT_EQ(pBank->Store(3), 1);
    // Read back through another handle while the bank is still open: nothing waits in a buffer.
    Bytes expected = before;
    const auto nAt = static_cast<std::size_t>(builder.RecordOffset(3));
    std::memcpy(expected.data() + nAt, "Edited\0\0\0\0", 10);
    EXPECT_EQ(ReadFile(m_strPath), expected);

    // Store(7) after Load(3) copies record 3 into place 7.
    ASSERT_EQ(pBank->Store(7), 1);
    const auto nAt7 = static_cast<std::size_t>(builder.RecordOffset(7));
    std::copy_n(expected.begin() + static_cast<long>(nAt), builder.RecordSize(),
                expected.begin() + static_cast<long>(nAt7));
    EXPECT_EQ(ReadFile(m_strPath), expected);
    EXPECT_EQ(ReadFile(m_strPath).size(), before.size());
}

TEST_P(ArrangementFileTest, UntouchedRecordRoundTripsByteForByte)
{
    BankBuilder builder = NamedBank(Layout(), 3);
    Bytes noisy(static_cast<std::size_t>(builder.RecordSize()));
    for (std::size_t i = 0; i < noisy.size(); ++i)
        noisy[i] = static_cast<unsigned char>(i * 37 + 11);
    builder.AddRecordBytes(noisy);
    auto pBank = OpenBank(builder);
    const Bytes before = ReadFile(m_strPath);
    for (int i = 0; i < pBank->GetCount(); ++i)
    {
        ASSERT_EQ(pBank->Load(i), 1);
        ASSERT_EQ(pBank->Store(i), 1);
    }
    EXPECT_EQ(ReadFile(m_strPath), before);
}

TEST_P(ArrangementFileTest, CountBeyondRecordsPresent)
{
    auto pBank = OpenBank(NamedBank(Layout(), 2).Count(5));
    ASSERT_EQ(pBank->GetCount(), 5);
    EXPECT_EQ(pBank->Load(1), 1);
    EXPECT_EQ(pBank->Load(2), 0);
    EXPECT_EQ(pBank->Load(4), 0);
    EXPECT_NE(pBank->GetRecord(), nullptr) << "the partly read record is current";
    EXPECT_EQ(pBank->Find("Nope"), 0);
}

TEST_P(ArrangementFileTest, FileEndingInsideARecord)
{
    BankBuilder builder = NamedBank(Layout(), 3);
    builder.TruncateTo(static_cast<std::size_t>(builder.RecordOffset(2) + 5));
    auto pBank = OpenBank(builder);
    ASSERT_EQ(pBank->Load(1), 1);
    CArrangementRecord* pFirst = pBank->GetRecord();
    EXPECT_EQ(pBank->Load(2), 0);
    // Each read makes a new record object in the storage of the last: what the short read did
    // not reach is a new object's zeros, nothing of record 1.
    ASSERT_EQ(pBank->GetRecord(), pFirst);
    const std::span<unsigned char> bytes = RecordBytes(*pBank->GetRecord());
    const Bytes expected = [&] {
        Bytes record(bytes.size(), 0);
        const Bytes file = builder.Build();
        std::copy_n(file.begin() + builder.RecordOffset(2), 5, record.begin());
        return record;
    }();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(NameOf(*pBank), "Rec2");
}

TEST_P(ArrangementFileTest, LoadsInOrderPastTheFirstRead)
{
    // The open reads the header and the records after it in one block; Loads in order go on
    // past that block (layout 131: 1,200 records, 157 KB), and the file ends inside the last.
    const int nRecords = Layout() == 131 ? 1200 : 255;
    BankBuilder builder = NamedBank(Layout(), nRecords);
    if (Layout() == 131)
    {
        ASSERT_GT(builder.RecordOffset(nRecords - 1), CArrangementFile::kStreamBufferSize);
    }
    builder.TruncateTo(static_cast<std::size_t>(builder.RecordOffset(nRecords - 1) + 5));
    auto pBank = OpenBank(builder);
    ASSERT_EQ(m_nOpen, 1);
    for (int i = 0; i < nRecords - 1; ++i)
    {
        ASSERT_EQ(pBank->Load(i), 1) << i;
        ASSERT_EQ(NameOf(*pBank), "Rec" + std::to_string(i));
    }
    EXPECT_EQ(pBank->Load(nRecords - 1), 0);
    const std::span<unsigned char> bytes = RecordBytes(*pBank->GetRecord());
    const Bytes file = builder.Build();
    Bytes expected(bytes.size(), 0);
    std::copy_n(file.begin() + builder.RecordOffset(nRecords - 1), 5, expected.begin());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    // Back at the start, out of order: read again from the file.
    EXPECT_EQ(pBank->Load(0), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec0");
}

TEST_P(ArrangementFileTest, CloseKeepsTheRecordObject)
{
    auto pBank = OpenBank(NamedBank(Layout(), 2));
    ASSERT_EQ(pBank->Load(1), 1);
    EXPECT_EQ(pBank->Close(), 1);
    EXPECT_EQ(pBank->GetCount(), 0);
    EXPECT_EQ(NameOf(*pBank), "Rec1");
    EXPECT_EQ(pBank->Store(1), 0);
    EXPECT_EQ(pBank->Close(), 1);
}

// One step of a sequence run on one bank object: 'L' Load, 'S' Store, 'F' Find, 'N' LoadByName
// (nIndex: the record Find must stop at), 'R' rename the current record in memory.
struct BankStep
{
    char cOp;
    int nIndex;
    const char* pszText;
};

struct AlternationCase
{
    const char* pszName;
    std::vector<BankStep> steps;
};

// Reads and writes alternate on the bank's one read-write stream. The stream is left where it
// stands only between two reads; a write right where the last read stopped, a read right after
// a write, and reads at the end of the file must each be positioned for real, or the bytes go
// to (or come from) the wrong place. Every step is checked against a copy of the records kept
// here, and the whole file against it at the end.
TEST_P(ArrangementFileTest, ReadsAndWritesAlternateOnOneObject)
{
    const AlternationCase cases[] = {
        {"write where the last read stopped",
         {{'L', 2, nullptr},
          {'R', 0, "Two"},
          {'S', 3, nullptr},
          {'L', 4, nullptr},
          {'L', 3, nullptr}}},
        {"read right after a write",
         {{'L', 0, nullptr},
          {'R', 0, "Zero"},
          {'S', 1, nullptr},
          {'L', 2, nullptr},
          {'L', 1, nullptr},
          {'L', 0, nullptr}}},
        {"every record read, stored back and read again",
         {{'L', 0, nullptr},
          {'S', 0, nullptr},
          {'L', 1, nullptr},
          {'R', 0, "One"},
          {'S', 1, nullptr},
          {'L', 1, nullptr},
          {'L', 2, nullptr},
          {'S', 2, nullptr},
          {'L', 3, nullptr}}},
        {"the last record, at the end of the file",
         {{'L', 7, nullptr},
          {'L', 7, nullptr},
          {'R', 0, "Last"},
          {'S', 7, nullptr},
          {'L', 6, nullptr},
          {'L', 7, nullptr},
          {'S', 0, nullptr},
          {'L', 0, nullptr}}},
        {"find after a write, write after a find",
         {{'L', 5, nullptr},
          {'R', 0, "Moved"},
          {'S', 6, nullptr},
          {'F', 5, "Rec5"},
          {'R', 0, "Found"},
          {'S', 2, nullptr},
          {'N', 2, "Found"},
          {'L', 3, nullptr},
          {'N', 6, "Mov"},
          {'S', 7, nullptr},
          {'L', 7, nullptr}}},
        {"a read that comes short, then a write",
         {{'L', 8, nullptr},
          {'L', 1, nullptr},
          {'R', 0, "After"},
          {'S', 4, nullptr},
          {'L', 5, nullptr},
          {'L', 4, nullptr}}},
    };
    for (const AlternationCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Eight whole records, then a header count of nine: record 8 comes short.
        BankBuilder builder = NamedBank(Layout(), 8);
        for (int r = 0; r < 8; ++r)
            for (int b = builder.NameWidth(); b < builder.RecordSize() - 1; ++b)
                builder.RecordByte(r, b, static_cast<unsigned char>(r * 29 + b));
        builder.Count(9);
        auto pBank = OpenBank(builder, std::string(c.pszName) + ".arr");
        ASSERT_EQ(m_nOpen, 1);
        const Bytes original = ReadFile(m_strPath);
        const auto nSize = static_cast<std::size_t>(builder.RecordSize());
        std::vector<Bytes> records;
        for (int r = 0; r < 8; ++r)
        {
            const auto nAt = static_cast<std::size_t>(builder.RecordOffset(r));
            records.emplace_back(original.begin() + static_cast<long>(nAt),
                                 original.begin() + static_cast<long>(nAt + nSize));
        }
        Bytes current;
        for (const BankStep& step : c.steps)
        {
            SCOPED_TRACE(std::string(1, step.cOp) + " " + std::to_string(step.nIndex));
            switch (step.cOp)
            {
            case 'L':
                if (step.nIndex >= 8)
                {
                    ASSERT_EQ(pBank->Load(step.nIndex), 0);
                    current.clear();
                    continue;
                }
                ASSERT_EQ(pBank->Load(step.nIndex), 1);
                current = records[static_cast<std::size_t>(step.nIndex)];
                break;
            case 'F':
                ASSERT_EQ(pBank->Find(step.pszText), 1);
                current = records[static_cast<std::size_t>(step.nIndex)];
                break;
            case 'N':
                ASSERT_EQ(pBank->LoadByName(step.pszText), 1);
                current = records[static_cast<std::size_t>(step.nIndex)];
                break;
            case 'R':
                ASSERT_EQ(pBank->GetRecord()->SetName(step.pszText), 1);
                std::fill_n(current.begin(), builder.NameWidth(), 0);
                std::memcpy(current.data(), step.pszText, std::strlen(step.pszText));
                break;
            case 'S':
                ASSERT_EQ(pBank->Store(step.nIndex), 1);
                records[static_cast<std::size_t>(step.nIndex)] = current;
                break;
            default:
                FAIL() << "unknown step";
            }
            ASSERT_NE(pBank->GetRecord(), nullptr);
            const unsigned char* pBytes = tavrel::test::oracle::BytesOf(*pBank->GetRecord());
            ASSERT_EQ(Bytes(pBytes, pBytes + nSize), current) << "the record object";
        }
        Bytes expected = original;
        for (int r = 0; r < 8; ++r)
            std::copy(records[static_cast<std::size_t>(r)].begin(),
                      records[static_cast<std::size_t>(r)].end(),
                      expected.begin() + builder.RecordOffset(r));
        EXPECT_EQ(ReadFile(m_strPath), expected);
    }
}

// A record stored through one bank object is the record another object loads, byte for byte,
// even when the loading object has read the whole bank before (its buffer holds the old bytes).
TEST_P(ArrangementFileTest, RecordStoredThroughOneObjectLoadsTheSameThroughAnother)
{
    auto pReader = OpenBank(NamedBank(Layout(), 6));
    ASSERT_EQ(m_nOpen, 1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(pReader->Load(i), 1);

    auto pWriter = MakeBankFile(Layout());
    ASSERT_EQ(pWriter->Open(m_strPath.c_str()), 1);
    ASSERT_EQ(pWriter->Load(1), 1);
    CArrangementRecord* pRecord = pWriter->GetRecord();
    ASSERT_EQ(pRecord->SetName("Stored"), 1);
    ASSERT_EQ(pRecord->SetTempo(187), 1);
    ASSERT_EQ(pRecord->SetDrumMap(3, 6), 1);
    ASSERT_EQ(pWriter->Store(4), 1);
    const auto nSize = static_cast<std::size_t>(pRecord->Size());
    const unsigned char* pStored = tavrel::test::oracle::BytesOf(*pRecord);
    const Bytes stored(pStored, pStored + nSize);

    for (CArrangementFile* pBank : {pReader.get(), pWriter.get()})
    {
        ASSERT_EQ(pBank->Load(4), 1);
        const unsigned char* pLoaded = tavrel::test::oracle::BytesOf(*pBank->GetRecord());
        EXPECT_EQ(Bytes(pLoaded, pLoaded + nSize), stored);
        EXPECT_EQ(NameOf(*pBank), "Stored");
    }
    auto pThird = MakeBankFile(Layout());
    ASSERT_EQ(pThird->Open(m_strPath.c_str()), 1);
    ASSERT_EQ(pThird->LoadByName("Stored"), 1);
    const unsigned char* pFound = tavrel::test::oracle::BytesOf(*pThird->GetRecord());
    EXPECT_EQ(Bytes(pFound, pFound + nSize), stored);
}

struct CountCase
{
    const char* pszName;
    int nLayout;
    int nCountField; // 164: count byte; 131: value at offset 20
    int nCount;
};

TEST(ArrangementFileCount, ReadsEachLayoutsCountField)
{
    const CountCase cases[] = {
        {"164 zero", 164, 0, 0},     {"164 unsigned byte", 164, 200, 200},
        {"164 full", 164, 255, 255}, {"131 645", 131, 645, 64},
        {"131 -5", 131, -5, 0},      {"131 -15", 131, -15, -1},
        {"131 9", 131, 9, 0},
    };
    TempDir dir;
    for (const CountCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        BankBuilder builder(c.nLayout);
        if (c.nLayout == 164)
            builder.Count(c.nCountField);
        else
            builder.CountValue131(c.nCountField);
        const std::string strPath = builder.WriteTo(dir, "bank.arr");
        auto pBank = MakeBankFile(c.nLayout);
        ASSERT_EQ(pBank->Open(strPath.c_str()), 1);
        EXPECT_EQ(pBank->GetCount(), c.nCount);
        // With records promised, the first Seek makes a record object even from a short read.
        EXPECT_EQ(pBank->Seek(0), c.nCount > 0 ? 1 : 0);
        EXPECT_EQ(pBank->Load(0), 0);
    }
}

namespace
{

// What a bank gives record by record through Load: every record up to the first one that
// cannot be read whole, the bytes of the last record object made, and where it stopped.
struct LoadedRecords
{
    std::vector<Bytes> records;
    int nEnd = 0;
    int nAll = 1;
};

LoadedRecords LoadEach(CArrangementFile& bank)
{
    LoadedRecords loaded;
    for (int i = 0; i < bank.GetCount(); ++i)
    {
        if (!bank.Load(i))
        {
            loaded.nEnd = i;
            loaded.nAll = 0;
            return loaded;
        }
        const std::span<unsigned char> bytes = RecordBytes(*bank.GetRecord());
        loaded.records.emplace_back(bytes.begin(), bytes.end());
    }
    loaded.nEnd = std::max(bank.GetCount(), 0);
    return loaded;
}

class Collect : public CRecordScan
{
public:
    explicit Collect(int nStopAfter = -1) : m_nStopAfter(nStopAfter) {}
    int OnRecord(int nIndex, const unsigned char* pBytes, int nSize) override
    {
        indices.push_back(nIndex);
        records.emplace_back(pBytes, pBytes + nSize);
        return m_nStopAfter < 0 || static_cast<int>(records.size()) < m_nStopAfter ? 1 : 0;
    }
    std::vector<int> indices;
    std::vector<Bytes> records;

private:
    int m_nStopAfter;
};

struct ScanCase
{
    const char* pszName;
    // Builds the bank of the layout.
    BankBuilder (*pfnBuild)(int nLayout);
};

const ScanCase kScanCases[] = {
    {"whole bank", [](int n) { return NamedBank(n, 6); }},
    {"no records", [](int n) { return NamedBank(n, 0); }},
    {"count beyond the records", [](int n) { return NamedBank(n, 3).Count(9); }},
    {"file ends inside a record",
     [](int n) {
         BankBuilder b = NamedBank(n, 4);
         b.TruncateTo(static_cast<std::size_t>(b.RecordOffset(3) + 7));
         return b;
     }},
    {"file ends right after a record",
     [](int n) {
         BankBuilder b = NamedBank(n, 4).Count(5);
         return b;
     }},
    {"file ends inside the first record",
     [](int n) {
         BankBuilder b = NamedBank(n, 2);
         b.TruncateTo(static_cast<std::size_t>(b.RecordOffset(0) + 3));
         return b;
     }},
    {"largest count the header holds",
     [](int n) {
         BankBuilder b = NamedBank(n, 5);
         if (n == 131)
             b.CountValue131(INT_MAX);
         else
             b.Count(255);
         return b;
     }},
    {"data offset past the file's end", [](int n) { return NamedBank(n, 3).DataOffset(100000); }},
    {"data offset inside the header", [](int n) { return NamedBank(n, 3).DataOffset(8); }},
    {"negative data offset", [](int n) { return NamedBank(n, 3).DataOffset(-1); }},
};

} // namespace

// The scan hands over exactly the records Load reads one by one, and stops where Load first
// fails; Find and LoadByName over blocks leave what a search record by record leaves.
TEST_P(ArrangementFileTest, ScanGivesWhatLoadGives)
{
    for (const ScanCase& scanCase : kScanCases)
    {
        SCOPED_TRACE(scanCase.pszName);
        const BankBuilder builder = scanCase.pfnBuild(Layout());
        const LoadedRecords loaded = [&] {
            auto pBank = OpenBank(builder, "loaded.arr");
            return LoadEach(*pBank);
        }();
        auto pBank = OpenBank(builder, "scanned.arr");
        ASSERT_EQ(m_nOpen, 1);
        Collect collect;
        int nEnd = -1;
        const int nScanned = pBank->ScanRecords(0, collect, nEnd);
        const bool bBadOffset = pBank->GetDataOffset() < 0 && pBank->GetCount() > 0;
        EXPECT_EQ(nScanned, bBadOffset ? 0 : loaded.nAll);
        EXPECT_EQ(nEnd, bBadOffset ? 0 : loaded.nEnd);
        EXPECT_EQ(collect.records, loaded.records);
        for (std::size_t i = 0; i < collect.indices.size(); ++i)
            EXPECT_EQ(collect.indices[i], static_cast<int>(i));
        EXPECT_EQ(pBank->GetRecord(), nullptr) << "a scan makes no record object";

        // From the middle, and stopped by the receiver.
        if (loaded.records.size() >= 3)
        {
            Collect fromOne(1);
            EXPECT_EQ(pBank->ScanRecords(1, fromOne, nEnd), 1);
            EXPECT_EQ(nEnd, 2);
            ASSERT_EQ(fromOne.records.size(), 1u);
            EXPECT_EQ(fromOne.records[0], loaded.records[1]);
        }

        // Find of each name, and of one no record has, against the records Load gave.
        std::vector<std::string> prefixes = {"Nope", ""};
        for (const Bytes& record : loaded.records)
            prefixes.push_back(std::string(reinterpret_cast<const char*>(record.data()),
                                           strnlen(reinterpret_cast<const char*>(record.data()),
                                                   static_cast<std::size_t>(builder.NameWidth()))));
        for (const std::string& strPrefix : prefixes)
        {
            SCOPED_TRACE("prefix \"" + strPrefix + "\"");
            auto pReference = OpenBank(builder, "reference.arr");
            int nExpected = 0;
            for (int i = 0; i < pReference->GetCount() && pReference->Load(i); ++i)
                if (NameOf(*pReference).rfind(strPrefix, 0) == 0)
                {
                    nExpected = 1;
                    break;
                }
            const Bytes expectedBytes = [&] {
                if (pReference->GetRecord() == nullptr)
                    return Bytes();
                const std::span<unsigned char> bytes = RecordBytes(*pReference->GetRecord());
                return Bytes(bytes.begin(), bytes.end());
            }();
            for (const bool bLoad : {false, true})
            {
                auto pSearched = OpenBank(builder, "searched.arr");
                const int nFound = bLoad ? pSearched->LoadByName(strPrefix.c_str())
                                         : pSearched->Find(strPrefix.c_str());
                EXPECT_EQ(nFound, nExpected) << (bLoad ? "LoadByName" : "Find");
                const Bytes bytes = [&] {
                    if (pSearched->GetRecord() == nullptr)
                        return Bytes();
                    const std::span<unsigned char> held = RecordBytes(*pSearched->GetRecord());
                    return Bytes(held.begin(), held.end());
                }();
                EXPECT_EQ(bytes, expectedBytes) << (bLoad ? "LoadByName" : "Find");
            }
        }
    }
}

// After Load, Find and LoadByName, which read without moving the stream, the handle the bank
// gives out stands where those operations leave the bank, and a read through it follows.
TEST_P(ArrangementFileTest, HandleStandsWhereTheReadsLeftTheBank)
{
    BankBuilder builder = NamedBank(Layout(), 5);
    auto pBank = OpenBank(builder);
    ASSERT_EQ(m_nOpen, 1);
    ASSERT_EQ(pBank->Load(3), 1);
    EXPECT_EQ(ftello(pBank->GetHandle()), builder.RecordOffset(4));
    ASSERT_EQ(pBank->Find("Rec2"), 1);
    EXPECT_EQ(ftello(pBank->GetHandle()), builder.RecordOffset(2));
    // A read through the bank's own handle after Find reads the found record.
    ASSERT_EQ(pBank->Find("Rec1"), 1);
    ASSERT_EQ(pBank->ReadRecord(pBank->GetHandle()), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec1");
    ASSERT_EQ(pBank->LoadByName("Rec4"), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec4");
    EXPECT_EQ(ftello(pBank->GetHandle()), builder.RecordOffset(5));
    // Two reads through the handle follow each other.
    ASSERT_EQ(pBank->Find("Rec0"), 1);
    ASSERT_EQ(pBank->ReadRecord(pBank->GetHandle()), 1);
    ASSERT_EQ(pBank->ReadRecord(pBank->GetHandle()), 1);
    EXPECT_EQ(NameOf(*pBank), "Rec1");
}
