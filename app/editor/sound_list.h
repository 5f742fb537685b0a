// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QWidget>

#include "app/editor/arrangement_values.h"

class QLineEdit;
class QListWidget;

// A searchable list of the sounds one field can store: typing a reference ("A28") or part of a
// name ("sax") keeps only the sounds whose shown text contains it, case ignored.
class SoundList : public QWidget
{
    Q_OBJECT

public:
    // catalogue is not owned and must outlive the list.
    explicit SoundList(const SoundCatalogue& catalogue, QWidget* pParent = nullptr);
    ~SoundList() override;

    void SetFilterText(const QString& strText);
    QString FilterText() const;
    // The text forms of the sounds shown, in order.
    QStringList ShownTexts() const;
    // Makes the sound of bank and number current when it is shown.
    void SelectSound(int nBank, int nNumber);
    // The current sound, or null when none is shown.
    const SoundEntry* CurrentSound() const;

    QLineEdit* FilterEdit() const { return m_pFilter; }
    QListWidget* ListWidget() const { return m_pList; }

Q_SIGNALS:
    // Enter in the filter field or a double click on a sound.
    void soundChosen();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Refill();

    const SoundCatalogue& m_catalogue;
    QLineEdit* m_pFilter;
    QListWidget* m_pList;
};

// A small modal dialog around a SoundList: Enter or a double click chooses, Esc cancels.
class SoundListDialog : public QDialog
{
    Q_OBJECT

public:
    SoundListDialog(const SoundCatalogue& catalogue, const QString& strTitle, int nBank,
                    int nNumber, QWidget* pParent = nullptr);
    ~SoundListDialog() override;

    SoundList* List() const { return m_pList; }
    // The sound chosen; null before the dialog was accepted with a sound.
    const SoundEntry* ChosenSound() const { return m_pChosen; }

private:
    SoundList* m_pList;
    const SoundEntry* m_pChosen = nullptr;
};
