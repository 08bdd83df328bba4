#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionIndexError.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <cstring>
#include <optional>

namespace orlo {

// One SQLite connection and the statements prepared on it.
class SqliteConnection {
public:
    explicit SqliteConnection(sqlite3* handle) : db(handle) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens path with the given sqlite3_open_v2 flags, extended result codes
    // and the busy time-out. On failure sets error (kind openFailed).
    static std::unique_ptr<SqliteConnection> open(const QString& path, int flags, int busyTimeoutMs,
                                                  SessionIndexError& error);

    // The connection's last failure. One that says the file is damaged
    // (corrupt, or not a database) is also reported to onDamage.
    SessionIndexError error(SessionIndexError::Kind kind = SessionIndexError::Kind::sqlError) const;

    // Runs statements without parameters.
    std::optional<SessionIndexError> exec(const char* sql);

    sqlite3* db;
    QHash<QByteArray, sqlite3_stmt*> cache;
    // Told when a statement finds the file damaged; any thread.
    std::function<void()> onDamage;
};

// A prepared statement for one use: cached statements are reset afterwards,
// others finalised. Outside values only ever reach SQL as bound parameters.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const QByteArray& sql, bool cached = true);
    // The same for SQL in a C string, looked up without copying it.
    SqliteStatement(SqliteConnection& connection, const char* sql, bool cached = true)
        : SqliteStatement(connection, QByteArray::fromRawData(sql, qsizetype(std::strlen(sql))), cached)
    {
    }
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    Failure failure() const { return Failure{m_error ? m_error->message : QString()}; }

    // Text is bound as UTF-8, the database's own encoding, so SQLite does not
    // convert it again.
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // For UTF-8 that outlives the statement's use.
    void bindStatic(int index, const QByteArray& utf8)
    {
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    }
    void bind(int index, const std::optional<QString>& text)
    {
        if (text)
            bind(index, *text);
        else
            sqlite3_bind_null(m_statement, index);
    }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bindInt(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        const int result = sqlite3_step(m_statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            m_error = m_connection.error();
        return result;
    }
    // Runs to completion.
    Status run();
    // Ready to run again with new values.
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_error.reset();
    }
    // Whether a step failed (a read cut short is not a complete answer).
    bool stepFailed() const { return m_error.has_value(); }

    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
    }
    std::optional<QString> optionalText(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return text(column);
    }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
    bool m_cached;
    std::optional<SessionIndexError> m_error;
};

} // namespace orlo
