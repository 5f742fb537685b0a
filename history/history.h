// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/bank_writer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The history every Tavrel program shares for one user: each write through the bank writer,
// recorded before the bank is touched (IWriteJournal), grouped into steps, one per user action.
// It lives in one SQLite database, $XDG_STATE_HOME/tavrel/history.sqlite3 (by default
// ~/.local/state/tavrel/), mode 0600, in WAL mode with a busy timeout so that the editor and
// several tavrel-cli processes write it at once. A history that cannot be read is moved aside
// and a new one started; a history that cannot be written at all is given up for the run, and
// the edit goes on without it.
namespace tavrel::history
{

// What a step is.
enum class StepKind
{
    kEdit = 0,
    kUndo = 1,    // puts back the before bytes of its target
    kRedo = 2,    // undoes an undo
    kRestore = 3, // the bank as it was at an earlier step
    kRepair = 4,  // a torn record put back
};

// A write's state.
enum class WriteState
{
    kPending = 0,   // recorded, not yet known to be in the bank
    kDone = 1,      // the bank holds the after bytes
    kAbandoned = 2, // the bank kept the before bytes
    kRepaired = 3,  // found torn and put back to the before bytes
};

struct HistoryRecord
{
    int nIndex = -1;
    std::vector<unsigned char> abBefore;
    std::vector<unsigned char> abAfter;
};

struct HistoryStep
{
    long long nId = 0;
    long long nTimeMs = 0; // since the epoch
    std::string strProgram;
    std::string strWords; // the action's own words ("rename --prefix Y"); see Title
    StepKind eKind = StepKind::kEdit;
    long long nTarget = 0;   // the step an undo or redo reverts
    long long nUndoneBy = 0; // the undo (or redo) that reverted this step, or 0
    bool bDone = true;       // every write of the step is resolved
    // For steps read for one bank: the records it changed there.
    std::vector<int> indices;
    // The banks the step wrote (their keys, see BankKey).
    std::vector<std::string> banks;
};

// The words for menus and lists: "Undo rename --prefix Y" for an undo.
std::string Title(const HistoryStep& step);

// A write left pending by a program that stopped before it was marked done.
struct PendingWrite
{
    long long nWrite = 0;
    long long nStep = 0;
    std::string strWords;
    std::vector<HistoryRecord> records;
};

// The key a bank is kept under: its path resolved by the system (links followed), or the path
// as given when it cannot be resolved.
std::string BankKey(const std::string& strPath);

// The history's file for this user: $XDG_STATE_HOME/tavrel/history.sqlite3, or
// $HOME/.local/state/tavrel/history.sqlite3.
std::string DefaultHistoryPath();

// Whether the environment turns the history off (TAVREL_HISTORY=off, 0, no or false).
bool HistoryOffByEnvironment();

class CHistory final : public IWriteJournal
{
public:
    // Messages for the user (a damaged history moved aside, a history given up).
    using MessageSink = std::function<void(const std::string&)>;

    // Opens (creating it when missing) the history at strPath for strProgram. Never fails: a
    // history that cannot be used leaves the object unusable (IsOpen false), told through
    // sink.
    CHistory(std::string strPath, std::string strProgram, MessageSink sink);
    ~CHistory() override;
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;

    bool IsOpen() const { return m_pDb != nullptr; }
    const std::string& Path() const { return m_strPath; }

    // The next writes form one step with these words and kind (one user action); the step is
    // made at its first write. EndStep closes it; a write with no step open makes a step of
    // its own with the writer's words.
    void BeginStep(const std::string& strWords, StepKind eKind = StepKind::kEdit,
                   long long nTarget = 0);
    void EndStep();
    // The id of the step open now (0 before its first write).
    long long OpenStepId() const { return m_nStep; }
    // The step open now, to be taken up again after a step made in between (a repair).
    struct OpenStep
    {
        bool bOpen = false;
        std::string strWords;
        StepKind eKind = StepKind::kEdit;
        long long nTarget = 0;
        long long nId = 0;
    };
    OpenStep CurrentStep() const
    {
        return {m_bStepOpen, m_strStepWords, m_eStepKind, m_nStepTarget, m_nStep};
    }
    void ResumeStep(const OpenStep& step)
    {
        m_bStepOpen = step.bOpen;
        m_strStepWords = step.strWords;
        m_eStepKind = step.eKind;
        m_nStepTarget = step.nTarget;
        m_nStep = step.nId;
    }

    // IWriteJournal
    long long Begin(const std::string& strStep, const JournalBank& bank,
                    const std::vector<JournalRecord>& records) override;
    void MarkDone(long long nId) override;
    void Abandon(long long nId) override;

    // The steps that wrote strBank (a key; every bank when empty), newest first, at most nLimit
    // (no limit when negative), each with the records it changed there.
    std::vector<HistoryStep> Steps(const std::string& strBank, long long nLimit = -1);
    // The step nId with the banks it wrote, 0 when there is none.
    int StepById(long long nId, HistoryStep& step);
    // Whether step's change is reverted now: an undo reverted it (nUndoneBy) and that undo is
    // in effect itself. A redo reverts the undo, so the step it redoes is in effect again; each
    // step of the chain of reverts flips it.
    bool IsUndone(const HistoryStep& step);
    // The records step nStep wrote in strBank, written or not.
    std::vector<HistoryRecord> RecordsOf(long long nStep, const std::string& strBank);
    // The newest step after nStep whose write (done) changed record nIndex of strBank.
    int LaterStepOn(const std::string& strBank, int nIndex, long long nStep, HistoryStep& step);
    // Marks step nStep reverted by nBy.
    void SetUndoneBy(long long nStep, long long nBy);
    // The newest step of strBank that Undo would revert, and the newest undo that Redo would.
    int UndoCandidate(const std::string& strBank, HistoryStep& step);
    int RedoCandidate(const std::string& strBank, HistoryStep& step);
    // The newest step id of strBank (0 when none), and the newest at or before nTimeMs.
    long long NewestStep(const std::string& strBank);
    long long NewestStepAt(const std::string& strBank, long long nTimeMs);
    // For each record that steps after nStep changed in strBank, the bytes it held after nStep
    // (the before bytes of the first later write).
    std::vector<HistoryRecord> StateAfter(const std::string& strBank, long long nStep);

    std::vector<PendingWrite> PendingOn(const std::string& strBank);
    // The bytes record nIndex of strBank held when the first write after nWrite to it read them
    // (under the bank's lock): what nWrite left there. 0 when no later write changed it.
    int FirstLaterBefore(const std::string& strBank, int nIndex, long long nWrite,
                         std::vector<unsigned char>& abBefore);
    void SetWriteState(long long nWrite, WriteState eState);

    // Removes the steps older than nOlderThanMs (since the epoch), from the oldest on up to the
    // first one that is not older; gives how many.
    long long Prune(long long nOlderThanMs);
    // Removes the oldest steps until the history holds at most nMostBytes (SizeBytes); the
    // newest step is always kept, and so are steps still pending. Gives how many went.
    long long PruneToSize(long long nMostBytes);
    // The bytes the history's data takes: its database's pages in use (the file keeps the
    // space of removed steps for later ones until Compact). -1 when it cannot be known.
    long long SizeBytes();
    // Rewrites the database without the space removed steps left; 0 when it failed (busy, or
    // no room for the copy), and the history is then as it was.
    int Compact();

    // A journal told, beside this history, of the writes the history makes itself (undo, redo,
    // restore, repair: see revert.h), as the programs' other journals are told of every other
    // write; not owned, null for none.
    void SetFollower(IWriteJournal* pFollower) { m_pFollower = pFollower; }
    IWriteJournal* Follower() const { return m_pFollower; }

private:
    int OpenDatabase();
    int Migrate();
    void MoveAside(const std::string& strWhy);
    void GiveUp(const std::string& strWhy);
    // After a failed statement: a damaged database is moved aside and a new one started.
    bool Damaged(int nCode);
    int Exec(const char* pszSql);
    sqlite3_stmt* Prepare(const char* pszSql);
    // A statement prepared once and kept (by its text) until the database is closed.
    sqlite3_stmt* Cached(const char* pszSql);
    // Runs a cached statement that gives no rows to keep (a pragma); its result code.
    int RunCached(const char* pszSql);
    void Close();
    long long RemoveSteps(const char* pszWhich, long long nValue);
    // Checkpoints the write-ahead log into the database once it is long enough.
    void Checkpoint();
    long long MakeStep(const std::string& strWords);
    // BankKey of the bank a write goes to, kept for the next write to the same file by the
    // same path.
    const std::string& KeyOf(const JournalBank& bank);
    std::vector<HistoryStep> ReadSteps(sqlite3_stmt* pStatement, bool bIndices);

    std::string m_strPath;
    std::string m_strProgram;
    MessageSink m_sink;
    sqlite3* m_pDb = nullptr;
    IWriteJournal* m_pFollower = nullptr;
    bool m_bDamagedAtOpen = false;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_cache; // by text, looked up in place
    int m_nLogPages = 0;           // in the write-ahead log at the last commit
    int m_nCheckpointPages = 1000; // the log's length that is checkpointed
    std::string m_strKeyPath;
    unsigned long long m_nKeyDevice = 0;
    unsigned long long m_nKeyInode = 0;
    std::string m_strKey;
    // The step being made.
    bool m_bStepOpen = false;
    std::string m_strStepWords;
    StepKind m_eStepKind = StepKind::kEdit;
    long long m_nStepTarget = 0;
    long long m_nStep = 0;
};

// The history for this program as the environment and the caller's setting give it: null when
// it is turned off (TAVREL_HISTORY=off, or bEnabled false) or cannot be used.
std::unique_ptr<CHistory> OpenUserHistory(const std::string& strProgram, bool bEnabled,
                                          CHistory::MessageSink sink);

} // namespace tavrel::history
