// SPDX-License-Identifier: GPL-3.0-or-later
// An edit made as the editor makes it: a rename of one record through the window's undo
// history, which writes through the bank writer and records the step.
#pragma once

#include <QtTest>

#include <vector>

#include "app/editor/bank_history.h"
#include "app/editor/tavrel_doc.h"
#include "model/bank_writer.h"

namespace tavrel::test
{

// Renames record nIndex of doc's bank by setting its first letter to cFirst.
inline void RenameInEditor(CTavrelDoc& doc, BankEditHistory& history, int nIndex, char cFirst)
{
    std::vector<unsigned char> abBefore;
    WriteReport report;
    QVERIFY(doc.ReadRecordBytes(nIndex, abBefore, report));
    std::vector<unsigned char> abAfter = abBefore;
    abAfter[0] = static_cast<unsigned char>(cFirst);
    QCOMPARE(history.Store(EditText{QStringLiteral("Rename of %1").arg(nIndex),
                                    QStringLiteral("rename %1").arg(nIndex)},
                           {{nIndex, abBefore, abAfter}}),
             1);
}

} // namespace tavrel::test
