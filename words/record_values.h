// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_format.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CArrangementRecord;

// A record's values as every program reads them through the record's operations, and the whole
// record in the words of record_words.h: the text and the JSON of `show` (which the editor's
// clipboard carries too), the fields in which two records differ and their values.
namespace tavrel::words
{

// A sound reference as the record gives it: bank and number (-1 when unset) and, when names
// were looked up, what GetSoundName gives for it.
struct SoundRefValue
{
    int nBank = -1;
    int nNumber = -1;
    std::string strName;

    bool IsSet() const { return nBank >= 0 && nNumber >= 0; }
    // Text form (A11, Dr21); empty when unset.
    std::string Text() const;
    bool SameSound(const SoundRefValue& other) const
    {
        return nBank == other.nBank && nNumber == other.nNumber;
    }
};

// The settings of one track that exists.
struct TrackValues
{
    int nTrack = 0;
    std::string strName;
    SoundRefValue program;
    int nByte2 = 0;
    int nByte3 = 0;
    int nPairC = 0;
    int nPairD = 0;
    int nSignedByte = 0;
    int nFlag = 0;
};

// Every field of one record, read through the record's operations. strName is Latin-1.
struct RecordValues
{
    std::string strName;
    SoundRefValue head;
    int nOneBasedByte = 0;
    int nRawByte = 0;
    int nTempo = 0;
    std::array<int, tavrel::format::kVariationCount> anDrumMaps{};
    int nKick = 0;
    int nSnare = 0;
    std::vector<TrackValues> tracks;
};

// How sound names are looked up while reading a record.
struct NameLookup
{
    bool bNames = true;
    // Instrument definition file of the program references, or null.
    const char* pszDefFile = nullptr;
};

// A new record object of the layout number (164 or 131), or null for any other number.
std::unique_ptr<CArrangementRecord> NewRecord(int nLayout);
// A new record object holding abRecord, of the layout its length names (164 or 131 bytes); null
// for any other length.
std::unique_ptr<CArrangementRecord> RecordFromBytes(std::span<const unsigned char> abRecord);

// The two fields that name a sound: the head reference and a track's program. Each has a code
// space of its own in each layout, and its own way to a name.
enum class SoundField
{
    kHead,
    kProgram,
};

// What the model names the sound bank and number of eField in a record of nLayout (164 or 131):
// a table entry ("A12:BritePiano "), a name from pszDefFile (program references only; null for
// none), or the text form. Latin-1.
std::string LookUpSoundName(int nLayout, SoundField eField, int nBank, int nNumber,
                            const char* pszDefFile);

// Reads every field of record (of layout 164 or 131).
RecordValues ReadRecordValues(CArrangementRecord& record, int nLayout, const NameLookup& lookup);

// Only the name, Latin-1.
std::string ReadRecordName(CArrangementRecord& record);
// The same into a buffer of the caller's, used again from one record to the next; the view
// points into it.
struct NameBuffer
{
    // Room for the longer layout's name and its terminator.
    char acName[20];
};
std::string_view ReadRecordName(CArrangementRecord& record, NameBuffer& buffer);

// The record as `show --json` prints it.
nlohmann::ordered_json RecordJson(const RecordValues& values);

// The record as `show --json` and `export --json` print it: "file" and "index" first, then the
// members of RecordJson.
nlohmann::ordered_json RecordJsonAt(const std::string& strFile, int nIndex,
                                    const RecordValues& values);

// The record for people, as `show` prints it: UTF-8, control characters of names escaped.
void PrintRecord(std::ostream& out, const RecordValues& values);

// The names of the fields in which a and b differ, in the order of the record's fields: "name",
// "head", "one_based_byte", "raw_byte", "tempo", "drum_maps", "kick", "snare", then for track t
// "tracks[t]" when it exists in only one, else "tracks[t].program", ".byte2", ".byte3", ".pair",
// ".signed_byte", ".flag". Sound names play no part.
std::vector<std::string> DifferingFields(const RecordValues& a, const RecordValues& b);

// DifferingFields of two records of one layout, plus "other bytes" when they differ in stored
// bits that no field shows. Empty when the records are byte for byte equal.
std::vector<std::string> CompareRecords(CArrangementRecord& a, CArrangementRecord& b, int nLayout);

// The value of one field named as DifferingFields names it, for people, in the short form of
// the record's words ("\"Alpha\"", "120", "1 2 3 8", "4 (D)", "A12", "(none)", "C3 D10"), UTF-8
// with control characters escaped; empty for "other bytes" and for a track the record lacks.
std::string FieldValueText(const RecordValues& values, const std::string& strField);

// A sound reference as people write it, in any case ("a22", "DR1"), into value. false for a
// text that is not A11 to G88 or Dr1 to Dr58 (value left as it was).
bool ParseSoundRefText(const std::string& strText, SoundRefValue& value);

// The words of a reference (SoundWords of record_words.h), Latin-1: "A11:Piano", "C11:My Piano",
// "(none)" when unset.
std::string SoundDisplay(const SoundRefValue& ref);

} // namespace tavrel::words
