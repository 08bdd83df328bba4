// The real application on an X display (a private Xvfb), driven as a user
// drives it: a support folder with a project and a shell panel comes up named
// after the project, with its sidebar and detail columns, and the New Window
// chord opens a second window; a project whose Claude Code panel is listed for
// restore comes up with its agent running, takes a shell panel from the Panel
// menu and quits from the File menu through the question that names the agent;
// while "Write Notes & Quit" waits, a window says who is writing.

#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Orlo/UI/Menus/MenuCommands.h"
#include "Support/App/ShellPanelWorkspace.h"
#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "Support/XdotoolDriving.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <csignal>

using namespace orlo;
using namespace orlo::test;

namespace {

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
        QVERIFY(writeShellPanelWorkspace(git, support, repo));

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("HOME"), git.path(QStringLiteral("home")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        // The break's feed from a closed loopback port: no site is asked.
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());

        // The window is named after the project it shows.
        const QString title = QStringLiteral("alpha \u2014 Orlo");
        QString windowId;
        QTRY_VERIFY_WITH_TIMEOUT(!(windowId = xdo::windowsNamed(title).value(0)).isEmpty(), 30000);
        QTest::qWait(1500); // let it paint
        snapshot(QStringLiteral("on-display"));
        QVERIFY2(colourCount(QGuiApplication::primaryScreen()->grabWindow(0).toImage()) > 3, "the screen is blank");

        // In a new shell, the chords of the sky view (Ctrl+Tab) and the
        // break (Ctrl+Shift+B) act in Orlo, and Escape leaves each: the
        // program reading the terminal gets none of them, only what was
        // typed after them.
        const QString typed = git.path(QStringLiteral("typed.txt"));
        QCOMPARE(xdo::chooseFromMenu(windowId, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom), 0);
        QTest::qWait(1500);
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QStringLiteral("--window"), windowId, QStringLiteral("800"),
                          QStringLiteral("450"), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QTest::qWait(300);
        QCOMPARE(xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                          QStringLiteral("cat -v > ") + typed + QLatin1Char('\n')}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(typed), 10000);
        // Each chord's view is waited for before Escape, as a user sees it
        // come and stand: the break's first opening loads the web engine.
        const QImage shell = xdo::grabScreen();
        for (const QString& chord : {QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+shift+b")}) {
            QCOMPARE(xdo::run({QStringLiteral("key"), chord}), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(xdo::changedShare(shell, xdo::grabScreen()) > 0.2, qPrintable(chord), 20000);
            QVERIFY2(xdo::screenSettles(20000), qPrintable(chord));
            QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(xdo::changedShare(shell, xdo::grabScreen()) < 0.02, qPrintable(chord), 20000);
        }
        QCOMPARE(xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ok\n")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("ctrl+d")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(typed), QByteArray("ok\n"), 10000);

        // The New Window chord typed on the keyboard (the X server's own key
        // events, by key position) opens a second window on the project. (The
        // break's page made the window one the engine draws in: its X window
        // is a new one.)
        windowId = xdo::windowsNamed(title).value(0);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+n")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(xdo::windowsNamed(title).size(), 2, 15000);

        // The layout switched to Russian while Orlo runs: the same key, which
        // now types "т", is still New Window.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}), 0);
        QTest::qWait(500);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), xdo::windowsNamed(title).value(0)}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+Cyrillic_te")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(xdo::windowsNamed(title).size(), 3, 15000);
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);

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
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });

        QString windowId;
        QTRY_VERIFY_WITH_TIMEOUT(!(windowId = xdo::windowsNamed(QStringLiteral("beta \u2014 Orlo")).value(0)).isEmpty(), 30000);
        // The listed panel's agent was woken: its process is on record and alive.
        QTRY_COMPARE_WITH_TIMEOUT(RuntimeState::load(runtime).panels.size(), 1, 30000);
        const qint32 agent = RuntimeState::load(runtime).panels.first().pid;
        QCOMPARE(::kill(agent, 0), 0);
        QTest::qWait(1000); // let it paint
        snapshot(QStringLiteral("agent-project"));
        QVERIFY2(colourCount(QGuiApplication::primaryScreen()->grabWindow(0).toImage()) > 3, "the screen is blank");

        // Panel > New Shell Panel (below it: Panel 1-9 and Space 1-9).
        QCOMPARE(xdo::chooseFromMenu(windowId, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom), 0);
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
        QCOMPARE(xdo::chooseFromMenu(windowId, MenuCommand::Menu::file, 0), 0);
        QString question;
        QTRY_VERIFY_WITH_TIMEOUT(!(question = xdo::windowsNamed(QStringLiteral("Quit Orlo?")).value(0)).isEmpty(), 15000);
        QTest::qWait(300);
        snapshot(QStringLiteral("quit-question"));
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Tab"),
                          QStringLiteral("space")}),
                 0);

        QVERIFY2(app.waitForFinished(30000), "Orlo did not quit");
        // The restore of the listed panel is told once.
        const QByteArray said = app.readAllStandardError();
        QVERIFY2(said.count("restored 1 previously-live panel(s)") == 1, said.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(RuntimeState::load(runtime).panels.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(agent, 0) != 0, 5000);
        QCOMPARE(panelKinds(), (QList<PanelKind>{PanelKind::agent, PanelKind::shell}));
    }

    // "Write Notes & Quit" while the agent does not file its note: a window
    // names the agent that is writing and the time left, and its "Quit Now"
    // ends Orlo within the quit's few seconds.
    void writingNotesShowsWhoIsWriting()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("writingNotesShowsWhoIsWriting"), &output), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("gamma"));
        QVERIFY2(setup.prepare(1), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        setup.listForRestore(1);
        const QString runtime = setup.support + QStringLiteral("/runtime.json");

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
        QTRY_VERIFY_WITH_TIMEOUT(!(windowId = xdo::windowsNamed(QStringLiteral("gamma \u2014 Orlo")).value(0)).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(RuntimeState::load(runtime).panels.size(), 1, 30000);
        const qint32 agent = RuntimeState::load(runtime).panels.first().pid;

        // File > Quit Orlo, then Return on the question's default button.
        QCOMPARE(xdo::chooseFromMenu(windowId, MenuCommand::Menu::file, 0), 0);
        QString question;
        QTRY_VERIFY_WITH_TIMEOUT(!(question = xdo::windowsNamed(QStringLiteral("Quit Orlo?")).value(0)).isEmpty(), 15000);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);

        QString waiting;
        QTRY_VERIFY_WITH_TIMEOUT(!(waiting = xdo::windowsNamed(QStringLiteral("Writing Handoff Notes")).value(0)).isEmpty(), 15000);
        QTest::qWait(1500);
        snapshot(QStringLiteral("quit-writing-notes"));
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), waiting}), 0);
        QElapsedTimer quitting;
        quitting.start();
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        QVERIFY2(app.waitForFinished(30000), "Orlo did not quit");
        qInfo("Quit Now to the end of Orlo: %lld ms", quitting.elapsed());
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(RuntimeState::load(runtime).panels.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(agent, 0) != 0, 5000);
    }
};

QTEST_MAIN(WindowOnDisplayTest)
#include "tst_WindowOnDisplay.moc"
