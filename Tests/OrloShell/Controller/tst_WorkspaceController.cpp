// The workspace controller with real terminal panels: the panels run a small
// stand-in agent (a shell script that records its command line and behaves as
// its prompt asks), in a real temporary support folder, with real git
// repositories for worktrees and the real panel-tools server.

#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"
#include "Support/GitFixture.h"
#include "Support/LoopbackClient.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 60000;

// The stand-in agent: writes its arguments to $FAKE_AGENT_LOG/<pid>.args (by
// a rename, so a reader never finds the file empty) and acts on its last
// argument (the prompt).
const QByteArray fakeAgent = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_AGENT_LOG/$$.partial" && mv "$FAKE_AGENT_LOG/$$.partial" "$FAKE_AGENT_LOG/$$.args"
for last; do :; done
case "$last" in
  ignore-hangup) trap '' HUP; echo "ignoring hang-ups"; while :; do sleep 1; done ;;
  leave-job) set -m; sh -c "trap '' HUP; while :; do sleep 1; done" & echo "job $! started"; wait ;;
  fail) echo "something broke"; exit 3 ;;
  sign-in) echo "401 invalid x-api-key - retrying in 5s"; sleep 600 ;;
  *) echo "agent ready"; sleep 600 ;;
esac
)";

// The wake started a process (no error, not already running).
bool woke(const Expected<bool, PanelLaunchError>& outcome) { return outcome && *outcome; }

bool processAlive(qint32 pid) { return pid > 0 && ::kill(pid, 0) == 0; }



// A support folder, a git repository as the one project, and a controller
// over both that can be made again from the written files.
class Harness {
public:
    Harness()
    {
        support = git.path("support");
        logDir = git.path("agent-log");
        QDir().mkpath(support);
        QDir().mkpath(logDir);
        repo = git.createRepository("project");
        agentPath = git.path("fake-agent");
        writeFile(agentPath, fakeAgent);
        QFile::setPermissions(agentPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    WorkspaceController::Services services() const
    {
        const QString log = logDir;
        WorkspaceController::Services s = controllerServices(git.root(), fixedAgent(agentPath), [log] {
            return QMap<QString, QString>{{"HOME", QDir::homePath()}, {"PATH", "/usr/bin:/bin"}, {"FAKE_AGENT_LOG", log}};
        }, 0.5);
        QList<QStringList>* retiredList = &const_cast<Harness*>(this)->retired;
        s.worktreeRetirer = [retiredList](const QString& r, const QString& path, const QString& branch) {
            retiredList->append({r, path, branch});
        };
        return s;
    }

    WorkspaceController& start(BrowserRuntime browser = {})
    {
        controller = std::make_unique<WorkspaceController>(
            WorkspaceController::Paths{support + "/workspace.json", support + "/runtime.json", {}, {}}, services(),
            std::move(browser));
        return *controller;
    }

    // A workspace with one agent panel of that id, not running, saved for
    // the next start.
    void saveAgentPanel(const QString& id)
    {
        WorkspaceController& c = start();
        const QString projectId = addProject();
        Panel panel;
        panel.id = id;
        panel.kind = PanelKind::agent;
        panel.title = "claude";
        panel.cwd = repo;
        panel.agentId = AgentID::claudeCode;
        c.attach(panel, projectId, true);
        c.saveNow();
    }

    // A new space holding the repository as its one project.
    QString addProject()
    {
        const Space space = controller->addSpace("Work", "folder", std::nullopt, std::nullopt);
        return controller->addProject(repo, space.id)->id;
    }

    Panel open(const QString& projectId, AgentID agent, const QString& prompt)
    {
        const PanelOpening opened = controller->openAgentPanel(projectId, agent, prompt);
        if (!opened || !*opened) {
            QTest::qFail("the panel did not open", __FILE__, __LINE__);
            return {};
        }
        return **opened;
    }

    std::optional<PanelProcessRecord> record(const QString& panelId) const
    {
        for (const PanelProcessRecord& record : RuntimeState::load(support + "/runtime.json").panels)
            if (record.panelId == panelId)
                return record;
        return std::nullopt;
    }

    bool waitForRecord(const QString& panelId) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!record(panelId) && timer.elapsed() < patience)
            QTest::qWait(20);
        return record(panelId).has_value();
    }

    // The arguments the recorded process was given, as far as it has written
    // them; none while no process is recorded. For polling.
    // The arguments of the panel's listed process that was given `argument`:
    // a stopped process stays listed beside its successor until it is gone.
    QStringList writtenArguments(const QString& panelId, const QString& argument) const
    {
        for (const PanelProcessRecord& listed : RuntimeState::load(support + "/runtime.json").panels) {
            if (listed.panelId != panelId)
                continue;
            const QStringList arguments =
                QString::fromUtf8(readFile(QStringLiteral("%1/%2.args").arg(logDir).arg(listed.pid)))
                    .split('\n', Qt::SkipEmptyParts);
            if (arguments.contains(argument))
                return arguments;
        }
        return {};
    }

    // The arguments the stand-in agent of the recorded process was given.
    QStringList arguments(const QString& panelId) const
    {
        const auto running = record(panelId);
        if (!running)
            return {};
        const QString path = QStringLiteral("%1/%2.args").arg(logDir).arg(running->pid);
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(path) && timer.elapsed() < patience)
            QTest::qWait(20);
        return QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
    }

    QString screen(const QString& panelId) const
    {
        TerminalPanelController* terminal = controller->controller(panelId);
        return terminal ? terminal->screenText() : QString();
    }

    GitFixture git;
    QString support;
    QString logDir;
    QString repo;
    QString agentPath;
    QList<QStringList> retired;
    std::unique_ptr<WorkspaceController> controller;
};

} // namespace

class WorkspaceControllerTest : public QObject {
    Q_OBJECT

private slots:
    void openingStartsTheAgentWithItsGrantsAndRecordsIt();
    void exitsAreJudged();
    void failedToolFilesFailTheLaunch();
    void uncheckedPanelIdsNameNoFolder();
    void linkedToolFolderIsRemovedAsALink();
    void worktreePanelWaitsForGitOffTheMainThread();
    void hangUpIgnoredAtQuitAndClose();
    void programStillStartingAtQuitIsEnded();
    void orphansAreReapedOnlyByTheLockHolder();
    void wakingAndRestoring();
    void discoveredSessionsAreBoundOnce();
    void signInFailureOnTheRunningScreen();
    void readOnlyWorkspaceIsNeverWritten();
    void aFailedSaveIsToldUntilOneLands();
    void aSpinningTitleHoldsNoSaveBack();
    void browserPanelsAndArming();
    void browserPanelWithoutBrowser();
};

void WorkspaceControllerTest::openingStartsTheAgentWithItsGrantsAndRecordsIt()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    const auto port = c.startPanelTools();
    QVERIFY2(port, qPrintable(port.reason()));
    QSignalSpy bound(&c, &WorkspaceController::panelSessionBound);

    const Panel panel = h.open(projectId, AgentID::claudeCode, "hello");
    // The panel is in the workspace at once, bound to a session Orlo chose.
    QVERIFY(QUuid::fromString(panel.id).version() != QUuid::VerUnknown);
    QCOMPARE(panel.id, panel.id.toUpper());
    QVERIFY(panel.sessionId);
    QCOMPARE(*panel.sessionId, panel.sessionId->toLower());
    QCOMPARE(bound.size(), 1);
    QCOMPARE(c.project(projectId)->activePanelId, panel.id);

    QVERIFY(h.waitForRecord(panel.id));
    // Named by its start and boot, or it could never be ended after a crash.
    QVERIFY(h.record(panel.id)->startTime && h.record(panel.id)->bootId);
    const QStringList args = h.arguments(panel.id);
    QVERIFY2(args.contains("--session-id") && args.contains(*panel.sessionId), qPrintable(args.join(' ')));
    QCOMPARE(args.last(), QStringLiteral("hello"));
    QTRY_VERIFY_WITH_TIMEOUT(h.screen(panel.id).contains("agent ready"), patience);
    QVERIFY(c.isRunning(panel.id));

    // The private tool files name the running server and the panel's own token.
    const QString folder = h.support + "/browser/" + panel.id;
    const QJsonObject mcp = QJsonDocument::fromJson(readFile(folder + "/orlo.mcp.json")).object();
    QVERIFY2(!mcp.isEmpty(), qPrintable(folder));
    const auto grant = c.panelGrant(panel.id);
    QVERIFY(grant);
    QCOMPARE(grant->port, *port);
    QVERIFY(readFile(folder + "/orlo.mcp.json").contains(grant->token.toUtf8()));
    QCOMPARE(c.agentPanelId(grant->token), panel.id);
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // The server answers the token; once the panel is closed it no longer does.
    const QByteArray list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const QByteArray path = "/" + grant->token.toUtf8();
    const QByteArray headers = "Accept: application/json, text/event-stream\r\n";
    HttpAnswer answer = offMainThread([&] { return httpExchange(*port, postRequest(*port, path, list, headers)); });
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains("tools"));

    c.closePanel(panel.id, true, SessionEndCause::panelClosed);
    QVERIFY(!c.panel(panel.id));
    QVERIFY(!c.panelGrant(panel.id));
    answer = offMainThread([&] { return httpExchange(*port, postRequest(*port, path, list, headers)); });
    QCOMPARE(answer.status, 404);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!h.record(panel.id), patience);
    QVERIFY(h.retired.isEmpty()); // not a worktree panel
}

void WorkspaceControllerTest::exitsAreJudged()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    QSignalSpy ended(&c, &WorkspaceController::sessionEnded);
    QSignalSpy unexpected(&c, &WorkspaceController::unexpectedExit);

    // A failing agent: the panel stays with its exit, the session failed.
    const Panel failing = h.open(projectId, AgentID::claudeCode, "fail");
    QTRY_VERIFY_WITH_TIMEOUT(c.controller(failing.id) && c.controller(failing.id)->exitCode(), patience);
    QCOMPARE(*c.controller(failing.id)->exitCode(), 3);
    QVERIFY(c.panel(failing.id));
    QVERIFY(!c.isRunning(failing.id));
    QTRY_VERIFY_WITH_TIMEOUT(!h.record(failing.id), patience);
    QCOMPARE(unexpected.size(), 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(1).value<SessionEndCause>(), SessionEndCause::failed);

    // Stopping ends the process without exit handling; the session stopped.
    const Panel stopped = h.open(projectId, AgentID::claudeCode, "work");
    QVERIFY(h.waitForRecord(stopped.id));
    const qint32 pid = h.record(stopped.id)->pid;
    c.stopPanel(stopped.id);
    QVERIFY(c.panel(stopped.id));
    QVERIFY(!c.controller(stopped.id));
    QCOMPARE(ended.last().at(1).value<SessionEndCause>(), SessionEndCause::stopped);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!h.record(stopped.id), patience);
    QCOMPARE(unexpected.size(), 1);

    // Restarting gives the panel a new process and exactly one record.
    QVERIFY(woke(c.wake(stopped.id)));
    QVERIFY(h.waitForRecord(stopped.id));
    QVERIFY(h.record(stopped.id)->pid != pid);
    QCOMPARE(RuntimeState::load(h.support + "/runtime.json").panels.size(), 1);
}

void WorkspaceControllerTest::failedToolFilesFailTheLaunch()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    QVERIFY(c.startPanelTools());
    // The folder of every panel's tool files cannot be made.
    writeFile(h.support + "/browser", "not a folder");
    QSignalSpy failed(&c, &WorkspaceController::launchFailed);

    const Panel panel = h.open(projectId, AgentID::claudeCode, "hello");
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, patience);
    QCOMPARE(failed.first().at(0).toString(), panel.id);
    const TerminalPanelController* terminal = c.controller(panel.id);
    QVERIFY(terminal && terminal->startupError());
    QVERIFY2(terminal->startupError()->contains("tool files"), qPrintable(*terminal->startupError()));
    QVERIFY(!c.isRunning(panel.id));
    // Nothing ran, nothing is recorded, and the grants are withdrawn.
    QTest::qWait(200);
    QVERIFY(QDir(h.logDir).isEmpty());
    QVERIFY(!h.record(panel.id));
    QVERIFY(!c.panelGrant(panel.id));
}

void WorkspaceControllerTest::uncheckedPanelIdsNameNoFolder()
{
    Harness h;
    h.saveAgentPanel("../keep");
    // "<support>/browser/../keep" would be this folder.
    writeFile(h.support + "/keep/precious.txt", "kept");
    WorkspaceController& c = h.start();
    QVERIFY(c.startPanelTools());
    QVERIFY(woke(c.wake("../keep")));
    QVERIFY(h.waitForRecord("../keep"));
    // The agent runs, without the application's tools.
    const QStringList args = h.arguments("../keep");
    QVERIFY2(!args.isEmpty() && !args.join(' ').contains("orlo"), qPrintable(args.join(' ')));
    c.closePanel("../keep", false, SessionEndCause::panelClosed);
    QTest::qWait(300);
    QCOMPARE(readFile(h.support + "/keep/precious.txt"), QByteArray("kept"));
}

// A link in the place of a panel's tool folder fails its launch, and the
// launch failure withdraws the grants: the link goes as a link and what it
// points at is left as it is.
void WorkspaceControllerTest::linkedToolFolderIsRemovedAsALink()
{
    Harness h;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    h.saveAgentPanel(id);
    writeFile(h.support + "/elsewhere/precious.txt", "kept");
    QVERIFY(QDir().mkpath(h.support + "/browser"));
    QVERIFY(QFile::link(h.support + "/elsewhere", h.support + "/browser/" + id));
    WorkspaceController& c = h.start();
    QVERIFY(c.startPanelTools());
    QSignalSpy failed(&c, &WorkspaceController::launchFailed);
    QVERIFY(woke(c.wake(id)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, patience);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(h.support + "/browser/" + id) && !QFileInfo(h.support + "/browser/" + id).isSymLink(),
                             patience);
    QCOMPARE(readFile(h.support + "/elsewhere/precious.txt"), QByteArray("kept"));
}

void WorkspaceControllerTest::worktreePanelWaitsForGitOffTheMainThread()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    // git runs the checkout hook after creating the worktree: a slow git.
    writeFile(h.repo + "/.git/hooks/post-checkout", "#!/bin/sh\nsleep 1\n");
    QFile::setPermissions(h.repo + "/.git/hooks/post-checkout", QFile::ReadOwner | QFile::ExeOwner);

    std::optional<PanelOpening> result;
    QElapsedTimer sinceCall;
    sinceCall.start();
    c.openWorktreeAgentPanel(projectId, "feature/one", AgentID::claudeCode, QString("hello"),
                             [&](PanelOpening opened) { result = opened; });
    const qint64 returnedAfter = sinceCall.elapsed();
    QVERIFY2(returnedAfter < 500, qPrintable(QString::number(returnedAfter)));
    // The event loop keeps turning while git works; nothing is added yet.
    qint64 longestGap = 0;
    QElapsedTimer gap;
    gap.start();
    while (!result && sinceCall.elapsed() < patience) {
        QVERIFY(c.project(projectId)->panels.isEmpty());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestGap = std::max(longestGap, gap.restart());
    }
    QVERIFY(result && *result && **result);
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    const Panel panel = ***result;
    QCOMPARE(panel.worktreeBranch, std::optional<QString>("feature/one"));
    QVERIFY(QFileInfo(panel.cwd + "/README.md").exists());
    QVERIFY(h.waitForRecord(panel.id));

    // A branch git refuses: the error, nothing added.
    std::optional<PanelOpening> refused;
    c.openWorktreeAgentPanel(projectId, "-bad", AgentID::claudeCode, std::nullopt, [&](PanelOpening opened) { refused = opened; });
    QTRY_VERIFY_WITH_TIMEOUT(refused.has_value(), patience);
    QVERIFY(!*refused);
    QCOMPARE(c.project(projectId)->panels.size(), 1);

    // Closing retires the worktree with its branch.
    c.closePanel(panel.id, true, SessionEndCause::panelClosed);
    QCOMPARE(h.retired, (QList<QStringList>{{h.repo, panel.cwd, "feature/one"}}));
}

void WorkspaceControllerTest::hangUpIgnoredAtQuitAndClose()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    const Panel closing = h.open(projectId, AgentID::claudeCode, "ignore-hangup");
    const Panel quitting = h.open(projectId, AgentID::claudeCode, "ignore-hangup");
    const Panel plain = h.open(projectId, AgentID::claudeCode, "work");
    const Panel leaving = h.open(projectId, AgentID::claudeCode, "leave-job");
    for (const Panel& panel : {closing, quitting, plain, leaving})
        QVERIFY(h.waitForRecord(panel.id));
    QTRY_VERIFY_WITH_TIMEOUT(h.screen(closing.id).contains("ignoring"), patience);
    QTRY_VERIFY_WITH_TIMEOUT(h.screen(quitting.id).contains("ignoring"), patience);
    QTRY_VERIFY_WITH_TIMEOUT(h.screen(leaving.id).contains("started"), patience);
    const qint32 closingPid = h.record(closing.id)->pid;
    const qint32 job = QRegularExpression("job (\\d+) started").match(h.screen(leaving.id)).captured(1).toInt();
    QVERIFY(processAlive(job));
    // It ignores hang-ups: never left running by a failure here.
    const auto endJob = qScopeGuard([job] { ::kill(job, SIGKILL); });

    // Closed: the process outlives the hang-up, so its record stays until it
    // is killed after the grace. A program that ends on the hang-up but
    // leaves a job of its own group behind has the job killed then.
    c.closePanel(closing.id, false, SessionEndCause::panelClosed);
    c.closePanel(leaving.id, false, SessionEndCause::panelClosed);
    QTest::qWait(200);
    QVERIFY(processAlive(closingPid));
    QVERIFY(h.record(closing.id));
    QVERIFY(processAlive(job));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(closingPid), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!h.record(closing.id), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(job), patience);
    QTRY_VERIFY_WITH_TIMEOUT(!h.record(leaving.id), patience);

    // Quit: the same for every panel; the plain one is gone at once.
    QSignalSpy finished(&c, &WorkspaceController::terminationFinished);
    QSignalSpy ended(&c, &WorkspaceController::sessionEnded);
    const qint32 quittingPid = h.record(quitting.id)->pid;
    c.terminateAll();
    QCOMPARE(ended.size(), 2);
    for (const QList<QVariant>& args : ended)
        QCOMPARE(args.at(1).value<SessionEndCause>(), SessionEndCause::appQuit);
    QTest::qWait(200);
    QVERIFY(processAlive(quittingPid));
    QVERIFY(h.record(quitting.id));
    QVERIFY(finished.wait(patience));
    QVERIFY(!processAlive(quittingPid));
    QVERIFY(RuntimeState::load(h.support + "/runtime.json").panels.isEmpty());
    // The panels stay in the written workspace for the next start.
    WorkspaceController& next = h.start();
    QVERIFY(next.panel(quitting.id) && next.panel(plain.id));
    QVERIFY(!next.panel(closing.id));
}

void WorkspaceControllerTest::programStillStartingAtQuitIsEnded()
{
    // Its launch is still being prepared when the quit comes: the program
    // started for it is never taken on, so nothing outlives the quit.
    Harness h;
    WorkspaceController& c = h.start();
    const Panel late = h.open(h.addProject(), AgentID::claudeCode, "ignore-hangup");
    QSignalSpy finished(&c, &WorkspaceController::terminationFinished);
    c.terminateAll();
    QVERIFY(finished.count() == 1 || finished.wait(patience));
    // However long the preparation takes on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(c.launchesPreparing(), 0, patience);
    QVERIFY(c.processRecords().isEmpty());
    QVERIFY(!h.record(late.id));
    // The agent may have begun before it was ended; it runs no more.
    for (const QString& args : QDir(h.logDir).entryList({"*.args"}, QDir::Files))
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(args.section('.', 0, 0).toInt()), patience);
}

void WorkspaceControllerTest::orphansAreReapedOnlyByTheLockHolder()
{
    Harness h;
    qint32 pid = 0;
    {
        WorkspaceController& c = h.start();
        const Panel panel = h.open(h.addProject(), AgentID::claudeCode, "ignore-hangup");
        QVERIFY(h.waitForRecord(panel.id));
        QTRY_VERIFY_WITH_TIMEOUT(h.screen(panel.id).contains("ignoring"), patience);
        pid = h.record(panel.id)->pid;
        // Orlo dies without quitting: the process survives its hang-up.
        h.controller.reset();
        (void)c;
    }
    QTest::qWait(300);
    QVERIFY(processAlive(pid));

    SystemProcessProbe probe;
    SingleInstanceLock first(h.support);
    QVERIFY(first.acquire());
    {
        // A second Orlo on the same folder leaves the first one's processes alone.
        SingleInstanceLock second(h.support);
        QVERIFY(!second.acquire());
        WorkspaceController& c = h.start();
        QCOMPARE(c.reapOrphans(second, probe), 0);
        QVERIFY(processAlive(pid));
        QCOMPARE(RuntimeState::load(h.support + "/runtime.json").panels.size(), 1);
    }
    WorkspaceController& c = h.start();
    QCOMPARE(c.reapOrphans(first, probe), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), patience);
    QVERIFY(RuntimeState::load(h.support + "/runtime.json").panels.isEmpty());
}

void WorkspaceControllerTest::wakingAndRestoring()
{
    Harness h;
    WorkspaceController* c = &h.start();
    const QString projectId = h.addProject();
    const Panel claude = h.open(projectId, AgentID::claudeCode, "work");
    const Panel codex = h.open(projectId, AgentID::codex, "work");
    const Panel gone = h.open(projectId, AgentID::claudeCode, "work");
    for (const Panel& panel : {claude, codex, gone})
        QVERIFY(h.waitForRecord(panel.id));
    c->adoptSessionId("0191a8f2-0000-7000-8000-00000000c0de", codex.id);
    c->armRestoreAliveOnQuit();
    QSignalSpy finished(c, &WorkspaceController::terminationFinished);
    c->terminateAll();
    QVERIFY(finished.wait(patience));
    const auto marker = PendingRestoreMarker::decode(readFile(h.support + "/pending-restore.json"));
    QVERIFY(marker);
    QCOMPARE(marker->panelIds, (QStringList{claude.id, codex.id, gone.id}));

    // Start again from the written files; one panel was closed meanwhile.
    c = &h.start();
    c->closePanel(gone.id, false, SessionEndCause::panelClosed);
    c->sessionExists = [&](const QString& id) { return id == *claude.sessionId || id.endsWith("c0de"); };
    QCOMPARE(c->wakePlan(*c->panel(claude.id)), PanelWakePlan::resume(*claude.sessionId));
    QCOMPARE(c->restoreAlive(), 2);
    QVERIFY(!QFile::exists(h.support + "/pending-restore.json"));
    QVERIFY(h.waitForRecord(claude.id));
    QVERIFY(h.waitForRecord(codex.id));
    QStringList args = h.arguments(claude.id);
    QVERIFY2(args.indexOf("--resume") >= 0 && args.value(args.indexOf("--resume") + 1) == *claude.sessionId,
             qPrintable(args.join(' ')));
    args = h.arguments(codex.id);
    QVERIFY2(args.indexOf("resume") >= 0 && args.value(args.indexOf("resume") + 1).endsWith("c0de"), qPrintable(args.join(' ')));
    // Waking a running panel does nothing.
    QVERIFY(!woke(c->wake(claude.id)));

    // Fresh: a new Orlo-chosen session before the process starts.
    c->stopPanel(claude.id);
    QVERIFY(woke(c->wakeFresh(claude.id, QString("again"))));
    const QString fresh = *c->panel(claude.id)->sessionId;
    QVERIFY(fresh != *claude.sessionId);
    QVERIFY(h.waitForRecord(claude.id));
    QTRY_VERIFY_WITH_TIMEOUT(!h.writtenArguments(claude.id, fresh).isEmpty(), patience);
    QCOMPARE(h.writtenArguments(claude.id, fresh).last(), QStringLiteral("again"));

    // A marker naming only closed panels wakes nothing and is gone afterwards.
    PendingRestoreMarker::write({gone.id}, h.support + "/pending-restore.json");
    QCOMPARE(c->restoreAlive(), 0);
    QVERIFY(!QFile::exists(h.support + "/pending-restore.json"));
    // An armed quit with no running agent removes an old marker.
    c->stopPanel(claude.id);
    c->stopPanel(codex.id);
    PendingRestoreMarker::write({claude.id}, h.support + "/pending-restore.json");
    c->armRestoreAliveOnQuit();
    c->terminateAll();
    QVERIFY(!QFile::exists(h.support + "/pending-restore.json"));
}

void WorkspaceControllerTest::discoveredSessionsAreBoundOnce()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    const Panel first = h.open(projectId, AgentID::codex, "work");
    const Panel second = h.open(projectId, AgentID::codex, "work");
    const Panel claude = h.open(projectId, AgentID::claudeCode, "work");
    const Panel dormant = h.open(projectId, AgentID::codex, "work");
    for (const Panel& panel : {first, second, claude, dormant})
        QVERIFY(h.waitForRecord(panel.id));
    QVERIFY(!first.sessionId);
    c.stopPanel(dormant.id);
    c.adoptSessionId("held-by-dormant", dormant.id);

    int asked = 0;
    c.discoverSessionId = [&](const Panel& panel) -> std::optional<QString> {
        ++asked;
        return panel.id == second.id ? QString("held-by-dormant") : QString("same");
    };
    QSignalSpy bound(&c, &WorkspaceController::panelSessionBound);
    c.bindDiscoveredSessionsIfNeeded();
    QCOMPARE(c.panel(first.id)->sessionId, std::optional<QString>("same"));
    QCOMPARE(c.panel(second.id)->sessionId, std::nullopt);
    QCOMPARE(c.panel(claude.id)->sessionId, claude.sessionId); // Orlo-chosen, never searched
    QCOMPARE(asked, 2);
    QCOMPARE(bound.size(), 1);
    c.bindDiscoveredSessionsIfNeeded();
    QCOMPARE(bound.size(), 1);
}

void WorkspaceControllerTest::signInFailureOnTheRunningScreen()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    QSignalSpy ledger(&c, &WorkspaceController::loginFailuresChanged);
    const Panel panel = h.open(projectId, AgentID::claudeCode, "sign-in");
    // The agent keeps running (retrying); the failure is judged on its screen.
    QTRY_VERIFY2_WITH_TIMEOUT(c.loginFailures().isExpired(LoginKey{AgentID::claudeCode, std::nullopt}), qPrintable(h.screen(panel.id)),
                              patience);
    QVERIFY(c.isRunning(panel.id));
    QVERIFY(c.controller(panel.id)->exitAction());
    QTest::qWait(1200); // further screen changes and reads
    QCOMPARE(ledger.size(), 1);
    QVERIFY(readFile(h.support + "/login-failures.json").contains(panel.id.toUtf8()));
    QVERIFY(c.isLoginExpired(AgentID::claudeCode, std::nullopt));

    // Signing in again opens a shell with the login command typed, not run.
    const auto shell = c.signInAgain(projectId, AgentID::claudeCode, std::nullopt);
    QVERIFY(shell);
    QCOMPARE(shell->kind, PanelKind::shell);
    QTRY_VERIFY_WITH_TIMEOUT(h.screen(shell->id).contains("claude"), patience);
}

void WorkspaceControllerTest::readOnlyWorkspaceIsNeverWritten()
{
    Harness h;
    const QByteArray newer = R"({"schemaVersion": 99, "spaces": []})";
    writeFile(h.support + "/workspace.json", newer);
    WorkspaceController& c = h.start();
    QVERIFY(c.isReadOnly());
    QVERIFY(c.loadNotice());
    c.addSpace("Work", "folder", std::nullopt, std::nullopt);
    c.saveNow();
    QTest::qWait(1200);
    QCOMPARE(readFile(h.support + "/workspace.json"), newer);
}

// A write of workspace.json that fails (a folder came where the file goes)
// is told with its reason, as the debounced save in the background and the
// save at once both meet it, and is told until a write lands.
void WorkspaceControllerTest::aFailedSaveIsToldUntilOneLands()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString file = h.support + "/workspace.json";
    QVERIFY(QDir().mkpath(file + "/in-the-way"));
    QSignalSpy told(&c, &WorkspaceController::saveFailureChanged);
    c.addSpace("Work", "folder", std::nullopt, std::nullopt);
    QTRY_VERIFY2_WITH_TIMEOUT(c.saveFailure().has_value(), "the background save's failure was not told", patience);
    QVERIFY2(c.saveFailure()->contains(file), qPrintable(*c.saveFailure()));
    c.saveNow();
    QVERIFY(c.saveFailure().has_value());
    QCOMPARE(told.size(), 1);
    QVERIFY(QDir(file).removeRecursively());
    c.saveNow();
    QVERIFY2(!c.saveFailure(), qPrintable(c.saveFailure().value_or(QString())));
    QCOMPARE(told.size(), 2);
    QVERIFY(readFile(file).contains("Work"));
}

// A shell whose title changes every 0.3 s (a spinner) changes the workspace
// more often than the save waits for quiet; a space renamed meanwhile is
// still written within seconds, while the titles go on.
void WorkspaceControllerTest::aSpinningTitleHoldsNoSaveBack()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    const QString spaceId = c.workspace().spaces.first().id;
    const auto shell = c.openShellPanel(projectId, true, std::nullopt);
    QVERIFY(shell);
    const auto title = [&] {
        for (const Space& space : c.workspace().spaces)
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels)
                    if (panel.id == shell->id)
                        return panel.title;
        return QString();
    };
    // The loop is typed once the shell shows its prompt.
    QTRY_VERIFY_WITH_TIMEOUT(!h.screen(shell->id).trimmed().isEmpty(), patience);
    c.controller(shell->id)->send(QStringLiteral("i=0; while :; do i=$((i+1)); printf '\\033]0;spin %s\\007' $i; sleep 0.3; done\r"));
    QTRY_VERIFY2_WITH_TIMEOUT(title().startsWith(QStringLiteral("spin")), qPrintable(h.screen(shell->id)), patience);
    c.renameSpace(spaceId, QStringLiteral("Renamed while spinning"));
    const QString spinning = title();
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(h.support + "/workspace.json").contains("Renamed while spinning"),
                              qPrintable(QStringLiteral("title now: ") + title()), 12000);
    QVERIFY2(title() != spinning, qPrintable(title()));
}

// Without a browser runtime a browser panel is still a panel of a working
// account: it opens, has no page, and nobody is told its account is gone.
void WorkspaceControllerTest::browserPanelWithoutBrowser()
{
    Harness h;
    WorkspaceController& c = h.start();
    const QString projectId = h.addProject();
    const auto opened = c.openBrowser(projectId, QUrl("https://example.com/"), true);
    QVERIFY(!std::holds_alternative<IdentityError>(opened));
    const Panel page = *std::get<std::optional<Panel>>(opened);
    QCOMPARE(page.url, std::optional<QString>("https://example.com/"));
    const auto navigator = c.navigatorController(page.id);
    QVERIFY(!std::holds_alternative<IdentityError>(navigator));
    QCOMPARE(std::get<NavigatorController*>(navigator), nullptr);
    QVERIFY(!std::holds_alternative<IdentityError>(c.reloadNavigatorController(page.id)));
}

void WorkspaceControllerTest::browserPanelsAndArming()
{
    Harness h;
    QList<std::pair<QString, BrowserDriveGrant>> opened;
    int closed = 0;
    BrowserRuntime browser;
    browser.makeNavigator = [](const QString& identityId, const QList<Identity>&, const std::optional<QUrl>& url)
        -> std::variant<std::shared_ptr<NavigatorController>, IdentityError> {
        return test::scriptedNavigator(identityId, url);
    };
    browser.makeDebugChannel = [&](const QString& panelId, const BrowserDriveGrant& grant) -> Result<BrowserRuntime::Channel> {
        opened.append({panelId, grant});
        return BrowserRuntime::Channel{std::make_shared<int>(1), QStringLiteral("ws://127.0.0.1:%1/page").arg(grant.port)};
    };
    browser.closeDebugChannel = [&](const DebugChannel&) { ++closed; };
    WorkspaceController& c = h.start(std::move(browser));
    const QString projectId = h.addProject();

    const Result<Panel> page = c.openBrowserPanel(projectId, QUrl("http://localhost:3000/"), true);
    QVERIFY2(page, qPrintable(page.reason()));
    NavigatorController* navigator = c.liveNavigatorController(page->id);
    QVERIFY(navigator);
    static_cast<test::ScriptedWebView&>(navigator->webView()).navigate(QUrl("http://localhost:3000/login"), "Sign in");
    QCOMPARE(c.panel(page->id)->url, std::optional<QString>("http://localhost:3000/login"));

    // Armed for a running agent: the channel is bound to the agent's grant
    // and goes when the agent's process ends.
    const Panel agent = h.open(projectId, AgentID::claudeCode, "work");
    QVERIFY(h.waitForRecord(agent.id));
    QCOMPARE(c.candidateDrivers(page->id).size(), 1);
    QVERIFY(c.armBrowserPanel(page->id, agent.id));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().second, *c.browserDriveGrant(agent.id));
    QCOMPARE(c.driverOfBrowserPanel(page->id), std::optional(agent.id));
    QCOMPARE(navigator->debugChannelPageURL(), c.debugChannelURL(page->id));
    // The agent's channel hands the page files of the project and the
    // agent's own folder only.
    const std::optional<QStringList> folders = c.agentFolders(page->id, opened.first().second);
    QVERIFY(folders && folders->contains(c.project(projectId)->path) && folders->contains(c.panel(agent.id)->cwd));
    ::kill(h.record(agent.id)->pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!c.driverOfBrowserPanel(page->id), patience);
    QCOMPARE(closed, 1);
    QVERIFY(!c.debugChannelURL(page->id));
    QVERIFY(!c.browserDriveGrant(agent.id));
    // The same when the user stops the agent (after restarting it from its
    // exit footer).
    c.relaunchAgent(agent.id);
    QTRY_VERIFY_WITH_TIMEOUT(c.isRunning(agent.id) && h.record(agent.id), patience);
    QVERIFY(c.armBrowserPanel(page->id, agent.id));
    c.stopPanel(agent.id);
    QVERIFY(!c.driverOfBrowserPanel(page->id));
    QCOMPARE(closed, 2);
    QVERIFY(!c.browserDriveGrant(agent.id) && !c.panelGrant(agent.id));

    // The developer tools' channel: who hears that the channels changed (the
    // toolbar's "Inspecting" badge) finds them as they are now.
    QList<bool> heard;
    QObject::connect(&c, &WorkspaceController::browserChannelsChanged, &c,
                     [&] { heard.append(c.debugChannelURL(page->id).has_value()); });
    QVERIFY(c.openDeveloperToolsChannel(page->id));
    QCOMPARE(heard, QList<bool>{true});
    // The user's own developer tools are no agent's.
    QVERIFY(!c.agentFolders(page->id, opened.last().second));
    c.closeDeveloperToolsChannel(page->id);
    QCOMPARE(heard, (QList<bool>{true, false}));
    QCOMPARE(closed, 3);

    // Closing the page remembers it with its last address and title.
    c.closePanel(page->id, false, SessionEndCause::panelClosed);
    const QList<ClosedBrowserPage> recent = c.project(projectId)->recentlyClosedPages;
    QCOMPARE(recent.size(), 1);
    QCOMPARE(recent.first().url, QStringLiteral("http://localhost:3000/login"));
    QCOMPARE(recent.first().title, std::optional<QString>("Sign in"));

    // A panel opened pinned has its pin from its first browser on, and in
    // every browser made for it later; closing it forgets the pin.
    std::optional<PanelPin> pinWhenMade;
    QObject::connect(&c, &WorkspaceController::navigatorControllersChanged, &c, [&] {
        const std::optional<Project> project = c.project(projectId);
        for (const Panel& panel : project ? project->panels : QList<Panel>())
            if (NavigatorController* made = c.liveNavigatorController(panel.id); made && panel.url == "http://localhost:4000/")
                pinWhenMade = made->pin;
    });
    const Result<Panel> pinned = c.openBrowserPanel(projectId, QUrl("http://localhost:4000/"), false, PanelPin{});
    QVERIFY(pinned);
    QCOMPARE(pinWhenMade, std::optional(PanelPin{}));
    QCOMPARE(c.pin(pinned->id), std::optional(PanelPin{}));
    pinWhenMade.reset();
    QVERIFY(!std::holds_alternative<IdentityError>(c.reloadNavigatorController(pinned->id)));
    QCOMPARE(c.liveNavigatorController(pinned->id)->pin, std::optional(PanelPin{}));
    c.closePanel(pinned->id, false, SessionEndCause::panelClosed);
    QVERIFY(!c.pin(pinned->id));
}

QTEST_MAIN(WorkspaceControllerTest)
#include "tst_WorkspaceController.moc"
