// The real application on an X display with its support folder on a small
// file system that fills up while it runs: the real Claude Code, against its
// model stand-in, opens a shell panel through Orlo's panel tools; the panel is
// in the sidebar, but workspace.json cannot take it, and the window says so,
// with the reason, until space is freed and a save lands.

#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/App/AgentsOnDisplay.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 90000;

int shellPanels(const QString& support)
{
    int count = 0;
    const auto decoded = WorkspaceStore::decode(readFile(support + QStringLiteral("/workspace.json")));
    if (const Workspace* workspace = std::get_if<Workspace>(&decoded)) {
        for (const Space& space : workspace->spaces)
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels)
                    count += panel.kind == PanelKind::shell;
    }
    return count;
}

// Writes to path until the file system is full.
bool fill(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (file.write(block) == block.size() && file.flush()) {
    }
    return true;
}

} // namespace

class FullDiskOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void aSaveTheDiskRefusesIsShownUntilOneLands()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        if (AgentHome::program(AgentID::claudeCode).isEmpty())
            QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aSaveTheDiskRefusesIsShownUntilOneLands"), &output, 240000, QSize(1280, 800)),
                     output.right(6000).constData());
            return;
        }
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("alpha"));
        const QString support = git.path(QStringLiteral("support"));
        const QString runtime = git.path(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(support));
        QVERIFY(makePrivateFolder(runtime));
        if (::mount("tmpfs", QFile::encodeName(support).constData(), "tmpfs", 0, "size=8m") != 0)
            QSKIP("a tmpfs cannot be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(support).constData(), MNT_DETACH); });

        // One project with a Claude Code panel woken at start; the user lets
        // Orlo's panel tools run without asking each time.
        ModelApiStandIn model;
        QVERIFY(model.listen());
        AgentHome home(AgentID::claudeCode, model.baseUrl(), repo);
        QVERIFY(home.isValid());
        QVERIFY(installAsUsersOwn(home, AgentID::claudeCode, QStringLiteral("claude")));
        writeFile(home.configDir() + QStringLiteral("/settings.json"),
                  R"({"permissions": {"defaultMode": "default", "allow": ["mcp__orlo-panels"]}})");
        QVERIFY(writeWorkspaceToWake(git.root(), support, [&](WorkspaceController& controller) -> std::optional<QStringList> {
            const Space work = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const QString projectId = controller.addProject(repo, work.id)->id;
            const PanelOpening opened = controller.openAgentPanel(projectId, AgentID::claudeCode);
            if (!opened || !*opened)
                return std::nullopt;
            controller.setActiveSpaceId(work.id);
            return QStringList{(*opened)->id};
        }));
        QCOMPARE(shellPanels(support), 0);

        AccessibleScreen screen(git.path(QStringLiteral("a11y")));
        QVERIFY(screen.isUp());
        QProcessEnvironment environment = home.applicationEnvironment(support, runtime);
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        OnboardingRecord::writeCompleted(environment);
        screen.addTo(environment);

        xdo::RunningApp run;
        run.ending = xdo::RunningApp::Ending::quit;
        QVERIFY2(run.start(environment), "the application showed no window within 30 s");
        const QString title = QStringLiteral("alpha \u2014 Orlo");
        QString window;
        QVERIFY2(QTest::qWaitFor([&] { return !(window = xdo::windowsNamed(title).value(0)).isEmpty(); }, 30000),
                 qPrintable(QStringLiteral("no window titled \"%1\"").arg(title)));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return RuntimeState::load(support + QStringLiteral("/runtime.json")).panels.size() == 1; }, 30000),
                 "Claude Code's panel was not woken");
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(xdo::clickAt(window, QPoint(780, 300)), 0); // into Claude Code's panel
        QVERIFY2(xdo::screenSettles(30000), "the screen never stood still once Claude Code started");
        xdo::snapshot(QStringLiteral("full-disk-0-started"));

        // The user asks Claude Code for a shell panel as the disk fills up:
        // the panel it opens cannot be saved. Claude Code defers tool
        // servers' tools: the model loads the tool first.
        const QString tool = QStringLiteral("mcp__orlo-panels__panel_open_shell");
        const auto askForAShell = [&](const QString& prompt) {
            model.reply(Reply::toolCall(QStringLiteral("ToolSearch"), {{"query", "select:" + tool}}));
            model.reply(Reply::mcpToolCall(AgentID::claudeCode, QStringLiteral("orlo-panels"), QStringLiteral("panel_open_shell"), {}));
            model.reply(Reply::message(QStringLiteral("Opened a shell.")));
            QCOMPARE(xdo::typeText(prompt, 40), 0);
            QTest::qWait(700); // a Return right behind typed text is taken as part of a paste
            QCOMPARE(xdo::pressKeys({QStringLiteral("Return")}, 150), 0);
            QVERIFY2(QTest::qWaitFor([&] { return standInWasAsked(model, prompt); }, patience),
                     qPrintable(QStringLiteral("Claude Code never sent \"%1\" to the model").arg(prompt)));
        };
        const QString filler = support + QStringLiteral("/filler");
        QVERIFY(fill(filler));
        askForAShell(QStringLiteral("Open a shell for the tests"));
        if (QTest::currentTestFailed())
            return;
        const QString told = QStringLiteral("couldn't be saved");
        const bool shown = QTest::qWaitFor([&] { return screen.find(told).has_value(); }, patience);
        QVERIFY2(shown, qPrintable(QStringLiteral("the window does not say the save failed:\n") + screen.describe(title)));
        const QString words = screen.find(told)->words();
        QVERIFY2(words.contains(QStringLiteral("No space left on device")), qPrintable(words));
        xdo::snapshot(QStringLiteral("full-disk-1-told"));
        // The panel is in the sidebar; it stays told while nothing lands.
        const auto shellShown = [&] {
            const QList<Accessible> shown = screen.shown();
            return std::any_of(shown.cbegin(), shown.cend(), [](const Accessible& each) { return each.name == QLatin1String("shell"); });
        };
        QVERIFY2(QTest::qWaitFor(shellShown, 10000), qPrintable(QStringLiteral("no shell panel shows:\n") + screen.describe(title)));
        QTest::qWait(3000);
        QVERIFY2(screen.find(told).has_value(), "the failure went before a save landed");
        QCOMPARE(shellPanels(support), 0);

        // Space again; the next change is saved, with both shells, and the
        // notice goes.
        QVERIFY(QFile::remove(filler));
        askForAShell(QStringLiteral("And one for the server"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return shellPanels(support) == 2; }, 20000),
                 qPrintable(QStringLiteral("workspace.json holds %1 shell panels").arg(shellPanels(support))));
        const bool gone = QTest::qWaitFor([&] { return !screen.find(told).has_value(); }, 20000);
        QVERIFY2(gone, qPrintable(QStringLiteral("the failure stayed after a save landed:\n") + screen.describe(title)));
        xdo::snapshot(QStringLiteral("full-disk-2-saved"));

        run.app.terminate();
        QVERIFY2(run.app.waitForFinished(30000), "TERM did not end it");
    }
};

QTEST_MAIN(FullDiskOnDisplayTest)
#include "tst_FullDiskOnDisplay.moc"
