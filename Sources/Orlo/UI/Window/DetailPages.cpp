/*
 * Decides what a workspace window's detail area shows and starts agents or reviews from it. The
 * decisions, choose and planDispatch, are plain functions of their arguments; the functions around
 * them gather live state, do the slow lookups in the background and apply the result to the
 * window. Since the window can close during such a wait, each continuation holds it weakly and
 * checks it first. The done callback runs at the end whatever the outcome, even when the window
 * has gone.
 */
#include "Orlo/UI/Window/DetailPages.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloShell/Review/ReviewModel.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Home/HomeRouting.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::DetailPages {

Shown choose(const std::optional<Project>& project, const QSet<QString>& hiding, const PanelViewState& state,
             bool homeSelected)
{
    if (!project)
        return Shown::home;
    const QString& id = project->id;
    QStringList panelIds;
    for (const Panel& panel : project->panels)
        panelIds.append(panel.id);
    // Panels in the hiding set don't count, so a project whose panels are all hidden and which has
    // no page open falls back to Home.
    const bool visiblePanels = HomeRouting::hasVisiblePanels(panelIds, hiding);
    const bool transcriptOpen = state.transcript(id).has_value();
    const bool configOpen = state.openConfigs.contains(id);
    const bool reviewOpen = state.review(id).has_value();
    const bool changesOpen = state.openChangesPages.contains(id);
    if (!reviewOpen && !visiblePanels && !transcriptOpen && !configOpen && !changesOpen)
        return Shown::home;
    // A focused page wins over a selected Home.
    if (state.focusedTranscripts.contains(id) || state.focusedConfigs.contains(id) || state.focusedReviews.contains(id))
        return Shown::carousel;
    // Home therefore stays up only when it is selected and no page has focus: a project with two
    // visible panels and homeSelected true still gives Home.
    if (!homeSelected || state.focusedChangesPages.contains(id))
        return Shown::carousel;
    return Shown::home;
}

// The checks run from hardest stop to plain case: no project, then an unknown branch, then a
// folder already in use, and only then a panel in the repository itself. An empty knownBranches
// blocks every dispatch.
DispatchPlan planDispatch(const std::optional<QString>& projectId, const QString& repoPath, const QString& branch,
                          const QString& text, const QStringList& liveAgentCwds, const QSet<QString>& knownBranches)
{
    if (!projectId)
        return {DispatchPlan::Blocked{QStringLiteral("No Orlo project is set up for ") + repoPath}};
    if (!knownBranches.contains(branch))
        return {DispatchPlan::Blocked{QStringLiteral("Branch ") + branch
                                      + QStringLiteral(" no longer exists \u2014 this thread looks finished")}};
    const QString prompt = ThreadDispatch::prompt(std::nullopt, text);
    // An agent already working in this folder would share its files with the new one, so a
    // worktree is offered instead. The match is by exact string: "/src/app/" would not match
    // "/src/app".
    if (liveAgentCwds.contains(repoPath)) {
        QStringList existing(knownBranches.begin(), knownBranches.end());
        // A QSet has no fixed order; sorting gives the suggestion the same input each time.
        existing.sort();
        return {DispatchPlan::NeedsWorktreeSheet{*projectId, WorktreeOffer::suggestBranch(existing), prompt}};
    }
    return {DispatchPlan::OpenPanel{*projectId, prompt}};
}

namespace {

// The working folders of the running agent panels, in the form repository
// paths are compared in.
QStringList liveAgentCwds(const AppEnvironment& environment)
{
    QStringList cwds = environment.liveAgentCwds();
    for (QString& cwd : cwds)
        cwd = QDir::cleanPath(cwd);
    return cwds;
}

} // namespace

void dispatch(WindowSceneModel* window, const QString& repoPath, const QString& branch, const QString& text,
              std::function<void()> done, AgentID agent)
{
    QPointer<WindowSceneModel> self(window);
    auto plan = [self, repoPath, branch, text, done, agent] {
        if (self) {
            RepoBranchesCache* branches = self->env()->repoBranches();
            // Read inside the continuation, so after a scan it sees the branches that scan found.
            // A repository without an entry gives an empty set, which planDispatch reports as a
            // missing branch.
            const QSet<QString> known = branches->branchesByRepo().value(repoPath);
            self->run(planDispatch(self->selectedProjectId(), repoPath, branch, text,
                                   liveAgentCwds(*self->env()), known),
                      agent, std::nullopt);
        }
        if (done)
            done();
    };
    RepoBranchesCache* branches = window->env()->repoBranches();
    // With a scan on record the plan runs at once, and done is called before dispatch returns;
    // otherwise the plan is handed to the scan to run later.
    if (branches->hasScanned(repoPath))
        plan();
    else
        branches->forceScan(repoPath, plan);
}

void dispatchReview(WindowSceneModel* window, const ReviewTarget& target, const QString& text, AgentID agent,
                    std::function<void()> done)
{
    // A review made without a worktree goes through the ordinary dispatch, with its checks for
    // live agents and known branches.
    if (!target.worktreePath) {
        dispatch(window, target.repoPath, target.branch, text, std::move(done), agent);
        return;
    }
    QPointer<WindowSceneModel> self(window);
    const QString repo = target.repoPath;
    const QString branch = target.branch;
    const QString reviewed = *target.worktreePath;
    // Looking up the worktree and touching the disk is slow, so it runs off the main thread; that
    // part captures only copied strings, never the window.
    runInBackground(
        window,
        [repo, branch, reviewed] {
            // The branch's worktree now, when it is still the one reviewed.
            const std::optional<QString> path = WorktreeManager::path(repo, branch);
            // Canonical paths make two spellings through symbolic links equal. A missing path has
            // an empty canonical form, so isDir is tested first to keep two missing folders from
            // matching.
            const auto same = [](const QString& a, const QString& b) {
                return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
            };
            return path && QFileInfo(*path).isDir() && same(*path, reviewed) ? path : std::nullopt;
        },
        [self, branch, text, agent, done](std::optional<QString> worktree) {
            if (self) {
                const std::optional<QString> projectId = self->selectedProjectId();
                if (!worktree) {
                    self->setDispatchNotice(QStringLiteral("The worktree of ") + branch
                                            + QStringLiteral(" is gone, so this review's instruction has nowhere to run."));
                } else if (!projectId) {
                    self->setDispatchNotice(QStringLiteral("No Orlo project is set up for ") + *worktree);
                } else {
                    // The panel opens straight in the reviewed worktree, where the reviewed
                    // changes are, so no new worktree is suggested even if an agent is running
                    // there.
                    const PanelOpening opened = self->workspace()->openAgentPanelInWorktree(
                        *projectId, *worktree, branch, agent, ThreadDispatch::prompt(std::nullopt, text));
                    if (!opened)
                        self->setDispatchNotice(LaunchFailureText::describe(opened.error().value));
                    else
                        self->revealLaunched(*opened, *projectId, std::nullopt);
                }
            }
            if (done)
                done();
        });
}

void reviewBranch(WindowSceneModel* window, const Project& project, const QString& branch, std::function<void()> done)
{
    reviewBranch(window, project.path, branch, project.id, std::move(done));
}

namespace {

// Shared by branch and pull request reviews; a branch without a worktree still opens, with an
// empty worktreePath in its target.
void openReview(WindowSceneModel* window, const QString& repo, const QString& branch, const QString& projectId,
                const std::optional<PRStatus>& pullRequest, std::function<void()> done)
{
    QPointer<WindowSceneModel> self(window);
    runInBackground(
        window, [repo, branch] { return WorktreeManager::path(repo, branch); },
        [self, repo, branch, projectId, pullRequest, done](std::optional<QString> worktreePath) {
            if (self) {
                const ReviewTarget target{repo, branch, worktreePath};
                // The target is built once and given to both the review model and the view state,
                // so the two refer to the same review. A plain branch review passes an empty pull
                // request.
                self->env()->reviewModel()->setPullRequest(pullRequest, target);
                self->env()->viewState()->openReview(target, projectId);
                self->setSelectedProjectId(projectId);
                // With Home deselected and a review open for the project, choose returns the
                // carousel, which brings the review into view.
                self->setHomeSelected(false);
            }
            if (done)
                done();
        });
}

} // namespace

void reviewBranch(WindowSceneModel* window, const QString& repo, const QString& branch, const QString& projectId,
                  std::function<void()> done)
{
    openReview(window, repo, branch, projectId, std::nullopt, std::move(done));
}

void reviewPullRequest(WindowSceneModel* window, const QString& repo, const PRStatus& pullRequest,
                       const QString& projectId, std::function<void()> done)
{
    // The pull request's head branch is the one whose worktree is looked up and reviewed.
    openReview(window, repo, pullRequest.headRefName, projectId, pullRequest, std::move(done));
}

} // namespace orlo::DetailPages
