// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/grid_printing.h"

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

// Checks the printing of the grid through two functions. GridPrintScale gets plain sizes from a
// data table, while PrintGrid gets a real QPrinter that writes PDF and a callback that paints a
// page. The callback records the page number, transform and clip it was handed, so that they can
// be compared once the print has returned, and the finished file is then read back to count its
// sheets. The last test names a path that can't be written and expects a return of 0 and a
// message, with no page painted.
class TestGridPrinting : public QObject
{
    Q_OBJECT
private slots:
    void scale_data();
    void scale();
    void pagesShowTheGridAtThePrintableWidth_data();
    void pagesShowTheGridAtThePrintableWidth();
    void unwritablePdfFails();
};

void TestGridPrinting::scale_data()
{
    QTest::addColumn<QSizeF>("printable");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("gridHeight");
    QTest::addColumn<double>("scale");
    QTest::newRow("width decides") << QSizeF(8000, 11000) << QSize(800, 600) << 240 << 10.0;
    // The grid's height counts when it exceeds the window's: the width alone would give 8000 / 100
    // = 80, but 11000 / 1100 = 10 is smaller and wins. The window's own height of 800 would give
    // 13.75.
    QTest::newRow("tall grid on a narrow window")
        << QSizeF(8000, 11000) << QSize(100, 800) << 1100 << 10.0;
    QTest::newRow("no grid rows") << QSizeF(8000, 11000) << QSize(800, 600) << 0 << 10.0;
    // A client width of 0 can't be divided by, so the expected scale is 0 here.
    QTest::newRow("empty client") << QSizeF(8000, 11000) << QSize(0, 600) << 240 << 0.0;
    QTest::newRow("empty page") << QSizeF(0, 0) << QSize(800, 600) << 240 << 0.0;
}

void TestGridPrinting::scale()
{
    QFETCH(QSizeF, printable);
    QFETCH(QSize, client);
    QFETCH(int, gridHeight);
    QFETCH(double, scale);
    QCOMPARE(GridPrintScale(printable, client, gridHeight), scale);
}

void TestGridPrinting::pagesShowTheGridAtThePrintableWidth_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("sheets");
    QTest::newRow("one page") << 1 << 1;
    QTest::newRow("four pages, a sheet each") << 4 << 4;
    QTest::newRow("no page: one blank sheet") << 0 << 1;
}

void TestGridPrinting::pagesShowTheGridAtThePrintableWidth()
{
    QFETCH(int, pages);
    QFETCH(int, sheets);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("grid.pdf"));
    const QSize client(800, 600);
    QList<int> painted;
    QList<QTransform> transforms;
    QList<QRectF> clips;
    QString strError;
    QCOMPARE(PrintGrid(
                 printer, client, 240, pages,
                 [&](QPainter& painter, QSize size, int nPage) {
                     painted << nPage;
                     QCOMPARE(size, client);
                     transforms << painter.worldTransform();
                     clips << painter.clipBoundingRect();
                     painter.drawText(QRect(0, 0, 100, 30), Qt::AlignCenter, "Piano Ballad");
                 },
                 &strError),
             1);
    QList<int> expected;
    for (int i = 0; i < pages; ++i)
        expected << i;
    // Page numbers start at 0 and come in order. With no pages the callback never runs, yet
    // PrintGrid still returns 1 and one sheet comes out.
    QCOMPARE(painted, expected);
    // Every sheet at the same scale: the printable width over the client width.
    const double dExpected = printer.pageRect(QPrinter::DevicePixel).width() / client.width();
    QVERIFY(dExpected > 5); // a fine printer: far more dots than screen pixels
    for (int i = 0; i < pages; ++i)
    {
        QCOMPARE(transforms[i].m11(), dExpected);
        QCOMPARE(transforms[i].m22(), dExpected);
        QCOMPARE(clips[i], QRectF(0, 0, 800, 600));
    }
    // The PDF's page objects, one for each sheet.
    QFile pdf(dir.filePath("grid.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // The line end is part of the pattern so that the page tree's "/Type /Pages" isn't counted as
    // a sheet.
    QCOMPARE(static_cast<int>(bytes.count("/Type /Page\n")) +
                 static_cast<int>(bytes.count("/Type /Page\r")),
             sheets);
}

void TestGridPrinting::unwritablePdfFails()
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName("/nonexistent-folder/grid.pdf");
    QString strError;
    int nCalls = 0;
    QCOMPARE(
        PrintGrid(
            printer, QSize(800, 600), 240, 2, [&](QPainter&, QSize, int) { ++nCalls; }, &strError),
        0);
    QCOMPARE(nCalls, 0);
    QCOMPARE(strError, QStringLiteral("cannot write /nonexistent-folder/grid.pdf"));
}

QTEST_MAIN(TestGridPrinting)
#include "test_grid_printing.moc"
