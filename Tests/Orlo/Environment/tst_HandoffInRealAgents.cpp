// Closing agent panels with a note, on the whole environment with the real
// Claude Code in real terminals: the model stand-in answers the hand-off
// request by calling memory_capture on the real tool server.

#include "Orlo/App/HandoffWiring.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Frame/HandoffOverlay.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/RealAgentEnvironment.h"
#include "Support/TestSupport.h"

#include <QPushButton>
#include <QVBoxLayout>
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

    // What the user does in the agent's terminal, with the real keys and
    // clicks: a click into the terminal (a mouse report, Claude Code reads the
    // mouse) and the digit that answers its approval menu leave no line to
    // wait for, so closing with a note asks at once. A half-typed line is
    // waited for, and the overlay's "Clear My Line" clears it.
    void clicksAndMenuAnswersAreNoDraft()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply({Reply::toolCall("Bash", {{"command", "echo built > built.txt"}, {"description", "Build"}}),
                           Reply::message("Built.")});
        const Panel panel = setup.open("Build it");
        TerminalPanelController* terminal = setup.workspace()->controller(panel.id);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(terminal->terminalView());
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(setup.workspace()->showingPrompt(panel.id), patience);
        QVERIFY(terminal->terminalView()->emulator().mouseMode() != TerminalMouseMode::none);
        QVERIFY(terminal->terminalView()->emulator().kittyKeyboardFlags() != 0);

        OrloTerminalView* view = terminal->terminalView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 100));
        QTest::keyClick(view, Qt::Key_1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(setup.repo + "/built.txt"), patience);
        QVERIFY(!setup.environment->courier()->hasUnfinishedLine(panel.id));
        QVERIFY(setup.atRest(panel.id));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(300, 120));
        QVERIFY(!setup.environment->courier()->hasUnfinishedLine(panel.id));

        // A half-typed line holds the request back; the overlay clears it.
        QTest::keyClicks(view, "half a thought");
        QTRY_VERIFY(setup.screen(panel.id).contains("half a thought"));
        QVERIFY(setup.environment->courier()->hasUnfinishedLine(panel.id));
        setup.model.reply(capture({{"title", "Built it"}, {"next", "ship it"}}, "Filed."));
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(panel.id), *setup.workspace(), nullptr);
        setup.tick();
        QCOMPARE(setup.close().waitingFor(panel.id), std::optional(HandoffWait::userTyping));
        FrameServices services;
        services.handoff = HandoffWiring::frameHandoff(&setup.close(), setup.workspace(), nullptr, Clock::system());
        HandoffOverlay overlay(services, panel.id);
        overlay.setState(services.handoff.state(panel.id));
        QVERIFY(overlay.clearLineButton() && !overlay.clearLineButton()->isHidden());
        if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty()) {
            overlay.resize(640, 360);
            overlay.grab().save(shots + QStringLiteral("/handoff-waits-for-line.png"));
        }
        QTest::mouseClick(overlay.clearLineButton(), Qt::LeftButton);
        QTRY_VERIFY(!setup.screen(panel.id).contains("half a thought"));
        QVERIFY(setup.askedForHandoff(1));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return setup.close().sealing(panel.id).has_value();
                     },
                     patience),
                 setup.describe(panel.id).constData());
        QCOMPARE(setup.close().sealing(panel.id)->kept, Coordinator::Kept(Coordinator::Saved{"Built it", "ship it"}));
        layout->removeWidget(view);
        view->setParent(nullptr);
    }

    // A close sealed with its note is recorded at once: workspace.json
    // leaves the panel out during the countdown, and a quit then finishes
    // the close instead of asking the agent again.
    void aSealedCloseIsRecordedBeforeItsCountdown()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Ready."));
        const Panel panel = setup.open("Get ready");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(panel.id));
        setup.model.reply(capture({{"title", "Ready"}, {"next", "start the parser"}}, "Filed."));
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(panel.id), *setup.workspace(), nullptr);
        QVERIFY(QTest::qWaitFor(
            [&] {
                setup.tick();
                return setup.close().sealing(panel.id).has_value();
            },
            patience));
        QVERIFY(setup.workspace()->panel(panel.id));
        setup.workspace()->saveNow();
        const auto saved = WorkspaceStore::decode(readFile(setup.git.path("support") + "/workspace.json"));
        const Workspace* document = std::get_if<Workspace>(&saved);
        QVERIFY(document);
        forEachPanel(*document, [&](const Project&, const Panel& listed) { QVERIFY(listed.id != panel.id); });
        QVERIFY(setup.environment->notesAtRisk().isEmpty());
        QCOMPARE(setup.environment->index()->endCauseCounts()->value("panel_closed"), 1);

        // The quit finishes the close: the panel goes, its end is not
        // recorded again, and the agent is not asked again.
        setup.close().finishAllSealings();
        QVERIFY(!setup.workspace()->panel(panel.id));
        QCOMPARE(setup.environment->index()->endCauseCounts()->value("panel_closed"), 1);
        QVERIFY(setup.askedForHandoff(1));
        int asked = 0;
        for (const auto& request : setup.model.conversationRequests())
            asked += request.lastUserText().startsWith(QStringLiteral("Before we close:"));
        QCOMPARE(asked, 1);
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
