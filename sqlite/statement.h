// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One SQLite statement for the history and the library: prepared here and finalized when it
// goes, or one of a connection's cache of statements, reset and cleared for its next use.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::sqlite
{

class CStatement
{
public:
    // Prepared on pDb; not valid (false) when SQLite refuses pszSql.
    CStatement(sqlite3* pDb, const char* pszSql);
    // pStatement taken over, finalized at the end; bKept: a cached statement, reset for its
    // next use rather than finalized.
    explicit CStatement(sqlite3_stmt* pStatement, bool bKept = false);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    explicit operator bool() const { return m_p != nullptr; }
    sqlite3_stmt* Get() const { return m_p; }

    void Bind(int n, long long nValue) { sqlite3_bind_int64(m_p, n, nValue); }
    void Bind(int n, std::string_view value)
    {
        sqlite3_bind_text(m_p, n, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // Bytes that outlive the statement's step, which is reset before they go. An empty blob
    // (a record a reshape added or removed) is a blob, not NULL.
    void Bind(int n, const std::vector<unsigned char>& abValue);
    int Step() { return sqlite3_step(m_p); }
    void Reset()
    {
        sqlite3_reset(m_p);
        sqlite3_clear_bindings(m_p);
    }

    long long Int(int n) { return sqlite3_column_int64(m_p, n); }
    std::string Text(int n);
    std::vector<unsigned char> Blob(int n);

private:
    sqlite3_stmt* m_p = nullptr;
    bool m_bKept = false;
};

} // namespace tavrel::sqlite
