// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

// Banks inside FAT disk images (the .img/.ima files of floppy emulators). The file system work
// is done by mtools (minfo, mdir, mcopy, mformat, mdel), each run from an argument vector, never
// through a shell, with a private configuration and environment: a user's ~/.mtoolsrc, MTOOLS_*
// variables or /etc/mtools.conf globals cannot change what is read or written.
//
// Every change to an image keeps the bank writer's promises: the image is read once into a
// private snapshot; the new image is built beside the old one as a copy of it (in a temporary
// file of the image's folder, as every whole-file replacement is), the bank written into the
// copy, read back from it and compared with what was meant, then the copy is synced and renamed
// over the image under an exclusive lock on the image (flock). An image whose bytes changed
// since the snapshot is a conflict, and nothing is written. A kill at any moment leaves the old
// image or the new one.

namespace tavrel::image
{

// Why an image operation was refused or failed.
enum class ImageFault
{
    kNone,
    kNotImage, // not a regular file, or not a FAT file system mtools can read
    kDamaged,  // a FAT file system whose structures contradict themselves
    kNoBank,   // the image holds no file of that name
    kBadName,  // a name that is not 8.3 upper case (and was not to be shortened)
    kExists,   // the name or the output file is there already
    kNotBank,  // the file is not an arrangement bank
    kFull,     // the image has no room for the bank
    kReadOnly, // the image (or its folder) may not be written
    kConflict, // another program changed the image since it was read
    kNoTool,   // mtools is not installed or did not run
    kFailed,   // any other read, write, sync or rename failure
};

struct ImageError
{
    ImageFault eFault = ImageFault::kNone;
    // One sentence for the user, without the image's path (the caller prefixes it).
    std::string strWhy;
};

// "IMAGE.img::NAME.ARR" -> "IMAGE.img" and "NAME.ARR". 1 when the text names a member of an
// image (both parts non-empty, the name without a '/'), else 0 and both outputs left as they
// were. The last "::" separates them.
int SplitImagePath(const std::string& strText, std::string& strImage, std::string& strName);
// The text SplitImagePath reads: strImage + "::" + strName.
std::string JoinImagePath(const std::string& strImage, const std::string& strName);
// Whether the path ends in .img or .ima (any case): the names floppy emulators read, used to
// tell an image from a bank when a whole image or a folder is given.
bool HasImageExtension(const std::string& strPath);

// Names on the disk follow what the keyboards read: 8.3, upper case, characters a FAT short
// name may hold. 1: strName fits; strShort is its upper-case form. 0: strWhy says why not.
int CheckShortName(const std::string& strName, std::string& strShort, std::string& strWhy);
// strName made to fit: upper case, characters a short name may not hold dropped, the base cut
// to 8 and the extension to 3 characters ("ARR" when there is none).
std::string FitShortName(const std::string& strName);

// One file of an image's root folder.
struct ImageEntry
{
    std::string strName;  // the long name when the file has one, else the short name
    std::string strShort; // the 8.3 name
    long long nSize = 0;
    bool bFolder = false;
    bool bBank = false; // an arrangement bank the model reads
    int nLayout = 0;    // 164 or 131 for a bank
    int nCount = 0;     // the bank header's record count for a bank
};

// Lists the root folder of strImage in its order on disk. 1, or 0 with error.
int ListImage(const std::string& strImage, std::vector<ImageEntry>& entries, ImageError& error);
// The names and sizes of the root folder only (strName, strShort, nSize, bFolder), read from the
// image itself by mdir, without a snapshot or the checks of a read-out: a quick look at what an
// image holds. 1, or 0 with error (not a FAT file system mtools can read).
int ListImageNames(const std::string& strImage, std::vector<ImageEntry>& entries,
                   ImageError& error);

// A bank inside an image, read out into a private file for reading and editing.
class CImageBank
{
public:
    CImageBank() = default;
    // Removes the private files.
    ~CImageBank();
    CImageBank(const CImageBank&) = delete;
    CImageBank& operator=(const CImageBank&) = delete;

    // Reads strImage into a private snapshot and the bank strName (matched without regard to
    // case, by its short or long name) out of it into LocalPath(). bWrite: the image must be one
    // this user may replace (the file and its folder writable). 1, or 0 with error.
    int Open(const std::string& strImage, const std::string& strName, bool bWrite,
             ImageError& error);

    const std::string& ImagePath() const { return m_strImage; }
    // The name the bank has in the image, as listed (long name when it has one).
    const std::string& Name() const { return m_strName; }
    // The private file the bank writer works on (mode 0600 in a private folder).
    const std::string& LocalPath() const { return m_strLocal; }

    // After the bank writer changed LocalPath(): the image rebuilt beside itself with the new
    // bank, checked, synced and renamed over the old image, under a lock on the image. Nothing
    // is done when LocalPath() still holds the bytes read out. 1 on success; 0 with error on a
    // conflict (the image changed since Open; nothing written) or failure (the image as it was).
    int Commit(ImageError& error);

private:
    std::string m_strImage;
    std::string m_strName;  // as listed
    std::string m_strShort; // the 8.3 name
    std::string m_strFolder;
    std::string m_strLocal;
    std::string m_strSnapshot;
    std::vector<unsigned char> m_abReadOut; // the bank's bytes as read out
};

// Every bank-named file (".arr", any case) of an image's root folder read out at once: the image
// is read into a private snapshot and checked as for ListImage, then one run of mcopy copies
// those files into a private folder. For a catalog that reads a whole image.
class CImageReadOut
{
public:
    CImageReadOut() = default;
    // Removes the private files.
    ~CImageReadOut();
    CImageReadOut(const CImageReadOut&) = delete;
    CImageReadOut& operator=(const CImageReadOut&) = delete;

    // 1, or 0 with error (nothing read out).
    int Open(const std::string& strImage, ImageError& error);
    // The root folder as listed (layout and count not filled in).
    const std::vector<ImageEntry>& Entries() const { return m_entries; }
    // The files read out: each entry's name as listed, and its private copy.
    const std::vector<std::pair<std::string, std::string>>& Banks() const { return m_banks; }

private:
    std::string m_strFolder;
    std::vector<ImageEntry> m_entries;
    std::vector<std::pair<std::string, std::string>> m_banks;
};

// A new, empty image of nKiB (720 or 1440) at strOut, which must not exist yet; made beside it
// and renamed into place. 1, or 0 with error.
int NewImage(const std::string& strOut, int nKiB, ImageError& error);
// Puts the bank file strBank into strImage as strName (8.3, checked); bReplace allows replacing
// a file of that name. 1, or 0 with error; the image as it was on failure.
int PutBank(const std::string& strImage, const std::string& strBank, const std::string& strName,
            bool bReplace, ImageError& error);
// Copies the bank strName out of strImage to strOut (replaced as a whole when it exists).
int GetBank(const std::string& strImage, const std::string& strName, const std::string& strOut,
            ImageError& error);
// Removes strName from strImage. 1, or 0 with error; the image as it was on failure.
int RemoveBank(const std::string& strImage, const std::string& strName, ImageError& error);

} // namespace tavrel::image
