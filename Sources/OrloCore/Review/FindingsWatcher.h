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
// every re-read (parsed, or none when the file is missing, unreadable or not a
// stream) to a callback. Watches the file's folder with inotify: any change in
// it (this file or another branch's) leads to one re-read per `latency`.
//
// The file is read only when it is a regular file of at most maxFileBytes,
// never waiting on whatever an agent left in its place (a FIFO, a device):
// anything else reads as none.
//
// Deliveries run on the watcher's own thread, one at a time; the owner moves
// them to its thread. readNow() runs on the caller's thread. stop() and the
// destructor wait only for a callback in progress, never for a read, so they
// must not be called from inside the callback; the thread ends on its own.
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
    bool isWatching() const { return bool(m_shared); }

    // Creates the file's folder when missing (mode 0700) and watches it. Does
    // nothing while watching; when the folder cannot be made or watched, nothing
    // runs and a later start() tries again.
    void start();
    // Reads and parses the file at once and hands the result to the callback.
    void readNow();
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
        int wakeFd = -1;
    };
    static void run(const std::shared_ptr<Shared>& shared, int inotifyFd);

    QString m_path;
    ChangeHandler m_onChange;
    std::chrono::milliseconds m_latency;
    std::shared_ptr<Shared> m_shared;
};

} // namespace orlo
