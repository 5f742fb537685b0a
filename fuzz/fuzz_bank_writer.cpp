// SPDX-License-Identifier: GPL-3.0-or-later
// The bank writer's planning of a change: the input decodes into a small bank and a list of
// changes (bad and repeated indices, bytes of the wrong size, expected bytes that are right,
// stale or missing, absolute and relative changes), and into what another writer did to the
// file after the changes were made. A model of the bank in memory says what Write must do;
// after success the file holds exactly the model's bytes and the report names every record as
// stored, after a refusal the file is byte for byte as it was and the refusal is the one the
// model expects. Banks with a second name (hard links) take the journaled way, the others are
// replaced; no file is left beside the bank either way.

#include "fuzz/fuzz_support.h"
#include "model/arrangement_file.h"
#include "model/bank_writer.h"
#include "tests/support/bank_builder.h"
#include "tests/support/model_objects.h"

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using tavrel::fuzz::Check;
using tavrel::fuzz::FuzzInput;
using tavrel::fuzz::ReadWhole;
using tavrel::test::BankBuilder;
using tavrel::test::Bytes;

constexpr int kMostRecords = 8;
constexpr int kMostChanges = 6;

const tavrel::fuzz::ScratchFile& Scratch()
{
    static const tavrel::fuzz::ScratchFile file("bank.arr");
    return file;
}

std::string FolderOfScratch()
{
    const std::string& strPath = Scratch().Path();
    return strPath.substr(0, strPath.rfind('/'));
}

std::size_t FilesInScratchFolder()
{
    std::size_t nCount = 0;
    if (DIR* pFolder = opendir(FolderOfScratch().c_str()))
    {
        while (const dirent* pEntry = readdir(pFolder))
            if (std::string(pEntry->d_name) != "." && std::string(pEntry->d_name) != "..")
                ++nCount;
        closedir(pFolder);
    }
    return nCount;
}

// A record's worth of bytes from a seed.
Bytes Pattern(int nSize, unsigned nSeed)
{
    Bytes bytes(static_cast<std::size_t>(nSize));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(nSeed * 13u + i * 7u);
    return bytes;
}

Bytes RecordAt(const Bytes& file, std::int64_t nAt, int nSize)
{
    return Bytes(file.begin() + nAt, file.begin() + nAt + nSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzInput input(pData, nSize);
    // The bank: layout, records present, whether the header claims one more than there is,
    // and whether the bank has a second name.
    const unsigned nBankByte = input.TakeByte();
    const int nLayout = (nBankByte & 1u) != 0 ? 131 : 164;
    const bool bHardLink = (nBankByte & 2u) != 0;
    const bool bClaimsMore = (nBankByte & 4u) != 0;
    const int nRecords = 1 + static_cast<int>((nBankByte >> 3) % kMostRecords);
    BankBuilder builder = tavrel::test::NamedBank(nLayout, nRecords);
    const int nCount = bClaimsMore ? nRecords + 1 : nRecords;
    if (bClaimsMore)
        builder.Count(nCount);
    const int nRecordSize = builder.RecordSize();
    const Bytes original = builder.Build();

    // The changes, made from the bank as it is.
    const int nChanges = static_cast<int>(input.TakeByte() % (kMostChanges + 1));
    std::vector<RecordChange> changes;
    for (int c = 0; c < nChanges; ++c)
    {
        const unsigned nIndexByte = input.TakeByte();
        const unsigned nFlags = input.TakeByte();
        const unsigned nSeed = input.TakeByte();
        RecordChange change;
        change.nIndex = static_cast<int>(nIndexByte % static_cast<unsigned>(nCount + 2)) - 1;
        change.bAbsolute = (nFlags & 1u) != 0;
        const bool bPresent = change.nIndex >= 0 && change.nIndex < nRecords;
        const Bytes current =
            bPresent ? RecordAt(original, builder.RecordOffset(change.nIndex), nRecordSize)
                     : Pattern(nRecordSize, 0xEE);
        switch ((nFlags >> 1) & 3u)
        {
        case 0:
            break; // nothing expected
        case 1:
            change.abExpected = current;
            break;
        case 2:
            change.abExpected = current;
            change.abExpected[nSeed % change.abExpected.size()] ^= 0x5A; // stale
            break;
        default:
            change.abExpected.assign(static_cast<std::size_t>(nRecordSize + 1), 0);
            break;
        }
        switch ((nFlags >> 3) & 3u)
        {
        case 0:
            change.abNew = Pattern(nRecordSize, nSeed);
            break;
        case 1:
            change.abNew = current; // no change at all
            break;
        case 2:
            change.abNew = RecordAt(
                original, builder.RecordOffset(static_cast<int>(nSeed) % nRecords), nRecordSize);
            break;
        default:
            change.abNew.assign(nSeed % static_cast<unsigned>(nRecordSize), 0x33); // too short
            break;
        }
        changes.push_back(std::move(change));
    }

    // What another writer does after the changes were made: it writes one change's new bytes
    // (the same edit made from the same bytes), or other bytes, into one record.
    Bytes onDisk = original;
    const unsigned nOther = input.TakeByte();
    if ((nOther & 1u) != 0)
    {
        const int nRecord = static_cast<int>((nOther >> 2) % static_cast<unsigned>(nRecords));
        Bytes abOther = Pattern(nRecordSize, nOther);
        if ((nOther & 2u) != 0)
            for (const RecordChange& change : changes)
                if (change.nIndex == nRecord &&
                    change.abNew.size() == static_cast<std::size_t>(nRecordSize))
                    abOther = change.abNew;
        std::copy(abOther.begin(), abOther.end(),
                  onDisk.begin() + static_cast<std::ptrdiff_t>(builder.RecordOffset(nRecord)));
    }

    // The model: the refusal the writer must give, in its order of checks, or the bank after.
    WriteRefusal eExpected = WriteRefusal::kNone;
    std::set<int> seen;
    for (const RecordChange& change : changes)
    {
        if (change.nIndex < 0 || change.nIndex >= nCount)
            eExpected = WriteRefusal::kBadIndex;
        else if (change.nIndex >= nRecords)
            eExpected = WriteRefusal::kOutsideRecords;
        else if (changes.size() > 1 && !seen.insert(change.nIndex).second)
            eExpected = WriteRefusal::kBadIndex;
        else if (change.abNew.size() != static_cast<std::size_t>(nRecordSize) ||
                 (!change.abExpected.empty() &&
                  change.abExpected.size() != static_cast<std::size_t>(nRecordSize)))
            eExpected = WriteRefusal::kWrongSize;
        if (eExpected != WriteRefusal::kNone)
            break;
    }
    Bytes model = onDisk;
    bool bAllNew = true;
    if (eExpected == WriteRefusal::kNone)
        for (const RecordChange& change : changes)
        {
            const Bytes abOld = RecordAt(onDisk, builder.RecordOffset(change.nIndex), nRecordSize);
            const bool bMayWrite = change.abExpected.empty() || abOld == change.abExpected ||
                                   (change.bAbsolute && abOld == change.abNew);
            if (!bMayWrite)
            {
                eExpected = WriteRefusal::kConflict;
                break;
            }
            bAllNew = bAllNew && abOld == change.abNew;
            std::copy(change.abNew.begin(), change.abNew.end(),
                      model.begin() +
                          static_cast<std::ptrdiff_t>(builder.RecordOffset(change.nIndex)));
        }

    // The writer, on the file.
    const std::string& strPath = Scratch().Path();
    const std::string strLink = FolderOfScratch() + "/second.arr";
    unlink(strLink.c_str());
    Scratch().Write(onDisk);
    if (bHardLink)
        Check(link(strPath.c_str(), strLink.c_str()) == 0, "the second name can be made");
    const std::unique_ptr<CArrangementFile> pBank = tavrel::test::MakeBankFile(nLayout);
    Check(pBank->Open(strPath.c_str()) == 1, "the bank opens");
    CBankWriter writer(*pBank, strPath);
    WriteReport report;
    const int nResult = writer.Write(changes, report);

    const Bytes after = ReadWhole(strPath);
    if (eExpected != WriteRefusal::kNone)
    {
        Check(nResult == 0, "a change the model refuses is refused");
        Check(report.eRefusal == eExpected, "the refusal is the one the model expects");
        Check(!report.bFileChanged, "a refusal says the file is unchanged");
        Check(!report.strMessage.empty(), "a refusal says why");
        Check(after == onDisk, "a refusal leaves every byte as it was");
    }
    else
    {
        Check(nResult == 1, "a change the model accepts is written");
        Check(report.eRefusal == WriteRefusal::kNone, "success has no refusal");
        Check(after == model, "the file holds the model's bytes");
        Check(report.stored.size() == changes.size(), "every change is reported as stored");
        for (std::size_t i = 0; i < report.stored.size() && i < changes.size(); ++i)
            Check(report.stored[i].nIndex == changes[i].nIndex &&
                      report.stored[i].abBytes == changes[i].abNew,
                  "each record is reported as it was stored");
        const WriteMethod eMethod = changes.empty() || bAllNew ? WriteMethod::kNone
                                    : changes.size() == 1      ? WriteMethod::kInPlace
                                    : bHardLink                ? WriteMethod::kJournaled
                                                               : WriteMethod::kReplaced;
        Check(report.eMethod == eMethod, "the change is made the way the model expects");
        Check(report.bFileChanged == (eMethod != WriteMethod::kNone),
              "the report says whether the file changed");
    }
    if (bHardLink)
        Check(ReadWhole(strLink) == after, "both names still name one file");
    Check(FilesInScratchFolder() == (bHardLink ? 2u : 1u), "nothing is left beside the bank");
    unlink(strLink.c_str());
    return 0;
}
