// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <vector>

class QMimeData;

// Records copied out of a bank, as the clipboard and drag and drop carry them.
struct ArrangementClip
{
    struct Record
    {
        int nIndex = -1;                    // where the record was in its bank
        std::vector<unsigned char> abBytes; // the whole record as stored
    };

    int nLayout = 0;     // 164 or 131: the record size and name width of the bank
    std::string strBank; // the bank's path, local 8-bit
    std::vector<Record> records;
};

// The MIME type of our own: a JSON object {"layout", "bank", "records": [{"index", "bytes"}]}
// with the bytes in hexadecimal.
inline constexpr char kArrangementMimeType[] = "application/x-tavrel-arrangements";

// New MIME data (owned by the caller) holding clip in our own type, as plain text (the names,
// one a line) and as JSON: an array with one object per record, its "index" and then what
// `tavrel-cli show --json` prints for it. Records of a size other than the layout's are left
// out of the text forms.
QMimeData* MakeArrangementMimeData(const ArrangementClip& clip);
// 1 when pMime holds our own type with a layout of 164 or 131 and records of that size each;
// clip then holds them. 0 otherwise, clip left as it was.
int ReadArrangementMimeData(const QMimeData* pMime, ArrangementClip& clip);

// The name stored in a record of the layout, as Latin-1 text; empty when the bytes are no
// record of it.
std::string RecordNameOf(const std::vector<unsigned char>& abBytes, int nLayout);

// What a paste of clip at nTarget into a bank of nLayout with nCount records writes: record k
// of the clip over record nTarget + k. 1: changes holds one entry per record, each with its
// new bytes (expected bytes are the caller's). 0: strReason says why nothing is to be written
// (another layout, past the last record, an empty clip, no current cell).
struct PlannedWrite
{
    int nIndex;
    std::vector<unsigned char> abNew;
};
int PlanPaste(const ArrangementClip& clip, int nTarget, int nLayout, int nCount,
              std::vector<PlannedWrite>& writes, QString& strReason);
