/*
 * Tests the model that keeps the intent store's rows in memory, and the scanner that picks handoff
 * blocks out of parsed transcript events. Rows are written through the store, and sometimes
 * spoiled through a second SQLite connection; an IntentModel then reads them, while signal spies
 * count what it announces. A model sees later changes to the store only after a reload, so the
 * order of write, reload and check matters. The scanner tests need no rows: they feed hand-made
 * events to the function from makeHandoffScanner and look at what reaches its callback.
 */
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/ThreadAuthor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace orlo;

// QtTest carries the values of data-driven tests in QVariant, so a type used with addColumn and
// QFETCH has to be known to the meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(orlo::ParsedEvent)

namespace {

// Times count from one fixed moment in UTC, so runs don't depend on the clock or the time zone:
// at(60) is 55 seconds after at(5).
QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

// Gives a null pointer when the store can't be opened and prints the reason, so the caller has to
// check the result before using it.
std::shared_ptr<IntentStore> openStore(const QString& path)
{
    IntentStoreError error;
    auto store = IntentStore::open(path, error);
    if (!store)
        qWarning() << "open failed:" << error.message;
    return store;
}

ThreadNextRecord next(const QString& repo, const QString& branch, const QString& text, const QString& session,
                      int seconds)
{
    ThreadNextRecord record;
    record.repoPath = repo;
    record.branch = branch;
    record.next = text;
    record.author = QString::fromUtf16(ThreadAuthor::agent);
    record.sourceSessionId = session;
    record.createdAt = at(seconds);
    return record;
}

// The status has spaces at both ends and the time is at(5), so that a test can tell whether
// handedOff keeps the status as it is and which time it records.
MemoryCard card(const QString& session, std::optional<QString> nextStep)
{
    MemoryCard card;
    card.sessionId = session;
    card.repoPath = QStringLiteral("/repo");
    card.branch = QStringLiteral("main");
    card.agent = QStringLiteral("claude-code");
    card.author = QStringLiteral("agent");
    card.createdAt = at(5);
    card.status = QStringLiteral("  half done ");
    card.next = std::move(nextStep);
    return card;
}

// An event that the scanner reports once the text holds a block. The data rows below start from it
// and change one thing at a time.
ParsedEvent assistantLine(const QString& text)
{
    ParsedEvent event;
    event.sessionId = QStringLiteral("s1");
    event.type = QStringLiteral("assistant");
    event.role = QStringLiteral("assistant");
    event.cwd = QStringLiteral("/repo");
    event.model = QStringLiteral("claude-sonnet");
    event.textContent = text;
    return event;
}

// The sentence before the fence shows that a block is also found when it doesn't open the message.
const QString block = QStringLiteral("Done.\n```orlo-handoff\nstatus: tests pass\nnext: ship it\n```\n");

} // namespace

class IntentModelTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row. The counter gives every run a
    // new file (index-1, index-2 and so on), so no rows carry over; if a check fails here, the
    // test itself is not run.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("index-%1.sqlite3").arg(++m_counter));
        m_store = openStore(m_path);
        QVERIFY(m_store);
    }

    void reloadReadsTheStoreAndAnnouncesOnlyAChangedWorkstreamMap()
    {
        // The steps are in different repositories, so both stay current. They share session s1, so
        // latestNext has to choose between them by time: at(2) wins over at(1).
        QVERIFY(m_store->recordNext(next(QStringLiteral("/a"), QStringLiteral("main"), QStringLiteral("old"),
                                         QStringLiteral("s1"), 1)));
        QVERIFY(m_store->recordNext(next(QStringLiteral("/b"), QStringLiteral("main"), QStringLiteral("new"),
                                         QStringLiteral("s1"), 2)));
        QVERIFY(m_store->assignSession(QStringLiteral("s1"), QStringLiteral("w1"), at(3)));
        IntentModel model(m_store);
        QCOMPARE(model.currentNexts().size(), 2);
        QCOMPARE(model.sessionWorkstreams().value(QStringLiteral("s1")), QStringLiteral("w1"));

        // The newest current next step the session wrote.
        QCOMPARE(model.latestNext(QStringLiteral("s1"))->next, QStringLiteral("new"));
        QVERIFY(!model.latestNext(QStringLiteral("s2")));

        // The spies are connected after the constructor has done its first read, so they count
        // reloads alone.
        QSignalSpy nexts(&model, &IntentModel::currentNextsChanged);
        QSignalSpy workstreams(&model, &IntentModel::sessionWorkstreamsChanged);
        model.reload();
        // The next steps are announced although nothing changed, while the workstream map is
        // compared with the one read before and stays silent.
        QCOMPARE(nexts.size(), 1);
        QCOMPARE(workstreams.size(), 0);
        QVERIFY(m_store->assignSession(QStringLiteral("s2"), QStringLiteral("w2"), at(4)));
        model.reload();
        QCOMPARE(workstreams.size(), 1);
    }

    // A read that fails keeps what was read before, marked stale, instead of
    // showing the user empty lists; the next good read clears the mark.
    void failingReadsKeepTheLastRowsMarkedStale()
    {
        QVERIFY(m_store->recordNext(next(QStringLiteral("/a"), QStringLiteral("main"), QStringLiteral("x"),
                                         QStringLiteral("s1"), 1)));
        QVERIFY(m_store->assignSession(QStringLiteral("s1"), QStringLiteral("w1"), at(3)));
        QueueItemDraft later;
        later.text = QStringLiteral("later");
        QVERIFY(m_store->addQueueItem(later, at(4)));
        IntentModel model(m_store);
        QCOMPARE(model.currentNexts().size(), 1);
        QCOMPARE(model.queueItems().size(), 1);
        QVERIFY(!model.staleReason());

        // A second connection renames the tables under the open store. Its connection stays good,
        // but its queries no longer find their tables, which makes the reads fail without damaging
        // the rows.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
        for (const QString& table : IntentStore::tableNames())
            sqlite3_exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO gone_%1;").arg(table).toUtf8().constData(), nullptr,
                         nullptr, nullptr);

        QSignalSpy queue(&model, &IntentModel::queueItemsChanged);
        QSignalSpy stale(&model, &IntentModel::staleChanged);
        model.reload();
        // The queue is announced even though its rows are the same, since its failure state has
        // changed.
        QCOMPARE(queue.size(), 1);
        QCOMPARE(stale.size(), 1);
        QVERIFY(model.staleReason());
        QVERIFY(model.queueReadFailure());
        QCOMPARE(model.currentNexts().size(), 1);
        QCOMPARE(model.queueItems().size(), 1);
        QCOMPARE(model.sessionWorkstreams().value(QStringLiteral("s1")), QStringLiteral("w1"));
        // A next step that could not be written is a failure, not a success.
        QVERIFY(!model.handedOff(card(QStringLiteral("s9"), QStringLiteral("ship it")), QStringLiteral("s9"), at(7)));

        for (const QString& table : IntentStore::tableNames())
            sqlite3_exec(db, QStringLiteral("ALTER TABLE gone_%1 RENAME TO %1;").arg(table).toUtf8().constData(), nullptr,
                         nullptr, nullptr);
        sqlite3_close(db);
        model.reload();
        // One announcement for becoming stale and one for recovering.
        QCOMPARE(stale.size(), 2);
        QVERIFY(!model.staleReason());
        QCOMPARE(model.queueItems().size(), 1);
    }

    // An absent next step and one made of nothing but white space must end the same way: handled
    // without an error, with nothing stored.
    void handedOffRecordsOnlyANonEmptyTrimmedNextStep_data()
    {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("stored");
        QTest::newRow("absent") << std::optional<QString>() << false << QString();
        QTest::newRow("blank lines") << std::optional<QString>(QStringLiteral(" \n\t\n")) << false << QString();
        QTest::newRow("padded") << std::optional<QString>(QStringLiteral("\n  run the tests \n")) << true
                                << QStringLiteral("run the tests");
    }

    void handedOffRecordsOnlyANonEmptyTrimmedNextStep()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(bool, recorded);
        QFETCH(QString, stored);
        IntentModel model(m_store);
        QSignalSpy reloaded(&model, &IntentModel::currentNextsChanged);
        // The result has two levels: the outer one tells whether the hand-off failed, the inner
        // optional whether a step was recorded. A blank step is therefore a success holding no
        // value.
        const Result<std::optional<QString>> handed = model.handedOff(card(QStringLiteral("s9"), given), QStringLiteral("s9"), at(7));
        QVERIFY(handed);
        QCOMPARE(handed->has_value(), recorded);
        // The model reloads once in either case, also when no row was added.
        QCOMPARE(reloaded.size(), 1);
        if (!recorded) {
            QVERIFY(model.currentNexts().isEmpty());
            return;
        }
        QCOMPARE(model.currentNexts().size(), 1);
        const ThreadNextRecord& row = model.currentNexts().first();
        QCOMPARE(row.next, stored);
        // Only the next step is trimmed; the status keeps its spaces.
        QCOMPARE(row.status, std::optional<QString>(QStringLiteral("  half done ")));
        QCOMPARE(row.author, QStringLiteral("agent"));
        QCOMPARE(row.sourceSessionId, std::optional<QString>(QStringLiteral("s9")));
        // The row takes the time passed to handedOff, not the at(5) of the card.
        QCOMPARE(row.createdAt, at(7));
        QVERIFY(!row.title && !row.workstreamId);
    }

    void discardCardDeletesTheNewestCardOfTheSession()
    {
        IntentModel model(m_store);
        QSignalSpy reloaded(&model, &IntentModel::currentNextsChanged);
        model.discardCard(QStringLiteral("s1")); // no memory cards: nothing
        QCOMPARE(reloaded.size(), 0);

        // The folder name contains the counter, so cards from another test can't be found here.
        MemoryCards cards(m_store, m_dir.filePath(QStringLiteral("memory-%1").arg(m_counter)));
        model.memoryCards = &cards;
        model.discardCard(QStringLiteral("s1")); // no card of the session: nothing
        QCOMPARE(reloaded.size(), 0);

        Result<MemoryCardRecord> older = cards.capture(card(QStringLiteral("s1"), QStringLiteral("one")));
        QVERIFY(older);
        MemoryCard newerCard = card(QStringLiteral("s1"), QStringLiteral("two"));
        newerCard.createdAt = at(60);
        Result<MemoryCardRecord> newer = cards.capture(newerCard);
        QVERIFY(newer);
        model.discardCard(QStringLiteral("s1"));
        // The two captures went to MemoryCards directly and are not announced by the model, so the
        // one signal comes from the discard. Both the file and the row of the newer card go, and
        // the older card becomes the latest again.
        QCOMPARE(reloaded.size(), 1);
        QVERIFY(!QFile::exists(newer->filePath));
        QVERIFY(QFile::exists(older->filePath));
        QCOMPARE(cards.latestCard(QStringLiteral("s1"))->value().id, older->id);
    }

    void scannerReportsOnlyAssistantBlocksOfOtherSessions_data()
    {
        QTest::addColumn<ParsedEvent>("event");
        QTest::addColumn<bool>("reported");

        QTest::newRow("assistant block") << assistantLine(block) << true;
        ParsedEvent user = assistantLine(block);
        user.role = QStringLiteral("user");
        QTest::newRow("user message") << user << false;
        ParsedEvent side = assistantLine(block);
        side.isSidechain = true;
        QTest::newRow("side chain") << side << false;
        // The fence marker stands in the middle of a sentence and is never closed, so finding the
        // marker alone must not count as a block.
        QTest::newRow("fence named, no block") << assistantLine(QStringLiteral("I will write ```orlo-handoff later"))
                                               << false;
        QTest::newRow("plain text") << assistantLine(QStringLiteral("status: done\nnext: x")) << false;
        ParsedEvent companion = assistantLine(block);
        companion.sessionId = QStringLiteral("companion");
        QTest::newRow("companion run") << companion << false;
        ParsedEvent noSession = assistantLine(block);
        noSession.sessionId.reset();
        // Without a session there is nothing to ask the first callback about, so the event is
        // reported.
        QTest::newRow("no session") << noSession << true;
        // Saying that there is nothing to hand off is an outcome too, and differs from having no
        // block.
        QTest::newRow("nothing to hand off")
            << assistantLine(QStringLiteral("```orlo-handoff\nnothing to hand off\n```")) << true;
    }

    void scannerReportsOnlyAssistantBlocksOfOtherSessions()
    {
        QFETCH(ParsedEvent, event);
        QFETCH(bool, reported);
        QStringList asked;
        QList<HandoffSighting> sightings;
        // The first callback says whether a session is to be left out, the second receives the
        // sightings. Asked sessions are noted to show that an event without a session never gets
        // that far.
        auto scan = makeHandoffScanner(
            [&](const QString& sessionId) {
                asked.append(sessionId);
                return sessionId == QStringLiteral("companion");
            },
            [&](const HandoffSighting& sighting) { sightings.append(sighting); });
        scan(event);
        QCOMPARE(sightings.size(), reported ? 1 : 0);
        if (!event.sessionId)
            QVERIFY(asked.isEmpty());
        if (!reported)
            return;
        const HandoffSighting& seen = sightings.first();
        QCOMPARE(seen.sessionId, event.sessionId);
        QCOMPARE(seen.cwd, event.cwd);
        QCOMPARE(seen.model, event.model);
        // The expected outcome comes from HandoffCapture itself, so the scanner is held to the
        // same reading of the text.
        QCOMPARE(seen.outcome, *HandoffCapture::outcome(event.textContent));
    }

    void scannerCarriesTheHistoryMark()
    {
        QList<HandoffSighting> sightings;
        // With an empty first callback no session is left out.
        auto scan = makeHandoffScanner({}, [&](const HandoffSighting& s) { sightings.append(s); });
        ParsedEvent replayed = assistantLine(block);
        replayed.isHistory = true;
        replayed.timestamp = at(42);
        scan(replayed);
        scan(assistantLine(block));
        QCOMPARE(sightings.size(), 2);
        QVERIFY(sightings[0].isHistory);
        // The time of writing comes from the event, so a replayed line keeps its own time.
        QCOMPARE(sightings[0].writtenAt, std::optional<QDateTime>(at(42)));
        QVERIFY(!sightings[1].isHistory);
        QCOMPARE(sightings[0].outcome.noteIfAny()->next, QStringLiteral("ship it"));
    }

private:
    // Declared before m_store and so destroyed after it: the test object lets go of the store
    // before the folder is removed.
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
    std::shared_ptr<IntentStore> m_store;
};

// Runs with a core application, without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(IntentModelTest)
#include "tst_IntentModel.moc"
