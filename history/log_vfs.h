// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The SQLite file layer the history opens its database through: the system's own, except that a
// connection may gather the frames a commit appends to its write-ahead log and hand them to the
// system as one write just before the commit's sync, instead of two writes a frame.
namespace tavrel::history
{

// The name to open a database with (sqlite3_open_v2's zVfs); registers the layer at its first
// call. Null when it cannot be registered (the system's own is then used).
const char* LogVfsName();

enum class LogSync
{
    kKept,    // the log is synced where SQLite syncs it
    kLeftOut, // the log's syncs are left out: the commit is not synced
};

// While one of these lives, writes to the write-ahead logs of this thread's connections opened
// through the layer are gathered until the file's next sync, read, size, truncation or close,
// and handed to the system then as one write. Only around a commit made with synchronous=FULL:
// other programs read the log as soon as the commit is published, which SQLite does after the
// sync, so the frames must reach the file at the sync. With LogSync::kLeftOut the frames reach
// the file there but are not synced, as with synchronous=NORMAL (the commit may be lost in a
// crash, never half kept): never around a checkpoint, whose sync of the log must be made.
class CGatherLogWrites
{
public:
    explicit CGatherLogWrites(LogSync eSync);
    ~CGatherLogWrites();
    CGatherLogWrites(const CGatherLogWrites&) = delete;
    CGatherLogWrites& operator=(const CGatherLogWrites&) = delete;

private:
    bool m_bWithoutSyncBefore;
};

} // namespace tavrel::history
