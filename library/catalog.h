// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The library: a catalog of every arrangement in the folders the user adds, kept in one SQLite
// database per user, $XDG_DATA_HOME/tavrel/library.sqlite3 (by default ~/.local/share/tavrel/),
// mode 0600, in WAL mode with a busy timeout so that the editor and several tavrel-cli
// processes use it at once. The catalog is a cache of the banks, never their only copy: a
// catalog that cannot be read, or one of another schema, is moved aside and built again from
// the banks, and the caller is told so.
namespace tavrel::library
{

class CImageScan;

// The catalog's file for this user: $XDG_DATA_HOME/tavrel/library.sqlite3, or
// $HOME/.local/share/tavrel/library.sqlite3; TAVREL_LIBRARY, when set, names another file.
std::string DefaultLibraryPath();

// One track that exists: its program reference ("A11", empty when unset) and that sound's name
// as `show --json` gives it (UTF-8; empty when unset).
struct CatalogTrack
{
    std::string strRef;
    std::string strName;
    int nTrack = 0;           // the track's slot, as `show --json`'s "track"
    std::string strTrackName; // the track's own name, UTF-8 ("Drum", "Bass")
};

// One arrangement as the catalog holds it. Texts are UTF-8 and equal to `show --json`'s.
struct CatalogArrangement
{
    std::string strBank; // the bank's path as catalogued (absolute, links as found)
    int nIndex = 0;      // from 0
    int nLayout = 0;     // 164 or 131
    std::string strName;
    std::string strHeadRef;  // "A11", empty when unset
    std::string strHeadName; // empty when unset
    int nTempo = 0;
    std::vector<int> drumMaps;             // one per variation, as "drum_maps"
    std::vector<std::string> designations; // kick and snare in the drum dialog's words
    int nKick = 0;                         // as "kick"
    int nSnare = 0;                        // as "snare"
    std::vector<CatalogTrack> tracks;
};

// What Search looks for; every part given must match.
struct CatalogQuery
{
    std::string strText;                // a text the name holds, any case (as `find -i --contains`)
    std::string strSound;               // a sound reference ("A11", any case), head or any track
    std::string strSoundName;           // a text a sound's name holds, any case, head or any track
    bool bHeadOnly = false;             // strSound and strSoundName only at the head
    int nTempoMin = -1, nTempoMax = -1; // -1: no bound
    int nLayout = 0;                    // 164 or 131; 0 for both
    long long nLimit = -1;              // at most this many rows; no limit when negative
};

struct ScanProgress
{
    long long nDone = 0, nTotal = 0;
    std::string strBank;
};

struct ScanReport
{
    long long nBanks = 0;              // banks found in the folders
    long long nRead = 0;               // banks read (new or changed; not those kept as they were)
    long long nRemoved = 0;            // banks dropped from the catalog (gone, or no longer a bank)
    long long nFailed = 0;             // banks that could not be read
    std::vector<std::string> problems; // "PATH: reason", one per failed bank
};

struct CatalogStats
{
    long long nFolders = 0, nBanks = 0, nArrangements = 0;
    long long nBanks164 = 0, nBanks131 = 0;
    long long nDistinctNames = 0;
    long long nFailedBanks = 0; // banks that could not be read
    long long nLastScanMs = 0;  // since the epoch; 0 before the first scan
};

// Arrangements that appear more than once, wherever they are in the collection: records that
// hold the same bytes (kIdentical), or a name that two or more records hold whose bytes are not
// all the same (kSameName, the name compared exactly; empty names are left out). Records are
// told apart by a 64-bit hash of their bytes.
struct DupeGroup
{
    enum class Kind
    {
        kIdentical,
        kSameName
    };
    Kind kind = Kind::kIdentical;
    int nLayout = 0;     // the records' layout; 0 for a same-name group of both layouts
    std::string strName; // UTF-8
    struct Place
    {
        std::string strBank;
        int nIndex = 0;
    };
    std::vector<Place> places; // two or more, by bank then index
};

struct BrowseQuery; // below

// One catalog object is used by one thread at a time (its connection takes no locks of its
// own); several objects, in one program or many, may use the file at once. Reading banks looks
// up sound names through the model, whose name buffers are shared by the whole program: a scan
// on a thread of its own must not run beside other name lookups.
class CCatalog
{
public:
    explicit CCatalog(std::string strPath = DefaultLibraryPath());
    ~CCatalog();
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    const std::string& Path() const { return m_strPath; }
    bool IsOpen() const { return m_pDb != nullptr; }

    // Opens the catalog, creating it (and its folder) when missing. 1 on success; strMessage
    // then says what was done that the user should know ("rebuilt because damaged"), else it is
    // left empty. 0 when the catalog cannot be used, strMessage saying why.
    int Open(std::string& strMessage);
    // Opens an existing catalog only: 0 with strMessage empty when there is none (nothing is
    // created), 0 with a reason when it cannot be used. Without bRebuild a catalog that would
    // have to be rebuilt is left as it is (0, strMessage saying so).
    int OpenExisting(std::string& strMessage, bool bRebuild = true);

    // Adds a folder (searched with its subfolders at the next Scan). 0 with strWhy when it is
    // not a readable folder. Adding a folder already there, or one inside it, is no change.
    int AddFolder(const std::string& strFolder, std::string& strWhy);
    // Removes a folder the catalog holds, with the rows of its banks. 0 with strWhy when it is
    // not one of the catalog's folders.
    int RemoveFolder(const std::string& strFolder, std::string& strWhy);
    std::vector<std::string> Folders();

    // The instrument definition file whose names the programs' sounds take (empty for none).
    // Changing it makes the next Scan read every bank again.
    int SetDefinitionFile(const std::string& strFile, std::string& strWhy);
    std::string DefinitionFile();

    // Brings the catalog up to date with the folders: reads the banks that are new or whose
    // identity (device, inode), size or modification time changed (every bank when bFull),
    // drops the banks that are gone, writing only what differs from what the catalog holds. A
    // full scan is one transaction; other scans commit about every second. onProgress is called
    // after each bank (and once before the first); returning false stops the scan, keeping what
    // was committed (a stopped full scan leaves the catalog as it was). Banks are read ahead on
    // threads of the scan's own when the process may use more than one processor; sound names
    // are looked up on the calling thread only. 1 when the scan ran to the end (banks that
    // could not be read are counted in report), 0 when stopped or the catalog failed.
    int Scan(bool bFull, const std::function<bool(const ScanProgress&)>& onProgress,
             ScanReport& report);

    // The arrangements that match query, by bank path and index. 0 when the query cannot be
    // run (LastError says why).
    int Search(const CatalogQuery& query, std::vector<CatalogArrangement>& rows);
    // The same, each row handed to onRow as it is read (valid only during the call); onRow
    // returns false to stop.
    int Search(const CatalogQuery& query,
               const std::function<bool(const CatalogArrangement&)>& onRow);

    // Reads the bank at strPath again into the catalog (after a write to it); a bank that is
    // gone or no longer a bank is dropped; for a bank inside a disk image ("IMAGE::NAME") the
    // image is read out again, with all its banks. Only for banks inside the catalog's folders: 0
    // with strWhy empty for another bank (nothing done), 0 with strWhy when it failed.
    int RefreshBank(const std::string& strPath, std::string& strWhy);
    // Whether strPath lies in one of the catalog's folders.
    bool Covers(const std::string& strPath);

    int Stats(CatalogStats& stats);
    // Groups of arrangements with the same bytes, then groups of the same name with different
    // bytes, across the collection; within each kind the largest first, then by the first
    // record's bank and index.
    int Dupes(std::vector<DupeGroup>& groups);

    // After a failure: when SQLite found the catalog damaged, moves it aside and builds it again
    // from the banks (1, strMessage saying so); 0 when it was not damaged.
    int RebuildIfDamaged(std::string& strMessage);

    // The last error's words, for messages.
    const std::string& LastError() const { return m_strError; }

    // What a window that browses the collection asks for, a page at a time. Each arrangement
    // row has a key (its row id) that stays its own until its bank is read again. They read
    // only SQLite, never the banks, so a catalog object of a thread of its own may run them
    // beside the program's name lookups. stop, when given, is asked now and then while the
    // query runs: true stops it (0, LastError "stopped").
    // How many arrangements query keeps, and how many the catalog holds.
    int BrowseCount(const BrowseQuery& query, long long& nMatches, long long& nAll,
                    const std::function<bool()>& stop = {});
    // The keys of the arrangements query keeps, in its order.
    int BrowseKeys(const BrowseQuery& query, std::vector<long long>& keys,
                   const std::function<bool()>& stop = {});
    // The arrangements of keys, each handed to onRow with its place in keys (valid only during
    // the call); a key no longer catalogued is left out.
    int ArrangementsOf(const std::vector<long long>& keys,
                       const std::function<void(std::size_t, const CatalogArrangement&)>& onRow);
    // The key of each place (bank path as catalogued, index); -1 where the catalog has none.
    int KeysOf(const std::vector<std::pair<std::string, int>>& places,
               std::vector<long long>& keys);
    // The place of each key; ("", -1) where the key is no longer catalogued.
    int PlacesOf(const std::vector<long long>& keys,
                 std::vector<std::pair<std::string, int>>& places);

    struct FileState; // a bank's identity, size and time as last seen
    struct Interned;  // the ids of the names, sounds and track sets written (see catalog.cpp)
    struct ReadBank;  // a bank read and its records' values, ready to be written

private:
    int OpenDatabase(bool bCreate, std::string& strMessage);
    int Prepare(std::string& strMessage);
    int Rebuild(const std::string& strWhy, std::string& strMessage);
    void Close();
    int Exec(const char* pszSql);
    // The prepared statement of pszSql (a literal: kept by its address) until Close.
    sqlite3_stmt* Cached(const char* pszSql);
    int Fail(const std::string& strWhy);
    std::string Setting(const std::string& strKey);
    int SetSetting(const std::string& strKey, const std::string& strValue);
    // Reads the bank at strPath (seen as state) into the catalog; 0 with strWhy when it cannot
    // be read as a bank (its rows then go, and the failure is kept until the file changes).
    int StoreBank(const std::string& strPath, const FileState& state, std::string& strWhy);
    // The same for a bank read before (on any thread).
    int StoreBank(const std::string& strPath, const FileState& state, const ReadBank& bank);
    int DropBank(const std::string& strPath);
    // BEGIN IMMEDIATE, forgetting the ids of m_pInterned when another connection wrote since.
    int BeginWrite();
    // ROLLBACK, forgetting the ids of m_pInterned.
    void Rollback();
    // The row of a name, a sound or a track set, made when it is new. 0 on failure.
    // The id of the row that pszFind selects with find's values bound in turn, or else of the
    // row that pszAdd inserts with add's; 0 (the failure kept) when neither works.
    long long FindOrAdd(const char* pszFind, std::initializer_list<std::string_view> find,
                        const char* pszAdd, std::initializer_list<std::string_view> add);
    long long NameId(std::string_view latin1);
    long long HeadSoundId(int nBank, int nNumber);
    // pRecord: the bytes of a record of that track set, read when the set is new.
    long long TrackSetId(int nLayout, std::string_view key, const unsigned char* pRecord);
    // RefreshBank of the banks inside the image strImage (see catalog_images.h).
    int RefreshImage(const std::string& strImage, std::string& strWhy);

    std::string m_strPath;
    std::string m_strError;
    sqlite3* m_pDb = nullptr;
    bool m_bDamaged = false;
    bool m_bNoRebuild = false;
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_statements;
    std::unique_ptr<Interned> m_pInterned;
    std::unique_ptr<CImageScan> m_pImages; // the disk images a scan or refresh read out
};

// What BrowseCount and BrowseKeys look for; every part given must match.
struct BrowseQuery
{
    std::string strText;    // a text the name holds, any case
    std::string strSound;   // a sound: its reference ("A11", any case) or a text its name holds
    bool bHeadOnly = false; // strSound only at the head; else the head or any track
    int nTempoMin = -1, nTempoMax = -1; // -1: no bound
    int nLayout = 0;                    // 164 or 131; 0 for both
    // The order: by the bank's file name, then its path, then the number (kBank); else by the
    // value, texts in any case (Latin-1 letters folded as the search folds them), equal
    // values by bank path and number. The head is "A11 Name", the sounds every track's so,
    // separated by ", ". Descending reverses the whole order.
    enum class Order
    {
        kBank,
        kNumber,
        kName,
        kHead,
        kTempo,
        kSounds
    };
    Order eOrder = Order::kBank;
    bool bDescending = false;
};

} // namespace tavrel::library
