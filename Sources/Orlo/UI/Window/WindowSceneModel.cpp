/*
 * Holds what one workspace window shows and turns user actions into calls on the workspace
 * controller, the panel view state and the window services. Sidebar steps, panel numbers and
 * freshly launched panels all end in showPanel, which switches space, selects the project and
 * focuses the panel. Sheets and notices are opened by setting state here, not by running them
 * directly. Git queries run in the background, and their results are applied only if the object
 * they need still exists.
 */
#include "Orlo/UI/Window/WindowSceneModel.h"

#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Layout/CarouselPaging.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Models/NextCapture.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Workspace/ProjectFolderCheck.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/WorkstreamCreation.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Window/PanelReveal.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "Orlo/UI/Window/WorktreeRetiring.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace orlo {

// The break provider is the first one configured, or YouTube Shorts when the list is empty. The
// project id is stored as the spec gives it and is looked up afresh by whoever needs the project.
WindowSceneModel::WindowSceneModel(const WindowLaunchSpec& spec, WorkspaceWindows& windows, QObject* parent)
    : QObject(parent)
    , m_breakProvider(windows.services().breakProviders.value(0, BreakProvider::youTubeShorts()))
    , m_breakMode(BreakMode::full)
    , m_id(spec.id)
    , m_windows(windows)
    , m_selectedProjectId(spec.initialProjectId)
{
}

AppEnvironment* WindowSceneModel::env() const
{
    return m_windows.env();
}

WorkspaceController* WindowSceneModel::workspace() const
{
    return env()->workspace();
}

void WindowSceneModel::setSelectedProjectId(const std::optional<QString>& id)
{
    // Setting the same id again sends no signals, so a listener that writes the value back can't
    // start a loop.
    if (m_selectedProjectId == id)
        return;
    m_selectedProjectId = id;
    emit selectedProjectIdChanged();
    emit changed();
}

// ---------------------------------------------------------------- selection and projects

std::optional<Project> WindowSceneModel::selectedProject() const
{
    // An explicit selection decides alone: if its lookup finds nothing, the fallback below isn't
    // tried.
    if (m_selectedProjectId)
        return workspace()->project(*m_selectedProjectId);
    const std::optional<Space> space = workspace()->activeSpace();
    if (!space)
        return std::nullopt;
    for (const Project& project : space->projects) {
        if (!project.panels.isEmpty())
            return project;
    }
    return std::nullopt;
}

void WindowSceneModel::selectSpace(const QString& spaceId)
{
    WorkspaceController* controller = workspace();
    // Has to run before the active space changes, while activeSpaceId still names the space being
    // left. Choosing the space that is already active records nothing.
    if (controller->activeSpaceId() && *controller->activeSpaceId() != spaceId)
        controller->rememberLastSeen(m_selectedProjectId, *controller->activeSpaceId());
    controller->setActiveSpaceId(spaceId);
    std::optional<QString> selected;
    for (const Space& space : controller->workspace().spaces) {
        // The remembered project counts only while it still exists; otherwise the window ends up
        // with no selection.
        if (space.id == spaceId && space.lastSelectedProjectId && controller->project(*space.lastSelectedProjectId))
            selected = space.lastSelectedProjectId;
    }
    // This overwrites the selection, so a caller that wants a particular project must set it after
    // calling selectSpace, as showPanel does.
    setSelectedProjectId(selected);
}

namespace {

// The active space, else the first one; none only when the workspace has no spaces at all.
std::optional<QString> targetSpaceId(const WorkspaceController& controller)
{
    if (controller.activeSpaceId())
        return controller.activeSpaceId();
    if (!controller.workspace().spaces.isEmpty())
        return controller.workspace().spaces.constFirst().id;
    return std::nullopt;
}

} // namespace

void WindowSceneModel::addProject()
{
    WorkspaceController* controller = workspace();
    const std::optional<QString> spaceId = targetSpaceId(*controller);
    // A project needs a space to live in. The request for one is raised along with a flag that
    // adding was interrupted, so it can resume once the space exists.
    if (!spaceId) {
        setPendingSpaceCreation(true);
        setResumeAddProjectAfterSpaceCreation(true);
        return;
    }
    const auto& chooser = m_windows.services().chooseFolder;
    const std::optional<QString> path = chooser ? chooser(m_nsWindow) : std::nullopt;
    // A cancelled chooser, an absent chooser service and an empty path all end quietly.
    if (!path || path->isEmpty())
        return;
    if (const std::optional<QString> refused = ProjectFolderCheck::refusal(*path)) {
        // The window's titled notice says why.
        setRetireNotice(RetireNotice::Content{QStringLiteral("Couldn't add the project"), *refused});
        return;
    }
    for (const Space& space : controller->workspace().spaces) {
        if (space.id != *spaceId)
            continue;
        // Only the target space is consulted. When an existing project is offered, nothing is
        // added here and the offer takes over.
        if (std::optional<Project> existing = WorkstreamCreation::offer(*path, space)) {
            setWorkstreamOffer(existing);
            return;
        }
    }
    const std::optional<Project> added = controller->addProject(*path, *spaceId);
    setSelectedProjectId(added ? std::optional<QString>(added->id) : std::nullopt);
}

// Adds a folder without the chooser. Unlike addProject, it creates a space itself when there is
// none instead of asking, and it makes no workstream offer.
void WindowSceneModel::addSuggested(const QString& path)
{
    if (const std::optional<QString> refused = ProjectFolderCheck::refusal(path)) {
        setRetireNotice(RetireNotice::Content{QStringLiteral("Couldn't add the project"), *refused});
        return;
    }
    WorkspaceController* controller = workspace();
    if (controller->workspace().spaces.isEmpty())
        controller->addSpace(QStringLiteral("Personal"), QStringLiteral("person"), std::nullopt, std::nullopt);
    const std::optional<QString> spaceId = targetSpaceId(*controller);
    if (!spaceId)
        return;
    const std::optional<Project> added = controller->addProject(path, *spaceId);
    setSelectedProjectId(added ? std::optional<QString>(added->id) : std::nullopt);
    // Runs whether or not the project could be added.
    if (m_windows.services().refreshSuggestions)
        m_windows.services().refreshSuggestions();
}

void WindowSceneModel::retire(const QString& repoPath, const QString& branch, std::function<void(bool)> done,
                              WorktreeRetirement::Asking asking)
{
    WorktreeRetiring::retire(m_windows, this, WorktreeRetiring::Request{repoPath, branch, std::nullopt, asking},
                             std::move(done));
}

void WindowSceneModel::askRetire(const RetireQuestion& question, std::function<void(bool)> done)
{
    // A question still open is answered "keep" by the new one.
    answerRetire(false);
    // Stored after the old question is answered, since answerRetire clears this member, and before
    // the new question is published, so an immediate answer finds its callback.
    m_retireAnswered = std::move(done);
    setRetireQuestion(question);
}

void WindowSceneModel::answerRetire(bool remove)
{
    // Question and callback are taken out of the members before either is acted on. A callback may
    // then ask a new question without losing it, and a second answer finds no question and does
    // nothing.
    const std::optional<RetireQuestion> question = m_retireQuestion;
    std::function<void(bool)> done = std::move(m_retireAnswered);
    m_retireAnswered = nullptr;
    if (!question)
        return;
    setRetireQuestion(std::nullopt);
    if (remove) {
        WorktreeRetiring::remove(m_windows, this, *question, std::move(done));
    } else if (done) {
        // Keeping the worktree also reports true, so the argument doesn't tell whether anything
        // was removed.
        done(true);
    }
}

QStringList WindowSceneModel::panelsWorkingIn(const QString& worktreePath) const
{
    return WorktreeRetiring::panelsWorkingIn(*env(), worktreePath);
}

// Carries out one step of a plan: opens an agent panel and reveals it, prepares the worktree
// sheet, or shows why the plan is blocked. A failed launch becomes a notice and leaves the
// selection alone.
void WindowSceneModel::run(const DispatchPlan& plan, AgentID agent, const std::optional<QString>& title)
{
    if (const auto* open = std::get_if<DispatchPlan::OpenPanel>(&plan.step)) {
        const PanelOpening opened = workspace()->openAgentPanel(open->projectId, agent, open->prompt);
        if (!opened) {
            setDispatchNotice(LaunchFailureText::describe(opened.error().value));
            return;
        }
        revealLaunched(*opened, open->projectId, title);
    } else if (const auto* sheet = std::get_if<DispatchPlan::NeedsWorktreeSheet>(&plan.step)) {
        const std::optional<Project> project = workspace()->project(sheet->projectId);
        if (!project)
            return;
        QPointer<WindowSceneModel> self(this);
        // The false is a placeholder for whether the project is a git repository. The offer is
        // published only after the background check has filled it in, so the sheet never shows the
        // placeholder.
        DispatchWorktreeOffer offer{QUuid::createUuid(), project->id,  project->name,    project->path, false,
                                    sheet->suggestedBranch, sheet->prompt, title, agent};
        // Copied out so that the background function touches neither the model nor the project.
        const QString path = project->path;
        runInBackground(
            this, [path] { return WorktreeManager::isGitRepo(path); },
            [self, offer](bool isGitRepo) mutable {
                // The window may have closed while git was running.
                if (!self)
                    return;
                offer.isGitRepo = isGitRepo;
                self->setDispatchOffer(offer);
            });
    } else if (const auto* blocked = std::get_if<DispatchPlan::Blocked>(&plan.step)) {
        setDispatchNotice(blocked->text);
    }
}

void WindowSceneModel::revealLaunched(const std::optional<Panel>& panel, const QString& projectId,
                                      const std::optional<QString>& title)
{
    // Without a panel only the project is brought up. The space is switched first because
    // selectSpace replaces the selection.
    if (!panel) {
        if (const auto spaceId = PanelReveal::spaceSwitch(projectId, workspace()->workspace().spaces,
                                                          workspace()->activeSpaceId()))
            selectSpace(*spaceId);
        setSelectedProjectId(projectId);
        return;
    }
    // Renamed before it is shown, so the panel comes up under its final title.
    if (title)
        workspace()->renamePanel(panel->id, *title);
    showPanel(panel->id, projectId);
}

// Saves the text selected in a panel's terminal as the next step for the branch its folder is on.
// It does nothing unless the panel exists, has a terminal controller and yields a usable note from
// its selection.
void WindowSceneModel::captureSelectionAsNext(const QString& panelId, const QString& projectId)
{
    WorkspaceController* controller = workspace();
    const std::optional<Panel> panel = controller->panel(panelId);
    TerminalPanelController* terminal = panel ? controller->controller(panelId) : nullptr;
    const std::optional<QString> selected = terminal ? terminal->selectedText() : std::nullopt;
    const std::optional<QString> next = selected ? NextCapture::note(*selected, 280) : std::nullopt;
    if (!next)
        return;
    const std::optional<Project> project = controller->project(projectId);
    // The record names a workstream only when the project is one; an ordinary project leaves the
    // field empty.
    const std::optional<QString> workstreamId =
        project && project->isWorkstream() ? std::optional<QString>(project->id) : std::nullopt;
    // Copied because the panel may have changed or gone by the time the branch is known.
    const QString cwd = panel->cwd;
    QPointer<AppEnvironment> environment(env());
    // The branch is read with git, never on the main thread.
    runInBackground(
        this, [cwd] { return WorktreeManager::currentBranch(cwd); },
        [environment, cwd, next, workstreamId](std::optional<QString> branch) {
            // Without a branch there is nothing to file the note under, so it is dropped.
            if (!branch || !environment)
                return;
            ThreadNextRecord record;
            record.repoPath = ThreadKey::repoPath(cwd);
            record.branch = *branch;
            record.next = *next;
            record.author = QString::fromUtf16(ThreadAuthor::user);
            record.createdAt = QDateTime::currentDateTimeUtc();
            record.workstreamId = workstreamId;
            (void)environment->intentStore()->recordNext(record);
            // The model is reloaded after the write so that it picks up the new record.
            environment->intentModel()->reload();
        });
}

void WindowSceneModel::captureSelectionAsProjectNote()
{
    // The home screen doesn't clear the selection, so selectedProject would still return the
    // project hidden behind it. Hence this separate test, here and in the other methods that act
    // on the active panel.
    if (m_homeSelected)
        return;
    const std::optional<Project> project = selectedProject();
    if (!project || !project->activePanelId)
        return;
    if (m_windows.services().beginNoteCapture)
        m_windows.services().beginNoteCapture(*project->activePanelId, project->id);
}

void WindowSceneModel::dismissModalSurfaces()
{
    setSettingsRoute(std::nullopt);
    setShowSearch(false);
    setShowReleaseNotes(false);
    // Cleared together with the resume flag below: if that flag stayed set, a space created later
    // for another reason would set off adding a project.
    setPendingSpaceCreation(false);
    setResumeAddProjectAfterSpaceCreation(false);
    setDispatchOffer(std::nullopt);
    setInspectingSessionId(std::nullopt);
}

// ---------------------------------------------------------------- keyboard and panels

void WindowSceneModel::showPanel(const QString& panelId, const QString& projectId)
{
    // The order matters. Switching space replaces the selection, so it comes before the project is
    // set; the home screen is then left and the project's panels come forward before a pane is
    // focused.
    WorkspaceController* controller = workspace();
    if (const auto spaceId =
            PanelReveal::spaceSwitch(projectId, controller->workspace().spaces, controller->activeSpaceId()))
        selectSpace(*spaceId);
    setSelectedProjectId(projectId);
    setHomeSelected(false);
    PanelViewState* state = env()->viewState();
    state->focusPanels(projectId);
    // A panel already in a pane is focused where it is, which keeps the split layout. Only a panel
    // that no pane shows takes over the view.
    if (!state->focusPaneShowing(panelId, projectId))
        state->solo(panelId, projectId);
    controller->select(panelId, projectId);
    controller->focusKeyboard(panelId, false);
    // Bringing a session's panel up counts as having seen it, so its attention mark is cleared.
    if (const std::optional<Panel> panel = controller->panel(panelId); panel && panel->sessionId)
        env()->attention()->clear(*panel->sessionId);
}

void WindowSceneModel::step(int delta)
{
    if (!m_selectedProjectId)
        return;
    CarouselPaging::step(*env()->viewState(), *m_selectedProjectId, delta);
}

// Moves the focus in the view state first, then reads the grid back to see which pane got it and
// brings the controller's selection, the keyboard and the attention marks into line.
void WindowSceneModel::moveFocus(PaneEdge edge)
{
    if (!m_selectedProjectId)
        return;
    const QString projectId = *m_selectedProjectId;
    setHomeSelected(false);
    PanelViewState* state = env()->viewState();
    state->focusPanels(projectId);
    state->moveFocus(edge, projectId);
    const std::optional<Project> project = workspace()->project(projectId);
    if (!project)
        return;
    const QSet<QString> hiding = m_windows.services().hiding ? m_windows.services().hiding() : QSet<QString>();
    const PaneGrid grid = state->grid(projectId, derivedPanePanelId(*project, hiding));
    if (!grid.focusedPaneId)
        return;
    const std::optional<Pane> pane = grid.pane(*grid.focusedPaneId);
    const std::optional<QString> panelId = pane ? pane->content.panelId() : std::nullopt;
    // A focused pane may hold something other than a panel. The pane keeps the focus, and the
    // controller's selection stays where it was.
    if (!panelId)
        return;
    workspace()->select(*panelId, projectId);
    workspace()->focusKeyboard(*panelId, false);
    if (const std::optional<Panel> panel = workspace()->panel(*panelId); panel && panel->sessionId)
        env()->attention()->clear(*panel->sessionId);
}

std::optional<SidebarStop> WindowSceneModel::currentSidebarStop() const
{
    if (m_homeSelected || !m_selectedProjectId)
        return std::nullopt;
    const std::optional<Project> project = workspace()->project(*m_selectedProjectId);
    // The rows of a collapsed project aren't stops to step from, so its active panel doesn't count
    // as the current position.
    if (!project || !project->activePanelId || m_collapsedProjectIds.contains(project->id))
        return std::nullopt;
    return SidebarStop{*project->activePanelId, project->id};
}

// Flattens the active space into rows of panels in project order and lets SidebarWalk pick the
// stop that lies delta away. With no target, nothing changes.
void WindowSceneModel::stepSidebar(int delta)
{
    QList<SidebarWalk::ProjectRows> rows;
    if (const std::optional<Space> space = workspace()->activeSpace()) {
        for (const Project& project : space->projects) {
            SidebarWalk::ProjectRows row{project.id, {}};
            for (const Panel& panel : project.panels)
                row.panelIds.append(panel.id);
            rows.append(row);
        }
    }
    const QList<SidebarStop> stops = SidebarWalk::stops(rows, m_collapsedProjectIds);
    if (const std::optional<SidebarStop> target = SidebarWalk::target(stops, currentSidebarStop(), delta))
        showPanel(target->panelId, target->projectId);
}

void WindowSceneModel::selectSpaceAt(int index)
{
    const QList<Space>& spaces = workspace()->workspace().spaces;
    // Positions count from 1: with three spaces, 1 opens the first and 3 the last, while 0 and 4
    // are ignored.
    if (index >= 1 && index <= spaces.size())
        selectSpace(spaces.at(index - 1).id);
}

void WindowSceneModel::selectPanelAt(int index)
{
    const std::optional<Project> project = selectedProject();
    if (!project || index < 1 || index > project->panels.size())
        return;
    showPanel(project->panels.at(index - 1).id, project->id);
}

// The panel that window-wide commands act on. None while the home screen is up, even though a
// project stays selected behind it.
std::optional<Panel> WindowSceneModel::activePanel() const
{
    if (m_homeSelected)
        return std::nullopt;
    const std::optional<Project> project = selectedProject();
    if (!project || !project->activePanelId)
        return std::nullopt;
    return workspace()->panel(*project->activePanelId);
}

NavigatorController* WindowSceneModel::focusedNavigator() const
{
    const std::optional<Panel> panel = activePanel();
    // A panel of another kind has no navigator to hand out, so the result is null.
    if (!panel || panel->kind != PanelKind::browser)
        return nullptr;
    return workspace()->liveNavigatorController(panel->id);
}

// Nothing is closed here: the panel goes to the service, and without that service the call has no
// effect.
void WindowSceneModel::closeActivePanel()
{
    if (const std::optional<Panel> panel = activePanel(); panel && m_windows.services().closeAskingForHandoff)
        m_windows.services().closeAskingForHandoff(*panel);
}

void WindowSceneModel::closeActivePanelWithoutHandoff()
{
    if (const std::optional<Panel> panel = activePanel(); panel && m_windows.services().closeWithoutHandoff)
        m_windows.services().closeWithoutHandoff(*panel);
}

void WindowSceneModel::removeActivePanelFromView()
{
    if (m_homeSelected)
        return;
    const std::optional<Project> project = selectedProject();
    if (!project || !project->activePanelId)
        return;
    PanelViewState* state = env()->viewState();
    const std::optional<QString> shown = derivedPanePanelId(*project, {});
    // The last pane is never taken away: with two panes the active panel leaves the view, with one
    // the call does nothing. The panel itself is not closed.
    if (state->grid(project->id, shown).panes.size() > 1)
        state->removeFromView(*project->activePanelId, project->id, shown);
}

} // namespace orlo
