// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Little-endian field access inside a byte buffer held in memory. Callers pass offsets that
// lie inside their buffer; nothing here checks bounds.
namespace tavrel::bytes
{

inline unsigned ReadU8(const unsigned char* pBytes, int nOffset)
{
    return pBytes[nOffset];
}

inline unsigned ReadU16(const unsigned char* pBytes, int nOffset)
{
    return static_cast<unsigned>(pBytes[nOffset]) |
           (static_cast<unsigned>(pBytes[nOffset + 1]) << 8);
}

inline std::int16_t ReadS16(const unsigned char* pBytes, int nOffset)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadU16(pBytes, nOffset)));
}

inline std::int32_t ReadS32(const unsigned char* pBytes, int nOffset)
{
    const std::uint32_t uValue = static_cast<std::uint32_t>(pBytes[nOffset]) |
                                 (static_cast<std::uint32_t>(pBytes[nOffset + 1]) << 8) |
                                 (static_cast<std::uint32_t>(pBytes[nOffset + 2]) << 16) |
                                 (static_cast<std::uint32_t>(pBytes[nOffset + 3]) << 24);
    return static_cast<std::int32_t>(uValue);
}

// Stores the low 8 bits of nValue.
inline void WriteU8(unsigned char* pBytes, int nOffset, int nValue)
{
    pBytes[nOffset] = static_cast<unsigned char>(static_cast<unsigned>(nValue) & 0xFFu);
}

// Stores the low 16 bits of nValue, low byte first.
inline void WriteU16(unsigned char* pBytes, int nOffset, int nValue)
{
    const unsigned uValue = static_cast<unsigned>(nValue);
    pBytes[nOffset] = static_cast<unsigned char>(uValue & 0xFFu);
    pBytes[nOffset + 1] = static_cast<unsigned char>((uValue >> 8) & 0xFFu);
}

inline void WriteS32(unsigned char* pBytes, int nOffset, std::int32_t nValue)
{
    const auto uValue = static_cast<std::uint32_t>(nValue);
    for (int i = 0; i < 4; ++i)
        pBytes[nOffset + i] = static_cast<unsigned char>((uValue >> (8 * i)) & 0xFFu);
}

} // namespace tavrel::bytes
