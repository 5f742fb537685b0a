// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/library_model.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/editor/arrangement_clipboard.h"
#include "app/editor/library_source.h"

namespace
{

// Table model whose query work runs on one worker thread while its rows are read on the window's
// thread. SetQuery numbers each request and hands it to ReaderLoop, which posts the count and then
// the ordered keys back as queued calls; answers bearing an older number are dropped. The keys
// alone decide the row count, and Page turns a stretch of them into rows when a cell is first
// asked for, keeping recently used pages. The mutex guards only the pending job and the wake-up;
// m_keys and m_pages belong to the window's thread and need no lock.
QString HeadText(const LibraryRow& row)
{
    if (row.strHeadRef.isEmpty())
        return QString();
    return row.strHeadName.isEmpty() ? row.strHeadRef
                                     : row.strHeadRef + QLatin1Char(' ') + row.strHeadName;
}

} // namespace

// A copy of the query with its request number, so the worker never reads m_pQuery, which the
// window's thread may change meanwhile.
struct LibraryModel::Job
{
    LibraryQuery query;
    unsigned long long nAsked = 0;
};

LibraryModel::LibraryModel(QObject* pParent)
    : QAbstractTableModel(pParent), m_pQuery(std::make_unique<LibraryQuery>())
{
}

// The thread must be joined before the members go: ReaderLoop uses them, and destroying a joinable
// std::thread ends the program.
LibraryModel::~LibraryModel()
{
    StopReader();
}

// Blocks until the worker has left ReaderLoop; a query under way ends once the reader next calls
// its stop function. Does nothing harmful when no thread was started.
void LibraryModel::StopReader()
{
    if (m_thread.joinable())
    {
        {
            // Set under the mutex so that the change cannot fall between the worker's test of its
            // condition and its going to sleep, which would lose the wake-up and hang the join.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bQuit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Cleared only after the join, so that the next thread SetQuery starts does not quit at once.
    // The reader is likewise freed only when nothing runs on it.
    m_bQuit = false;
    m_pNext.reset();
    m_pReader.reset();
}

void LibraryModel::SetSource(LibrarySource* pSource)
{
    // First of all, since the running reader was made by the old source.
    StopReader();
    m_pSource = pSource;
    // Answers still on their way belong to no query now.
    ++m_nAsked;
    // Equal numbers make IsLoading false: nothing is pending until the next SetQuery.
    m_nAnswered = m_nAsked;
    beginResetModel();
    m_keys.clear();
    m_pages.clear();
    endResetModel();
}

void LibraryModel::SetQuery(const LibraryQuery& query)
{
    *m_pQuery = query;
    m_bAsked = true;
    if (m_pSource == nullptr)
        return;
    // The thread starts with the first query that has a source and then serves the later ones.
    // When no reader can be had, the request number is not raised, so IsLoading does not change.
    if (!m_thread.joinable())
    {
        m_pReader = m_pSource->NewReader();
        if (!m_pReader)
            return;
        m_thread = std::thread([this] { ReaderLoop(); });
    }
    ++m_nAsked;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces a job not yet taken, so of several quick requests only the last is run.
        m_pNext = std::make_unique<Job>(Job{query, m_nAsked});
        // The query running, if any, stops at its next look.
        m_nWanted = m_nAsked;
    }
    m_wake.notify_all();
}

void LibraryModel::sort(int nColumn, Qt::SortOrder order)
{
    // Also turns away -1, which Qt uses for "no sort column".
    if (nColumn < 0 || nColumn >= kColumnCount)
        return;
    LibraryQuery query = *m_pQuery;
    query.nColumn = nColumn;
    query.bDescending = order == Qt::DescendingOrder;
    if (query.nColumn == m_pQuery->nColumn && query.bDescending == m_pQuery->bDescending &&
        m_bAsked)
        return;
    // Before the first query the order is only stored, to be seen through Query(). SetQuery
    // replaces the whole stored query, so its caller has to carry the order over.
    if (!m_bAsked)
    {
        *m_pQuery = query;
        return;
    }
    SetQuery(query);
}

// On the reader's thread: each query asked for in turn, the latest only; its answers go to the
// window's thread, which keeps those of the query it asked for last.
void LibraryModel::ReaderLoop()
{
    for (;;)
    {
        std::unique_ptr<Job> pJob;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before sleeping and after each wake-up, so a job posted
            // while the last query ran is not missed and a spurious wake-up does no harm.
            m_wake.wait(lock, [this] { return m_bQuit || m_pNext != nullptr; });
            // Quitting comes before a waiting job, which StopReader then discards.
            if (m_bQuit)
                return;
            pJob = std::move(m_pNext);
        }
        const unsigned long long nAsked = pJob->nAsked;
        // Handed to the reader to be asked during its work. It takes no lock, as both members it
        // reads are atomic.
        const LibraryReader::Stop stop = [this, nAsked] { return m_bQuit || m_nWanted != nAsked; };
        QString strWhy;
        // A query that failed is told, unless a newer one stopped it.
        const auto TellFailure = [this, nAsked, &stop, &strWhy] {
            // strWhy is copied into the queued call, because the local one is gone by the time the
            // window's thread runs it.
            if (!stop())
                QMetaObject::invokeMethod(
                    this, [this, nAsked, strWhy] { OnFailed(nAsked, strWhy); },
                    Qt::QueuedConnection);
        };
        long long nMatches = 0;
        long long nAll = 0;
        if (!m_pReader->Count(pJob->query, nMatches, nAll, stop, strWhy))
        {
            TellFailure();
            continue;
        }
        // Posted before the keys are read, so the count can be shown while they are still being
        // gathered. Queued calls from one thread to one object arrive in the order posted.
        QMetaObject::invokeMethod(
            this, [this, nAsked, nMatches, nAll] { OnCount(nAsked, nMatches, nAll); },
            Qt::QueuedConnection);
        // Shared so that the queued call carries a pointer instead of copying every key; OnKeys
        // then takes the vector's contents over.
        auto pKeys = std::make_shared<std::vector<long long>>();
        if (!m_pReader->Keys(pJob->query, *pKeys, stop, strWhy))
        {
            TellFailure();
            continue;
        }
        QMetaObject::invokeMethod(
            this, [this, nAsked, pKeys] { OnKeys(nAsked, std::move(*pKeys)); },
            Qt::QueuedConnection);
    }
}

void LibraryModel::OnCount(unsigned long long nAsked, long long nMatches, long long nAll)
{
    if (nAsked != m_nAsked)
        return;
    m_nMatches = nMatches;
    m_nAll = nAll;
    m_nCounted = nAsked;
    Q_EMIT countKnown();
}

void LibraryModel::OnKeys(unsigned long long nAsked, std::vector<long long> keys)
{
    if (nAsked != m_nAsked)
        return;
    beginResetModel();
    m_keys = std::move(keys);
    m_pages.clear();
    // Set before the reset ends, so that whoever reacts to the reset already finds IsLoading
    // false.
    m_nAnswered = nAsked;
    endResetModel();
    Q_EMIT loaded();
}

// Ends the loading but leaves the keys and pages, so the table goes on showing the rows it had.
void LibraryModel::OnFailed(unsigned long long nAsked, const QString& strWhy)
{
    if (nAsked != m_nAsked)
        return;
    m_nAnswered = nAsked;
    Q_EMIT loadFailed(strWhy);
}

// Gives the page from those kept or reads it from the catalog, and puts it first. The reference
// holds only until the next call or reset, since either may move or drop pages. nPage must come
// from a row already checked against rowCount.
const std::vector<LibraryRow>& LibraryModel::Page(int nPage) const
{
    for (std::size_t n = 0; n < m_pages.size(); ++n)
        if (m_pages[n].first == nPage)
        {
            // Moves the page found to the front and the ones before it back by one: with pages 4,
            // 7, 2 kept, asking for 2 gives 2, 4, 7.
            if (n != 0)
                std::rotate(m_pages.begin(), m_pages.begin() + static_cast<std::ptrdiff_t>(n),
                            m_pages.begin() + static_cast<std::ptrdiff_t>(n + 1));
            return m_pages.front().second;
        }
    const std::size_t nFirst = static_cast<std::size_t>(nPage) * kPageRows;
    // The last page may be short: with 300 keys, page 2 starts at 256 and ends at 300, giving 44
    // rows.
    const std::size_t nEnd = std::min(m_keys.size(), nFirst + kPageRows);
    const std::vector<long long> keys(m_keys.begin() + static_cast<std::ptrdiff_t>(nFirst),
                                      m_keys.begin() + static_cast<std::ptrdiff_t>(nEnd));
    std::vector<LibraryRow> rows;
    QString strWhy;
    // A failed read gives blank rows, one for each key, so that indexing into the page stays in
    // range. An empty strBank marks them, and data() shows nothing for them.
    if (m_pSource == nullptr || !m_pSource->Rows(keys, rows, strWhy) || rows.size() != keys.size())
        rows.assign(keys.size(), LibraryRow{});
    for (LibraryRow& row : rows)
    {
        if (row.strBank.isEmpty())
            continue;
        row.strShownBank = QFileInfo(row.strBank).fileName();
        row.strShownHead = HeadText(row);
        row.strShownSounds = SoundsText(row);
    }
    // The last page is the one unused longest. Dropping it before the insert holds the cache to 16
    // pages, 2048 rows at most.
    if (m_pages.size() >= static_cast<std::size_t>(kPagesKept))
        m_pages.pop_back();
    m_pages.insert(m_pages.begin(), {nPage, std::move(rows)});
    return m_pages.front().second;
}

LibraryRow LibraryModel::Row(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount())
        return {};
    return Page(nRow / kPageRows)[static_cast<std::size_t>(nRow % kPageRows)];
}

long long LibraryModel::Key(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount())
        return -1;
    return m_keys[static_cast<std::size_t>(nRow)];
}

std::vector<int> LibraryModel::RowsOfKeys(const std::vector<long long>& keys) const
{
    std::vector<int> rows;
    if (keys.empty())
        return rows;
    // Looked up in a set while the model's keys are walked once, so the result is ascending
    // whatever order the keys came in: keys 30, 10 against rows 10, 20, 30 give 0, 2.
    const std::set<long long> wanted(keys.begin(), keys.end());
    for (std::size_t n = 0; n < m_keys.size(); ++n)
        if (wanted.count(m_keys[n]) != 0)
            rows.push_back(static_cast<int>(n));
    return rows;
}

// The result runs parallel to rows, with ("", -1) wherever no place is found. Pages are searched
// directly and not through Page, so a large selection neither loads pages nor pushes out those on
// show.
std::vector<LibrarySpot> LibraryModel::SpotsOf(const std::vector<int>& rows) const
{
    std::vector<LibrarySpot> spots(rows.size(), {QString(), -1});
    std::vector<long long> askKeys;
    std::vector<std::size_t> askAt;
    for (std::size_t n = 0; n < rows.size(); ++n)
    {
        const int nRow = rows[n];
        if (nRow < 0 || nRow >= rowCount())
            continue;
        const auto kept = std::find_if(m_pages.begin(), m_pages.end(), [nRow](const auto& page) {
            return page.first == nRow / kPageRows;
        });
        if (kept != m_pages.end())
        {
            const LibraryRow& row = kept->second[static_cast<std::size_t>(nRow % kPageRows)];
            if (!row.strBank.isEmpty())
                spots[n] = {row.strBank, row.nIndex};
            continue;
        }
        askKeys.push_back(Key(nRow));
        // Remembers which entry each key asked for belongs to. For rows 5 and 3000 with only page
        // 0 kept, row 3000 (page 23) is asked for and askAt holds 1.
        askAt.push_back(n);
    }
    std::vector<LibrarySpot> found;
    QString strWhy;
    if (!askKeys.empty() && m_pSource != nullptr && m_pSource->PlacesOf(askKeys, found, strWhy) &&
        found.size() == askKeys.size())
        for (std::size_t n = 0; n < askAt.size(); ++n)
            spots[askAt[n]] = found[n];
    return spots;
}

int LibraryModel::KeptRowCount() const
{
    int nRows = 0;
    for (const auto& page : m_pages)
        nRows += static_cast<int>(page.second.size());
    return nRows;
}

int LibraryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, as Qt expects of a flat table.
    return parent.isValid() ? 0 : static_cast<int>(m_keys.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString LibraryModel::SoundsText(const LibraryRow& row)
{
    QStringList sounds;
    for (const LibraryTrack& track : row.tracks)
    {
        if (track.strRef.isEmpty())
            continue;
        sounds << (track.strName.isEmpty() ? track.strRef
                                           : track.strRef + QLatin1Char(' ') + track.strName);
    }
    return sounds.join(QLatin1String(", "));
}

QVariant LibraryModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const int nColumn = index.column();
    // Answered before any page is touched, so asking for the alignment never causes a catalog
    // read.
    if (nRole == Qt::TextAlignmentRole)
    {
        if (nColumn == kNumber || nColumn == kTempo)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (nRole != Qt::DisplayRole && nRole != Qt::AccessibleTextRole && nRole != Qt::ToolTipRole)
        return {};
    const LibraryRow& row =
        Page(index.row() / kPageRows)[static_cast<std::size_t>(index.row() % kPageRows)];
    if (row.strBank.isEmpty())
        return {};
    if (nRole == Qt::ToolTipRole)
    {
        if (nColumn == kBank)
            return row.strBank;
        if (nColumn == kSounds)
            return row.strShownSounds;
        return {};
    }
    switch (nColumn)
    {
    case kBank:
        return row.strShownBank;
    case kNumber:
        return row.nIndex;
    case kName:
        return row.strName;
    case kHead:
        return row.strShownHead;
    case kTempo:
        return row.nTempo;
    case kSounds:
        return row.strShownSounds;
    default:
        return {};
    }
}

QVariant LibraryModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    switch (nSection)
    {
    case kBank:
        return QCoreApplication::translate("Library", "Bank");
    case kNumber:
        return QCoreApplication::translate("Library", "No.");
    case kName:
        return QCoreApplication::translate("Library", "Name");
    case kHead:
        return QCoreApplication::translate("Library", "Head Sound");
    case kTempo:
        return QCoreApplication::translate("Library", "Tempo");
    case kSounds:
        return QCoreApplication::translate("Library", "Sounds");
    default:
        return {};
    }
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList LibraryModel::mimeTypes() const
{
    return {QLatin1String(kArrangementMimeType)};
}

QMimeData* LibraryModel::mimeData(const QModelIndexList& indexes) const
{
    if (!m_makeMime)
        return nullptr;
    // The view passes an index for each selected cell, up to six a row; the set reduces them to
    // single row numbers in ascending order.
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            rows.insert(index.row());
    return m_makeMime(std::vector<int>(rows.begin(), rows.end()));
}

Qt::DropActions LibraryModel::supportedDragActions() const
{
    return Qt::CopyAction;
}
