// The real application on an X display (a private Xvfb): a support folder
// with a project and a shell panel, written by a real workspace controller;
// the workspace window comes up named after the project, with its sidebar
// and detail columns, and the screen shows more than one colour; the New
// Window chord pressed on the keyboard opens a second one.

#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

class WindowOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void windowComesUp()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("windowComesUp"), &output), output.constData());
            return;
        }
        GitFixture git;
        const QString support = git.path(QStringLiteral("support"));
        const QString repo = git.createRepository(QStringLiteral("alpha"));
        {
            WorkspaceController::Services services = WorkspaceController::Services::defaults();
            services.shellVariable = QStringLiteral("/bin/sh");
            services.identitiesRoot = git.path(QStringLiteral("identities"));
            services.briefRoot = git.path(QStringLiteral("briefs"));
            WorkspaceController controller({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                           services);
            const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const Project project = *controller.addProject(repo, space.id);
            QVERIFY(controller.openShellPanel(project.id, true, std::nullopt));
            controller.terminateAll();
            QTRY_VERIFY_WITH_TIMEOUT(controller.exitingProcessCount() == 0, 10000);
        }

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());

        // The window is named after the project it shows.
        const auto windowsNamed = [](const QString& name) {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), name});
            search.waitForFinished(5000);
            return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        };
        const QString title = QStringLiteral("alpha \u2014 Orlo");
        QString windowId;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                windowId = windowsNamed(title).value(0);
                return !windowId.isEmpty();
            }(),
            30000);
        QTest::qWait(1500); // let it paint
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
            screen.save(folder + QStringLiteral("/on-display.png"));
        QSet<QRgb> colours;
        for (int y = 0; y < screen.height(); y += 16) {
            for (int x = 0; x < screen.width(); x += 16)
                colours.insert(screen.pixel(x, y));
        }
        QVERIFY2(colours.size() > 3, "the screen is blank");

        // The New Window chord typed on the keyboard (the X server's own key
        // events, by key position) opens a second window on the project.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                                                QStringLiteral("ctrl+shift+n")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(windowsNamed(title).size(), 2, 15000);

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(WindowOnDisplayTest)
#include "tst_WindowOnDisplay.moc"
