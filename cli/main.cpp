// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-cli: inspect, search and edit KORG i-series arrangement banks from the command line.

#include "cli/bank_access.h"
#include "cli/commands.h"
#include "cli/text_escape.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace
{

using namespace tavrel::cli;

constexpr const char* kFooter =
    "Indices are the records' 0-based indices. --json and --jsonl output is the stable interface.\n"
    "Every edit takes --dry-run: it prints what would change and writes nothing.\n"
    "Exit status: 0 success (find, uses, dupes: a match), 1 no match (diff: the banks differ),\n"
    "2 usage error, 3 a file that cannot be read or is not an arrangement bank,\n"
    "4 an index or value out of range, 5 a write that failed.\n";

struct Arguments
{
    bool bJson = false;
    bool bJsonLines = false;
    bool bContains = false;
    bool bRegex = false;
    std::string strSoundName;
    std::vector<std::string> files;
    std::string strBank;
    std::string strOtherBank;
    std::string strText;
    std::string strDefFile;
    int nIndex = 0;
    int nSecond = 0;
    bool bIgnoreCase = false;
    bool bCsv = false;
    std::string strSeparator = ",";
    SetRequest set;
    RenameRequest rename;
    EditOptions edit;
    std::string strRecords;
    std::string strWherePrefix;
    int nTempo = 0;
    int nKick = 0;
    int nSnare = 0;
};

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

CLI::Option* AddNumber(CLI::App& command, const std::string& strName, int& nValue,
                       const std::string& strHelp)
{
    return command.add_option(strName, nValue, strHelp)->transform(kDecimal)->type_name("INT");
}

void AddJson(CLI::App& command, Arguments& args)
{
    command.add_flag("--json", args.bJson, "Print JSON, the stable interface");
}

// --json and --jsonl, one of them at most.
void AddJsonForms(CLI::App& command, Arguments& args, const std::string& strLines)
{
    CLI::Option* pJson = command.add_flag("--json", args.bJson, "Print JSON, the stable interface");
    command.add_flag("--jsonl", args.bJsonLines, strLines)->excludes(pJson);
}

void AddDryRun(CLI::App& command, Arguments& args)
{
    command.add_flag("--dry-run", args.edit.bDryRun, "Print what would change and write nothing");
}

// --records and --where-name; gives --records.
CLI::Option* AddSelection(CLI::App& command, Arguments& args)
{
    command
        .add_option("--where-name", args.strWherePrefix,
                    "Only the records whose name begins with PREFIX")
        ->type_name("PREFIX");
    return command
        .add_option("--records", args.strRecords,
                    "The records of LIST instead of INDEX, e.g. 0-15,20")
        ->type_name("LIST");
}

// INDEX, or --records and --where-name; false (with the message printed) for both or neither.
bool Select(CLI::App* pCommand, CLI::Option* pIndex, CLI::Option* pRecords, const Arguments& args,
            RecordSelection& selection)
{
    const bool bWhere = pCommand->get_option("--where-name")->count() > 0;
    const bool bIndex = pIndex->count() > 0;
    if (bIndex == (pRecords->count() > 0 || bWhere))
    {
        std::cerr << "tavrel-cli: " << pCommand->get_name()
                  << ": give INDEX, or --records LIST and/or --where-name PREFIX\n"
                     "Run with --help for more information.\n";
        return false;
    }
    if (bIndex)
        selection.index = args.nIndex;
    if (pRecords->count() > 0)
        selection.records = args.strRecords;
    if (bWhere)
        selection.wherePrefix = args.strWherePrefix;
    return true;
}

OutputForm FormOf(const Arguments& args)
{
    if (args.bJsonLines)
        return OutputForm::kJsonLines;
    return args.bJson ? OutputForm::kJson : OutputForm::kText;
}

bool IsOptionGroup(const CLI::App* pCommand)
{
    return pCommand->get_name().empty();
}

// The long options of a command and of its option groups, help included, in the order --help
// lists them.
std::vector<std::string> LongOptionsOf(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* pOption : command.get_options())
        for (const std::string& strName : pOption->get_lnames())
            names.push_back("--" + strName);
    for (const CLI::App* pGroup : command.get_subcommands(IsOptionGroup))
        for (const std::string& strName : LongOptionsOf(*pGroup))
            if (std::find(names.begin(), names.end(), strName) == names.end())
                names.push_back(strName);
    return names;
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string strText;
    for (const std::string& strWord : words)
        strText += (strText.empty() ? "" : " ") + strWord;
    return strText;
}

// A bash completion of tavrel-cli made from the same tables as its --help: the subcommands and
// the top level's options first, then the long options of the subcommand named. A word that
// is no option completes as a file name.
std::string BashCompletion(const CLI::App& app)
{
    std::vector<std::string> topWords = LongOptionsOf(app);
    std::string strCases;
    for (const CLI::App* pCommand :
         app.get_subcommands([](const CLI::App* pSub) { return !IsOptionGroup(pSub); }))
    {
        topWords.push_back(pCommand->get_name());
        strCases += "        " + pCommand->get_name() + ") words=\"" +
                    Joined(LongOptionsOf(*pCommand)) + "\" ;;\n";
    }
    return "# bash completion for tavrel-cli (made by tavrel-cli --completion bash)\n"
           "_tavrel_cli()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} command= words i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "        -*) ;;\n"
           "        *) command=${COMP_WORDS[i]}; break ;;\n"
           "        esac\n"
           "    done\n"
           "    case $command in\n"
           "        '') words=\"" +
           Joined(topWords) + "\" ;;\n" + strCases +
           "        *) words= ;;\n"
           "    esac\n"
           "    COMPREPLY=()\n"
           "    if [[ -z $command || $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _tavrel_cli tavrel-cli\n";
}

// Ends the run with nStatus unless what was written to standard output did not all arrive (a
// full disk, a closed output): that is reported, and the run fails as a failed write does. A
// standard output closed before the start and never written to is no failure.
int FinishStandardOutput(int nStatus)
{
    errno = 0;
    std::cout.flush();
    const bool bWritten = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int nWriteError = errno;
    errno = 0;
    const bool bClosed = close(STDOUT_FILENO) == 0 || errno == EBADF;
    const int nCloseError = errno;
    if (bWritten && bClosed)
        return nStatus;
    const int nError = bWritten ? nCloseError : nWriteError;
    std::cerr << "tavrel-cli: cannot write standard output"
              << (nError != 0 ? std::string(": ") + std::strerror(nError) : std::string()) << '\n';
    return nStatus > kStatusWriteFailed ? nStatus : kStatusWriteFailed;
}

int Run(int argc, char** argv)
{
    // Output is written record by record; the C streams are not used beside it.
    std::ios::sync_with_stdio(false);
    CLI::App app{"Inspect, search and edit the arrangement banks (.arr files) of KORG i-series "
                 "arranger keyboards.",
                 "tavrel-cli"};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tavrel-cli ") + TAVREL_VERSION);
    // The message can quote the command line, which reaches the terminal escaped.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "tavrel-cli: " + PathToDisplay(error.what()) +
               "\nRun with --help for more information.\n";
    });

    Arguments args;

    CLI::App* pInfo =
        app.add_subcommand("info", "Tell for each file whether it is an accepted KORG file, "
                                   "its model code, layout, file type and sub-type; for a "
                                   "bank also its record count and data offset");
    AddJson(*pInfo, args);
    pInfo->add_option("FILE", args.files, "Files to examine")->type_name("FILE")->required();

    CLI::App* pList =
        app.add_subcommand("list", "List the index and name of every record of each bank");
    AddJsonForms(*pList, args, "Print JSON Lines: one object {file, index, name} per record");
    pList->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pShow = app.add_subcommand("show", "Show every field of one record");
    AddJson(*pShow, args);
    pShow
        ->add_option("--definitions", args.strDefFile,
                     "Instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pShow->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pShow, "INDEX", args.nIndex, "Record index, from 0")->required();

    CLI::App* pFind =
        app.add_subcommand("find", "Find the records whose name begins with TEXT, holds it "
                                   "(--contains) or matches it (--regex); case matters unless "
                                   "-i is given");
    AddJsonForms(*pFind, args, "Print JSON Lines: one object {file, index, name} per match");
    pFind->add_flag("-i,--ignore-case", args.bIgnoreCase, "Ignore the case of letters");
    CLI::Option* pContains =
        pFind->add_flag("--contains", args.bContains, "Match TEXT anywhere in the name");
    pFind
        ->add_flag("--regex", args.bRegex,
                   "TEXT is a regular expression (ECMAScript), searched in the name")
        ->excludes(pContains);
    pFind->add_option("TEXT", args.strText, "Beginning of the name, text or pattern")->required();
    pFind->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pRename =
        app.add_subcommand("rename", "Set the name of a record, or add or strip a prefix or "
                                     "suffix of the names of many");
    pRename->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    CLI::Option* pRenameIndex = AddNumber(*pRename, "INDEX", args.nIndex, "Record index, from 0");
    CLI::Option* pName = pRename->add_option(
        "NAME", args.strText,
        "New name: Latin-1 characters, at most " + std::to_string(tavrel::format::kNameWidth164) +
            " (layout " + std::to_string(tavrel::format::kRecordSize164) + ") or " +
            std::to_string(tavrel::format::kNameWidth131) + " (layout " +
            std::to_string(tavrel::format::kRecordSize131) + ")");
    CLI::Option* pRenameRecords = AddSelection(*pRename, args);
    pRename->add_option("--prefix", args.rename.strPrefix, "Put TEXT before each selected name")
        ->type_name("TEXT");
    pRename->add_option("--suffix", args.rename.strSuffix, "Put TEXT after each selected name")
        ->type_name("TEXT");
    pRename
        ->add_option(
            "--strip-prefix", args.rename.strStripPrefix,
            "Take TEXT away from the start of each selected name that begins with it (before "
            "--prefix and --suffix are added)")
        ->type_name("TEXT");
    AddDryRun(*pRename, args);

    CLI::App* pSet =
        app.add_subcommand("set", "Change the tempo, drum maps, kick or snare of a record or of "
                                  "many; only what is named changes");
    pSet->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    CLI::Option* pSetIndex = AddNumber(*pSet, "INDEX", args.nIndex, "Record index, from 0");
    CLI::Option* pSetRecords = AddSelection(*pSet, args);
    AddDryRun(*pSet, args);
    CLI::Option* pTempo = AddNumber(*pSet, "--tempo", args.nTempo, "Tempo, 30 to 240");
    pSet->add_option("--drum-map", args.set.drumMaps,
                     "Drum map of a variation as VAR=MAP (variation 1 to " +
                         std::to_string(tavrel::format::kVariationCount) + ", map 1 to " +
                         std::to_string(tavrel::format::kDrumMapCount) + "); may be repeated")
        ->type_name("VAR=MAP");
    CLI::Option* pKick = AddNumber(*pSet, "--kick", args.nKick, "Kick designation, 1 to 4");
    CLI::Option* pSnare = AddNumber(*pSet, "--snare", args.nSnare, "Snare designation, 1 to 4");

    CLI::App* pUses =
        app.add_subcommand("uses", "Find the records whose head reference or a track's "
                                   "program is the sound REF, or whose sound name holds TEXT "
                                   "(--name TEXT, then no REF)");
    AddJsonForms(*pUses, args,
                 "Print JSON Lines: one object {file, index, name, fields} per match");
    pUses
        ->add_option("--name", args.strSoundName,
                     "Text that the sound's name holds, instead of REF")
        ->type_name("TEXT");
    pUses->add_flag("-i,--ignore-case", args.bIgnoreCase,
                    "With --name: ignore the case of letters");
    pUses
        ->add_option(
            "--definitions", args.strDefFile,
            "With --name: instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pUses
        ->add_option(
            "REF BANK", args.files,
            "Sound reference (A11 to G88, Dr1 to Dr58, in any case), then the arrangement banks")
        ->type_name("")
        ->required();

    CLI::App* pDiff =
        app.add_subcommand("diff", "Compare two banks record by record; exit status 0 when "
                                   "their records are equal, 1 when they differ");
    AddJson(*pDiff, args);
    pDiff->add_option("BANK1", args.strBank, "First arrangement bank")
        ->type_name("FILE")
        ->required();
    pDiff->add_option("BANK2", args.strOtherBank, "Second arrangement bank")
        ->type_name("FILE")
        ->required();

    CLI::App* pExport =
        app.add_subcommand("export", "Export every record of each bank, as CSV, JSON or "
                                     "JSON Lines");
    CLI::Option_group* pFormat = pExport->add_option_group("format");
    pFormat->add_flag(
        "--csv", args.bCsv,
        "CSV: file, index, name, tempo, head, drum maps, kick, snare, each track's program");
    pFormat->add_flag("--json", args.bJson,
                      "JSON: one list of every record as show --json prints it");
    pFormat->add_flag("--jsonl", args.bJsonLines,
                      "JSON Lines: one record a line, as show --json prints it");
    pFormat->require_option(1);
    pExport
        ->add_option("--separator", args.strSeparator,
                     "With --csv: the separator, ',' (the default) or ';'")
        ->check(CLI::Validator(
            [](std::string& strValue) -> std::string {
                if (strValue == "," || strValue == ";")
                    return {};
                return "the separator is ',' or ';', not \"" + strValue + "\"";
            },
            "", "separator"))
        ->type_name("CHAR");
    pExport
        ->add_option("--definitions", args.strDefFile,
                     "Instrument definition file that names the tracks' program sounds")
        ->type_name("FILE");
    pExport->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pDupes =
        app.add_subcommand("dupes", "Find records that are byte for byte identical, and "
                                    "records with equal names and different contents, "
                                    "across all the banks given; exit status 0 when "
                                    "there are any, 1 when there are none");
    AddJson(*pDupes, args);
    pDupes->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pCopy =
        app.add_subcommand("copy", "Overwrite record TO with record FROM, byte for byte");
    pCopy->add_option("BANK", args.strBank, "Arrangement bank to write")
        ->type_name("FILE")
        ->required();
    AddNumber(*pCopy, "FROM", args.nIndex, "Index of the record to copy")->required();
    AddNumber(*pCopy, "TO", args.nSecond, "Index of the record to overwrite")->required();
    CLI::Option* pFromBank =
        pCopy
            ->add_option("--from", args.strOtherBank,
                         "Copy from this bank instead (it must have the same layout)")
            ->type_name("FILE");

    AddDryRun(*pCopy, args);

    CLI::App* pApply =
        app.add_subcommand("apply", "Write the records of a JSON document (as export --json, "
                                    "--jsonl or show --json print them, with every field or "
                                    "some) into BANK, all or nothing, and print what changed");
    pApply->add_option("BANK", args.strBank, "Arrangement bank to write")
        ->type_name("FILE")
        ->required();
    pApply->add_option("DOCUMENT", args.strOtherBank, "JSON document")
        ->type_name("FILE.json")
        ->required();
    AddDryRun(*pApply, args);

    CLI::App* pSwap = app.add_subcommand("swap", "Let records A and B change places");
    pSwap->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pSwap, "A", args.nIndex, "Index of one record")->required();
    AddNumber(*pSwap, "B", args.nSecond, "Index of the other record")->required();
    AddDryRun(*pSwap, args);

    if (const int nStatus = RunBuildCommands(app, argc, argv); nStatus >= 0)
        return nStatus;
    // The bash completion, from the tables above; not an option of the interface.
    if (argc == 3 && std::strcmp(argv[1], "--completion") == 0 && std::strcmp(argv[2], "bash") == 0)
    {
        std::cout << BashCompletion(app);
        return kStatusSuccess;
    }
    // Without this a misspelt subcommand or an unknown option before it would only be told
    // that a subcommand is required.
    if (argc > 1 && argv[1][0] == '-' && std::strcmp(argv[1], "-") != 0)
    {
        const std::string strOption = std::string(argv[1]).substr(0, std::strcspn(argv[1], "="));
        const std::vector<std::string> known = LongOptionsOf(app);
        if (strOption != "-h" && std::find(known.begin(), known.end(), strOption) == known.end())
        {
            std::cerr << "tavrel-cli: unknown option " << PathToDisplay(strOption)
                      << "\nRun with --help for more information.\n";
            return kStatusUsage;
        }
    }
    if (argc > 1 && argv[1][0] != '-')
    {
        try
        {
            app.get_subcommand(argv[1]);
        }
        catch (const CLI::OptionNotFound&)
        {
            std::cerr << "tavrel-cli: unknown subcommand \"" << PathToDisplay(argv[1])
                      << "\"\nRun with --help for more information.\n";
            return kStatusUsage;
        }
    }

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // Help and version end the run successfully; every other parse error is a usage error.
        const int nCode = app.exit(error);
        return nCode == 0 ? kStatusSuccess : kStatusUsage;
    }

    try
    {
        if (*pInfo)
            return RunInfo(args.files, args.bJson);
        if (*pList)
            return RunList(args.files, FormOf(args));
        if (*pShow)
            return RunShow(args.strBank, args.nIndex, args.bJson, args.strDefFile);
        if (*pFind)
            return RunFind(args.strText, args.files, args.bIgnoreCase,
                           args.bRegex      ? NameMatch::kRegex
                           : args.bContains ? NameMatch::kContains
                                            : NameMatch::kPrefix,
                           FormOf(args));
        if (*pRename)
        {
            RecordSelection selection;
            if (!Select(pRename, pRenameIndex, pRenameRecords, args, selection))
                return kStatusUsage;
            if (pName->count() > 0)
                args.rename.name = args.strText;
            return RunRename(args.strBank, selection, args.rename, args.edit);
        }
        if (*pSet)
        {
            RecordSelection selection;
            if (!Select(pSet, pSetIndex, pSetRecords, args, selection))
                return kStatusUsage;
            if (pTempo->count() > 0)
                args.set.tempo = args.nTempo;
            if (pKick->count() > 0)
                args.set.kick = args.nKick;
            if (pSnare->count() > 0)
                args.set.snare = args.nSnare;
            return RunSet(args.strBank, selection, args.set, args.edit);
        }
        if (*pUses)
        {
            UsesRequest request;
            request.bByName = pUses->get_option("--name")->count() > 0;
            request.strName = args.strSoundName;
            request.bIgnoreCase = args.bIgnoreCase;
            request.strDefFile = args.strDefFile;
            if (!request.bByName)
            {
                if (args.files.size() < 2)
                {
                    std::cerr << "tavrel-cli: uses: give REF and at least one BANK, or --name TEXT "
                                 "and the banks\n";
                    return kStatusUsage;
                }
                if (!args.strDefFile.empty() || args.bIgnoreCase)
                {
                    std::cerr << "tavrel-cli: uses: --definitions and -i go with --name\n";
                    return kStatusUsage;
                }
                request.strRef = args.files.front();
                args.files.erase(args.files.begin());
            }
            return RunUses(request, args.files, FormOf(args));
        }
        if (*pDiff)
            return RunDiff(args.strBank, args.strOtherBank, args.bJson);
        if (*pExport)
        {
            if (pExport->get_option("--separator")->count() > 0 && !args.bCsv)
            {
                std::cerr << "tavrel-cli: export: --separator goes with --csv\n"
                             "Run with --help for more information.\n";
                return kStatusUsage;
            }
            return RunExport(args.files, args.bCsv ? OutputForm::kCsv : FormOf(args),
                             args.strDefFile, args.strSeparator.front());
        }
        if (*pDupes)
            return RunDupes(args.files, args.bJson);
        if (*pCopy)
        {
            // An empty path names no bank; taking it for "no --from" would copy inside BANK.
            if (pFromBank->count() > 0 && args.strOtherBank.empty())
            {
                std::cerr
                    << "tavrel-cli: copy: --from: the path of the bank to copy from is empty\n"
                       "Run with --help for more information.\n";
                return kStatusUsage;
            }
            return RunCopy(args.strBank, args.nIndex, args.nSecond, args.strOtherBank, args.edit);
        }
        if (*pSwap)
            return RunSwap(args.strBank, args.nIndex, args.nSecond, args.edit);
        if (*pApply)
            return RunApply(args.strBank, args.strOtherBank, args.edit);
    }
    catch (const std::exception& error)
    {
        std::cerr << "tavrel-cli: " << PathToDisplay(error.what()) << '\n';
        return kStatusBadFile;
    }
    return kStatusUsage;
}

} // namespace

int main(int argc, char** argv)
{
    return FinishStandardOutput(Run(argc, argv));
}
