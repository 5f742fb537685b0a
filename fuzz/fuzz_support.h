// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the fuzz targets: a failed check that libFuzzer reports as a finding, a
// reader that turns the fuzzer's bytes into operations and edge values, and a scratch file.

#include "tests/support/bank_builder.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrel::fuzz
{

// Aborts with the failed property's description; the fuzzer keeps the input as a finding.
inline void Check(bool bHolds, const char* pszWhat)
{
    if (bHolds)
        return;
    std::fprintf(stderr, "property failed: %s\n", pszWhat);
    std::abort();
}

// Consumes the fuzzer's bytes from the front. Once they run out every read gives 0.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    bool Empty() const { return m_nAt >= m_nSize; }
    std::size_t Remaining() const { return m_nSize - m_nAt; }

    unsigned TakeByte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0u; }

    // Half of the time one of the values where ranges begin and end, else any 32-bit value.
    int TakeInt()
    {
        static constexpr int kEdges[] = {INT_MIN, -257, -256, -129, -128, -2,    -1,    0,      1,
                                         2,       3,    4,    5,    7,    8,     9,     10,     11,
                                         15,      16,   29,   30,   31,   127,   128,   210,    240,
                                         241,     255,  256,  257,  285,  65535, 65536, INT_MAX};
        const unsigned uSelector = TakeByte();
        if (uSelector & 1u)
            return kEdges[(uSelector >> 1) % (sizeof kEdges / sizeof kEdges[0])];
        std::uint32_t uValue = 0;
        for (int i = 0; i < 4; ++i)
            uValue |= static_cast<std::uint32_t>(TakeByte()) << (8 * i);
        return static_cast<int>(uValue);
    }

    // A NUL-free text of up to nMaxLength bytes.
    std::string TakeText(std::size_t nMaxLength)
    {
        const std::size_t nLength = TakeByte() % (nMaxLength + 1);
        std::string strText;
        for (std::size_t i = 0; i < nLength && !Empty(); ++i)
        {
            const auto c = static_cast<char>(TakeByte());
            if (c != '\0')
                strText += c;
        }
        return strText;
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nAt = 0;
};

// The whole file, or an empty vector when it cannot be read. Plain stdio: quicker than the
// stream iterators of the test helpers, which matters at thousands of inputs a second.
inline tavrel::test::Bytes ReadWhole(const std::string& strPath)
{
    tavrel::test::Bytes bytes;
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return bytes;
    unsigned char abChunk[16384];
    std::size_t nRead = 0;
    while ((nRead = std::fread(abChunk, 1, sizeof abChunk, pFile)) > 0)
        bytes.insert(bytes.end(), abChunk, abChunk + nRead);
    std::fclose(pFile);
    return bytes;
}

// One file in a folder of its own for the life of the process.
class ScratchFile
{
public:
    explicit ScratchFile(const std::string& strName) : m_strPath(m_dir.Path(strName)) {}

    const std::string& Path() const { return m_strPath; }
    void Write(const tavrel::test::Bytes& bytes) const
    {
        std::FILE* pFile = std::fopen(m_strPath.c_str(), "wb");
        const bool bWritten =
            pFile != nullptr &&
            (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size());
        if (pFile == nullptr || std::fclose(pFile) != 0 || !bWritten)
        {
            std::perror(m_strPath.c_str());
            std::abort();
        }
    }

private:
    tavrel::test::TempDir m_dir;
    std::string m_strPath;
};

} // namespace tavrel::fuzz
