// SPDX-License-Identifier: GPL-3.0-or-later
// The history's database itself: a history written by the first version of its schema carried
// forward, and two connections (two programs) writing and reading it at once.

#include "history/history.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

using tavrel::history::CHistory;
using tavrel::history::HistoryStep;
using tavrel::test::TempDir;

namespace
{

// The schema the first version made (user_version 1), as it made it.
constexpr const char* kFirstSchema =
    "CREATE TABLE steps(id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, program TEXT NOT NULL,"
    " words TEXT NOT NULL, kind INTEGER NOT NULL DEFAULT 0, target INTEGER,"
    " undone_by INTEGER);"
    "CREATE INDEX steps_time ON steps(time_ms);"
    "CREATE TABLE writes(id INTEGER PRIMARY KEY,"
    " step INTEGER NOT NULL REFERENCES steps(id) ON DELETE CASCADE, bank TEXT NOT NULL,"
    " path TEXT NOT NULL, device INTEGER, inode INTEGER, size INTEGER,"
    " state INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX writes_bank ON writes(bank, step);"
    "CREATE INDEX writes_step ON writes(step);"
    "CREATE INDEX writes_pending ON writes(state) WHERE state = 0;"
    "CREATE TABLE records(write INTEGER NOT NULL REFERENCES writes(id) ON DELETE CASCADE,"
    " idx INTEGER NOT NULL, before BLOB NOT NULL, after BLOB NOT NULL,"
    " PRIMARY KEY(write, idx)) WITHOUT ROWID;"
    "PRAGMA user_version=1;";

std::string MakeFile(const TempDir& dir, const std::string& strName)
{
    const std::string strPath = dir.Path(strName);
    std::ofstream(strPath) << "bank";
    return strPath;
}

// Runs SQL on the database at strPath outside the history; false (and a failure) when it fails.
bool RunSql(const std::string& strPath, const std::string& strSql)
{
    sqlite3* pDb = nullptr;
    bool bOk = sqlite3_open(strPath.c_str(), &pDb) == SQLITE_OK;
    char* pszError = nullptr;
    bOk = bOk && sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError) == SQLITE_OK;
    if (!bOk)
        ADD_FAILURE() << strSql << ": " << (pszError != nullptr ? pszError : sqlite3_errmsg(pDb));
    sqlite3_free(pszError);
    sqlite3_close(pDb);
    return bOk;
}

long long IntFromSql(const std::string& strPath, const std::string& strSql)
{
    sqlite3* pDb = nullptr;
    sqlite3_stmt* pStatement = nullptr;
    long long nValue = -1;
    if (sqlite3_open(strPath.c_str(), &pDb) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW)
        nValue = sqlite3_column_int64(pStatement, 0);
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return nValue;
}

std::string TextFromSql(const std::string& strPath, const std::string& strSql)
{
    sqlite3* pDb = nullptr;
    sqlite3_stmt* pStatement = nullptr;
    std::string strValue;
    if (sqlite3_open(strPath.c_str(), &pDb) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW && sqlite3_column_text(pStatement, 0) != nullptr)
        strValue = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0));
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return strValue;
}

std::vector<long long> Ids(const std::vector<HistoryStep>& steps)
{
    std::vector<long long> ids;
    for (const HistoryStep& step : steps)
        ids.push_back(step.nId);
    return ids;
}

JournalRecord Record(int nIndex, unsigned char nBefore, unsigned char nAfter)
{
    return {nIndex, std::vector<unsigned char>(164, nBefore),
            std::vector<unsigned char>(164, nAfter)};
}

JournalBank Bank(const std::string& strPath)
{
    return {strPath, 1, 1, 10528};
}

} // namespace

// A history of the first schema: steps whose writes lie between other steps' writes, a step that
// wrote two banks, a write never marked done and an undone step. Opened by this version, every
// query gives what the old one gave, new steps go on from there, and the removal of old steps
// keeps the pending one.
TEST(HistoryStore, FirstSchemaIsCarriedForward)
{
    TempDir dir;
    const std::string strHistory = dir.Path("history.sqlite3");
    const std::string strA = tavrel::history::BankKey(MakeFile(dir, "a.arr"));
    const std::string strB = tavrel::history::BankKey(MakeFile(dir, "b.arr"));
    // Step 1 wrote a; step 2 wrote a (write 2) and, after step 3's write to a (write 3, never
    // marked done), b (write 4); step 4 undid step 1.
    ASSERT_TRUE(RunSql(
        strHistory,
        std::string("PRAGMA journal_mode=WAL;") + kFirstSchema +
            "INSERT INTO steps VALUES(1, 1000, 'tavrel-cli', 'set 3 --tempo 90', 0, NULL, 4),"
            " (2, 2000, 'tavrel', 'Paste of 2 arrangements', 0, NULL, NULL),"
            " (3, 3000, 'tavrel-cli', 'rename 5 X', 0, NULL, NULL),"
            " (4, 4000, 'tavrel-cli', 'set 3 --tempo 90', 1, 1, NULL);"
            "INSERT INTO writes VALUES(1, 1, '" +
            strA + "', '" + strA +
            "', 1, 1, 10528, 1),"
            " (2, 2, '" +
            strA + "', '" + strA +
            "', 1, 1, 10528, 1),"
            " (3, 3, '" +
            strA + "', '" + strA +
            "', 1, 1, 10528, 0),"
            " (4, 2, '" +
            strB + "', '" + strB +
            "', 1, 2, 10528, 1),"
            " (5, 4, '" +
            strA + "', '" + strA +
            "', 1, 1, 10528, 1);"
            "INSERT INTO records VALUES(1, 3, zeroblob(164), x'01'), (2, 7, x'02', x'03'),"
            " (2, 8, x'04', x'05'), (3, 5, x'06', x'07'), (4, 0, x'08', x'09'),"
            " (5, 3, x'01', zeroblob(164));"));

    {
        CHistory history(strHistory, "test",
                         [](const std::string& strMessage) { ADD_FAILURE() << strMessage; });
        ASSERT_TRUE(history.IsOpen());
        EXPECT_EQ(IntFromSql(strHistory, "PRAGMA user_version"), 2);

        const std::vector<HistoryStep> onA = history.Steps(strA);
        ASSERT_EQ(Ids(onA), (std::vector<long long>{4, 3, 2, 1}));
        EXPECT_FALSE(onA[1].bDone);
        EXPECT_TRUE(onA[2].bDone);
        EXPECT_EQ(onA[2].indices, (std::vector<int>{7, 8}));
        EXPECT_EQ(onA[3].nUndoneBy, 4);
        EXPECT_EQ(Ids(history.Steps(strB)), (std::vector<long long>{2}));

        HistoryStep step;
        ASSERT_TRUE(history.StepById(2, step));
        EXPECT_EQ(step.banks, (std::vector<std::string>{strA, strB}));
        EXPECT_TRUE(step.bDone);
        ASSERT_TRUE(history.StepById(3, step));
        EXPECT_EQ(step.banks, (std::vector<std::string>{strA}));
        EXPECT_FALSE(step.bDone);
        EXPECT_EQ(Ids(history.Steps({})), (std::vector<long long>{4, 3, 2, 1}));

        const auto pending = history.PendingOn(strA);
        ASSERT_EQ(pending.size(), 1U);
        EXPECT_EQ(pending[0].nWrite, 3);
        EXPECT_EQ(pending[0].strWords, "rename 5 X");
        ASSERT_EQ(pending[0].records.size(), 1U);
        EXPECT_EQ(pending[0].records[0].abAfter, std::vector<unsigned char>{7});
        EXPECT_TRUE(history.PendingOn(strB).empty());
        EXPECT_EQ(history.RecordsOf(2, strB).size(), 1U);
        EXPECT_EQ(history.NewestStep(strB), 2);
        EXPECT_EQ(history.NewestStepAt(strA, 2500), 2);

        // A new step of two writes, with another program's step between them.
        CHistory other(strHistory, "other",
                       [](const std::string& strMessage) { ADD_FAILURE() << strMessage; });
        ASSERT_TRUE(other.IsOpen());
        history.BeginStep("replace-sound 1 2");
        const long long nFirst = history.Begin("x", Bank(strA), {Record(1, 1, 2)});
        ASSERT_NE(nFirst, 0);
        const long long nOther = other.Begin("set 9 --tempo 80", Bank(strB), {Record(9, 3, 4)});
        ASSERT_NE(nOther, 0);
        other.MarkDone(nOther);
        const long long nSecond = history.Begin("x", Bank(strB), {Record(2, 5, 6)});
        ASSERT_NE(nSecond, 0);
        const long long nStep = history.OpenStepId();
        history.MarkDone(nFirst);
        ASSERT_TRUE(history.StepById(nStep, step));
        EXPECT_FALSE(step.bDone); // the second write is not marked yet
        history.MarkDone(nSecond);
        history.EndStep();
        ASSERT_TRUE(other.StepById(nStep, step));
        EXPECT_EQ(step.strWords, "replace-sound 1 2");
        EXPECT_EQ(step.banks, (std::vector<std::string>{strA, strB}));
        EXPECT_TRUE(step.bDone);
        ASSERT_TRUE(other.StepById(nStep + 1, step));
        EXPECT_EQ(step.banks, (std::vector<std::string>{strB}));
        EXPECT_EQ(Ids(other.Steps(strB)), (std::vector<long long>{nStep + 1, nStep, 2}));

        // A step that a program of the first version, still running, made after the migration
        // (without the range of its writes) still finds its banks.
        ASSERT_TRUE(RunSql(
            strHistory, "INSERT INTO steps(id, time_ms, program, words, kind) VALUES(500, 5000, "
                        "'old', 'set 4 --tempo 70', 0); INSERT INTO writes(step, bank, path, "
                        "device, inode, size, state) VALUES(500, '" +
                            strB + "', '" + strB +
                            "', 1, 2, 10528, 1); INSERT INTO records VALUES(last_insert_rowid(), "
                            "4, x'0A', x'0B');"));
        ASSERT_TRUE(history.StepById(500, step));
        EXPECT_EQ(step.banks, (std::vector<std::string>{strB}));
        EXPECT_TRUE(step.bDone);
        history.Abandon(IntFromSql(strHistory, "SELECT id FROM writes WHERE step = 500"));
        EXPECT_FALSE(history.StepById(500, step));

        // The steps before step 4's time go, with their writes and records, except the pending
        // one.
        EXPECT_EQ(history.Prune(3500), 2);
        EXPECT_EQ(Ids(history.Steps(strA)), (std::vector<long long>{nStep, 4, 3}));
        EXPECT_EQ(IntFromSql(strHistory, "SELECT count(*) FROM writes WHERE step IN (1, 2)"), 0);
        EXPECT_EQ(IntFromSql(strHistory, "SELECT count(*) FROM records WHERE write IN (1, 2, 4)"),
                  0);
        EXPECT_EQ(history.PendingOn(strA).size(), 1U);
        // The abandoned pending write takes its step, now without writes, with it.
        history.Abandon(3);
        EXPECT_EQ(Ids(history.Steps(strA)), (std::vector<long long>{nStep, 4}));
        EXPECT_FALSE(history.StepById(3, step));
    }
    // Opened again, the history is as it was left.
    CHistory again(strHistory, "test",
                   [](const std::string& strMessage) { ADD_FAILURE() << strMessage; });
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.Steps({}).size(), 3U);
    EXPECT_EQ(TextFromSql(strHistory, "PRAGMA integrity_check"), "ok");
}

// Two programs at once: each commit of one is read whole by the other right after it, bulk
// commits of many pages included (their log's pages are handed to the system just before the
// commit's sync), and the database stays sound.
TEST(HistoryStore, AnotherConnectionReadsEachCommitWhole)
{
    TempDir dir;
    const std::string strHistory = dir.Path("history.sqlite3");
    const std::string strBank = tavrel::history::BankKey(MakeFile(dir, "a.arr"));
    const auto quiet = [](const std::string& strMessage) { ADD_FAILURE() << strMessage; };
    CHistory writer(strHistory, "writer", quiet);
    CHistory reader(strHistory, "reader", quiet);
    ASSERT_TRUE(writer.IsOpen() && reader.IsOpen());
    for (int nRound = 0; nRound < 60; ++nRound)
    {
        // Some rounds write one record, some a few hundred (many pages of the log).
        const int nRecords = nRound % 3 == 0 ? 300 : 1;
        std::vector<JournalRecord> records;
        for (int i = 0; i < nRecords; ++i)
            records.push_back(Record(i, static_cast<unsigned char>(nRound),
                                     static_cast<unsigned char>(nRound + i)));
        writer.BeginStep("round " + std::to_string(nRound));
        const long long nWrite = writer.Begin("x", Bank(strBank), records);
        ASSERT_NE(nWrite, 0) << "round " << nRound;
        const long long nStep = writer.OpenStepId();
        writer.MarkDone(nWrite);
        writer.EndStep();

        const auto read = reader.RecordsOf(nStep, strBank);
        ASSERT_EQ(read.size(), records.size()) << "round " << nRound;
        for (std::size_t i = 0; i < read.size(); ++i)
        {
            ASSERT_EQ(read[i].nIndex, records[i].nIndex);
            ASSERT_EQ(read[i].abAfter, records[i].abAfter) << "round " << nRound;
        }
        HistoryStep step;
        ASSERT_TRUE(reader.StepById(nStep, step));
        EXPECT_TRUE(step.bDone);
        EXPECT_EQ(step.strWords, "round " + std::to_string(nRound));
    }
    EXPECT_EQ(TextFromSql(strHistory, "PRAGMA integrity_check"), "ok");
}
