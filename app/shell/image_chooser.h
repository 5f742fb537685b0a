// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "image/disk_image.h"

class QListWidget;
class QPushButton;

// Lets the user choose one bank of a disk image: its banks listed in their order on disk, each
// with its layout and number of arrangements; the image's other files are not offered. The list
// has the keyboard focus with the first bank current; Enter or a double click opens the current
// bank, Escape cancels.
class ImageChooser : public QDialog
{
    Q_OBJECT

public:
    // strImage is the image's path as the user gave it, for the title and the label.
    ImageChooser(const QString& strImage, const std::vector<tavrel::image::ImageEntry>& entries,
                 QWidget* pParent = nullptr);

    // The name of the current bank as the image lists it; empty when there is none.
    QString ChosenName() const;
    QListWidget* List() const { return m_pList; }

private:
    QListWidget* m_pList;
    QPushButton* m_pOpen;
};

// Lists the banks of the disk image strImage and lets the user choose one. The bank's path
// text ("IMAGE.img::NAME.ARR"), or empty when the user cancelled, or the image could not be
// read or holds no bank (the user has been told why).
QString ChooseBankInImage(QWidget* pParent, const QString& strImage);

// Whether strPath names a whole disk image (a file ending in .img or .ima), not a bank.
bool IsWholeImage(const QString& strPath);
