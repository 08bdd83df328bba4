/*
 * Manages the SQLite connections behind the index and decides which one each read and write uses.
 * Writes run on a single connection under a recursive lock, with nested transactions as
 * savepoints. A read takes an idle connection from the pool or opens one, and its lease hands it
 * back when destroyed; in memory, or inside the thread's own transaction, the lease borrows the
 * writer and holds the lock instead. Where both locks are needed, the transaction lock is taken
 * before the pool's. A generation number keeps connections to an abandoned file out of the pool.
 */
#include "SessionIndexDatabase.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/PhraseRank.h"
#include "OrloCore/Indexing/WalCheckpointer.h"

#include <cmath>

namespace orlo {

namespace sessionindex {

const QLoggingCategory& logCategory()
{
    return log::category("sessionindex");
}

double seconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Rounds because the product can land just below the whole millisecond: 1.005 * 1000.0 is slightly
// under 1005, and truncating would give 1004.
QDateTime timeFromSeconds(double value)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000.0)), Qt::UTC);
}

} // namespace sessionindex

namespace {

constexpr int busyTimeoutMs = 5000;

} // namespace

SessionIndexDatabase::SessionIndexDatabase(QString path, bool inMemory) : m_path(std::move(path)), m_inMemory(inMemory)
{
}

SessionIndexDatabase::~SessionIndexDatabase()
{
    // Before the writer closes: closing checkpoints what is left and removes
    // the log.
    m_checkpointer.reset();
    // Readers close before the writer, so that of the connections held here the writer is the last
    // one on the file.
    m_idleReaders.clear();
    m_writer.reset();
}

std::optional<SessionIndexError> SessionIndexDatabase::openWriter()
{
    SessionIndexError error;
    // Every use of the writing connection holds the transaction lock, so
    // SQLite's own lock around each call would only cost time.
    m_writer = SqliteConnection::open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                      busyTimeoutMs, error);
    if (!m_writer)
        return error;
    m_writer->onDamage = damageReporter();
    // Reads of an index in memory, and of a thread inside its own
    // transaction, run on the writing connection.
    if (!PhraseRank::install(m_writer->db))
        return m_writer->error();
    return std::nullopt;
}

// Takes both locks because the handler is read under either one: by openWriter under the
// transaction lock when the index moves to memory, and by read() under the pool's lock.
void SessionIndexDatabase::setDamageHandler(std::function<void()> handler)
{
    std::lock_guard guard(m_transactionLock);
    std::lock_guard pool(m_readPoolLock);
    m_damageHandler = std::move(handler);
    if (m_writer)
        m_writer->onDamage = damageReporter();
}

std::function<void()> SessionIndexDatabase::damageReporter()
{
    if (!m_damageHandler || m_inMemory)
        return {};
    // The callback holds its own copy of the handler and a share of the flag, so it needs nothing
    // from this object. All connections share that flag, and exchange returns false only to the
    // first caller, so damage met by several threads at once is reported once.
    return [handler = m_damageHandler, reported = m_damageReported] {
        if (!reported->exchange(true))
            handler();
    };
}

std::optional<SessionIndexError> SessionIndexDatabase::continueInMemory()
{
    std::lock_guard guard(m_transactionLock);
    if (m_inMemory)
        return std::nullopt;
    // The checkpoints use the writer: they go first.
    m_checkpointer.reset();
    {
        std::lock_guard pool(m_readPoolLock);
        // Leases still out carry the old number, so releaseRead closes their connections on
        // return.
        ++m_generation;
        m_idleReaders.clear();
        m_inMemory = true;
        m_path = QStringLiteral(":memory:");
    }
    m_writer.reset();
    // The new database starts empty, so what was known about the file's rows no longer holds.
    metaCoversEveryMessage = false;
    return openWriter();
}

void SessionIndexDatabase::checkpointInBackground()
{
    if (!m_inMemory && m_writer && !m_checkpointer)
        m_checkpointer = std::make_unique<WalCheckpointer>(m_path, m_writer->db);
}

// ---------------------------------------------------------------- reading

SessionIndexDatabase::ReadLease::ReadLease(SessionIndexDatabase* owner, SqliteConnection* connection, bool pooled,
                                           std::unique_lock<std::recursive_mutex> lock, int generation)
    : m_owner(owner), m_connection(connection), m_pooled(pooled), m_lock(std::move(lock)), m_generation(generation)
{
}

SessionIndexDatabase::ReadLease::ReadLease(ReadLease&& other) noexcept
    : m_owner(other.m_owner), m_connection(other.m_connection), m_pooled(other.m_pooled),
      m_lock(std::move(other.m_lock)), m_generation(other.m_generation)
{
    // The moved-from lease must not return the connection a second time when it is destroyed.
    other.m_connection = nullptr;
}

SessionIndexDatabase::ReadLease::~ReadLease()
{
    // A lease on the writer returns nothing; destroying its lock member is what lets other threads
    // write again.
    if (m_connection && m_pooled)
        m_owner->releaseRead(m_connection, m_generation);
}

SessionIndexDatabase::ReadLease SessionIndexDatabase::read()
{
    // Only this thread can store its own id there, so the comparison is reliable without the lock.
    const bool inOwnTransaction = m_transactionOwner.load() == std::this_thread::get_id();
    if (!m_inMemory && !inOwnTransaction) {
        QString path;
        std::function<void()> reporter;
        int generation;
        {
            // Reads never wait for a transaction: the path and the handler
            // are also guarded by the pool's lock.
            std::lock_guard guard(m_readPoolLock);
            // Read under the same lock as the path, so the number always belongs to the file the
            // connection is opened on.
            generation = m_generation;
            if (!m_idleReaders.empty()) {
                // Ownership passes to the lease as a raw pointer until releaseRead wraps it again.
                SqliteConnection* connection = m_idleReaders.back().release();
                m_idleReaders.pop_back();
                return ReadLease(this, connection, true, {}, generation);
            }
            path = m_path;
            reporter = damageReporter();
        }
        SessionIndexError error;
        if (path == u":memory:") {
            // Left the file meanwhile: read below.
        } else if (auto connection =
                       SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyTimeoutMs, error)) {
            // The connection is opened read-write, but this makes SQLite refuse statements that
            // would change the database.
            connection->exec("PRAGMA query_only=1;");
            // A negative size is in KiB, so this allows each reader a page cache of 16 MiB.
            connection->exec("PRAGMA cache_size=-16384;");
            connection->onDamage = std::move(reporter);
            if (PhraseRank::install(connection->db))
                return ReadLease(this, connection.release(), true, {}, generation);
            // The connection closes at the end of this branch, and the read falls back to the
            // writer below.
            error = connection->error();
            log::failure(sessionindex::logCategory(), QStringLiteral("open read connection"), error.message);
        } else {
            log::failure(sessionindex::logCategory(), QStringLiteral("open read connection"), error.message);
        }
    }
    // An index in memory has one connection: reads wait for a transaction of
    // another thread to end, so they never see its rows before the commit.
    // Inside its own transaction a thread sees what it has written so far.
    std::unique_lock lock(m_transactionLock);
    if (inOwnTransaction) {
        // A lease cannot carry an error, so the first failure is kept for transaction(), which
        // then fails even if its body succeeds.
        if (Status written = writeHeldBack(); !written.ok() && !m_heldBackFailure)
            m_heldBackFailure = Failure{written.reason()};
    }
    return ReadLease(this, m_writer.get(), false, std::move(lock));
}

void SessionIndexDatabase::releaseRead(SqliteConnection* connection, int generation)
{
    // Declared before the guard, so a connection that is not pooled closes after the lock is
    // released. Four stay idle at most: if five leases end together, the fifth connection is
    // closed.
    std::unique_ptr<SqliteConnection> owned(connection);
    std::lock_guard guard(m_readPoolLock);
    if (generation == m_generation && m_idleReaders.size() < 4)
        m_idleReaders.push_back(std::move(owned));
}

// ---------------------------------------------------------------- transactions

Status SessionIndexDatabase::writeHeldBack()
{
    return m_heldBack.write ? m_heldBack.write() : Status::success();
}

Status SessionIndexDatabase::transaction(const std::function<Status()>& body)
{
    std::lock_guard lock(m_transactionLock);
    SqliteConnection& c = *m_writer;
    const bool outermost = m_transactionDepth == 0;
    if (outermost) {
        // IMMEDIATE claims SQLite's write lock now, so a competing writer shows up here, before
        // the body has run, and not at its first write.
        if (auto failed = c.exec("BEGIN IMMEDIATE;"))
            return Status::failure(failed->message);
        m_transactionOwner = std::this_thread::get_id();
        m_heldBackFailure.reset();
    } else {
        // Held-back writes belong to the enclosing transaction.
        if (Status written = writeHeldBack(); !written.ok())
            return written;
        if (auto failed = c.exec("SAVEPOINT nested;"))
            return Status::failure(failed->message);
    }
    ++m_transactionDepth;
    Status result = body();
    // The failure is cleared only by the outermost call, so one met in a nested transaction fails
    // the enclosing ones too.
    if (result.ok() && m_heldBackFailure)
        result = Status(*m_heldBackFailure);
    if (result.ok())
        result = writeHeldBack();
    else if (m_heldBack.drop)
        m_heldBack.drop();
    --m_transactionDepth;
    if (outermost) {
        if (result.ok()) {
            if (auto failed = c.exec("COMMIT;"))
                result = Status::failure(failed->message);
        }
        // Also covers a failed COMMIT, which can leave the transaction open; the next BEGIN would
        // then fail.
        if (!result.ok())
            c.exec("ROLLBACK;");
        // From here on this thread's reads use the pool again and see committed rows.
        m_transactionOwner = std::thread::id();
        m_heldBackFailure.reset();
    } else if (result.ok()) {
        c.exec("RELEASE nested;");
    } else {
        c.exec("ROLLBACK TO nested;");
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so it still has to be
        // released. If the outer body wrote A and the nested one B, B is gone and A stays pending.
        c.exec("RELEASE nested;");
    }
    return result;
}

} // namespace orlo
