/*
 * Wraps a SQLite connection and its prepared statements, turning SQLite's error state into Status,
 * Result and StoreError values. Both ways of opening lead to one function that sets up the
 * connection; a Statement then borrows that connection, takes bound values, is stepped, and has
 * its columns read before the next step. SQLite keeps one current error per connection, so
 * messages are copied out right after the failing call, before clean-up or another query can
 * replace them. A Statement holds a reference to its Database, which must outlive it.
 */
#include "Sqlite.h"

#include <QUuid>

#include <sqlite3.h>

#include <cmath>

namespace orlo::sqlite {

static_assert(Statement::rowCode == SQLITE_ROW && Statement::doneCode == SQLITE_DONE);

double seconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Rounds to the nearest millisecond, because the product may land just beside the whole number:
// 1000.9999999 gives 1001 ms, where a plain cast would give 1000. The result is in UTC whatever
// zone the stored time came from.
QDateTime timeFromSeconds(double value)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000.0)), Qt::UTC);
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> addColumn(sqlite3* db, const char* alterTable)
{
    if (sqlite3_exec(db, alterTable, nullptr, nullptr, nullptr) == SQLITE_OK)
        return std::nullopt;
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // "ALTER TABLE <table> ADD COLUMN <column> <type>"
    const QList<QByteArray> words = QByteArray(alterTable).simplified().split(' ');
    if (words.size() < 6)
        return message;
    sqlite3_stmt* columns = nullptr;
    const QByteArray query = "PRAGMA table_xinfo(\"" + words[2] + "\");";
    if (sqlite3_prepare_v2(db, query.constData(), -1, &columns, nullptr) != SQLITE_OK)
        return message;
    bool exists = false;
    while (!exists && sqlite3_step(columns) == SQLITE_ROW)
        exists = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(columns, 1)), words[5].constData()) == 0;
    sqlite3_finalize(columns);
    return exists ? std::nullopt : std::optional<QString>(message);
}

// ---------------------------------------------------------------- Database

std::unique_ptr<Database> Database::openWithFlags(const QString& path, int flags, int busyTimeoutMs,
                                                  StoreError& error)
{
    sqlite3* db = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int result = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        error = StoreError{StoreError::Kind::openFailed,
                           db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"), result & 0xff};
        // A failed open can still leave a handle, which has to be closed.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return std::unique_ptr<Database>(new Database(db));
}

std::unique_ptr<Database> Database::open(const QString& path, int busyTimeoutMs, StoreError& error)
{
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, busyTimeoutMs,
                         error);
}

std::unique_ptr<Database> Database::openReadOnly(const QString& path, int busyTimeoutMs, StoreError& error)
{
    return openWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, busyTimeoutMs, error);
}

Database::~Database()
{
    // Finalised first, as sqlite3_close_v2 keeps the connection alive while one of its statements
    // remains.
    sqlite3_finalize(m_dataVersion);
    sqlite3_close_v2(m_db);
}

QString Database::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Calls on an open connection give extended codes, so the low byte is taken: 517
// (SQLITE_BUSY_SNAPSHOT) becomes 5 (SQLITE_BUSY).
int Database::errorCode() const
{
    return sqlite3_errcode(m_db) & 0xff;
}

Status Database::execute(const char* sql)
{
    std::lock_guard guard(m_lock);
    // The statements in sql run in order up to the first failure; those already done stay done
    // unless a transaction encloses them.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Status::failure(errorMessage());
    return Status::success();
}

// The lock is recursive, so body may call execute, run or query on this Database from the same
// thread.
Status Database::transaction(const std::function<Status()>& body)
{
    std::lock_guard guard(m_lock);
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through body. When a transaction is open already BEGIN fails, and returning at once
    // leaves that outer one untouched.
    if (Status begun = execute("BEGIN IMMEDIATE;"); !begun)
        return begun;
    Status status = body();
    if (status)
        status = execute("COMMIT;");
    if (!status)
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    return status;
}

qint64 Database::changes() const
{
    return sqlite3_changes64(m_db);
}

bool Database::inAutocommit() const
{
    return sqlite3_get_autocommit(m_db) != 0;
}

Result<DataStamp> Database::dataStamp()
{
    std::lock_guard guard(m_lock);
    if (!m_dataVersion && sqlite3_prepare_v3(m_db, "PRAGMA data_version;", -1, SQLITE_PREPARE_PERSISTENT,
                                             &m_dataVersion, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_dataVersion);
        m_dataVersion = nullptr;
        return Failure{errorMessage()};
    }
    if (sqlite3_step(m_dataVersion) != SQLITE_ROW) {
        const QString reason = errorMessage();
        sqlite3_reset(m_dataVersion);
        return Failure{reason};
    }
    const qint64 version = sqlite3_column_int64(m_dataVersion, 0);
    // The value is read before the reset, which takes the row away. Without the reset the next
    // call would step past the single row, get SQLITE_DONE and report a failure.
    sqlite3_reset(m_dataVersion);
    return DataStamp{version, sqlite3_total_changes64(m_db)};
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database& database, const char* sql) : m_database(database)
{
    prepare(sql, -1);
}

Statement::Statement(Database& database, const QByteArray& sql) : m_database(database)
{
    prepare(sql.constData(), int(sql.size()));
}

void Statement::prepare(const char* sql, int length)
{
    // On failure m_statement ends null and m_error keeps this message: later binds have no effect,
    // step() returns SQLITE_MISUSE, and run() reports why the prepare failed.
    if (sqlite3_prepare_v2(m_database.handle(), sql, length, &m_statement, nullptr) != SQLITE_OK) {
        m_error = m_database.errorMessage();
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement& Statement::bind(int index, const QString& text)
{
    return bindText(index, text.toUtf8());
}

Statement& Statement::bindText(int index, QByteArrayView utf8)
{
    // An empty view may carry no pointer; SQLite reads that as NULL.
    sqlite3_bind_text(m_statement, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& text)
{
    return text ? bind(index, *text) : bindNull(index);
}

Statement& Statement::bind(int index, const QDateTime& time)
{
    return bindReal(index, seconds(time));
}

Statement& Statement::bind(int index, const std::optional<QDateTime>& time)
{
    return time ? bind(index, *time) : bindNull(index);
}

Statement& Statement::bindReal(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
    return *this;
}

Statement& Statement::bindInt(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

int Statement::step()
{
    if (!m_statement)
        return SQLITE_MISUSE;
    const int result = sqlite3_step(m_statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        m_error = m_database.errorMessage();
    return result;
}

Status Statement::run()
{
    if (!ok())
        return Status(failure());
    if (step() != SQLITE_DONE)
        return Status(failure());
    return Status::success();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    // The text call comes first because it may convert the value to UTF-8; the byte count is then
    // that of the converted text. A NULL gives a null pointer and 0 bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView Statement::bytesView(int column) const
{
    // Nothing is copied: the bytes belong to SQLite, and a reset or the end of the Statement ends
    // the view too.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QDateTime Statement::time(int column) const
{
    return timeFromSeconds(real(column));
}

std::optional<QDateTime> Statement::optionalTime(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return time(column);
}

} // namespace orlo::sqlite
