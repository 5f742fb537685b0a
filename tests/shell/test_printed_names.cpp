// SPDX-License-Identifier: GPL-3.0-or-later
// The printed page as the real program makes it ("tavrel --print-to-pdf"), read back with
// poppler's pdftotext: every name of the bank is there exactly as stored.

#include "tests/support/bank_builder.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

namespace
{

// Names that mnemonic processing, trimming or a lost character would change.
const std::vector<std::string> kNames = {
    "Rhythm&Blues",
    "Finale & Co",
    "a&&b",
    "&Start",
    "End&",
    "Pop Ballad",
    "Rock & Roll",
    "R&B & Co",
    "16 Chars & More",
    "Bossa Nova",
    // Letters a font may join into one ligature glyph (ff, fi, fl, ffl).
    "Rock Shuffle",
    "Waffle Flip",
    "Fifty Offers",
};

// Both child programs run in this environment. It keeps the system's variables, such as PATH, but
// needs no display, and it moves the home and configuration folders into the scratch folder so
// that the user's own settings can't change the printed page.
QProcessEnvironment ScratchEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    return environment;
}

// Runs strProgram to its end and gives its standard output; a failure fails the test.
QByteArray Run(const QString& strProgram, const QStringList& arguments,
               const QProcessEnvironment& environment, bool* pbOk)
{
    // A program that can't be started, runs past 60 seconds, crashes or exits with a code other
    // than 0 sets *pbOk to false. The caller has to check the flag after each call, as nothing
    // here ends the test.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(strProgram, arguments);
    *pbOk = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0;
    if (!*pbOk)
        qWarning() << strProgram << arguments << process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace

// Each test writes a bank, has the program print it to a PDF in a scratch folder, turns that PDF
// into text and searches the text. The data rows repeat this for both bank layouts.
class TestPrintedNames : public QObject
{
    Q_OBJECT
private slots:
    void pageHoldsEveryNameExactly_data();
    void pageHoldsEveryNameExactly();
    void everyPageIsPrinted_data();
    void everyPageIsPrinted();
};

void TestPrintedNames::pageHoldsEveryNameExactly_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("pdftotextOptions");
    QTest::newRow("layout 164, reading order") << 164 << QStringList{};
    // With -layout pdftotext keeps the text where it stands on the page, instead of putting it in
    // reading order, so a name has to survive both ways of extraction.
    QTest::newRow("layout 164, as laid out") << 164 << QStringList{QStringLiteral("-layout")};
    QTest::newRow("layout 131, as laid out") << 131 << QStringList{QStringLiteral("-layout")};
}

void TestPrintedNames::pageHoldsEveryNameExactly()
{
    QFETCH(int, layout);
    QFETCH(QStringList, pdftotextOptions);
    const QString strPdfToText = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!strPdfToText.isEmpty(), "pdftotext (poppler-utils) is needed");

    tavrel::test::TempDir folder;
    tavrel::test::BankBuilder builder(layout);
    std::vector<std::string> stored;
    for (const std::string& strName : kNames)
    {
        builder.AddRecord(strName);
        // A record holds no more than NameWidth() characters, so the page is compared with the cut
        // name. With a width of 8, "Rhythm&Blues" would be expected as "Rhythm&B"; a shorter name
        // stays whole.
        stored.push_back(strName.substr(0, static_cast<std::size_t>(builder.NameWidth())));
    }
    const QString strBank = QString::fromStdString(builder.WriteTo(folder, "names.arr"));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString strPdf = scratch.filePath(QStringLiteral("grid.pdf"));
    const QProcessEnvironment environment = ScratchEnvironment(scratch);

    bool bOk = false;
    Run(QStringLiteral(TAVREL_EXECUTABLE), {QStringLiteral("--print-to-pdf"), strPdf, strBank},
        environment, &bOk);
    QVERIFY(bOk);
    // The size is also 0 when the file doesn't exist, so this catches a run that reports success
    // without writing anything.
    QVERIFY(QFileInfo(strPdf).size() > 0);
    // The "-" sends pdftotext's result to standard output, which Run returns.
    const QString strText = QString::fromUtf8(
        Run(strPdfToText, pdftotextOptions + QStringList{strPdf, QStringLiteral("-")}, environment,
            &bOk));
    QVERIFY(bOk);
    for (const std::string& strName : stored)
    {
        const QString strExpected = QString::fromStdString(strName);
        QVERIFY2(
            strText.contains(strExpected),
            qPrintable(
                QStringLiteral("the page lacks '%1'; it reads:\n%2").arg(strExpected, strText)));
    }
}

void TestPrintedNames::everyPageIsPrinted_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("layout 164") << 164;
    QTest::newRow("layout 131") << 131;
}

void TestPrintedNames::everyPageIsPrinted()
{
    // A bank of 255 arrangements prints as four sheets of 64, record 200 on the fourth.
    QFETCH(int, layout);
    const QString strPdfToText = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!strPdfToText.isEmpty(), "pdftotext (poppler-utils) is needed");
    tavrel::test::TempDir folder;
    tavrel::test::BankBuilder builder(layout);
    // Each name carries its record's number so that a sheet's text shows which records it holds.
    // Record 200 gets a name of its own, to be looked for on every sheet.
    for (int i = 0; i < 255; ++i)
        builder.AddRecord(i == 200 ? "Two Hundred" : "Rec" + std::to_string(i));
    const QString strBank = QString::fromStdString(builder.WriteTo(folder, "full.arr"));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString strPdf = scratch.filePath(QStringLiteral("grid.pdf"));
    const QProcessEnvironment environment = ScratchEnvironment(scratch);
    bool bOk = false;
    Run(QStringLiteral(TAVREL_EXECUTABLE), {QStringLiteral("--print-to-pdf"), strPdf, strBank},
        environment, &bOk);
    QVERIFY(bOk);
    const QString strAll =
        QString::fromUtf8(Run(strPdfToText, {strPdf, QStringLiteral("-")}, environment, &bOk));
    QVERIFY(bOk);
    QCOMPARE(strAll.count(QLatin1Char('\f')), 4); // one form feed after each sheet
    // Cut to the layout's name width, as the bank stores it.
    const QString strName = QStringLiteral("Two Hundred").left(builder.NameWidth());
    // The text ends with a form feed, so the split gives a fifth, empty piece after the four
    // sheets; the loop leaves it out.
    const QStringList sheets = strAll.split(QLatin1Char('\f'));
    for (int nSheet = 0; nSheet < 4; ++nSheet)
    {
        const QString& strSheet = sheets.at(nSheet);
        // The first and last record of the sheet, and nothing of the next.
        const int nFirst = nSheet * 64;
        // The last sheet isn't full: it starts at 3 * 64 = 192 and would run to 255, but the last
        // of the 255 records is 254.
        const int nLast = std::min(nFirst + 63, 254);
        for (const int nRecord : {nFirst, nLast})
            if (nRecord != 200)
                QVERIFY2(strSheet.contains(QStringLiteral("Rec%1").arg(nRecord)),
                         qPrintable(QStringLiteral("sheet %1 lacks record %2:\n%3")
                                        .arg(nSheet + 1)
                                        .arg(nRecord)
                                        .arg(strSheet)));
        // Sheets one to three must not hold record 64, 128 or 192, the first of the sheet after
        // them. The fourth ends with the bank's last record, so it has no next one to check.
        if (nLast < 254)
            QVERIFY(!strSheet.contains(QStringLiteral("Rec%1\n").arg(nLast + 1)));
        // 200 / 64 is 3, so the name must be on the sheet with index 3 and missing from the other
        // three.
        QCOMPARE(strSheet.contains(strName), nSheet == 3);
    }
}

// No GUI application is needed in this process, since the drawing happens in the program it
// starts.
QTEST_GUILESS_MAIN(TestPrintedNames)
#include "test_printed_names.moc"
