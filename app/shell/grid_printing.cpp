// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/grid_printing.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

// Scales the on-screen grid to the paper and paints it sheet by sheet. PrintGrid hands its printer
// to PaintGridPages and turns a failure there into a message for the user. PaintGridPages takes
// one scale from GridPrintScale for the whole job, then lets paintGrid draw in client pixels
// through a painter that is already moved, scaled and clipped. No state outlives a call.
double GridPrintScale(QSizeF printableSize, QSize clientSize, int nGridHeight)
{
    if (clientSize.width() <= 0 || printableSize.width() <= 0 || printableSize.height() <= 0)
        return 0;
    double dScale = printableSize.width() / clientSize.width();
    // With 4800 by 6800 printable and a client width of 800 the width gives 6; a grid 1700 high
    // lowers that to 4, one 340 high leaves it at 6.
    if (nGridHeight > 0)
        dScale = std::min(dScale, printableSize.height() / nGridHeight);
    return dScale;
}

int PaintGridPages(QPagedPaintDevice& device, int nResolution, QSize clientSize, int nGridHeight,
                   int nPages, const GridPainter& paintGrid, const QString& strHeader)
{
    QRectF printable = device.pageLayout().paintRectPixels(nResolution);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    // The header: one line of 12 pt type at the top of each sheet, the grid below it.
    QFont headerFont(QStringLiteral("DejaVu Sans"));
    // A sixth of an inch is 12 points: 100 pixels at 600 dots per inch. The size must stay above
    // zero for Qt to take it.
    headerFont.setPixelSize(std::max(1, nResolution / 6));
    headerFont.setStyleStrategy(QFont::PreferNoShaping);
    const double dHeaderHeight =
        strHeader.isEmpty() ? 0.0 : QFontMetricsF(headerFont).height() * 1.6;
    // The header's room comes off before the scale is worked out, so a tall grid still ends on the
    // sheet.
    printable.setHeight(std::max(0.0, printable.height() - dHeaderHeight));
    const double dScale = GridPrintScale(printable.size(), clientSize, nGridHeight);
    for (int nPage = 0; nPage < std::max(nPages, 1); ++nPage)
    {
        // begin() has already opened the first sheet, so only later ones ask for a new one.
        if (nPage > 0 && !device.newPage())
        {
            painter.end();
            return 0;
        }
        if (dHeaderHeight > 0)
        {
            painter.setFont(headerFont);
            painter.setPen(Qt::black);
            const QString strText =
                nPages > 1
                    ? strHeader + QStringLiteral("   page %1 of %2").arg(nPage + 1).arg(nPages)
                    : strHeader;
            painter.drawText(QPointF(0, QFontMetricsF(headerFont).ascent()), strText);
        }
        // Tested after the header, so a job of no pages still gives one sheet with its header.
        if (dScale <= 0 || nPage >= nPages)
            continue;
        // Without the save and restore, each sheet's shift and scale would add to the last one's.
        painter.save();
        painter.translate(0, dHeaderHeight);
        painter.scale(dScale, dScale);
        painter.setClipRect(QRect(QPoint(0, 0), clientSize));
        paintGrid(painter, clientSize, nPage);
        painter.restore();
    }
    painter.end();
    return 1;
}

int PrintGrid(QPrinter& printer, QSize clientSize, int nGridHeight, int nPages,
              const GridPainter& paintGrid, QString* pstrError, const QString& strHeader)
{
    if (!PaintGridPages(printer, printer.resolution(), clientSize, nGridHeight, nPages, paintGrid,
                        strHeader))
    {
        if (pstrError)
            *pstrError = printer.outputFormat() == QPrinter::PdfFormat
                             ? QCoreApplication::translate("GridPrinting", "cannot write %1")
                                   .arg(printer.outputFileName())
                             : QCoreApplication::translate("GridPrinting", "cannot print on %1")
                                   .arg(printer.printerName());
        return 0;
    }
    return 1;
}
