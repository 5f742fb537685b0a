// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "app/editor/library_model.h"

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
    // Every arrangement catalogued, by bank then number.
    virtual int Load(std::vector<LibraryRow>& rows, QString& strWhy) = 0;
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
