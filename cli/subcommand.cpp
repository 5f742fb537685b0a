// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/subcommand.h"

#include "cli/bank_access.h"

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
        const std::size_t nSign = !strValue.empty() && strValue.front() == '-' ? 1 : 0;
        if (strValue.size() == nSign ||
            strValue.find_first_not_of("0123456789", nSign) != std::string::npos)
            return "\"" + strValue + "\" is not a decimal whole number";
        const std::size_t nFirst = strValue.find_first_not_of('0', nSign);
        strValue = strValue.substr(0, nSign) +
                   (nFirst == std::string::npos ? "0" : strValue.substr(nFirst));
        return {};
    },
    "", "decimal");

} // namespace

int UsageError(const std::string& strMessage)
{
    std::cerr << "tavrel-cli: " << strMessage << "\nRun with --help for more information.\n";
    return kStatusUsage;
}

CLI::Option* AddNumber(CLI::App& command, const std::string& strName, int& nValue,
                       const std::string& strHelp)
{
    return command.add_option(strName, nValue, strHelp)->transform(kDecimal)->type_name("INT");
}

void AddJson(CLI::App& command, bool& bJson)
{
    command.add_flag("--json", bJson, "Print JSON, the stable interface");
}

void AddJsonForms(CLI::App& command, bool& bJson, bool& bJsonLines, const std::string& strLines)
{
    CLI::Option* pJson = command.add_flag("--json", bJson, "Print JSON, the stable interface");
    command.add_flag("--jsonl", bJsonLines, strLines)->excludes(pJson);
}

OutputForm FormOf(bool bJson, bool bJsonLines)
{
    if (bJsonLines)
        return OutputForm::kJsonLines;
    return bJson ? OutputForm::kJson : OutputForm::kText;
}

void AddDryRun(CLI::App& command, EditOptions& edit)
{
    command.add_flag("--dry-run", edit.bDryRun, "Print what would change and write nothing");
    command.add_flag("--quiet", edit.bQuiet, "Print nothing of what changed");
}

void SelectionOptions::AddIndex(CLI::App& command)
{
    m_pCommand = &command;
    m_pIndex = AddNumber(command, "INDEX", m_nIndex, "Record index, from 0");
}

void SelectionOptions::AddListOptions(CLI::App& command)
{
    m_pWhere = command
                   .add_option("--where-name", m_strWherePrefix,
                               "Only the records whose name begins with PREFIX")
                   ->type_name("PREFIX");
    m_pRecords = command
                     .add_option("--records", m_strRecords,
                                 "The records of LIST instead of INDEX, e.g. 0-15,20")
                     ->type_name("LIST");
}

bool SelectionOptions::Select(RecordSelection& selection) const
{
    const bool bWhere = m_pWhere->count() > 0;
    const bool bIndex = m_pIndex->count() > 0;
    if (bIndex == (m_pRecords->count() > 0 || bWhere))
    {
        UsageError(m_pCommand->get_name() +
                   ": give INDEX, or --records LIST and/or --where-name PREFIX");
        return false;
    }
    if (bIndex)
        selection.index = m_nIndex;
    if (m_pRecords->count() > 0)
        selection.records = m_strRecords;
    if (bWhere)
        selection.wherePrefix = m_strWherePrefix;
    return true;
}

} // namespace tavrel::cli
