#pragma once

// For the end-to-end tests of a real agent: turns the model service fails
// (an error status, a dropped connection) each end on the agent's own error
// line, read as a failed turn, not a rate limit nor a failed sign-in; an
// answer that quotes such words is none.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Models/Panel.h"
#include "OrloShell/Launch/SignInOffer.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/AgentRun.h"

#include <QList>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>

namespace orlo::test {

// A turn the service fails, the prompt that starts it, and the name its
// screen is recorded under.
struct FailedTurn {
    const char* name;
    ModelApiStandIn::Reply reply;
    QString prompt;
};

// Starts the agent of `home` in a panel on a question whose answer is
// `quotingAnswer` (it must end "the server failed, not the client."), then
// takes it through each failed turn; `afterEach` runs after each turn's
// checks. Fails the running test where a screen reads otherwise.
inline void turnsEndOnTheirErrors(ModelApiStandIn& standIn, const AgentHome& home, AgentID agent,
                                  const QString& quotingAnswer, const QList<FailedTurn>& turns,
                                  const std::function<void()>& afterEach = {})
{
    const AgentSignalMap& signalMap = AgentRegistry::descriptor(agent).signalMap;
    standIn.reply(ModelApiStandIn::Reply::message(quotingAnswer));
    AgentPanel panel(home);
    QCOMPARE(panel.start(QStringLiteral("What does the log say?")), QString());
    QString screen = panel.awaitScreen(
        [](const QString& s) { return s.contains("the server failed, not the client") && !s.contains("esc to interrupt"); },
        "answer-about-an-error");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY2(!signalMap.newestFailure(screen), qPrintable(screen));

    Panel shown;
    shown.kind = PanelKind::agent;
    shown.agentId = agent;
    for (const FailedTurn& failing : turns) {
        standIn.replyToEverything(failing.reply);
        panel.submit(failing.prompt);
        // The failure drawn below this turn's prompt, the turn over.
        const auto endedOnFailure = [&](const QString& s) {
            const QString after = s.section(failing.prompt, -1);
            return s.contains(failing.prompt) && signalMap.newestFailure(after) && !after.contains("esc to interrupt");
        };
        screen = panel.awaitScreen(endedOnFailure, failing.name, 180000);
        QVERIFY2(!screen.isEmpty(), qPrintable(QString::fromLatin1(failing.name) + "\n" + panel.screen()));
        const std::optional<AgentSignalMap::Failure> failure = signalMap.newestFailure(screen);
        QVERIFY(failure);
        QVERIFY2(!failure->isRateLimit, qPrintable(failure->line.text));
        QVERIFY2(!SignInOffer::showsAuthFailure(shown, screen), qPrintable(screen));
        if (afterEach) {
            afterEach();
            if (QTest::currentTestFailed())
                return;
        }
    }
}

} // namespace orlo::test
