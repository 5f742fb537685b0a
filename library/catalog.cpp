// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/catalog.h"

#include "library/catalog_images.h"
#include "model/posix_io.h"

#include "words/latin1.h"
#include "words/record_values.h"
#include "words/record_words.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/korg_file_set.h"

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace tavrel::library
{

struct CCatalog::FileState
{
    long long nDevice = 0;
    long long nInode = 0;
    long long nSize = -1;
    long long nTimeNs = 0;

    bool operator==(const FileState&) const = default;
};

namespace
{

// Raised with every change of the tables or of what a row holds: an older catalog is rebuilt.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
// Banks read between two commits of a scan.
constexpr int kBanksPerCommit = 500;
// Nothing this large is a bank (layout 164 holds at most 255 records of 164 bytes).
constexpr long long kLargestBank = 64LL * 1024 * 1024;

constexpr const char* kSchema = R"(
CREATE TABLE folders(path TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE banks(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, device INTEGER, inode INTEGER,
  size INTEGER, time_ns INTEGER, layout INTEGER, model INTEGER, count INTEGER, problem TEXT);
CREATE TABLE arrangements(
  id INTEGER PRIMARY KEY, bank INTEGER NOT NULL REFERENCES banks(id), idx INTEGER NOT NULL,
  layout INTEGER NOT NULL, name TEXT NOT NULL, head_ref TEXT NOT NULL, head_name TEXT NOT NULL,
  tempo INTEGER NOT NULL, drum_maps TEXT NOT NULL, kick INTEGER NOT NULL, snare INTEGER NOT NULL,
  tracks TEXT NOT NULL, sounds TEXT NOT NULL, hash INTEGER NOT NULL);
CREATE INDEX arrangements_bank ON arrangements(bank, idx);
CREATE VIRTUAL TABLE names USING fts5(name, content='arrangements', content_rowid='id',
  tokenize='trigram');
)";
// The index of names is kept row by row for a few banks; a scan that reads many banks leaves
// it (settings: names_stale = 1, committed with its first batch) and builds it again whole at
// its end, which costs a tenth of keeping it. While it is stale, text is searched in every name.

std::string RealPath(const std::string& strPath)
{
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (pszReal == nullptr)
        return {};
    std::string strReal(pszReal);
    std::free(pszReal);
    return strReal;
}

// The path a bank is catalogued under: the file's own path resolved (scans follow no links, so
// a bank they find has that path), or for a bank that is gone its folder resolved and its name
// as it was.
std::string BankPath(const std::string& strPath)
{
    std::string strResolved = RealPath(strPath);
    if (!strResolved.empty())
        return strResolved;
    const std::size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    std::string strReal = RealPath(strFolder.empty() ? "/" : strFolder);
    if (strReal.empty())
        return strPath;
    if (strReal != "/")
        strReal += '/';
    return strReal + strName;
}

bool Inside(const std::string& strPath, const std::string& strFolder)
{
    if (strFolder == "/")
        return strPath.size() > 1 && strPath[0] == '/';
    return strPath.size() > strFolder.size() &&
           strPath.compare(0, strFolder.size(), strFolder) == 0 && strPath[strFolder.size()] == '/';
}

bool IsBankName(const char* pszName)
{
    const std::size_t nLength = std::strlen(pszName);
    return nLength > 4 && ::strcasecmp(pszName + nLength - 4, ".arr") == 0;
}

CCatalog::FileState StateOf(const struct stat& info)
{
    CCatalog::FileState state;
    state.nDevice = static_cast<long long>(info.st_dev);
    state.nInode = static_cast<long long>(info.st_ino);
    state.nSize = static_cast<long long>(info.st_size);
    state.nTimeNs =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return state;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One statement, finalized when it goes.
class CStatement
{
public:
    CStatement(sqlite3* pDb, const char* pszSql)
    {
        if (sqlite3_prepare_v2(pDb, pszSql, -1, &m_p, nullptr) != SQLITE_OK)
            m_p = nullptr;
    }
    // A statement of the catalog's cache: reset for its next use rather than finalized.
    explicit CStatement(sqlite3_stmt* pKept) : m_p(pKept), m_bKept(true) {}
    ~CStatement()
    {
        if (!m_bKept)
            sqlite3_finalize(m_p);
        else if (m_p != nullptr)
        {
            sqlite3_reset(m_p);
            sqlite3_clear_bindings(m_p);
        }
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    explicit operator bool() const { return m_p != nullptr; }
    void Bind(int n, long long nValue) { sqlite3_bind_int64(m_p, n, nValue); }
    void Bind(int n, const std::string& strValue)
    {
        sqlite3_bind_text(m_p, n, strValue.data(), static_cast<int>(strValue.size()),
                          SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_p); }
    void Reset()
    {
        sqlite3_reset(m_p);
        sqlite3_clear_bindings(m_p);
    }
    long long Int(int n) { return sqlite3_column_int64(m_p, n); }
    std::string Text(int n)
    {
        const unsigned char* pText = sqlite3_column_text(m_p, n);
        return pText != nullptr
                   ? std::string(reinterpret_cast<const char*>(pText),
                                 static_cast<std::size_t>(sqlite3_column_bytes(m_p, n)))
                   : std::string();
    }

private:
    sqlite3_stmt* m_p = nullptr;
    bool m_bKept = false;
};

// Strings packed into one column: each as its length, a colon and its bytes.
void Pack(std::string& strOut, const std::string& strPart)
{
    strOut += std::to_string(strPart.size());
    strOut += ':';
    strOut += strPart;
}

bool Unpack(const std::string& strIn, std::size_t& nAt, std::string& strPart)
{
    const std::size_t nColon = strIn.find(':', nAt);
    if (nColon == std::string::npos)
        return false;
    const unsigned long nLength = std::strtoul(strIn.c_str() + nAt, nullptr, 10);
    if (nColon + 1 + nLength > strIn.size())
        return false;
    strPart.assign(strIn, nColon + 1, nLength);
    nAt = nColon + 1 + nLength;
    return true;
}

// Latin-1 letters in UTF-8 folded to lower case, as `find -i` folds them; other characters
// as they are.
std::string Folded(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t n = 0; n < strText.size(); ++n)
    {
        const unsigned char c = static_cast<unsigned char>(strText[n]);
        if (c >= 'A' && c <= 'Z')
            strOut += static_cast<char>(c - 'A' + 'a');
        else if (c == 0xC3 && n + 1 < strText.size())
        {
            // U+00C0 to U+00DE but U+00D7: C3 80..9E -> C3 A0..BE.
            const unsigned char d = static_cast<unsigned char>(strText[n + 1]);
            strOut += static_cast<char>(c);
            strOut += static_cast<char>(d >= 0x80 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
            ++n;
        }
        else
            strOut += static_cast<char>(c);
    }
    return strOut;
}

// holds(TEXT, PART): 1 when TEXT holds PART, case folded as Folded folds it.
void HoldsFunction(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const unsigned char* pText = sqlite3_value_text(ppArgs[0]);
    const unsigned char* pPart = sqlite3_value_text(ppArgs[1]);
    if (pText == nullptr || pPart == nullptr)
    {
        sqlite3_result_int(pContext, 0);
        return;
    }
    const std::string strText = Folded(reinterpret_cast<const char*>(pText));
    const std::string strPart = Folded(reinterpret_cast<const char*>(pPart));
    sqlite3_result_int(pContext, strText.find(strPart) != std::string::npos ? 1 : 0);
}

// track_name_holds(TRACKS, PART): 1 when the sound name of a track of the packed TRACKS holds
// PART, as holds.
void TrackNameHoldsFunction(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const unsigned char* pTracks = sqlite3_value_text(ppArgs[0]);
    const unsigned char* pPart = sqlite3_value_text(ppArgs[1]);
    if (pTracks == nullptr || pPart == nullptr)
    {
        sqlite3_result_int(pContext, 0);
        return;
    }
    const std::string strTracks(reinterpret_cast<const char*>(pTracks),
                                static_cast<std::size_t>(sqlite3_value_bytes(ppArgs[0])));
    const std::string strPart = Folded(reinterpret_cast<const char*>(pPart));
    std::size_t nAt = 0;
    std::string strSlot, strRef, strName, strTrackName;
    while (Unpack(strTracks, nAt, strSlot) && Unpack(strTracks, nAt, strRef) &&
           Unpack(strTracks, nAt, strName) && Unpack(strTracks, nAt, strTrackName))
        if (!strRef.empty() && Folded(strName).find(strPart) != std::string::npos)
        {
            sqlite3_result_int(pContext, 1);
            return;
        }
    sqlite3_result_int(pContext, 0);
}

// The number of characters of a UTF-8 text.
std::size_t Characters(const std::string& strText)
{
    std::size_t n = 0;
    for (const char c : strText)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u)
            ++n;
    return n;
}

unsigned long long HashOf(const unsigned char* pBytes, int nSize)
{
    // FNV-1a, 64 bits.
    unsigned long long nHash = 1469598103934665603ULL;
    for (int n = 0; n < nSize; ++n)
    {
        nHash ^= pBytes[n];
        nHash *= 1099511628211ULL;
    }
    return nHash;
}

// The records of one bank, through the model's scan.
class CCollect : public CRecordScan
{
public:
    explicit CCollect(std::vector<std::vector<unsigned char>>& records) : m_records(records) {}
    int OnRecord(int, const unsigned char* pBytes, int nSize) override
    {
        m_records.emplace_back(pBytes, pBytes + nSize);
        return 1;
    }

private:
    std::vector<std::vector<unsigned char>>& m_records;
};

struct BankContents
{
    int nLayout = 0;
    int nModel = 0;
    int nCount = 0;
    std::vector<std::vector<unsigned char>> records;
};

// Reads the bank at strPath the model's way (the registry, the bank file of its layout, its
// scan). A bank this user may not open for writing is read through a copy in memory.
int ReadBankFile(const std::string& strPath, BankContents& contents, std::string& strWhy)
{
    CKorgFileSet fileSet;
    if (!fileSet.Open(strPath.c_str()))
    {
        const int nError = errno;
        if (std::memcmp(fileSet.GetHeader(), tavrel::korg_header::kMagic,
                        tavrel::korg_header::kMagicSize) != 0)
            strWhy =
                ::access(strPath.c_str(), R_OK) != 0 ? std::strerror(nError) : "not a KORG file";
        else
            strWhy = "not a KORG file of a known keyboard model and kind";
        return 0;
    }
    const unsigned char* pHeader = fileSet.GetHeader();
    if (pHeader[tavrel::korg_header::kFileTypeAt] != tavrel::korg_header::kBankFileType)
    {
        strWhy = "KORG file of type " + std::to_string(pHeader[tavrel::korg_header::kFileTypeAt]) +
                 ", not an arrangement bank (type 3)";
        return 0;
    }
    contents.nLayout = tavrel::format::LayoutNumber(fileSet.GetLayout());
    contents.nModel = pHeader[tavrel::korg_header::kModelCodeAt];
    std::unique_ptr<CArrangementFile> pBank(fileSet.CreateArrangementFile());
    if (!pBank)
    {
        strWhy = "cannot be opened as an arrangement bank";
        return 0;
    }
    int nCopy = -1;
    if (!pBank->Open(strPath.c_str()))
    {
        if (::access(strPath.c_str(), W_OK) == 0)
        {
            strWhy = "cannot be opened as an arrangement bank";
            return 0;
        }
        // Read-only: the bank file opens its files for reading and writing.
        const int nFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
        nCopy = ::memfd_create("tavrel-library", MFD_CLOEXEC);
        bool bCopied = nFile >= 0 && nCopy >= 0;
        char acBuffer[65536];
        long long nTotal = 0;
        while (bCopied)
        {
            const ssize_t nRead = ::read(nFile, acBuffer, sizeof acBuffer);
            if (nRead == 0)
                break;
            nTotal += nRead;
            bCopied = nRead > 0 && nTotal <= kLargestBank &&
                      ::write(nCopy, acBuffer, static_cast<std::size_t>(nRead)) == nRead;
        }
        const int nError = errno;
        if (nFile >= 0)
            ::close(nFile);
        pBank.reset(fileSet.CreateArrangementFile());
        const std::string strCopy = "/proc/self/fd/" + std::to_string(nCopy);
        if (!bCopied || !pBank || !pBank->Open(strCopy.c_str()))
        {
            if (nCopy >= 0)
                ::close(nCopy);
            strWhy = bCopied ? "cannot be opened as an arrangement bank"
                     : nTotal > kLargestBank
                         ? "too large to be an arrangement bank"
                         : "cannot be read: " + std::string(std::strerror(nError));
            return 0;
        }
    }
    const int nCount = std::max(pBank->GetCount(), 0);
    contents.nCount = nCount;
    struct stat info = {};
    std::FILE* pFile = pBank->GetHandle();
    const long long nSize =
        pFile != nullptr && ::fstat(::fileno(pFile), &info) == 0 ? info.st_size : 0;
    const int nOffset = pBank->GetDataOffset();
    int nResult = 1;
    if (nCount > 0 && nOffset < 0)
    {
        strWhy = "the bank header gives no valid data offset (" + std::to_string(nOffset) + ")";
        nResult = 0;
    }
    else if (nCount > 0 && nOffset + static_cast<long long>(nCount) * contents.nLayout > nSize)
    {
        const long long nRoom = nSize > nOffset ? (nSize - nOffset) / contents.nLayout : 0;
        strWhy = "the bank header claims " + std::to_string(nCount) +
                 " records but the file holds room for " + std::to_string(nRoom);
        nResult = 0;
    }
    else
    {
        contents.records.reserve(static_cast<std::size_t>(nCount));
        CCollect collect(contents.records);
        int nEnd = 0;
        if (!pBank->ScanRecords(0, collect, nEnd))
        {
            strWhy = "record " + std::to_string(nEnd) + " cannot be read: the file ends before it";
            nResult = 0;
        }
    }
    pBank.reset();
    if (nCopy >= 0)
        ::close(nCopy);
    return nResult;
}

// Walks strFolder and its subfolders for banks (*.arr, any case), without following links.
void FindBanks(const std::string& strFolder,
               std::vector<std::pair<std::string, CCatalog::FileState>>& found,
               std::vector<std::string>& problems)
{
    std::vector<std::string> pending{strFolder};
    while (!pending.empty())
    {
        const std::string strDir = std::move(pending.back());
        pending.pop_back();
        DIR* pDir = ::opendir(strDir.c_str());
        if (pDir == nullptr)
        {
            problems.push_back(strDir + ": cannot be read: " + std::strerror(errno));
            continue;
        }
        const int nDirFd = ::dirfd(pDir);
        while (const dirent* pEntry = ::readdir(pDir))
        {
            const char* pszName = pEntry->d_name;
            if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
                continue;
            const bool bMaybeBank = IsBankName(pszName) || CImageScan::IsImagePath(pszName);
            if (pEntry->d_type != DT_UNKNOWN && pEntry->d_type != DT_DIR &&
                !(pEntry->d_type == DT_REG && bMaybeBank))
                continue;
            const std::string strChild = (strDir == "/" ? "" : strDir) + "/" + pszName;
            struct stat info = {};
            if (::fstatat(nDirFd, pszName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                pending.push_back(strChild);
            else if (S_ISREG(info.st_mode) && bMaybeBank)
                found.emplace_back(strChild, StateOf(info));
        }
        ::closedir(pDir);
    }
}

} // namespace

std::string DefaultLibraryPath()
{
    const char* pszOverride = std::getenv("TAVREL_LIBRARY");
    if (pszOverride != nullptr && pszOverride[0] != '\0')
        return pszOverride;
    return tavrel::posix::UserFolder("XDG_DATA_HOME", "/.local/share") + "/tavrel/library.sqlite3";
}

CCatalog::CCatalog(std::string strPath) : m_strPath(std::move(strPath)) {}

CCatalog::~CCatalog()
{
    Close();
}

sqlite3_stmt* CCatalog::Cached(const char* pszSql)
{
    for (const auto& [pszKey, pStatement] : m_statements)
        if (pszKey == pszSql)
            return pStatement;
    sqlite3_stmt* pStatement = nullptr;
    if (m_pDb == nullptr ||
        sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStatement, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements.emplace_back(pszSql, pStatement);
    return pStatement;
}

void CCatalog::Close()
{
    for (const auto& entry : m_statements)
        sqlite3_finalize(entry.second);
    m_statements.clear();
    if (m_pDb != nullptr)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

int CCatalog::Exec(const char* pszSql)
{
    if (m_pDb == nullptr)
        return SQLITE_MISUSE;
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
}

int CCatalog::Fail(const std::string& strWhy)
{
    m_strError = strWhy;
    if (m_pDb != nullptr && strWhy.empty())
        m_strError = sqlite3_errmsg(m_pDb);
    if (m_pDb != nullptr)
    {
        const int nCode = sqlite3_errcode(m_pDb) & 0xFF;
        m_bDamaged = m_bDamaged || nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB;
    }
    return 0;
}

int CCatalog::RebuildIfDamaged(std::string& strMessage)
{
    strMessage.clear();
    if (!m_bDamaged || m_pDb == nullptr)
        return 0;
    m_bDamaged = false;
    return Rebuild("it is damaged: " + m_strError, strMessage);
}

int CCatalog::Open(std::string& strMessage)
{
    return OpenDatabase(true, strMessage);
}

int CCatalog::OpenExisting(std::string& strMessage, bool bRebuild)
{
    m_bNoRebuild = !bRebuild;
    const int nOpened = OpenDatabase(false, strMessage);
    m_bNoRebuild = false;
    return nOpened;
}

int CCatalog::OpenDatabase(bool bCreate, std::string& strMessage)
{
    strMessage.clear();
    Close();
    struct stat info = {};
    if (!bCreate && ::stat(m_strPath.c_str(), &info) != 0)
        return 0;
    const std::size_t nSlash = m_strPath.rfind('/');
    if (bCreate && nSlash != std::string::npos && nSlash > 0 &&
        !tavrel::posix::MakeFolders(m_strPath.substr(0, nSlash)))
    {
        strMessage = "the library catalog " + m_strPath +
                     " cannot be made: its folder cannot be made: " + std::strerror(errno);
        return Fail(strMessage);
    }
    // Made 0600 before SQLite opens it, so that it is never readable by others.
    const int nFd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (nFd < 0)
    {
        strMessage =
            "the library catalog " + m_strPath + " cannot be opened: " + std::strerror(errno);
        return Fail(strMessage);
    }
    ::close(nFd);
    const mode_t nOld = ::umask(077);
    const int nOpen = sqlite3_open_v2(
        m_strPath.c_str(), &m_pDb,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    ::umask(nOld);
    if (nOpen != SQLITE_OK)
    {
        strMessage = "the library catalog " + m_strPath + " cannot be opened: " +
                     (m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : "out of memory");
        Close();
        return Fail(strMessage);
    }
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    sqlite3_create_function(m_pDb, "holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            HoldsFunction, nullptr, nullptr);
    sqlite3_create_function(m_pDb, "track_name_holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, TrackNameHoldsFunction, nullptr, nullptr);
    return Prepare(strMessage);
}

// WAL, the schema, and the rebuild of a catalog that is damaged or of another schema.
int CCatalog::Prepare(std::string& strMessage)
{
    // Turning a new database to WAL takes it whole, and SQLite does not wait for that lock
    // through the busy timeout.
    int nMode = Exec("PRAGMA journal_mode=WAL");
    for (int nTry = 0; (nMode & 0xFF) == SQLITE_BUSY && nTry < kBusyTimeoutMs / 10; ++nTry)
    {
        ::usleep(10000);
        nMode = Exec("PRAGMA journal_mode=WAL");
    }
    int nVersion = -1;
    if (nMode == SQLITE_OK && Exec("PRAGMA synchronous=NORMAL") == SQLITE_OK)
    {
        CStatement version(m_pDb, "PRAGMA user_version");
        if (version && version.Step() == SQLITE_ROW)
            nVersion = static_cast<int>(version.Int(0));
    }
    const int nCode = sqlite3_errcode(m_pDb) & 0xFF;
    if (nVersion < 0 && (nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB))
        return Rebuild(std::string("it is damaged: ") + sqlite3_errmsg(m_pDb), strMessage);
    if (nVersion < 0)
    {
        strMessage =
            "the library catalog " + m_strPath + " cannot be opened: " + sqlite3_errmsg(m_pDb);
        Close();
        return Fail(strMessage);
    }
    if (nVersion == kSchemaVersion)
        return 1;
    if (nVersion == 0)
    {
        // New (or empty): made here.
        CStatement tables(m_pDb, "SELECT count(*) FROM sqlite_schema");
        if (tables && tables.Step() == SQLITE_ROW && tables.Int(0) == 0)
        {
            const std::string strSchema = std::string("BEGIN IMMEDIATE;") + kSchema +
                                          "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                          ";COMMIT;";
            if (Exec(strSchema.c_str()) == SQLITE_OK)
                return 1;
            Exec("ROLLBACK");
            strMessage =
                "the library catalog " + m_strPath + " cannot be made: " + sqlite3_errmsg(m_pDb);
            Close();
            return Fail(strMessage);
        }
    }
    return Rebuild(nVersion > kSchemaVersion
                       ? "another version of Tavrel made it (schema " + std::to_string(nVersion) +
                             ")"
                       : "it is of an older schema (" + std::to_string(nVersion) + ")",
                   strMessage);
}

// The catalog is a cache: it is started again from the banks, keeping the folders and the
// settings the old one holds where they can still be read.
int CCatalog::Rebuild(const std::string& strWhy, std::string& strMessage)
{
    if (m_bNoRebuild)
    {
        Close();
        strMessage = "the library catalog " + m_strPath + " cannot be used now (" + strWhy +
                     "); the next \"tavrel-cli library\" command builds it again";
        return Fail(strMessage);
    }
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> settings;
    {
        CStatement read(m_pDb, "SELECT path FROM folders");
        while (read && read.Step() == SQLITE_ROW)
            folders.push_back(read.Text(0));
        CStatement readSettings(m_pDb, "SELECT key, value FROM settings");
        while (readSettings && readSettings.Step() == SQLITE_ROW)
            settings.emplace_back(readSettings.Text(0), readSettings.Text(1));
    }
    Close();
    char szTime[32] = {};
    const std::time_t nNow = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&nNow, &local);
    std::strftime(szTime, sizeof szTime, "%Y%m%dT%H%M%S", &local);
    const std::string strAside = m_strPath + ".old-" + szTime;
    if (::rename(m_strPath.c_str(), strAside.c_str()) != 0)
    {
        strMessage = "the library catalog " + m_strPath + " cannot be used (" + strWhy +
                     ") and cannot be moved aside: " + std::strerror(errno);
        return Fail(strMessage);
    }
    for (const char* pszSide : {"-wal", "-shm"})
        ::rename((m_strPath + pszSide).c_str(), (strAside + pszSide).c_str());
    std::string strInner;
    if (!OpenDatabase(true, strInner))
    {
        strMessage = strInner;
        return 0;
    }
    Exec("BEGIN IMMEDIATE");
    {
        CStatement add(m_pDb, "INSERT OR IGNORE INTO folders(path) VALUES (?)");
        for (const std::string& strFolder : folders)
        {
            add.Bind(1, strFolder);
            add.Step();
            add.Reset();
        }
        CStatement put(m_pDb, "INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)");
        for (const auto& [strKey, strValue] : settings)
        {
            put.Bind(1, strKey);
            put.Bind(2, strValue);
            put.Step();
            put.Reset();
        }
    }
    Exec("COMMIT");
    ScanReport report;
    Scan(true, {}, report);
    strMessage = "the library catalog " + m_strPath + " was rebuilt from the banks because " +
                 strWhy + "; the old file was moved to " + strAside;
    if (folders.empty())
        strMessage += "; no folder could be read from it: add your folders again with "
                      "\"tavrel-cli library add DIR\"";
    else
        strMessage += " (" + std::to_string(report.nBanks) + " banks in " +
                      std::to_string(folders.size()) + " folders)";
    return 1;
}

std::string CCatalog::Setting(const std::string& strKey)
{
    CStatement get(Cached("SELECT value FROM settings WHERE key = ?"));
    if (!get)
        return {};
    get.Bind(1, strKey);
    return get.Step() == SQLITE_ROW ? get.Text(0) : std::string();
}

int CCatalog::SetSetting(const std::string& strKey, const std::string& strValue)
{
    CStatement put(m_pDb, "INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)");
    if (!put)
        return Fail({});
    put.Bind(1, strKey);
    put.Bind(2, strValue);
    return put.Step() == SQLITE_DONE ? 1 : Fail({});
}

std::vector<std::string> CCatalog::Folders()
{
    std::vector<std::string> folders;
    if (m_pDb == nullptr)
        return folders;
    CStatement read(m_pDb, "SELECT path FROM folders ORDER BY path");
    while (read && read.Step() == SQLITE_ROW)
        folders.push_back(read.Text(0));
    return folders;
}

int CCatalog::AddFolder(const std::string& strFolder, std::string& strWhy)
{
    strWhy.clear();
    if (m_pDb == nullptr)
        return Fail(strWhy = "the library catalog is not open");
    struct stat info = {};
    if (::stat(strFolder.c_str(), &info) != 0)
        return Fail(strWhy = std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Fail(strWhy = "not a folder");
    const std::string strReal = RealPath(strFolder);
    if (strReal.empty())
        return Fail(strWhy = std::strerror(errno));
    std::vector<std::string> folders = Folders();
    for (const std::string& strHeld : folders)
        if (strHeld == strReal || Inside(strReal, strHeld))
            return 1;
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    bool bDone = true;
    // A folder that holds folders of the catalog takes their place.
    CStatement drop(m_pDb, "DELETE FROM folders WHERE path = ?");
    for (const std::string& strHeld : folders)
        if (Inside(strHeld, strReal))
        {
            drop.Bind(1, strHeld);
            bDone = bDone && drop.Step() == SQLITE_DONE;
            drop.Reset();
        }
    CStatement add(m_pDb, "INSERT INTO folders(path) VALUES (?)");
    add.Bind(1, strReal);
    bDone = bDone && add.Step() == SQLITE_DONE;
    if (!bDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = sqlite3_errmsg(m_pDb);
        Exec("ROLLBACK");
        return Fail(strWhy);
    }
    return 1;
}

int CCatalog::RemoveFolder(const std::string& strFolder, std::string& strWhy)
{
    strWhy.clear();
    if (m_pDb == nullptr)
        return Fail(strWhy = "the library catalog is not open");
    // A folder that is gone is still removed by the name it was added under.
    std::string strKey = RealPath(strFolder);
    const std::vector<std::string> folders = Folders();
    if (std::find(folders.begin(), folders.end(), strKey) == folders.end())
    {
        strKey = strFolder;
        while (strKey.size() > 1 && strKey.back() == '/')
            strKey.pop_back();
        if (std::find(folders.begin(), folders.end(), strKey) == folders.end())
            return Fail(strWhy = "not a folder of the library");
    }
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    bool bDone = true;
    {
        CStatement drop(m_pDb, "DELETE FROM folders WHERE path = ?");
        drop.Bind(1, strKey);
        bDone = drop.Step() == SQLITE_DONE;
        // Every bank under it goes with its arrangements.
        const std::string strFrom = strKey == "/" ? "/" : strKey + "/";
        const std::string strTo = strKey == "/" ? "0" : strKey + "0"; // '0' follows '/'
        CStatement unindex(m_pDb, "INSERT INTO names(names, rowid, name) SELECT 'delete', id, "
                                  "name FROM arrangements WHERE bank IN (SELECT id FROM banks "
                                  "WHERE path >= ? AND path < ?)");
        unindex.Bind(1, strFrom);
        unindex.Bind(2, strTo);
        bDone = bDone && (Setting("names_stale") == "1" || unindex.Step() == SQLITE_DONE);
        CStatement dropRows(m_pDb, "DELETE FROM arrangements WHERE bank IN "
                                   "(SELECT id FROM banks WHERE path >= ? AND path < ?)");
        dropRows.Bind(1, strFrom);
        dropRows.Bind(2, strTo);
        bDone = bDone && dropRows.Step() == SQLITE_DONE;
        CStatement dropBanks(m_pDb, "DELETE FROM banks WHERE path >= ? AND path < ?");
        dropBanks.Bind(1, strFrom);
        dropBanks.Bind(2, strTo);
        bDone = bDone && dropBanks.Step() == SQLITE_DONE;
    }
    if (!bDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = sqlite3_errmsg(m_pDb);
        Exec("ROLLBACK");
        return Fail(strWhy);
    }
    return 1;
}

int CCatalog::SetDefinitionFile(const std::string& strFile, std::string& strWhy)
{
    strWhy.clear();
    if (m_pDb == nullptr)
        return Fail(strWhy = "the library catalog is not open");
    std::string strReal;
    if (!strFile.empty())
    {
        std::FILE* pFile = std::fopen(strFile.c_str(), "r");
        if (pFile == nullptr)
            return Fail(strWhy = std::strerror(errno));
        std::fclose(pFile);
        strReal = RealPath(strFile);
    }
    if (strReal == DefinitionFile())
        return 1;
    if (!SetSetting("definitions", strReal) || !SetSetting("full_scan", "1"))
        return Fail(strWhy = m_strError);
    return 1;
}

std::string CCatalog::DefinitionFile()
{
    return m_pDb != nullptr ? Setting("definitions") : std::string();
}

bool CCatalog::Covers(const std::string& strPath)
{
    const std::string strBank = BankPath(strPath);
    for (const std::string& strFolder : Folders())
        if (Inside(strBank, strFolder))
            return true;
    return false;
}

int CCatalog::DropBank(const std::string& strPath)
{
    if (m_bIndexNames)
    {
        CStatement unindex(Cached("INSERT INTO names(names, rowid, name) SELECT 'delete', a.id, "
                                  "a.name FROM arrangements a JOIN banks b ON b.id = a.bank "
                                  "WHERE b.path = ?"));
        unindex.Bind(1, strPath);
        if (unindex.Step() != SQLITE_DONE)
            return Fail({});
    }
    CStatement dropRows(Cached("DELETE FROM arrangements WHERE bank IN "
                               "(SELECT id FROM banks WHERE path = ?)"));
    dropRows.Bind(1, strPath);
    CStatement dropBank(Cached("DELETE FROM banks WHERE path = ?"));
    dropBank.Bind(1, strPath);
    return dropRows.Step() == SQLITE_DONE && dropBank.Step() == SQLITE_DONE ? 1 : Fail({});
}

int CCatalog::StoreBank(const std::string& strPath, const FileState& state, std::string& strWhy)
{
    strWhy.clear();
    if (m_pImages && m_pImages->Keeps(strPath))
        return 1;
    BankContents contents;
    const int nRead =
        ReadBankFile(m_pImages ? m_pImages->LocalFile(strPath) : strPath, contents, strWhy);
    if (!DropBank(strPath))
        return 0;
    CStatement addBank(Cached("INSERT INTO banks(path, device, inode, size, time_ns, layout, "
                              "model, count, problem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    addBank.Bind(1, strPath);
    addBank.Bind(2, state.nDevice);
    addBank.Bind(3, state.nInode);
    addBank.Bind(4, state.nSize);
    addBank.Bind(5, state.nTimeNs);
    addBank.Bind(6, contents.nLayout);
    addBank.Bind(7, contents.nModel);
    addBank.Bind(8, nRead ? static_cast<long long>(contents.records.size()) : 0LL);
    if (!nRead)
        addBank.Bind(9, strWhy);
    if (addBank.Step() != SQLITE_DONE)
        return Fail({});
    if (!nRead)
        return 1;
    const long long nBank = sqlite3_last_insert_rowid(m_pDb);

    const std::string strDefinitions = Setting("definitions");
    const tavrel::words::NameLookup lookup{true, strDefinitions.empty() ? nullptr
                                                                        : strDefinitions.c_str()};
    CStatement add(
        Cached("INSERT INTO arrangements(bank, idx, layout, name, head_ref, head_name, tempo, "
               "drum_maps, kick, snare, tracks, sounds, hash) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    CStatement index(Cached("INSERT INTO names(rowid, name) VALUES (?, ?)"));
    if (!add || !index)
        return Fail({});
    std::string strTracks, strSounds, strMaps;
    for (std::size_t n = 0; n < contents.records.size(); ++n)
    {
        const std::vector<unsigned char>& abRecord = contents.records[n];
        std::unique_ptr<CArrangementRecord> pRecord = tavrel::words::RecordFromBytes(abRecord);
        if (!pRecord)
            continue;
        const tavrel::words::RecordValues values =
            tavrel::words::ReadRecordValues(*pRecord, contents.nLayout, lookup);
        strTracks.clear();
        strSounds = " ";
        strMaps.clear();
        const std::string strHeadRef = values.head.Text();
        const std::string strHeadName =
            values.head.IsSet() ? tavrel::words::Latin1ToUtf8(values.head.strName) : std::string();
        if (!strHeadRef.empty())
            strSounds += strHeadRef + " ";
        for (const tavrel::words::TrackValues& track : values.tracks)
        {
            const std::string strRef = track.program.Text();
            const std::string strName = track.program.IsSet()
                                            ? tavrel::words::Latin1ToUtf8(track.program.strName)
                                            : std::string();
            Pack(strTracks, std::to_string(track.nTrack));
            Pack(strTracks, strRef);
            Pack(strTracks, strName);
            Pack(strTracks, tavrel::words::Latin1ToUtf8(track.strName));
            if (!strRef.empty())
                strSounds += strRef + " ";
        }
        for (const int nMap : values.anDrumMaps)
            strMaps += (strMaps.empty() ? "" : " ") + std::to_string(nMap);
        add.Bind(1, nBank);
        add.Bind(2, static_cast<long long>(n));
        add.Bind(3, contents.nLayout);
        const std::string strName = tavrel::words::Latin1ToUtf8(values.strName);
        add.Bind(4, strName);
        add.Bind(5, strHeadRef);
        add.Bind(6, strHeadName);
        add.Bind(7, values.nTempo);
        add.Bind(8, strMaps);
        add.Bind(9, values.nKick);
        add.Bind(10, values.nSnare);
        add.Bind(11, strTracks);
        add.Bind(12, strSounds);
        add.Bind(
            13, static_cast<long long>(HashOf(abRecord.data(), static_cast<int>(abRecord.size()))));
        if (add.Step() != SQLITE_DONE)
            return Fail({});
        add.Reset();
        if (m_bIndexNames)
        {
            index.Bind(1, sqlite3_last_insert_rowid(m_pDb));
            index.Bind(2, strName);
            if (index.Step() != SQLITE_DONE)
                return Fail({});
            index.Reset();
        }
    }
    return 1;
}

int CCatalog::Scan(bool bFull, const std::function<bool(const ScanProgress&)>& onProgress,
                   ScanReport& report)
{
    report = ScanReport{};
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    bFull = bFull || Setting("full_scan") == "1";

    // What the folders hold now.
    std::vector<std::pair<std::string, FileState>> found;
    std::vector<std::string> reachable;
    for (const std::string& strFolder : Folders())
    {
        struct stat info = {};
        if (::stat(strFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        {
            // A folder out of reach (a drive not plugged in) keeps its banks' rows.
            report.problems.push_back(strFolder + ": the folder cannot be reached (" +
                                      std::strerror(errno) + "); its banks are kept as they were");
            continue;
        }
        reachable.push_back(strFolder);
        FindBanks(strFolder, found, report.problems);
    }
    // The disk images found stand for the banks they hold, read out until the scan ends.
    m_pImages = std::make_unique<CImageScan>();
    const CImageScan::Done imagesDone{m_pImages};
    m_pImages->Expand(m_pDb, bFull, found, report.problems);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    report.nBanks = static_cast<long long>(found.size());

    // What the catalog holds.
    struct Held
    {
        FileState state;
        bool bFailed = false;
        std::string strProblem;
    };
    std::unordered_map<std::string, Held> held;
    {
        CStatement read(m_pDb, "SELECT path, device, inode, size, time_ns, problem FROM banks");
        while (read && read.Step() == SQLITE_ROW)
        {
            Held bank;
            bank.state = {read.Int(1), read.Int(2), read.Int(3), read.Int(4)};
            bank.strProblem = read.Text(5);
            bank.bFailed = !bank.strProblem.empty();
            held.emplace(read.Text(0), std::move(bank));
        }
    }

    std::vector<std::size_t> toRead;
    for (std::size_t n = 0; n < found.size(); ++n)
    {
        const auto it = held.find(found[n].first);
        if (bFull || it == held.end() || !(it->second.state == found[n].second))
            toRead.push_back(n);
        else if (it->second.bFailed)
        {
            ++report.nFailed;
            report.problems.push_back(found[n].first + ": " + it->second.strProblem);
        }
    }
    std::vector<std::string> gone;
    {
        std::set<std::string> present;
        for (const auto& bank : found)
            present.insert(bank.first);
        for (const auto& [strPath, bank] : held)
        {
            if (present.count(strPath) != 0)
                continue;
            bool bReachable = false;
            bool bCovered = false;
            for (const std::string& strFolder : Folders())
                if (Inside(strPath, strFolder))
                {
                    bCovered = true;
                    bReachable =
                        std::find(reachable.begin(), reachable.end(), strFolder) != reachable.end();
                }
            if (!bCovered || bReachable)
                gone.push_back(strPath);
        }
    }

    ScanProgress progress;
    progress.nTotal = static_cast<long long>(toRead.size());
    if (onProgress && !onProgress(progress))
        return Fail("stopped");
    // Room for the pages a batch of banks changes, so that they are written once a commit.
    Exec("PRAGMA cache_size=-65536");
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail({});
    // Many banks: the index of names is built again whole at the end (see kSchema).
    const bool bBulk = bFull || Setting("names_stale") == "1" ||
                       (toRead.size() >= 64 && toRead.size() * 8 >= found.size());
    m_bIndexNames = !bBulk;
    struct Restore
    {
        bool& bIndex;
        ~Restore() { bIndex = true; }
    } restore{m_bIndexNames};
    if (bBulk && !SetSetting("names_stale", "1"))
    {
        Exec("ROLLBACK");
        return 0;
    }
    for (const std::string& strPath : gone)
    {
        if (!DropBank(strPath))
        {
            Exec("ROLLBACK");
            return 0;
        }
        ++report.nRemoved;
    }
    int nInBatch = 0;
    for (const std::size_t n : toRead)
    {
        const auto& [strPath, state] = found[n];
        std::string strWhy;
        if (!StoreBank(strPath, state, strWhy))
        {
            Exec("ROLLBACK");
            return 0;
        }
        if (!strWhy.empty())
        {
            ++report.nFailed;
            report.problems.push_back(strPath + ": " + strWhy);
        }
        else
            ++report.nRead;
        progress.nDone++;
        progress.strBank = strPath;
        if (++nInBatch == kBanksPerCommit)
        {
            nInBatch = 0;
            if (Exec("COMMIT") != SQLITE_OK || Exec("BEGIN IMMEDIATE") != SQLITE_OK)
                return Fail({});
        }
        if (onProgress && !onProgress(progress))
        {
            Exec("COMMIT");
            return Fail("stopped");
        }
    }
    if (bFull)
        SetSetting("full_scan", "0");
    SetSetting("last_scan_ms", std::to_string(NowMs()));
    if (bBulk && (Exec("INSERT INTO names(names) VALUES ('rebuild')") != SQLITE_OK ||
                  !SetSetting("names_stale", "0")))
    {
        Fail({});
        Exec("ROLLBACK");
        return 0;
    }
    if (Exec("COMMIT") != SQLITE_OK)
    {
        Fail({});
        Exec("ROLLBACK");
        return 0;
    }
    return 1;
}

int CCatalog::RefreshBank(const std::string& strPath, std::string& strWhy)
{
    strWhy.clear();
    if (m_pDb == nullptr)
        return Fail(strWhy = "the library catalog is not open");
    if (!Covers(strPath))
        return 0;
    if (!CImageScan::ImageOf(strPath).empty())
        return RefreshImage(BankPath(CImageScan::ImageOf(strPath)), strWhy);
    const std::string strBank = BankPath(strPath);
    struct stat info = {};
    const bool bPresent = ::lstat(strBank.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    std::string strProblem;
    m_bIndexNames = Setting("names_stale") != "1";
    const int nDone = bPresent ? StoreBank(strBank, StateOf(info), strProblem) : DropBank(strBank);
    m_bIndexNames = true;
    if (!nDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = m_strError.empty() ? sqlite3_errmsg(m_pDb) : m_strError;
        Exec("ROLLBACK");
        return Fail(strWhy);
    }
    return 1;
}

int CCatalog::RefreshImage(const std::string& strImage, std::string& strWhy)
{
    std::vector<std::pair<std::string, FileState>> found;
    struct stat info = {};
    if (::lstat(strImage.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        found.emplace_back(strImage, StateOf(info));
    m_pImages = std::make_unique<CImageScan>();
    const CImageScan::Done imagesDone{m_pImages};
    std::vector<std::string> problems;
    m_pImages->Expand(m_pDb, true, found, problems);
    std::set<std::string> present;
    for (const auto& bank : found)
        present.insert(bank.first);
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    m_bIndexNames = Setting("names_stale") != "1";
    int nDone = 1;
    for (const auto& bank : CImageScan::Held(m_pDb, strImage))
        if (present.count(bank.first) == 0)
            nDone = nDone && DropBank(bank.first);
    for (const auto& [strBank, state] : found)
    {
        std::string strProblem;
        nDone = nDone && StoreBank(strBank, state, strProblem);
    }
    m_bIndexNames = true;
    if (!nDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = m_strError.empty() ? sqlite3_errmsg(m_pDb) : m_strError;
        Exec("ROLLBACK");
        return Fail(strWhy);
    }
    if (!problems.empty())
        return Fail(strWhy = problems.front());
    return 1;
}

int CCatalog::Search(const CatalogQuery& query, std::vector<CatalogArrangement>& rows)
{
    rows.clear();
    return Search(query, [&rows](const CatalogArrangement& row) {
        rows.push_back(row);
        return true;
    });
}

int CCatalog::Search(const CatalogQuery& query,
                     const std::function<bool(const CatalogArrangement&)>& onRow)
{
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    std::string strSql =
        "SELECT b.path, a.idx, a.layout, a.name, a.head_ref, a.head_name, a.tempo, a.drum_maps, "
        "a.kick, a.snare, a.tracks FROM arrangements a JOIN banks b ON b.id = a.bank WHERE 1";
    std::vector<std::string> texts;
    std::vector<long long> numbers;
    // Binds in order: texts first, then numbers, each by its own number.
    std::vector<std::pair<bool, std::size_t>> order;
    auto text = [&](const std::string& strValue) {
        texts.push_back(strValue);
        order.emplace_back(true, texts.size() - 1);
    };
    auto number = [&](long long nValue) {
        numbers.push_back(nValue);
        order.emplace_back(false, numbers.size() - 1);
    };
    if (!query.strText.empty())
    {
        // Three characters and more through the trigram index, shorter texts by a look at
        // every name.
        if (Characters(query.strText) >= 3 && Setting("names_stale") != "1")
        {
            std::string strPhrase = "\"";
            for (const char c : query.strText)
                strPhrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            strPhrase += '"';
            strSql += " AND a.id IN (SELECT rowid FROM names WHERE names MATCH ?)";
            text(strPhrase);
        }
        else
        {
            strSql += " AND holds(a.name, ?)";
            text(query.strText);
        }
    }
    if (!query.strSound.empty())
    {
        tavrel::words::SoundRefValue ref;
        if (!tavrel::words::ParseSoundRefText(query.strSound, ref))
            return Fail("not a sound reference: " + query.strSound);
        if (query.bHeadOnly)
        {
            strSql += " AND a.head_ref = ?";
            text(ref.Text());
        }
        else
        {
            strSql += " AND instr(a.sounds, ?) > 0";
            text(" " + ref.Text() + " ");
        }
    }
    if (!query.strSoundName.empty())
    {
        if (query.bHeadOnly)
        {
            strSql += " AND a.head_ref != '' AND holds(a.head_name, ?)";
            text(query.strSoundName);
        }
        else
        {
            strSql += " AND ((a.head_ref != '' AND holds(a.head_name, ?)) OR "
                      "track_name_holds(a.tracks, ?))";
            text(query.strSoundName);
            text(query.strSoundName);
        }
    }
    if (query.nTempoMin >= 0)
    {
        strSql += " AND a.tempo >= ?";
        number(query.nTempoMin);
    }
    if (query.nTempoMax >= 0)
    {
        strSql += " AND a.tempo <= ?";
        number(query.nTempoMax);
    }
    if (query.nLayout != 0)
    {
        strSql += " AND a.layout = ?";
        number(query.nLayout);
    }
    strSql += " ORDER BY b.path, a.idx";
    if (query.nLimit >= 0)
    {
        strSql += " LIMIT ?";
        number(query.nLimit);
    }
    CStatement select(m_pDb, strSql.c_str());
    if (!select)
        return Fail({});
    for (std::size_t n = 0; n < order.size(); ++n)
    {
        const int nAt = static_cast<int>(n + 1);
        if (order[n].first)
            select.Bind(nAt, texts[order[n].second]);
        else
            select.Bind(nAt, numbers[order[n].second]);
    }
    int nStep = 0;
    CatalogArrangement row;
    row.tracks.reserve(9); // the most tracks a layout has
    while ((nStep = select.Step()) == SQLITE_ROW)
    {
        row.drumMaps.clear();
        row.tracks.clear();
        row.strBank = select.Text(0);
        row.nIndex = static_cast<int>(select.Int(1));
        row.nLayout = static_cast<int>(select.Int(2));
        row.strName = select.Text(3);
        row.strHeadRef = select.Text(4);
        row.strHeadName = select.Text(5);
        row.nTempo = static_cast<int>(select.Int(6));
        const std::string strMaps = select.Text(7);
        const char* pszAt = strMaps.c_str();
        char* pszEnd = nullptr;
        for (long nMap = std::strtol(pszAt, &pszEnd, 10); pszEnd != pszAt;
             nMap = std::strtol(pszAt, &pszEnd, 10))
        {
            row.drumMaps.push_back(static_cast<int>(nMap));
            pszAt = pszEnd;
        }
        row.nKick = static_cast<int>(select.Int(8));
        row.nSnare = static_cast<int>(select.Int(9));
        row.designations = {
            tavrel::words::DesignationWords(row.nKick, tavrel::words::WordForm::kLong),
            tavrel::words::DesignationWords(row.nSnare, tavrel::words::WordForm::kLong)};
        const std::string strTracks = select.Text(10);
        std::size_t nAt = 0;
        std::string strSlot;
        CatalogTrack track;
        while (Unpack(strTracks, nAt, strSlot) && Unpack(strTracks, nAt, track.strRef) &&
               Unpack(strTracks, nAt, track.strName) && Unpack(strTracks, nAt, track.strTrackName))
        {
            track.nTrack = std::atoi(strSlot.c_str());
            row.tracks.push_back(track);
        }
        if (!onRow(row))
            return 1;
    }
    return nStep == SQLITE_DONE ? 1 : Fail({});
}

int CCatalog::Stats(CatalogStats& stats)
{
    stats = CatalogStats{};
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    CStatement count(m_pDb, "SELECT (SELECT count(*) FROM folders), (SELECT count(*) FROM banks), "
                            "(SELECT count(*) FROM arrangements), "
                            "(SELECT count(*) FROM banks WHERE layout = 164 AND problem IS NULL), "
                            "(SELECT count(*) FROM banks WHERE layout = 131 AND problem IS NULL), "
                            "(SELECT count(DISTINCT name) FROM arrangements), "
                            "(SELECT count(*) FROM banks WHERE problem IS NOT NULL)");
    if (!count || count.Step() != SQLITE_ROW)
        return Fail({});
    stats.nFolders = count.Int(0);
    stats.nBanks = count.Int(1);
    stats.nArrangements = count.Int(2);
    stats.nBanks164 = count.Int(3);
    stats.nBanks131 = count.Int(4);
    stats.nDistinctNames = count.Int(5);
    stats.nFailedBanks = count.Int(6);
    stats.nLastScanMs = std::atoll(Setting("last_scan_ms").c_str());
    return 1;
}

int CCatalog::Dupes(std::vector<DupeGroup>& groups)
{
    groups.clear();
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    CStatement select(m_pDb,
                      "SELECT a.hash, a.layout, a.name, b.path, a.idx FROM arrangements a "
                      "JOIN banks b ON b.id = a.bank JOIN (SELECT hash AS h, layout AS l FROM "
                      "arrangements GROUP BY hash, layout HAVING count(*) > 1) d ON d.h = a.hash "
                      "AND d.l = a.layout ORDER BY a.hash, a.layout, b.path, a.idx");
    if (!select)
        return Fail({});
    long long nLastHash = 0;
    int nLastLayout = 0;
    int nStep = 0;
    while ((nStep = select.Step()) == SQLITE_ROW)
    {
        const long long nHash = select.Int(0);
        const int nLayout = static_cast<int>(select.Int(1));
        if (groups.empty() || nHash != nLastHash || nLayout != nLastLayout)
        {
            groups.push_back(DupeGroup{nLayout, select.Text(2), {}});
            nLastHash = nHash;
            nLastLayout = nLayout;
        }
        groups.back().places.push_back({select.Text(3), static_cast<int>(select.Int(4))});
    }
    if (nStep != SQLITE_DONE)
        return Fail({});
    std::erase_if(groups, [](const DupeGroup& group) { return group.places.size() < 2; });
    std::stable_sort(groups.begin(), groups.end(), [](const DupeGroup& a, const DupeGroup& b) {
        if (a.places.size() != b.places.size())
            return a.places.size() > b.places.size();
        return a.places.front().strBank < b.places.front().strBank ||
               (a.places.front().strBank == b.places.front().strBank &&
                a.places.front().nIndex < b.places.front().nIndex);
    });
    return 1;
}

} // namespace tavrel::library
