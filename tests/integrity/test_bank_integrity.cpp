// SPDX-License-Identifier: GPL-3.0-or-later
// Long random but seeded sequences of loads, edits, stores, searches and reopenings on banks of
// both layouts. After every step the file on disk and the bank's record object are compared
// with an independent account of what they must hold: only the bytes of the fields set change,
// only in the record stored, and nothing else in the file moves.
//
// TAVREL_INTEGRITY_SEED=N runs one seed of one's choosing; TAVREL_INTEGRITY_STEPS=N sets the
// length of each sequence. A failure names the seed, the step and the last operations.

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_builder.h"
#include "tests/support/record_compare.h"
#include "tests/support/record_edits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;
namespace oracle = tavrel::test::oracle;

// A bank to start from. Unread header bytes, the padding before the records and a tail after
// them are random, so that a stray write anywhere shows.
struct Shape
{
    // Becomes the last part of the test's name, so GoogleTest needs it unique within kShapes and
    // made of letters, digits or underscores.
    const char* pszName;
    int nLayout;
    int nRecords;
    int nMissing; // records the count promises beyond those present
    // Where the first record starts. Bytes from oracle::kBankHeaderSize up to here are padding,
    // and none is added when the two are equal.
    int nDataOffset;
    std::size_t nTail;
};

// The Missing shapes hold 6 records but promise 9 and have no tail, so indexes 6 to 8 pass a range
// check while the starting file has no bytes for them. That is what leads to RecordState::Unknown.
const Shape kShapes[] = {
    {"Full164", 164, 64, 0, 32, 0},   {"Padded164", 164, 20, 0, 100, 37},
    {"Missing164", 164, 6, 3, 32, 0}, {"Largest164", 164, 255, 0, 40, 5},
    {"Full131", 131, 64, 0, 32, 0},   {"Padded131", 131, 20, 0, 77, 13},
    {"Missing131", 131, 6, 3, 48, 0},
};

// An unset or empty variable gives nDefault. Text that is no number gives 0, because atoi reports
// no error.
int EnvInt(const char* pszName, int nDefault)
{
    const char* pszValue = std::getenv(pszName);
    return pszValue && *pszValue ? std::atoi(pszValue) : nDefault;
}

// The default of -1 stands for "not set", so 0 is a usable seed and a negative value falls back to
// the three fixed ones.
std::vector<unsigned> Seeds()
{
    const int nSeed = EnvInt("TAVREL_INTEGRITY_SEED", -1);
    if (nSeed >= 0)
        return {static_cast<unsigned>(nSeed)};
    return {1, 2, 3};
}

// Spellings that differ in case alone and words with a common first letter give a short prefix
// several near matches. Name() draws indexes 0 to 7, so its range must change together with this
// list.
const char* const kWords[] = {"Pop", "POP", "Piano", "Organ", "ORGAN", "Rock", "Jazz", "Bossa"};

// The bank's bytes and the steps all draw from one engine, which is what makes a seed repeatable.
// Adding, removing or reordering a single draw changes everything after it, so a seed noted from
// an earlier failure then replays another sequence. The standard leaves the distribution's
// algorithm to the library, so another standard library may also give other values.
class Random
{
public:
    explicit Random(unsigned nSeed) : m_engine(nSeed) {}
    // Both ends are included, and nLow must not exceed nHigh.
    int Between(int nLow, int nHigh)
    {
        return std::uniform_int_distribution<int>(nLow, nHigh)(m_engine);
    }
    bool Chance(int nPercent) { return Between(1, 100) <= nPercent; }
    unsigned char Byte() { return static_cast<unsigned char>(Between(0, 255)); }
    // An edge of some range half of the time, else anything.
    int Value()
    {
        // Values just past a byte show narrowing: 256 cut to a byte would be 0, and 257 would be
        // 1.
        static constexpr int kEdges[] = {INT_MIN, -1, 0,   1,   2,   4,   5,   8,   9,   29,
                                         30,      31, 120, 240, 241, 255, 256, 257, 285, INT_MAX};
        if (Chance(50))
            return kEdges[Between(0, static_cast<int>(std::size(kEdges)) - 1)];
        return Between(INT_MIN, INT_MAX);
    }
    // A name, often made of words so that searches hit, sometimes with any non-NUL bytes.
    std::string Name(int nMaxLength)
    {
        std::string strName;
        // The word branch ignores nMaxLength: "Piano 42" has eight characters even when six were
        // asked for. The other branch keeps to the limit and may give an empty name.
        if (Chance(70))
        {
            strName = kWords[Between(0, 7)];
            if (Chance(60))
                strName += " " + std::to_string(Between(0, 99));
        }
        else
            for (int i = Between(0, nMaxLength); i > 0; --i)
                strName += static_cast<char>(Between(1, 255));
        return strName;
    }

private:
    std::mt19937 m_engine;
};

Bytes MakeBank(const Shape& shape, Random& random)
{
    BankBuilder builder(shape.nLayout);
    builder.DataOffset(shape.nDataOffset);
    for (int r = 0; r < shape.nRecords; ++r)
    {
        // The whole record is random before the name goes in, so the bytes around the fields hold
        // values that a stray write would most likely alter.
        Bytes record(static_cast<std::size_t>(builder.RecordSize()));
        for (unsigned char& b : record)
            b = random.Byte();
        // Up to four characters more than the field holds: a longer name is cut and leaves a field
        // with no NUL in it, a shorter one is filled up with NULs.
        const std::string strName = random.Name(builder.NameWidth() + 4);
        for (int i = 0; i < builder.NameWidth(); ++i)
            record[static_cast<std::size_t>(i)] =
                i < static_cast<int>(strName.size())
                    ? static_cast<unsigned char>(strName[static_cast<std::size_t>(i)])
                    : 0;
        builder.AddRecordBytes(record);
    }
    // For a Missing shape this is 6 + 3 = 9. Layout 131 takes the count multiplied by
    // nCountFactor, and the 0 to 9 added means the stored value need not be an exact multiple.
    const int nCount = shape.nRecords + shape.nMissing;
    if (shape.nLayout == 164)
        builder.Count(nCount);
    else
        builder.CountValue131(nCount * oracle::kBankHeader131.nCountFactor + random.Between(0, 9));
    // Header bytes that neither the registry nor the bank file reads, and the padding.
    for (int nAt : oracle::UnreadHeaderBytes(shape.nLayout))
        builder.HeaderByte(nAt, random.Byte());
    for (int nAt = oracle::kBankHeaderSize; nAt < shape.nDataOffset; ++nAt)
        builder.HeaderByte(nAt, random.Byte());
    Bytes bytes = builder.Build();
    for (std::size_t i = 0; i < shape.nTail; ++i)
        bytes.push_back(random.Byte());
    return bytes;
}

// The bank as the model sees it and as it must be, side by side.
class IntegrityRun
{
public:
    // The bank is built from the same engine that later picks the steps, so the seed fixes both.
    // Reopen() runs here as step 0; if it fails, Run() sees the failure and takes no step.
    IntegrityRun(const Shape& shape, unsigned nSeed)
        : m_map(oracle::RecordMapOf(shape.nLayout)), m_random(nSeed), m_nSeed(nSeed)
    {
        m_expected = MakeBank(shape, m_random);
        m_strPath = m_dir.Path("bank.arr");
        EXPECT_TRUE(tavrel::test::WriteFile(m_strPath, m_expected));
        Reopen();
    }

    // Runs nSteps random steps; stops at the first divergence.
    void Run(int nSteps)
    {
        // The ASSERTs in Verify() leave only Verify() itself, so this check is what ends the
        // sequence. It also keeps the log at the operations that led up to the failure.
        for (m_nStep = 1; m_nStep <= nSteps && !::testing::Test::HasFailure(); ++m_nStep)
        {
            Step();
            Verify();
        }
    }

private:
    // Decides what can be predicted. With None a Store must fail, with Known the contents are
    // compared after the step, and with Unknown neither is checked until another read or a
    // reopening.
    enum class RecordState
    {
        None,    // no record object yet
        Known,   // holds m_current
        Unknown, // a short read: contents not defined
    };

    void Log(const std::string& strOperation)
    {
        m_log.push_back(std::to_string(m_nStep) + ": " + strOperation);
        if (m_log.size() > 12)
            m_log.pop_front();
    }

    std::string Where() const
    {
        std::ostringstream where;
        where << "seed " << m_nSeed << " (TAVREL_INTEGRITY_SEED=" << m_nSeed << "), step "
              << m_nStep << "; last operations:";
        for (const std::string& strLine : m_log)
            where << "\n  " << strLine;
        return where.str();
    }

    // Records a failure that ends the run; gives whether the values agree.
    bool Expect(int nActual, int nExpected, const char* pszWhat)
    {
        EXPECT_EQ(nActual, nExpected) << pszWhat << "\n" << Where();
        return nActual == nExpected;
    }

    // The order matters: the old bank is closed and destroyed, then the file is compared, so that
    // anything written while closing shows up before the registry opens the path again. On the
    // first call there is no bank to close.
    void Reopen()
    {
        Log("reopen through the registry");
        if (m_pBank && !Expect(m_pBank->Close(), 1, "Close"))
            return;
        m_pBank.reset();
        if (!Expect(ReadFile(m_strPath) == m_expected ? 1 : 0, 1, "file after Close") ||
            !Expect(m_registry.Open(m_strPath.c_str()), 1, "registry Open"))
            return;
        m_pBank.reset(m_registry.CreateArrangementFile());
        if (!Expect(m_pBank != nullptr ? 1 : 0, 1, "CreateArrangementFile") ||
            !Expect(m_pBank->Open(m_strPath.c_str()), 1, "bank Open"))
            return;
        // Judged from the expected bytes and not asked of the bank, so that GetCount is checked
        // against an independent answer.
        m_header = oracle::JudgeBankHeader(m_expected, m_map.nLayout);
        Expect(m_pBank->GetCount(), m_header.nCount, "GetCount");
        // The new bank object has read nothing yet, so edits must wait for a read and a Store is
        // expected to give 0.
        m_state = RecordState::None;
        m_nLoaded = -1;
    }

    // The record object's state after a read of record nIndex.
    void AfterRead(int nIndex)
    {
        // Call this only for a read that was really attempted. An index that is refused leaves the
        // record object, and so the state, as it was.
        if (oracle::RecordReadable(m_expected, m_header, m_map, nIndex))
        {
            m_state = RecordState::Known;
            // Taken from the expected file and not from the bank's record, so that Verify()
            // notices a record read from the wrong place.
            m_current.emplace(m_map, oracle::RecordBytes(m_expected, m_header, m_map, nIndex));
            m_nLoaded = nIndex;
        }
        else
        {
            m_state = RecordState::Unknown;
            m_nLoaded = -1;
        }
    }

    // One step beyond either end: with 64 records this gives -1 to 64, of which 0 to 63 are in
    // range.
    int AnyIndex() { return m_random.Between(-1, m_header.nCount); }

    std::string AnyPrefix()
    {
        // Needs a count of at least 1, or the range would be upside down.
        const int nIndex = m_random.Between(0, m_header.nCount - 1);
        if (m_random.Chance(70) && oracle::RecordReadable(m_expected, m_header, m_map, nIndex))
        {
            const std::string strName =
                oracle::NameOf(oracle::RecordBytes(m_expected, m_header, m_map, nIndex), m_map);
            // The length may be one more than the name has, and substr cuts it back: for "Piano"
            // the draw is 0 to 6, and both 5 and 6 give the whole name. Length 0 searches for an
            // empty prefix.
            return strName.substr(0, static_cast<std::size_t>(m_random.Between(
                                         0, static_cast<int>(strName.size()) + 1)));
        }
        return m_random.Name(6);
    }

    void Step()
    {
        // Out of 100 rolls, 22 load, 33 edit, 23 store, 10 find, 8 load by name and 4 reopen. A
        // store mostly goes back to the record last loaded, so that edits reach the file in their
        // own place; the rest go to any index and copy the record over another one or get refused.
        const int nRoll = m_random.Between(1, 100);
        if (nRoll <= 22)
            Load(AnyIndex());
        else if (nRoll <= 55)
            Edit();
        else if (nRoll <= 78)
            Store(m_nLoaded >= 0 && m_random.Chance(75) ? m_nLoaded : AnyIndex());
        else if (nRoll <= 88)
            Find(AnyPrefix(), false);
        else if (nRoll <= 96)
            Find(AnyPrefix(), true);
        else
            Reopen();
    }

    void Load(int nIndex)
    {
        Log("Load(" + std::to_string(nIndex) + ")");
        // Kept apart from readability: an index out of range touches nothing, while one in range
        // whose bytes are cut short fails as well but leaves the record object undefined.
        const bool bInRange = nIndex >= 0 && nIndex < m_header.nCount && m_header.nDataOffset >= 0;
        Expect(m_pBank->Load(nIndex), oracle::RecordReadable(m_expected, m_header, m_map, nIndex),
               "Load");
        if (bInRange)
            AfterRead(nIndex);
    }

    void Find(const std::string& strPrefix, bool bLoad)
    {
        Log(std::string(bLoad ? "LoadByName" : "Find") + "(\"" + strPrefix + "\")");
        // A plain Find is followed by AfterRead() just like LoadByName, because searching reads
        // records into the same record object. Unstored edits are therefore expected to be lost
        // when a search has read a record.
        const oracle::FindOutcome outcome =
            oracle::ExpectFind(m_expected, m_header, m_map, strPrefix);
        const int nResult =
            bLoad ? m_pBank->LoadByName(strPrefix.c_str()) : m_pBank->Find(strPrefix.c_str());
        Expect(nResult, outcome.nResult, bLoad ? "LoadByName" : "Find");
        if (outcome.nRecordIndex >= 0)
            AfterRead(outcome.nRecordIndex);
    }

    void Store(int nIndex)
    {
        Log("Store(" + std::to_string(nIndex) + ")");
        if (m_state == RecordState::Unknown)
            return; // what a short read left is not defined, so neither is what it would write
        // Does not ask whether the file already holds that record: storing to an index that the
        // count covers is expected to succeed, even past the present end of the file.
        const bool bWrites = m_state == RecordState::Known && nIndex >= 0 &&
                             nIndex < m_header.nCount && m_header.nDataOffset >= 0;
        // The expected bytes come from m_current, the oracle's own copy, so a wrong byte in the
        // bank's record cannot slip into the expectation.
        Expect(m_pBank->Store(nIndex), bWrites ? 1 : 0, "Store");
        if (bWrites)
            oracle::WriteAt(m_expected, oracle::RecordAt(m_header.nDataOffset, nIndex, m_map.nSize),
                            m_current->GetBytes());
    }

    void Edit()
    {
        // Without known contents the result of an edit cannot be predicted, so the step goes to a
        // load, which may bring the state to Known.
        if (m_state != RecordState::Known)
        {
            Load(AnyIndex());
            return;
        }
        // Both sides are changed in memory only. m_expected stays as it is, so Verify() fails if
        // an edit reaches the file before a Store.
        CArrangementRecord& record = *m_pBank->GetRecord();
        oracle::RecordOracle& expected = *m_current;
        const int nA = m_random.Value();
        const int nB = m_random.Between(-1, 10);
        oracle::RecordEdit edit;
        // Seven of the fifteen values go to the track edits. 7 has no label of its own and takes
        // the default branch, the renaming to the current name.
        switch (m_random.Between(0, 14))
        {
        case 0:
            edit.eKind = oracle::EditKind::kName;
            edit.strName = m_random.Name(m_map.nNameWidth + 6);
            break;
        case 1:
            edit.eKind = oracle::EditKind::kTempo;
            edit.nA = m_random.Chance(50) ? m_random.Between(25, 245) : nA;
            break;
        case 2:
            edit.eKind = oracle::EditKind::kDrumMap;
            edit.nA = m_random.Between(-1, 6);
            edit.nB = nB;
            break;
        case 3:
            edit.eKind = oracle::EditKind::kKick;
            edit.nA = nB;
            break;
        case 4:
            edit.eKind = oracle::EditKind::kSnare;
            edit.nA = nB;
            break;
        case 5:
            edit.eKind = oracle::EditKind::kOneBasedByte;
            edit.nA = nA;
            break;
        case 6:
            edit.eKind = oracle::EditKind::kRawByte;
            edit.nA = nA;
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            edit = TrackEdit();
            break;
        default:
        {
            // Renaming to the current name changes nothing.
            edit.eKind = oracle::EditKind::kName;
            // The name comes from the oracle and may contain any byte but NUL, so this also tests
            // that reading a name and setting it again leaves the field's bytes alone.
            edit.strName = expected.GetName();
            Log("SetName(current \"" + edit.strName + "\")");
            Apply(record, expected, edit);
            return;
        }
        }
        Log(oracle::Describe(edit));
        Apply(record, expected, edit);
    }

    void Apply(CArrangementRecord& record, oracle::RecordOracle& expected,
               const oracle::RecordEdit& edit)
    {
        // The same edit goes to the model and the oracle, and their return values are compared
        // here. Whether the bytes agree is left to Verify(), which runs after the step.
        const oracle::EditOutcome outcome = oracle::ApplyEdit(record, expected, edit);
        Expect(outcome.nModel, outcome.nOracle, outcome.pszOperation);
    }

    // The head reference and the track settings, on tracks -1 to 9 (some do not exist).
    oracle::RecordEdit TrackEdit()
    {
        oracle::RecordEdit edit;
        edit.nTrack = m_random.Between(-1, 9);
        // Half of the values stay within -300 to 300, close to the limits of signed and unsigned
        // bytes, where wide random numbers would seldom fall. The program, pair code and head
        // reference cases replace this value with ranges of their own.
        const int nValue = m_random.Chance(50) ? m_random.Between(-300, 300) : m_random.Value();
        edit.nA = nValue;
        switch (m_random.Between(0, 6))
        {
        case 0:
            edit.eKind = oracle::EditKind::kTrackProgram;
            edit.nA = m_random.Chance(80) ? m_random.Between(-1, 7) : 128;
            edit.nB = m_random.Between(-2, 66);
            break;
        case 1:
            edit.eKind = oracle::EditKind::kTrackByte2;
            break;
        case 2:
            edit.eKind = oracle::EditKind::kTrackByte3;
            break;
        case 3:
            edit.eKind = oracle::EditKind::kTrackPairCode;
            edit.nA = static_cast<signed char>(m_random.Between(-1, 12));
            edit.nB = static_cast<signed char>(m_random.Between(-1, 12));
            break;
        case 4:
            edit.eKind = oracle::EditKind::kTrackSignedByte;
            break;
        case 5:
            edit.eKind = oracle::EditKind::kTrackFlag;
            break;
        default:
            edit.eKind = oracle::EditKind::kHeadReference;
            edit.nA = m_random.Between(-1, 3);
            edit.nB = m_random.Between(-2, 70);
            break;
        }
        return edit;
    }

    void Verify()
    {
        // An earlier mismatch in this step already explains the failure; comparing further would
        // only add errors that follow from it.
        if (::testing::Test::HasFailure())
            return;
        const Bytes actual = ReadFile(m_strPath);
        // Must come before the byte comparison: with equal lengths and differing contents, the
        // search below is sure to stop inside both buffers.
        ASSERT_EQ(actual.size(), m_expected.size()) << "file length\n" << Where();
        if (actual != m_expected)
        {
            std::size_t i = 0;
            while (actual[i] == m_expected[i])
                ++i;
            FAIL() << "file byte " << i << " is " << int{actual[i]} << ", expected "
                   << int{m_expected[i]} << "\n"
                   << Where();
        }
        // In the other two states there is no record to compare, but the file has still been
        // checked above.
        if (m_state == RecordState::Known)
        {
            ASSERT_NE(m_pBank->GetRecord(), nullptr) << Where();
            const std::string strMismatch =
                oracle::DescribeMismatch(*m_pBank->GetRecord(), *m_current);
            ASSERT_EQ(strMismatch, "") << Where();
        }
    }

    // Members are destroyed in reverse order, so the bank goes first, then the registry, and the
    // folder holding the file last.
    TempDir m_dir;
    std::string m_strPath;
    const oracle::RecordMap& m_map;
    Random m_random;
    unsigned m_nSeed;
    int m_nStep = 0;
    std::deque<std::string> m_log;

    CKorgFileSet m_registry;
    std::unique_ptr<CArrangementFile> m_pBank;

    // What the file must hold. After construction only Store() changes it.
    Bytes m_expected;
    oracle::BankHeader m_header;
    RecordState m_state = RecordState::None;
    // The expected record object including edits not yet stored, so it may differ from the same
    // record in m_expected.
    std::optional<oracle::RecordOracle> m_current;
    // Index of the record last read in full, or -1. Storing to another index does not change it.
    int m_nLoaded = -1;
};

// GoogleTest finds this through the namespace of Shape, so it must stay in the same one; otherwise
// a failure would print the parameter as raw bytes.
void PrintTo(const Shape& shape, std::ostream* pOut)
{
    *pOut << shape.pszName;
}

class BankIntegrity : public ::testing::TestWithParam<Shape>
{
};

INSTANTIATE_TEST_SUITE_P(Shapes, BankIntegrity, ::testing::ValuesIn(kShapes),
                         [](const auto& param) { return std::string(param.param.pszName); });

} // namespace

TEST_P(BankIntegrity, RandomEditSequencesTouchOnlyWhatTheySet)
{
    // Steps for each seed, so 4500 for a shape with the three default seeds. With 0 only the
    // building and first opening of the bank are checked.
    const int nSteps = EnvInt("TAVREL_INTEGRITY_STEPS", 1500);
    for (unsigned nSeed : Seeds())
    {
        SCOPED_TRACE(::testing::Message() << "seed " << nSeed);
        // Every seed gets a new folder, bank and registry, so nothing carries over from the one
        // before.
        IntegrityRun run(GetParam(), nSeed);
        run.Run(nSteps);
        // A failure stays set for the rest of the test, so runs with later seeds would stop before
        // their first step.
        if (HasFailure())
            return;
    }
}
