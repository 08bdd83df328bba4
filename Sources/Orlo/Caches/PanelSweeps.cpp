/*
 * Stateless passes over lists of panels. One picks the stopped agent panels that may be closed,
 * one picks the agent panels still running, and one indexes panels by group and branch, with the
 * group key built by its neighbour. Panels that are not agents drop out of the first two.
 */
#include "Orlo/Caches/PanelSweeps.h"

namespace orlo {

QStringList IdleSweep::closable(const QList<Candidate>& candidates, const QSet<QString>& liveSessionIds,
                                const QSet<QString>& flaggedSessionIds)
{
    QStringList ids;
    for (const Candidate& candidate : candidates) {
        if (candidate.kind != PanelKind::agent || candidate.isRunning || candidate.worktreeBranch)
            continue;
        // A candidate without a session id skips this test and stays closable; an id in either set
        // keeps its panel open.
        if (candidate.sessionId
            && (liveSessionIds.contains(*candidate.sessionId) || flaggedSessionIds.contains(*candidate.sessionId)))
            continue;
        ids.append(candidate.id);
    }
    return ids;
}

QList<NotesAtRisk::Candidate> NotesAtRisk::among(const QList<Candidate>& candidates)
{
    QList<Candidate> atRisk;
    for (const Candidate& candidate : candidates) {
        if (candidate.kind == PanelKind::agent && candidate.isRunning)
            atRisk.append(candidate);
    }
    return atRisk;
}

QString LivePanelIndex::groupKey(const QString& repoPath, const std::optional<QString>& workstreamId)
{
    // The separator keeps path and id apart: without it "/a" with "bc" and "/ab" with "c" would
    // share a key. An absent id and an empty one give the same key.
    return repoPath + QChar(0x0001) + workstreamId.value_or(QString());
}

QHash<QString, QHash<QString, QString>> LivePanelIndex::byRepo(const QList<Entry>& entries,
                                                               const QHash<QString, QString>& currentBranchByRepo)
{
    QHash<QString, QHash<QString, QString>> index;
    for (const Entry& entry : entries) {
        std::optional<QString> branch = entry.liveBranch ? entry.liveBranch : entry.launchBranch;
        if (!branch) {
            const auto current = currentBranchByRepo.constFind(entry.repoPath);
            if (current == currentBranchByRepo.cend())
                continue;
            branch = *current;
        }
        index[groupKey(entry.repoPath, entry.workstreamId)].insert(*branch, entry.panelId);
    }
    return index;
}

} // namespace orlo
