// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/set_list.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

#include "app/editor/arrangement_values.h"
#include "app/editor/tavrel_doc.h"

namespace
{

// Collects the entries of a bank and paints them in one or two columns over as many sheets as they
// need. GeometryOf turns the page and the font size into line height, header height and rows per
// column. SetListLinesPerSheet and PaintSetList both take their measures from it, so the number of
// lines foretold is the number painted. Lengths are pixels at the caller's resolution, which
// therefore has to be the one the device paints at.
constexpr double kPointsPerInch = 72.0;

// The page's printable area in device pixels.
QRectF PrintableArea(QPagedPaintDevice& device, int nResolution)
{
    // Only the size is kept, as painting starts at (0, 0): 8 inches at 1200 dots per inch are 9600
    // pixels.
    const QRectF rect = device.pageLayout().paintRect(QPageLayout::Inch);
    return QRectF(0, 0, rect.width() * nResolution, rect.height() * nResolution);
}

// Rounds to whole pixels and gives at least 1: 16 points at 300 dots per inch are 66.67 pixels, so
// 67.
QFont ListFont(double dPoints, int nResolution, bool bBold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Lets Qt choose another sans-serif face where the named family is not installed.
    font.setStyleHint(QFont::SansSerif);
    // Pixel size on the device: points at its resolution.
    font.setPixelSize(std::max(1, static_cast<int>(dPoints * nResolution / kPointsPerInch + 0.5)));
    font.setBold(bBold);
    // No ligatures: the PDF's text then holds the names letter for letter ("Shuffle").
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The measures of one sheet, the same for every sheet of a list.
struct Geometry
{
    QRectF area;
    double dLine = 0;
    double dHeader = 0;
    int nRowsPerColumn = 0;
};

Geometry GeometryOf(QPagedPaintDevice& device, int nResolution, const SetListOptions& options)
{
    Geometry geometry;
    geometry.area = PrintableArea(device, nResolution);
    const QFontMetricsF metrics(ListFont(options.dFontSize, nResolution, false));
    geometry.dLine = metrics.height() * 1.15;
    const QFontMetricsF title(ListFont(options.dFontSize * 1.25, nResolution, true));
    // Room for the title line, and below it for the date line and the rule.
    geometry.dHeader = title.height() * 1.3 + metrics.height() * 1.6;
    // Whole rows only: 2700 pixels below the header at 80 a line give 33. At least 1, because
    // PaintSetList divides by this number.
    geometry.nRowsPerColumn =
        std::max(1, static_cast<int>((geometry.area.height() - geometry.dHeader) / geometry.dLine));
    return geometry;
}

} // namespace

std::vector<SetListEntry> SetListEntries(CTavrelDoc& document, int nFirst, int nLast,
                                         SoundNaming& naming)
{
    std::vector<SetListEntry> entries;
    const int nCount = document.m_nNameCount;
    // An empty bank, or nLast below nFirst, makes the loop run zero times.
    for (int i = std::max(0, nFirst); i <= std::min(nLast, nCount - 1); ++i)
    {
        ArrangementValues values;
        if (!LoadArrangementValues(document, i, naming, values))
            continue;
        // The entry keeps its index in the bank, so a record left out shows as a gap in the
        // numbers.
        entries.push_back({i, values.strName.trimmed(), values.nTempo, values.strHead.trimmed()});
    }
    return entries;
}

int SetListLinesPerSheet(QPagedPaintDevice& device, int nResolution, const SetListOptions& options)
{
    return GeometryOf(device, nResolution, options).nRowsPerColumn *
           std::clamp(options.nColumns, 1, 2);
}

int PaintSetList(QPagedPaintDevice& device, int nResolution,
                 const std::vector<SetListEntry>& entries, const SetListOptions& options)
{
    const Geometry geometry = GeometryOf(device, nResolution, options);
    const int nColumns = std::clamp(options.nColumns, 1, 2);
    const int nPerSheet = geometry.nRowsPerColumn * nColumns;
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const QFont font = ListFont(options.dFontSize, nResolution, false);
    const QFont bold = ListFont(options.dFontSize, nResolution, true);
    const QFont titleFont = ListFont(options.dFontSize * 1.25, nResolution, true);
    const QFontMetricsF metrics(font);
    const double dColumnWidth = geometry.area.width() / nColumns;
    const double dGap = metrics.horizontalAdvance(QStringLiteral("  "));
    const double dNumberWidth = metrics.horizontalAdvance(QStringLiteral("000")) + dGap;
    const double dTempoWidth = metrics.horizontalAdvance(QStringLiteral("000")) + dGap;
    const double dNameWidth = metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMMMMMMMM")) * 0.8;
    const int nEntries = static_cast<int>(entries.size());
    // Rounded up: 45 entries at 20 a sheet take 3 sheets. An empty list still gets one sheet with
    // its header.
    const int nSheets = std::max(1, (nEntries + nPerSheet - 1) / nPerSheet);
    for (int nSheet = 0; nSheet < nSheets; ++nSheet)
    {
        // The painter begins on the first sheet, so a new page is asked for only from the second
        // one on.
        if (nSheet > 0 && !device.newPage())
        {
            painter.end();
            return 0;
        }
        // The header: the bank's name and the title, the date at the right, a rule below.
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        const QFontMetricsF title(titleFont);
        QString strHeading =
            options.strTitle.isEmpty()
                ? options.strBankName
                : options.strTitle + QStringLiteral(" \u2013 ") + options.strBankName;
        // drawText places the baseline, so the ascent is added to keep the letters below the top
        // edge.
        painter.drawText(QPointF(0, title.ascent()), strHeading);
        painter.setFont(font);
        QString strRight = options.strDate;
        if (nSheets > 1)
            strRight += QStringLiteral("   page %1 of %2").arg(nSheet + 1).arg(nSheets);
        // Ends at the right edge: the start is the page's width less the text's. It stands one
        // line below the title, so the two cannot overlap.
        painter.drawText(QPointF(geometry.area.width() - metrics.horizontalAdvance(strRight),
                                 title.height() + metrics.ascent()),
                         strRight);
        const double dRuleAt = geometry.dHeader - metrics.height() * 0.4;
        painter.drawLine(QPointF(0, dRuleAt), QPointF(geometry.area.width(), dRuleAt));

        const int nFrom = nSheet * nPerSheet;
        const int nTo = std::min(static_cast<int>(entries.size()), nFrom + nPerSheet);
        for (int i = nFrom; i < nTo; ++i)
        {
            // A column is filled from top to bottom before the next begins: with 20 rows a column,
            // place 25 is column 1, row 5.
            const int nPlace = i - nFrom;
            const int nColumn = nPlace / geometry.nRowsPerColumn;
            const int nRow = nPlace % geometry.nRowsPerColumn;
            const double dX = nColumn * dColumnWidth;
            const double dY = geometry.dHeader + nRow * geometry.dLine + metrics.ascent();
            const SetListEntry& entry = entries[static_cast<std::size_t>(i)];
            const QString strNumber = QString::number(entry.nNumber);
            painter.setFont(font);
            // Numbers are aligned at their right ends, so units stand under units; the tempo below
            // is placed the same way.
            painter.drawText(
                QPointF(dX + dNumberWidth - dGap - metrics.horizontalAdvance(strNumber), dY),
                strNumber);
            painter.setFont(bold);
            painter.drawText(QPointF(dX + dNumberWidth, dY), entry.strName);
            painter.setFont(font);
            // Starts after a fixed name width, so the tempos line up whatever the length of the
            // names.
            const double dTempoX = dX + dNumberWidth + dNameWidth + dGap;
            const QString strTempo = QString::number(entry.nTempo);
            painter.drawText(
                QPointF(dTempoX + dTempoWidth - dGap - metrics.horizontalAdvance(strTempo), dY),
                strTempo);
            const double dHeadX = dTempoX + dTempoWidth;
            // What is left of the column after number, name and tempo. A head sound too long for
            // it is cut with an ellipsis, and with no room at all it is left out.
            const double dRoom = dX + dColumnWidth - dGap - dHeadX;
            if (dRoom > 0)
                painter.drawText(QPointF(dHeadX, dY),
                                 metrics.elidedText(entry.strHead, Qt::ElideRight, dRoom));
        }
    }
    painter.end();
    return 1;
}
