/*
 * Checks which ended or abandoned sessions are picked for reaping when the application sweeps its
 * records. The gate decides on one session from its end cause, whether it is live, and the ages of
 * its card and last user turn; the sweep applies idle limits, running sessions, companion runs and
 * a cap to a list. It returns two separate lists, one to mark as orphaned and one to reap, and a
 * session can be in either, both or neither. The current time is passed in, so limits can be
 * tested to the second.
 */
#include "OrloShell/Launch/OrphanSweep.h"
#include "OrloShell/Launch/ReaperGate.h"

#include <QTest>

using namespace orlo;

namespace {

// A fixed moment shared by helpers and calls; with the real clock, a row exactly on a limit could
// tip over while the test runs.
const QDateTime now = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);

// A negative age means that the moment never happened; 0 would be a valid age and mean now.
std::optional<QDateTime> secondsAgo(qint64 seconds)
{
    if (seconds < 0)
        return std::nullopt;
    return now.addSecs(-seconds);
}

// Without an end cause the record is of a session whose end was never noted, which is what the
// sweep marks as orphaned.
SessionRecord session(const QString& id, qint64 idleSeconds, std::optional<QString> endCause = std::nullopt, bool live = false)
{
    SessionRecord record;
    record.id = id;
    record.lastActivityAt = now.addSecs(-idleSeconds);
    record.isLive = live;
    record.endCause = std::move(endCause);
    return record;
}

} // namespace

class ReaperGateTest : public QObject {
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void sweep_data();
    void sweep();
    void sweepAsksLookupsOnlyForRecentIdleSessions();
};

void ReaperGateTest::gate_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("live");
    QTest::addColumn<qint64>("cardAge"); // -1: no card
    QTest::addColumn<qint64>("turnAge"); // -1: no recorded user turn
    QTest::addColumn<bool>("reap");

    // Not live and without a card, this would be reaped with the cause "failed", as a later row
    // shows. The cause alone prevents it here.
    QTest::newRow("panel closed") << "panel_closed" << false << qint64(-1) << qint64(-1) << false;
    QTest::newRow("stopped") << "stopped" << false << qint64(-1) << qint64(-1) << false;
    QTest::newRow("no card") << "failed" << false << qint64(-1) << qint64(-1) << true;
    QTest::newRow("live") << "app_quit" << true << qint64(-1) << qint64(-1) << false;
    // A card still protects its session at exactly 600 s and no longer does at 601 s, if no later
    // rule keeps it.
    QTest::newRow("card 600 s old") << "orphaned" << false << qint64(600) << qint64(-1) << false;
    QTest::newRow("card 601 s old, no turn") << "orphaned" << false << qint64(601) << qint64(-1) << true;
    // Beyond 600 s a card still counts if it is not older than the last user turn. Equal ages of
    // 900 s pass, while 901 against 900 means that the user spoke after the card was made.
    QTest::newRow("card at the last turn") << "clean_exit" << false << qint64(900) << qint64(900) << false;
    QTest::newRow("card a second before the last turn") << "clean_exit" << false << qint64(901) << qint64(900) << true;
    QTest::newRow("card after the last turn") << "closed_unasked" << false << qint64(700) << qint64(800) << false;
}

void ReaperGateTest::gate()
{
    QFETCH(QString, cause);
    QFETCH(bool, live);
    QFETCH(qint64, cardAge);
    QFETCH(qint64, turnAge);
    QFETCH(bool, reap);
    // The cause is dereferenced unchecked, so the rows may only use names that the conversion
    // knows; a name such as "crashed" belongs in the sweep table.
    QCOMPARE(ReaperGate::shouldReap(*sessionEndCauseFromRawValue(cause), live, secondsAgo(cardAge), secondsAgo(turnAge), now), reap);
}

void ReaperGateTest::sweep_data()
{
    QTest::addColumn<QList<SessionRecord>>("candidates");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("companions");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QStringList>("reaped");

    QTest::newRow("empty") << QList<SessionRecord>{} << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    // The idle limit is exclusive: 1800 s is still too short, and one second more puts the session
    // in both lists.
    QTest::newRow("idle for 1800 s is not an orphan, 1801 s is")
        << QList<SessionRecord>{session("a", 1800), session("b", 1801)} << QStringList{} << QStringList{} << QStringList{"b"}
        << QStringList{"b"};
    // Marking has no upper age in these rows, but reaping has one: 3 * 86400 = 259200 s is already
    // too old.
    QTest::newRow("three days idle: marked, not reaped")
        << QList<SessionRecord>{session("old", 3 * 86400)} << QStringList{} << QStringList{} << QStringList{"old"} << QStringList{};
    QTest::newRow("running sessions are in neither list")
        << QList<SessionRecord>{session("run", 5000)} << QStringList{"run"} << QStringList{} << QStringList{} << QStringList{};
    // Marking would overwrite a known end cause, so only sessions without one are marked.
    QTest::newRow("an ended session is reaped but not marked")
        << QList<SessionRecord>{session("e", 5000, QStringLiteral("failed"))} << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"e"};
    QTest::newRow("closed panels are not reaped")
        << QList<SessionRecord>{session("c", 5000, QStringLiteral("panel_closed"))} << QStringList{} << QStringList{} << QStringList{}
        << QStringList{};
    QTest::newRow("an unknown end cause counts as orphaned")
        << QList<SessionRecord>{session("u", 5000, QStringLiteral("crashed"))} << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"u"};
    // Being a companion run keeps x from being reaped but not from being marked.
    QTest::newRow("companion runs are skipped")
        << QList<SessionRecord>{session("x", 5000), session("y", 6000)} << QStringList{} << QStringList{"x"} << QStringList{"x", "y"}
        << QStringList{"y"};
    // By idle time the order is s2 and s4 with 3000 s, then s3 with 7000 s; s5 and s1 fall to the
    // cap of three. The marked list has no cap and keeps the candidate order.
    QTest::newRow("five eligible: the three newest, newest first, ties in candidate order")
        << QList<SessionRecord>{session("s1", 9000), session("s2", 3000), session("s3", 7000), session("s4", 3000), session("s5", 8000)}
        << QStringList{} << QStringList{} << QStringList{"s1", "s2", "s3", "s4", "s5"} << QStringList{"s2", "s4", "s3"};
}

void ReaperGateTest::sweep()
{
    QFETCH(QList<SessionRecord>, candidates);
    QFETCH(QStringList, running);
    QFETCH(QStringList, companions);
    QFETCH(QStringList, marked);
    QFETCH(QStringList, reaped);

    // The callbacks give, in order, the time of the card, the time of the last user turn, and
    // whether the session is a companion run.
    const auto plan = OrphanSweep::plan(
        candidates, QSet<QString>(running.begin(), running.end()), [](const QString&) { return std::optional<QDateTime>(); },
        [](const QString&) { return std::optional<QDateTime>(); }, [&](const QString& id) { return companions.contains(id); }, now);
    QCOMPARE(plan.markOrphaned, marked);
    QCOMPARE(plan.reap, reaped);
}

void ReaperGateTest::sweepAsksLookupsOnlyForRecentIdleSessions()
{
    QStringList cardLookups;
    QStringList companionLookups;
    // Each candidate drops out at another step: "fresh" is not idle long enough, "old" is past the
    // age limit, "covered" has a card only 100 s old, and "due" passes everything.
    const QList<SessionRecord> candidates{session("fresh", 10), session("old", 5 * 86400), session("covered", 5000),
                                          session("due", 5000)};
    const auto plan = OrphanSweep::plan(
        candidates, {},
        [&](const QString& id) {
            cardLookups.append(id);
            return id == "covered" ? secondsAgo(100) : std::nullopt;
        },
        [](const QString&) { return std::optional<QDateTime>(); },
        [&](const QString& id) {
            companionLookups.append(id);
            return false;
        },
        now);
    // The age checks come before the card lookup, and the companion lookup comes last, only for
    // sessions the gate lets through. Moving a lookup forward would leave the plan unchanged but
    // fail here.
    QCOMPARE(cardLookups, (QStringList{"covered", "due"}));
    QCOMPARE(companionLookups, QStringList{"due"});
    QCOMPARE(plan.reap, QStringList{"due"});
}

QTEST_GUILESS_MAIN(ReaperGateTest)
#include "tst_ReaperGate.moc"
