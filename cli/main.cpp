// tavrel-cli: inspect, search and edit KORG i-series arrangement banks from the command line.

#include "cli/bank_access.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

namespace
{

using namespace tavrel::cli;

constexpr const char* kFooter =
    "Indices are the records' 0-based indices. --json output is the stable interface.\n"
    "Exit status: 0 success (find, uses: a match), 1 no match (diff: the banks differ),\n"
    "2 usage error, 3 a file that cannot be read or is not an arrangement bank,\n"
    "4 an index or value out of range, 5 a write that failed.\n";

struct Arguments
{
    bool bJson = false;
    std::vector<std::string> files;
    std::string strBank;
    std::string strOtherBank;
    std::string strText;
    std::string strDefFile;
    int nIndex = 0;
    int nSecond = 0;
    bool bIgnoreCase = false;
    bool bCsv = false;
    SetRequest set;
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
        if (strValue.size() == nSign || strValue.find_first_not_of("0123456789", nSign) != std::string::npos)
            return "\"" + strValue + "\" is not a decimal whole number";
        const std::size_t nFirst = strValue.find_first_not_of('0', nSign);
        strValue = strValue.substr(0, nSign) + (nFirst == std::string::npos ? "0" : strValue.substr(nFirst));
        return {};
    },
    "", "decimal");

CLI::Option* AddNumber(CLI::App& command, const std::string& strName, int& nValue, const std::string& strHelp)
{
    return command.add_option(strName, nValue, strHelp)->transform(kDecimal)->type_name("INT");
}

void AddJson(CLI::App& command, Arguments& args)
{
    command.add_flag("--json", args.bJson, "Print JSON, the stable interface");
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Inspect, search and edit the arrangement banks (.arr files) of KORG i-series "
                 "arranger keyboards.",
                 "tavrel-cli"};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", TAVREL_VERSION);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "tavrel-cli: " + std::string(error.what()) + "\nRun with --help for more information.\n";
    });

    Arguments args;

    CLI::App* pInfo = app.add_subcommand("info", "Tell for each file whether it is an accepted KORG file, "
                                                  "its model code, layout, file type and sub-type; for a "
                                                  "bank also its record count and data offset");
    AddJson(*pInfo, args);
    pInfo->add_option("FILE", args.files, "Files to examine")->type_name("FILE")->required();

    CLI::App* pList = app.add_subcommand("list", "List the index and name of every record of each bank");
    AddJson(*pList, args);
    pList->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pShow = app.add_subcommand("show", "Show every field of one record");
    AddJson(*pShow, args);
    pShow->add_option("--definitions", args.strDefFile,
                      "Instrument definition file that names the tracks' program sounds")->type_name("FILE");
    pShow->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pShow, "INDEX", args.nIndex, "Record index, from 0")->required();

    CLI::App* pFind = app.add_subcommand("find", "Find the records whose name begins with PREFIX "
                                                  "(case matters unless -i is given)");
    AddJson(*pFind, args);
    pFind->add_flag("-i,--ignore-case", args.bIgnoreCase, "Ignore the case of letters");
    pFind->add_option("PREFIX", args.strText, "Beginning of the name")->required();
    pFind->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pRename = app.add_subcommand("rename", "Set the name of a record");
    pRename->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pRename, "INDEX", args.nIndex, "Record index, from 0")->required();
    pRename->add_option("NAME", args.strText,
                        "New name: Latin-1 characters, at most 16 (layout 164) or 10 (layout 131)")
        ->required();

    CLI::App* pSet = app.add_subcommand("set", "Change the tempo, drum maps, kick or snare of a record; "
                                                "only what is named changes");
    pSet->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pSet, "INDEX", args.nIndex, "Record index, from 0")->required();
    CLI::Option* pTempo = AddNumber(*pSet, "--tempo", args.nTempo, "Tempo, 30 to 240");
    pSet->add_option("--drum-map", args.set.drumMaps,
                     "Drum map of a variation as VAR=MAP (variation 1 to 4, map 1 to 8); may be repeated")
        ->type_name("VAR=MAP");
    CLI::Option* pKick = AddNumber(*pSet, "--kick", args.nKick, "Kick designation, 1 to 4");
    CLI::Option* pSnare = AddNumber(*pSet, "--snare", args.nSnare, "Snare designation, 1 to 4");

    CLI::App* pUses = app.add_subcommand("uses", "Find the records whose head reference or a track's "
                                                  "program is the sound REF");
    AddJson(*pUses, args);
    pUses->add_option("REF", args.strText, "Sound reference: A11 to G88, or Dr1 to Dr58")->required();
    pUses->add_option("BANK", args.files, "Arrangement banks")->type_name("FILE")->required();

    CLI::App* pDiff = app.add_subcommand("diff", "Compare two banks record by record; exit status 0 when "
                                                  "their records are equal, 1 when they differ");
    AddJson(*pDiff, args);
    pDiff->add_option("BANK1", args.strBank, "First arrangement bank")->type_name("FILE")->required();
    pDiff->add_option("BANK2", args.strOtherBank, "Second arrangement bank")->type_name("FILE")->required();

    CLI::App* pExport = app.add_subcommand("export", "Export every record, as CSV or as JSON");
    CLI::Option_group* pFormat = pExport->add_option_group("format");
    pFormat->add_flag("--csv", args.bCsv, "CSV: index, name, tempo, head reference, drum maps, kick, snare");
    pFormat->add_flag("--json", args.bJson, "JSON: every record as show --json prints it");
    pFormat->require_option(1);
    pExport->add_option("--definitions", args.strDefFile,
                        "Instrument definition file that names the tracks' program sounds (JSON)")->type_name("FILE");
    pExport->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();

    CLI::App* pCopy = app.add_subcommand("copy", "Overwrite record TO with record FROM, byte for byte");
    pCopy->add_option("BANK", args.strBank, "Arrangement bank to write")->type_name("FILE")->required();
    AddNumber(*pCopy, "FROM", args.nIndex, "Index of the record to copy")->required();
    AddNumber(*pCopy, "TO", args.nSecond, "Index of the record to overwrite")->required();
    CLI::Option* pFromBank = pCopy->add_option("--from", args.strOtherBank,
                                               "Copy from this bank instead (it must have the same layout)")
                                 ->type_name("FILE");

    CLI::App* pSwap = app.add_subcommand("swap", "Let records A and B change places");
    pSwap->add_option("BANK", args.strBank, "Arrangement bank")->type_name("FILE")->required();
    AddNumber(*pSwap, "A", args.nIndex, "Index of one record")->required();
    AddNumber(*pSwap, "B", args.nSecond, "Index of the other record")->required();

    // Without this a misspelt subcommand would only be told that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-')
    {
        try
        {
            app.get_subcommand(argv[1]);
        }
        catch (const CLI::OptionNotFound&)
        {
            std::cerr << "tavrel-cli: unknown subcommand \"" << argv[1] << "\"\nRun with --help for more information.\n";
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
            return RunList(args.files, args.bJson);
        if (*pShow)
            return RunShow(args.strBank, args.nIndex, args.bJson, args.strDefFile);
        if (*pFind)
            return RunFind(args.strText, args.files, args.bIgnoreCase, args.bJson);
        if (*pRename)
            return RunRename(args.strBank, args.nIndex, args.strText);
        if (*pSet)
        {
            if (pTempo->count() > 0)
                args.set.tempo = args.nTempo;
            if (pKick->count() > 0)
                args.set.kick = args.nKick;
            if (pSnare->count() > 0)
                args.set.snare = args.nSnare;
            return RunSet(args.strBank, args.nIndex, args.set);
        }
        if (*pUses)
            return RunUses(args.strText, args.files, args.bJson);
        if (*pDiff)
            return RunDiff(args.strBank, args.strOtherBank, args.bJson);
        if (*pExport)
            return args.bCsv ? RunExportCsv(args.strBank) : RunExportJson(args.strBank, args.strDefFile);
        if (*pCopy)
        {
            // An empty path names no bank; taking it for "no --from" would copy inside BANK.
            if (pFromBank->count() > 0 && args.strOtherBank.empty())
            {
                std::cerr << "tavrel-cli: copy: --from: the path of the bank to copy from is empty\n"
                             "Run with --help for more information.\n";
                return kStatusUsage;
            }
            return RunCopy(args.strBank, args.nIndex, args.nSecond, args.strOtherBank);
        }
        if (*pSwap)
            return RunSwap(args.strBank, args.nIndex, args.nSecond);
    }
    catch (const std::exception& error)
    {
        std::cerr << "tavrel-cli: " << error.what() << '\n';
        return kStatusBadFile;
    }
    return kStatusUsage;
}
