#include "OrloApplication.h"

#include "InstanceChannel.h"
#include "MainWindow.h"
#include "Orlo/App/AppTray.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/DockBadge.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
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

// The workspace windows: closing the last one leaves Orlo running.
class Windows {
public:
    std::function<void(MainWindow&)> prepare;

    MainWindow& open()
    {
        auto* window = new MainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_windows.append(window);
        if (prepare)
            prepare(*window);
        window->show();
        return *window;
    }

    // Brings the last used window forward, or opens one.
    void surface()
    {
        MainWindow* window = nullptr;
        for (const QPointer<MainWindow>& each : std::as_const(m_windows))
            if (each)
                window = each;
        if (!window) {
            open();
            return;
        }
        window->showNormal();
        window->raise();
        window->activateWindow();
    }

    bool anyVisible() const
    {
        for (const QPointer<MainWindow>& window : m_windows)
            if (window && window->isVisible() && !window->isMinimized())
                return true;
        return false;
    }

private:
    QList<QPointer<MainWindow>> m_windows;
};

} // namespace

int run(int argc, char* argv[])
{
    // Web views in several windows share one GL context; it must be asked
    // for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlo"));
    QApplication::setOrganizationName(QStringLiteral("Orlo"));
    QApplication::setApplicationVersion(QStringLiteral(ORLO_VERSION));
    // The agents keep running with every window closed; the tray brings one back.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString supportDirectory = SupportDirectory::current();
    SingleInstanceLock lock(supportDirectory);
    if (auto status = lock.acquire(); !status) {
        if (InstanceChannel::sendActivate(supportDirectory))
            return 0;
        log::failure(log::category("app"), QStringLiteral("single-instance lock"), status.reason());
        std::fprintf(stderr, "Orlo: %s\n", qPrintable(status.reason()));
        return 1;
    }

    Windows windows;
    QuitController quit;
    windows.prepare = [&quit](MainWindow& window) {
        window.onQuitRequested = [&quit] { quit.requestQuit(); };
    };

    // The one environment: the index, the workspace controller with its tool
    // server, the transcript watchers and the tick. It starts once the first
    // window is on screen.
    AppEnvironment::Services services = AppEnvironment::Services::defaults();
    services.supportDirectory = supportDirectory;
    auto badge = std::make_shared<DockBadge>();
    services.setDockBadge = [badge](int count) { badge->setCount(count); };
    services.isAppVisible = [&windows] { return windows.anyVisible(); };
    AppEnvironment environment(std::move(services));
    // Whatever ends the event loop, no panel outlives it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &environment, [&environment, &quit] {
        if (!quit.hasTerminated())
            environment.workspace()->terminateAll();
    });
    // A logout or shutdown gives a few seconds, not the hand-off's 45.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &quit,
                     [&quit](QSessionManager&) { quit.quitNow(); }, Qt::DirectConnection);

    InstanceChannel channel(supportDirectory);
    QObject::connect(&channel, &InstanceChannel::activateRequested, &app, [&windows] { windows.surface(); });
    channel.listen();

    AppTray tray;
    tray.onShowWindow = [&windows] { windows.surface(); };
    tray.onQuit = [&quit] { quit.requestQuit(); };
    tray.show();

    windows.open();
    environment.startIfNeeded(&lock);
    quit.setWorkspace(environment.workspace());
    quit.setQuitHandoff(environment.quitHandoff());
    quit.notesAtRisk = [&environment] { return environment.notesAtRisk(); };
    onTerminationSignals(app, [&quit] { quit.quitNow(); });

    // ORLO_QUIT_AFTER_MS lets a test start the application and see it quit
    // as from the menu.
    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("ORLO_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &quit, [&quit] { quit.requestQuit(); });

    return app.exec();
}

} // namespace orlo::OrloApplication
