#pragma once

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/TableSalvage.h"
#include "OrloCore/Messages/PanelMessageStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

// The three stores on index.sqlite3, as the application opens them at start-up,
// and what opening had to do about a file it could not use.
struct IndexDatabaseOpening {
    QString path;
    std::shared_ptr<SessionIndex> sessionIndex;
    // Set when the session index moved a damaged file aside or runs in memory.
    std::optional<SessionIndexRecovery> indexRecovery;

    std::shared_ptr<IntentStore> intentStore;
    // The intent store runs in memory for this run (the file is left as it is).
    bool intentInMemory = false;
    std::optional<IntentStoreError> intentFailure;

    // None when the message store could not be opened: the run goes on without
    // panel messaging.
    std::shared_ptr<PanelMessageStore> messageStore;
    std::optional<PanelMessageStoreError> messageFailure;

    // Where the damaged file was moved, when it was; the user's own tables were
    // then copied out of it into the new file.
    std::optional<QString> damagedCopy;
    QList<TableSalvage> salvaged;
    // Set when nothing could be read out of the damaged copy.
    std::optional<QString> salvageFailure;
    // The file's schema version, when a newer Orlo wrote it: the stores read
    // it without changing it, and the session index lives in memory.
    std::optional<int> newerSchema;

    // Something under the file's name or a companion's that is not a regular
    // file (a FIFO, a folder, a device), moved aside before SQLite could wait
    // on it or fail.
    struct SetAside {
        QString path;
        QString movedTo;
        QString reason;
        bool operator==(const SetAside&) const = default;
    };
    QList<SetAside> setAside;
    // Why such a thing could not be moved: the three stores then live in
    // memory for this run and the file is not opened.
    std::optional<QString> notRegular;

    qint64 keptRows() const;
    qint64 lostRows() const;
    // What to tell the user once the windows exist; empty when all went well.
    QStringList notices() const;
};

namespace IndexDatabase {

// The layout of the file this version writes, kept as its user_version
// (files written before versions were kept read 0).
constexpr int schemaVersion = 1;

// The user's own tables in index.sqlite3: the intent store's nine and the
// panel messages. Unlike the session index they cannot be rebuilt.
const QStringList& userTables();

// Opens index.sqlite3 at path for the application: the session index first
// (it alone moves a damaged file aside, here also when the user's tables are
// damaged); when it did, the user's tables are copied out of the moved-aside
// copy into the new file, table by table, past unreadable pages, counting what
// could not be read; then the intent and message stores open on the file. The
// intent store falls back to memory when the file will not open. A file
// that is cut short, or that an earlier run marked damaged, is damaged too. A
// file of a newer schema version is opened read-only (see newerSchema);
// otherwise the file is marked with this version. Before any of that, the
// file and its companions ("-journal", "-wal", "-shm") must be regular files:
// one that is not is moved aside (the companions with a file that is not), and
// when it cannot be, the stores live in memory and the file is left alone.
IndexDatabaseOpening open(const QString& path, const QDateTime& now = QDateTime::currentDateTimeUtc());

// Notes that the file was found damaged while in use: the next opening moves
// it aside and copies the user's tables out of it.
void markDamaged(const QString& path);

} // namespace IndexDatabase

} // namespace orlo
