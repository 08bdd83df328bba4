#include "SqliteFile.h"

#include <QFile>

#include <sqlite3.h>

namespace orlo::test {

QString runSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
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

} // namespace orlo::test
