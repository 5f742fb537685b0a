// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/bank_builder.h"
#include "tests/support/bank_oracle.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::test
{

// A GoogleTest suite that runs once for each record layout, each test in a temporary folder
// of its own. Instantiate it with kBothLayouts and LayoutName:
//   INSTANTIATE_TEST_SUITE_P(Layouts, MyTest, kBothLayouts, LayoutName);
class LayoutTest : public ::testing::TestWithParam<int>
{
protected:
    // 164 or 131.
    int Layout() const { return GetParam(); }
    // Bytes of one record of the layout.
    int Size() const { return oracle::RecordMapOf(Layout()).nSize; }

    TempDir m_dir;
};

// The two record layouts.
inline const auto kBothLayouts = ::testing::Values(164, 131);

// "Layout164" and "Layout131", the layouts' parts of the tests' names.
inline std::string LayoutName(const ::testing::TestParamInfo<int>& layout)
{
    return "Layout" + std::to_string(layout.param);
}

} // namespace tavrel::test
