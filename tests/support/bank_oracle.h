// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second, independent statement of what KORG files and arrangement banks hold and of what the
// model's operations must do to them, written from the file formats and not from the model's
// code. The integrity checks and the fuzz targets run the model and this oracle side by side and
// compare results and bytes after every step.

#include "tests/support/bank_builder.h"
#include "tests/support/bank_map.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace tavrel::test::oracle
{

// The registry's verdict on a file: accepted or not, the layout its model code names (164, 131
// or 0) and the slot it goes to (-1 when refused).
struct KorgVerdict
{
    int nAccepted = 0;
    int nLayout = 0;
    int nSlot = -1;
};

inline int LayoutOfModelCode(unsigned char cCode)
{
    if (cCode == 'I' || cCode == 'M')
        return 164;
    if (cCode == '9' || cCode == '<' || cCode == 'H')
        return 131;
    return 0;
}

inline KorgVerdict JudgeKorgFile(const Bytes& file)
{
    KorgVerdict verdict;
    if (file.size() < kKorgHeaderSize)
        return verdict;
    verdict.nLayout = LayoutOfModelCode(file[kModelCodeAt]);
    if (std::memcmp(file.data(), kKorgMagic, kMagicSize) != 0 || verdict.nLayout == 0)
        return verdict;
    switch (file[kFileTypeAt])
    {
    case 0:
        verdict.nSlot = 0;
        break;
    case 4:
        verdict.nSlot = 1;
        break;
    case 3:
        verdict.nSlot = 2;
        break;
    case 1:
        verdict.nSlot = file[kSubTypeAt] == 0 ? 3 : file[kSubTypeAt] == 1 ? 4 : -1;
        break;
    default:
        break;
    }
    verdict.nAccepted = verdict.nSlot >= 0 ? 1 : 0;
    return verdict;
}

inline std::int32_t LittleS32(const Bytes& bytes, std::size_t nAt)
{
    std::uint32_t uValue = 0;
    for (std::size_t i = 0; i < 4; ++i)
        uValue |= static_cast<std::uint32_t>(bytes[nAt + i]) << (8 * i);
    return static_cast<std::int32_t>(uValue);
}

// What a bank file object of nLayout reads from a file's bank header.
struct BankHeader
{
    int nOpened = 0;
    int nCount = 0;
    int nDataOffset = -1;
};

inline BankHeader JudgeBankHeader(const Bytes& file, int nLayout)
{
    BankHeader header;
    if (file.size() < kBankHeaderSize || std::memcmp(file.data(), kKorgMagic, kMagicSize) != 0 ||
        file[kFileTypeAt] != kBankFileType)
        return header;
    header.nOpened = 1;
    const BankHeaderMap& map = BankHeaderMapOf(nLayout);
    header.nDataOffset = LittleS32(file, static_cast<std::size_t>(map.nDataOffsetAt));
    if (map.nCountWidth == 1)
        header.nCount = file[static_cast<std::size_t>(map.nCountAt)];
    else
        header.nCount = LittleS32(file, static_cast<std::size_t>(map.nCountAt)) / map.nCountFactor;
    return header;
}

inline std::int64_t RecordAt(int nDataOffset, int nIndex, int nSize)
{
    return static_cast<std::int64_t>(nDataOffset) + static_cast<std::int64_t>(nIndex) * nSize;
}

// 1 when record nIndex of the bank can be read whole: the index is below the count, the data
// offset is not negative and the record ends within the file.
inline int RecordReadable(const Bytes& file, const BankHeader& header, const RecordMap& map,
                          int nIndex)
{
    if (nIndex < 0 || nIndex >= header.nCount || header.nDataOffset < 0)
        return 0;
    return RecordAt(header.nDataOffset, nIndex, map.nSize) + map.nSize <=
                   static_cast<std::int64_t>(file.size())
               ? 1
               : 0;
}

inline Bytes RecordBytes(const Bytes& file, const BankHeader& header, const RecordMap& map,
                         int nIndex)
{
    const auto nAt = static_cast<std::size_t>(RecordAt(header.nDataOffset, nIndex, map.nSize));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(nAt),
                 file.begin() + static_cast<std::ptrdiff_t>(nAt) + map.nSize);
}

// The name as GetName gives it: the field up to its first NUL.
inline std::string NameOf(const Bytes& record, const RecordMap& map)
{
    std::string strName;
    for (int i = 0; i < map.nNameWidth && record[static_cast<std::size_t>(i)] != 0; ++i)
        strName += static_cast<char>(record[static_cast<std::size_t>(i)]);
    return strName;
}

// What Find(prefix) gives and which record the bank's record object holds afterwards:
// nRecordIndex is the index last read (-1 when Find read nothing), and bRecordWhole says whether
// that read was whole (a short read leaves a record object of no defined contents).
struct FindOutcome
{
    int nResult = 0;
    int nRecordIndex = -1;
    bool bRecordWhole = true;
};

inline FindOutcome ExpectFind(const Bytes& file, const BankHeader& header, const RecordMap& map,
                              const std::string& strPrefix)
{
    FindOutcome outcome;
    if (header.nDataOffset < 0)
        return outcome;
    for (int i = 0; i < header.nCount; ++i)
    {
        outcome.nRecordIndex = i;
        if (!RecordReadable(file, header, map, i))
        {
            outcome.bRecordWhole = false;
            return outcome;
        }
        if (NameOf(RecordBytes(file, header, map, i), map).starts_with(strPrefix))
        {
            outcome.nResult = 1;
            return outcome;
        }
    }
    return outcome;
}

// Writes record bytes at nAt as a write to a file does: a write past the end fills the gap with
// zero bytes and lengthens the file.
inline void WriteAt(Bytes& file, std::int64_t nAt, const Bytes& record)
{
    const auto nStart = static_cast<std::size_t>(nAt);
    if (file.size() < nStart + record.size())
        file.resize(nStart + record.size(), 0);
    std::memcpy(file.data() + nStart, record.data(), record.size());
}

// The code spaces of the stored references, one function per table. A bank and number map to
// a code (-1: none); a code maps back to a bank and number, or fails.
struct BankNumber
{
    int nResult = 0; // 1 when the code has a reference
    int nBank = -1;
    int nNumber = -1;
};

// nNumber + 64 x nBanks in 32-bit arithmetic that wraps, as the codes are computed unbounded.
inline int WrappedCode(int nNumber, int nBanks)
{
    const std::int64_t nCode =
        static_cast<std::int64_t>(nNumber) + 64 * static_cast<std::int64_t>(nBanks);
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(nCode)));
}

inline int ProgramCode(int nLayout, int nBank, int nNumber)
{
    if (nBank <= 1)
        return WrappedCode(nNumber, nBank);
    if (nBank == 2 || nBank == 3)
        return WrappedCode(nNumber, nBank + 2);
    if (nLayout == 164 && nBank == 4)
        return WrappedCode(nNumber, 8);
    if (nLayout == 164 && (nBank == 5 || nBank == 6))
        return WrappedCode(nNumber, nBank + 7);
    if (nBank == 128)
        return WrappedCode(nNumber, nLayout == 164 ? 16 : 8);
    return -1;
}

inline BankNumber FromRange(int nCode, int nFirst, int nFirstBank)
{
    return {1, nFirstBank + (nCode - nFirst) / 64, (nCode - nFirst) % 64};
}

inline BankNumber ProgramOfCode(int nLayout, int nCode)
{
    if (nCode >= 0 && nCode <= 127)
        return FromRange(nCode, 0, 0);
    if (nCode >= 256 && nCode <= 383)
        return FromRange(nCode, 256, 2);
    if (nLayout == 164)
    {
        if (nCode >= 512 && nCode <= 575)
            return {1, 4, nCode - 512};
        if (nCode >= 768 && nCode <= 895)
            return FromRange(nCode, 768, 5);
        if (nCode >= 1024 && nCode <= 1063)
            return {1, 128, nCode - 1024};
        return {};
    }
    if (nCode >= 512 && nCode <= 519)
        return {1, 128, nCode - 512};
    if (nCode < 0)
        return {};
    return {1, nCode / 64 < 3 ? nCode / 64 : 3, nCode % 64};
}

inline int HeadCode(int nLayout, int nBank, int nNumber)
{
    if (nLayout == 164 && (nBank == 0 || nBank == 1))
        return WrappedCode(nNumber, nBank);
    if (nLayout == 131 && nBank == 0)
        return nNumber;
    if (nBank == 2 && nNumber >= 0 && nNumber < 48)
        return (nLayout == 164 ? 256 : 48) + nNumber;
    return -1;
}

inline BankNumber HeadOfCode(int nLayout, int nCode)
{
    if (nLayout == 164)
    {
        if (nCode >= 0 && nCode <= 127)
            return FromRange(nCode, 0, 0);
        if (nCode >= 256 && nCode <= 303)
            return {1, 2, nCode - 256};
        return {};
    }
    if (nCode >= 0 && nCode <= 47)
        return {1, 0, nCode};
    if (nCode >= 48 && nCode <= 95)
        return {1, 2, nCode - 48};
    return {};
}

// A pair code's byte, or -1 when a value lies outside 0 to 10. Layout 164 keeps the C value in
// the low nibble, layout 131 in the high one.
inline int PairCode(int nLayout, int nC, int nD)
{
    if (nC < 0 || nC > 10 || nD < 0 || nD > 10)
        return -1;
    return nLayout == 164 ? nD * 16 + nC : nC * 16 + nD;
}

// The C and D values of a stored pair byte.
inline std::pair<int, int> PairOfCode(int nLayout, int nCode)
{
    const int nLow = nCode & 15;
    const int nHigh = static_cast<signed char>(
        static_cast<unsigned char>((static_cast<unsigned>(nCode) >> 4) & 0xFFu));
    return nLayout == 164 ? std::pair<int, int>{nLow, nHigh} : std::pair<int, int>{nHigh, nLow};
}

// Track names of a layout; layout 131 has track 7 or track 8, by its KBD2 mode byte.
inline const char* TrackNameOf(int nLayout, int nTrack, int nKbd2Mode)
{
    static const char* const kNames164[] = {"DRUM", "PERC", "BASS", "ACC1", "ACC2",
                                            "ACC3", "KBD1", "SUB ", "LOW "};
    static const char* const kNames131[] = {"DRUM", "PERC", "BASS",       "ACC1",      "ACC2",
                                            "ACC3", "KBD1", "KBD2-LAYER", "KBD2-SPLIT"};
    if (nTrack < 0 || nTrack >= kTrackCount)
        return nullptr;
    if (nLayout == 164)
        return kNames164[nTrack];
    if (nTrack == 7 && nKbd2Mode != 1)
        return nullptr;
    if (nTrack == 8 && nKbd2Mode == 1)
        return nullptr;
    return kNames131[nTrack];
}

// One record's bytes and the operations of the record interface, stated over the byte map.
// Each operation gives the result the model must give and changes the bytes as the model must.
class RecordOracle
{
public:
    RecordOracle(const RecordMap& map, Bytes bytes) : m_map(map), m_bytes(std::move(bytes)) {}

    const Bytes& GetBytes() const { return m_bytes; }
    const RecordMap& Map() const { return m_map; }

    std::string GetName() const { return NameOf(m_bytes, m_map); }
    int SetName(const char* pszName)
    {
        const std::size_t nLength = std::strlen(pszName);
        for (std::size_t i = 0; i < static_cast<std::size_t>(m_map.nNameWidth); ++i)
            m_bytes[i] = i < nLength ? static_cast<unsigned char>(pszName[i]) : 0;
        return 1;
    }

    int GetOneBasedByte() const { return Byte(m_map.nOneBasedAt) + 1; }
    int SetOneBasedByte(int nValue)
    {
        Put(m_map.nOneBasedAt, static_cast<unsigned>(nValue) - 1u);
        return 1;
    }
    int GetRawByte() const { return Byte(m_map.nRawAt); }
    int SetRawByte(int nValue)
    {
        Put(m_map.nRawAt, static_cast<unsigned>(nValue));
        return 1;
    }
    int GetTempo() const { return Byte(m_map.nTempoAt) + 30; }
    int SetTempo(int nTempo)
    {
        if (nTempo < 30 || nTempo > 240)
            return 0;
        Put(m_map.nTempoAt, static_cast<unsigned>(nTempo - 30));
        return 1;
    }
    // Variation 1 to 4; -1 for any other, whose getter fails.
    int GetDrumMap(int nVariation) const
    {
        if (nVariation < 1 || nVariation > kVariationCount)
            return -1;
        return Byte(m_map.nDrumMapsAt + nVariation - 1) + 1;
    }
    int SetDrumMap(int nVariation, int nMap)
    {
        if (nVariation < 1 || nVariation > kVariationCount || nMap < 1 || nMap > kDrumMapCount)
            return 0;
        Put(m_map.nDrumMapsAt + nVariation - 1, static_cast<unsigned>(nMap - 1));
        return 1;
    }
    int GetKick() const { return Byte(m_map.nKickAt) + 1; }
    int SetKick(int nValue) { return SetDesignation(m_map.nKickAt, nValue); }
    int GetSnare() const { return Byte(m_map.nSnareAt) + 1; }
    int SetSnare(int nValue) { return SetDesignation(m_map.nSnareAt, nValue); }

    // Byte offset of field nOffsetInBlock of track nTrack's block, or -1 when the track does not
    // exist. Layout 131 has one of tracks 7 and 8, chosen by the KBD2 mode byte, in block 7.
    int TrackFieldAt(int nTrack, int nOffsetInBlock) const
    {
        if (nTrack < 0 || nTrack >= kTrackCount)
            return -1;
        int nBlock = nTrack;
        if (m_map.nLayout == 131 && nTrack >= 7)
        {
            const bool bLayer = Byte(m_map.nKbd2ModeAt) == 1;
            if ((nTrack == 7) != bLayer)
                return -1;
            nBlock = 7;
        }
        return m_map.nTrackBlocksAt + kTrackBlockSize * nBlock + nOffsetInBlock;
    }

    const char* GetTrackName(int nTrack) const
    {
        return TrackNameOf(m_map.nLayout, nTrack,
                           m_map.nKbd2ModeAt < 0 ? 0 : Byte(m_map.nKbd2ModeAt));
    }
    // Reads of a track field give -1 for a track that does not exist.
    int TrackByte(int nTrack, int nOffsetInBlock) const
    {
        const int nAt = TrackFieldAt(nTrack, nOffsetInBlock);
        return nAt < 0 ? -1 : Byte(nAt);
    }
    // Writes give 0, changing nothing, for a track that does not exist.
    int PutTrackByte(int nTrack, int nOffsetInBlock, unsigned uValue)
    {
        const int nAt = TrackFieldAt(nTrack, nOffsetInBlock);
        if (nAt < 0)
            return 0;
        Put(nAt, uValue);
        return 1;
    }
    int TrackWord(int nTrack) const
    {
        const int nAt = TrackFieldAt(nTrack, 0);
        return nAt < 0 ? -1 : Byte(nAt) | (Byte(nAt + 1) << 8);
    }
    int PutTrackWord(int nTrack, unsigned uValue)
    {
        const int nAt = TrackFieldAt(nTrack, 0);
        if (nAt < 0)
            return 0;
        Put(nAt, uValue);
        Put(nAt + 1, uValue >> 8);
        return 1;
    }

    BankNumber GetTrackProgram(int nTrack) const
    {
        const int nCode = TrackWord(nTrack);
        if (nCode < 0)
            return {};
        BankNumber program = ProgramOfCode(m_map.nLayout, nCode);
        program.nResult = 1; // a code without a reference still gives 1, unset
        return program;
    }
    int SetTrackProgram(int nTrack, int nBank, int nNumber)
    {
        return PutTrackWord(nTrack,
                            static_cast<unsigned>(ProgramCode(m_map.nLayout, nBank, nNumber)));
    }
    int SetTrackPairCode(int nTrack, int nC, int nD)
    {
        return PutTrackByte(nTrack, 4, static_cast<unsigned>(PairCode(m_map.nLayout, nC, nD)));
    }
    int GetTrackSignedByte(int nTrack) const
    {
        const int nByte = TrackByte(nTrack, 5);
        return nByte >= 128 ? nByte - 256 : nByte;
    }
    int SetTrackSignedByte(int nTrack, int nValue)
    {
        return PutTrackByte(nTrack, 5, static_cast<unsigned>(nValue < 0 ? nValue + 256 : nValue));
    }
    int SetTrackFlag(int nTrack, int nFlag)
    {
        const int nByte = TrackByte(nTrack, 6);
        if (nByte < 0)
            return 0;
        return PutTrackByte(nTrack, 6,
                            (static_cast<unsigned>(nByte) & ~4u) | (nFlag != 0 ? 4u : 0u));
    }
    BankNumber GetHeadReference() const
    {
        const int nCode = static_cast<std::int16_t>(static_cast<std::uint16_t>(
            Byte(m_map.nHeadCodeAt) | (Byte(m_map.nHeadCodeAt + 1) << 8)));
        BankNumber head = HeadOfCode(m_map.nLayout, nCode);
        head.nResult = 1;
        return head;
    }
    int SetHeadReference(int nBank, int nNumber)
    {
        const auto uCode = static_cast<unsigned>(HeadCode(m_map.nLayout, nBank, nNumber));
        Put(m_map.nHeadCodeAt, uCode);
        Put(m_map.nHeadCodeAt + 1, uCode >> 8);
        return 1;
    }

    int Byte(int nAt) const { return m_bytes[static_cast<std::size_t>(nAt)]; }
    void Put(int nAt, unsigned uValue)
    {
        m_bytes[static_cast<std::size_t>(nAt)] = static_cast<unsigned char>(uValue & 0xFFu);
    }

private:
    int SetDesignation(int nAt, int nValue)
    {
        if (nValue < 1 || nValue > 4)
            return 0;
        Put(nAt, static_cast<unsigned>(nValue - 1));
        return 1;
    }

    RecordMap m_map;
    Bytes m_bytes;
};

} // namespace tavrel::test::oracle
