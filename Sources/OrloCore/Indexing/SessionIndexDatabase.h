#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SqliteConnection.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orlo {

// The session index's connections: one writing connection whose transactions
// are serialised by a recursive lock, and a pool of read connections. The file
// is in WAL mode; reads run on connections of their own and see only committed
// rows, except that a thread inside its own transaction reads on the writing
// connection and sees that transaction's rows. An index in memory has only
// the writing connection.
class WalCheckpointer;

class SessionIndexDatabase {
public:
    SessionIndexDatabase(QString path, bool inMemory);
    ~SessionIndexDatabase();
    SessionIndexDatabase(const SessionIndexDatabase&) = delete;
    SessionIndexDatabase& operator=(const SessionIndexDatabase&) = delete;

    const QString& path() const { return m_path; }
    bool isInMemory() const { return m_inMemory; }

    // Opens the writing connection (the schema is the caller's).
    std::optional<SessionIndexError> openWriter();
    // Told (once, on the thread that met it) when a statement of any of the
    // connections finds the file damaged.
    void setDamageHandler(std::function<void()> handler);
    // Leaves the file: every connection to it is closed and an empty
    // database in memory takes the writer's place (the schema is the
    // caller's). Waits for a transaction in progress; reads leased on the
    // file finish there.
    std::optional<SessionIndexError> continueInMemory();
    SqliteConnection& writer() { return *m_writer; }
    std::recursive_mutex& writeLock() { return m_transactionLock; }
    // Moves the checkpoints of the writing connection's log to a thread of
    // their own (a file in WAL mode only).
    void checkpointInBackground();
    bool inTransaction() const { return m_transactionDepth > 0; }

    // Writes that a transaction holds back and writes together: written
    // before the transaction ends (or a nested one starts) and before its
    // thread reads; dropped when the transaction fails.
    struct HeldBackWrites {
        std::function<Status()> write;
        std::function<void()> drop;
    };
    void setHeldBackWrites(HeldBackWrites writes) { m_heldBack = std::move(writes); }

    // Runs body inside one immediate transaction; writes may be made inside it
    // on the same thread. A failing body or commit rolls everything back.
    Status transaction(const std::function<Status()>& body);

    // Runs one write statement under the write lock.
    template <class Bind>
    Status write(const char* sql, Bind&& bind)
    {
        std::lock_guard guard(m_transactionLock);
        SqliteStatement statement(*m_writer, sql);
        if (!statement.ok())
            return Status(statement.failure());
        bind(statement);
        return statement.run();
    }

    // A connection to read on, for as long as the lease lives.
    class ReadLease {
    public:
        ReadLease(SessionIndexDatabase* owner, SqliteConnection* connection, bool pooled,
                  std::unique_lock<std::recursive_mutex> lock, int generation = 0);
        ReadLease(ReadLease&& other) noexcept;
        ~ReadLease();
        SqliteConnection& operator*() const { return *m_connection; }

    private:
        SessionIndexDatabase* m_owner;
        SqliteConnection* m_connection;
        bool m_pooled;
        std::unique_lock<std::recursive_mutex> m_lock;
        int m_generation;
    };
    ReadLease read();

    // Whether message_meta holds a row for every message (queries then read
    // it instead of the full-text table's columns).
    std::atomic<bool> metaCoversEveryMessage{false};

private:
    void releaseRead(SqliteConnection* connection, int generation);
    Status writeHeldBack();

    // The damage handler for a new connection (called once).
    std::function<void()> damageReporter();

    QString m_path;
    std::atomic<bool> m_inMemory{false};
    // Connections leased before the index left its file are not pooled again.
    std::atomic<int> m_generation{0};
    std::function<void()> m_damageHandler;
    std::shared_ptr<std::atomic<bool>> m_damageReported = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SqliteConnection> m_writer;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    std::recursive_mutex m_transactionLock;
    std::atomic<std::thread::id> m_transactionOwner{};
    int m_transactionDepth = 0;
    HeldBackWrites m_heldBack;
    // A held-back write that failed when a read made it write early; the
    // transaction then fails.
    std::optional<Failure> m_heldBackFailure;

    std::mutex m_readPoolLock;
    std::vector<std::unique_ptr<SqliteConnection>> m_idleReaders;
};

namespace sessionindex {

const QLoggingCategory& logCategory();

// Times are stored as seconds since the epoch.
double seconds(const QDateTime& time);
QDateTime timeFromSeconds(double value);

} // namespace sessionindex

} // namespace orlo
