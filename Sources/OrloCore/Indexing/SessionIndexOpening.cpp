/*
 * Turns a path into a ready session index and keeps what it can of a file that fails.
 * openOrRebuild calls open, which runs initialise: the writer connection first, then createSchema
 * on it. An error code for damage leads to renaming the file with its companions and a second open
 * on the freed path; other failures, or a failed rename, end with an index in memory. The two
 * repairs are separate calls, each guarded by a marker row written in the same transaction as its
 * work. metaCoversEveryMessage follows the marker of the message_meta backfill.
 */
#include "SessionIndex.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Indexing/SessionIndexDatabase.h"

#include <QFile>
#include <QFileInfo>

// Opening the index: the schema and its migrations, moving a damaged file
// aside, and the one-time repairs of files written by earlier versions.

namespace orlo {

// SQLite forms these names by appending to the database's own name, so whoever renames the
// database has to rename these with it.
const QStringList& SessionIndex::sidecarSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

std::optional<SessionIndexError> SessionIndex::initialise()
{
    if (auto failed = m_database->openWriter())
        return failed;
    return createSchema();
}

void SessionIndex::setDamageHandler(std::function<void()> handler)
{
    m_database->setDamageHandler(std::move(handler));
}

// Switches a running index over to memory; a call that finds it there already changes nothing. The
// write lock is held until the schema is ready, so no writer that takes the lock meets a database
// without its tables.
std::optional<SessionIndexError> SessionIndex::continueInMemory()
{
    std::lock_guard guard(m_database->writeLock());
    if (m_database->isInMemory())
        return std::nullopt;
    if (auto failed = m_database->continueInMemory())
        return failed;
    return createSchema();
}

// Brings an empty, older or current database up to date and can run again on its own result:
// creations say IF NOT EXISTS, and columns already there are passed over. An early failure leaves
// metaCoversEveryMessage as it was.
std::optional<SessionIndexError> SessionIndex::createSchema()
{
    SqliteConnection& c = m_database->writer();
    // A file that turns out to be damaged keeps its write-ahead log for the
    // copy moved aside: closing would otherwise delete it.
    int persistWal = 1;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);

    // The first statement reads the file's header: a damaged file fails here.
    if (!m_database->isInMemory()) {
        if (auto failed = c.exec("PRAGMA journal_mode=WAL;"))
            return failed;
        if (auto failed = c.exec("PRAGMA synchronous=NORMAL;"))
            return failed;
    }
    c.exec("PRAGMA cache_size=-32768;");

    if (auto failed = c.exec("CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, project_path TEXT NOT NULL, "
                             "last_activity_at REAL NOT NULL, is_live INTEGER NOT NULL, parent_session_id TEXT);"))
        return failed;
    // A column that exists already fails its statement; any other failure
    // stops the opening, or every write would fail later.
    const auto columnFailure = [&c](const QString& message) {
        // The mask reduces an extended result code to its primary one, the form openOrRebuild
        // compares: SQLITE_CORRUPT_VTAB, 267, becomes 11, SQLITE_CORRUPT.
        return SessionIndexError{SessionIndexError::Kind::sqlError, message, sqlite3_errcode(c.db) & 0xff};
    };
    for (const char* migration : {"ALTER TABLE sessions ADD COLUMN cwd TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN source_path TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN custom_title TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN end_cause TEXT;"}) {
        if (const std::optional<QString> failed = sqlite::addColumn(c.db, migration))
            return columnFailure(*failed);
    }
    const char childKind[] = "ALTER TABLE sessions ADD COLUMN child_kind TEXT;";
    // exec returns an error or nothing, so this branch is taken when the column was just added,
    // and the update runs that one time. On failure addColumn tries the statement again, to tell a
    // column already present from an error that has to stop the opening.
    if (!c.exec(childKind)) {
        // First opening by a version with child kinds: children the agent made
        // for itself are machinery; sub-agents ("agent-...") stay listed.
        if (auto failed = c.exec("UPDATE sessions SET child_kind = 'machinery' WHERE parent_session_id IS NOT NULL "
                                 "AND id NOT LIKE 'agent-%';"))
            return failed;
    } else if (const std::optional<QString> failed = sqlite::addColumn(c.db, childKind)) {
        return columnFailure(*failed);
    }
    for (const char* create : {
             "CREATE VIRTUAL TABLE IF NOT EXISTS messages USING fts5(session_id UNINDEXED, role UNINDEXED, text, "
             "created_at UNINDEXED);",
             "CREATE TABLE IF NOT EXISTS message_meta (rowid INTEGER PRIMARY KEY, session_id TEXT NOT NULL, "
             "role TEXT NOT NULL, created_at REAL NOT NULL);",
             "CREATE INDEX IF NOT EXISTS idx_message_meta_session ON message_meta(session_id, created_at);",
             "CREATE TABLE IF NOT EXISTS message_meta_backfilled (done INTEGER PRIMARY KEY);",
             "CREATE INDEX IF NOT EXISTS idx_sessions_parent ON sessions(parent_session_id);",
             "CREATE TABLE IF NOT EXISTS file_offsets (path TEXT PRIMARY KEY, offset INTEGER NOT NULL);",
             "CREATE TABLE IF NOT EXISTS file_edits (path TEXT NOT NULL, session_id TEXT NOT NULL, "
             "edited_at REAL NOT NULL);",
             "CREATE INDEX IF NOT EXISTS idx_file_edits_path_time ON file_edits(path, edited_at DESC);",
             // Stored in its key's order, without a row id: one tree to write
             // per call instead of a table and its key's index (a file made
             // before keeps the table it has; both answer the same).
             "CREATE TABLE IF NOT EXISTS tool_calls (session_id TEXT NOT NULL, tool_use_id TEXT NOT NULL, "
             "called_at REAL NOT NULL, PRIMARY KEY (session_id, tool_use_id)) WITHOUT ROWID;",
             "CREATE TABLE IF NOT EXISTS file_edit_backfilled_roots (root_path TEXT PRIMARY KEY);",
             "CREATE TABLE IF NOT EXISTS unread_transcripts_repaired (done INTEGER PRIMARY KEY);",
             // Title search reads only the sessions that have a title.
             "CREATE INDEX IF NOT EXISTS idx_sessions_custom_title ON sessions(custom_title, id) "
             "WHERE custom_title IS NOT NULL;",
         }) {
        if (auto failed = c.exec(create))
            return failed;
    }

    auto flagSet = [&](bool& found) -> std::optional<SessionIndexError> {
        SqliteStatement query(c, "SELECT 1 FROM message_meta_backfilled WHERE done = 1;", false);
        if (!query.ok())
            return c.error();
        found = query.step() == SQLITE_ROW;
        if (query.stepFailed())
            return c.error();
        return std::nullopt;
    };
    bool flag = false;
    if (auto failed = flagSet(flag))
        return failed;
    // Without the marker, message_meta may lack rows for messages stored earlier. If messages is
    // empty there is nothing to copy, so the marker is set at once; a file with one message or
    // more keeps flag false until backfillMessageMetaIfNeeded has run.
    if (!flag) {
        SqliteStatement any(c, "SELECT 1 FROM messages LIMIT 1;", false);
        if (!any.ok())
            return c.error();
        const bool anyMessage = any.step() == SQLITE_ROW;
        if (any.stepFailed())
            return c.error();
        if (!anyMessage) {
            if (auto failed = c.exec("INSERT OR IGNORE INTO message_meta_backfilled (done) VALUES (1);"))
                return failed;
        }
        if (auto failed = flagSet(flag))
            return failed;
    }
    m_database->metaCoversEveryMessage = flag;
    // Reached only when the whole schema is in place. The early returns above leave the setting
    // on, so the log of a file that failed is still there for openOrRebuild to rename.
    persistWal = 0;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);
    m_database->checkpointInBackground();
    return std::nullopt;
}

std::shared_ptr<SessionIndex> SessionIndex::open(const QString& path, SessionIndexError& error)
{
    const bool inMemory = path == u":memory:";
    std::shared_ptr<SessionIndex> index(new SessionIndex(path, inMemory));
    if (auto failed = index->initialise()) {
        error = *failed;
        return nullptr;
    }
    return index;
}

Result<std::shared_ptr<SessionIndex>> SessionIndex::open(const QString& path)
{
    SessionIndexError error;
    auto index = open(path, error);
    if (!index)
        return Result<std::shared_ptr<SessionIndex>>::failure(error.message);
    return index;
}

namespace {

// QFileInfo::exists follows links, so a link whose target is gone counts as absent there. The
// second test makes it count as present, since the name is taken all the same.
bool exists(const QString& path)
{
    return QFileInfo::exists(path) || files::isSymbolicLink(path);
}

// Renames an earlier moved-aside copy (and its companions) to a name carrying
// its time, so the newest copy can take the documented name.
void keepEarlierCopy(const QString& quarantine, QStringList& moved)
{
    if (!exists(quarantine))
        return;
    const QDateTime time = QFileInfo(quarantine).lastModified().toUTC();
    const QString base = quarantine.chopped(int(qstrlen(SessionIndex::quarantineSuffix)));
    QString target = base + files::corruptSuffix(time);
    // Copies with the same time suffix would share a name: the second one gets -2 appended, the
    // third -3.
    for (int n = 2; exists(target); ++n)
        target = base + files::corruptSuffix(time) + u'-' + QString::number(n);
    if (!QFile::rename(quarantine, target)) {
        // The copy stays under the documented name. QFile::rename does not overwrite, so
        // openOrRebuild then fails to move the database there and goes on in memory.
        log::failure(sessionindex::logCategory(), QStringLiteral("keep earlier index copy"), quarantine);
        return;
    }
    moved.append(target);
    for (const QString& suffix : SessionIndex::sidecarSuffixes()) {
        if (exists(quarantine + suffix) && QFile::rename(quarantine + suffix, target + suffix))
            moved.append(target + suffix);
    }
}

} // namespace

SessionIndex::Opening SessionIndex::openOrRebuild(const QString& path, const DamageCheck& damagedFile)
{
    SessionIndexError error;
    // A damage check that says yes takes the place of opening: error is filled as for a malformed
    // file, so both ways of finding damage share the steps below. Without a check, or without a
    // file, open decides.
    if (damagedFile && exists(path) && damagedFile(path)) {
        error = {SessionIndexError::Kind::sqlError, QStringLiteral("database disk image is malformed"), SQLITE_CORRUPT};
    } else if (auto index = open(path, error)) {
        return {index, std::nullopt, std::nullopt};
    }

    SessionIndexRecovery recovery;
    recovery.path = path;
    const bool damaged = error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB;
    log::failure(sessionindex::logCategory(), QStringLiteral("open session index"), error.message);

    if (damaged && exists(path)) {
        const QString quarantine = path + QString::fromLatin1(quarantineSuffix);
        keepEarlierCopy(quarantine, recovery.movedPaths);
        bool movedDatabase = false;
        // The empty suffix stands for the database itself, which goes first. Only its move sets
        // movedDatabase; companions moved alone do not free the path for a new index.
        for (const QString& suffix : QStringList{QString()} + sidecarSuffixes()) {
            if (!exists(path + suffix))
                continue;
            if (QFile::rename(path + suffix, quarantine + suffix)) {
                recovery.movedPaths.append(quarantine + suffix);
                movedDatabase = movedDatabase || suffix.isEmpty();
            } else {
                log::failure(sessionindex::logCategory(), QStringLiteral("move damaged session index aside"), path + suffix);
            }
        }
        if (movedDatabase) {
            recovery.quarantinedAt = quarantine;
            // error is overwritten here if the new file cannot be opened either. The notice for
            // the index in memory then gives this second reason, while quarantinedAt still names
            // the copy that was moved.
            if (auto index = open(path, error)) {
                recovery.notice =
                    QStringLiteral("The session index was damaged and has been moved to \"%1\". A new index was "
                                   "started; sessions are read again from the agents' transcripts. Next steps, "
                                   "reviews and messages stored in the damaged file remain in that copy.")
                        .arg(quarantine);
                return {index, recovery.quarantinedAt, recovery};
            }
        }
    }

    // Busy, locked, unreadable or unopenable: the file is left as it is and this
    // run keeps its index in memory.
    SessionIndexError memoryError;
    auto index = open(QStringLiteral(":memory:"), memoryError);
    recovery.inMemory = true;
    recovery.notice = QStringLiteral("The session index \"%1\" could not be opened (%2). This run keeps its index in "
                                     "memory; what it records is not kept after quitting.")
                          .arg(path, error.message);
    return {index, recovery.quarantinedAt, recovery};
}

// ---------------------------------------------------------------- one-time repairs

Result<int> SessionIndex::repairUnreadTranscriptsIfNeeded()
{
    {
        // The lease ends with this block, before the transaction starts. A marker row means the
        // repair ran earlier, so 0 is returned without a write.
        auto lease = m_database->read();
        SqliteStatement done(*lease, "SELECT 1 FROM unread_transcripts_repaired WHERE done = 1;");
        if (!done.ok())
            return done.failure();
        if (done.step() == SQLITE_ROW)
            return 0;
        if (done.stepFailed())
            return done.failure();
    }
    int changed = 0;
    const Status status = m_database->transaction([&]() -> Status {
        SqliteConnection& c = m_database->writer();
        // Sets a transcript back to its start when it has been read, a session names it as its
        // source, and none of its sessions has a message. A file at offset 5000 whose one session
        // has no messages goes to 0; with a single message stored it stays at 5000, since
        // rereading would store that message again.
        SqliteStatement reset(c,
                        "UPDATE file_offsets SET offset = 0 WHERE offset > 0 "
                        "AND EXISTS (SELECT 1 FROM sessions s WHERE s.source_path = file_offsets.path) "
                        "AND NOT EXISTS (SELECT 1 FROM sessions s JOIN messages m ON m.session_id = s.id "
                        "WHERE s.source_path = file_offsets.path);",
                        false);
        if (!reset.ok())
            return Status(reset.failure());
        if (Status run = reset.run(); !run.ok())
            return run;
        // Taken before the next statement, whose own insert would replace the count.
        changed = sqlite3_changes(c.db);
        if (auto failed = c.exec("INSERT OR IGNORE INTO unread_transcripts_repaired (done) VALUES (1);"))
            return Status::failure(failed->message);
        return Status::success();
    });
    if (!status.ok())
        return Failure{status.reason()};
    return changed;
}

Status SessionIndex::backfillMessageMetaIfNeeded()
{
    bool flag = false;
    {
        auto lease = m_database->read();
        SqliteStatement query(*lease, "SELECT 1 FROM message_meta_backfilled WHERE done = 1;");
        if (!query.ok())
            return Status(query.failure());
        flag = query.step() == SQLITE_ROW;
        if (query.stepFailed())
            return Status(query.failure());
    }
    if (!flag) {
        const Status status = m_database->transaction([&]() -> Status {
            SqliteConnection& c = m_database->writer();
            // The copy keeps each rowid, which ties a metadata row to its message. IGNORE passes
            // over rows that are there already, such as those written along with newer messages.
            if (auto failed = c.exec("INSERT OR IGNORE INTO message_meta (rowid, session_id, role, created_at) "
                                     "SELECT rowid, session_id, role, created_at FROM messages;"))
                return Status::failure(failed->message);
            if (auto failed = c.exec("INSERT OR IGNORE INTO message_meta_backfilled (done) VALUES (1);"))
                return Status::failure(failed->message);
            return Status::success();
        });
        if (!status.ok())
            return status;
    }
    // Set only after the transaction succeeded, or when the marker was there before: until then
    // message_meta may lack the older messages.
    m_database->metaCoversEveryMessage = true;
    return Status::success();
}

} // namespace orlo
