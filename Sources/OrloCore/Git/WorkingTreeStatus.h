#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What changed about one path on one side of the index.
enum class ChangeKind {
    added,
    modified,
    deleted,
    renamed,
    untracked,
    // Unmerged: both sides changed it, and the file may hold conflict markers.
    conflicted,
};

// One changed path on the staged side (index against the last commit) or on the
// working-tree side.
struct ChangeEntry {
    QString path; // relative to the checkout, as git holds it
    ChangeKind kind = ChangeKind::modified;
    bool staged = false;
    std::optional<QString> originalPath; // only on the staged entry of a rename or copy

    // "staged:<path>" or "unstaged:<path>": one path may appear once on each side.
    QString id() const { return (staged ? QStringLiteral("staged:") : QStringLiteral("unstaged:")) + path; }

    bool operator==(const ChangeEntry&) const = default;
};

// The staged and unstaged changes of one checkout, each in the order of the
// status lines that produced them.
struct WorkingTreeStatus {
    QList<ChangeEntry> staged;
    QList<ChangeEntry> unstaged;
    // The object the index holds for each path with a staged change, by
    // path: what a commit takes, which a new staging of the same path changes.
    QHash<QString, QString> indexObjects;
    // Why the status could not be read (git printed a record that is not
    // understood); the lists are then empty. None when it was read.
    std::optional<QString> failure;

    static WorkingTreeStatus empty() { return {}; }
    bool isEmpty() const { return staged.isEmpty() && unstaged.isEmpty(); }

    bool operator==(const WorkingTreeStatus&) const = default;
};

} // namespace orlo
