/*
 * Builds a window's settings sheet and fills its panes from the application's stores. The factory
 * returns a function that reads the window's route on each call, packs the updater, the dismissal
 * and the pane building into services, and hands them to a new OrloSettingsView. The sheet then
 * calls makePane with a pane and a route, and the widget for that pane is made at that moment.
 * Environment and window are held as guarded pointers and tested first, because the function and
 * the sheet's callbacks may be called after either has gone.
 */
#include "Orlo/App/SettingsWiring.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/Environment/OrloUpdater.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Review/ReviewerSettingsView.h"
#include "Orlo/UI/Settings/AboutSettingsView.h"
#include "Orlo/UI/Settings/AppearanceSettingsView.h"
#include "Orlo/UI/Settings/IdentityManager.h"
#include "Orlo/UI/Settings/NotificationsSettingsView.h"
#include "Orlo/UI/Settings/OrloSettingsView.h"
#include "Orlo/UI/Settings/ReleaseNotesView.h"
#include "Orlo/UI/Settings/SpacesSettingsPane.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Skills/SkillsPane.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Feedback/FeedbackDraft.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QDesktopServices>
#include <QPointer>

namespace orlo {

namespace {

// An openUrl service set on the windows takes the address whatever its scheme is. Without one,
// only http, https and mailto addresses go to the desktop; another scheme, such as file, is
// dropped without a message.
void openWeb(WorkspaceWindows& windows, const QUrl& address)
{
    if (windows.services().openUrl) {
        windows.services().openUrl(address);
        return;
    }
    const QString scheme = address.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        QDesktopServices::openUrl(address);
}

} // namespace

std::function<QDialog*(WindowSceneModel*, QWidget*)> SettingsWiring::factory(AppEnvironment& env, PanelRowDensityStore* density)
{
    QPointer<AppEnvironment> environment = &env;
    QPointer<PanelRowDensityStore> rows = density;
    return [environment, rows](WindowSceneModel* window, QWidget* parent) -> QDialog* {
        if (!environment || !window)
            return nullptr;
        QPointer<WindowSceneModel> model = window;
        WorkspaceWindows* windows = &window->windows();
        // A window with no route still gets a sheet, opened at the default route. The copy is kept
        // for onDismiss, which compares it with the window's route at closing time.
        const SettingsRoute route = window->settingsRoute().value_or(SettingsRoute{});
        OrloSettingsView::Services services;
        services.updater = environment->updater();
        // Dismissed, the sheet takes its route with it; a sheet closed because
        // another route replaced its own (Skills… in a space's detail) leaves
        // the new route alone.
        services.onDismiss = [model, route] {
            if (model && model->settingsRoute() == std::optional(route))
                model->setSettingsRoute(std::nullopt);
        };
        // The route here is the one the sheet passes in, not the one the sheet was opened with.
        // Each pane gets host as its parent.
        services.makePane = [environment, rows, model, windows](SettingsPane pane, const SettingsRoute& route,
                                                                 QWidget* host) -> QWidget* {
            if (!environment || !model)
                return nullptr;
            AppEnvironment& env = *environment;
            // Shared by the spaces and accounts panes: both can change identities, and the
            // transcript roots have to be synced again afterwards.
            const auto resync = [environment] {
                if (environment)
                    environment->resyncTranscriptRoots();
            };
            switch (pane) {
            case SettingsPane::spaces: {
                SpaceDetailPane::Services detail;
                detail.onIdentitiesChanged = resync;
                // Going to the skills replaces the window's whole route and drops the space id.
                // The route then differs from the one onDismiss kept, so closing this sheet does
                // not clear it.
                detail.onOpenSkills = [model](const SkillsFocus& focus) {
                    if (model)
                        model->setSettingsRoute(SettingsRoute{SettingsPane::skills, focus, std::nullopt});
                };
                detail.chooseFolder = windows->services().chooseFolder;
                return new SpacesSettingsPane(env.workspace(), env.index(), detail, route.spaceId, host);
            }
            case SettingsPane::skills:
                return new SkillsPane(route.skillsFocus.value_or(SkillsFocus::all()), env.workspace(), SkillRoots::live(), host);
            case SettingsPane::appearance:
                return new AppearanceSettingsView(windows->themeStore(), rows, windows->glassStore(), host);
            case SettingsPane::accounts:
                return new IdentityManager(env.workspace(), resync, host);
            case SettingsPane::notifications:
                return new NotificationsSettingsView(env.notificationPrefs(), {}, host);
            case SettingsPane::about: {
                FeedbackServices* feedback = env.feedback();
                const QVariantMap info = BuildInfo::dictionary();
                AboutSettingsView::Services about;
                about.updater = env.updater();
                // Collected when the view asks for them, not when the pane is built, so they
                // describe the windows at that time.
                about.diagnosticContributors = [windows] { return WindowSheets::diagnosticContributors(*windows); };
                about.usageReporter = feedback->usageReporter();
                about.endpoints = feedback->endpoints();
                // The placeholder "unknown" is not passed on; the view's version field then keeps
                // its default.
                if (feedback->appVersion() != QLatin1String("unknown"))
                    about.version = feedback->appVersion();
                about.build = feedback->buildNumber();
                about.osVersion = OSVersionName::running();
                about.changelog = BuildInfo::changelogURL(info);
                about.openUrl = [windows](const QUrl& address) { openWeb(*windows, address); };
                about.reveal = [](const QString& path) { TerminalLinkOpener::revealInFileManager(QUrl::fromLocalFile(path)); };
                return new AboutSettingsView(about, host);
            }
            case SettingsPane::reviewer:
                return new ReviewerSettingsView(env.reviewerPrefs(), host);
            case SettingsPane::agents:
                return new AgentsSettingsView(env.customAgents(), env.workspace(), nullptr, host);
            }
            // Reached only by a value outside the cases above, as each of them returns.
            return nullptr;
        };
        return new OrloSettingsView(route, std::move(services), parent);
    };
}

// The previous version is stored before the toast is switched on, so whatever reacts to the toast
// already finds the version the release notes start from. SidebarWiring copies the toast flag from
// the window into the sidebar's values.
void SettingsWiring::announceVersion(WindowSceneModel& window, const QString& previousVersion)
{
    window.setReleaseNotesPreviousVersion(previousVersion);
    window.setShowUpdateCompleteToast(true);
}

} // namespace orlo
