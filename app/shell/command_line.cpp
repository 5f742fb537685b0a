// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/command_line.h"

namespace
{
// Turns the argument list into a single ShellCommand and supplies the usage and version texts.
// ParseCommandLine walks the arguments once from left to right: file names are gathered in a list,
// option values go straight into the result, and actions are looked up in a table. Whatever
// depends on the combination of arguments is checked only after that loop. The first error met
// ends the parse. HasWindowSystemOptions is a scan of its own and shares no state with the parser.
struct ActionOption
{
    const char* pszName;
    ShellCommand::Kind nKind;
    int nValues; // values before the file: 0 or 1
    const char* pszValueName;
};

// Names are compared whole, so "--print" never matches "--print-to" and the order of the rows is
// free. A row with nValues 1 needs a pszValueName for the error message, and its value lands in
// strOutput unless the kind is PrintTo.
constexpr ActionOption kActionOptions[] = {
    {"--print", ShellCommand::Print, 0, nullptr},
    {"--print-to", ShellCommand::PrintTo, 1, "PRINTER"},
    {"--print-to-pdf", ShellCommand::PrintToPdf, 1, "OUT.pdf"},
    {"--print-list-to-pdf", ShellCommand::PrintListToPdf, 1, "OUT.pdf"},
    {"--shell-open", ShellCommand::ShellOpen, 0, nullptr},
};

// Starts from a fresh ShellCommand, so values parsed before the error are dropped: after
// "--columns 2 --bogus" the result has nColumns 1 again.
ShellCommand Error(const QString& strError)
{
    ShellCommand command;
    command.nKind = ShellCommand::UsageError;
    command.strError = strError;
    return command;
}

// The result points into the constant table, so ParseCommandLine can keep it as pAction for the
// rest of the parse.
const ActionOption* FindAction(const QString& strArgument)
{
    for (const ActionOption& option : kActionOptions)
        if (strArgument == QLatin1String(option.pszName))
            return &option;
    return nullptr;
}
} // namespace

ShellCommand ParseCommandLine(const QStringList& arguments)
{
    ShellCommand command;
    const ActionOption* pAction = nullptr;
    QStringList positional;
    bool bOptionsEnded = false;
    // Needed because the values alone don't show that an option was given: "--columns 1" equals
    // the default, yet must still be refused without --print-list-to-pdf.
    bool bListOptions = false;

    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& strArgument = arguments.at(i);
        // A lone "-" counts as a file name, and so does an empty argument, which is refused after
        // the loop. Once "--" has been seen, even "--help" is a file name.
        if (bOptionsEnded || strArgument == QLatin1String("-") ||
            !strArgument.startsWith(QLatin1Char('-')))
        {
            positional.append(strArgument);
            continue;
        }
        if (strArgument == QLatin1String("--"))
        {
            bOptionsEnded = true;
            continue;
        }
        // Help and version return at once, so what follows is not looked at: "--help --bogus"
        // shows the help, while "--bogus --help" is an error.
        if (strArgument == QLatin1String("--help") || strArgument == QLatin1String("-h"))
        {
            command.nKind = ShellCommand::Help;
            return command;
        }
        if (strArgument == QLatin1String("--version"))
        {
            command.nKind = ShellCommand::Version;
            return command;
        }
        // The set list's own options, each with its value.
        if (strArgument == QLatin1String("--range") ||
            strArgument == QLatin1String("--font-size") ||
            strArgument == QLatin1String("--columns") || strArgument == QLatin1String("--title"))
        {
            if (i + 1 >= arguments.size())
                return Error(QStringLiteral("'%1' needs a value").arg(strArgument));
            // The next argument is the value whatever it looks like, so "--title --print" sets the
            // title "--print". Stepping i here keeps the loop from reading the value again as a
            // file or an option.
            const QString strValue = arguments.at(++i);
            bool bOk = true;
            if (strArgument == QLatin1String("--range"))
            {
                // "0-31" splits into "0" and "31". "5" gives one part and "-1-5" three, so both
                // flags stay false; "7-" fails on its empty second part. "5-5" is accepted as a
                // range of one. The bank's size plays no part in this check.
                const QStringList parts = strValue.split(QLatin1Char('-'));
                bool bFirst = false;
                bool bLast = false;
                if (parts.size() == 2)
                {
                    command.nFirst = parts.at(0).toInt(&bFirst);
                    command.nLast = parts.at(1).toInt(&bLast);
                }
                bOk = bFirst && bLast && command.nFirst >= 0 && command.nLast >= command.nFirst;
            }
            else if (strArgument == QLatin1String("--font-size"))
            {
                command.dFontSize = strValue.toDouble(&bOk);
                bOk = bOk && command.dFontSize >= 6.0 && command.dFontSize <= 72.0;
            }
            else if (strArgument == QLatin1String("--columns"))
            {
                command.nColumns = strValue.toInt(&bOk);
                bOk = bOk && (command.nColumns == 1 || command.nColumns == 2);
            }
            else
                command.strTitle = strValue;
            // A title leaves bOk true, so the last alternative of the message, "1 or 2", is
            // reached for --columns alone.
            if (!bOk)
                return Error(
                    QStringLiteral("'%1': '%2' is not %3")
                        .arg(strArgument, strValue,
                             strArgument == QLatin1String("--range")
                                 ? QStringLiteral("a range of arrangement numbers such as 0-31")
                             : strArgument == QLatin1String("--font-size")
                                 ? QStringLiteral("a type size of 6 to 72 points")
                                 : QStringLiteral("1 or 2")));
            bListOptions = true;
            continue;
        }
        const ActionOption* pOption = FindAction(strArgument);
        if (!pOption)
            return Error(QStringLiteral("unknown option '%1'").arg(strArgument));
        // Naming the same action twice is refused as well. pAction is still the earlier one here,
        // so the message names the later option first.
        if (pAction)
            return Error(QStringLiteral("'%1' cannot be combined with '%2'")
                             .arg(strArgument, QLatin1String(pAction->pszName)));
        pAction = pOption;
        if (pOption->nValues == 1)
        {
            // An empty value is refused here, unlike an empty --title, because it has to name a
            // printer or an output file.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                return Error(QStringLiteral("'%1' needs %2 and a file")
                                 .arg(strArgument, QLatin1String(pOption->pszValueName)));
            const QString strValue = arguments.at(++i);
            if (pOption->nKind == ShellCommand::PrintTo)
                command.strPrinter = strValue;
            else
                command.strOutput = strValue;
        }
    }

    if (positional.size() > 1)
        return Error(QStringLiteral("only one file can be named, got '%1' and '%2'")
                         .arg(positional.at(0), positional.at(1)));
    // Without this check an empty argument would go on as FileOpen with an empty path.
    if (!positional.isEmpty() && positional.first().isEmpty())
        return Error(QStringLiteral("the file name is empty"));

    // The desktop's launcher runs "--shell-open" without a file when Tavrel is started from a
    // menu or a dock: that raises the running Tavrel, or starts one as a plain start does.
    if (pAction && pAction->nKind == ShellCommand::ShellOpen && positional.isEmpty())
    {
        // This branch returns before the general check below, so it has to refuse the set list's
        // options itself.
        if (bListOptions)
            return Error(QStringLiteral("--range, --font-size, --columns and --title go with "
                                        "--print-list-to-pdf"));
        command.nKind = ShellCommand::ShellOpen;
        return command;
    }
    if (bListOptions && (!pAction || pAction->nKind != ShellCommand::PrintListToPdf))
        return Error(QStringLiteral("--range, --font-size, --columns and --title go with "
                                    "--print-list-to-pdf"));
    // --shell-open with a file also ends here, treated like the print actions.
    if (pAction)
    {
        if (positional.isEmpty())
            return Error(QStringLiteral("'%1' needs a file").arg(QLatin1String(pAction->pszName)));
        command.nKind = pAction->nKind;
        command.strFile = positional.first();
        return command;
    }
    // With no action, the file alone decides: "tavrel" gives FileNew, "tavrel a.arr" gives
    // FileOpen.
    if (positional.isEmpty())
    {
        command.nKind = ShellCommand::FileNew;
        return command;
    }
    command.nKind = ShellCommand::FileOpen;
    command.strFile = positional.first();
    return command;
}

bool HasWindowSystemOptions(const QStringList& arguments)
{
    for (const QString& strArgument : arguments)
    {
        if (strArgument == QLatin1String("--"))
            return false;
        // "-style" counts; a lone "-", "-h" and whatever starts with "--" do not.
        if (strArgument.size() > 1 && strArgument.startsWith(QLatin1Char('-')) &&
            !strArgument.startsWith(QLatin1String("--")) && strArgument != QLatin1String("-h"))
            return true;
    }
    return false;
}

QString UsageText()
{
    // Written by hand, so it has to be changed together with kActionOptions, the options
    // ParseCommandLine tests for and the default dFontSize of 16.
    return QStringLiteral(
        "Usage: tavrel [FILE]\n"
        "       tavrel --print FILE\n"
        "       tavrel --print-to PRINTER FILE\n"
        "       tavrel --print-to-pdf OUT.pdf FILE\n"
        "       tavrel --print-list-to-pdf OUT.pdf FILE [--range A-B] [--font-size PT]\n"
        "              [--columns 1|2] [--title TEXT]\n"
        "       tavrel --shell-open [FILE]\n"
        "\n"
        "Edits the arrangement banks (.arr files) of KORG i-series arranger keyboards.\n"
        "\n"
        "  FILE                        open this bank\n"
        "  --print FILE                print the bank's grid on the default printer and quit\n"
        "  --print-to PRINTER FILE     print the bank's grid on PRINTER and quit\n"
        "  --print-to-pdf OUT.pdf FILE write the bank's grid as a one-page PDF and quit\n"
        "  --print-list-to-pdf OUT.pdf FILE\n"
        "                              write the bank's set list (number, name, tempo and\n"
        "                              head sound of each arrangement, 16 pt) as a PDF and\n"
        "                              quit; --range A-B (0-based numbers), --font-size PT,\n"
        "                              --columns 1|2, --title TEXT\n"
        "  --shell-open [FILE]         open FILE in the Tavrel window already running,\n"
        "                              or start Tavrel on it; without FILE, bring the\n"
        "                              running window to the front, or start Tavrel\n"
        "  -h, --help                  show this help and quit\n"
        "  --version                   show the version and quit\n"
        "  --                          end of options: the next argument is the file\n");
}

QString VersionText()
{
    return QStringLiteral("tavrel %1\n").arg(QLatin1String(TAVREL_VERSION));
}
