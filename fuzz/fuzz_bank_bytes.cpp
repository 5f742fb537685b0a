// SPDX-License-Identifier: GPL-3.0-or-later
// Whole bank files from the fuzzer: the input is the file. The registry judges it, the bank
// file objects of both layouts open it, list every name, search it and write records back, and
// every result and every byte of the file is compared with what the format says.

#include "fuzz/fuzz_support.h"
#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"
#include "tests/support/bank_oracle.h"
#include "tests/support/model_objects.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using tavrel::fuzz::Check;
using tavrel::fuzz::ReadWhole;
using tavrel::test::Bytes;
namespace oracle = tavrel::test::oracle;

// The editor lists 64 names; going further reaches the records of longer inputs too.
constexpr int kListLimit = 256;
// Stores may lengthen the file, but only by a little: a far position would make a huge file.
constexpr std::int64_t kGrowthLimit = 4096;

// Puts one input through a single scratch file, first as the registry sees it and then once per
// bank layout. The byte vector passed beside the path is the model of that file: the oracle
// functions derive the expected results from it, and CheckStore patches it in step with each store
// on disk. The bank object keeps a current record that Load and Find replace and Store writes out,
// so the order of calls within a check matters. CheckBank changes the scratch file, so the input
// has to be written again before each layout.
const tavrel::fuzz::ScratchFile& Scratch()
{
    static const tavrel::fuzz::ScratchFile file("bank.arr");
    return file;
}

// Needs a record object to be there already; a caller that can't be sure of one, such as CheckFind
// before any read, tests GetRecord() first.
std::string CurrentName(CArrangementFile& bank)
{
    char szName[oracle::kNameBufferSize] = {};
    CArrangementRecord* pRecord = bank.GetRecord();
    Check(pRecord != nullptr, "a read leaves a record object");
    Check(pRecord->GetName(szName) == 1, "GetName gives 1");
    return szName;
}

std::unique_ptr<CArrangementFile> MakeBank(int nLayout)
{
    return tavrel::test::MakeBankFile(nLayout);
}

void CheckRegistry(const Bytes& file, const std::string& strPath)
{
    CKorgFileSet registry;
    const oracle::KorgVerdict verdict = oracle::JudgeKorgFile(file);
    Check(registry.Open(strPath.c_str()) == verdict.nAccepted,
          "registry accepts exactly what the header allows");
    // A short file still leaves what was read of it in the stored header.
    const int nLayout = file.size() > 4 ? oracle::LayoutOfModelCode(file[4]) : 0;
    // Worked out for refused files too, because GetLayout is compared whatever Open gave. A file
    // of four bytes has no model code and counts as layout 0; from five bytes on, file[4] decides.
    const int nLayoutCode = tavrel::format::LayoutCode(nLayout);
    Check(registry.GetLayout() == nLayoutCode, "GetLayout follows the model code read");
    // Each slot is compared, not just the expected one, so a slot wrongly left open shows up as
    // well. If the verdict names no slot in this range, none may be held.
    for (int i = 0; i < CKorgFileSet::kSlotCount; ++i)
        Check(registry.IsSlotOpen(i) == (verdict.nSlot == i ? 1 : 0),
              "only the file's own slot is held");
    // The registry hands over a raw pointer that the caller must delete, and null when there is no
    // arrangement bank to make.
    std::unique_ptr<CArrangementFile> pBank(registry.CreateArrangementFile());
    Check((pBank != nullptr) == (verdict.nSlot == CKorgFileSet::kArrangementSlot),
          "a bank file object exactly for an accepted arrangement bank");
    // Tests both directions: layout 164 must give a CArrangementFile164, and any other layout must
    // not.
    if (pBank != nullptr)
        Check((nLayout == 164) == (dynamic_cast<CArrangementFile164*>(pBank.get()) != nullptr),
              "the bank file object has the header's layout");
}

// Also runs after an Open that was refused; the oracle's header then supplies the count and offset
// to expect.
void CheckListing(CArrangementFile& bank, const Bytes& file, const oracle::BankHeader& header,
                  const oracle::RecordMap& map)
{
    Check(bank.GetCount() == header.nCount, "GetCount is the header's count");
    Check(bank.GetDataOffset() == header.nDataOffset, "GetDataOffset is the header's offset");
    // A header count of 1000 is cut to 256 here, and a negative count makes the loop run zero
    // times.
    const int nListed = std::min(header.nCount, kListLimit);
    for (int i = 0; i < nListed; ++i)
    {
        const int nReadable = oracle::RecordReadable(file, header, map, i);
        Check(bank.Load(i) == nReadable,
              "Load gives 1 exactly for records that lie whole in the file");
        // The name is compared only after a successful Load, since a failed one gives no bytes to
        // compare it with.
        if (nReadable)
            Check(CurrentName(bank) ==
                      oracle::NameOf(oracle::RecordBytes(file, header, map, i), map),
                  "GetName gives the stored name");
    }
    Check(bank.Load(-1) == 0, "Load(-1) fails");
    // Uses the header's own count, not the shortened one: with 1000 records the listing stops
    // after 255, yet Load(1000) is still tried.
    if (header.nCount >= 0)
        Check(bank.Load(header.nCount) == 0, "Load past the count fails");
}

void CheckFind(CArrangementFile& bank, const Bytes& file, const oracle::BankHeader& header,
               const oracle::RecordMap& map, const std::string& strPrefix)
{
    // Before the first successful read there may be no record object; an empty string stands for
    // that here and in the comparison below, so "none before, none after" counts as unchanged.
    const std::string strBefore = bank.GetRecord() ? CurrentName(bank) : std::string();
    const oracle::FindOutcome outcome = oracle::ExpectFind(file, header, map, strPrefix);
    Check(bank.Find(strPrefix.c_str()) == outcome.nResult,
          "Find gives the first record with the prefix");
    // A negative index means the search read no record at all, so the current record must be the
    // one from before the call.
    if (outcome.nRecordIndex < 0)
    {
        Check((bank.GetRecord() ? CurrentName(bank) : std::string()) == strBefore,
              "a Find that reads nothing leaves the record object");
        return;
    }
    // A search can end on a record that the end of the file cuts short; its name is then not
    // compared.
    if (outcome.bRecordWhole)
        Check(CurrentName(bank) ==
                  oracle::NameOf(oracle::RecordBytes(file, header, map, outcome.nRecordIndex), map),
              "after Find the record object holds the last record read");
    Check(bank.LoadByName(strPrefix.c_str()) == outcome.nResult, "LoadByName agrees with Find");
    if (outcome.nResult)
        Check(CurrentName(bank) ==
                  oracle::NameOf(oracle::RecordBytes(file, header, map, outcome.nRecordIndex), map),
              "LoadByName reads the found record");
}

// Writes record nFrom back as record nTo after an optional edit and compares the whole file.
void CheckStore(CArrangementFile& bank, Bytes& file, const oracle::BankHeader& header,
                const oracle::RecordMap& map, int nFrom, int nTo, bool bEdit,
                const std::string& strPath)
{
    // Targets outside the header's count are skipped, not tested for failure, which lets CheckBank
    // pass nLast + 1 or -1 without a test of its own.
    if (!oracle::RecordReadable(file, header, map, nFrom) || nTo < 0 || nTo >= header.nCount)
        return;
    // The limit applies to where the record starts. With a file of 1000 bytes a start at 5096 is
    // still tried and 5097 is skipped, so the file grows by at most 4096 bytes plus one record.
    const std::int64_t nAt = oracle::RecordAt(header.nDataOffset, nTo, map.nSize);
    if (nAt > static_cast<std::int64_t>(file.size()) + kGrowthLimit)
        return;
    Check(bank.Load(nFrom) == 1, "a whole record loads");
    // Takes the source bytes before the model is patched below, since nFrom and nTo may be the
    // same record.
    oracle::RecordOracle expected(map, oracle::RecordBytes(file, header, map, nFrom));
    if (bEdit)
    {
        // These edits change the loaded record in memory, and the file gets them only through
        // Store. Each setter's return value is compared with the oracle's, so a refused value has
        // to be refused by both. Record 3 of a 5000-byte file is named "Fz3-5000".
        CArrangementRecord& record = *bank.GetRecord();
        const std::string strName =
            "Fz" + std::to_string(nFrom) + "-" + std::to_string(file.size());
        Check(record.SetName(strName.c_str()) == expected.SetName(strName.c_str()), "SetName");
        Check(record.SetTempo(123) == expected.SetTempo(123), "SetTempo");
        Check(record.SetDrumMap(4, 8) == expected.SetDrumMap(4, 8), "SetDrumMap");
        Check(record.SetSnareDesignation(2) == expected.SetSnare(2), "SetSnareDesignation");
    }
    // Store writes the record now held, whichever index it was loaded from; that is how record
    // nFrom ends up at nTo.
    Check(bank.Store(nTo) == 1, "Store of a loaded record succeeds");
    // The model is patched through the caller's reference, so the next CheckStore starts from the
    // file as this one left it.
    oracle::WriteAt(file, nAt, expected.GetBytes());
    Check(ReadWhole(strPath) == file, "Store changes the one record's bytes and nothing else");
}

// Borrows pFromRegistry, or makes and owns a bank when it is null. The bytes come by value, so the
// patches made here don't reach the caller's input.
void CheckBank(int nLayout, Bytes file, const std::string& strPath, CArrangementFile* pFromRegistry)
{
    std::unique_ptr<CArrangementFile> pOwned;
    CArrangementFile* pBank = pFromRegistry;
    if (pBank == nullptr)
    {
        pOwned = MakeBank(nLayout);
        pBank = pOwned.get();
    }
    const oracle::RecordMap& map = oracle::RecordMapOf(nLayout);
    // Judged once for the listing, searches and stores: those expectations keep to the header as
    // it was at Open, even if a store later overwrites it on disk.
    const oracle::BankHeader header = oracle::JudgeBankHeader(file, nLayout);
    Check(pBank->Open(strPath.c_str()) == header.nOpened, "Open accepts exactly a bank header");
    CheckListing(*pBank, file, header, map);

    std::vector<std::string> prefixes = {"", "zzzzzzzzzzzzzzzzz"};
    // The first and last listed records supply prefixes. "Ballad" adds "Ballad", "Ba" and
    // "Ballad!", the last being one character too long to match that record itself. A bank with
    // one record adds the same three twice, which does no harm.
    for (int i : {0, std::min(header.nCount, kListLimit) - 1})
        if (oracle::RecordReadable(file, header, map, i))
        {
            const std::string strName =
                oracle::NameOf(oracle::RecordBytes(file, header, map, i), map);
            prefixes.push_back(strName);
            prefixes.push_back(strName.substr(0, 2));
            prefixes.push_back(strName + "!");
        }
    for (const std::string& strPrefix : prefixes)
        CheckFind(*pBank, file, header, map, strPrefix);

    const int nLast = std::min(header.nCount, kListLimit) - 1;
    // The guard keeps the remainder away from a zero or negative divisor. A last byte of 200 with
    // 7 records picks record 4.
    const int nPicked =
        file.empty() || header.nCount <= 0 ? 0 : file.back() % std::min(header.nCount, kListLimit);
    // The stores build on each other: the first writes a record back unchanged, the second edits
    // it, and the third puts an edited record 0 over the last listed one.
    CheckStore(*pBank, file, header, map, nPicked, nPicked, false, strPath);
    CheckStore(*pBank, file, header, map, nPicked, nPicked, true, strPath);
    CheckStore(*pBank, file, header, map, 0, nLast, true, strPath);
    // Goes ahead only when the count exceeds the list limit: 300 records copy 255 to 256, while
    // with 20 the target equals the count and CheckStore returns.
    CheckStore(*pBank, file, header, map, nLast, nLast + 1, false, strPath);

    Check(pBank->Close() == 1, "Close gives 1");
    Check(pBank->GetCount() == 0, "Close sets the count to 0");
    Check(pBank->Store(0) == 0 && pBank->Load(0) == 0, "a closed bank neither loads nor stores");

    // A record stored over the header (a data offset below 32) may have changed it.
    const oracle::BankHeader reread = oracle::JudgeBankHeader(file, nLayout);
    // A new object has nothing left over from the earlier session, so its listing shows what the
    // stores really left on disk.
    auto pAgain = MakeBank(nLayout);
    Check(pAgain->Open(strPath.c_str()) == reread.nOpened, "reopening reads the header again");
    CheckListing(*pAgain, file, reread, map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const Bytes input(pData, pData + nSize);
    const std::string& strPath = Scratch().Path();
    Scratch().Write(input);
    CheckRegistry(input, strPath);

    // The registry's own product for an accepted bank, and a directly made object of each layout
    // whatever the model code says.
    CKorgFileSet registry;
    // Declared after the registry, so the bank object is destroyed before the registry that made
    // it.
    std::unique_ptr<CArrangementFile> pFromRegistry;
    if (registry.Open(strPath.c_str()))
        pFromRegistry.reset(registry.CreateArrangementFile());
    // For a refused file the pointer is null, the cast gives null and this says 131; CheckBank
    // then gets null for both layouts and makes its own objects.
    const int nRegistryLayout = dynamic_cast<CArrangementFile164*>(pFromRegistry.get()) ? 164 : 131;
    for (int nLayout : {164, 131})
    {
        // The previous layout's stores changed the file, while CheckBank's model starts from the
        // untouched input; without this write the two would differ.
        Scratch().Write(input);
        CheckBank(nLayout, input, strPath,
                  nLayout == nRegistryLayout ? pFromRegistry.get() : nullptr);
    }
    return 0;
}
