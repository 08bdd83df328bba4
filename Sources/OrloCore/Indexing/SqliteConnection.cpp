/*
 * Owns a SQLite handle and the statements cached on it. SqliteStatement borrows a statement from
 * that cache, or prepares one, and gives it back reset when it is destroyed.
 */
#include "SqliteConnection.h"

namespace orlo {

SqliteConnection::~SqliteConnection()
{
    // Statements go first: sqlite3_close_v2 would otherwise keep the connection open until the
    // last one is finalised.
    for (sqlite3_stmt* statement : std::as_const(cache))
        sqlite3_finalize(statement);
    sqlite3_close_v2(db);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, int flags, int busyTimeoutMs,
                                                         SessionIndexError& error)
{
    sqlite3* db = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int result = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    auto connection = std::make_unique<SqliteConnection>(db);
    if (result != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails. The message is read from it
        // here, before the return destroys the connection and closes it.
        error = db ? connection->error(SessionIndexError::Kind::openFailed)
                   : SessionIndexError{SessionIndexError::Kind::openFailed, QStringLiteral("out of memory"),
                                       SQLITE_NOMEM};
        error.kind = SessionIndexError::Kind::openFailed;
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return connection;
}

SessionIndexError SqliteConnection::error(SessionIndexError::Kind kind) const
{
    // The low byte of an extended code is the primary code: 267 (SQLITE_CORRUPT_VTAB) gives 11,
    // SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db) & 0xff;
    if ((code == SQLITE_CORRUPT || code == SQLITE_NOTADB) && onDamage)
        onDamage();
    return {kind, QString::fromUtf8(sqlite3_errmsg(db)), code};
}

std::optional<SessionIndexError> SqliteConnection::exec(const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return error();
    return std::nullopt;
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const QByteArray& sql, bool cached)
    : m_connection(connection), m_cached(cached)
{
    if (cached) {
        // Two objects with the same cached SQL would share one statement, so their lifetimes on a
        // connection must not overlap.
        m_statement = connection.cache.value(sql, nullptr);
        if (m_statement)
            return;
    }
    const unsigned flags = cached ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(connection.db, sql.constData(), int(sql.size()), flags, &m_statement, nullptr)
        != SQLITE_OK) {
        m_error = connection.error();
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        return;
    }
    // The key is copied: the text looked up may not outlive this statement.
    if (cached)
        connection.cache.insert(QByteArray(sql.constData(), sql.size()), m_statement);
}

SqliteStatement::~SqliteStatement()
{
    if (!m_statement)
        return;
    // Resetting ends the statement's read, and clearing keeps its values from reaching the next
    // user.
    if (m_cached) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    } else {
        sqlite3_finalize(m_statement);
    }
}

Status SqliteStatement::run()
{
    int result;
    // Rows are stepped over and dropped; only the final code counts.
    while ((result = step()) == SQLITE_ROW) {
    }
    if (result != SQLITE_DONE)
        return Status(failure());
    return Status::success();
}

} // namespace orlo
