// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The program's pictures are SVG resources (res/icons, res/toolbar) drawn at the size wanted,
// so they need no image plugin at run time.

// The picture at resource path pszPath drawn into a transparent pixmap of size pixels; a null
// pixmap when the resource is missing or not a picture.
QPixmap RenderPicture(const char* pszPath, QSize size);
// The picture as an icon drawn at each of the given square sizes.
QIcon RenderIcon(const char* pszPath, std::initializer_list<int> sizes);
// The application icon (icon 128) at the usual sizes.
QIcon ApplicationIcon();
