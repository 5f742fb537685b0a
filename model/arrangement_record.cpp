#include "model/arrangement_record.h"

#include "model/byte_fields.h"

#include <cstring>

// Record byte map, layout 164 (164 bytes).
struct RecordLayout164
{
    static constexpr int kSize = 164;
    static constexpr int kNameAt = 0;
    static constexpr int kNameWidth = 16;
    static constexpr int kHeadCodeAt = 17;
    static constexpr int kOneBasedByteAt = 19;
    static constexpr int kRawByteAt = 20;
    static constexpr int kTempoAt = 21;
    static constexpr int kDrumMapsAt = 29;
    static constexpr int kKickAt = 33;
    static constexpr int kSnareAt = 34;
    static constexpr int kTrackBlocksAt = 39;
};

// Record byte map, layout 131 (131 bytes).
struct RecordLayout131
{
    static constexpr int kSize = 131;
    static constexpr int kNameAt = 0;
    static constexpr int kNameWidth = 10;
    static constexpr int kHeadCodeAt = 10;
    static constexpr int kOneBasedByteAt = 12;
    static constexpr int kRawByteAt = 13;
    static constexpr int kTempoAt = 14;
    static constexpr int kKbd2ModeAt = 15;
    static constexpr int kDrumMapsAt = 22;
    static constexpr int kKickAt = 26;
    static constexpr int kSnareAt = 27;
    static constexpr int kTrackBlocksAt = 34;
};

namespace
{

// Value ranges at the interface; stored values are these minus the first.
constexpr int kFirstVariation = 1;
constexpr int kLastVariation = 4;
constexpr int kFirstDrumMap = 1;
constexpr int kLastDrumMap = 8;
constexpr int kFirstDesignation = 1;
constexpr int kLastDesignation = 4;
constexpr int kFirstTempo = 30;
constexpr int kLastTempo = 240;

int InRange(int nValue, int nFirst, int nLast)
{
    return nValue >= nFirst && nValue <= nLast ? 1 : 0;
}

} // namespace

CArrangementRecord::~CArrangementRecord() = default;

int CArrangementRecord::Size() { return 0; }
int CArrangementRecord::Read(std::FILE*) { return 0; }
int CArrangementRecord::Write(std::FILE*) { return 0; }
int CArrangementRecord::GetName(char*) { return 0; }
int CArrangementRecord::SetName(const char*) { return 0; }
int CArrangementRecord::GetHeadReference(CSoundRef&) { return 0; }
int CArrangementRecord::SetHeadReference(const CSoundRef&) { return 0; }
const char* CArrangementRecord::GetTrackName(int) { return nullptr; }
int CArrangementRecord::GetTrackProgram(int, CSoundRef&) { return 0; }
int CArrangementRecord::SetTrackProgram(int, const CSoundRef&) { return 0; }
int CArrangementRecord::GetTrackByte2(int, int&) { return 0; }
int CArrangementRecord::SetTrackByte2(int, int) { return 0; }
int CArrangementRecord::GetTrackByte3(int, CTrackByte3Conversion&) { return 0; }
int CArrangementRecord::SetTrackByte3(int, CTrackByte3Value) { return 0; }
int CArrangementRecord::GetTrackPairCode(int, CPairCode&) { return 0; }
int CArrangementRecord::SetTrackPairCode(int, const CPairCode&) { return 0; }
int CArrangementRecord::GetTrackSignedByte(int, int&) { return 0; }
int CArrangementRecord::SetTrackSignedByte(int, int) { return 0; }
int CArrangementRecord::GetTrackFlag(int, int&) { return 0; }
int CArrangementRecord::SetTrackFlag(int, int) { return 0; }
int CArrangementRecord::GetOneBasedByte(int&) { return 0; }
int CArrangementRecord::SetOneBasedByte(int) { return 0; }
int CArrangementRecord::GetRawByte(int&) { return 0; }
int CArrangementRecord::SetRawByte(int) { return 0; }
int CArrangementRecord::GetDrumMap(int, int&) { return 0; }
int CArrangementRecord::SetDrumMap(int, int) { return 0; }
int CArrangementRecord::GetKickDesignation(int&) { return 0; }
int CArrangementRecord::SetKickDesignation(int) { return 0; }
int CArrangementRecord::GetSnareDesignation(int&) { return 0; }
int CArrangementRecord::SetSnareDesignation(int) { return 0; }
int CArrangementRecord::GetTempo(int&) { return 0; }
int CArrangementRecord::SetTempo(int) { return 0; }

using tavrel::bytes::ReadU8;
using tavrel::bytes::WriteU8;

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Size()
{
    static_assert(TLayout::kSize == TSize);
    return TSize;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Read(std::FILE* pFile)
{
    if (pFile == nullptr)
        return 0;
    return std::fread(m_abRecord, TSize, 1, pFile) == 1 ? 1 : 0;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::Write(std::FILE* pFile)
{
    if (pFile == nullptr)
        return 0;
    return std::fwrite(m_abRecord, TSize, 1, pFile) == 1 ? 1 : 0;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetName(char* pszName)
{
    if (pszName == nullptr)
        return 0;
    // A full-width name has no terminator in the field.
    std::strncpy(pszName, reinterpret_cast<const char*>(m_abRecord + TLayout::kNameAt),
                 TLayout::kNameWidth);
    pszName[TLayout::kNameWidth] = '\0';
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetName(const char* pszName)
{
    if (pszName == nullptr)
        return 0;
    std::strncpy(reinterpret_cast<char*>(m_abRecord + TLayout::kNameAt), pszName,
                 TLayout::kNameWidth);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetOneBasedByte(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kOneBasedByteAt)) + 1;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetOneBasedByte(int nValue)
{
    // Subtracting in unsigned arithmetic keeps the lowest int from overflowing; only the low
    // 8 bits are stored.
    WriteU8(m_abRecord, TLayout::kOneBasedByteAt,
            static_cast<int>((static_cast<unsigned>(nValue) - 1u) & 0xFFu));
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetRawByte(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kRawByteAt));
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetRawByte(int nValue)
{
    WriteU8(m_abRecord, TLayout::kRawByteAt, nValue);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetDrumMap(int nVariation, int& nMap)
{
    if (!InRange(nVariation, kFirstVariation, kLastVariation))
        return 0;
    const int nAt = TLayout::kDrumMapsAt + nVariation - kFirstVariation;
    nMap = static_cast<int>(ReadU8(m_abRecord, nAt)) + kFirstDrumMap;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetDrumMap(int nVariation, int nMap)
{
    if (!InRange(nVariation, kFirstVariation, kLastVariation) ||
        !InRange(nMap, kFirstDrumMap, kLastDrumMap))
        return 0;
    WriteU8(m_abRecord, TLayout::kDrumMapsAt + nVariation - kFirstVariation, nMap - kFirstDrumMap);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetKickDesignation(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kKickAt)) + kFirstDesignation;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetKickDesignation(int nValue)
{
    if (!InRange(nValue, kFirstDesignation, kLastDesignation))
        return 0;
    WriteU8(m_abRecord, TLayout::kKickAt, nValue - kFirstDesignation);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetSnareDesignation(int& nValue)
{
    nValue = static_cast<int>(ReadU8(m_abRecord, TLayout::kSnareAt)) + kFirstDesignation;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetSnareDesignation(int nValue)
{
    if (!InRange(nValue, kFirstDesignation, kLastDesignation))
        return 0;
    WriteU8(m_abRecord, TLayout::kSnareAt, nValue - kFirstDesignation);
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::GetTempo(int& nTempo)
{
    nTempo = static_cast<int>(ReadU8(m_abRecord, TLayout::kTempoAt)) + kFirstTempo;
    return 1;
}

template <class TLayout, int TSize>
int CLayoutRecord<TLayout, TSize>::SetTempo(int nTempo)
{
    if (!InRange(nTempo, kFirstTempo, kLastTempo))
        return 0;
    WriteU8(m_abRecord, TLayout::kTempoAt, nTempo - kFirstTempo);
    return 1;
}

template class CLayoutRecord<RecordLayout164, 164>;
template class CLayoutRecord<RecordLayout131, 131>;

int CArrangementRecord131::GetKbd2Mode(int& nMode)
{
    nMode = static_cast<int>(ReadU8(m_abRecord, RecordLayout131::kKbd2ModeAt));
    return 1;
}
