// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// The rows of the Library window: one arrangement of the collection each, as the catalog holds
// it, read from the catalog a page at a time. Needs no window system.

class LibraryReader;
class LibrarySource;

struct LibraryTrack
{
    QString strRef;  // "A11"; empty when unset
    QString strName; // the sound's name; empty when unset
};

struct LibraryRow
{
    QString strBank; // the bank's path as catalogued; empty for a row no longer catalogued
    int nIndex = 0;  // from 0
    int nLayout = 0; // 164 or 131
    QString strName;
    QString strHeadRef;
    QString strHeadName;
    int nTempo = 0;
    std::vector<int> drumMaps;
    QStringList designations;
    std::vector<LibraryTrack> tracks;
    // What the table shows, made once when the row is read: the bank's file name, the head
    // sound and the sounds.
    QString strShownBank;
    QString strShownHead;
    QString strShownSounds;
};

// An arrangement's place: its bank's path as catalogued and its index.
using LibrarySpot = std::pair<QString, int>;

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

struct LibraryQuery;

// One row per arrangement the query keeps, in its order: Bank (the file's name; its tooltip
// the whole path), No., Name, Head Sound, Tempo and Sounds (every track's sound). The catalog
// filters, counts and sorts (sort() asks it again); a thread of the model's own runs each
// query, so the window never waits on one, and gives the count first, then the keys of the
// rows in order. The rows themselves are read from the catalog on the window's thread a page
// at a time, as the view asks for them, and only a few pages are kept.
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
    // Rows read at once, and the most pages kept.
    static constexpr int kPageRows = 128;
    static constexpr int kPagesKept = 16;

    explicit LibraryModel(QObject* pParent = nullptr);
    ~LibraryModel() override;

    // The catalog (not owned; null for none). Setting it stops the query that runs.
    void SetSource(LibrarySource* pSource);
    // Asks the catalog for the rows of query (its column and order too): countKnown once they
    // are counted, then the rows replace the model's (a reset) and loaded. A query asked for
    // while another runs replaces it; until its rows come the model keeps the rows it has.
    void SetQuery(const LibraryQuery& query);
    const LibraryQuery& Query() const { return *m_pQuery; }
    // Whether a query asked for has not yet given its rows (or failed).
    bool IsLoading() const { return m_nAnswered != m_nAsked; }
    // Whether the last query asked for is loading and not yet counted.
    bool IsCounting() const { return IsLoading() && m_nCounted != m_nAsked; }
    // What the last query counted: its matches and the catalog's arrangements; -1 until known.
    long long MatchCount() const { return m_nMatches; }
    long long AllCount() const { return m_nAll; }

    // Row nRow (read from the catalog when its page is not kept); an empty row outside the
    // rows.
    LibraryRow Row(int nRow) const;
    // The catalog's key of row nRow; -1 outside the rows.
    long long Key(int nRow) const;
    // The rows of the keys given, in the rows' order; keys not among them are left out.
    std::vector<int> RowsOfKeys(const std::vector<long long>& keys) const;
    // The places of the rows given (from the pages kept, else the catalog); ("", -1) where a
    // row's arrangement is no longer catalogued.
    std::vector<LibrarySpot> SpotsOf(const std::vector<int>& rows) const;
    // How many rows the pages kept hold.
    int KeptRowCount() const;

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
    // Asks the catalog again in the new order (once a query has been asked for; before, the
    // order is kept for the first).
    void sort(int nColumn, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The "Sounds" column's text: each track's sound, "A11 Grand Piano", separated by ", ".
    static QString SoundsText(const LibraryRow& row);

Q_SIGNALS:
    void countKnown();
    void loaded();
    void loadFailed(const QString& strWhy);

private:
    struct Job;
    const std::vector<LibraryRow>& Page(int nPage) const;
    void StopReader();
    void ReaderLoop();
    void OnCount(unsigned long long nAsked, long long nMatches, long long nAll);
    void OnKeys(unsigned long long nAsked, std::vector<long long> keys);
    void OnFailed(unsigned long long nAsked, const QString& strWhy);

    LibrarySource* m_pSource = nullptr;
    std::unique_ptr<LibraryQuery> m_pQuery;
    bool m_bAsked = false; // a query has been asked for
    unsigned long long m_nAsked = 0, m_nAnswered = 0, m_nCounted = 0;
    long long m_nMatches = -1, m_nAll = -1;
    std::vector<long long> m_keys;
    // The pages kept, the one used last first.
    mutable std::vector<std::pair<int, std::vector<LibraryRow>>> m_pages;
    MimeMaker m_makeMime;

    // The reader's thread and the query it is to run next.
    std::unique_ptr<LibraryReader> m_pReader;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unique_ptr<Job> m_pNext;
    std::atomic<unsigned long long> m_nWanted{0};
    std::atomic<bool> m_bQuit{false};
};
