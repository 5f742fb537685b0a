// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Compares a model record object with the oracle's record: every byte, and every getter of the
// record interface against the byte map.

#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/bank_oracle.h"

#include <cstring>
#include <string>

namespace tavrel::test::oracle
{

// The record object's bytes as stored.
inline unsigned char* BytesOf(CArrangementRecord& record)
{
    // The caller gets a pointer into the live object, not a copy. A record that is neither layout
    // fails the second cast, which throws std::bad_cast because it casts a reference.
    if (auto* p164 = dynamic_cast<CArrangementRecord164*>(&record))
        return p164->m_abRecord;
    return dynamic_cast<CArrangementRecord131&>(record).m_abRecord;
}

// The first difference between the record object and the oracle, or an empty text when there
// is none.
// A byte 3 conversion that gives a value computed from the byte and remembers the call.
class RecordingConversion : public CTrackByte3Conversion
{
public:
    int FromStoredByte(int nByte) override
    {
        m_nSeen = nByte;
        // No stored byte gives 0 here: byte 0 gives 1 and byte 5 gives 16. A converted value
        // therefore can't be mistaken for the 0 expected for a track that does not exist.
        return nByte * 3 + 1;
    }
    // Stays -1, which no stored byte equals, until the conversion is called.
    int m_nSeen = -1;
};

// The first difference in the track operations and the head reference, or an empty text.
inline std::string DescribeTrackMismatch(CArrangementRecord& record, const RecordOracle& expected)
{
    // Compared by address below, so a getter that swaps in another pointer is caught even if the
    // text is equal.
    static const char kPath[] = "definition file";
    const int nLayout = expected.Map().nLayout;
    {
        CSoundRef head(nullptr, kPath);
        // A code without a reference still has to give 1, with bank and number both -1.
        const BankNumber wanted = expected.GetHeadReference();
        if (record.GetHeadReference(head) != 1 || head.m_nBank != wanted.nBank ||
            head.m_nNumber != wanted.nNumber || head.m_pszDefFile != kPath)
            return "GetHeadReference gives bank " + std::to_string(head.m_nBank) + ", number " +
                   std::to_string(head.m_nNumber);
    }
    // Goes one past each end of the valid tracks 0 to 8, so that the refusals are checked too.
    for (int nTrack = -1; nTrack <= 9; ++nTrack)
    {
        const std::string strTrack = "track " + std::to_string(nTrack) + ": ";
        const char* pszName = record.GetTrackName(nTrack);
        const char* pszWanted = expected.GetTrackName(nTrack);
        if ((pszName == nullptr) != (pszWanted == nullptr) ||
            (pszName != nullptr && std::strcmp(pszName, pszWanted) != 0))
            return strTrack + "GetTrackName gives " + (pszName ? pszName : "none");
        // Existence is taken from the oracle. In layout 131 the KBD2 mode byte decides it: with
        // mode 1 track 7 exists and track 8 does not, with any other mode the reverse.
        const bool bExists = pszWanted != nullptr;

        CSoundRef program(nullptr, kPath);
        // The oracle never gives 77 as a bank or a number, so finding it afterwards shows that the
        // getter left the reference alone, as it must for a missing track.
        program.m_nBank = 77;
        program.m_nNumber = 77;
        const BankNumber wanted = expected.GetTrackProgram(nTrack);
        const int nResult = record.GetTrackProgram(nTrack, program);
        if (nResult != wanted.nResult || program.m_pszDefFile != kPath ||
            program.m_nBank != (bExists ? wanted.nBank : 77) ||
            program.m_nNumber != (bExists ? wanted.nNumber : 77))
            return strTrack + "GetTrackProgram gives " + std::to_string(nResult) + ", bank " +
                   std::to_string(program.m_nBank) + ", number " +
                   std::to_string(program.m_nNumber);

        int nValue = -7;
        if (record.GetTrackByte2(nTrack, nValue) != (bExists ? 1 : 0) ||
            nValue != (bExists ? expected.TrackByte(nTrack, 2) : -7))
            return strTrack + "GetTrackByte2 gives " + std::to_string(nValue);

        // A new object for each track, so that m_nSeen can't carry over from the track before. For
        // a missing track the conversion must not be called at all.
        RecordingConversion conversion;
        const int nByte3 = record.GetTrackByte3(nTrack, conversion);
        if (nByte3 != (bExists ? expected.TrackByte(nTrack, 3) * 3 + 1 : 0) ||
            conversion.m_nSeen != (bExists ? expected.TrackByte(nTrack, 3) : -1))
            return strTrack + "GetTrackByte3 gives " + std::to_string(nByte3);

        CPairCode pair;
        // A nibble is at most 15, so 42 and 43 can only be values left untouched; they differ so
        // that a swap shows. Stored byte 0x3A gives C 10 and D 3 in layout 164, but C 3 and D 10
        // in layout 131.
        pair.m_cCValue = 42;
        pair.m_cDValue = 43;
        const auto [nC, nD] = bExists ? PairOfCode(nLayout, expected.TrackByte(nTrack, 4))
                                      : std::pair<int, int>{42, 43};
        if (record.GetTrackPairCode(nTrack, pair) != (bExists ? 1 : 0) || pair.m_cCValue != nC ||
            pair.m_cDValue != nD)
            return strTrack + "GetTrackPairCode gives " + std::to_string(pair.m_cCValue) + ", " +
                   std::to_string(pair.m_cDValue);

        // The field runs from -128 to 127, so the -7 used for the other fields could be a real
        // value here.
        nValue = -777;
        if (record.GetTrackSignedByte(nTrack, nValue) != (bExists ? 1 : 0) ||
            nValue != (bExists ? expected.GetTrackSignedByte(nTrack) : -777))
            return strTrack + "GetTrackSignedByte gives " + std::to_string(nValue);

        nValue = -7;
        // Unlike the getters above, this one must set the value to 0 for a missing track, not
        // leave it as it was. The flag is bit 2: byte 6 gives 1, byte 3 gives 0.
        if (record.GetTrackFlag(nTrack, nValue) != (bExists ? 1 : 0) ||
            nValue != (bExists ? (expected.TrackByte(nTrack, 6) >> 2) & 1 : 0))
            return strTrack + "GetTrackFlag gives " + std::to_string(nValue);
    }
    return {};
}

inline std::string DescribeMismatch(CArrangementRecord& record, const RecordOracle& expected)
{
    const RecordMap& map = expected.Map();
    // Comes before the byte loop, which reads map.nSize bytes from the object, and also stops a
    // record of one layout being judged by the other's map.
    if (record.Size() != map.nSize)
        return "Size gives " + std::to_string(record.Size());
    const unsigned char* pBytes = BytesOf(record);
    for (int i = 0; i < map.nSize; ++i)
        if (pBytes[i] != expected.Byte(i))
            return "record byte " + std::to_string(i) + " is " + std::to_string(pBytes[i]) +
                   ", expected " + std::to_string(expected.Byte(i));

    char szName[kNameBufferSize];
    // The fill shows which bytes GetName wrote.
    std::memset(szName, 'x', sizeof szName);
    if (record.GetName(szName) != 1)
        return "GetName does not give 1";
    // The NUL at the full field width is tested first; without one, the string comparison could
    // run off the end of the buffer.
    if (szName[map.nNameWidth] != '\0' || expected.GetName() != szName)
        return "GetName gives \"" + std::string(szName, static_cast<std::size_t>(map.nNameWidth)) +
               "\"";
    for (int i = map.nNameWidth + 1; i < 20; ++i)
        if (szName[i] != 'x')
            return "GetName writes past the field width and its NUL";

    struct Getter
    {
        const char* pszName;
        int nResult;
        int nValue;
        int nExpected;
    };
    int nTempo = -7, nOne = -7, nRaw = -7, nKick = -7, nSnare = -7;
    // Braced initializers are evaluated left to right, so each getter has filled its variable
    // before the next column copies it.
    const Getter getters[] = {
        {"GetTempo", record.GetTempo(nTempo), nTempo, expected.GetTempo()},
        {"GetOneBasedByte", record.GetOneBasedByte(nOne), nOne, expected.GetOneBasedByte()},
        {"GetRawByte", record.GetRawByte(nRaw), nRaw, expected.GetRawByte()},
        {"GetKickDesignation", record.GetKickDesignation(nKick), nKick, expected.GetKick()},
        {"GetSnareDesignation", record.GetSnareDesignation(nSnare), nSnare, expected.GetSnare()},
    };
    for (const Getter& getter : getters)
        if (getter.nResult != 1 || getter.nValue != getter.nExpected)
            return std::string(getter.pszName) + " gives " + std::to_string(getter.nResult) + ", " +
                   std::to_string(getter.nValue) + "; expected " + std::to_string(getter.nExpected);
    // Variations 0 and 5 lie just outside 1 to 4; for them the getter must give 0 and leave nMap
    // at -7.
    for (int nVariation = 0; nVariation <= 5; ++nVariation)
    {
        int nMap = -7;
        const int nExpected = expected.GetDrumMap(nVariation);
        const int nResult = record.GetDrumMap(nVariation, nMap);
        if (nResult != (nExpected < 0 ? 0 : 1) || nMap != (nExpected < 0 ? -7 : nExpected))
            return "GetDrumMap(" + std::to_string(nVariation) + ") gives " +
                   std::to_string(nResult) + ", " + std::to_string(nMap);
    }
    // Layout 164 has no mode byte and its map holds -1 for the offset, so this read is only valid
    // for layout 131.
    if (auto* p131 = dynamic_cast<CArrangementRecord131*>(&record))
    {
        int nMode = -7;
        if (p131->GetKbd2Mode(nMode) != 1 || nMode != expected.Byte(map.nKbd2ModeAt))
            return "GetKbd2Mode gives " + std::to_string(nMode);
    }
    return DescribeTrackMismatch(record, expected);
}

} // namespace tavrel::test::oracle
