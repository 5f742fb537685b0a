// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

class CTavrelDoc;
class QPagedPaintDevice;
class SoundNaming;

// The set list on paper: a header with the bank's name, the title and the date, then one line
// per arrangement with its number (the 0-based index every part of Tavrel shows), full name,
// tempo and head sound, in number order.

struct SetListEntry
{
    int nNumber = 0;
    QString strName;
    int nTempo = 0;
    QString strHead;
};

struct SetListOptions
{
    QString strBankName;
    QString strTitle;
    QString strDate;
    double dFontSize = 16.0; // points
    int nColumns = 1;        // 1 or 2
};

// The arrangements nFirst to nLast of the document's bank (clamped to its records). A record
// that cannot be read is left out.
std::vector<SetListEntry> SetListEntries(CTavrelDoc& document, int nFirst, int nLast,
                                         SoundNaming& naming);

// How many lines of entries fit on one sheet of device (each column counted).
int SetListLinesPerSheet(QPagedPaintDevice& device, int nResolution, const SetListOptions& options);

// Paints the list on device, as many sheets as it takes. 1: painted. 0: painting could not
// start or the device could not take another sheet.
int PaintSetList(QPagedPaintDevice& device, int nResolution,
                 const std::vector<SetListEntry>& entries, const SetListOptions& options);
