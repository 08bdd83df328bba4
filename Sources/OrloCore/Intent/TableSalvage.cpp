#include "TableSalvage.h"

#include "OrloCore/Foundation/Sqlite.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace orlo {

using sqlite::Statement;

namespace {

// Names reach SQL only after they were read back from the schema, and then
// quoted as identifiers.
QByteArray identifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return ('"' + quoted + '"').toUtf8();
}

bool isDamage(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

Result<QStringList> columnsOf(sqlite::Database& database, const QString& table)
{
    Statement query(database, "PRAGMA table_info(" + identifier(table) + ");");
    return query.rows([](const Statement& row) { return row.text(1); });
}

Result<QStringList> existingTables(sqlite::Database& database, const QStringList& wanted)
{
    Statement query(database, "SELECT name FROM sqlite_schema WHERE type = 'table';");
    auto names = query.rows([](const Statement& row) { return row.text(0); });
    if (!names)
        return names;
    QStringList present;
    for (const QString& name : wanted) {
        if (names->contains(name))
            present << name;
    }
    return present;
}

// Every row id the table's indexes name, from the first index that reads in
// full; none when no index does.
std::optional<std::vector<qint64>> indexedRowIds(sqlite::Database& source, const QString& table)
{
    Statement indexes(source, "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?;");
    indexes.bind(1, table);
    const auto names = indexes.rows([](const Statement& row) { return row.text(0); });
    if (!names)
        return std::nullopt;
    for (const QString& name : *names) {
        Statement ids(source, "SELECT rowid FROM " + identifier(table) + " INDEXED BY " + identifier(name) + ";");
        std::vector<qint64> rowIds;
        int result;
        while ((result = ids.step()) == SQLITE_ROW)
            rowIds.push_back(ids.integer(0));
        if (result == SQLITE_DONE) {
            std::sort(rowIds.begin(), rowIds.end());
            rowIds.erase(std::unique(rowIds.begin(), rowIds.end()), rowIds.end());
            return rowIds;
        }
    }
    return std::nullopt;
}

class TableCopy {
public:
    TableCopy(sqlite::Database& source, sqlite::Database& target, const QString& table, const QStringList& columns)
        : m_source(source), m_target(target)
    {
        QByteArray list;
        QByteArray marks;
        for (const QString& column : columns) {
            list += ", " + identifier(column);
            marks += ", ?";
        }
        m_columnCount = int(columns.size());
        m_select = "SELECT rowid" + list + " FROM " + identifier(table) + " WHERE rowid >= ? ORDER BY rowid;";
        m_insert = "INSERT OR IGNORE INTO " + identifier(table) + " (rowid" + list + ") VALUES (?" + marks + ");";
    }

    // Copies rows from row id `from` on until the end or an unreadable page.
    // Returns the number of rows copied; `last` is the last row id copied.
    // `broken` tells whether reading stopped at damage. A failing insert is
    // the result's failure.
    Result<qint64> copyFrom(qint64 from, qint64& last, bool& broken)
    {
        Statement select(m_source, m_select);
        Statement insert(m_target, m_insert);
        if (!insert.ok())
            return insert.failure();
        if (!select.ok()) {
            broken = true;
            return qint64(0);
        }
        select.bindInt(1, from);
        qint64 copied = 0;
        int result;
        while ((result = select.step()) == SQLITE_ROW) {
            for (int column = 0; column <= m_columnCount; ++column)
                sqlite3_bind_value(insert.handle(), column + 1, sqlite3_column_value(select.handle(), column));
            if (Status written = insert.run(); !written)
                return Failure{written.reason()};
            sqlite3_reset(insert.handle());
            last = select.integer(0);
            ++copied;
        }
        broken = result != SQLITE_DONE;
        return copied;
    }

    // Whether a read that starts at row id `from` gets its first row.
    bool readableFrom(qint64 from)
    {
        Statement select(m_source, m_select);
        if (!select.ok())
            return false;
        select.bindInt(1, from);
        const int result = select.step();
        return result == SQLITE_ROW || result == SQLITE_DONE;
    }

private:
    sqlite::Database& m_source;
    sqlite::Database& m_target;
    int m_columnCount = 0;
    QByteArray m_select;
    QByteArray m_insert;
};

TableSalvage copyTable(sqlite::Database& source, sqlite::Database& target, const QString& table)
{
    TableSalvage salvage;
    salvage.table = table;
    const auto sourceColumns = columnsOf(source, table);
    const auto targetColumns = columnsOf(target, table);
    if (!sourceColumns || !targetColumns) {
        salvage.failure = sourceColumns ? targetColumns.reason() : sourceColumns.reason();
        return salvage;
    }
    QStringList shared;
    for (const QString& column : *sourceColumns) {
        if (targetColumns->contains(column))
            shared << column;
    }
    const auto expected = indexedRowIds(source, table);
    salvage.lostIsExact = expected.has_value();

    TableCopy copy(source, target, table, shared);
    const Status written = target.transaction([&]() -> Status {
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        qint64 from = lowest;
        for (;;) {
            qint64 last = from == lowest ? lowest : from - 1;
            bool broken = false;
            auto copied = copy.copyFrom(from, last, broken);
            if (!copied)
                return Status(Failure{copied.reason()});
            salvage.kept += *copied;
            if (!broken)
                return Status::success();
            // A start whose first row could not be read after all (a row
            // reachable from its page but not readable whole): the search
            // goes on past it, so the copy always moves forward.
            if (*copied == 0 && from != lowest)
                last = std::max(last, from);
            // Damage after `last`: carry on from the next row id a read can
            // start at.
            std::optional<qint64> next;
            if (expected) {
                for (auto it = std::upper_bound(expected->begin(), expected->end(), last); it != expected->end();
                     ++it) {
                    if (copy.readableFrom(*it)) {
                        next = *it;
                        break;
                    }
                }
            } else {
                // Probe further and further ahead, then narrow down to the
                // first row id a read can start at (reads fail for every start
                // inside a damaged range and succeed past it).
                qint64 failing = last;
                // Doubling stops before it would overflow (which the
                // compiler may assume never happens).
                for (qint64 step = 1; last <= highest - step;) {
                    if (copy.readableFrom(last + step)) {
                        next = last + step;
                        break;
                    }
                    failing = last + step;
                    if (step > highest / 2)
                        break;
                    step *= 2;
                }
                while (next && *next - failing > 1) {
                    const qint64 middle = failing + (*next - failing) / 2;
                    if (copy.readableFrom(middle))
                        next = middle;
                    else
                        failing = middle;
                }
                if (next)
                    salvage.lost += *next - last - 1;
                else
                    salvage.lostTail = true;
            }
            if (!next)
                return Status::success();
            from = *next;
        }
    });
    if (!written) {
        salvage.failure = written.reason();
        salvage.kept = 0;
        return salvage;
    }
    if (expected)
        salvage.lost = std::max<qint64>(qint64(expected->size()) - salvage.kept, 0);
    return salvage;
}

} // namespace

namespace TableSalvaging {

Result<QList<TableSalvage>> copy(sqlite::Database& source, sqlite::Database& target, const QStringList& tables)
{
    std::lock_guard sourceGuard(source.lock());
    auto present = existingTables(source, tables);
    if (!present)
        return Failure{present.reason()};
    QList<TableSalvage> salvaged;
    for (const QString& table : *present)
        salvaged << copyTable(source, target, table);
    return salvaged;
}

bool hasDamage(sqlite::Database& database, const QStringList& tables)
{
    std::lock_guard guard(database.lock());
    auto present = existingTables(database, tables);
    if (!present)
        return isDamage(database.errorCode());
    for (const QString& table : *present) {
        Statement check(database, "PRAGMA quick_check(" + identifier(table) + ");");
        auto lines = check.rows([](const Statement& row) { return row.text(0); });
        if (!lines) {
            if (isDamage(database.errorCode()))
                return true;
            continue;
        }
        if (*lines != QStringList{QStringLiteral("ok")})
            return true;
    }
    return false;
}

} // namespace TableSalvaging

} // namespace orlo
