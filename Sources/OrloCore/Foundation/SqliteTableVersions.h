#pragma once

#include "Result.h"
#include "Sqlite.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace orlo::sqlite {

// Counts, in the file itself, the rows inserted, updated and deleted in chosen
// tables, and notes which rows: triggers on each table move its counter in
// table_versions and stamp the row's id with the new count in
// table_row_changes, in the same statement as the change, whoever makes it
// (this connection, another one, another process). An answer read from those
// tables stays good while their counters stay the same, however much the rest
// of the file changes (a session-index batch committed beside them moves only
// the file's data version, not these counters); when they moved by a few
// rows, the answer is brought up to date with those rows alone.
namespace TableVersions {

inline constexpr const char* tableName = "table_versions";
inline constexpr const char* rowChangesName = "table_row_changes";

// The counters of some tables, in the order they were asked for (a table
// never changed since its triggers were made reads 0), and last the schema's.
using Versions = QList<qint64>;

// Makes the counter table, the row notes and the three triggers of each
// table, where missing.
std::optional<StoreError> track(Database& database, const QStringList& tables);

// The counters of the tables now, then the file's schema version (a table
// dropped or made again moves no counter, but that).
Result<Versions> read(Database& database, const QStringList& tables);

// The ids of the rows of `table` inserted, updated or deleted since its
// counter stood at `since`, each once; none (no failure) when there are more
// than `limit` of them.
Result<std::optional<QList<qint64>>> changedRows(Database& database, const QString& table, qint64 since,
                                                 qsizetype limit);

// A JSON array of row ids, for "rowid IN (SELECT value FROM json_each(?))".
QString idArray(const QList<qint64>& ids);

// Where some tables stood when an answer was read from them.
struct Mark {
    DataStamp stamp;
    Versions versions;

    bool operator==(const Mark&) const = default;
};

// The rows changed in each of some tables, in the tables' order.
using ChangedRows = QList<QList<qint64>>;

// How an answer kept under a mark stands against the tables now.
struct Since {
    Mark now;
    // Nothing changed: the kept answer holds as it is.
    bool unchanged = false;
    // The rows that changed in each table, at most the limit in each: the
    // answer brought up to date with them holds. Absent (and not unchanged):
    // the answer is read again.
    std::optional<ChangedRows> rows;
};

// Compares `kept` with the tables now; call it in the read transaction the
// answer is then read in, with the stamp taken before that transaction began.
Result<Since> since(Database& database, const QStringList& tables, const DataStamp& stamp,
                    const std::optional<Mark>& kept, qsizetype rowLimit);

// Brings an answer kept from `tables` up to date, reading the file at most
// once (one read transaction):
// - while the connection's stamp, or else every counter, is the same, the
//   kept answer is left as it is, without or with one query;
// - when the tables changed in at most rowLimit rows each (and the schema
//   did not), apply(kept, rows) brings it up to date with those rows (their
//   ids, per table);
// - else, and when apply fails, read() reads it again.
// Kept has a member `mark`, set here. On a failure nothing is kept.
template <class Kept, class Apply, class Read>
Status refresh(Database& database, const QStringList& tables, std::optional<Kept>& kept, qsizetype rowLimit,
               Apply apply, Read read)
{
    std::lock_guard guard(database.lock());
    const auto stamp = database.dataStamp();
    if (!stamp) {
        kept.reset();
        return Status(Failure{stamp.reason()});
    }
    if (kept && kept->mark.stamp == *stamp)
        return Status::success();
    // Every statement below reads one state of the file (none when a
    // transaction of the caller's is open already).
    const bool begin = database.inAutocommit();
    if (begin) {
        if (Status begun = database.execute("BEGIN;"); !begun) {
            kept.reset();
            return begun;
        }
    }
    const auto status = [&]() -> Status {
        auto now = since(database, tables, *stamp, kept ? std::optional(kept->mark) : std::nullopt, rowLimit);
        if (!now)
            return Status(Failure{now.reason()});
        if (now->unchanged) {
            kept->mark = now->now;
            return Status::success();
        }
        if (now->rows && apply(*kept, *now->rows)) {
            kept->mark = now->now;
            return Status::success();
        }
        auto fresh = read();
        if (!fresh)
            return Status(Failure{fresh.reason()});
        kept = std::move(*fresh);
        kept->mark = now->now;
        return Status::success();
    }();
    if (begin)
        database.execute("COMMIT;");
    if (!status)
        kept.reset();
    return status;
}

} // namespace TableVersions

} // namespace orlo::sqlite
