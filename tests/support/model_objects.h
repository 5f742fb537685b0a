// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Model objects of a layout as the tests, fuzz targets and benchmarks make them, and the name
// of the record they hold.

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "tests/support/bank_map.h"

#include <memory>
#include <string>

namespace tavrel::test
{

// A new record object of layout 131, or of layout 164 for any other number.
inline std::unique_ptr<CArrangementRecord> MakeRecord(int nLayout)
{
    if (nLayout == 131)
        return std::make_unique<CArrangementRecord131>();
    return std::make_unique<CArrangementRecord164>();
}

// A new, closed bank file object of layout 131, or of layout 164 for any other number.
inline std::unique_ptr<CArrangementFile> MakeBankFile(int nLayout)
{
    if (nLayout == 131)
        return std::make_unique<CArrangementFile131>();
    return std::make_unique<CArrangementFile164>();
}

// The name GetName gives for the bank's current record, or "<none>" without one.
inline std::string NameOf(CArrangementFile& bank)
{
    char szName[oracle::kNameBufferSize] = {};
    if (bank.GetRecord() == nullptr || !bank.GetRecord()->GetName(szName))
        return "<none>";
    return szName;
}

} // namespace tavrel::test
