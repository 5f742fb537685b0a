// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_pictures.h"

#include "res/shell_resources.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap RenderPicture(const char* pszPath, QSize size)
{
    QSvgRenderer renderer{QString::fromLatin1(pszPath)};
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

QIcon RenderIcon(const char* pszPath, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int nSize : sizes)
    {
        const QPixmap pixmap = RenderPicture(pszPath, QSize(nSize, nSize));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon ApplicationIcon()
{
    // The SVG icon engine renders each size only when it is asked for; drawing all of them up
    // front cost a tenth of the start-up.
    QIcon icon(QString::fromLatin1(tavrel::res::kApplicationIcon));
    if (!icon.isNull())
        return icon;
    return RenderIcon(tavrel::res::kApplicationIcon, {16, 24, 32, 48, 64, 128, 256});
}
