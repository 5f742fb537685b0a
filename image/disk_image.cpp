// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/disk_image.h"

#include "model/arrangement_file.h"
#include "model/file_replace.h"
#include "model/korg_file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace tavrel::image
{

namespace
{

namespace fs = std::filesystem;

// The descriptor an image held open by this process has in a tool's process ("/dev/fd/3").
constexpr int kToolImageFd = 3;
// Must name the same number as kToolImageFd. Run puts the image's descriptor at that number in the
// child, and the tool then opens it through this path, so changing one without the other points
// the tools at nothing.
constexpr const char* kToolImageArg = "/dev/fd/3";

// The configuration every tool run reads last (after /etc/mtools.conf, whose drive entries
// the "-i IMAGE" form does not use): it sets each global that changes what is read or written.
constexpr const char* kMtoolsConfig = "MTOOLS_SKIP_CHECK=0\n"
                                      "MTOOLS_FAT_COMPATIBILITY=1\n"
                                      "MTOOLS_LOWER_CASE=0\n"
                                      "MTOOLS_NO_VFAT=0\n"
                                      "MTOOLS_DOTTED_DIR=0\n"
                                      "MTOOLS_NAME_NUMERIC_TAIL=1\n"
                                      "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1\n"
                                      "MTOOLS_LOCK_TIMEOUT=30\n";

// Fills both fields of error and returns false, so that a check can end in "return Fail(...)". In
// the functions that return int the false becomes 0, their failure value. A message built from
// error.strWhy itself is complete before the call, so wrapping an inner reason works.
bool Fail(ImageError& error, ImageFault eFault, std::string strWhy)
{
    error.eFault = eFault;
    error.strWhy = std::move(strWhy);
    return false;
}

// Changes ASCII letters only and does not consult the locale. Bytes outside a-z, such as those of
// a UTF-8 name, pass through unchanged, so two names that differ in the case of an accented letter
// still compare as different.
std::string Upper(std::string strText)
{
    for (char& c : strText)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return strText;
}

// Cuts blanks at both ends and keeps those inside. Text made of blanks alone gives an empty
// string, which ToolMessage and ReadFolder rely on to tell a blank line or an absent extension.
std::string Trim(const std::string& strText)
{
    const std::size_t nBegin = strText.find_first_not_of(" \t\r\n");
    if (nBegin == std::string::npos)
        return {};
    const std::size_t nEnd = strText.find_last_not_of(" \t\r\n");
    return strText.substr(nBegin, nEnd - nBegin + 1);
}

// The first line of a tool's message, without mtools' "Cannot initialize" trailer.
std::string ToolMessage(const std::string& strErr)
{
    std::istringstream lines(strErr);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        strLine = Trim(strLine);
        if (!strLine.empty())
            return strLine;
    }
    return "no reason given";
}

// Loops because write may take fewer bytes than it was given. A call broken off by a signal is
// repeated. On failure errno is left as write set it, and callers read it to tell a full disk from
// other errors. Part of the data may already be written by then.
bool WriteAll(int nFd, const unsigned char* pData, std::size_t nSize)
{
    while (nSize > 0)
    {
        const ssize_t nWritten = ::write(nFd, pData, nSize);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return false;
        pData += nWritten;
        nSize -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Reads the whole file behind nFd from its start.
bool ReadAllFd(int nFd, std::vector<unsigned char>& abOut)
{
    abOut.clear();
    unsigned char abBuffer[64 * 1024];
    off_t nAt = 0;
    for (;;)
    {
        // pread takes its own position, so the descriptor's file offset is neither used nor moved.
        // The rebuild depends on this, since it reads descriptors that it has also written through
        // or shares with a tool process.
        const ssize_t nRead = ::pread(nFd, abBuffer, sizeof abBuffer, nAt);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return false;
        if (nRead == 0)
            return true;
        abOut.insert(abOut.end(), abBuffer, abBuffer + nRead);
        nAt += nRead;
    }
}

bool ReadAllPath(const std::string& strPath, std::vector<unsigned char>& abOut)
{
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0)
        return false;
    const bool bOk = ReadAllFd(nFd, abOut);
    // close may change errno, and callers put strerror(errno) in their message after this returns.
    // The value from the failed read is therefore kept across the close.
    const int nError = errno;
    ::close(nFd);
    errno = nError;
    return bOk;
}

// Replaces the content of a file that exists and creates one readable by its owner alone
// otherwise. A symbolic link as the last part of strPath makes the open fail instead of being
// followed.
bool WritePath(const std::string& strPath, const std::vector<unsigned char>& abData)
{
    const int nFd =
        ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (nFd < 0)
        return false;
    const bool bOk = WriteAll(nFd, abData.data(), abData.size());
    const int nError = errno;
    ::close(nFd);
    errno = nError;
    return bOk;
}

std::string FolderOf(const std::string& strPath)
{
    // "disk.img" gives ".", "/disk.img" gives "/" and "/a/disk.img" gives "/a". The root needs its
    // own case, because cutting before a slash at position 0 would leave an empty path.
    const std::size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// What a tool run gave.
struct ToolRun
{
    // Stays -1 when the tool was ended by a signal instead of exiting, so the callers' test for a
    // value other than 0 counts that as a failure too.
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// A private folder for one operation: the mtools configuration, an empty home (so that no
// ~/.mtoolsrc is read), the snapshot and the files read out. Removed with everything in it.
class Workspace
{
public:
    Workspace() = default;
    // A view of a folder made before and owned elsewhere; left in place.
    explicit Workspace(std::string strFolder) : m_strFolder(std::move(strFolder)), m_bOwned(false)
    {
    }
    // The destructor removes the folder, so a copy would remove it a second time, or while the
    // other object still uses it. Handing the folder on goes through Release.
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace()
    {
        // The name is empty until Make has created a folder, so a failed or skipped Make removes
        // nothing. The error_code form of remove_all reports trouble without throwing from a
        // destructor.
        if (m_bOwned && !m_strFolder.empty())
        {
            std::error_code error;
            fs::remove_all(m_strFolder, error);
        }
    }

    // Must succeed before Run or File are used on a Workspace that was default-constructed, as
    // both build their paths from m_strFolder.
    bool Make(ImageError& error)
    {
        const char* pszTemp = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pszTemp != nullptr && *pszTemp != '\0' ? pszTemp : "/tmp") +
            "/tavrel-image-XXXXXX";
        // mkdtemp writes the chosen letters over the X's in place, so it needs a writable buffer
        // with its own terminating zero.
        std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            return Fail(error, ImageFault::kFailed,
                        "no private folder can be made for the work: " +
                            std::string(std::strerror(errno)));
        // Set as soon as the folder exists and before the steps that can still fail. If the home
        // or the configuration cannot be made, the destructor then removes what was begun.
        m_strFolder = buffer.data();
        const std::string strHome = m_strFolder + "/home";
        const std::string strConfig(kMtoolsConfig);
        if (::mkdir(strHome.c_str(), 0700) != 0 ||
            !WritePath(m_strFolder + "/mtoolsrc",
                       std::vector<unsigned char>(strConfig.begin(), strConfig.end())))
            return Fail(error, ImageFault::kFailed,
                        "the private folder cannot be prepared: " +
                            std::string(std::strerror(errno)));
        return true;
    }

    std::string File(const std::string& strName) const { return m_strFolder + "/" + strName; }
    const std::string& Folder() const { return m_strFolder; }
    // The folder is no longer removed with this object; its path is returned.
    std::string Release()
    {
        m_bOwned = false;
        return m_strFolder;
    }

    // Runs one mtools program with args (args[0] the program, found on PATH), standard input
    // empty; nImageFd, when not -1, is the tool's descriptor 3. false when it could not start.
    bool Run(const std::vector<std::string>& args, int nImageFd, ToolRun& run,
             ImageError& error) const
    {
        // The tool gets this list in place of the caller's environment, so no mtools setting
        // exported in the user's shell reaches it. The C locale keeps its text in the form that
        // the parsers below and WriteFault match. TZ is passed on when set, so that times are
        // taken in the user's zone.
        std::vector<std::string> envText;
        const char* pszPath = std::getenv("PATH");
        envText.push_back(std::string("PATH=") +
                          (pszPath != nullptr && *pszPath != '\0' ? pszPath : "/usr/bin:/bin"));
        envText.push_back("HOME=" + m_strFolder + "/home");
        envText.push_back("MTOOLSRC=" + m_strFolder + "/mtoolsrc");
        envText.push_back("LC_ALL=C");
        if (const char* pszTz = std::getenv("TZ"))
            envText.push_back(std::string("TZ=") + pszTz);
        // env and argv hold pointers into the strings of envText and argText. Both text vectors
        // are complete before the first pointer is taken; adding to them afterwards could move the
        // strings and leave the pointers dangling.
        std::vector<char*> env;
        for (std::string& strVar : envText)
            env.push_back(strVar.data());
        env.push_back(nullptr);
        std::vector<std::string> argText(args);
        std::vector<char*> argv;
        for (std::string& strArg : argText)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);

        // Starting at -1 lets the failure branch tell opened ends from unopened ones when the
        // first pipe2 succeeds and the second does not.
        int anOut[2] = {-1, -1};
        int anErr[2] = {-1, -1};
        if (::pipe2(anOut, O_CLOEXEC) != 0 || ::pipe2(anErr, O_CLOEXEC) != 0)
        {
            const int nError = errno;
            for (int nFd : {anOut[0], anOut[1], anErr[0], anErr[1]})
                if (nFd >= 0)
                    ::close(nFd);
            return Fail(error, ImageFault::kFailed,
                        "cannot run " + args[0] + ": " + std::strerror(nError));
        }
        // A descriptor given as 3 is first moved out of the way of the pipes' numbers.
        int nSource = -1;
        // The duplicate is numbered 10 or higher, so it differs from 3, and copying it onto 3 in
        // the child yields a descriptor without the close-on-exec flag. The duplicate itself has
        // the flag and vanishes when the tool starts.
        if (nImageFd >= 0)
            nSource = ::fcntl(nImageFd, F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order they are added. The pipes go to 1 and 2 before
        // the image goes to 3, because a pipe end may itself be number 3 and would be overwritten
        // if the image were placed first.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
        posix_spawn_file_actions_adddup2(&actions, anErr[1], 2);
        if (nSource >= 0)
            posix_spawn_file_actions_adddup2(&actions, nSource, kToolImageFd);
        pid_t nPid = -1;
        // posix_spawnp returns its error number and does not set errno, hence the separate
        // variable. A descriptor that could not be duplicated takes the same failure path without
        // starting the tool.
        const int nSpawn =
            (nImageFd >= 0 && nSource < 0)
                ? errno
                : ::posix_spawnp(&nPid, argv[0], &actions, nullptr, argv.data(), env.data());
        // After the spawn this process closes its copies of the write ends. While one stayed open
        // here, the pipe would not report its end when the tool exits, and the loop below would
        // wait forever.
        posix_spawn_file_actions_destroy(&actions);
        ::close(anOut[1]);
        ::close(anErr[1]);
        if (nSource >= 0)
            ::close(nSource);
        if (nSpawn != 0)
        {
            ::close(anOut[0]);
            ::close(anErr[0]);
            return Fail(error, ImageFault::kNoTool,
                        "cannot run " + args[0] + " (from mtools): " + std::strerror(nSpawn));
        }
        // Callers use one ToolRun for several runs in a row, so the text and exit code of the run
        // before are cleared. This happens only once the tool has started.
        run = ToolRun{};
        // Both pipes are drained together. Reading one to its end first could hang: a tool that
        // fills the other pipe stops until someone reads it, and so does not close the first.
        pollfd polls[2] = {{anOut[0], POLLIN, 0}, {anErr[0], POLLIN, 0}};
        std::string* apText[2] = {&run.strOut, &run.strErr};
        int nOpen = 2;
        while (nOpen > 0)
        {
            if (::poll(polls, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i)
            {
                if (polls[i].fd < 0 || polls[i].revents == 0)
                    continue;
                char szBuffer[4096];
                const ssize_t nRead = ::read(polls[i].fd, szBuffer, sizeof szBuffer);
                if (nRead < 0 && errno == EINTR)
                    continue;
                // A read of 0 is the pipe's end, which also arrives here when poll reports a
                // hang-up with no data. Setting fd to -1 makes poll pass over the slot from then
                // on, and the loop ends once both slots are closed.
                if (nRead <= 0)
                {
                    ::close(polls[i].fd);
                    polls[i].fd = -1;
                    --nOpen;
                    continue;
                }
                apText[i]->append(szBuffer, static_cast<std::size_t>(nRead));
            }
        }
        // Descriptors are left open here only when poll itself failed and broke the loop.
        for (const pollfd& poll : polls)
            if (poll.fd >= 0)
                ::close(poll.fd);
        int nStatus = 0;
        // The child is waited for even if its output was cut short, so that it does not remain as
        // a zombie process.
        while (::waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR)
        {
        }
        if (WIFEXITED(nStatus))
            run.nExit = WEXITSTATUS(nStatus);
        // 127 is the customary exit code for a program that could not be executed, and some
        // systems report a failed exec that way instead of through the result of posix_spawnp. It
        // is turned into the same kNoTool fault.
        if (WIFEXITED(nStatus) && run.nExit == 127)
            return Fail(error, ImageFault::kNoTool, args[0] + " (from mtools) did not run");
        return true;
    }

private:
    std::string m_strFolder;
    bool m_bOwned = true;
};

// The image a tool works on: a path of the workspace, or a descriptor this process holds.
struct ImageArg
{
    std::string strArg;
    // -1 goes with a strArg that is an ordinary path. With kToolImageArg it must be the open
    // image, because Run gives the tool a descriptor 3 only when this is not negative.
    int nFd = -1;
};

// The geometry minfo reports, as far as the checks need it.
struct Geometry
{
    long long nSectorSize = 0;
    long long nClusterSectors = 0;
    long long nReserved = 0;
    long long nFats = 0;
    long long nFatSectors = 0;
    bool bMirrored = true; // every copy of the FAT is kept as the first (FAT32 may keep one)
};

// The number after "label=" in minfo's FAT32 lines ("Big fatlen=531", "Extended
// flags=0x0000"), read in the base its text gives; -1 when there is none.
long long ValueAfter(const std::string& strText, const std::string& strLabel)
{
    // Finds the first place the label occurs, anywhere in the text. Base 0 reads "531" as decimal
    // and "0x0080" as 128; a number written with a leading zero would be read as octal. A label
    // followed by no number gives -1, like a missing label.
    const std::size_t nAt = strText.find(strLabel);
    if (nAt == std::string::npos)
        return -1;
    char* pEnd = nullptr;
    const char* pBegin = strText.c_str() + nAt + strLabel.size();
    const long long nValue = std::strtoll(pBegin, &pEnd, 0);
    return pEnd == pBegin ? -1 : nValue;
}

// Unlike ValueAfter, the label must begin its line, and the number is decimal. "sector size: 512
// bytes" gives 512, as strtoll skips the blanks and stops at the next word. Without such a line
// the result is -1; a line with no number gives 0.
long long NumberAfter(const std::string& strText, const std::string& strLabel)
{
    std::istringstream lines(strText);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        if (strLine.rfind(strLabel, 0) != 0)
            continue;
        return std::strtoll(strLine.c_str() + strLabel.size(), nullptr, 10);
    }
    return -1;
}

// Reads the root folder of the image: mdir for the short names, sizes and folders, mdir -b
// (same order) for the names as shown (the long name where there is one).
bool ReadFolder(const Workspace& work, const ImageArg& image, std::vector<ImageEntry>& entries,
                ImageError& error)
{
    ToolRun run;
    if (!work.Run({"mdir", "-a", "-i", image.strArg, "::"}, image.nFd, run, error))
        return false;
    if (run.nExit != 0)
        return Fail(error, ImageFault::kNotImage,
                    "not a FAT file system that can be read: " + ToolMessage(run.strErr));
    entries.clear();
    std::istringstream lines(run.strOut);
    std::string strLine;
    // Lines up to and including "Directory for ..." are heading text, such as the volume's label,
    // and would otherwise be taken for files.
    bool bInFolder = false;
    while (std::getline(lines, strLine))
    {
        if (!bInFolder)
        {
            bInFolder = strLine.rfind("Directory for ", 0) == 0;
            continue;
        }
        if (strLine.empty())
            continue;
        if (strLine[0] == ' ')
            break; // the totals
        // The name is in columns 0 to 7, the extension in 9 to 11, and the size begins after that.
        // Fewer than 13 characters leaves nothing for the size. "PIANO    ARR     12345" has
        // "PIANO   " and "ARR" in those columns and gives PIANO.ARR with size 12345.
        if (strLine.size() < 13)
            continue;
        ImageEntry entry;
        const std::string strBase = Trim(strLine.substr(0, 8));
        const std::string strExt = Trim(strLine.substr(9, 3));
        entry.strShort = Upper(strExt.empty() ? strBase : strBase + "." + strExt);
        std::istringstream rest(strLine.substr(12));
        std::string strSize;
        // The first word after the name columns is either "<DIR>" or the size in bytes. For a
        // folder nSize keeps its default.
        rest >> strSize;
        entry.bFolder = strSize == "<DIR>";
        if (!entry.bFolder)
            entry.nSize = std::strtoll(strSize.c_str(), nullptr, 10);
        // Holds until the second listing supplies the name as shown, which is matched to this
        // entry by position.
        entry.strName = entry.strShort;
        entries.push_back(entry);
    }
    if (!work.Run({"mdir", "-a", "-b", "-i", image.strArg, "::"}, image.nFd, run, error))
        return false;
    std::istringstream bare(run.strOut);
    std::size_t nAt = 0;
    while (std::getline(bare, strLine))
    {
        // Takes the path form "::/NAME" and skips other lines. A folder is listed with a slash at
        // its end, so "::/SONGS/" becomes "SONGS".
        if (strLine.rfind("::/", 0) != 0)
            continue;
        std::string strName = strLine.substr(3);
        if (!strName.empty() && strName.back() == '/')
            strName.pop_back();
        // Surplus lines are counted but not stored, so that the comparison after the loop notices
        // them.
        if (nAt < entries.size())
            entries[nAt].strName = strName;
        ++nAt;
    }
    // The two listings are joined by position alone. With different counts a long name could be
    // attached to the wrong short name, and a later read or delete would then hit the wrong file,
    // so the whole listing is refused.
    if (nAt != entries.size())
        return Fail(error, ImageFault::kDamaged,
                    "the image's root folder reads differently each time it is listed");
    return true;
}

// The checks a copy of an image passes before it is used or put in place: mtools accepts its
// boot sector, its copies of the FAT agree, and every file of the root folder has a cluster
// chain of the length its size asks, shared with no other file.
bool CheckFileSystem(const Workspace& work, const ImageArg& image, int nReadFd,
                     std::vector<ImageEntry>& entries, ImageError& error)
{
    ToolRun run;
    if (!work.Run({"minfo", "-i", image.strArg, "::"}, image.nFd, run, error))
        return false;
    if (run.nExit != 0)
        return Fail(error, ImageFault::kNotImage,
                    "not a FAT file system: " + ToolMessage(run.strErr));
    Geometry geometry;
    geometry.nSectorSize = NumberAfter(run.strOut, "sector size:");
    geometry.nClusterSectors = NumberAfter(run.strOut, "cluster size:");
    geometry.nReserved = NumberAfter(run.strOut, "reserved (boot) sectors:");
    geometry.nFats = NumberAfter(run.strOut, "fats:");
    geometry.nFatSectors = NumberAfter(run.strOut, "sectors per fat:");
    // FAT32 gives its FAT's size, and whether the copies are kept alike, in its own lines: bit 7
    // of the extended flags set means one copy is active and the others are not kept.
    if (geometry.nFatSectors == 0)
    {
        // FAT32 leaves the ordinary sectors-per-FAT field at 0, which is what leads here. If this
        // label is missing too, the value becomes -1 and the comparison of the copies below is
        // skipped.
        geometry.nFatSectors = ValueAfter(run.strOut, "Big fatlen=");
        const long long nFlags = ValueAfter(run.strOut, "Extended flags=");
        // A missing flags line gives -1, a number with bit 7 set. The sign is therefore tested
        // first, and such an image counts as mirrored and has its copies compared.
        geometry.bMirrored = nFlags < 0 || (nFlags & 0x80) == 0;
    }
    // Besides refusing a nonsensical boot sector, this keeps the cluster size above 0 for the
    // division further down.
    if (geometry.nSectorSize <= 0 || geometry.nClusterSectors <= 0)
        return Fail(error, ImageFault::kNotImage,
                    "not a FAT file system: its boot sector gives no sector or cluster size");

    // The copies of the FAT, byte for byte (FAT12, FAT16 and FAT32, unless a FAT32 image keeps
    // only one copy active).
    if (geometry.nFats > 1 && geometry.nFatSectors > 0 && geometry.nReserved >= 0 &&
        geometry.bMirrored)
    {
        // With 512-byte sectors, 1 reserved sector and 2 FATs of 9 sectors, one copy is 4608
        // bytes. The copies start at 512 and 5120, and an image of fewer than 9728 bytes is
        // refused before the buffers are allocated.
        const long long nFatBytes = geometry.nFatSectors * geometry.nSectorSize;
        // Nothing is read (or made room for) past the image's end.
        struct stat info = {};
        if (::fstat(nReadFd, &info) != 0 ||
            geometry.nReserved * geometry.nSectorSize + geometry.nFats * nFatBytes >
                static_cast<long long>(info.st_size))
            return Fail(error, ImageFault::kDamaged, "damaged: the image ends inside its FAT");
        std::vector<unsigned char> abFirst(static_cast<std::size_t>(nFatBytes));
        std::vector<unsigned char> abOther(abFirst.size());
        const off_t nFirstAt = static_cast<off_t>(geometry.nReserved * geometry.nSectorSize);
        if (::pread(nReadFd, abFirst.data(), abFirst.size(), nFirstAt) !=
            static_cast<ssize_t>(abFirst.size()))
            return Fail(error, ImageFault::kDamaged, "damaged: the image ends inside its FAT");
        for (long long nFat = 1; nFat < geometry.nFats; ++nFat)
        {
            if (::pread(nReadFd, abOther.data(), abOther.size(),
                        nFirstAt + static_cast<off_t>(nFat * nFatBytes)) !=
                static_cast<ssize_t>(abOther.size()))
                return Fail(error, ImageFault::kDamaged, "damaged: the image ends inside its FAT");
            if (abOther != abFirst)
                return Fail(error, ImageFault::kDamaged,
                            "damaged: its copies of the FAT differ (check it with fsck.fat)");
        }
    }

    if (!ReadFolder(work, image, entries, error))
        return false;
    const long long nClusterBytes = geometry.nClusterSectors * geometry.nSectorSize;
    // The clusters claimed so far by all files together. It lives outside the loop so that a
    // cluster used by two files is found as well as one used twice within a file.
    std::set<long long> used;
    for (const ImageEntry& entry : entries)
    {
        if (entry.bFolder)
            continue;
        // Asks by the short name, which consists of the characters the root folder itself stores.
        // The long name is used for messages.
        if (!work.Run({"mshowfat", "-i", image.strArg, "::" + entry.strShort}, image.nFd, run,
                      error))
            return false;
        if (run.nExit != 0)
            return Fail(error, ImageFault::kDamaged,
                        "damaged: the clusters of " + entry.strName +
                            " cannot be read: " + ToolMessage(run.strErr));
        long long nClusters = 0;
        bool bBad = false;
        std::size_t nAt = 0;
        // Picks the cluster ranges out of the text between "<" and ">". "<5>" is one cluster and
        // "<2-10>" is nine; a file in several pieces has several ranges, and their lengths are
        // added up.
        while ((nAt = run.strOut.find('<', nAt)) != std::string::npos)
        {
            const std::size_t nEnd = run.strOut.find('>', nAt);
            if (nEnd == std::string::npos)
                break;
            const std::string strRange = run.strOut.substr(nAt + 1, nEnd - nAt - 1);
            nAt = nEnd + 1;
            char* pEnd = nullptr;
            const long long nFirst = std::strtoll(strRange.c_str(), &pEnd, 10);
            long long nLast = nFirst;
            if (*pEnd == '-')
                nLast = std::strtoll(pEnd + 1, &pEnd, 10);
            // Text left over after the numbers means the range was not understood. Data clusters
            // are numbered from 2, since the first two entries of a FAT are reserved, so a smaller
            // number cannot belong to a file.
            if (*pEnd != '\0' || nFirst < 2 || nLast < nFirst)
            {
                bBad = true;
                break;
            }
            // insert reports false for a number that is already in the set, which marks the chain
            // as bad and ends the loop.
            for (long long nCluster = nFirst; nCluster <= nLast && !bBad; ++nCluster)
                bBad = !used.insert(nCluster).second;
            nClusters += nLast - nFirst + 1;
        }
        // Rounds up to whole clusters. With 1024-byte clusters, 2500 bytes need (2500 + 1023) /
        // 1024 = 3, and an empty file needs 0. A chain that is too long is refused just like one
        // that is too short.
        const long long nNeeded = (entry.nSize + nClusterBytes - 1) / nClusterBytes;
        if (bBad || nClusters != nNeeded)
            return Fail(error, ImageFault::kDamaged,
                        "damaged: the cluster chain of " + entry.strName +
                            " does not match its size or is shared with another file (check "
                            "it with fsck.fat)");
    }
    return true;
}

// Matches the short name or the name as shown, without regard to ASCII case, and skips folders.
// The first match in listing order wins. The result points into entries and is valid only while
// that vector lives and is not changed; null means no such file.
const ImageEntry* FindEntry(const std::vector<ImageEntry>& entries, const std::string& strName)
{
    const std::string strWanted = Upper(strName);
    for (const ImageEntry& entry : entries)
        if (!entry.bFolder && (entry.strShort == strWanted || Upper(entry.strName) == strWanted))
            return &entry;
    return nullptr;
}

// Opens strImage for reading without waiting on a pipe or a device and refuses what is not a
// regular file. The descriptor, or -1 with error.
int OpenImageFile(const std::string& strImage, ImageError& error)
{
    // O_NONBLOCK lets the open of a named pipe return at once when nobody writes to it, so that
    // the type test below can refuse it. For regular files the flag has no effect on reading.
    const int nFd = ::open(strImage.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0)
    {
        Fail(error, errno == ENOENT ? ImageFault::kNotImage : ImageFault::kFailed,
             std::string("cannot be read: ") + std::strerror(errno));
        return -1;
    }
    // The type is asked of the open descriptor and not of the path, so the answer holds for the
    // very file that later calls read, even if the name is given to another file meanwhile.
    struct stat info = {};
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        const bool bFifo = S_ISFIFO(info.st_mode);
        const bool bFolder = S_ISDIR(info.st_mode);
        ::close(nFd);
        Fail(error, ImageFault::kNotImage,
             bFifo     ? "a named pipe, not a disk image"
             : bFolder ? "a folder, not a disk image"
                       : "not a regular file, not a disk image");
        return -1;
    }
    return nFd;
}

// Copies the image whole into the workspace's snapshot, under a shared lock, so that every
// later read sees the image of one moment.
bool TakeSnapshot(const std::string& strImage, const Workspace& work, ImageError& error)
{
    const int nFd = OpenImageFile(strImage, error);
    if (nFd < 0)
        return false;
    // Waits while a rebuild holds its exclusive lock; closing the descriptor releases the shared
    // one. The lock binds only programs that also use flock, which is why RebuildImage compares
    // the image with this snapshot again before it changes anything.
    while (::flock(nFd, LOCK_SH) != 0 && errno == EINTR)
    {
    }
    std::vector<unsigned char> abImage;
    const bool bRead = ReadAllFd(nFd, abImage);
    const int nError = errno;
    ::close(nFd);
    if (!bRead)
        return Fail(error, ImageFault::kFailed,
                    std::string("cannot be read: ") + std::strerror(nError));
    if (!WritePath(work.File("snapshot.img"), abImage))
        return Fail(error, ImageFault::kFailed,
                    std::string("cannot be copied for reading: ") + std::strerror(errno));
    return true;
}

// An early answer, before any copying or tool run. The folder matters as much as the image,
// because a change makes a new file beside the image and renames it over the old one; that needs
// write and search permission on the folder.
bool CheckWritable(const std::string& strImage, ImageError& error)
{
    if (::access(strImage.c_str(), W_OK) != 0)
        return Fail(error, ImageFault::kReadOnly,
                    std::string("the image cannot be written: ") + std::strerror(errno));
    if (::access(FolderOf(strImage).c_str(), W_OK | X_OK) != 0)
        return Fail(error, ImageFault::kReadOnly,
                    std::string("the image's folder cannot be written, so the image cannot be "
                                "replaced: ") +
                        std::strerror(errno));
    return true;
}

// Whether strName is a name the rebuild of the image strImageName gives its temporary copy:
// the replacer's stem + "." + six letters or digits.
bool IsRebuildName(const std::string& strName, const std::string& strImageName)
{
    // If the stem with its dot is "S.", then "S.aB3x9Z" matches, while "S.aB3x9" (five characters)
    // and "S.aB3x-Z" do not. The length is tested first, so the range given to all_of is exactly
    // the last six characters.
    const std::string strStem = ReplacementStem(strImageName) + ".";
    if (strName.size() != strStem.size() + 6 || strName.compare(0, strStem.size(), strStem) != 0)
        return false;
    return std::all_of(
        strName.begin() + static_cast<std::ptrdiff_t>(strStem.size()), strName.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
}

// The mark a rebuild puts on its temporary copy for as long as a process of it has the copy
// open: a write lock on the open file (an open-file-description lock, which mtools' own flock
// does not meet). false when it cannot be made; the rebuild then goes on unmarked.
bool MarkOwned(int nFd)
{
    // Start and length 0 cover the whole file, however long it grows. The process id must be 0 for
    // this kind of lock, which the empty initializer ensures. The lock belongs to the open file,
    // so a tool's inherited descriptor 3 keeps it alive too, until the last copy is closed.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(nFd, F_OFD_SETLK, &lock) == 0;
}

// Removes, from the folder nFolderFd, the temporary copies of strImageName that rebuilds killed
// before their rename left: regular files of a rebuild's name whose mark no live process holds.
// Called under the image's exclusive lock; the caller's own copy keeps its mark.
void RemoveStaleRebuilds(int nFolderFd, const std::string& strImageName)
{
    // Opens the folder anew instead of using nFolderFd itself, since closedir closes the
    // descriptor that fdopendir took over. The caller's descriptor and its read position stay as
    // they were.
    const int nListFd = ::openat(nFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nListFd < 0)
        return;
    DIR* pFolder = ::fdopendir(nListFd);
    if (pFolder == nullptr)
    {
        ::close(nListFd);
        return;
    }
    // Names are collected first and removed after the folder is closed, so that the listing is not
    // changed while readdir walks it.
    std::vector<std::string> stale;
    while (const dirent* pEntry = ::readdir(pFolder))
    {
        const std::string strName = pEntry->d_name;
        if (!IsRebuildName(strName, strImageName))
            continue;
        // Links are not followed, and the open does not wait on a named pipe that happens to bear
        // such a name. What cannot be opened is left where it is.
        const int nFd = ::openat(nFolderFd, strName.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (nFd < 0)
            continue;
        struct stat info = {};
        struct flock lock = {};
        // A read lock is the kind that a descriptor opened for reading may take, and it clashes
        // with the write lock of MarkOwned. F_OFD_SETLK does not wait: a refusal means that the
        // copy is still in use. This also covers the caller's own copy, because this open is a
        // separate one. The close below gives up the lock taken here.
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // A copy still held by a live rebuild (or a tool it started) keeps its mark.
        if (::fstat(nFd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
            ::fcntl(nFd, F_OFD_SETLK, &lock) == 0)
            stale.push_back(strName);
        ::close(nFd);
    }
    ::closedir(pFolder);
    for (const std::string& strName : stale)
        ::unlinkat(nFolderFd, strName.c_str(), 0);
}

// One change made to the copy of the image (nCopyFd, the tools' descriptor 3), or its check.
using CopyChange = std::function<bool(int nCopyFd, ImageError&)>;

// The rebuild every change goes through: under an exclusive lock on the image, the image must
// still hold the snapshot's bytes; a copy of it is made beside it, changed, checked, synced
// and renamed over it. On success the snapshot holds the new image.
bool RebuildImage(const std::string& strImage, const Workspace& work, const CopyChange& change,
                  const CopyChange& verify, ImageError& error)
{
    // Opened for reading only, which is enough for flock and for the comparison. The image's own
    // bytes are not written through any descriptor here; it changes by the rename alone.
    const int nLockFd = OpenImageFile(strImage, error);
    if (nLockFd < 0)
        return false;
    // Holds the lock until the function returns by whichever path. It is declared before the
    // replacer, and locals are destroyed in reverse order, so the replacer is gone before the
    // image is unlocked.
    struct Closer
    {
        int nFd;
        ~Closer() { ::close(nFd); }
    } closer{nLockFd};
    // Waits for snapshots being read and for other rebuilds. All comparisons come after this
    // point, so that another rebuild cannot finish between a comparison and the rename.
    while (::flock(nLockFd, LOCK_EX) != 0)
        if (errno != EINTR)
            return Fail(error, ImageFault::kFailed,
                        std::string("the image cannot be locked: ") + std::strerror(errno));

    CFileReplacer replacer;
    ReplaceReport report;
    if (!replacer.Begin(strImage, ReplaceLinks::kFollowSafe, report))
        return Fail(error,
                    report.nError == EACCES || report.nError == EROFS || report.nError == EPERM
                        ? ImageFault::kReadOnly
                    : report.bNoSpace ? ImageFault::kFull
                                      : ImageFault::kFailed,
                    report.strMessage);
    // Done before RemoveStaleRebuilds looks through the folder, as that function spares the copies
    // whose mark is held.
    MarkOwned(replacer.Fd());
    // The lock is on the file opened above, but the name may lead to another file by now. If two
    // rebuilds wait for one image, the first renames a new file into place; the second then gets
    // its lock on the old file, sees a different inode here and stops with a conflict instead of
    // undoing the first one's work.
    struct stat locked = {};
    struct stat target = {};
    if (::fstat(nLockFd, &locked) != 0 || replacer.TargetFd() < 0 ||
        ::fstat(replacer.TargetFd(), &target) != 0 || locked.st_dev != target.st_dev ||
        locked.st_ino != target.st_ino)
        return Fail(error, ImageFault::kConflict,
                    "another program replaced the image while it was being changed; nothing "
                    "was written");
    // As for a bank, an image with more than one name is never replaced: that would part them.
    if (target.st_nlink > 1)
        return Fail(error, ImageFault::kFailed,
                    "the image has " + std::to_string(target.st_nlink) +
                        " names (hard links), which replacing it would part; nothing was "
                        "written");
    // Compares the whole content, so a change made in place is noticed even when size and times
    // are the same.
    std::vector<unsigned char> abNow;
    std::vector<unsigned char> abSnapshot;
    if (!ReadAllFd(nLockFd, abNow))
        return Fail(error, ImageFault::kFailed,
                    std::string("cannot be read: ") + std::strerror(errno));
    // Read from the workspace, so work must be the one whose snapshot was checked and used to
    // choose the entry that is now being changed.
    if (!ReadAllPath(work.File("snapshot.img"), abSnapshot))
        return Fail(error, ImageFault::kFailed,
                    std::string("the private copy cannot be read: ") + std::strerror(errno));
    if (abNow != abSnapshot)
        return Fail(error, ImageFault::kConflict,
                    "another program changed the image since it was read; nothing was written");
    // What a rebuild of this image killed before its rename left beside it goes now.
    RemoveStaleRebuilds(replacer.FolderFd(), replacer.TargetName());
    // The copy is made from the bytes just compared and not from a second read, so it starts out
    // equal to the snapshot.
    if (!WriteAll(replacer.Fd(), abNow.data(), abNow.size()))
        return Fail(error, errno == ENOSPC ? ImageFault::kFull : ImageFault::kFailed,
                    std::string("the new image cannot be written beside the old one: ") +
                        std::strerror(errno));
    if (!replacer.CopyIdentityFrom(replacer.TargetFd(), report))
        return Fail(error, ImageFault::kFailed, report.strMessage);

    // The change and its checks see the copy through descriptor 3 of each tool.
    if (!change(replacer.Fd(), error) || !verify(replacer.Fd(), error))
        return false;
    std::vector<ImageEntry> entries;
    // The tools reach the copy through descriptor 3, while CheckFileSystem reads the FAT copies
    // directly through the same open file given as nReadFd.
    ImageArg copy{kToolImageArg, replacer.Fd()};
    // The snapshot passed this same check when it was taken, so a failure now concerns the rebuilt
    // copy. The inner fault is therefore replaced by kFailed, and the user is not told that their
    // image is damaged.
    if (!CheckFileSystem(work, copy, replacer.Fd(), entries, error))
        return Fail(error, ImageFault::kFailed,
                    "the rebuilt image failed its check (" + error.strWhy +
                        "); the image was left as it was");
    std::vector<unsigned char> abNew;
    // Refreshing the snapshot lets a further Commit on the same CImageBank pass the comparison
    // above, since the image then holds the bytes this rebuild gave it.
    if (!ReadAllFd(replacer.Fd(), abNew) || !WritePath(work.File("snapshot.img"), abNew))
        return Fail(error, ImageFault::kFailed,
                    std::string("the new image cannot be read back: ") + std::strerror(errno));
    if (!replacer.Commit(report))
        return Fail(error, ImageFault::kFailed, report.strMessage);
    return true;
}

} // namespace

// Splits at the last "::", so "disk.img::SWING.ARR" gives "disk.img" and "SWING.ARR". An empty
// image, an empty name, or a slash after the "::" means that the text is not an image path. The
// result is then 0 and both outputs are left untouched.
int SplitImagePath(const std::string& strText, std::string& strImage, std::string& strName)
{
    const std::size_t nAt = strText.rfind("::");
    if (nAt == std::string::npos || nAt == 0 || nAt + 2 >= strText.size())
        return 0;
    const std::string strMember = strText.substr(nAt + 2);
    if (strMember.find('/') != std::string::npos)
        return 0;
    strImage = strText.substr(0, nAt);
    strName = strMember;
    return 1;
}

// SplitImagePath takes the result apart again if the image part is not empty and the name is not
// empty and holds no slash or colon.
std::string JoinImagePath(const std::string& strImage, const std::string& strName)
{
    return strImage + "::" + strName;
}

// Judges by the last four characters only, in any case, and does not look at the file. A path of
// exactly ".img" counts as well.
bool HasImageExtension(const std::string& strPath)
{
    if (strPath.size() < 4)
        return false;
    const std::string strEnd = Upper(strPath.substr(strPath.size() - 4));
    return strEnd == ".IMG" || strEnd == ".IMA";
}

namespace
{
// Characters a FAT short name may hold besides A-Z and 0-9.
bool IsShortNameChar(char c)
{
    // Lower-case letters are not accepted, so callers pass the name through Upper first. The dot
    // and the space are not in the list either: CheckShortName splits the dot off beforehand and
    // refuses a space, while FitShortName drops both.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}
} // namespace

// Refuses a name that does not fit and does not shorten it; FitShortName is the one that alters.
// "swing.arr" gives "SWING.ARR", and a lone dot at the end is dropped, so "SWING." gives "SWING".
// strShort is set only on success and strWhy only on refusal.
int CheckShortName(const std::string& strName, std::string& strShort, std::string& strWhy)
{
    const std::string strUpper = Upper(strName);
    // Splits at the first dot. A second dot therefore lands in strExt, where the test below finds
    // it.
    const std::size_t nDot = strUpper.find('.');
    const std::string strBase = strUpper.substr(0, nDot);
    const std::string strExt = nDot == std::string::npos ? "" : strUpper.substr(nDot + 1);
    if (strBase.empty())
    {
        strWhy = "\"" + strName + "\" has no name before the extension";
        return 0;
    }
    if (strExt.find('.') != std::string::npos)
    {
        strWhy = "\"" + strName + "\" has more than one dot; the keyboards read 8.3 names";
        return 0;
    }
    if (strBase.size() > 8 || strExt.size() > 3)
    {
        strWhy = "\"" + strName +
                 "\" is longer than the 8.3 names the keyboards read (8 characters, a dot, 3 "
                 "characters)";
        return 0;
    }
    for (char c : strBase + strExt)
        if (!IsShortNameChar(c))
        {
            strWhy = "\"" + strName + "\" holds a character an 8.3 name may not hold ('" +
                     std::string(1, c) + "')";
            return 0;
        }
    strShort = strExt.empty() ? strBase : strBase + "." + strExt;
    return 1;
}

// Makes an acceptable 8.3 name out of any text. Unlike CheckShortName it splits at the last dot:
// "My Song v1.2.arr" loses its spaces and inner dot, is cut to eight characters and becomes
// "MYSONGV1.ARR". Different names can give the same result, so a caller has to expect clashes.
std::string FitShortName(const std::string& strName)
{
    const std::string strUpper = Upper(strName);
    const std::size_t nDot = strUpper.rfind('.');
    std::string strBase;
    std::string strExt;
    for (char c : strUpper.substr(0, nDot))
        if (IsShortNameChar(c) && strBase.size() < 8)
            strBase += c;
    if (nDot != std::string::npos)
        for (char c : strUpper.substr(nDot + 1))
            if (IsShortNameChar(c) && strExt.size() < 3)
                strExt += c;
    // Covers names without a single usable character before the dot, so ".arr" becomes "BANK.ARR".
    // The default extension below likewise turns "SWING" into "SWING.ARR".
    if (strBase.empty())
        strBase = "BANK";
    if (strExt.empty())
        strExt = "ARR";
    return strBase + "." + strExt;
}

namespace
{
// The layout and count of a bank file, through a registry of its own.
void ExamineBank(const std::string& strPath, ImageEntry& entry)
{
    // A file that is not a bank is no error here. The function returns early and leaves entry as
    // it was, and callers look at bBank. The bank fields are set together, after the last test has
    // passed.
    CKorgFileSet registry;
    if (!registry.Open(strPath.c_str()))
        return;
    if (registry.GetHeader()[tavrel::korg_header::kFileTypeAt] !=
        tavrel::korg_header::kBankFileType)
        return;
    std::unique_ptr<CArrangementFile> pFile(registry.CreateArrangementFile());
    if (!pFile || !pFile->Open(strPath.c_str()))
        return;
    entry.bBank = true;
    entry.nLayout = tavrel::format::LayoutNumber(registry.GetLayout());
    entry.nCount = pFile->GetCount();
}

bool ReadOut(const Workspace& work, const ImageArg& image, const ImageEntry& entry,
             const std::string& strOut, ImageError& error)
{
    ToolRun run;
    // mcopy's -n drops the question asked before overwriting a local file. With standard input
    // empty nobody could answer it, so the paths passed here are fresh or emptied beforehand.
    if (!work.Run({"mcopy", "-n", "-i", image.strArg, "::" + entry.strShort, strOut}, image.nFd,
                  run, error))
        return false;
    if (run.nExit != 0)
        return Fail(error, ImageFault::kDamaged,
                    entry.strName + " cannot be read out of the image: " + ToolMessage(run.strErr));
    return true;
}

// Opens strImage into a fresh workspace: the snapshot taken and checked, its root folder read.
bool OpenSnapshot(const std::string& strImage, Workspace& work, std::vector<ImageEntry>& entries,
                  ImageError& error)
{
    if (!work.Make(error) || !TakeSnapshot(strImage, work, error))
        return false;
    // CheckFileSystem needs a descriptor for its own reads of the FAT. The tools get the snapshot
    // by path, which is why the ImageArg carries -1.
    const int nFd = ::open(work.File("snapshot.img").c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return Fail(error, ImageFault::kFailed, std::strerror(errno));
    const bool bOk =
        CheckFileSystem(work, ImageArg{work.File("snapshot.img"), -1}, nFd, entries, error);
    ::close(nFd);
    return bOk;
}

// The exit code says only that a write failed, so the reason is taken from the words of the
// message. A message that matches none of them counts as a general failure, which changes the
// fault and wording but not the outcome.
ImageFault WriteFault(const std::string& strErr)
{
    return strErr.find("Disk full") != std::string::npos ||
                   strErr.find("No free") != std::string::npos ||
                   strErr.find("directory full") != std::string::npos
               ? ImageFault::kFull
               : ImageFault::kFailed;
}

// A change that writes strLocal into the copy as strTarget, and the check that reads it back.
bool PutInto(const Workspace& work, int nCopyFd, const std::string& strLocal,
             const std::string& strTarget, bool bReplace, ImageError& error)
{
    ToolRun run;
    // mcopy would ask before overwriting a file in the image, and its input is empty. -o answers
    // that in advance and replaces the file, while -n concerns only files outside the image.
    if (!work.Run(
            {"mcopy", bReplace ? "-o" : "-n", "-i", kToolImageArg, strLocal, "::" + strTarget},
            nCopyFd, run, error))
        return false;
    if (run.nExit != 0)
    {
        const ImageFault eFault = WriteFault(run.strErr);
        return Fail(
            error, eFault,
            eFault == ImageFault::kFull
                ? "the image has no room for " + strTarget + "; the image was left as it was"
                : strTarget + " cannot be written into the image: " + ToolMessage(run.strErr) +
                      "; the image was left as it was");
    }
    return true;
}

bool ReadBackEquals(const Workspace& work, int nCopyFd, const std::string& strTarget,
                    const std::vector<unsigned char>& abExpected, ImageError& error)
{
    // The workspace lives through several commits of one bank, so an earlier read-back may still
    // be there. It is removed first, so that old content cannot be compared in place of what the
    // copy holds now.
    const std::string strBack = work.File("readback");
    ::unlink(strBack.c_str());
    ToolRun run;
    if (!work.Run({"mcopy", "-n", "-i", kToolImageArg, "::" + strTarget, strBack}, nCopyFd, run,
                  error))
        return false;
    std::vector<unsigned char> abBack;
    if (run.nExit != 0 || !ReadAllPath(strBack, abBack) || abBack != abExpected)
        return Fail(error, ImageFault::kFailed,
                    "the bank read back from the rebuilt image differs from what was written; "
                    "the image was left as it was");
    return true;
}

} // namespace

// The quick listing: it reads the image itself through descriptor 3, without a lock, a snapshot or
// the check of FAT and cluster chains. An image that ListImage refuses as damaged may therefore
// still be listed here, and the bank details of the entries are not filled in.
int ListImageNames(const std::string& strImage, std::vector<ImageEntry>& entries, ImageError& error)
{
    Workspace work;
    if (!work.Make(error))
        return 0;
    const int nFd = OpenImageFile(strImage, error);
    if (nFd < 0)
        return 0;
    const bool bListed = ReadFolder(work, ImageArg{kToolImageArg, nFd}, entries, error);
    ::close(nFd);
    return bListed ? 1 : 0;
}

// The full listing. It takes a checked snapshot, copies each file large enough to be a bank out of
// it and examines the copy, so the bank details come from content and not from the extension. One
// file that cannot be read out fails the whole call.
int ListImage(const std::string& strImage, std::vector<ImageEntry>& entries, ImageError& error)
{
    Workspace work;
    if (!OpenSnapshot(strImage, work, entries, error))
        return 0;
    const ImageArg snapshot{work.File("snapshot.img"), -1};
    for (ImageEntry& entry : entries)
    {
        // A file shorter than a bank header cannot be a bank and is listed without being read out.
        if (entry.bFolder || entry.nSize < CArrangementFile::kBankHeaderSize)
            continue;
        // One path serves all members in turn. The previous one is unlinked first, so that it
        // cannot be examined under the next entry's name.
        const std::string strOut = work.File("member");
        ::unlink(strOut.c_str());
        if (!ReadOut(work, snapshot, entry, strOut, error))
            return 0;
        ExamineBank(strOut, entry);
    }
    return 1;
}

CImageReadOut::~CImageReadOut()
{
    // The name is set only at the end of a successful Open, when the workspace has released the
    // folder to this object. After a failed Open there is nothing to remove.
    if (!m_strFolder.empty())
    {
        std::error_code error;
        fs::remove_all(m_strFolder, error);
    }
}

int CImageReadOut::Open(const std::string& strImage, ImageError& error)
{
    // Opening again drops the earlier read-out, so paths obtained from it are no longer valid,
    // even if this Open then fails.
    if (!m_strFolder.empty())
    {
        std::error_code removed;
        fs::remove_all(m_strFolder, removed);
        m_strFolder.clear();
    }
    m_entries.clear();
    m_banks.clear();
    Workspace work;
    if (!OpenSnapshot(strImage, work, m_entries, error))
        return 0;
    const std::string strOut = work.File("banks");
    if (::mkdir(strOut.c_str(), 0700) != 0)
        return Fail(error, ImageFault::kFailed,
                    "no private folder can be made for the banks: " +
                        std::string(std::strerror(errno)));
    // All banks go into a single mcopy run instead of one run for each file. One bank that cannot
    // be read therefore makes the whole Open fail.
    std::vector<std::string> args{"mcopy", "-n", "-i", work.File("snapshot.img")};
    std::vector<std::pair<std::string, std::string>> banks;
    for (const ImageEntry& entry : m_entries)
    {
        // Chosen by the name as shown, in any case. A name that is just ".ARR" is left out, as it
        // has nothing before the extension.
        const std::string strUpper = Upper(entry.strName);
        if (entry.bFolder || strUpper.size() <= 4 ||
            strUpper.compare(strUpper.size() - 4, 4, ".ARR") != 0)
            continue;
        args.push_back("::" + entry.strShort);
        banks.emplace_back(entry.strName, strOut + "/" + entry.strShort);
    }
    // An image without banks skips the copy, since mcopy would have no source. Open still
    // succeeds, with an empty list.
    if (!banks.empty())
    {
        args.push_back(strOut + "/");
        ToolRun run;
        if (!work.Run(args, -1, run, error))
            return 0;
        if (run.nExit != 0)
            return Fail(error, ImageFault::kDamaged,
                        "its banks cannot be read out: " + ToolMessage(run.strErr));
    }
    ::unlink(work.File("snapshot.img").c_str());
    // The members are set only when nothing can fail any more. Up to here the folder belongs to
    // the local Workspace, whose destructor clears it away on each early return. The snapshot is
    // dropped just before, as this class does not write back.
    m_banks = std::move(banks);
    m_strFolder = work.Release();
    return 1;
}

CImageBank::~CImageBank()
{
    // Removes the local copy of the bank and the snapshot. Changes to the local copy that were not
    // passed to Commit are lost with it.
    if (!m_strFolder.empty())
    {
        std::error_code error;
        fs::remove_all(m_strFolder, error);
    }
}

int CImageBank::Open(const std::string& strImage, const std::string& strName, bool bWrite,
                     ImageError& error)
{
    // What an earlier Open read out goes first.
    if (!m_strFolder.empty())
    {
        std::error_code removed;
        fs::remove_all(m_strFolder, removed);
        m_strFolder.clear();
    }
    m_strImage = strImage;
    auto pWork = std::make_unique<Workspace>();
    std::vector<ImageEntry> entries;
    // Refuses an image that cannot be written before any work is done. The open comes first so
    // that a missing file or a folder is reported as such and not as a lack of permission.
    if (bWrite)
    {
        const int nFd = OpenImageFile(strImage, error);
        if (nFd < 0)
            return 0;
        ::close(nFd);
        if (!CheckWritable(strImage, error))
            return 0;
    }
    if (!OpenSnapshot(strImage, *pWork, entries, error))
        return 0;
    const ImageEntry* pEntry = FindEntry(entries, strName);
    if (pEntry == nullptr)
        return Fail(error, ImageFault::kNoBank, "the image holds no file named " + strName);
    // Keeps the image's own spelling and not the caller's. Commit writes back under this name, so
    // a long name and its case survive when the caller asked for it in another form.
    m_strName = pEntry->strName;
    m_strShort = pEntry->strShort;
    // In a folder of its own, so that no name in the image meets the workspace's own files.
    if (::mkdir(pWork->File("bank").c_str(), 0700) != 0)
        return Fail(error, ImageFault::kFailed,
                    std::string("the private folder cannot be prepared: ") + std::strerror(errno));
    m_strLocal = pWork->File("bank/" + m_strShort);
    if (!ReadOut(*pWork, ImageArg{pWork->File("snapshot.img"), -1}, *pEntry, m_strLocal, error))
        return 0;
    // The bytes as read out are the baseline that Commit compares with to tell whether anything
    // was changed.
    if (!ReadAllPath(m_strLocal, m_abReadOut))
        return Fail(error, ImageFault::kFailed, std::strerror(errno));
    // The folder now belongs to this object, which removes it.
    m_strSnapshot = pWork->File("snapshot.img");
    // Release comes last, so that a failure above leaves m_strFolder empty. Commit takes the empty
    // name as "no bank was opened".
    m_strFolder = pWork->Release();
    return 1;
}

// Writes the local copy of the bank back into the image by a rebuild, if it differs from what was
// read out. It can be called again after further changes, because both the baseline and the
// snapshot move on with each successful rebuild.
int CImageBank::Commit(ImageError& error)
{
    if (m_strFolder.empty())
        return Fail(error, ImageFault::kFailed, "no bank was opened");
    std::vector<unsigned char> abNow;
    if (!ReadAllPath(m_strLocal, abNow))
        return Fail(error, ImageFault::kFailed,
                    std::string("the changed bank cannot be read: ") + std::strerror(errno));
    if (abNow == m_abReadOut)
        return 1;
    // A view that does not own the folder. An owning Workspace would delete the local bank and the
    // snapshot at the end of this call, and no second Commit could follow.
    const Workspace work(m_strFolder);
    const bool bDone = RebuildImage(
        m_strImage, work,
        [&](int nCopyFd, ImageError& changeError) {
            return PutInto(work, nCopyFd, m_strLocal, m_strName, true, changeError);
        },
        [&](int nCopyFd, ImageError& verifyError) {
            // Checks against the bytes read at the start of Commit. If the local file changed
            // while the rebuild ran, the read-back differs and the image is left alone.
            return ReadBackEquals(work, nCopyFd, m_strName, abNow, verifyError);
        },
        error);
    if (!bDone)
        return 0;
    // Moves the baseline only after the rebuild succeeded. After a failure the bank still counts
    // as changed, and the next Commit tries again.
    m_abReadOut = abNow;
    return 1;
}

int NewImage(const std::string& strOut, int nKiB, ImageError& error)
{
    if (nKiB != 720 && nKiB != 1440)
        return Fail(error, ImageFault::kFailed,
                    "the size must be 720K or 1440K, not " + std::to_string(nKiB) + "K");
    struct stat info = {};
    // lstat looks at the name itself, so a symbolic link counts as existing even when it leads
    // nowhere.
    if (::lstat(strOut.c_str(), &info) == 0)
        return Fail(error, ImageFault::kExists, "exists already; nothing was written");
    Workspace work;
    if (!work.Make(error))
        return 0;
    CFileReplacer replacer;
    ReplaceReport report;
    if (!replacer.Begin(strOut, ReplaceLinks::kRefuse, report))
        return Fail(error,
                    report.nError == EACCES || report.nError == EROFS ? ImageFault::kReadOnly
                                                                      : ImageFault::kFailed,
                    report.strMessage);
    const off_t nSize = static_cast<off_t>(nKiB) * 1024;
    // Gives the file its full size with its blocks reserved, for 1440K that is 1440 * 1024 =
    // 1474560 bytes, so a full disk shows here and not halfway through formatting. posix_fallocate
    // returns the error number and does not set errno.
    const int nReserved = ::posix_fallocate(replacer.Fd(), 0, nSize);
    if (nReserved != 0)
        return Fail(error, nReserved == ENOSPC ? ImageFault::kFull : ImageFault::kFailed,
                    std::string("the image cannot be written: ") + std::strerror(nReserved));
    ToolRun run;
    if (!work.Run({"mformat", "-f", std::to_string(nKiB), "-i", kToolImageArg, "::"}, replacer.Fd(),
                  run, error))
        return 0;
    if (run.nExit != 0)
        return Fail(error, ImageFault::kFailed,
                    "the file system cannot be made: " + ToolMessage(run.strErr));
    std::vector<ImageEntry> entries;
    // The new file system goes through the same check as existing images while it is still under
    // its temporary name, so an image that this module would later refuse is not put in place.
    if (!CheckFileSystem(work, ImageArg{kToolImageArg, replacer.Fd()}, replacer.Fd(), entries,
                         error))
        return 0;
    // Another file of that name made meanwhile is not replaced.
    if (::lstat(strOut.c_str(), &info) == 0)
        return Fail(error, ImageFault::kExists, "exists already; nothing was written");
    if (!replacer.Commit(report))
        return Fail(error, ImageFault::kFailed, report.strMessage);
    return 1;
}

// Name and bank are examined before the image is changed in any way. The bytes of strBank are read
// once; those same bytes are examined, written and compared with the read-back, so a change to
// strBank during the call has no effect.
int PutBank(const std::string& strImage, const std::string& strBank, const std::string& strName,
            bool bReplace, ImageError& error)
{
    std::string strShort;
    std::string strWhy;
    if (!CheckShortName(strName, strShort, strWhy))
        return Fail(error, ImageFault::kBadName, strWhy);
    // Borrowed for its refusal of pipes, devices and folders. The fault it sets speaks of images,
    // so it is replaced by kNotBank, and the path is put before the reason to show which of the
    // two files is meant.
    const int nBankFd = OpenImageFile(strBank, error);
    if (nBankFd < 0)
    {
        error.strWhy = strBank + ": " + error.strWhy;
        error.eFault = ImageFault::kNotBank;
        return 0;
    }
    std::vector<unsigned char> abBank;
    const bool bRead = ReadAllFd(nBankFd, abBank);
    ::close(nBankFd);
    if (!bRead)
        return Fail(error, ImageFault::kNotBank,
                    strBank + ": cannot be read: " + std::strerror(errno));
    if (!CheckWritable(strImage, error))
        return 0;
    Workspace work;
    std::vector<ImageEntry> entries;
    if (!OpenSnapshot(strImage, work, entries, error))
        return 0;
    // The examination opens a path, so the bytes are put into the workspace first. mcopy later
    // takes the bank from this same private file.
    const std::string strLocal = work.File("bank");
    ImageEntry facts;
    if (!WritePath(strLocal, abBank))
        return Fail(error, ImageFault::kFailed, std::strerror(errno));
    ExamineBank(strLocal, facts);
    if (!facts.bBank)
        return Fail(error, ImageFault::kNotBank, strBank + ": not an arrangement bank");
    std::string strTarget = strShort;
    // The clash is looked for under both kinds of name, so a file whose long name equals the
    // wanted short one is found too.
    if (const ImageEntry* pEntry = FindEntry(entries, strShort))
    {
        if (!bReplace)
            return Fail(error, ImageFault::kExists,
                        "the image holds " + pEntry->strName +
                            " already; nothing was written (--replace replaces it)");
        strTarget = pEntry->strName; // a long name is kept
    }
    return RebuildImage(
               strImage, work,
               [&](int nCopyFd, ImageError& changeError) {
                   // Replacing is on even without bReplace, because a clash was refused above. A
                   // file of that name added since then would change the image's bytes, and the
                   // rebuild would stop with a conflict before reaching this.
                   return PutInto(work, nCopyFd, strLocal, strTarget, true, changeError);
               },
               [&](int nCopyFd, ImageError& verifyError) {
                   return ReadBackEquals(work, nCopyFd, strTarget, abBank, verifyError);
               },
               error)
               ? 1
               : 0;
}

// Goes through CImageBank without asking for write access, so a bank can be taken from a read-only
// image. The output is written under the replacer and committed last. An existing strOut is
// replaced without a question.
int GetBank(const std::string& strImage, const std::string& strName, const std::string& strOut,
            ImageError& error)
{
    CImageBank bank;
    if (!bank.Open(strImage, strName, false, error))
        return 0;
    std::vector<unsigned char> abBank;
    if (!ReadAllPath(bank.LocalPath(), abBank))
        return Fail(error, ImageFault::kFailed, std::strerror(errno));
    CFileReplacer replacer;
    ReplaceReport report;
    if (!replacer.Begin(strOut, ReplaceLinks::kFollowSafe, report))
        return Fail(error, ImageFault::kFailed, strOut + ": " + report.strMessage);
    if (!WriteAll(replacer.Fd(), abBank.data(), abBank.size()))
        return Fail(error, errno == ENOSPC ? ImageFault::kFull : ImageFault::kFailed,
                    strOut + ": cannot be written: " + std::strerror(errno));
    // The test skips this step when the replacer has no existing file open at strOut, as there is
    // then nothing to take the identity from.
    if (replacer.TargetFd() >= 0 && !replacer.CopyIdentityFrom(replacer.TargetFd(), report))
        return Fail(error, ImageFault::kFailed, strOut + ": " + report.strMessage);
    if (!replacer.Commit(report))
        return Fail(error, ImageFault::kFailed, strOut + ": " + report.strMessage);
    return 1;
}

// Removes a file of the root folder by either of its names. The content is not examined, so the
// file need not be a bank. Folders are not found by FindEntry and so are refused.
int RemoveBank(const std::string& strImage, const std::string& strName, ImageError& error)
{
    if (!CheckWritable(strImage, error))
        return 0;
    Workspace work;
    std::vector<ImageEntry> entries;
    if (!OpenSnapshot(strImage, work, entries, error))
        return 0;
    const ImageEntry* pEntry = FindEntry(entries, strName);
    if (pEntry == nullptr)
        return Fail(error, ImageFault::kNoBank, "the image holds no file named " + strName);
    // The short name is used for the deletion and for the check afterwards, so both speak of the
    // same folder entry whichever name the caller gave.
    const std::string strShort = pEntry->strShort;
    return RebuildImage(
               strImage, work,
               [&](int nCopyFd, ImageError& changeError) {
                   ToolRun run;
                   if (!work.Run({"mdel", "-i", kToolImageArg, "::" + strShort}, nCopyFd, run,
                                 changeError))
                       return false;
                   if (run.nExit != 0)
                       return Fail(changeError, ImageFault::kFailed,
                                   strShort + " cannot be removed: " + ToolMessage(run.strErr));
                   return true;
               },
               [&](int nCopyFd, ImageError& verifyError) {
                   // Lists the copy anew instead of relying on mdel's exit code. The entries read
                   // earlier describe the snapshot and would still contain the file.
                   std::vector<ImageEntry> after;
                   if (!ReadFolder(work, ImageArg{kToolImageArg, nCopyFd}, after, verifyError))
                       return false;
                   if (FindEntry(after, strShort) != nullptr)
                       return Fail(verifyError, ImageFault::kFailed,
                                   strShort + " is still in the rebuilt image; the image was "
                                              "left as it was");
                   return true;
               },
               error)
               ? 1
               : 0;
}

} // namespace tavrel::image
