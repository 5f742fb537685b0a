// SPDX-License-Identifier: GPL-3.0-or-later
// Renders an SVG picture into a square PNG of the given size: render_png IN.svg SIZE OUT.png
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

// Loads the SVG, paints it over a transparent square of SIZE pixels a side and saves that. The
// exit status is 2 for a wrong number of arguments and 1 when loading or writing fails.
int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: render_png IN.svg SIZE OUT.png\n");
        return 2;
    }
    // Text that is not a number gives 0, which the size test below turns away.
    const int nSize = QString::fromLocal8Bit(argv[2]).toInt();
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || nSize <= 0)
    {
        std::fprintf(stderr, "render_png: cannot render %s at %s\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG"))
    {
        std::fprintf(stderr, "render_png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
