// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/sound_list.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Shows the sounds of a catalogue in a list narrowed by a filter field, and wraps that list in a
// dialog that returns one sound. Each row carries, under kEntryRole, its sound's index into the
// catalogue's Entries(), so a row leads back to its entry however the filter has thinned the list.
// A change of the filter text rebuilds the rows through Refill, while Enter or activating a row
// emits soundChosen, which the dialog turns into an accepted choice.
constexpr int kEntryRole = Qt::UserRole;
} // namespace

SoundList::SoundList(const SoundCatalogue& catalogue, QWidget* pParent)
    : QWidget(pParent), m_catalogue(catalogue), m_pFilter(new QLineEdit(this)),
      m_pList(new QListWidget(this))
{
    m_pFilter->setPlaceholderText(
        QCoreApplication::translate("SoundList", "Type a reference or a name: A28, sax"));
    m_pFilter->setClearButtonEnabled(true);
    m_pFilter->setAccessibleName(QCoreApplication::translate("SoundList", "Filter"));
    m_pList->setAccessibleName(QCoreApplication::translate("SoundList", "Sounds"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pFilter);
    pLayout->addWidget(m_pList);
    setFocusProxy(m_pFilter);
    // The field holds the focus, so key presses reach it first; eventFilter sees them before the
    // field does.
    m_pFilter->installEventFilter(this);
    connect(m_pFilter, &QLineEdit::textChanged, this, [this] { Refill(); });
    // Enter does nothing while the filter matches no sound.
    connect(m_pFilter, &QLineEdit::returnPressed, this, [this] {
        if (CurrentSound() != nullptr)
            Q_EMIT soundChosen();
    });
    connect(m_pList, &QListWidget::itemActivated, this, [this] { Q_EMIT soundChosen(); });
    // textChanged has not fired yet, so the first fill has to be made here.
    Refill();
}

SoundList::~SoundList() = default;

bool SoundList::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The arrow and page keys in the filter field move through the list, so that typing and
    // choosing need no mouse.
    if (pWatched == m_pFilter && pEvent->type() == QEvent::KeyPress)
    {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Up || nKey == Qt::Key_Down || nKey == Qt::Key_PageUp ||
            nKey == Qt::Key_PageDown)
        {
            // The list handles the key without taking the focus; returning true then keeps the
            // field from handling it as well.
            QCoreApplication::sendEvent(m_pList, pEvent);
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void SoundList::SetFilterText(const QString& strText)
{
    m_pFilter->setText(strText);
}

QString SoundList::FilterText() const
{
    return m_pFilter->text();
}

void SoundList::Refill()
{
    // This points at the catalogue's entry, not at the row, so it outlives the clear() below,
    // which deletes the rows.
    const SoundEntry* pCurrent = CurrentSound();
    m_pList->clear();
    for (const int i : m_catalogue.Filter(m_pFilter->text()))
    {
        // Passing the list as parent appends the row and gives the list ownership of it.
        auto* pItem = new QListWidgetItem(
            m_catalogue.Entries()[static_cast<std::size_t>(i)].strDisplay, m_pList);
        pItem->setData(kEntryRole, i);
    }
    // The sound that was current stays current if it still matches; otherwise no row is current
    // yet and the first one is taken below.
    if (pCurrent != nullptr)
        SelectSound(pCurrent->nBank, pCurrent->nNumber);
    if (m_pList->currentRow() < 0 && m_pList->count() > 0)
        m_pList->setCurrentRow(0);
}

QStringList SoundList::ShownTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_pList->count(); ++i)
        texts
            << m_catalogue
                   .Entries()[static_cast<std::size_t>(m_pList->item(i)->data(kEntryRole).toInt())]
                   .strText;
    return texts;
}

// When no row shows the sound, the current row is left as it was; Refill counts on this for its
// fallback to the first row.
void SoundList::SelectSound(int nBank, int nNumber)
{
    for (int i = 0; i < m_pList->count(); ++i)
    {
        const SoundEntry& entry =
            m_catalogue
                .Entries()[static_cast<std::size_t>(m_pList->item(i)->data(kEntryRole).toInt())];
        if (entry.nBank == nBank && entry.nNumber == nNumber)
        {
            m_pList->setCurrentRow(i);
            m_pList->scrollToItem(m_pList->item(i));
            return;
        }
    }
}

const SoundEntry* SoundList::CurrentSound() const
{
    const QListWidgetItem* pItem = m_pList->currentItem();
    if (pItem == nullptr)
        return nullptr;
    return &m_catalogue.Entries()[static_cast<std::size_t>(pItem->data(kEntryRole).toInt())];
}

SoundListDialog::SoundListDialog(const SoundCatalogue& catalogue, const QString& strTitle,
                                 int nBank, int nNumber, QWidget* pParent)
    : QDialog(pParent), m_pList(new SoundList(catalogue, this))
{
    setWindowTitle(strTitle);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pList);
    pLayout->addWidget(pButtons);
    // The list is already filled and on its first row, which stays current if the given sound is
    // not in it.
    m_pList->SelectSound(nBank, nNumber);
    // Shared by Enter, activation and OK: without a current sound the dialog stays open. Cancel
    // bypasses it, so ChosenSound() remains null.
    const auto Choose = [this] {
        m_pChosen = m_pList->CurrentSound();
        if (m_pChosen != nullptr)
            accept();
    };
    connect(m_pList, &SoundList::soundChosen, this, Choose);
    connect(pButtons, &QDialogButtonBox::accepted, this, Choose);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter belongs to the filter field, not to a default button.
    for (QPushButton* pButton : pButtons->findChildren<QPushButton*>())
        pButton->setAutoDefault(false);
    // The focus proxy passes this on to the filter field, so typing filters at once.
    m_pList->setFocus();
}

SoundListDialog::~SoundListDialog() = default;
