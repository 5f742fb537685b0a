// SPDX-License-Identifier: GPL-3.0-or-later
#include "words/record_values.h"

#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "words/latin1.h"
#include "words/record_words.h"

#include <algorithm>
#include <cstring>

namespace tavrel::words
{

namespace
{

constexpr int kTrackSlots = tavrel::format::kTrackCount;
constexpr int kVariations = tavrel::format::kVariationCount;
using tavrel::format::kNameBufferSize;

// Hands track byte 3 back as it is stored.
class StoredByte3 : public CTrackByte3Conversion
{
public:
    int FromStoredByte(int nByte) override { return nByte; }
};

// TRef decides which class's GetSoundName runs, and so how the sound is named. The three members
// are its input and must be set before the call.
template <class TRef>
std::string NameOf(int nBank, int nNumber, const char* pszDefFile)
{
    TRef ref;
    ref.m_nBank = nBank;
    ref.m_nNumber = nNumber;
    ref.m_pszDefFile = pszDefFile;
    return ref.GetSoundName();
}

// The plain CSoundRef serves just to carry the bank and number out of the record; the class that
// fits the layout comes in with LookUpSoundName. strName stays empty when names are not asked for
// or no sound is set.
SoundRefValue ReadProgram(CArrangementRecord& record, int nLayout, int nTrack,
                          const NameLookup& lookup)
{
    CSoundRef ref;
    record.GetTrackProgram(nTrack, ref);
    SoundRefValue value{ref.m_nBank, ref.m_nNumber, {}};
    if (lookup.bNames && value.IsSet())
        value.strName = LookUpSoundName(nLayout, SoundField::kProgram, value.nBank, value.nNumber,
                                        lookup.pszDefFile);
    return value;
}

// track.nTrack must be set before the call, as it says which track is read. TPairCode has to be
// the pair class of the record's own layout; ReadRecordValues picks it.
template <class TPairCode>
void ReadPair(CArrangementRecord& record, TrackValues& track)
{
    TPairCode pair;
    record.GetTrackPairCode(track.nTrack, pair);
    track.nPairC = pair.m_cCValue;
    track.nPairD = pair.m_cDValue;
}

// Both members are present in either case, and both are null when no sound is set. A set reference
// whose name was not looked up gives an empty string for the name, not null, so a reader can tell
// the two apart.
nlohmann::ordered_json RefJson(const SoundRefValue& ref)
{
    nlohmann::ordered_json json;
    json["ref"] =
        ref.IsSet() ? nlohmann::ordered_json(ref.Text()) : nlohmann::ordered_json(nullptr);
    json["name"] = ref.IsSet() ? nlohmann::ordered_json(Latin1ToUtf8(ref.strName))
                               : nlohmann::ordered_json(nullptr);
    return json;
}

// Pads with spaces up to nWidth. Text that already fills its column still gets one space, so that
// neighbouring columns do not run together: 9 characters in a column of 7 come out as 10.
std::string Padded(const std::string& strText, std::size_t nWidth)
{
    // Columns count characters, and display text is UTF-8.
    std::size_t nCharacters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", two bytes long,
    // counts as one character.
    for (const char c : strText)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u)
            ++nCharacters;
    return strText + std::string(nCharacters < nWidth ? nWidth - nCharacters : 1, ' ');
}

} // namespace

// For a head reference neither nLayout nor pszDefFile matters. For a program, a layout other than
// kRecordSize131 is treated as the 164 one, so nLayout is not validated here.
std::string LookUpSoundName(int nLayout, SoundField eField, int nBank, int nNumber,
                            const char* pszDefFile)
{
    // The head reference classes name a sound as the base does, without a definition file; the
    // program reference of the layout knows which tables and which code to look up.
    if (eField == SoundField::kHead)
        return NameOf<CSoundRef>(nBank, nNumber, nullptr);
    if (nLayout == tavrel::format::kRecordSize131)
        return NameOf<CProgramRef131>(nBank, nNumber, pszDefFile);
    return NameOf<CProgramRef164>(nBank, nNumber, pszDefFile);
}

// The layout is named by its record size. Another number gives nullptr, which callers have to
// check; RecordFromBytes passes it on to its own caller. The returned pointer owns the record.
std::unique_ptr<CArrangementRecord> NewRecord(int nLayout)
{
    if (nLayout == tavrel::format::kRecordSize164)
        return std::make_unique<CArrangementRecord164>();
    if (nLayout == tavrel::format::kRecordSize131)
        return std::make_unique<CArrangementRecord131>();
    return nullptr;
}

// The length of the span picks the layout, so it must be exactly one record long; another length
// gives nullptr. The bytes are copied into the new record, and abRecord need not outlive the call.
std::unique_ptr<CArrangementRecord> RecordFromBytes(std::span<const unsigned char> abRecord)
{
    std::unique_ptr<CArrangementRecord> pRecord = NewRecord(static_cast<int>(abRecord.size()));
    if (pRecord)
        std::copy(abRecord.begin(), abRecord.end(), RecordBytes(*pRecord).begin());
    return pRecord;
}

std::string SoundRefValue::Text() const
{
    // A reference without a sound has no written form and gives an empty string. Callers that want
    // words for that case test IsSet themselves, as FieldValueText does, or hand the empty text
    // on, as SoundDisplay does.
    if (!IsSet())
        return {};
    char szText[tavrel::format::kSoundRefTextSize] = {};
    tavrel::format::WriteSoundRefText(nBank, nNumber, szText);
    return szText;
}

std::string ReadRecordName(CArrangementRecord& record)
{
    char szName[kNameBufferSize] = {};
    if (!record.GetName(szName))
        return {};
    return szName;
}

// The view points into buffer, not into the record, so it holds until the buffer is used again or
// goes away. When GetName fails the view is empty, as the string is in the other overload.
std::string_view ReadRecordName(CArrangementRecord& record, NameBuffer& buffer)
{
    static_assert(sizeof buffer.acName >= kNameBufferSize);
    buffer.acName[0] = '\0';
    if (!record.GetName(buffer.acName))
        return {};
    // GetName ends the name within kNameBufferSize bytes; a loop finds the end of so short a
    // string sooner than a call of strlen.
    std::size_t nLength = 0;
    // The bound is tested before the byte is read, so the loop stays within the buffer even if no
    // terminator is met.
    while (nLength < kNameBufferSize && buffer.acName[nLength] != '\0')
        ++nLength;
    return std::string_view(buffer.acName, nLength);
}

// Reads the fields through the record's own operations rather than from its bytes. nLayout must be
// the layout of record, because it picks the pair class and the class that names programs. The
// result holds copies and does not depend on the record afterwards.
RecordValues ReadRecordValues(CArrangementRecord& record, int nLayout, const NameLookup& lookup)
{
    const bool b164 = nLayout == tavrel::format::kRecordSize164;
    RecordValues values;
    values.strName = ReadRecordName(record);

    CSoundRef head;
    record.GetHeadReference(head);
    values.head = SoundRefValue{head.m_nBank, head.m_nNumber, {}};
    if (lookup.bNames && values.head.IsSet())
        values.head.strName =
            LookUpSoundName(nLayout, SoundField::kHead, head.m_nBank, head.m_nNumber, nullptr);

    record.GetOneBasedByte(values.nOneBasedByte);
    record.GetRawByte(values.nRawByte);
    record.GetTempo(values.nTempo);
    // The record counts variations from 1 and the array from 0, so variation 1 goes into element
    // 0.
    for (int v = 1; v <= kVariations; ++v)
        record.GetDrumMap(v, values.anDrumMaps[static_cast<std::size_t>(v - 1)]);
    record.GetKickDesignation(values.nKick);
    record.GetSnareDesignation(values.nSnare);

    for (int t = 0; t < kTrackSlots; ++t)
    {
        const char* pszTrackName = record.GetTrackName(t);
        // A slot without a name is left out, so values.tracks can be shorter than kTrackSlots and
        // a position in it is not a track number. Go by nTrack, as DifferingFields and
        // FieldValueText do.
        if (pszTrackName == nullptr)
            continue;
        TrackValues track;
        track.nTrack = t;
        track.strName = pszTrackName;
        track.program = ReadProgram(record, nLayout, t, lookup);
        record.GetTrackByte2(t, track.nByte2);
        StoredByte3 byte3;
        track.nByte3 = record.GetTrackByte3(t, byte3);
        if (b164)
            ReadPair<CPairCode164>(record, track);
        else
            ReadPair<CPairCode131>(record, track);
        record.GetTrackSignedByte(t, track.nSignedByte);
        record.GetTrackFlag(t, track.nFlag);
        values.tracks.push_back(track);
    }
    return values;
}

namespace
{

// Shared by RecordJson and RecordJsonAt, so that both give the same members. ordered_json keeps
// the order of insertion, so the order of these statements is the order in the output.
void PutRecordMembers(nlohmann::ordered_json& json, const RecordValues& values)
{
    // The conversion is needed because the JSON library takes strings as UTF-8 and by default
    // throws on invalid bytes when it writes them out; a raw 0xE9 from a name could do that.
    json["name"] = Latin1ToUtf8(values.strName);
    json["head"] = RefJson(values.head);
    json["one_based_byte"] = values.nOneBasedByte;
    json["raw_byte"] = values.nRawByte;
    json["tempo"] = values.nTempo;
    json["drum_maps"] = values.anDrumMaps;
    json["kick"] = values.nKick;
    json["snare"] = values.nSnare;
    // Set before the loop so that a record without tracks gives an empty array; without it the
    // member would be missing.
    json["tracks"] = nlohmann::ordered_json::array();
    for (const TrackValues& track : values.tracks)
    {
        nlohmann::ordered_json trackJson;
        trackJson["track"] = track.nTrack;
        trackJson["name"] = Latin1ToUtf8(track.strName);
        trackJson["program"] = RefJson(track.program);
        trackJson["byte2"] = track.nByte2;
        trackJson["byte3"] = track.nByte3;
        // The library reads a list of pairs that begin with a string as an object, so this becomes
        // {"c": ..., "d": ...} and not an array.
        trackJson["pair"] = {{"c", track.nPairC}, {"d", track.nPairD}};
        trackJson["signed_byte"] = track.nSignedByte;
        trackJson["flag"] = track.nFlag;
        json["tracks"].push_back(trackJson);
    }
}

} // namespace

nlohmann::ordered_json RecordJson(const RecordValues& values)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    PutRecordMembers(json, values);
    return json;
}

// file and index are put in first and so come before the record's members. strFile goes in without
// conversion, so it must already be UTF-8.
nlohmann::ordered_json RecordJsonAt(const std::string& strFile, int nIndex,
                                    const RecordValues& values)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["file"] = strFile;
    json["index"] = nIndex;
    PutRecordMembers(json, values);
    return json;
}

// Accepts either case by bringing the text to the written form first: "a11" becomes "A11" and
// "dr1" becomes "Dr1". On false, value is left as it was. On success its strName is emptied too,
// since no name is looked up here.
bool ParseSoundRefText(const std::string& strText, SoundRefValue& value)
{
    std::string strRef = strText;
    for (char& c : strRef)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The loop above has also raised the r of a drum reference. It is put back because the
    // comparison with Text() below is exact. The match on "DR" guarantees that index 1 exists.
    if (strRef.rfind("DR", 0) == 0)
        strRef[1] = 'r';
    const CSoundRef ref(strRef.c_str());
    const SoundRefValue parsed{ref.m_nBank, ref.m_nNumber, {}};
    // The ranges are tested before Text() is called, so just a bank and number within one of the
    // two groups get written back for the comparison.
    const bool bLetter = parsed.nBank >= 0 && parsed.nBank < tavrel::format::kLetterBankCount &&
                         parsed.nNumber >= 0 && parsed.nNumber < tavrel::format::kNumbersPerBank;
    const bool bKit = parsed.nBank == tavrel::format::kDrumBank && parsed.nNumber >= 0 &&
                      parsed.nNumber < tavrel::format::kMostDrumKits;
    // Only the written form of the sound counts: A19 or Dr11 would parse as other sounds.
    if ((!bLetter && !bKit) || parsed.Text() != strRef)
        return false;
    value = parsed;
    return true;
}

// The result still holds the Latin-1 bytes of strName. Pass it through Latin1ToDisplay before it
// goes to a terminal, as PrintRecord does.
std::string SoundDisplay(const SoundRefValue& ref)
{
    return SoundWords(ref.Text(), ref.strName);
}

// Names come from the record and can hold control bytes, so they go through Latin1ToDisplay on
// their way out. Numbers are printed as they are.
void PrintRecord(std::ostream& out, const RecordValues& values)
{
    out << "Name            " << Latin1ToDisplay(values.strName) << '\n';
    out << "Head            " << Latin1ToDisplay(SoundDisplay(values.head)) << '\n';
    out << "Tempo           " << values.nTempo << '\n';
    out << "Drum maps       ";
    for (const int nMap : values.anDrumMaps)
        out << DrumMapWords(nMap, WordForm::kShort) << ' ';
    out << "(variations 1 to 4)\n";
    out << "Kick            " << DesignationWords(values.nKick, WordForm::kLong) << '\n';
    out << "Snare           " << DesignationWords(values.nSnare, WordForm::kLong) << '\n';
    out << "One-based byte  " << values.nOneBasedByte << '\n';
    out << "Raw byte        " << values.nRawByte << '\n';
    out << '\n';
    // The headings are spaced for the widths given to Padded below: 7, 12, 24, then 8 for each
    // column up to Flag. Change both together.
    out << "Track  Name        Program                 Byte 2  Byte 3  Pair    Signed  Flag\n";
    for (const TrackValues& track : values.tracks)
    {
        out << Padded(std::to_string(track.nTrack), 7)
            << Padded(Latin1ToDisplay(TrackNameWords(track.strName)), 12)
            << Padded(Latin1ToDisplay(SoundDisplay(track.program)), 24)
            << Padded(std::to_string(track.nByte2), 8) << Padded(std::to_string(track.nByte3), 8)
            << Padded(PairWords(track.nPairC, track.nPairD), 8)
            << Padded(std::to_string(track.nSignedByte), 8) << track.nFlag << '\n';
    }
}

// Takes the field names that DifferingFields gives, so a caller can show the value on either side
// of a difference. A name that matches nothing gives an empty string; so do "other bytes" and a
// track this record does not have.
std::string FieldValueText(const RecordValues& values, const std::string& strField)
{
    const auto RefText = [](const SoundRefValue& ref) {
        return ref.IsSet() ? ref.Text() : std::string(kNoSoundWords);
    };
    if (strField == "name")
        return "\"" + Latin1ToDisplay(values.strName) + "\"";
    if (strField == "head")
        return RefText(values.head);
    if (strField == "one_based_byte")
        return std::to_string(values.nOneBasedByte);
    if (strField == "raw_byte")
        return std::to_string(values.nRawByte);
    if (strField == "tempo")
        return std::to_string(values.nTempo);
    if (strField == "kick")
        return DesignationWords(values.nKick, WordForm::kShort);
    if (strField == "snare")
        return DesignationWords(values.nSnare, WordForm::kShort);
    if (strField == "drum_maps")
    {
        std::string strText;
        for (const int nMap : values.anDrumMaps)
            strText += (strText.empty() ? "" : " ") + DrumMapWords(nMap, WordForm::kShort);
        return strText;
    }
    for (const TrackValues& track : values.tracks)
    {
        const std::string strTrack = "tracks[" + std::to_string(track.nTrack) + "]";
        // The closing bracket is part of the compared text, which keeps "tracks[1]" from matching
        // "tracks[12].flag".
        if (strField.rfind(strTrack, 0) != 0)
            continue;
        const std::string strMember = strField.substr(strTrack.size());
        if (strMember == ".program")
            return RefText(track.program);
        if (strMember == ".byte2")
            return std::to_string(track.nByte2);
        if (strMember == ".byte3")
            return std::to_string(track.nByte3);
        if (strMember == ".pair")
            return PairWords(track.nPairC, track.nPairD);
        if (strMember == ".signed_byte")
            return std::to_string(track.nSignedByte);
        if (strMember == ".flag")
            return std::to_string(track.nFlag);
        // Reached by the bare "tracks[3]", which DifferingFields gives when one record alone has
        // the track: its value is the track's name. A member not listed above ends here as well.
        return Latin1ToDisplay(TrackNameWords(track.strName));
    }
    return {};
}

// The list has a fixed order: the fields of the record, then the tracks by number. Track names are
// not compared. The strings must stay in step with those FieldValueText understands.
std::vector<std::string> DifferingFields(const RecordValues& a, const RecordValues& b)
{
    std::vector<std::string> fields;
    const auto Check = [&fields](bool bDiffers, const std::string& strField) {
        if (bDiffers)
            fields.push_back(strField);
    };
    Check(a.strName != b.strName, "name");
    Check(!a.head.SameSound(b.head), "head");
    Check(a.nOneBasedByte != b.nOneBasedByte, "one_based_byte");
    Check(a.nRawByte != b.nRawByte, "raw_byte");
    Check(a.nTempo != b.nTempo, "tempo");
    Check(a.anDrumMaps != b.anDrumMaps, "drum_maps");
    Check(a.nKick != b.nKick, "kick");
    Check(a.nSnare != b.nSnare, "snare");
    for (int t = 0; t < kTrackSlots; ++t)
    {
        // Searches by number because the two lists may leave out different slots, so equal
        // positions need not be the same track. The pointer leads into a or b and is used within
        // this pass.
        const auto Find = [t](const RecordValues& values) -> const TrackValues* {
            for (const TrackValues& track : values.tracks)
                if (track.nTrack == t)
                    return &track;
            return nullptr;
        };
        const TrackValues* pA = Find(a);
        const TrackValues* pB = Find(b);
        const std::string strTrack = "tracks[" + std::to_string(t) + "]";
        if (pA == nullptr && pB == nullptr)
            continue;
        // A track on one side alone is given once as a whole, as there is nothing to compare its
        // members with.
        if (pA == nullptr || pB == nullptr)
        {
            fields.push_back(strTrack);
            continue;
        }
        Check(!pA->program.SameSound(pB->program), strTrack + ".program");
        Check(pA->nByte2 != pB->nByte2, strTrack + ".byte2");
        Check(pA->nByte3 != pB->nByte3, strTrack + ".byte3");
        Check(pA->nPairC != pB->nPairC || pA->nPairD != pB->nPairD, strTrack + ".pair");
        Check(pA->nSignedByte != pB->nSignedByte, strTrack + ".signed_byte");
        Check(pA->nFlag != pB->nFlag, strTrack + ".flag");
    }
    return fields;
}

// Works in three steps: equal bytes end the comparison at once, then the decoded fields are
// compared, and last the differing bits are probed for changes that no field shows. An empty
// result therefore means that the bytes are equal.
std::vector<std::string> CompareRecords(CArrangementRecord& a, CArrangementRecord& b, int nLayout)
{
    const std::span<unsigned char> bytesA = RecordBytes(a);
    const std::span<unsigned char> bytesB = RecordBytes(b);
    if (bytesA.size() == bytesB.size() &&
        std::memcmp(bytesA.data(), bytesB.data(), bytesA.size()) == 0)
        return {};

    // Without lookup the sound names stay empty in all the values read here, so no definition file
    // is needed and a name cannot count as a difference.
    const NameLookup noNames{false, nullptr};
    const RecordValues valuesA = ReadRecordValues(a, nLayout, noNames);
    std::vector<std::string> fields =
        DifferingFields(valuesA, ReadRecordValues(b, nLayout, noNames));

    // A differing bit lies in bytes no operation shows when flipping it alone changes no field
    // of either record: a byte nothing interprets, flag bits other than the track flag, name
    // bytes after the terminators of both names, a code that stays unreadable. Both records are
    // probed, so that the answer does not depend on which bank is named first.
    const RecordValues valuesB = ReadRecordValues(b, nLayout, noNames);
    std::unique_ptr<CArrangementRecord> pProbe = NewRecord(nLayout);
    // An unknown nLayout still gets a probe, so that the span below has a record behind it.
    // Whether it suits the two records is settled by the size test before the loops.
    if (!pProbe)
        pProbe = std::make_unique<CArrangementRecord164>();
    const std::span<unsigned char> probe = RecordBytes(*pProbe);
    // Gives true when the record in bytes decodes to the same fields after one bit is flipped. The
    // probe is filled anew on each call, so an earlier flip leaves no trace and the records
    // themselves are not changed. bytes must be at least as long as the probe.
    const auto FlipShowsNothing = [&](std::span<const unsigned char> bytes,
                                      const RecordValues& values, std::size_t nAt, unsigned nBit) {
        std::memcpy(probe.data(), bytes.data(), probe.size());
        probe[nAt] = static_cast<unsigned char>(probe[nAt] ^ nBit);
        return DifferingFields(values, ReadRecordValues(*pProbe, nLayout, noNames)).empty();
    };
    bool bOtherBytes = false;
    // The copy into the probe and the indexing of both records use the size of the probe, so all
    // three must be equally long. Otherwise no bit is probed and the field list stands alone.
    if (probe.size() == bytesA.size() && bytesA.size() == bytesB.size())
    {
        for (std::size_t i = 0; i < probe.size() && !bOtherBytes; ++i)
        {
            // XOR leaves just the bits that differ: 0x41 and 0x43 give 0x02, so one bit of that
            // byte is probed.
            const unsigned nDiffering = static_cast<unsigned>(bytesA[i] ^ bytesB[i]);
            // Testing the bit first matters for speed, because a probe decodes a whole record. One
            // hidden bit is enough for the answer, so both loops stop at the first. nBit runs from
            // 0x01 to 0x80 and ends the loop at 0x100.
            for (unsigned nBit = 1; nBit <= 0x80u && !bOtherBytes; nBit <<= 1)
                bOtherBytes = (nDiffering & nBit) != 0 &&
                              FlipShowsNothing(bytesA, valuesA, i, nBit) &&
                              FlipShowsNothing(bytesB, valuesB, i, nBit);
        }
    }
    // Records that differ always say so.
    if (bOtherBytes || fields.empty())
        fields.push_back("other bytes");
    return fields;
}

} // namespace tavrel::words
