// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record edits that the fuzz record target and the integrity checks apply: each runs one
// setter on a model record object and the same edit on the oracle's record, and the two results
// must agree. The callers choose the values (from fuzz input or a seeded generator).

#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_oracle.h"

#include <string>

namespace tavrel::test::oracle
{

enum class EditKind
{
    kName,
    kTempo,
    kDrumMap,
    kKick,
    kSnare,
    kOneBasedByte,
    kRawByte,
    kTrackProgram,
    kTrackByte2,
    kTrackByte3,
    kTrackPairCode,
    kTrackSignedByte,
    kTrackFlag,
    kHeadReference,
};

// One edit. nA is the value, the variation of a drum map, the bank of a reference or the C value
// of a pair code; nB the map, the number of a reference or the D value. nTrack is read by the
// track edits only, strName by kName only.
struct RecordEdit
{
    EditKind eKind = EditKind::kName;
    int nTrack = 0;
    int nA = 0;
    int nB = 0;
    std::string strName;
};

// The setter's name and what the model and the oracle gave.
struct EditOutcome
{
    const char* pszOperation;
    int nModel;
    int nOracle;
};

// The edit as a call, for a log: "SetTempo(30)", "SetTrackProgram(3, 2/7)".
inline std::string Describe(const RecordEdit& edit)
{
    const std::string strTrack = std::to_string(edit.nTrack) + ", ";
    const std::string strA = std::to_string(edit.nA);
    const std::string strRef = strA + "/" + std::to_string(edit.nB);
    switch (edit.eKind)
    {
    case EditKind::kName:
        return "SetName(\"" + edit.strName + "\")";
    case EditKind::kTempo:
        return "SetTempo(" + strA + ")";
    case EditKind::kDrumMap:
        return "SetDrumMap(" + strA + ", " + std::to_string(edit.nB) + ")";
    case EditKind::kKick:
        return "SetKickDesignation(" + strA + ")";
    case EditKind::kSnare:
        return "SetSnareDesignation(" + strA + ")";
    case EditKind::kOneBasedByte:
        return "SetOneBasedByte(" + strA + ")";
    case EditKind::kRawByte:
        return "SetRawByte(" + strA + ")";
    case EditKind::kTrackProgram:
        return "SetTrackProgram(" + strTrack + strRef + ")";
    case EditKind::kTrackByte2:
        return "SetTrackByte2(" + strTrack + strA + ")";
    case EditKind::kTrackByte3:
        return "SetTrackByte3(" + strTrack + strA + ")";
    case EditKind::kTrackPairCode:
        return "SetTrackPairCode(" + strTrack + strA + ", " + std::to_string(edit.nB) + ")";
    case EditKind::kTrackSignedByte:
        return "SetTrackSignedByte(" + strTrack + strA + ")";
    case EditKind::kTrackFlag:
        return "SetTrackFlag(" + strTrack + strA + ")";
    case EditKind::kHeadReference:
        return "SetHeadReference(" + strRef + ")";
    }
    return {};
}

// Applies the edit to record and to expected.
inline EditOutcome ApplyEdit(CArrangementRecord& record, RecordOracle& expected,
                             const RecordEdit& edit)
{
    const int nTrack = edit.nTrack;
    switch (edit.eKind)
    {
    case EditKind::kName:
    {
        const int nModel = record.SetName(edit.strName.c_str());
        return {"SetName", nModel, expected.SetName(edit.strName.c_str())};
    }
    case EditKind::kTempo:
    {
        const int nModel = record.SetTempo(edit.nA);
        return {"SetTempo", nModel, expected.SetTempo(edit.nA)};
    }
    case EditKind::kDrumMap:
    {
        const int nModel = record.SetDrumMap(edit.nA, edit.nB);
        return {"SetDrumMap", nModel, expected.SetDrumMap(edit.nA, edit.nB)};
    }
    case EditKind::kKick:
    {
        const int nModel = record.SetKickDesignation(edit.nA);
        return {"SetKickDesignation", nModel, expected.SetKick(edit.nA)};
    }
    case EditKind::kSnare:
    {
        const int nModel = record.SetSnareDesignation(edit.nA);
        return {"SetSnareDesignation", nModel, expected.SetSnare(edit.nA)};
    }
    case EditKind::kOneBasedByte:
    {
        const int nModel = record.SetOneBasedByte(edit.nA);
        return {"SetOneBasedByte", nModel, expected.SetOneBasedByte(edit.nA)};
    }
    case EditKind::kRawByte:
    {
        const int nModel = record.SetRawByte(edit.nA);
        return {"SetRawByte", nModel, expected.SetRawByte(edit.nA)};
    }
    case EditKind::kTrackProgram:
    {
        CSoundRef ref;
        ref.m_nBank = edit.nA;
        ref.m_nNumber = edit.nB;
        const int nModel = record.SetTrackProgram(nTrack, ref);
        return {"SetTrackProgram", nModel, expected.SetTrackProgram(nTrack, edit.nA, edit.nB)};
    }
    case EditKind::kTrackByte2:
    {
        const int nModel = record.SetTrackByte2(nTrack, edit.nA);
        return {"SetTrackByte2", nModel,
                expected.PutTrackByte(nTrack, 2, static_cast<unsigned>(edit.nA))};
    }
    case EditKind::kTrackByte3:
    {
        // Every value is stored as its default code, 0.
        const int nModel = record.SetTrackByte3(nTrack, CTrackByte3Value{edit.nA});
        return {"SetTrackByte3", nModel, expected.PutTrackByte(nTrack, 3, 0)};
    }
    case EditKind::kTrackPairCode:
    {
        CPairCode pair;
        pair.m_cCValue = static_cast<signed char>(edit.nA);
        pair.m_cDValue = static_cast<signed char>(edit.nB);
        const int nModel = record.SetTrackPairCode(nTrack, pair);
        return {"SetTrackPairCode", nModel,
                expected.SetTrackPairCode(nTrack, pair.m_cCValue, pair.m_cDValue)};
    }
    case EditKind::kTrackSignedByte:
    {
        const int nModel = record.SetTrackSignedByte(nTrack, edit.nA);
        return {"SetTrackSignedByte", nModel, expected.SetTrackSignedByte(nTrack, edit.nA)};
    }
    case EditKind::kTrackFlag:
    {
        const int nModel = record.SetTrackFlag(nTrack, edit.nA);
        return {"SetTrackFlag", nModel, expected.SetTrackFlag(nTrack, edit.nA)};
    }
    case EditKind::kHeadReference:
    {
        CSoundRef ref;
        ref.m_nBank = edit.nA;
        ref.m_nNumber = edit.nB;
        const int nModel = record.SetHeadReference(ref);
        return {"SetHeadReference", nModel, expected.SetHeadReference(edit.nA, edit.nB)};
    }
    }
    return {"unknown edit", 0, 1};
}

} // namespace tavrel::test::oracle
