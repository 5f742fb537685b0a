// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/pair_code.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One Parse run: the values the pair holds beforehand and those expected afterwards. A start value
// that comes back unchanged shows that the text did not set that side.
struct PairParseCase
{
    const char* pszText;
    int nStartC;
    int nStartD;
    int nC;
    int nD;
};

TEST(PairCode, ParseSetsOnlyTheValuesTheTextNames)
{
    const std::string strLong = std::string(5000, 'x') + "C4" + std::string(5000, 'y') + "D2";
    // A letter uses up the one character after it, whether or not that is a value: in "CCP" the
    // second C is spent, so the P sets nothing, and in "CD5" the D is. Only one digit counts
    // ("C10" gives 1), P stands for 10, and a later setting replaces an earlier one ("C9C1" gives
    // 1).
    const PairParseCase cases[] = {
        {"C3D7", 10, 10, 3, 7}, {"CPD0", 10, 10, 10, 0},
        {"C10", 10, 10, 1, 10}, {"CCP", 4, 4, 4, 4},
        {nullptr, 4, 5, 4, 5},  {"", 4, 5, 4, 5},
        {"D5", 4, 4, 4, 5},     {"xC2 yD9z", 10, 10, 2, 9},
        {"C", 4, 4, 4, 4},      {"D", 4, 4, 4, 4},
        {"CD5", 4, 4, 4, 4},    {"cp dp c1", 4, 4, 4, 4},
        {"C9C1", 4, 4, 1, 4},   {"DPCP", 0, 0, 10, 10},
        {"C-1", 4, 4, 4, 4},    {strLong.c_str(), 10, 10, 4, 2},
    };
    for (const PairParseCase& c : cases)
    {
        // A std::string cannot be built from a null pointer, and strLong is 10004 characters long,
        // so null gets its own label and the rest is cut to 12.
        SCOPED_TRACE(c.pszText == nullptr ? "(null)" : std::string(c.pszText).substr(0, 12));
        CPairCode pair;
        pair.m_cCValue = static_cast<signed char>(c.nStartC);
        pair.m_cDValue = static_cast<signed char>(c.nStartD);
        pair.Parse(c.pszText);
        EXPECT_EQ(pair.m_cCValue, c.nC);
        EXPECT_EQ(pair.m_cDValue, c.nD);
    }
    CPairCode fresh;
    EXPECT_EQ(fresh.m_cCValue, 10);
    EXPECT_EQ(fresh.m_cDValue, 10);
}

struct PairToCodeCase
{
    int nC;
    int nD;
    int nCode164;
    int nCode131;
};

TEST(PairCode, ToCodePacksNibblesInTheLayoutOrder)
{
    // For C 3 and D 10, layout 164 puts D in the high nibble (10 * 16 + 3 = 163) and layout 131
    // puts C there (3 * 16 + 10 = 58). A value outside 0 to 10 on either side gives -1.
    const PairToCodeCase cases[] = {
        {3, 10, 163, 58}, {0, 0, 0, 0},    {10, 10, 170, 170}, {1, 2, 33, 18},     {11, 0, -1, -1},
        {0, 11, -1, -1},  {-1, 0, -1, -1}, {0, -128, -1, -1},  {127, 127, -1, -1},
    };
    for (const PairToCodeCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nC) + "/" + std::to_string(c.nD));
        CPairCode164 pair164;
        CPairCode131 pair131;
        pair164.m_cCValue = pair131.m_cCValue = static_cast<signed char>(c.nC);
        pair164.m_cDValue = pair131.m_cDValue = static_cast<signed char>(c.nD);
        EXPECT_EQ(pair164.ToCode(), c.nCode164);
        EXPECT_EQ(pair131.ToCode(), c.nCode131);
    }
    // The base class gives 0 even for its starting values 10 and 10, which both layouts pack as
    // 170.
    CPairCode base;
    EXPECT_EQ(base.ToCode(), 0);
}

struct PairFromCodeCase
{
    int nCode;
    int nC164;
    int nD164;
    int nC131;
    int nD131;
};

TEST(PairCode, FromCodeUnpacksWithoutChecks)
{
    // 0x0FF0 shifted right by 4 is 0xFF, which a signed char holds as -1; the other value is
    // masked to its nibble and stays within 0 to 15.
    const PairFromCodeCase cases[] = {
        {163, 3, 10, 10, 3},
        {58, 10, 3, 3, 10},
        {255, 15, 15, 15, 15},
        {0, 0, 0, 0, 0},
        // Wider than a byte: the shifted code is kept to 8 bits.
        {0x1234, 4, 0x23, 0x23, 4},
        {0x0FF0, 0, -1, -1, 0},
        {-1, 15, -1, -1, 15},
    };
    for (const PairFromCodeCase& c : cases)
    {
        SCOPED_TRACE(c.nCode);
        CPairCode164 pair164;
        CPairCode131 pair131;
        EXPECT_EQ(pair164.FromCode(c.nCode), 1);
        EXPECT_EQ(pair131.FromCode(c.nCode), 1);
        EXPECT_EQ(pair164.m_cCValue, c.nC164);
        EXPECT_EQ(pair164.m_cDValue, c.nD164);
        EXPECT_EQ(pair131.m_cCValue, c.nC131);
        EXPECT_EQ(pair131.m_cDValue, c.nD131);
    }
    CPairCode164 fifteen;
    fifteen.FromCode(0xFB);
    EXPECT_EQ(fifteen.ToCode(), -1) << "a nibble of 11 to 15 reads but has no code";

    // The base class refuses every layout's code alike: FromCode gives 0 and leaves both values,
    // the 2 set here and the starting 10, as they were.
    CPairCode base;
    base.m_cCValue = 2;
    EXPECT_EQ(base.FromCode(0), 0);
    EXPECT_EQ(base.m_cCValue, 2);
    EXPECT_EQ(base.m_cDValue, 10);
}

TEST(PairCode, EveryValuePairRoundTripsInBothLayouts)
{
    for (int nC = 0; nC <= 10; ++nC)
    {
        for (int nD = 0; nD <= 10; ++nD)
        {
            CPairCode164 pair164;
            CPairCode131 pair131;
            pair164.m_cCValue = pair131.m_cCValue = static_cast<signed char>(nC);
            pair164.m_cDValue = pair131.m_cDValue = static_cast<signed char>(nD);
            // Decoding goes into fresh objects, so values left over from packing cannot pass for
            // decoded ones.
            CPairCode164 back164;
            CPairCode131 back131;
            back164.FromCode(pair164.ToCode());
            back131.FromCode(pair131.ToCode());
            EXPECT_EQ(back164.m_cCValue, nC);
            EXPECT_EQ(back164.m_cDValue, nD);
            EXPECT_EQ(back131.m_cCValue, nC);
            EXPECT_EQ(back131.m_cDValue, nD);
        }
    }
}

} // namespace
