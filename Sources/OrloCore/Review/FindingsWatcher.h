#pragma once

#include "OrloCore/Review/FindingStream.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orlo {

// Follows one findings file while a reviewing agent appends to it, and hands
// every re-read (parsed, or none when the file is missing, unreadable or not a
// stream) to a callback. Watches the file's folder with inotify: any change in
// it (this file or another branch's) leads to one re-read per `latency`.
//
// Deliveries run on the watcher's own thread, one at a time; the owner moves
// them to its thread. readNow() runs on the caller's thread. stop() and the
// destructor wait for a delivery in progress, so they must not be called from
// inside the callback.
class FindingsWatcher {
public:
    using ChangeHandler = std::function<void(const std::optional<FindingStream>&)>;

    static constexpr std::chrono::milliseconds defaultLatency{300};

    FindingsWatcher(QString path, ChangeHandler onChange, std::chrono::milliseconds latency = defaultLatency);
    ~FindingsWatcher();
    FindingsWatcher(const FindingsWatcher&) = delete;
    FindingsWatcher& operator=(const FindingsWatcher&) = delete;

    const QString& path() const { return m_path; }
    bool isWatching() const { return m_thread.joinable(); }

    // Creates the file's folder when missing (mode 0700) and watches it. Does
    // nothing while watching; when the folder cannot be made or watched, nothing
    // runs and a later start() tries again.
    void start();
    // Reads and parses the file at once and hands the result to the callback.
    void readNow();
    // Ends watching after a delivery in progress; none follows.
    void stop();

private:
    void run(int inotifyFd, int wakeFd);

    QString m_path;
    ChangeHandler m_onChange;
    std::chrono::milliseconds m_latency;
    std::thread m_thread;
    int m_wakeFd = -1;
};

} // namespace orlo
