// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/catalog_images.h"

#include "image/disk_image.h"
#include "sqlite/statement.h"

#include <sqlite3.h>

#include <strings.h>
#include <sys/stat.h>

namespace tavrel::library
{

// Turns the disk images a folder walk found into the banks they hold, and supplies readable copies
// of those banks one image at a time. ExpandImages compares each image's state with the catalog's
// rows and the empty_images records, and lists an image only when they don't settle it or the scan
// is full. What it learns stays in the object's maps: Keeps uses them to read out a bank's image
// on demand, and LocalFile then finds the copy. RecordEmpty writes down which listed images were
// empty or filled, so it has to follow ExpandImages.
CImageScan::CImageScan() = default;
CImageScan::~CImageScan() = default;

bool CImageScan::IsImagePath(const std::string& strPath)
{
    return tavrel::image::HasImageExtension(strPath);
}

std::string CImageScan::ImageOf(const std::string& strPath)
{
    // A file whose own name holds "::" is that file, as everywhere a bank path is taken.
    std::string strImage, strName;
    struct stat info = {};
    // lstat doesn't follow links, so even a dangling link whose name holds "::" counts as a file
    // of its own.
    if (::lstat(strPath.c_str(), &info) == 0 ||
        !tavrel::image::SplitImagePath(strPath, strImage, strName) || !IsImagePath(strImage))
        return {};
    return strImage;
}

namespace
{

using tavrel::sqlite::CStatement;

// A row of path, device, inode, size and time_ns: a path and the state it was seen in.
std::pair<std::string, CImageScan::State> PathState(CStatement& row)
{
    return {row.Text(0), CImageScan::State{row.Int(1), row.Int(2), row.Int(3), row.Int(4)}};
}

} // namespace

std::vector<std::pair<std::string, CImageScan::State>> CImageScan::Held(sqlite3* pDb,
                                                                        const std::string& strImage)
{
    std::vector<std::pair<std::string, State>> held;
    // Every path that begins with "IMAGE::" (';' follows ':').
    CStatement select(pDb, "SELECT path, device, inode, size, time_ns FROM banks "
                           "WHERE path >= ? AND path < ?");
    if (!select)
        return held;
    // A range compares the path literally, where LIKE would treat a '%' or '_' in it as a
    // wildcard.
    select.Bind(1, strImage + "::");
    select.Bind(2, strImage + ":;");
    while (select.Step() == SQLITE_ROW)
        held.push_back(PathState(select));
    return held;
}

std::map<std::string, CImageScan::State> CImageScan::Empty(sqlite3* pDb)
{
    std::map<std::string, State> recorded;
    CStatement select(pDb, "SELECT path, device, inode, size, time_ns FROM empty_images");
    if (!select)
        return recorded;
    while (select.Step() == SQLITE_ROW)
        recorded.insert(PathState(select));
    return recorded;
}

int CImageScan::RecordEmpty(sqlite3* pDb) const
{
    CStatement put(pDb, "INSERT OR REPLACE INTO empty_images(path, device, inode, size, time_ns) "
                        "VALUES (?, ?, ?, ?, ?)");
    CStatement drop(pDb, "DELETE FROM empty_images WHERE path = ?");
    // If either statement fails to prepare, both loops write nothing and the result is 0.
    bool bDone = put && drop;
    for (const Found& image : m_empty)
    {
        const auto it = m_recorded.find(image.strPath);
        if (!bDone || (it != m_recorded.end() && it->second == image.state))
            continue;
        put.Bind(1, image.strPath);
        put.Bind(2, image.state.nDevice);
        put.Bind(3, image.state.nInode);
        put.Bind(4, image.state.nSize);
        put.Bind(5, image.state.nTimeNs);
        bDone = put.Step() == SQLITE_DONE;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        put.Reset();
    }
    for (const std::string& strImage : m_filled)
    {
        if (!bDone)
            break;
        drop.Bind(1, strImage);
        bDone = drop.Step() == SQLITE_DONE;
        drop.Reset();
    }
    return bDone ? 1 : 0;
}

void CImageScan::ExpandImages(sqlite3* pDb, bool bFull, std::vector<Found>& images,
                              std::vector<std::string>& problems)
{
    m_pProblems = &problems;
    m_recorded = Empty(pDb);
    std::vector<Found> banks;
    for (const Found& image : images)
    {
        const std::vector<std::pair<std::string, State>> held = Held(pDb, image.strPath);
        // An image without rows is never "same" here; the record of empty images decides for it
        // below.
        bool bSame = !held.empty();
        // One differing row is enough to list the image again: rows with times 5, 5 and 4 against
        // an image at 5 give false.
        for (const auto& bank : held)
            bSame = bSame && bank.second == image.state;
        if (bSame && !bFull)
        {
            for (const auto& bank : held)
                banks.push_back({bank.first, image.state});
            continue;
        }
        // An image that held no bank when it was last listed, and did not change since.
        const auto recorded = m_recorded.find(image.strPath);
        if (held.empty() && !bFull && recorded != m_recorded.end() &&
            recorded->second == image.state)
            continue;
        std::vector<tavrel::image::ImageEntry> entries;
        tavrel::image::ImageError error;
        if (!tavrel::image::ListImageNames(image.strPath, entries, error))
        {
            problems.push_back(image.strPath + ": the disk image cannot be read (" + error.strWhy +
                               "); its banks are kept as they were");
            for (const auto& bank : held)
            {
                // The row's own state is passed on, not the image's: an image that did change
                // still differs from its rows and is tried again at the next scan.
                banks.push_back({bank.first, bank.second});
                m_kept.insert(bank.first);
            }
            continue;
        }
        const std::size_t nBefore = banks.size();
        for (const tavrel::image::ImageEntry& entry : entries)
        {
            const std::string& strName = entry.strName;
            // The length test keeps the subtraction from wrapping and leaves out a bare ".arr";
            // "A.ARR" has 5 characters, is compared from offset 1 and passes.
            if (entry.bFolder || strName.size() <= 4 ||
                ::strcasecmp(strName.c_str() + strName.size() - 4, ".arr") != 0)
                continue;
            const std::string strPath = tavrel::image::JoinImagePath(image.strPath, strName);
            m_imageOf[strPath] = image.strPath;
            banks.push_back({strPath, image.state});
        }
        if (banks.size() == nBefore)
            m_empty.push_back(image);
        else if (recorded != m_recorded.end())
            m_filled.push_back(image.strPath);
    }
    images = std::move(banks);
}

bool CImageScan::Keeps(const std::string& strPath)
{
    if (m_kept.count(strPath) != 0)
        return true;
    const auto it = m_imageOf.find(strPath);
    if (it == m_imageOf.end())
        return false;
    const std::string& strImage = it->second;
    // A failed image is not opened again for its other banks, so its problem is reported once.
    if (m_failed.count(strImage) != 0)
        return true;
    if (strImage == m_strReadOut)
        return false;
    // The image before is done with (banks come image by image).
    m_pReadOut.reset();
    // These entries name copies of the previous read-out. Banks have to come grouped by image: the
    // order A, B, A would read A out twice.
    m_local.clear();
    m_strReadOut = strImage;
    auto pReadOut = std::make_unique<tavrel::image::CImageReadOut>();
    tavrel::image::ImageError error;
    if (!pReadOut->Open(strImage, error))
    {
        m_failed.insert(strImage);
        if (m_pProblems != nullptr)
            m_pProblems->push_back(strImage + ": the disk image cannot be read (" + error.strWhy +
                                   "); its banks are kept as they were");
        return true;
    }
    // The keys must be joined exactly as ExpandImages joined them, or LocalFile would miss the
    // copies.
    for (const auto& [strName, strLocal] : pReadOut->Banks())
        m_local[tavrel::image::JoinImagePath(strImage, strName)] = strLocal;
    m_pReadOut = std::move(pReadOut);
    return false;
}

// The reference points into m_local, valid until Keeps moves to another image, or is strPath
// itself, so a temporary argument must not be outlived.
const std::string& CImageScan::LocalFile(const std::string& strPath) const
{
    const auto it = m_local.find(strPath);
    return it != m_local.end() ? it->second : strPath;
}

} // namespace tavrel::library
