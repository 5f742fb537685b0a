// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/subcommand.h"

#include "cli/bank_access.h"

#include <sys/stat.h>

#include <charconv>
#include <iostream>

namespace tavrel::cli
{

namespace
{

// CLI11 reads whole numbers in C's automatic base, so "010" would be record 8 and "0x10"
// record 16. Indices and values here are decimal: anything but an optional minus and digits is
// refused, and leading zeros are dropped before the conversion.
const CLI::Validator kDecimal(
    [](std::string& strValue) -> std::string {
        // nSign is 0 or 1 and doubles as the position of the first digit.
        const std::size_t nSign = !strValue.empty() && strValue.front() == '-' ? 1 : 0;
        // An empty word and a lone "-" have no digit and are refused; so is "+5", since a plus is
        // not among the digits.
        if (strValue.size() == nSign ||
            strValue.find_first_not_of("0123456789", nSign) != std::string::npos)
            return "\"" + strValue + "\" is not a decimal whole number";
        // "-007" has nSign 1 and nFirst 3 and becomes "-7"; "000" holds no other digit, so one "0"
        // is put back to keep the word a number.
        const std::size_t nFirst = strValue.find_first_not_of('0', nSign);
        strValue = strValue.substr(0, nSign) +
                   (nFirst == std::string::npos ? "0" : strValue.substr(nFirst));
        // An empty result tells CLI11 that the word passed; any other text is its error message.
        return {};
    },
    "", "decimal");

// The test of kDecimal without its rewriting, for words that may turn out to be bank names. It
// says nothing of range: a word of thirty digits passes here and fails in ParseDecimal.
bool IsDecimal(const std::string& strWord)
{
    const std::size_t nSign = !strWord.empty() && strWord.front() == '-' ? 1 : 0;
    return strWord.size() > nSign &&
           strWord.find_first_not_of("0123456789", nSign) == std::string::npos;
}

// A decimal whole number (IsDecimal) that an int holds.
bool ParseDecimal(const std::string& strWord, int& nValue)
{
    // from_chars reads base 10 unless told otherwise, so "010" gives 10. A number too large for
    // int sets error and leaves nValue as it was.
    const char* pEnd = strWord.data() + strWord.size();
    const auto [pStop, error] = std::from_chars(strWord.data(), pEnd, nValue);
    return error == std::errc() && pStop == pEnd;
}

// True for whatever stat can reach, a folder included; false also when the path cannot be
// examined.
bool FileExists(const std::string& strPath)
{
    struct stat status = {};
    return ::stat(strPath.c_str(), &status) == 0;
}

} // namespace

// Only prints and hands back the status; ending the subcommand is up to the caller. Select drops
// the status and returns false instead.
int UsageError(const std::string& strMessage)
{
    std::cerr << "tavrel-cli: " << strMessage << "\nRun with --help for more information.\n";
    return kStatusUsage;
}

// A transform, not a check: kDecimal rewrites the word before CLI11 converts it to int, so "010"
// arrives as "10". The option keeps a reference to nValue, which must outlive the parse.
CLI::Option* AddNumber(CLI::App& command, const std::string& strName, int& nValue,
                       const std::string& strHelp)
{
    return command.add_option(strName, nValue, strHelp)->transform(kDecimal)->type_name("INT");
}

void AddJson(CLI::App& command, bool& bJson)
{
    command.add_flag("--json", bJson, "Print JSON, the stable interface");
}

// excludes makes the parse fail when both flags are given, so a parsed command line sets one of
// the two at most.
void AddJsonForms(CLI::App& command, bool& bJson, bool& bJsonLines, const std::string& strLines)
{
    CLI::Option* pJson = command.add_flag("--json", bJson, "Print JSON, the stable interface");
    command.add_flag("--jsonl", bJsonLines, strLines)->excludes(pJson);
}

// bJsonLines is tested first and would win if both were set.
OutputForm FormOf(bool bJson, bool bJsonLines)
{
    if (bJsonLines)
        return OutputForm::kJsonLines;
    return bJson ? OutputForm::kJson : OutputForm::kText;
}

// Adds --quiet along with --dry-run. Both flags write into edit during the parse, so edit must
// still exist then.
void AddDryRun(CLI::App& command, EditOptions& edit)
{
    command.add_flag("--dry-run", edit.bDryRun, "Print what would change and write nothing");
    command.add_flag("--quiet", edit.bQuiet, "Print nothing of what changed");
}

// One option collects every word, because whether a word is a bank, INDEX or NAME depends on the
// list options, known only after the parse; Select sorts them out. Select also reads the command
// and bName kept here, so this must run before it.
void SelectionOptions::AddBanks(CLI::App& command, bool bName)
{
    m_pCommand = &command;
    m_bName = bName;
    command
        .add_option("BANK", m_words,
                    bName ? "An arrangement bank, then the record's INDEX (from 0) and its NAME "
                            "(or --prefix, --suffix, --strip-prefix); with --records, "
                            "--where-name, --where-sound or --where-sound-name any number of "
                            "banks instead"
                          : "An arrangement bank, then the record's INDEX (from 0); with "
                            "--records, --where-name, --where-sound or --where-sound-name any "
                            "number of banks instead")
        ->type_name("")
        ->required();
}

// Keeps the option pointers that Select dereferences without a test, so a subcommand that calls
// Select must have called this too.
void SelectionOptions::AddListOptions(CLI::App& command)
{
    m_pWhere = command
                   .add_option("--where-name", m_strWherePrefix,
                               "Only the records whose name begins with PREFIX")
                   ->type_name("PREFIX");
    m_pWhereSound = command
                        .add_option("--where-sound", m_strWhereSound,
                                    "Only the records whose head or a track's program is the "
                                    "sound REF (A11 to G88, Dr1 to Dr58)")
                        ->type_name("REF");
    m_pWhereSoundName =
        command
            .add_option("--where-sound-name", m_strWhereSoundName,
                        "Only the records whose head's or a track's sound name holds TEXT")
            ->type_name("TEXT");
    // needs makes CLI11 refuse --definitions without --where-sound-name, so Select can copy the
    // file name without a test of its own.
    command
        .add_option("--definitions", m_strDefFile,
                    "With --where-sound-name: instrument definition file that names the tracks' "
                    "program sounds")
        ->type_name("FILE")
        ->needs(m_pWhereSoundName);
    m_pRecords = command
                     .add_option("--records", m_strRecords,
                                 "The records of LIST instead of INDEX, e.g. 0-15,20")
                     ->type_name("LIST");
}

// Copies the list options that were given, then takes one of two ways: with a list every word is a
// bank, without one the words are BANK, INDEX and perhaps NAME. Call it after the parse; banks and
// pName are written only on the way to true.
bool SelectionOptions::Select(std::vector<std::string>& banks, RecordSelection& selection,
                              std::optional<std::string>* pName) const
{
    const std::string strCommand = m_pCommand->get_name();
    const std::string strList = "--records LIST, --where-name PREFIX, --where-sound REF or "
                                "--where-sound-name TEXT";
    // count() tells an option that was given from one left out, which the text alone could not
    // when the given value is empty.
    if (m_pRecords->count() > 0)
        selection.records = m_strRecords;
    if (m_pWhere->count() > 0)
        selection.wherePrefix = m_strWherePrefix;
    if (m_pWhereSound->count() > 0)
        selection.whereSound = m_strWhereSound;
    if (m_pWhereSoundName->count() > 0)
        selection.whereSoundName = m_strWhereSoundName;
    selection.strDefFile = m_strDefFile;
    if (selection.IsList())
    {
        // A decimal word is an INDEX unless a file of that name is there.
        for (std::size_t i = 1; i < m_words.size(); ++i)
            if (IsDecimal(m_words[i]) && !FileExists(m_words[i]))
            {
                // The search starts at word 1, as the first word is a bank whatever it looks like.
                // "a.arr 12 --records 0-3" ends here unless a file called 12 exists, in which case
                // 12 is a second bank.
                UsageError(strCommand + ": give INDEX, or " + strList + ", not both");
                return false;
            }
        banks = m_words;
        return true;
    }
    const std::size_t nMost = m_bName ? 3 : 2;
    // The size is tested first, so m_words[1] is read only when it is there.
    if (m_words.size() < 2 || !IsDecimal(m_words[1]))
    {
        UsageError(strCommand + ": give INDEX, or " + strList);
        return false;
    }
    // Without NAME, "a.arr 3 b.arr" is one word too many; with NAME, the third word is the name.
    if (m_words.size() > nMost)
    {
        UsageError(strCommand + ": INDEX goes with one BANK; many banks take " + strList);
        return false;
    }
    int nIndex = 0;
    // The word is known to be decimal by now, so what fails here is the range, as with
    // 99999999999.
    if (!ParseDecimal(m_words[1], nIndex))
    {
        UsageError(strCommand + ": INDEX: \"" + m_words[1] + "\" is not a whole number in range");
        return false;
    }
    banks = {m_words[0]};
    selection.index = nIndex;
    // A third word gets this far only when m_bName is set. Without it *pName stays as the caller
    // left it, which is how a missing NAME shows.
    if (m_words.size() == 3 && pName != nullptr)
        *pName = m_words[2];
    return true;
}

} // namespace tavrel::cli
