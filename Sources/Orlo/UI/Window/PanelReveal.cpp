/*
 * Brings the user from a session or an inbox row to the place that shows it. A session is first
 * looked for among the open panels, then resumed in a new panel, and its transcript is the last
 * resort. Inbox rows about reviews go to the review page, while the others end in the same session
 * route or directly at a panel. The window is brought forward before its content changes.
 */
#include "Orlo/UI/Window/PanelReveal.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowActivation.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Controller/WorkspaceController.h"

namespace orlo::PanelReveal {

namespace {

// Every way to a panel from outside the windows (a notification, the tray,
// the overlay) lands here: the window comes to the front and takes the
// keyboard before the panel is shown, which clears its "needs you" flag.
void surface(WindowSceneModel* window)
{
    if (window)
        WindowActivation::bringForward(window->nsWindow());
}

} // namespace

std::optional<QString> spaceSwitch(const QString& projectId, const QList<Space>& spaces,
                                   const std::optional<QString>& activeSpaceId)
{
    for (const Space& space : spaces) {
        for (const Project& project : space.projects) {
            // With space A active, a project in B gives B and one in A gives nothing. With no
            // active space the comparison fails for every id, so the project's space is returned.
            if (project.id == projectId)
                return activeSpaceId == space.id ? std::nullopt : std::optional<QString>(space.id);
        }
    }
    return std::nullopt;
}

void reveal(AppEnvironment& env, const WindowRegistry& registry, const QString& sessionId)
{
    WorkspaceController* workspace = env.workspace();
    std::optional<std::pair<QString, QString>> bound; // panel, project
    forEachPanel(workspace->workspace(), [&](const Project& project, const Panel& panel) {
        // The walk cannot be stopped early, so the test on bound keeps the first match.
        if (!bound && panel.sessionId == sessionId)
            bound = std::pair(panel.id, project.id);
    });
    if (bound) {
        if (WindowSceneModel* window = registry.targetWindow(bound->second)) {
            surface(window);
            window->showPanel(bound->first, bound->second);
        }
        // A session bound to a panel ends here even without a window; going on would resume it a
        // second time.
        return;
    }

    WindowSceneModel* window = registry.fallbackWindow();
    if (!window)
        return;
    surface(window);
    const AppEnvironment::SessionResume resume = env.resumeRoute(sessionId);
    std::optional<Project> first;
    for (const Space& space : workspace->workspace().spaces) {
        // An empty space leaves first unset, which leads to the transcript, as a panel needs a
        // project to live in.
        if (resume.spaceId == space.id && !space.projects.isEmpty())
            first = space.projects.constFirst();
    }
    if (!first) {
        window->setInspectingSessionId(sessionId);
        return;
    }
    // The space id is known to be set, since first is filled only after it matched a space. The
    // space is switched before one of its projects is selected.
    window->selectSpace(*resume.spaceId);
    window->setSelectedProjectId(first->id);
    const PanelOpening opened = workspace->resumePanel(first->id, sessionId, resume.agent);
    // Both an error and an opening without a panel fall back to the transcript.
    if (!opened || !*opened)
        window->setInspectingSessionId(sessionId);
}

void focusInboxRow(AppEnvironment& env, const WindowRegistry& registry, const InboxRow& row,
                   std::function<void()> done)
{
    // The window showing the project, else the one last used.
    WindowSceneModel* window = registry.targetWindow(row.projectId);
    const bool review = row.kind == InboxRow::Kind::checksFailed || row.kind == InboxRow::Kind::awaitingReview;
    if (window && review && row.branch) {
        surface(window);
        // The callback is handed over here, so this path returns before the call at the end and
        // done is not run twice.
        DetailPages::reviewBranch(window, row.repoPath, *row.branch, row.projectId, std::move(done));
        return;
    }
    if (window && !review && row.sessionId)
        reveal(env, registry, *row.sessionId);
    else if (window && !review && row.panelId) {
        surface(window);
        window->showPanel(*row.panelId, row.projectId);
    }
    if (done)
        done();
}

} // namespace orlo::PanelReveal
