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
    // Reads of an index in memory, and of a thread inside its own
    // transaction, run on the writing connection.
    if (!PhraseRank::install(m_writer->db))
        return m_writer->error();
    return std::nullopt;
}

void SessionIndexDatabase::checkpointInBackground()
{
    if (!m_inMemory && m_writer && !m_checkpointer)
        m_checkpointer = std::make_unique<WalCheckpointer>(m_path, m_writer->db);
}

// ---------------------------------------------------------------- reading

SessionIndexDatabase::ReadLease::ReadLease(SessionIndexDatabase* owner, SqliteConnection* connection, bool pooled,
                                           std::unique_lock<std::recursive_mutex> lock)
    : m_owner(owner), m_connection(connection), m_pooled(pooled), m_lock(std::move(lock))
{
}

SessionIndexDatabase::ReadLease::ReadLease(ReadLease&& other) noexcept
    : m_owner(other.m_owner), m_connection(other.m_connection), m_pooled(other.m_pooled),
      m_lock(std::move(other.m_lock))
{
    other.m_connection = nullptr;
}

SessionIndexDatabase::ReadLease::~ReadLease()
{
    if (m_connection && m_pooled)
        m_owner->releaseRead(m_connection);
}

SessionIndexDatabase::ReadLease SessionIndexDatabase::read()
{
    const bool inOwnTransaction = m_transactionOwner.load() == std::this_thread::get_id();
    if (!m_inMemory && !inOwnTransaction) {
        {
            std::lock_guard guard(m_readPoolLock);
            if (!m_idleReaders.empty()) {
                SqliteConnection* connection = m_idleReaders.back().release();
                m_idleReaders.pop_back();
                return ReadLease(this, connection, true, {});
            }
        }
        SessionIndexError error;
        if (auto connection =
                SqliteConnection::open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyTimeoutMs, error)) {
            connection->exec("PRAGMA query_only=1;");
            connection->exec("PRAGMA cache_size=-16384;");
            if (PhraseRank::install(connection->db))
                return ReadLease(this, connection.release(), true, {});
            error = connection->error();
        }
        log::failure(sessionindex::logCategory(), QStringLiteral("open read connection"), error.message);
    }
    // An index in memory has one connection: reads wait for a transaction of
    // another thread to end, so they never see its rows before the commit.
    // Inside its own transaction a thread sees what it has written so far.
    std::unique_lock lock(m_transactionLock);
    if (inOwnTransaction) {
        if (Status written = writeHeldBack(); !written.ok() && !m_heldBackFailure)
            m_heldBackFailure = Failure{written.reason()};
    }
    return ReadLease(this, m_writer.get(), false, std::move(lock));
}

void SessionIndexDatabase::releaseRead(SqliteConnection* connection)
{
    std::unique_ptr<SqliteConnection> owned(connection);
    std::lock_guard guard(m_readPoolLock);
    if (m_idleReaders.size() < 4)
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
        if (!result.ok())
            c.exec("ROLLBACK;");
        m_transactionOwner = std::thread::id();
        m_heldBackFailure.reset();
    } else if (result.ok()) {
        c.exec("RELEASE nested;");
    } else {
        c.exec("ROLLBACK TO nested;");
        c.exec("RELEASE nested;");
    }
    return result;
}

} // namespace orlo
