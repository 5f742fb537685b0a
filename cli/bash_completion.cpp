// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/bash_completion.h"

#include <algorithm>

namespace tavrel::cli
{

namespace
{

// Turns a CLI11 command tree into a bash script that completes options and subcommand names.
// Option groups are nameless apps in that tree, so the empty name tested here decides whether a
// child is folded into its parent's options or gets a case of its own. The script is assembled as
// text, one case per command, and at completion time picks a word list by the command words before
// the cursor.
bool IsOptionGroup(const CLI::App* pCommand)
{
    return pCommand->get_name().empty();
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string strText;
    for (const std::string& strWord : words)
        strText += (strText.empty() ? "" : " ") + strWord;
    return strText;
}

} // namespace

std::vector<std::string> LongOptionsOf(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* pOption : command.get_options())
        for (const std::string& strName : pOption->get_lnames())
            names.push_back("--" + strName);
    // Recurses, so groups within groups count too. A name already collected is skipped, which
    // keeps its first position and offers it once.
    for (const CLI::App* pGroup : command.get_subcommands(IsOptionGroup))
        for (const std::string& strName : LongOptionsOf(*pGroup))
            if (std::find(names.begin(), names.end(), strName) == names.end())
                names.push_back(strName);
    return names;
}

std::string BashCompletion(const CLI::App& app)
{
    std::vector<std::string> topWords = LongOptionsOf(app);
    std::string strCases;
    for (const CLI::App* pCommand :
         app.get_subcommands([](const CLI::App* pSub) { return !IsOptionGroup(pSub); }))
    {
        topWords.push_back(pCommand->get_name());
        const std::vector<const CLI::App*> nested =
            pCommand->get_subcommands([](const CLI::App* pSub) { return !IsOptionGroup(pSub); });
        // A plain command's case ignores $sub, so an operand after it, such as a bank path, leaves
        // its options on offer.
        if (nested.empty())
        {
            strCases += "        " + pCommand->get_name() + ") words=\"" +
                        Joined(LongOptionsOf(*pCommand)) + "\" ;;\n";
            continue;
        }
        // A family (library add, library search, ...): its words, then each one's options.
        std::vector<std::string> familyWords = LongOptionsOf(*pCommand);
        std::string strNestedCases;
        for (const CLI::App* pNested : nested)
        {
            familyWords.push_back(pNested->get_name());
            strNestedCases += "            " + pNested->get_name() + ") words=\"" +
                              Joined(LongOptionsOf(*pNested)) + "\" ;;\n";
        }
        // With no second word yet, family=1 lets nested names complete without a leading dash.
        // Once one is typed, family stays empty and file names complete again.
        strCases += "        " + pCommand->get_name() + ")\n            case $sub in\n" +
                    "            '') words=\"" + Joined(familyWords) + "\"; family=1 ;;\n" +
                    strNestedCases + "            *) words= ;;\n            esac ;;\n";
    }
    // For "library a" the cursor word is excluded from the loop, so sub is empty and family=1
    // offers "add"; for "library add --" sub is "add" and its options are offered. Leaving
    // COMPREPLY empty is what makes "-o default" fall back to file names.
    return "# bash completion for tavrel-cli (made by tavrel-cli --completion bash)\n"
           "_tavrel_cli()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} command= sub= family= words i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "        -*) ;;\n"
           "        *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else "
           "sub=${COMP_WORDS[i]}; break; fi ;;\n"
           "        esac\n"
           "    done\n"
           "    case $command in\n"
           "        '') words=\"" +
           Joined(topWords) + "\" ;;\n" + strCases +
           "        *) words= ;;\n"
           "    esac\n"
           "    COMPREPLY=()\n"
           "    if [[ -z $command || -n $family || $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _tavrel_cli tavrel-cli\n";
}

} // namespace tavrel::cli
