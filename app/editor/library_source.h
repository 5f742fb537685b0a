// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "app/editor/library_model.h"

// The rows a view of the library asks for: those the filter keeps, sorted by a column.
struct LibraryQuery
{
    LibraryFilterRule rule;
    int nColumn = LibraryModel::kBank; // a LibraryModel::Column
    bool bDescending = false;
};

// A reader of the catalog for a thread of its own, over a connection of its own: made on the
// window's thread, then used by one other thread at a time. It reads only the catalog, never a
// bank, so it touches nothing of the model's shared name buffers and may run beside the window.
// stop is asked now and then while a query runs: true stops it (0 with strWhy empty).
class LibraryReader
{
public:
    using Stop = std::function<bool()>;
    virtual ~LibraryReader() = default;
    // How many arrangements query keeps, and how many the catalog holds.
    virtual int Count(const LibraryQuery& query, long long& nMatches, long long& nAll,
                      const Stop& stop, QString& strWhy) = 0;
    // The keys of the arrangements query keeps, in its order (see LibrarySource::Rows).
    virtual int Keys(const LibraryQuery& query, std::vector<long long>& keys, const Stop& stop,
                     QString& strWhy) = 0;
};

// Where the Library window's rows come from: the user's catalog of every arrangement in the
// folders they added. Each operation gives 1 on success and 0 with strWhy saying why.
class LibrarySource
{
public:
    struct ScanReport
    {
        long long nBanks = 0, nRead = 0, nRemoved = 0, nFailed = 0;
        QStringList problems; // "PATH: reason", one per bank that could not be read
    };
    // Called after each bank scanned (and once before the first); false stops the scan.
    using Progress = std::function<bool(long long nDone, long long nTotal, const QString& strBank)>;

    virtual ~LibrarySource() = default;

    // Opens the catalog, creating it when missing. strMessage, also on success, says what the
    // user should know (a damaged catalog was rebuilt).
    virtual int Open(QString& strMessage) = 0;
    virtual QStringList Folders() = 0;
    virtual int AddFolder(const QString& strFolder, QString& strWhy) = 0;
    virtual int RemoveFolder(const QString& strFolder, QString& strWhy) = 0;
    // A reader for a thread of its own (see LibraryReader).
    virtual std::unique_ptr<LibraryReader> NewReader() = 0;
    // The arrangements of keys, one row each in their order; a key that is no longer the
    // catalog's (its bank was read again since) gives a row with strBank empty. Each key
    // stays its arrangement's until its bank is read again.
    virtual int Rows(const std::vector<long long>& keys, std::vector<LibraryRow>& rows,
                     QString& strWhy) = 0;
    // The key of each place; -1 where the catalog has none.
    virtual int KeysOf(const std::vector<LibrarySpot>& places, std::vector<long long>& keys,
                       QString& strWhy) = 0;
    // The place of each key; ("", -1) where it is no longer the catalog's.
    virtual int PlacesOf(const std::vector<long long>& keys, std::vector<LibrarySpot>& places,
                         QString& strWhy) = 0;
    // Reads a bank again after it was written. 0 with strWhy empty for a bank outside the
    // folders (nothing done).
    virtual int RefreshBank(const QString& strBank, QString& strWhy) = 0;
    // Brings the catalog up to date with the folders (every bank read again when bFull). Runs
    // on a thread of its own, over a connection of its own: safe to call beside the others.
    // 1 when it ran to the end, 0 when stopped (strWhy empty) or failed.
    virtual int Scan(bool bFull, const Progress& onProgress, ScanReport& report,
                     QString& strWhy) = 0;
};

// The user's catalog at strPath (empty: the default place, library/catalog.h); never null.
std::unique_ptr<LibrarySource> MakeCatalogSource(const QString& strPath = QString());
