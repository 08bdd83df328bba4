// The real application on an X display (a private Xvfb), driven as a user
// drives it: a support folder with a project and a shell panel comes up named
// after the project, with its sidebar and detail columns, and the New Window
// chord opens a second window; a project whose Claude Code panel is listed for
// restore comes up with its agent running, takes a shell panel from the Panel
// menu and quits from the File menu through the question that names the agent.

#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Orlo/UI/Menus/MenuCommands.h"
#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <csignal>

using namespace orlo;
using namespace orlo::test;

namespace {

int xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// The windows whose name is exactly `name`.
QStringList windowsNamed(const QString& name)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                             QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int colourCount(const QImage& screen)
{
    QSet<QRgb> colours;
    for (int y = 0; y < screen.height(); y += 16) {
        for (int x = 0; x < screen.width(); x += 16)
            colours.insert(screen.pixel(x, y));
    }
    return int(colours.size());
}

void snapshot(const QString& name)
{
    if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Where a menu's title sits on a window's menu bar, as this display draws the
// application's menu bar (the same style and fonts).
QPoint menuTitleCentre(MenuCommand::Menu menu)
{
    static const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenuBar bar;
    bar.setStyle(fusion.get());
    QAction* wanted = nullptr;
    for (const MenuCommand::Menu each : {MenuCommand::Menu::file, MenuCommand::Menu::edit, MenuCommand::Menu::panel,
                                         MenuCommand::Menu::help}) {
        QAction* title = bar.addMenu(MenuCommands::menuTitle(each))->menuAction();
        if (each == menu)
            wanted = title;
    }
    bar.resize(1000, bar.sizeHint().height());
    return bar.actionGeometry(wanted).center();
}

// Opens a menu of the window with a click on its title, then takes the item
// `fromBottom` places up from the menu's last one (the keyboard skips
// separators and disabled items) with Return.
int chooseFromMenu(const QString& window, MenuCommand::Menu menu, int fromBottom)
{
    const QPoint title = menuTitleCentre(menu);
    if (const int focused = xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return focused;
    if (const int moved = xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(title.x()),
                                   QString::number(title.y()), QStringLiteral("click"), QStringLiteral("1")}))
        return moved;
    QTest::qWait(500);
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    for (int i = 0; i <= fromBottom; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    return xdotool(keys);
}

} // namespace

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
        const QString title = QStringLiteral("alpha \u2014 Orlo");
        QString windowId;
        QTRY_VERIFY_WITH_TIMEOUT(!(windowId = windowsNamed(title).value(0)).isEmpty(), 30000);
        QTest::qWait(1500); // let it paint
        snapshot(QStringLiteral("on-display"));
        QVERIFY2(colourCount(QGuiApplication::primaryScreen()->grabWindow(0).toImage()) > 3, "the screen is blank");

        // The New Window chord typed on the keyboard (the X server's own key
        // events, by key position) opens a second window on the project.
        QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}), 0);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+n")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(windowsNamed(title).size(), 2, 15000);

        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
    }

    // As a user: a project whose Claude Code panel (against the model
    // stand-in) is listed for restore comes up with its agent running; a shell
    // panel is opened from the Panel menu and Orlo is quit from the File menu;
    // the question about the working agent is answered "Quit Now", which stops
    // it: runtime.json lists no process and workspace.json keeps the new panel.
    void agentProjectFromStartToQuit()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("agentProjectFromStartToQuit"), &output), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("beta"));
        QVERIFY2(setup.prepare(1), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        setup.listForRestore(1);
        const QString runtime = setup.support + QStringLiteral("/runtime.json");
        const QString workspaceFile = setup.support + QStringLiteral("/workspace.json");

        QProcess app;
        app.setProcessEnvironment(setup.environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });

        QString windowId;
        QTRY_VERIFY_WITH_TIMEOUT(!(windowId = windowsNamed(QStringLiteral("beta \u2014 Orlo")).value(0)).isEmpty(), 30000);
        // The listed panel's agent was woken: its process is on record and alive.
        QTRY_COMPARE_WITH_TIMEOUT(RuntimeState::load(runtime).panels.size(), 1, 30000);
        const qint32 agent = RuntimeState::load(runtime).panels.first().pid;
        QCOMPARE(::kill(agent, 0), 0);
        QTest::qWait(1000); // let it paint
        snapshot(QStringLiteral("agent-project"));
        QVERIFY2(colourCount(QGuiApplication::primaryScreen()->grabWindow(0).toImage()) > 3, "the screen is blank");

        // Panel > New Shell Panel (below it: Panel 1-9 and Space 1-9).
        QCOMPARE(chooseFromMenu(windowId, MenuCommand::Menu::panel, 18), 0);
        const auto panelKinds = [&] {
            QList<PanelKind> kinds;
            const auto decoded = WorkspaceStore::decode(readFile(workspaceFile));
            if (const Workspace* workspace = std::get_if<Workspace>(&decoded)) {
                for (const Space& space : workspace->spaces) {
                    for (const Project& project : space.projects) {
                        for (const Panel& panel : project.panels)
                            kinds << panel.kind;
                    }
                }
            }
            return kinds;
        };
        QTRY_COMPARE_WITH_TIMEOUT(panelKinds(), (QList<PanelKind>{PanelKind::agent, PanelKind::shell}), 15000);

        // File > Quit Orlo: the agent still works, so Orlo asks; the focus
        // moves from the default "Write Notes & Quit" to "Quit Now".
        QCOMPARE(chooseFromMenu(windowId, MenuCommand::Menu::file, 0), 0);
        QString question;
        QTRY_VERIFY_WITH_TIMEOUT(!(question = windowsNamed(QStringLiteral("Quit Orlo?")).value(0)).isEmpty(), 15000);
        QTest::qWait(300);
        snapshot(QStringLiteral("quit-question"));
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}), 0);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Tab"),
                          QStringLiteral("space")}),
                 0);

        QVERIFY2(app.waitForFinished(30000), "Orlo did not quit");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(RuntimeState::load(runtime).panels.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(agent, 0) != 0, 5000);
        QCOMPARE(panelKinds(), (QList<PanelKind>{PanelKind::agent, PanelKind::shell}));
    }
};

QTEST_MAIN(WindowOnDisplayTest)
#include "tst_WindowOnDisplay.moc"
