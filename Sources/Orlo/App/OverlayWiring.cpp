/*
 * Builds the sky view and the break overlay over a window's scene model, plus the floating mini
 * break window, and hands the builders to the window services. User input travels from an overlay
 * through its action callbacks into the scene model, the workspace or the window actions. State
 * comes back when a change signal runs a refresh that pushes current content into the view. The
 * callbacks reach the model through guarded pointers, so one that fires after the model is gone
 * does nothing.
 */
#include "Orlo/App/OverlayWiring.h"

#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/Break/BreakMiniWindow.h"
#include "Orlo/Break/BreakOverlayView.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Sky/SkyOverlayView.h"
#include "Orlo/UI/Window/BreakMiniPresenter.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QPointer>

namespace orlo::OverlayWiring {

namespace {

// The accounts a space can use, the home one by its own name.
QList<SkyOverlayView::IdentityChoice> identityChoices(const WorkspaceController& workspace)
{
    QList<SkyOverlayView::IdentityChoice> choices;
    for (const Identity& identity : workspace.identities())
        choices.append({identity.id, identity.id == Identity::homeId() ? QStringLiteral("Home (current login)") : identity.name});
    return choices;
}

// The view is returned without a parent, so whoever calls this builder has to take it over.
QWidget* makeSky(WindowSceneModel* model)
{
    QPointer<WindowSceneModel> scene(model);
    SkyOverlayView::Actions actions;
    actions.onHover = [scene](const QString& panelId) {
        if (scene)
            WindowActions::skyHover(*scene, panelId);
    };
    actions.onCommit = [scene](const QString& panelId) {
        if (!scene)
            return;
        // skyCommit takes no panel, so the choice is stored as the selection first; in the other
        // order the commit would run with the previous selection.
        scene->setSkySelectedPanelId(panelId);
        scene->skyCommit();
    };
    actions.onCancel = [scene] {
        if (scene)
            scene->closeSkyView();
    };
    actions.onSwitchToSpace = [scene](const QString& spaceId) {
        if (!scene)
            return;
        scene->closeSkyView();
        scene->selectSpace(spaceId);
    };
    actions.onOpenSpaceSettings = [scene](const QString& spaceId) {
        if (!scene)
            return;
        scene->closeSkyView();
        WindowActions::openSettings(*scene, spaceId);
    };
    actions.onSetSpaceAccount = [scene](const QString& spaceId, const QString& identityId) {
        if (scene)
            WindowActions::setSpaceAccount(*scene, spaceId, identityId);
    };
    actions.onDeleteSpace = [scene](const QString& spaceId) {
        if (!scene)
            return;
        // Nothing is deleted here: the space goes to the window's sheets for confirmation. An
        // empty result from spaceToDelete, or a scene id without a window, drops the request.
        const std::optional<Space> space = WindowActions::spaceToDelete(*scene, spaceId);
        WorkspaceWindow* window = scene->windows().window(scene->id());
        if (space && window)
            window->sheets()->setConfirmingSpaceDeletion(space);
    };
    actions.onReorderSpaces = [scene](const SpaceReorder::Move& move) {
        if (scene)
            scene->workspace()->moveSpaces({move.from}, move.to);
    };
    auto* view = new SkyOverlayView(std::move(actions));
    // Rebuilt from the workspace and fresh facts on every change.
    const auto refresh = [view, scene] {
        // The blocks and account choices are computed only while the sky shows; otherwise the view
        // keeps its last content.
        if (scene && scene->skyViewShowing())
            view->setContent(scene->skyBlocks(), scene->skySelectedPanelId(), identityChoices(*scene->workspace()));
    };
    // The view is the context object of both connections, so Qt drops them when it is destroyed
    // and the raw view pointer in refresh is not used after that.
    QObject::connect(model, &WindowSceneModel::changed, view, refresh);
    QObject::connect(model->workspace(), &WorkspaceController::workspaceChanged, view, refresh);
    // The signals report later changes only, so the first fill is made by hand.
    refresh();
    return view;
}

QWidget* makeBreak(WindowSceneModel* model)
{
    QPointer<WindowSceneModel> scene(model);
    BreakOverlayView::Actions actions;
    actions.onJump = [scene] {
        if (scene)
            scene->breakCommit();
    };
    actions.onDismissCard = [scene](const QString& id) {
        if (scene)
            scene->dismissBreakCard(id);
    };
    actions.onSelectProvider = [scene](const BreakProvider& provider) {
        if (scene)
            scene->switchBreakProvider(provider);
    };
    actions.onShrink = [scene] {
        if (scene)
            scene->shrinkBreak();
    };
    actions.onClose = [scene] {
        if (scene)
            scene->closeBreak();
    };
    // A copy taken when the overlay is built; later changes to the services' list do not reach
    // this view.
    const QList<BreakProvider> providers = model->windows().services().breakProviders;
    // The feed is made on first use and kept per address.
    NavigatorController* feed = model->workspace()->breakNavigatorController(model->breakProvider().url);
    auto* view = new BreakOverlayView(feed, providers, std::move(actions));
    const auto refresh = [view, scene] {
        if (!scene || !scene->breakCovering())
            return;
        // The feed is looked up by the current provider's address on each refresh, not captured
        // once, because switchBreakProvider can change the address while the overlay lives.
        view->setBreak(scene->workspace()->breakNavigatorController(scene->breakProvider().url), scene->breakState(),
                       scene->breakMode(), scene->breakProvider());
    };
    QObject::connect(model, &WindowSceneModel::changed, view, refresh);
    refresh();
    return view;
}

} // namespace

// Both builders take what they need from the scene model passed to them, so the environment is
// left unnamed.
void install(AppEnvironment&, WindowServices& services)
{
    services.makeSkyOverlay = makeSky;
    services.makeBreakOverlay = makeBreak;
}

QList<BreakProvider> servedFrom(const QUrl& origin, QList<BreakProvider> providers)
{
    // The list was taken by value, so the caller's providers stay as they were. Path and query are
    // kept: with http, localhost and 8080 as origin, a page at /feed is still /feed, now on
    // localhost at port 8080. An origin without a port gives -1, which clears the provider's port.
    for (BreakProvider& provider : providers) {
        provider.url.setScheme(origin.scheme());
        provider.url.setHost(origin.host());
        provider.url.setPort(origin.port());
    }
    return providers;
}

std::unique_ptr<BreakMiniPresenter> installMini(AppEnvironment& env, WorkspaceWindows& windows)
{
    QPointer<AppEnvironment> environment(&env);
    QPointer<WorkspaceWindows> shown(&windows);
    auto presenter = std::make_unique<BreakMiniPresenter>(
        [environment, shown](std::function<void()> onGrow, std::function<void()> onClose) -> BreakMiniPresenter::Window {
            // The scene is read when the mini window is made, not when this is installed, since
            // the break may belong to another window by then.
            WindowSceneModel* scene = shown ? shown->breakPresence.scene.data() : nullptr;
            if (!environment || !scene)
                return {};
            NavigatorController* feed =
                environment->workspace()->existingBreakNavigatorController(scene->breakProvider().url);
            auto* window = new BreakMiniWindow(feed, std::move(onGrow), std::move(onClose));
            QPointer<BreakMiniWindow> made(window);
            // The render function may be kept longer than the window, so it checks its own guard
            // and not the raw pointer.
            return {window, [made](const BreakState& state) {
                        if (made)
                            made->render(state);
                    }};
        });
    presenter->install(windows.services());
    // Ownership goes to the caller; dropping the result would destroy the presenter that was just
    // installed.
    return presenter;
}

} // namespace orlo::OverlayWiring
