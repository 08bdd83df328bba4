#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Git/ThreadGitFacts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// The size, tip and dirtiness of the home screen's thread branches, gathered
// off the main thread and kept for a time-to-live. One gathering per thread at
// a time, on the caches' pool (so a burst of stale threads never runs more git
// processes than the pool has threads). Entries are never removed; `changed`
// fires whenever one is stored. Main thread only.
class ThreadGitFactsCache : public QObject {
    Q_OBJECT

public:
    // The git calls, each blocking until git answers; callable from any thread.
    struct GitFacts {
        // The merge base of the branch with the base branch.
        std::function<std::optional<QString>(const QString& repo, const QString& branch, const QString& base)>
            mergeBase;
        // "diff --numstat" from the base to the tip, or to the working tree without a tip.
        std::function<std::optional<BranchDiffStat>(const QString& checkout, const QString& base,
                                                    const std::optional<QString>& tip)>
            numstat;
        std::function<std::optional<QString>(const QString& checkout)> head;
        std::function<std::optional<QString>(const QString& repo, const QString& rev)> revParse;
        std::function<bool(const QString& worktree)> isDirty;
        // The branch of the repository's own folder; none when detached.
        std::function<std::optional<QString>(const QString& repo)> currentBranch;
        // The branch origin/HEAD names, else "main", else "master".
        std::function<std::optional<QString>(const QString& repo)> defaultBranch;

        static GitFacts live();
    };

    struct Thread {
        QString repoPath;
        QString branch;
        // The worktree that has the branch checked out.
        std::optional<QString> worktreePath;
        bool operator==(const Thread&) const = default;
    };

    ThreadGitFactsCache(double ttlSeconds, GitFacts gitFacts, Clock clock = Clock::system(),
                        QObject* parent = nullptr);

    // Branch key -> facts, whatever their age.
    QHash<QString, ThreadGitFacts> entriesByThread() const;
    // Starts gathering every listed thread that is neither in flight nor
    // fresher than the time-to-live at `now`; returns at once.
    void refresh(const QList<Thread>& threads, const QDateTime& now);
    bool isInFlight(const QString& repoPath, const QString& branch) const
    {
        return m_inFlight.contains(ThreadGitFacts::branchKey(repoPath, branch));
    }

    // One thread's facts, measured against the branch of the repository's own
    // folder, or against the default branch when that folder is detached or
    // on the thread's own branch (a branch measured against itself is empty).
    static ThreadGitFacts gather(const GitFacts& git, const Thread& thread);

signals:
    void changed();

private:
    struct Entry {
        ThreadGitFacts facts;
        QDateTime fetchedAt;
    };

    QHash<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    double m_ttl;
    GitFacts m_git;
    Clock m_clock;
};

} // namespace orlo
