// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A generated collection of real-sized banks for the library's benchmarks: 64 arrangements of
// layout 164 each, random bytes with names from a list, a hundred banks a folder, as a
// collection sorted by style or gig would be.

#include "tests/support/bank_builder.h"

#include <filesystem>
#include <iterator>
#include <random>
#include <string>

namespace tavrel::bench
{

inline tavrel::test::Bytes RandomBank(std::mt19937& random)
{
    static const char* const kNames[] = {"Pop Ballad",   "Rock Shuffle", "Bossa Nova",
                                         "Slow Waltz",   "Swing Jazz",   "Funk Groove",
                                         "Country Pick", "Tango",        "Night Shuffle",
                                         "Reggae Beach", "Disco",        "Polka"};
    tavrel::test::BankBuilder bank(164);
    for (int n = 0; n < 64; ++n)
    {
        tavrel::test::Bytes record(164);
        for (unsigned char& c : record)
            c = static_cast<unsigned char>(random() & 0xFF);
        std::string strName = kNames[random() % std::size(kNames)];
        strName += " " + std::to_string(random() % 100);
        for (std::size_t i = 0; i < 16; ++i)
            record[i] = i < strName.size() ? static_cast<unsigned char>(strName[i]) : 0;
        bank.AddRecordBytes(record);
    }
    return bank.Build();
}

// nBanks banks under dir's folder "banks", the same ones for every run.
inline void WriteCollection(const tavrel::test::TempDir& dir, int nBanks)
{
    std::mt19937 random(26);
    for (int n = 0; n < nBanks; ++n)
    {
        const std::string strFolder = dir.Path("banks/" + std::to_string(n / 100));
        if (n % 100 == 0)
            std::filesystem::create_directories(strFolder);
        tavrel::test::WriteFile(strFolder + "/bank" + std::to_string(n) + ".arr",
                                RandomBank(random));
    }
}

} // namespace tavrel::bench
