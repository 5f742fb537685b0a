// SPDX-License-Identifier: GPL-3.0-or-later
// The Library window's rows from the user's catalog (library/catalog.h).
#include "app/editor/library_source.h"

#include <QCoreApplication>

#include "app/editor/local_path.h"
#include "library/catalog.h"

namespace
{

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

class CatalogSource : public LibrarySource
{
public:
    explicit CatalogSource(std::string strPath) : m_catalog(std::move(strPath)) {}

    int Open(QString& strMessage) override
    {
        std::string strText;
        const int nOpened = m_catalog.Open(strText);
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

    int Load(std::vector<LibraryRow>& rows, QString& strWhy) override
    {
        std::vector<tavrel::library::CatalogArrangement> found;
        if (!m_catalog.Search(tavrel::library::CatalogQuery{}, found))
        {
            strWhy = FromUtf8(m_catalog.LastError());
            return 0;
        }
        rows.clear();
        rows.reserve(found.size());
        for (const tavrel::library::CatalogArrangement& arrangement : found)
            rows.push_back(RowOf(arrangement));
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
                return onProgress(progress.nDone, progress.nTotal, FromLocal(progress.strBank));
            },
            scanned);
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
    return std::make_unique<CatalogSource>(strPath.isEmpty() ? tavrel::library::DefaultLibraryPath()
                                                             : ToLocal(strPath));
}
