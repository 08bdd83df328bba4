#pragma once

#include "OrloCore/Foundation/ChangePacer.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Git/GitStateStamp.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// The branches, merged branches, current branch and worktrees of every
// repository the workspace knows. Each repository is scanned at most once per
// time-to-live unless forced, at most a fixed number of scans run at once (off
// the main thread), the others wait in first-in-first-out order, and a change
// is announced only when a repository's facts really changed. With a stamp
// (skipUnchanged), a scan that is not forced runs git only when the
// repository's stamp changed since the last scan that found branches, and
// never in a folder outside any repository: a workspace of thousands of
// projects does not run git thousands of times each time-to-live. While the
// scans' changes come many times a second, `changed` is paced (at most about
// four times a second; a forced scan's waiters see it first), and the maps
// below are made once per change, not once per call. Main thread.
class RepoBranchesCache : public QObject {
    Q_OBJECT

public:
    // Reads one repository's facts; called on a worker thread.
    using Scan = std::function<RepoBranchFacts(const QString& repoPath)>;
    // What the facts follow from (GitStateStamp::of); called on a worker thread.
    using Stamp = std::function<QByteArray(const QString& repoPath)>;

    explicit RepoBranchesCache(double ttl = 15, int maxConcurrentScans = 2, Scan scan = WorktreeManager::branchFacts,
                               Clock clock = Clock::system(), QObject* parent = nullptr);

    // Scans only what changed, as the stamp tells.
    void skipUnchanged(Stamp stamp);
    // Schedules a scan of every path that is stale (or of every path with
    // force); a path already queued or being scanned is not queued again.
    void refresh(const QStringList& repoPaths, bool force);
    // Scans the repository again and calls done once a scan that started after
    // this call has been recorded (a scan already running does not count).
    void forceScan(const QString& repoPath, std::function<void()> done);
    // A scan of the repository waits its turn or runs.
    bool isScheduled(const QString& repoPath) const { return m_scheduled.contains(repoPath); }
    // A scan of the repository has finished at least once.
    bool hasScanned(const QString& repoPath) const { return m_fetchedAt.contains(repoPath); }

    QHash<QString, QSet<QString>> branchesByRepo() const;
    QHash<QString, QSet<QString>> mergedBranchesByRepo() const;
    QHash<QString, QList<WorktreeEntry>> worktreesByRepo() const;
    // Repositories without a current branch are left out.
    QHash<QString, QString> currentBranchByRepo() const;

signals:
    void changed();

private:
    // A scan's result: the facts, none when the stamp was unchanged.
    struct Outcome {
        std::optional<RepoBranchFacts> facts;
        QByteArray stamp;
    };

    // The maps the accessors hand out, made from the entries on first use.
    struct Maps {
        QHash<QString, QSet<QString>> branches;
        QHash<QString, QSet<QString>> merged;
        QHash<QString, QList<WorktreeEntry>> worktrees;
        QHash<QString, QString> current;
    };

    void drainQueue();
    void record(const QString& repoPath, const Outcome& outcome);
    const Maps& maps() const;

    // Only repositories with at least one branch have an entry.
    QHash<QString, RepoBranchFacts> m_entries;
    mutable std::optional<Maps> m_maps;
    ChangePacer m_announce;
    QHash<QString, QDateTime> m_fetchedAt;
    QSet<QString> m_scheduled;
    QStringList m_pending;
    QSet<QString> m_scanning;
    // Paths whose next scan runs git whatever their stamp.
    QSet<QString> m_forced;
    // Each path's stamp at its last scan that found branches (or no repository).
    QHash<QString, QByteArray> m_stamps;
    Stamp m_stamp;
    int m_activeScans = 0;
    double m_ttl;
    int m_maxConcurrentScans;
    Scan m_scan;
    Clock m_clock;
    // Callers waiting for a scan that has not started yet, and for the one
    // running now.
    QHash<QString, QList<std::function<void()>>> m_waitingForNext;
    QHash<QString, QList<std::function<void()>>> m_waitingForRunning;
};

} // namespace orlo
