// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <functional>
#include <vector>

// The rows of the Library window: one arrangement of the collection each, as the catalog holds
// it, and the filter over them. Needs no window system.

struct LibraryTrack
{
    QString strRef;  // "A11"; empty when unset
    QString strName; // the sound's name; empty when unset
};

struct LibraryRow
{
    QString strBank; // the bank's path as catalogued
    int nIndex = 0;  // from 0
    int nLayout = 0; // 164 or 131
    QString strName;
    QString strHeadRef;
    QString strHeadName;
    int nTempo = 0;
    std::vector<int> drumMaps;
    QStringList designations;
    std::vector<LibraryTrack> tracks;
    // What the table shows, made once by LibraryModel::SetRows: the bank's file name, the head
    // sound and the sounds (sorting asks for them many times a row).
    QString strShownBank;
    QString strShownHead;
    QString strShownSounds;
};

// One row per arrangement: Bank (the file's name; its tooltip the whole path), No., Name, Head
// Sound, Tempo and Sounds (every track's sound). Sorting by No. and Tempo is by number.
class LibraryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kBank,
        kNumber,
        kName,
        kHead,
        kTempo,
        kSounds,
        kColumnCount
    };
    // What data() gives for Qt::UserRole: the number of a numeric column, else the text.
    static constexpr int kSortRole = Qt::UserRole;

    explicit LibraryModel(QObject* pParent = nullptr);

    // Replaces every row (a model reset).
    void SetRows(std::vector<LibraryRow> rows);
    const std::vector<LibraryRow>& Rows() const { return m_rows; }
    // Row nRow, which must be one of Rows().
    const LibraryRow& Row(int nRow) const { return m_rows[static_cast<std::size_t>(nRow)]; }

    // The mime data of a drag: made by the function the owner sets (it reads the records from
    // their banks); none while it is unset or when it gives null.
    using MimeMaker = std::function<QMimeData*(const std::vector<int>& rows)>;
    void SetMimeMaker(MimeMaker make) { m_makeMime = std::move(make); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The "Sounds" column's text: each track's sound, "A11 Grand Piano", separated by ", ".
    static QString SoundsText(const LibraryRow& row);

private:
    std::vector<LibraryRow> m_rows;
    MimeMaker m_makeMime;
};

// What the Library window's filter keeps. Every part given must match; an empty part keeps
// every row.
struct LibraryFilterRule
{
    QString strText;        // part of the name, any case
    QString strSound;       // a sound: its reference exactly ("A11", any case) or part of its name
    bool bHeadOnly = false; // strSound only at the head; else the head or any track
    int nTempoMin = 0, nTempoMax = 0; // 0: no bound
    int nLayout = 0;                  // 164 or 131; 0 for both
};

// Whether rule keeps row; its texts are taken as they are (LibraryFilter::SetRule trims them).
bool LibraryRowMatches(const LibraryRow& row, const LibraryFilterRule& rule);

// The sorted, filtered rows over a LibraryModel.
class LibraryFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit LibraryFilter(QObject* pParent = nullptr);

    // The texts are kept without the spaces around them.
    void SetRule(const LibraryFilterRule& rule);
    const LibraryFilterRule& Rule() const { return m_rule; }

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;
    // By the column's value (numbers as numbers, texts in any case); the bank by its file name,
    // then its path and number; equal values keep the rows' order.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    LibraryFilterRule m_rule;
};
