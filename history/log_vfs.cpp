// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/log_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tavrel::history
{

namespace
{

// Collects what SQLite appends to a write-ahead log in memory and leaves every other file to the
// system. Open picks the logs by their flag and gives each a LogFile; Write fills its buffer while
// a CGatherLogWrites lives on the calling thread, and the calls that depend on the file's bytes
// run Flush first. The switch is per thread but the buffer per file, so bytes still held when
// gathering ends go out with the next flushing call.
constexpr const char* kVfsName = "tavrel-history";
// A commit gathers at most this many bytes before they are handed on (a bulk edit's log is a few
// hundred KiB).
constexpr int kMostGathered = 4 << 20;

// The system's file takes at most 128 KiB less one byte a write (more than SQLite itself ever
// writes at once).
constexpr int kMostAtOnce = 64 << 10;

// A count, not a flag, so that an outer CGatherLogWrites goes on gathering after an inner one
// ends.
thread_local int t_nGathering = 0;
// The syncs of the logs left out while gathering (a commit that is not synced).
thread_local bool t_bWithoutSync = false;

sqlite3_vfs* g_pSystem = nullptr;
sqlite3_vfs g_vfs = {};
sqlite3_io_methods g_methods = {};

// A write-ahead log opened through the layer; the system's file follows it in the same block.
struct LogFile
{
    // Must stay the first member: SQLite holds a pointer to this base, and Of casts it back to the
    // whole LogFile.
    sqlite3_file base;
    sqlite3_file* pReal;
    char* pBuffer;     // the gathered bytes, malloc'd
    int nBuffered;     // how many
    int nCapacity;     // the buffer's size
    sqlite3_int64 nAt; // where in the file the first gathered byte goes
};

LogFile* Of(sqlite3_file* pFile)
{
    return reinterpret_cast<LogFile*>(pFile);
}

// Hands the gathered bytes to the system, in writes of at most kMostAtOnce bytes.
int Flush(LogFile* p)
{
    int nCode = SQLITE_OK;
    // 150000 gathered bytes go out as writes of 65536, 65536 and 18928 bytes; the first failure
    // ends the loop.
    for (int nDone = 0; nCode == SQLITE_OK && nDone < p->nBuffered; nDone += kMostAtOnce)
        nCode =
            p->pReal->pMethods->xWrite(p->pReal, p->pBuffer + nDone,
                                       std::min(kMostAtOnce, p->nBuffered - nDone), p->nAt + nDone);
    // Emptied after a failure too: the unwritten bytes are dropped, and the returned code is what
    // tells SQLite so.
    p->nBuffered = 0;
    return nCode;
}

int Close(sqlite3_file* pFile)
{
    LogFile* p = Of(pFile);
    const int nFlushed = Flush(p);
    // The system's file is closed and the buffer freed even when the flush failed; the flush's
    // error then takes precedence.
    const int nCode =
        p->pReal->pMethods != nullptr ? p->pReal->pMethods->xClose(p->pReal) : SQLITE_OK;
    std::free(p->pBuffer);
    p->pBuffer = nullptr;
    return nFlushed != SQLITE_OK ? nFlushed : nCode;
}

int Read(sqlite3_file* pFile, void* pData, int nBytes, sqlite3_int64 nOffset)
{
    LogFile* p = Of(pFile);
    // SQLite may read back frames that are still only in the buffer.
    const int nCode = Flush(p);
    if (nCode != SQLITE_OK)
        return nCode;
    return p->pReal->pMethods->xRead(p->pReal, pData, nBytes, nOffset);
}

int Write(sqlite3_file* pFile, const void* pData, int nBytes, sqlite3_int64 nOffset)
{
    LogFile* p = Of(pFile);
    // The buffer holds one unbroken run of the file: with nAt 32 and 24 bytes held, only a write
    // at offset 56 joins it. Any other offset sends the run out first.
    const bool bFollows = p->nBuffered > 0 && nOffset == p->nAt + p->nBuffered;
    if (t_nGathering == 0 || (p->nBuffered > 0 && !bFollows) ||
        p->nBuffered + nBytes > kMostGathered)
    {
        const int nCode = Flush(p);
        if (nCode != SQLITE_OK)
            return nCode;
    }
    // The flush above has emptied the buffer in both cases, so writing directly keeps SQLite's
    // order of writes.
    if (t_nGathering == 0 || nBytes > kMostGathered)
        return p->pReal->pMethods->xWrite(p->pReal, pData, nBytes, nOffset);
    if (p->nBuffered + nBytes > p->nCapacity)
    {
        // 70000 bytes need 128 KiB. The sum was held to kMostGathered above, which is 64 KiB
        // doubled six times, so the doubling cannot pass it or overflow.
        int nCapacity = p->nCapacity > 0 ? p->nCapacity : 64 << 10;
        while (nCapacity < p->nBuffered + nBytes)
            nCapacity *= 2;
        char* pGrown = static_cast<char*>(std::realloc(p->pBuffer, static_cast<size_t>(nCapacity)));
        if (pGrown == nullptr)
        {
            // A failed realloc leaves the old buffer intact, so its bytes go out first and this
            // write follows directly: lack of memory costs the gathering, not the commit.
            const int nCode = Flush(p);
            if (nCode != SQLITE_OK)
                return nCode;
            return p->pReal->pMethods->xWrite(p->pReal, pData, nBytes, nOffset);
        }
        p->pBuffer = pGrown;
        p->nCapacity = nCapacity;
    }
    if (p->nBuffered == 0)
        p->nAt = nOffset;
    std::memcpy(p->pBuffer + p->nBuffered, pData, static_cast<size_t>(nBytes));
    p->nBuffered += nBytes;
    return SQLITE_OK;
}

int Truncate(sqlite3_file* pFile, sqlite3_int64 nSize)
{
    LogFile* p = Of(pFile);
    // Bytes gathered before the cut would otherwise be written after it and lengthen the file
    // again.
    const int nCode = Flush(p);
    return nCode != SQLITE_OK ? nCode : p->pReal->pMethods->xTruncate(p->pReal, nSize);
}

int Sync(sqlite3_file* pFile, int nFlags)
{
    LogFile* p = Of(pFile);
    const int nCode = Flush(p);
    if (nCode != SQLITE_OK || (t_nGathering > 0 && t_bWithoutSync))
        return nCode;
    return p->pReal->pMethods->xSync(p->pReal, nFlags);
}

int FileSize(sqlite3_file* pFile, sqlite3_int64* pnSize)
{
    LogFile* p = Of(pFile);
    const int nCode = Flush(p);
    return nCode != SQLITE_OK ? nCode : p->pReal->pMethods->xFileSize(p->pReal, pnSize);
}

// The locking, shared memory and device calls pass straight through without a Flush, as they do
// not look at the log's bytes.
int Lock(sqlite3_file* pFile, int nLock)
{
    return Of(pFile)->pReal->pMethods->xLock(Of(pFile)->pReal, nLock);
}

int Unlock(sqlite3_file* pFile, int nLock)
{
    return Of(pFile)->pReal->pMethods->xUnlock(Of(pFile)->pReal, nLock);
}

int CheckReservedLock(sqlite3_file* pFile, int* pnOut)
{
    return Of(pFile)->pReal->pMethods->xCheckReservedLock(Of(pFile)->pReal, pnOut);
}

int FileControl(sqlite3_file* pFile, int nOp, void* pArg)
{
    LogFile* p = Of(pFile);
    const int nCode = Flush(p);
    return nCode != SQLITE_OK ? nCode : p->pReal->pMethods->xFileControl(p->pReal, nOp, pArg);
}

int SectorSize(sqlite3_file* pFile)
{
    return Of(pFile)->pReal->pMethods->xSectorSize(Of(pFile)->pReal);
}

int DeviceCharacteristics(sqlite3_file* pFile)
{
    return Of(pFile)->pReal->pMethods->xDeviceCharacteristics(Of(pFile)->pReal);
}

int ShmMap(sqlite3_file* pFile, int nRegion, int nSize, int bExtend, void volatile** ppOut)
{
    return Of(pFile)->pReal->pMethods->xShmMap(Of(pFile)->pReal, nRegion, nSize, bExtend, ppOut);
}

int ShmLock(sqlite3_file* pFile, int nOffset, int n, int nFlags)
{
    return Of(pFile)->pReal->pMethods->xShmLock(Of(pFile)->pReal, nOffset, n, nFlags);
}

void ShmBarrier(sqlite3_file* pFile)
{
    Of(pFile)->pReal->pMethods->xShmBarrier(Of(pFile)->pReal);
}

int ShmUnmap(sqlite3_file* pFile, int bDelete)
{
    return Of(pFile)->pReal->pMethods->xShmUnmap(Of(pFile)->pReal, bDelete);
}

int Fetch(sqlite3_file* pFile, sqlite3_int64 nOffset, int nBytes, void** ppOut)
{
    LogFile* p = Of(pFile);
    const int nCode = Flush(p);
    return nCode != SQLITE_OK ? nCode
                              : p->pReal->pMethods->xFetch(p->pReal, nOffset, nBytes, ppOut);
}

int Unfetch(sqlite3_file* pFile, sqlite3_int64 nOffset, void* pData)
{
    return Of(pFile)->pReal->pMethods->xUnfetch(Of(pFile)->pReal, nOffset, pData);
}

// Every file but a write-ahead log is the system's own, opened in place; a log is wrapped.
int Open(sqlite3_vfs*, sqlite3_filename pszName, sqlite3_file* pFile, int nFlags, int* pnOutFlags)
{
    // The system's open sets its own methods in the block here, so the wrappers above are not
    // called for such a file.
    if ((nFlags & SQLITE_OPEN_WAL) == 0)
        return g_pSystem->xOpen(g_pSystem, pszName, pFile, nFlags, pnOutFlags);
    LogFile* p = Of(pFile);
    // Stays null until the system's open succeeds, since SQLite calls xClose only on a file whose
    // pMethods is set.
    p->base.pMethods = nullptr;
    p->pReal = reinterpret_cast<sqlite3_file*>(p + 1);
    p->pBuffer = nullptr;
    p->nBuffered = 0;
    p->nCapacity = 0;
    p->nAt = 0;
    const int nCode = g_pSystem->xOpen(g_pSystem, pszName, p->pReal, nFlags, pnOutFlags);
    if (nCode != SQLITE_OK)
        return nCode;
    p->base.pMethods = &g_methods;
    return SQLITE_OK;
}

} // namespace

const char* LogVfsName()
{
    // The first call's outcome is kept: a failed registration is not tried again.
    static std::once_flag once;
    static bool bRegistered = false;
    std::call_once(once, [] {
        g_pSystem = sqlite3_vfs_find(nullptr);
        if (g_pSystem == nullptr)
            return;
        g_methods = {3,
                     Close,
                     Read,
                     Write,
                     Truncate,
                     Sync,
                     FileSize,
                     Lock,
                     Unlock,
                     CheckReservedLock,
                     FileControl,
                     SectorSize,
                     DeviceCharacteristics,
                     ShmMap,
                     ShmLock,
                     ShmBarrier,
                     ShmUnmap,
                     Fetch,
                     Unfetch};
        g_vfs = *g_pSystem;
        // Room for both structures in the one block SQLite allocates, which is what lets Open
        // place pReal right behind the LogFile.
        g_vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + g_pSystem->szOsFile;
        g_vfs.pNext = nullptr;
        g_vfs.zName = kVfsName;
        g_vfs.xOpen = Open;
        // The 0 keeps this layer from becoming the default, so only databases opened by its name
        // use it.
        bRegistered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
    });
    return bRegistered ? kVfsName : nullptr;
}

// The earlier sync setting is saved so that nested objects restore it: a kKept inside a kLeftOut
// syncs until it ends.
CGatherLogWrites::CGatherLogWrites(LogSync eSync) : m_bWithoutSyncBefore(t_bWithoutSync)
{
    ++t_nGathering;
    t_bWithoutSync = eSync == LogSync::kLeftOut;
}

CGatherLogWrites::~CGatherLogWrites()
{
    --t_nGathering;
    t_bWithoutSync = m_bWithoutSyncBefore;
}

} // namespace tavrel::history
