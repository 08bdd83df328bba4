// Closing agent panels with a note, on the whole environment with the real
// Claude Code in real terminals: the model stand-in answers the hand-off
// request by calling memory_capture on the real tool server.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Coordinator = HandoffCloseCoordinator;

namespace {

constexpr int patience = 60000;
const QString captureTool = QStringLiteral("mcp__orlo-panels__memory_capture");

QList<Reply> capture(const QJsonObject& input, const QString& after)
{
    return {Reply::toolCall("ToolSearch", {{"query", "select:" + captureTool}, {"max_results", 1}}),
            Reply::toolCall(captureTool, input), Reply::message(after)};
}

struct Setup {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("project"));
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> agentHome;
    std::unique_ptr<AppEnvironment> environment;
    QString projectId;

    bool start()
    {
        if (!model.listen())
            return false;
        agentHome = std::make_unique<AgentHome>(AgentID::claudeCode, model.baseUrl(), repo);
        // The user lets the agent file its note without asking each time.
        QFile settings(agentHome->configDir() + QStringLiteral("/settings.json"));
        if (!settings.open(QIODevice::ReadWrite))
            return false;
        QJsonObject json = QJsonDocument::fromJson(settings.readAll()).object();
        QJsonObject permissions = json.value(QStringLiteral("permissions")).toObject();
        permissions.insert(QStringLiteral("allow"), QJsonArray{captureTool});
        json.insert(QStringLiteral("permissions"), permissions);
        settings.resize(0);
        settings.write(QJsonDocument(json).toJson());
        settings.close();
        AppEnvironment::Services services;
        services.supportDirectory = git.path(QStringLiteral("support"));
        services.settingsPath = git.path(QStringLiteral("support/preferences.ini"));
        services.home = agentHome->home();
        services.controller = WorkspaceController::Services::defaults();
        services.controller.binaryLocator = [](const AgentDescriptor& agent) {
            return std::optional(AgentHome::program(agent.id));
        };
        services.controller.loginShellPath = [] { return std::optional<QString>(); };
        services.controller.identitiesRoot = git.path(QStringLiteral("identities"));
        services.controller.briefRoot = git.path(QStringLiteral("briefs"));
        const QMap<QString, QString> agentEnvironment = agentHome->environment();
        services.controller.environment = [agentEnvironment] { return agentEnvironment; };
        services.controller.browserServerScript = [] { return QString(); };
        services.controller.shellVariable = QStringLiteral("/bin/sh");
        services.controller.graceSeconds = 1;
        services.agentLookup = [](const AgentDescriptor& agent) { return std::optional(AgentHome::program(agent.id)); };
        services.tickMilliseconds = 3600 * 1000;
        environment = std::make_unique<AppEnvironment>(std::move(services));
        environment->startIfNeeded();
        const Space space = workspace()->addSpace("Work", "folder", std::nullopt, std::nullopt);
        projectId = workspace()->addProject(repo, space.id)->id;
        return agentHome->isValid();
    }

    ~Setup()
    {
        if (environment) {
            workspace()->terminateAll();
            QTRY_COMPARE_WITH_TIMEOUT(workspace()->exitingProcessCount(), 0, patience);
        }
    }

    WorkspaceController* workspace() const { return environment->workspace(); }
    Coordinator& close() const { return *environment->handoffClose(); }

    Panel open(const QString& prompt)
    {
        const PanelOpening opened = workspace()->openAgentPanel(projectId, AgentID::claudeCode, prompt);
        if (!opened || !*opened)
            return {};
        return **opened;
    }

    // One tick. A dialog Claude Code draws on its own (an offer to change
    // its permission mode) holds every request back; the user declines it.
    void tick()
    {
        environment->tick();
        for (const Panel& panel : workspace()->runningAgentPanels())
            if (screen(panel.id).contains(QStringLiteral("Make auto mode your default permission mode?"))) {
                QCOMPARE(environment->handoffReadiness(panel.id), std::optional(HandoffWait::promptOnScreen));
                QVERIFY(!screen(panel.id).contains("Before we close"));
                if (declinedAt.contains(panel.id) && declinedAt[panel.id].elapsed() < 3000)
                    continue;
                declinedAt[panel.id].start();
                workspace()->controller(panel.id)->send(QStringLiteral("\x1b"));
            }
    }
    QHash<QString, QElapsedTimer> declinedAt;

    // Ticks until the panel's agent is at rest and stays so for 3 s.
    bool atRest(const QString& panelId)
    {
        QElapsedTimer resting;
        return QTest::qWaitFor(
            [&] {
                tick();
                if (!environment->panelStates().value(panelId).isAtRest() || environment->handoffReadiness(panelId)) {
                    resting.invalidate();
                    return false;
                }
                if (!resting.isValid())
                    resting.start();
                return resting.elapsed() > 3000;
            },
            patience);
    }

    // Ticks until the model was asked for the hand-off n times in all.
    bool askedForHandoff(int times)
    {
        return QTest::qWaitFor(
            [&] {
                tick();
                int asked = 0;
                for (const auto& request : model.conversationRequests())
                    asked += request.lastUserText().startsWith(QStringLiteral("Before we close:"));
                return asked >= times;
            },
            patience);
    }

    // Answers the approval the agent's tool call shows.
    bool approve(const QString& panelId)
    {
        if (!QTest::qWaitFor([&] { return workspace()->showingPrompt(panelId).has_value(); }, patience))
            return false;
        return workspace()->answerPrompt(panelId, workspace()->showingPrompt(panelId)->options.first().key);
    }

    QString screen(const QString& panelId) const { return workspace()->controller(panelId)->screenText(); }

    // What a failure message shows of a panel.
    QByteArray describe(const QString& panelId) const
    {
        const auto wait = close().waitingFor(panelId);
        QString text = QStringLiteral("waiting=%1 state=%2 requests=%3\n")
                           .arg(wait ? int(*wait) : -1)
                           .arg(environment->panelStates().contains(panelId)
                                    ? (environment->panelStates().value(panelId).isAtRest() ? "rest" : "busy")
                                    : "none")
                           .arg(model.conversationRequests().size());
        for (const auto& request : model.conversationRequests())
            text += "> " + request.lastUserText().left(60) + "\n";
        if (workspace()->controller(panelId))
            text += screen(panelId);
        return text.toUtf8();
    }
};

} // namespace

class HandoffInRealAgentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(),
                 qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
    }

    // The user closes an agent that waits on an approval: nothing is typed
    // until the approval is answered; then the agent files its note, the
    // close is sealed with it, and "Close now" closes the panel.
    void noteAfterTheApprovalIsAnswered()
    {
        Setup setup;
        QVERIFY(setup.start());
        setup.model.reply({Reply::toolCall("Bash", {{"command", "echo built > built.txt"}, {"description", "Build"}}),
                           Reply::message("Built.")});
        setup.model.reply(capture({{"title", "Parser works"},
                                   {"decisions", "kept the hand-written lexer"},
                                   {"next", "run the release checks"}},
                                  "Filed."));
        const Panel panel = setup.open("Build it");
        QVERIFY(panel.sessionId);
        QTRY_VERIFY_WITH_TIMEOUT(setup.workspace()->showingPrompt(panel.id), patience);
        setup.environment->tick();

        setup.close().closeAskingForHandoff(panel, *setup.workspace(), nullptr);
        QVERIFY(setup.close().isWaiting(panel.id));
        for (int i = 0; i < 3; ++i) {
            setup.tick();
            QTest::qWait(150);
        }
        QCOMPARE(setup.close().waitingFor(panel.id), std::optional(HandoffWait::promptOnScreen));
        QVERIFY(!setup.screen(panel.id).contains("Before we close"));
        QVERIFY(setup.close().hiding().isEmpty());

        QVERIFY(setup.approve(panel.id));
        QVERIFY(setup.askedForHandoff(1));
        QTRY_VERIFY(setup.close().hiding().contains(panel.id));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return setup.close().sealing(panel.id).has_value();
                     },
                     patience),
                 setup.describe(panel.id).constData());
        const Coordinator::Sealing sealing = *setup.close().sealing(panel.id);
        QCOMPARE(sealing.kept, Coordinator::Kept(Coordinator::Saved{"Parser works", "run the release checks"}));
        QVERIFY(sealing.note);
        QCOMPARE(sealing.note->decisions, std::optional<QString>("kept the hand-written lexer"));
        QVERIFY(!setup.close().hiding().contains(panel.id));
        QCOMPARE(setup.close().toasts().size(), 1);
        const auto card = setup.environment->memoryCards()->latestCard(*panel.sessionId);
        QVERIFY(card && *card);
        QCOMPARE((*card)->title, std::optional<QString>("Parser works"));
        QVERIFY(setup.workspace()->panel(panel.id));

        setup.close().finishSealing(panel.id);
        QVERIFY(!setup.workspace()->panel(panel.id));
        QTRY_COMPARE_WITH_TIMEOUT(setup.workspace()->exitingProcessCount(), 0, patience);
    }

    // Two agents in one checkout closed together. One has a half-typed line
    // of the user's: it is asked only once the line is cleared. The first
    // says it has nothing to hand over; the second stays silent past its
    // deadline, and the user closes it anyway.
    void twoAgentsInOneCheckout()
    {
        Setup setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Hello from the first."));
        const Panel first = setup.open("Say hello");
        QVERIFY(setup.atRest(first.id));
        setup.model.reply(Reply::message("Hello from the second."));
        const Panel second = setup.open("Say hello too");
        QVERIFY(setup.atRest(second.id));
        setup.workspace()->controller(second.id)->terminalView()->sendUserInput("half a thought");
        setup.model.reply(capture({{"nothing", true}}, "Nothing to hand over."));
        setup.model.setFallback(Reply::message("Noted."));

        const QDateTime closedAt = QDateTime::currentDateTimeUtc();
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(first.id), *setup.workspace(), nullptr);
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(second.id), *setup.workspace(), nullptr);
        QVERIFY2(setup.askedForHandoff(1), setup.describe(first.id).constData());
        QCOMPARE(setup.close().waitingFor(second.id), std::optional(HandoffWait::userTyping));
        QVERIFY(!setup.screen(second.id).contains("Before we close"));

        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return setup.close().sealing(first.id).has_value();
                     },
                     patience),
                 setup.describe(first.id).constData());
        QCOMPARE(setup.close().sealing(first.id)->kept, Coordinator::Kept(Coordinator::Nothing{}));
        QVERIFY(!setup.environment->memoryCards()->latestCard(*first.sessionId).valueOr({}));
        QVERIFY(setup.close().isWaiting(second.id));

        // The user clears the line (Ctrl+U); the request goes out; no answer.
        setup.workspace()->controller(second.id)->terminalView()->sendUserInput("\x15");
        QVERIFY(setup.askedForHandoff(2));
        QTRY_VERIFY(setup.close().hiding().contains(second.id));
        setup.close().tick(closedAt.addSecs(181));
        QCOMPARE(setup.close().timedOutPanelId(), std::optional(second.id));
        QVERIFY(setup.workspace()->panel(second.id));
        // The first one's card was seen for its 4 s; it closed on that tick.
        QVERIFY(!setup.workspace()->panel(first.id));

        setup.close().closeAnyway();
        QVERIFY(!setup.workspace()->panel(second.id));
        QCOMPARE(setup.close().sealing(second.id)->kept, Coordinator::Kept(Coordinator::Unanswered{}));
        QTRY_COMPARE_WITH_TIMEOUT(setup.workspace()->exitingProcessCount(), 0, patience);
        const auto causes = setup.environment->index()->endCauseCounts();
        QVERIFY(causes);
        QCOMPARE(causes->value("closed_unanswered"), 1);
        QCOMPARE(causes->value("panel_closed"), 1);
    }
};

QTEST_MAIN(HandoffInRealAgentsTest)
#include "tst_HandoffInRealAgents.moc"
