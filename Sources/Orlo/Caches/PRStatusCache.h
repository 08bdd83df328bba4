#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Git/PRStatus.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

#include <functional>
#include <optional>

namespace orlo {

// The pull request of each branch an agent panel works on in a worktree, with
// the state of its checks and since when they have been failing. Main thread
// only; fetches run off it, one per repository and branch at a time, again once
// an entry is as old as the time-to-live. Entries are never removed. `changed`
// fires whenever a fetch is recorded.
class PRStatusCache : public QObject {
    Q_OBJECT

public:
    struct Facts {
        // Called off the main thread. A failure (gh ended at its time-out)
        // keeps what was known before.
        std::function<Result<std::optional<PRStatus>>(const QString& repoPath, const QString& branch)> prStatus;
        // The GitHub command-line tool's answer for the branch.
        static Facts live();
    };

    // The key of a repository and branch: the path, U+0001, the branch.
    static QString key(const QString& repoPath, const QString& branch);

    PRStatusCache(double ttlSeconds, Facts facts, Clock clock = Clock::system(), QObject* parent = nullptr);

    // (repository path, branch) pairs; a pair may repeat.
    void refresh(const QList<QPair<QString, QString>>& branches);
    // The stored status, with checksFailingSince as the fetch gave it (empty).
    std::optional<PRStatus> status(const QString& repoPath, const QString& branch) const;
    // Repository path -> branch -> status, with the moment the checks were
    // first seen failing in an unbroken run of failing fetches.
    QHash<QString, QHash<QString, PRStatus>> statusByRepo() const;

    bool isInFlight(const QString& repoPath, const QString& branch) const
    {
        return m_inFlight.contains(key(repoPath, branch));
    }

signals:
    void changed();

private:
    struct Entry {
        std::optional<PRStatus> status;
        std::optional<QDateTime> checksFailingSince;
        QDateTime fetchedAt;
    };

    void record(const QString& key, Result<std::optional<PRStatus>> fetched);

    QHash<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    double m_ttl;
    Facts m_facts;
    Clock m_clock;
};

} // namespace orlo
