// Jumps from outside the windows and the overlay's keyboard, on an X display
// under openbox, with the application's windows, environment and wiring over
// a real workspace: a project with a shell running `cat -v` and an agent
// panel whose screen shows a menu before its agent named a session (Codex's
// offer of a newer model, as recorded). Another program (xterm) is in front,
// the user's last action in it.
//
// - The desktop notification of the menu (through the real notifier, on a
//   private bus with a notification server of the test's), opened: Orlo's
//   window is the active one and shows the panel.
// - The tray menu's row of it (the inbox router's selection): the same.
// - The overlay clicked open over the shell: it has the keyboard, Escape
//   closes it, and `cat` reads nothing of what was typed meanwhile; then the
//   shell has the keyboard again. Shown by itself, it takes none.

#include "../UI/Window/WindowFixture.h"

#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NativeNotifier.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/Shell/NotificationServer.h"
#include "Support/Shell/PrivateBus.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 30000;

// Whether openbox manages the display: it names its check window on the root.
bool windowManagerRuns()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    xprop.waitForFinished(5000);
    return xprop.readAllStandardOutput().contains("window id");
}

// The window the window manager names active (_NET_ACTIVE_WINDOW).
qulonglong activeWindow()
{
    return xdo::output({QStringLiteral("getactivewindow")}).toULongLong();
}

} // namespace

class JumpsOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void jumpsComeForwardAndTheOverlayHasTheKeys()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("jumpsComeForwardAndTheOverlayHasTheKeys"), &output, 240000, QSize(1280, 800)),
                     output.right(8000).constData());
            return;
        }
        const QString offer = QStringLiteral(ORLO_TEST_DATA_DIR "/Recorded/screens/codex/model-offer.txt");
        QVERIFY2(QFile::exists(offer), qPrintable(offer));

        QProcess manager;
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(manager.waitForStarted(), "openbox did not start");
        const auto stopManager = qScopeGuard([&] {
            manager.terminate();
            manager.waitForFinished(5000);
        });
        QVERIFY2(xdo::waitToSee(windowManagerRuns, patience), "openbox never took the display");

        PrivateBus bus;
        QVERIFY(bus.isRunning());
        NotificationServer server(bus.connect(QStringLiteral("server")), {QStringLiteral("actions")});
        QVERIFY(server.isRegistered());
        WindowFixture f({}, false, [&](AppEnvironment::Services& services) {
            services.makeNotifier = [client = bus.connect(QStringLiteral("client"))](AlertOpened onJump) {
                return std::make_unique<NativeNotifier>(std::move(onJump), client);
            };
        });
        const std::unique_ptr<PanelFrames> frames = windowFrames(f);
        EnvironmentWiring::connect(*f.env, *f.windows);
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("api"));
        f.controller()->setActiveSpaceId(space.id);
        const QString typed = f.git.path(QStringLiteral("typed.txt"));
        const Panel shell = *f.controller()->openShellPanel(project.id, true, std::nullopt);
        const PanelOpening opened = f.controller()->openAgentPanel(
            project.id, AgentID::codex, std::nullopt, QStringLiteral("cat %1; exec sleep 600").arg(offer));
        QVERIFY(opened && *opened);
        const Panel menu = **opened;

        WorkspaceWindow* window = f.windows->openForProject(project.id);
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const qulonglong orlo = window->winId();
        QTRY_VERIFY_WITH_TIMEOUT(f.controller()->controller(shell.id) && f.controller()->controller(menu.id), patience);
        // The shell reads what reaches it.
        WindowSceneModel* scene = window->model();
        scene->showPanel(shell.id, project.id);
        f.controller()->controller(shell.id)->send(QStringLiteral("cat -v > %1\r").arg(typed));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(typed), patience);

        // The menu needs the user: a row with its panel, no session.
        const auto menuRow = [&]() -> std::optional<InboxRow> {
            for (const InboxRow& row : InboxRow::live(f.env->inbox()->rows()))
                if (row.panelId == menu.id)
                    return row;
            return std::nullopt;
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         f.env->tick();
                         return menuRow().has_value();
                     },
                     patience),
                 qPrintable(f.controller()->controller(menu.id)->screenText()));

        // Another program in front, the user's last action in it.
        QProcess other;
        other.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+100+100")});
        QVERIFY2(other.waitForStarted(), "xterm did not start");
        const auto stopOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(5000);
        });
        QString xterm;
        QVERIFY(xdo::waitToSee(
            [&] {
                xterm = xdo::output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                     QStringLiteral("xterm")})
                            .section(QLatin1Char('\n'), 0, 0);
                return !xterm.isEmpty();
            },
            patience));
        const auto putOtherInFront = [&] {
            return xdo::run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), xterm}) == 0
                   && xdo::clickAt(xterm, QPoint(200, 150)) == 0
                   && xdo::waitToSee([&] { return activeWindow() == xterm.toULongLong(); }, patience);
        };

        // The desktop notification, opened.
        QVERIFY(putOtherInFront());
        scene->showPanel(shell.id, project.id);
        QVERIFY2(xdo::waitToSee(
                     [&] {
                         f.env->tick();
                         return !server.shown.isEmpty();
                     },
                     patience),
                 qPrintable(server.calls.join(QLatin1Char(','))));
        server.invoke(server.shown.keys().first(), QStringLiteral("default"));
        QVERIFY2(xdo::waitToSee([&] { return activeWindow() == orlo; }, patience),
                 qPrintable(QStringLiteral("active %1, Orlo %2").arg(activeWindow()).arg(orlo)));
        QCOMPARE(f.controller()->project(project.id)->activePanelId, std::optional(menu.id));

        // The tray menu's row of it.
        scene->showPanel(shell.id, project.id);
        QVERIFY(putOtherInFront());
        QVERIFY(menuRow());
        f.env->inboxRouter.onSelect(*menuRow());
        QVERIFY2(xdo::waitToSee([&] { return activeWindow() == orlo; }, patience),
                 qPrintable(QStringLiteral("active %1, Orlo %2").arg(activeWindow()).arg(orlo)));
        QCOMPARE(f.controller()->project(project.id)->activePanelId, std::optional(menu.id));

        // The overlay over the shell, which has the keyboard.
        scene->showPanel(shell.id, project.id);
        QTRY_VERIFY_WITH_TIMEOUT(f.controller()->controller(shell.id)->terminalView()->hasFocus(), patience);
        NotchHostWindow* notch = f.env->notch();
        QVERIFY(notch);
        QTRY_VERIFY_WITH_TIMEOUT(notch->isVisible(), patience);
        // Shown by itself, it takes no keyboard.
        notch->popBriefly();
        QTRY_VERIFY_WITH_TIMEOUT(notch->isExpanded(), patience);
        QTest::qWait(300);
        QCOMPARE(activeWindow(), orlo);
        QTRY_VERIFY_WITH_TIMEOUT(!notch->isExpanded(), patience);

        // Clicked open, it has the keyboard: keys go nowhere else, Escape
        // closes it.
        const QPoint top = notch->geometry().center();
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QString::number(top.x()), QString::number(top.y())}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(notch->isExpanded(), patience);
        QCOMPARE(xdo::run({QStringLiteral("click"), QStringLiteral("1")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return activeWindow() == notch->winId(); }, patience),
                 qPrintable(QStringLiteral("active %1, overlay %2").arg(activeWindow()).arg(notch->winId())));
        QCOMPARE(xdo::typeText(QStringLiteral("abc"), 40), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!notch->isExpanded(), patience);
        // The shell has the keyboard again: what is typed now is all it reads.
        QVERIFY2(xdo::waitToSee([&] { return activeWindow() == orlo; }, patience),
                 qPrintable(QStringLiteral("active %1, Orlo %2").arg(activeWindow()).arg(orlo)));
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("600")}), 0);
        QCOMPARE(xdo::typeText(QStringLiteral("ok\n"), 40), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(typed), QByteArray("ok\n"), patience);
    }
};

QTEST_MAIN(JumpsOnDisplayTest)
#include "tst_JumpsOnDisplay.moc"
