#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

// A folder an agent worked in: its encoded transcript folder name and when.
struct ProjectCandidate {
    QString encodedPath{};
    QDateTime lastActivityAt{};

    bool operator==(const ProjectCandidate&) const = default;
};

// A folder offered as a new project.
struct ProjectSuggestion {
    QString path{};
    QString name{}; // the last component of path
    QDateTime lastActivityAt{};

    const QString& id() const { return path; }
    bool operator==(const ProjectSuggestion&) const = default;
};

namespace ProjectSuggestions {

// The folders agents worked in recently that are not projects yet, newest
// first, at most `limit`. Folders inside the application's own agent worktrees
// are never offered; names that resolve to one folder give one suggestion with
// the latest time. Folders of equal time keep the order they were first seen in.
QList<ProjectSuggestion> suggest(const QList<ProjectCandidate>& candidates, const QStringList& existingPaths,
                                 const std::function<std::optional<QString>(const QString&)>& resolve, qsizetype limit);

} // namespace ProjectSuggestions

} // namespace orlo
