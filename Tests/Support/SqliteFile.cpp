/*
 * Gives tests direct access to a SQLite file, one short-lived connection per call. Running
 * statements may create the file, while reading a value opens it read-only; both wait up to ten
 * seconds on a locked database.
 */
#include "SqliteFile.h"

#include <QFile>

#include <sqlite3.h>

namespace orlo::test {

QString runSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
        // SQLite hands out a connection even when opening fails, so it is closed here, after its
        // message has been copied.
        sqlite3_close(db);
        return reason.isEmpty() ? QStringLiteral("cannot open %1").arg(path) : reason;
    }
    // The application's own connection may be writing at that moment (the
    // index is filled in the background): wait for it as its stores do.
    sqlite3_busy_timeout(db, 10000);
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    QString reason;
    if (code != SQLITE_OK)
        reason = message ? QString::fromUtf8(message) : QStringLiteral("error %1").arg(code);
    sqlite3_free(message);
    sqlite3_close(db);
    return reason;
}

std::optional<QString> sqlValue(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    std::optional<QString> value;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // The text is already copied, and an unfinalized statement would make sqlite3_close refuse
        // to close the connection.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

} // namespace orlo::test
