// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

// Paints page nPage of the grid for an on-screen client area of the given size, in that area's
// pixels.
using GridPainter = std::function<void(QPainter& painter, QSize clientSize, int nPage)>;

// The factor that takes the on-screen grid onto a page: the printable width over the client
// width, made smaller only when the grid's used height (nGridHeight pixels) would otherwise
// run past the bottom of the page. 0 for an empty client area or page.
double GridPrintScale(QSizeF printableSize, QSize clientSize, int nGridHeight);

// Prints nPages pages of the grid on printer, one sheet each (one sheet at least, blank for a
// grid of no pages): page n as paintGrid draws it for clientSize, scaled by GridPrintScale to
// the sheet's printable area and clipped to the client area, every sheet at the same scale.
// nGridHeight is the used height of the fullest page. 1: the sheets were produced. 0: the
// printer could not be started or could not take another sheet; *pstrError (when given) says
// why.
// strHeader, when given, is printed at the top of each sheet (with "page N of M" when there
// are several) and the grid below it.
int PrintGrid(QPrinter& printer, QSize clientSize, int nGridHeight, int nPages,
              const GridPainter& paintGrid, QString* pstrError = nullptr,
              const QString& strHeader = QString());

// Paints those sheets on any paged device (a printer, a PDF writer) of nResolution dots per
// inch. 1: painted. 0: painting could not start on the device or it could not take another
// sheet.
int PaintGridPages(QPagedPaintDevice& device, int nResolution, QSize clientSize, int nGridHeight,
                   int nPages, const GridPainter& paintGrid, const QString& strHeader = QString());
