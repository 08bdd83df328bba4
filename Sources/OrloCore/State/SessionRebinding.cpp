/*
 * Finds the session a panel should move to once its bound session has ended. Both functions only
 * compute from their arguments; rebinding is left to the caller.
 */
#include "SessionRebinding.h"

namespace orlo::SessionRebinding {

QString searchDirectory(const std::optional<SessionRecord>& bound, const QString& panelCwd)
{
    if (bound && bound->cwd)
        return *bound->cwd;
    return panelCwd;
}

std::optional<QString> successor(const std::optional<SessionRecord>& bound, const QList<SessionRecord>& candidates,
                                 const QSet<QString>& claimed, const QSet<QString>& companions,
                                 const std::optional<QString>& expectedProjectPath)
{
    if (!bound || bound->isLive || !expectedProjectPath)
        return std::nullopt;
    const SessionRecord* best = nullptr;
    for (const SessionRecord& candidate : candidates) {
        // Candidates already claimed, companion runs, child sessions and ended ones are passed
        // over. Activity must be strictly later than the bound session's, so an equal time doesn't
        // qualify.
        if (candidate.id == bound->id || claimed.contains(candidate.id) || companions.contains(candidate.id)
            || candidate.projectPath != *expectedProjectPath || candidate.parentSessionId || !candidate.isLive
            || !(candidate.lastActivityAt > bound->lastActivityAt))
            continue;
        // The latest activity wins: with the bound session at 10:00 and candidates at 10:05 and
        // 10:07, the latter is taken. On a tie the earlier one in the list stays.
        if (!best || candidate.lastActivityAt > best->lastActivityAt)
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return best->id;
}

} // namespace orlo::SessionRebinding
