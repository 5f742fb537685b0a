// SPDX-License-Identifier: GPL-3.0-or-later
// The set list as the real program prints it ("tavrel --print-list-to-pdf"), read back with
// poppler's pdftotext: the header, one line per arrangement with its number, name, tempo and
// head sound, at most two sheets for 64 arrangements, and type of the size asked for.

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Builds on the test's own environment, so PATH and the like still hold. The offscreen platform
// needs no display, and HOME and the configuration folder point into the scratch folder, which
// keeps the user's settings out of the result and untouched by it. The folder has to outlive the
// programs started with this environment.
QProcessEnvironment ScratchEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    return environment;
}

// Runs a program to its end and returns its standard output followed by its error output, so a
// failed check can show both. *pnStatus is the exit code, or -1 when the program did not start,
// crashed or ran for more than 60 seconds; 0 therefore means a normal, successful end.
QByteArray Run(const QString& strProgram, const QStringList& arguments,
               const QProcessEnvironment& environment, int* pnStatus)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(strProgram, arguments);
    const bool bEnded =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    *pnStatus = bEnded ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

QString Demo(int nLayout)
{
    // TAVREL_SOURCE_DIR has to be a string literal from the build, as it is joined to the text
    // after it at compile time. Demo(164) ends in /examples/demo164.arr.
    return QStringLiteral(TAVREL_SOURCE_DIR "/examples/demo%1.arr").arg(nLayout);
}

} // namespace

class TestSetListPdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listHoldsNumbersNamesTempoAndHeader_data();
    void listHoldsNumbersNamesTempoAndHeader();
    void typeHasTheSizeAskedFor();
    void badOptionsAreRefused();
    void printedGridHasNumbersAndHeader();

private:
    QString m_strPdfToText;
    QString m_strPdfInfo;
};

// Qt Test runs this once before the other tests and skips them when it fails, so they can use both
// paths without checking them. findExecutable searches PATH and gives an empty string when it
// finds nothing.
void TestSetListPdf::initTestCase()
{
    m_strPdfToText = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    m_strPdfInfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    QVERIFY2(!m_strPdfToText.isEmpty() && !m_strPdfInfo.isEmpty(),
             "pdftotext and pdfinfo (poppler-utils) are needed");
}

void TestSetListPdf::listHoldsNumbersNamesTempoAndHeader_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("lines"); // regular expressions, each a line's start
    // These are plain pieces of text, not expressions, and may appear nowhere in the list.
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<int>("mostPages");
    QTest::newRow("layout 164, every arrangement")
        << 164 << QStringList{QStringLiteral("--title"), QStringLiteral("Friday Gig")}
        << QStringList{QStringLiteral("^\\s*0\\s+Pop Ballad\\s+90\\s+A11:Piano"),
                       QStringLiteral("^\\s*1\\s+Rock Shuffle\\s+93\\s+A16:Digi Piano"),
                       QStringLiteral("^\\s*63\\s+Finale & Co\\s+99\\s")}
        << QStringList{} << 2;
    // The range starts at 2, so arrangements 0 and 1 must be missing. "Rock Shuff" leaves off the
    // end of the name, so the check also catches a name that was cut short to fit the narrower
    // column.
    QTest::newRow("layout 131, a range in two columns")
        << 131 << QStringList{QStringLiteral("--range"),   QStringLiteral("2-12"),
                              QStringLiteral("--columns"), QStringLiteral("2"),
                              QStringLiteral("--title"),   QStringLiteral("Friday Gig")}
        << QStringList{QStringLiteral("^\\s*2\\s+Bossa Nova\\s+96")}
        << QStringList{QStringLiteral("Pop Ballad"), QStringLiteral("Rock Shuff")} << 1;
}

void TestSetListPdf::listHoldsNumbersNamesTempoAndHeader()
{
    QFETCH(int, layout);
    QFETCH(QStringList, options);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);
    QFETCH(int, mostPages);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QProcessEnvironment environment = ScratchEnvironment(scratch);
    const QString strPdf = scratch.filePath(QStringLiteral("list.pdf"));
    int nStatus = -1;
    const QByteArray output =
        Run(QStringLiteral(TAVREL_EXECUTABLE),
            QStringList{QStringLiteral("--print-list-to-pdf"), strPdf, Demo(layout)} + options,
            environment, &nStatus);
    QVERIFY2(nStatus == 0, output.constData());
    // The "-" sends the text to standard output, where Run collects it. With -layout the cells of
    // one printed row stay on one text line, which the line expressions below depend on.
    const QString strText = QString::fromUtf8(
        Run(m_strPdfToText, {QStringLiteral("-layout"), strPdf, QStringLiteral("-")}, environment,
            &nStatus));
    QCOMPARE(nStatus, 0);
    QVERIFY2(strText.contains(QStringLiteral("Friday Gig")), qPrintable(strText));
    QVERIFY2(strText.contains(QStringLiteral("demo%1.arr").arg(layout)), qPrintable(strText));
    QVERIFY2(strText.contains(QDate::currentDate().toString(Qt::ISODate)), qPrintable(strText));
    // MultilineOption lets ^ match at the start of every line and not just at the start of the
    // whole text.
    for (const QString& strLine : lines)
        QVERIFY2(QRegularExpression(strLine, QRegularExpression::MultilineOption)
                     .match(strText)
                     .hasMatch(),
                 qPrintable(QStringLiteral("no line matches %1 in:\n%2").arg(strLine, strText)));
    for (const QString& strName : absent)
        QVERIFY2(!strText.contains(strName), qPrintable(strText));
    // Numbers in number order.
    int nLast = -1;
    const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s+\\S"),
                                    QRegularExpression::MultilineOption);
    for (auto it = number.globalMatch(strText); it.hasNext();)
    {
        const int nNumber = it.next().captured(1).toInt();
        // Starting from -1, the full list has to count 0, 1, 2 and so on without a gap or a
        // repeat. The range row is not held to this: it starts at 2, and with two columns a text
        // line begins with the left column's number.
        if (layout == 164)
        {
            QCOMPARE(nNumber, nLast + 1);
        }
        nLast = nNumber;
    }
    const QString strInfo = QString::fromUtf8(Run(m_strPdfInfo, {strPdf}, environment, &nStatus));
    // pdfinfo prints a line such as "Pages:  2", and the captured number is compared with the
    // row's limit.
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(strInfo);
    QVERIFY(pages.hasMatch());
    QVERIFY2(pages.captured(1).toInt() <= mostPages, qPrintable(strInfo));
}

void TestSetListPdf::typeHasTheSizeAskedFor()
{
    // The height pdftotext gives a word is the font's line box: its size times a factor of the
    // font, the same for every size.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QProcessEnvironment environment = ScratchEnvironment(scratch);
    QList<double> heights;
    for (const QString& strSize : {QStringLiteral("16"), QStringLiteral("24")})
    {
        QStringList options{QStringLiteral("--print-list-to-pdf"),
                            scratch.filePath(QStringLiteral("list.pdf")), Demo(164)};
        // The first round leaves the option out, so it also checks that 16 points is the default
        // size.
        if (strSize != QLatin1String("16"))
            options << QStringLiteral("--font-size") << strSize;
        int nStatus = -1;
        Run(QStringLiteral(TAVREL_EXECUTABLE), options, environment, &nStatus);
        QCOMPARE(nStatus, 0);
        const QString strBox = QString::fromUtf8(
            Run(m_strPdfToText,
                {QStringLiteral("-bbox"), scratch.filePath(QStringLiteral("list.pdf")),
                 QStringLiteral("-")},
                environment, &nStatus));
        // With -bbox pdftotext writes each word with its box. The expression captures the top and
        // bottom of "Ballad", from the name Pop Ballad, and their difference is the line height.
        const QRegularExpressionMatch word =
            QRegularExpression(
                QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Ballad<"))
                .match(strBox);
        QVERIFY2(word.hasMatch(), qPrintable(strBox.left(2000)));
        const double dHeight = word.captured(2).toDouble() - word.captured(1).toDouble();
        const double dSize = strSize.toDouble();
        // The line box may be up to 1.4 times the type size: 16 to 22.4 for the first round, 24 to
        // 33.6 for the second.
        QVERIFY2(dHeight >= dSize && dHeight <= dSize * 1.4,
                 qPrintable(
                     QStringLiteral("a word of %1 pt type is %2 pt high").arg(dSize).arg(dHeight)));
        heights << dHeight;
    }
    // The font's factor cancels out in the quotient, leaving 24 / 16 = 1.5. The tolerance covers
    // rounding in the printed coordinates.
    QVERIFY(qAbs(heights.at(1) / heights.at(0) - 1.5) < 0.05);
}

void TestSetListPdf::badOptionsAreRefused()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QProcessEnvironment environment = ScratchEnvironment(scratch);
    const QString strPdf = scratch.filePath(QStringLiteral("list.pdf"));
    // Each case has one thing wrong with it: a third column, a range that runs backwards, a size
    // that is no number, and a list option given to the grid printout. The input file is a good
    // one, so the refusal has to come from the options.
    const QList<QStringList> cases = {
        {QStringLiteral("--print-list-to-pdf"), strPdf, Demo(164), QStringLiteral("--columns"),
         QStringLiteral("3")},
        {QStringLiteral("--print-list-to-pdf"), strPdf, Demo(164), QStringLiteral("--range"),
         QStringLiteral("9-2")},
        {QStringLiteral("--print-list-to-pdf"), strPdf, Demo(164), QStringLiteral("--font-size"),
         QStringLiteral("big")},
        {QStringLiteral("--print-to-pdf"), strPdf, Demo(164), QStringLiteral("--title"),
         QStringLiteral("x")},
    };
    for (const QStringList& arguments : cases)
    {
        int nStatus = -1;
        const QByteArray output =
            Run(QStringLiteral(TAVREL_EXECUTABLE), arguments, environment, &nStatus);
        QVERIFY2(nStatus != 0, qPrintable(arguments.join(QLatin1Char(' '))));
        QVERIFY2(!output.isEmpty(), qPrintable(arguments.join(QLatin1Char(' '))));
        // Nothing else writes this path in the scratch folder, so a file here would mean that
        // printing began before the options were checked.
        QVERIFY(!QFileInfo::exists(strPdf));
    }
}

void TestSetListPdf::printedGridHasNumbersAndHeader()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QProcessEnvironment environment = ScratchEnvironment(scratch);
    const QString strPdf = scratch.filePath(QStringLiteral("grid.pdf"));
    int nStatus = -1;
    Run(QStringLiteral(TAVREL_EXECUTABLE), {QStringLiteral("--print-to-pdf"), strPdf, Demo(131)},
        environment, &nStatus);
    QCOMPARE(nStatus, 0);
    // Without -layout the text comes in reading order, so a cell's number and name are looked for
    // side by side, as in "0 Pop Ballad".
    const QString strText = QString::fromUtf8(
        Run(m_strPdfToText, {strPdf, QStringLiteral("-")}, environment, &nStatus));
    QVERIFY2(strText.contains(QStringLiteral("demo131.arr")), qPrintable(strText));
    QVERIFY2(strText.contains(QDate::currentDate().toString(Qt::ISODate)), qPrintable(strText));
    QVERIFY2(strText.contains(QStringLiteral("0 Pop Ballad")), qPrintable(strText));
    QVERIFY2(strText.contains(QStringLiteral("39 ")), qPrintable(strText));
}

// The test needs no GUI application of its own, since the printing happens in the child process.
QTEST_GUILESS_MAIN(TestSetListPdf)
#include "test_set_list_pdf.moc"
