// Every way to a panel from outside Orlo's windows, on an X display with a
// desktop's parts: openbox manages the windows, dunst shows the desktop's
// notifications (on a session bus of the test's), trayer holds the tray icon,
// and xterm is in front, the user's last click in it. The application's
// windows, environment, wiring and tray run in this process over a real
// workspace; agent panels show recorded screens of the real agents.
//
// - A notification's action (through dunstctl), the tray menu's row and the
//   overlay's row each bring Orlo's window to the front (the window manager's
//   _NET_ACTIVE_WINDOW) and show the panel, whose "needs you" clears; the
//   notification of a panel whose agent named no session yet (Codex's offer
//   of a newer model) shows that panel.
// - The overlay opened by hovering or by an alert takes no keyboard; clicked
//   open over a shell running `cat -v`, it has the keyboard, Escape closes
//   it, and `cat` reads nothing typed meanwhile.

#include "../UI/Window/WindowFixture.h"

#include "Orlo/App/AppChrome.h"
#include "Orlo/App/AppTray.h"
#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/Notch/NotchHostingView.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NativeNotifier.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/Shell/PrivateBus.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 60000;
const QString sessionId = QStringLiteral("00000072-0000-4000-8000-000000000001");

QString recordedScreen(const QString& agent, const QString& name)
{
    return QStringLiteral(ORLO_TEST_DATA_DIR "/Recorded/screens/") + agent + QLatin1Char('/') + name;
}

// What a program printed, run to its end with the environment given.
QString runFor(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window the window manager names active, from the root window.
qulonglong activeWindow()
{
    return xdo::output({QStringLiteral("getactivewindow")}).toULongLong();
}

// The window the X server gives the keyboard to.
qulonglong keyboardWindow()
{
    return xdo::output({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).toULongLong();
}

QString windowName(qulonglong window)
{
    return QStringLiteral("0x%1").arg(window, 0, 16);
}

// A desktop's parts on the display: a window manager, a notification server
// and a tray, each a program of its own, and another program's window.
struct Desktop {
    PrivateBus bus;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess manager;
    QProcess notifications;
    QProcess tray;
    QProcess other;
    QString otherWindow;
    QString failure;

    Desktop()
    {
        if (!bus.isRunning()) {
            failure = QStringLiteral("the session bus did not start");
            return;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        for (QProcess* program : {&manager, &notifications, &tray, &other}) {
            program->setProcessEnvironment(environment);
            program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        const bool managed = xdo::waitToSee(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                xprop.waitForFinished(5000);
                return xprop.readAllStandardOutput().contains("window id");
            },
            patience);
        if (!managed) {
            failure = QStringLiteral("openbox never managed the display");
            return;
        }
        notifications.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QStringLiteral("/dev/null")});
        QDBusConnection watch = bus.connect(QStringLiteral("desktopWatch"));
        if (!xdo::waitToSee([&] { return watch.interface()->isServiceRegistered(QString::fromLatin1(NativeNotifier::service)); },
                            patience)) {
            failure = QStringLiteral("dunst never took the notifications' name: ") + notifications.errorString();
            return;
        }
        tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                              QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                              QStringLiteral("--height"), QStringLiteral("32")});
        if (!xdo::waitToSee([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, patience)) {
            failure = QStringLiteral("trayer never took the tray: ") + tray.errorString();
            return;
        }
        other.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+60+60")});
        if (!xdo::waitToSee(
                [&] {
                    otherWindow = xdo::output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                               QStringLiteral("xterm")})
                                      .section(QLatin1Char('\n'), 0, 0);
                    return !otherWindow.isEmpty();
                },
                patience))
            failure = QStringLiteral("xterm never showed");
    }

    ~Desktop()
    {
        for (QProcess* program : {&other, &tray, &notifications, &manager}) {
            program->terminate();
            if (!program->waitForFinished(5000))
                program->kill();
            program->waitForFinished(5000);
        }
    }

    // The user clicks in the other program: it is in front and has the
    // keyboard, its click the user's last action.
    // The display has the other program in front, and Orlo has heard so: a
    // question that comes then is news for the desktop, not for Orlo's window.
    bool putOtherInFront()
    {
        return xdo::run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow}) == 0
            && clickInOther() && xdo::waitToSee([&] { return activeWindow() == otherWindow.toULongLong(); }, patience)
            && xdo::waitToSee([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, patience);
    }

    // The user works on in the other program, in front already: nothing
    // changes on the display that Orlo hears of, so its click is later than
    // anything Orlo has seen.
    bool clickInOther() const { return xdo::clickAt(otherWindow, QPoint(120, 80)) == 0; }

    int shownNotifications() const
    {
        return runFor(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}, environment).toInt();
    }

    // What the user does on the top notification: its default action.
    bool openTopNotification() const
    {
        QProcess dunstctl;
        dunstctl.setProcessEnvironment(environment);
        dunstctl.start(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
        return dunstctl.waitForFinished(10000) && dunstctl.exitCode() == 0;
    }
};

// Orlo over the desktop: a project whose shell runs `cat -v` into a file,
// the application's windows, environment, wiring and tray, the notifications
// going to the desktop's server.
struct Orlo {
    Desktop& desktop;
    WindowFixture f;
    std::unique_ptr<PanelFrames> frames;
    QuitController quit;
    AppChrome chrome;
    Project project;
    Panel shell;
    QString typed;
    WorkspaceWindow* window = nullptr;
    WindowSceneModel* scene = nullptr;

    explicit Orlo(Desktop& d)
        : desktop(d)
        , f({}, false,
            [&](AppEnvironment::Services& services) {
                services.makeNotifier = [client = d.bus.connect(QStringLiteral("orlo"))](AlertOpened onJump) {
                    return std::make_unique<NativeNotifier>(std::move(onJump), client);
                };
            })
        , frames(windowFrames(f))
        , chrome(*f.env, *f.windows, quit, [this] { f.windows->registry()->surfaceWindow(std::nullopt); })
    {
        EnvironmentWiring::connect(*f.env, *f.windows);
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        project = f.project(space.id, QStringLiteral("api"));
        f.controller()->setActiveSpaceId(space.id);
        typed = f.git.path(QStringLiteral("typed.txt"));
        shell = *f.controller()->openShellPanel(project.id, true, std::nullopt);
        window = f.windows->openForProject(project.id);
        window->resize(1180, 720);
        window->show();
        scene = window->model();
        chrome.showTray();
    }

    qulonglong windowId() const { return window->winId(); }

    bool started()
    {
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        if (!QTest::qWaitFor([&] { return f.controller()->controller(shell.id) != nullptr; }, patience))
            return false;
        scene->showPanel(shell.id, project.id);
        f.controller()->controller(shell.id)->send(QStringLiteral("cat -v > %1\r").arg(typed));
        return xdo::waitToSee([&] { return QFile::exists(typed); }, patience);
    }

    // An agent panel resumed on a session, its screen Claude Code's question
    // before running a command.
    Panel approvalPanel()
    {
        writeFile(f.agentScript, QStringLiteral("#!/bin/sh\ncat '%1'\nexec sleep 600\n")
                                     .arg(recordedScreen(QStringLiteral("claude-code"), QStringLiteral("bash-approval.txt")))
                                     .toUtf8());
        return *f.controller()->resumePanel(project.id, sessionId, AgentID::claudeCode).value();
    }

    // The live row about the panel, once the screen's prompt has raised it.
    std::optional<InboxRow> rowOf(const Panel& panel) const
    {
        for (const InboxRow& row : InboxRow::live(f.env->inbox()->rows()))
            if (row.panelId == panel.id || (panel.sessionId && row.sessionId == panel.sessionId))
                return row;
        return std::nullopt;
    }

    bool needsYou(const Panel& panel)
    {
        return xdo::waitToSee(
            [&] {
                f.env->tick();
                return rowOf(panel).has_value() && (!panel.sessionId || f.env->attention()->isFlagged(*panel.sessionId));
            },
            patience);
    }

    bool showing(const Panel& panel) const
    {
        const std::optional<Project> now = f.controller()->project(project.id);
        return now && now->activePanelId == panel.id && scene->selectedProjectId() == project.id;
    }

    QString account(const Panel& panel) const
    {
        return QStringLiteral("active window %1 (Orlo %2, xterm %3), flagged %4, panel shown %5")
            .arg(windowName(activeWindow()), windowName(windowId()), desktop.otherWindow)
            .arg(panel.sessionId && f.env->attention()->isFlagged(*panel.sessionId))
            .arg(showing(panel));
    }
};

// A point of the open overlay that is nothing to click: no row, activity,
// answer or button.
std::optional<QPoint> blankPointOf(NotchHostingView* view)
{
    const NotchSurface::Geometry g = view->surface().geometry(view->size(), 1);
    const auto hits = view->surface().panel().layout(g.panel.width()).hits;
    for (int y = int(g.panel.bottom()) - 3; y > int(g.panel.top()); y -= 3) {
        for (int x = int(g.panel.left()) + 3; x < int(g.panel.right()); x += 3) {
            const QPointF inside = QPointF(x, y) - g.panel.topLeft();
            const bool onSomething = std::any_of(hits.cbegin(), hits.cend(), [&](const auto& hit) {
                return hit.rect.adjusted(-4, -4, 4, 4).contains(inside);
            });
            if (!onSomething && !g.muteButton.adjusted(-6, -6, 6, 6).contains(QPointF(x, y))
                && !g.settingsButton.adjusted(-6, -6, 6, 6).contains(QPointF(x, y)))
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

bool moveTo(QPoint global)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) == 0;
}

bool isOpen(NotchHostWindow* notch)
{
    return notch->isExpanded() && notch->hostingView()->openness() == 1.0;
}

// The overlay opened by the pointer coming over its band, once any pop of it
// by an alert has ended (the pop's end closes it, pointer or not) and it has
// shrunk back to its band.
bool openUnderPointer(NotchHostWindow* notch)
{
    NotchHostingView* view = notch->hostingView();
    return moveTo(QPoint(640, 600))
        && xdo::waitToSee([&] { return !notch->isExpanded() && !notch->isWindowOpen(); }, patience)
        && moveTo(view->mapToGlobal(view->rect().center())) && xdo::waitToSee([&] { return isOpen(notch); }, patience);
}

// The window the tray host embeds for the tray icon.
QWidget* trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget;
    return nullptr;
}

bool clickOn(QPoint global, int button = 1)
{
    return moveTo(global) && xdo::run({QStringLiteral("click"), QString::number(button)}) == 0;
}

} // namespace

class JumpsOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void aWayFromOutsideBringsOrloForward_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("notification's action") << "notification";
        QTest::newRow("tray menu's row") << "tray";
        QTest::newRow("overlay's row") << "overlay";
        QTest::newRow("notification of a panel without a session") << "sessionless";
    }

    void aWayFromOutsideBringsOrloForward()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aWayFromOutsideBringsOrloForward:") + QString::fromUtf8(QTest::currentDataTag()),
                               &output, 300000, QSize(1280, 800)),
                     output.right(8000).constData());
            return;
        }
        QFETCH(QString, way);
        Desktop desktop;
        QVERIFY2(desktop.failure.isEmpty(), qPrintable(desktop.failure));
        Orlo orlo(desktop);
        QVERIFY2(orlo.started(), "the shell never ran cat");

        // The agent's question comes while the other program is in front.
        Panel asking;
        if (way == QLatin1String("sessionless")) {
            const PanelOpening opened = orlo.f.controller()->openAgentPanel(
                orlo.project.id, AgentID::codex, std::nullopt,
                QStringLiteral("cat '%1'; exec sleep 600").arg(recordedScreen(QStringLiteral("codex"), QStringLiteral("model-offer.txt"))));
            QVERIFY(opened && *opened);
            asking = **opened;
        } else {
            asking = orlo.approvalPanel();
        }
        QVERIFY2(xdo::waitToSee([&] { return orlo.f.controller()->controller(asking.id) != nullptr; }, patience),
                 "the agent panel never started");
        orlo.scene->showPanel(orlo.shell.id, orlo.project.id);
        QVERIFY2(desktop.putOtherInFront(), qPrintable(orlo.account(asking)));
        QVERIFY2(orlo.needsYou(asking), qPrintable(orlo.f.controller()->controller(asking.id)->screenText()));
        QVERIFY2(!orlo.showing(asking), qPrintable(orlo.account(asking)));

        if (way == QLatin1String("notification") || way == QLatin1String("sessionless")) {
            QVERIFY2(xdo::waitToSee([&] { return desktop.shownNotifications() > 0; }, patience),
                     "dunst never showed the notification");
            // The overlay the alert popped has closed; the user clicks on in
            // the other program, then opens the notification.
            NotchHostWindow* notch = orlo.f.env->notch();
            QVERIFY2(notch && xdo::waitToSee([&] { return !notch->isExpanded() && !notch->isWindowOpen(); }, patience),
                     "the overlay's pop never ended");
            QVERIFY(desktop.clickInOther());
            QVERIFY2(desktop.openTopNotification(), "dunstctl could not act on the notification");
        } else if (way == QLatin1String("tray")) {
            AppTray& tray = orlo.chrome.tray();
            QVERIFY2(tray.icon(), "no tray icon");
            QVERIFY2(xdo::waitToSee([&] { return !tray.icon()->geometry().isEmpty() && !tray.rows().isEmpty(); }, patience),
                     "the tray icon never showed the row");
            // The click waits for the pointer to be over the icon's own window
            // as the X server sees it (the tray host may still be placing it):
            // a click there before is the tray host's, and opens nothing.
            QVERIFY2(xdo::waitToSee(
                         [&] {
                             QWidget* icon = trayIconWindow();
                             return moveTo(tray.icon()->geometry().center()) && icon && icon->underMouse();
                         },
                         patience),
                     "the pointer never came over the tray icon's window");
            QCOMPARE(xdo::run({QStringLiteral("click"), QStringLiteral("3")}), 0);
            QVERIFY2(xdo::waitToSee([&] { return tray.menu()->isVisible(); }, patience), "the tray menu never opened");
            QAction* row = tray.menu()->findChild<QAction*>(QStringLiteral("trayRow"));
            QVERIFY2(row, "the tray menu has no row");
            QVERIFY(clickOn(tray.menu()->mapToGlobal(tray.menu()->actionGeometry(row).center())));
        } else {
            NotchHostWindow* notch = orlo.f.env->notch();
            QVERIFY2(notch && xdo::waitToSee([&] { return notch->isVisible(); }, patience), "the overlay never showed");
            NotchHostingView* view = notch->hostingView();
            QVERIFY2(openUnderPointer(notch), "the overlay never opened under the pointer");
            const NotchSurface::Geometry g = view->surface().geometry(view->size(), 1);
            const auto hits = view->surface().panel().layout(g.panel.width()).hits;
            const auto row = std::find_if(hits.cbegin(), hits.cend(),
                                          [](const auto& hit) { return hit.kind == NotchPanelContent::Hit::Kind::row; });
            QVERIFY2(row != hits.cend(), "the overlay shows no row");
            QVERIFY(clickOn(view->mapToGlobal((row->rect.center() + g.panel.topLeft()).toPoint())));
        }

        // Orlo comes to the front and shows the panel, whose flag clears.
        QVERIFY2(xdo::waitToSee(
                     [&] {
                         return activeWindow() == orlo.windowId() && orlo.showing(asking)
                             && !(asking.sessionId && orlo.f.env->attention()->isFlagged(*asking.sessionId));
                     },
                     patience),
                 qPrintable(orlo.account(asking)));
    }

    void theOverlayClickedOpenHasTheKeyboard()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("theOverlayClickedOpenHasTheKeyboard"), &output, 300000, QSize(1280, 800)),
                     output.right(8000).constData());
            return;
        }
        Desktop desktop;
        QVERIFY2(desktop.failure.isEmpty(), qPrintable(desktop.failure));
        Orlo orlo(desktop);
        QVERIFY2(orlo.started(), "the shell never ran cat");
        const Panel asking = orlo.approvalPanel();
        QVERIFY2(xdo::waitToSee([&] { return orlo.f.controller()->controller(asking.id) != nullptr; }, patience),
                 "the agent panel never started");
        // The shell in front, in Orlo's window, with the keyboard.
        orlo.scene->showPanel(orlo.shell.id, orlo.project.id);
        QVERIFY2(orlo.needsYou(asking), qPrintable(orlo.f.controller()->controller(asking.id)->screenText()));
        QVERIFY(xdo::run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowName(orlo.windowId())}) == 0);
        QVERIFY2(xdo::waitToSee([&] { return keyboardWindow() == orlo.windowId() && orlo.window->isActiveWindow(); }, patience),
                 qPrintable(QStringLiteral("the keyboard is in %1").arg(windowName(keyboardWindow()))));

        NotchHostWindow* notch = orlo.f.env->notch();
        QVERIFY2(notch && xdo::waitToSee([&] { return notch->isVisible(); }, patience), "the overlay never showed");
        NotchHostingView* view = notch->hostingView();

        // Popped by an alert, then opened under the pointer: it takes no keyboard.
        QVERIFY(moveTo(QPoint(640, 600)));
        notch->popBriefly();
        QVERIFY2(xdo::waitToSee([&] { return isOpen(notch); }, patience), "the overlay never popped open");
        QVERIFY2(keyboardWindow() == orlo.windowId(),
                 qPrintable(QStringLiteral("popped open, the keyboard went to %1").arg(windowName(keyboardWindow()))));
        QVERIFY2(openUnderPointer(notch), "the overlay never opened under the pointer");
        // (The pop has ended by now: nothing it asked for is still coming.)
        QVERIFY2(keyboardWindow() == orlo.windowId(),
                 qPrintable(QStringLiteral("hovered open, the keyboard went to %1").arg(windowName(keyboardWindow()))));

        // Clicked, it has the keyboard: what is typed reaches no panel, and
        // Escape closes it.
        const std::optional<QPoint> blank = blankPointOf(view);
        QVERIFY2(blank, "the open overlay has no place without a row or button");
        QVERIFY(clickOn(view->mapToGlobal(*blank)));
        QVERIFY2(xdo::waitToSee([&] { return keyboardWindow() == notch->winId(); }, patience),
                 qPrintable(QStringLiteral("clicked, the keyboard is in %1, the overlay is %2")
                                .arg(windowName(keyboardWindow()), windowName(notch->winId()))));
        QCOMPARE(xdo::typeText(QStringLiteral("abc"), 40), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return !notch->isExpanded(); }, patience), "Escape left the overlay open");
        QVERIFY2(xdo::waitToSee([&] { return keyboardWindow() == orlo.windowId(); }, patience),
                 qPrintable(QStringLiteral("closed, the keyboard is in %1").arg(windowName(keyboardWindow()))));

        // The shell has the keyboard again: what is typed now is all cat read.
        QCOMPARE(xdo::typeText(QStringLiteral("ok\n"), 40), 0);
        QByteArray read;
        QVERIFY2(xdo::waitToSee(
                     [&] {
                         read = readFile(orlo.typed);
                         return read.endsWith('\n');
                     },
                     patience),
                 read.constData());
        QCOMPARE(read, QByteArray("ok\n"));
        // The agent's question is still there to answer.
        QVERIFY(orlo.f.env->attention()->isFlagged(sessionId));
    }
};

QTEST_MAIN(JumpsOnDisplayTest)
#include "tst_JumpsOnDisplay.moc"
