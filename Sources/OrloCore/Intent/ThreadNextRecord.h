#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// One next step of a thread (a repository path and a branch). A row is open
// until it is dismissed; the newest row of a thread and workstream is its
// current next step.
struct ThreadNextRecord {
    QString repoPath;
    QString branch;
    // A short state reported with the step (a handoff's status line).
    std::optional<QString> status;
    QString next;
    // One of the ThreadAuthor texts.
    QString author;
    // The agent session that reported it.
    std::optional<QString> sourceSessionId;
    QDateTime createdAt;
    std::optional<QString> title;
    // Written: the row's own workstream. Read: the workstream its source
    // session is assigned to when it has one, else the row's own.
    std::optional<QString> workstreamId;

    bool operator==(const ThreadNextRecord&) const = default;
};

} // namespace orlo
