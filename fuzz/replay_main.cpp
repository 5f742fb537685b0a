// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target's entry point once on each file named on the command line, or on each
// file in a named folder, without libFuzzer: the seed corpora replayed in the ordinary test runs.

#include "tests/support/bank_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize);

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error))
        {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path().string());
        }
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty())
    {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const std::string& strFile : files)
    {
        const tavrel::test::Bytes bytes = tavrel::test::ReadFile(strFile);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
