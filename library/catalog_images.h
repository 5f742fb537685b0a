// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace tavrel::image
{
class CImageReadOut;
}

// The banks inside the disk images (.img, .ima) of the library's folders. Each is catalogued
// under its "IMAGE::NAME" path, with the image's identity, size and time: an image that did not
// change is not read at all; one that did is listed (mdir) when the scan looks for banks, and
// read out whole, once (see CImageReadOut), when its first bank is read, the read-out of the
// image before it then removed, so that a scan holds one image's banks at a time. An image that
// holds no bank has no rows: it is recorded on its own (table empty_images) with the same
// identity, size and time, so that it too is not read again until it changes. An image that
// cannot be read (not FAT, damaged) keeps the rows it had, and its record, as a folder out of
// reach does.
namespace tavrel::library
{

class CImageScan
{
public:
    struct State
    {
        long long nDevice = 0, nInode = 0, nSize = -1, nTimeNs = 0;
        bool operator==(const State&) const = default;
    };
    struct Found
    {
        std::string strPath;
        State state;
    };

    // Drops a scan's read-outs when it ends.
    struct Done
    {
        std::unique_ptr<CImageScan>& pScan;
        ~Done() { pScan.reset(); }
    };

    CImageScan();
    ~CImageScan();
    CImageScan(const CImageScan&) = delete;
    CImageScan& operator=(const CImageScan&) = delete;

    // Replaces the images among found (paths with an image's extension, as a folder walk gives
    // them) by the banks they hold, each "IMAGE::NAME" with the image's state. An image whose
    // state equals that of every row the catalog pDb holds for it is taken from those rows
    // without being read, unless bFull, and so is one without rows whose state equals its
    // record as an image that holds no bank; any other is listed. One that cannot be listed
    // gives its rows with the state they have (so that a scan leaves them) and one line in
    // problems, which is kept for the problems of the read-outs to come (it must outlive this
    // object's use).
    template <class FileState>
    void Expand(sqlite3* pDb, bool bFull, std::vector<std::pair<std::string, FileState>>& found,
                std::vector<std::string>& problems)
    {
        if (std::none_of(found.begin(), found.end(),
                         [](const auto& entry) { return IsImagePath(entry.first); }))
            return;
        std::vector<Found> images;
        std::vector<std::pair<std::string, FileState>> banks;
        for (auto& entry : found)
        {
            if (IsImagePath(entry.first))
                images.push_back({entry.first, State{entry.second.nDevice, entry.second.nInode,
                                                     entry.second.nSize, entry.second.nTimeNs}});
            else
                banks.push_back(std::move(entry));
        }
        ExpandImages(pDb, bFull, images, problems);
        for (const Found& bank : images)
            banks.emplace_back(bank.strPath, FileState{bank.state.nDevice, bank.state.nInode,
                                                       bank.state.nSize, bank.state.nTimeNs});
        found = std::move(banks);
    }
    void ExpandImages(sqlite3* pDb, bool bFull, std::vector<Found>& images,
                      std::vector<std::string>& problems);

    // Whether strPath is a bank of an image that could not be read: its rows stay as they are.
    // Called before LocalFile for each bank read: the image of a bank listed is read out here
    // the first time one of its banks is asked for.
    bool Keeps(const std::string& strPath);
    // Whether strPath is a bank listed inside an image (read through Keeps and LocalFile).
    bool Lists(const std::string& strPath) const
    {
        return m_imageOf.count(strPath) != 0 || m_kept.count(strPath) != 0;
    }
    // Whether the rows of any bank inside an image were kept as they were.
    bool KeepsAny() const { return !m_kept.empty() || !m_failed.empty(); }
    // The file to read for the bank catalogued as strPath: the copy read out of its image, or
    // strPath itself.
    const std::string& LocalFile(const std::string& strPath) const;
    // The paths the catalog pDb holds for banks inside strImage.
    static std::vector<std::pair<std::string, State>> Held(sqlite3* pDb,
                                                           const std::string& strImage);
    // Writes into pDb (in the caller's transaction) what the images listed by ExpandImages
    // say of their records: an image found to hold no bank recorded with its state, the record
    // of one found to hold banks dropped. Writes nothing that is already so. 1, or 0 on a
    // failure of pDb.
    int RecordEmpty(sqlite3* pDb) const;
    // The images pDb records as holding no bank.
    static std::map<std::string, State> Empty(sqlite3* pDb);

    // Whether the file name is an image's (.img, .ima, any case).
    static bool IsImagePath(const std::string& strPath);
    // The image part of an "IMAGE::NAME" path (an image's name, and no file of that whole
    // name); empty for any other path.
    static std::string ImageOf(const std::string& strPath);

private:
    std::vector<std::string>* m_pProblems = nullptr;
    std::map<std::string, std::string> m_imageOf; // each bank listed, to its image
    std::set<std::string> m_kept;                 // banks whose rows stay
    std::set<std::string> m_failed;               // images whose read-out failed
    std::string m_strReadOut;                     // the image read out now
    std::unique_ptr<tavrel::image::CImageReadOut> m_pReadOut;
    std::map<std::string, std::string> m_local; // its banks, to their copies
    std::map<std::string, State> m_recorded;    // the records of empty images, as they were
    std::vector<Found> m_empty;                 // images listed and found to hold no bank
    std::vector<std::string> m_filled;          // recorded images listed and found to hold banks
};

} // namespace tavrel::library
