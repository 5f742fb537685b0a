// SPDX-License-Identifier: GPL-3.0-or-later
// Single records from the fuzzer: the first byte picks the layout, the next bytes are the
// record as stored, and the rest is a script of record operations with edge values. After every
// operation the record's bytes and every getter are compared with the byte map.

#include "fuzz/fuzz_support.h"
#include "model/arrangement_record.h"
#include "model/pair_code.h"
#include "model/sound_ref.h"
#include "tests/support/model_objects.h"
#include "tests/support/record_compare.h"
#include "tests/support/record_edits.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{

using tavrel::fuzz::Check;
using tavrel::fuzz::FuzzInput;
using tavrel::test::Bytes;
namespace oracle = tavrel::test::oracle;

using oracle::BytesOf;

using tavrel::test::MakeRecord;

// DescribeMismatch gives an empty text when record and byte map agree. Its text is printed first
// because Check aborts with a fixed message that would not say which field differs.
void CheckAgainst(CArrangementRecord& record, const oracle::RecordOracle& expected)
{
    const std::string strMismatch = oracle::DescribeMismatch(record, expected);
    if (!strMismatch.empty())
        std::fprintf(stderr, "%s\n", strMismatch.c_str());
    Check(strMismatch.empty(), "the record holds exactly the bytes of the fields set");
}

// Writes the record to a memory stream and reads it back into a fresh object; then a stream one
// byte short of a record must give a failed read.
void CheckStreamRoundTrip(CArrangementRecord& record, int nLayout)
{
    const int nSize = record.Size();
    // One byte more than the record needs, so a NUL that fmemopen may add after the data on a
    // flush still falls inside the buffer.
    Bytes buffer(static_cast<std::size_t>(nSize) + 1, 0);
    std::FILE* pStream = fmemopen(buffer.data(), buffer.size(), "w+b");
    Check(pStream != nullptr, "fmemopen");
    Check(record.Write(pStream) == 1, "Write to a stream with room gives 1");
    // A stream open for update needs a reposition between writing and reading; this one also
    // flushes the record into the buffer and goes back to its start.
    std::rewind(pStream);
    auto pCopy = MakeRecord(nLayout);
    Check(pCopy->Read(pStream) == 1, "Read of a whole record gives 1");
    Check(std::memcmp(BytesOf(*pCopy), BytesOf(record), static_cast<std::size_t>(nSize)) == 0,
          "a record written and read back is unchanged");
    std::fclose(pStream);

    // The buffer belongs to this function, so the bytes written above outlive the first stream.
    // What the failed read leaves in pCopy is not compared.
    pStream = fmemopen(buffer.data(), static_cast<std::size_t>(nSize) - 1, "rb");
    Check(pStream != nullptr, "fmemopen");
    Check(pCopy->Read(pStream) == 0, "Read of a short stream gives 0");
    std::fclose(pStream);
    Check(record.Read(nullptr) == 0 && record.Write(nullptr) == 0, "no stream, no read or write");
}

// Runs on a plain base object, apart from the record under test. The operations give 0 or a null
// pointer whatever the argument, and nValue goes through all the number getters so that one test
// at the end shows none of them wrote to it.
void CheckBaseFails(FuzzInput& input)
{
    CArrangementRecord base;
    const int nArg = input.TakeInt();
    int nValue = 99;
    char szName[oracle::kNameBufferSize] = "untouched";
    Check(base.Size() == 0 && base.Read(nullptr) == 0 && base.Write(nullptr) == 0,
          "base Size/Read/Write");
    Check(base.GetName(szName) == 0 && std::strcmp(szName, "untouched") == 0, "base GetName");
    Check(base.SetName("x") == 0 && base.GetTrackName(nArg) == nullptr,
          "base SetName/GetTrackName");
    Check(base.GetTempo(nValue) == 0 && base.SetTempo(nArg) == 0, "base tempo");
    Check(base.GetDrumMap(nArg, nValue) == 0 && base.SetDrumMap(nArg, nArg) == 0, "base drum map");
    Check(base.GetKickDesignation(nValue) == 0 && base.SetKickDesignation(nArg) == 0, "base kick");
    Check(base.GetSnareDesignation(nValue) == 0 && base.SetSnareDesignation(nArg) == 0,
          "base snare");
    Check(base.GetOneBasedByte(nValue) == 0 && base.SetOneBasedByte(nArg) == 0,
          "base one-based byte");
    Check(base.GetRawByte(nValue) == 0 && base.SetRawByte(nArg) == 0, "base raw byte");
    Check(nValue == 99, "base getters leave their out-parameter");
}

// A reference given by its text form or by any bank and number; the class plays no part.
CSoundRef TakeReference(FuzzInput& input)
{
    CSoundRef ref;
    // An odd byte picks the text form, 0 to 4 bytes long. Whatever Parse leaves in ref is used as
    // the operand, with no check that the text could be read.
    if (input.TakeByte() & 1u)
        ref.Parse(input.TakeText(4).c_str());
    else
    {
        ref.m_nBank = input.TakeInt();
        ref.m_nNumber = input.TakeInt();
    }
    return ref;
}

// A track number, usually one of -1 to 9.
int TakeTrack(FuzzInput& input)
{
    const unsigned uSelector = input.TakeByte();
    // Selector 0 gives -1, 10 gives 9 and 11 starts again at -1. The 16 selectors from 240 up take
    // a full integer instead, for tracks far out of range.
    return uSelector < 240 ? static_cast<int>(uSelector % 11u) - 1 : input.TakeInt();
}

// Applies one edit to the record and the oracle; their results must agree.
void CheckEdit(CArrangementRecord& record, oracle::RecordOracle& expected,
               const oracle::RecordEdit& edit)
{
    // ApplyEdit makes the edit on both sides; here their results are compared, while the bytes are
    // compared by the CheckAgainst that ends each round of the main loop.
    const oracle::EditOutcome outcome = oracle::ApplyEdit(record, expected, edit);
    Check(outcome.nModel == outcome.nOracle, outcome.pszOperation);
}

// Handles operations 10 to 17, of which 17 reaches the default case. The track is taken from the
// input before the operands in all of them.
void ApplyTrackOperation(unsigned uOperation, CArrangementRecord& record,
                         oracle::RecordOracle& expected, FuzzInput& input)
{
    const int nLayout = expected.Map().nLayout;
    const int nTrack = TakeTrack(input);
    oracle::RecordEdit edit;
    edit.nTrack = nTrack;
    switch (uOperation)
    {
    case 10:
    case 16:
    {
        const CSoundRef ref = TakeReference(input);
        edit.eKind =
            uOperation == 10 ? oracle::EditKind::kTrackProgram : oracle::EditKind::kHeadReference;
        edit.nA = ref.m_nBank;
        edit.nB = ref.m_nNumber;
        CheckEdit(record, expected, edit);
        break;
    }
    case 11:
    case 12:
    case 14:
    case 15:
    {
        edit.eKind = uOperation == 11   ? oracle::EditKind::kTrackByte2
                     : uOperation == 12 ? oracle::EditKind::kTrackByte3
                     : uOperation == 14 ? oracle::EditKind::kTrackSignedByte
                                        : oracle::EditKind::kTrackFlag;
        edit.nA = input.TakeInt();
        CheckEdit(record, expected, edit);
        break;
    }
    case 13:
    {
        edit.eKind = oracle::EditKind::kTrackPairCode;
        // The low bit of one byte chooses between a full byte and a value from 0 to 11. The cast
        // makes the operand signed, so a byte of 200 is passed as -56.
        edit.nA = static_cast<signed char>(input.TakeByte() % 2 ? input.TakeByte()
                                                                : input.TakeByte() % 12);
        edit.nB = static_cast<signed char>(input.TakeByte() % 2 ? input.TakeByte()
                                                                : input.TakeByte() % 12);
        CheckEdit(record, expected, edit);
        break;
    }
    default:
    {
        // The layout classes' field helpers, with any offset and width: a field outside the
        // track's block, or a width other than 1 and 2, is refused.
        const int nOffset = static_cast<int>(input.TakeByte() % 12u) - 2;
        const int nWidth = static_cast<int>(input.TakeByte() % 4u);
        const int nValue = input.TakeInt();
        // The last byte must lie within the eight of the block: offset 7 with width 1 ends at 8
        // and fits, with width 2 it ends at 9 and does not. Asking for offset 0 tells whether the
        // track has a block at all.
        const bool bFits = nOffset >= 0 && (nWidth == 1 || nWidth == 2) && nOffset + nWidth <= 8 &&
                           expected.TrackFieldAt(nTrack, 0) >= 0;
        int nRead = -5;
        int nReadResult = 0;
        int nWriteResult = 0;
        // The helpers are called on the concrete layout class, hence the casts. The read comes
        // before the write, so nRead holds the value from before this operation.
        if (auto* p164 = dynamic_cast<CArrangementRecord164*>(&record))
        {
            nReadResult = p164->ReadTrackField(nTrack, nOffset, nRead, nWidth);
            nWriteResult = p164->WriteTrackField(nTrack, nOffset, nValue, nWidth);
        }
        else
        {
            auto& r131 = dynamic_cast<CArrangementRecord131&>(record);
            nReadResult = r131.ReadTrackField(nTrack, nOffset, nRead, nWidth);
            nWriteResult = r131.WriteTrackField(nTrack, nOffset, nValue, nWidth);
        }
        Check(nReadResult == (bFits ? 1 : 0) && nWriteResult == (bFits ? 1 : 0),
              "track field helpers");
        // After a refusal the byte map stays as it was, so the comparison at the end of the round
        // also shows that the refused write changed nothing.
        if (!bFits)
        {
            Check(nRead == -5, "a refused read leaves its value");
            break;
        }
        const int nAt = expected.TrackFieldAt(nTrack, nOffset);
        // Two-byte fields have the low byte first: 0x34 followed by 0x12 reads as 0x1234. This
        // must be worked out before the Put calls below replace the old bytes.
        const int nStored =
            nWidth == 1 ? expected.Byte(nAt) : expected.Byte(nAt) | (expected.Byte(nAt + 1) << 8);
        Check(nRead == nStored, "ReadTrackField");
        // Repeats the write in the byte map, low byte first. Going through unsigned keeps the
        // shift free of sign bits: -2 becomes 0xFFFFFFFE, and 0x00FFFFFF after the shift.
        expected.Put(nAt, static_cast<unsigned>(nValue));
        if (nWidth == 2)
            expected.Put(nAt + 1, static_cast<unsigned>(nValue) >> 8);
        break;
    }
    }
    (void)nLayout;
}

} // namespace

// Record, byte map and input reader are all local to the call, so a run depends on nothing but its
// own bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzInput input(pData, nSize);
    // An odd first byte gives layout 131, an even one 164; empty input reads as 0 and so gives
    // 164.
    const int nLayout = (input.TakeByte() & 1u) ? 131 : 164;
    const oracle::RecordMap& map = oracle::RecordMapOf(nLayout);
    auto pRecord = MakeRecord(nLayout);
    Bytes bytes(static_cast<std::size_t>(map.nSize), 0);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(input.TakeByte());
    // The bytes go straight into the record without passing a setter, so getters also meet field
    // values that no edit has put there. The byte map starts from the same bytes.
    std::memcpy(BytesOf(*pRecord), bytes.data(), bytes.size());
    oracle::RecordOracle expected(map, bytes);
    CArrangementRecord& record = *pRecord;
    // Compared once before any operation, so a later mismatch comes from an operation and not from
    // the starting bytes.
    CheckAgainst(record, expected);

    // Each round takes at least the operation byte, so the loop ends. If the input runs out among
    // the operands, the missing ones read as 0 and the operation is still carried out.
    while (!input.Empty())
    {
        // Changing the 18 or renumbering the cases gives saved inputs a different meaning.
        const unsigned uOperation = input.TakeByte() % 18u;
        switch (uOperation)
        {
        case 0:
        {
            oracle::RecordEdit edit;
            edit.eKind = oracle::EditKind::kName;
            edit.strName = input.TakeText(24);
            CheckEdit(record, expected, edit);
            break;
        }
        case 2:
        {
            oracle::RecordEdit edit;
            edit.eKind = oracle::EditKind::kDrumMap;
            edit.nA = input.TakeInt();
            edit.nB = input.TakeInt();
            CheckEdit(record, expected, edit);
            break;
        }
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        {
            oracle::RecordEdit edit;
            edit.eKind = uOperation == 1   ? oracle::EditKind::kTempo
                         : uOperation == 3 ? oracle::EditKind::kKick
                         : uOperation == 4 ? oracle::EditKind::kSnare
                         : uOperation == 5 ? oracle::EditKind::kOneBasedByte
                                           : oracle::EditKind::kRawByte;
            edit.nA = input.TakeInt();
            CheckEdit(record, expected, edit);
            break;
        }
        case 7:
        {
            const int nVariation = input.TakeInt();
            int nMap = -12345;
            // A negative answer from the byte map means the variation is refused: the getter must
            // then give 0 and leave the -12345 in nMap.
            const int nExpected = expected.GetDrumMap(nVariation);
            Check(record.GetDrumMap(nVariation, nMap) == (nExpected < 0 ? 0 : 1),
                  "GetDrumMap result");
            Check(nMap == (nExpected < 0 ? -12345 : nExpected), "GetDrumMap value or untouched");
            break;
        }
        case 8:
            CheckStreamRoundTrip(record, nLayout);
            break;
        case 9:
            CheckBaseFails(input);
            break;
        default:
            ApplyTrackOperation(uOperation, record, expected, input);
            break;
        }
        // Also runs after operations that should only read, such as 7, 8 and 9, and so catches one
        // that alters the record.
        CheckAgainst(record, expected);
    }
    return 0;
}
