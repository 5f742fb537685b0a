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

#include <algorithm>
#include <cstring>
#include <span>

namespace
{

// Layouts by their number, which is also their record size.
constexpr int kRecords164 = tavrel::format::kRecordSize164;
constexpr int kRecords131 = tavrel::format::kRecordSize131;
constexpr int kTrackSlots = tavrel::format::kTrackCount;
constexpr int kVariations = tavrel::format::kVariationCount;
constexpr int kLetterBanks = tavrel::format::kLetterBankCount;
constexpr int kNumbersPerBank = tavrel::format::kNumbersPerBank;
constexpr int kDrumKitBank = tavrel::format::kDrumBank;
constexpr int kMostDrumKits = tavrel::format::kMostDrumKits;
constexpr int kPairValueMax = 10;
constexpr int kTempoMin = 30;
constexpr int kTempoMax = 240;
using tavrel::format::kNameBufferSize;

// Hands track byte 3 back as it is stored.
class StoredByte3 : public CTrackByte3Conversion
{
public:
    int FromStoredByte(int nByte) override { return nByte; }
};

std::unique_ptr<CArrangementRecord> MakeRecord(int nLayout)
{
    if (nLayout == kRecords164)
        return std::make_unique<CArrangementRecord164>();
    if (nLayout == kRecords131)
        return std::make_unique<CArrangementRecord131>();
    return nullptr;
}

int LayoutOf(CArrangementRecord& record)
{
    const int nSize = record.Size();
    return nSize == kRecords164 || nSize == kRecords131 ? nSize : 0;
}

// What GetSoundName gives, as shown: the table entry as it stands ("A28:Santur"), the text form
// followed by a name from elsewhere ("C11:My Piano"), or the text form alone.
QString DisplayOf(const QString& strText, const char* pszName)
{
    QString strName = QString::fromLatin1(pszName);
    while (!strName.isEmpty() && strName.back().isSpace())
        strName.chop(1);
    if (strName.isEmpty() || strName == strText)
        return strText;
    if (strName.startsWith(strText + QLatin1Char(':')))
        return strName;
    return strText + QLatin1Char(':') + strName;
}

QString SoundName(int nLayout, SoundField eField, int nBank, int nNumber, const char* pszDefFile)
{
    const QString strText = SoundRefText(nBank, nNumber);
    if (eField == SoundField::kHead)
    {
        // The head references name a sound as the base reference does.
        CSoundRef ref;
        ref.m_nBank = nBank;
        ref.m_nNumber = nNumber;
        return DisplayOf(strText, ref.GetSoundName());
    }
    if (nLayout == kRecords131)
    {
        CProgramRef131 ref;
        ref.m_nBank = nBank;
        ref.m_nNumber = nNumber;
        ref.m_pszDefFile = pszDefFile;
        return DisplayOf(strText, ref.GetSoundName());
    }
    CProgramRef164 ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    ref.m_pszDefFile = pszDefFile;
    return DisplayOf(strText, ref.GetSoundName());
}

// Whether the field stores bank and number so that they read back as themselves.
bool FieldStores(CArrangementRecord& scratch, SoundField eField, int nBank, int nNumber)
{
    CSoundRef ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    CSoundRef back;
    if (eField == SoundField::kHead)
    {
        scratch.SetHeadReference(ref);
        scratch.GetHeadReference(back);
    }
    else if (!scratch.SetTrackProgram(0, ref) || !scratch.GetTrackProgram(0, back))
        return false;
    return !back.Differs(ref);
}

template <class TPairCode>
void ReadPair(CArrangementRecord& record, TrackValues& track)
{
    TPairCode pair;
    if (record.GetTrackPairCode(track.nTrack, pair))
    {
        track.nPairC = pair.m_cCValue;
        track.nPairD = pair.m_cDValue;
    }
}

QString ListEntry(std::span<const char* const> list, int nValue)
{
    if (nValue >= 1 && nValue <= static_cast<int>(list.size()))
        return QString::fromLatin1(list[static_cast<std::size_t>(nValue - 1)]);
    return QStringLiteral("%1 (not in the list)").arg(nValue);
}

bool Contains(const QString& strText, const QString& strQuery)
{
    return strText.contains(strQuery, Qt::CaseInsensitive);
}

} // namespace

RecordContent BytesOfRecord(CArrangementRecord& record)
{
    const std::span<unsigned char> bytes = RecordBytes(record);
    return RecordContent(bytes.begin(), bytes.end());
}

std::unique_ptr<CArrangementRecord> RecordFromBytes(const RecordContent& abRecord)
{
    std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(static_cast<int>(abRecord.size()));
    if (pRecord)
        std::copy(abRecord.begin(), abRecord.end(), RecordBytes(*pRecord).begin());
    return pRecord;
}

QString NoSoundText()
{
    return QStringLiteral("(none)");
}

QString SoundRefText(int nBank, int nNumber)
{
    if (nBank < 0 || nNumber < 0)
        return {};
    char szText[tavrel::format::kSoundRefTextSize] = {};
    tavrel::format::WriteSoundRefText(nBank, nNumber, szText);
    return QString::fromLatin1(szText);
}

SoundCatalogue::SoundCatalogue(int nLayout, SoundField eField, const char* pszDefFile)
{
    const std::unique_ptr<CArrangementRecord> pScratch = MakeRecord(nLayout);
    if (!pScratch)
        return;
    const auto Offer = [&](int nBank, int nNumber) {
        if (!FieldStores(*pScratch, eField, nBank, nNumber))
            return;
        m_byRef[{nBank, nNumber}] = static_cast<int>(m_entries.size());
        m_entries.push_back({nBank, nNumber, SoundRefText(nBank, nNumber),
                             SoundName(nLayout, eField, nBank, nNumber, pszDefFile)});
    };
    for (int nBank = 0; nBank < kLetterBanks; ++nBank)
        for (int nNumber = 0; nNumber < kNumbersPerBank; ++nNumber)
            Offer(nBank, nNumber);
    for (int nKit = 0; nKit < kMostDrumKits; ++nKit)
        Offer(kDrumKitBank, nKit);
}

const SoundEntry* SoundCatalogue::Find(int nBank, int nNumber) const
{
    const auto it = m_byRef.find({nBank, nNumber});
    return it == m_byRef.end() ? nullptr : &m_entries[static_cast<std::size_t>(it->second)];
}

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
    if (strPath == m_strDefFile)
        return;
    m_strDefFile = strPath;
    m_catalogues.clear();
}

const SoundCatalogue& SoundNaming::Catalogue(int nLayout, SoundField eField)
{
    std::unique_ptr<SoundCatalogue>& pCatalogue = m_catalogues[{nLayout, eField}];
    if (!pCatalogue)
    {
        // The model opens the file for every name it looks up there: a pipe or a device put in
        // its place since it was chosen would hold the editor, so it is not read then.
        std::string strReason;
        const bool bReadable =
            !m_strDefFile.empty() && IsRegularFileToOpen(m_strDefFile, strReason);
        pCatalogue = std::make_unique<SoundCatalogue>(nLayout, eField,
                                                      bReadable ? m_strDefFile.c_str() : nullptr);
    }
    return *pCatalogue;
}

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
    ArrangementValues values;
    values.nIndex = nIndex;
    values.nLayout = LayoutOf(record);
    values.abRecord = BytesOfRecord(record);
    char szName[kNameBufferSize] = {};
    if (record.GetName(szName))
        values.strName = QString::fromLatin1(szName);

    CSoundRef head;
    record.GetHeadReference(head);
    values.nHeadBank = head.m_nBank;
    values.nHeadNumber = head.m_nNumber;
    values.strHead =
        naming.Display(values.nLayout, SoundField::kHead, head.m_nBank, head.m_nNumber);

    record.GetTempo(values.nTempo);
    for (int v = 1; v <= kVariations; ++v)
        record.GetDrumMap(v, values.anDrumMaps[static_cast<std::size_t>(v - 1)]);
    record.GetKickDesignation(values.nKick);
    record.GetSnareDesignation(values.nSnare);

    for (int t = 0; t < kTrackSlots; ++t)
    {
        const char* pszTrackName = record.GetTrackName(t);
        if (pszTrackName == nullptr)
            continue;
        TrackValues track;
        track.nTrack = t;
        track.strName = QString::fromLatin1(pszTrackName).trimmed();
        CSoundRef program;
        record.GetTrackProgram(t, program);
        track.nProgramBank = program.m_nBank;
        track.nProgramNumber = program.m_nNumber;
        track.strProgram = naming.Display(values.nLayout, SoundField::kProgram, program.m_nBank,
                                          program.m_nNumber);
        if (values.nLayout == kRecords164)
            ReadPair<CPairCode164>(record, track);
        else
            ReadPair<CPairCode131>(record, track);
        record.GetTrackByte2(t, track.nByte2);
        StoredByte3 byte3;
        track.nByte3 = record.GetTrackByte3(t, byte3);
        record.GetTrackSignedByte(t, track.nSignedByte);
        record.GetTrackFlag(t, track.nFlag);
        values.tracks.push_back(track);
    }
    return values;
}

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

QString DrumMapText(int nMap)
{
    return ListEntry(tavrel::res::DrumMapList(), nMap);
}

QString DesignationText(int nDesignation)
{
    return ListEntry(tavrel::res::DesignationList(), nDesignation);
}

RecordContent WithTempo(const RecordContent& abRecord, int nTempo)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord || nTempo < kTempoMin || nTempo > kTempoMax || !pRecord->SetTempo(nTempo))
        return {};
    return BytesOfRecord(*pRecord);
}

RecordContent WithHeadSound(const RecordContent& abRecord, int nBank, int nNumber)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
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
    if (!pRecord->SetTrackProgram(nTrack, ref) || !pRecord->GetTrackProgram(nTrack, back) ||
        back.Differs(ref))
        return {};
    return BytesOfRecord(*pRecord);
}

RecordContent WithTrackPair(const RecordContent& abRecord, int nTrack, int nC, int nD)
{
    const std::unique_ptr<CArrangementRecord> pRecord = RecordFromBytes(abRecord);
    if (!pRecord || nC < 0 || nC > kPairValueMax || nD < 0 || nD > kPairValueMax)
        return {};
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
    if (strQuery.isEmpty())
        return true;
    // An unset reference names no sound, whatever its text.
    if (Contains(values.strName, strQuery) ||
        (values.nHeadBank >= 0 && Contains(values.strHead, strQuery)))
        return true;
    return std::any_of(values.tracks.begin(), values.tracks.end(), [&](const TrackValues& track) {
        return track.nProgramBank >= 0 && Contains(track.strProgram, strQuery);
    });
}

int NextMatch(const std::vector<bool>& abMatches, int nFrom)
{
    const int nCount = static_cast<int>(abMatches.size());
    if (nCount == 0)
        return -1;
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
    return QStringLiteral(
               "<p style='white-space:pre'><b>%1</b> (No. %4)<br>Head sound: %2<br>Tempo: %3</p>")
        .arg(values.strName.toHtmlEscaped(), values.strHead.toHtmlEscaped())
        .arg(values.nTempo)
        .arg(values.nIndex);
}
