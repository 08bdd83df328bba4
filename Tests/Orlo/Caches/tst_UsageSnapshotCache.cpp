/*
 * Tests when UsageSnapshotCache reads an account's usage and when it announces a change.
 * Registering a badge puts a key, an agent with an optional config directory, on screen and may
 * start an asynchronous read; the scripted reader answers it and logs the key. The tests then
 * compare three things: the number of reads, the number of changed signals and the snapshot kept.
 * The number given to the constructor is in seconds and serves both as time-to-live and as timer
 * period.
 */
#include "Orlo/Caches/UsageSnapshotCache.h"

#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;

namespace {

// Only the weekly window is filled in, so two snapshots are equal exactly when their weekly values
// are.
UsageSnapshot usage(qint64 weekly)
{
    UsageSnapshot snapshot;
    snapshot.sevenDay = UsageSnapshot::Window{weekly, std::nullopt};
    return snapshot;
}

// A reader that answers from a script (the last answer repeats) and counts.
struct ScriptedReader {
    // Reads may run on another thread than the test, so the mutex guards both the script and the
    // log.
    struct State {
        QMutex mutex;
        QList<std::optional<UsageSnapshot>> answers;
        QList<UsageSnapshotCache::Key> reads;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    UsageSnapshotCache::Reader reader() const
    {
        // The closure holds the shared state and not the ScriptedReader, so it stays valid even if
        // it outlives that object.
        return [state = state](AgentID agent, const std::optional<QString>& dir) {
            QMutexLocker lock(&state->mutex);
            state->reads.append({agent, dir});
            // The last answer is never removed: a script of 10, 20 yields 10, 20, 20 and so on. An
            // empty script yields no snapshot.
            return state->answers.size() > 1 ? state->answers.takeFirst() : state->answers.value(0);
        };
    }
    int reads() const
    {
        QMutexLocker lock(&state->mutex);
        // A read is logged before its answer is returned, so this count can rise before the cache
        // has the result.
        return int(state->reads.size());
    }
    void answer(QList<std::optional<UsageSnapshot>> answers) const
    {
        QMutexLocker lock(&state->mutex);
        state->answers = std::move(answers);
    }
};

} // namespace

// The account usage cache: reads per badge on screen, its time-to-live and its
// period, and publishing only real changes.
class UsageSnapshotCacheTest : public QObject {
    Q_OBJECT

private slots:
    void badgesShareOneRead()
    {
        ManualClock clock(QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate));
        ScriptedReader script;
        script.answer({usage(40)});
        UsageSnapshotCache cache(60, script.reader(), clock.clock());
        const UsageSnapshotCache::Key key{AgentID::codex, QString("/ids/work")};
        QSignalSpy changed(&cache, &UsageSnapshotCache::changed);

        cache.registerBadge(key.agent, key.configDir);
        // The second badge for the same key joins the read already under way, so two badges cost
        // one read.
        cache.registerBadge(key.agent, key.configDir);
        QCOMPARE(cache.activeCount(key), 2);
        QVERIFY(changed.wait(5000));
        QCOMPARE(script.reads(), 1);
        QCOMPARE(cache.snapshot(key.agent, key.configDir), usage(40));
        QCOMPARE(cache.snapshot(AgentID::codex, std::nullopt), std::nullopt); // another key

        cache.unregisterBadge(key.agent, key.configDir);
        QCOMPARE(cache.activeCount(key), 1);
        cache.unregisterBadge(key.agent, key.configDir);
        cache.unregisterBadge(key.agent, key.configDir); // unknown now: nothing
        QCOMPARE(cache.activeCount(key), 0);
        QCOMPARE(cache.snapshot(key.agent, key.configDir), usage(40)); // kept

        // Shown again within the time-to-live: the kept snapshot, no read.
        clock.advance(30000);
        // 30 s after the read is within the 60 s allowed, so registering starts nothing.
        cache.registerBadge(key.agent, key.configDir);
        QVERIFY(!cache.isInFlight(key));
        QCOMPARE(script.reads(), 1);
        cache.unregisterBadge(key.agent, key.configDir);
        // Now 30 + 30 = 60 s have passed, and a snapshot exactly as old as the time-to-live
        // already counts as stale.
        clock.advance(30000);
        cache.registerBadge(key.agent, key.configDir);
        QVERIFY(cache.isInFlight(key));
        QTRY_COMPARE(script.reads(), 2);
    }

    void publishesOnlyChanges()
    {
        ScriptedReader script;
        script.answer({usage(10), usage(10), usage(20), std::nullopt, std::nullopt});
        UsageSnapshotCache cache(60, script.reader());
        QSignalSpy changed(&cache, &UsageSnapshotCache::changed);
        cache.registerBadge(AgentID::claudeCode, std::nullopt);
        QTRY_COMPARE(changed.count(), 1);

        // Reads and publications are running totals that include the first read above. Reading 10
        // again publishes nothing, 20 publishes, losing the snapshot publishes once and clears it,
        // and a second missing answer stays silent.
        struct Step {
            int reads;
            int publications;
            std::optional<UsageSnapshot> kept;
        };
        // The period reads every key on screen, fresh or not.
        const QList<Step> steps{{2, 1, usage(10)}, {3, 2, usage(20)}, {4, 3, std::nullopt}, {5, 3, std::nullopt}};
        for (const Step& step : steps) {
            cache.refreshActive();
            // The order matters: the count shows that the new read has begun, and only then does
            // an idle cache mean that its result has landed.
            QTRY_COMPARE(script.reads(), step.reads);
            QTRY_VERIFY(!cache.isInFlight({AgentID::claudeCode, std::nullopt}));
            QCOMPARE(changed.count(), step.publications);
            QCOMPARE(cache.snapshot(AgentID::claudeCode, std::nullopt), step.kept);
        }
    }

    void timerReadsEveryPeriod()
    {
        ScriptedReader script;
        script.answer({usage(1)});
        // 0.05 s makes a period of 50 ms. Registering causes the first read, so reaching three
        // needs the timer.
        UsageSnapshotCache cache(0.05, script.reader());
        cache.registerBadge(AgentID::codex, std::nullopt);
        QTRY_VERIFY(script.reads() >= 3);
        cache.unregisterBadge(AgentID::codex, std::nullopt);
        // A read started just before the badge went away can finish before the baseline is taken;
        // the 200 ms after it span four periods.
        QTest::qWait(120);
        const int reads = script.reads();
        QTest::qWait(200);
        QCOMPARE(script.reads(), reads); // nothing on screen: nothing read
    }
};

QTEST_MAIN(UsageSnapshotCacheTest)
#include "tst_UsageSnapshotCache.moc"
