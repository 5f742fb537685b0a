// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalog, run as the real tavrel-cli over generated collections: the catalog
// against the banks, rescans, searches against find and uses, duplicates against dupes, a
// damaged catalog, and the writes that keep it up to date.

#include "model/journal_fanout.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/image_fixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

using namespace tavrel::test;

namespace
{

namespace fs = std::filesystem;

using Place = std::pair<std::string, int>; // bank, index

std::string Real(const std::string& strPath)
{
    return fs::weakly_canonical(strPath).string();
}

// A bank of nRecords records of random bytes (every field takes what its bytes give), each
// named from a small list so that searches find several, some with Latin-1 letters.
BankBuilder RandomBank(int nLayout, int nRecords, std::mt19937& random)
{
    static const char* const kNames[] = {"Alpha",  "Caf\xE9 Bar", "CAF\xC9 Noir", "Bossa Nova",
                                         "alpine", "Nova Swing",  "Slow",         "Al",
                                         "Tango",  "Beat"};
    BankBuilder bank(nLayout);
    const int nWidth = bank.NameWidth();
    for (int n = 0; n < nRecords; ++n)
    {
        Bytes record(static_cast<std::size_t>(bank.RecordSize()));
        for (unsigned char& c : record)
            c = static_cast<unsigned char>(random() & 0xFF);
        const std::string strName = kNames[random() % std::size(kNames)];
        for (int i = 0; i < nWidth; ++i)
            record[static_cast<std::size_t>(i)] =
                i < static_cast<int>(strName.size())
                    ? static_cast<unsigned char>(strName[static_cast<std::size_t>(i)])
                    : 0;
        bank.AddRecordBytes(record);
    }
    return bank;
}

class LibraryTest : public ::testing::Test
{
protected:
    // tavrel-cli with the catalog and the history in this test's folder.
    CliResult Cli(std::vector<std::string> args, bool bHistory = false)
    {
        CliRunOptions options;
        options.environment = {"TAVREL_LIBRARY=" + Catalog(),
                               "XDG_STATE_HOME=" + m_dir.Path("state")};
        if (bHistory)
            options.environment.push_back("TAVREL_HISTORY=on");
        return RunCli(args, options);
    }
    std::string Catalog() const { return m_dir.Path("library.sqlite3"); }

    // A collection in folders and subfolders: banks of both layouts, and files that are not
    // banks or are broken.
    void MakeCollection()
    {
        std::mt19937 random(26);
        fs::create_directories(m_dir.Path("banks/live/old"));
        fs::create_directories(m_dir.Path("banks/studio"));
        m_banks = {
            RandomBank(164, 12, random).WriteTo(m_dir, "banks/a.arr"),
            RandomBank(131, 9, random).WriteTo(m_dir, "banks/b.ARR"),
            RandomBank(164, 20, random).WriteTo(m_dir, "banks/live/c.arr"),
            RandomBank(131, 7, random).WriteTo(m_dir, "banks/live/old/d.arr"),
            RandomBank(164, 1, random).WriteTo(m_dir, "banks/studio/e.arr"),
            BankBuilder(131).WriteTo(m_dir, "banks/studio/empty.arr"),
        };
        // Not banks: reported (the .arr), or not looked at.
        WriteFile(m_dir.Path("banks/studio/notes.arr"), Bytes{'h', 'e', 'l', 'l', 'o'});
        WriteFile(m_dir.Path("banks/studio/readme.txt"), Bytes{'h', 'i'});
        RandomBank(164, 5, random).Count(9).WriteTo(m_dir, "banks/live/cut.arr");
        for (std::string& strBank : m_banks)
            strBank = Real(strBank);
    }

    // Every arrangement the catalog holds, by place.
    std::map<Place, Json> Catalogued(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"library", "search", "--json"});
        const CliResult result = Cli(args);
        EXPECT_LE(result.nStatus, 1) << result.strErr;
        std::map<Place, Json> rows;
        for (const Json& row : ParseJson(result.strOut))
            rows[{row["file"].get<std::string>(), row["index"].get<int>()}] = row;
        return rows;
    }
    std::set<Place> Places(const std::vector<std::string>& args)
    {
        std::set<Place> places;
        for (const auto& [place, row] : Catalogued(args))
            places.insert(place);
        return places;
    }
    // The places a --json run of another subcommand lists.
    std::set<Place> PlacesOf(const CliResult& result)
    {
        std::set<Place> places;
        for (const Json& row : ParseJson(result.strOut))
            places.insert({Real(row["file"].get<std::string>()), row["index"].get<int>()});
        return places;
    }

    TempDir m_dir;
    std::vector<std::string> m_banks;
};

} // namespace

TEST_F(LibraryTest, CatalogHoldsEveryArrangementAsShowGivesIt)
{
    MakeCollection();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    const CliResult scan = Cli({"library", "scan"});
    // The broken bank and the file that is no bank are reported; the others are read.
    EXPECT_EQ(scan.nStatus, 3) << scan.strErr;
    EXPECT_EQ(scan.strOut, "8 banks: 6 read, 0 removed, 2 could not be read\n");
    EXPECT_NE(scan.strErr.find("cut.arr: the bank header claims 9 records but the file holds "
                               "room for 5"),
              std::string::npos)
        << scan.strErr;
    EXPECT_NE(scan.strErr.find("notes.arr: not a KORG file"), std::string::npos) << scan.strErr;

    std::vector<std::string> exportArgs = {"export", "--json"};
    exportArgs.insert(exportArgs.end(), m_banks.begin(), m_banks.end());
    const CliResult exported = RunCli(exportArgs);
    ASSERT_EQ(exported.nStatus, 0) << exported.strErr;
    const std::map<Place, Json> rows = Catalogued();
    const Json records = ParseJson(exported.strOut);
    ASSERT_EQ(rows.size(), records.size());
    for (const Json& record : records)
    {
        const Place place{record["file"].get<std::string>(), record["index"].get<int>()};
        SCOPED_TRACE(place.first + ":" + std::to_string(place.second));
        ASSERT_EQ(rows.count(place), 1u);
        const Json& row = rows.at(place);
        for (const char* pszField : {"name", "head", "tempo", "drum_maps", "kick", "snare"})
            EXPECT_EQ(row[pszField], record[pszField]) << pszField;
        ASSERT_EQ(row["tracks"].size(), record["tracks"].size());
        for (std::size_t t = 0; t < record["tracks"].size(); ++t)
            for (const char* pszField : {"track", "name", "program"})
                EXPECT_EQ(row["tracks"][t][pszField], record["tracks"][t][pszField]) << pszField;
    }
    // show --json itself, for one record of each layout.
    for (const std::string& strBank : {m_banks[0], m_banks[1]})
    {
        const Json shown = ParseJson(RunCli({"show", "--json", strBank, "3"}).strOut);
        EXPECT_EQ(rows.at({strBank, 3})["head"], shown["head"]);
        EXPECT_EQ(rows.at({strBank, 3})["name"], shown["name"]);
    }
}

TEST_F(LibraryTest, RescanReadsOnlyWhatChanged)
{
    MakeCollection();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "8 banks: 0 read, 0 removed, 2 could not be read\n");

    // Another program changes a bank (same size), one is deleted, one is new.
    Bytes changed = ReadFile(m_banks[0]);
    const std::int64_t nAt = BankBuilder(164).RecordOffset(4);
    std::copy_n("Zebra Zone\0\0\0\0\0\0", 16, changed.begin() + nAt);
    ASSERT_TRUE(WriteFile(m_banks[0], changed));
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}}; // a time unlike the old one
    ASSERT_EQ(::utimensat(AT_FDCWD, m_banks[0].c_str(), times, 0), 0);
    fs::remove(m_banks[3]);
    std::mt19937 random(7);
    const std::string strNew = Real(RandomBank(131, 3, random).WriteTo(m_dir, "banks/new.arr"));

    const CliResult rescan = Cli({"library", "scan"});
    EXPECT_EQ(rescan.strOut, "8 banks: 2 read, 1 removed, 2 could not be read\n") << rescan.strErr;
    const std::map<Place, Json> rows = Catalogued();
    EXPECT_EQ(rows.at({m_banks[0], 4})["name"], "Zebra Zone");
    EXPECT_EQ(rows.count({strNew, 2}), 1u);
    EXPECT_EQ(rows.count({m_banks[3], 0}), 0u);
    EXPECT_EQ(Places({"zebra"}), (std::set<Place>{{m_banks[0], 4}}));

    // A change that keeps the bank's size, time and inode is found by --full only, which reads
    // every bank again and writes what differs.
    struct stat before = {};
    ASSERT_EQ(::stat(m_banks[0].c_str(), &before), 0);
    Bytes quiet = ReadFile(m_banks[0]);
    std::copy_n("Quiet Change\0\0\0\0", 16, quiet.begin() + BankBuilder(164).RecordOffset(5));
    {
        std::fstream out(m_banks[0], std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(quiet.data()),
                  static_cast<std::streamsize>(quiet.size()));
    }
    struct timespec same[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_banks[0].c_str(), same, 0), 0);
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "8 banks: 0 read, 0 removed, 2 could not be read\n");
    EXPECT_TRUE(Places({"quiet"}).empty());
    EXPECT_EQ(Cli({"library", "scan", "--full"}).strOut,
              "8 banks: 6 read, 0 removed, 2 could not be read\n");
    std::map<Place, Json> quietRows = rows;
    quietRows[{m_banks[0], 5}]["name"] = "Quiet Change";
    EXPECT_EQ(Catalogued(), quietRows);
    // Nothing changed: the same again.
    EXPECT_EQ(Cli({"library", "scan", "--full"}).strOut,
              "8 banks: 6 read, 0 removed, 2 could not be read\n");
    EXPECT_EQ(Catalogued(), quietRows);
    // A folder out of reach keeps its rows; a removed folder takes them with it.
    fs::rename(m_dir.Path("banks"), m_dir.Path("away"));
    const CliResult away = Cli({"library", "scan"});
    EXPECT_NE(away.strErr.find("the folder cannot be reached"), std::string::npos) << away.strErr;
    EXPECT_EQ(Catalogued().size(), rows.size());
    fs::rename(m_dir.Path("away"), m_dir.Path("banks"));
    EXPECT_EQ(Cli({"library", "remove", m_dir.Path("banks")}).nStatus, 0);
    EXPECT_EQ(Cli({"library", "search"}).nStatus, 1);
    EXPECT_EQ(Cli({"library", "remove", m_dir.Path("banks")}).nStatus, 1);
}

TEST_F(LibraryTest, SearchesGiveWhatFindAndUsesGive)
{
    MakeCollection();
    m_banks.pop_back(); // the empty bank holds nothing to find
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    auto with = [this](std::vector<std::string> args) {
        args.insert(args.end(), m_banks.begin(), m_banks.end());
        return PlacesOf(RunCli(args));
    };
    struct Case
    {
        std::vector<std::string> search;
        std::vector<std::string> other;
    };
    const std::vector<Case> cases = {
        {{"al"}, {"find", "--json", "-i", "--contains", "al"}},
        {{"NOVA"}, {"find", "--json", "-i", "--contains", "NOVA"}},
        {{"caf\xC3\xA9"}, {"find", "--json", "-i", "--contains", "CAF\xC3\x89"}},
        {{"A N"}, {"find", "--json", "-i", "--contains", "a n"}},
        {{"--sound", "a12"}, {"uses", "--json", "A12"}},
        {{"--sound", "Dr2"}, {"uses", "--json", "Dr2"}},
        {{"--sound-name", "piano"}, {"uses", "--json", "-i", "--name", "piano"}},
        {{"--sound-name", "o"}, {"uses", "--json", "-i", "--name", "o"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.search[0] + " " + test.search.back());
        const std::set<Place> expected = with(test.other);
        EXPECT_EQ(Places(test.search), expected);
    }
    // Filters the other subcommands lack, against the records export gives.
    std::vector<std::string> exportArgs = {"export", "--json"};
    exportArgs.insert(exportArgs.end(), m_banks.begin(), m_banks.end());
    const Json records = ParseJson(RunCli(exportArgs).strOut);
    struct Filter
    {
        std::vector<std::string> search;
        std::function<bool(const Json&, int)> keep;
    };
    const std::vector<Filter> filters = {
        {{"--tempo", "100-140"},
         [](const Json& r, int) { return r["tempo"] >= 100 && r["tempo"] <= 140; }},
        {{"--tempo=-60"}, [](const Json& r, int) { return r["tempo"] <= 60; }},
        {{"--layout", "131"}, [](const Json&, int nLayout) { return nLayout == 131; }},
        {{"--sound", "A11", "--head-only"},
         [](const Json& r, int) { return r["head"]["ref"] == "A11"; }},
        {{"nova", "--layout", "164", "--tempo", "150-"},
         [](const Json& r, int nLayout) {
             std::string strName = r["name"];
             for (char& c : strName)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return nLayout == 164 && r["tempo"] >= 150 &&
                    strName.find("nova") != std::string::npos;
         }},
    };
    std::map<std::string, int> layouts;
    for (const std::string& strBank : m_banks)
        layouts[strBank] = ParseJson(RunCli({"info", "--json", strBank}).strOut)[0]["layout"];
    for (const Filter& filter : filters)
    {
        SCOPED_TRACE(filter.search[0] + " " + filter.search.back());
        std::set<Place> expected;
        for (const Json& record : records)
        {
            const std::string strFile = record["file"];
            const int nLayout = layouts.at(strFile);
            if (filter.keep(record, nLayout))
                expected.insert({strFile, record["index"].get<int>()});
        }
        EXPECT_EQ(Places(filter.search), expected);
    }
    // Usage errors are refused before the catalog is read.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--sound", "A19"},
                                                 {"--tempo", "140-100"},
                                                 {"--tempo", "x"},
                                                 {"--layout", "165"}})
    {
        std::vector<std::string> full = {"library", "search"};
        full.insert(full.end(), args.begin(), args.end());
        EXPECT_EQ(Cli(full).nStatus, 2) << args[0] << " " << args[1];
    }
}

TEST_F(LibraryTest, DamagedOrOlderCatalogIsRebuiltFromTheBanks)
{
    MakeCollection();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    const std::map<Place, Json> before = Catalogued();

    // Schema 3 had no record of empty images: the table is added, and nothing else changes.
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Catalog().c_str(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb, "DROP TABLE empty_images; PRAGMA user_version=3", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
        const CliResult migrated = Cli({"library", "search", "--json"});
        EXPECT_EQ(migrated.strErr, "");
        EXPECT_EQ(Catalogued(), before);
        const CliResult rescan = Cli({"library", "scan"});
        EXPECT_EQ(rescan.strOut, "8 banks: 0 read, 0 removed, 2 could not be read\n")
            << rescan.strErr;
    }

    // An older schema: rebuilt, the folders kept.
    for (const char* pszOlder : {"PRAGMA user_version=0", "PRAGMA user_version=2"})
    {
        SCOPED_TRACE(pszOlder);
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Catalog().c_str(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb, pszOlder, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(pDb);
        const CliResult older = Cli({"library", "search", "--json"});
        EXPECT_NE(older.strErr.find("was rebuilt from the banks because it is of an older schema"),
                  std::string::npos)
            << older.strErr;
        EXPECT_EQ(Catalogued(), before);
        const CliResult rescan = Cli({"library", "scan"});
        EXPECT_EQ(rescan.strOut, "8 banks: 0 read, 0 removed, 2 could not be read\n")
            << rescan.strErr;
    }

    // Garbage where the catalog was: moved aside, and a new one started.
    Bytes garbage(8192, 0x5A);
    ASSERT_TRUE(WriteFile(Catalog(), garbage));
    ::unlink((Catalog() + "-wal").c_str());
    ::unlink((Catalog() + "-shm").c_str());
    // An edit goes on, says so once, and leaves the rebuild to the library's commands.
    const CliResult edit = Cli({"set", m_banks[0], "--records", "0-3", "--tempo", "99"});
    EXPECT_EQ(edit.nStatus, 0) << edit.strErr;
    EXPECT_EQ(Lines(edit.strErr).size(), 1u) << edit.strErr;
    EXPECT_NE(edit.strErr.find("the next \"tavrel-cli library\" command builds it again"),
              std::string::npos)
        << edit.strErr;
    EXPECT_EQ(ReadFile(Catalog()), garbage);
    const CliResult damaged = Cli({"library", "stats"});
    EXPECT_EQ(damaged.nStatus, 0) << damaged.strErr;
    EXPECT_NE(damaged.strErr.find("is damaged"), std::string::npos) << damaged.strErr;
    bool bAside = false;
    for (const auto& entry : fs::directory_iterator(m_dir.Root()))
        bAside = bAside || entry.path().filename().string().rfind("library.sqlite3.old-", 0) == 0;
    EXPECT_TRUE(bAside);
    // Its folders could not be read: they are added again, and the rows come back.
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    std::map<Place, Json> after = before;
    for (int n = 0; n < 4; ++n)
        after[{m_banks[0], n}]["tempo"] = 99;
    EXPECT_EQ(Catalogued(), after);
    struct stat info = {};
    ASSERT_EQ(::stat(Catalog().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A catalog of the first schema, which held every value in the arrangement's row and an index
// of names: rebuilt, with its folders and settings.
TEST_F(LibraryTest, CatalogOfTheFirstSchemaIsRebuiltKeepingItsFolders)
{
    MakeCollection();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    const std::map<Place, Json> before = Catalogued();
    ASSERT_FALSE(before.empty());
    for (const char* pszSide : {"", "-wal", "-shm"})
        ::unlink((Catalog() + pszSide).c_str());
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Catalog().c_str(), &pDb), SQLITE_OK);
        const std::string strOld =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE folders(path TEXT PRIMARY KEY) WITHOUT ROWID;"
            "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
            "CREATE TABLE banks(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, device "
            "INTEGER, inode INTEGER, size INTEGER, time_ns INTEGER, layout INTEGER, model "
            "INTEGER, count INTEGER, problem TEXT);"
            "CREATE TABLE arrangements(id INTEGER PRIMARY KEY, bank INTEGER NOT NULL REFERENCES "
            "banks(id), idx INTEGER NOT NULL, layout INTEGER NOT NULL, name TEXT NOT NULL, "
            "head_ref TEXT NOT NULL, head_name TEXT NOT NULL, tempo INTEGER NOT NULL, drum_maps "
            "TEXT NOT NULL, kick INTEGER NOT NULL, snare INTEGER NOT NULL, tracks TEXT NOT NULL, "
            "sounds TEXT NOT NULL, hash INTEGER NOT NULL);"
            "CREATE INDEX arrangements_bank ON arrangements(bank, idx);"
            "CREATE VIRTUAL TABLE names USING fts5(name, content='arrangements', "
            "content_rowid='id', tokenize='trigram');"
            "INSERT INTO folders VALUES ('" +
            Real(m_dir.Path("banks")) +
            "');"
            "INSERT INTO settings VALUES ('names_stale', '0'), ('last_scan_ms', '5');"
            "INSERT INTO banks(id, path, layout, count) VALUES (1, '/gone/x.arr', 164, 1);"
            "INSERT INTO arrangements VALUES (1, 1, 0, 164, 'Old Row', '', '', 120, '1 1 1 1', "
            "1, 1, '', ' ', 7);"
            "PRAGMA user_version=1;";
        ASSERT_EQ(sqlite3_exec(pDb, strOld.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(pDb);
        sqlite3_close(pDb);
    }
    const CliResult folders = Cli({"library", "stats"});
    EXPECT_NE(folders.strErr.find("was rebuilt from the banks because it is of an older schema"),
              std::string::npos)
        << folders.strErr;
    EXPECT_NE(folders.strOut.find(Real(m_dir.Path("banks"))), std::string::npos) << folders.strOut;
    EXPECT_EQ(Catalogued(), before);
    const CliResult again = Cli({"library", "stats"});
    EXPECT_EQ(again.strErr, "");
}

// A scan killed at any moment leaves a catalog that searches read: a full scan the catalog as
// it was (one transaction), a first scan the banks it committed; the next scan completes it.
TEST_F(LibraryTest, KilledScanLeavesACatalogThatTheNextScanCompletes)
{
    std::mt19937 random(7);
    fs::create_directories(m_dir.Path("many"));
    for (int n = 0; n < 100; ++n)
        RandomBank(164, 64, random).WriteTo(m_dir, "many/" + std::to_string(n) + ".arr");
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("many")}).nStatus, 0);
    ASSERT_EQ(Cli({"library", "scan"}).nStatus, 0);
    const std::map<Place, Json> complete = Catalogued();
    ASSERT_EQ(complete.size(), 100u * 64u);
    int nKilled = 0;
    for (const bool bFull : {true, false})
        for (const char* pszAfter : {"0.02", "0.08", "0.3"})
        {
            SCOPED_TRACE(std::string(bFull ? "full scan" : "first scan") + " killed after " +
                         pszAfter + " s");
            if (!bFull)
            {
                for (const char* pszSide : {"", "-wal", "-shm"})
                    ::unlink((Catalog() + pszSide).c_str());
                ASSERT_EQ(Cli({"library", "add", m_dir.Path("many")}).nStatus, 0);
            }
            CliRunOptions options;
            options.environment = {"TAVREL_LIBRARY=" + Catalog(),
                                   "XDG_STATE_HOME=" + m_dir.Path("state")};
            options.wrapper = {"timeout", "-s", "KILL", pszAfter};
            std::vector<std::string> args = {"library", "scan"};
            if (bFull)
                args.push_back("--full");
            nKilled += RunCli(args, options).nStatus != 0 ? 1 : 0;
            const CliResult stats = Cli({"library", "stats"});
            EXPECT_EQ(stats.nStatus, 0) << stats.strErr;
            EXPECT_EQ(stats.strErr, "");
            const std::map<Place, Json> left = Catalogued();
            if (bFull)
            {
                EXPECT_EQ(left, complete);
            }
            for (const auto& [place, row] : left)
            {
                const auto it = complete.find(place);
                ASSERT_NE(it, complete.end()) << place.first << " " << place.second;
                EXPECT_EQ(row, it->second);
            }
            ASSERT_EQ(Cli({"library", "scan"}).nStatus, 0);
            EXPECT_NE(Cli({"library", "stats"}).strOut.find("Arrangements    6400 "),
                      std::string::npos);
        }
    EXPECT_EQ(Catalogued(), complete);
    // Not a check of the catalog: that the kills came while scans ran at all.
    EXPECT_GT(nKilled, 0);
}

TEST_F(LibraryTest, WritesOfTavrelCliRefreshTheCatalog)
{
    MakeCollection();
    // Without a catalog an edit makes none.
    ASSERT_EQ(Cli({"rename", m_banks[0], "0", "Nothing"}).nStatus, 0);
    EXPECT_FALSE(fs::exists(Catalog()));

    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    const std::vector<std::vector<std::string>> edits = {
        {"rename", m_banks[0], "2", "Fresh Name"},
        {"set", m_banks[0], "2", "--tempo", "123"},
        {"delete", m_banks[0], "0"},
        {"swap", m_banks[0], "1", "2"},
    };
    for (const std::vector<std::string>& edit : edits)
    {
        SCOPED_TRACE(edit[0]);
        ASSERT_EQ(Cli(edit, true).nStatus, 0);
        // The catalog equals a full scan's without a scan.
        const std::map<Place, Json> refreshed = Catalogued();
        Cli({"library", "scan", "--full"});
        EXPECT_EQ(refreshed, Catalogued());
    }
    EXPECT_EQ(Catalogued().count({m_banks[0], 11}), 0u); // one record fewer after delete
    EXPECT_EQ(Catalogued().at({m_banks[0], 2})["name"], "Fresh Name");
    // The history's own writes too: the swap undone.
    const CliResult undo = Cli({"undo", m_banks[0]}, true);
    ASSERT_EQ(undo.nStatus, 0) << undo.strErr;
    EXPECT_EQ(Catalogued().at({m_banks[0], 1})["name"], "Fresh Name");
    EXPECT_EQ(Catalogued().at({m_banks[0], 1})["tempo"], 123);

    // A bank outside the library's folders is left out.
    const std::string strOutside =
        Real(BankBuilder(164).AddRecord("Out").WriteTo(m_dir, "out.arr"));
    ASSERT_EQ(Cli({"rename", strOutside, "0", "Still Out"}).nStatus, 0);
    EXPECT_TRUE(Places({"still out"}).empty());
}

// A bank its reader may not write to is catalogued all the same (the model's bank file opens
// banks for reading and writing).
TEST_F(LibraryTest, BanksThatMayOnlyBeReadAreCatalogued)
{
    const passwd* pUser = getpwnam("nobody");
    if (geteuid() == 0 && pUser == nullptr)
        GTEST_SKIP() << "running as root without a user \"nobody\" to run the program as";
    std::mt19937 random(3);
    fs::create_directories(m_dir.Path("banks"));
    const std::string strBank = Real(RandomBank(164, 4, random).WriteTo(m_dir, "banks/ro.arr"));
    ASSERT_EQ(::chmod(strBank.c_str(), 0444), 0);
    CliRunOptions options;
    const std::string strShared = m_dir.Path("shared");
    ASSERT_EQ(::mkdir(strShared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(strShared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(m_dir.Root().c_str(), 0755), 0);
    options.environment = {"TAVREL_LIBRARY=" + strShared + "/library.sqlite3",
                           "TAVREL_HISTORY=off"};
    if (geteuid() == 0)
    {
        options.nUser = static_cast<int>(pUser->pw_uid);
        options.nGroup = static_cast<int>(pUser->pw_gid);
    }
    ASSERT_EQ(RunCli({"library", "add", m_dir.Path("banks")}, options).nStatus, 0);
    const CliResult scan = RunCli({"library", "scan"}, options);
    EXPECT_EQ(scan.strOut, "1 banks: 1 read, 0 removed, 0 could not be read\n") << scan.strErr;
    const CliResult search = RunCli({"library", "search", "--json"}, options);
    const Json rows = ParseJson(search.strOut);
    const Json records = ParseJson(RunCli({"export", "--json", strBank}).strOut);
    ASSERT_EQ(rows.size(), 4u) << search.strErr;
    for (std::size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(rows[n]["tracks"][2]["program"], records[n]["tracks"][2]["program"]);
}

TEST_F(LibraryTest, ProgramsScanAndSearchAtOnce)
{
    MakeCollection();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    std::vector<std::future<CliResult>> runs;
    for (int n = 0; n < 4; ++n)
        runs.push_back(std::async(std::launch::async, [this, n] {
            return Cli(n % 2 == 0 ? std::vector<std::string>{"library", "scan", "--full"}
                                  : std::vector<std::string>{"library", "search", "--json"});
        }));
    for (auto& run : runs)
    {
        const CliResult result = run.get();
        EXPECT_LE(result.nStatus, 3) << result.strErr;
        EXPECT_EQ(result.strErr.find("locked"), std::string::npos) << result.strErr;
    }
    Cli({"library", "scan"});
    EXPECT_EQ(Catalogued().size(), 12u + 9 + 20 + 7 + 1);
}

// A record named strName whose every byte past the name field is cMark.
Bytes MarkedRecord(const BankBuilder& bank, const std::string& strName, unsigned char cMark)
{
    Bytes record(static_cast<std::size_t>(bank.RecordSize()), cMark);
    for (int i = 0; i < bank.NameWidth(); ++i)
        record[static_cast<std::size_t>(i)] =
            i < static_cast<int>(strName.size())
                ? static_cast<unsigned char>(strName[static_cast<std::size_t>(i)])
                : 0;
    return record;
}

// The groups of a dupes run and of a library dupes run in one form, to compare the two: each
// kind with its name and the set of its places.
using DupeKey = std::tuple<std::string, std::string, std::set<Place>>; // kind, name, places

std::set<Place> PlacesOfRecords(const Json& records)
{
    std::set<Place> places;
    for (const Json& record : records)
        places.insert({Real(record["file"].get<std::string>()), record["index"].get<int>()});
    return places;
}

std::multiset<DupeKey> DupesGroups(const Json& dupes)
{
    std::multiset<DupeKey> groups;
    for (const Json& group : dupes["identical"])
        groups.insert({"identical", group[0]["name"].get<std::string>(), PlacesOfRecords(group)});
    for (const Json& group : dupes["same_name"])
        groups.insert(
            {"same_name", group["name"].get<std::string>(), PlacesOfRecords(group["records"])});
    return groups;
}

std::multiset<DupeKey> LibraryDupesGroups(const Json& groups)
{
    std::multiset<DupeKey> keys;
    for (const Json& group : groups)
        keys.insert({group["kind"].get<std::string>(), group["name"].get<std::string>(),
                     PlacesOfRecords(group["records"])});
    return keys;
}

class LibraryDupesTest : public LibraryTest
{
protected:
    // tavrel-cli dupes over the banks, text and JSON, beside library dupes: the same groups,
    // worded the same (the lines compared as sets: the two order their groups differently),
    // and the same status.
    void ExpectAgreesWithDupes(const std::vector<std::string>& banks)
    {
        std::vector<std::string> args = {"dupes"};
        args.insert(args.end(), banks.begin(), banks.end());
        const CliResult text = RunCli(args);
        args.push_back("--json");
        const CliResult json = RunCli(args);
        const CliResult libraryText = Cli({"library", "dupes"});
        const CliResult libraryJson = Cli({"library", "dupes", "--json"});
        EXPECT_EQ(libraryText.nStatus, text.nStatus) << text.strErr << libraryText.strErr;
        EXPECT_EQ(libraryJson.nStatus, json.nStatus);
        const std::vector<std::string> lines = Lines(text.strOut);
        const std::vector<std::string> libraryLines = Lines(libraryText.strOut);
        EXPECT_EQ(std::multiset<std::string>(libraryLines.begin(), libraryLines.end()),
                  std::multiset<std::string>(lines.begin(), lines.end()));
        EXPECT_EQ(LibraryDupesGroups(ParseJson(libraryJson.strOut)),
                  DupesGroups(ParseJson(json.strOut)));
    }
};

TEST_F(LibraryDupesTest, IdenticalGroupsOfARandomCollectionAndWhatDupesFinds)
{
    // Random records under ten names: many names with different contents, and one bank copied
    // whole, whose every record is then identical to its copy's.
    MakeCollection();
    ASSERT_TRUE(fs::copy_file(m_banks[1], m_dir.Path("banks/studio/copy.arr")));
    const std::string strCopy = Real(m_dir.Path("banks/studio/copy.arr"));
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    Cli({"library", "scan"});
    const CliResult dupes = Cli({"library", "dupes", "--json"});
    ASSERT_EQ(dupes.nStatus, 0) << dupes.strErr;
    const Json groups = ParseJson(dupes.strOut);
    std::size_t nIdentical = 0;
    bool bSameNameSeen = false;
    for (const Json& group : groups)
    {
        if (group["kind"] != "identical")
        {
            bSameNameSeen = true;
            EXPECT_EQ(group["kind"], "same_name");
            continue;
        }
        // The identical groups come before the others.
        EXPECT_FALSE(bSameNameSeen);
        ++nIdentical;
        ASSERT_EQ(group["records"].size(), 2u);
        EXPECT_EQ(group["records"][0]["index"], group["records"][1]["index"]);
        EXPECT_EQ(group["records"][0]["file"], m_banks[1]);
        EXPECT_EQ(group["records"][1]["file"], strCopy);
        EXPECT_EQ(group["layout"], 131);
    }
    EXPECT_EQ(nIdentical, 9u);
    EXPECT_TRUE(bSameNameSeen);
    std::vector<std::string> banks = m_banks;
    banks.push_back(strCopy);
    ExpectAgreesWithDupes(banks);
}

TEST_F(LibraryDupesTest, BothKindsWithTheirFieldsLargestFirst)
{
    fs::create_directories(m_dir.Path("banks"));
    BankBuilder x(164), y(164), z(131);
    const std::string strCafe = "Caf\xE9";
    // x: "Same" twice with different contents, "Twin", an empty name, "Echo", "Solo", "Café".
    x.AddRecordBytes(MarkedRecord(x, "Same", 1))
        .AddRecordBytes(MarkedRecord(x, "Twin", 2))
        .AddRecordBytes(MarkedRecord(x, "Other", 3))
        .AddRecordBytes(MarkedRecord(x, "Same", 4))
        .AddRecordBytes(MarkedRecord(x, "", 5))
        .AddRecordBytes(MarkedRecord(x, "Solo", 6))
        .AddRecordBytes(MarkedRecord(x, "Echo", 7))
        .AddRecordBytes(MarkedRecord(x, strCafe, 8));
    // y: a copy of x's "Twin", another "Same", a copy of x's first "Same", another "Solo", a
    // copy of "Echo" (so that "Echo" is only identical), another empty name, another "Café".
    y.AddRecordBytes(MarkedRecord(y, "Twin", 2))
        .AddRecordBytes(MarkedRecord(y, "Same", 9))
        .AddRecordBytes(MarkedRecord(y, "Same", 1))
        .AddRecordBytes(MarkedRecord(y, "Solo", 10))
        .AddRecordBytes(MarkedRecord(y, "Echo", 7))
        .AddRecordBytes(MarkedRecord(y, "", 11))
        .AddRecordBytes(MarkedRecord(y, strCafe, 12));
    // z, the other layout: "Same", "same" (another name: names are compared exactly), "Twin".
    z.AddRecordBytes(MarkedRecord(z, "Same", 1))
        .AddRecordBytes(MarkedRecord(z, "same", 1))
        .AddRecordBytes(MarkedRecord(z, "Twin", 2));
    const std::string strX = Real(x.WriteTo(m_dir, "banks/x.arr"));
    const std::string strY = Real(y.WriteTo(m_dir, "banks/y.arr"));
    const std::string strZ = Real(z.WriteTo(m_dir, "banks/z.arr"));
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    ASSERT_EQ(Cli({"library", "scan"}).nStatus, 0);

    const CliResult json = Cli({"library", "dupes", "--json"});
    ASSERT_EQ(json.nStatus, 0) << json.strErr;
    const auto Group = [](const char* pszKind, const std::string& strName, Json layout,
                          std::initializer_list<Place> places) {
        Json list = Json::array();
        for (const Place& place : places)
            list.push_back({{"file", place.first}, {"index", place.second}});
        return Json{{"kind", pszKind}, {"name", strName}, {"layout", layout}, {"records", list}};
    };
    const std::string strCafeUtf8 = "Caf\xC3\xA9";
    // Identical groups first, then same names; the largest first, then by the first record.
    const Json expected = Json::array({
        Group("identical", "Same", 164, {{strX, 0}, {strY, 2}}),
        Group("identical", "Twin", 164, {{strX, 1}, {strY, 0}}),
        Group("identical", "Echo", 164, {{strX, 6}, {strY, 4}}),
        Group("same_name", "Same", nullptr,
              {{strX, 0}, {strX, 3}, {strY, 1}, {strY, 2}, {strZ, 0}}),
        Group("same_name", "Twin", nullptr, {{strX, 1}, {strY, 0}, {strZ, 2}}),
        Group("same_name", "Solo", 164, {{strX, 5}, {strY, 3}}),
        Group("same_name", strCafeUtf8, 164, {{strX, 7}, {strY, 6}}),
    });
    EXPECT_EQ(ParseJson(json.strOut), expected) << json.strOut;

    const CliResult text = Cli({"library", "dupes"});
    ASSERT_EQ(text.nStatus, 0) << text.strErr;
    EXPECT_EQ(
        Lines(text.strOut),
        (std::vector<std::string>{
            "identical: " + strX + ":0 " + strY + ":2 \"Same\"",
            "identical: " + strX + ":1 " + strY + ":0 \"Twin\"",
            "identical: " + strX + ":6 " + strY + ":4 \"Echo\"",
            "same name \"Same\", different contents: " + strX + ":0 " + strX + ":3 " + strY +
                ":1 " + strY + ":2 " + strZ + ":0",
            "same name \"Twin\", different contents: " + strX + ":1 " + strY + ":0 " + strZ + ":2",
            "same name \"Solo\", different contents: " + strX + ":5 " + strY + ":3",
            "same name \"" + strCafeUtf8 + "\", different contents: " + strX + ":7 " + strY + ":6",
        }));
    ExpectAgreesWithDupes({strX, strY, strZ});

    // A change seen by the next scan: the second "Solo" made a copy of the first leaves "Solo"
    // identical only.
    BankBuilder y2(164);
    y2.AddRecordBytes(MarkedRecord(y2, "Twin", 2))
        .AddRecordBytes(MarkedRecord(y2, "Same", 9))
        .AddRecordBytes(MarkedRecord(y2, "Same", 1))
        .AddRecordBytes(MarkedRecord(y2, "Solo", 6))
        .AddRecordBytes(MarkedRecord(y2, "Echo", 7))
        .AddRecordBytes(MarkedRecord(y2, "", 11))
        .AddRecordBytes(MarkedRecord(y2, strCafe, 12))
        .WriteTo(m_dir, "banks/y.arr");
    ASSERT_EQ(Cli({"library", "scan"}).nStatus, 0);
    const Json after = ParseJson(Cli({"library", "dupes", "--json"}).strOut);
    std::set<std::pair<std::string, std::string>> kinds;
    for (const Json& group : after)
        kinds.insert({group["kind"].get<std::string>(), group["name"].get<std::string>()});
    EXPECT_TRUE(kinds.count({"identical", "Solo"}));
    EXPECT_FALSE(kinds.count({"same_name", "Solo"}));
    ExpectAgreesWithDupes({strX, strY, strZ});
}

TEST_F(LibraryDupesTest, NoneFoundIsStatusOne)
{
    // Nothing repeated: names that differ only in case, empty names of different contents, and
    // records of the two layouts with the same bytes where both have them.
    fs::create_directories(m_dir.Path("banks"));
    BankBuilder x(164), z(131);
    x.AddRecordBytes(MarkedRecord(x, "Same", 1))
        .AddRecordBytes(MarkedRecord(x, "", 2))
        .AddRecordBytes(MarkedRecord(x, "", 3));
    z.AddRecordBytes(MarkedRecord(z, "same", 1)).AddRecordBytes(MarkedRecord(z, "", 1));
    const std::string strX = Real(x.WriteTo(m_dir, "banks/x.arr"));
    const std::string strZ = Real(z.WriteTo(m_dir, "banks/z.arr"));
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    ASSERT_EQ(Cli({"library", "scan"}).nStatus, 0);
    const CliResult json = Cli({"library", "dupes", "--json"});
    EXPECT_EQ(json.nStatus, 1) << json.strErr;
    EXPECT_EQ(ParseJson(json.strOut), Json::array());
    const CliResult text = Cli({"library", "dupes"});
    EXPECT_EQ(text.nStatus, 1) << text.strErr;
    EXPECT_EQ(text.strOut, "");
    ExpectAgreesWithDupes({strX, strZ});
}

class LibraryImageTest : public LibraryTest
{
protected:
    // A folder of a plain bank and two images (one in a subfolder, named in lower case), each
    // image made by mformat and filled by mcopy; one also holds a file that is no bank.
    void MakeImages()
    {
        std::mt19937 random(27);
        fs::create_directories(m_dir.Path("banks/stick"));
        m_strPlain = Real(RandomBank(164, 4, random).WriteTo(m_dir, "banks/plain.arr"));
        m_strImage0 = Real(m_dir.Path("banks/DSKA0000.IMG"));
        m_strImage1 = Real(m_dir.Path("banks/stick/dska0001.ima"));
        for (const std::string& strImage : {m_strImage0, m_strImage1})
            ASSERT_EQ(FormatImage(m_dir, strImage).nStatus, 0);
        Put(m_strImage0, RandomBank(164, 5, random).WriteTo(m_dir, "a.arr"), "A.ARR");
        Put(m_strImage0, RandomBank(131, 3, random).WriteTo(m_dir, "long.arr"),
            "long_named_bank.arr");
        Put(m_strImage1, RandomBank(131, 2, random).WriteTo(m_dir, "b.arr"), "B.ARR");
        WriteFile(m_dir.Path("notes.txt"), Bytes{'h', 'i'});
        Put(m_strImage1, m_dir.Path("notes.txt"), "NOTES.TXT");
    }
    void Put(const std::string& strImage, const std::string& strFile, const std::string& strName)
    {
        ASSERT_EQ(PutIntoImage(m_dir, strImage, strFile, strName).nStatus, 0);
    }
    static std::string In(const std::string& strImage, const std::string& strName)
    {
        return strImage + "::" + strName;
    }
    // What export --json gives for the banks, by place: the banks read through tavrel-cli's
    // own IMAGE::NAME opening.
    std::map<Place, Json> Exported(const std::vector<std::string>& banks)
    {
        std::vector<std::string> args = {"export", "--json"};
        args.insert(args.end(), banks.begin(), banks.end());
        const CliResult exported = RunCli(args);
        EXPECT_EQ(exported.nStatus, 0) << exported.strErr;
        std::map<Place, Json> records;
        for (const Json& record : ParseJson(exported.strOut))
            records[{record["file"].get<std::string>(), record["index"].get<int>()}] = record;
        return records;
    }
    void ExpectCatalogEqualsExport(const std::vector<std::string>& banks)
    {
        const std::map<Place, Json> rows = Catalogued();
        const std::map<Place, Json> records = Exported(banks);
        std::set<Place> rowPlaces, recordPlaces;
        for (const auto& [place, row] : rows)
            rowPlaces.insert(place);
        for (const auto& [place, record] : records)
            recordPlaces.insert(place);
        ASSERT_EQ(rowPlaces, recordPlaces);
        for (const auto& [place, record] : records)
        {
            SCOPED_TRACE(place.first + ":" + std::to_string(place.second));
            const Json& row = rows.at(place);
            for (const char* pszField : {"name", "head", "tempo", "drum_maps", "kick", "snare"})
                EXPECT_EQ(row[pszField], record[pszField]) << pszField;
            ASSERT_EQ(row["tracks"].size(), record["tracks"].size());
            for (std::size_t t = 0; t < record["tracks"].size(); ++t)
                for (const char* pszField : {"track", "name", "program"})
                    EXPECT_EQ(row["tracks"][t][pszField], record["tracks"][t][pszField]);
        }
    }

    std::string m_strPlain, m_strImage0, m_strImage1;
};

TEST_F(LibraryImageTest, BanksInsideImagesAreCataloguedAndFollowTheirImages)
{
    MakeImages();
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    const CliResult scan = Cli({"library", "scan"});
    EXPECT_EQ(scan.nStatus, 0) << scan.strErr;
    EXPECT_EQ(scan.strOut, "4 banks: 4 read, 0 removed, 0 could not be read\n") << scan.strErr;
    ExpectCatalogEqualsExport({m_strPlain, In(m_strImage0, "A.ARR"),
                               In(m_strImage0, "long_named_bank.arr"), In(m_strImage1, "B.ARR")});
    // The text rows name the bank inside the image, and show opens it by that name.
    const std::vector<std::string> lines = Lines(Cli({"library", "search"}).strOut);
    ASSERT_EQ(lines.size(), 14u);
    const std::string strRow = In(m_strImage1, "B.ARR") + ":1:";
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& strLine) { return strLine.rfind(strRow, 0) == 0; }),
        1);
    EXPECT_EQ(RunCli({"show", "--json", In(m_strImage1, "B.ARR"), "1"}).nStatus, 0);

    // Nothing changed: no image is read (without mtools on the PATH the rescan still holds
    // every row).
    CliRunOptions noTools;
    noTools.environment = {"TAVREL_LIBRARY=" + Catalog(), "PATH=/nonexistent"};
    const CliResult rescan = RunCli({"library", "scan"}, noTools);
    EXPECT_EQ(rescan.strOut, "4 banks: 0 read, 0 removed, 0 could not be read\n") << rescan.strErr;
    EXPECT_EQ(Catalogued().size(), 14u);

    // Another program changes one image: a bank replaced, one deleted, one added. Only that
    // image's banks are read again.
    std::mt19937 random(5);
    Put(m_strImage0,
        BankBuilder(164).AddRecord("Zebra Zone").AddRecord("Two").WriteTo(m_dir, "z.arr"), "A.ARR");
    ASSERT_EQ(ImageTool(m_dir, {"mdel", "-i", m_strImage0, "::long_named_bank.arr"}).nStatus, 0);
    Put(m_strImage0, RandomBank(131, 6, random).WriteTo(m_dir, "c.arr"), "C.ARR");
    // The copies read out of the image are gone when the scan ends.
    fs::create_directories(m_dir.Path("tmp"));
    CliRunOptions privateTemp;
    privateTemp.environment = {"TAVREL_LIBRARY=" + Catalog(), "TMPDIR=" + m_dir.Path("tmp")};
    const CliResult changed = RunCli({"library", "scan"}, privateTemp);
    EXPECT_EQ(changed.strOut, "4 banks: 2 read, 1 removed, 0 could not be read\n")
        << changed.strErr;
    EXPECT_TRUE(fs::is_empty(m_dir.Path("tmp")));
    EXPECT_EQ(Places({"zebra"}), (std::set<Place>{{In(m_strImage0, "A.ARR"), 0}}));
    ExpectCatalogEqualsExport(
        {m_strPlain, In(m_strImage0, "A.ARR"), In(m_strImage0, "C.ARR"), In(m_strImage1, "B.ARR")});

    // A write inside an image refreshes the rows without a scan, the name given in any case.
    const std::vector<std::vector<std::string>> edits = {
        {"rename", In(m_strImage0, "a.arr"), "1", "Fresh Name"},
        {"set", In(m_strImage1, "B.ARR"), "0", "--tempo", "123"},
        {"delete", In(m_strImage0, "C.ARR"), "0"},
    };
    for (const std::vector<std::string>& edit : edits)
    {
        SCOPED_TRACE(edit[0]);
        const CliResult result = Cli(edit, true);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const std::map<Place, Json> refreshed = Catalogued();
        Cli({"library", "scan", "--full"});
        EXPECT_EQ(refreshed, Catalogued());
    }
    EXPECT_EQ(Catalogued().at({In(m_strImage0, "A.ARR"), 1})["name"], "Fresh Name");
    EXPECT_EQ(Catalogued().at({In(m_strImage1, "B.ARR"), 0})["tempo"], 123);
    EXPECT_EQ(Catalogued().count({In(m_strImage0, "C.ARR"), 5}), 0u);

    // A bank file whose own name holds "::" is that file, in a scan and in a refresh.
    const std::string strOdd =
        Real(BankBuilder(164).AddRecord("Odd").WriteTo(m_dir, "banks/weird.img::odd.arr"));
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "5 banks: 1 read, 0 removed, 0 could not be read\n");
    ASSERT_EQ(Cli({"rename", strOdd, "0", "Odder"}).nStatus, 0);
    EXPECT_EQ(Catalogued().at({strOdd, 0})["name"], "Odder");
    fs::remove(strOdd);

    // An image deleted takes its rows with it.
    fs::remove(m_strImage1);
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "3 banks: 0 read, 2 removed, 0 could not be read\n");
    EXPECT_EQ(Catalogued().count({In(m_strImage1, "B.ARR"), 0}), 0u);
}

TEST_F(LibraryImageTest, AnImageThatCannotBeReadIsPassedOverKeepingItsRows)
{
    MakeImages();
    // A file with an image's name that is no FAT file system at all.
    WriteFile(m_dir.Path("banks/DSKA0002.IMG"), Bytes(4096, 0x5A));
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    const CliResult scan = Cli({"library", "scan"});
    EXPECT_EQ(scan.strOut, "4 banks: 4 read, 0 removed, 0 could not be read\n");
    EXPECT_EQ(Lines(scan.strErr).size(), 1u) << scan.strErr;
    EXPECT_NE(scan.strErr.find("DSKA0002.IMG: the disk image cannot be read"), std::string::npos)
        << scan.strErr;
    const std::map<Place, Json> rows = Catalogued();

    // One catalogued image damaged: its copies of the FAT made to differ. It is passed over
    // with one message, by a rescan and by a full scan, and its rows stay: its bank is not
    // counted as read, the full scan's other three are.
    {
        std::fstream image(m_strImage1, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(512 + 9 * 512 + 7); // the second FAT of a 1440K image
        image.put('\x77');
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_strImage1.c_str(), times, 0), 0);
    for (const char* pszScan : {"", "--full"})
    {
        SCOPED_TRACE(pszScan);
        std::vector<std::string> args = {"library", "scan"};
        if (*pszScan != '\0')
            args.push_back(pszScan);
        const CliResult damaged = Cli(args);
        EXPECT_EQ(damaged.nStatus, 3);
        EXPECT_EQ(damaged.strOut, std::string("4 banks: ") + (*pszScan != '\0' ? "3" : "0") +
                                      " read, 0 removed, 0 could not be read\n");
        std::vector<std::string> messages = Lines(damaged.strErr);
        EXPECT_EQ(messages.size(), 2u) << damaged.strErr;
        EXPECT_NE(damaged.strErr.find("dska0001.ima: the disk image cannot be read (damaged"),
                  std::string::npos)
            << damaged.strErr;
        EXPECT_NE(damaged.strErr.find("its banks are kept as they were"), std::string::npos);
        EXPECT_EQ(Catalogued(), rows);
    }
    // A write to the image's bank is refused by the image itself; the rows stay.
    EXPECT_NE(Cli({"rename", In(m_strImage1, "B.ARR"), "0", "No"}).nStatus, 0);
    EXPECT_EQ(Catalogued(), rows);
    // The image no FAT file system any more, so that it cannot even be listed: the same.
    ASSERT_TRUE(WriteFile(m_strImage1, Bytes(1474560, 0x5A)));
    const CliResult unlisted = Cli({"library", "scan", "--full"});
    EXPECT_EQ(unlisted.strOut, "4 banks: 3 read, 0 removed, 0 could not be read\n")
        << unlisted.strErr;
    EXPECT_NE(unlisted.strErr.find("dska0001.ima: the disk image cannot be read"),
              std::string::npos)
        << unlisted.strErr;
    EXPECT_EQ(Catalogued(), rows);
}

// An image that holds no bank is listed when it is new or changed, not at each scan: a rescan
// with mtools out of reach finds nothing to read (no message, status 0), as for the images
// with banks. A change to it (a bank put in, then taken out, its time touched) lists it again,
// and so does a full scan; one that could not be listed keeps its record.
TEST_F(LibraryImageTest, AnImageWithoutBanksIsListedOnlyWhenItChanged)
{
    MakeImages();
    const std::string strEmpty = Real(m_dir.Path("banks/stick/EMPTY.IMG"));
    ASSERT_EQ(FormatImage(m_dir, strEmpty).nStatus, 0);
    ASSERT_EQ(Cli({"library", "add", m_dir.Path("banks")}).nStatus, 0);
    CliRunOptions noTools;
    noTools.environment = {"TAVREL_LIBRARY=" + Catalog(), "PATH=/nonexistent"};
    const auto ScanWithout = [&](const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"library", "scan"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args, noTools);
    };
    const auto ExpectNotListed = [&](const char* pszWhen, const std::string& strSummary) {
        SCOPED_TRACE(pszWhen);
        const CliResult rescan = ScanWithout();
        EXPECT_EQ(rescan.nStatus, 0) << rescan.strErr;
        EXPECT_EQ(rescan.strErr, "");
        EXPECT_EQ(rescan.strOut, strSummary);
    };
    const auto ExpectListed = [&](const char* pszWhen, const std::vector<std::string>& extra = {}) {
        SCOPED_TRACE(pszWhen);
        const CliResult rescan = ScanWithout(extra);
        EXPECT_EQ(rescan.nStatus, 3);
        EXPECT_NE(rescan.strErr.find(strEmpty + ": the disk image cannot be read"),
                  std::string::npos)
            << rescan.strErr;
    };

    EXPECT_EQ(Cli({"library", "scan"}).strOut, "4 banks: 4 read, 0 removed, 0 could not be read\n");
    ExpectNotListed("unchanged", "4 banks: 0 read, 0 removed, 0 could not be read\n");
    const std::map<Place, Json> rows = Catalogued();

    std::mt19937 random(8);
    Put(strEmpty, RandomBank(164, 2, random).WriteTo(m_dir, "n.arr"), "NEW.ARR");
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "5 banks: 1 read, 0 removed, 0 could not be read\n");
    EXPECT_EQ(Catalogued().count({In(strEmpty, "NEW.ARR"), 1}), 1u);
    ExpectNotListed("with a bank", "5 banks: 0 read, 0 removed, 0 could not be read\n");

    ASSERT_EQ(ImageTool(m_dir, {"mdel", "-i", strEmpty, "::NEW.ARR"}).nStatus, 0);
    EXPECT_EQ(Cli({"library", "scan"}).strOut, "4 banks: 0 read, 1 removed, 0 could not be read\n");
    EXPECT_EQ(Catalogued(), rows);
    ExpectNotListed("emptied", "4 banks: 0 read, 0 removed, 0 could not be read\n");

    // Touched, still empty: listed again, and then recorded with its new time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {23456, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, strEmpty.c_str(), times, 0), 0);
    ExpectListed("touched");
    ExpectListed("touched, not listed yet");
    EXPECT_EQ(Cli({"library", "scan"}).nStatus, 0);
    ExpectNotListed("touched and listed", "4 banks: 0 read, 0 removed, 0 could not be read\n");

    ExpectListed("full scan", {"--full"});
    ExpectNotListed("after a full scan that could not list it",
                    "4 banks: 0 read, 0 removed, 0 could not be read\n");
    EXPECT_EQ(Catalogued(), rows);
}

// The writer's fan-out: each journal hears only the end of the entries it recorded.
TEST(JournalFanOut, TellsEachJournalOfItsOwnEntries)
{
    struct Journal : IWriteJournal
    {
        explicit Journal(bool bRecords) : m_bRecords(bRecords) {}
        long long Begin(const std::string&, const JournalBank&,
                        const std::vector<JournalRecord>&) override
        {
            return m_bRecords ? ++m_nBegun + 100 : 0;
        }
        void MarkDone(long long nId) override { done.push_back(nId); }
        void Abandon(long long nId) override { abandoned.push_back(nId); }
        bool m_bRecords;
        long long m_nBegun = 0;
        std::vector<long long> done, abandoned;
    };
    Journal a(true), b(false), c(true);
    CJournalFanOut fanOut{&a, nullptr, &b, &c};
    const long long n1 = fanOut.Begin("x", {}, {});
    const long long n2 = fanOut.Begin("y", {}, {});
    ASSERT_NE(n1, 0);
    ASSERT_NE(n1, n2);
    fanOut.MarkDone(n2);
    fanOut.Abandon(n1);
    fanOut.MarkDone(n1); // an entry ends once
    EXPECT_EQ(a.done, (std::vector<long long>{102}));
    EXPECT_EQ(a.abandoned, (std::vector<long long>{101}));
    EXPECT_EQ(c.done, a.done);
    EXPECT_TRUE(b.done.empty() && b.abandoned.empty());
    CJournalFanOut none{&b};
    EXPECT_EQ(none.Begin("z", {}, {}), 0);
}
