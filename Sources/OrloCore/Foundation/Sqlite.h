#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

// A small layer over SQLite's C interface for the stores that keep the user's
// own records (next steps, reviews, cards, messages): one connection, statements
// prepared per call with bound parameters, every failure a value carrying
// SQLite's message.
namespace orlo::sqlite {

// Seconds since 1970 with their fraction, the unit the stores keep times in.
double seconds(const QDateTime& time);
QDateTime timeFromSeconds(double value);

// A fresh random UUID in its 36-character upper-case form.
QString newIdentifier();

// Runs "ALTER TABLE <table> ADD COLUMN <column> ..." on db. A failure because
// the column exists already (every opening runs the statement) is none;
// any other failure (busy, damaged, read-only, not a table) is SQLite's
// message.
std::optional<QString> addColumn(sqlite3* db, const char* alterTable);

// Why a store could not be opened: the file did not open (openFailed), or a
// table or index definition failed on it (sqlError). Carries SQLite's message.
struct StoreError {
    enum class Kind { openFailed, sqlError };
    Kind kind = Kind::sqlError;
    QString message;
    // SQLite's primary result code (SQLITE_CANTOPEN, SQLITE_NOTADB, ...).
    int code = 0;

    bool operator==(const StoreError&) const = default;
};

class Statement;

// Two readings of one connection's stamp are equal only when no row of the file
// changed in between: it moves with every row this connection changes and
// with every commit of any other connection to the file, of this process or
// another. What a connection read under one stamp may be kept while the stamp
// stays the same.
struct DataStamp {
    // SQLite's data_version: moves with other connections' commits.
    qint64 otherCommits = 0;
    // Rows this connection has inserted, updated or deleted since it opened.
    qint64 ownChanges = 0;

    bool operator==(const DataStamp&) const = default;
};

// An open connection. Calls on it are serialised by its own lock, held for a
// whole operation (a query with all its rows, or a transaction), so operations
// from several threads never interleave.
class Database {
public:

    // Opens (creating when missing) the file at path, or ":memory:", read-write
    // in serialised mode, with the busy time-out in milliseconds.
    static std::unique_ptr<Database> open(const QString& path, int busyTimeoutMs, StoreError& error);
    // Opens an existing file only for reading.
    static std::unique_ptr<Database> openReadOnly(const QString& path, int busyTimeoutMs, StoreError& error);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return m_db; }
    std::recursive_mutex& lock() { return m_lock; }

    // SQLite's message for the last failure on this connection.
    QString errorMessage() const;
    // The primary result code of the last failure.
    int errorCode() const;

    // Runs statements without parameters in one call.
    Status execute(const char* sql);
    // Runs body inside "BEGIN IMMEDIATE;" ... "COMMIT;"; a failing body or
    // commit is rolled back (a failing rollback is ignored) and its failure
    // returned.
    Status transaction(const std::function<Status()>& body);

    // Rows changed by the last completed change.
    qint64 changes() const;
    // True outside any transaction begun on this connection.
    bool inAutocommit() const;

    // The connection's stamp now (see DataStamp).
    Result<DataStamp> dataStamp();

    // The error of the last failure, for a definition that failed.
    StoreError schemaError() const { return StoreError{StoreError::Kind::sqlError, errorMessage(), errorCode()}; }

    // One change: prepares sql, binds the values to its parameters in order,
    // steps it once. Anything but completion is the failure.
    template <class... Values>
    Status run(const char* sql, const Values&... values);
    // One query with its values bound, every row handed to read (see
    // Statement::rows).
    template <class Read, class... Values>
    auto query(const char* sql, Read read, const Values&... values);
    // The first row of a query, or none (see Statement::firstRow).
    template <class Read, class... Values>
    auto first(const char* sql, Read read, const Values&... values);

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    static std::unique_ptr<Database> openWithFlags(const QString& path, int flags, int busyTimeoutMs,
                                                   StoreError& error);

    sqlite3* m_db;
    std::recursive_mutex m_lock;
    // "PRAGMA data_version;", prepared on first use.
    sqlite3_stmt* m_dataVersion = nullptr;
};

// One prepared statement, finalised when it goes. Outside values reach SQL only
// as bound parameters, numbered from 1.
class Statement {
public:
    Statement(Database& database, const char* sql);
    Statement(Database& database, const QByteArray& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    sqlite3_stmt* handle() const { return m_statement; }
    // The failure of the prepare or of the last step.
    Failure failure() const { return Failure{m_error}; }

    // Text as UTF-8, copied by SQLite.
    Statement& bind(int index, const QString& text);
    // Text already in UTF-8 (as a column gave it), copied by SQLite.
    Statement& bindText(int index, QByteArrayView utf8);
    // NULL when absent.
    Statement& bind(int index, const std::optional<QString>& text);
    Statement& bind(int index, const QDateTime& time);
    Statement& bind(int index, const std::optional<QDateTime>& time);
    Statement& bindReal(int index, double value);
    Statement& bindInt(int index, qint64 value);
    Statement& bindNull(int index);
    Statement& bind(int index, qint64 value) { return bindInt(index, value); }
    Statement& bind(int index, int value) { return bindInt(index, value); }
    // 1 or 0.
    Statement& bind(int index, bool value) { return bindInt(index, value ? 1 : 0); }
    // Binds the values to parameters 1, 2, ... in order.
    template <class... Values>
    Statement& bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code (whose message failure() holds).
    int step();
    // Makes the statement ready to step again from the start (bindings stay).
    void reset();
    // Steps a change once: anything but completion is its failure.
    Status run();

    bool isNull(int column) const;
    // A NULL gives the empty text.
    QString text(int column) const;
    // The column's UTF-8 bytes; the view lasts until the next step.
    QByteArrayView bytesView(int column) const;
    QByteArray bytes(int column) const { return bytesView(column).toByteArray(); }
    std::optional<QString> optionalText(int column) const;
    double real(int column) const;
    qint64 integer(int column) const;
    QDateTime time(int column) const;
    std::optional<QDateTime> optionalTime(int column) const;

    // Steps to the end, handing each row to read. A step that fails is the
    // result: rows read before it are not returned as if they were all.
    template <class Read>
    auto rows(Read read) -> Result<QList<std::invoke_result_t<Read&, const Statement&>>>
    {
        using Row = std::invoke_result_t<Read&, const Statement&>;
        if (!ok())
            return failure();
        QList<Row> list;
        int result;
        while ((result = step()) == rowCode)
            list.append(read(*this));
        if (result != doneCode)
            return failure();
        return list;
    }
    // Steps to the end, handing each row to visit; a step that fails is the result.
    template <class Visit>
    Status each(Visit visit)
    {
        if (!ok())
            return Status(failure());
        int result;
        while ((result = step()) == rowCode)
            visit(*this);
        if (result != doneCode)
            return Status(failure());
        return Status::success();
    }
    // The first row, none when there is none, or the failure.
    template <class Read>
    auto firstRow(Read read) -> Result<std::optional<std::invoke_result_t<Read&, const Statement&>>>
    {
        using Row = std::invoke_result_t<Read&, const Statement&>;
        if (!ok())
            return failure();
        const int result = step();
        if (result == rowCode)
            return std::optional<Row>(read(*this));
        if (result != doneCode)
            return failure();
        return std::optional<Row>();
    }

    // SQLITE_ROW and SQLITE_DONE (checked against sqlite3.h where it is included).
    static constexpr int rowCode = 100;
    static constexpr int doneCode = 101;

private:
    void prepare(const char* sql, int length);

    Database& m_database;
    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
};

template <class... Values>
Status Database::run(const char* sql, const Values&... values)
{
    std::lock_guard guard(m_lock);
    Statement statement(*this, sql);
    statement.bindAll(values...);
    return statement.run();
}

template <class Read, class... Values>
auto Database::query(const char* sql, Read read, const Values&... values)
{
    std::lock_guard guard(m_lock);
    Statement statement(*this, sql);
    statement.bindAll(values...);
    return statement.rows(read);
}

template <class Read, class... Values>
auto Database::first(const char* sql, Read read, const Values&... values)
{
    std::lock_guard guard(m_lock);
    Statement statement(*this, sql);
    statement.bindAll(values...);
    return statement.firstRow(read);
}

} // namespace orlo::sqlite
