#include "Orlo/App/EnvironmentWiring.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Window/PanelReveal.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QPointer>

namespace orlo::EnvironmentWiring {

void connect(AppEnvironment& env, WorkspaceWindows& windows)
{
    QPointer<AppEnvironment> environment(&env);
    QPointer<WorkspaceWindows> shown(&windows);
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
    env.openNoteEditor = [shown](const AppEnvironment::NoteProposal& proposal) {
        WindowSceneModel* window = shown ? shown->registry()->targetWindow(proposal.projectId) : nullptr;
        if (window)
            window->setProjectNoteEditor(ProjectNoteEditorRequest{QUuid::createUuid(), proposal.projectId, std::nullopt,
                                                                  proposal.draft, proposal.source,
                                                                  proposal.organizerMessage});
    };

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
    // The sky view cycles through the live agent panels of every space, in
    // workspace order.
    services.skyOrder = [environment] {
        QStringList order;
        if (!environment)
            return order;
        const SkyField::Facts facts = environment->skyFacts();
        for (const Space& space : environment->workspace()->workspace().spaces) {
            for (const Project& project : space.projects) {
                for (const LiveRow& row : facts.live.value(project.id))
                    order.append(row.panelId);
            }
        }
        return order;
    };
    services.skyProjectOf = [environment](const QString& panelId) -> std::optional<QString> {
        std::optional<QString> projectId;
        if (environment) {
            forEachPanel(environment->workspace()->workspace(), [&](const Project& project, const Panel& panel) {
                if (!projectId && panel.id == panelId)
                    projectId = project.id;
            });
        }
        return projectId;
    };

    WorkspaceController* workspace = env.workspace();
    QObject::connect(workspace, &WorkspaceController::terminalContextActionChosen, &windows,
                     [environment, shown](const QString& panelId, const QString& projectId,
                                          TerminalContextAction action) {
                         if (!environment || !shown)
                             return;
                         if (action == TerminalContextAction::recordSelectionAsNote) {
                             environment->beginNoteCapture(panelId, projectId);
                         } else if (action == TerminalContextAction::addSelectionToNext) {
                             if (WindowSceneModel* window = shown->registry()->targetWindow(projectId))
                                 window->captureSelectionAsNext(panelId, projectId);
                         }
                     });
    // A click in a panel that a pane shows selects it in the window showing
    // its project.
    QObject::connect(workspace, &WorkspaceController::panelClicked, &windows,
                     [environment, shown](const QString& panelId, const QString& projectId) {
                         if (!environment || !shown)
                             return;
                         WindowSceneModel* window = shown->registry()->targetWindow(projectId);
                         PanelViewState* state = environment->viewState();
                         if (!window || !state->focusPaneShowing(panelId, projectId))
                             return;
                         environment->workspace()->select(panelId, projectId);
                         state->focusPanels(projectId);
                         window->setSelectedProjectId(projectId);
                     });
}

} // namespace orlo::EnvironmentWiring
