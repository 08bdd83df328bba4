// One whole life of a workspace with the real agents (the pinned Claude Code
// and Codex against the model stand-ins) in the workspace controller's own
// terminal panels: Codex in the project's checkout, Claude Code in a worktree
// made on the spot; both sessions bound from their transcripts; Claude Code
// messages Codex through Orlo's panel-tools server; quit while a third panel
// runs a script that ignores the hang-up; start again from the written files,
// wake both agents into their sessions, close the worktree panel and retire
// its worktree.

#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Tools/PanelToolTable.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/SessionFollower.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 60000;

bool processAlive(qint32 pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Whether any process is left in the terminal session the panel's process led.
bool sessionAlive(qint32 leader)
{
    QProcess pgrep;
    pgrep.start("pgrep", {"-s", QString::number(leader)});
    return pgrep.waitForFinished(5000) && pgrep.exitCode() == 0;
}

// Claude Code's transcript of the session, wherever its project folder is.
QByteArray transcriptOf(const AgentHome& home, const QString& sessionId)
{
    QDirIterator files(home.transcriptRoot(), {sessionId + ".jsonl"}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? readFile(files.next()) : QByteArray();
}

} // namespace

class WorkspaceLifeEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (AgentID agent : {AgentID::claudeCode, AgentID::codex})
            QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
    }

    void wholeLife();
};

void WorkspaceLifeEndToEndTest::wholeLife()
{
    GitFixture git;
    const QString repo = git.createRepository("project");
    const QString support = git.path("support");
    const QString branch = QStringLiteral("feature");
    const QString worktree = repo + "/.claude/worktrees/" + branch;

    ModelApiStandIn claudeModel;
    ModelApiStandIn codexModel;
    QVERIFY(claudeModel.listen() && codexModel.listen());
    // One home for both agents: Claude Code's files, with Codex's ~/.codex.
    AgentHome home(AgentID::claudeCode, claudeModel.baseUrl(), repo);
    AgentHome codexHome(AgentID::codex, codexModel.baseUrl(), repo);
    QVERIFY(home.isValid() && codexHome.isValid());
    writeFile(home.home() + "/.codex/config.toml", readFile(codexHome.configDir() + "/config.toml"));
    // Claude Code trusts the worktree the controller is about to make.
    QJsonObject state = QJsonDocument::fromJson(readFile(home.home() + "/.claude.json")).object();
    QJsonObject projects = state["projects"].toObject();
    projects.insert(worktree, projects[home.projectDir()]);
    state["projects"] = projects;
    writeFile(home.home() + "/.claude.json", QJsonDocument(state).toJson());

    QTemporaryDir scratch;
    SessionFollower claudeSessions(AgentID::claudeCode, home.configDir(), scratch.filePath("claude.sqlite3"));
    SessionFollower codexSessions(AgentID::codex, home.home() + "/.codex", scratch.filePath("codex.sqlite3"));
    QCOMPARE(claudeSessions.start(), QString());
    QCOMPARE(codexSessions.start(), QString());

    PanelMessageStoreError storeError;
    const std::shared_ptr<PanelMessageStore> messages = PanelMessageStore::open(scratch.filePath("messages.sqlite3"), storeError);
    QVERIFY(messages);

    WorkspaceController::Services services =
        controllerServices(git.root(), realAgents(), [&home] { return home.environment(); }, 1);
    services.loginShellPath = [] { return std::optional<QString>(); };
    const WorkspaceController::Paths paths{support + "/workspace.json", support + "/runtime.json", {}, {}};

    const auto makeController = [&] {
        auto controller = std::make_unique<WorkspaceController>(paths, services);
        controller->sessionExists = [&](const QString& id) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const SessionFollower* follower : {&claudeSessions, &codexSessions}) {
                const auto found = follower->index()->session(id, now);
                if (found && *found)
                    return true;
            }
            return false;
        };
        controller->discoverSessionId = [&](const Panel& panel) -> std::optional<QString> {
            const QString id = panel.agentId == AgentID::codex ? codexSessions.mainSessionId() : QString();
            return id.isEmpty() ? std::nullopt : std::optional(id);
        };
        return controller;
    };

    std::unique_ptr<WorkspaceController> c = makeController();
    const auto port = c->startPanelTools();
    QVERIFY2(port, qPrintable(port.reason()));
    QStringList notified;
    c->mutableHooks().panelMessageStore = messages;
    c->mutableHooks().onPanelMessagePosted = [&](const QString& recipient) { notified.append(recipient); };
    const Space space = c->addSpace("Work", "folder", std::nullopt, std::nullopt);
    const QString projectId = c->addProject(repo, space.id)->id;

    // Codex in the checkout: its session is found in its rollout and bound.
    codexModel.setFallback(Reply::message("Listening."));
    const PanelOpening codexOpened = c->openAgentPanel(projectId, AgentID::codex, QString("Wait for messages"));
    QVERIFY(codexOpened && *codexOpened);
    const Panel codex = **codexOpened;
    QVERIFY(!codex.sessionId);
    QVERIFY(codexModel.waitForConversationRequests(1, patience));
    QTRY_VERIFY_WITH_TIMEOUT(!codexSessions.mainSessionId().isEmpty(), patience);
    c->bindDiscoveredSessionsIfNeeded();
    const QString codexSession = codexSessions.mainSessionId();
    QCOMPARE(c->panel(codex.id)->sessionId, std::optional(codexSession));
    QTRY_VERIFY_WITH_TIMEOUT(c->sessionExists(codexSession), patience);

    // Claude Code in a new worktree messages the Codex panel through Orlo.
    const QString tool = QStringLiteral("mcp__orlo-panels__") + QLatin1String(PanelToolTable::sendMessage);
    claudeModel.reply({
        Reply::toolCall("ToolSearch", {{"query", "select:" + tool}, {"max_results", 1}}),
        Reply::toolCall(tool, {{"to", codex.id}, {"body", "The parser is done."}}),
        Reply::message("Sent."),
    });
    std::optional<PanelOpening> claudeOpened;
    c->openWorktreeAgentPanel(projectId, branch, AgentID::claudeCode, QString("Tell Codex the parser is done"),
                              [&](PanelOpening opened) { claudeOpened = opened; });
    QTRY_VERIFY_WITH_TIMEOUT(claudeOpened.has_value(), patience);
    QVERIFY(*claudeOpened && **claudeOpened);
    const Panel claude = ***claudeOpened;
    QCOMPARE(claude.cwd, worktree);
    QVERIFY(claude.sessionId);

    // The tool call asks first; the controller reads the menu and answers it.
    QTRY_VERIFY_WITH_TIMEOUT(c->showingPrompt(claude.id), patience);
    const auto prompt = *c->showingPrompt(claude.id);
    QCOMPARE(prompt.kind, ApprovalPrompt::Kind::approval);
    QVERIFY(c->answerPrompt(claude.id, prompt.options.first().key));
    QTRY_COMPARE_WITH_TIMEOUT(notified, QStringList{codex.id}, patience);
    const auto unread = messages->unread(codex.id);
    QVERIFY(unread && unread->size() == 1);
    QCOMPARE(unread->first().body, QStringLiteral("The parser is done."));
    QCOMPARE(unread->first().senderPanelId, std::optional(claude.id));
    // The server's answer reaches the agent and its transcript, under the
    // session Orlo chose.
    QVERIFY(claudeModel.waitForConversationRequests(3, patience));
    const auto results = claudeModel.conversationRequests()[2].toolResults();
    QVERIFY(results.size() == 1 && !results.first().isError);
    QVERIFY2(results.first().output.contains(unread->first().id), qPrintable(results.first().output));
    QTRY_VERIFY_WITH_TIMEOUT(transcriptOf(home, *claude.sessionId).contains(unread->first().id.toUtf8()), patience);
    QTRY_VERIFY_WITH_TIMEOUT(c->sessionExists(*claude.sessionId), patience);

    // A third panel runs a script that ignores the hang-up.
    const PanelOpening holdOpened = c->openAgentPanel(
        projectId, AgentID::claudeCode, std::nullopt, QString("sh -c 'trap \"\" HUP; echo holding; while :; do sleep 1; done'"));
    QVERIFY(holdOpened && *holdOpened);
    const Panel hold = **holdOpened;
    QTRY_VERIFY_WITH_TIMEOUT(c->controller(hold.id)->screenText().contains("holding"), patience);

    // Quit: the agents exit on the hang-up, the script is killed after the grace.
    QMap<QString, qint32> pids;
    for (const PanelProcessRecord& record : c->processRecords())
        pids.insert(record.panelId, record.pid);
    QCOMPARE(pids.size(), 3);
    QSignalSpy finished(c.get(), &WorkspaceController::terminationFinished);
    c->terminateAll();
    QTest::qWait(300);
    // The login shell has gone; the script it ran in a group of its own has not.
    QVERIFY(sessionAlive(pids[hold.id]));
    bool holdRecorded = false;
    for (const PanelProcessRecord& record : RuntimeState::load(paths.runtime).panels)
        holdRecorded = holdRecorded || record.panelId == hold.id;
    QVERIFY(holdRecorded);
    QVERIFY(finished.wait(patience));
    for (const qint32 pid : pids)
        QVERIFY(!processAlive(pid) && !sessionAlive(pid));
    QVERIFY(RuntimeState::load(paths.runtime).panels.isEmpty());
    c.reset();

    // Start again from the written files and wake the agents into their sessions.
    c = makeController();
    QVERIFY(c->startPanelTools());
    QCOMPARE(c->panel(codex.id)->sessionId, std::optional(codexSession));
    QCOMPARE(c->panel(claude.id)->sessionId, claude.sessionId);
    QCOMPARE(c->wakePlan(*c->panel(claude.id)), PanelWakePlan::resume(*claude.sessionId));
    QCOMPARE(c->wakePlan(*c->panel(codex.id)), PanelWakePlan::resume(codexSession));
    for (const Panel& panel : {claude, codex}) {
        const auto woken = c->wake(panel.id);
        QVERIFY(woken && *woken);
    }
    for (const Panel& panel : {claude, codex})
        QTRY_VERIFY_WITH_TIMEOUT(c->isRunning(panel.id) && c->launchArgs(panel.id), patience);
    QVERIFY(c->launchArgs(claude.id)->contains("--resume"));
    QVERIFY(c->launchArgs(claude.id)->contains(*claude.sessionId));
    QVERIFY(c->launchArgs(codex.id)->contains("resume"));
    QVERIFY(c->launchArgs(codex.id)->contains(codexSession));
    QTRY_COMPARE_WITH_TIMEOUT(c->processRecords().size(), 2, patience);
    QTest::qWait(2000);
    QVERIFY2(c->isRunning(claude.id), qPrintable(c->controller(claude.id)->screenText()));
    QVERIFY2(c->isRunning(codex.id), qPrintable(c->controller(codex.id)->screenText()));

    // Close the worktree panel: its worktree and merged branch are retired.
    c->closePanel(claude.id, true, SessionEndCause::panelClosed);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(worktree), patience);
    QTRY_VERIFY_WITH_TIMEOUT(GitFixture::gitOutput(repo, {"branch", "--list", branch}).isEmpty(), patience);
    c->terminateAll();
    QSignalSpy(c.get(), &WorkspaceController::terminationFinished).wait(10000);
}

QTEST_MAIN(WorkspaceLifeEndToEndTest)
#include "tst_WorkspaceLifeEndToEnd.moc"
