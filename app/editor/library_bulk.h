// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "model/bank_format.h"
#include "words/name_edit.h"

#include <array>
#include <map>
#include <vector>

class BankEditHistory;
class CTavrelDoc;

// A bulk edit of the Library window: a rename by the shared rules of words/name_edit and the
// values the arrangement panel sets (tempo, drum maps, kick and snare designations), each
// value 0 when it is kept. Needs no window system.
struct LibraryBulkEdit
{
    tavrel::words::NameEdit name; // texts Latin-1
    int nTempo = 0;
    std::array<int, tavrel::format::kVariationCount> drumMaps{};
    int nKick = 0;
    int nSnare = 0;

    bool IsRename() const { return !name.IsEmpty(); }
    bool IsEmpty() const;
};

// What the edit makes of one record (164 or 131 bytes). 1: abNew holds it (equal to abRecord
// when nothing changes), bCut true when the name was cut to the field. 0: refused, strWhy
// saying why (a name longer than the field, a value the record refuses); abNew unspecified.
int ApplyBulkEdit(const std::vector<unsigned char>& abRecord, const LibraryBulkEdit& edit,
                  std::vector<unsigned char>& abNew, bool& bCut, QString& strWhy);

// What became of one bank.
struct LibraryBankResult
{
    QString strBank;
    int nChanged = 0; // records written (0 when none changed or nothing was written)
    int nCut = 0;     // names cut to the field
    bool bWritten = false;
    QString strWhy; // why nothing was written, empty when written or nothing to change
};

// One arrangement a bulk edit is for: its index and the name the caller saw it under (null:
// not checked).
struct LibraryPlace
{
    int nIndex = -1;
    QString strName;
};

// Writes edit on the records given of each bank (path, local 8-bit as QString, to places); a
// record whose name is no longer the one given refuses its bank (the library is out of date),
// every
// bank all or nothing: a record refused leaves its whole bank as it was. The bank open
// in document is written through history as one Undo step of its window (history may be null:
// then one step of its own, not kept); any other bank through a document of its own, under the
// same conflict rule, as one step of the shared history. Each result in the order of places.
std::vector<LibraryBankResult>
WriteBulkEdit(CTavrelDoc& document, BankEditHistory* pHistory,
              const std::map<QString, std::vector<LibraryPlace>>& places,
              const LibraryBulkEdit& edit);

// The step's words: "Rename of Swing Jazz", "Set of 12 arrangements".
QString BulkStepText(const LibraryBulkEdit& edit, const std::vector<QString>& names);
