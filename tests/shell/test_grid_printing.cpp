// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/grid_printing.h"

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

class TestGridPrinting : public QObject
{
    Q_OBJECT
private slots:
    void scale_data();
    void scale();
    void pageShowsTheGridAtThePrintableWidth();
    void unwritablePdfFails();
};

void TestGridPrinting::scale_data()
{
    QTest::addColumn<QSizeF>("printable");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("gridHeight");
    QTest::addColumn<double>("scale");
    QTest::newRow("width decides") << QSizeF(8000, 11000) << QSize(800, 600) << 240 << 10.0;
    QTest::newRow("tall grid on a narrow window")
        << QSizeF(8000, 11000) << QSize(100, 800) << 1100 << 10.0;
    QTest::newRow("no grid rows") << QSizeF(8000, 11000) << QSize(800, 600) << 0 << 10.0;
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

void TestGridPrinting::pageShowsTheGridAtThePrintableWidth()
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("grid.pdf"));
    const QSize client(800, 600);
    QTransform transform;
    QRectF clip;
    int nCalls = 0;
    QString strError;
    QCOMPARE(PrintGrid(
                 printer, client, 240,
                 [&](QPainter& painter, QSize size) {
                     ++nCalls;
                     QCOMPARE(size, client);
                     transform = painter.worldTransform();
                     clip = painter.clipBoundingRect();
                     painter.drawText(QRect(0, 0, 100, 30), Qt::AlignCenter, "Piano Ballad");
                 },
                 &strError),
             1);
    QCOMPARE(nCalls, 1);
    const double dExpected = printer.pageRect(QPrinter::DevicePixel).width() / client.width();
    QVERIFY(dExpected > 5); // a fine printer: far more dots than screen pixels
    QCOMPARE(transform.m11(), dExpected);
    QCOMPARE(transform.m22(), dExpected);
    QCOMPARE(clip, QRectF(0, 0, 800, 600));
    QVERIFY(QFileInfo(dir.filePath("grid.pdf")).size() > 0);
}

void TestGridPrinting::unwritablePdfFails()
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName("/nonexistent-folder/grid.pdf");
    QString strError;
    int nCalls = 0;
    QCOMPARE(PrintGrid(
                 printer, QSize(800, 600), 240, [&](QPainter&, QSize) { ++nCalls; }, &strError),
             0);
    QCOMPARE(nCalls, 0);
    QCOMPARE(strError, QStringLiteral("cannot write /nonexistent-folder/grid.pdf"));
}

QTEST_MAIN(TestGridPrinting)
#include "test_grid_printing.moc"
