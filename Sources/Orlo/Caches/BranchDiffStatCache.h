#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Git/BranchDiffStat.h"
#include "OrloShell/Git/LiveWorktree.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace orlo {

// How far each worktree panel's branch has moved from the branch the
// repository's main checkout has out: lines added and removed and files
// changed from their merge base to the worktree's files. Main thread only; the
// figures are computed off it, at most one per panel at a time, and an entry is
// fetched again once it is as old as the time-to-live. `changed` fires whenever
// an entry is added, replaced or removed.
class BranchDiffStatCache : public QObject {
    Q_OBJECT

public:
    // Computes one figure; called off the main thread.
    struct Facts {
        std::function<std::optional<BranchDiffStat>(const QString& repoPath, const QString& worktreePath,
                                                    const QString& branch)>
            diffStat;
        // The main checkout's branch, the merge base of the panel's branch with
        // it, and the diff from there to the worktree's files.
        static Facts live();
    };

    BranchDiffStatCache(double ttlSeconds, Facts facts, Clock clock = Clock::system(), QObject* parent = nullptr);

    // The panels to keep figures for, one per worktree panel; entries of other
    // panels go, and entries older than the time-to-live are fetched again.
    void refresh(const QList<LiveWorktree::WorktreePanel>& panels);
    // The panel's figure when it was computed for this worktree path.
    std::optional<BranchDiffStat> stat(const QString& panelId, const QString& worktreePath) const;

    bool isInFlight(const QString& panelId) const { return m_inFlight.contains(panelId); }
    bool hasEntry(const QString& panelId) const { return m_entries.contains(panelId); }

signals:
    void changed();

private:
    struct Request {
        QString repoPath;
        QString worktreePath;
        QString branch;
        bool operator==(const Request&) const = default;
    };
    struct Entry {
        QString worktreePath;
        QString branch;
        std::optional<BranchDiffStat> stat;
        QDateTime fetchedAt;
    };

    void record(const QString& panelId, const Request& request, std::optional<BranchDiffStat> stat);

    QHash<QString, Entry> m_entries;
    QHash<QString, Request> m_requested;
    QSet<QString> m_inFlight;
    double m_ttl;
    Facts m_facts;
    Clock m_clock;
};

} // namespace orlo
