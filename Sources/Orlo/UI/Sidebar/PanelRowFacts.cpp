/*
 * Answers four questions about a panel from values passed in: whether its row is selected, whether
 * its session is live, which known repository holds its folder, and which checkout it shows.
 * Nothing is stored here, and nothing runs git. Only the checkout builds on another answer, using
 * the repository lookup when the panel has no worktree branch.
 */
#include "Orlo/UI/Sidebar/PanelRowFacts.h"

#include "OrloCore/Layout/PanelViewState.h"

namespace orlo::PanelRowFacts {

bool isSelected(const Project& project, const QString& panelId, const std::optional<QString>& selectedProjectId,
                const PanelViewState& viewState)
{
    // An empty selected project id equals no project id, so with nothing selected no row is.
    return project.activePanelId == panelId && selectedProjectId == project.id
        && !viewState.focusedConfigs.contains(project.id) && !viewState.focusedTranscripts.contains(project.id)
        && !viewState.focusedReviews.contains(project.id) && !viewState.focusedChangesPages.contains(project.id);
}

bool isLiveSession(const Panel& panel, bool isRunning, bool hasController, bool isBusy,
                   const QSet<QString>& liveSessionIds)
{
    switch (panel.kind) {
    case PanelKind::shell:
        return isRunning;
    case PanelKind::agent:
        if (hasController)
            return isBusy;
        // An agent without a session id counts as not live.
        return panel.sessionId && liveSessionIds.contains(*panel.sessionId);
    case PanelKind::browser:
        return false;
    }
    return false;
}

std::optional<QString> repoPath(const QString& cwd, const QHash<QString, QString>& currentBranchByRepo)
{
    // The folder itself, then each folder above it, nearest first, with and
    // without its closing slash: a lookup per level, however many
    // repositories there are.
    if (currentBranchByRepo.contains(cwd))
        return cwd;
    // For "/a/b/c" the tries are "/a/b/", "/a/b", "/a/" and so on. Cutting only at slashes keeps
    // "/a/bc" from matching a repository "/a/b".
    for (qsizetype at = cwd.size() - 1; at >= 0; --at) {
        if (cwd.at(at) != QLatin1Char('/'))
            continue;
        for (const QString& repo : {cwd.left(at + 1), cwd.left(at)})
            if (currentBranchByRepo.contains(repo))
                return repo;
    }
    return std::nullopt;
}

std::optional<Checkout> checkout(const Panel& panel, const QHash<QString, QString>& currentBranchByRepo,
                                 const std::optional<WorktreeStatus>& worktreeStatus,
                                 const std::optional<BranchDiffStat>& diffStat)
{
    if (panel.kind == PanelKind::browser)
        return std::nullopt;
    // Without a cached status the worktree shows as not dirty.
    if (panel.worktreeBranch)
        return Checkout::worktree(*panel.worktreeBranch, worktreeStatus && worktreeStatus->isDirty, diffStat);
    const std::optional<QString> repo = repoPath(panel.cwd, currentBranchByRepo);
    if (!repo)
        return std::nullopt;
    return Checkout::main(currentBranchByRepo.value(*repo));
}

} // namespace orlo::PanelRowFacts
