#pragma once

#include <QString>

namespace orlo::test {

// Runs SQL on a database file through a connection of its own, as another
// process would. Gives SQLite's message on failure, an empty text on success.
QString runSql(const QString& path, const QString& sql);

} // namespace orlo::test
