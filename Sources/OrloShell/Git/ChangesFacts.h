#pragma once

#include "OrloCore/Git/WorkingTreeStatus.h"
#include "OrloShell/Git/RecentCommitsReader.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

class SessionIndex;

// The agent session that last edited one changed file.
struct CheckoutAttribution {
    QString sessionId;
    QString title; // the session's display title when it was looked up
    bool operator==(const CheckoutAttribution&) const = default;
};

// Everything the changes page shows of a project's checkouts, read in one go.
// Maps are keyed by checkout path; attributions within a checkout by change id.
struct LoadedFacts {
    QList<WorktreeEntry> checkouts; // git's order, the main checkout first; empty outside a repository
    QHash<QString, WorkingTreeStatus> statuses;
    QHash<QString, QHash<QString, CheckoutAttribution>> attributions;
    QHash<QString, QList<RecentCommit>> commits; // newest first, at most five
    QHash<QString, qint64> aheadCounts; // never for the main checkout
    QSet<QString> mergedBranches; // merged into the main checkout's HEAD
    QSet<QString> merging = {}; // checkouts with a merge in progress
    bool operator==(const LoadedFacts&) const = default;
};

// One checkout's history after a commit.
struct CheckoutHistory {
    QList<RecentCommit> commits;
    std::optional<qint64> ahead; // none for the main checkout
    QSet<QString> mergedBranches;
    bool merging = false; // a merge is in progress in the checkout
    bool operator==(const CheckoutHistory&) const = default;
};

// Reads the changes page's facts from git and the session index. Every
// function blocks on git and the index: run them off the main thread.
namespace ChangesFacts {

inline constexpr int recentCommitLimit = 5;

// The worktree list of the repository and, for each checkout, its status,
// recent commits, ahead count against the main checkout's branch and the
// session behind each changed file; the branches merged into HEAD. Nothing
// fails: what cannot be read is empty or absent.
LoadedFacts load(const QString& repo, const std::shared_ptr<SessionIndex>& index);

// The facts of the given checkouts (the first is the main checkout).
LoadedFacts load(const QString& repo, const QList<WorktreeEntry>& checkouts, const std::shared_ptr<SessionIndex>& index);

// The time of the last commit that touched each path, from one git run
// (paths relative to the checkout); paths never committed are absent.
QHash<QString, QDateTime> lastCommitTimes(const QString& checkout, const QStringList& paths);

// The session behind each change of a status: the one with the newest
// recorded edit of the file at or after its last commit (any edit for a file
// never committed). A file changed on both sides is attributed under both ids.
QHash<QString, CheckoutAttribution> attribute(const QString& checkout, const WorkingTreeStatus& status,
                                              const std::shared_ptr<SessionIndex>& index);

// The display title of a session from its record, its first user messages
// and, for a subagent, its description; made without what cannot be read.
QString sessionTitle(const QString& sessionId, const std::shared_ptr<SessionIndex>& index);

// Whether a merge is in progress in the checkout (git keeps MERGE_HEAD in
// its own folder until the merge is committed or aborted).
bool mergeInProgress(const QString& checkout);

// A checkout's recent commits, its ahead count (none for the main checkout
// or without a main branch), the repository's merged branches and whether a
// merge is in progress there.
CheckoutHistory history(const QString& repo, const QString& checkout, const std::optional<QString>& mainPath,
                        const std::optional<QString>& mainBranch);

} // namespace ChangesFacts

} // namespace orlo
