#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

namespace sqlite {
class Database;
}

// What copying one table out of a damaged database kept and lost.
struct TableSalvage {
    QString table;
    // Rows copied into the new file.
    qint64 kept = 0;
    // Rows that could not be read. Exact when the table's own index could be
    // read in full; otherwise counted from the gaps between readable row ids (at
    // most that many).
    qint64 lost = 0;
    bool lostIsExact = true;
    // Rows after the last readable one could not be counted at all.
    bool lostTail = false;
    // Set when nothing of the table could be read (its definition, or the copy
    // into the new file, failed).
    std::optional<QString> failure;

    bool operator==(const TableSalvage&) const = default;
};

// Copies tables out of a damaged SQLite file, page damage and all: rows are
// read in row-id order, and where a read meets an unreadable page it carries
// on from the next row id that can be read, counting what it skipped. Row ids
// and every column the two tables share are kept, so rows keep their order.
namespace TableSalvaging {

// Copies each table of `tables` that exists in `source` into the table of the
// same name in `target` (which must exist; typically empty), one transaction
// per table. Fails only when the source cannot be read at all.
Result<QList<TableSalvage>> copy(sqlite::Database& source, sqlite::Database& target, const QStringList& tables);

// Runs SQLite's quick check over the tables that exist: true when it finds
// damage in any of them (or cannot read the file's schema because it is
// damaged). Other failures (busy, I/O) are not damage: false.
bool hasDamage(sqlite::Database& database, const QStringList& tables);

} // namespace TableSalvaging

} // namespace orlo
