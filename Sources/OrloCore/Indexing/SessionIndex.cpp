#include "SessionIndex.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>

namespace orlo {

namespace {

const QLoggingCategory& logCategory()
{
    return log::category("sessionindex");
}

constexpr int busyTimeoutMs = 5000;

double seconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime timeFromSeconds(double value)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000.0)), Qt::UTC);
}

const char* const sessionColumns =
    "id, project_path, last_activity_at, is_live, parent_session_id, cwd, source_path, custom_title, end_cause, "
    "child_kind";

} // namespace

// ---------------------------------------------------------------- connections

class SessionIndex::Connection {
public:
    explicit Connection(sqlite3* handle) : db(handle) {}
    ~Connection()
    {
        for (sqlite3_stmt* statement : std::as_const(cache))
            sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }

    SessionIndexError error(SessionIndexError::Kind kind = SessionIndexError::Kind::sqlError) const
    {
        return {kind, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db) & 0xff};
    }

    // Runs statements without parameters.
    std::optional<SessionIndexError> exec(const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return error();
        return std::nullopt;
    }

    sqlite3* db;
    QHash<QByteArray, sqlite3_stmt*> cache;
};

namespace {

// A prepared statement for one use: cached statements are reset afterwards,
// others finalised. Outside values only ever reach SQL as bound parameters.
class Statement {
public:
    Statement(SessionIndex::Connection& connection, const QByteArray& sql, bool cached = true)
        : m_connection(connection), m_cached(cached)
    {
        if (cached) {
            m_statement = connection.cache.value(sql, nullptr);
            if (m_statement)
                return;
        }
        const unsigned flags = cached ? SQLITE_PREPARE_PERSISTENT : 0;
        if (sqlite3_prepare_v3(connection.db, sql.constData(), int(sql.size()), flags, &m_statement, nullptr)
            != SQLITE_OK) {
            m_error = connection.error();
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            return;
        }
        if (cached)
            connection.cache.insert(sql, m_statement);
    }
    ~Statement()
    {
        if (!m_statement)
            return;
        if (m_cached) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        } else {
            sqlite3_finalize(m_statement);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    Failure failure() const { return Failure{m_error ? m_error->message : QString()}; }

    // Text is bound as UTF-8, the database's own encoding, so SQLite does not
    // convert it again.
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // For UTF-8 that outlives the statement's use.
    void bindStatic(int index, const QByteArray& utf8)
    {
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    }
    void bind(int index, const std::optional<QString>& text)
    {
        if (text)
            bind(index, *text);
        else
            sqlite3_bind_null(m_statement, index);
    }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bindInt(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        const int result = sqlite3_step(m_statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            m_error = m_connection.error();
        return result;
    }
    // Runs to completion.
    Status run()
    {
        int result;
        while ((result = step()) == SQLITE_ROW) {
        }
        if (result != SQLITE_DONE)
            return Status(failure());
        return Status::success();
    }

    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
    }
    std::optional<QString> optionalText(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return text(column);
    }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    SessionIndex::Connection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
    bool m_cached;
    std::optional<SessionIndexError> m_error;
};

SessionRecord readSession(const Statement& row, double now)
{
    SessionRecord record;
    record.id = row.text(0);
    record.projectPath = row.text(1);
    const double last = row.real(2);
    record.lastActivityAt = timeFromSeconds(last);
    record.isLive = row.integer(3) == 1 && now - last <= SessionIndex::livenessWindow;
    record.parentSessionId = row.optionalText(4);
    record.cwd = row.optionalText(5);
    record.sourcePath = row.optionalText(6);
    record.customTitle = row.optionalText(7);
    record.endCause = row.optionalText(8);
    if (!row.isNull(9))
        record.childKind = sessionChildKindFromRawValue(row.text(9));
    return record;
}

std::unique_ptr<SessionIndex::Connection> openConnection(const QString& path, int flags,
                                                         SessionIndexError& error)
{
    sqlite3* db = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int result = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    auto connection = std::make_unique<SessionIndex::Connection>(db);
    if (result != SQLITE_OK) {
        error = db ? connection->error(SessionIndexError::Kind::openFailed)
                   : SessionIndexError{SessionIndexError::Kind::openFailed, QStringLiteral("out of memory"),
                                       SQLITE_NOMEM};
        error.kind = SessionIndexError::Kind::openFailed;
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return connection;
}

} // namespace

class SessionIndex::ReadLease {
public:
    ReadLease(SessionIndex* owner, Connection* connection, bool pooled,
              std::unique_lock<std::recursive_mutex> lock)
        : m_owner(owner), m_connection(connection), m_pooled(pooled), m_lock(std::move(lock))
    {
    }
    ReadLease(ReadLease&& other) noexcept
        : m_owner(other.m_owner), m_connection(other.m_connection), m_pooled(other.m_pooled),
          m_lock(std::move(other.m_lock))
    {
        other.m_connection = nullptr;
    }
    ~ReadLease()
    {
        if (m_connection && m_pooled)
            m_owner->releaseRead(m_connection);
    }
    Connection& operator*() const { return *m_connection; }

private:
    SessionIndex* m_owner;
    Connection* m_connection;
    bool m_pooled;
    std::unique_lock<std::recursive_mutex> m_lock;
};

// ---------------------------------------------------------------- opening

const QStringList& SessionIndex::sidecarSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

SessionIndex::SessionIndex(QString path, bool inMemory) : m_path(std::move(path)), m_inMemory(inMemory) {}

SessionIndex::~SessionIndex()
{
    m_idleReaders.clear();
    m_writer.reset();
}

std::optional<SessionIndexError> SessionIndex::initialise()
{
    SessionIndexError error;
    m_writer = openConnection(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, error);
    if (!m_writer)
        return error;
    Connection& c = *m_writer;
    // A file that turns out to be damaged keeps its write-ahead log for the
    // copy moved aside: closing would otherwise delete it.
    int persistWal = 1;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);

    // The first statement reads the file's header: a damaged file fails here.
    if (!m_inMemory) {
        if (auto failed = c.exec("PRAGMA journal_mode=WAL;"))
            return failed;
        if (auto failed = c.exec("PRAGMA synchronous=NORMAL;"))
            return failed;
    }
    c.exec("PRAGMA cache_size=-32768;");

    if (auto failed = c.exec("CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, project_path TEXT NOT NULL, "
                             "last_activity_at REAL NOT NULL, is_live INTEGER NOT NULL, parent_session_id TEXT);"))
        return failed;
    for (const char* migration : {"ALTER TABLE sessions ADD COLUMN cwd TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN source_path TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN custom_title TEXT;",
                                  "ALTER TABLE sessions ADD COLUMN end_cause TEXT;"})
        c.exec(migration); // fails when the column exists already
    if (!c.exec("ALTER TABLE sessions ADD COLUMN child_kind TEXT;")) {
        // First opening by a version with child kinds: children the agent made
        // for itself are machinery; sub-agents ("agent-...") stay listed.
        if (auto failed = c.exec("UPDATE sessions SET child_kind = 'machinery' WHERE parent_session_id IS NOT NULL "
                                 "AND id NOT LIKE 'agent-%';"))
            return failed;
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
             "CREATE TABLE IF NOT EXISTS tool_calls (session_id TEXT NOT NULL, tool_use_id TEXT NOT NULL, "
             "called_at REAL NOT NULL, PRIMARY KEY (session_id, tool_use_id));",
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
        Statement query(c, "SELECT 1 FROM message_meta_backfilled WHERE done = 1;", false);
        if (!query.ok())
            return c.error();
        found = query.step() == SQLITE_ROW;
        return std::nullopt;
    };
    bool flag = false;
    if (auto failed = flagSet(flag))
        return failed;
    if (!flag) {
        Statement any(c, "SELECT 1 FROM messages LIMIT 1;", false);
        if (!any.ok())
            return c.error();
        if (any.step() != SQLITE_ROW) {
            if (auto failed = c.exec("INSERT OR IGNORE INTO message_meta_backfilled (done) VALUES (1);"))
                return failed;
        }
        if (auto failed = flagSet(flag))
            return failed;
    }
    m_metaCoversEveryMessage = flag;
    persistWal = 0;
    sqlite3_file_control(c.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);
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
    for (int n = 2; exists(target); ++n)
        target = base + files::corruptSuffix(time) + u'-' + QString::number(n);
    if (!QFile::rename(quarantine, target)) {
        log::failure(logCategory(), QStringLiteral("keep earlier index copy"), quarantine);
        return;
    }
    moved.append(target);
    for (const QString& suffix : SessionIndex::sidecarSuffixes()) {
        if (exists(quarantine + suffix) && QFile::rename(quarantine + suffix, target + suffix))
            moved.append(target + suffix);
    }
}

} // namespace

SessionIndex::Opening SessionIndex::openOrRebuild(const QString& path)
{
    SessionIndexError error;
    if (auto index = open(path, error))
        return {index, std::nullopt, std::nullopt};

    SessionIndexRecovery recovery;
    recovery.path = path;
    const bool damaged = error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB;
    log::failure(logCategory(), QStringLiteral("open session index"), error.message);

    if (damaged && exists(path)) {
        const QString quarantine = path + QString::fromLatin1(quarantineSuffix);
        keepEarlierCopy(quarantine, recovery.movedPaths);
        bool movedDatabase = false;
        for (const QString& suffix : QStringList{QString()} + sidecarSuffixes()) {
            if (!exists(path + suffix))
                continue;
            if (QFile::rename(path + suffix, quarantine + suffix)) {
                recovery.movedPaths.append(quarantine + suffix);
                movedDatabase = movedDatabase || suffix.isEmpty();
            } else {
                log::failure(logCategory(), QStringLiteral("move damaged session index aside"), path + suffix);
            }
        }
        if (movedDatabase) {
            recovery.quarantinedAt = quarantine;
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

// ---------------------------------------------------------------- reading

SessionIndex::ReadLease SessionIndex::read()
{
    const bool inOwnTransaction = m_transactionOwner.load() == std::this_thread::get_id();
    if (!m_inMemory && !inOwnTransaction) {
        {
            std::lock_guard guard(m_readPoolLock);
            if (!m_idleReaders.empty()) {
                Connection* connection = m_idleReaders.back().release();
                m_idleReaders.pop_back();
                return ReadLease(this, connection, true, {});
            }
        }
        SessionIndexError error;
        if (auto connection = openConnection(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error)) {
            connection->exec("PRAGMA query_only=1;");
            connection->exec("PRAGMA cache_size=-16384;");
            return ReadLease(this, connection.release(), true, {});
        }
        log::failure(logCategory(), QStringLiteral("open read connection"), error.message);
    }
    // An index in memory has one connection: reads wait for a transaction of
    // another thread to end, so they never see its rows before the commit.
    // Inside its own transaction a thread sees what it has written so far.
    std::unique_lock lock(m_transactionLock);
    if (inOwnTransaction) {
        if (Status flushed = flushPendingMessages(); !flushed.ok() && !m_pendingFailure)
            m_pendingFailure = Failure{flushed.reason()};
    }
    return ReadLease(this, m_writer.get(), false, std::move(lock));
}

void SessionIndex::releaseRead(Connection* connection)
{
    std::unique_ptr<Connection> owned(connection);
    std::lock_guard guard(m_readPoolLock);
    if (m_idleReaders.size() < 4)
        m_idleReaders.push_back(std::move(owned));
}

// ---------------------------------------------------------------- transactions

Status SessionIndex::transaction(const std::function<Status()>& body)
{
    std::lock_guard lock(m_transactionLock);
    Connection& c = *m_writer;
    const bool outermost = m_transactionDepth == 0;
    if (outermost) {
        if (auto failed = c.exec("BEGIN IMMEDIATE;"))
            return Status::failure(failed->message);
        m_transactionOwner = std::this_thread::get_id();
        m_pendingFailure.reset();
    } else {
        // Held-back messages belong to the enclosing transaction.
        if (Status flushed = flushPendingMessages(); !flushed.ok())
            return flushed;
        if (auto failed = c.exec("SAVEPOINT nested;"))
            return Status::failure(failed->message);
    }
    ++m_transactionDepth;
    Status result = body();
    if (result.ok() && m_pendingFailure)
        result = Status(*m_pendingFailure);
    if (result.ok())
        result = flushPendingMessages();
    else
        m_pendingMessages.clear();
    --m_transactionDepth;
    if (outermost) {
        if (result.ok()) {
            if (auto failed = c.exec("COMMIT;"))
                result = Status::failure(failed->message);
        }
        if (!result.ok())
            c.exec("ROLLBACK;");
        m_transactionOwner = std::thread::id();
        m_pendingFailure.reset();
    } else if (result.ok()) {
        c.exec("RELEASE nested;");
    } else {
        c.exec("ROLLBACK TO nested;");
        c.exec("RELEASE nested;");
    }
    return result;
}

Result<int> SessionIndex::repairUnreadTranscriptsIfNeeded()
{
    {
        auto lease = read();
        Statement done(*lease, "SELECT 1 FROM unread_transcripts_repaired WHERE done = 1;");
        if (!done.ok())
            return done.failure();
        if (done.step() == SQLITE_ROW)
            return 0;
    }
    int changed = 0;
    const Status status = transaction([&]() -> Status {
        Connection& c = *m_writer;
        Statement reset(c,
                        "UPDATE file_offsets SET offset = 0 WHERE offset > 0 "
                        "AND EXISTS (SELECT 1 FROM sessions s WHERE s.source_path = file_offsets.path) "
                        "AND NOT EXISTS (SELECT 1 FROM sessions s JOIN messages m ON m.session_id = s.id "
                        "WHERE s.source_path = file_offsets.path);",
                        false);
        if (!reset.ok())
            return Status(reset.failure());
        if (Status run = reset.run(); !run.ok())
            return run;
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
        auto lease = read();
        Statement query(*lease, "SELECT 1 FROM message_meta_backfilled WHERE done = 1;");
        if (!query.ok())
            return Status(query.failure());
        flag = query.step() == SQLITE_ROW;
    }
    if (!flag) {
        const Status status = transaction([&]() -> Status {
            Connection& c = *m_writer;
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
    m_metaCoversEveryMessage = true;
    return Status::success();
}

// ---------------------------------------------------------------- writes

namespace {

template <class Bind>
Status runLocked(std::recursive_mutex& lock, SessionIndex::Connection& connection, const char* sql, Bind&& bind)
{
    std::lock_guard guard(lock);
    Statement statement(connection, sql);
    if (!statement.ok())
        return Status(statement.failure());
    bind(statement);
    return statement.run();
}

} // namespace

Status SessionIndex::upsertSession(const QString& id, const QString& projectPath, const QDateTime& at,
                                   const std::optional<QString>& parentSessionId, const std::optional<QString>& cwd,
                                   const std::optional<QString>& sourcePath,
                                   const std::optional<SessionChildKind>& childKind)
{
    return runLocked(m_transactionLock, *m_writer,
                     "INSERT INTO sessions (id, project_path, last_activity_at, is_live, parent_session_id, cwd, "
                     "source_path, child_kind) VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7) "
                     "ON CONFLICT(id) DO UPDATE SET last_activity_at = excluded.last_activity_at, is_live = 1, "
                     "parent_session_id = COALESCE(excluded.parent_session_id, sessions.parent_session_id), "
                     "cwd = COALESCE(excluded.cwd, sessions.cwd), "
                     "source_path = COALESCE(excluded.source_path, sessions.source_path), "
                     "child_kind = COALESCE(excluded.child_kind, sessions.child_kind);",
                     [&](Statement& s) {
                         s.bind(1, id);
                         s.bind(2, projectPath);
                         s.bind(3, seconds(at));
                         s.bind(4, parentSessionId);
                         s.bind(5, cwd);
                         s.bind(6, sourcePath);
                         s.bind(7, childKind ? std::optional<QString>(rawValue(*childKind)) : std::nullopt);
                     });
}

Status SessionIndex::markSessionEnded(const QString& id)
{
    return runLocked(m_transactionLock, *m_writer, "UPDATE sessions SET is_live = 0 WHERE id = ?;",
                     [&](Statement& s) { s.bind(1, id); });
}

Status SessionIndex::recordSessionEnd(const QString& id, const QString& cause)
{
    return runLocked(m_transactionLock, *m_writer, "UPDATE sessions SET is_live = 0, end_cause = ? WHERE id = ?;",
                     [&](Statement& s) {
                         s.bind(1, cause);
                         s.bind(2, id);
                     });
}

Status SessionIndex::updateProjectPath(const QString& sessionId, const QString& projectPath)
{
    return runLocked(m_transactionLock, *m_writer, "UPDATE sessions SET project_path = ? WHERE id = ?;",
                     [&](Statement& s) {
                         s.bind(1, projectPath);
                         s.bind(2, sessionId);
                     });
}

Status SessionIndex::updateSourcePath(const QString& sessionId, const QString& sourcePath)
{
    return runLocked(m_transactionLock, *m_writer, "UPDATE sessions SET source_path = ? WHERE id = ?;",
                     [&](Statement& s) {
                         s.bind(1, sourcePath);
                         s.bind(2, sessionId);
                     });
}

Status SessionIndex::setCustomTitle(const QString& sessionId, const QString& title)
{
    return runLocked(m_transactionLock, *m_writer, "UPDATE sessions SET custom_title = ? WHERE id = ?;",
                     [&](Statement& s) {
                         s.bind(1, title);
                         s.bind(2, sessionId);
                     });
}

Status SessionIndex::insertMessage(const QString& sessionId, const std::optional<QString>& role, const QString& text,
                                   const QDateTime& at)
{
    std::lock_guard guard(m_transactionLock);
    m_pendingMessages.push_back({sessionId.toUtf8(), role.value_or(QString()).toUtf8(), text.toUtf8(), seconds(at)});
    if (m_transactionDepth > 0 && m_pendingMessages.size() < 512)
        return Status::success();
    return flushPendingMessages();
}

Status SessionIndex::flushPendingMessages()
{
    std::lock_guard guard(m_transactionLock);
    if (m_pendingMessages.empty())
        return Status::success();
    std::vector<PendingMessage> pending;
    pending.swap(m_pendingMessages);
    Connection& c = *m_writer;

    qint64 next = 1;
    {
        Statement last(c, "SELECT rowid FROM messages ORDER BY rowid DESC LIMIT 1;");
        if (!last.ok())
            return Status(last.failure());
        const int result = last.step();
        if (result == SQLITE_ROW)
            next = last.integer(0) + 1;
        else if (result != SQLITE_DONE)
            return Status(last.failure());
    }
    // A full chunk uses one cached statement; the rest is written in one more.
    constexpr size_t chunk = 64;
    for (size_t from = 0; from < pending.size(); from += chunk) {
        const size_t count = std::min(chunk, pending.size() - from);
        QByteArray values;
        for (size_t i = 0; i < count; ++i)
            values += i == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
        {
            Statement insert(c, "INSERT INTO messages (rowid, session_id, role, text, created_at) VALUES " + values + ";",
                             count == chunk);
            if (!insert.ok())
                return Status(insert.failure());
            int p = 1;
            for (size_t i = 0; i < count; ++i) {
                const PendingMessage& m = pending[from + i];
                insert.bindInt(p++, next + qint64(from + i));
                insert.bindStatic(p++, m.sessionId);
                insert.bindStatic(p++, m.role);
                insert.bindStatic(p++, m.text);
                insert.bind(p++, m.time);
            }
            if (Status run = insert.run(); !run.ok())
                return run;
        }
        QByteArray metaValues;
        for (size_t i = 0; i < count; ++i)
            metaValues += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
        Statement meta(c, "INSERT OR REPLACE INTO message_meta (rowid, session_id, role, created_at) VALUES " + metaValues + ";",
                       count == chunk);
        if (!meta.ok())
            return Status(meta.failure());
        int p = 1;
        for (size_t i = 0; i < count; ++i) {
            const PendingMessage& m = pending[from + i];
            meta.bindInt(p++, next + qint64(from + i));
            meta.bindStatic(p++, m.sessionId);
            meta.bindStatic(p++, m.role);
            meta.bind(p++, m.time);
        }
        if (Status run = meta.run(); !run.ok())
            return run;
    }
    return Status::success();
}

Status SessionIndex::recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at)
{
    return runLocked(m_transactionLock, *m_writer,
                     "INSERT OR IGNORE INTO tool_calls (session_id, tool_use_id, called_at) VALUES (?, ?, ?);",
                     [&](Statement& s) {
                         s.bind(1, sessionId);
                         s.bind(2, toolUseId);
                         s.bind(3, seconds(at));
                     });
}

Status SessionIndex::recordFileEdit(const QString& path, const QString& sessionId, const QDateTime& at)
{
    return runLocked(m_transactionLock, *m_writer,
                     "INSERT INTO file_edits (path, session_id, edited_at) VALUES (?, ?, ?);", [&](Statement& s) {
                         s.bind(1, path);
                         s.bind(2, sessionId);
                         s.bind(3, seconds(at));
                     });
}

Result<quint64> SessionIndex::offset(const QString& path)
{
    auto lease = read();
    Statement query(*lease, "SELECT offset FROM file_offsets WHERE path = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, path);
    if (query.step() != SQLITE_ROW)
        return quint64(0);
    return quint64(std::max<qint64>(0, query.integer(0)));
}

Status SessionIndex::setOffset(const QString& path, quint64 offset)
{
    if (offset > quint64(std::numeric_limits<qint64>::max()))
        return Status::failure(QStringLiteral("offset out of range"));
    return runLocked(m_transactionLock, *m_writer,
                     "INSERT INTO file_offsets (path, offset) VALUES (?, ?) "
                     "ON CONFLICT(path) DO UPDATE SET offset = excluded.offset;",
                     [&](Statement& s) {
                         s.bind(1, path);
                         s.bindInt(2, qint64(offset));
                     });
}

Status SessionIndex::deleteOffset(const QString& path)
{
    return runLocked(m_transactionLock, *m_writer, "DELETE FROM file_offsets WHERE path = ?;",
                     [&](Statement& s) { s.bind(1, path); });
}

Result<bool> SessionIndex::hasBackfilledFileEdits(const QString& rootPath)
{
    auto lease = read();
    Statement query(*lease, "SELECT 1 FROM file_edit_backfilled_roots WHERE root_path = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, rootPath);
    return query.step() == SQLITE_ROW;
}

Status SessionIndex::markFileEditsBackfilled(const QString& rootPath)
{
    return runLocked(m_transactionLock, *m_writer,
                     "INSERT OR IGNORE INTO file_edit_backfilled_roots (root_path) VALUES (?);",
                     [&](Statement& s) { s.bind(1, rootPath); });
}

// ---------------------------------------------------------------- session queries

Result<QList<SessionRecord>> SessionIndex::sessionQuery(const QString& where, const QStringList& parameters,
                                                        const QDateTime& now)
{
    auto lease = read();
    const QByteArray sql = QByteArray("SELECT ") + sessionColumns + " FROM sessions"
        + (where.isEmpty() ? QByteArray() : " WHERE " + where.toUtf8()) + " ORDER BY last_activity_at DESC;";
    Statement query(*lease, sql);
    if (!query.ok())
        return query.failure();
    for (int i = 0; i < parameters.size(); ++i)
        query.bind(i + 1, parameters[i]);
    const double nowSeconds = seconds(now);
    QList<SessionRecord> records;
    while (query.step() == SQLITE_ROW)
        records.append(readSession(query, nowSeconds));
    return records;
}

Result<std::optional<SessionRecord>> SessionIndex::session(const QString& id, const QDateTime& now)
{
    auto records = sessionQuery(QStringLiteral("id = ?"), {id}, now);
    if (!records)
        return Failure{records.reason()};
    if (records->isEmpty())
        return std::optional<SessionRecord>();
    return std::optional<SessionRecord>(records->first());
}

Result<QList<SessionRecord>> SessionIndex::allSessions(const QDateTime& now)
{
    return sessionQuery(QString(), {}, now);
}

Result<QList<SessionRecord>> SessionIndex::activeSessions(double withinSeconds, const QDateTime& now)
{
    auto lease = read();
    Statement query(*lease, QByteArray("SELECT ") + sessionColumns
                                + " FROM sessions WHERE is_live = 1 OR last_activity_at > ? "
                                  "ORDER BY last_activity_at DESC;");
    if (!query.ok())
        return query.failure();
    const double nowSeconds = seconds(now);
    query.bind(1, nowSeconds - withinSeconds);
    QList<SessionRecord> records;
    while (query.step() == SQLITE_ROW)
        records.append(readSession(query, nowSeconds));
    return records;
}

Result<QList<SessionRecord>> SessionIndex::childSessions(const QString& parentId, const QDateTime& now)
{
    return sessionQuery(QStringLiteral("parent_session_id = ? AND (child_kind IS NULL OR child_kind != 'machinery')"),
                        {parentId}, now);
}

Result<QList<SessionRecord>> SessionIndex::sessionsOwedANote(const QDateTime& now)
{
    return sessionQuery(QStringLiteral("parent_session_id IS NULL AND (end_cause IS NULL OR end_cause NOT IN "
                                       "('panel_closed', 'stopped'))"),
                        {}, now);
}

Result<QList<SessionRecord>> SessionIndex::sessionsWithoutEndCause(const QDateTime& now)
{
    return sessionQuery(QStringLiteral("end_cause IS NULL AND parent_session_id IS NULL"), {}, now);
}

Result<QList<SessionRecord>> SessionIndex::sessions(const QStringList& projectPaths, const QDateTime& now)
{
    if (projectPaths.isEmpty())
        return QList<SessionRecord>();
    QStringList conditions;
    QStringList parameters;
    for (const QString& path : projectPaths) {
        conditions.append(QStringLiteral("project_path = ? OR project_path LIKE ? ESCAPE '\\'"));
        parameters.append(path);
        parameters.append(likeEscaped(path) + QStringLiteral("--claude-worktrees-%"));
    }
    auto records = sessionQuery(conditions.join(QStringLiteral(" OR ")), parameters, now);
    if (!records)
        return records;
    static const QString marker = QStringLiteral("--claude-worktrees-");
    QList<SessionRecord> kept;
    for (const SessionRecord& record : std::as_const(*records)) {
        const qsizetype at = record.projectPath.indexOf(marker);
        if (at >= 0 && record.projectPath.indexOf(u'/', at + marker.size()) >= 0)
            continue;
        kept.append(record);
    }
    return kept;
}

Result<QMap<QString, int>> SessionIndex::endCauseCounts()
{
    auto lease = read();
    Statement query(*lease,
                    "SELECT end_cause, COUNT(*) FROM sessions WHERE end_cause IS NOT NULL GROUP BY end_cause;");
    if (!query.ok())
        return query.failure();
    QMap<QString, int> counts;
    while (query.step() == SQLITE_ROW)
        counts.insert(query.text(0), int(query.integer(1)));
    return counts;
}

Result<std::optional<QString>> SessionIndex::lastEditingSession(const QString& path, const QDateTime& since)
{
    auto lease = read();
    Statement query(*lease, "SELECT session_id FROM file_edits WHERE path = ? AND edited_at >= ? "
                            "ORDER BY edited_at DESC LIMIT 1;");
    if (!query.ok())
        return query.failure();
    query.bind(1, path);
    query.bind(2, seconds(since));
    if (query.step() != SQLITE_ROW)
        return std::optional<QString>();
    return std::optional<QString>(query.text(0));
}

Result<QMap<QString, ProjectSessionTotals>> SessionIndex::sessionTotalsByProjectPath()
{
    struct Group {
        std::optional<QString> cwd;
        QString projectPath;
        double last;
        int count;
    };
    QList<Group> groups;
    {
        auto lease = read();
        Statement query(*lease, "SELECT cwd, project_path, MAX(last_activity_at), COUNT(*) FROM sessions "
                                "GROUP BY cwd, project_path;");
        if (!query.ok())
            return query.failure();
        while (query.step() == SQLITE_ROW)
            groups.append({query.optionalText(0), query.text(1), query.real(2), int(query.integer(3))});
    }
    // Resolving folder names searches the file system: done after the read.
    QMap<QString, ProjectSessionTotals> totals;
    for (const Group& group : std::as_const(groups)) {
        std::optional<QString> key = group.cwd;
        if (!key) {
            if (group.projectPath.isEmpty())
                continue;
            key = ProjectPathResolver::resolve(group.projectPath);
            if (!key)
                continue;
        }
        const qsizetype cut = key->indexOf(QStringLiteral("/.claude/worktrees/"));
        if (cut >= 0)
            key->truncate(cut);
        const QDateTime last = timeFromSeconds(group.last);
        auto it = totals.find(*key);
        if (it == totals.end()) {
            totals.insert(*key, {last, group.count});
        } else {
            it->lastActivityAt = std::max(it->lastActivityAt, last);
            it->sessionCount += group.count;
        }
    }
    return totals;
}

// ---------------------------------------------------------------- message queries

Result<TurnCounts> SessionIndex::turnCounts(const QString& sessionId)
{
    auto lease = read();
    Statement query(*lease, m_metaCoversEveryMessage
                                ? "SELECT role, COUNT(*) FROM message_meta WHERE session_id = ? GROUP BY role;"
                                : "SELECT role, COUNT(*) FROM messages WHERE session_id = ? GROUP BY role;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    TurnCounts counts;
    while (query.step() == SQLITE_ROW) {
        const QString role = query.text(0);
        if (role == u"user")
            counts.user = int(query.integer(1));
        else if (role == u"assistant")
            counts.assistant = int(query.integer(1));
    }
    return counts;
}

Result<int> SessionIndex::toolCallCount(const QString& sessionId)
{
    auto lease = read();
    Statement query(*lease, "SELECT COUNT(*) FROM tool_calls WHERE session_id = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    if (query.step() != SQLITE_ROW)
        return 0;
    return int(query.integer(0));
}

Result<SessionWork> SessionIndex::sessionWork(const QString& sessionId)
{
    auto turns = turnCounts(sessionId);
    if (!turns)
        return Failure{turns.reason()};
    auto tools = toolCallCount(sessionId);
    if (!tools)
        return Failure{tools.reason()};
    return SessionWork{*turns, *tools};
}

Result<std::optional<QString>> SessionIndex::firstUserMessage(const QString& sessionId)
{
    auto lease = read();
    Statement query(*lease, m_metaCoversEveryMessage
                                ? "SELECT m.text FROM message_meta mm JOIN messages m ON m.rowid = mm.rowid "
                                  "WHERE mm.session_id = ? AND mm.role = 'user' "
                                  "ORDER BY mm.created_at ASC, mm.rowid ASC LIMIT 1;"
                                : "SELECT text FROM messages WHERE session_id = ? AND role = 'user' "
                                  "ORDER BY created_at ASC, rowid ASC LIMIT 1;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    if (query.step() != SQLITE_ROW)
        return std::optional<QString>();
    return std::optional<QString>(query.text(0));
}

Result<std::optional<QDateTime>> SessionIndex::lastUserTurnAt(const QString& sessionId)
{
    auto lease = read();
    Statement query(*lease, m_metaCoversEveryMessage
                                ? "SELECT MAX(created_at) FROM message_meta WHERE session_id = ? AND role = 'user';"
                                : "SELECT MAX(created_at) FROM messages WHERE session_id = ? AND role = 'user';");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    if (query.step() != SQLITE_ROW || query.isNull(0))
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(timeFromSeconds(query.real(0)));
}

Result<QList<TranscriptMessage>> SessionIndex::messages(const QString& sessionId, int skipping)
{
    auto lease = read();
    Statement query(*lease, m_metaCoversEveryMessage
                                ? "SELECT mm.role, m.text FROM message_meta mm JOIN messages m ON m.rowid = mm.rowid "
                                  "WHERE mm.session_id = ? ORDER BY mm.created_at ASC, mm.rowid ASC LIMIT -1 OFFSET ?;"
                                : "SELECT role, text FROM messages WHERE session_id = ? "
                                  "ORDER BY created_at ASC, rowid ASC LIMIT -1 OFFSET ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    query.bindInt(2, std::max(0, skipping));
    QList<TranscriptMessage> result;
    while (query.step() == SQLITE_ROW)
        result.append({query.text(0), query.text(1)});
    return result;
}

Result<TranscriptPage> SessionIndex::transcriptTail(const QString& sessionId, int limit)
{
    if (limit < 1)
        return TranscriptPage();
    auto lease = read();
    Statement query(*lease,
                    m_metaCoversEveryMessage
                        ? "SELECT t.role, m.text, t.total_count FROM (SELECT rowid AS id, role, created_at, "
                          "ROW_NUMBER() OVER (ORDER BY created_at DESC, rowid DESC) AS tail_row, "
                          "COUNT(*) OVER () AS total_count FROM message_meta WHERE session_id = ?) t "
                          "JOIN messages m ON m.rowid = t.id WHERE t.tail_row <= ? "
                          "ORDER BY t.created_at ASC, t.tail_row DESC;"
                        : "SELECT role, text, total_count FROM (SELECT role, text, created_at, "
                          "ROW_NUMBER() OVER (ORDER BY created_at DESC, rowid DESC) AS tail_row, "
                          "COUNT(*) OVER () AS total_count FROM messages WHERE session_id = ?) "
                          "WHERE tail_row <= ? ORDER BY created_at ASC, tail_row DESC;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    query.bindInt(2, limit);
    TranscriptPage page;
    while (query.step() == SQLITE_ROW) {
        page.messages.append({query.text(0), query.text(1)});
        page.totalCount = int(query.integer(2));
    }
    return page;
}

Result<QStringList> SessionIndex::latestMessages(const QString& sessionId, int limit)
{
    if (limit < 1)
        return QStringList();
    auto lease = read();
    Statement query(*lease,
                    m_metaCoversEveryMessage
                        ? "SELECT m.text FROM (SELECT rowid AS id, created_at FROM message_meta "
                          "WHERE session_id = ? AND role IN ('user', 'assistant') "
                          "ORDER BY created_at DESC, rowid DESC LIMIT ?) t JOIN messages m ON m.rowid = t.id "
                          "ORDER BY t.created_at ASC, t.id ASC;"
                        : "SELECT text FROM (SELECT text, created_at, rowid AS id FROM messages "
                          "WHERE session_id = ? AND role IN ('user', 'assistant') "
                          "ORDER BY created_at DESC, rowid DESC LIMIT ?) ORDER BY created_at ASC, id ASC;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    query.bindInt(2, limit);
    QStringList texts;
    while (query.step() == SQLITE_ROW)
        texts.append(query.text(0));
    return texts;
}

Result<QHash<QString, QStringList>> SessionIndex::earliestUserMessages(const QStringList& sessionIds, int limit)
{
    if (sessionIds.isEmpty() || limit < 1)
        return QHash<QString, QStringList>();
    QByteArray placeholders;
    for (qsizetype i = 0; i < sessionIds.size(); ++i)
        placeholders += i == 0 ? "?" : ", ?";
    const QByteArray sql = m_metaCoversEveryMessage
        ? "SELECT t.session_id, m.text FROM (SELECT rowid AS id, session_id, ROW_NUMBER() OVER "
          "(PARTITION BY session_id ORDER BY created_at ASC, rowid ASC) AS rn FROM message_meta "
          "WHERE role = 'user' AND session_id IN ("
            + placeholders + ")) t JOIN messages m ON m.rowid = t.id WHERE t.rn <= ? ORDER BY t.session_id, t.rn;"
        : "SELECT session_id, text FROM (SELECT session_id, text, ROW_NUMBER() OVER "
          "(PARTITION BY session_id ORDER BY created_at ASC, rowid ASC) AS rn FROM messages "
          "WHERE role = 'user' AND session_id IN ("
            + placeholders + ")) WHERE rn <= ? ORDER BY session_id, rn;";
    auto lease = read();
    Statement query(*lease, sql, false);
    if (!query.ok())
        return query.failure();
    int index = 1;
    for (const QString& id : sessionIds)
        query.bind(index++, id);
    query.bindInt(index, limit);
    QHash<QString, QStringList> result;
    while (query.step() == SQLITE_ROW)
        result[query.text(0)].append(query.text(1));
    return result;
}

QString SessionIndex::ftsPhrase(const QString& text)
{
    QString phrase = text;
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

QString SessionIndex::likeEscaped(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

Result<QList<SearchResult>> SessionIndex::search(const QString& query)
{
    auto lease = read();
    // Ranking costs a score per matching message; at a million messages a
    // common word matches hundreds of thousands. The best hundred are chosen
    // among the newest matches (rankedSearchWindow of them), found by walking
    // the matches newest first, which costs nothing per skipped message.
    Statement window(*lease, "SELECT rowid FROM messages WHERE messages MATCH ? ORDER BY rowid DESC LIMIT 1 OFFSET ?;");
    if (!window.ok())
        return window.failure();
    Statement hits(*lease, "SELECT session_id, snippet(messages, 2, '[', ']', '...', 10) FROM messages "
                           "WHERE messages MATCH ?1 AND rowid >= ?2 ORDER BY rank LIMIT 100;");
    if (!hits.ok())
        return hits.failure();
    Statement titles(*lease, "SELECT id, custom_title FROM sessions WHERE custom_title IS NOT NULL "
                             "AND custom_title LIKE ? ESCAPE '\\' LIMIT 100;");
    if (!titles.ok())
        return titles.failure();

    const QString phrase = ftsPhrase(query);
    window.bind(1, phrase);
    window.bindInt(2, rankedSearchWindow - 1);
    const qint64 oldest = window.step() == SQLITE_ROW ? window.integer(0) : std::numeric_limits<qint64>::min();

    hits.bind(1, phrase);
    hits.bindInt(2, oldest);
    QList<SearchResult> results;
    QSet<QString> seen;
    while (hits.step() == SQLITE_ROW) {
        if (hits.isNull(0) || hits.isNull(1))
            continue;
        const QString sessionId = hits.text(0);
        seen.insert(sessionId);
        results.append({sessionId, hits.text(1), std::nullopt});
    }
    titles.bind(1, u'%' + likeEscaped(query) + u'%');
    while (titles.step() == SQLITE_ROW) {
        if (titles.isNull(0) || titles.isNull(1))
            continue;
        const QString sessionId = titles.text(0);
        if (seen.contains(sessionId))
            continue;
        const QString title = titles.text(1);
        results.append({sessionId, title, title});
    }
    return results;
}

} // namespace orlo
