#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace orlo {

class WorktreeChangeWatch;

// The branch, dirtiness and commits ahead of the worktree each agent panel
// works in, read with git status off the main thread and kept in memory, so
// views never wait for git while drawing. A worktree the kernel can watch
// for changes (WorktreeChangeWatch) is read again only after something in it
// changed, or once per safety interval; any other at most once per
// time-to-live. At most a fixed number of reads run at once; the others wait
// their turn in order. Main thread.
class WorktreeStatusCache : public QObject {
    Q_OBJECT

public:
    // How a status is read; called on a worker thread. None when unreadable.
    using Read = std::function<std::optional<WorktreeStatus>(const QString& worktreePath)>;

    struct PanelWorktree {
        QString panelId;
        QString worktreePath;
        bool operator==(const PanelWorktree&) const = default;
    };

    // How long a watched worktree in which nothing changed keeps its status.
    static constexpr double safetySeconds = 120;

    explicit WorktreeStatusCache(double ttl = 5, int maxConcurrentReads = 2, Read read = WorktreeManager::status,
                                 Clock clock = Clock::system(), QObject* parent = nullptr);
    ~WorktreeStatusCache() override;

    // Brings the cache in line with these panels (a panel listed twice keeps
    // its first path): forgets the others, drops entries read from another
    // path and reads what is missing or stale. Returns at once.
    void refresh(const QList<PanelWorktree>& panels);

    // The panel's last status, from whichever path it was read.
    std::optional<WorktreeStatus> status(const QString& panelId) const;
    // The panel's last status only when it was read from exactly this path.
    std::optional<WorktreeStatus> status(const QString& panelId, const QString& worktreePath) const;

signals:
    void changed();

private:
    struct Entry {
        QString worktreePath;
        std::optional<WorktreeStatus> status;
        QDateTime fetchedAt;
        // The worktree's change count when the read started; watched: the
        // worktree was armed for change notifications by then.
        quint64 generation = 0;
        bool watched = false;
    };

    bool isFresh(const Entry& entry, const QDateTime& now) const;
    void drainQueue();
    void record(const QString& panelId, const QString& worktreePath, const std::optional<WorktreeStatus>& status,
                quint64 generation, std::optional<bool> armed);
    void takeChanges();
    void forgetUnusedWorktrees();

    QHash<QString, Entry> m_entries;
    QHash<QString, QString> m_requested;
    // Waiting or being read; a panel is read at most once at a time.
    QSet<QString> m_inFlight;
    QStringList m_waiting;
    int m_reading = 0;
    double m_ttl;
    int m_maxConcurrentReads;
    Read m_read;
    Clock m_clock;

    // Change notifications (none where the kernel offers none).
    std::shared_ptr<WorktreeChangeWatch> m_watch;
    QSocketNotifier* m_notifier = nullptr;
    // By worktree path: changes seen so far; paths whose watch targets must
    // be listed (again); armed paths; paths that cannot be watched.
    QHash<QString, quint64> m_generation;
    QSet<QString> m_relist;
    QSet<QString> m_armed;
    QSet<QString> m_unwatchable;
};

} // namespace orlo
