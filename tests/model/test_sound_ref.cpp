// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/sound_ref.h"
#include "tests/support/bank_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Checks how CSoundRef and its derived classes turn text into a bank and number, compare, and
// convert to and from integer codes. The parsing and comparison tests act on the objects directly.
// The code tests go through CodeSpace, whose two function objects hide which class does the work,
// so one table can mix rows of four spaces. ProgramSpace and HeadSpace build these adapters, and
// the accessors after them keep one static instance each, to which the table rows refer. Two tests
// pin single values in each direction; the round-trip test then walks whole ranges both ways.
constexpr int kDrums = tavrel::test::oracle::kDrumBank;

// A text can set the bank and still leave the number at -1, as "A1" does, so both fields are
// checked. "Dr0" expects -1 as well, but there it is the computed value 0 - 1.
struct ParseCase
{
    const char* pszText;
    int nBank;
    int nNumber;
};

// The first character gives the bank as its distance from 'A', so 'a' is 32 and 'z' is 57. Two
// digits give (first - 1) * 8 + (second - 1): "C56" is 4 * 8 + 5 = 37. After the exact prefix "Dr"
// one digit is enough, so "Dr1" and "Dr11" both mean number 0, and "Dr123" uses just 1 and 2.
// "dr1" and "DR1" fall back to the letter form, where 'r' is no digit and the number stays -1.
// '@', '[' and '`' sit right beside the letter ranges and must be refused.
TEST(SoundRef, ParseReadsTheTextForm)
{
    // The table keeps a pointer into this string, so it has to be declared before the table and
    // stay unchanged while the loop runs.
    const std::string strLong = "A12" + std::string(10000, 'x');
    const ParseCase cases[] = {
        {"A11", 0, 0},
        {"A18", 0, 7},
        {"A21", 0, 8},
        {"A88", 0, 63},
        {"B11", 1, 0},
        {"G88", 6, 63},
        {"a11", 32, 0},
        {"z88", 57, 63},
        {"A1", 0, -1},
        {"Ax1", 0, -1},
        {"11", -1, -1},
        {"", -1, -1},
        {nullptr, -1, -1},
        {"@11", -1, -1},
        {"[11", -1, -1},
        {"`11", -1, -1},
        {"Dr1", kDrums, 0},
        {"Dr8", kDrums, 7},
        {"Dr21", kDrums, 8},
        {"Dr58", kDrums, 39},
        {"Dr11", kDrums, 0},
        {"Dr18", kDrums, 7},
        {"Dr", kDrums, -1},
        {"Drx", kDrums, -1},
        {"Dr123", kDrums, 1},
        {"Dr5x", kDrums, 4},
        {"D11", 3, 0},
        {"dr1", 35, -1},
        {"DR1", 3, -1},
        // Digits are taken unchecked: 0 counts as -1, 9 as 8.
        {"A00", 0, -9},
        {"A99", 0, 72},
        {"Dr9", kDrums, 8},
        {"Dr0", kDrums, -1},
        {"Dr00", kDrums, -9},
        {"C56 and more", 2, 37},
        {strLong.c_str(), 0, 1},
    };
    for (const ParseCase& c : cases)
    {
        // A std::string must not be built from a null pointer, hence the separate label. The cut
        // to 20 characters keeps the 10003-character row readable in a failure message.
        SCOPED_TRACE(c.pszText == nullptr ? "(null)" : std::string(c.pszText).substr(0, 20));
        CSoundRef ref(c.pszText);
        EXPECT_EQ(ref.m_nBank, c.nBank);
        EXPECT_EQ(ref.m_nNumber, c.nNumber);

        // Starts at bank 6, number 63, so a value left over from the earlier text would show. For
        // "A1" the number must become -1, not stay 63.
        CSoundRef reparsed("G88");
        reparsed.Parse(c.pszText);
        EXPECT_EQ(reparsed.m_nBank, c.nBank) << "Parse starts from an unset reference";
        EXPECT_EQ(reparsed.m_nNumber, c.nNumber);
    }
}

TEST(SoundRef, ConstructionKeepsThePathAndDerivedClassesStartUnset)
{
    const char* pszPath = "/some/file.def";
    CSoundRef ref("B23", pszPath);
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the very same pointer
    // and not just for equal text.
    EXPECT_EQ(ref.m_pszDefFile, pszPath);
    EXPECT_EQ(ref.m_nBank, 1);
    EXPECT_EQ(ref.m_nNumber, 10);

    CProgramRef164 program164;
    CProgramRef131 program131;
    CHeadRef164 head164;
    CHeadRef131 head131;
    for (const CSoundRef* pRef :
         std::vector<const CSoundRef*>{&program164, &program131, &head164, &head131})
    {
        EXPECT_EQ(pRef->m_nBank, -1);
        EXPECT_EQ(pRef->m_nNumber, -1);
        EXPECT_EQ(pRef->m_pszDefFile, nullptr);
    }

    CSoundRef copy = ref;
    EXPECT_EQ(copy.m_pszDefFile, pszPath) << "the path pointer is copied, not the text";
}

// The two objects differ in class and in path but share bank 0 and number 0, and the result must
// be 0 whichever side makes the call. The other rows change one field at a time: "A12" the number,
// "B11" the bank.
TEST(SoundRef, DiffersComparesBankAndNumberOnly)
{
    CSoundRef a11("A11", "one.def");
    CProgramRef131 other;
    other.m_nBank = 0;
    other.m_nNumber = 0;
    other.m_pszDefFile = "two.def";
    EXPECT_EQ(a11.Differs(other), 0);
    EXPECT_EQ(other.Differs(a11), 0);
    EXPECT_EQ(a11.Differs(CSoundRef("A12")), 1);
    EXPECT_EQ(a11.Differs(CSoundRef("B11")), 1);
    EXPECT_EQ(a11.Differs(CSoundRef("Dr1")), 1) << "kit 0 is not A11";
    EXPECT_EQ(CSoundRef().Differs(CSoundRef("")), 0);
}

// One code space: its conversions in both directions, as free functions over a fresh object.
struct CodeSpace
{
    const char* pszName;
    std::function<int(int nBank, int nNumber)> toCode;
    // Gives FromCode's result; bank and number come back through the references, which keep
    // their values when the conversion fails.
    std::function<int(int nCode, int& nBank, int& nNumber)> fromCode;
};

// Each call works on a new TRef, so no state passes from one row to the next. TRef needs a default
// constructor, ToCode and FromCode.
template <class TRef>
CodeSpace ProgramSpace(const char* pszName)
{
    return {pszName,
            [](int nBank, int nNumber) {
                TRef ref;
                ref.m_nBank = nBank;
                ref.m_nNumber = nNumber;
                return ref.ToCode();
            },
            [](int nCode, int& nBank, int& nNumber) {
                TRef ref;
                // The caller's values are put in before the conversion. If FromCode refuses the
                // code and leaves the fields alone, the same values travel back out, which lets
                // the caller see that nothing was written.
                ref.m_nBank = nBank;
                ref.m_nNumber = nNumber;
                const char* pszPath = "kept.def";
                ref.m_pszDefFile = pszPath;
                const int nResult = ref.FromCode(nCode);
                EXPECT_EQ(ref.m_pszDefFile, pszPath);
                nBank = ref.m_nBank;
                nNumber = ref.m_nNumber;
                return nResult;
            }};
}

// Uses the head conversions for the results and also checks on each call that the program
// conversions refuse: ToCode gives -1 and FromCode gives 0.
template <class TRef>
CodeSpace HeadSpace(const char* pszName)
{
    return {pszName,
            [](int nBank, int nNumber) {
                TRef ref;
                ref.m_nBank = nBank;
                ref.m_nNumber = nNumber;
                EXPECT_EQ(ref.ToCode(), -1) << "head references have no program code";
                return ref.ToHeadCode();
            },
            [](int nCode, int& nBank, int& nNumber) {
                TRef ref;
                ref.m_nBank = nBank;
                ref.m_nNumber = nNumber;
                // Runs before FromHeadCode on the same object. If this refused call changed the
                // bank or number, a code that FromHeadCode refuses too would bring back the wrong
                // values.
                EXPECT_EQ(ref.FromCode(nCode), 0);
                const int nResult = ref.FromHeadCode(nCode);
                nBank = ref.m_nBank;
                nNumber = ref.m_nNumber;
                return nResult;
            }};
}

// The local static is built on the first call and lives until the program ends, so the references
// held in the case tables stay valid. The three accessors below work the same way.
const CodeSpace& Program164()
{
    static const CodeSpace s = ProgramSpace<CProgramRef164>("program 164");
    return s;
}

const CodeSpace& Program131()
{
    static const CodeSpace s = ProgramSpace<CProgramRef131>("program 131");
    return s;
}

const CodeSpace& Head164()
{
    static const CodeSpace s = HeadSpace<CHeadRef164>("head 164");
    return s;
}

const CodeSpace& Head131()
{
    static const CodeSpace s = HeadSpace<CHeadRef131>("head 131");
    return s;
}

struct ToCodeCase
{
    // A reference, so the row copies no function objects; it must be bound to one of the static
    // spaces.
    const CodeSpace& space;
    int nBank;
    int nNumber;
    int nCode;
};

// Numbers are mostly not range-checked: program 164 turns drum number 40 into 1064, though 1063 is
// the last code that reads back. Banks below 2 give bank * 64 + number, so an unset reference
// becomes -64 - 1 = -65 in the program spaces but -1 in the head spaces. The INT_MAX and INT_MIN
// rows expect wrapped 32-bit results. Bank 2 of the head spaces does check its number and takes 0
// to 47.
TEST(SoundRef, ToCodeMapsBanksIntoEachCodeSpace)
{
    const ToCodeCase cases[] = {
        {Program164(), 0, 0, 0},
        {Program164(), 1, 63, 127},
        {Program164(), 2, 0, 256},
        {Program164(), 3, 63, 383},
        {Program164(), 4, 0, 512},
        {Program164(), 5, 0, 768},
        {Program164(), 6, 63, 895},
        {Program164(), kDrums, 39, 1063},
        {Program164(), kDrums, 40, 1064},
        {Program164(), 7, 0, -1},
        {Program164(), 32, 0, -1},
        {Program164(), -1, -1, -65},
        {Program164(), 0, 100, 100},
        {Program164(), 4, -1, 511},
        {Program164(), 1, INT_MAX, INT_MIN + 63},
        {Program164(), INT_MIN, 0, 0},

        {Program131(), 0, 5, 5},
        {Program131(), 1, 0, 64},
        {Program131(), 2, 0, 256},
        {Program131(), 3, 63, 383},
        {Program131(), kDrums, 7, 519},
        {Program131(), 4, 0, -1},
        {Program131(), 6, 0, -1},
        {Program131(), -1, -1, -65},

        {Head164(), 0, 0, 0},
        {Head164(), 1, 63, 127},
        {Head164(), 0, 200, 200},
        {Head164(), 2, 0, 256},
        {Head164(), 2, 47, 303},
        {Head164(), 2, 48, -1},
        {Head164(), 2, -1, -1},
        {Head164(), 3, 0, -1},
        {Head164(), kDrums, 0, -1},
        {Head164(), -1, -1, -1},

        {Head131(), 0, 0, 0},
        {Head131(), 0, 50, 50},
        {Head131(), 2, 0, 48},
        {Head131(), 2, 47, 95},
        {Head131(), 2, 48, -1},
        {Head131(), 1, 0, -1},
        {Head131(), kDrums, 0, -1},
        {Head131(), -1, -1, -1},
        {Head131(), 0, -5, -5},
    };
    for (const ToCodeCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.space.pszName) + " bank " + std::to_string(c.nBank) +
                     " number " + std::to_string(c.nNumber));
        EXPECT_EQ(c.space.toCode(c.nBank, c.nNumber), c.nCode);
    }
    CSoundRef base("A11");
    EXPECT_EQ(base.ToCode(), -1);
}

struct FromCodeCase
{
    const CodeSpace& space;
    int nCode;
    int nResult;
    int nBank; // when nResult is 1
    int nNumber;
};

// Program 164 refuses the gaps between its banks, such as 128 to 255. Program 131 takes any code
// from 0 up: 128 to 255 read like 256 to 383, and from 384 on, except the drum codes 512 to 519,
// the result is bank 3 with the code modulo 64. So 520 gives number 520 - 512 = 8.
TEST(SoundRef, FromCodeReadsEachCodeSpace)
{
    const FromCodeCase cases[] = {
        {Program164(), 0, 1, 0, 0},
        {Program164(), 127, 1, 1, 63},
        {Program164(), 128, 0, 0, 0},
        {Program164(), 255, 0, 0, 0},
        {Program164(), 256, 1, 2, 0},
        {Program164(), 383, 1, 3, 63},
        {Program164(), 384, 0, 0, 0},
        {Program164(), 575, 1, 4, 63},
        {Program164(), 576, 0, 0, 0},
        {Program164(), 767, 0, 0, 0},
        {Program164(), 768, 1, 5, 0},
        {Program164(), 895, 1, 6, 63},
        {Program164(), 1023, 0, 0, 0},
        {Program164(), 1024, 1, kDrums, 0},
        {Program164(), 1063, 1, kDrums, 39},
        {Program164(), 1064, 0, 0, 0},
        {Program164(), -1, 0, 0, 0},
        {Program164(), 65535, 0, 0, 0},
        {Program164(), INT_MIN, 0, 0, 0},
        {Program164(), INT_MAX, 0, 0, 0},

        {Program131(), 0, 1, 0, 0},
        {Program131(), 127, 1, 1, 63},
        {Program131(), 128, 1, 2, 0},
        {Program131(), 150, 1, 2, 22},
        {Program131(), 192, 1, 3, 0},
        {Program131(), 255, 1, 3, 63},
        {Program131(), 256, 1, 2, 0},
        {Program131(), 383, 1, 3, 63},
        {Program131(), 384, 1, 3, 0},
        {Program131(), 511, 1, 3, 63},
        {Program131(), 512, 1, kDrums, 0},
        {Program131(), 519, 1, kDrums, 7},
        {Program131(), 520, 1, 3, 8},
        {Program131(), 65535, 1, 3, 63},
        {Program131(), INT_MAX, 1, 3, 63},
        {Program131(), -1, 0, 0, 0},
        {Program131(), INT_MIN, 0, 0, 0},

        {Head164(), 0, 1, 0, 0},
        {Head164(), 64, 1, 1, 0},
        {Head164(), 127, 1, 1, 63},
        {Head164(), 128, 0, 0, 0},
        {Head164(), 255, 0, 0, 0},
        {Head164(), 256, 1, 2, 0},
        {Head164(), 303, 1, 2, 47},
        {Head164(), 304, 0, 0, 0},
        {Head164(), 512, 0, 0, 0},
        {Head164(), -1, 0, 0, 0},
        {Head164(), INT_MIN, 0, 0, 0},
        {Head164(), 32767, 0, 0, 0},

        {Head131(), 0, 1, 0, 0},
        {Head131(), 47, 1, 0, 47},
        {Head131(), 48, 1, 2, 0},
        {Head131(), 50, 1, 2, 2},
        {Head131(), 95, 1, 2, 47},
        {Head131(), 96, 0, 0, 0},
        {Head131(), -1, 0, 0, 0},
        {Head131(), INT_MAX, 0, 0, 0},
    };
    for (const FromCodeCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.space.pszName) + " code " + std::to_string(c.nCode));
        // No accepted row expects 77 or 88, so these values can come back just when the conversion
        // left both fields alone.
        int nBank = 77;
        int nNumber = 88;
        EXPECT_EQ(c.space.fromCode(c.nCode, nBank, nNumber), c.nResult);
        EXPECT_EQ(nBank, c.nResult ? c.nBank : 77);
        EXPECT_EQ(nNumber, c.nResult ? c.nNumber : 88);
    }
    CSoundRef base("A11", "x.def");
    EXPECT_EQ(base.FromCode(0), 0);
    EXPECT_EQ(base.m_nBank, 0);
    EXPECT_EQ(base.m_nNumber, 0);
}

// Every bank and number that has a code reads back as itself, and every code of the space that
// reads as a reference converts back to itself.
struct RoundTripCase
{
    const CodeSpace& space;
    std::vector<std::pair<int, int>> banks; // bank, count of numbers with a code
    std::vector<std::pair<int, int>> codes; // code ranges that convert back to themselves
};

// Codes that read as a reference but convert to a different code are left out of the ranges. In
// program 131, code 128 reads as bank 2, number 0, whose own code is 256, so 128 is not listed.
TEST(SoundRef, EveryCodedReferenceRoundTrips)
{
    const RoundTripCase cases[] = {
        {Program164(),
         {{0, 64}, {1, 64}, {2, 64}, {3, 64}, {4, 64}, {5, 64}, {6, 64}, {kDrums, 40}},
         {{0, 127}, {256, 383}, {512, 575}, {768, 895}, {1024, 1063}}},
        {Program131(),
         {{0, 64}, {1, 64}, {2, 64}, {3, 64}, {kDrums, 8}},
         {{0, 127}, {256, 383}, {512, 519}}},
        {Head164(), {{0, 64}, {1, 64}, {2, 48}}, {{0, 127}, {256, 303}}},
        {Head131(), {{0, 48}, {2, 48}}, {{0, 95}}},
    };
    for (const RoundTripCase& c : cases)
    {
        SCOPED_TRACE(c.space.pszName);
        for (const auto& [nBank, nCount] : c.banks)
        {
            for (int nNumber = 0; nNumber < nCount; ++nNumber)
            {
                const int nCode = c.space.toCode(nBank, nNumber);
                int nBackBank = -1;
                int nBackNumber = -1;
                // ASSERT_EQ ends the whole test at the first failure, so a broken space does not
                // flood the log with one message per number.
                ASSERT_EQ(c.space.fromCode(nCode, nBackBank, nBackNumber), 1)
                    << nBank << "/" << nNumber;
                EXPECT_EQ(nBackBank, nBank);
                EXPECT_EQ(nBackNumber, nNumber);
            }
        }
        int nCodes = 0;
        for (const auto& [nFirst, nLast] : c.codes)
        {
            // Both counters advance together, so nCodes ends as the total length of the ranges.
            for (int nCode = nFirst; nCode <= nLast; ++nCode, ++nCodes)
            {
                int nBank = -1;
                int nNumber = -1;
                ASSERT_EQ(c.space.fromCode(nCode, nBank, nNumber), 1) << nCode;
                EXPECT_EQ(c.space.toCode(nBank, nNumber), nCode);
            }
        }
        // Equal totals tie the two walks together, so neither list can miss an entry unnoticed.
        // For program 164 the banks hold 7 * 64 + 40 = 488 numbers and the ranges 128 + 128 + 64 +
        // 128 + 40 = 488 codes.
        int nReferences = 0;
        for (const auto& bank : c.banks)
            nReferences += bank.second;
        EXPECT_EQ(nCodes, nReferences) << "the code ranges hold exactly the coded references";
    }
}

} // namespace
