// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "model/bank_format.h"
#include "words/record_values.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CArrangementRecord;
class CTavrelDoc;

// What the editor shows of one arrangement beyond its name, read through the record's own
// operations: the head sound, the tempo, the drum settings and the tracks, with sound names
// from the model's lookup. Needs no window system.

using RecordContent = std::vector<unsigned char>;

// The record's bytes exactly as stored; empty for a record of neither layout.
RecordContent BytesOfRecord(CArrangementRecord& record);
// A new record object of the layout that fits abRecord's length (164 or 131 bytes) holding
// those bytes; null for any other length.
std::unique_ptr<CArrangementRecord> RecordFromBytes(const RecordContent& abRecord);

using tavrel::words::SoundField;

// One sound a field can name: its bank and number, its text form ("A28", "Dr1") and the text
// shown for it ("A28:Santur"; the text form alone when no name is known).
struct SoundEntry
{
    int nBank = -1;
    int nNumber = -1;
    QString strText;
    QString strDisplay;
};

// Every sound that one field of one layout can store, in the order banks and numbers run
// (A11 first, drum kits last), named as the model names them.
class SoundCatalogue
{
public:
    // pszDefFile: the instrument definition file the program references read (null: none);
    // only used while the catalogue is built.
    SoundCatalogue(int nLayout, SoundField eField, const char* pszDefFile);

    const std::vector<SoundEntry>& Entries() const { return m_entries; }
    // The entry of bank and number, or null when the field cannot store that sound.
    const SoundEntry* Find(int nBank, int nNumber) const;
    // Indices of the entries whose shown text contains strQuery, case ignored ("A28", "sax");
    // every entry for an empty or blank query.
    std::vector<int> Filter(const QString& strQuery) const;

private:
    std::vector<SoundEntry> m_entries;
    std::map<std::pair<int, int>, int> m_byRef;
};

// The sound names of the editor: the built-in tables and, for the program references, the
// instrument definition file the user chose. The catalogues are built when first asked for and
// again after the file changes.
class SoundNaming
{
public:
    SoundNaming();
    ~SoundNaming();

    // Empty: no definition file.
    void SetDefinitionFile(const std::string& strPath);
    const std::string& DefinitionFile() const { return m_strDefFile; }

    const SoundCatalogue& Catalogue(int nLayout, SoundField eField);
    // The text shown for a reference, in the record's words (words/record_words.h): "(none)" when
    // it is unset, else the catalogue's text, or
    // the text form when the field could not store it.
    QString Display(int nLayout, SoundField eField, int nBank, int nNumber);

private:
    std::string m_strDefFile;
    std::map<std::pair<int, SoundField>, std::unique_ptr<SoundCatalogue>> m_catalogues;
};

// The text of an unset reference.
QString NoSoundText();
// The text form of bank and number ("A28", "Dr21"); empty when unset.
QString SoundRefText(int nBank, int nNumber);

// One track that exists in the record: its values as every program reads them (the name as
// stored, the program's bank and number) and the words the editor shows for them.
struct TrackValues : tavrel::words::TrackValues
{
    QString strTrack;   // the track's name, "SUB"
    QString strProgram; // the program's sound, "A28:Santur", "(none)"
};

struct ArrangementValues
{
    int nIndex = -1;
    int nLayout = 0;
    QString strName;
    int nHeadBank = -1;
    int nHeadNumber = -1;
    QString strHead;
    int nTempo = 0;
    std::array<int, tavrel::format::kVariationCount> anDrumMaps{};
    int nKick = 0;
    int nSnare = 0;
    std::vector<TrackValues> tracks;
    // The bytes all of the above were read from.
    RecordContent abRecord;
};

// Reads every shown value of record (layout 164 or 131) with its names. nIndex is only kept.
ArrangementValues ReadArrangementValues(CArrangementRecord& record, int nIndex,
                                        SoundNaming& naming);
// Loads record nIndex of the document's bank and reads it. 1: values holds it. 0: no bank, an
// index outside the names shown, or the record cannot be read; values is left as it was.
int LoadArrangementValues(CTavrelDoc& document, int nIndex, SoundNaming& naming,
                          ArrangementValues& values);

// Reads records 0, 1, ... of the document's bank below its name count, as they are on disk
// now, in large blocks (no read or record object per record), and hands each one's values to
// onValues in order. Stops at the first record that cannot be read whole; a bank whose records
// would lie inside the bank header gives none. Gives how many were handed over.
int ScanArrangementValues(CTavrelDoc& document, SoundNaming& naming,
                          const std::function<void(const ArrangementValues& values)>& onValues);

// A drum map (1 to 8) and a kick or snare designation (1 to 4) worded as the drum settings
// dialog lists them; a stored value outside the list shows as that number.
QString DrumMapText(int nMap);
QString DesignationText(int nDesignation);
// One value of a pair code ("10").
QString PairValueText(int nValue);

// The record's bytes after one change, made through the record's setters. Empty when the
// change is refused: a tempo outside 30 to 240, a track that does not exist, a sound the field
// cannot store, a C or D value outside 0 to 10, or bytes of neither layout.
RecordContent WithTempo(const RecordContent& abRecord, int nTempo);
RecordContent WithHeadSound(const RecordContent& abRecord, int nBank, int nNumber);
RecordContent WithTrackProgram(const RecordContent& abRecord, int nTrack, int nBank, int nNumber);
RecordContent WithTrackPair(const RecordContent& abRecord, int nTrack, int nC, int nD);

// Whether Find keeps the arrangement normal: its name, its head sound or any track's sound
// contains strQuery, case ignored. An empty query matches everything.
bool MatchesFind(const ArrangementValues& values, const QString& strQuery);
// The first of abMatches after nFrom (wrapping round, nFrom itself last), or -1 when nothing
// matches. nFrom may be -1.
int NextMatch(const std::vector<bool>& abMatches, int nFrom);

// A cell's tooltip, as rich text: the full name, the head sound and the tempo.
QString CellToolTip(const ArrangementValues& values);
