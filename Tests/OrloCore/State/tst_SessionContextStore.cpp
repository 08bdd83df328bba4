/*
 * Checks how a store gathers model, token usage and context window per session from single events,
 * each of which may bring only some of them. Recording on the store's own thread takes effect at
 * once and signals entriesChanged; calls from another thread are queued and applied when the main
 * event loop runs. The thread tests depend on that split: they block the main thread first, then
 * let the queue run or delete the store before it can.
 */
#include "OrloCore/State/SessionContextStore.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace orlo;

namespace {

const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate);

// Leaves out the timestamp, so unless a test sets one the entry gets the fixed clock's time.
ParsedEvent usageEvent(const QString& session, std::optional<QString> model, std::optional<TokenUsage> usage,
                       std::optional<qint64> window = std::nullopt)
{
    ParsedEvent event;
    event.sessionId = session;
    event.model = model;
    event.usage = usage;
    event.contextWindow = window;
    return event;
}

} // namespace

class SessionContextStoreTest : public QObject {
    Q_OBJECT

private slots:
    void laterFactsMergeIntoTheEntry()
    {
        SessionContextStore store(nullptr, Clock::fixed(kNow));
        QSignalSpy changed(&store, &SessionContextStore::entriesChanged);
        // Brings a model and a window but no usage. The next event brings usage alone, so the
        // entry is complete only if missing values do not overwrite known ones.
        ParsedEvent first = usageEvent("s1", "gpt-5", std::nullopt, 272000);
        first.timestamp = kNow.addSecs(-60);
        store.record(first);
        QCOMPARE(store.latest("s1")->at, kNow.addSecs(-60)); // the event's own time
        store.record(usageEvent("s1", std::nullopt, TokenUsage{10, 20, 30, 40}));
        const auto entry = store.latest("s1");
        QVERIFY(entry);
        QCOMPARE(entry->model, std::optional<QString>("gpt-5"));
        QCOMPARE(entry->contextWindow, std::optional<qint64>(272000));
        // The total adds up the four counts: 10 + 20 + 30 + 40.
        QCOMPARE(entry->usage->total(), 100);
        QCOMPARE(entry->at, kNow);
        QCOMPARE(changed.count(), 2);
    }

    void ignoredEvents_data()
    {
        QTest::addColumn<ParsedEvent>("event");
        // Carries both a model and usage, so only the side-chain flag can be the reason it is
        // ignored.
        ParsedEvent side = usageEvent("s1", "m", TokenUsage{1, 1, 0, 0});
        side.isSidechain = true;
        QTest::newRow("side chain (a sub-agent's request)") << side;
        // The helper always sets a session id, so an empty one marks this row and the test turns
        // it into a missing id before recording.
        QTest::newRow("no session") << usageEvent(QString(), "m", std::nullopt);
        ParsedEvent text = usageEvent("s1", std::nullopt, std::nullopt);
        text.textContent = QStringLiteral("hello");
        QTest::newRow("plain text") << text;
    }
    void ignoredEvents()
    {
        QFETCH(ParsedEvent, event);
        if (event.sessionId && event.sessionId->isEmpty())
            event.sessionId.reset();
        SessionContextStore store(nullptr, Clock::fixed(kNow));
        QSignalSpy changed(&store, &SessionContextStore::entriesChanged);
        store.record(event);
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    // The window alone is enough for an entry; model and usage stay unset rather than becoming
    // empty or zero.
    void aWindowOnlyEventCreatesAnEntry()
    {
        SessionContextStore store(nullptr, Clock::fixed(kNow));
        ParsedEvent started = usageEvent("codex-1", std::nullopt, std::nullopt, 258400);
        started.type = QStringLiteral("task_started");
        store.record(started);
        QCOMPARE(store.latest("codex-1"), (SessionContextStore::Entry{std::nullopt, std::nullopt, 258400, kNow}));
    }

    void recordsFromOtherThreadsArriveInOrder()
    {
        SessionContextStore store(nullptr, Clock::fixed(kNow));
        QThread* worker = QThread::create([&store] {
            for (int i = 1; i <= 50; ++i)
                store.record(usageEvent("s1", QString("m%1").arg(i), TokenUsage{i, 0, 0, 0}));
            // Queued behind the 50 records, and it keeps s1. If it ran out of order, the result
            // below would not be certain.
            store.prune({"s1"});
        });
        worker->start();
        // Blocks the main thread without running its event loop, so the worker's calls stay queued
        // and the store is still empty afterwards.
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(store.entries().isEmpty()); // applied on the main thread only
        // QTRY_COMPARE runs the event loop between tries, which applies the queued calls. Until
        // the first one is applied there is no entry, hence the empty stand-by value.
        QTRY_COMPARE(store.latest("s1").value_or(SessionContextStore::Entry{}).model, std::optional<QString>("m50"));
        QCOMPARE(store.latest("s1")->usage->inputTokens, 50);
    }

    void aStoreGoneBeforeItsQueuedChangesDropsThem()
    {
        // Created on the heap so that it can be deleted at a chosen point, after the calls are
        // queued and before the event loop runs.
        auto* store = new SessionContextStore(nullptr, Clock::fixed(kNow));
        QThread* worker = QThread::create([store] {
            store->record(usageEvent("s1", "m", std::nullopt));
            store->prune({});
        });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        delete store;
        QCoreApplication::processEvents(); // the queued work must find nothing to run
        QCoreApplication::sendPostedEvents();
    }

    void pruneKeepsOnlyTheGivenSessions()
    {
        SessionContextStore store(nullptr, Clock::fixed(kNow));
        store.record(usageEvent("a", "m", std::nullopt));
        store.record(usageEvent("b", "m", std::nullopt));
        // Attached after both records, so it counts only the two prunes.
        QSignalSpy changed(&store, &SessionContextStore::entriesChanged);
        // "c" is a session the store has never seen; naming it must not create an entry.
        store.prune({"b", "c"});
        QCOMPARE(store.entries().keys(), QList<QString>({"b"}));
        store.prune({});
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(SessionContextStoreTest)
#include "tst_SessionContextStore.moc"
