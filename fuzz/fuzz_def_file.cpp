// SPDX-License-Identifier: GPL-3.0-or-later
// Instrument definition files from the fuzzer: the input is the file. LookupName runs for a
// handful of keys (fixed ones, the keys of the first entries of the NAME section, one taken from
// the input), FindLine for a few patterns, and the line helpers on every line; each result is
// compared with an independent account of the reader.

#include "fuzz/fuzz_support.h"
#include "model/instrument_def_file.h"
#include "model/sound_names.h"
#include "tests/support/sound_oracle.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using tavrel::fuzz::Check;
namespace oracle = tavrel::test::oracle;

// Writes the input to a scratch file, splits the same bytes into lines with the oracle, and runs
// one CInstrumentDefFile through lookups, searches and the line helpers. LookupName and FindLine
// both leave their result in the global g_defLineBuffer, so each result is compared before the
// next call can overwrite it. The one reader serves all keys and patterns in turn, so a position
// left behind by one call would show up as a wrong answer in the next. Closing comes last,
// followed by a reader made without a path.
const tavrel::fuzz::ScratchFile& Scratch()
{
    static const tavrel::fuzz::ScratchFile file("instruments.def");
    return file;
}

// Searches the full size of the buffer, because the later comparisons read it as a C string and
// would run past its end without a terminator.
bool Terminated()
{
    return std::memchr(g_defLineBuffer, '\0', sizeof g_defLineBuffer) != nullptr;
}

void CheckLookup(CInstrumentDefFile& file, const std::string& strContent, int nFirst, int nSecond)
{
    const std::optional<std::string> expected = oracle::ExpectLookup(strContent, nFirst, nSecond);
    const char* pszName = file.LookupName(nFirst, nSecond);
    // Checked for misses too, and before the result is read, since a hit points into this buffer.
    Check(Terminated(), "the line buffer stays terminated");
    Check((pszName != nullptr) == expected.has_value(),
          "LookupName finds exactly the entries of the key");
    if (pszName == nullptr)
        return;
    // Compares addresses, not text: the name is not a separate allocation, and it lasts only until
    // the buffer is next filled.
    Check(pszName == g_defLineBuffer, "LookupName gives its result in the line buffer");
    Check(*expected == pszName, "LookupName gives the entry's name");
}

void CheckFindLine(CInstrumentDefFile& file, const std::vector<std::string>& lines,
                   const char* pszPattern)
{
    std::size_t nFound = 0;
    // Stops at the first match or at lines.size(), which stands for no match. For "DRUM" in the
    // lines "[NAME]" and "[DRUM]" it ends at 1.
    while (nFound < lines.size() && lines[nFound].find(pszPattern) == std::string::npos)
        ++nFound;
    const int nResult = file.FindLine(pszPattern);
    Check(nResult == (nFound < lines.size() ? 1 : 0),
          "FindLine finds the first line with the pattern");
    if (nResult)
        Check(lines[nFound] == g_defLineBuffer, "FindLine leaves that line in the buffer");
}

// The static helpers on one line, each against the oracle's cursor.
void CheckHelpers(const std::string& strLine)
{
    const char* pszCursor = strLine.c_str();
    oracle::DefCursor cursor{strLine};
    CInstrumentDefFile::SkipBlanks(pszCursor);
    cursor.SkipBlanks();
    // The helpers move the pointer they are given, so its distance from the start of the line can
    // be compared with the oracle's index.
    Check(static_cast<std::size_t>(pszCursor - strLine.c_str()) == cursor.nAt, "SkipBlanks");
    pszCursor = strLine.c_str();
    cursor.nAt = 0;
    // The rounds go on after a failed number or separator, so both cursors must also agree on
    // where a failure leaves them. In "4,5=Piano" the first two rounds take "4," and "5="; the
    // other two start at the name.
    for (int i = 0; i < 4; ++i)
    {
        const int nNumber = CInstrumentDefFile::ReadNumber(pszCursor);
        Check(nNumber == cursor.ReadNumber(), "ReadNumber's value");
        Check(static_cast<std::size_t>(pszCursor - strLine.c_str()) == cursor.nAt,
              "ReadNumber's cursor");
        const char cSeparator = i % 2 == 0 ? ',' : '=';
        Check(CInstrumentDefFile::Expect(pszCursor, cSeparator) ==
                  (cursor.Expect(cSeparator) ? 1 : 0),
              "Expect");
        Check(static_cast<std::size_t>(pszCursor - strLine.c_str()) == cursor.nAt,
              "Expect's cursor");
    }
    DefNameEntry entry;
    pszCursor = strLine.c_str();
    const oracle::DefEntry expected = oracle::ParseDefEntry(strLine);
    Check(CInstrumentDefFile::ParseEntry(pszCursor, entry) == (expected.bParsed ? 1 : 0),
          "ParseEntry result");
    // Holds for a line that did not parse as well; the numbers and the name itself are compared
    // only after success.
    Check(std::memchr(entry.m_szName, '\0', sizeof entry.m_szName) != nullptr,
          "the entry's name is terminated");
    if (expected.bParsed)
        Check(entry.m_nFirst == expected.nFirst && entry.m_nSecond == expected.nSecond &&
                  expected.strName == entry.m_szName,
              "ParseEntry reads numbers and name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Built with an explicit length, so zero bytes inside the input stay part of the content
    // instead of ending it.
    const std::string strContent(reinterpret_cast<const char*>(pData), nSize);
    Scratch().Write(tavrel::test::Bytes(pData, pData + nSize));
    const std::vector<std::string> lines = oracle::DefFileLines(strContent);

    std::vector<std::pair<int, int>> keys = {{0, 0}, {1, 0}, {0, 127}, {4, 5}, {255, 255}, {2, 7}};
    // The first two bytes of the input double as a key, so the fuzzer can steer a lookup; shorter
    // inputs do without it.
    if (nSize >= 2)
        keys.emplace_back(pData[0], pData[1]);
    int nEntries = 0;
    bool bInNames = false;
    for (const std::string& strLine : lines)
    {
        if (!bInNames)
        {
            // The first line containing "NAME" only switches the scan on and is not itself parsed
            // as an entry.
            bInNames = strLine.find("NAME") != std::string::npos;
            continue;
        }
        // A line starting with "[" opens the next section, so entries beyond it supply no keys.
        if (!strLine.empty() && strLine[0] == '[')
            break;
        const oracle::DefEntry entry = oracle::ParseDefEntry(strLine);
        // The counter moves only for lines that parse, so unreadable lines don't use up the three
        // places: with five good entries, the first three become keys.
        if (entry.bParsed && nEntries++ < 3)
            keys.emplace_back(entry.nFirst, entry.nSecond);
    }

    // Made only after the scratch file has been written, since the reader works from the path.
    CInstrumentDefFile file(Scratch().Path().c_str());
    for (const auto& [nFirst, nSecond] : keys)
        CheckLookup(file, strContent, nFirst, nSecond);
    for (const char* pszPattern : {"NAME", "[", "DRUM", "=", ""})
        CheckFindLine(file, lines, pszPattern);
    // Lookups again after the searches: each starts from the top of the file.
    CheckLookup(file, strContent, keys.back().first, keys.back().second);
    for (const std::string& strLine : lines)
        CheckHelpers(strLine);

    file.Close();
    Check(file.LookupName(0, 0) == nullptr && file.FindLine("") == 0,
          "a closed reader finds nothing");
    // A null path must still give an object that can be called, with lookups that find nothing.
    CInstrumentDefFile none(nullptr);
    Check(none.LookupName(1, 0) == nullptr, "a reader without a path finds nothing");
    return 0;
}
