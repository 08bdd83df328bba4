#pragma once

#include "OrloCore/Review/FindingStream.h"

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>

namespace orlo {

// Follows one findings file while a reviewing agent appends to it, and hands
// every read (parsed, or none when the file is missing, unreadable or not a
// stream) to a callback: a first read as soon as it starts, then one re-read
// per `latency` after any change in the file's folder (this file or another
// branch's), watched with inotify.
//
// The file is read only when it is a regular file of at most maxFileBytes,
// never waiting on whatever an agent left in its place (a FIFO, a device):
// anything else reads as none.
//
// Every read and delivery runs on the watcher's own thread, one at a time and
// in order (a file of thousands of findings takes tens of milliseconds to
// parse); the owner moves them to its thread. stop() and the destructor wait
// only for a callback in progress, never for a read, so they must not be
// called from inside the callback; the thread ends on its own.
class FindingsWatcher {
public:
    using ChangeHandler = std::function<void(const std::optional<FindingStream>&)>;

    static constexpr std::chrono::milliseconds defaultLatency{300};
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    // The file at path read and parsed as the watcher reads it.
    static std::optional<FindingStream> read(const QString& path);

    FindingsWatcher(QString path, ChangeHandler onChange, std::chrono::milliseconds latency = defaultLatency);
    ~FindingsWatcher();
    FindingsWatcher(const FindingsWatcher&) = delete;
    FindingsWatcher& operator=(const FindingsWatcher&) = delete;

    const QString& path() const { return m_path; }
    bool isWatching() const { return m_shared && m_shared->watching; }

    // Creates the file's folder when missing (mode 0700), watches it and reads
    // the file at once, all on the watcher's thread. Does nothing while
    // watching; when the folder cannot be made or watched, the first read
    // still runs (and delivers) and a later start() tries again.
    void start();
    // Ends watching after a callback in progress; none follows. A read in
    // progress is left to finish on the watcher's thread, unseen.
    void stop();

private:
    // What the watching thread and the watcher share; the thread may outlive
    // the watcher.
    struct Shared {
        QString path;
        ChangeHandler onChange;
        std::chrono::milliseconds latency;
        std::mutex mutex; // held while the callback runs
        bool stopped = false;
        // False when the folder could not be watched: the thread reads once.
        bool watching = false;
        // Closed with the last holder, so stop() never writes to a closed one.
        int inotifyFd = -1;
        int wakeFd = -1;
        ~Shared();
    };
    static void run(const std::shared_ptr<Shared>& shared);

    QString m_path;
    ChangeHandler m_onChange;
    std::chrono::milliseconds m_latency;
    std::shared_ptr<Shared> m_shared;
};

} // namespace orlo
