#pragma once

#include <QString>

namespace orlo {

// Why the index failed: it could not be opened, or a statement failed. Both
// carry SQLite's message.
struct SessionIndexError {
    enum class Kind { openFailed, sqlError };
    Kind kind = Kind::sqlError;
    QString message;
    // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_BUSY, ...).
    int code = 0;

    bool operator==(const SessionIndexError&) const = default;
};

} // namespace orlo
