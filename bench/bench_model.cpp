// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the data model, each figure against a floor measured in the same run:
// - opening a bank and listing its 64 names, as the editor does when it opens a file, against
//   opening that file and reading it whole once;
// - Find and LoadByName of the last of 255 records against reading a 255-record file whole;
// - GetSoundName through a definition file of 2,000 entries, the match being the last entry,
//   against reading that file once line by line.

#include "bench/bench_table.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"
#include "model/sound_ref.h"
#include "tests/support/bank_builder.h"
#include "tests/support/model_objects.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using tavrel::test::BankBuilder;

constexpr int kListed = 64;
constexpr int kLargest = 255;

tavrel::test::TempDir& Folder()
{
    static tavrel::test::TempDir dir;
    return dir;
}

std::string LastName(int nRecords)
{
    // Short enough for the 10-character names of layout 131.
    return "Last " + std::to_string(nRecords);
}

// A bank of nRecords named records whose other bytes vary, as a real bank's do.
std::string BankFile(int nLayout, int nRecords)
{
    const std::string strName = std::to_string(nLayout) + "x" + std::to_string(nRecords) + ".arr";
    const std::string strPath = Folder().Path(strName);
    BankBuilder builder(nLayout);
    for (int r = 0; r < nRecords; ++r)
    {
        builder.AddRecord(r == nRecords - 1 ? LastName(nRecords) : "Style " + std::to_string(r));
        for (int b = builder.NameWidth(); b < builder.RecordSize(); ++b)
            builder.RecordByte(r, b, static_cast<unsigned char>((r * 31 + b * 7) % 251));
    }
    if (!tavrel::test::WriteFile(strPath, builder.Build()))
        std::perror(strPath.c_str());
    return strPath;
}

void ReadWhole(benchmark::State& state, const std::string& strPath)
{
    std::vector<unsigned char> buffer(1 << 16);
    for (auto _ : state)
    {
        std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
        if (pFile == nullptr)
        {
            state.SkipWithError("cannot open the bank");
            break;
        }
        const std::size_t nRead = std::fread(buffer.data(), 1, buffer.size(), pFile);
        std::fclose(pFile);
        benchmark::DoNotOptimize(nRead);
    }
}

// What the document does on open: the registry recognises the file, makes the bank file
// object, which opens the bank and reads each listed record's name.
void OpenAndList(benchmark::State& state, const std::string& strPath)
{
    CKorgFileSet registry;
    char szName[tavrel::format::kNameBufferSize];
    for (auto _ : state)
    {
        if (!registry.Open(strPath.c_str()))
        {
            state.SkipWithError("registry refused the bank");
            break;
        }
        std::unique_ptr<CArrangementFile> pBank(registry.CreateArrangementFile());
        if (!pBank || !pBank->Open(strPath.c_str()))
        {
            state.SkipWithError("bank did not open");
            break;
        }
        const int nCount = pBank->GetCount() < kListed ? pBank->GetCount() : kListed;
        for (int i = 0; i < nCount; ++i)
            if (pBank->Load(i) && pBank->GetRecord())
                pBank->GetRecord()->GetName(szName);
        benchmark::DoNotOptimize(szName);
    }
}

// Find or LoadByName of the last record on an open bank.
void FindLast(benchmark::State& state, int nLayout, const std::string& strPath, bool bLoad)
{
    std::unique_ptr<CArrangementFile> pBank = tavrel::test::MakeBankFile(nLayout);
    if (!pBank->Open(strPath.c_str()))
    {
        state.SkipWithError("bank did not open");
        return;
    }
    const std::string strPrefix = LastName(kLargest);
    for (auto _ : state)
    {
        const int nFound =
            bLoad ? pBank->LoadByName(strPrefix.c_str()) : pBank->Find(strPrefix.c_str());
        if (!nFound)
        {
            state.SkipWithError("the last record was not found");
            break;
        }
    }
}

constexpr int kDefEntries = 2000;

// A definition file of kDefEntries names; the last is that of program G88 of layout 164
// (code 895, key 3, 127), which no other entry has.
std::string DefFile()
{
    std::string strText =
        "; synthetic instrument definitions\n[MIDI]\nchannel = 1\n[BANK]\nA = 0\n[NAME]\n";
    for (int i = 0; i < kDefEntries - 1; ++i)
        strText += std::to_string(10 + i / 200) + ", " + std::to_string(i % 200) + " = Sound " +
                   std::to_string(i) + "\n";
    strText += "3, 127 = The Last Sound\n[KEYBOARD]\nsplit = 60\n";
    const std::string strPath = Folder().Path("instruments.def");
    if (!tavrel::test::WriteFile(strPath, tavrel::test::Bytes(strText.begin(), strText.end())))
        std::perror(strPath.c_str());
    return strPath;
}

void ReadLines(benchmark::State& state, const std::string& strPath)
{
    char szLine[256];
    for (auto _ : state)
    {
        std::FILE* pFile = std::fopen(strPath.c_str(), "r");
        if (pFile == nullptr)
        {
            state.SkipWithError("cannot open the definition file");
            break;
        }
        int nLines = 0;
        while (std::fgets(szLine, sizeof szLine, pFile) != nullptr)
            ++nLines;
        std::fclose(pFile);
        benchmark::DoNotOptimize(nLines);
    }
}

void SoundNameFromFile(benchmark::State& state, const std::string& strPath)
{
    CProgramRef164 ref;
    ref.Parse("G88");
    ref.m_pszDefFile = strPath.c_str();
    for (auto _ : state)
    {
        const char* pszName = ref.GetSoundName();
        if (std::strcmp(pszName, "The Last Sound") != 0)
        {
            state.SkipWithError("the name did not come from the file");
            break;
        }
    }
}

void Register()
{
    const std::string strDefFile = DefFile();
    benchmark::RegisterBenchmark("read_lines/def2000", ReadLines, strDefFile);
    benchmark::RegisterBenchmark("sound_name_last/def2000", SoundNameFromFile, strDefFile);
    for (int nLayout : {164, 131})
    {
        const std::string strL = std::to_string(nLayout);
        const std::string strListed = BankFile(nLayout, kListed);
        const std::string strLargest = BankFile(nLayout, kLargest);
        benchmark::RegisterBenchmark(("read_whole/" + strL + "x64").c_str(), ReadWhole, strListed);
        benchmark::RegisterBenchmark(("open_list/" + strL + "x64").c_str(), OpenAndList, strListed);
        benchmark::RegisterBenchmark(("read_whole/" + strL + "x255").c_str(), ReadWhole,
                                     strLargest);
        benchmark::RegisterBenchmark(("find_last/" + strL + "x255").c_str(), FindLast, nLayout,
                                     strLargest, false);
        benchmark::RegisterBenchmark(("load_by_name_last/" + strL + "x255").c_str(), FindLast,
                                     nLayout, strLargest, true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    std::vector<tavrel::bench::Ratio> ratios;
    for (const char* pszL : {"164", "131"})
    {
        const std::string strL = pszL;
        ratios.push_back({"Open a layout " + strL + " bank and list its 64 names",
                          "open_list/" + strL + "x64", "read_whole/" + strL + "x64", 2.0});
        ratios.push_back({"Find the last of 255 records, layout " + strL,
                          "find_last/" + strL + "x255", "read_whole/" + strL + "x255", 2.0});
        ratios.push_back({"LoadByName the last of 255 records, layout " + strL,
                          "load_by_name_last/" + strL + "x255", "read_whole/" + strL + "x255",
                          2.0});
    }
    ratios.push_back({"GetSoundName through a definition file of 2,000 entries (the last matches)",
                      "sound_name_last/def2000", "read_lines/def2000", 2.0});
    return tavrel::bench::RunAndTabulate(argc, argv, ratios);
}
