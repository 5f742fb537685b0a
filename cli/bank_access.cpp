// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/bank_access.h"

#include "words/text_escape.h"

#include "image/disk_image.h"
#include "image/image_journal.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

namespace tavrel::cli
{

namespace
{

namespace fs = std::filesystem;

// Turns a path from the command line into an opened arrangement bank, and failures on the way into
// a CliError that carries an exit status. The Bank constructor settles which file is read, the
// path itself or a private file taken out of a disk image; OpenFile then rolls back an interrupted
// write, asks the shared registry g_korgFileSet for the layout and opens the bank object. Reads go
// through Load, Scan or ScanBlocks, writes through a CBankWriter, and writes to a bank in an image
// reach the image at Commit. The registry describes the file it opened last, so its header and
// layout must be read before another Open.
constexpr int kKorgHeaderSize = CKorgFileSet::kHeaderSize;
using namespace tavrel::korg_header;
using tavrel::format::LayoutNumber;

// A read-only bank is copied whole before it is read; nothing this large is a bank.
constexpr std::uintmax_t kPrivateCopyLimit = 64u * 1024u * 1024u;

std::string ByteText(unsigned char cByte)
{
    char szText[16];
    // Printable ASCII is shown as a character and the rest in hexadecimal: 0x41 gives 'A' in
    // quotes, 0x05 gives 0x05. A control byte from a damaged header thus does not land raw in the
    // message.
    if (cByte >= 0x20 && cByte < 0x7F)
        std::snprintf(szText, sizeof szText, "'%c'", cByte);
    else
        std::snprintf(szText, sizeof szText, "0x%02X", static_cast<unsigned>(cByte));
    return szText;
}

std::uintmax_t FileSize(const std::string& strPath)
{
    std::error_code error;
    // The overload with an error code does not throw for a file system error, so callers have just
    // CliError to catch.
    const std::uintmax_t nSize = fs::file_size(strPath, error);
    if (error)
        throw CliError{kStatusBadFile, strPath, error.message()};
    return nSize;
}

// Why the registry refused strPath, from what it read of the header.
std::string RefusalReason(const std::string& strPath)
{
    // Opened only to learn whether this user can read the file. If not, that is thrown as an error
    // with the system's reason, rather than returned as a remark about the file's contents.
    std::FILE* pProbe = std::fopen(strPath.c_str(), "rb");
    if (pProbe == nullptr)
        throw CliError{kStatusBadFile, strPath, SystemReason(errno)};
    std::fclose(pProbe);

    // The size is tested before the header is looked at: with fewer than 16 bytes read, the
    // registry's stored header may still be that of an earlier file.
    const std::uintmax_t nSize = FileSize(strPath);
    if (nSize < static_cast<std::uintmax_t>(kKorgHeaderSize))
        return "not a KORG file: it is " + std::to_string(nSize) +
               " bytes long, shorter than the 16-byte KORG header";
    const unsigned char* pHeader = g_korgFileSet.GetHeader();
    if (std::memcmp(pHeader, kMagic, kMagicSize) != 0)
        return "not a KORG file: it does not begin with \"KORG\"";
    // The tests narrow step by step. Here the magic is known to match, so a missing layout can be
    // blamed on the model code; past this point the layout is known and the type and sub-type are
    // what is left to name.
    if (g_korgFileSet.GetLayout() == kLayoutNone)
        return "KORG file of an unknown keyboard model (model code " +
               ByteText(pHeader[kModelCodeAt]) + ")";
    return "KORG file of type " + std::to_string(pHeader[kFileTypeAt]) + ", sub-type " +
           std::to_string(pHeader[kSubTypeAt]) + ", which is not a kind of file that is accepted";
}

std::string TempFolder()
{
    // An empty TMPDIR counts as unset; taken as it is, it would put the private copy in the root
    // folder.
    const char* pszFolder = std::getenv("TMPDIR");
    return pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : "/tmp";
}

// Copies strFrom whole into the open descriptor nTo; false on any failure, with errno set.
bool CopyInto(const std::string& strFrom, int nTo)
{
    std::FILE* pFrom = std::fopen(strFrom.c_str(), "rb");
    if (pFrom == nullptr)
        return false;
    std::vector<char> buffer(64 * 1024);
    bool bOk = true;
    for (;;)
    {
        const std::size_t nRead = std::fread(buffer.data(), 1, buffer.size(), pFrom);
        std::size_t nDone = 0;
        // write may take fewer bytes than it is given, so the rest of the block is offered again
        // from nDone on. A call interrupted by a signal is simply repeated.
        while (nDone < nRead)
        {
            const ssize_t nWritten = ::write(nTo, buffer.data() + nDone, nRead - nDone);
            if (nWritten < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as failure too, since going on would repeat the same call
            // without end.
            if (nWritten <= 0)
            {
                bOk = false;
                break;
            }
            nDone += static_cast<std::size_t>(nWritten);
        }
        // A short read means the end of the file or a read error, and ferror tells which. A file
        // of 150,000 bytes arrives as 65,536, 65,536 and 18,928; one of exactly 65,536 needs a
        // second read, which gives 0 and ends the loop.
        if (!bOk || nRead < buffer.size())
        {
            if (std::ferror(pFrom))
                bOk = false;
            break;
        }
    }
    // fclose may change errno, and the caller builds its message from the value the failed read or
    // write left.
    const int nError = errno;
    std::fclose(pFrom);
    errno = nError;
    return bOk;
}

} // namespace

void Outcome::Report(const CliError& error)
{
    // Paths and texts from the command line or a file reach the terminal escaped.
    std::cerr << "tavrel-cli: ";
    if (!error.strPath.empty())
        std::cerr << PathToDisplay(error.strPath) << ": ";
    std::cerr << PathToDisplay(error.strReason) << '\n';
    Raise(error.nStatus);
}

// The status can rise but not fall: after a 3, raising 1 leaves 3, so the order in which files are
// handled does not change the exit status.
void Outcome::Raise(int nStatus)
{
    if (nStatus > m_nStatus)
        m_nStatus = nStatus;
}

int WriteStatus(const WriteReport& report)
{
    // Two refusals have a status of their own. The default takes the rest, a value added to the
    // enum later included, as a failed write.
    switch (report.eRefusal)
    {
    case WriteRefusal::kBadIndex:
        return kStatusOutOfRange;
    case WriteRefusal::kOutsideRecords:
        return kStatusBadFile;
    default:
        return kStatusWriteFailed;
    }
}

std::string SystemReason(int nError)
{
    // The text is copied into the returned string here, because strerror may reuse its buffer at
    // the next call.
    return std::strerror(nError);
}

void CheckRegularFile(const std::string& strPath)
{
    std::error_code error;
    // status follows symbolic links, so a link to a regular file passes and a link to a folder or
    // a pipe is judged by its target.
    const fs::file_status status = fs::status(strPath, error);
    if (error)
        throw CliError{kStatusBadFile, strPath, error.message()};
    // A folder would fail the next test as well; it is caught first so that the message says what
    // it is.
    if (fs::is_directory(status))
        throw CliError{kStatusBadFile, strPath, SystemReason(EISDIR)};
    if (!fs::is_regular_file(status))
        throw CliError{kStatusBadFile, strPath, "not a regular file"};
}

const char* CheckDefFile(const std::string& strDefFile)
{
    if (strDefFile.empty())
        return nullptr;
    CheckRegularFile(strDefFile);
    // Opening the file tests the permission to read it, which the check of its kind above does
    // not.
    std::FILE* pFile = std::fopen(strDefFile.c_str(), "r");
    if (pFile == nullptr)
        throw CliError{kStatusBadFile, strDefFile, SystemReason(errno)};
    std::fclose(pFile);
    // The pointer is into strDefFile's own text, so it is valid only while the caller keeps that
    // string alive and unchanged; a temporary must not be passed if the result is kept.
    return strDefFile.c_str();
}

std::unique_ptr<CArrangementRecord> MakeRecord(int nLayout)
{
    // Any number but 131 gives the 164 object, 0 included, so the caller must have settled the
    // layout before it calls.
    if (nLayout == tavrel::format::kRecordSize131)
        return std::make_unique<CArrangementRecord131>();
    return std::make_unique<CArrangementRecord164>();
}

namespace
{
// ExamineFile on the file strFile holds (strPath's own file, or a bank read out of an image).
FileFacts ExamineLocal(const std::string& strPath)
{
    FileFacts facts;
    // A refusal is a result here, not an error: it goes into strRefusal and the facts are still
    // returned. Only a file that cannot be read or measured makes this throw.
    facts.bAccepted = g_korgFileSet.Open(strPath.c_str()) == 1;
    if (!facts.bAccepted)
        facts.strRefusal = RefusalReason(strPath);
    // After a refusal the stored header is only this file's when 16 bytes were read.
    if (facts.bAccepted || FileSize(strPath) >= static_cast<std::uintmax_t>(kKorgHeaderSize))
    {
        // A refused file of 20 bytes still has its first 16 copied, so its header can be shown;
        // one of 10 bytes keeps the zeros, no magic and layout 0.
        std::memcpy(facts.abHeader, g_korgFileSet.GetHeader(), kKorgHeaderSize);
        facts.bKorgHeader = std::memcmp(facts.abHeader, kMagic, kMagicSize) == 0;
        facts.nLayout = LayoutNumber(g_korgFileSet.GetLayout());
    }
    return facts;
}
} // namespace

FileFacts ExamineFile(const std::string& strPath)
{
    std::string strImage;
    std::string strName;
    // A file whose own name holds "::" is that file.
    std::error_code exists;
    if (!fs::exists(strPath, exists) && tavrel::image::SplitImagePath(strPath, strImage, strName))
    {
        tavrel::image::CImageBank member;
        tavrel::image::ImageError error;
        if (!member.Open(strImage, strName, false, error))
            throw CliError{ImageStatus(error), strPath, error.strWhy};
        // ExamineLocal knows the private file alone, so its errors would name a path the user
        // never typed. They are thrown again under strPath with status and reason kept. FileFacts
        // holds copies, so the result does not depend on member after the return.
        try
        {
            return ExamineLocal(member.LocalPath());
        }
        catch (const CliError& failure)
        {
            throw CliError{failure.nStatus, strPath, failure.strReason};
        }
    }
    CheckRegularFile(strPath);
    return ExamineLocal(strPath);
}

namespace
{
WriteHooks& Hooks()
{
    // One set of hooks serves the whole process, made at the first call, so it is ready even for
    // code that runs before main.
    static WriteHooks hooks;
    return hooks;
}
} // namespace

int ImageStatus(const tavrel::image::ImageError& error)
{
    using tavrel::image::ImageFault;
    // Faults in reading the image or bank share status 3. What is not listed, kConflict among it,
    // falls to the default and counts as a failed write.
    switch (error.eFault)
    {
    case ImageFault::kBadName:
        return kStatusOutOfRange;
    case ImageFault::kNotImage:
    case ImageFault::kDamaged:
    case ImageFault::kNoBank:
    case ImageFault::kNotBank:
    case ImageFault::kNoTool:
        return kStatusBadFile;
    default:
        return kStatusWriteFailed;
    }
}

std::vector<std::string> ExpandBankPaths(const std::vector<std::string>& paths, Outcome& outcome)
{
    // The order follows the arguments and nothing is removed as a duplicate: an image given twice
    // puts its banks in the list twice.
    std::vector<std::string> banks;
    const auto addImage = [&](const std::string& strImage) {
        std::vector<tavrel::image::ImageEntry> entries;
        tavrel::image::ImageError error;
        // An image that cannot be listed is reported and skipped, which raises the final status
        // but lets the remaining paths go on.
        if (!tavrel::image::ListImage(strImage, entries, error))
        {
            outcome.Report(CliError{ImageStatus(error), strImage, error.strWhy});
            return;
        }
        for (const tavrel::image::ImageEntry& entry : entries)
            if (entry.bBank)
                banks.push_back(tavrel::image::JoinImagePath(strImage, entry.strName));
    };
    for (const std::string& strPath : paths)
    {
        std::string strImage;
        std::string strName;
        std::error_code error;
        // A name inside an image is passed on without opening the image, so a wrong one shows up
        // when the bank is opened. A missing path of any other form likewise ends in the last
        // branch, or in the image branch's neighbour, unchanged.
        if (!fs::exists(strPath, error) &&
            tavrel::image::SplitImagePath(strPath, strImage, strName))
            banks.push_back(strPath);
        else if (fs::is_directory(strPath, error))
        {
            std::vector<std::string> images;
            // A folder that cannot be opened gives an iterator already at its end, so the loop is
            // skipped and error holds the reason for the test below.
            for (const fs::directory_entry& entry : fs::directory_iterator(strPath, error))
                if (tavrel::image::HasImageExtension(entry.path().filename().string()) &&
                    entry.is_regular_file(error))
                    images.push_back(entry.path().string());
            if (error)
            {
                outcome.Report(CliError{kStatusBadFile, strPath, error.message()});
                continue;
            }
            if (images.empty())
            {
                outcome.Report(CliError{kStatusBadFile, strPath,
                                        "the folder holds no disk images (.img, .ima)"});
                continue;
            }
            // A directory is listed in no set order; sorting makes the output repeatable. The
            // comparison is by character code, so "B.img" comes before "a.img".
            std::sort(images.begin(), images.end());
            for (const std::string& strFound : images)
                addImage(strFound);
        }
        else if (tavrel::image::HasImageExtension(strPath) && fs::is_regular_file(strPath, error))
            addImage(strPath);
        else
            banks.push_back(strPath);
    }
    return banks;
}

// Two paths are kept apart from here on: m_strPath is for messages and the history, m_strFilePath
// is what is opened. If this throws, the destructor does not run, so a bank that failed to open is
// not committed.
Bank::Bank(std::string strPath, BankAccess access) : m_strPath(std::move(strPath))
{
    std::string strImage;
    std::string strName;
    // A file whose own name holds "::" is that file.
    std::error_code exists;
    if (!fs::exists(m_strPath, exists) &&
        tavrel::image::SplitImagePath(m_strPath, strImage, strName))
    {
        m_pImage = std::make_unique<tavrel::image::CImageBank>();
        tavrel::image::ImageError error;
        if (!m_pImage->Open(strImage, strName, access == BankAccess::kWrite, error))
            throw CliError{ImageStatus(error), m_strPath, error.strWhy};
        m_strFilePath = m_pImage->LocalPath();
        // Named as in the image from here on, so that the history knows one name for it.
        m_strPath = tavrel::image::JoinImagePath(strImage, m_pImage->Name());
        OpenFile(access);
        return;
    }
    m_strFilePath = m_strPath;
    // This must come before OpenFile, whose first steps already work on the file and could wait
    // forever on a pipe.
    CheckRegularFile(m_strPath);
    OpenFile(access);
}

void Bank::OpenFile(BankAccess access)
{
    // A write of several records that was killed half-way is rolled back before the bank is
    // read, so that nothing shows its records half-written. A bank that this user cannot roll
    // back is not written to, and is read with a warning.
    WriteReport recovery;
    if (!RecoverInterruptedWrite(m_strFilePath, recovery))
    {
        if (access == BankAccess::kWrite)
            throw CliError{kStatusWriteFailed, m_strPath, recovery.strMessage};
        std::cerr << "tavrel-cli: " << PathToDisplay(m_strPath)
                  << ": warning: " << PathToDisplay(recovery.strMessage) << '\n';
    }
    else if (recovery.bFileChanged)
        std::cerr << "tavrel-cli: " << PathToDisplay(m_strPath) << ": "
                  << PathToDisplay(recovery.strMessage) << '\n';
    if (!g_korgFileSet.Open(m_strFilePath.c_str()))
    {
        std::string strReason = RefusalReason(m_strFilePath);
        // The hint is for a plain path that looks like a disk image; for a bank already taken out
        // of an image it would make no sense.
        if (!m_pImage && tavrel::image::HasImageExtension(m_strPath))
            strReason += " (a disk image? Name a bank inside it as IMAGE::NAME)";
        throw CliError{kStatusBadFile, m_strPath, strReason};
    }
    // Acceptance by the registry is not enough: a file of another type stops here, before a bank
    // object is made for it.
    const unsigned char nType = g_korgFileSet.GetHeader()[kFileTypeAt];
    if (nType != kBankFileType)
        throw CliError{kStatusBadFile, m_strPath,
                       "KORG file of type " + std::to_string(nType) +
                           ", not an arrangement bank (type 3)"};
    m_nLayout = LayoutNumber(g_korgFileSet.GetLayout());

    // CreateArrangementFile takes no path and goes by what the registry holds from the Open above,
    // so no other file may be opened through the registry in between.
    m_pFile.reset(g_korgFileSet.CreateArrangementFile());
    if (!m_pFile)
        throw CliError{kStatusBadFile, m_strPath, "cannot be opened as an arrangement bank"};
    if (!m_pFile->Open(m_strFilePath.c_str()))
    {
        // The causes of a failed Open are told apart in order: too short to be a bank, not
        // writable, anything else. The size comes first so that a short read-only file is not
        // copied for nothing.
        if (FileSize(m_strFilePath) <
            static_cast<std::uintmax_t>(CArrangementFile::kBankHeaderSize))
            throw CliError{
                kStatusBadFile, m_strPath,
                "not an arrangement bank: it is " + std::to_string(FileSize(m_strFilePath)) +
                    " bytes long, shorter than the " +
                    std::to_string(CArrangementFile::kBankHeaderSize) + "-byte bank header"};
        // access sets errno to the reason, which is used at once in the message or handed to
        // OpenPrivateCopy. Only a bank opened for reading may go on through a copy.
        if (::access(m_strFilePath.c_str(), W_OK) != 0)
        {
            if (access == BankAccess::kWrite)
                throw CliError{kStatusWriteFailed, m_strPath,
                               "cannot be opened for writing: " + SystemReason(errno)};
            OpenPrivateCopy(errno);
        }
        else
            throw CliError{kStatusBadFile, m_strPath, "cannot be opened as an arrangement bank"};
    }

    // The name field's width is the layout's: a long name is cut to it.
    m_nNameWidth = tavrel::format::NameWidth(m_nLayout);

    // How many whole records the file has room for behind the data offset, against which the
    // header's count is checked before anything is made for every record.
    const std::uintmax_t nSize = FileSize(m_strFilePath);
    // With an offset of 100, a size of 500 and records of 164 bytes, 400 / 164 leaves room for 2
    // whole records; the 72 bytes over do not count. A negative offset, or one at or past the end,
    // leaves m_nRoom at 0, and the cap at INT_MAX keeps the cast from overflowing.
    const int nOffset = DataOffset();
    if (nOffset >= 0 && nSize > static_cast<std::uintmax_t>(nOffset))
        m_nRoom = static_cast<int>(std::min<std::uintmax_t>(
            (nSize - static_cast<std::uintmax_t>(nOffset)) / static_cast<std::uintmax_t>(m_nLayout),
            INT_MAX));
    // A bank inside an image is repaired on its private file: a write a stopped program left is
    // completed when the image holds it, abandoned when it does not.
    if (Hooks().onOpen && !m_bPrivateCopy)
        Hooks().onOpen(*this);
}

Bank::~Bank()
{
    // Every write is committed by the command that made it; one that was not (a command that
    // ended on an error after a write) still reaches the image, as it would a bank file.
    if (m_pImage && !m_bCommitFailed)
    {
        // An exception leaving a destructor would end the program, so a CliError is printed
        // instead. No exit status is raised here: a command that must report the failure calls
        // Commit itself.
        try
        {
            if (!Commit())
                std::cerr << "tavrel-cli: " << PathToDisplay(m_strPath)
                          << ": another program changed the image since it was read; the "
                             "change was not written\n";
        }
        catch (const CliError& error)
        {
            std::cerr << "tavrel-cli: " << PathToDisplay(error.strPath) << ": "
                      << PathToDisplay(error.strReason) << '\n';
        }
    }
}

bool Bank::Commit()
{
    if (!m_pImage)
        return true;
    // The bank object's buffered bytes reach the private file before it is read.
    m_pFile->Close();
    tavrel::image::ImageError error;
    // 0 means the image was not rebuilt. The journal is settled with that result before anything
    // below can throw, so its entries do not stay open.
    const int nDone = m_pImage->Commit(error);
    if (m_pImageJournal)
        m_pImageJournal->Settle(nDone != 0);
    // The bank object is opened again after a failure too, so that this Bank can still be read.
    m_pFile->Open(m_strFilePath.c_str());
    if (!nDone)
    {
        // Set for a conflict as well, so that the destructor does not try the same commit a second
        // time.
        m_bCommitFailed = true;
        if (error.eFault == tavrel::image::ImageFault::kConflict)
            return false;
        throw CliError{ImageStatus(error), m_strPath, error.strWhy};
    }
    return true;
}

void Bank::OpenPrivateCopy(int nWriteError)
{
    if (FileSize(m_strFilePath) > kPrivateCopyLimit)
        throw CliError{kStatusBadFile, m_strPath,
                       "cannot be opened for writing (" + SystemReason(nWriteError) +
                           ") and is too large to be read through a private copy"};
    // mkstemp replaces the six X in place, so it needs a writable buffer ending in NUL; strCopy
    // takes the finished name from it afterwards.
    std::string strCopy = TempFolder() + "/tavrel-cli-XXXXXX";
    std::vector<char> buffer(strCopy.begin(), strCopy.end());
    buffer.push_back('\0');
    const int nCopy = ::mkstemp(buffer.data());
    if (nCopy < 0)
        throw CliError{kStatusBadFile, m_strPath,
                       "cannot be opened for writing (" + SystemReason(nWriteError) +
                           "), and no private copy can be made in " + TempFolder() + ": " +
                           SystemReason(errno)};
    strCopy = buffer.data();
    const bool bCopied = CopyInto(m_strFilePath, nCopy);
    // Saved at once, because closing, opening and unlinking below may all change errno before the
    // message is built.
    const int nCopyError = errno;
    ::close(nCopy);

    // After a failed copy there is no bank object and bOpened is false, yet the code still reaches
    // unlink. Both errors are thrown after it, so neither leaves the file behind.
    m_pFile.reset(bCopied ? g_korgFileSet.CreateArrangementFile() : nullptr);
    const bool bOpened = m_pFile && m_pFile->Open(strCopy.c_str());
    // The bank file keeps its handle; the name can go at once, so nothing is left behind.
    ::unlink(strCopy.c_str());
    m_bPrivateCopy = true;
    // Tested before bOpened, which is false in this case too and would give the less exact reason.
    if (!bCopied)
        throw CliError{kStatusBadFile, m_strPath, "cannot be read: " + SystemReason(nCopyError)};
    if (!bOpened)
        throw CliError{kStatusBadFile, m_strPath, "cannot be opened as an arrangement bank"};
}

int Bank::Count()
{
    return m_pFile->GetCount();
}

int Bank::RecordCount()
{
    const int nCount = HeaderRecordCount();
    // A header that claims 5000 records in a file with room for 2 is refused here, before a caller
    // sizes anything by that number.
    if (nCount > m_nRoom)
        throw CliError{kStatusBadFile, m_strPath,
                       "the bank header claims " + std::to_string(nCount) +
                           " records but the file holds room for " + std::to_string(m_nRoom)};
    return nCount;
}

int Bank::HeaderRecordCount()
{
    return Count() > 0 ? Count() : 0;
}

int Bank::DataOffset()
{
    return m_pFile->GetDataOffset();
}

void Bank::CheckIndex(int nIndex, const char* pszWhat)
{
    // The index is held against the header's count alone. Where the header claims 10 records and
    // the file holds 4, index 7 passes here and is left for LoadChecked to refuse with status 3,
    // not 4.
    const int nCount = HeaderRecordCount();
    if (nIndex >= 0 && nIndex < nCount)
        return;
    std::string strReason =
        std::string(pszWhat) + " " + std::to_string(nIndex) + " is out of range: ";
    // An empty bank has its own wording, as the range would otherwise read "0 to -1".
    if (nCount == 0)
        strReason += "the bank holds no records";
    else
        strReason += "the bank holds " + std::to_string(nCount) + " records, 0 to " +
                     std::to_string(nCount - 1);
    throw CliError{kStatusOutOfRange, m_strPath, strReason};
}

CArrangementRecord& Bank::Load(int nIndex)
{
    // The index is judged before the data offset, so a wrong index gives status 4 even in a bank
    // whose offset is invalid.
    CheckIndex(nIndex, "record");
    if (DataOffset() < 0)
        throw CliError{kStatusBadFile, m_strPath,
                       "the bank header gives no valid data offset (" +
                           std::to_string(DataOffset()) + ")"};
    return LoadChecked(nIndex);
}

int Bank::ReadableCount()
{
    const int nCount = HeaderRecordCount();
    // The offset matters only when there are records to find, so an empty bank with an invalid
    // offset gives 0 and no error.
    if (nCount > 0 && DataOffset() < 0)
        throw CliError{kStatusBadFile, m_strPath,
                       "the bank header gives no valid data offset (" +
                           std::to_string(DataOffset()) + ")"};
    return nCount;
}

CArrangementRecord& Bank::LoadChecked(int nIndex)
{
    CArrangementRecord* pRecord = m_pFile->Load(nIndex) ? m_pFile->GetRecord() : nullptr;
    if (pRecord == nullptr)
        throw CliError{kStatusBadFile, m_strPath,
                       "record " + std::to_string(nIndex) +
                           " cannot be read: the file ends before it"};
    return *pRecord;
}

void Bank::Scan(
    const std::function<void(int nIndex, std::span<const unsigned char> bytes)>& onRecord)
{
    const std::size_t nSize = static_cast<std::size_t>(RecordSize());
    ScanBlocks([&](int nFirst, std::span<const unsigned char> records) {
        // The index follows from the position in the block: with 164-byte records and nFirst 40,
        // the record at byte 328 is 40 + 2 = 42.
        for (std::size_t nAt = 0; nAt + nSize <= records.size(); nAt += nSize)
            onRecord(nFirst + static_cast<int>(nAt / nSize), records.subspan(nAt, nSize));
    });
}

void Bank::ScanBlocks(
    const std::function<void(int nFirst, std::span<const unsigned char> records)>& onBlock)
{
    const int nCount = ReadableCount();
    if (nCount == 0)
        return;
    // What the caller throws is carried past the model, which knows no exceptions, and thrown
    // on once the walk has stopped.
    class Receiver : public CRecordScan
    {
    public:
        explicit Receiver(const std::function<void(int, std::span<const unsigned char>)>& onBlock)
            : m_onBlock(onBlock)
        {
        }
        // A record handed over singly is passed on as a block of one, so both ways end in the same
        // call and the same catch.
        int OnRecord(int nIndex, const unsigned char* pBytes, int nSize) override
        {
            int nTaken = 0;
            return OnRecords(nIndex, pBytes, 1, nSize, nTaken);
        }
        int OnRecords(int nFirst, const unsigned char* pBytes, int nRecords, int nSize,
                      int& nTaken) override
        {
            try
            {
                m_onBlock(nFirst, std::span<const unsigned char>(
                                      pBytes, static_cast<std::size_t>(nRecords) *
                                                  static_cast<std::size_t>(nSize)));
                nTaken = nRecords;
                return 1;
            }
            catch (...)
            {
                // The exception is kept and 0 returned to stop the walk, with nTaken 0 because the
                // block was not dealt with.
                m_pThrown = std::current_exception();
                nTaken = 0;
                return 0;
            }
        }
        const std::function<void(int, std::span<const unsigned char>)>& m_onBlock;
        std::exception_ptr m_pThrown;
    } receiver(onBlock);
    int nEnd = 0;
    const int nScanned = m_pFile->ScanRecords(0, receiver, nEnd);
    // This comes before the test of nScanned: a walk stopped by the callback must surface as the
    // callback's own exception, not as a file that ends too early.
    if (receiver.m_pThrown)
        std::rethrow_exception(receiver.m_pThrown);
    if (!nScanned)
        throw CliError{kStatusBadFile, m_strPath,
                       "record " + std::to_string(nEnd) +
                           " cannot be read: the file ends before it"};
}

std::vector<unsigned char> Bank::ReadForWrite(int nIndex, const char* pszWhat)
{
    // Load checks the index again, but would call it "record"; checking here first lets the
    // message use the caller's word.
    CheckIndex(nIndex, pszWhat);
    // Called for its checks alone, the data offset and that the record can be read. The bytes
    // returned come from the writer's own read below.
    Load(nIndex);
    WriteReport report;
    std::vector<unsigned char> bytes;
    if (!Writer().ReadRecord(nIndex, bytes, report))
        throw CliError{WriteStatus(report), m_strPath, report.strMessage};
    return bytes;
}

void SetWriteHooks(WriteHooks hooks)
{
    // Banks already open are affected too, since Writer looks the hooks up at each call; a new
    // onOpen runs only for banks opened from now on.
    Hooks() = std::move(hooks);
}

const WriteHooks& CurrentWriteHooks()
{
    // The reference is to the shared hooks themselves, so what it shows changes with the next
    // SetWriteHooks.
    return Hooks();
}

CBankWriter Bank::Writer()
{
    return WriterThrough(Hooks().pJournal, Hooks().strStep);
}

CBankWriter Bank::WriterThrough(IWriteJournal* pJournal, const std::string& strStep)
{
    CBankWriter writer = PlainWriter();
    // In an image, a write to the private file is not yet a finished write. The image journal
    // stands between the writer and pJournal so that Commit can settle the entries once the result
    // is known.
    if (m_pImage && pJournal != nullptr)
    {
        // One image journal is kept for the life of the Bank and used by each writer, as Commit
        // settles through this one object. The writer gets a bare pointer to it and must not be
        // used after the Bank is gone.
        if (!m_pImageJournal)
            m_pImageJournal = std::make_unique<tavrel::image::CImageJournal>();
        m_pImageJournal->SetInner(pJournal);
        pJournal = m_pImageJournal.get();
    }
    writer.SetJournal(pJournal, strStep);
    return writer;
}

CBankWriter Bank::PlainWriter()
{
    CBankWriter writer(*m_pFile, m_strFilePath);
    // The history knows a bank inside an image by its image path, not the private file.
    if (m_pImage)
        writer.SetJournalPath(m_strPath);
    return writer;
}

} // namespace tavrel::cli
