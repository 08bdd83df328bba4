/*
 * Joins the environment's hooks and the workspace's signals to the app's windows. Where a handler
 * needs a window, the registry supplies it, and the handler then changes the view state, the
 * workspace's selection or the window's model. A link clicked in a terminal takes the longest
 * path: it is resolved against the panel's directory, then handed to the handler for its kind of
 * target. The environment and the windows are held weakly and checked when a handler runs.
 */
#include "Orlo/App/EnvironmentWiring.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Notes/NoteCaptureButton.h"
#include "Orlo/UI/Window/PanelReveal.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Attention/NotificationCoordinator.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QDir>

#include <QPointer>

namespace orlo::EnvironmentWiring {

namespace {

// A link clicked in a terminal panel: web pages open in a browser panel of
// the project, Markdown files in the document reader beside the panel,
// other files in the file manager; relative paths are read from where the
// panel works.
void openLink(AppEnvironment& env, WindowSceneModel& window, const QString& panelId, const QString& projectId,
              const QString& link)
{
    WorkspaceController* workspace = env.workspace();
    // The context ledger is asked first and the stored panel only when that gives no directory;
    // with neither, the link is resolved without one.
    std::optional<QString> cwd;
    if (const std::optional<PanelContext> context = env.panelContexts()->context(panelId))
        cwd = context->logicalCwd;
    if (!cwd) {
        if (const std::optional<Panel> panel = workspace->panel(panelId))
            cwd = panel->cwd;
    }
    const TerminalLinkTarget target =
        TerminalLinkRoute::resolve(link, cwd, QDir::homePath(), TerminalLinkRoute::diskFileKind);

    QPointer<AppEnvironment> environment(&env);
    QPointer<WindowSceneModel> shown(&window);
    TerminalLinkOpener::Handlers handlers;
    handlers.openInNavigator = [environment, shown, projectId](const QUrl& url) {
        if (!environment || !shown)
            return;
        // QUrl keeps schemes in lower case, so a link written with HTTP still passes; anything but
        // a web scheme is dropped without a notice.
        const QString scheme = url.scheme();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
            return;
        // The result holds either an identity error or an optional panel. An error becomes a
        // notice in the window and an empty panel ends quietly; in both cases this handler leaves
        // the window's project and panes alone.
        const auto opened = environment->workspace()->openBrowser(projectId, url, true);
        if (const auto* error = std::get_if<IdentityError>(&opened)) {
            shown->setDispatchNotice(error->kind == IdentityError::Kind::unknownIdentity
                                         ? QStringLiteral("This space points at an account that no longer exists. "
                                                          "Pick one in Space Settings.")
                                         : error->description());
            return;
        }
        const std::optional<Panel>& panel = std::get<std::optional<Panel>>(opened);
        if (!panel)
            return;
        // The window is turned to the project before its panes are touched. If a pane already
        // shows the panel, that pane is focused; solo is the fallback for when none does. The
        // workspace's own selection follows last.
        shown->setSelectedProjectId(projectId);
        shown->setHomeSelected(false);
        PanelViewState* state = environment->viewState();
        state->focusPanels(projectId);
        if (!state->focusPaneShowing(panel->id, projectId))
            state->solo(panel->id, projectId);
        environment->workspace()->select(panel->id, projectId);
    };
    handlers.openDocument = [environment, shown, panelId, projectId](const QUrl& url) {
        if (!environment || !shown)
            return;
        // The active panel is worked out with the panels that the handoff close is hiding taken
        // into account. A project that is gone gives no active panel, and the document is still
        // opened.
        const std::optional<Project> project = environment->workspace()->project(projectId);
        const std::optional<QString> active =
            project ? derivedPanePanelId(*project, environment->handoffClose()->hiding()) : std::nullopt;
        environment->viewState()->openDocument(url, panelId, projectId, active);
        shown->setSelectedProjectId(projectId);
        shown->setHomeSelected(false);
    };
    TerminalLinkOpener::perform(target, handlers);
}

} // namespace

// Meant to run once: a second call would merely replace the assigned hooks, but would add another
// set of signal connections, so one menu choice would start two note captures. The connections
// have the windows object as context and end with it.
void connect(AppEnvironment& env, WorkspaceWindows& windows)
{
    QPointer<AppEnvironment> environment(&env);
    QPointer<WorkspaceWindows> shown(&windows);
    // One closure serves the environment, the inbox and the window services, so a session is
    // revealed the same way from each. An empty id does nothing.
    const auto reveal = [environment, shown](const QString& sessionId) {
        if (environment && shown && !sessionId.isEmpty())
            PanelReveal::reveal(*environment, *shown->registry(), sessionId);
    };

    env.focusSession = reveal;
    env.inboxRouter.onSelectSession = reveal;
    env.inboxRouter.onSelect = [environment, shown](const InboxRow& row) {
        if (environment && shown)
            PanelReveal::focusInboxRow(*environment, *shown->registry(), row);
    };
    env.inboxRouter.onOpenSettings = [shown] {
        if (!shown)
            return;
        // The window is picked before surfacing, so the settings route goes to that same one. With
        // no fallback window, surfacing is still asked for, without a project, and no route is
        // set.
        WindowSceneModel* window = shown->registry()->fallbackWindow();
        shown->registry()->surfaceWindow(window ? window->selectedProjectId() : std::nullopt);
        if (window)
            window->setSettingsRoute(SettingsRoute{SettingsPane::spaces});
    };
    env.selectedProjectIds = [shown] { return shown ? shown->registry()->selectedProjectIds() : QSet<QString>(); };
    env.surfaceWindow = [shown](const std::optional<QString>& projectId) {
        if (shown)
            shown->registry()->surfaceWindow(projectId);
    };
    env.openNoteEditor = [shown, environment](const AppEnvironment::NoteProposal& proposal) {
        WindowSceneModel* window = shown ? shown->registry()->targetWindow(proposal.projectId) : nullptr;
        const std::optional<Project> project =
            environment ? environment->workspace()->project(proposal.projectId) : std::nullopt;
        // The editor gets a copy of the project as it stands now and a fresh id, so two proposals
        // with the same draft stay separate requests. Without a window or a project the proposal
        // is dropped.
        if (window && project)
            window->setProjectNoteEditor(ProjectNoteEditorRequest{QUuid::createUuid(), *project, std::nullopt,
                                                                  proposal.draft, proposal.source,
                                                                  proposal.organizerMessage});
    };

    // What needs the user while a break shows becomes its cards.
    if (NotificationCoordinator* notifications = env.notifications()) {
        // The scene is read at each interrupt, not captured, so one set after this wiring is still
        // reached; with no scene the rows are not passed on here.
        notifications->onInterrupt = [shown](const QList<InboxRow>& rows) {
            if (shown && shown->breakPresence.scene)
                shown->breakPresence.scene->breakAnnounced(rows);
        };
    }

    WindowServices& services = windows.services();
    services.focusSession = reveal;
    services.beginNoteCapture = [environment](const QString& panelId, const QString& projectId) {
        if (environment)
            environment->beginNoteCapture(panelId, projectId);
    };
    services.refreshSuggestions = [environment] {
        if (environment)
            environment->refreshSuggestions();
    };
    WorkspaceController* workspace = env.workspace();
    QObject::connect(workspace, &WorkspaceController::terminalContextActionChosen, &windows,
                     [environment, shown](const QString& panelId, const QString& projectId,
                                          TerminalContextAction action) {
                         if (!environment || !shown)
                             return;
                         // Other actions have no effect here. Recording a note needs no window at
                         // this point; adding to next does, and is dropped without one.
                         if (action == TerminalContextAction::recordSelectionAsNote) {
                             environment->beginNoteCapture(panelId, projectId);
                         } else if (action == TerminalContextAction::addSelectionToNext) {
                             if (WindowSceneModel* window = shown->registry()->targetWindow(projectId))
                                 window->captureSelectionAsNext(panelId, projectId);
                         }
                     });
    QObject::connect(workspace, &WorkspaceController::linkOpened, &windows,
                     [environment, shown](const QString& panelId, const QString& projectId, const QString& link) {
                         if (!environment || !shown)
                             return;
                         if (WindowSceneModel* window = shown->registry()->targetWindow(projectId))
                             openLink(*environment, *window, panelId, projectId, link);
                     });
    // A click in a panel that a pane shows selects it in the window showing
    // its project.
    QObject::connect(workspace, &WorkspaceController::panelClicked, &windows,
                     [environment, shown](const QString& panelId, const QString& projectId) {
                         if (!environment || !shown)
                             return;
                         WindowSceneModel* window = shown->registry()->targetWindow(projectId);
                         PanelViewState* state = environment->viewState();
                         // The window is tested first because focusPaneShowing acts as well as
                         // answers: with no window, no pane should take focus. A false answer
                         // means no pane shows the panel, and the click then leaves the selection
                         // alone.
                         if (!window || !state->focusPaneShowing(panelId, projectId))
                             return;
                         environment->workspace()->select(panelId, projectId);
                         state->focusPanels(projectId);
                         window->setSelectedProjectId(projectId);
                     });
}

void connectFrames(AppEnvironment& env, PanelFrames* frames)
{
    QPointer<AppEnvironment> environment(&env);
    // Once the environment is gone the frame gets null in place of a button.
    frames->services().noteCaptureButton = [environment](const Panel& panel, const QString& projectId,
                                                         QWidget* parent) -> QWidget* {
        return environment ? new NoteCaptureButton(environment, panel.id, projectId, parent) : nullptr;
    };
}

} // namespace orlo::EnvironmentWiring
