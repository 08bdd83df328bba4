#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Git/PRStatus.h"
#include "OrloCore/Models/Project.h"
#include "OrloCore/Review/ReviewTarget.h"
#include "Orlo/UI/Window/WindowSurfaces.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

class PanelViewState;
class WindowSceneModel;

// What the detail column of a window shows and what its pages do.
namespace DetailPages {

enum class Shown { carousel, home };

// The carousel when a project is selected that has something to show (a
// panel not being closed, or an open transcript, configuration, review or
// changes page), unless the home flag is set while none of its transcript,
// configuration, review or changes pages has the focus; else the home screen.
Shown choose(const std::optional<Project>& project, const QSet<QString>& hiding, const PanelViewState& state,
             bool homeSelected);

// Running a text on a branch of a repository, as the carousel's dispatch
// does: refused without a project or for a branch the repository lacks; the
// worktree sheet while an agent works in the repository's own folder; else a
// new agent panel.
DispatchPlan planDispatch(const std::optional<QString>& projectId, const QString& repoPath, const QString& branch,
                          const QString& text, const QStringList& liveAgentCwds, const QSet<QString>& knownBranches);

// The carousel's dispatch: the repository's branches are known once its scan
// finished; a repository never scanned is scanned first (off the main
// thread), so only a branch missing from a real scan is refused. done runs
// after the plan was handed to the window (tests).
void dispatch(WindowSceneModel* window, const QString& repoPath, const QString& branch, const QString& text,
              std::function<void()> done = {}, AgentID agent = AgentID::claudeCode);
// Running a review's instruction with the given agent: in the reviewed
// worktree, found again off the main thread, or a notice that it is gone; a
// review without a worktree runs as the carousel's dispatch does. done as
// above.
void dispatchReview(WindowSceneModel* window, const ReviewTarget& target, const QString& text, AgentID agent,
                    std::function<void()> done = {});
// Opens the review page of a branch of the project (its worktree looked up
// off the main thread) and brings the project forward; done as above.
void reviewBranch(WindowSceneModel* window, const Project& project, const QString& branch,
                  std::function<void()> done = {});
// The same for a branch of a repository shown in the project (a worktree's
// repository, an inbox row's).
void reviewBranch(WindowSceneModel* window, const QString& repoPath, const QString& branch, const QString& projectId,
                  std::function<void()> done = {});
// The same for a pull request's head branch, the pull request attached to the review.
void reviewPullRequest(WindowSceneModel* window, const QString& repoPath, const PRStatus& pullRequest,
                       const QString& projectId, std::function<void()> done = {});

} // namespace DetailPages

} // namespace orlo
