#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace orlo {

// Copies a write-ahead log back into its database file on a thread of its
// own, so that the writing connection never waits for the disk: a checkpoint
// syncs the log and then the file, milliseconds per sync, and SQLite's
// automatic checkpoint does that inside the commit that passes its threshold.
//
// Attached to the writing connection, it replaces the automatic checkpoints:
// after a commit that leaves at least `frames` frames in the log, the thread
// runs a passive checkpoint on a connection of its own (it copies what it can
// without holding back the writer or any reader). Should the log grow past
// `blockingFrames` all the same (the writer commits faster than the thread
// copies), that commit checkpoints as SQLite would, so the log stays bounded. Durability
// stays SQLite's: only who copies the commits back into the file changes.
class WalCheckpointer {
public:
    static constexpr int defaultFrames = 4096;

    // path is the database file; writer the connection whose commits are
    // followed (it must be in WAL mode and outlive this object).
    WalCheckpointer(QString path, sqlite3* writer, int frames = defaultFrames, int blockingFrames = 8 * defaultFrames);
    // Stops the thread after the checkpoint it is running and gives the writer
    // its automatic checkpoints back.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints the thread has completed.
    int checkpointsRun() const;

private:
    static int afterCommit(void* self, sqlite3* db, const char* schema, int frames);
    void run();

    const QString m_path;
    sqlite3* const m_writer;
    const int m_frames;
    const int m_blockingFrames;
    // Frames in the log at the last request (the writer's thread only).
    int m_requestedAt = 0;
    // Held while a checkpoint runs: SQLite lets only one run at a time and
    // turns a second away instead of waiting.
    std::mutex m_checkpointing;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    int m_checkpointsRun = 0;
    std::thread m_thread;
};

} // namespace orlo
