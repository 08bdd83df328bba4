#include "OrloApplication.h"

#include "InstanceChannel.h"
#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/BrowserWiring.h"
#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/App/HandoffWiring.h"
#include "Orlo/App/KeyboardWiring.h"
#include "Orlo/App/OnboardingCoordinator.h"
#include "Orlo/Onboarding/ProjectFolderChooser.h"
#include "Orlo/App/OverlayWiring.h"
#include "Orlo/App/PageWiring.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Window/BreakMiniPresenter.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "Orlo/App/AppChrome.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/App/SettingsWiring.h"
#include "Orlo/App/HomeWiring.h"
#include "Orlo/App/SidebarWiring.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/DockBadge.h"
#include "Orlo/Media/MediaModule.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloCore/Intent/IndexDatabase.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloSessionUI/WebView/EngineGraphicsContext.h"
#include "OrloSessionUI/WebView/WebEngineModule.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImageReader>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <future>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace orlo::OrloApplication {

namespace {

int signalPipe[2] = {-1, -1};

// SIGTERM, SIGINT and SIGHUP come from outside (a shutdown, a terminal that
// closed, a process manager): the handler only writes to a pipe, the event
// loop reads it and quits at once, stopping every panel as "Quit Now" does.
void onTerminationSignals(QApplication& app, std::function<void()> quitNow)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [quitNow = std::move(quitNow)] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        quitNow();
    });
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int run(int argc, char* argv[])
{
    // Web views in several windows share one GL context; it must be asked
    // for before the application object exists, and is made once the first
    // window has been painted.
    EngineGraphicsContext::defer();
    // The web engine will not start its sandbox as root and aborts the whole
    // program instead: as root it runs without one, as chromium's pages do.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // An engine page is a window of its own inside the panel: only the
    // widgets holding it get windows too, not their siblings (a sibling
    // overlay in a window of its own would cover the panel and take its
    // clicks).
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication::setApplicationName(QStringLiteral("Orlo"));
    QApplication::setOrganizationName(QStringLiteral("Orlo"));
    QApplication::setApplicationVersion(QStringLiteral(ORLO_VERSION));

    // The lock first: with it held, the stores on index.sqlite3 open on a
    // thread of their own while the display connection and fonts come up.
    const QString supportDirectory = SupportDirectory::current();
    SingleInstanceLock lock(supportDirectory);
    const Status locked = lock.acquire();
    std::shared_future<IndexDatabaseOpening> openingIndex;
    if (locked)
        openingIndex = std::async(std::launch::async, [path = supportDirectory + QStringLiteral("/index.sqlite3")] {
                           return IndexDatabase::open(path);
                       }).share();

    QApplication app(argc, argv);
    // The desktop matches windows, the badge and notifications to orlo.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("orlo"));
    // The agents keep running with every window closed; the tray brings one back.
    QApplication::setQuitOnLastWindowClosed(false);

    if (const Status& status = locked; !status) {
        if (InstanceChannel::sendActivate(supportDirectory))
            return 0;
        log::failure(log::category("app"), QStringLiteral("single-instance lock"), status.reason());
        std::fprintf(stderr, "Orlo: %s\n", qPrintable(status.reason()));
        return 1;
    }

    // The font database and the image format plugins are read on a thread
    // of their own while the environment and the window are built; the
    // window's first text and its toolbar's first icon would wait for them
    // otherwise. Both are thread-safe.
    const std::future<void> warmUp = std::async(std::launch::async, [] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
    // The session bus is connected to on a thread of its own too, so the
    // window's first look at the desktop (its colour scheme, accessibility)
    // finds it ready: where the desktop names no bus, libdbus's search for
    // one takes tens of milliseconds.
    const std::future<void> busWarmUp = std::async(std::launch::async, [] { QDBusConnection::sessionBus(); });

    // A second start that found the lock hands its request over at once;
    // the request is read once the event loop runs, when the windows exist.
    InstanceChannel channel(supportDirectory);
    channel.listen();

    QuitController quit;
    // From here on a termination is a clean quit: one that comes while the
    // window is still coming up is read once the event loop runs.
    onTerminationSignals(app, [&quit] { quit.quitNow(); });
    WorkspaceWindows* windowsRef = nullptr;

    // The one environment: the index, the workspace controller with its tool
    // server, the transcript watchers and the tick. It starts once the first
    // window is on screen.
    AppEnvironment::Services services = AppEnvironment::Services::defaults();
    services.supportDirectory = supportDirectory;
    services.openedIndex = [openingIndex] { return openingIndex.get(); };
    auto badge = std::make_shared<DockBadge>();
    services.setDockBadge = [badge](int count) { badge->setCount(count); };
    services.isAppVisible = [&windowsRef] {
        if (!windowsRef)
            return false;
        const QList<WorkspaceWindow*> open = windowsRef->openWindows();
        return std::any_of(open.cbegin(), open.cend(),
                           [](const WorkspaceWindow* window) { return window->isVisible() && !window->isMinimized(); });
    };
    AppEnvironment environment(std::move(services));
    // Whatever ends the event loop, no panel outlives it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &environment, [&environment, &quit] {
        if (!quit.hasTerminated())
            environment.workspace()->terminateAll();
        // The engine writes its cookie jars as it closes.
        environment.chromium()->flushCookiesBeforeExit();
    });
    // A logout or shutdown gives a few seconds, not the hand-off's 45.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &quit,
                     [&quit](QSessionManager&) { quit.quitNow(); }, Qt::DirectConnection);

    // The workspace windows: each panel in its frame; closing the last window
    // leaves Orlo running.
    WindowServices windowServices;
    windowServices.chooseFolder = [](QWidget* parent) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Add Project"));
        return folder.isEmpty() ? std::nullopt : std::optional(folder);
    };
    // The sidebars' session titles name agent panels in the frames too (a
    // browser panel's drive menu and badge, the hand-off): made before the
    // frames, they go after them.
    SidebarWiring sidebars(environment);
    // The frames point into the environment: made after it, they go before it.
    const std::unique_ptr<PanelFrames> frames(FrameWiring::make(environment, environment.viewState(), nullptr));
    frames->services().titles = sidebars.titles();
    EnvironmentWiring::connectFrames(environment, frames.get());
    BrowserWiring::install(environment, frames.get(), windowServices);
    HandoffWiring::install(environment, frames.get(), windowServices, IdentityStore::defaultRoot());
    const auto frame = FrameWiring::paneWidget(frames.get());
    windowServices.panelWidget = [frame](WindowSceneModel*, const Panel& panel) { return frame(panel); };
    windowServices.makeSidebar = sidebars.factory();
    HomeWiring homes(environment);
    windowServices.makeHome = homes.factory();
    windowServices.makeSettings = SettingsWiring::factory(environment, sidebars.rowDensity());
    windowServices.openNewPanelTray = sidebars.trayOpener();
    windowServices.pages = PageWiring::factory(environment);
    OverlayWiring::install(environment, windowServices);
    // ORLO_BREAK_FEED_ORIGIN (scheme, host and port) serves the break's feeds
    // from elsewhere, so a test shows its own pages instead of the sites'.
    if (const QUrl origin(qEnvironmentVariable("ORLO_BREAK_FEED_ORIGIN")); origin.isValid() && !origin.host().isEmpty())
        windowServices.breakProviders = OverlayWiring::servedFrom(origin, windowServices.breakProviders);
    WorkspaceWindows windows(&environment, std::move(windowServices));
    const std::unique_ptr<BreakMiniPresenter> breakMini = OverlayWiring::installMini(environment, windows);
    environment.onVersionAnnounced = [&windows](const QString& previous) {
        if (WindowSceneModel* window = windows.registry()->fallbackWindow())
            SettingsWiring::announceVersion(*window, previous);
    };
    windowsRef = &windows;
    // A derived next step run from a panel's sheet goes to the window in use.
    frames->services().onDispatchDerived = [&windows](const QString& repo, const QString& branch, const QString& task) {
        if (WindowSceneModel* window = windows.registry()->fallbackWindow())
            DetailPages::dispatch(window, repo, branch, task);
    };
    HandoffWiring::connectWindows(environment.handoffClose(), &windows);
    EnvironmentWiring::connect(environment, windows);
    PageWiring::connectFrames(environment, frames.get(), windows);
    // Brings the last used window forward, or opens one.
    const auto surface = [&windows] {
        if (windows.registry()->fallbackWindow())
            windows.registry()->surfaceWindow(std::nullopt);
        else
            windows.openForProject(std::nullopt);
    };

    QObject::connect(&channel, &InstanceChannel::activateRequested, &app, surface);

    // The first-start welcome: at start on an empty workspace, and from the Help menu.
    OnboardingCoordinator onboarding(environment, windows, &ProjectFolderChooser::choose);
    onboarding.installStartStep();

    // Menus on every window, the tray icon and what they act on.
    AppChrome chrome(environment, windows, quit, surface, [&onboarding] { onboarding.present(true); });
    // The sky view and break chords, and the layout every chord is read on.
    KeyboardWiring keyboard(environment, windows, chrome.menus());

    windows.startEnvironment = [&environment, &lock, &chrome] {
        environment.startIfNeeded(&lock);
        QTimer::singleShot(0, &environment, [&chrome] {
            // The tray icon: Qt looks for the desktop's tray on the session bus.
            chrome.showTray();
            // The GL context web views share, made away from this thread; the
            // web engine's library and the media library, each in a turn of
            // its own; unless a web view asked for them sooner.
            EngineGraphicsContext::createSoon();
            WebEngineModule::loadSoon();
            MediaModule::loadSoon();
        });
    };
    // The environment starts once this window has been painted.
    windows.openForProject(std::nullopt);
    quit.setWorkspace(environment.workspace());
    quit.setQuitHandoff(environment.quitHandoff());
    quit.notesAtRisk = [&environment] { return environment.notesAtRisk(); };
    quit.finishClosing = [&environment] { environment.handoffClose()->finishAllSealings(); };

    // ORLO_QUIT_AFTER_MS lets a test start the application and see it quit
    // as from the menu.
    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("ORLO_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &quit, [&quit] { quit.requestQuit(); });

    return app.exec();
}

} // namespace orlo::OrloApplication
