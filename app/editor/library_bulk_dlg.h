// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <array>

#include "app/editor/library_bulk.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Rename... of the Library window: a prefix, a suffix, a prefix to strip and whether a name
// too long for its field is refused or cut.
class LibraryRenameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LibraryRenameDialog(QWidget* pParent = nullptr);
    // The edit; 0 with strWhy when a text has a character no name can hold.
    int Edit(LibraryBulkEdit& edit, QString& strWhy) const;

    QLineEdit* PrefixField() const { return m_pPrefix; }
    QLineEdit* SuffixField() const { return m_pSuffix; }
    QLineEdit* StripField() const { return m_pStrip; }
    QCheckBox* CutBox() const { return m_pCut; }

    void accept() override;

private:
    QLineEdit* m_pPrefix;
    QLineEdit* m_pSuffix;
    QLineEdit* m_pStrip;
    QCheckBox* m_pCut;
    QLabel* m_pError;
};

// Set... of the Library window: the tempo, each variation's drum map, the kick and snare
// designations, each kept unless chosen.
class LibrarySetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LibrarySetDialog(QWidget* pParent = nullptr);
    LibraryBulkEdit Edit() const;

    QCheckBox* TempoBox() const { return m_pSetTempo; }
    QSpinBox* TempoValue() const { return m_pTempo; }

private:
    QCheckBox* m_pSetTempo;
    QSpinBox* m_pTempo;
    std::array<QComboBox*, tavrel::format::kVariationCount> m_apDrumMap{};
    QComboBox* m_pKick;
    QComboBox* m_pSnare;
};
