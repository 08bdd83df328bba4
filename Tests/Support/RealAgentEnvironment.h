#pragma once

// For tests of the application layer: the whole environment over temporary
// support and agent folders, with the real Claude Code against the model
// stand-in. Header-only, because the support libraries link the lower layers.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/ModeOffers.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/TestEnvironmentServices.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QtTest>

namespace orlo::test {


inline constexpr int patience = 60000;
inline const QString captureTool = QStringLiteral("mcp__orlo-panels__memory_capture");

inline QList<ModelApiStandIn::Reply> capture(const QJsonObject& input, const QString& after)
{
    using Reply = ModelApiStandIn::Reply;
    return {Reply::toolCall("ToolSearch", {{"query", "select:" + captureTool}, {"max_results", 1}}),
            Reply::toolCall(captureTool, input), Reply::message(after)};
}

struct RealAgentEnvironment {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("project"));
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> agentHome;
    std::unique_ptr<AppEnvironment> environment;
    QString projectId;

    AgentID agent = AgentID::claudeCode;
    // Where the environment's cues go (set before start).
    std::function<void(SoundCue)> play = [](SoundCue) {};
    // How far the environment's clock runs ahead of the system's (ms): a
    // test moves it to let sessions age past their liveness.
    std::shared_ptr<qint64> clockAhead = std::make_shared<qint64>(0);

    bool start(AgentID which = AgentID::claudeCode)
    {
        agent = which;
        if (!model.listen())
            return false;
        agentHome = std::make_unique<AgentHome>(agent, model.baseUrl(), repo);
        // The agent files its note unasked because Orlo's own launch
        // arguments allow that one tool; the user's settings allow nothing.
        const QMap<QString, QString> agentEnvironment = agentHome->environment();
        AppEnvironment::Services services = environmentServices(
            git.root(), agentHome->home(), realAgents(), [agentEnvironment] { return agentEnvironment; });
        // The application's own runs (reviews, notes) start the pinned
        // agents with the same environment as the panels.
        UtilityAgentService utility = UtilityAgentService::standard();
        utility.environment = [agentEnvironment] { return agentEnvironment; };
        utility.locate = [](const AgentDescriptor& descriptor) {
            const QString program = AgentHome::program(descriptor.id);
            return program.isEmpty() ? std::nullopt : std::optional(program);
        };
        services.utilityAgents = utility;
        services.play = play;
        services.clock = Clock([ahead = clockAhead] { return QDateTime::currentDateTimeUtc().addMSecs(*ahead); });
        environment = std::make_unique<AppEnvironment>(std::move(services));
        environment->startIfNeeded();
        const Space space = workspace()->addSpace("Work", "folder", std::nullopt, std::nullopt);
        projectId = workspace()->addProject(repo, space.id)->id;
        return agentHome->isValid();
    }

    ~RealAgentEnvironment()
    {
        if (environment) {
            workspace()->terminateAll();
            QTRY_COMPARE_WITH_TIMEOUT(workspace()->exitingProcessCount(), 0, patience);
        }
    }

    WorkspaceController* workspace() const { return environment->workspace(); }
    HandoffCloseCoordinator& close() const { return *environment->handoffClose(); }

    Panel open(const std::optional<QString>& prompt, const std::optional<QString>& launchOverride = std::nullopt)
    {
        const PanelOpening opened = workspace()->openAgentPanel(projectId, agent, prompt, launchOverride);
        if (!opened || !*opened)
            return {};
        return **opened;
    }

    // One tick. A dialog Claude Code draws on its own (an offer to change
    // its permission mode) holds every request back; it is a question to the
    // user, who declines it.
    void tick()
    {
        environment->tick();
        declineModeOffers(*environment, declinedAt);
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


} // namespace orlo::test
