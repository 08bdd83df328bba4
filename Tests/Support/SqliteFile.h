#pragma once

#include <QString>

#include <optional>

namespace orlo::test {

// Runs SQL on a database file through a connection of its own, as another
// process would. Gives SQLite's message on failure, an empty text on success.
QString runSql(const QString& path, const QString& sql);

// The first column of the first row a query gives, as text; none when it gives
// no row or fails.
std::optional<QString> sqlValue(const QString& path, const QString& sql);

} // namespace orlo::test
