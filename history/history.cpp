// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history.h"
#include "history/log_vfs.h"
#include "model/posix_io.h"
#include "sqlite/statement.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavrel::history
{

using tavrel::sqlite::CStatement;

namespace
{

constexpr int kSchemaVersion = 2;
constexpr int kBusyTimeoutMs = 10000;
// The write-ahead log is checkpointed into the database once it holds this many bytes of pages
// (SQLite's own default of 1,000 pages of 4 KiB), after a write's bank is durable rather than
// inside the commit that must come before it. The log keeps its length after a checkpoint and is
// written over from its start, which costs a sync less than lengthening a file.
constexpr int kCheckpointBytes = 1000 * 4096;

// Each version's statements, applied in order from the database's user_version.
const char* const kMigrations[] = {
    // 0 -> 1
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
    " PRIMARY KEY(write, idx)) WITHOUT ROWID;",
    // 1 -> 2: four pages written by a commit of one record instead of seven. A step keeps the
    // range of its writes' ids (its first and its last write; other steps' writes may lie
    // between), which stands for the index of writes by step (a step without it, made by an
    // older version still running, is looked for among all writes); the index of a bank's writes
    // holds their state, which stands for the index of the pending writes; steps are pruned by
    // time from the oldest on, which stands for the index of steps by time.
    "ALTER TABLE steps ADD COLUMN first_write INTEGER;"
    "ALTER TABLE steps ADD COLUMN last_write INTEGER;"
    "UPDATE steps SET (first_write, last_write) = (SELECT min(id), max(id) FROM writes"
    " WHERE step = steps.id);"
    "DROP INDEX writes_step;"
    "DROP INDEX steps_time;"
    "DROP INDEX writes_pending;"
    "DROP INDEX writes_bank;"
    "CREATE INDEX writes_bank ON writes(bank, step, state);",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Test hook: TAVREL_HISTORY_TEST_KILL=begin stops the program with SIGKILL once a write's
// entry is recorded, before the bank is touched; =done once the bank holds the write, before
// the entry is marked done.
void KillAt(const char* pszPoint)
{
    const char* pszKill = std::getenv("TAVREL_HISTORY_TEST_KILL");
    if (pszKill != nullptr && std::strcmp(pszKill, pszPoint) == 0)
        ::raise(SIGKILL);
}

} // namespace

std::string Title(const HistoryStep& step)
{
    switch (step.eKind)
    {
    case StepKind::kUndo:
        return "Undo " + step.strWords;
    case StepKind::kRedo:
        return "Redo " + step.strWords;
    default:
        return step.strWords;
    }
}

std::string BankKey(const std::string& strPath)
{
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    // A bank inside a disk image ("IMAGE::NAME") is known by its image's real path and its name.
    const std::size_t nMember = strPath.rfind("::");
    if (pszReal == nullptr && nMember != std::string::npos && nMember > 0 &&
        strPath.find('/', nMember) == std::string::npos)
    {
        const std::string strImage = strPath.substr(0, nMember);
        char* pszImage = ::realpath(strImage.c_str(), nullptr);
        if (pszImage == nullptr)
            return strPath;
        std::string strKey = std::string(pszImage) + strPath.substr(nMember);
        std::free(pszImage);
        return strKey;
    }
    if (pszReal == nullptr)
        return strPath;
    std::string strKey(pszReal);
    std::free(pszReal);
    return strKey;
}

std::string DefaultHistoryPath()
{
    return tavrel::posix::UserFolder("XDG_STATE_HOME", "/.local/state") + "/tavrel/history.sqlite3";
}

bool HistoryOffByEnvironment()
{
    const char* pszSetting = std::getenv("TAVREL_HISTORY");
    if (pszSetting == nullptr)
        return false;
    for (const char* pszOff : {"off", "0", "no", "false"})
        if (::strcasecmp(pszSetting, pszOff) == 0)
            return true;
    return false;
}

std::unique_ptr<CHistory> OpenUserHistory(const std::string& strProgram, bool bEnabled,
                                          CHistory::MessageSink sink)
{
    if (!bEnabled || HistoryOffByEnvironment())
        return nullptr;
    auto pHistory = std::make_unique<CHistory>(DefaultHistoryPath(), strProgram, std::move(sink));
    if (!pHistory->IsOpen())
        return nullptr;
    return pHistory;
}

CHistory::CHistory(std::string strPath, std::string strProgram, MessageSink sink)
    : m_strPath(std::move(strPath)), m_strProgram(std::move(strProgram)), m_sink(std::move(sink))
{
    if (OpenDatabase())
        return;
    // A database that cannot be read as one is moved aside, once, and a new one started; any
    // other failure (given up, and told) leaves the file alone.
    if (m_bDamagedAtOpen)
    {
        MoveAside("it cannot be read as a history");
        OpenDatabase();
    }
}

CHistory::~CHistory()
{
    Close();
}

void CHistory::GiveUp(const std::string& strWhy)
{
    Close();
    if (m_sink)
        m_sink("the history " + m_strPath + " cannot be used (" + strWhy +
               "); changes are made without it");
}

// Opens and migrates; on failure m_pDb is null (a damage is left for the caller to judge).
int CHistory::OpenDatabase()
{
    m_bDamagedAtOpen = false;
    const std::size_t nSlash = m_strPath.rfind('/');
    if (nSlash != std::string::npos && nSlash > 0 &&
        !tavrel::posix::MakeFolders(m_strPath.substr(0, nSlash)))
    {
        GiveUp("its folder cannot be made: " + std::string(std::strerror(errno)));
        return 0;
    }
    // Made 0600 before SQLite opens it, so that it is never readable by others.
    const int nFd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (nFd < 0)
    {
        GiveUp(std::strerror(errno));
        return 0;
    }
    ::fchmod(nFd, 0600);
    ::close(nFd);
    // The -wal and -shm files SQLite makes take the umask.
    const mode_t nOld = ::umask(077);
    // One object is used by one thread at a time: SQLite's own locking of the connection is not
    // needed.
    const int nOpen = sqlite3_open_v2(
        m_strPath.c_str(), &m_pDb,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, LogVfsName());
    ::umask(nOld);
    if (nOpen != SQLITE_OK)
    {
        const std::string strWhy = m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : "out of memory";
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        GiveUp(strWhy);
        return 0;
    }
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_pDb, 1);
    // A new database is made of 2 KiB pages (a commit of one record writes four of them to the
    // log, half the bytes to sync of 4 KiB pages); an existing one keeps its own.
    Exec("PRAGMA page_size=2048");
    // Turning a new database to WAL takes it whole, and SQLite does not wait for that lock
    // through the busy timeout: a second program starting at the same moment waits here.
    int nMode = Exec("PRAGMA journal_mode=WAL");
    for (int nTry = 0; (nMode & 0xFF) == SQLITE_BUSY && nTry < kBusyTimeoutMs / 10; ++nTry)
    {
        ::usleep(10000);
        nMode = Exec("PRAGMA journal_mode=WAL");
    }
    // The references between the tables are kept by this code (removals go from records up to
    // steps, see RemoveSteps), not checked by SQLite on each of a bulk edit's records.
    if (nMode != SQLITE_OK || Exec("PRAGMA foreign_keys=OFF") != SQLITE_OK ||
        Exec("PRAGMA synchronous=FULL") != SQLITE_OK || !Migrate())
    {
        const int nCode = sqlite3_errcode(m_pDb) & 0xFF;
        if (nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB)
        {
            sqlite3_close_v2(m_pDb);
            m_pDb = nullptr;
            m_bDamagedAtOpen = true;
            return 0;
        }
        if (m_pDb != nullptr)
            GiveUp(sqlite3_errmsg(m_pDb));
        return 0;
    }
    {
        CStatement pageSize(Prepare("PRAGMA page_size"));
        const long long nPageSize = pageSize && pageSize.Step() == SQLITE_ROW ? pageSize.Int(0) : 0;
        m_nCheckpointPages = nPageSize > 0 ? static_cast<int>(kCheckpointBytes / nPageSize) : 1000;
    }
    // Replaces SQLite's checkpoint at the end of a commit: the pages are counted here and
    // checkpointed by Checkpoint.
    sqlite3_wal_hook(
        m_pDb,
        [](void* pThis, sqlite3*, const char*, int nPages) {
            static_cast<CHistory*>(pThis)->m_nLogPages = nPages;
            return SQLITE_OK;
        },
        this);
    return 1;
}

void CHistory::Checkpoint()
{
    if (m_pDb == nullptr || m_nLogPages < m_nCheckpointPages)
        return;
    // Passive: a program reading or writing the history at the moment is not waited for; the
    // pages it holds are checkpointed by a later call.
    int nLog = 0;
    int nDone = 0;
    if (sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &nLog, &nDone) ==
            SQLITE_OK &&
        nLog == nDone)
        m_nLogPages = 0;
}

int CHistory::Migrate()
{
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    int nVersion = -1;
    {
        CStatement version(Prepare("PRAGMA user_version"));
        if (version && version.Step() == SQLITE_ROW)
            nVersion = static_cast<int>(version.Int(0));
    }
    if (nVersion < 0)
    {
        Exec("ROLLBACK");
        return 0;
    }
    if (nVersion > kSchemaVersion)
    {
        Exec("ROLLBACK");
        GiveUp("a newer Tavrel made it (schema version " + std::to_string(nVersion) + ")");
        return 0;
    }
    for (int n = nVersion; n < kSchemaVersion; ++n)
        if (Exec(kMigrations[n]) != SQLITE_OK)
        {
            const int nCode = sqlite3_errcode(m_pDb);
            Exec("ROLLBACK");
            (void)nCode;
            return 0;
        }
    if (nVersion != kSchemaVersion &&
        Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) != SQLITE_OK)
    {
        Exec("ROLLBACK");
        return 0;
    }
    return Exec("COMMIT") == SQLITE_OK;
}

void CHistory::MoveAside(const std::string& strWhy)
{
    Close();
    char szTime[32] = {};
    const std::time_t nNow = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&nNow, &local);
    std::strftime(szTime, sizeof szTime, "%Y%m%dT%H%M%S", &local);
    const std::string strAside = m_strPath + ".damaged-" + szTime;
    const bool bMoved = ::rename(m_strPath.c_str(), strAside.c_str()) == 0;
    for (const char* pszSide : {"-wal", "-shm"})
        ::rename((m_strPath + pszSide).c_str(), (strAside + pszSide).c_str());
    if (m_sink)
        m_sink(bMoved ? "the history " + m_strPath + " is damaged (" + strWhy +
                            "); it was moved to " + strAside + " and a new history started"
                      : "the history " + m_strPath + " is damaged (" + strWhy +
                            ") and cannot be moved aside: " + std::strerror(errno));
}

bool CHistory::Damaged(int nCode)
{
    nCode &= 0xFF;
    if (nCode != SQLITE_CORRUPT && nCode != SQLITE_NOTADB)
        return false;
    MoveAside(m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : "it cannot be read");
    m_nStep = 0;
    OpenDatabase();
    return true;
}

int CHistory::Exec(const char* pszSql)
{
    if (m_pDb == nullptr)
        return SQLITE_MISUSE;
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
}

sqlite3_stmt* CHistory::Cached(const char* pszSql)
{
    const auto it = m_cache.find(std::string_view(pszSql));
    if (it != m_cache.end())
        return it->second;
    sqlite3_stmt* pStatement = Prepare(pszSql);
    if (pStatement != nullptr)
        m_cache.emplace(pszSql, pStatement);
    return pStatement;
}

int CHistory::RunCached(const char* pszSql)
{
    CStatement statement(Cached(pszSql), true);
    if (!statement)
        return SQLITE_MISUSE;
    const int nCode = statement.Step();
    return nCode == SQLITE_DONE || nCode == SQLITE_ROW ? SQLITE_OK : nCode;
}

void CHistory::Close()
{
    for (const auto& [strSql, pStatement] : m_cache)
        sqlite3_finalize(pStatement);
    m_cache.clear();
    if (m_pDb != nullptr)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

sqlite3_stmt* CHistory::Prepare(const char* pszSql)
{
    sqlite3_stmt* pStatement = nullptr;
    if (m_pDb == nullptr ||
        sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStatement, nullptr) != SQLITE_OK)
        return nullptr;
    return pStatement;
}

void CHistory::BeginStep(const std::string& strWords, StepKind eKind, long long nTarget)
{
    m_bStepOpen = true;
    m_strStepWords = strWords;
    m_eStepKind = eKind;
    m_nStepTarget = nTarget;
    m_nStep = 0;
}

void CHistory::EndStep()
{
    m_bStepOpen = false;
    m_nStep = 0;
}

const std::string& CHistory::KeyOf(const JournalBank& bank)
{
    // The same path to the same file is the same bank: its key is resolved once.
    if (bank.strPath != m_strKeyPath || bank.nDevice != m_nKeyDevice ||
        bank.nInode != m_nKeyInode || m_strKey.empty())
    {
        m_strKey = BankKey(bank.strPath);
        m_strKeyPath = bank.strPath;
        m_nKeyDevice = bank.nDevice;
        m_nKeyInode = bank.nInode;
    }
    return m_strKey;
}

long long CHistory::MakeStep(const std::string& strWords)
{
    CStatement insert(Cached("INSERT INTO steps(time_ms, program, words, kind, target) "
                             "VALUES(?, ?, ?, ?, ?)"),
                      true);
    if (!insert)
        return 0;
    insert.Bind(1, NowMs());
    insert.Bind(2, m_strProgram);
    insert.Bind(3, strWords);
    insert.Bind(4, static_cast<long long>(m_bStepOpen ? m_eStepKind : StepKind::kEdit));
    if (m_bStepOpen && m_nStepTarget != 0)
        insert.Bind(5, m_nStepTarget);
    if (insert.Step() != SQLITE_DONE)
        return 0;
    return sqlite3_last_insert_rowid(m_pDb);
}

namespace
{

constexpr std::size_t kRecordsAtOnce = 50;

// "INSERT INTO records(...) VALUES(?, ?, ?, ?), ..." with kRecordsAtOnce rows.
const char* const kInsertRecords = [] {
    static std::string strSql = "INSERT INTO records(write, idx, before, after) VALUES";
    for (std::size_t i = 0; i < kRecordsAtOnce; ++i)
        strSql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    return strSql.c_str();
}();

} // namespace

long long CHistory::Begin(const std::string& strStep, const JournalBank& bank,
                          const std::vector<JournalRecord>& records)
{
    for (int nTry = 0; nTry < 2 && m_pDb != nullptr; ++nTry)
    {
        // One transaction, one commit: the step (when new), the write and its records.
        if (RunCached("BEGIN IMMEDIATE") != SQLITE_OK)
        {
            if (Damaged(sqlite3_errcode(m_pDb)))
                continue;
            return 0;
        }
        long long nStep = m_bStepOpen ? m_nStep : 0;
        const bool bNewStep = nStep == 0;
        if (bNewStep)
            nStep = MakeStep(m_bStepOpen ? m_strStepWords : strStep);
        long long nWrite = 0;
        bool bOk = nStep != 0;
        if (bOk)
        {
            CStatement write(Cached("INSERT INTO writes(step, bank, path, device, inode, size, "
                                    "state) VALUES(?, ?, ?, ?, ?, ?, 0)"),
                             true);
            bOk = static_cast<bool>(write);
            if (bOk)
            {
                write.Bind(1, nStep);
                write.Bind(2, KeyOf(bank));
                write.Bind(3, bank.strPath);
                write.Bind(4, static_cast<long long>(bank.nDevice));
                write.Bind(5, static_cast<long long>(bank.nInode));
                write.Bind(6, bank.nSize);
                bOk = write.Step() == SQLITE_DONE;
                nWrite = sqlite3_last_insert_rowid(m_pDb);
            }
        }
        if (bOk)
        {
            CStatement range(Cached("UPDATE steps SET first_write = coalesce(first_write, ?1), "
                                    "last_write = ?1 WHERE id = ?2"),
                             true);
            bOk = static_cast<bool>(range);
            if (bOk)
            {
                range.Bind(1, nWrite);
                range.Bind(2, nStep);
                bOk = range.Step() == SQLITE_DONE;
            }
        }
        if (bOk)
        {
            // The records go in rows of kRecordsAtOnce a statement, the rest one by one.
            CStatement many(Cached(kInsertRecords), true);
            CStatement one(
                Cached("INSERT INTO records(write, idx, before, after) VALUES(?, ?, ?, ?)"), true);
            bOk = static_cast<bool>(many) && static_cast<bool>(one);
            std::size_t i = 0;
            for (; bOk && i + kRecordsAtOnce <= records.size(); i += kRecordsAtOnce)
            {
                for (std::size_t j = 0; j < kRecordsAtOnce; ++j)
                {
                    const int nAt = static_cast<int>(j) * 4;
                    many.Bind(nAt + 1, nWrite);
                    many.Bind(nAt + 2, records[i + j].nIndex);
                    many.Bind(nAt + 3, records[i + j].abBefore);
                    many.Bind(nAt + 4, records[i + j].abAfter);
                }
                bOk = many.Step() == SQLITE_DONE;
                many.Reset();
            }
            for (; bOk && i < records.size(); ++i)
            {
                one.Bind(1, nWrite);
                one.Bind(2, records[i].nIndex);
                one.Bind(3, records[i].abBefore);
                one.Bind(4, records[i].abAfter);
                bOk = one.Step() == SQLITE_DONE;
                one.Reset();
            }
        }
        // The entry must be on disk before the bank is touched: this commit is synced, its
        // log's frames handed to the system as one write just before the sync.
        int nCommit = SQLITE_ERROR;
        if (bOk)
        {
            const CGatherLogWrites gather(LogSync::kKept);
            nCommit = RunCached("COMMIT");
        }
        if (nCommit == SQLITE_OK)
        {
            if (m_bStepOpen)
                m_nStep = nStep;
            KillAt("begin");
            return nWrite;
        }
        const int nCode = sqlite3_errcode(m_pDb);
        Exec("ROLLBACK");
        if (!Damaged(nCode))
            return 0;
    }
    return 0;
}

void CHistory::MarkDone(long long nId)
{
    KillAt("done");
    // Not synced: a mark lost in a crash is made again by the next program to open the bank,
    // which finds the write's after bytes there. Its log's frames reach the file as one write.
    if (LogVfsName() != nullptr)
    {
        const CGatherLogWrites gather(LogSync::kLeftOut);
        SetWriteState(nId, WriteState::kDone);
    }
    else
    {
        RunCached("PRAGMA synchronous=NORMAL");
        SetWriteState(nId, WriteState::kDone);
        RunCached("PRAGMA synchronous=FULL");
    }
    Checkpoint();
}

void CHistory::Abandon(long long nId)
{
    if (m_pDb == nullptr)
        return;
    long long nStep = 0;
    {
        CStatement select(Prepare("SELECT step FROM writes WHERE id = ?"));
        if (!select)
            return;
        select.Bind(1, nId);
        if (select.Step() != SQLITE_ROW)
            return;
        nStep = select.Int(0);
    }
    if (Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return;
    bool bOk = true;
    for (const char* pszSql :
         {"DELETE FROM records WHERE write = ?", "DELETE FROM writes WHERE id = ?"})
    {
        CStatement remove(Prepare(pszSql));
        if (!remove)
        {
            bOk = false;
            break;
        }
        remove.Bind(1, nId);
        bOk = bOk && remove.Step() == SQLITE_DONE;
    }
    // A step left without writes is no step.
    bool bStepGone = false;
    if (bOk)
    {
        CStatement empty(
            Prepare("DELETE FROM steps WHERE id = ? AND NOT EXISTS "
                    "(SELECT 1 FROM writes w WHERE w.id BETWEEN coalesce(steps.first_write, 0) "
                    "AND coalesce(steps.last_write, 9223372036854775807) AND w.step = steps.id)"));
        bOk = static_cast<bool>(empty);
        if (bOk)
        {
            empty.Bind(1, nStep);
            bOk = empty.Step() == SQLITE_DONE;
            bStepGone = bOk && sqlite3_changes(m_pDb) > 0;
        }
    }
    if (!bOk || Exec("COMMIT") != SQLITE_OK)
    {
        Exec("ROLLBACK");
        return;
    }
    if (bStepGone && nStep == m_nStep)
        m_nStep = 0;
}

void CHistory::SetWriteState(long long nWrite, WriteState eState)
{
    CStatement update(Cached("UPDATE writes SET state = ? WHERE id = ?"), true);
    if (!update)
        return;
    update.Bind(1, static_cast<long long>(eState));
    update.Bind(2, nWrite);
    update.Step();
}

// The banks a step wrote, one a line: the last column of a step.
constexpr const char* kStepBanks =
    "(SELECT group_concat(bank, char(10)) FROM (SELECT DISTINCT "
    "bank FROM writes b WHERE b.id BETWEEN coalesce(s.first_write, 0) AND "
    "coalesce(s.last_write, 9223372036854775807) AND b.step = s.id)) ";

// Columns: id, time_ms, program, words, kind, target, undone_by, pending, indices, banks.
constexpr const char* kStepColumns =
    "SELECT s.id, s.time_ms, s.program, s.words, s.kind, coalesce(s.target, 0), "
    "coalesce(s.undone_by, 0), "
    "(SELECT count(*) FROM writes p WHERE p.id BETWEEN coalesce(s.first_write, 0) AND "
    "coalesce(s.last_write, 9223372036854775807) AND "
    "p.step = s.id AND p.state = 0), ";

std::vector<HistoryStep> CHistory::ReadSteps(sqlite3_stmt* pStatement, bool bIndices)
{
    std::vector<HistoryStep> steps;
    CStatement statement(pStatement);
    if (!statement)
        return steps;
    while (statement.Step() == SQLITE_ROW)
    {
        HistoryStep step;
        step.nId = statement.Int(0);
        step.nTimeMs = statement.Int(1);
        step.strProgram = statement.Text(2);
        step.strWords = statement.Text(3);
        step.eKind = static_cast<StepKind>(statement.Int(4));
        step.nTarget = statement.Int(5);
        step.nUndoneBy = statement.Int(6);
        step.bDone = statement.Int(7) == 0;
        if (bIndices)
        {
            const std::string strIndices = statement.Text(8);
            for (std::size_t nAt = 0; nAt < strIndices.size();)
            {
                const std::size_t nComma = std::min(strIndices.find(',', nAt), strIndices.size());
                step.indices.push_back(std::atoi(strIndices.substr(nAt, nComma - nAt).c_str()));
                nAt = nComma + 1;
            }
        }
        const std::string strBanks = statement.Text(9);
        for (std::size_t nAt = 0; nAt < strBanks.size();)
        {
            const std::size_t nEnd = std::min(strBanks.find('\n', nAt), strBanks.size());
            step.banks.push_back(strBanks.substr(nAt, nEnd - nAt));
            nAt = nEnd + 1;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<HistoryStep> CHistory::Steps(const std::string& strBank, long long nLimit)
{
    if (m_pDb == nullptr)
        return {};
    const std::string strBanks = kStepBanks;
    if (strBank.empty())
    {
        sqlite3_stmt* p = Prepare((std::string(kStepColumns) + "'', " + strBanks +
                                   "FROM steps s ORDER BY s.id DESC LIMIT ?")
                                      .c_str());
        if (p != nullptr)
            sqlite3_bind_int64(p, 1, nLimit);
        return ReadSteps(p, false);
    }
    // One pass over the bank's writes (indexed by bank), grouped by step; the other banks a
    // step wrote are not looked up here.
    sqlite3_stmt* p =
        Prepare("SELECT s.id, s.time_ms, s.program, s.words, s.kind, coalesce(s.target, 0), "
                "coalesce(s.undone_by, 0), sum(w.state = 0), group_concat(r.idx), ?1 "
                "FROM writes w JOIN steps s ON s.id = w.step "
                "LEFT JOIN records r ON r.write = w.id AND w.state != 2 "
                "WHERE w.bank = ?1 GROUP BY s.id ORDER BY s.id DESC LIMIT ?2");
    if (p != nullptr)
    {
        sqlite3_bind_text(p, 1, strBank.data(), static_cast<int>(strBank.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(p, 2, nLimit);
    }
    return ReadSteps(p, true);
}

bool CHistory::IsUndone(const HistoryStep& step)
{
    bool bUndone = false;
    HistoryStep reverting;
    // Each revert has a larger id than the step it reverts: the chain ends.
    for (long long nBy = step.nUndoneBy; nBy > step.nId && StepById(nBy, reverting);
         nBy = reverting.nUndoneBy > nBy ? reverting.nUndoneBy : 0)
        bUndone = !bUndone;
    return bUndone;
}

int CHistory::StepById(long long nId, HistoryStep& step)
{
    sqlite3_stmt* p = Prepare(
        (std::string(kStepColumns) + "'', " + kStepBanks + "FROM steps s WHERE s.id = ?").c_str());
    if (p == nullptr)
        return 0;
    sqlite3_bind_int64(p, 1, nId);
    std::vector<HistoryStep> steps = ReadSteps(p, false);
    if (steps.empty())
        return 0;
    step = std::move(steps.front());
    return 1;
}

std::vector<HistoryRecord> CHistory::RecordsOf(long long nStep, const std::string& strBank)
{
    std::vector<HistoryRecord> records;
    CStatement select(Prepare("SELECT r.idx, r.before, r.after FROM records r JOIN writes w ON "
                              "r.write = w.id WHERE w.step = ? AND w.bank = ? AND w.state != 2 "
                              "ORDER BY w.id, r.idx"));
    if (!select)
        return records;
    select.Bind(1, nStep);
    select.Bind(2, strBank);
    while (select.Step() == SQLITE_ROW)
        records.push_back({static_cast<int>(select.Int(0)), select.Blob(1), select.Blob(2)});
    return records;
}

int CHistory::LaterStepOn(const std::string& strBank, int nIndex, long long nStep,
                          HistoryStep& step)
{
    CStatement select(Prepare("SELECT w.step FROM writes w JOIN records r ON r.write = w.id "
                              "WHERE w.bank = ? AND r.idx = ? AND w.step > ? AND w.state IN "
                              "(1, 3) ORDER BY w.step DESC LIMIT 1"));
    if (!select)
        return 0;
    select.Bind(1, strBank);
    select.Bind(2, nIndex);
    select.Bind(3, nStep);
    if (select.Step() != SQLITE_ROW)
        return 0;
    return StepById(select.Int(0), step);
}

void CHistory::SetUndoneBy(long long nStep, long long nBy)
{
    CStatement update(Prepare("UPDATE steps SET undone_by = ? WHERE id = ?"));
    if (!update)
        return;
    update.Bind(1, nBy);
    update.Bind(2, nStep);
    update.Step();
}

int CHistory::UndoCandidate(const std::string& strBank, HistoryStep& step)
{
    CStatement select(Prepare("SELECT s.id FROM steps s WHERE s.kind IN (0, 2, 3) AND "
                              "s.undone_by IS NULL AND s.id IN (SELECT step FROM writes WHERE "
                              "bank = ? AND state IN (1, 3)) ORDER BY s.id DESC LIMIT 1"));
    if (!select)
        return 0;
    select.Bind(1, strBank);
    if (select.Step() != SQLITE_ROW)
        return 0;
    return StepById(select.Int(0), step);
}

int CHistory::RedoCandidate(const std::string& strBank, HistoryStep& step)
{
    // An undo can be redone until a new change (not an undo or redo) comes after it.
    CStatement select(
        Prepare("SELECT s.id FROM steps s WHERE s.kind = 1 AND s.undone_by IS NULL AND s.id IN "
                "(SELECT step FROM writes WHERE bank = ?1 AND state IN (1, 3)) AND NOT EXISTS "
                "(SELECT 1 FROM steps n JOIN writes w ON w.step = n.id WHERE w.bank = ?1 AND "
                "n.id > s.id AND n.kind IN (0, 3, 4) AND w.state IN (1, 3)) "
                "ORDER BY s.id DESC LIMIT 1"));
    if (!select)
        return 0;
    select.Bind(1, strBank);
    if (select.Step() != SQLITE_ROW)
        return 0;
    return StepById(select.Int(0), step);
}

long long CHistory::NewestStep(const std::string& strBank)
{
    return NewestStepAt(strBank, LLONG_MAX);
}

long long CHistory::NewestStepAt(const std::string& strBank, long long nTimeMs)
{
    CStatement select(Prepare("SELECT max(s.id) FROM steps s JOIN writes w ON w.step = s.id "
                              "WHERE w.bank = ? AND s.time_ms <= ?"));
    if (!select)
        return 0;
    select.Bind(1, strBank);
    select.Bind(2, nTimeMs);
    return select.Step() == SQLITE_ROW ? select.Int(0) : 0;
}

std::vector<HistoryRecord> CHistory::StateAfter(const std::string& strBank, long long nStep)
{
    std::vector<HistoryRecord> records;
    CStatement select(Prepare("SELECT r.idx, r.before FROM records r JOIN writes w ON r.write = "
                              "w.id WHERE w.bank = ? AND w.step > ? AND w.state IN (1, 3) "
                              "ORDER BY w.step, w.id"));
    if (!select)
        return records;
    select.Bind(1, strBank);
    select.Bind(2, nStep);
    std::map<int, std::vector<unsigned char>> first;
    while (select.Step() == SQLITE_ROW)
        first.emplace(static_cast<int>(select.Int(0)), select.Blob(1));
    for (auto& [nIndex, abBytes] : first)
        records.push_back({nIndex, std::move(abBytes), {}});
    return records;
}

std::vector<PendingWrite> CHistory::PendingOn(const std::string& strBank)
{
    std::vector<PendingWrite> pending;
    CStatement select(Prepare("SELECT w.id, w.step, s.words FROM writes w JOIN steps s ON s.id = "
                              "w.step WHERE w.state = 0 AND w.bank = ? ORDER BY w.id"));
    if (!select)
        return pending;
    select.Bind(1, strBank);
    while (select.Step() == SQLITE_ROW)
        pending.push_back({select.Int(0), select.Int(1), select.Text(2), {}});
    CStatement records(
        Prepare("SELECT idx, before, after FROM records WHERE write = ? ORDER BY idx"));
    for (PendingWrite& write : pending)
    {
        if (!records)
            break;
        records.Bind(1, write.nWrite);
        while (records.Step() == SQLITE_ROW)
            write.records.push_back(
                {static_cast<int>(records.Int(0)), records.Blob(1), records.Blob(2)});
        records.Reset();
    }
    return pending;
}

// Removes the steps strWhich selects (a condition on steps s, its one parameter nValue) with
// their writes and records, in one transaction. Steps with a pending write are kept: the next
// program to open their bank still needs them. Gives how many steps went.
long long CHistory::RemoveSteps(const char* pszWhich, long long nValue)
{
    if (m_pDb == nullptr || Exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    const std::string strChosen = std::string("SELECT s.id FROM steps s WHERE (") + pszWhich +
                                  ") AND NOT EXISTS (SELECT 1 FROM writes p WHERE p.id BETWEEN "
                                  "coalesce(s.first_write, 0) AND coalesce(s.last_write, "
                                  "9223372036854775807) AND p.step = s.id AND "
                                  "p.state = 0)";
    bool bOk =
        Exec("CREATE TEMP TABLE IF NOT EXISTS chosen(id INTEGER PRIMARY KEY)") == SQLITE_OK &&
        Exec("DELETE FROM temp.chosen") == SQLITE_OK;
    if (bOk)
    {
        CStatement choose(Prepare(("INSERT INTO temp.chosen " + strChosen).c_str()));
        bOk = static_cast<bool>(choose);
        if (bOk)
        {
            choose.Bind(1, nValue);
            bOk = choose.Step() == SQLITE_DONE;
        }
    }
    long long nRemoved = 0;
    bOk = bOk &&
          Exec("DELETE FROM records WHERE write IN (SELECT w.id FROM writes w WHERE w.step IN "
               "(SELECT id FROM temp.chosen))") == SQLITE_OK &&
          Exec("DELETE FROM writes WHERE step IN (SELECT id FROM temp.chosen)") == SQLITE_OK &&
          Exec("DELETE FROM steps WHERE id IN (SELECT id FROM temp.chosen)") == SQLITE_OK;
    if (bOk)
        nRemoved = sqlite3_changes64(m_pDb);
    if (!bOk || Exec("COMMIT") != SQLITE_OK)
    {
        Exec("ROLLBACK");
        return 0;
    }
    return nRemoved;
}

int CHistory::FirstLaterBefore(const std::string& strBank, int nIndex, long long nWrite,
                               std::vector<unsigned char>& abBefore)
{
    CStatement select(Prepare("SELECT r.before FROM writes w JOIN records r ON r.write = w.id "
                              "WHERE w.bank = ? AND r.idx = ? AND w.id > ? ORDER BY w.id "
                              "LIMIT 1"));
    if (!select)
        return 0;
    select.Bind(1, strBank);
    select.Bind(2, nIndex);
    select.Bind(3, nWrite);
    if (select.Step() != SQLITE_ROW)
        return 0;
    abBefore = select.Blob(0);
    return 1;
}

long long CHistory::Prune(long long nOlderThanMs)
{
    // From the oldest step on, up to the first that is not older (a clock set back can leave an
    // older step after it, which a later prune removes).
    return RemoveSteps("s.time_ms < ?1 AND s.id < coalesce((SELECT f.id FROM steps f WHERE "
                       "f.time_ms >= ?1 ORDER BY f.id LIMIT 1), 9223372036854775807)",
                       nOlderThanMs);
}

long long CHistory::SizeBytes()
{
    long long nPages = 0;
    long long nFree = 0;
    long long nPageSize = 0;
    for (auto [pszSql, pnValue] :
         {std::pair{"PRAGMA page_count", &nPages}, std::pair{"PRAGMA freelist_count", &nFree},
          std::pair{"PRAGMA page_size", &nPageSize}})
    {
        CStatement pragma(Prepare(pszSql));
        if (!pragma || pragma.Step() != SQLITE_ROW)
            return -1;
        *pnValue = pragma.Int(0);
    }
    return (nPages - nFree) * nPageSize;
}

long long CHistory::PruneToSize(long long nMostBytes)
{
    long long nRemoved = 0;
    // The pages a removal frees are known only once it is made: the oldest steps go in rounds,
    // each sized by the bytes their records keep, until the history fits or only the newest
    // step (and steps still pending) is left.
    for (int nRound = 0; nRound < 64; ++nRound)
    {
        const long long nSize = SizeBytes();
        if (nSize < 0 || nSize <= nMostBytes)
            break;
        long long nUpTo = 0;
        {
            CStatement oldest(
                Prepare("SELECT s.id, (SELECT coalesce(sum(length(r.before) + length(r.after) + "
                        "48), 0) FROM writes w JOIN records r ON r.write = w.id WHERE w.id BETWEEN "
                        "coalesce(s.first_write, 0) AND coalesce(s.last_write, "
                        "9223372036854775807) AND w.step = s.id) + length(s.words) + 96 "
                        "FROM steps s WHERE s.id < (SELECT max(id) "
                        "FROM steps) ORDER BY s.id"));
            if (!oldest)
                break;
            long long nFreed = 0;
            while (nFreed < nSize - nMostBytes && oldest.Step() == SQLITE_ROW)
            {
                nUpTo = oldest.Int(0);
                nFreed += oldest.Int(1);
            }
        }
        if (nUpTo == 0)
            break;
        const long long nNow =
            RemoveSteps("s.id <= ?1 AND s.id < (SELECT max(id) FROM steps)", nUpTo);
        if (nNow == 0)
            break;
        nRemoved += nNow;
    }
    return nRemoved;
}

int CHistory::Compact()
{
    if (m_pDb == nullptr)
        return 0;
    if (Exec("VACUUM") != SQLITE_OK)
        return 0;
    // The log that held the copy is checkpointed back and cut short.
    return sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
}

} // namespace tavrel::history
