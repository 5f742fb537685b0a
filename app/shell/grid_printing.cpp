// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/grid_printing.h"

#include <QCoreApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

double GridPrintScale(QSizeF printableSize, QSize clientSize, int nGridHeight)
{
    if (clientSize.width() <= 0 || printableSize.width() <= 0 || printableSize.height() <= 0)
        return 0;
    double dScale = printableSize.width() / clientSize.width();
    if (nGridHeight > 0)
        dScale = std::min(dScale, printableSize.height() / nGridHeight);
    return dScale;
}

int PaintGridPages(QPagedPaintDevice& device, int nResolution, QSize clientSize, int nGridHeight,
                   int nPages, const GridPainter& paintGrid)
{
    const QRectF printable = device.pageLayout().paintRectPixels(nResolution);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const double dScale = GridPrintScale(printable.size(), clientSize, nGridHeight);
    for (int nPage = 0; nPage < std::max(nPages, 1); ++nPage)
    {
        if (nPage > 0 && !device.newPage())
        {
            painter.end();
            return 0;
        }
        if (dScale <= 0 || nPage >= nPages)
            continue;
        painter.save();
        painter.scale(dScale, dScale);
        painter.setClipRect(QRect(QPoint(0, 0), clientSize));
        paintGrid(painter, clientSize, nPage);
        painter.restore();
    }
    painter.end();
    return 1;
}

int PrintGrid(QPrinter& printer, QSize clientSize, int nGridHeight, int nPages,
              const GridPainter& paintGrid, QString* pstrError)
{
    if (!PaintGridPages(printer, printer.resolution(), clientSize, nGridHeight, nPages, paintGrid))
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
