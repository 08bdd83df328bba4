/*
 * Makes triggers that count row changes per table and note the changed row ids, and later compares
 * those counts with the ones a kept answer was read under. track() sets up the tables and
 * triggers; read() collects the counters, changedRows() turns a moved counter into row ids, and
 * since() joins the two into one of three verdicts: unchanged, a list of rows, or read again. The
 * triggers raise a counter by one per change, so finding later changes is a plain comparison of
 * numbers.
 */
#include "SqliteTableVersions.h"

#include <sqlite3.h>

namespace orlo::sqlite::TableVersions {

namespace {

// The names are the stores' own constants, never outside text; they are
// quoted all the same.
QByteArray quotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return ('"' + quoted + '"').toUtf8();
}

QByteArray quotedText(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return ('\'' + quoted + '\'').toUtf8();
}

} // namespace

// The tables to be tracked must exist already: a trigger on a missing table fails and comes back
// as the StoreError.
std::optional<StoreError> track(Database& database, const QStringList& tables)
{
    std::lock_guard guard(database.lock());
    QByteArray sql = "CREATE TABLE IF NOT EXISTS table_versions (name TEXT PRIMARY KEY, version INTEGER NOT NULL) "
                     "WITHOUT ROWID;\n"
                     // One note per row ever changed: the count its last change took.
                     "CREATE TABLE IF NOT EXISTS table_row_changes (name TEXT NOT NULL, row INTEGER NOT NULL, "
                     "version INTEGER NOT NULL, PRIMARY KEY (name, row)) WITHOUT ROWID;\n"
                     "CREATE INDEX IF NOT EXISTS idx_table_row_changes_version ON table_row_changes(name, version);\n";
    for (const QString& table : tables) {
        const QByteArray name = quotedText(table);
        // A table's first change makes its counter row.
        const QByteArray bump = "INSERT INTO table_versions (name, version) VALUES (" + name
                              + ", 1) ON CONFLICT (name) DO UPDATE SET version = version + 1;";
        for (const char* event : {"insert", "update", "delete"}) {
            // A deleted row has only OLD values. The bump runs before the note, so the subquery
            // sees the new count: if a table's first changes insert row 7 and then update it, the
            // counter goes 1, 2 and the row's single note ends at 2.
            const QByteArray row = qstrcmp(event, "delete") == 0 ? "OLD.rowid" : "NEW.rowid";
            const QByteArray note = " INSERT INTO table_row_changes (name, row, version) VALUES (" + name + ", " + row
                                  + ", (SELECT version FROM table_versions WHERE name = " + name
                                  + ")) ON CONFLICT (name, row) DO UPDATE SET version = excluded.version;";
            // Files made before rows were noted have counting triggers of the
            // older name; these take their place.
            sql += "DROP TRIGGER IF EXISTS " + quotedIdentifier(table + QStringLiteral("_version_") + event) + ";\n";
            sql += "CREATE TRIGGER IF NOT EXISTS " + quotedIdentifier(table + QStringLiteral("_changes_") + event)
                 + " AFTER " + QByteArray(event).toUpper() + " ON " + quotedIdentifier(table) + " BEGIN " + bump
                 + note + " END;\n";
        }
    }
    if (!database.execute(sql.constData()))
        return database.schemaError();
    return std::nullopt;
}

Result<Versions> read(Database& database, const QStringList& tables)
{
    std::lock_guard guard(database.lock());
    Statement query(database, "SELECT NULL, schema_version FROM pragma_schema_version\n"
                              "UNION ALL SELECT name, version FROM table_versions;");
    Versions versions(tables.size() + 1, 0);
    const Status read = query.each([&](const Statement& row) {
        // The schema row has a NULL name and takes the last slot; tables not asked for give -1 and
        // are skipped. For tables a and b, with only b changed, 4 times, and schema version 12,
        // the result is 0, 4, 12.
        const qsizetype index = row.isNull(0) ? tables.size() : tables.indexOf(row.text(0));
        if (index >= 0)
            versions[index] = row.integer(1);
    });
    if (!read)
        return Failure{read.reason()};
    return versions;
}

Result<std::optional<QList<qint64>>> changedRows(Database& database, const QString& table, qint64 since,
                                                 qsizetype limit)
{
    std::lock_guard guard(database.lock());
    Statement query(database, "SELECT row FROM table_row_changes WHERE name = ? AND version > ? LIMIT ?;");
    // One row beyond the limit tells a full list from too many: with a limit of 2, three ids are
    // asked for, and getting all three means none are returned.
    query.bindAll(table, since, qint64(limit) + 1);
    auto rows = query.rows([](const Statement& row) { return row.integer(0); });
    if (!rows)
        return Failure{rows.reason()};
    if (rows->size() > limit)
        return std::optional<QList<qint64>>();
    return std::optional(std::move(*rows));
}

QString idArray(const QList<qint64>& ids)
{
    QString array = QStringLiteral("[");
    for (const qint64 id : ids) {
        // Longer than the bracket means an id is in already: 3 and 7 give [3,7], no ids give [].
        if (array.size() > 1)
            array += u',';
        array += QString::number(id);
    }
    return array + u']';
}

Result<Since> since(Database& database, const QStringList& tables, const DataStamp& stamp,
                    const std::optional<Mark>& kept, qsizetype rowLimit)
{
    auto versions = read(database, tables);
    if (!versions)
        return Failure{versions.reason()};
    // Starts out as the verdict to read again, which the early returns hand back unless they set
    // unchanged.
    Since since{Mark{stamp, std::move(*versions)}, false, std::nullopt};
    if (!kept || kept->versions.size() != since.now.versions.size())
        return since;
    if (kept->versions == since.now.versions) {
        since.unchanged = true;
        return since;
    }
    if (kept->versions.last() != since.now.versions.last())
        return since; // a table was made again: its row ids may mean other rows
    ChangedRows changed(tables.size());
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (kept->versions[i] == since.now.versions[i])
            continue;
        // With counters kept at 4, 2, 9 and now at 6, 2, 9, only the first table is asked, for
        // changes after 4; the second keeps an empty list.
        auto rows = changedRows(database, tables[i], kept->versions[i], rowLimit);
        if (!rows)
            return Failure{rows.reason()};
        if (!*rows)
            return since;
        changed[i] = std::move(**rows);
    }
    // Set only once every table stayed within the limit, so the caller never gets part of the
    // changes.
    since.rows = std::move(changed);
    return since;
}

} // namespace orlo::sqlite::TableVersions
