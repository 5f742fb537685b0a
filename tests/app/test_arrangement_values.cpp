// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QTextDocument>

#include <fstream>
#include <memory>

#include "app/editor/arrangement_values.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_builder.h"
#include "tests/support/bank_oracle.h"

using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::TempDir;
using tavrel::test::oracle::RecordMapOf;

namespace
{

// Offsets in a track block.
constexpr int kProgramInBlock = 0;
// One byte holds both pair values, a nibble each, and the layouts order them differently: 0xA3 in
// 164 and 0x3A in 131 both read as C 3, D 10.
constexpr int kPairInBlock = 4;

// Blocks are 8 bytes apart. The block number is not quite the track number: in layout 131, tracks
// 7 (KBD2 layer) and 8 (KBD2 split) share block 7.
int BlockAt(int nLayout, int nBlock)
{
    return RecordMapOf(nLayout).nTrackBlocksAt + 8 * nBlock;
}

// Byte settings of a record: pairs of record offset and value; a value above 255 sets a
// 16-bit little-endian field.
using ByteSettings = QList<int>;

// Gives the two offset and value pairs of a 16-bit field, low byte first, so the result can stand
// as a whole expected change: Field16(17, 303) is {17, 0x2F, 18, 0x01}.
QList<int> Field16(int nAt, int nValue)
{
    return {nAt, nValue & 0xFF, nAt + 1, (nValue >> 8) & 0xFF};
}

// Same byte order as Field16, but appended to existing settings. RecordOf applies pairs in order,
// so a later Put16 at the same offset replaces an earlier one.
void Put16(ByteSettings& settings, int nAt, int nValue)
{
    settings << nAt << (nValue & 0xFF) << nAt + 1 << ((nValue >> 8) & 0xFF);
}

// Builds a full-size record from zeros, the name at offset 0 and then the settings. What a test
// does not set stays 0, which reads as sound A11, tempo 30, the first drum map and designation A.
// The name is copied without a length check, so it must be short enough for the layout's name
// field.
Bytes RecordOf(int nLayout, const QString& strName, const ByteSettings& settings)
{
    Bytes record(static_cast<std::size_t>(RecordMapOf(nLayout).nSize));
    const QByteArray name = strName.toLatin1();
    std::copy(name.begin(), name.end(), record.begin());
    // Settings come after the name, so they win where the two overlap; a last offset without a
    // value is skipped.
    for (int i = 0; i + 1 < settings.size(); i += 2)
        record[static_cast<std::size_t>(settings[i])] = static_cast<unsigned char>(settings[i + 1]);
    return record;
}

// Parses the bytes and reads them back as record number 3, the index that valuesEqualTheGetters
// expects. The caller passes the naming in, so it can change the definition file between two calls
// on the same bytes.
ArrangementValues ValuesOf(const Bytes& record, SoundNaming& naming)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(record);
    return ReadArrangementValues(*pRecord, 3, naming);
}

QStringList Programs(const ArrangementValues& values)
{
    QStringList programs;
    for (const TrackValues& track : values.tracks)
        programs << track.strProgram;
    return programs;
}

QStringList TrackNames(const ArrangementValues& values)
{
    QStringList names;
    for (const TrackValues& track : values.tracks)
        names << track.strTrack;
    return names;
}

// The indices are those that Filter returns, which are positions in Entries(). The text is the
// bare reference, such as "A28", without the sound's name.
QStringList Texts(const SoundCatalogue& catalogue, const std::vector<int>& anIndices)
{
    QStringList texts;
    for (const int i : anIndices)
        texts << catalogue.Entries()[static_cast<std::size_t>(i)].strText;
    return texts;
}

// The entries around the NAME part are decoys. "0, 0" stands before it and "1, 1" after the next
// section header, and the tests expect A11 (code 0) and C12 (code 257) to keep their table names.
// The valid keys also cover hexadecimal numbers and a space before the comma.
std::string WriteDefFile(const TempDir& dir)
{
    const std::string strPath = dir.Path("keyboard.def");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can open the path.
    std::ofstream(strPath) << "[BANK]\n0, 0 = Not for A11\nNAME\n; the program names\n"
                              "1, 0 = My Piano\n0x1 , 0x41 = Hex Sound\n4, 5 = Kit Six\n"
                              "[DRUM]\n1, 1 = After the section\n";
    return strPath;
}

// The position in this list is both the track and the block number in layout 164, so BlockAt(164,
// 8) belongs to LOW.
const QStringList kTracks164{"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3", "KBD1", "SUB", "LOW"};

// Layout 131 shows eight tracks. The last one is named by the mode byte at offset 15: the rows
// below get KBD2-LAYER from 1 and KBD2-SPLIT from 7.
QStringList Tracks131(const QString& strKbd2)
{
    return {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3", "KBD1", strKbd2};
}

} // namespace

// Qt Test runs each private slot as a test, and one with a partner of the same name plus _data
// once for each row of that partner. The values streamed into a row must follow the order and
// types of its addColumn calls, and QFETCH must use the same names and types.
class TestArrangementValues : public QObject
{
    Q_OBJECT

private slots:
    void valuesEqualTheGetters_data();
    void valuesEqualTheGetters();
    void definitionFileChangesNames_data();
    void definitionFileChangesNames();
    void catalogueFilter_data();
    void catalogueFilter();
    void edits_data();
    void edits();
    void findMatches_data();
    void findMatches();
    void nextMatch_data();
    void nextMatch();
    void loadsFromTheDocument();
    void toolTipAndCount();
};

// Each row pairs raw record bytes with the texts and numbers the editor should show for them. The
// expected values are written out by hand, so the row does not depend on the getters that the test
// compares with afterwards.
void TestArrangementValues::valuesEqualTheGetters_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<ByteSettings>("settings");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<QStringList>("drum"); // VAR1 to VAR4, kick, snare
    QTest::addColumn<QStringList>("trackNames");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QList<int>>("pairOfTrack3"); // C, D

    // What six zero bytes show: map byte 0 is Map 1 and designation byte 0 is A, so the text is
    // one ahead of the stored value.
    const QStringList kDefaultDrum{"Map 1 (percussion)", "Map 1 (percussion)", "Map 1 (percussion)",
                                   "Map 1 (percussion)", "A (no changes)",     "A (no changes)"};
    {
        // Head A28, tempo 120, drum maps 8, 5, 1 and one beyond the list, kick C; ACC3 plays
        // B13, DRUM kit 1, LOW nothing; ACC1's pair byte 0xA3.
        ByteSettings settings;
        // Codes count eight sounds to a group, both digits from 1: 15 = 1 * 8 + 7 gives group 2,
        // number 8, hence A28.
        Put16(settings, 17, 15);
        // Offset 21 is the tempo, stored less 30, so 90 reads as 120. Offsets 29 to 32 are the
        // four maps; 31 is left at 0 and shows Map 1, while 199 shows as "200 (not in the list)".
        // Offset 33 is the kick and 34, also left at 0, the snare.
        settings << 21 << 90 << 29 << 7 << 30 << 4 << 32 << 199 << 33 << 2;
        // Bank B starts at 64, so 64 + 2 is its third sound, B13.
        Put16(settings, BlockAt(164, 5), 64 + 2);
        // Drum kits start at 1024 in this layout and at 512 in layout 131. Without a definition
        // file a kit of layout 164 has no name, so the text is just "Dr1".
        Put16(settings, BlockAt(164, 0), 1024);
        Put16(settings, BlockAt(164, 8), 0xFFFF);
        settings << BlockAt(164, 3) + kPairInBlock << 0xA3;
        QStringList programs(9, QStringLiteral("A11:Piano"));
        programs[0] = "Dr1";
        programs[5] = "B13:Tenor Sax";
        programs[8] = "(none)";
        QTest::newRow("164: sounds, tempo, drums")
            << 164 << settings << "A28:Santur" << 120 << QStringList{"Map 8 (crash)",
                                                                     "Map 5 (no changes)",
                                                                     "Map 1 (percussion)",
                                                                     "200 (not in the list)",
                                                                     "C (1->3, 2->4, 3->1, 4->2)",
                                                                     "A (no changes)"}
            << kTracks164 << programs << QList<int>{3, 10};
    }
    {
        // A head code no reference has, a program code of no bank, bank C of both fields, a
        // tempo byte beyond what the setter writes.
        ByteSettings settings;
        // Bank B ends at 127 and bank C starts at 256, so 200 falls in the gap between them, for
        // the head here and for the program of track 1 below.
        Put16(settings, 17, 200);
        // 255 + 30 = 285 is shown as stored, although the setter takes nothing above 240. Reading
        // does not clamp.
        settings << 21 << 255;
        Put16(settings, BlockAt(164, 1), 200);
        Put16(settings, BlockAt(164, 2), 256);
        QStringList programs(9, QStringLiteral("A11:Piano"));
        programs[1] = "(none)";
        programs[2] = "C11";
        QTest::newRow("164: unset head and program")
            << 164 << settings << "(none)" << 285 << kDefaultDrum << kTracks164 << programs
            << QList<int>{0, 0};
        ByteSettings headC;
        // The last head of layout 164: 47 = 5 * 8 + 7 gives group 6, number 8 in bank C, which
        // starts at 256.
        Put16(headC, 17, 256 + 47);
        QTest::newRow("164: head C68")
            << 164 << headC << "C68" << 30 << kDefaultDrum << kTracks164
            << QStringList(9, QStringLiteral("A11:Piano")) << QList<int>{0, 0};
    }
    {
        // KBD2 layer: block 7 is track 7. Bank C and drum kit names come from the layout's
        // own table; pair byte 0x3A holds C in its high nibble.
        ByteSettings settings;
        // In layout 131 the mode byte is at 15 and the tempo at 14 (210 + 30 = 240). The drum
        // bytes start at 22, so 22 is VAR1 and 27 the snare.
        settings << 15 << 1 << 14 << 210 << 22 << 3 << 27 << 3;
        // Heads are packed more tightly here than programs: bank A takes codes 0 to 47 and bank C
        // follows at 48, so 50 is C13. For a program, C11 is 256 in both layouts.
        Put16(settings, 10, 48 + 2);
        Put16(settings, BlockAt(131, 7), 256);
        Put16(settings, BlockAt(131, 0), 512);
        Put16(settings, BlockAt(131, 4), 0xFFFF);
        settings << BlockAt(131, 3) + kPairInBlock << 0x3A;
        QStringList programs(8, QStringLiteral("A11:Piano"));
        programs[0] = "Dr1:GM Kit";
        programs[4] = "D88"; // 0xFFFF reads as bank D in this layout
        programs[7] = "C11:MIDI Piano";
        QStringList drum = kDefaultDrum;
        drum[0] = "Map 4 (sidestick and ride)";
        drum[5] = "D (1->4, 2->1, 3->2, 4->3)";
        QTest::newRow("131: KBD2 layer")
            << 131 << settings << "C13" << 240 << drum << Tracks131("KBD2-LAYER") << programs
            << QList<int>{3, 10};
    }
    {
        ByteSettings settings;
        settings << 15 << 7;
        // The same 0xFFFF that reads as D88 for a program of this layout means no sound for its
        // head.
        Put16(settings, 10, 0xFFFF);
        Put16(settings, BlockAt(131, 7), 64 + 4);
        QStringList programs(8, QStringLiteral("A11:Piano"));
        programs[7] = "B15:Sweet Oboe";
        QTest::newRow("131: KBD2 split, unset head")
            << 131 << settings << "(none)" << 30 << kDefaultDrum << Tracks131("KBD2-SPLIT")
            << programs << QList<int>{0, 0};
    }
}

// Checks the values twice: against the hand-written row, then against the getters of a record
// parsed separately from the same bytes. The first catches a wrong reading shared by both sides,
// the second a value that ReadArrangementValues alterered on the way.
void TestArrangementValues::valuesEqualTheGetters()
{
    QFETCH(int, layout);
    QFETCH(ByteSettings, settings);
    QFETCH(QString, head);
    QFETCH(int, tempo);
    QFETCH(QStringList, drum);
    QFETCH(QStringList, trackNames);
    QFETCH(QStringList, programs);
    QFETCH(QList<int>, pairOfTrack3);

    SoundNaming naming;
    const Bytes bytes = RecordOf(layout, QStringLiteral("Full Name"), settings);
    const ArrangementValues values = ValuesOf(bytes, naming);
    QCOMPARE(values.nLayout, layout);
    QCOMPARE(values.nIndex, 3);
    QCOMPARE(values.strName, QStringLiteral("Full Name"));
    QCOMPARE(values.strHead, head);
    QCOMPARE(values.nTempo, tempo);
    QStringList drumShown;
    for (const int nMap : values.anDrumMaps)
        drumShown << DrumMapText(nMap);
    drumShown << DesignationText(values.nKick) << DesignationText(values.nSnare);
    QCOMPARE(drumShown, drum);
    QCOMPARE(TrackNames(values), trackNames);
    QCOMPARE(Programs(values), programs);
    // The values carry the whole record, byte for byte, not just the fields they decode.
    QCOMPARE(values.abRecord, bytes);

    // Every number shown is what the record's own getter gives.
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(bytes);
    // Rows with an unset head pass through here too, so bank and number must agree even where
    // strHead is "(none)".
    CSoundRef headRef;
    pRecord->GetHeadReference(headRef);
    QCOMPARE(values.nHeadBank, headRef.m_nBank);
    QCOMPARE(values.nHeadNumber, headRef.m_nNumber);
    int nTempo = 0;
    pRecord->GetTempo(nTempo);
    QCOMPARE(values.nTempo, nTempo);
    for (const TrackValues& track : values.tracks)
    {
        // Getters take the track's own number, not its place in the list. With a KBD2 split these
        // differ: the eighth entry is addressed as track 8.
        QCOMPARE(track.strTrack,
                 QString::fromLatin1(pRecord->GetTrackName(track.nTrack)).trimmed());
        CSoundRef program;
        // The getter must succeed for every listed track, including those whose program shows as
        // "(none)".
        QVERIFY(pRecord->GetTrackProgram(track.nTrack, program));
        QCOMPARE(track.program.nBank, program.m_nBank);
        QCOMPARE(track.program.nNumber, program.m_nNumber);
        // Starting from -1 keeps a getter that writes nothing from passing as a stored 0.
        int nByte2 = -1, nSigned = -1, nFlag = -1;
        pRecord->GetTrackByte2(track.nTrack, nByte2);
        pRecord->GetTrackSignedByte(track.nTrack, nSigned);
        pRecord->GetTrackFlag(track.nTrack, nFlag);
        QCOMPARE(track.nByte2, nByte2);
        QCOMPARE(track.nSignedByte, nSigned);
        QCOMPARE(track.nFlag, nFlag);
    }
    QCOMPARE((QList<int>{values.tracks[3].nPairC, values.tracks[3].nPairD}), pairOfTrack3);
}

// A program's key in the file is its code split into high and low byte: 256 is (1, 0), 320 + 1 =
// 0x141 is (1, 65), and 1024 + 5 = 0x405 is (4, 5).
void TestArrangementValues::definitionFileChangesNames_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("programCode");
    QTest::addColumn<QString>("withoutFile");
    QTest::addColumn<QString>("withFile");

    QTest::newRow("164: C11 from the file") << 164 << 256 << "C11"
                                            << "C11:My Piano";
    QTest::newRow("164: hexadecimal key (1, 65) is D12") << 164 << 320 + 1 << "D12"
                                                         << "D12:Hex Sound";
    QTest::newRow("164: kit 6 is key (4, 5)") << 164 << 1024 + 5 << "Dr6"
                                              << "Dr6:Kit Six";
    QTest::newRow("164: A11 keeps the table name") << 164 << 0 << "A11:Piano"
                                                   << "A11:Piano";
    // Both sources know C11 here, which fixes their order: the file's name goes before the
    // layout's own table.
    QTest::newRow("131: the file before the C table") << 131 << 256 << "C11:MIDI Piano"
                                                      << "C11:My Piano";
    // Code 257 is key (1, 1). The file has that key, but under [DRUM], where it does not count as
    // a program name.
    QTest::newRow("131: C12 not in the file") << 131 << 257 << "C12:Pad Piano"
                                              << "C12:Pad Piano";
}

// Reads the same bytes through one naming object three times: without a file, with it, and with it
// removed. A name kept from an earlier reading would fail the second or third comparison.
void TestArrangementValues::definitionFileChangesNames()
{
    QFETCH(int, layout);
    QFETCH(int, programCode);
    QFETCH(QString, withoutFile);
    QFETCH(QString, withFile);

    TempDir dir;
    ByteSettings settings;
    Put16(settings, BlockAt(layout, 2), programCode);
    // 256 and 48 are the codes of C11 as a head in the two layouts. In layout 164 this equals the
    // file's key (1, 0), so the check on strHead shows that heads do not take names from the file.
    Put16(settings, RecordMapOf(layout).nHeadCodeAt, layout == 164 ? 256 : 48);
    const Bytes bytes = RecordOf(layout, "Def", settings);

    SoundNaming naming;
    QCOMPARE(ValuesOf(bytes, naming).tracks[2].strProgram, withoutFile);
    naming.SetDefinitionFile(WriteDefFile(dir));
    const ArrangementValues values = ValuesOf(bytes, naming);
    QCOMPARE(values.tracks[2].strProgram, withFile);
    // A head reference has no code for the file's keys: its name does not change.
    QCOMPARE(values.strHead, QStringLiteral("C11"));
    naming.SetDefinitionFile(std::string());
    QCOMPARE(ValuesOf(bytes, naming).tracks[2].strProgram, withoutFile);
}

// The counts follow from the code ranges: 7 * 64 + 40 = 488 programs in layout 164 and 4 * 64 + 8
// = 264 in layout 131; heads give 128 + 48 = 176 and 48 + 48 = 96.
void TestArrangementValues::catalogueFilter_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found"); // text forms; null: only the count is checked
    QTest::addColumn<int>("count");

    const int kProgram = static_cast<int>(SoundField::kProgram);
    const int kHead = static_cast<int>(SoundField::kHead);
    // Every sound each field can store: 164 programs A to G and 40 kits; 131 programs A to D
    // and 8 kits; 164 heads A, B and C11 to C68; 131 heads A11 to A68 and C11 to C68.
    QTest::newRow("164 programs, all") << 164 << kProgram << "" << QStringList() << 7 * 64 + 40;
    // A query of blanks counts as empty and finds everything.
    QTest::newRow("131 programs, all") << 131 << kProgram << " " << QStringList() << 4 * 64 + 8;
    QTest::newRow("164 heads, all") << 164 << kHead << "" << QStringList() << 128 + 48;
    QTest::newRow("131 heads, all") << 131 << kHead << "" << QStringList() << 48 + 48;
    QTest::newRow("A28") << 164 << kProgram << "A28" << QStringList{"A28"} << 1;
    QTest::newRow("a28, small letters") << 131 << kHead << "a28" << QStringList{"A28"} << 1;
    QTest::newRow("164 sax") << 164 << kProgram << "sax" << QStringList{"B11", "B12", "B13", "B14"}
                             << 4;
    QTest::newRow("131 sax: PerkySaxes too")
        << 131 << kProgram << "sax" << QStringList{"B11", "B12", "B13", "B14", "C73"} << 5;
    QTest::newRow("131 heads: no bank B") << 131 << kHead << "sax" << QStringList() << 0;
    QTest::newRow("kit") << 131 << kProgram << "kit"
                         << QStringList{"Dr1", "Dr2", "Dr3", "Dr4", "Dr5", "Dr6"} << 6;
    QTest::newRow("164 E bank by code")
        << 164 << kProgram << "E8"
        << QStringList{"E81", "E82", "E83", "E84", "E85", "E86", "E87", "E88"} << 8;
    // The query spans the colon, so it can match only the joined text "A11:Piano", not the
    // reference or the name alone.
    QTest::newRow("name with a colon") << 164 << kProgram << "1:piano" << QStringList{"A11"} << 1;
}

void TestArrangementValues::catalogueFilter()
{
    QFETCH(int, layout);
    QFETCH(int, field);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QFETCH(int, count);

    SoundNaming naming;
    const SoundCatalogue& catalogue = naming.Catalogue(layout, static_cast<SoundField>(field));
    const std::vector<int> anFound = catalogue.Filter(query);
    QCOMPARE(int(anFound.size()), count);
    // An empty expected list is ambiguous: with count 0 it means nothing is found and is compared,
    // with any other count it means the row gives no texts.
    if (!found.isEmpty() || count == 0)
        QCOMPARE(Texts(catalogue, anFound), found);
}

// Each row gives an edit as words and the bytes it must change as offset and value pairs. An empty
// list means the edit must be refused, so the rows on both sides of a limit fix the accepted
// range, such as tempo 30 to 240.
void TestArrangementValues::edits_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>(
        "edit"); // "tempo N", "head REF", "program TRACK REF", "pair TRACK C D"
    QTest::addColumn<QList<int>>("changed"); // offset, new byte; empty: refused

    for (const int nLayout : {164, 131})
    {
        const auto& map = RecordMapOf(nLayout);
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        const int nAcc3 = BlockAt(nLayout, 5);
        QTest::newRow(layout + "tempo 120")
            << nLayout << "tempo 120" << QList<int>{map.nTempoAt, 90};
        QTest::newRow(layout + "tempo 240")
            << nLayout << "tempo 240" << QList<int>{map.nTempoAt, 210};
        QTest::newRow(layout + "tempo 29") << nLayout << "tempo 29" << QList<int>{};
        QTest::newRow(layout + "tempo 241") << nLayout << "tempo 241" << QList<int>{};
        // Field16 lists the high byte as well, which must be cleared to 0: the record is filled
        // with other values beforehand.
        QTest::newRow(layout + "head A28") << nLayout << "head A28" << Field16(map.nHeadCodeAt, 15);
        QTest::newRow(layout + "program ACC3 B13")
            << nLayout << "program 5 B13" << Field16(nAcc3 + kProgramInBlock, 64 + 2);
        QTest::newRow(layout + "program ACC3 C11")
            << nLayout << "program 5 C11" << Field16(nAcc3, 256);
        QTest::newRow(layout + "program track 9") << nLayout << "program 9 A11" << QList<int>{};
        // Pair values run from 0 to 10; 11 and -1 are the nearest ones outside, one tried on each
        // side of the pair.
        QTest::newRow(layout + "pair C11 refused") << nLayout << "pair 5 11 0" << QList<int>{};
        QTest::newRow(layout + "pair D-1 refused") << nLayout << "pair 5 0 -1" << QList<int>{};
    }
    QTest::newRow("164: head C68") << 164 << "head C68" << Field16(17, 256 + 47);
    QTest::newRow("164: head B11") << 164 << "head B11" << Field16(17, 64);
    QTest::newRow("164: head D11 refused") << 164 << "head D11" << QList<int>{};
    QTest::newRow("131: head C13") << 131 << "head C13" << Field16(10, 50);
    QTest::newRow("131: head B11 refused") << 131 << "head B11" << QList<int>{};
    // Group 7 would give 6 * 8 = 48, which is the code of C11 in this layout. Without the refusal,
    // A71 would be stored as another sound.
    QTest::newRow("131: head A71 refused") << 131 << "head A71" << QList<int>{};
    QTest::newRow("164: program G88") << 164 << "program 8 G88" << Field16(BlockAt(164, 8), 895);
    // The last of the 40 kits: 1024 + 39 = 1063. In layout 131 the last of eight is 512 + 7 = 519.
    QTest::newRow("164: program Dr58") << 164 << "program 0 Dr58" << Field16(BlockAt(164, 0), 1063);
    QTest::newRow("131: program E11 refused") << 131 << "program 3 E11" << QList<int>{};
    QTest::newRow("131: program Dr8") << 131 << "program 0 Dr8" << Field16(BlockAt(131, 0), 519);
    QTest::newRow("131: KBD2 split in block 7")
        << 131 << "program 8 A12" << Field16(BlockAt(131, 7), 1);
    // The test sets the mode byte to split, so the record has track 8 but no track 7, although
    // both would use block 7.
    QTest::newRow("131: no KBD2 layer") << 131 << "program 7 A12" << QList<int>{};
    QTest::newRow("164: pair C3 DP")
        << 164 << "pair 5 3 10" << QList<int>{BlockAt(164, 5) + kPairInBlock, 0xA3};
    QTest::newRow("131: pair C3 DP")
        << 131 << "pair 5 3 10" << QList<int>{BlockAt(131, 5) + kPairInBlock, 0x3A};
    QTest::newRow("131: pair KBD2 split")
        << 131 << "pair 8 0 0" << QList<int>{BlockAt(131, 7) + kPairInBlock, 0};
}

// Runs one edit on a filled record and compares the whole result, so a stray write anywhere in the
// record fails the row.
void TestArrangementValues::edits()
{
    QFETCH(int, layout);
    QFETCH(QString, edit);
    QFETCH(QList<int>, changed);

    // Every byte set, so that the edit shows in the bytes it must change and no other; the
    // KBD2 mode byte of layout 131 is 0 (split).
    Bytes before(static_cast<std::size_t>(RecordMapOf(layout).nSize));
    // Gives values from 0xC1 to 0xFD, so no byte starts as 0 or 0xFF and a byte wrongly cleared or
    // set shows up.
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<unsigned char>(0xC1 + i % 0x3D);
    if (layout == 131)
        before[15] = 0;
    // The fill would leave 12 or more in the high nibble, beyond the 10 a pair value may have, so
    // each pair byte gets 5 and 5. Layout 131 has eight blocks; the ninth exists only in 164.
    for (int b = 0; b < 9; ++b)
        if (b < 8 || layout == 164)
            before[static_cast<std::size_t>(BlockAt(layout, b) + kPairInBlock)] = 0x55;

    const QStringList words = edit.split(' ');
    Bytes after;
    if (words[0] == "tempo")
        after = WithTempo(before, words[1].toInt());
    else if (words[0] == "head")
    {
        const CSoundRef ref(words[1].toLatin1().constData());
        after = WithHeadSound(before, ref.m_nBank, ref.m_nNumber);
    }
    else if (words[0] == "program")
    {
        const CSoundRef ref(words[2].toLatin1().constData());
        after = WithTrackProgram(before, words[1].toInt(), ref.m_nBank, ref.m_nNumber);
    }
    else
        after = WithTrackPair(before, words[1].toInt(), words[2].toInt(), words[3].toInt());

    // A refused edit returns an empty record, so there is nothing to compare with the expected
    // bytes.
    if (changed.isEmpty())
    {
        QVERIFY(after.empty());
        return;
    }
    Bytes expected = before;
    for (int i = 0; i + 1 < changed.size(); i += 2)
        expected[static_cast<std::size_t>(changed[i])] = static_cast<unsigned char>(changed[i + 1]);
    QCOMPARE(after, expected);
}

void TestArrangementValues::findMatches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("matches");

    QTest::newRow("empty: all") << "" << QList<int>{0, 1, 2, 3};
    QTest::newRow("head sound name") << "santur" << QList<int>{0};
    QTest::newRow("track sound, other case") << "TENOR" << QList<int>{1};
    QTest::newRow("arrangement name") << "chorus" << QList<int>{2};
    QTest::newRow("reference of a head sound") << "a28" << QList<int>{0};
    // "Ballad" has no o itself; record 1 matches through its sounds, such as A12:BritePiano.
    QTest::newRow("part of a name in several") << "o" << QList<int>{0, 1, 2, 3};
    // Record 3 shows "(none)" for its head and programs, but that placeholder is not searched.
    QTest::newRow("unset references name nothing") << "none" << QList<int>{};
    QTest::newRow("nothing") << "zzz" << QList<int>{};
}

void TestArrangementValues::findMatches()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, matches);

    // 0: head A28; 1: ACC3 plays B13; 2: named Chorus; 3: head and every program unset.
    const int nLayout = 164;
    const int nAcc3 = BlockAt(nLayout, 5);
    ByteSettings headSantur, tenorSax, chorus, nothing;
    // Tracks get code 1 rather than the default 0, and the overrides below replace single fields,
    // so "santur" and "tenor" each occur in one record.
    for (int t = 0; t < 9; ++t)
    {
        for (ByteSettings* pSettings : {&headSantur, &tenorSax, &chorus})
            Put16(*pSettings, BlockAt(nLayout, t), 1); // A12:BritePiano
        Put16(nothing, BlockAt(nLayout, t), 0xFFFF);
    }
    Put16(headSantur, 17, 15);
    Put16(tenorSax, 17, 1);
    Put16(tenorSax, nAcc3, 64 + 2);
    Put16(chorus, 17, 1);
    Put16(nothing, 17, 0xFFFF);
    const QList<QPair<QString, ByteSettings>> records{
        {"Intro", headSantur}, {"Ballad", tenorSax}, {"Chorus", chorus}, {"Outro", nothing}};

    SoundNaming naming;
    QList<int> found;
    for (int i = 0; i < records.size(); ++i)
        if (MatchesFind(ValuesOf(RecordOf(nLayout, records[i].first, records[i].second), naming),
                        query))
            found << i;
    QCOMPARE(found, matches);
}

// The search starts after the given cell and wraps round, looking at that cell last: from 1 in {0,
// 1, 0, 0} it comes back to 1. From -1 it starts at cell 0, and -1 as a result means no match.
void TestArrangementValues::nextMatch_data()
{
    QTest::addColumn<QList<int>>("matches"); // 1 for a match
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("next");

    QTest::newRow("the next one") << QList<int>{0, 1, 0, 1} << 1 << 3;
    QTest::newRow("wraps round") << QList<int>{0, 1, 0, 1} << 3 << 1;
    QTest::newRow("only itself") << QList<int>{0, 1, 0, 0} << 1 << 1;
    QTest::newRow("from no cell: the first") << QList<int>{0, 0, 1, 1} << -1 << 2;
    QTest::newRow("none") << QList<int>{0, 0, 0} << 0 << -1;
    QTest::newRow("no cells") << QList<int>{} << -1 << -1;
}

void TestArrangementValues::nextMatch()
{
    QFETCH(QList<int>, matches);
    QFETCH(int, from);
    QFETCH(int, next);
    std::vector<bool> abMatches;
    for (const int n : matches)
        abMatches.push_back(n != 0);
    QCOMPARE(NextMatch(abMatches, from), next);
}

// Writes a real bank of two records and loads by index through the document. Index 1 is the last
// valid one; 2 and -1 are just outside.
void TestArrangementValues::loadsFromTheDocument()
{
    TempDir dir;
    ByteSettings settings;
    settings << 14 << 60;
    BankBuilder builder(131);
    builder.AddRecord("First").AddRecordBytes(RecordOf(131, "Second", settings));
    const std::string strPath = builder.WriteTo(dir, "bank.arr");
    CTavrelDoc document;
    QVERIFY(document.OpenDocumentFile(strPath.c_str()));
    SoundNaming naming;
    ArrangementValues values;
    QVERIFY(LoadArrangementValues(document, 1, naming, values));
    QCOMPARE(values.nIndex, 1);
    QCOMPARE(values.strName, QStringLiteral("Second"));
    QCOMPARE(values.nTempo, 90);
    // A marker no load would produce: after the two refused loads it must still be there, so a
    // failure leaves the caller's index untouched.
    values.nIndex = 77;
    QVERIFY(!LoadArrangementValues(document, 2, naming, values));
    QVERIFY(!LoadArrangementValues(document, -1, naming, values));
    QCOMPARE(values.nIndex, 77);
    // A new document has no records, so even index 0 is refused.
    document.NewDocument();
    QVERIFY(!LoadArrangementValues(document, 0, naming, values));
}

void TestArrangementValues::toolTipAndCount()
{
    ArrangementValues values;
    values.strName = QStringLiteral("<Long & Name>");
    values.strHead = QStringLiteral("A28:Santur");
    values.nTempo = 132;
    // The tip shows the index as it is, 70, not counted from 1.
    values.nIndex = 70;
    const QString strTip = CellToolTip(values);
    QVERIFY(strTip.contains(QStringLiteral("(No. 70)")));
    QVERIFY(strTip.contains(QStringLiteral("&lt;Long &amp; Name&gt;")));
    QVERIFY(strTip.contains(QStringLiteral("Head sound: A28:Santur")));
    QVERIFY(strTip.contains(QStringLiteral("Tempo: 132")));
    // Qt guesses from the text whether a tip is rich text. It must do so here, and then the name
    // has to be escaped, or "<Long & Name>" would be taken for a tag.
    QVERIFY(Qt::mightBeRichText(strTip));
}

// These tests open no widget, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestArrangementValues)
#include "test_arrangement_values.moc"
