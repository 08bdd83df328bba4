#include "WalCheckpointer.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/SessionIndexDatabase.h"

#include <sqlite3.h>

namespace orlo {

namespace {

// SQLite's own threshold, restored when the thread stops.
constexpr int automaticCheckpointFrames = 1000;

} // namespace

WalCheckpointer::WalCheckpointer(QString path, sqlite3* writer, int frames, int blockingFrames)
    : m_path(std::move(path)), m_writer(writer), m_frames(frames), m_blockingFrames(blockingFrames)
{
    m_thread = std::thread([this] { run(); });
    sqlite3_wal_hook(m_writer, &WalCheckpointer::afterCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_autocheckpoint(m_writer, automaticCheckpointFrames);
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

int WalCheckpointer::checkpointsRun() const
{
    std::lock_guard guard(m_lock);
    return m_checkpointsRun;
}

int WalCheckpointer::afterCommit(void* self, sqlite3* db, const char* schema, int frames)
{
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (frames >= checkpointer->m_blockingFrames) {
        // The log restarts from its beginning only when a write begins with
        // every frame copied back: a writer that commits faster than the
        // thread copies would grow it without end. This commit waits for the
        // thread's checkpoint and copies the rest itself.
        std::lock_guard running(checkpointer->m_checkpointing);
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= checkpointer->m_frames) {
        // Once per `frames` new frames: until the log restarts every commit
        // reports the whole of it, and a checkpoint for each would sync the
        // disk for every commit.
        if (frames < checkpointer->m_requestedAt)
            checkpointer->m_requestedAt = 0; // the log restarted
        if (frames - checkpointer->m_requestedAt < checkpointer->m_frames)
            return SQLITE_OK;
        checkpointer->m_requestedAt = frames;
        {
            std::lock_guard guard(checkpointer->m_lock);
            checkpointer->m_requested = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    sqlite3* db = nullptr;
    auto failed = [&](const char* operation) {
        log::failure(sessionindex::logCategory(), QString::fromLatin1(operation),
                     db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
    };
    for (;;) {
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_requested || m_stopping; });
            if (m_stopping)
                break;
            m_requested = false;
        }
        if (!db) {
            // The first read opens the log, which a checkpoint needs; the
            // checkpoint syncs as the writer's commits are synced.
            if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                    != SQLITE_OK
                || sqlite3_busy_timeout(db, 5000) != SQLITE_OK
                || sqlite3_exec(db, "PRAGMA synchronous=NORMAL; SELECT count(*) FROM sqlite_master;", nullptr,
                                nullptr, nullptr)
                    != SQLITE_OK) {
                failed("open checkpoint connection");
                sqlite3_close_v2(db);
                db = nullptr;
                continue;
            }
        }
        int result;
        {
            std::lock_guard running(m_checkpointing);
            result = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Busy: another checkpoint is running; the next commit asks again.
        if (result != SQLITE_OK && (result & 0xff) != SQLITE_BUSY)
            failed("checkpoint");
        std::lock_guard guard(m_lock);
        ++m_checkpointsRun;
    }
    sqlite3_close_v2(db);
}

} // namespace orlo
