// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/arrangement_values.h"

#include "app/editor/file_checks.h"
#include "app/editor/tavrel_doc.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_writer.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "res/dialog_templates.h"
#include "words/record_values.h"
#include "words/record_words.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <span>

namespace
{

// Layouts by their number, which is also their record size.
constexpr int kRecords164 = tavrel::format::kRecordSize164;
constexpr int kRecords131 = tavrel::format::kRecordSize131;
constexpr int kLetterBanks = tavrel::format::kLetterBankCount;
constexpr int kNumbersPerBank = tavrel::format::kNumbersPerBank;
constexpr int kDrumKitBank = tavrel::format::kDrumBank;
constexpr int kMostDrumKits = tavrel::format::kMostDrumKits;
using tavrel::format::kPairValueRange;
using tavrel::format::kTempoRange;

// The length is passed with the data, so a zero byte inside the text does not end it. Latin-1 maps
// each byte to one character, so no byte is rejected.
QString Words(const std::string& strLatin1)
{
    return QString::fromLatin1(strLatin1.data(), static_cast<qsizetype>(strLatin1.size()));
}

std::unique_ptr<CArrangementRecord> MakeRecord(int nLayout)
{
    return tavrel::words::NewRecord(nLayout);
}

// The record's size doubles as its layout number. Any size other than the two known ones gives 0.
int LayoutOf(CArrangementRecord& record)
{
    const int nSize = record.Size();
    return nSize == kRecords164 || nSize == kRecords131 ? nSize : 0;
}

// What GetSoundName gives, in the record's words.
QString DisplayOf(const QString& strText, const char* pszName)
{
    return Words(tavrel::words::SoundWords(strText.toStdString(), pszName));
}

QString SoundName(int nLayout, SoundField eField, int nBank, int nNumber, const char* pszDefFile)
{
    // The looked-up name is a temporary whose c_str() stays valid until this whole statement ends,
    // long enough for DisplayOf to build its own text from it.
    return DisplayOf(
        SoundRefText(nBank, nNumber),
        tavrel::words::LookUpSoundName(nLayout, eField, nBank, nNumber, pszDefFile).c_str());
}

// Whether the field stores bank and number so that they read back as themselves.
bool FieldStores(CArrangementRecord& scratch, SoundField eField, int nBank, int nNumber)
{
    // Writes the reference and reads it back: a pair the field cannot hold comes back different or
    // is refused. The write stays in the record afterwards, which WithHeadSound relies on.
    // Programs are tried on track 0.
    CSoundRef ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    CSoundRef back;
    if (eField == SoundField::kHead)
    {
        // The head setter's result is not looked at here; the comparison of what was read back
        // decides.
        scratch.SetHeadReference(ref);
        scratch.GetHeadReference(back);
    }
    else if (!scratch.SetTrackProgram(0, ref) || !scratch.GetTrackProgram(0, back))
        return false;
    return !back.Differs(ref);
}

bool Contains(const QString& strText, const QString& strQuery)
{
    return strText.contains(strQuery, Qt::CaseInsensitive);
}

} // namespace

// Returns a copy, because the span only views the record's own storage and the result has to
// outlast the record.
RecordContent BytesOfRecord(CArrangementRecord& record)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    return RecordContent(bytes.begin(), bytes.end());
}

std::unique_ptr<CArrangementRecord> RecordFromBytes(const RecordContent& abRecord)
{
    // The namespace is needed: without it the function would call itself. Callers test the result
    // for null before using it.
    return tavrel::words::RecordFromBytes(abRecord);
}

QString NoSoundText()
{
    return QString::fromLatin1(tavrel::words::kNoSoundWords);
}

QString SoundRefText(int nBank, int nNumber)
{
    return Words(tavrel::words::SoundRefValue{nBank, nNumber, {}}.Text());
}

// Tries every bank and number against a scratch record and keeps what the field can store, so the
// list offers no sound that an edit would then refuse. When no record can be made for nLayout, the
// catalogue stays empty and Find returns null for everything.
SoundCatalogue::SoundCatalogue(int nLayout, SoundField eField, const char* pszDefFile)
{
    const std::unique_ptr<CArrangementRecord> pScratch = MakeRecord(nLayout);
    if (!pScratch)
        return;
    const auto Offer = [&](int nBank, int nNumber) {
        if (!FieldStores(*pScratch, eField, nBank, nNumber))
            return;
        // The size before push_back is the position the new entry will take: 0 for the first, 1
        // for the second. The map holds positions and not pointers, because the vector moves its
        // entries as it grows.
        m_byRef[{nBank, nNumber}] = static_cast<int>(m_entries.size());
        m_entries.push_back({nBank, nNumber, SoundRefText(nBank, nNumber),
                             SoundName(nLayout, eField, nBank, nNumber, pszDefFile)});
    };
    // Letter banks come first, in order of bank and number, then the drum kits. Filter returns its
    // matches in this order.
    for (int nBank = 0; nBank < kLetterBanks; ++nBank)
        for (int nNumber = 0; nNumber < kNumbersPerBank; ++nNumber)
            Offer(nBank, nNumber);
    for (int nKit = 0; nKit < kMostDrumKits; ++nKit)
        Offer(kDrumKitBank, nKit);
}

// The pointer goes into the catalogue's own entries, so it must not be kept past a change of
// definition file, which destroys the catalogues.
const SoundEntry* SoundCatalogue::Find(int nBank, int nNumber) const
{
    const auto it = m_byRef.find({nBank, nNumber});
    return it == m_byRef.end() ? nullptr : &m_entries[static_cast<std::size_t>(it->second)];
}

// Returns positions in the entry list, in ascending order. The query is trimmed first, so one made
// of blanks becomes empty, and as every text contains the empty text, the whole list is returned.
std::vector<int> SoundCatalogue::Filter(const QString& strQuery) const
{
    const QString strTrimmed = strQuery.trimmed();
    std::vector<int> anIndices;
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
        if (Contains(m_entries[static_cast<std::size_t>(i)].strDisplay, strTrimmed))
            anIndices.push_back(i);
    return anIndices;
}

SoundNaming::SoundNaming() = default;
SoundNaming::~SoundNaming() = default;

void SoundNaming::SetDefinitionFile(const std::string& strPath)
{
    // The same path again keeps the catalogues, and with them the names already looked up. A
    // different path drops them all, which ends every reference that Catalogue has handed out.
    if (strPath == m_strDefFile)
        return;
    m_strDefFile = strPath;
    m_catalogues.clear();
}

const SoundCatalogue& SoundNaming::Catalogue(int nLayout, SoundField eField)
{
    // Each pair of layout and field has its own catalogue, built when first asked for. Indexing
    // the map creates an empty slot, which the code below fills through this reference. The
    // catalogue itself lives on the heap, so adding others does not move it.
    std::unique_ptr<SoundCatalogue>& pCatalogue = m_catalogues[{nLayout, eField}];
    if (!pCatalogue)
    {
        // The model opens the file for every name it looks up there: a pipe or a device put in
        // its place since it was chosen would hold the editor, so it is not read then.
        std::string strReason;
        // An empty path is settled before the file check runs. Either failure passes null for the
        // file, and the catalogue is still built and kept.
        const bool bReadable =
            !m_strDefFile.empty() && IsRegularFileToOpen(m_strDefFile, strReason);
        pCatalogue = std::make_unique<SoundCatalogue>(nLayout, eField,
                                                      bReadable ? m_strDefFile.c_str() : nullptr);
    }
    return *pCatalogue;
}

// A negative bank or number means no sound is set. A pair the catalogue lacks, because the field
// cannot store it, still gets its bare reference text, so there is something to show in every
// case.
QString SoundNaming::Display(int nLayout, SoundField eField, int nBank, int nNumber)
{
    if (nBank < 0 || nNumber < 0)
        return NoSoundText();
    if (const SoundEntry* pEntry = Catalogue(nLayout, eField).Find(nBank, nNumber))
        return pEntry->strDisplay;
    return SoundRefText(nBank, nNumber);
}

ArrangementValues ReadArrangementValues(CArrangementRecord& record, int nIndex, SoundNaming& naming)
{
    // The values as every program reads them; the names come from the editor's catalogues.
    const tavrel::words::RecordValues read =
        tavrel::words::ReadRecordValues(record, LayoutOf(record), {false, nullptr});
    ArrangementValues values;
    values.nIndex = nIndex;
    values.nLayout = LayoutOf(record);
    // The exact bytes travel with the values read from them, so a later edit can start from what
    // was shown.
    values.abRecord = BytesOfRecord(record);
    values.strName = Words(read.strName);
    values.nHeadBank = read.head.nBank;
    values.nHeadNumber = read.head.nNumber;
    values.strHead =
        naming.Display(values.nLayout, SoundField::kHead, read.head.nBank, read.head.nNumber);
    values.nTempo = read.nTempo;
    values.anDrumMaps = read.anDrumMaps;
    values.nKick = read.nKick;
    values.nSnare = read.nSnare;
    for (const tavrel::words::TrackValues& readTrack : read.tracks)
    {
        TrackValues track;
        // Assigns just the base part of the track. The display texts belong to the derived type
        // and are filled in by the next statements.
        static_cast<tavrel::words::TrackValues&>(track) = readTrack;
        track.strTrack = Words(tavrel::words::TrackNameWords(readTrack.strName));
        track.strProgram = naming.Display(values.nLayout, SoundField::kProgram,
                                          readTrack.program.nBank, readTrack.program.nNumber);
        values.tracks.push_back(track);
    }
    return values;
}

// Returns 1 when values was filled. Each failure returns 0 before values is assigned, so the
// caller keeps what it had. The write report stays local and does not reach the caller.
int LoadArrangementValues(CTavrelDoc& document, int nIndex, SoundNaming& naming,
                          ArrangementValues& values)
{
    CArrangementFile* pBank = document.m_pArrangementFile;
    if (pBank == nullptr || nIndex < 0 || nIndex >= document.m_nNameCount)
        return 0;
    // The record as it is on disk now: the bank's own stream may still hold bytes it read
    // before another program changed the file.
    RecordContent abRecord;
    WriteReport report;
    if (!document.ReadRecordBytes(nIndex, abRecord, report))
        return 0;
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord)
        return 0;
    values = ReadArrangementValues(*pRecord, nIndex, naming);
    return 1;
}

int ScanArrangementValues(CTavrelDoc& document, SoundNaming& naming,
                          const std::function<void(const ArrangementValues& values)>& onValues)
{
    CArrangementFile* pBank = document.m_pArrangementFile;
    if (pBank == nullptr || document.GetBankPath().empty() || document.m_nNameCount <= 0)
        return 0;
    // The bank writer refuses a record over the bank header; so does this.
    if (pBank->GetDataOffset() < CArrangementFile::kBankHeaderSize)
        return 0;
    // One record object holds each record's bytes in turn.
    class Receiver : public CRecordScan
    {
    public:
        Receiver(int nEnd, SoundNaming& naming,
                 const std::function<void(const ArrangementValues&)>& onValues)
            : m_nEnd(nEnd), m_naming(naming), m_onValues(onValues)
        {
        }
        int OnRecord(int nIndex, const unsigned char* pBytes, int nSize) override
        {
            // The scan may run past the named arrangements: with 10 names, index 10 is refused and
            // not handed on.
            if (nIndex >= m_nEnd)
                return 0;
            m_abRecord.assign(pBytes, pBytes + nSize);
            // The object is made from the first record and reused, which saves an allocation per
            // record but fixes its size from then on.
            if (!m_pRecord)
                m_pRecord = RecordFromBytes(m_abRecord);
            const std::span<unsigned char> abTarget =
                m_pRecord ? RecordBytes(*m_pRecord) : std::span<unsigned char>();
            // A record of another size is refused here, before the copy below could run past the
            // object's bytes.
            if (abTarget.size() != m_abRecord.size())
                return 0;
            std::copy(m_abRecord.begin(), m_abRecord.end(), abTarget.begin());
            m_onValues(ReadArrangementValues(*m_pRecord, nIndex, m_naming));
            ++m_nHanded;
            return 1;
        }
        int m_nHanded = 0;

    private:
        int m_nEnd;
        SoundNaming& m_naming;
        const std::function<void(const ArrangementValues&)>& m_onValues;
        RecordContent m_abRecord;
        std::unique_ptr<CArrangementRecord> m_pRecord;
    } receiver(document.m_nNameCount, naming, onValues);
    int nEnd = 0;
    pBank->ScanRecords(0, receiver, nEnd);
    // Counts the records handed to onValues, so a scan that stops early still reports those
    // already delivered.
    return receiver.m_nHanded;
}

// The drum dialog's lists are translated where they are shown; the panel shows the same words.
QString DrumMapText(int nMap)
{
    // The long words serve as the lookup key for the translation, so they must match the dialog's
    // source text exactly. Qt returns the key itself when it finds no translation.
    const std::string strWords = tavrel::words::DrumMapWords(nMap, tavrel::words::WordForm::kLong);
    return QCoreApplication::translate(tavrel::res::kDialogContext, strWords.c_str());
}

QString DesignationText(int nDesignation)
{
    const std::string strWords =
        tavrel::words::DesignationWords(nDesignation, tavrel::words::WordForm::kLong);
    return QCoreApplication::translate(tavrel::res::kDialogContext, strWords.c_str());
}

QString PairValueText(int nValue)
{
    return Words(tavrel::words::PairValueWords(nValue));
}

// Like the other With functions, this edits a record built from the bytes and leaves abRecord
// alone. An empty result means the edit was refused.
RecordContent WithTempo(const RecordContent& abRecord, int nTempo)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord || !kTempoRange.Holds(nTempo) || !pRecord->SetTempo(nTempo))
        return {};
    return BytesOfRecord(*pRecord);
}

RecordContent WithHeadSound(const RecordContent& abRecord, int nBank, int nNumber)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    // This test also makes the edit: FieldStores leaves the new head reference in the record, so
    // no separate set follows.
    if (!pRecord || !FieldStores(*pRecord, SoundField::kHead, nBank, nNumber))
        return {};
    return BytesOfRecord(*pRecord);
}

RecordContent WithTrackProgram(const RecordContent& abRecord, int nTrack, int nBank, int nNumber)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord)
        return {};
    CSoundRef ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    CSoundRef back;
    // The same round trip as in FieldStores, but on the track being edited instead of track 0. A
    // track the record refuses and a sound that reads back differently both end in an empty
    // result.
    if (!pRecord->SetTrackProgram(nTrack, ref) || !pRecord->GetTrackProgram(nTrack, back) ||
        back.Differs(ref))
        return {};
    return BytesOfRecord(*pRecord);
}

RecordContent WithTrackPair(const RecordContent& abRecord, int nTrack, int nC, int nD)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    // The range is tested on the int values, before they are narrowed to signed char. Narrowing
    // first could hide a bad value: 300 would become 44.
    if (!pRecord || !kPairValueRange.Holds(nC) || !kPairValueRange.Holds(nD))
        return {};
    // Generic because each layout has its own pair code type; both have the same two members, so
    // one body serves them.
    const auto Store = [&](auto layoutPair) {
        layoutPair.m_cCValue = static_cast<signed char>(nC);
        layoutPair.m_cDValue = static_cast<signed char>(nD);
        return pRecord->SetTrackPairCode(nTrack, layoutPair);
    };
    const int bStored =
        LayoutOf(*pRecord) == kRecords164 ? Store(CPairCode164()) : Store(CPairCode131());
    if (!bStored)
        return {};
    return BytesOfRecord(*pRecord);
}

bool MatchesFind(const ArrangementValues& values, const QString& strQuery)
{
    // An empty query matches every arrangement. Unlike Filter, this does not trim, so a single
    // space is searched for as a space.
    if (strQuery.isEmpty())
        return true;
    // An unset reference names no sound, whatever its text.
    if (Contains(values.strName, strQuery) ||
        (values.nHeadBank >= 0 && Contains(values.strHead, strQuery)))
        return true;
    // Unset programs are skipped for the same reason as an unset head sound: otherwise a query
    // could hit the words that stand for no sound.
    return std::any_of(values.tracks.begin(), values.tracks.end(), [&](const TrackValues& track) {
        return track.program.IsSet() && Contains(track.strProgram, strQuery);
    });
}

// Searches forward from the entry after nFrom, wrapping round, and returns -1 when nothing
// matches. nFrom itself is tried last: with 4 entries, a match at 1 alone and nFrom 1, it tries 2,
// 3, 0 and 1 and returns 1.
int NextMatch(const std::vector<bool>& abMatches, int nFrom)
{
    const int nCount = static_cast<int>(abMatches.size());
    if (nCount == 0)
        return -1;
    // An nFrom outside the list starts from the last entry, so the first one tried is 0: with 4
    // entries, (3 + 1) % 4.
    const int nStart = nFrom < 0 || nFrom >= nCount ? nCount - 1 : nFrom;
    for (int nStep = 1; nStep <= nCount; ++nStep)
    {
        const int i = (nStart + nStep) % nCount;
        if (abMatches[static_cast<std::size_t>(i)])
            return i;
    }
    return -1;
}

QString CellToolTip(const ArrangementValues& values)
{
    // The texts are escaped because the tip is rich text, where a "<" in a name would be read as
    // markup. The pre style keeps runs of spaces and stops lines from wrapping. Values go in by
    // marker number, not position, so the index comes last although %4 stands before %2.
    return QStringLiteral(
               "<p style='white-space:pre'><b>%1</b> (No. %4)<br>Head sound: %2<br>Tempo: %3</p>")
        .arg(values.strName.toHtmlEscaped(), values.strHead.toHtmlEscaped())
        .arg(values.nTempo)
        .arg(values.nIndex);
}
