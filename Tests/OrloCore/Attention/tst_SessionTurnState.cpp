/*
 * Checks how the turns of a session are tracked from timed state changes. The first change that
 * counts opens a turn, and a completion closes it, which sets the finish time and, if a start is
 * known, the duration. The tests pass all times themselves, so the durations can be compared
 * exactly. Pruning is checked through its signals as well as through what remains.
 */
#include "OrloCore/Attention/SessionTurnState.h"

#include <QSignalSpy>
#include <QTest>

using namespace orlo;

namespace {

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
const QString s = QStringLiteral("s1");

} // namespace

class SessionTurnStateTest : public QObject {
    Q_OBJECT

private slots:
    void aTurnRunsFromItsFirstChangeToItsCompletion()
    {
        SessionTurnState turns;
        turns.record(SessionStateChange::needsInput(s), t0);
        turns.record(SessionStateChange::errored(s), t0.addSecs(2)); // changes nothing
        // A further change inside an open turn does not move its start: the duration below is 30
        // seconds, counted from t0, and not 25.
        turns.record(SessionStateChange::awaitingApproval(s), t0.addSecs(5));
        // The second argument is the time of the latest activity, or nullopt when there is none to
        // compare; the open turn alone makes this false.
        QVERIFY(!turns.isDone(s, std::nullopt));
        turns.record(SessionStateChange::completed(s), t0.addSecs(30));
        QCOMPARE(turns.turnDuration(s), 30.0);
        QCOMPARE(turns.finishedAt().value(s), t0.addSecs(30));

        // Done until something happens after the finish.
        QVERIFY(turns.isDone(s, std::nullopt));
        // Activity at the very moment of the finish does not count as later; one second more does.
        QVERIFY(turns.isDone(s, t0.addSecs(30)));
        QVERIFY(!turns.isDone(s, t0.addSecs(31)));

        // A new turn forgets the finished one.
        turns.record(SessionStateChange::resumed(s), t0.addSecs(40));
        QVERIFY(!turns.isDone(s, std::nullopt));
        QCOMPARE(turns.turnDuration(s), std::nullopt);
        QVERIFY(!turns.finishedAt().contains(s));
    }

    void aCompletionWithoutStartKeepsTheDuration()
    {
        SessionTurnState turns;
        turns.record(SessionStateChange::resumed(s), t0);
        turns.record(SessionStateChange::completed(s), t0.addSecs(4));
        turns.record(SessionStateChange::completed(s), t0.addSecs(9)); // second in a row
        // The second completion finds no open turn, so the duration stays at 4 seconds while the
        // finish time moves on to 9.
        QCOMPARE(turns.turnDuration(s), 4.0);
        QCOMPARE(turns.finishedAt().value(s), t0.addSecs(9));

        // A completion as the very first change still marks the session done, but with no start
        // there is no duration to give.
        SessionTurnState first;
        first.record(SessionStateChange::completed(s), t0);
        QVERIFY(first.isDone(s, std::nullopt));
        QCOMPARE(first.turnDuration(s), std::nullopt);
    }

    void pruneAnnouncesOnlyWhatChanged()
    {
        SessionTurnState turns;
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            turns.record(SessionStateChange::resumed(id), t0);
            turns.record(SessionStateChange::completed(id), t0.addSecs(1));
        }
        // "c" stays in an open turn, so it has neither a finish time nor a duration when pruning
        // begins.
        turns.record(SessionStateChange::resumed(QStringLiteral("c")), t0);
        QSignalSpy done(&turns, &SessionTurnState::doneChanged);
        QSignalSpy durations(&turns, &SessionTurnState::durationsChanged);

        // The argument names the sessions to keep. All three are in it, so neither signal may be
        // emitted.
        turns.prune({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        QCOMPARE(done.count() + durations.count(), 0);

        turns.prune({QStringLiteral("a"), QStringLiteral("c")});
        QCOMPARE(done.count(), 1);
        QCOMPARE(durations.count(), 1);
        // "b" was dropped; "c" was kept but is not done, since its turn is still open.
        QCOMPARE(turns.done(), QSet<QString>{QStringLiteral("a")});

        turns.prune({});
        QVERIFY(turns.done().isEmpty() && turns.durations().isEmpty() && turns.finishedAt().isEmpty());
        // The open turn of "c" is gone too: its next completion has no start.
        turns.record(SessionStateChange::completed(QStringLiteral("c")), t0.addSecs(9));
        QCOMPARE(turns.turnDuration(QStringLiteral("c")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SessionTurnStateTest)
#include "tst_SessionTurnState.moc"
