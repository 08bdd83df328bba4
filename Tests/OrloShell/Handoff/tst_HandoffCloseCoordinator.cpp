/*
 * Drives the close and quit handoff coordinators through scripted panels, with no real agent or
 * terminal behind them. A close runs in stages: the request is typed, Return follows later from
 * the event loop and hides the panel, and a captured note seals the close, which ends when its
 * card's time is up. Times are passed in as offsets from one fixed instant, so deadlines are
 * checked without waiting; the delayed Return runs in real time, so tests that care about it must
 * spin the event loop. The quit tests share that fixed instant but wire their own callbacks.
 */
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

#include <QTest>

using namespace orlo;
using Coordinator = HandoffCloseCoordinator;

// Lets QTest::addColumn and QFETCH carry optional strings, so a data row can tell "no session"
// from an empty one. The macro specializes a Qt template and so has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The trailing Z makes this a UTC time, so the offsets added to it don't depend on the machine's
// time zone.
const QDateTime start = QDateTime::fromString("2026-01-02T03:04:05Z", Qt::ISODate);

// A missing status and an empty one are different inputs: keptOf() falls back to next for the
// first and keeps the empty string for the second.
HandoffNote note(const QString& next, std::optional<QString> status = std::nullopt)
{
    HandoffNote result;
    result.next = next;
    result.status = status;
    return result;
}

// What the coordinator did to the panels, in order.
struct Panels {
    QStringList events;
    // An id that isn't in the map reads as nullopt, which means ready for typing; a test enters
    // just the panels it wants held back.
    QHash<QString, std::optional<HandoffWait>> blocked;
    QHash<QString, QString> cwds;
    // Sessions a panel turns out to have after its close began. Filling this in and then calling
    // tick() is how a test lets a held note find its panel.
    QHash<QString, QString> sessions;
    QList<Coordinator::Pending> switched;

    // The callbacks capture this object and the coordinator by address, so a wired Panels must not
    // be copied or moved, and both must outlive the last call into the coordinator.
    void wire(Coordinator& coordinator)
    {
        coordinator.readiness = [this](const QString& id) { return blocked.value(id); };
        coordinator.sendToPanel = [this](const QString& id, const QString& text) {
            // On a mismatch QCOMPARE returns from the lambda, not from the test, so the "type"
            // event is also left out and the test's later checks on the events see the gap.
            QCOMPARE(text, HandoffPrompt::text());
            events << "type " + id;
        };
        coordinator.submitToPanel = [this](const QString& id) { events << "return " + id; };
        coordinator.onHidden = [this](const QString& id) { events << "hide " + id; };
        coordinator.onUnhidden = [this](const QString& id) { events << "show " + id; };
        // switchInFlight() is read while the callback runs, because it is cleared again by the
        // time the call that closed the panel returns. The " switching" suffix is what records
        // that it was set at the right moment.
        coordinator.closePanel = [this, &coordinator](const QString& id, HandoffCloseOutcome outcome) {
            events << QStringLiteral("close %1 %2%3")
                          .arg(id, outcome == HandoffCloseOutcome::noteObtained ? "note" : "unanswered",
                               coordinator.switchInFlight() == id ? " switching" : "");
        };
        coordinator.resolveSessionId = [this](const QString& id) -> std::optional<QString> {
            return sessions.contains(id) ? std::optional(sessions.value(id)) : std::nullopt;
        };
        // Sessions named "X…" were begun outside the panel, in its folder.
        coordinator.captureMatchesPanel = [this](const QString& id, const QString& cwd, const QString& session) {
            return cwds.value(id) == cwd && !session.startsWith('X');
        };
        coordinator.adoptSessionId = [this](const QString& id, const QString& session) {
            events << "adopt " + id + " " + session;
        };
        coordinator.onSwitchAccount = [this](const Coordinator::Pending& pending) { switched << pending; };
    }
};

// Shortens a begin() to what the tests vary. Without a now, the close starts at the fixed instant,
// which puts its deadline at 180 seconds.
void begin(Coordinator& coordinator, const QString& panel, std::optional<QString> session,
           HandoffReason reason = HandoffReason::close, const QDateTime& now = start)
{
    coordinator.begin(panel, session, reason, std::nullopt, std::nullopt, std::nullopt, AgentID::claudeCode,
                      "title " + panel, now);
}

} // namespace

// Each slot builds its own coordinator and wires its own panels, so no state passes from one test
// to the next and they can run in any order or alone.
class HandoffCloseCoordinatorTest : public QObject {
    Q_OBJECT

private slots:
    // The user's case: asked, the request goes out, the panel hides; the note
    // seals it and the panel comes back with its card; it closes when the
    // card's time is up, not at sealing.
    void closesWithANoteAfterItsCardWasSeen()
    {
        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        begin(coordinator, "A", "S1");
        // Typing happens inside begin(), while Return waits for the event loop. Until QTRY_COMPARE
        // spins that loop, the panel has its text but is not yet hidden.
        QCOMPARE(panels.events, QStringList{"type A"});
        QCOMPARE(coordinator.pending("A")->deadline, start.addSecs(180));
        QVERIFY(coordinator.hiding().isEmpty());
        QTRY_COMPARE(panels.events, (QStringList{"type A", "return A", "hide A"}));
        QVERIFY(coordinator.hiding().contains("A"));

        // A note with content keeps its card up for 60 seconds: captured at 20, it closes at 80.
        // The tick at 79 must leave it open and the tick at exactly 80 must close it.
        coordinator.noteCaptured("S1", std::nullopt, note("ship it", "done"), start.addSecs(20));
        QCOMPARE(panels.events.last(), "show A");
        QVERIFY(coordinator.sealing("A"));
        QCOMPARE(coordinator.sealing("A")->kept, Coordinator::Kept(Coordinator::Saved{"done", "ship it"}));
        QCOMPARE(coordinator.toasts().size(), 1);

        coordinator.tick(start.addSecs(79));
        QVERIFY(!panels.events.last().startsWith("close"));
        coordinator.tick(start.addSecs(80));
        QCOMPARE(panels.events.last(), "close A note");
        QVERIFY(!coordinator.sealing("A"));

        // "Close now" closes at once, exactly once.
        begin(coordinator, "B", "S2");
        // An empty capture still seals the close, but its card stays for just 4 seconds, as there
        // is nothing to read on it.
        coordinator.noteCaptured("S2", std::nullopt, std::nullopt, start);
        QCOMPARE(coordinator.sealing("B")->closesAt, start.addSecs(4));
        coordinator.finishSealing("B");
        // Second 10 is past the card's own end at 4, so this tick would add a second close if
        // finishSealing() had left the sealing in place.
        coordinator.tick(start.addSecs(10));
        QCOMPARE(panels.events.filter("close B"), QStringList{"close B note"});
    }

    // Nothing is typed while the agent works, a prompt is on screen or the
    // user has a half-typed line; the check runs again before Return.
    void typesOnlyWhenThePanelAcceptsTyping()
    {
        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        // Set before begin(), so the very first readiness check already fails and the request
        // stays untyped until a tick finds the panel free.
        panels.blocked["A"] = HandoffWait::promptOnScreen;
        begin(coordinator, "A", "S1");
        QVERIFY(panels.events.isEmpty());
        QCOMPARE(coordinator.waitingFor("A"), HandoffWait::promptOnScreen);
        coordinator.tick(start.addSecs(1));
        QVERIFY(panels.events.isEmpty());

        panels.blocked["A"] = std::nullopt;
        coordinator.tick(start.addSecs(2));
        QCOMPARE(panels.events, QStringList{"type A"});
        // The user starts typing before Return: Return waits.
        panels.blocked["A"] = HandoffWait::userTyping;
        // Long enough for the delayed Return to come up and be refused. After that the next tick()
        // sends it, in the same call and without typing the text again.
        QTest::qWait(250);
        QCOMPARE(panels.events, QStringList{"type A"});
        QCOMPARE(coordinator.waitingFor("A"), HandoffWait::userTyping);
        panels.blocked["A"] = std::nullopt;
        coordinator.tick(start.addSecs(3));
        QCOMPARE(panels.events, (QStringList{"type A", "return A", "hide A"}));
        QVERIFY(!coordinator.waitingFor("A"));
    }

    // A Return still on its way when the close was sealed or restarted acts
    // for nothing: no Return, no hiding of a sealed panel.
    void aStaleReturnDoesNothing()
    {
        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        begin(coordinator, "A", "S1");
        // Captured before the event loop has run, so the Return is still queued. The panel was not
        // hidden yet, which is why sealing it adds no "show A" either.
        coordinator.noteCaptured("S1", std::nullopt, note("n"), start);
        QTest::qWait(250);
        QCOMPARE(panels.events, QStringList{"type A"});
        QVERIFY(coordinator.hiding().isEmpty());

        // Restarted: one Return, for the second typing.
        begin(coordinator, "B", "S2");
        // Beginning again for the same panel replaces the pending close: the text is typed a
        // second time and the deadline moves from 180 to 5 + 180 = 185.
        begin(coordinator, "B", "S2", HandoffReason::close, start.addSecs(5));
        QTRY_COMPARE(panels.events.filter("return B").size(), 1);
        // The first Return has been seen by now; this extra wait gives a leftover one from the
        // first typing time to show up as a second event.
        QTest::qWait(200);
        QCOMPARE(panels.events.filter(" B"), (QStringList{"type B", "type B", "return B", "hide B"}));
        QCOMPARE(coordinator.pendings().size(), 1);
        QCOMPARE(coordinator.pending("B")->deadline, start.addSecs(185));
    }

    // Which pending close a note seals.
    void notesReachTheRightPanel_data()
    {
        QTest::addColumn<QStringList>("pendingSessions"); // "-" for none
        QTest::addColumn<QStringList>("panelCwds");
        QTest::addColumn<std::optional<QString>>("noteSession");
        QTest::addColumn<std::optional<QString>>("noteCwd");
        QTest::addColumn<QString>("sealed"); // panel, or "" for none
        // Read as yes or no: whether the note is kept for later instead of being dropped. A row
        // with 1 needs a noteSession, because the test dereferences it.
        QTest::addColumn<int>("held");

        const std::optional<QString> none;
        QTest::newRow("by session, over a directory match") << QStringList{"-", "S2"} << QStringList{"/r", "/r"}
                                                            << std::optional<QString>("S2") << std::optional<QString>("/r")
                                                            << "B" << 0;
        // The directory fits the panel, yet without a session the note neither seals the close nor
        // is held for later.
        QTest::newRow("no session matches nothing") << QStringList{"-"} << QStringList{"/r"} << none
                                                    << std::optional<QString>("/r") << "" << 0;
        QTest::newRow("directory of the one panel without a session")
            << QStringList{"S1", "-"} << QStringList{"/r", "/r"} << std::optional<QString>("S9")
            << std::optional<QString>("/r") << "B" << 0;
        // Both panels fit equally well, so the note is not given to either by guesswork; it waits
        // until one of them is known to run S9.
        QTest::newRow("two panels without a session in one checkout: held")
            << QStringList{"-", "-"} << QStringList{"/r", "/r"} << std::optional<QString>("S9")
            << std::optional<QString>("/r") << "" << 1;
        QTest::newRow("a bound panel never adopts another session")
            << QStringList{"S1"} << QStringList{"/r"} << std::optional<QString>("S9") << std::optional<QString>("/r")
            << "" << 1;
        // The X prefix makes captureMatchesPanel() refuse the session, although the folder is the
        // panel's own.
        QTest::newRow("a session begun elsewhere in the panel's folder: held")
            << QStringList{"-"} << QStringList{"/r"} << std::optional<QString>("X1") << std::optional<QString>("/r")
            << "" << 1;
        QTest::newRow("unknown session, no directory: held") << QStringList{"-"} << QStringList{"/r"}
                                                             << std::optional<QString>("S9") << none << "" << 1;
    }
    void notesReachTheRightPanel()
    {
        QFETCH(QStringList, pendingSessions);
        QFETCH(QStringList, panelCwds);
        QFETCH(std::optional<QString>, noteSession);
        QFETCH(std::optional<QString>, noteCwd);
        QFETCH(QString, sealed);
        QFETCH(int, held);

        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        const QStringList ids{"A", "B"};
        // Panels are named from ids, so a row can have two at the most, and panelCwds needs an
        // entry for each pending session.
        for (int i = 0; i < pendingSessions.size(); ++i) {
            panels.cwds[ids[i]] = panelCwds[i];
            begin(coordinator, ids[i], pendingSessions[i] == "-" ? std::nullopt : std::optional(pendingSessions[i]));
        }
        coordinator.noteCaptured(noteSession, noteCwd, note("next"), start);
        QStringList sealedIds;
        for (const auto& sealing : coordinator.sealings())
            sealedIds << sealing.pending.panelId;
        QCOMPARE(sealedIds, sealed.isEmpty() ? QStringList{} : QStringList{sealed});
        // In the directory row B began without a session, so this also shows that its pending
        // close took on the note's session, S9.
        if (!sealed.isEmpty())
            QCOMPARE(coordinator.sealing(sealed)->pending.sessionId, noteSession);

        // A held note is bound once the panel's own session is known.
        if (held) {
            // A is now said to run the note's session. If A began without one, the tick binds the
            // held note and seals it; if it began with S1, it keeps S1 and the note stays unbound.
            panels.sessions["A"] = *noteSession;
            coordinator.tick(start.addSecs(1));
            const bool aHadNoSession = pendingSessions[0] == "-";
            QCOMPARE(coordinator.sealing("A").has_value(), aHadNoSession);
        }
    }

    // Past the deadline the user is asked; closing anyway closes every
    // waiting panel without a note, keeping open drops the closes.
    void aTimedOutCloseAsksTheUser()
    {
        for (const bool closeAnyway : {true, false}) {
            // closeAnyway() and keepOpen() take no time argument, so these cases hand the
            // coordinator a clock that the test can set.
            ManualClock clock(start);
            Coordinator coordinator(clock.clock());
            Panels panels;
            panels.wire(coordinator);
            begin(coordinator, "A", "S1");
            begin(coordinator, "B", "S2", HandoffReason::close, start.addSecs(30));
            QTRY_VERIFY(coordinator.hiding().size() == 2);
            // The deadline itself still counts as in time: 180 raises no question, 181 does. A
            // card's end differs, as it closes on its exact second.
            coordinator.tick(start.addSecs(180));
            QVERIFY(!coordinator.timedOutPanelId());
            coordinator.tick(start.addSecs(181));
            QCOMPARE(coordinator.timedOutPanelId(), std::optional<QString>("A"));
            QVERIFY(coordinator.isWaiting("A"));
            QVERIFY(coordinator.sealings().isEmpty());
            // B began at 30 and is due at 210, so at 190 it has not timed out. The user's answer
            // still covers it along with A.
            clock.set(start.addSecs(190));
            if (closeAnyway) {
                coordinator.closeAnyway();
                QCOMPARE(panels.events.filter("close"), (QStringList{"close A unanswered", "close B unanswered"}));
                QCOMPARE(coordinator.sealing("B")->kept, Coordinator::Kept(Coordinator::Unanswered{}));
                // The unanswered sealings are still listed after their panels closed, so a much
                // later tick must not close those panels again.
                coordinator.tick(start.addSecs(300));
                QCOMPARE(panels.events.filter("close").size(), 2);
            } else {
                coordinator.keepOpen();
                QVERIFY(panels.events.filter("close").isEmpty());
                QCOMPARE(panels.events.filter("show"), (QStringList{"show A", "show B"}));
                QVERIFY(coordinator.pendings().isEmpty());
                QVERIFY(coordinator.hiding().isEmpty());
                // With no close left pending, a second answer must change nothing, so no panel is
                // shown twice.
                coordinator.keepOpen();
                QCOMPARE(panels.events.filter("show").size(), 2);
            }
            QVERIFY(!coordinator.timedOutPanelId());
        }
    }

    // A late note for the timed-out panel seals it and hands the question on
    // to the next close past its deadline.
    void aLateNoteMovesTheTimeOutOn()
    {
        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        begin(coordinator, "A", "S1");
        begin(coordinator, "B", "S2");
        // Both closes were due at 180, but one panel is asked about at a time.
        coordinator.tick(start.addSecs(200));
        QCOMPARE(coordinator.timedOutPanelId(), std::optional<QString>("A"));
        // The question passes to B within this call, with no tick in between.
        coordinator.noteCaptured("S1", std::nullopt, note("n"), start.addSecs(201));
        QCOMPARE(coordinator.timedOutPanelId(), std::optional<QString>("B"));
        coordinator.noteCaptured("S2", std::nullopt, std::nullopt, start.addSecs(202));
        QVERIFY(!coordinator.timedOutPanelId());
    }

    // An account switch closes the panel (keeping its worktree) and opens the
    // replacement once the note is in; unanswered, it relaunches nothing.
    void anAccountSwitchRelaunchesOnlyWithANote()
    {
        ManualClock clock(start);
        Coordinator coordinator(clock.clock());
        Panels panels;
        panels.wire(coordinator);
        begin(coordinator, "A", "S1", HandoffReason::switchAccount);
        coordinator.noteCaptured("S1", std::nullopt, note("n"), start);
        // Ends the card early, which closes the panel and hands the pending switch to
        // onSwitchAccount once.
        coordinator.finishSealing("A");
        QCOMPARE(panels.events.last(), "close A note switching");
        QCOMPARE(panels.switched.size(), 1);
        QVERIFY(!coordinator.switchInFlight());

        begin(coordinator, "B", "S2", HandoffReason::switchAccount);
        coordinator.tick(start.addSecs(181));
        coordinator.closeAnyway();
        QCOMPARE(panels.events.last(), "close B unanswered switching");
        // Still the one entry from A: B was closed as part of a switch, but without a note nothing
        // is handed on for relaunch.
        QCOMPARE(panels.switched.size(), 1);
    }

    // Covers what a card says and how long it stays. The first field of Saved is the note's
    // status, or its next when the status is missing; a capture without a note gives Nothing,
    // which is distinct from the Unanswered of a close that got no reply.
    void keptOutcomesAndToasts()
    {
        QCOMPARE(Coordinator::keptOf(note("next")), Coordinator::Kept(Coordinator::Saved{"next", "next"}));
        QCOMPARE(Coordinator::keptOf(note("next", "")), Coordinator::Kept(Coordinator::Saved{"", "next"}));
        QCOMPARE(Coordinator::keptOf(std::nullopt), Coordinator::Kept(Coordinator::Nothing{}));

        Coordinator coordinator;
        Panels panels;
        panels.wire(coordinator);
        begin(coordinator, "late", "S1", HandoffReason::close, start.addSecs(10));
        begin(coordinator, "early", "S2");
        coordinator.noteCaptured("S1", std::nullopt, note("n"), start.addSecs(11));
        // "early" comes first although it was begun by the later call, and it has no kept value
        // because it still waits for its note.
        const QList<Coordinator::Toast> toasts = coordinator.toasts();
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts[0].panelId, "early");
        QVERIFY(!toasts[0].kept);
        QCOMPARE(toasts[1].panelId, "late");

        // An id without a sealing is ignored. For "late" the 60 seconds start over at 30, so its
        // end moves from 11 + 60 = 71 to 90.
        coordinator.keepSealedVisible("nobody", start);
        coordinator.keepSealedVisible("late", start.addSecs(30));
        QCOMPARE(coordinator.sealing("late")->closesAt, start.addSecs(90));
        // Asking a panel whose card is still shown closes it instead.
        begin(coordinator, "late", "S1", HandoffReason::close, start.addSecs(31));
        QVERIFY(!coordinator.isWaiting("late"));
        QCOMPARE(panels.events.last(), "close late note");
    }

    // The rows are whole screens as text. Two show a question with a selection marker, one of them
    // without numbered options; the other two must not be taken for a dialog, or the request would
    // be held back for nothing.
    void dialogsOnScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("an offer without numbers")
            << "\u25cf Hello.\n\n  Make auto mode your default permission mode?\n\n  \u276f Yes, set auto mode\n"
               "    No, keep manual mode\n\n  enter to confirm \u00b7 esc to decline\n\n"
            << true;
        QTest::newRow("a numbered approval") << "Do you want to proceed?\n\u276f 1. Yes\n  2. No\n\nEsc to cancel\n"
                                             << true;
        QTest::newRow("the input line") << "\u25cf Hello.\n\n\u256d\u2500\u2500\u256e\n\u2502 > \u2502\n"
                                           "\u2570\u2500\u2500\u256f\n  ? for shortcuts\n"
                                        << false;
        // The confirming words are there, but nine lines above the last one, so they are old
        // output and not a dialog that is still open.
        QTest::newRow("the words far above the bottom")
            << "press enter to confirm\n" + QString("line\n").repeated(8) + "> \n" << false;
    }
    void dialogsOnScreen()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dialog);
        QCOMPARE(HandoffPrompt::dialogOnScreen(screen), dialog);
    }

    // The quit waits for every asked agent: notes answer their own panel or
    // session; a directory answers only the one ask without a session there.
    void quitWaitsForEveryAskedAgent()
    {
        QuitHandoffCoordinator quit;
        int settled = 0;
        QStringList typed;
        quit.onAllSettled = [&] { ++settled; };
        quit.sendToPanel = [&](const QString& id, const QString&) { typed << id; };
        QHash<QString, std::optional<HandoffWait>> blocked{{"B", HandoffWait::agentWorking}};
        quit.readiness = [&](const QString& id) { return blocked.value(id); };

        // With no agents to ask, the quit settles inside begin() instead of waiting for a note
        // that cannot come.
        quit.begin({}, start);
        QCOMPARE(settled, 1);
        QVERIFY(!quit.isInFlight());

        // A and B have sessions, C and D have none, and all four share one folder. B is busy, so
        // it is typed to on the next tick.
        quit.begin({{"A", "S1", "/r"}, {"B", "S2", "/r"}, {"C", std::nullopt, "/r"}, {"D", std::nullopt, "/r"}}, start);
        QCOMPARE(typed, (QStringList{"A", "C", "D"}));
        QCOMPARE(quit.waitingFor("B"), HandoffWait::agentWorking);
        blocked.clear();
        quit.tick(start.addSecs(1));
        QCOMPARE(typed.size(), 4);

        // The session decides here, so A alone is answered even though the other three work in the
        // same folder.
        quit.noteCaptured(std::nullopt, "S1", "/r");
        QCOMPARE(quit.outstanding().size(), 3);
        quit.noteCaptured(std::nullopt, "S9", "/r"); // two asks without a session work there
        QCOMPARE(quit.outstanding().size(), 3);
        quit.noteCaptured("C", std::nullopt, std::nullopt);
        quit.noteCaptured(std::nullopt, "S9", "/r"); // now only D
        // B is what remains, since S9 was never its session and a directory match skips asks that
        // have one.
        QCOMPARE(quit.outstanding().size(), 1);
        QCOMPARE(settled, 1);
        // The quit stops waiting between 45 and 46 seconds, even though B has not answered.
        quit.tick(start.addSecs(45));
        QCOMPARE(settled, 1);
        quit.tick(start.addSecs(46));
        QCOMPARE(settled, 2);
        // A late note and a skip after settling must not report it again, or the quit would be
        // carried out twice.
        quit.noteCaptured(std::nullopt, "S2", std::nullopt);
        quit.skip();
        QCOMPARE(settled, 2);

        // The same coordinator can be used for another round; skip() settles it at once with A
        // still unanswered.
        quit.begin({{"A", "S1", std::nullopt}}, start);
        quit.skip();
        QCOMPARE(settled, 3);
    }
};

// The delayed Return needs a running event loop, which the core application set up here provides
// without a display.
QTEST_GUILESS_MAIN(HandoffCloseCoordinatorTest)
#include "tst_HandoffCloseCoordinator.moc"
