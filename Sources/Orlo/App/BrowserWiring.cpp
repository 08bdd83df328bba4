/*
 * Fills in the hooks through which the window's frames and the break overlay reach browser panels.
 * A frame asks for a view, which gets a snapshot of workspace and port cache state; workspace,
 * port and title signals then build that snapshot anew and hand it over whole. User actions go the
 * other way, calling the workspace by panel or project id. The hooks hold the environment weakly
 * and check it first, as they can run long after install has returned.
 */
#include "Orlo/App/BrowserWiring.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/Caches/ListeningPortsCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Browser/NavigatorPanel.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloShell/Browser/SuggestClient.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QMessageBox>
#include <QPointer>

namespace orlo::BrowserWiring {

namespace {

// Reads everything afresh on each call and keeps nothing, so the first showing and later refreshes
// cannot drift apart. A panel or project the workspace does not know leaves its fields at their
// defaults instead of failing.
NavigatorPanelInputs inputsFor(AppEnvironment& env, SessionTitleCache* titles, const QString& panelId, const QString& projectId)
{
    WorkspaceController* workspace = env.workspace();
    NavigatorPanelInputs inputs;
    if (const std::optional<Panel> panel = workspace->panel(panelId)) {
        if (panel->url) {
            // A stored address that is empty or does not parse is left out, so the view gets no
            // url from it, though the title still arrives.
            const QUrl url(*panel->url);
            if (url.isValid() && !url.isEmpty())
                inputs.url = url;
        }
        inputs.title = panel->title;
    }
    if (const std::optional<Project> project = workspace->project(projectId)) {
        inputs.projectName = project->name;
        inputs.recentlyClosed = project->recentlyClosedPages;
        inputs.favorites = project->favoritePages;
        if (env.listeningPorts())
            inputs.ports = env.listeningPorts()->groups(project->path);
    }
    QList<BrowserDrivePresentation::Agent> agents;
    for (const Panel& agent : workspace->candidateDrivers(panelId))
        agents.append({agent.id, PanelRowTitle::display(agent, titles)});
    inputs.presentation = BrowserDrivePresentation::make(workspace->driverOfBrowserPanel(panelId),
                                                         workspace->debugChannelURL(panelId).has_value(), agents,
                                                         workspace->wasOpenedByAgent(panelId), workspace->pin(panelId).has_value());
    return inputs;
}

} // namespace

void install(AppEnvironment& env, PanelFrames* frames, WindowServices& services)
{
    QPointer<AppEnvironment> environment(&env);
    FrameServices& frame = frames->services();
    // Read once and captured as a plain pointer, so the frame services must hold their title cache
    // before install runs, and the cache must outlive the hooks that use it.
    SessionTitleCache* titles = frame.titles;
    frame.attachBrowserEngine = [environment](NavigatorController* controller) {
        if (environment)
            environment->chromium()->attach(controller);
    };
    frame.browserView = [environment, titles](NavigatorController* controller, const Panel& panel, const QString& projectId,
                                              QWidget* parent) -> QWidget* {
        if (!environment || !controller)
            return nullptr;
        // The ids are copied because panel is a reference good for this call, while the actions
        // run later.
        const QString panelId = panel.id;
        NavigatorPanelActions actions;
        actions.onNeedsPortScan = [environment, projectId] {
            if (!environment)
                return;
            if (const std::optional<Project> project = environment->workspace()->project(projectId))
                environment->listeningPorts()->refresh(project->path);
        };
        actions.onReopenClosed = [environment, projectId](const QString& url) {
            if (environment)
                environment->workspace()->forgetClosedPage(url, projectId);
        };
        actions.onDisarm = [environment, panelId] {
            if (environment)
                environment->workspace()->disarmBrowserPanel(panelId);
        };
        // The view is made with empty actions first, because onArm needs a pointer to it;
        // setActions supplies them before the view is returned.
        auto* view = new NavigatorPanel(controller, inputsFor(*environment, titles, panelId, projectId), {},
                                        std::make_unique<SuggestClient>(std::make_shared<NetworkSuggestTransport>()), parent);
        QPointer<NavigatorPanel> shown(view);
        actions.onArm = [environment, panelId, shown](const QString& agentPanelId) {
            if (!environment)
                return;
            const Status armed = environment->workspace()->armBrowserPanel(panelId, agentPanelId);
            if (armed || !shown)
                return;
            // The reason's text picks the message, by a case-sensitive match: one holding "in use"
            // gets the restart advice, any other is shown after the general prefix.
            const QString message = armed.reason().contains(QStringLiteral("in use"))
                ? QStringLiteral("That agent's browser port is in use — restart the agent panel to get a new one.")
                : QStringLiteral("Couldn't arm this panel: ") + armed.reason();
            auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Can't let the agent drive"), message,
                                          QMessageBox::NoButton, shown->window());
            // The reason may hold characters that Qt would otherwise take for rich text.
            alert->setTextFormat(Qt::PlainText);
            alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            // open() returns at once, so the alert must outlive this call and deletes itself when
            // closed.
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        };
        view->setActions(std::move(actions));
        const auto refresh = [environment, titles, shown, panelId, projectId] {
            if (environment && shown)
                shown->setInputs(inputsFor(*environment, titles, panelId, projectId));
        };
        WorkspaceController* workspace = environment->workspace();
        // With the view as context, Qt drops these connections when it is destroyed. The signals
        // are not filtered by panel, so a change elsewhere in the workspace also rebuilds this
        // view's inputs.
        QObject::connect(workspace, &WorkspaceController::workspaceChanged, view, refresh);
        QObject::connect(workspace, &WorkspaceController::browserChannelsChanged, view, refresh);
        QObject::connect(environment->listeningPorts(), &ListeningPortsCache::changed, view, refresh);
        // The agents are named as the sidebar names them, which changes once
        // a session's title is read.
        if (titles)
            QObject::connect(titles, &SessionTitleCache::titlesChanged, view, refresh);
        return view;
    };

    services.existingBreakFeed = [environment](const QUrl& url) -> std::optional<BreakFeed> {
        if (!environment)
            return std::nullopt;
        QPointer<NavigatorController> controller = environment->workspace()->existingBreakNavigatorController(url);
        if (!controller)
            return std::nullopt;
        // The feed may outlast the page's controller: its closures then do nothing, and currentUrl
        // gives no url.
        BreakFeed feed;
        feed.exitFullScreen = [controller] {
            if (controller)
                controller->exitFullscreen();
        };
        feed.pauseMedia = [controller] {
            if (controller)
                controller->pauseMedia();
        };
        feed.resumeMedia = [controller] {
            if (controller)
                controller->resumeMedia();
        };
        feed.load = [controller](const QUrl& address) {
            if (controller)
                controller->load(address);
        };
        feed.currentUrl = [controller]() -> std::optional<QUrl> { return controller ? controller->url() : std::nullopt; };
        return feed;
    };
}

} // namespace orlo::BrowserWiring
