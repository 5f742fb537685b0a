// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/image_chooser.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/editor/local_path.h"
#include "app/editor/local_text.h"
#include "app/editor/message_sink.h"

namespace
{
// Lets the user pick one bank out of a disk image and turns the choice into a path.
// ChooseBankInImage reads the image's entries, reports an unreadable or bankless image, and
// otherwise runs an ImageChooser over them. The dialog keeps each bank's plain name in its list
// item, and ChosenName reads it back for joining to the image's path. Text passes through
// LocalPath on its way from Qt to the image functions, which take local byte strings.
std::string LocalPath(const QString& strPath)
{
    return PathToLocal(strPath).toStdString();
}

} // namespace

ImageChooser::ImageChooser(const QString& strImage,
                           const std::vector<tavrel::image::ImageEntry>& entries, QWidget* pParent)
    : QDialog(pParent), m_pList(new QListWidget(this)), m_pOpen(nullptr)
{
    const QString strFile = QFileInfo(strImage).fileName();
    setWindowTitle(QCoreApplication::translate("ImageChooser", "Open a Bank in %1").arg(strFile));
    auto* pLayout = new QVBoxLayout(this);
    auto* pLabel = new QLabel(
        QCoreApplication::translate("ImageChooser", "&Banks in %1:").arg(strImage), this);
    pLabel->setBuddy(m_pList);
    pLayout->addWidget(pLabel);
    for (const tavrel::image::ImageEntry& entry : entries)
    {
        // Skipped entries get no row, so a row number is not an index into entries.
        if (!entry.bBank)
            continue;
        const QString strName = QFile::decodeName(entry.strName.c_str());
        auto* pItem = new QListWidgetItem(
            QCoreApplication::translate("ImageChooser", "%1   (layout %2, %3 arrangements)")
                .arg(strName)
                .arg(entry.nLayout)
                .arg(entry.nCount),
            m_pList);
        // The row's text also carries the layout and count, so the bare name is kept apart for
        // ChosenName.
        pItem->setData(Qt::UserRole, strName);
    }
    m_pList->setAccessibleName(
        QCoreApplication::translate("ImageChooser", "Banks in %1").arg(strFile));
    m_pList->setAccessibleDescription(
        QCoreApplication::translate("ImageChooser", "Choose the bank to open, then press Enter."));
    // Wide enough for the longest row, as far as the screen allows.
    const int nWidest = m_pList->sizeHintForColumn(0) + 2 * m_pList->frameWidth() +
                        m_pList->verticalScrollBar()->sizeHint().width();
    const QScreen* pScreen = screen();
    // On a screen 1920 pixels wide the list asks for 1440 at most; longer rows have to scroll.
    m_pList->setMinimumWidth(pScreen != nullptr
                                 ? std::min(nWidest, pScreen->availableGeometry().width() * 3 / 4)
                                 : nWidest);
    pLayout->addWidget(m_pList);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    m_pOpen = pButtons->button(QDialogButtonBox::Open);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pList, &QListWidget::itemActivated, this, &QDialog::accept);
    // Open follows the current row, and is off while there is none.
    connect(m_pList, &QListWidget::currentRowChanged, this,
            [this](int nRow) { m_pOpen->setEnabled(nRow >= 0); });
    m_pOpen->setDefault(true);
    // An empty list never changes its current row, so the signal above would not turn the button
    // off.
    m_pOpen->setEnabled(m_pList->count() > 0);
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    m_pList->setFocus();
}

// Goes by the current item, not by how the dialog closed, so a caller must check the result of
// exec() first. The dialog must still exist, since the name lives in its list.
QString ImageChooser::ChosenName() const
{
    const QListWidgetItem* pItem = m_pList->currentItem();
    return pItem != nullptr ? pItem->data(Qt::UserRole).toString() : QString();
}

QString ChooseBankInImage(QWidget* pParent, const QString& strImage)
{
    const std::string strLocal = LocalPath(strImage);
    std::vector<tavrel::image::ImageEntry> entries;
    tavrel::image::ImageError error;
    if (!tavrel::image::ListImage(strLocal, entries, error))
    {
        ShowMessage(
            LocalArgs(LocalText("ImageChooser", "Cannot open %1.\n%2"), {strLocal, error.strWhy}));
        return {};
    }
    // Also true for an image with no entries at all, which gets the same message.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const tavrel::image::ImageEntry& entry) { return entry.bBank; }))
    {
        ShowMessage(LocalArgs(LocalText("ImageChooser", "The disk image %1 holds no arrangement "
                                                        "bank."),
                              {strLocal}));
        return {};
    }
    ImageChooser chooser(strImage, entries, pParent);
    // Cancelling returns the same empty text as the failures above, but without a message.
    if (chooser.exec() != QDialog::Accepted || chooser.ChosenName().isEmpty())
        return {};
    // The image functions join the two parts as local bytes; only the finished path goes back to a
    // QString.
    return PathFromLocal(QByteArray::fromStdString(
        tavrel::image::JoinImagePath(strLocal, LocalPath(chooser.ChosenName()))));
}

bool IsWholeImage(const QString& strPath)
{
    // The file must exist as a regular file, so a folder whose name ends in an image extension
    // does not count.
    return QFileInfo(strPath).isFile() && tavrel::image::HasImageExtension(LocalPath(strPath));
}
