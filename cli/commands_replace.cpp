// SPDX-License-Identifier: GPL-3.0-or-later
// replace-sound: one sound for another in every record of many banks, through the bank writer,
// each bank all or nothing. A sound that a field of a layout cannot hold refuses that bank.

#include "cli/bank_access.h"
#include "cli/bank_changes.h"
#include "cli/commands.h"
#include "cli/subcommand.h"
#include "model/arrangement_record.h"
#include "model/sound_ref.h"
#include "words/record_values.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::cli
{

namespace
{

CSoundRef ModelRef(const SoundRefValue& sound)
{
    CSoundRef ref;
    ref.m_nBank = sound.nBank;
    ref.m_nNumber = sound.nNumber;
    return ref;
}

// The replacement of one sound in one bank's records.
class SoundReplacement
{
public:
    SoundReplacement(const SoundRefValue& from, const SoundRefValue& to, SoundFields eFields,
                     int nLayout)
        : m_from(from), m_to(to), m_eFields(eFields), m_nLayout(nLayout),
          m_pRecord(MakeRecord(nLayout))
    {
    }

    // Whether the record of bytes plays the sound to replace in a field replaced.
    bool Plays(std::span<const unsigned char> bytes)
    {
        const RecordValues values = ValuesOf(bytes);
        if (m_eFields != SoundFields::kTracks && values.head.SameSound(m_from))
            return true;
        if (m_eFields == SoundFields::kHead)
            return false;
        for (const TrackValues& track : values.tracks)
            if (track.program.SameSound(m_from))
                return true;
        return false;
    }

    // The record of bytes (record nIndex) with the sound replaced. Throws CliError (status 4)
    // when a field cannot hold the new sound: the model would store another sound or none.
    std::vector<unsigned char> Replaced(int nIndex, const std::vector<unsigned char>& bytes)
    {
        const RecordValues before = ValuesOf(bytes);
        const CSoundRef to = ModelRef(m_to);
        if (m_eFields != SoundFields::kTracks && before.head.SameSound(m_from))
            m_pRecord->SetHeadReference(to);
        if (m_eFields != SoundFields::kHead)
            for (const TrackValues& track : before.tracks)
                if (track.program.SameSound(m_from))
                    m_pRecord->SetTrackProgram(track.nTrack, to);
        const std::span<unsigned char> stored = RecordBytes(*m_pRecord);
        std::vector<unsigned char> after(stored.begin(), stored.end());
        Check(nIndex, before, ValuesOf(after));
        return after;
    }

private:
    // Loads bytes into the record object and reads its values, without sound names.
    RecordValues ValuesOf(std::span<const unsigned char> bytes)
    {
        const std::span<unsigned char> target = RecordBytes(*m_pRecord);
        if (target.size() != bytes.size())
            throw CliError{
                kStatusBadFile, {}, "the record's size does not match the bank's layout"};
        std::memcpy(target.data(), bytes.data(), bytes.size());
        return ReadRecordValues(*m_pRecord, m_nLayout, NameLookup{false, nullptr});
    }

    // Every field that played the old sound plays the new one now.
    void Check(int nIndex, const RecordValues& before, const RecordValues& after) const
    {
        const std::string strWhere = "record " + std::to_string(nIndex) + ": ";
        if (m_eFields != SoundFields::kTracks && before.head.SameSound(m_from) &&
            !after.head.SameSound(m_to))
            throw Refusal(strWhere + "a layout " + std::to_string(m_nLayout) +
                          " head reference cannot be " + m_to.Text());
        if (m_eFields == SoundFields::kHead)
            return;
        for (std::size_t t = 0; t < before.tracks.size() && t < after.tracks.size(); ++t)
            if (before.tracks[t].program.SameSound(m_from) &&
                !after.tracks[t].program.SameSound(m_to))
                throw Refusal(strWhere + "a layout " + std::to_string(m_nLayout) +
                              " track program cannot be " + m_to.Text() + " (track " +
                              std::to_string(before.tracks[t].nTrack) + ", " +
                              before.tracks[t].strName + ")");
    }

    static CliError Refusal(const std::string& strReason)
    {
        return CliError{kStatusOutOfRange, {}, strReason + "; nothing was written"};
    }

    SoundRefValue m_from;
    SoundRefValue m_to;
    SoundFields m_eFields;
    int m_nLayout;
    std::unique_ptr<CArrangementRecord> m_pRecord;
};

// The changes of one bank: the records that play the sound, found in one pass over the bank,
// each read again as it is now for the write.
std::vector<RecordChange> ReplaceInBank(Bank& bank, const SoundRefValue& from,
                                        const SoundRefValue& to, SoundFields eFields,
                                        bool& bMatched)
{
    SoundReplacement replacement(from, to, eFields, bank.Layout());
    std::vector<int> indices;
    bank.Scan([&](int nIndex, std::span<const unsigned char> bytes) {
        if (replacement.Plays(bytes))
            indices.push_back(nIndex);
    });
    bMatched = !indices.empty();
    std::vector<RecordChange> changes;
    for (const int nIndex : indices)
    {
        const std::vector<unsigned char> before = bank.ReadForWrite(nIndex, "record");
        std::vector<unsigned char> after = replacement.Replaced(nIndex, before);
        // Relative: only a record that still plays the old sound is to be changed.
        if (after != before)
            changes.push_back({nIndex, std::move(after), before, false});
    }
    return changes;
}

std::string NoMatch(const SoundRefValue& from, SoundFields eFields)
{
    switch (eFields)
    {
    case SoundFields::kHead:
        return "no record's head reference is " + from.Text();
    case SoundFields::kTracks:
        return "no record's track plays " + from.Text();
    case SoundFields::kAll:
        break;
    }
    return "no record uses " + from.Text();
}

} // namespace

int RunReplaceSound(const std::string& strFrom, const std::string& strTo, SoundFields eFields,
                    const std::vector<std::string>& banks, const EditOptions& options)
{
    Outcome outcome;
    SoundRefValue from;
    SoundRefValue to;
    try
    {
        from = ParseSoundReference(strFrom);
        to = ParseSoundReference(strTo);
    }
    catch (const CliError& error)
    {
        outcome.Report(error);
        return outcome.Status();
    }
    ChangeBanks(
        banks,
        [&](Bank& bank, bool& bMatched) {
            return ReplaceInBank(bank, from, to, eFields, bMatched);
        },
        options, NoMatch(from, eFields), outcome);
    return outcome.Status();
}

Subcommand AddReplaceSoundCommand(CLI::App& app)
{
    struct Options
    {
        std::string strFrom;
        std::string strTo;
        std::string strField;
        std::vector<std::string> banks;
        EditOptions edit;
    };
    const auto pOptions = std::make_shared<Options>();
    CLI::App* pReplace = app.add_subcommand(
        "replace-sound", "Let every head reference and track program that is the sound FROM be "
                         "the sound TO, in each bank all or nothing");
    pReplace
        ->add_option("FROM", pOptions->strFrom, "The sound to replace (A11 to G88, Dr1 to Dr58)")
        ->type_name("REF")
        ->required();
    pReplace->add_option("TO", pOptions->strTo, "The sound that takes its place")
        ->type_name("REF")
        ->required();
    pReplace->add_option("BANK", pOptions->banks, "Arrangement banks")
        ->type_name("FILE")
        ->required();
    pReplace
        ->add_option("--field", pOptions->strField,
                     "Only the head references (head) or only the tracks' programs (tracks)")
        ->type_name("head|tracks")
        ->check(CLI::IsMember({"head", "tracks"}));
    AddDryRun(*pReplace, pOptions->edit);
    return {pReplace, [pOptions] {
                const SoundFields eFields = pOptions->strField == "head"     ? SoundFields::kHead
                                            : pOptions->strField == "tracks" ? SoundFields::kTracks
                                                                             : SoundFields::kAll;
                return RunReplaceSound(pOptions->strFrom, pOptions->strTo, eFields, pOptions->banks,
                                       pOptions->edit);
            }};
}

} // namespace tavrel::cli
