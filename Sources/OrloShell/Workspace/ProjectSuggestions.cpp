/*
 * Reduces the folders agents worked in to a short sorted list of possible projects. One pass
 * filters the candidates and merges those that resolve to the same path; sorting and cutting
 * follow. The paths are kept in order beside the hash of times because a hash has no dependable
 * order for the stable sort to preserve.
 */
#include "ProjectSuggestions.h"

#include "OrloCore/Foundation/PathComponents.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace orlo::ProjectSuggestions {

QList<ProjectSuggestion> suggest(const QList<ProjectCandidate>& candidates, const QStringList& existingPaths,
                                 const std::function<std::optional<QString>(const QString&)>& resolve, qsizetype limit)
{
    const QSet<QString> existing(existingPaths.cbegin(), existingPaths.cend());
    QStringList order;
    QHash<QString, QDateTime> latest;
    for (const ProjectCandidate& candidate : candidates) {
        // The encoded form of a folder inside a repository's .claude/worktrees/.
        if (candidate.encodedPath.contains(QLatin1String("--claude-worktrees-")))
            continue;
        const std::optional<QString> path = resolve(candidate.encodedPath);
        if (!path || existing.contains(*path))
            continue;
        // Candidates for /a at 9:00 and 11:00 leave one entry at 11:00, in the place of the first.
        auto it = latest.find(*path);
        if (it == latest.end()) {
            order.append(*path);
            latest.insert(*path, candidate.lastActivityAt);
        } else if (candidate.lastActivityAt > *it) {
            *it = candidate.lastActivityAt;
        }
    }

    QList<ProjectSuggestion> suggestions;
    suggestions.reserve(order.size());
    for (const QString& path : order)
        suggestions.append(ProjectSuggestion{path, PathComponents::last(path), latest.value(path)});
    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const ProjectSuggestion& a, const ProjectSuggestion& b) { return a.lastActivityAt > b.lastActivityAt; });
    // Cut only after sorting, so the oldest go. A negative limit gives an empty list.
    if (limit < suggestions.size())
        suggestions.resize(std::max<qsizetype>(limit, 0));
    return suggestions;
}

} // namespace orlo::ProjectSuggestions
