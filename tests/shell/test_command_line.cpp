// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/command_line.h"

#include <QTest>

// Checks how a list of arguments becomes one ShellCommand, or a usage error with its exact
// wording, and how the window system options and fixed texts come out. Qt Test runs each _data
// slot first, then calls the slot of the same name once per row, so column names and types must
// match the QFETCH calls there. Successful and rejected command lines have separate tables because
// they check different fields. The metatype declaration lets ShellCommand::Kind serve as a column
// type.
Q_DECLARE_METATYPE(ShellCommand::Kind)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void usageErrors_data();
    void usageErrors();
    void windowSystemOptions_data();
    void windowSystemOptions();
    void texts();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ShellCommand::Kind>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("output");
    // After the arguments, a row gives kind, file, printer and output in column order. An empty
    // string means the parser must leave that field empty.
    QTest::newRow("nothing") << QStringList() << ShellCommand::FileNew << ""
                             << ""
                             << "";
    QTest::newRow("a path") << QStringList{"bank.arr"} << ShellCommand::FileOpen << "bank.arr"
                            << ""
                            << "";
    QTest::newRow("print") << QStringList{"--print", "b.arr"} << ShellCommand::Print << "b.arr"
                           << ""
                           << "";
    QTest::newRow("print, file first")
        << QStringList{"b.arr", "--print"} << ShellCommand::Print << "b.arr"
        << ""
        << "";
    // The argument right after the option is the printer, taken whole, so the space in "Office
    // Laser" does not split it. The next argument is the file.
    QTest::newRow("print-to") << QStringList{"--print-to", "Office Laser", "b.arr"}
                              << ShellCommand::PrintTo << "b.arr"
                              << "Office Laser"
                              << "";
    QTest::newRow("print-to-pdf") << QStringList{"--print-to-pdf", "out.pdf", "b.arr"}
                                  << ShellCommand::PrintToPdf << "b.arr"
                                  << ""
                                  << "out.pdf";
    QTest::newRow("shell-open") << QStringList{"--shell-open", "/x/b.arr"}
                                << ShellCommand::ShellOpen << "/x/b.arr"
                                << ""
                                << "";
    // Unlike --print, which is a usage error without a file, --shell-open is accepted alone and
    // leaves strFile empty.
    QTest::newRow("shell-open without a file, as the launcher runs it")
        << QStringList{"--shell-open"} << ShellCommand::ShellOpen << ""
        << ""
        << "";
    QTest::newRow("help") << QStringList{"--help"} << ShellCommand::Help << ""
                          << ""
                          << "";
    // Help wins over a file named earlier, and that file is dropped: strFile must be empty.
    QTest::newRow("-h beside a file") << QStringList{"b.arr", "-h"} << ShellCommand::Help << ""
                                      << ""
                                      << "";
    QTest::newRow("version") << QStringList{"--version"} << ShellCommand::Version << ""
                             << ""
                             << "";
    QTest::newRow("dash file after --")
        << QStringList{"--", "-odd.arr"} << ShellCommand::FileOpen << "-odd.arr"
        << ""
        << "";
    QTest::newRow("--help after -- is a file")
        << QStringList{"--", "--help"} << ShellCommand::FileOpen << "--help"
        << ""
        << "";
    // The "--" ends the options but does not cancel the action before it: --print still applies,
    // and "-b.arr" becomes its file.
    QTest::newRow("print with file after --")
        << QStringList{"--print", "--", "-b.arr"} << ShellCommand::Print << "-b.arr"
        << ""
        << "";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(ShellCommand::Kind, kind);
    QFETCH(QString, file);
    QFETCH(QString, printer);
    QFETCH(QString, output);
    const ShellCommand command = ParseCommandLine(arguments);
    // Checked first so that an unexpected rejection shows its message instead of only a wrong
    // kind. A null QString compares equal to an empty one.
    QCOMPARE(command.strError, QString());
    QCOMPARE(command.nKind, kind);
    QCOMPARE(command.strFile, file);
    QCOMPARE(command.strPrinter, printer);
    QCOMPARE(command.strOutput, output);
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus'";
    QTest::newRow("unknown short option") << QStringList{"-x", "b.arr"} << "unknown option '-x'";
    QTest::newRow("two files") << QStringList{"a.arr", "b.arr"}
                               << "only one file can be named, got 'a.arr' and 'b.arr'";
    QTest::newRow("print without file") << QStringList{"--print"} << "'--print' needs a file";
    // The message lists only what is still missing: with nothing after the option that is PRINTER
    // and a file, with "P" given just the file.
    QTest::newRow("print-to without anything")
        << QStringList{"--print-to"} << "'--print-to' needs PRINTER and a file";
    QTest::newRow("print-to without file")
        << QStringList{"--print-to", "P"} << "'--print-to' needs a file";
    QTest::newRow("pdf without file")
        << QStringList{"--print-to-pdf", "o.pdf"} << "'--print-to-pdf' needs a file";
    // An empty output name counts as missing even though a file follows it.
    QTest::newRow("pdf with empty output") << QStringList{"--print-to-pdf", "", "b.arr"}
                                           << "'--print-to-pdf' needs OUT.pdf and a file";
    // The later action is reported against the earlier one, so swapping the arguments would swap
    // the names in the message.
    QTest::newRow("two actions") << QStringList{"--print", "--shell-open", "b.arr"}
                                 << "'--shell-open' cannot be combined with '--print'";
    // One empty argument differs from no arguments: the empty list gives FileNew, this one an
    // error.
    QTest::newRow("empty file name") << QStringList{""} << "the file name is empty";
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ShellCommand command = ParseCommandLine(arguments);
    QCOMPARE(command.nKind, ShellCommand::UsageError);
    QCOMPARE(command.strError, error);
}

void TestCommandLine::windowSystemOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("has");
    QTest::newRow("none") << QStringList{"--print", "b.arr"} << false;
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen", "b.arr"} << true;
    // A single dash alone does not make a window system option: -h is the shell's own help switch.
    QTest::newRow("-h is ours") << QStringList{"-h"} << false;
    QTest::newRow("after --") << QStringList{"--", "-style"} << false;
    QTest::newRow("lone dash") << QStringList{"-"} << false;
}

void TestCommandLine::windowSystemOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, has);
    QCOMPARE(HasWindowSystemOptions(arguments), has);
}

void TestCommandLine::texts()
{
    // The literals are joined by the compiler, so TAVREL_VERSION has to be a string literal macro.
    QCOMPARE(VersionText(), QStringLiteral("tavrel " TAVREL_VERSION "\n"));
    QVERIFY(UsageText().startsWith(QStringLiteral("Usage: tavrel [FILE]\n")));
    QVERIFY(UsageText().contains(QStringLiteral("--print-to-pdf OUT.pdf FILE")));
}

// No test here opens a window, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
