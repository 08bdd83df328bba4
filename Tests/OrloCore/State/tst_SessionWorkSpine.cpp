#include "OrloCore/State/SessionWorkSpine.h"

#include <QTest>

using namespace orlo;

namespace {

const QSet<QString> kCompleted{QStringLiteral("assistant:end_turn")};

QDateTime at(const char* time)
{
    return QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate);
}

ParsedEvent lineWith(QStringList uses, QStringList results = {}, std::optional<QString> type = std::nullopt,
                  bool sidechain = false)
{
    ParsedEvent e;
    e.type = type;
    e.isSidechain = sidechain;
    e.toolUseIds = uses;
    e.toolResultIds = results;
    return e;
}

} // namespace

class SessionWorkSpineTest : public QObject {
    Q_OBJECT

private slots:
    void anOpenCallCountsForTheCap()
    {
        SessionWorkSpine spine;
        spine.record(lineWith({"t1"}), kCompleted, at("2026-12-14T10:00:00Z"));
        QVERIFY(spine.inTurn());
        QCOMPARE(spine.outstandingCount(at("2026-12-14T10:15:00Z")), 1);
        QCOMPARE(spine.outstandingCount(at("2026-12-14T10:15:01Z")), 0);
        QCOMPARE(spine.outstandingCount(at("2026-12-14T09:00:00Z")), 1); // dated after now
        QVERIFY(spine.inTurn());
    }

    void foldingEvents()
    {
        SessionWorkSpine spine;
        const QDateTime t0 = at("2026-12-14T10:00:00Z");
        spine.record(lineWith({"t1", "t2"}), kCompleted, t0);
        spine.record(lineWith({}, {"t1", "never-opened"}), kCompleted, t0.addSecs(1));
        QCOMPARE(spine.outstandingCount(t0), 1);
        QVERIFY(spine.inTurn());

        // A reopened id takes the new time.
        spine.record(lineWith({"t2"}), kCompleted, t0.addSecs(1000));
        QCOMPARE(spine.outstandingCount(t0.addSecs(1500)), 1);

        // Side chains only move the last append.
        spine.record(lineWith({"s1"}, {"t2"}, QStringLiteral("assistant:end_turn"), true), kCompleted, t0.addSecs(1600));
        QCOMPARE(spine.lastAppendAt(), t0.addSecs(1600));
        QCOMPARE(spine.outstandingCount(t0.addSecs(1600)), 1);
        QVERIFY(spine.inTurn());

        // Opening and ending in one event ends the turn with nothing open.
        spine.record(lineWith({"t3"}, {}, QStringLiteral("assistant:end_turn")), kCompleted, t0.addSecs(1700));
        QVERIFY(!spine.inTurn());
        QCOMPARE(spine.outstandingCount(t0.addSecs(1700)), 0);

        // A turn-ending event with nothing open; text-only events open no turn.
        spine.record(lineWith({}), kCompleted, t0.addSecs(1800));
        QVERIFY(!spine.inTurn());
        QCOMPARE(spine.lastAppendAt(), t0.addSecs(1800));
        QVERIFY(spine != SessionWorkSpine());
    }

    void aTurnOutlivesItsAnsweredCalls()
    {
        // Every call answered: the agent is still thinking, so the turn stays
        // open until an event of a turn-ending type.
        SessionWorkSpine spine;
        const QDateTime t0 = at("2026-12-14T10:00:00Z");
        spine.record(lineWith({"t1"}), kCompleted, t0);
        spine.record(lineWith({}, {"t1"}), kCompleted, t0.addSecs(1));
        QCOMPARE(spine.outstandingCount(t0.addSecs(1)), 0);
        QVERIFY(spine.inTurn());
        spine.record(lineWith({}, {}, QStringLiteral("assistant")), kCompleted, t0.addSecs(2));
        QVERIFY(spine.inTurn());

        spine.record(lineWith({}, {}, QStringLiteral("assistant:end_turn")), kCompleted, t0.addSecs(3));
        QVERIFY(!spine.inTurn());
        QCOMPARE(spine.lastAppendAt(), t0.addSecs(3));

        // A type of another agent's set ends nothing here.
        spine.record(lineWith({"t2"}), kCompleted, t0.addSecs(4));
        spine.record(lineWith({}, {}, QStringLiteral("task_complete")), kCompleted, t0.addSecs(5));
        QVERIFY(spine.inTurn());
        QCOMPARE(spine.outstandingCount(t0.addSecs(5)), 1);
    }
};

QTEST_GUILESS_MAIN(SessionWorkSpineTest)
#include "tst_SessionWorkSpine.moc"
