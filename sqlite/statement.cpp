// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/statement.h"

namespace tavrel::sqlite
{

// Carries one statement from preparing through binding and reading columns to its release. SQL
// that is refused leaves m_p null, so operator bool gives false.
CStatement::CStatement(sqlite3* pDb, const char* pszSql)
{
    if (sqlite3_prepare_v2(pDb, pszSql, -1, &m_p, nullptr) != SQLITE_OK)
        m_p = nullptr;
}

CStatement::CStatement(sqlite3_stmt* pStatement, bool bKept) : m_p(pStatement), m_bKept(bKept) {}

CStatement::~CStatement()
{
    // Finalizing null does nothing, so a failed prepare needs no test here.
    if (!m_bKept)
        sqlite3_finalize(m_p);
    else if (m_p != nullptr)
        Reset();
}

void CStatement::Bind(int n, const std::vector<unsigned char>& abValue)
{
    if (abValue.empty())
    {
        // An empty vector's data() may be null, which sqlite3_bind_blob would bind as NULL.
        sqlite3_bind_zeroblob(m_p, n, 0);
        return;
    }
    // SQLITE_STATIC makes no copy: abValue must stay unchanged while bound.
    sqlite3_bind_blob(m_p, n, abValue.data(), static_cast<int>(abValue.size()), SQLITE_STATIC);
}

std::string CStatement::Text(int n)
{
    const unsigned char* pText = sqlite3_column_text(m_p, n);
    // The byte count is read after the text, whose conversion can change it.
    return pText != nullptr ? std::string(reinterpret_cast<const char*>(pText),
                                          static_cast<std::size_t>(sqlite3_column_bytes(m_p, n)))
                            : std::string();
}

std::vector<unsigned char> CStatement::Blob(int n)
{
    const auto* pBytes = static_cast<const unsigned char*>(sqlite3_column_blob(m_p, n));
    const int nBytes = sqlite3_column_bytes(m_p, n);
    // NULL and an empty blob both come back as an empty vector.
    return pBytes != nullptr ? std::vector<unsigned char>(pBytes, pBytes + nBytes)
                             : std::vector<unsigned char>();
}

} // namespace tavrel::sqlite
