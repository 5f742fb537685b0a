// SPDX-License-Identifier: GPL-3.0-or-later
// apply: records as export --json, --jsonl or show --json print them, written back into a bank.
// Every value of every record is checked against the bank's layout before anything is
// written, and the changes are written all or nothing.

#include "cli/apply_document.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/subcommand.h"
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "words/latin1.h"
#include "words/record_values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrel::cli
{

namespace
{

using PlainJson = nlohmann::json;

// A value that the record must show after the change, with its text for the refusal.
struct Expectation
{
    // The field's path inside its record, such as "tempo" or "tracks[2].pair". CheckExpectations
    // puts it behind the "record N: " text of the edit, so it carries no record number of its own.
    std::string strField;
    // The value asked for, as text for the refusal only. The comparison itself is made by holds,
    // on the numbers.
    std::string strValue;
    // Called after the function that built it has returned, so the lambda must own what it
    // compares with. Each one captures by value for that reason; a captured reference to a local
    // would dangle by then.
    std::function<bool(const RecordValues&)> holds;
};

// Builds a usage error without throwing it, so that callers write "throw Malformed(...)". The path
// is left empty on purpose: RunApply puts the bank's path into an error that comes without one.
CliError Malformed(const std::string& strWhere, const std::string& strWhat)
{
    return CliError{kStatusUsage, {}, strWhere + ": " + strWhat};
}

// A sound reference given as {"ref": TEXT or null, ...}, as TEXT, or null (no sound).
SoundRefValue ReferenceOf(const PlainJson& value, const std::string& strWhere)
{
    // Both accepted forms are reduced to one value: an object is replaced by its "ref" member, and
    // anything else is taken as the reference itself. Other keys of the object are not looked at,
    // so {"ref": "A11", "name": "x"} means the same as "A11".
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
        // The text had the right JSON type but does not parse as a sound. The error is thrown
        // again with the record and field in front, and with the out of range status whatever
        // status the parser chose.
        throw CliError{kStatusOutOfRange, {}, strWhere + ": " + error.strReason};
    }
}

// Finds a track by its own number, not by its position in the list. The pointer leads into values
// and lives only as long as they do; null means that the record has no such track.
const TrackValues* TrackOf(const RecordValues& values, int nTrack)
{
    for (const TrackValues& track : values.tracks)
        if (track.nTrack == nTrack)
            return &track;
    return nullptr;
}

// The two layouts have program reference types of their own with the same member names, so the
// caller picks the type from the layout. The setter's result is passed back but the caller drops
// it: a refused value is noticed by the expectation instead.
template <class TProgramRef>
int SetProgram(CArrangementRecord& record, int nTrack, const SoundRefValue& ref)
{
    TProgramRef program;
    program.m_nBank = ref.nBank;
    program.m_nNumber = ref.nNumber;
    return record.SetTrackProgram(nTrack, program);
}

// The same arrangement as SetProgram, for pairs. The casts narrow silently: 200 becomes -56 here.
// The expectation that ApplyTrackPair records keeps the full 200, so such a pair is accepted only
// if the record reads back as 200.
template <class TPairCode>
int SetPair(CArrangementRecord& record, int nTrack, int nC, int nD)
{
    TPairCode pair;
    pair.m_cCValue = static_cast<signed char>(nC);
    pair.m_cDValue = static_cast<signed char>(nD);
    return record.SetTrackPairCode(nTrack, pair);
}

// One record of the document being applied: the record object it changes, what the record
// held before, and what it must show afterwards (expectations). Fields that already hold the
// given value are not set, so values that no setter would write (a tempo of 285 as stored)
// survive a round trip.
struct RecordEdit
{
    // Changed in place by the Apply functions, and read again by CheckExpectations once every
    // field has been applied.
    CArrangementRecord& record;
    int nLayout;
    // The values as they were before the first setter ran. They are not refreshed while fields are
    // applied, so every "is it already so" test compares with the stored record and not with a
    // half edited one.
    const RecordValues& values;
    // "record N: ", the start of every message about the record.
    std::string strWhere;
    // Filled for a field even when its setter was skipped. A later setter that disturbed an
    // unchanged field named in the document would therefore be caught too.
    std::vector<Expectation> expectations;
};

void ApplyTrackProgram(RecordEdit& edit, int nTrack, const TrackValues& current,
                       const std::string& strField, const PlainJson& value)
{
    const SoundRefValue ref = ReferenceOf(value, edit.strWhere + strField);
    // The conditional expression serves as an if/else over the layout, and its value is unused. It
    // runs only when the sound differs, which leaves the stored bytes of an equal reference as
    // they are.
    if (!ref.SameSound(current.program))
        edit.nLayout == tavrel::format::kRecordSize164
            ? SetProgram<CProgramRef164>(edit.record, nTrack, ref)
            : SetProgram<CProgramRef131>(edit.record, nTrack, ref);
    edit.expectations.push_back(
        {strField, ref.IsSet() ? ref.Text() : "null", [=](const RecordValues& after) {
             const TrackValues* pAfter = TrackOf(after, nTrack);
             return pAfter != nullptr && pAfter->program.SameSound(ref);
         }});
}

void ApplyTrackPair(RecordEdit& edit, int nTrack, const TrackValues& current,
                    const std::string& strField, const PlainJson& value)
{
    const std::string strWhere = edit.strWhere + strField;
    // The size test refuses extra keys, so a misspelt or additional member is reported rather than
    // ignored. Both halves are required because the setter writes them together.
    if (!value.is_object() || !value.contains("c") || !value.contains("d") || value.size() != 2)
        throw Malformed(strWhere, "{\"c\": N, \"d\": N} is expected");
    const int nC = WholeNumber(value.at("c"), strWhere + ".c");
    const int nD = WholeNumber(value.at("d"), strWhere + ".d");
    if (nC != current.nPairC || nD != current.nPairD)
        edit.nLayout == tavrel::format::kRecordSize164
            ? SetPair<CPairCode164>(edit.record, nTrack, nC, nD)
            : SetPair<CPairCode131>(edit.record, nTrack, nC, nD);
    edit.expectations.push_back(
        {strField, "{c " + std::to_string(nC) + ", d " + std::to_string(nD) + "}",
         [=](const RecordValues& after) {
             const TrackValues* pAfter = TrackOf(after, nTrack);
             return pAfter != nullptr && pAfter->nPairC == nC && pAfter->nPairD == nD;
         }});
}

// byte2, byte3, signed_byte or flag of a track.
void ApplyTrackByte(RecordEdit& edit, int nTrack, const TrackValues& current,
                    const std::string& strKey, const std::string& strField, const PlainJson& value)
{
    CArrangementRecord& record = edit.record;
    // Ties the key to two things at once: the member to compare and read back, and the setter to
    // call. The branches join both assignments with a comma, so each is a single statement; a new
    // field needs both, or the null pointer or the empty function would be used below.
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
        pMember = &TrackValues::nFlag, set = [&](int n) { return record.SetTrackFlag(nTrack, n); };
    else
        throw Malformed(edit.strWhere + strField, "not a field of a track");
    // Reached only for a known key, since the last branch above throws. The setter lambdas hold
    // references to locals, which is sound because set is called here, before the function
    // returns; the expectation outlives the call and copies pMember and nValue.
    const int nValue = WholeNumber(value, edit.strWhere + strField);
    if (nValue != current.*pMember)
        set(nValue);
    edit.expectations.push_back({strField, std::to_string(nValue), [=](const RecordValues& after) {
                                     const TrackValues* pAfter = TrackOf(after, nTrack);
                                     return pAfter != nullptr && pAfter->*pMember == nValue;
                                 }});
}

// Applies each track object to the track whose number it gives. The list may be partial and in any
// order: tracks and fields that it leaves out keep what the record holds.
void ApplyTracks(RecordEdit& edit, const PlainJson& tracks)
{
    const std::string& strWhere = edit.strWhere;
    if (!tracks.is_array())
        throw Malformed(strWhere + "tracks", "a list of track objects is expected");
    // Track numbers already met. Without it, two objects for one track would be applied one over
    // the other, and the expectations of the first would then fail with a misleading message.
    std::set<int> seen;
    for (const PlainJson& track : tracks)
    {
        if (!track.is_object() || !track.contains("track"))
            throw Malformed(strWhere + "tracks",
                            "each track is an object with its \"track\" number");
        const int nTrack = WholeNumber(track.at("track"), strWhere + "tracks[].track");
        const std::string strTrack = "tracks[" + std::to_string(nTrack) + "]";
        const TrackValues* pCurrent = TrackOf(edit.values, nTrack);
        if (pCurrent == nullptr)
            throw CliError{kStatusOutOfRange,
                           {},
                           strWhere + strTrack + ": the record has no track " +
                               std::to_string(nTrack)};
        if (!seen.insert(nTrack).second)
            throw Malformed(strWhere + strTrack, "the track is given twice");
        for (const auto& item : track.items())
        {
            const std::string strKey = item.key();
            const std::string strField = strTrack + "." + strKey;
            // "track" has already been used to find the track, and "name" is neither written nor
            // compared. A document that carries a name for a track can thus be given back as it
            // is, but editing that name changes nothing.
            if (strKey == "track" || strKey == "name")
                continue;
            if (strKey == "program")
                ApplyTrackProgram(edit, nTrack, *pCurrent, strField, item.value());
            else if (strKey == "pair")
                ApplyTrackPair(edit, nTrack, *pCurrent, strField, item.value());
            else
                ApplyTrackByte(edit, nTrack, *pCurrent, strKey, strField, item.value());
        }
    }
}

// Sets the record's name from UTF-8 text. Unlike the other fields it records no expectation, so a
// name that does not fit has to be refused by NameForRecord, before the setter is reached.
void ApplyName(RecordEdit& edit, const PlainJson& value, int nNameWidth)
{
    if (!value.is_string())
        throw Malformed(edit.strWhere + "name", "a text is expected");
    const std::string strName = value.get<std::string>();
    // The stored Latin-1 name is converted to UTF-8 for the comparison, as the document is in
    // UTF-8. An equal name returns early and is never passed through NameForRecord, so its stored
    // bytes stay untouched.
    if (strName == Latin1ToUtf8(edit.values.strName))
        return;
    try
    {
        edit.record.SetName(NameForRecord(strName, nNameWidth, edit.nLayout).c_str());
    }
    catch (const CliError& error)
    {
        // Keeps the status of the original error and only adds the record in front of the reason.
        throw CliError{error.nStatus, {}, edit.strWhere + error.strReason};
    }
}

void ApplyHead(RecordEdit& edit, const PlainJson& value)
{
    const SoundRefValue ref = ReferenceOf(value, edit.strWhere + "head");
    // A null reference arrives here as an unset SoundRefValue and is compared and written like any
    // other, so null in the document clears a head that was set, as far as the record accepts it.
    if (!ref.SameSound(edit.values.head))
    {
        CSoundRef head;
        head.m_nBank = ref.nBank;
        head.m_nNumber = ref.nNumber;
        edit.record.SetHeadReference(head);
    }
    edit.expectations.push_back(
        {"head", ref.IsSet() ? ref.Text() : "null",
         [=](const RecordValues& after) { return after.head.SameSound(ref); }});
}

void ApplyDrumMaps(RecordEdit& edit, const PlainJson& value)
{
    const std::string strWhere = edit.strWhere + "drum_maps";
    // The list is complete or refused: a shorter one is not taken as "the first maps only". The
    // size check also keeps value.at(v) below within the list.
    if (!value.is_array() || value.size() != edit.values.anDrumMaps.size())
        throw Malformed(strWhere, "a list of four whole numbers is expected");
    std::array<int, tavrel::format::kVariationCount> anMaps{};
    for (std::size_t v = 0; v < anMaps.size(); ++v)
    {
        anMaps[v] = WholeNumber(value.at(v), strWhere);
        // The setter counts the maps from 1 while the arrays count from 0, so element 0 goes to
        // map 1 and element 3 to map 4. Only the maps that differ are set.
        if (anMaps[v] != edit.values.anDrumMaps[v])
            edit.record.SetDrumMap(static_cast<int>(v) + 1, anMaps[v]);
    }
    edit.expectations.push_back({"drum_maps", value.dump(), [=](const RecordValues& after) {
                                     return after.anDrumMaps == anMaps;
                                 }});
}

// The fields of a record that are one whole number each, with their setters.
struct NumberField
{
    // The key as the document spells it. ApplyNumber finds the row by it, and a key without a row
    // is refused as unknown.
    const char* pszKey;
    // Where RecordValues holds the field. It serves twice: for the value before the change, and
    // for the value read back by the expectation.
    int RecordValues::*pMember;
    // A plain function pointer, which the lambdas of the table convert to because they capture
    // nothing.
    int (*set)(CArrangementRecord&, int);
};
const NumberField kNumberFields[] = {
    {"one_based_byte", &RecordValues::nOneBasedByte,
     [](CArrangementRecord& r, int n) { return r.SetOneBasedByte(n); }},
    {"raw_byte", &RecordValues::nRawByte,
     [](CArrangementRecord& r, int n) { return r.SetRawByte(n); }},
    {"tempo", &RecordValues::nTempo, [](CArrangementRecord& r, int n) { return r.SetTempo(n); }},
    {"kick", &RecordValues::nKick,
     [](CArrangementRecord& r, int n) { return r.SetKickDesignation(n); }},
    {"snare", &RecordValues::nSnare,
     [](CArrangementRecord& r, int n) { return r.SetSnareDesignation(n); }},
};

// Takes every key that ApplyRecord does not handle by name, so this is also where an unknown field
// of a record is refused. Adding a row to kNumberFields is enough to support another plain number.
void ApplyNumber(RecordEdit& edit, const std::string& strKey, const PlainJson& value)
{
    const auto pField =
        std::find_if(std::begin(kNumberFields), std::end(kNumberFields),
                     [&](const NumberField& field) { return strKey == field.pszKey; });
    if (pField == std::end(kNumberFields))
        throw Malformed(edit.strWhere + strKey, "not a field of a record");
    const int nValue = WholeNumber(value, edit.strWhere + strKey);
    // Copied into a local so that the expectation captures the member pointer itself and not the
    // iterator into the table.
    const auto pMember = pField->pMember;
    if (nValue != edit.values.*pMember)
        pField->set(edit.record, nValue);
    edit.expectations.push_back({strKey, std::to_string(nValue), [=](const RecordValues& after) {
                                     return after.*pMember == nValue;
                                 }});
}

// The record's setters refuse what the layout cannot hold, and some fields hold less than the
// numbers that reach them: what the record shows now must be what was asked for.
void CheckExpectations(const RecordEdit& edit)
{
    const NameLookup noNames{false, nullptr};
    // The values are read from the record again rather than taken from the setters' results. This
    // catches a refused value and also one that was stored shortened, as both read back different
    // from what was asked for.
    const RecordValues after = ReadRecordValues(edit.record, edit.nLayout, noNames);
    for (const Expectation& expectation : edit.expectations)
        if (!expectation.holds(after))
            throw CliError{kStatusOutOfRange,
                           {},
                           edit.strWhere + expectation.strField + ": " + expectation.strValue +
                               " cannot be stored in a layout " + std::to_string(edit.nLayout) +
                               " record; nothing was written"};
}

// The bytes of record nIndex (before) after the document's object for it is applied.
std::vector<unsigned char> ApplyRecord(const PlainJson& object, int nIndex,
                                       const std::vector<unsigned char>& before, int nLayout,
                                       int nNameWidth)
{
    std::unique_ptr<CArrangementRecord> pRecord = MakeRecord(nLayout);
    // A view of the record object's own bytes, not a copy. The old bytes are copied in through it,
    // the setters then change the same storage, and the result is taken from it at the end. The
    // record object must outlive it.
    const std::span<unsigned char> bytes = RecordBytes(*pRecord);
    // Copies as many bytes as the record object has, so before must hold at least that many.
    std::memcpy(bytes.data(), before.data(), bytes.size());
    const NameLookup noNames{false, nullptr};
    const RecordValues values = ReadRecordValues(*pRecord, nLayout, noNames);
    RecordEdit edit{*pRecord, nLayout, values, "record " + std::to_string(nIndex) + ": ", {}};
    for (const auto& item : object.items())
    {
        const std::string strKey = item.key();
        // These say where the record came from. The index has already been used by the caller as
        // nIndex, and the file name is not compared with the bank.
        if (strKey == "file" || strKey == "index")
            continue;
        if (strKey == "name")
            ApplyName(edit, item.value(), nNameWidth);
        else if (strKey == "head")
            ApplyHead(edit, item.value());
        else if (strKey == "drum_maps")
            ApplyDrumMaps(edit, item.value());
        else if (strKey == "tracks")
            ApplyTracks(edit, item.value());
        else
            ApplyNumber(edit, strKey, item.value());
    }
    // Runs after all the fields, so that a setter which changed a field set earlier is noticed.
    // The new bytes are handed back only when everything holds.
    CheckExpectations(edit);
    return {bytes.begin(), bytes.end()};
}

// The name messages give the document read from standard input ("-").
constexpr char kStandardInputName[] = "standard input";

// Standard input as a file that can be read from its start again: itself where it is a regular
// file (from where it stands now), else a copy of all it gives, in an unnamed file in $TMPDIR
// (or /tmp), so that memory does not grow with the document. Sets nStart to the offset the
// document starts at. Throws CliError (status 3) when it cannot be read or copied.
int SeekableStandardInput(off_t& nStart)
{
    struct stat info = {};
    if (::fstat(STDIN_FILENO, &info) != 0)
        throw CliError{kStatusBadFile, kStandardInputName,
                       "cannot be read: " + SystemReason(errno)};
    if (S_ISDIR(info.st_mode))
        throw CliError{kStatusBadFile, kStandardInputName, SystemReason(EISDIR)};
    if (S_ISREG(info.st_mode))
    {
        // The current offset is the document's start, so a shell that has already consumed part of
        // the file leaves only the rest to be read.
        nStart = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        // A duplicate, so that DocumentFile can close its descriptor without closing standard
        // input. Both share one file offset. If either call fails, the code falls through to the
        // copy instead of giving up.
        const int nFile = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (nStart >= 0 && nFile >= 0)
            return nFile;
        if (nFile >= 0)
            ::close(nFile);
    }
    const char* pszFolder = std::getenv("TMPDIR");
    const std::string strFolder = pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : "/tmp";
    // mkostemp writes the final name over the six X characters in place. The string must therefore
    // be writable, and afterwards it holds the name that is unlinked.
    std::string strCopy = strFolder + "/tavrel-cli-document-XXXXXX";
    const int nCopy = ::mkostemp(strCopy.data(), O_CLOEXEC);
    if (nCopy < 0)
        throw CliError{kStatusBadFile, kStandardInputName,
                       "cannot be copied into " + strFolder + ": " + SystemReason(errno)};
    // The copy needs no name: it goes when the descriptor closes, whatever ends the run.
    ::unlink(strCopy.c_str());
    std::vector<char> buffer(64 * 1024);
    for (;;)
    {
        const ssize_t nRead = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
        {
            // Saved first, because close may change errno before the message is built.
            const int nError = errno;
            ::close(nCopy);
            throw CliError{kStatusBadFile, kStandardInputName,
                           "cannot be read: " + SystemReason(nError)};
        }
        if (nRead == 0)
            break;
        // A write may take fewer bytes than it was given, so the rest is offered again until the
        // whole block is out. An interrupted call is repeated without moving nDone.
        for (ssize_t nDone = 0; nDone < nRead;)
        {
            const ssize_t nWritten =
                ::write(nCopy, buffer.data() + nDone, static_cast<std::size_t>(nRead - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten < 0)
            {
                const int nError = errno;
                ::close(nCopy);
                throw CliError{kStatusBadFile, kStandardInputName,
                               "cannot be copied into " + strFolder + ": " + SystemReason(nError)};
            }
            nDone += nWritten;
        }
    }
    // The descriptor now stands at the end of the copy. That does no harm, as DocumentFile::Read
    // seeks to nStart before it reads.
    nStart = 0;
    return nCopy;
}

// The document, opened once and read from its start for every attempt of the edit, so that
// every attempt reads the same file. "-" is standard input.
class DocumentFile
{
public:
    explicit DocumentFile(std::string strPath) : m_strPath(std::move(strPath))
    {
        // A file that is really named "-" can still be given as "./-". The name is replaced before
        // the call, so messages never show the dash.
        if (m_strPath == "-")
        {
            m_strPath = kStandardInputName;
            m_nFile = SeekableStandardInput(m_nStart);
            return;
        }
        CheckRegularFile(m_strPath);
        m_nFile = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_nFile < 0)
            throw CliError{kStatusBadFile, m_strPath, SystemReason(errno)};
    }
    // Runs only when the constructor finished, and then m_nFile is open. A constructor that throws
    // leaves no descriptor behind.
    ~DocumentFile() { ::close(m_nFile); }
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    // The document's name in messages: its path, or "standard input".
    const std::string& Name() const { return m_strPath; }

    // Reads the records from the document's start. Throws CliError as ReadApplyDocument does.
    void Read(const std::function<void(DocumentRecord&)>& onRecord) const
    {
        // Needed for each pass: the descriptor keeps its offset between calls, so a second attempt
        // would otherwise start where the first one stopped.
        if (::lseek(m_nFile, m_nStart, SEEK_SET) < 0)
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
    off_t m_nStart = 0;
};

} // namespace

// Opens the document once, then has ChangeRecords call the lambda for the changes to make. The
// lambda builds its list and its seen flags afresh on every call, so an attempt that is repeated
// carries nothing over from the one before.
int RunApply(const std::string& strBank, const std::string& strDocument, const EditOptions& options)
{
    Outcome outcome;
    try
    {
        const DocumentFile document(strDocument);
        EditOptions reported = options;
        ChangeRecords(
            strBank,
            [&](Bank& bank) {
                // Each record is checked and turned into its change as soon as it is read: what
                // is kept is the changes, whose number the bank bounds.
                std::vector<RecordChange> changes;
                std::vector<bool> seen(static_cast<std::size_t>(bank.RecordCount()), false);
                document.Read([&](DocumentRecord& record) {
                    const int nIndex = record.nIndex;
                    // Fetched before seen is indexed with the same number. These bytes are both
                    // the base of the edit and the "before" state stored with the change.
                    const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
                    if (seen[static_cast<std::size_t>(nIndex)])
                        throw CliError{kStatusUsage, document.Name(),
                                       "record " + std::to_string(nIndex) + " is given twice"};
                    seen[static_cast<std::size_t>(nIndex)] = true;
                    std::vector<unsigned char> after =
                        ApplyRecord(record.object, nIndex, before, bank.Layout(), bank.NameWidth());
                    // A record whose fields all hold the given values already yields no change, so
                    // applying an unedited export produces an empty list.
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
        // Errors about a record's fields carry no path and are reported under the bank's. Those
        // that already name a path, such as the document's for a record given twice, keep it.
        CliError refusal = error;
        if (refusal.strPath.empty())
            refusal.strPath = strBank;
        outcome.Report(refusal);
    }
    return outcome.Status();
}

Subcommand AddApplyCommand(CLI::App& app)
{
    struct Options
    {
        std::string strBank;
        std::string strDocument;
        EditOptions edit;
    };
    // The parser stores into these members when it parses, which is after this function has
    // returned. The shared pointer captured by the action below keeps them alive until then.
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pApply =
        app.add_subcommand("apply", "Write the records of a JSON document (as export --json, "
                                    "--jsonl or show --json print them, with every field or "
                                    "some) into BANK, all or nothing, and print what changed");
    pApply->add_option("BANK", pOptions->strBank, "Arrangement bank to write")
        ->type_name("FILE")
        ->required();
    pApply->add_option("DOCUMENT", pOptions->strDocument, "JSON document")
        ->type_name("FILE.json")
        ->required();
    AddDryRun(*pApply, pOptions->edit);
    return {pApply, [pOptions] {
                return RunApply(pOptions->strBank, pOptions->strDocument, pOptions->edit);
            }};
}

} // namespace tavrel::cli
