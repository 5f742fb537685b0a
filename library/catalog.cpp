// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/catalog.h"

#include "library/catalog_images.h"
#include "model/posix_io.h"
#include "sqlite/statement.h"

#include "words/latin1.h"
#include "words/record_values.h"
#include "words/record_words.h"

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/bank_format.h"
#include "model/korg_file_set.h"
#include "model/sound_ref.h"

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tavrel::library
{

using tavrel::sqlite::CStatement;

struct CCatalog::FileState
{
    long long nDevice = 0;
    long long nInode = 0;
    long long nSize = -1;
    long long nTimeNs = 0;

    bool operator==(const FileState&) const = default;
};

// The ids of the names, head sounds and track sets this connection has read or written, so that
// a row of the same one again costs a look-up in memory. They hold as long as no other
// connection writes (names, sounds and track sets are dropped only by a full scan): a write
// transaction forgets them when PRAGMA data_version says another one did, and this
// connection's own drops and a change of the definition file forget them too.
struct CCatalog::Interned
{
    // Ids by a key of bytes: one array probed in turn from the key's hash (a look-up costs a
    // hash of a few bytes and, mostly, one comparison), the keys one after another in one text.
    class CIdTable
    {
    public:
        struct Entry
        {
            unsigned long long nHash = 0;
            std::uint32_t nAt = 0, nLength = 0; // the key, in m_strKeys
            long long nId = 0;                  // 0: an empty entry (rows' ids start at 1)
            bool bUsed = true;                  // looked up since the last ForgetUse
        };
        // The entry of key, or null.
        Entry* Find(std::string_view key)
        {
            if (m_entries.empty())
                return nullptr;
            const unsigned long long nHash = HashKey(key);
            for (std::size_t n = nHash & m_nMask;; n = (n + 1) & m_nMask)
            {
                Entry& entry = m_entries[n];
                if (entry.nId == 0)
                    return nullptr;
                if (entry.nHash == nHash && entry.nLength == key.size() &&
                    (key.empty() ||
                     std::memcmp(m_strKeys.data() + entry.nAt, key.data(), key.size()) == 0))
                    return &entry;
            }
        }
        void Add(std::string_view key, long long nId)
        {
            if ((m_nCount + 1) * 2 > m_entries.size())
                Grow();
            Entry entry{HashKey(key), static_cast<std::uint32_t>(m_strKeys.size()),
                        static_cast<std::uint32_t>(key.size()), nId, true};
            m_strKeys += key;
            Place(entry);
            ++m_nCount;
        }
        void Clear()
        {
            m_entries.clear();
            m_strKeys.clear();
            m_nCount = 0;
            m_nMask = 0;
        }
        void ForgetUse()
        {
            for (Entry& entry : m_entries)
                entry.bUsed = false;
        }
        std::set<long long> Used() const
        {
            std::set<long long> used;
            for (const Entry& entry : m_entries)
                if (entry.nId != 0 && entry.bUsed)
                    used.insert(entry.nId);
            return used;
        }

    private:
        static unsigned long long HashKey(std::string_view key)
        {
            constexpr unsigned long long kMultiplier = 0x9E3779B97F4A7C15ULL;
            unsigned long long nHash = key.size();
            std::size_t n = 0;
            for (; n + 8 <= key.size(); n += 8)
            {
                unsigned long long nWord = 0;
                std::memcpy(&nWord, key.data() + n, 8);
                nHash = (nHash ^ nWord) * kMultiplier;
                nHash ^= nHash >> 29;
            }
            unsigned long long nTail = 0;
            if (n < key.size())
                std::memcpy(&nTail, key.data() + n, key.size() - n);
            nHash = (nHash ^ nTail) * kMultiplier;
            return nHash ^ (nHash >> 32);
        }
        void Place(const Entry& entry)
        {
            std::size_t n = entry.nHash & m_nMask;
            while (m_entries[n].nId != 0)
                n = (n + 1) & m_nMask;
            m_entries[n] = entry;
        }
        void Grow()
        {
            std::vector<Entry> old = std::move(m_entries);
            m_entries.assign(old.empty() ? 256 : old.size() * 2, Entry{});
            m_nMask = m_entries.size() - 1;
            for (const Entry& entry : old)
                if (entry.nId != 0)
                    Place(entry);
        }

        std::vector<Entry> m_entries; // a power of two of them, at most half full
        std::size_t m_nMask = 0;
        std::size_t m_nCount = 0;
        std::string m_strKeys;
    };
    CIdTable names;     // by the Latin-1 name
    CIdTable heads;     // by bank and number, 4 bytes each
    CIdTable trackSets; // by layout and tracks (AppendTracksKey)
    long long nDataVersion = -1;
    std::string strDefinitions; // the definition file's setting, read at each write transaction

    void Forget()
    {
        names.Clear();
        heads.Clear();
        trackSets.Clear();
    }
    void ForgetUse()
    {
        names.ForgetUse();
        heads.ForgetUse();
        trackSets.ForgetUse();
    }
};

namespace
{

// Raised with every change of the tables or of what a row holds: an older catalog is rebuilt.
constexpr int kSchemaVersion = 4;
constexpr int kBusyTimeoutMs = 10000;
// The time a scan that is not full writes between two commits: other writers (an edit's refresh
// of its bank) wait at most about this long, well within kBusyTimeoutMs, and each commit may
// copy the log into the catalog.
constexpr long long kMsPerCommit = 1000;
// An arrangement's row id: its bank's id above these bits, its index below.
constexpr int kIndexBits = 32;
// The values of an arrangement's row, and how many rows one statement writes.
constexpr int kRowValues = 9;
constexpr int kRowsPerInsert = 64;
constexpr const char* kAddRow = "INSERT OR REPLACE INTO arrangements(id, name, head, tempo, "
                                "drum_maps, kick, snare, tracks, hash) VALUES "
                                "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Nothing this large is a bank (layout 164 holds at most 255 records of 164 bytes).
constexpr long long kLargestBank = 64LL * 1024 * 1024;

// The disk images that held no bank when they were last listed (schema 4; made with the rest of
// the schema, or added to a catalog of schema 3).
constexpr const char* kEmptyImagesTable =
    "CREATE TABLE IF NOT EXISTS empty_images(path TEXT PRIMARY KEY, device INTEGER, "
    "inode INTEGER, size INTEGER, time_ns INTEGER) WITHOUT ROWID;";

// With kEmptyImagesTable, the tables a new catalog is made of.
constexpr const char* kSchema = R"(
CREATE TABLE folders(path TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE banks(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, device INTEGER, inode INTEGER,
  size INTEGER, time_ns INTEGER, layout INTEGER, model INTEGER, count INTEGER, problem TEXT);
CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, folded TEXT NOT NULL);
CREATE VIRTUAL TABLE names_text USING fts5(folded, content='names', content_rowid='id',
  tokenize='trigram case_sensitive 1');
CREATE TRIGGER names_added AFTER INSERT ON names BEGIN
  INSERT INTO names_text(rowid, folded) VALUES (new.id, new.folded); END;
CREATE TRIGGER names_dropped AFTER DELETE ON names BEGIN
  INSERT INTO names_text(names_text, rowid, folded) VALUES ('delete', old.id, old.folded); END;
CREATE TABLE sounds(id INTEGER PRIMARY KEY, ref TEXT NOT NULL, name TEXT NOT NULL,
  UNIQUE(ref, name));
CREATE TABLE track_sets(id INTEGER PRIMARY KEY, tracks TEXT NOT NULL UNIQUE, refs TEXT NOT NULL);
CREATE TABLE arrangements(
  id INTEGER PRIMARY KEY, name INTEGER NOT NULL, head INTEGER NOT NULL, tempo INTEGER NOT NULL,
  drum_maps INTEGER NOT NULL, kick INTEGER NOT NULL, snare INTEGER NOT NULL,
  tracks INTEGER NOT NULL, hash INTEGER NOT NULL);
)";
// An arrangement's row is a handful of numbers: its id is (bank id << kIndexBits) + index, so
// that a bank's rows lie together without an index of their own, and its name, head sound and
// tracks are rows of tables that hold each distinct one once (a collection repeats them: the
// same style names, the same sound of each track). A name is held with its folded form
// (Folded), so that a search for text looks at each distinct name once: through names_text,
// the full-text index of the folded names' trigrams, or with instr for a text shorter than a
// trigram. A track
// set holds the tracks packed (Pack: slot, reference, sound name, track name, each track in
// turn) and the references among them (" A11 B22 "). The head's sound row has ref and name
// empty when it is unset. drum_maps packs the four maps (1 to 256) in 9 bits each, the first
// lowest. Names, sounds and track sets that no arrangement holds any more are dropped at the
// end of a full scan. empty_images holds the disk images that held no bank when they were last
// listed, as banks holds a bank's identity (see catalog_images.h).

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

// Strings packed into one column: each as its length, a colon and its bytes.
void Pack(std::string& strOut, std::string_view part)
{
    strOut += std::to_string(part.size());
    strOut += ':';
    strOut += part;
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

// The part of a WHERE that keeps the arrangements a whose name holds strText in any case (as
// `find -i --contains` does), and the text to bind to its one parameter: the full-text index
// finds a text of three characters or more, a shorter one is looked for in each distinct name.
std::string NameHolds(const std::string& strText, std::string& strBind)
{
    const std::string strFolded = Folded(strText);
    const auto nCharacters = std::count_if(strFolded.begin(), strFolded.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (nCharacters < 3)
    {
        strBind = strFolded;
        return "a.name IN (SELECT id FROM names WHERE instr(folded, ?) > 0)";
    }
    // One phrase, its quotes doubled: the trigrams of the text in a row.
    strBind = "\"";
    for (const char c : strFolded)
        strBind += c == '"' ? std::string("\"\"") : std::string(1, c);
    strBind += '"';
    return "a.name IN (SELECT rowid FROM names_text WHERE names_text MATCH ?)";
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

// 64 bits of a record's bytes, eight at a time: each word mixed in by a multiply and a shift,
// the rest byte by byte, the length last.
unsigned long long HashOf(const unsigned char* pBytes, int nSize)
{
    constexpr unsigned long long kMultiplier = 0x9E3779B97F4A7C15ULL;
    unsigned long long nHash = 0x243F6A8885A308D3ULL;
    int n = 0;
    for (; n + 8 <= nSize; n += 8)
    {
        unsigned long long nWord = 0;
        std::memcpy(&nWord, pBytes + n, 8);
        nHash = (nHash ^ nWord) * kMultiplier;
        nHash ^= nHash >> 29;
    }
    for (; n < nSize; ++n)
        nHash = (nHash ^ pBytes[n]) * 0x100000001B3ULL;
    nHash = (nHash ^ static_cast<unsigned long long>(nSize)) * kMultiplier;
    return nHash ^ (nHash >> 32);
}

// The records of one bank, through the model's scan, block by block into one buffer.
class CCollect : public CRecordScan
{
public:
    explicit CCollect(std::vector<unsigned char>& bytes) : m_bytes(bytes) {}
    int OnRecord(int, const unsigned char* pBytes, int nSize) override
    {
        m_bytes.insert(m_bytes.end(), pBytes, pBytes + nSize);
        return 1;
    }
    int OnRecords(int, const unsigned char* pBytes, int nRecords, int nSize, int& nTaken) override
    {
        m_bytes.insert(m_bytes.end(), pBytes,
                       pBytes +
                           static_cast<std::size_t>(nRecords) * static_cast<std::size_t>(nSize));
        nTaken = nRecords;
        return 1;
    }

private:
    std::vector<unsigned char>& m_bytes;
};

struct BankContents
{
    int nLayout = 0;
    int nModel = 0;
    int nCount = 0;
    std::vector<unsigned char> bytes; // the records read, nLayout bytes each
    long long Records() const
    {
        return nLayout > 0 ? static_cast<long long>(bytes.size()) / nLayout : 0;
    }
};

// Reads the bank at strPath the model's way (the registry, the bank file of its layout, its
// scan). A bank this user may not open for writing is read through a copy in memory.
int ReadBankFile(const std::string& strPath, BankContents& contents, std::string& strWhy)
{
    contents.bytes.clear();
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
        contents.bytes.clear();
        CCollect collect(contents.bytes);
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

} // namespace

// A bank read, with the values of its records that need no look-up of a name: what a scan's
// readers hand to the thread that writes the catalog.
struct CCatalog::ReadBank
{
    struct Values
    {
        std::uint32_t nNameAt = 0, nNameLength = 0; // the Latin-1 name, in strTexts
        std::uint32_t nKeyAt = 0, nKeyLength = 0;   // the track set's key (TracksKey), in strTexts
        int nHeadBank = -1, nHeadNumber = -1;
        int nTempo = 0, nKick = 0, nSnare = 0;
        long long nMaps = 0; // as the column drum_maps
        unsigned long long nHash = 0;
    };
    BankContents contents;
    int nRead = 0;
    std::string strWhy;
    std::vector<Values> values;
    std::string strTexts;
};

namespace
{

// The key of a record's track set: its layout, then each track that exists as its slot, bank
// and number: three bytes (slot, bank + 1, number + 1) when bank and number lie in -1 to 254,
// else the slot + 0x80 and both numbers whole.
void AppendTracksKey(std::string& strKey, int nLayout, CArrangementRecord& record, CSoundRef& ref)
{
    strKey += static_cast<char>(nLayout);
    for (int t = 0; t < tavrel::format::kTrackCount; ++t)
    {
        if (record.GetTrackName(t) == nullptr)
            continue;
        record.GetTrackProgram(t, ref);
        if (ref.m_nBank >= -1 && ref.m_nBank <= 254 && ref.m_nNumber >= -1 && ref.m_nNumber <= 254)
        {
            const char acKey[3] = {static_cast<char>(t), static_cast<char>(ref.m_nBank + 1),
                                   static_cast<char>(ref.m_nNumber + 1)};
            strKey.append(acKey, sizeof acKey);
            continue;
        }
        strKey += static_cast<char>(t + 0x80);
        const int anKey[2] = {ref.m_nBank, ref.m_nNumber};
        strKey.append(reinterpret_cast<const char*>(anKey), sizeof anKey);
    }
}

// Reads the bank at strPath into bank. Safe on any thread: it looks up no sound name.
void PrepareBank(const std::string& strPath, CCatalog::ReadBank& bank)
{
    bank.strWhy.clear();
    bank.values.clear();
    bank.strTexts.clear();
    bank.nRead = ReadBankFile(strPath, bank.contents, bank.strWhy);
    if (!bank.nRead)
        return;
    std::unique_ptr<CArrangementRecord> pRecord = tavrel::words::NewRecord(bank.contents.nLayout);
    if (!pRecord)
    {
        bank.nRead = 0;
        bank.strWhy = "a bank of layout " + std::to_string(bank.contents.nLayout);
        return;
    }
    CArrangementRecord& record = *pRecord;
    const std::span<unsigned char> abRecord = RecordBytes(record);
    const std::size_t nSize = abRecord.size();
    const long long nRecords = bank.contents.Records();
    bank.values.resize(static_cast<std::size_t>(nRecords));
    tavrel::words::NameBuffer nameBuffer;
    CSoundRef ref;
    for (long long n = 0; n < nRecords; ++n)
    {
        const unsigned char* pBytes =
            bank.contents.bytes.data() + static_cast<std::size_t>(n) * nSize;
        std::memcpy(abRecord.data(), pBytes, nSize);
        CCatalog::ReadBank::Values& values = bank.values[static_cast<std::size_t>(n)];
        const std::string_view name = tavrel::words::ReadRecordName(record, nameBuffer);
        values.nNameAt = static_cast<std::uint32_t>(bank.strTexts.size());
        values.nNameLength = static_cast<std::uint32_t>(name.size());
        bank.strTexts += name;
        values.nKeyAt = static_cast<std::uint32_t>(bank.strTexts.size());
        AppendTracksKey(bank.strTexts, bank.contents.nLayout, record, ref);
        values.nKeyLength = static_cast<std::uint32_t>(bank.strTexts.size() - values.nKeyAt);
        record.GetHeadReference(ref);
        values.nHeadBank = ref.m_nBank;
        values.nHeadNumber = ref.m_nNumber;
        record.GetTempo(values.nTempo);
        record.GetKickDesignation(values.nKick);
        record.GetSnareDesignation(values.nSnare);
        for (int v = tavrel::format::kVariationCount; v >= 1; --v)
        {
            int nMap = 0;
            record.GetDrumMap(v, nMap);
            values.nMaps = values.nMaps << 9 | (nMap & 0x1FF);
        }
        values.nHash = HashOf(pBytes, static_cast<int>(nSize));
    }
}

// Reads banks ahead of the thread that writes them, on threads of its own, in the order of
// paths; a single processor reads each when it is asked for. Stops its threads when it goes.
class CReadAhead
{
public:
    // As many banks as this many readers keep ready before the writer takes them.
    static constexpr std::size_t kAhead = 64;

    explicit CReadAhead(std::vector<const std::string*> paths) : m_paths(std::move(paths))
    {
        m_banks.resize(m_paths.size());
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int nCpus = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        // The writer keeps one processor; three readers keep it busy.
        const int nReaders = m_paths.size() < 2 ? 0 : std::min(nCpus - 1, 3);
        try
        {
            for (int n = 0; n < nReaders; ++n)
                m_readers.emplace_back([this] { Read(); });
        }
        catch (const std::system_error&)
        {
            // No more threads now: those started read all the banks, or none reads ahead.
        }
    }
    ~CReadAhead()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_changed.notify_all();
        for (std::thread& reader : m_readers)
            reader.join();
    }
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // Bank n (taken in turn from 0); valid until the next call.
    const CCatalog::ReadBank& Take(std::size_t n)
    {
        if (m_readers.empty())
        {
            m_taken = std::make_unique<CCatalog::ReadBank>();
            PrepareBank(*m_paths[n], *m_taken);
            return *m_taken;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_banks[n] != nullptr; });
        m_taken = std::move(m_banks[n]);
        m_nTaken = n + 1;
        lock.unlock();
        m_changed.notify_all();
        return *m_taken;
    }

private:
    void Read()
    {
        for (;;)
        {
            std::size_t n = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_bStop || m_nNext < m_nTaken + kAhead; });
                if (m_bStop || m_nNext >= m_paths.size())
                    return;
                n = m_nNext++;
            }
            auto pBank = std::make_unique<CCatalog::ReadBank>();
            PrepareBank(*m_paths[n], *pBank);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_banks[n] = std::move(pBank);
            }
            m_changed.notify_all();
        }
    }

    std::vector<const std::string*> m_paths;
    std::vector<std::unique_ptr<CCatalog::ReadBank>> m_banks;
    std::unique_ptr<CCatalog::ReadBank> m_taken;
    std::vector<std::thread> m_readers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nNext = 0, m_nTaken = 0;
    bool m_bStop = false;
};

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

CCatalog::CCatalog(std::string strPath)
    : m_strPath(std::move(strPath)), m_pInterned(std::make_unique<Interned>())
{
}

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
    m_pInterned->Forget();
    m_pInterned->nDataVersion = -1;
}

void CCatalog::Rollback()
{
    Exec("ROLLBACK");
    // Ids it made may be gone with it.
    m_pInterned->Forget();
}

int CCatalog::BeginWrite()
{
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    Interned& interned = *m_pInterned;
    CStatement version(Cached("PRAGMA data_version"), true);
    const long long nVersion = version && version.Step() == SQLITE_ROW ? version.Int(0) : -2;
    if (nVersion != interned.nDataVersion || nVersion == -2)
        interned.Forget();
    interned.nDataVersion = nVersion;
    interned.strDefinitions = Setting("definitions");
    return 1;
}

long long CCatalog::FindOrAdd(const char* pszFind, std::initializer_list<std::string_view> find,
                              const char* pszAdd, std::initializer_list<std::string_view> add)
{
    CStatement select(Cached(pszFind), true);
    int n = 0;
    for (const std::string_view value : find)
        select.Bind(++n, value);
    if (select.Step() == SQLITE_ROW)
        return select.Int(0);
    CStatement insert(Cached(pszAdd), true);
    n = 0;
    for (const std::string_view value : add)
        insert.Bind(++n, value);
    if (insert.Step() != SQLITE_DONE)
        return Fail({});
    return sqlite3_last_insert_rowid(m_pDb);
}

long long CCatalog::NameId(std::string_view latin1)
{
    Interned& interned = *m_pInterned;
    if (Interned::CIdTable::Entry* pEntry = interned.names.Find(latin1))
    {
        pEntry->bUsed = true;
        return pEntry->nId;
    }
    const std::string strName = tavrel::words::Latin1ToUtf8(latin1);
    const long long nId =
        FindOrAdd("SELECT id FROM names WHERE name = ?", {strName},
                  "INSERT INTO names(name, folded) VALUES (?, ?)", {strName, Folded(strName)});
    if (nId == 0)
        return 0;
    interned.names.Add(latin1, nId);
    return nId;
}

long long CCatalog::HeadSoundId(int nBank, int nNumber)
{
    Interned& interned = *m_pInterned;
    const int anKey[2] = {nBank, nNumber};
    const std::string_view key(reinterpret_cast<const char*>(anKey), sizeof anKey);
    if (Interned::CIdTable::Entry* pEntry = interned.heads.Find(key))
    {
        pEntry->bUsed = true;
        return pEntry->nId;
    }
    const tavrel::words::SoundRefValue ref{nBank, nNumber, {}};
    const std::string strRef = ref.Text();
    // The head's name depends neither on the layout nor on the definition file.
    const std::string strName =
        ref.IsSet() ? tavrel::words::Latin1ToUtf8(tavrel::words::LookUpSoundName(
                          tavrel::format::kRecordSize164, tavrel::words::SoundField::kHead, nBank,
                          nNumber, nullptr))
                    : std::string();
    const long long nId =
        FindOrAdd("SELECT id FROM sounds WHERE ref = ? AND name = ?", {strRef, strName},
                  "INSERT INTO sounds(ref, name) VALUES (?, ?)", {strRef, strName});
    if (nId == 0)
        return 0;
    interned.heads.Add(key, nId);
    return nId;
}

long long CCatalog::TrackSetId(int nLayout, std::string_view key, const unsigned char* pRecord)
{
    Interned& interned = *m_pInterned;
    if (Interned::CIdTable::Entry* pEntry = interned.trackSets.Find(key))
    {
        pEntry->bUsed = true;
        return pEntry->nId;
    }
    const std::string strKey(key);
    std::unique_ptr<CArrangementRecord> pObject = tavrel::words::NewRecord(nLayout);
    if (!pObject)
        return Fail("a bank of layout " + std::to_string(nLayout));
    CArrangementRecord& record = *pObject;
    const std::span<unsigned char> abRecord = RecordBytes(record);
    std::memcpy(abRecord.data(), pRecord, abRecord.size());
    std::string strTracks, strRefs = " ";
    const char* pszDefinitions =
        interned.strDefinitions.empty() ? nullptr : interned.strDefinitions.c_str();
    for (int t = 0; t < tavrel::format::kTrackCount; ++t)
    {
        const char* pszTrackName = record.GetTrackName(t);
        if (pszTrackName == nullptr)
            continue;
        CSoundRef program;
        record.GetTrackProgram(t, program);
        const tavrel::words::SoundRefValue ref{program.m_nBank, program.m_nNumber, {}};
        const std::string strRef = ref.Text();
        Pack(strTracks, std::to_string(t));
        Pack(strTracks, strRef);
        Pack(strTracks, ref.IsSet() ? tavrel::words::Latin1ToUtf8(tavrel::words::LookUpSoundName(
                                          nLayout, tavrel::words::SoundField::kProgram, ref.nBank,
                                          ref.nNumber, pszDefinitions))
                                    : std::string());
        Pack(strTracks, tavrel::words::Latin1ToUtf8(pszTrackName));
        if (!strRef.empty())
            strRefs += strRef + " ";
    }
    const long long nId =
        FindOrAdd("SELECT id FROM track_sets WHERE tracks = ?", {strTracks},
                  "INSERT INTO track_sets(tracks, refs) VALUES (?, ?)", {strTracks, strRefs});
    if (nId == 0)
        return 0;
    interned.trackSets.Add(strKey, nId);
    return nId;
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
    // Schema 3 lacks only the record of empty images: it is added in place rather than the
    // catalog rebuilt from the banks.
    if (nVersion == 3)
    {
        const std::string strStep = std::string("BEGIN IMMEDIATE;") + kEmptyImagesTable +
                                    "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                    ";COMMIT;";
        if (Exec(strStep.c_str()) == SQLITE_OK)
            return 1;
        Rollback();
    }
    if (nVersion == 0)
    {
        // New (or empty): made here.
        CStatement tables(m_pDb, "SELECT count(*) FROM sqlite_schema");
        if (tables && tables.Step() == SQLITE_ROW && tables.Int(0) == 0)
        {
            const std::string strSchema =
                std::string("BEGIN IMMEDIATE;") + kSchema + kEmptyImagesTable +
                "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
            if (Exec(strSchema.c_str()) == SQLITE_OK)
                return 1;
            Rollback();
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
        // names_stale: a flag of the first schema, which kept an index of names.
        while (readSettings && readSettings.Step() == SQLITE_ROW)
            if (readSettings.Text(0) != "names_stale")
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
    CStatement get(Cached("SELECT value FROM settings WHERE key = ?"), true);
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
        Rollback();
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
        CStatement banks(m_pDb, "SELECT id FROM banks WHERE path >= ? AND path < ?");
        banks.Bind(1, strFrom);
        banks.Bind(2, strTo);
        std::vector<long long> ids;
        while (banks.Step() == SQLITE_ROW)
            ids.push_back(banks.Int(0));
        CStatement dropRows(m_pDb, "DELETE FROM arrangements WHERE id >= ? AND id < ?");
        for (const long long nBank : ids)
        {
            dropRows.Bind(1, nBank << kIndexBits);
            dropRows.Bind(2, (nBank + 1) << kIndexBits);
            bDone = bDone && dropRows.Step() == SQLITE_DONE;
            dropRows.Reset();
        }
        CStatement dropBanks(m_pDb, "DELETE FROM banks WHERE path >= ? AND path < ?");
        dropBanks.Bind(1, strFrom);
        dropBanks.Bind(2, strTo);
        bDone = bDone && dropBanks.Step() == SQLITE_DONE;
        CStatement dropImages(m_pDb, "DELETE FROM empty_images WHERE path >= ? AND path < ?");
        dropImages.Bind(1, strFrom);
        dropImages.Bind(2, strTo);
        bDone = bDone && dropImages.Step() == SQLITE_DONE;
    }
    if (!bDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = sqlite3_errmsg(m_pDb);
        Rollback();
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
    m_pInterned->Forget();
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
    CStatement find(Cached("SELECT id FROM banks WHERE path = ?"), true);
    find.Bind(1, strPath);
    const int nFound = find.Step();
    if (nFound == SQLITE_DONE)
        return 1;
    if (nFound != SQLITE_ROW)
        return Fail({});
    const long long nBank = find.Int(0);
    CStatement dropRows(Cached("DELETE FROM arrangements WHERE id >= ? AND id < ?"), true);
    dropRows.Bind(1, nBank << kIndexBits);
    dropRows.Bind(2, (nBank + 1) << kIndexBits);
    CStatement dropBank(Cached("DELETE FROM banks WHERE id = ?"), true);
    dropBank.Bind(1, nBank);
    return dropRows.Step() == SQLITE_DONE && dropBank.Step() == SQLITE_DONE ? 1 : Fail({});
}

int CCatalog::StoreBank(const std::string& strPath, const FileState& state, std::string& strWhy)
{
    strWhy.clear();
    if (m_pImages && m_pImages->Keeps(strPath))
        return 1;
    ReadBank bank;
    PrepareBank(m_pImages ? m_pImages->LocalFile(strPath) : strPath, bank);
    strWhy = bank.strWhy;
    return StoreBank(strPath, state, bank);
}

int CCatalog::StoreBank(const std::string& strPath, const FileState& state, const ReadBank& bank)
{
    const BankContents& contents = bank.contents;
    const int nRead = bank.nRead;
    const std::string& strWhy = bank.strWhy;
    const long long nRecords = nRead ? static_cast<long long>(bank.values.size()) : 0;
    // A bank catalogued before keeps its id, and only what differs from its rows is written:
    // a full scan of banks that did not change writes nothing.
    long long nBank = 0;
    bool bSame = false;
    {
        CStatement find(Cached("SELECT id, device, inode, size, time_ns, layout, model, count, "
                               "problem IS NULL, coalesce(problem, '') FROM banks WHERE path = ?"),
                        true);
        find.Bind(1, strPath);
        const int nFound = find.Step();
        if (nFound != SQLITE_ROW && nFound != SQLITE_DONE)
            return Fail({});
        if (nFound == SQLITE_ROW)
        {
            nBank = find.Int(0);
            bSame = find.Int(1) == state.nDevice && find.Int(2) == state.nInode &&
                    find.Int(3) == state.nSize && find.Int(4) == state.nTimeNs &&
                    find.Int(5) == contents.nLayout && find.Int(6) == contents.nModel &&
                    find.Int(7) == nRecords && find.Int(8) == (nRead ? 1 : 0) &&
                    (nRead || find.Text(9) == strWhy);
        }
    }
    std::vector<std::array<long long, kRowValues>> held;
    std::vector<char> bHeld;
    bool bPast = false; // rows held past the bank's records
    if (nBank != 0)
    {
        CStatement read(Cached("SELECT id, name, head, tempo, drum_maps, kick, snare, tracks, "
                               "hash FROM arrangements WHERE id >= ? AND id < ?"),
                        true);
        read.Bind(1, nBank << kIndexBits);
        read.Bind(2, (nBank + 1) << kIndexBits);
        held.resize(static_cast<std::size_t>(nRecords));
        bHeld.resize(static_cast<std::size_t>(nRecords), 0);
        int nStep = 0;
        while ((nStep = read.Step()) == SQLITE_ROW)
        {
            const long long n = read.Int(0) - (nBank << kIndexBits);
            if (n >= nRecords)
            {
                bPast = true;
                continue;
            }
            for (int v = 0; v < kRowValues; ++v)
                held[static_cast<std::size_t>(n)][static_cast<std::size_t>(v)] = read.Int(v);
            bHeld[static_cast<std::size_t>(n)] = 1;
        }
        if (nStep != SQLITE_DONE)
            return Fail({});
    }
    if (!bSame)
    {
        CStatement addBank(
            Cached("INSERT INTO banks(path, device, inode, size, time_ns, layout, model, count, "
                   "problem) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET "
                   "device = excluded.device, inode = excluded.inode, size = excluded.size, "
                   "time_ns = excluded.time_ns, layout = excluded.layout, model = excluded.model, "
                   "count = excluded.count, problem = excluded.problem RETURNING id"),
            true);
        addBank.Bind(1, strPath);
        addBank.Bind(2, state.nDevice);
        addBank.Bind(3, state.nInode);
        addBank.Bind(4, state.nSize);
        addBank.Bind(5, state.nTimeNs);
        addBank.Bind(6, contents.nLayout);
        addBank.Bind(7, contents.nModel);
        addBank.Bind(8, nRecords);
        if (!nRead)
            addBank.Bind(9, strWhy);
        if (addBank.Step() != SQLITE_ROW)
            return Fail({});
        nBank = addBank.Int(0);
        addBank.Reset();
    }
    // The rows past the bank's records go (all of them for a bank that cannot be read).
    if (bPast)
    {
        CStatement dropRows(Cached("DELETE FROM arrangements WHERE id >= ? AND id < ?"), true);
        dropRows.Bind(1, (nBank << kIndexBits) + nRecords);
        dropRows.Bind(2, (nBank + 1) << kIndexBits);
        if (dropRows.Step() != SQLITE_DONE)
            return Fail({});
    }
    if (!nRead)
        return 1;

    // Rows go kRowsPerInsert to a statement, the rest one by one.
    static const std::string strAddMany = [] {
        std::string strSql = kAddRow;
        for (int n = 1; n < kRowsPerInsert; ++n)
            strSql += ", (?, ?, ?, ?, ?, ?, ?, ?, ?)";
        return strSql;
    }();
    CStatement addMany(Cached(strAddMany.c_str()), true);
    CStatement add(Cached(kAddRow), true);
    if (!add || !addMany)
        return Fail({});
    long long anRows[kRowsPerInsert][kRowValues];
    int nPending = 0;
    const std::size_t nSize = static_cast<std::size_t>(contents.nLayout);
    for (long long n = 0; n < nRecords; ++n)
    {
        const ReadBank::Values& values = bank.values[static_cast<std::size_t>(n)];
        const long long nName =
            NameId(std::string_view(bank.strTexts).substr(values.nNameAt, values.nNameLength));
        const long long nHead = HeadSoundId(values.nHeadBank, values.nHeadNumber);
        const long long nTracks =
            TrackSetId(contents.nLayout,
                       std::string_view(bank.strTexts).substr(values.nKeyAt, values.nKeyLength),
                       contents.bytes.data() + static_cast<std::size_t>(n) * nSize);
        if (nName == 0 || nHead == 0 || nTracks == 0)
            return 0;
        long long* pRow = anRows[nPending];
        pRow[0] = (nBank << kIndexBits) + n;
        pRow[1] = nName;
        pRow[2] = nHead;
        pRow[3] = values.nTempo;
        pRow[4] = values.nMaps;
        pRow[5] = values.nKick;
        pRow[6] = values.nSnare;
        pRow[7] = nTracks;
        pRow[8] = static_cast<long long>(values.nHash);
        if (!bHeld.empty() && bHeld[static_cast<std::size_t>(n)] &&
            std::equal(pRow, pRow + kRowValues, held[static_cast<std::size_t>(n)].begin()))
            continue;
        if (++nPending == kRowsPerInsert)
        {
            for (int r = 0; r < kRowsPerInsert; ++r)
                for (int v = 0; v < kRowValues; ++v)
                    addMany.Bind(r * kRowValues + v + 1, anRows[r][v]);
            if (addMany.Step() != SQLITE_DONE)
                return Fail({});
            addMany.Reset();
            nPending = 0;
        }
    }
    for (int r = 0; r < nPending; ++r)
    {
        for (int v = 0; v < kRowValues; ++v)
            add.Bind(v + 1, anRows[r][v]);
        if (add.Step() != SQLITE_DONE)
            return Fail({});
        add.Reset();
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
    std::set<std::string> images;
    for (const auto& entry : found)
        if (CImageScan::IsImagePath(entry.first))
            images.insert(entry.first);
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
    // What the catalog holds of a path not found is dropped, unless its folder is out of reach.
    const std::vector<std::string> folders = Folders();
    const auto Gone = [&](const std::string& strPath) {
        bool bReachable = false;
        bool bCovered = false;
        for (const std::string& strFolder : folders)
            if (Inside(strPath, strFolder))
            {
                bCovered = true;
                bReachable =
                    std::find(reachable.begin(), reachable.end(), strFolder) != reachable.end();
            }
        return !bCovered || bReachable;
    };
    std::vector<std::string> gone;
    {
        std::set<std::string> present;
        for (const auto& bank : found)
            present.insert(bank.first);
        for (const auto& [strPath, bank] : held)
            if (present.count(strPath) == 0 && Gone(strPath))
                gone.push_back(strPath);
    }
    std::vector<std::string> goneImages;
    for (const auto& [strImage, state] : CImageScan::Empty(m_pDb))
        if (images.count(strImage) == 0 && Gone(strImage))
            goneImages.push_back(strImage);

    ScanProgress progress;
    progress.nTotal = static_cast<long long>(toRead.size());
    if (onProgress && !onProgress(progress))
        return Fail("stopped");
    // Room for the pages a batch of banks changes, so that they are written once a commit.
    Exec("PRAGMA cache_size=-65536");
    if (!BeginWrite())
        return Fail({});
    // A full scan is one transaction: until it commits (or when it stops) the catalog is the one
    // before it. Other scans commit every kMsPerCommit.
    report.nRemoved = static_cast<long long>(gone.size());
    // A full scan of every folder reads every row's name, sound and track set.
    const bool bAnew = bFull && reachable.size() == Folders().size();
    if (bAnew)
        m_pInterned->ForgetUse();
    for (const std::string& strPath : gone)
    {
        if (!DropBank(strPath))
        {
            Rollback();
            return 0;
        }
    }
    CStatement dropImage(Cached("DELETE FROM empty_images WHERE path = ?"), true);
    for (const std::string& strImage : goneImages)
    {
        dropImage.Bind(1, strImage);
        if (dropImage.Step() != SQLITE_DONE)
        {
            Fail({});
            Rollback();
            return 0;
        }
        dropImage.Reset();
    }
    if (!m_pImages->RecordEmpty(m_pDb))
    {
        Fail({});
        Rollback();
        return 0;
    }
    long long nBatchFrom = NowMs();
    std::vector<const std::string*> paths;
    for (const std::size_t n : toRead)
        paths.push_back(&found[n].first);
    CReadAhead readAhead(std::move(paths));
    for (std::size_t i = 0; i < toRead.size(); ++i)
    {
        const auto& [strPath, state] = found[toRead[i]];
        const ReadBank& bank = readAhead.Take(i);
        std::string strWhy = bank.strWhy;
        // A bank inside an image is read here from its image's copy (see catalog_images.h). One
        // of an image that could not be read keeps its rows: it was not read, and is counted
        // with the banks that did not change.
        const bool bInImage = m_pImages && m_pImages->Lists(strPath);
        const bool bKept = bInImage && m_pImages->Keeps(strPath);
        if (bKept)
            strWhy.clear();
        const int nStored = bKept      ? 1
                            : bInImage ? StoreBank(strPath, state, strWhy)
                                       : StoreBank(strPath, state, bank);
        if (!nStored)
        {
            Rollback();
            return 0;
        }
        if (!strWhy.empty())
        {
            ++report.nFailed;
            report.problems.push_back(strPath + ": " + strWhy);
        }
        else if (!bKept)
            ++report.nRead;
        progress.nDone++;
        progress.strBank = strPath;
        if (!bFull && NowMs() - nBatchFrom >= kMsPerCommit)
        {
            nBatchFrom = NowMs();
            if (Exec("COMMIT") != SQLITE_OK || !BeginWrite())
                return Fail({});
        }
        if (onProgress && !onProgress(progress))
        {
            if (bFull)
                Rollback();
            else
                Exec("COMMIT");
            return Fail("stopped");
        }
    }
    if (bFull)
        SetSetting("full_scan", "0");
    SetSetting("last_scan_ms", std::to_string(NowMs()));
    // What a full scan that wrote every row no longer holds goes (see kSchema): the ids it did
    // not write. Rows kept as they were (of an image that could not be read) still hold theirs.
    if (bAnew && !(m_pImages && m_pImages->KeepsAny()))
    {
        const std::pair<const char*, std::set<long long>> tables[] = {
            {"names", m_pInterned->names.Used()},
            {"sounds", m_pInterned->heads.Used()},
            {"track_sets", m_pInterned->trackSets.Used()}};
        for (const auto& [pszTable, used] : tables)
        {
            std::vector<long long> unused;
            {
                CStatement read(m_pDb, (std::string("SELECT id FROM ") + pszTable).c_str());
                while (read && read.Step() == SQLITE_ROW)
                    if (used.count(read.Int(0)) == 0)
                        unused.push_back(read.Int(0));
            }
            CStatement drop(m_pDb,
                            (std::string("DELETE FROM ") + pszTable + " WHERE id = ?").c_str());
            for (const long long nId : unused)
            {
                drop.Bind(1, nId);
                if (drop.Step() != SQLITE_DONE)
                {
                    Fail({});
                    Rollback();
                    return 0;
                }
                drop.Reset();
            }
        }
        m_pInterned->Forget();
    }
    if (Exec("COMMIT") != SQLITE_OK)
    {
        Fail({});
        Rollback();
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
    if (!BeginWrite())
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    std::string strProblem;
    const int nDone = bPresent ? StoreBank(strBank, StateOf(info), strProblem) : DropBank(strBank);
    if (!nDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = m_strError.empty() ? sqlite3_errmsg(m_pDb) : m_strError;
        Rollback();
        return Fail(strWhy);
    }
    return 1;
}

namespace
{
// An arrangement's columns, as ReadArrangement reads them.
constexpr const char* kArrangementSelect =
    "SELECT b.path, a.id & 4294967295, b.layout, n.name, h.ref, h.name, a.tempo, a.drum_maps, "
    "a.kick, a.snare, t.tracks FROM arrangements a JOIN banks b ON b.id = a.id >> 32 "
    "JOIN names n ON n.id = a.name JOIN sounds h ON h.id = a.head "
    "JOIN track_sets t ON t.id = a.tracks";

// The arrangement of the row select stands on, of the columns kArrangementSelect names.
void ReadArrangement(CStatement& select, CatalogArrangement& row)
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
    for (long long nMaps = select.Int(7), v = 0; v < tavrel::format::kVariationCount;
         ++v, nMaps >>= 9)
        row.drumMaps.push_back(static_cast<int>(nMaps & 0x1FF));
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
}

} // namespace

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
    if (!BeginWrite())
        return Fail(strWhy = sqlite3_errmsg(m_pDb));
    int nDone = 1;
    for (const auto& bank : CImageScan::Held(m_pDb, strImage))
        if (present.count(bank.first) == 0)
            nDone = nDone && DropBank(bank.first);
    for (const auto& [strBank, state] : found)
    {
        std::string strProblem;
        nDone = nDone && StoreBank(strBank, state, strProblem);
    }
    nDone = nDone && m_pImages->RecordEmpty(m_pDb);
    if (!nDone || Exec("COMMIT") != SQLITE_OK)
    {
        strWhy = m_strError.empty() ? sqlite3_errmsg(m_pDb) : m_strError;
        Rollback();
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
    std::string strSql = std::string(kArrangementSelect) + " WHERE 1";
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
        std::string strBind;
        strSql += " AND " + NameHolds(query.strText, strBind);
        text(strBind);
    }
    if (!query.strSound.empty())
    {
        tavrel::words::SoundRefValue ref;
        if (!tavrel::words::ParseSoundRefText(query.strSound, ref))
            return Fail("not a sound reference: " + query.strSound);
        strSql += " AND (a.head IN (SELECT id FROM sounds WHERE ref = ?)";
        text(ref.Text());
        if (!query.bHeadOnly)
        {
            strSql += " OR a.tracks IN (SELECT id FROM track_sets WHERE instr(refs, ?) > 0)";
            text(" " + ref.Text() + " ");
        }
        strSql += ")";
    }
    if (!query.strSoundName.empty())
    {
        strSql += " AND (a.head IN (SELECT id FROM sounds WHERE ref != '' AND holds(name, ?))";
        text(query.strSoundName);
        if (!query.bHeadOnly)
        {
            strSql +=
                " OR a.tracks IN (SELECT id FROM track_sets WHERE track_name_holds(tracks, ?))";
            text(query.strSoundName);
        }
        strSql += ")";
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
        strSql += " AND b.layout = ?";
        number(query.nLayout);
    }
    strSql += " ORDER BY b.path, a.id";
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
        ReadArrangement(select, row);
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
    // Identical records: runs of one hash within one layout (records of the two layouts never
    // hold the same bytes).
    CStatement identical(m_pDb, "SELECT a.hash, b.layout, n.name, b.path, a.id & 4294967295 "
                                "FROM arrangements a JOIN banks b ON b.id = a.id >> 32 "
                                "JOIN names n ON n.id = a.name WHERE a.hash IN (SELECT hash FROM "
                                "arrangements GROUP BY hash HAVING count(*) > 1) "
                                "ORDER BY a.hash, b.layout, b.path, a.id");
    if (!identical)
        return Fail({});
    long long nLastHash = 0;
    int nLastLayout = 0;
    int nStep = 0;
    while ((nStep = identical.Step()) == SQLITE_ROW)
    {
        const long long nHash = identical.Int(0);
        const int nLayout = static_cast<int>(identical.Int(1));
        if (groups.empty() || nHash != nLastHash || nLayout != nLastLayout)
        {
            groups.push_back(
                DupeGroup{DupeGroup::Kind::kIdentical, nLayout, identical.Text(2), {}});
            nLastHash = nHash;
            nLastLayout = nLayout;
        }
        groups.back().places.push_back({identical.Text(3), static_cast<int>(identical.Int(4))});
    }
    if (nStep != SQLITE_DONE)
        return Fail({});
    std::erase_if(groups, [](const DupeGroup& group) { return group.places.size() < 2; });

    // Same names, different contents: the names (each a row of names, so equal ids are equal
    // names) that records of more than one hash or layout hold; every record of such a name
    // belongs to its group.
    CStatement sameName(m_pDb,
                        "SELECT a.name, b.layout, n.name, b.path, a.id & 4294967295 "
                        "FROM arrangements a JOIN banks b ON b.id = a.id >> 32 "
                        "JOIN names n ON n.id = a.name WHERE n.name <> '' AND a.name IN "
                        "(SELECT a2.name FROM arrangements a2 JOIN banks b2 ON b2.id = a2.id >> 32 "
                        "GROUP BY a2.name HAVING count(DISTINCT a2.hash) > 1 OR "
                        "count(DISTINCT b2.layout) > 1) "
                        "ORDER BY a.name, b.path, a.id");
    if (!sameName)
        return Fail({});
    const std::size_t nIdentical = groups.size();
    long long nLastName = 0;
    while ((nStep = sameName.Step()) == SQLITE_ROW)
    {
        const long long nName = sameName.Int(0);
        const int nLayout = static_cast<int>(sameName.Int(1));
        if (groups.size() == nIdentical || nName != nLastName)
        {
            groups.push_back(DupeGroup{DupeGroup::Kind::kSameName, nLayout, sameName.Text(2), {}});
            nLastName = nName;
        }
        else if (groups.back().nLayout != nLayout)
            groups.back().nLayout = 0;
        groups.back().places.push_back({sameName.Text(3), static_cast<int>(sameName.Int(4))});
    }
    if (nStep != SQLITE_DONE)
        return Fail({});

    std::stable_sort(groups.begin(), groups.end(), [](const DupeGroup& a, const DupeGroup& b) {
        if (a.kind != b.kind)
            return a.kind == DupeGroup::Kind::kIdentical;
        if (a.places.size() != b.places.size())
            return a.places.size() > b.places.size();
        return a.places.front().strBank < b.places.front().strBank ||
               (a.places.front().strBank == b.places.front().strBank &&
                a.places.front().nIndex < b.places.front().nIndex);
    });
    return 1;
}

// Browsing: the rows a window shows, counted and ordered in SQL, read a page at a time by key.

namespace
{

// A byte of a UTF-8 text folded as Folded folds it; previous the byte before it (0 at the
// start).
unsigned char FoldedByte(unsigned char c, unsigned char previous)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    if (previous == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97)
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

// The collation "folded": the texts compared as Folded gives them, without making them.
// Folding keeps every byte's place and makes 0xC3 only of 0xC3, so the byte before a byte is
// the same on both sides wherever the bytes before were equal.
int CompareFolded(void*, int nFirst, const void* pFirst, int nSecond, const void* pSecond)
{
    const auto* pA = static_cast<const unsigned char*>(pFirst);
    const auto* pB = static_cast<const unsigned char*>(pSecond);
    const int nCommon = std::min(nFirst, nSecond);
    for (int n = 0; n < nCommon; ++n)
    {
        const unsigned char previous = n > 0 ? pA[n - 1] : 0;
        const unsigned char a = FoldedByte(pA[n], previous);
        const unsigned char b = FoldedByte(pB[n], previous);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return nFirst == nSecond ? 0 : (nFirst < nSecond ? -1 : 1);
}

// file_name(PATH): what follows the last slash.
void FileNameFunction(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const unsigned char* pText = sqlite3_value_text(ppArgs[0]);
    if (pText == nullptr)
    {
        sqlite3_result_null(pContext);
        return;
    }
    const char* pszPath = reinterpret_cast<const char*>(pText);
    const char* pszSlash = std::strrchr(pszPath, '/');
    sqlite3_result_text(pContext, pszSlash != nullptr ? pszSlash + 1 : pszPath, -1,
                        SQLITE_TRANSIENT);
}

// sounds_text(TRACKS): every set track's sound of the packed TRACKS, "A11 Name" (the
// reference alone when the sound has no name), separated by ", ".
void SoundsTextFunction(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const unsigned char* pTracks = sqlite3_value_text(ppArgs[0]);
    if (pTracks == nullptr)
    {
        sqlite3_result_text(pContext, "", 0, SQLITE_STATIC);
        return;
    }
    const std::string strTracks(reinterpret_cast<const char*>(pTracks),
                                static_cast<std::size_t>(sqlite3_value_bytes(ppArgs[0])));
    std::string strOut, strSlot, strRef, strName, strTrackName;
    std::size_t nAt = 0;
    while (Unpack(strTracks, nAt, strSlot) && Unpack(strTracks, nAt, strRef) &&
           Unpack(strTracks, nAt, strName) && Unpack(strTracks, nAt, strTrackName))
    {
        if (strRef.empty())
            continue;
        if (!strOut.empty())
            strOut += ", ";
        strOut += strRef;
        if (!strName.empty())
            strOut += ' ' + strName;
    }
    sqlite3_result_text(pContext, strOut.data(), static_cast<int>(strOut.size()), SQLITE_TRANSIENT);
}

int StopAsked(void* pStop)
{
    return (*static_cast<const std::function<bool()>*>(pStop))() ? 1 : 0;
}

// A statement's parameters, in order.
struct Binds
{
    std::vector<std::pair<bool, std::string>> values; // true: a number (in the text)

    void Text(const std::string& strValue) { values.emplace_back(false, strValue); }
    void Number(long long nValue) { values.emplace_back(true, std::to_string(nValue)); }
    void To(CStatement& statement) const
    {
        for (std::size_t n = 0; n < values.size(); ++n)
        {
            const int nAt = static_cast<int>(n + 1);
            if (values[n].first)
                statement.Bind(nAt, std::atoll(values[n].second.c_str()));
            else
                statement.Bind(nAt, values[n].second);
        }
    }
};

} // namespace

namespace
{

// The WHERE of query over arrangements a (" AND ..." parts).
std::string BrowseWhere(const BrowseQuery& query, Binds& binds)
{
    std::string strSql;
    if (!query.strText.empty())
    {
        std::string strBind;
        strSql += " AND " + NameHolds(query.strText, strBind);
        binds.Text(strBind);
    }
    if (!query.strSound.empty())
    {
        // The reference exactly, or a text of the sound's name.
        tavrel::words::SoundRefValue ref;
        const bool bRef = tavrel::words::ParseSoundRefText(query.strSound, ref);
        strSql += " AND (a.head IN (SELECT id FROM sounds WHERE ref != '' AND (holds(name, ?)";
        binds.Text(query.strSound);
        if (bRef)
        {
            strSql += " OR ref = ?";
            binds.Text(ref.Text());
        }
        strSql += "))";
        if (!query.bHeadOnly)
        {
            // An ASCII text is looked for first in the packed tracks as they are, by SQLite's
            // LIKE (any ASCII case, as holds): a track set that does not hold it anywhere is
            // passed over without unpacking it.
            const bool bAscii =
                std::all_of(query.strSound.begin(), query.strSound.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            strSql += " OR a.tracks IN (SELECT id FROM track_sets WHERE (";
            if (bAscii)
            {
                std::string strPattern = "%";
                for (const char c : query.strSound)
                {
                    if (c == '%' || c == '_' || c == '\\')
                        strPattern += '\\';
                    strPattern += c;
                }
                strPattern += '%';
                strSql += "tracks LIKE ? ESCAPE '\\' AND ";
                binds.Text(strPattern);
            }
            strSql += "track_name_holds(tracks, ?))";
            binds.Text(query.strSound);
            if (bRef)
            {
                strSql += " OR instr(refs, ?) > 0";
                binds.Text(" " + ref.Text() + " ");
            }
            strSql += ")";
        }
        strSql += ")";
    }
    if (query.nTempoMin >= 0)
    {
        strSql += " AND a.tempo >= ?";
        binds.Number(query.nTempoMin);
    }
    if (query.nTempoMax >= 0)
    {
        strSql += " AND a.tempo <= ?";
        binds.Number(query.nTempoMax);
    }
    if (query.nLayout != 0)
    {
        strSql += " AND a.id >> 32 IN (SELECT id FROM banks WHERE layout = ?)";
        binds.Number(query.nLayout);
    }
    return strSql;
}

} // namespace

namespace
{

// Runs select to its end with stop asked now and then; 1 when done.
int StepAll(sqlite3* pDb, CStatement& select, const std::function<bool()>& stop,
            const std::function<void(CStatement&)>& onRow, bool& bStopped)
{
    bStopped = false;
    if (stop)
        sqlite3_progress_handler(pDb, 2000, StopAsked, const_cast<std::function<bool()>*>(&stop));
    int nStep = 0;
    while ((nStep = select.Step()) == SQLITE_ROW)
        onRow(select);
    if (stop)
    {
        sqlite3_progress_handler(pDb, 0, nullptr, nullptr);
        bStopped = (nStep & 0xFF) == SQLITE_INTERRUPT;
    }
    return nStep == SQLITE_DONE ? 1 : 0;
}

// Registers what browsing asks of SQL on the connection, once.
void RegisterBrowsing(sqlite3* pDb)
{
    sqlite3_stmt* pProbe = nullptr;
    const int nProbe = sqlite3_prepare_v2(
        pDb, "SELECT file_name(''), sounds_text('') WHERE '' = '' COLLATE folded", -1, &pProbe,
        nullptr);
    sqlite3_finalize(pProbe);
    if (nProbe == SQLITE_OK)
        return;
    sqlite3_create_function(pDb, "file_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            FileNameFunction, nullptr, nullptr);
    sqlite3_create_function(pDb, "sounds_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            SoundsTextFunction, nullptr, nullptr);
    sqlite3_create_collation(pDb, "folded", SQLITE_UTF8, nullptr, CompareFolded);
}

} // namespace

int CCatalog::BrowseCount(const BrowseQuery& query, long long& nMatches, long long& nAll,
                          const std::function<bool()>& stop)
{
    nMatches = nAll = 0;
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    Binds binds;
    const std::string strWhere = BrowseWhere(query, binds);
    const std::string strSql = "SELECT (SELECT count(*) FROM arrangements), (SELECT count(*) FROM "
                               "arrangements a WHERE 1" +
                               strWhere + ")";
    CStatement select(m_pDb, strSql.c_str());
    if (!select)
        return Fail({});
    binds.To(select);
    bool bStopped = false;
    const int nDone = StepAll(
        m_pDb, select, stop,
        [&](CStatement& row) {
            nAll = row.Int(0);
            nMatches = row.Int(1);
        },
        bStopped);
    if (bStopped)
        return Fail("stopped");
    return nDone ? 1 : Fail({});
}

int CCatalog::BrowseKeys(const BrowseQuery& query, std::vector<long long>& keys,
                         const std::function<bool()>& stop)
{
    keys.clear();
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    RegisterBrowsing(m_pDb);
    Binds binds;
    const std::string strWhere = BrowseWhere(query, binds);
    const char* pszWay = query.bDescending ? " DESC" : "";
    const std::string strTies = std::string(", b.path") + pszWay + ", a.id" + pszWay;
    std::string strSql;
    if (query.eOrder == BrowseQuery::Order::kBank)
        // The banks ranked first (a few thousand), so that their arrangements come in the
        // order of the index of each bank's rows rather than through a sort of them all.
        strSql = "WITH ranked(id, rank) AS MATERIALIZED (SELECT id, row_number() OVER (ORDER BY "
                 "file_name(path) COLLATE folded, path COLLATE folded, path) FROM banks) "
                 "SELECT a.id FROM ranked r JOIN arrangements a ON a.id BETWEEN r.id << 32 AND "
                 "(r.id << 32) + 4294967295 WHERE 1" +
                 strWhere + " ORDER BY r.rank" + pszWay + ", a.id" + pszWay;
    else
    {
        std::string strKey;
        switch (query.eOrder)
        {
        case BrowseQuery::Order::kNumber:
            strKey = "a.id & 4294967295";
            break;
        case BrowseQuery::Order::kName:
            strKey = "n.name COLLATE folded";
            break;
        case BrowseQuery::Order::kHead:
            strKey = "CASE WHEN h.ref = '' THEN '' WHEN h.name = '' THEN h.ref "
                     "ELSE h.ref || ' ' || h.name END COLLATE folded";
            break;
        case BrowseQuery::Order::kTempo:
            strKey = "a.tempo";
            break;
        default:
            strKey = "sounds_text(t.tracks) COLLATE folded";
            break;
        }
        strSql = "SELECT a.id FROM arrangements a JOIN banks b ON b.id = a.id >> 32 JOIN names n "
                 "ON n.id = a.name JOIN sounds h ON h.id = a.head JOIN track_sets t ON t.id = "
                 "a.tracks WHERE 1" +
                 strWhere + " ORDER BY " + strKey + pszWay + strTies;
    }
    CStatement select(m_pDb, strSql.c_str());
    if (!select)
        return Fail({});
    binds.To(select);
    bool bStopped = false;
    const int nDone = StepAll(
        m_pDb, select, stop, [&keys](CStatement& row) { keys.push_back(row.Int(0)); }, bStopped);
    if (bStopped)
    {
        keys.clear();
        return Fail("stopped");
    }
    return nDone ? 1 : Fail({});
}

namespace
{
const std::string kArrangementByKey = std::string(kArrangementSelect) + " WHERE a.id = ?";
constexpr const char* kKeyOfPlace = "SELECT a.id FROM banks b JOIN arrangements a ON a.id = "
                                    "(b.id << 32) + ?2 WHERE b.path = ?1";
constexpr const char* kPlaceOfKey = "SELECT b.path, a.id & 4294967295 FROM arrangements a JOIN "
                                    "banks b ON b.id = a.id >> 32 WHERE a.id = ?";
} // namespace

int CCatalog::ArrangementsOf(
    const std::vector<long long>& keys,
    const std::function<void(std::size_t, const CatalogArrangement&)>& onRow)
{
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    CStatement select(Cached(kArrangementByKey.c_str()), true);
    if (!select)
        return Fail({});
    CatalogArrangement row;
    row.tracks.reserve(9); // the most tracks a layout has
    for (std::size_t n = 0; n < keys.size(); ++n)
    {
        select.Bind(1, keys[n]);
        const int nStep = select.Step();
        if (nStep == SQLITE_ROW)
        {
            ReadArrangement(select, row);
            onRow(n, row);
        }
        else if (nStep != SQLITE_DONE)
            return Fail({});
        select.Reset();
    }
    return 1;
}

int CCatalog::KeysOf(const std::vector<std::pair<std::string, int>>& places,
                     std::vector<long long>& keys)
{
    keys.assign(places.size(), -1);
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    CStatement select(Cached(kKeyOfPlace), true);
    if (!select)
        return Fail({});
    for (std::size_t n = 0; n < places.size(); ++n)
    {
        select.Bind(1, places[n].first);
        select.Bind(2, places[n].second);
        const int nStep = select.Step();
        if (nStep == SQLITE_ROW)
            keys[n] = select.Int(0);
        else if (nStep != SQLITE_DONE)
            return Fail({});
        select.Reset();
    }
    return 1;
}

int CCatalog::PlacesOf(const std::vector<long long>& keys,
                       std::vector<std::pair<std::string, int>>& places)
{
    places.assign(keys.size(), {std::string(), -1});
    if (m_pDb == nullptr)
        return Fail("the library catalog is not open");
    CStatement select(Cached(kPlaceOfKey), true);
    if (!select)
        return Fail({});
    for (std::size_t n = 0; n < keys.size(); ++n)
    {
        select.Bind(1, keys[n]);
        const int nStep = select.Step();
        if (nStep == SQLITE_ROW)
            places[n] = {select.Text(0), static_cast<int>(select.Int(1))};
        else if (nStep != SQLITE_DONE)
            return Fail({});
        select.Reset();
    }
    return 1;
}

} // namespace tavrel::library
