#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace orlo {

// Tells a document reader when the file it shows changed, so the page follows
// edits by an editor or an agent. Watches the file through inotify; when the
// file is removed or replaced (renamed over, or a new inode found at the
// path), it watches the path again, and while nothing is there it watches the
// nearest existing folder above it (its own, or further up when that folder
// is gone too) until the file is back. A burst of events ends in one
// call of onChange, `debounce` after the last event. Every watcher shares one
// inotify instance of the process (a user may have only 128). Main thread.
class DocumentFileWatcher : public QObject {
    Q_OBJECT

public:
    enum class Watching { file, folder, idle, stopped };

    // Starts watching at once.
    DocumentFileWatcher(QString path, std::chrono::milliseconds debounce, std::function<void()> onChange,
                        QObject* parent = nullptr);
    ~DocumentFileWatcher() override;

    // Ends watching for good; a settle that was due never comes.
    void stop();

    const QString& path() const { return m_path; }
    Watching watching() const;
    // The inode of the file as last watched; none while its folder is watched.
    std::optional<quint64> watchedInode() const { return m_watchedInode; }
    // Whether a settle is scheduled.
    bool isSettling() const { return m_settle.isActive(); }

private:
    void arm();
    void received(uint32_t mask);
    void settle();
    void unsubscribe();

    QString m_path;
    std::function<void()> m_onChange;
    QTimer m_settle;
    // The shared instance's watch this watcher listens to; 0: none.
    quint64 m_subscription = 0;
    bool m_watchingDirectory = false;
    std::optional<quint64> m_watchedInode;
    bool m_needsReopen = false;
    bool m_stopped = false;
};

} // namespace orlo
