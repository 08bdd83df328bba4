#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QThread;

namespace orlo {

class ProjectsWatcherStream;

// Follows a set of root folders, each with everything below it, and hands every
// changed path that ends in ".jsonl" to a callback. Built on inotify: every
// folder of the trees gets a watch, folders that appear later (Codex's dated
// folders) get theirs as they are created, a root that does not exist yet is
// picked up when it appears, and a queue overflow is answered with a rescan
// that reports the files that changed meanwhile.
//
// Changes are collected for `latency` after the first one and then delivered
// in the order they were first seen, each path once per delivery. The callback
// runs on the watcher's own thread ("com.orlo.projectswatcher"), one call at a
// time; start(), stop() and restart() are called from the owner's thread and
// must not be called from inside the callback.
class ProjectsWatcher : public QObject {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(const QString& path)>;

    static constexpr std::chrono::milliseconds defaultLatency{500};

    ProjectsWatcher(QStringList rootPaths, ChangeHandler onChange, QObject* parent = nullptr,
                    std::chrono::milliseconds latency = defaultLatency);
    ~ProjectsWatcher() override;

    // Starts watching unless a stream runs already or there are no roots. When
    // the system refuses (no inotify instance left), nothing runs and a later
    // start() tries again. Only changes from now on are reported.
    void start();
    // Stops the running stream; changes not yet delivered are dropped.
    void stop();
    // New roots replace the old ones and the stream starts over; the same roots
    // in the same order leave a running stream alone.
    void restart(const QStringList& rootPaths);

    QStringList rootPaths() const { return m_rootPaths; }
    bool isRunning() const { return m_stream != nullptr; }

    // Hands the stream the kernel's queue-overflow event, as if inotify had
    // reported one (for tests: the kernel's queue is too large to fill on
    // purpose on some systems).
    void simulateQueueOverflow();

signals:
    // The watches of a started stream are in place: every change from now on is
    // reported.
    void watching();

private:
    QStringList m_rootPaths;
    ChangeHandler m_onChange;
    std::chrono::milliseconds m_latency;
    QThread* m_thread = nullptr;
    ProjectsWatcherStream* m_stream = nullptr;
};

} // namespace orlo
