#pragma once

#include "Result.h"
#include "Sqlite.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace orlo::sqlite {

// Counts, in the file itself, the rows inserted, updated and deleted in chosen
// tables: triggers on each table move its counter in table_versions in the
// same statement as the change, whoever makes it (this connection, another
// one, another process). An answer read from those tables stays good while
// their counters stay the same, however much the rest of the file changes (a
// session-index batch committed beside them moves only the file's data
// version, not these counters).
namespace TableVersions {

inline constexpr const char* tableName = "table_versions";

// The counters of some tables, in the order they were asked for (a table
// never changed since its triggers were made reads 0), and last the schema's.
using Versions = QList<qint64>;

// Makes the counter table and the three triggers of each table, where missing.
std::optional<StoreError> track(Database& database, const QStringList& tables);

// The counters of the tables now, then the file's schema version (a table
// dropped or made again moves no counter, but that).
Result<Versions> read(Database& database, const QStringList& tables);

// Where some tables stood when an answer was read from them. Taken before the
// rows are read, so rows read after it hold at least what it counts: a change
// that lands in between only makes the next look read them again.
struct Mark {
    DataStamp stamp;
    Versions versions;

    bool operator==(const Mark&) const = default;
};

// Where the tables stand now. While nothing in the file changed since `last`
// (the connection's stamp is the same) no query is needed.
Result<Mark> mark(Database& database, const QStringList& tables, const std::optional<Mark>& last = std::nullopt);

// After a change of this connection that touched `changed` rows of
// tables[table], and no table definition: true when the counters moved by exactly that since `before`,
// so an answer kept under `before` and brought up to date with this change
// alone is the answer under `after`.
bool onlyOwnChange(const Mark& before, const Mark& after, qsizetype table, qint64 changed);

} // namespace TableVersions

} // namespace orlo::sqlite
