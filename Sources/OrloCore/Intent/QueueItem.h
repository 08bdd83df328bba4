#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// Work parked for later, optionally tied to a repository, a workstream and the
// agent session that parked it. It is queued while neither dismissed nor
// dispatched (running or not), and an earlier run while dispatched.
struct QueueItem {
    QString id;
    QString text;
    // A free-text hint of when to take it up.
    std::optional<QString> whenHint;
    std::optional<QString> repoPath;
    QDateTime createdAt;
    std::optional<QDateTime> dismissedAt;
    std::optional<QString> dispatchedSessionId;
    std::optional<QString> title;
    // The panel running it now.
    std::optional<QString> runPanelId;
    // The agent session of the current or last run.
    std::optional<QString> runSessionId;
    std::optional<QDateTime> lastRunEndedAt;
    std::optional<QString> workstreamId;
    // The agent session that parked it.
    std::optional<QString> creatorSessionId;

    bool isRunning() const { return runPanelId.has_value(); }

    bool operator==(const QueueItem&) const = default;
};

// What a new queue item is made of; the store adds its identifier and time.
struct QueueItemDraft {
    QString text;
    std::optional<QString> whenHint;
    std::optional<QString> repoPath;
    std::optional<QString> title;
    std::optional<QString> workstreamId;
    std::optional<QString> creatorSessionId;

    bool operator==(const QueueItemDraft&) const = default;
};

// A side thought noted while working, tied to where it came up. Open until it
// is dismissed.
struct TangentItem {
    QString id;
    QString text;
    QString originRepoPath;
    std::optional<QString> originBranch;
    QDateTime createdAt;
    std::optional<QDateTime> dismissedAt;

    bool operator==(const TangentItem&) const = default;
};

} // namespace orlo
