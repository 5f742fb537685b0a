// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the editor's grid on the offscreen platform, each figure against a floor measured
// in the same run:
// - one full paint of the grid with 64 names, against drawing the same cells and names with a
//   bare painter on an image of the same size;
// - one hover step from one cell into the next (which must repaint the two cells, no more),
//   against the full paint.

#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "bench/bench_table.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kNames = 64;
constexpr int kWidth = 800;
constexpr int kHeight = 240;

tavrel::test::TempDir& Folder()
{
    static tavrel::test::TempDir dir;
    return dir;
}

const std::string& BankPath()
{
    static const std::string strPath = [] {
        tavrel::test::BankBuilder builder(164);
        for (int i = 0; i < kNames; ++i)
            builder.AddRecord("Style & Co " + std::to_string(i));
        return builder.WriteTo(Folder(), "grid.arr");
    }();
    return strPath;
}

// The view, counting what it invalidates and what it is asked to paint.
class CountingView : public CTavrelView
{
public:
    using CTavrelView::CTavrelView;

    int m_nInvalidated = 0;
    int m_nPaints = 0;
    QRegion m_painted;

protected:
    void InvalidateRect(const QRect& rect) override
    {
        ++m_nInvalidated;
        CTavrelView::InvalidateRect(rect);
    }
    void paintEvent(QPaintEvent* pEvent) override
    {
        ++m_nPaints;
        m_painted = pEvent->region();
        CTavrelView::paintEvent(pEvent);
    }
};

struct ShownGrid
{
    ShownGrid() : view(&doc)
    {
        doc.OpenDocumentFile(BankPath().c_str());
        view.resize(kWidth, kHeight);
        view.show();
        QCoreApplication::processEvents();
    }
    CTavrelDoc doc;
    CountingView view;
};

void PaintGrid(benchmark::State& state)
{
    ShownGrid grid;
    if (grid.doc.m_nNameCount != kNames)
    {
        state.SkipWithError("the bank did not open");
        return;
    }
    for (auto _ : state)
        grid.view.repaint();
    if (grid.view.m_painted != QRegion(grid.view.rect()))
        state.SkipWithError("a full paint did not cover the view");
}

// The same cells and names, drawn by a bare painter on an image.
void PaintCellsBare(benchmark::State& state)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<QString> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(QStringLiteral("Style & Co %1").arg(i));
    const QFont font = GridFont(GridCellWidth(kWidth));
    for (auto _ : state)
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < kNames; ++i)
        {
            const QRect rect =
                GridCellRect(i, GridCellWidth(kWidth), GridCellHeight(kHeight)).ToQRect();
            painter.fillRect(rect, Qt::white);
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                             names[static_cast<std::size_t>(i)]);
        }
    }
}

// The pointer moves from the middle of one cell to the middle of its neighbour and back; each
// step is the move and the repaint it causes.
void HoverStep(benchmark::State& state)
{
    ShownGrid grid;
    CountingView& view = grid.view;
    const QPoint centres[] = {view.GetCellRect(9).ToQRect().center(),
                              view.GetCellRect(10).ToQRect().center()};
    const QRegion both =
        QRegion(view.GetCellRect(9).ToQRect()) + QRegion(view.GetCellRect(10).ToQRect());
    view.SetHighlight(9);
    QCoreApplication::processEvents();
    int nStep = 1;
    bool bExact = true;
    const int nInvalidatedBefore = view.m_nInvalidated;
    for (auto _ : state)
    {
        const int nInvalidated = view.m_nInvalidated;
        const int nPaints = view.m_nPaints;
        const QPointF point = centres[nStep++ % 2];
        QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QCoreApplication::processEvents();
        bExact = bExact && view.m_nInvalidated - nInvalidated == 2 &&
                 view.m_nPaints - nPaints == 1 && view.m_painted == both;
    }
    state.counters["rects_per_step"] = benchmark::Counter(view.m_nInvalidated - nInvalidatedBefore,
                                                          benchmark::Counter::kAvgIterations);
    if (!bExact)
        state.SkipWithError("a hover step did not repaint exactly the two cells");
}

void Register()
{
    benchmark::RegisterBenchmark("paint_grid/64", PaintGrid);
    benchmark::RegisterBenchmark("paint_cells_bare/64", PaintCellsBare);
    benchmark::RegisterBenchmark("hover_step/two_cells", HoverStep);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    Register();
    const std::vector<tavrel::bench::Ratio> ratios = {
        {"One full paint of the grid, 64 names", "paint_grid/64", "paint_cells_bare/64", 0.0},
        {"One hover step between two cells (two cell rectangles repainted)", "hover_step/two_cells",
         "paint_grid/64", 0.0},
    };
    return tavrel::bench::RunAndTabulate(argc, argv, ratios);
}
