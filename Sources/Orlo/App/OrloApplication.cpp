#include "OrloApplication.h"

#include "MainWindow.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/SupportDirectory.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace orlo::OrloApplication {

int run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlo"));
    QApplication::setOrganizationName(QStringLiteral("Orlo"));
    QApplication::setApplicationVersion(QStringLiteral(ORLO_VERSION));

    SingleInstanceLock lock(SupportDirectory::current());
    if (auto status = lock.acquire(); !status) {
        log::failure(log::category("app"), QStringLiteral("single-instance lock"), status.reason());
        std::fprintf(stderr, "Orlo: %s\n", qPrintable(status.reason()));
        return 1;
    }

    MainWindow window;
    window.show();

    // ORLO_QUIT_AFTER_MS lets a test start the application and see it quit cleanly.
    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("ORLO_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);

    return app.exec();
}

} // namespace orlo::OrloApplication
