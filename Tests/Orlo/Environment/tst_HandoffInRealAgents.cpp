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
#include "Support/RealAgentEnvironment.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Coordinator = HandoffCloseCoordinator;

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
        RealAgentEnvironment setup;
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
        // The hidden panel files its note without an approval: Orlo's launch
        // arguments allow that one tool.
        bool asked = false;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         asked = asked || setup.workspace()->showingPrompt(panel.id).has_value();
                         return setup.close().sealing(panel.id).has_value();
                     },
                     patience),
                 setup.describe(panel.id).constData());
        QVERIFY(!asked);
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
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Hello from the first."));
        const Panel first = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(first.id));
        setup.model.reply(Reply::message("Hello from the second."));
        const Panel second = setup.open("Say hello too");
        QVERIFY(setup.model.waitForConversationRequests(2, patience));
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
