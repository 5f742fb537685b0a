// SPDX-License-Identifier: GPL-3.0-or-later
// The Library window's rows from the user's catalog (library/catalog.h).
#include "app/editor/library_source.h"

#include <QCoreApplication>

#include "app/editor/local_path.h"
#include "library/catalog.h"

namespace
{

// Serves the Library window from the catalog, converting between the catalog's std::string and the
// window's QString. Two kinds of text cross here and must not be mixed: paths go through FromLocal
// and ToLocal, names and messages are UTF-8. A list is read in two steps, with a reader giving
// counts and keys and the source later fetching the rows for given keys. Readers and scans each
// open a CCatalog of their own on the same path, so they can run on other threads without sharing
// the source's connection.
QString FromUtf8(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

QString FromLocal(const std::string& strPath)
{
    return PathFromLocal(QByteArray(strPath.data(), static_cast<qsizetype>(strPath.size())));
}

std::string ToLocal(const QString& strPath)
{
    return PathToLocal(strPath).toStdString();
}

LibraryRow RowOf(const tavrel::library::CatalogArrangement& arrangement)
{
    LibraryRow row;
    row.strBank = FromLocal(arrangement.strBank);
    row.nIndex = arrangement.nIndex;
    row.nLayout = arrangement.nLayout;
    row.strName = FromUtf8(arrangement.strName);
    row.strHeadRef = FromUtf8(arrangement.strHeadRef);
    row.strHeadName = FromUtf8(arrangement.strHeadName);
    row.nTempo = arrangement.nTempo;
    row.drumMaps = arrangement.drumMaps;
    for (const std::string& strDesignation : arrangement.designations)
        row.designations << FromUtf8(strDesignation);
    for (const tavrel::library::CatalogTrack& track : arrangement.tracks)
        row.tracks.push_back({FromUtf8(track.strRef), FromUtf8(track.strName)});
    return row;
}

// Puts the window's filter and sorting into the catalog's terms. The texts are trimmed, so a space
// typed before or after a word does not narrow the search.
tavrel::library::BrowseQuery BrowseOf(const LibraryQuery& query)
{
    using Order = tavrel::library::BrowseQuery::Order;
    tavrel::library::BrowseQuery browse;
    browse.strText = query.rule.strText.trimmed().toStdString();
    browse.strSound = query.rule.strSound.trimmed().toStdString();
    browse.bHeadOnly = query.rule.bHeadOnly;
    // A limit of 0 or less is no limit to the window and is passed on as -1: a minimum of 0 with a
    // maximum of 140 becomes -1 and 140.
    browse.nTempoMin = query.rule.nTempoMin > 0 ? query.rule.nTempoMin : -1;
    browse.nTempoMax = query.rule.nTempoMax > 0 ? query.rule.nTempoMax : -1;
    browse.nLayout = query.rule.nLayout;
    // Looked up by the model's column number, so the entries must stand in the order of the
    // columns, and there must be one for each of kColumnCount; with fewer, the lookup below would
    // read past the end.
    static constexpr Order kOrders[] = {Order::kBank, Order::kNumber, Order::kName,
                                        Order::kHead, Order::kTempo,  Order::kSounds};
    // A column outside the model's range, such as -1, sorts by bank.
    browse.eOrder = query.nColumn >= 0 && query.nColumn < LibraryModel::kColumnCount
                        ? kOrders[query.nColumn]
                        : Order::kBank;
    browse.bDescending = query.bDescending;
    return browse;
}

// The catalog read on a thread of its own: a connection of its own, opened there at its first
// query and never rebuilt there (a rebuild scans the banks).
class CatalogReader : public LibraryReader
{
public:
    explicit CatalogReader(std::string strPath) : m_catalog(std::move(strPath)) {}

    int Count(const LibraryQuery& query, long long& nMatches, long long& nAll, const Stop& stop,
              QString& strWhy) override
    {
        if (!Opened(strWhy))
            return 0;
        if (m_catalog.BrowseCount(BrowseOf(query), nMatches, nAll, stop))
            return 1;
        return Failed(stop, strWhy);
    }

    int Keys(const LibraryQuery& query, std::vector<long long>& keys, const Stop& stop,
             QString& strWhy) override
    {
        if (!Opened(strWhy))
            return 0;
        if (m_catalog.BrowseKeys(BrowseOf(query), keys, stop))
            return 1;
        return Failed(stop, strWhy);
    }

private:
    // Each query calls this first. A failed open is not remembered, so the next query tries again
    // and a reader made too early can still come to work.
    int Opened(QString& strWhy)
    {
        if (m_catalog.IsOpen())
            return 1;
        std::string strText;
        if (m_catalog.OpenExisting(strText, false))
            return 1;
        // The open can fail without giving a text, and this is told as there being no catalog.
        strWhy = strText.empty() ? QCoreApplication::translate("Library", "there is no catalog")
                                 : FromUtf8(strText);
        return 0;
    }
    int Failed(const Stop& stop, QString& strWhy)
    {
        // A query ended by its caller is not an error: it returns 0 with an empty strWhy, and a
        // real failure carries the catalog's text. stop may hold no function, so it is tested
        // before it is called.
        strWhy = stop && stop() ? QString() : FromUtf8(m_catalog.LastError());
        return 0;
    }

    tavrel::library::CCatalog m_catalog;
};

// The source behind the window. Its methods use m_catalog directly, except that NewReader and Scan
// take only its path. Those that can fail return 0 and pass the catalog's text on.
class CatalogSource : public LibrarySource
{
public:
    explicit CatalogSource(std::string strPath) : m_catalog(std::move(strPath)) {}

    int Open(QString& strMessage) override
    {
        std::string strText;
        const int nOpened = m_catalog.Open(strText);
        // Set whatever the outcome, so a text that comes with a successful open reaches the caller
        // too.
        strMessage = FromUtf8(strText);
        return nOpened;
    }

    QStringList Folders() override
    {
        QStringList folders;
        for (const std::string& strFolder : m_catalog.Folders())
            folders << FromLocal(strFolder);
        return folders;
    }

    int AddFolder(const QString& strFolder, QString& strWhy) override
    {
        std::string strText;
        const int nDone = m_catalog.AddFolder(ToLocal(strFolder), strText);
        strWhy = FromUtf8(strText);
        return nDone;
    }

    int RemoveFolder(const QString& strFolder, QString& strWhy) override
    {
        std::string strText;
        const int nDone = m_catalog.RemoveFolder(ToLocal(strFolder), strText);
        strWhy = FromUtf8(strText);
        return nDone;
    }

    std::unique_ptr<LibraryReader> NewReader() override
    {
        // The reader gets a copy of the path and nothing else of this source, so it does not
        // depend on the source's lifetime.
        return std::make_unique<CatalogReader>(m_catalog.Path());
    }

    int Rows(const std::vector<long long>& keys, std::vector<LibraryRow>& rows,
             QString& strWhy) override
    {
        // Sized in advance because the catalog reports each arrangement with its position in keys.
        // A key that is not reported keeps an empty row, so the others do not shift: for three
        // keys with the second not reported, rows 0 and 2 are filled and row 1 stays as made here.
        rows.assign(keys.size(), LibraryRow{});
        if (m_catalog.ArrangementsOf(
                keys, [&rows](std::size_t nAt, const tavrel::library::CatalogArrangement& found) {
                    rows[nAt] = RowOf(found);
                }))
            return 1;
        strWhy = FromUtf8(m_catalog.LastError());
        return 0;
    }

    int KeysOf(const std::vector<LibrarySpot>& places, std::vector<long long>& keys,
               QString& strWhy) override
    {
        std::vector<std::pair<std::string, int>> local;
        local.reserve(places.size());
        for (const auto& [strBank, nIndex] : places)
            local.emplace_back(ToLocal(strBank), nIndex);
        if (m_catalog.KeysOf(local, keys))
            return 1;
        strWhy = FromUtf8(m_catalog.LastError());
        return 0;
    }

    int PlacesOf(const std::vector<long long>& keys, std::vector<LibrarySpot>& places,
                 QString& strWhy) override
    {
        std::vector<std::pair<std::string, int>> local;
        // Read into a list of its own first, so on failure places keeps what it held.
        if (!m_catalog.PlacesOf(keys, local))
        {
            strWhy = FromUtf8(m_catalog.LastError());
            return 0;
        }
        places.clear();
        places.reserve(local.size());
        // An entry with an empty path is kept with a null bank name instead of being left out, so
        // places has the length and order of the catalog's answer.
        for (const auto& [strBank, nIndex] : local)
            places.emplace_back(strBank.empty() ? QString() : FromLocal(strBank), nIndex);
        return 1;
    }

    int RefreshBank(const QString& strBank, QString& strWhy) override
    {
        std::string strText;
        const int nDone = m_catalog.RefreshBank(ToLocal(strBank), strText);
        strWhy = FromUtf8(strText);
        return nDone;
    }

    int Scan(bool bFull, const Progress& onProgress, ScanReport& report, QString& strWhy) override
    {
        // A connection of the scan's own thread.
        tavrel::library::CCatalog catalog(m_catalog.Path());
        std::string strText;
        if (!catalog.Open(strText))
        {
            strWhy = FromUtf8(strText);
            return 0;
        }
        tavrel::library::ScanReport scanned;
        const int nDone = catalog.Scan(
            bFull,
            [&onProgress](const tavrel::library::ScanProgress& progress) {
                // What the callback returns is handed back to the catalog's scan, and the bank's
                // path is converted for display on the way.
                return onProgress(progress.nDone, progress.nTotal, FromLocal(progress.strBank));
            },
            scanned);
        // Copied before nDone is looked at, so a scan that returns 0 still reports what it had
        // counted.
        report.nBanks = scanned.nBanks;
        report.nRead = scanned.nRead;
        report.nRemoved = scanned.nRemoved;
        report.nFailed = scanned.nFailed;
        for (const std::string& strProblem : scanned.problems)
            report.problems << FromLocal(strProblem);
        if (!nDone)
            strWhy = FromUtf8(catalog.LastError());
        return nDone;
    }

private:
    tavrel::library::CCatalog m_catalog;
};

} // namespace

std::unique_ptr<LibrarySource> MakeCatalogSource(const QString& strPath)
{
    // The default path is already in the catalog's form and is used unconverted; only a path given
    // by the caller goes through ToLocal.
    return std::make_unique<CatalogSource>(strPath.isEmpty() ? tavrel::library::DefaultLibraryPath()
                                                             : ToLocal(strPath));
}
