#pragma once

// Compares a model record object with the oracle's record: every byte, and every getter of the
// record interface against the byte map.

#include "model/arrangement_record.h"
#include "tests/support/bank_oracle.h"

#include <cstring>
#include <string>

namespace tavrel::test::oracle
{

// The record object's bytes as stored.
inline unsigned char* BytesOf(CArrangementRecord& record)
{
    if (auto* p164 = dynamic_cast<CArrangementRecord164*>(&record))
        return p164->m_abRecord;
    return dynamic_cast<CArrangementRecord131&>(record).m_abRecord;
}

// The first difference between the record object and the oracle, or an empty text when there
// is none.
inline std::string DescribeMismatch(CArrangementRecord& record, const RecordOracle& expected)
{
    const RecordMap& map = expected.Map();
    if (record.Size() != map.nSize)
        return "Size gives " + std::to_string(record.Size());
    const unsigned char* pBytes = BytesOf(record);
    for (int i = 0; i < map.nSize; ++i)
        if (pBytes[i] != expected.Byte(i))
            return "record byte " + std::to_string(i) + " is " + std::to_string(pBytes[i]) +
                   ", expected " + std::to_string(expected.Byte(i));

    char szName[20];
    std::memset(szName, 'x', sizeof szName);
    if (record.GetName(szName) != 1)
        return "GetName does not give 1";
    if (szName[map.nNameWidth] != '\0' || expected.GetName() != szName)
        return "GetName gives \"" + std::string(szName, static_cast<std::size_t>(map.nNameWidth)) + "\"";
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
    for (int nVariation = 0; nVariation <= 5; ++nVariation)
    {
        int nMap = -7;
        const int nExpected = expected.GetDrumMap(nVariation);
        const int nResult = record.GetDrumMap(nVariation, nMap);
        if (nResult != (nExpected < 0 ? 0 : 1) || nMap != (nExpected < 0 ? -7 : nExpected))
            return "GetDrumMap(" + std::to_string(nVariation) + ") gives " + std::to_string(nResult) +
                   ", " + std::to_string(nMap);
    }
    if (auto* p131 = dynamic_cast<CArrangementRecord131*>(&record))
    {
        int nMode = -7;
        if (p131->GetKbd2Mode(nMode) != 1 || nMode != expected.Byte(map.nKbd2ModeAt))
            return "GetKbd2Mode gives " + std::to_string(nMode);
    }
    return {};
}

} // namespace tavrel::test::oracle
