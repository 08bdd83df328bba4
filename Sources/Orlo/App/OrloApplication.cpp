#include "OrloApplication.h"

#include "InstanceChannel.h"
#include "MainWindow.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/DockBadge.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orlo::OrloApplication {

namespace {

int signalPipe[2] = {-1, -1};

// SIGTERM and SIGINT end the event loop, so the window closes and state is
// saved as on a quit from the menu. The handler only writes to a pipe; the
// event loop reads it.
void quitOnTerminationSignals(QApplication& app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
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
}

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

    const QString supportDirectory = SupportDirectory::current();
    SingleInstanceLock lock(supportDirectory);
    if (auto status = lock.acquire(); !status) {
        if (InstanceChannel::sendActivate(supportDirectory))
            return 0;
        log::failure(log::category("app"), QStringLiteral("single-instance lock"), status.reason());
        std::fprintf(stderr, "Orlo: %s\n", qPrintable(status.reason()));
        return 1;
    }

    // The one environment: the index, the workspace controller with its tool
    // server, the transcript watchers and the tick. It starts once the window
    // is on screen.
    AppEnvironment::Services services = AppEnvironment::Services::defaults();
    services.supportDirectory = supportDirectory;
    auto badge = std::make_shared<DockBadge>();
    services.setDockBadge = [badge](int count) { badge->setCount(count); };
    MainWindow window;
    services.isAppVisible = [&window] { return window.isVisible() && !window.isMinimized(); };
    AppEnvironment environment(std::move(services));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &environment, [&environment] {
        environment.workspace()->terminateAll();
    });
    InstanceChannel channel(supportDirectory);
    QObject::connect(&channel, &InstanceChannel::activateRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    channel.listen();
    window.show();
    environment.startIfNeeded(&lock);
    quitOnTerminationSignals(app);

    // ORLO_QUIT_AFTER_MS lets a test start the application and see it quit cleanly.
    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("ORLO_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);

    return app.exec();
}

} // namespace orlo::OrloApplication
