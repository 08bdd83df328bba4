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

std::optional<StoreError> track(Database& database, const QStringList& tables)
{
    std::lock_guard guard(database.lock());
    QByteArray sql = "CREATE TABLE IF NOT EXISTS table_versions (name TEXT PRIMARY KEY, version INTEGER NOT NULL) "
                     "WITHOUT ROWID;\n";
    for (const QString& table : tables) {
        // A table's first change makes its counter row.
        const QByteArray bump = "INSERT INTO table_versions (name, version) VALUES (" + quotedText(table)
                              + ", 1) ON CONFLICT (name) DO UPDATE SET version = version + 1;";
        for (const char* event : {"insert", "update", "delete"}) {
            sql += "CREATE TRIGGER IF NOT EXISTS " + quotedIdentifier(table + QStringLiteral("_version_") + event)
                 + " AFTER " + QByteArray(event).toUpper() + " ON " + quotedIdentifier(table) + " BEGIN " + bump
                 + " END;\n";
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
        const qsizetype index = row.isNull(0) ? tables.size() : tables.indexOf(row.text(0));
        if (index >= 0)
            versions[index] = row.integer(1);
    });
    if (!read)
        return Failure{read.reason()};
    return versions;
}

Result<Mark> mark(Database& database, const QStringList& tables, const std::optional<Mark>& last)
{
    std::lock_guard guard(database.lock());
    const auto stamp = database.dataStamp();
    if (!stamp)
        return Failure{stamp.reason()};
    if (last && last->stamp == *stamp)
        return *last;
    auto versions = read(database, tables);
    if (!versions)
        return Failure{versions.reason()};
    return Mark{*stamp, std::move(*versions)};
}

bool onlyOwnChange(const Mark& before, const Mark& after, qsizetype table, qint64 changed)
{
    Versions expected = before.versions;
    if (table < 0 || table >= expected.size() - 1)
        return false;
    expected[table] += changed;
    return after.versions == expected;
}

} // namespace orlo::sqlite::TableVersions
