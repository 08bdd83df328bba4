// Every way out of Orlo over the whole environment: the quit question's
// branches with real panels (the real Claude Code writing its note, a script
// that ignores the hang-up), and a quit from outside without a question.

#include "Orlo/App/QuitController.h"
#include "Orlo/Handoff/QuitWaitWindow.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Launch/HeadlessAgent.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "Support/RealAgentEnvironment.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPushButton>
#include <QMessageBox>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

const QString holdOn = QStringLiteral("sh -c 'trap \"\" HUP; echo holding; while :; do sleep 1; done'");

// The quit question as the user answers it, and what ended the event loop.
struct Quit {
    QStringList asked;
    QString lastText;
    int answer = -1;
    int exits = 0;
    // Whether the panels had stopped and left runtime.json when the event loop was ended.
    bool stoppedAtExit = false;
    QuitController controller;

    explicit Quit(RealAgentEnvironment* setup)
        : controller({[this](const QString& title, const QString& text, const QStringList& buttons) {
                          asked << title + ": " + buttons.join('|');
                          lastText = text;
                          return answer;
                      },
                      [this, setup] {
                          ++exits;
                          stoppedAtExit = setup && setup->workspace()->exitingProcessCount() == 0
                                          && RuntimeState::load(setup->git.path("support") + "/runtime.json").panels.isEmpty();
                      },
                      {}})
    {
        if (setup) {
            controller.setWorkspace(setup->workspace());
            controller.setQuitHandoff(setup->environment->quitHandoff());
            AppEnvironment* environment = setup->environment.get();
            controller.notesAtRisk = [environment] { return environment->notesAtRisk(); };
        }
    }
};

bool allStopped(RealAgentEnvironment& setup, const QString& support)
{
    return QTest::qWaitFor([&] { return setup.workspace()->exitingProcessCount() == 0; }, patience)
           && setup.workspace()->runningAgentPanels().isEmpty() && RuntimeState::load(support + "/runtime.json").panels.isEmpty();
}

} // namespace

class QuitControllerTest : public QObject {
    Q_OBJECT

private slots:
    // A quit refuses the application's own headless runs for the rest of the
    // process; the next case starts afresh.
    void cleanup() { HeadlessAgent::acceptRuns(); }

    // The question's buttons show their labels as given, "&" included (a
    // lone one would mark a shortcut letter and vanish), and answer by index;
    // Escape is the last button's answer.
    void messageBoxButtons()
    {
        const QStringList buttons{QStringLiteral("Write Notes & Quit"), QStringLiteral("Quit Now"), QStringLiteral("Cancel")};
        for (const QString& press : {QStringLiteral("Quit Now"), QStringLiteral("Escape")}) {
            QStringList shown;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                for (QAbstractButton* button : box->buttons()) {
                    QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
                    shown << QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
                    if (button->text() == press)
                        button->click();
                }
                if (press == QLatin1String("Escape"))
                    QTest::keyClick(box, Qt::Key_Escape);
            });
            const int answer = QuitController::askInMessageBox(QStringLiteral("Quit Orlo?"), QStringLiteral("text"), buttons);
            QCOMPARE(answer, press == QLatin1String("Escape") ? -1 : 1);
            shown.sort();
            QStringList expected = buttons;
            expected.sort();
            QCOMPARE(shown, expected);
        }
    }

    void beforeTheEnvironmentStartedNothingIsAsked()
    {
        Quit quit(nullptr);
        quit.controller.requestQuit();
        QCOMPARE(quit.exits, 1);
        QVERIFY(quit.asked.isEmpty());
    }

    // A script that ignores the hang-up stands in for a busy agent.
    void theQuestionsBranches_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("withCandidates");
        QTest::addColumn<bool>("quits");
        QTest::newRow("escape cancels") << -1 << true << false;
        QTest::newRow("cancel") << 2 << true << false;
        QTest::newRow("quit now") << 1 << true << true;
        QTest::newRow("plain question, quit") << 0 << false << true;
        QTest::newRow("plain question, escape") << -1 << false << false;
    }
    void theQuestionsBranches()
    {
        QFETCH(int, answer);
        QFETCH(bool, withCandidates);
        QFETCH(bool, quits);
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        const Panel held = setup.open(std::nullopt, holdOn);
        QTRY_VERIFY_WITH_TIMEOUT(setup.screen(held.id).contains("holding"), patience);

        Quit quit(&setup);
        if (!withCandidates)
            quit.controller.notesAtRisk = nullptr;
        quit.answer = answer;
        quit.controller.requestQuit();
        QCOMPARE(quit.asked.size(), 1);
        if (withCandidates) {
            QCOMPARE(quit.asked.first(), QStringLiteral("Quit Orlo?: Write Notes & Quit|Quit Now|Cancel"));
            QVERIFY(quit.lastText.startsWith("\u2022 "));
            QVERIFY(quit.lastText.contains("That agent is still working."));
        } else {
            QCOMPARE(quit.asked.first(), QStringLiteral("Quit Orlo?: Quit|Cancel"));
            QCOMPARE(quit.lastText, QStringLiteral("1 session still running:\n\u2022 %1 \u2014 project\n\nTranscripts are kept.")
                                        .arg(setup.workspace()->panel(held.id)->title));
        }
        if (quits) {
            // The hang-up is ignored: the script is killed after the grace,
            // and only then does the event loop end.
            QCOMPARE(quit.exits, 0);
            QTRY_COMPARE_WITH_TIMEOUT(quit.exits, 1, patience);
            QVERIFY(quit.stoppedAtExit);
            QVERIFY(allStopped(setup, setup.git.path("support")));
        } else {
            QTest::qWait(300);
            QCOMPARE(quit.exits, 0);
            QVERIFY(setup.workspace()->isRunning(held.id));
        }
    }

    // "Write Notes & Quit" waits for the agent's note, then stops everything.
    // With a silent script, a second quit stops the wait at once; a quit from
    // outside (SIGTERM, a logout) never asks.
    void writingNotesWaitsForTheAgents()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Ready."));
        const Panel agent = setup.open("Get ready");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(agent.id));
        setup.model.reply(capture({{"title", "Quit note"}, {"next", "pick up the parser"}}, "Filed."));

        Quit quit(&setup);
        quit.answer = 0;
        QCOMPARE(quit.controller.shouldTerminate(), QuitController::Answer::later);
        QVERIFY(quit.controller.isAwaitingTerminationReply());
        QVERIFY(setup.environment->quitHandoff()->isInFlight());
        // The window says who is writing, once asked, and how long Orlo waits.
        QuitWaitWindow* waiting = quit.controller.waitWindow();
        QVERIFY(waiting && waiting->isVisible());
        QStringList said = waiting->texts();
        QVERIFY2(said.last() == QStringLiteral("Quitting in 0:45") || said.last() == QStringLiteral("Quitting in 0:44"),
                 qPrintable(said.last()));
        const QString writing = QStringLiteral("\u2022 ") + setup.workspace()->panel(agent.id)->title + QStringLiteral(" \u2014 writing its note");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         waiting->refresh();
                         said = waiting->texts();
                         return said.contains(writing);
                     },
                     patience),
                 qPrintable(said.join('|')));
        if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty())
            waiting->grab().save(shots + QStringLiteral("/quit-writing-notes.png"));
        QVERIFY(setup.askedForHandoff(1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                setup.tick();
                return quit.exits > 0;
            },
            patience));
        QCOMPARE(quit.exits, 1);
        QVERIFY(!setup.environment->quitHandoff()->isInFlight());
        QVERIFY(!quit.controller.waitWindow());
        const auto card = setup.environment->memoryCards()->latestCard(*agent.sessionId);
        QVERIFY(card && *card);
        QCOMPARE((*card)->title, std::optional<QString>("Quit note"));
        QVERIFY(allStopped(setup, setup.git.path("support")));
    }

    // "Write Notes & Quit" with a line the user left unsent in the agent's
    // panel: the agent is not asked over it, and the window names the panel
    // and says so, never that its agent writes. "Clear and Ask" clears the
    // line and asks, and the note ends the quit; "Skip" ends the wait for it.
    void anUnsentLineIsNamedAndClearedOrSkipped_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("clear and ask") << true;
        QTest::newRow("skip") << false;
    }
    void anUnsentLineIsNamedAndClearedOrSkipped()
    {
        QFETCH(bool, clear);
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Ready."));
        const Panel agent = setup.open("Get ready");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(agent.id));
        const QString title = setup.workspace()->panel(agent.id)->title;
        // The user types a line and leaves it unsent.
        setup.workspace()->controller(agent.id)->send(QStringLiteral("half a thought"));
        setup.workspace()->reportUserInput(agent.id, DraftEffect::typing);
        QTRY_VERIFY_WITH_TIMEOUT(setup.screen(agent.id).contains(QStringLiteral("half a thought")), patience);
        setup.model.reply(capture({{"title", "Quit note"}, {"status", "the parser half done"}}, "Filed."));

        Quit quit(&setup);
        quit.answer = 0;
        QElapsedTimer quitting;
        quitting.start();
        QCOMPARE(quit.controller.shouldTerminate(), QuitController::Answer::later);
        QuitWaitWindow* waiting = quit.controller.waitWindow();
        QVERIFY(waiting && waiting->isVisible());
        const QString unsent = QStringLiteral("\u2022 ") + title + QStringLiteral(" \u2014 has an unsent line in its panel");
        QStringList said;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         waiting->refresh();
                         said = waiting->texts();
                         return said.contains(unsent);
                     },
                     patience),
                 qPrintable(said.join('|')));
        // Long enough for a wrongly typed request to reach the model.
        QTest::qWait(3000);
        setup.tick();
        waiting->refresh();
        said = waiting->texts();
        QVERIFY2(said.contains(unsent) && !said.join('|').contains(QStringLiteral("writing")), qPrintable(said.join('|')));
        for (const auto& request : setup.model.conversationRequests())
            QVERIFY2(!request.lastUserText().contains(QStringLiteral("Before we close:")), setup.describe(agent.id).constData());
        QVERIFY(waiting->clearAndAskButton(agent.id) && waiting->skipButton(agent.id));

        if (!clear) {
            QTest::mouseClick(waiting->skipButton(agent.id), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(quit.exits, 1, patience);
            QVERIFY(!setup.environment->quitHandoff()->isInFlight());
            QVERIFY(allStopped(setup, setup.git.path("support")));
            return;
        }
        QTest::mouseClick(waiting->clearAndAskButton(agent.id), Qt::LeftButton);
        QVERIFY2(setup.askedForHandoff(1), setup.describe(agent.id).constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return quit.exits > 0;
                     },
                     patience),
                 setup.describe(agent.id).constData());
        qInfo("Write Notes & Quit with an unsent line, cleared: %lld ms", quitting.elapsed());
        const auto card = setup.environment->memoryCards()->latestCard(*setup.workspace()->panel(agent.id)->sessionId);
        QString results;
        for (const auto& request : setup.model.conversationRequests())
            for (const auto& result : request.toolResults())
                results += result.output.left(300) + QLatin1Char('\n');
        QVERIFY2(card && *card, qPrintable(results));
        QCOMPARE((*card)->title, std::optional<QString>("Quit note"));
        // The request went out as a line of its own: the unsent words were cleared.
        for (const auto& request : setup.model.conversationRequests())
            QVERIFY2(!request.lastUserText().contains(QStringLiteral("half a thought")), qPrintable(request.lastUserText()));
        QVERIFY(allStopped(setup, setup.git.path("support")));
    }

    void aSecondQuitOrOneFromOutsideEndsTheWait()
    {
        enum class Way { secondQuit, fromOutside, quitNowButton };
        for (const Way way : {Way::secondQuit, Way::fromOutside, Way::quitNowButton}) {
            RealAgentEnvironment setup;
            QVERIFY(setup.start());
            const Panel held = setup.open(std::nullopt, holdOn);
            QTRY_VERIFY_WITH_TIMEOUT(setup.screen(held.id).contains("holding"), patience);
            Quit quit(&setup);
            quit.answer = 0;
            quit.controller.requestQuit();
            QCOMPARE(quit.exits, 0);
            QVERIFY(setup.environment->quitHandoff()->isInFlight());
            if (way == Way::fromOutside) {
                quit.controller.quitNow();
            } else if (way == Way::secondQuit) {
                quit.controller.requestQuit();
            } else {
                QVERIFY(quit.controller.waitWindow());
                QTest::mouseClick(quit.controller.waitWindow()->quitNowButton(), Qt::LeftButton);
            }
            QCOMPARE(quit.asked.size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(quit.exits >= 1, patience);
            QVERIFY(quit.stoppedAtExit);
            QVERIFY(!quit.controller.isAwaitingTerminationReply());
            QVERIFY(allStopped(setup, setup.git.path("support")));
        }
    }

    // "Quit Now" leaves the agent's note to the next launch: no headless run
    // of the agent starts on the way out.
    void quittingStartsNoAgentRun()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        setup.model.reply(Reply::message("Ready."));
        const Panel agent = setup.open("Get ready");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(agent.id));
        const qsizetype before = setup.model.requests().size();

        Quit quit(&setup);
        quit.answer = 1;
        quit.controller.requestQuit();
        QTRY_COMPARE_WITH_TIMEOUT(quit.exits, 1, patience);
        QVERIFY(allStopped(setup, setup.git.path("support")));
        QTest::qWait(3000);
        QCOMPARE(setup.model.requests().size(), before);
        QCOMPARE(HeadlessAgent::runsInFlight(), 0);
    }

    void fromOutsideNothingIsAsked()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        const Panel held = setup.open(std::nullopt, holdOn);
        QTRY_VERIFY_WITH_TIMEOUT(setup.screen(held.id).contains("holding"), patience);
        Quit quit(&setup);
        quit.controller.quitNow();
        QVERIFY(quit.asked.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(quit.exits, 1, patience);
        QVERIFY(quit.stoppedAtExit);
        QVERIFY(allStopped(setup, setup.git.path("support")));
    }

    // The save made as the panels stop fails (something in the file's way):
    // a quit from inside says so, once, before its windows go; one from
    // outside cannot wait for an answer and only logs it.
    void aLastSaveThatFailsIsToldBeforeQuitting_data()
    {
        QTest::addColumn<bool>("panelRunning");
        QTest::addColumn<bool>("fromOutside");
        QTest::addColumn<QStringList>("asked");
        const QString told = QStringLiteral("Workspace Not Saved: OK");
        QTest::newRow("nothing running") << false << false << QStringList{told};
        QTest::newRow("after the quit question") << true << false << QStringList{QStringLiteral("Quit Orlo?: Quit|Cancel"), told};
        QTest::newRow("from outside") << true << true << QStringList{};
    }
    void aLastSaveThatFailsIsToldBeforeQuitting()
    {
        QFETCH(bool, panelRunning);
        QFETCH(bool, fromOutside);
        QFETCH(QStringList, asked);
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        if (panelRunning) {
            const Panel held = setup.open(std::nullopt, holdOn);
            QTRY_VERIFY_WITH_TIMEOUT(setup.screen(held.id).contains("holding"), patience);
        }
        QVERIFY(QDir().mkpath(setup.git.path("support") + "/workspace.json/in-the-way"));

        Quit quit(&setup);
        quit.controller.notesAtRisk = nullptr;
        quit.answer = 0;
        if (fromOutside)
            quit.controller.quitNow();
        else
            quit.controller.requestQuit();
        QCOMPARE(quit.asked, asked);
        if (!asked.isEmpty())
            QVERIFY2(quit.lastText.startsWith(QStringLiteral("Your workspace couldn't be saved as Orlo quit (")), qPrintable(quit.lastText));
        QTRY_COMPARE_WITH_TIMEOUT(quit.exits, 1, patience);
        QCOMPARE(quit.asked, asked);
    }
};

QTEST_MAIN(QuitControllerTest)
#include "tst_QuitController.moc"
