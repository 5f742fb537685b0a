// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

class CArrangementFile;
class IWriteJournal;

// New banks made of records copied from other banks, the same for the editor and tavrel-cli:
// a new bank takes the bytes in front of record 0 of a template bank of its layout (the bank
// header with its model code and every byte the format leaves unnamed, and any gap before the
// records), with its own count stored as the layout stores it, and then its records byte for
// byte, in order. A bank holds records of one layout only; a record of another layout is
// refused, with the entry it is. A new bank is written whole through the file replacer, so an
// interrupted or refused build leaves no file, or the old one, behind.

// Why a build was refused or failed.
enum class BuildRefusal
{
    kNone,      // built (or the check passed)
    kLayout,    // an entry, or the filler, is of another layout than the bank's
    kCount,     // the layout cannot count the records (layout 164: 255)
    kTemplate,  // the template's header or first record cannot be read or taken over
    kWrongSize, // an entry's bytes are not one record of its layout
    kExists,    // the target exists and was not to be replaced
    kIo,        // making, writing, syncing or renaming the new file failed
};

struct BuildReport
{
    BuildRefusal eRefusal = BuildRefusal::kNone;
    int nError = 0;        // errno of the failing system call, or 0
    int nFailedEntry = -1; // the entry (0-based, in the order given) the refusal is about, or -1
    // For kLayout: the layout of the refused entry and the layout of the bank.
    int nEntryLayout = 0;
    int nBankLayout = 0;
    // One sentence for the user (English; a program that words its messages itself builds them
    // from the fields above).
    std::string strMessage;
};

// One record a new bank is to hold: the layout (164 or 131) of the bank it comes from and its
// bytes as read there.
struct BuildEntry
{
    int nLayout = 0;
    std::vector<unsigned char> abBytes;
};

// What a new bank takes from its template: the layout, the bytes in front of record 0, and the
// template's first record (empty when it holds none).
struct BankTemplate
{
    int nLayout = 0;
    std::vector<unsigned char> abHeader;
    std::vector<unsigned char> abFirst;
};

// Reads the template from an open bank of layout nLayout (164 or 131), by positioned reads that
// leave its stream where it was. 0 with kTemplate when the bank's header places record 0 where a
// new bank cannot take it over (inside the 32-byte header, or beyond a mebibyte) or the bytes
// cannot be read.
int ReadBankTemplate(CArrangementFile& bank, int nLayout, BankTemplate& result,
                     BuildReport& report);

// The record an empty slot of a new bank holds by default: abRecord (a record of layout
// nLayout) with its name cleared to spaces, the format naming no empty arrangement. 0 when
// abRecord is not one record of that layout; abBlank is then left as it was.
int BlankedRecord(int nLayout, const std::vector<unsigned char>& abRecord,
                  std::vector<unsigned char>& abBlank);

// 1 when every entry is of layout nLayout and one record of it. Otherwise 0: kLayout with
// nFailedEntry the first entry of another layout (nEntryLayout, nBankLayout set), or kWrongSize.
int CheckOneLayout(const std::vector<BuildEntry>& entries, int nLayout, BuildReport& report);

// A new bank's bytes: the header, then its records from nDataOffset on, nRecordSize bytes each.
struct NewBankBytes
{
    int nRecordSize = 0;
    int nDataOffset = 0;
    int nCount = 0;
    std::vector<unsigned char> abBytes;
};

// The new bank: the template's header with the count of entries plus the fillers, the entries'
// records in order, then copies of abFiller up to nFillTo records (nothing added when nFillTo
// is not more than the entries). Refused as CheckOneLayout refuses, with kLayout for a filler
// that is not a record of the layout, and with kCount when the layout cannot count the records.
int PlanNewBank(const BankTemplate& bankTemplate, const std::vector<BuildEntry>& entries,
                int nFillTo, const std::vector<unsigned char>& abFiller, NewBankBytes& bank,
                BuildReport& report);

// Writes bank as the file strPath through the file replacer, whole or not at all. An existing
// file is refused (kExists) unless bReplace, and a replaced file keeps its owner and
// permissions; a new one gets 0666 less the umask. Symbolic links are followed as the file
// replacer's kFollowSafe follows them. pJournal (none when null) is told of every record of the
// new bank (no bytes before, its bytes after) as part of the action strStep, once the new file
// is written and before it is renamed into place, and of the outcome after.
int WriteNewBankFile(const std::string& strPath, const NewBankBytes& bank, bool bReplace,
                     IWriteJournal* pJournal, const std::string& strStep, BuildReport& report);
