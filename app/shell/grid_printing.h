// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

// Paints the grid for an on-screen client area of the given size, in that area's pixels.
using GridPainter = std::function<void(QPainter& painter, QSize clientSize)>;

// The factor that takes the on-screen grid onto a page: the printable width over the client
// width, made smaller only when the grid's used height (nGridHeight pixels) would otherwise
// run past the bottom of the page. 0 for an empty client area or page.
double GridPrintScale(QSizeF printableSize, QSize clientSize, int nGridHeight);

// Prints one page on printer: the grid drawn by paintGrid for clientSize, scaled by
// GridPrintScale to the page's printable area and clipped to the client area. 1: the page
// was produced. 0: the printer could not be started; *pstrError (when given) says why.
int PrintGrid(QPrinter& printer, QSize clientSize, int nGridHeight, const GridPainter& paintGrid,
              QString* pstrError = nullptr);

// Paints that one page on any paged device (a printer, a PDF writer) of nResolution dots per
// inch. 1: painted. 0: painting could not start on the device.
int PaintGridPage(QPagedPaintDevice& device, int nResolution, QSize clientSize, int nGridHeight,
                  const GridPainter& paintGrid);
