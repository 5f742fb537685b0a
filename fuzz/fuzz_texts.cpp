// SPDX-License-Identifier: GPL-3.0-or-later
// Sound references and pair codes from the fuzzer: a script of text forms to parse, banks,
// numbers and codes to convert both ways in every class, and display names to look up with
// and without an instrument definition file whose text the fuzzer writes too. Every result is
// compared with an independent account of the text forms, code spaces and name lookup.

#include "fuzz/fuzz_support.h"
#include "model/pair_code.h"
#include "model/sound_names.h"
#include "model/sound_ref.h"
#include "tests/support/sound_oracle.h"

#include <cstring>
#include <optional>
#include <string>

namespace
{

using tavrel::fuzz::Check;
using tavrel::fuzz::FuzzInput;
namespace oracle = tavrel::test::oracle;

// The checks compare this array's address, not its text, so a class that copied the path or
// swapped the pointer would fail them.
const char kPath[] = "a path that is never opened";

const tavrel::fuzz::ScratchFile& DefFile()
{
    // Made at the first call and kept for the life of the process, so inputs share one file and
    // its text can outlast the input that wrote it.
    static const tavrel::fuzz::ScratchFile file("instruments.def");
    return file;
}

// The five classes, each reached through the base as the model's callers do.
struct References
{
    // At() hands these out in the order declared here: 0 is the base, 1 and 2 the program classes,
    // 3 and 4 the head classes.
    CSoundRef base;
    CProgramRef164 program164;
    CProgramRef131 program131;
    CHeadRef164 head164;
    CHeadRef131 head131;

    // The index must be 0 to 4; nothing checks it. ExpectedCode and the `i == 2` test in
    // CheckSoundName rely on this order. The pointer is good as long as the References object
    // lives.
    CSoundRef* At(int i)
    {
        CSoundRef* const apRefs[] = {&base, &program164, &program131, &head164, &head131};
        return apRefs[i];
    }
};

// The code the class's ToCode must give: the program code spaces, or -1.
int ExpectedCode(int nClass, int nBank, int nNumber)
{
    if (nClass == 1)
        return oracle::ProgramCode(164, nBank, nNumber);
    if (nClass == 2)
        return oracle::ProgramCode(131, nBank, nNumber);
    // The base and both head classes end here. Head codes go through ToHeadCode instead, which
    // CheckConversions tests in its second loop.
    return -1;
}

// Usually a small bank or number near the meaningful ones, sometimes anything.
int TakeBank(FuzzInput& input)
{
    const unsigned uSelector = input.TakeByte();
    // A remainder of 9 gives 128, the others -1 to 7: byte 0 gives -1, byte 3 gives 2, byte 19
    // gives 128.
    if (uSelector < 200)
        return uSelector % 10 == 9 ? 128 : static_cast<int>(uSelector % 10u) - 1;
    return input.TakeInt();
}

int TakeNumber(FuzzInput& input)
{
    const unsigned uSelector = input.TakeByte();
    // Small bytes give -10 to 64: byte 10 becomes 0, 73 becomes 63, and 75 wraps round to -10
    // again. Bytes from 200 up take a whole int.
    return uSelector < 200 ? static_cast<int>(uSelector % 75u) - 10 : input.TakeInt();
}

void CheckParse(FuzzInput& input)
{
    const std::string strText = input.TakeText(6);
    // Worked out once, since all five classes must read the same text alike.
    const auto [nBank, nNumber] = oracle::ParseReference(strText);
    References refs;
    for (int i = 0; i < 5; ++i)
    {
        CSoundRef& ref = *refs.At(i);
        ref.m_pszDefFile = kPath;
        // A bank set beforehand shows up a Parse that returns without writing it.
        ref.m_nBank = 1234;
        ref.Parse(strText.c_str());
        Check(ref.m_nBank == nBank && ref.m_nNumber == nNumber, "Parse reads bank and number");
        Check(ref.m_pszDefFile == kPath, "Parse leaves the path");
    }
    const CSoundRef constructed(strText.c_str(), kPath);
    Check(constructed.m_nBank == nBank && constructed.m_nNumber == nNumber &&
              constructed.m_pszDefFile == kPath,
          "the constructor parses its text");
    // The loop has already parsed the text into this object, so the null call has to clear old
    // values, not merely leave fresh ones alone.
    refs.base.Parse(nullptr);
    Check(refs.base.m_nBank == -1 && refs.base.m_nNumber == -1, "Parse(null) unsets");
}

void CheckDiffers(FuzzInput& input)
{
    References refs;
    // Kept across the rounds: when the selector byte is even it still holds the pair copied
    // earlier, or the one it was constructed with. Its path is kPath while the references' paths
    // are not set here, so a comparison that took in the path would be caught.
    CSoundRef other(nullptr, kPath);
    for (int i = 0; i < 5; ++i)
    {
        CSoundRef& ref = *refs.At(i);
        ref.m_nBank = TakeBank(input);
        ref.m_nNumber = TakeNumber(input);
        if (input.TakeByte() & 1u)
        {
            other.m_nBank = ref.m_nBank;
            other.m_nNumber = ref.m_nNumber;
        }
        const int nExpected =
            ref.m_nBank != other.m_nBank || ref.m_nNumber != other.m_nNumber ? 1 : 0;
        // Asked in both directions because the two sides are of different classes from the second
        // round on.
        Check(ref.Differs(other) == nExpected && other.Differs(ref) == nExpected,
              "Differs compares bank and number only");
    }
}

void CheckConversions(FuzzInput& input)
{
    const int nBank = TakeBank(input);
    const int nNumber = TakeNumber(input);
    const unsigned uSelector = input.TakeByte();
    // Bytes below 128 spread over -20 to 1123 in steps of nine: 14 gives 106 and 127 gives 1123.
    const int nCode = uSelector < 128 ? static_cast<int>(uSelector) * 9 - 20 : input.TakeInt();
    References refs;
    for (int i = 0; i < 5; ++i)
    {
        CSoundRef& ref = *refs.At(i);
        ref.m_nBank = nBank;
        ref.m_nNumber = nNumber;
        ref.m_pszDefFile = kPath;
        // ToCode has to be checked first, as FromCode below may overwrite the bank and number it
        // reads.
        Check(ref.ToCode() == ExpectedCode(i, nBank, nNumber), "ToCode");
        // For the base and the head classes this stays as constructed, and their FromCode is held
        // to that default result.
        oracle::BankNumber expected;
        if (i == 1 || i == 2)
            expected = oracle::ProgramOfCode(i == 1 ? 164 : 131, nCode);
        Check(ref.FromCode(nCode) == expected.nResult, "FromCode result");
        // A refused code must leave both fields as they were; a half-written pair fails here.
        Check(ref.m_nBank == (expected.nResult ? expected.nBank : nBank) &&
                  ref.m_nNumber == (expected.nResult ? expected.nNumber : nNumber),
              "FromCode sets bank and number, or nothing");
        Check(ref.m_pszDefFile == kPath, "conversions leave the path");
    }
    for (int nLayout : {164, 131})
    {
        CHeadRef164 head164;
        CHeadRef131 head131;
        // The head conversions are called on the concrete objects; this base reference merely
        // reaches the fields they share. The casts give both branches of the conditional one type,
        // so it binds to the object itself.
        CSoundRef& ref =
            nLayout == 164 ? static_cast<CSoundRef&>(head164) : static_cast<CSoundRef&>(head131);
        ref.m_nBank = nBank;
        ref.m_nNumber = nNumber;
        const int nHeadCode = nLayout == 164 ? head164.ToHeadCode() : head131.ToHeadCode();
        Check(nHeadCode == oracle::HeadCode(nLayout, nBank, nNumber), "ToHeadCode");
        const oracle::BankNumber expected = oracle::HeadOfCode(nLayout, nCode);
        const int nResult =
            nLayout == 164 ? head164.FromHeadCode(nCode) : head131.FromHeadCode(nCode);
        Check(nResult == expected.nResult, "FromHeadCode result");
        Check(ref.m_nBank == (expected.nResult ? expected.nBank : nBank) &&
                  ref.m_nNumber == (expected.nResult ? expected.nNumber : nNumber),
              "FromHeadCode sets bank and number, or nothing");
    }
}

void CheckPairCodes(FuzzInput& input)
{
    const std::string strText = input.TakeText(8);
    const unsigned uSelector = input.TakeByte();
    // Odd bytes stand for themselves and even ones are moved up by 56, so 163 stays 163 and 10
    // becomes 66.
    const int nCode =
        uSelector < 200 ? static_cast<int>(uSelector) + (uSelector & 1u ? 0 : 56) : input.TakeInt();
    for (int nClass = 0; nClass < 3; ++nClass)
    {
        CPairCode base;
        CPairCode164 pair164;
        CPairCode131 pair131;
        CPairCode& pair = nClass == 0   ? base
                          : nClass == 1 ? static_cast<CPairCode&>(pair164)
                                        : pair131;
        Check(pair.m_cCValue == 10 && pair.m_cDValue == 10, "both values start at 10");
        // C stays within 0 to 12, while D may be any signed char, negative ones included.
        pair.m_cCValue = static_cast<signed char>(input.TakeByte() % 13u);
        pair.m_cDValue = static_cast<signed char>(input.TakeByte());
        // The oracle is given the values held before the parse, so this has to come ahead of
        // Parse, which may change them.
        const auto [nC, nD] = oracle::ParsePair(strText, pair.m_cCValue, pair.m_cDValue);
        pair.Parse(strText.c_str());
        Check(pair.m_cCValue == nC && pair.m_cDValue == nD, "Parse of a pair code");
        // Unlike CSoundRef, where a null text unsets both fields, a pair code keeps what it holds.
        pair.Parse(nullptr);
        Check(pair.m_cCValue == nC && pair.m_cDValue == nD, "Parse(null) changes nothing");
        const int nLayout = nClass == 1 ? 164 : 131;
        Check(pair.ToCode() == (nClass == 0 ? 0 : oracle::PairCode(nLayout, nC, nD)),
              "pair ToCode");
        // The base class has no layout; the 131 chosen for it above is never used, and the
        // oracle's PairOfCode is not asked.
        if (nClass == 0)
        {
            Check(pair.FromCode(nCode) == 0 && pair.m_cCValue == nC && pair.m_cDValue == nD,
                  "the base pair code fails FromCode");
            continue;
        }
        const auto [nFromC, nFromD] = oracle::PairOfCode(nLayout, nCode);
        // The layout classes must accept any int and return 1, with the oracle saying which pair
        // it becomes.
        Check(pair.FromCode(nCode) == 1 && pair.m_cCValue == nFromC && pair.m_cDValue == nFromD,
              "pair FromCode");
    }
}

void CheckSoundName(FuzzInput& input, const std::optional<std::string>& content,
                    const char* pszPath)
{
    References refs;
    const bool bParsed = input.TakeByte() & 1u;
    const std::string strText = bParsed ? input.TakeText(5) : std::string();
    // Taken even when a text is parsed, so both forms use up these bytes of the script.
    const int nBank = TakeBank(input);
    const int nNumber = TakeNumber(input);
    for (int i = 0; i < 5; ++i)
    {
        CSoundRef& ref = *refs.At(i);
        if (bParsed)
            ref.Parse(strText.c_str());
        else
        {
            ref.m_nBank = nBank;
            ref.m_nNumber = nNumber;
        }
        ref.m_pszDefFile = pszPath;
        // Built from the fields the reference now holds, not from the text, so this judges the
        // lookup alone.
        const oracle::SoundName expected =
            oracle::ExpectSoundName(ref.m_nBank, ref.m_nNumber,
                                    ExpectedCode(i, ref.m_nBank, ref.m_nNumber), content, i == 2);
        const char* pszName = ref.GetSoundName();
        Check(pszName != nullptr, "GetSoundName never gives null");
        if (expected.bTableEntry)
        {
            const std::string strKey = expected.strText + ":";
            // A table entry begins with the key and a colon, as in "C11:", and must not have been
            // copied into the shared buffer.
            Check(pszName != g_soundNameBuffer &&
                      std::strncmp(pszName, strKey.c_str(), strKey.size()) == 0,
                  "GetSoundName gives the table entry of the key");
        }
        else
        {
            Check(pszName == g_soundNameBuffer, "GetSoundName gives its buffer");
            // Looked for within the buffer's size before the comparison below reads the name up to
            // its zero.
            Check(std::memchr(g_soundNameBuffer, '\0', sizeof g_soundNameBuffer) != nullptr,
                  "the buffer is terminated");
            Check(expected.strText == pszName,
                  "GetSoundName gives the file's name or the text form");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzInput input(pData, nSize);
    std::optional<std::string> content;
    while (!input.Empty())
    {
        switch (input.TakeByte() % 7u)
        {
        case 0:
            CheckParse(input);
            break;
        case 1:
            CheckDiffers(input);
            break;
        case 2:
            CheckConversions(input);
            break;
        case 3:
            CheckPairCodes(input);
            break;
        case 4:
            CheckSoundName(input, std::nullopt,
                           input.TakeByte() & 1u ? nullptr : "/nonexistent/instruments.def");
            break;
        case 5:
        {
            // A definition file whose lines the fuzzer writes: a NAME section header, then text.
            std::string strContent = input.TakeByte() & 1u ? "[NAME]\n" : "";
            // Doubling lets one byte ask for up to 510 characters; the loop stops sooner if the
            // input runs out.
            const std::size_t nLength = input.TakeByte() * 2u;
            for (std::size_t i = 0; i < nLength && !input.Empty(); ++i)
                strContent += static_cast<char>(input.TakeByte());
            DefFile().Write(tavrel::test::Bytes(strContent.begin(), strContent.end()));
            // Remembered for the oracle along with the write, so that file and expectation hold
            // the same text.
            content = strContent;
            break;
        }
        default:
            // Without an operation 5 earlier in this same input, the file may be unwritten or hold
            // another input's text, so the lookup is skipped.
            if (content)
                CheckSoundName(input, content, DefFile().Path().c_str());
            break;
        }
    }
    return 0;
}
