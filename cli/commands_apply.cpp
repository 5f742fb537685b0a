// SPDX-License-Identifier: GPL-3.0-or-later
// apply: records as export --json, --jsonl or show --json print them, written back into a bank.
// Every value of every record is checked against the bank's layout before anything is
// written, and the changes are written all or nothing.

#include "cli/apply_document.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "cli/latin1.h"
#include "cli/output.h"
#include "cli/record_values.h"
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace tavrel::cli
{

namespace
{

using PlainJson = nlohmann::json;

// A value that the record must show after the change, with its text for the refusal.
struct Expectation
{
    std::string strField;
    std::string strValue;
    std::function<bool(const RecordValues&)> holds;
};

CliError Malformed(const std::string& strWhere, const std::string& strWhat)
{
    return CliError{kStatusUsage, {}, strWhere + ": " + strWhat};
}

// A sound reference given as {"ref": TEXT or null, ...}, as TEXT, or null (no sound).
SoundRefValue ReferenceOf(const PlainJson& value, const std::string& strWhere)
{
    const PlainJson* pRef = &value;
    if (value.is_object())
    {
        if (!value.contains("ref"))
            throw Malformed(strWhere, "a sound reference object needs \"ref\"");
        pRef = &value.at("ref");
    }
    if (pRef->is_null())
        return SoundRefValue{};
    if (!pRef->is_string())
        throw Malformed(strWhere,
                        "a sound reference (\"A11\", {\"ref\": \"A11\"} or null) is expected");
    try
    {
        return ParseSoundReference(pRef->get<std::string>());
    }
    catch (const CliError& error)
    {
        throw CliError{kStatusOutOfRange, {}, strWhere + ": " + error.strReason};
    }
}

const TrackValues* TrackOf(const RecordValues& values, int nTrack)
{
    for (const TrackValues& track : values.tracks)
        if (track.nTrack == nTrack)
            return &track;
    return nullptr;
}

template <class TProgramRef>
int SetProgram(CArrangementRecord& record, int nTrack, const SoundRefValue& ref)
{
    TProgramRef program;
    program.m_nBank = ref.nBank;
    program.m_nNumber = ref.nNumber;
    return record.SetTrackProgram(nTrack, program);
}

template <class TPairCode>
int SetPair(CArrangementRecord& record, int nTrack, int nC, int nD)
{
    TPairCode pair;
    pair.m_cCValue = static_cast<signed char>(nC);
    pair.m_cDValue = static_cast<signed char>(nD);
    return record.SetTrackPairCode(nTrack, pair);
}

// One record of the document applied to the record object; what it must show afterwards goes
// into expectations. Fields that already hold the given value are not set, so values that no
// setter would write (a tempo of 285 as stored) survive a round trip.
void ApplyTracks(const PlainJson& tracks, CArrangementRecord& record, int nLayout,
                 const RecordValues& values, const std::string& strWhere,
                 std::vector<Expectation>& expectations)
{
    if (!tracks.is_array())
        throw Malformed(strWhere + "tracks", "a list of track objects is expected");
    std::set<int> seen;
    for (const PlainJson& track : tracks)
    {
        if (!track.is_object() || !track.contains("track"))
            throw Malformed(strWhere + "tracks",
                            "each track is an object with its \"track\" number");
        const int nTrack = WholeNumber(track.at("track"), strWhere + "tracks[].track");
        const std::string strTrack = "tracks[" + std::to_string(nTrack) + "]";
        const TrackValues* pCurrent = TrackOf(values, nTrack);
        if (pCurrent == nullptr)
            throw CliError{kStatusOutOfRange,
                           {},
                           strWhere + strTrack + ": the record has no track " +
                               std::to_string(nTrack)};
        if (!seen.insert(nTrack).second)
            throw Malformed(strWhere + strTrack, "the track is given twice");
        const auto Track = [nTrack](const RecordValues& after) -> const TrackValues* {
            return TrackOf(after, nTrack);
        };
        for (const auto& item : track.items())
        {
            const std::string strKey = item.key();
            const std::string strField = strTrack + "." + strKey;
            const PlainJson& value = item.value();
            if (strKey == "track" || strKey == "name")
                continue;
            if (strKey == "program")
            {
                const SoundRefValue ref = ReferenceOf(value, strWhere + strField);
                if (!ref.SameSound(pCurrent->program))
                    nLayout == tavrel::format::kRecordSize164
                        ? SetProgram<CProgramRef164>(record, nTrack, ref)
                        : SetProgram<CProgramRef131>(record, nTrack, ref);
                expectations.push_back(
                    {strField, ref.IsSet() ? ref.Text() : "null", [=](const RecordValues& after) {
                         const TrackValues* pAfter = Track(after);
                         return pAfter != nullptr && pAfter->program.SameSound(ref);
                     }});
                continue;
            }
            if (strKey == "pair")
            {
                if (!value.is_object() || !value.contains("c") || !value.contains("d") ||
                    value.size() != 2)
                    throw Malformed(strWhere + strField, "{\"c\": N, \"d\": N} is expected");
                const int nC = WholeNumber(value.at("c"), strWhere + strField + ".c");
                const int nD = WholeNumber(value.at("d"), strWhere + strField + ".d");
                if (nC != pCurrent->nPairC || nD != pCurrent->nPairD)
                    nLayout == tavrel::format::kRecordSize164
                        ? SetPair<CPairCode164>(record, nTrack, nC, nD)
                        : SetPair<CPairCode131>(record, nTrack, nC, nD);
                expectations.push_back(
                    {strField, "{c " + std::to_string(nC) + ", d " + std::to_string(nD) + "}",
                     [=](const RecordValues& after) {
                         const TrackValues* pAfter = Track(after);
                         return pAfter != nullptr && pAfter->nPairC == nC && pAfter->nPairD == nD;
                     }});
                continue;
            }
            int TrackValues::*pMember = nullptr;
            std::function<int(int)> set;
            if (strKey == "byte2")
                pMember = &TrackValues::nByte2,
                set = [&](int n) { return record.SetTrackByte2(nTrack, n); };
            else if (strKey == "byte3")
                pMember = &TrackValues::nByte3, set = [&](int n) {
                    CTrackByte3Value byte3;
                    byte3.m_nValue = n;
                    return record.SetTrackByte3(nTrack, byte3);
                };
            else if (strKey == "signed_byte")
                pMember = &TrackValues::nSignedByte,
                set = [&](int n) { return record.SetTrackSignedByte(nTrack, n); };
            else if (strKey == "flag")
                pMember = &TrackValues::nFlag,
                set = [&](int n) { return record.SetTrackFlag(nTrack, n); };
            else
                throw Malformed(strWhere + strField, "not a field of a track");
            const int nValue = WholeNumber(value, strWhere + strField);
            if (nValue != (*pCurrent).*pMember)
                set(nValue);
            expectations.push_back(
                {strField, std::to_string(nValue), [=](const RecordValues& after) {
                     const TrackValues* pAfter = Track(after);
                     return pAfter != nullptr && pAfter->*pMember == nValue;
                 }});
        }
    }
}

std::vector<unsigned char> ApplyRecord(const PlainJson& object, int nIndex,
                                       const std::vector<unsigned char>& before, int nLayout,
                                       int nNameWidth)
{
    const std::string strWhere = "record " + std::to_string(nIndex) + ": ";
    std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(nLayout);
    const std::span<unsigned char> bytes = RecordBytes(*pRecord);
    std::memcpy(bytes.data(), before.data(), bytes.size());
    const NameLookup noNames{false, nullptr};
    const RecordValues values = ReadRecordValues(*pRecord, nLayout, noNames);
    std::vector<Expectation> expectations;

    using IntField = int RecordValues::*;
    const std::vector<
        std::tuple<const char*, IntField, std::function<int(CArrangementRecord&, int)>>>
        intFields = {
            {"one_based_byte", &RecordValues::nOneBasedByte,
             [](CArrangementRecord& r, int n) { return r.SetOneBasedByte(n); }},
            {"raw_byte", &RecordValues::nRawByte,
             [](CArrangementRecord& r, int n) { return r.SetRawByte(n); }},
            {"tempo", &RecordValues::nTempo,
             [](CArrangementRecord& r, int n) { return r.SetTempo(n); }},
            {"kick", &RecordValues::nKick,
             [](CArrangementRecord& r, int n) { return r.SetKickDesignation(n); }},
            {"snare", &RecordValues::nSnare,
             [](CArrangementRecord& r, int n) { return r.SetSnareDesignation(n); }},
        };
    for (const auto& item : object.items())
    {
        const std::string strKey = item.key();
        const PlainJson& value = item.value();
        if (strKey == "file" || strKey == "index")
            continue;
        if (strKey == "name")
        {
            if (!value.is_string())
                throw Malformed(strWhere + "name", "a text is expected");
            const std::string strName = value.get<std::string>();
            if (strName != Latin1ToUtf8(values.strName))
            {
                CliError refusal{};
                try
                {
                    pRecord->SetName(NameForRecord(strName, nNameWidth, nLayout).c_str());
                }
                catch (const CliError& error)
                {
                    throw CliError{error.nStatus, {}, strWhere + error.strReason};
                }
            }
            continue;
        }
        if (strKey == "head")
        {
            const SoundRefValue ref = ReferenceOf(value, strWhere + "head");
            if (!ref.SameSound(values.head))
            {
                CSoundRef head;
                head.m_nBank = ref.nBank;
                head.m_nNumber = ref.nNumber;
                pRecord->SetHeadReference(head);
            }
            expectations.push_back(
                {"head", ref.IsSet() ? ref.Text() : "null",
                 [=](const RecordValues& after) { return after.head.SameSound(ref); }});
            continue;
        }
        if (strKey == "drum_maps")
        {
            if (!value.is_array() || value.size() != values.anDrumMaps.size())
                throw Malformed(strWhere + "drum_maps", "a list of four whole numbers is expected");
            std::array<int, tavrel::format::kVariationCount> anMaps{};
            for (std::size_t v = 0; v < anMaps.size(); ++v)
            {
                anMaps[v] = WholeNumber(value.at(v), strWhere + "drum_maps");
                if (anMaps[v] != values.anDrumMaps[v])
                    pRecord->SetDrumMap(static_cast<int>(v) + 1, anMaps[v]);
            }
            expectations.push_back({"drum_maps", value.dump(), [=](const RecordValues& after) {
                                        return after.anDrumMaps == anMaps;
                                    }});
            continue;
        }
        if (strKey == "tracks")
        {
            ApplyTracks(value, *pRecord, nLayout, values, strWhere, expectations);
            continue;
        }
        const auto pField =
            std::find_if(intFields.begin(), intFields.end(),
                         [&](const auto& field) { return strKey == std::get<0>(field); });
        if (pField == intFields.end())
            throw Malformed(strWhere + strKey, "not a field of a record");
        const int nValue = WholeNumber(value, strWhere + strKey);
        const IntField pMember = std::get<1>(*pField);
        if (nValue != values.*pMember)
            std::get<2> (*pField)(*pRecord, nValue);
        expectations.push_back({strKey, std::to_string(nValue), [=](const RecordValues& after) {
                                    return after.*pMember == nValue;
                                }});
    }

    // The record's setters refuse what the layout cannot hold, and some fields hold less than
    // the numbers that reach them: what the record shows now must be what was asked for.
    const RecordValues after = ReadRecordValues(*pRecord, nLayout, noNames);
    for (const Expectation& expectation : expectations)
        if (!expectation.holds(after))
            throw CliError{kStatusOutOfRange,
                           {},
                           strWhere + expectation.strField + ": " + expectation.strValue +
                               " cannot be stored in a layout " + std::to_string(nLayout) +
                               " record; nothing was written"};
    return {bytes.begin(), bytes.end()};
}

// The document, opened once and read from its start for every attempt of the edit, so that
// every attempt reads the same file.
class DocumentFile
{
public:
    explicit DocumentFile(std::string strPath) : m_strPath(std::move(strPath))
    {
        CheckRegularFile(m_strPath);
        m_nFile = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_nFile < 0)
            throw CliError{kStatusBadFile, m_strPath, SystemReason(errno)};
    }
    ~DocumentFile() { ::close(m_nFile); }
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    // Reads the records from the document's start. Throws CliError as ReadApplyDocument does.
    void Read(const std::function<void(DocumentRecord&)>& onRecord) const
    {
        if (::lseek(m_nFile, 0, SEEK_SET) < 0)
            throw CliError{kStatusBadFile, m_strPath, "cannot be read: " + SystemReason(errno)};
        const int nFile = m_nFile;
        ReadApplyDocument(
            [nFile](char* pBuffer, std::size_t nSize) {
                return static_cast<long>(::read(nFile, pBuffer, nSize));
            },
            m_strPath, onRecord);
    }

private:
    std::string m_strPath;
    int m_nFile = -1;
};

} // namespace

int RunApply(const std::string& strBank, const std::string& strDocument, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        const DocumentFile document(strDocument);
        EditOptions reported = options;
        reported.bReport = !options.bQuiet;
        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                // Each record is checked and turned into its change as soon as it is read: what
                // is kept is the changes, whose number the bank bounds.
                std::vector<RecordChange> changes;
                std::vector<bool> seen(static_cast<std::size_t>(bank.RecordCount()), false);
                document.Read([&](DocumentRecord& record) {
                    const int nIndex = record.nIndex;
                    const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                    if (seen[static_cast<std::size_t>(nIndex)])
                        throw CliError{kStatusUsage, strDocument,
                                       "record " + std::to_string(nIndex) + " is given twice"};
                    seen[static_cast<std::size_t>(nIndex)] = true;
                    std::vector<unsigned char> after =
                        ApplyRecord(record.object, nIndex, before, bank.Layout(), bank.NameWidth());
                    if (after == before)
                        return;
                    RecordChange change{nIndex, std::move(after), before};
                    change.bAbsolute = true;
                    changes.push_back(std::move(change));
                });
                return changes;
            },
            reported);
    }
    catch (const CliError& error)
    {
        CliError refusal = error;
        if (refusal.strPath.empty())
            refusal.strPath = strBank;
        outcome.Report(refusal);
    }
    return outcome.Status();
}

} // namespace tavrel::cli
