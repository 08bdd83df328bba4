/*
 * Opens the SQLite file behind the store and brings its tables, columns and indexes up to date
 * before a caller gets hold of the store. Control runs from openOrEmpty() to open(), which opens
 * the connection, wraps it in a store and, unless the access is read-only, runs createSchema() on
 * it. The schema work is one transaction under the connection's lock, so an opening that fails
 * part way leaves the file as it was. Errors travel back as IntentStoreError, and openOrEmpty()
 * turns them into an empty store in memory plus the reason.
 */
#include "IntentStore.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Foundation/SqliteTableVersions.h"

#include <sqlite3.h>

namespace orlo {

namespace {

// The definitions run in this order on every opening. A failing CREATE stops
// the opening; a failing ALTER TABLE means the column exists already.
const char* const schemaStatements[] = {
    "    CREATE TABLE IF NOT EXISTS thread_next (\n        id TEXT PRIMARY KEY,\n        repo_path TEXT NOT NULL,\n"
    "        branch TEXT NOT NULL,\n        status TEXT,\n        next TEXT NOT NULL,\n        author TEXT NOT NULL,\n"
    "        source_session_id TEXT,\n        created_at REAL NOT NULL\n    );",
    "CREATE INDEX IF NOT EXISTS idx_thread_next_thread ON thread_next(repo_path, branch, created_at);",
    "ALTER TABLE thread_next ADD COLUMN dismissed_at REAL;",
    "ALTER TABLE thread_next ADD COLUMN title TEXT;",
    "ALTER TABLE thread_next ADD COLUMN workstream_id TEXT;",
    // Holds every column the choice of current next steps reads, in the order
    // it reads them, so that choice never touches the table's rows.
    "CREATE INDEX IF NOT EXISTS idx_thread_next_current ON thread_next(repo_path, branch, created_at, "
    "source_session_id, workstream_id, dismissed_at);",
    "    CREATE TABLE IF NOT EXISTS queue_items (\n        id TEXT PRIMARY KEY,\n        text TEXT NOT NULL,\n"
    "        when_hint TEXT,\n        repo_path TEXT,\n        created_at REAL NOT NULL,\n        dismissed_at REAL,\n"
    "        dispatched_session_id TEXT\n    );",
    "ALTER TABLE queue_items ADD COLUMN title TEXT;",
    "ALTER TABLE queue_items ADD COLUMN run_panel_id TEXT;",
    "ALTER TABLE queue_items ADD COLUMN run_session_id TEXT;",
    "ALTER TABLE queue_items ADD COLUMN last_run_ended_at REAL;",
    "ALTER TABLE queue_items ADD COLUMN workstream_id TEXT;",
    "ALTER TABLE queue_items ADD COLUMN creator_session_id TEXT;",
    "    CREATE TABLE IF NOT EXISTS tangents (\n        id TEXT PRIMARY KEY,\n        text TEXT NOT NULL,\n"
    "        origin_repo_path TEXT NOT NULL,\n        origin_branch TEXT,\n        created_at REAL NOT NULL,\n"
    "        dismissed_at REAL\n    );",
    "    CREATE TABLE IF NOT EXISTS reviews (\n        id TEXT PRIMARY KEY,\n        repo_path TEXT NOT NULL,\n"
    "        branch TEXT NOT NULL,\n        verdict TEXT NOT NULL,\n        reviewed_sha TEXT NOT NULL,\n"
    "        note TEXT,\n        created_at REAL NOT NULL\n    );",
    "CREATE INDEX IF NOT EXISTS idx_reviews_thread ON reviews(repo_path, branch, created_at);",
    "    CREATE TABLE IF NOT EXISTS review_reads (\n        repo_path TEXT NOT NULL,\n        branch TEXT NOT NULL,\n"
    "        sha TEXT NOT NULL,\n        read_at REAL NOT NULL,\n        PRIMARY KEY (repo_path, branch)\n    );",
    "ALTER TABLE review_reads ADD COLUMN skipped INTEGER NOT NULL DEFAULT 0;",
    "    CREATE TABLE IF NOT EXISTS file_reviews (\n        repo_path TEXT NOT NULL,\n        branch TEXT NOT NULL,\n"
    "        path TEXT NOT NULL,\n        seen_sha TEXT NOT NULL,\n        author TEXT NOT NULL,\n"
    "        seen_at REAL NOT NULL,\n        PRIMARY KEY (repo_path, branch, path, author)\n    );",
    "CREATE INDEX IF NOT EXISTS idx_file_reviews_thread ON file_reviews(repo_path, branch);",
    "    CREATE TABLE IF NOT EXISTS finding_notes (\n        repo_path TEXT NOT NULL,\n        branch TEXT NOT NULL,\n"
    "        run_id TEXT NOT NULL,\n        finding_id TEXT NOT NULL,\n        text TEXT NOT NULL,\n"
    "        disposition TEXT,\n        updated_at REAL NOT NULL,\n"
    "        PRIMARY KEY (repo_path, branch, run_id, finding_id)\n    );",
    "ALTER TABLE finding_notes ADD COLUMN disposition TEXT;",
    "CREATE INDEX IF NOT EXISTS idx_finding_notes_run ON finding_notes(repo_path, branch, run_id);",
    "    CREATE TABLE IF NOT EXISTS memory_cards (\n        id TEXT PRIMARY KEY,\n        session_id TEXT NOT NULL,\n"
    "        repo_path TEXT NOT NULL,\n        branch TEXT NOT NULL,\n        agent TEXT NOT NULL,\n"
    "        author TEXT NOT NULL,\n        model TEXT,\n        objective TEXT,\n        status TEXT,\n"
    "        next TEXT NOT NULL,\n        file_path TEXT NOT NULL,\n        created_at REAL NOT NULL\n    );",
    "ALTER TABLE memory_cards ADD COLUMN title TEXT;",
    "CREATE INDEX IF NOT EXISTS idx_memory_cards_thread ON memory_cards(repo_path, branch, created_at);",
    "CREATE INDEX IF NOT EXISTS idx_memory_cards_session ON memory_cards(session_id, created_at);",
    "CREATE INDEX IF NOT EXISTS idx_memory_cards_repo_newest ON memory_cards(repo_path, created_at, session_id);",
    "    CREATE TABLE IF NOT EXISTS session_workstreams (\n        session_id TEXT PRIMARY KEY,\n"
    "        workstream_id TEXT NOT NULL,\n        assigned_at REAL NOT NULL\n    );",
};

// Compares the first 11 characters, the length of "ALTER TABLE", so such a statement has to start
// at its very first character. An indented one would be run like a CREATE, and its expected
// failure on a second opening would then stop that opening.
bool isAlterTable(const char* sql)
{
    return qstrncmp(sql, "ALTER TABLE", 11) == 0;
}

} // namespace

// Built on the first call and shared afterwards. The order follows the CREATE TABLE statements
// above, so a new table has to be entered in both places.
const QStringList& IntentStore::tableNames()
{
    static const QStringList names{
        QStringLiteral("thread_next"),    QStringLiteral("queue_items"),  QStringLiteral("tangents"),
        QStringLiteral("reviews"),        QStringLiteral("review_reads"), QStringLiteral("file_reviews"),
        QStringLiteral("finding_notes"),  QStringLiteral("memory_cards"), QStringLiteral("session_workstreams"),
    };
    return names;
}

// Runs no SQL: a store that may be written is ready for use only after createSchema(), which
// open() sees to.
IntentStore::IntentStore(std::unique_ptr<sqlite::Database> db) : m_db(std::move(db)) {}

IntentStore::~IntentStore() = default;

// Returns nothing on success and the error otherwise. On a file that is already up to date the
// CREATE statements do nothing and the ALTER statements are passed over, so it can run on every
// opening.
std::optional<IntentStoreError> IntentStore::createSchema()
{
    // Held to the end, so no other thread's statement on this connection can slip into the open
    // transaction.
    std::lock_guard guard(m_db->lock());
    // Room for the pages the choice of current next steps reads on every call
    // (the default 2 MB makes it read them from the file again each time).
    m_db->execute("PRAGMA cache_size=-8192;");
    // One transaction, so a new file is written and synced once, not once
    // per table.
    m_db->execute("BEGIN IMMEDIATE;");
    // The order matters: idx_thread_next_current names dismissed_at and workstream_id, which an
    // older file has only after the ALTER statements before it. IF NOT EXISTS leaves an existing
    // table's columns alone, so a new column needs an ALTER even when the CREATE lists it. On a
    // new file finding_notes gets disposition from its CREATE, and the ALTER after it finds the
    // column there.
    for (const char* sql : schemaStatements) {
        if (isAlterTable(sql)) {
            // Fails whenever the column exists already; any other failure stops
            // the opening, or every write would fail later.
            if (const std::optional<QString> failed = sqlite::addColumn(m_db->handle(), sql)) {
                // Taken before the ROLLBACK, because SQLite's error code tells of the latest call
                // on the connection and the ROLLBACK would replace it.
                const IntentStoreError error{IntentStoreError::Kind::sqlError, *failed, m_db->errorCode()};
                m_db->execute("ROLLBACK;");
                return error;
            }
            // addColumn() has dealt with the statement already; running it again below would fail
            // on the column just added.
            continue;
        }
        if (sqlite3_exec(m_db->handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            // Read before the ROLLBACK for the same reason as above.
            const IntentStoreError error = m_db->schemaError();
            m_db->execute("ROLLBACK;");
            return error;
        }
    }
    // The tables whose answers are kept between calls count their changes.
    if (auto failed = sqlite::TableVersions::track(
            *m_db, {QStringLiteral("thread_next"), QStringLiteral("session_workstreams"), QStringLiteral("queue_items")})) {
        // SQLite rolls back table definitions as well, so the tables made above go too.
        m_db->execute("ROLLBACK;");
        return failed;
    }
    // The commit is where the changes reach the file, so it can fail although each statement
    // before it succeeded.
    if (!m_db->execute("COMMIT;"))
        return m_db->schemaError();
    return std::nullopt;
}

// Gives null on failure; error is meant to be read only then.
std::shared_ptr<IntentStore> IntentStore::open(const QString& path, IntentStoreError& error, Access access)
{
    auto db = access == Access::readOnly ? sqlite::Database::openReadOnly(path, busyTimeoutMs, error)
                                         : sqlite::Database::open(path, busyTimeoutMs, error);
    if (!db)
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<IntentStore> store(new IntentStore(std::move(db)));
    // A file of a newer schema is read as it is.
    if (access == Access::readOnly)
        return store;
    // On failure the local pointer is the only owner, so returning null also destroys the store
    // and its connection.
    if (auto failed = store->createSchema()) {
        error = *failed;
        return nullptr;
    }
    return store;
}

Result<sqlite::DataStamp> IntentStore::dataStamp()
{
    return m_db->dataStamp();
}

IntentStore::Opening IntentStore::openOrEmpty(const QString& path, Access access)
{
    // Kept apart from memoryError below, so that the reason the file did not open is the one
    // handed back.
    IntentStoreError error;
    if (auto store = open(path, error, access))
        return {store, false, std::nullopt};
    log::failure(log::category("intent"), QStringLiteral("Opening the intent store"), error.message);
    IntentStoreError memoryError;
    // Opened for writing even when read-only access was asked for: an empty database has no tables
    // until createSchema() makes them, and each query would fail without them.
    auto store = open(QStringLiteral(":memory:"), memoryError);
    return {store, true, error};
}

} // namespace orlo
