/*
 * Tests the SQLite store behind next steps, queue items, tangents, reviews, finding notes, memory
 * cards and the workstreams of sessions. Rows go in through the store's own methods and are read
 * back as whole lists, so the order of the rows is checked along with their contents. Where a test
 * needs an old schema, a second writer, a failing trigger or damaged pages, it uses a file in the
 * temporary folder and changes it from outside the store; several of the others use a database in
 * memory. Results are checked on two levels, first for failure and then for the value, because a
 * failed read must not pass for an empty answer.
 */
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "Support/SqliteDamage.h"
#include "Support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace orlo;

// Needed for the disposition column of findingNotes, whose values QtTest passes around in
// QVariant.
Q_DECLARE_METATYPE(std::optional<orlo::FindingDisposition>)

namespace {

// The SQL in the tests writes times as plain numbers from the same base, so 1780000019 there is
// at(19) here.
QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

// Null after a failure, with the reason printed; tests that go on to use the store rely on it
// having opened.
std::shared_ptr<IntentStore> openStore(const QString& path)
{
    IntentStoreError error;
    auto store = IntentStore::open(path, error);
    if (!store)
        qWarning() << "open failed:" << error.message;
    return store;
}

// Runs SQL on a connection of its own (a second writer, a test's own changes).
void exec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // A failing check in here marks the test as failed but returns only from this helper, so the
    // calling test continues with its next line.
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The message belongs to SQLite and is freed on the next line, so its text is copied first. It
    // is null when the SQL succeeded.
    const QString text = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    // Closed before the result is checked, because the check may return and would leave the
    // connection open.
    sqlite3_close(db);
    QVERIFY2(result == SQLITE_OK, qPrintable(text));
}

// Lists the column names in the order of the table, so columns added later are found at the end. A
// failed read gives an empty list, which the comparisons in the tests then refuse.
QStringList columnsOf(const QString& path, const QString& table)
{
    sqlite::StoreError error;
    auto db = sqlite::Database::openReadOnly(path, 1000, error);
    sqlite::Statement query(*db, QStringLiteral("PRAGMA table_info(%1);").arg(table).toUtf8());
    // In a row of table_info the name is field 1; field 0 is the column's number.
    return query.rows([](const sqlite::Statement& row) { return row.text(1); }).valueOr({});
}

// The record is filled by position, so a change to the order of its fields has to be followed
// here. The session and the workstream are absent unless given.
ThreadNextRecord next(const QString& repo, const QString& branch, const QString& text, int time,
                      std::optional<QString> session = std::nullopt, std::optional<QString> workstream = std::nullopt)
{
    return ThreadNextRecord{repo, branch, std::nullopt, text, QString::fromUtf16(ThreadAuthor::agent), session,
                            at(time), std::nullopt, workstream};
}

// Tests that use replaceAllCards pass an identifier so that they can name the card afterwards.
// Those that use recordCard leave it empty and go on with the record the store returns.
MemoryCardRecord card(const QString& session, const QString& repo, const QString& branch, int time,
                      const QString& id = QString())
{
    MemoryCardRecord record;
    record.id = id;
    record.sessionId = session;
    record.repoPath = repo;
    record.branch = branch;
    record.agent = QStringLiteral("claude-code");
    record.author = QStringLiteral("agent");
    record.next = QStringLiteral("next of ") + session;
    record.filePath = QStringLiteral("/cards/%1.md").arg(session);
    record.createdAt = at(time);
    return record;
}

// Puts each step into one string with its workstream, such as ws@W1. An absent workstream shows as
// a dash and an empty one as nothing, so "new@-" and "dev empty ws@" tell the two apart.
QStringList nextTexts(IntentStore& store)
{
    QStringList texts;
    for (const auto& record : store.currentNexts().valueOr({}))
        texts << record.next + u'@' + record.workstreamId.value_or(QStringLiteral("-"));
    return texts;
}

} // namespace

class IntentStoreTest : public QObject {
    Q_OBJECT

private slots:
    void opensOldSchemaAndKeepsRows();
    void openFailuresFallBackToMemoryAndLeaveFile();
    void currentNextsFollowSessionsAndWorkstreams();
    void keptCurrentNextsFollowOtherConnections();
    void keptAnswersMatchAFreshRead();
    void queueItemLifecycle();
    void tangentsPerRepository();
    void reviewRecords();
    void findingNotes_data();
    void findingNotes();
    void cardRowsAndWorkstreams();
    void newestCardOfEachSessionInARepository();
    void replacingCardsIsOneTransaction();
    void failedMoveRollsBack();
    void readsFailInsteadOfShortLists();
    void busyReadIsAnError();
    void sharesTheFileWithAnIngestingIndex();
    void authorPredicates_data();
    void authorPredicates();

private:
    // Shared by all the tests, which is why each database file has a name of its own. The folder
    // and its files are removed with the test object.
    QTemporaryDir m_dir;
};

void IntentStoreTest::opensOldSchemaAndKeepsRows()
{
    // A database written before the added columns existed.
    const QString path = m_dir.filePath("old.sqlite3");
    // The three tables have eight, seven and four columns and one row each. Tables that the old
    // file lacks are left for the store to create.
    exec(path,
         "CREATE TABLE thread_next (id TEXT PRIMARY KEY, repo_path TEXT NOT NULL, branch TEXT NOT NULL, "
         "status TEXT, next TEXT NOT NULL, author TEXT NOT NULL, source_session_id TEXT, created_at REAL NOT NULL);"
         "INSERT INTO thread_next VALUES ('A', '/r', 'main', 'ok', 'ship it', 'agent', 's1', 1780000000.5);"
         "CREATE TABLE queue_items (id TEXT PRIMARY KEY, text TEXT NOT NULL, when_hint TEXT, repo_path TEXT, "
         "created_at REAL NOT NULL, dismissed_at REAL, dispatched_session_id TEXT);"
         "INSERT INTO queue_items VALUES ('Q', 'later', 'friday', NULL, 1780000001, NULL, NULL);"
         "CREATE TABLE review_reads (repo_path TEXT NOT NULL, branch TEXT NOT NULL, sha TEXT NOT NULL, "
         "read_at REAL NOT NULL, PRIMARY KEY (repo_path, branch));"
         "INSERT INTO review_reads VALUES ('/r', 'main', 'abc', 1780000002);");

    for (int opening = 0; opening < 2; ++opening) { // the second opening finds every column there
        auto store = openStore(path);
        QVERIFY(store);
        // The stored 1780000000.5 comes back as at(0) plus 500 milliseconds, so fractions of a
        // second survive. The fields without an old column read as absent.
        QCOMPARE(store->currentNexts().valueOr({}),
                 QList<ThreadNextRecord>({ThreadNextRecord{"/r", "main", QString("ok"), "ship it", "agent",
                                                           QString("s1"), at(0).addMSecs(500), std::nullopt,
                                                           std::nullopt}}));
        const auto items = store->queueItems().valueOr({});
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].whenHint, QString("friday"));
        QVERIFY(!items[0].title && !items[0].creatorSessionId);
        // The old row says nothing about the last field, which then reads as false.
        QCOMPARE(store->currentReads().valueOr({}),
                 QList<ReviewReadRecord>({ReviewReadRecord{"/r", "main", "abc", at(2), false}}));
    }
    // The first eight columns are the old ones; skipping them leaves those added on opening, in
    // the order they were added. The queue table is checked the same way after its seven.
    QCOMPARE(columnsOf(path, "thread_next").mid(8), QStringList({"dismissed_at", "title", "workstream_id"}));
    QCOMPARE(columnsOf(path, "queue_items").mid(7),
             QStringList({"title", "run_panel_id", "run_session_id", "last_run_ended_at", "workstream_id",
                          "creator_session_id"}));
    // A fresh finding_notes has its disposition from the definition; adding it
    // again is skipped.
    QCOMPARE(columnsOf(path, "finding_notes").count("disposition"), 1);
    QCOMPARE(columnsOf(path, "memory_cards").last(), QString("title"));
}

// A failed opening must neither stop the application nor touch what lies at the path. openOrEmpty
// then hands out a store in memory and says that it did, with the same message that open gives.
void IntentStoreTest::openFailuresFallBackToMemoryAndLeaveFile()
{
    const QString notADatabase = m_dir.filePath("notes.txt");
    // 34 bytes repeated 200 times make 6800, more than the 100-byte header of a database, so
    // SQLite finds a full header and refuses it. An empty file would have been accepted as a new
    // database.
    const QByteArray contents = QByteArray("these are not pages of a database\n").repeated(200);
    test::writeFile(notADatabase, contents);

    struct Case {
        QString path;
        IntentStoreError::Kind kind;
    };
    // The two cases fail at different points: a file in a missing folder can't be opened at all,
    // while the text file opens and fails only when SQL first reads it.
    for (const Case& c : {Case{m_dir.filePath("missing/folder/index.sqlite3"), IntentStoreError::Kind::openFailed},
                          Case{notADatabase, IntentStoreError::Kind::sqlError}}) {
        IntentStoreError error;
        QVERIFY(!IntentStore::open(c.path, error));
        QCOMPARE(error.kind, c.kind);
        QVERIFY(!error.message.isEmpty());

        const auto opening = IntentStore::openOrEmpty(c.path);
        QVERIFY(opening.fellBackToEmpty);
        QVERIFY(opening.failure);
        QCOMPARE(opening.failure->message, error.message);
        // The stand-in works for the rest of the run.
        QVERIFY(opening.store->recordNext(next("/r", "main", "in memory", 1)));
        QCOMPARE(nextTexts(*opening.store), QStringList({"in memory@-"}));
    }
    // The text file is unchanged byte for byte, and the missing folder was not created on the way.
    QCOMPARE(test::readFile(notADatabase), contents);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("missing")));

    // A database in memory that was asked for by name is an ordinary opening and not a fallback.
    const auto memory = IntentStore::openOrEmpty(":memory:");
    QVERIFY(!memory.fellBackToEmpty && !memory.failure);
    // The substitute value is a list with one blank record, so a failed read can't be taken for
    // the expected empty list.
    QCOMPARE(memory.store->currentNexts().valueOr({{}}), QList<ThreadNextRecord>());
}

// A thread is a repository, a branch and a workstream, and shows its newest step unless that one
// is dismissed. For a step with a session, the workstream assigned to the session counts before
// the one written in the row.
void IntentStoreTest::currentNextsFollowSessionsAndWorkstreams()
{
    auto store = openStore(":memory:");
    // Two steps of one thread: only the newer counts; once it is dismissed the
    // thread shows nothing, although the older one is open.
    QVERIFY(store->recordNext(next("/r", "main", "old", 1)));
    QVERIFY(store->recordNext(next("/r", "main", "new", 2)));
    // The same thread in a workstream, and another branch.
    QVERIFY(store->recordNext(next("/r", "main", "ws", 3, QString("s1"), QString("W1"))));
    QVERIFY(store->recordNext(next("/r", "dev", "dev", 4)));
    // An empty workstream text shares the partition of none.
    QVERIFY(store->recordNext(next("/r", "dev", "dev empty ws", 5, std::nullopt, QString(""))));
    // Newest first: the times are 5, 3 and 2. The step "dev" of time 4 is hidden, because the step
    // of time 5 has an empty workstream and so belongs to the same thread.
    QCOMPARE(nextTexts(*store), QStringList({"dev empty ws@", "ws@W1", "new@-"}));

    // The session moves to W2: its step is listed there without being rewritten,
    // and only a dismissal in W2 reaches it.
    QVERIFY(store->assignSession("s1", QString("W2"), at(6)));
    QCOMPARE(nextTexts(*store), QStringList({"dev empty ws@", "ws@W2", "new@-"}));
    // Dismissing where nothing matches is a success that changes nothing; all three steps are
    // still listed.
    QVERIFY(store->dismissNext("/r", "main", QString("W1"), at(7)));
    QCOMPARE(nextTexts(*store).size(), 3);
    QVERIFY(store->dismissNext("/r", "main", QString("W2"), at(7)));
    QCOMPARE(nextTexts(*store), QStringList({"dev empty ws@", "new@-"}));

    // Absent matches only rows without a workstream; "" only the empty text.
    QVERIFY(store->dismissNext("/r", "dev", std::nullopt, at(8)));
    // The dismissal reached the hidden step "dev", which has no workstream, but not the newer one
    // with the empty text, so the list looks the same.
    QCOMPARE(nextTexts(*store), QStringList({"dev empty ws@", "new@-"}));
    QVERIFY(store->dismissNext("/r", "main", std::nullopt, at(8)));
    QCOMPARE(nextTexts(*store), QStringList({"dev empty ws@"}));
    QVERIFY(store->dismissNext("/r", "dev", QString(""), at(9)));
    QCOMPARE(nextTexts(*store), QStringList());
}

void IntentStoreTest::keptCurrentNextsFollowOtherConnections()
{
    // The answer is kept while the file is unchanged; what another connection
    // (a second store, another process) commits is seen on the next call.
    const QString path = m_dir.filePath("kept.sqlite3");
    // The journal mode is stored in the file, so the stores opened next use WAL too. In that mode
    // a reader and a writer don't block each other.
    exec(path, "PRAGMA journal_mode=WAL;");
    auto store = openStore(path);
    auto other = openStore(path);
    QVERIFY(store->recordNext(next("/r", "main", "mine", 1, QString("s1"))));
    // The first call reads the rows; the second finds the file unchanged and must give the same
    // answer.
    QCOMPARE(nextTexts(*store), QStringList({"mine@-"}));
    QCOMPARE(nextTexts(*store), QStringList({"mine@-"}));

    // The changes build on one another and have to run in this order. They alternate between the
    // other store, a bare connection and the store under test, so that a kept answer is challenged
    // from each side.
    const struct {
        std::function<void()> change;
        QStringList expected;
    } steps[] = {
        {[&] { QVERIFY(other->recordNext(next("/r", "dev", "theirs", 2))); }, {"theirs@-", "mine@-"}},
        {[&] { exec(path, "INSERT INTO session_workstreams VALUES ('s1', 'W', 0);"); }, {"theirs@-", "mine@W"}},
        {[&] { exec(path, "UPDATE thread_next SET dismissed_at = 1 WHERE next = 'theirs';"); }, {"mine@W"}},
        {[&] { QVERIFY(other->dismissNext("/r", "main", QString("W"), at(3))); }, {}},
        {[&] { QVERIFY(store->recordNext(next("/r", "main", "again", 4))); }, {"again@-"}},
    };
    for (const auto& step : steps) {
        step.change();
        // The second change touches only the assignment table, yet "mine" must move to W: a kept
        // answer depends on the assignments as well as on the steps.
        QCOMPARE(nextTexts(*store), step.expected);
    }
}

void IntentStoreTest::keptAnswersMatchAFreshRead()
{
    // The store keeps its answers and brings them up to date with its own
    // changes; after every change they equal what a store opening the file
    // afresh reads. Times differ, so the order is the same in both.
    const QString path = m_dir.filePath("kept-fresh.sqlite3");
    exec(path, "PRAGMA journal_mode=WAL;");
    auto store = openStore(path);
    // Adds an item with nothing but a text and gives back its identifier.
    const auto item = [&](const char* text, int time) {
        return store->addQueueItem(QueueItemDraft{QString(text), {}, {}, {}, {}, {}}, at(time)).value().id;
    };
    // Set by the step that queues two items and read by the later one that dismisses the first, so
    // those steps can't change places.
    QString firstItem;
    // The label is what a failing check prints, since all the steps share the same two
    // comparisons.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"a step, no workstream", [&] { QVERIFY(store->recordNext(next("/r", "main", "a", 10, QString("s1")))); }},
        {"a newer step replaces it", [&] { QVERIFY(store->recordNext(next("/r", "main", "b", 11))); }},
        {"an empty workstream shares the partition",
         [&] { QVERIFY(store->recordNext(next("/r", "main", "c", 12, std::nullopt, QString("")))); }},
        {"a session is assigned", [&] { QVERIFY(store->assignSession("s2", QString("W"), at(13))); }},
        {"its step lands in its workstream",
         [&] { QVERIFY(store->recordNext(next("/r", "main", "d", 14, QString("s2"), QString("ignored")))); }},
        {"an older step loses to the newer one", [&] { QVERIFY(store->recordNext(next("/r", "main", "old", 2))); }},
        {"an older step in a new thread", [&] { QVERIFY(store->recordNext(next("/r", "dev", "e", 5))); }},
        {"dismissing the absent workstream spares the empty one",
         [&] { QVERIFY(store->dismissNext("/r", "main", std::nullopt, at(15))); }},
        {"dismissing the empty one", [&] { QVERIFY(store->dismissNext("/r", "main", QString(""), at(16))); }},
        {"a step in a thread whose newest is dismissed",
         [&] { QVERIFY(store->recordNext(next("/r", "main", "f", 17))); }},
        {"dismissing by workstream", [&] { QVERIFY(store->dismissNext("/r", "main", QString("W"), at(18))); }},
        {"another connection's step", [&] { exec(path, "INSERT INTO thread_next (id, repo_path, branch, next, author, "
                                                       "created_at) VALUES ('x', '/r', 'x', 'g', 'user', 1780000019);"); }},
        {"a session moves", [&] { QVERIFY(store->assignSession("s1", QString("W2"), at(20))); }},
        {"queue items in order",
         [&] {
             firstItem = item("first", 21);
             item("second", 22);
         }},
        {"an older item", [&] { item("older", 1); }},
        {"a dismissed item", [&] { QVERIFY(store->dismissQueueItem(firstItem, at(23))); }},
        {"another connection dispatches one",
         [&] { exec(path, "UPDATE queue_items SET dispatched_session_id = 'd' WHERE text = 'second';"); }},
        {"the workstream is released", [&] { QVERIFY(store->releaseWorkstream("W")); }},
        {"a step of a session", [&] { QVERIFY(store->recordNext(next("/s", "main", "s5 step", 25, QString("s5")))); }},
        {"another connection assigns the session",
         [&] { exec(path, "INSERT INTO session_workstreams VALUES ('s5', 'W5', 0);"); }},
        {"another connection moves it",
         [&] { exec(path, "INSERT OR REPLACE INTO session_workstreams VALUES ('s5', 'W6', 0);"); }},
        {"another connection removes its assignment",
         [&] { exec(path, "DELETE FROM session_workstreams WHERE session_id = 's5';"); }},
        // What other connections change is brought in row by row.
        {"another connection's older step in a kept thread",
         [&] { exec(path, "INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) VALUES "
                          "('y', '/r', 'x', 'older', 'user', 1780000001);"); }},
        {"two steps of one time in two threads",
         [&] { exec(path, "INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) VALUES "
                          "('t1', '/t', 'a', 'tie a', 'user', 1780000030), ('t2', '/t', 'b', 'tie b', 'user', "
                          "1780000030);"); }},
        {"another connection dismisses a thread's newest step",
         [&] { exec(path, "UPDATE thread_next SET dismissed_at = 1 WHERE id = 'x';"); }},
        {"the dismissed newest step goes: the older one is the newest",
         [&] { exec(path, "DELETE FROM thread_next WHERE id = 'x';"); }},
        {"a newest step moves to another branch",
         [&] { exec(path, "UPDATE thread_next SET branch = 'moved' WHERE id = 't1';"); }},
        {"an older step changes", [&] { exec(path, "UPDATE thread_next SET next = 'changed' WHERE next = 'old';"); }},
        {"more steps at once than are brought in one by one",
         [&] { exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) "
                          "SELECT 'many' || i, '/many', 'b' || (i % 100), 'step ' || i, 'user', 1780000040 + i "
                          "FROM n;"); }},
        {"steps of more threads at once than are read one by one",
         [&] { exec(path, "UPDATE thread_next SET dismissed_at = 1 WHERE repo_path = '/many' AND "
                          "CAST(substr(branch, 2) AS INTEGER) < 80;"); }},
        {"another connection's items, one older than the rest and two of one time",
         [&] { exec(path, "INSERT INTO queue_items (id, text, created_at) VALUES ('q1', 'oldest', 1780000000), "
                          "('q2', 'tie 1', 1780000050), ('q3', 'tie 2', 1780000050);"); }},
        {"another connection changes, dispatches and deletes items",
         [&] { exec(path, "UPDATE queue_items SET title = 'T' WHERE id = 'q2'; UPDATE queue_items SET "
                          "dispatched_session_id = 's' WHERE id = 'q3'; DELETE FROM queue_items WHERE id = 'q1';"); }},
        {"an item restored", [&] { QVERIFY(store->restoreQueueItem("q3")); }},
        {"more items at once than are brought in one by one",
         [&] { exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO queue_items (id, text, created_at) SELECT 'item' || i, 'item ' || i, "
                          "1780000060 + i % 7 FROM n;"); }},
    };
    for (const auto& step : steps) {
        // Each step starts from answers the store keeps.
        QVERIFY(store->currentNexts());
        // Both answers are asked for before the change. Otherwise the store would have nothing
        // kept to bring up to date, and the comparison would only set one full read against
        // another.
        QVERIFY(store->queueItems());
        step.change();
        // A new store has no kept answers, so what it returns comes from the file as it is now.
        auto fresh = openStore(path);
        // The whole lists are compared, so a right set of rows in the wrong order fails too.
        QVERIFY2(store->currentNexts().value() == fresh->currentNexts().value(), step.what);
        QVERIFY2(store->queueItems().value() == fresh->queueItems().value(), step.what);
    }
    const QStringList texts = nextTexts(*store);
    // The 300 steps in /many fall on 100 branches, and those numbered below 80 were dismissed.
    // That leaves b80 to b99, which makes 20 threads, and six others give 26.
    QCOMPARE(texts.size(), 26);
    // The steps in /many are the newest and fill the first 20 places. Of the two steps of equal
    // time the one inserted later comes first; "older" is last and shows only because the newer
    // step of its thread was deleted.
    QCOMPARE(texts.mid(20), QStringList({"tie b@-", "tie a@-", "s5 step@-", "f@-", "e@-", "older@-"}));
    // The 300 items of the last step, "older", and q2 and q3. Of the rest, "first" was dismissed,
    // "second" dispatched and q1 deleted.
    QCOMPARE(store->queueItems().value().size(), 303);
}

void IntentStoreTest::queueItemLifecycle()
{
    const QString path = m_dir.filePath("queue.sqlite3");
    auto store = openStore(path);
    // By position: text, hint for when, repository, title, workstream and creating session.
    auto first = store->addQueueItem({"first", QString("soon"), QString("/r"), QString("First"), QString("W"),
                                      QString("creator")},
                                     at(1));
    QVERIFY(first);
    // Identifiers are UUIDs in upper case with hyphens and without braces. SQLite compares text
    // with regard to case by default, so the form matters when looking one up.
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(first->id)
                .hasMatch());
    auto second = store->addQueueItem(QueueItemDraft{QString("second"), {}, {}, {}, {}, {}}, at(2));
    QVERIFY(second);
    QCOMPARE(store->queueItem(first->id).value(), std::optional<QueueItem>(*first));
    // An unknown identifier is a successful read without a value, not an error.
    QCOMPARE(store->queueItem("nope").value(), std::optional<QueueItem>());

    // A run: started without a session, the session attached later and never
    // overwritten, ended with a time; the item stays queued.
    QVERIFY(store->startRun(first->id, "panel-1", std::nullopt));
    QVERIFY(store->attachRunSession("panel-1", "session-a"));
    // Attaching a second session reports success but leaves the first in place, as the check on
    // session-a shows.
    QVERIFY(store->attachRunSession("panel-1", "session-b"));
    auto items = store->queueItems().value();
    QCOMPARE(items.size(), 2);
    // The queue lists the oldest item first, so index 0 is the item whose run was started.
    QVERIFY(items[0].isRunning() && !items[1].isRunning());
    QCOMPARE(items[0].runSessionId, QString("session-a"));
    // The value tells whether a run was ended. No item runs in panel-2, so the answer is false,
    // though the call itself succeeded.
    QCOMPARE(store->endRun("panel-2", at(3)).value(), false);
    QCOMPARE(store->endRun("panel-1", at(4)).value(), true);
    auto ended = store->queueItem(first->id).value().value();
    QVERIFY(!ended.isRunning());
    // Ending a run keeps its session, so the item still tells which session ran it last.
    QCOMPARE(ended.runSessionId, QString("session-a"));
    QCOMPARE(ended.lastRunEndedAt, at(4));
    // Starting again clears the end; start-up ends every run.
    QVERIFY(store->startRun(first->id, "panel-3", QString("session-c")));
    // An end time left over from the run before would make the new run look finished.
    QCOMPARE(store->queueItem(first->id).value()->lastRunEndedAt, std::nullopt);
    QCOMPARE(store->endAllRuns(at(5)).value(), true);
    // The run of panel-3 was ended by the call before, so there is nothing left to end and nothing
    // to announce.
    QCOMPARE(store->endAllRuns(at(6)).value(), false);

    // Dispatched items are earlier runs until restored; dismissed ones leave
    // every list.
    QVERIFY(store->dismissQueueItem(second->id, at(7)));
    QCOMPARE(store->queueItems().value().size(), 1);
    QCOMPARE(store->earlierRuns().value(), QList<QueueItem>());
    // This marks both rows as dispatched, the dismissed one included. The single earlier run found
    // below shows that dismissal counts before dispatch.
    exec(path, "UPDATE queue_items SET dispatched_session_id = 'd';");
    QCOMPARE(store->queueItems().value(), QList<QueueItem>());
    const auto runs = store->earlierRuns().value();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].id, first->id);
    QCOMPARE(runs[0].dispatchedSessionId, QString("d"));
    // Restoring takes the item out of the earlier runs and puts it back in the queue.
    QVERIFY(store->restoreQueueItem(first->id));
    QCOMPARE(store->queueItems().value().size(), 1);
    QCOMPARE(store->earlierRuns().value(), QList<QueueItem>());
}

void IntentStoreTest::tangentsPerRepository()
{
    auto store = openStore(":memory:");
    // Asking for no repositories is allowed and gives an empty map.
    QCOMPARE(store->tangents({}).value(), (QHash<QString, QList<TangentItem>>()));
    QCOMPARE(store->allTangents().value(), QList<TangentItem>());
    // Added in the wrong order of time on purpose: the lists below must put a1 with time 1 before
    // a2 with time 2.
    auto a2 = store->addTangent("a later", "/a", QString("main"), at(2)).value();
    auto a1 = store->addTangent("a earlier", "/a", std::nullopt, at(1)).value();
    auto b = store->addTangent("b gone", "/b", std::nullopt, at(3)).value();
    QVERIFY(store->dismissTangent(b.id, at(4)));
    const auto byRepo = store->tangents({"/a", "/b"}).value();
    // A repository whose tangents are all dismissed has no entry at all, rather than an empty
    // list, so callers have to allow for a missing key.
    QCOMPARE(byRepo.keys(), QStringList({"/a"}));
    QCOMPARE(byRepo["/a"], QList<TangentItem>({a1, a2}));
    QCOMPARE(store->distinctTangentRepos().value(), QStringList({"/a"}));
    QCOMPARE(store->allTangents().value(), QList<TangentItem>({a1, a2}));
}

void IntentStoreTest::reviewRecords()
{
    auto store = openStore(":memory:");
    const auto accept = std::optional<ReviewVerdict>(ReviewVerdict::accept);
    // Two reviews of the same branch: both are accepted, but only the newer one, of sha2, is
    // current.
    QVERIFY(store->recordReview({"/r", "main", accept, "sha1", std::nullopt, at(1)}));
    QVERIFY(store->recordReview({"/r", "main", accept, "sha2", QString("good"), at(2)}));
    QVERIFY(store->recordReview({"/r", "dev", accept, "sha3", std::nullopt, at(3)}));
    // A review without a verdict is refused by the table's constraint.
    const Status refused = store->recordReview({"/r", "x", std::nullopt, "sha", std::nullopt, at(4)});
    QVERIFY(!refused);
    QVERIFY2(refused.reason().contains("NOT NULL"), qPrintable(refused.reason()));
    // One review for each branch, the newest first. The refused one for branch x left no row
    // behind.
    QCOMPARE(store->currentReviews().value(),
             QList<ReviewRecord>({{"/r", "dev", accept, "sha3", std::nullopt, at(3)},
                                  {"/r", "main", accept, "sha2", QString("good"), at(2)}}));
    // Writes a verdict text that the reader does not map to a verdict. The review is still listed,
    // with its verdict absent, so one odd row doesn't fail the whole list.
    QVERIFY(store->debugSetVerdictRaw("/r", "reject"));
    QCOMPARE(store->currentReviews().value()[0].verdict, std::nullopt);

    // A branch keeps a single read mark. The second call for main replaces commit, time and flag
    // together, so sha2 comes back with false.
    QVERIFY(store->recordRead({"/r", "main", "sha1", at(1), true}));
    QVERIFY(store->recordRead({"/r", "main", "sha2", at(5), false}));
    QVERIFY(store->recordRead({"/r", "dev", "sha3", at(3), true}));
    QCOMPARE(store->currentReads().value(), QList<ReviewReadRecord>({{"/r", "main", "sha2", at(5), false},
                                                                     {"/r", "dev", "sha3", at(3), true}}));

    // One mark per path and author; the same author again replaces commit and time.
    QVERIFY(store->recordFileReview({"/r", "main", "b.txt", "s1", "human", at(1)}));
    QVERIFY(store->recordFileReview({"/r", "main", "a.txt", "s1", "human", at(1)}));
    QVERIFY(store->recordFileReview({"/r", "main", "a.txt", "s1", "codex", at(2)}));
    QVERIFY(store->recordFileReview({"/r", "main", "a.txt", "s2", "human", at(3)}));
    // Ordered by path and then by author, not by time: codex comes before human on a.txt, and
    // b.txt comes last with the earliest time.
    QCOMPARE(store->fileReviews("/r", "main").value(),
             QList<FileReviewRecord>({{"/r", "main", "a.txt", "s1", "codex", at(2)},
                                      {"/r", "main", "a.txt", "s2", "human", at(3)},
                                      {"/r", "main", "b.txt", "s1", "human", at(1)}}));
    QVERIFY(store->forgetFileReview("/r", "main", "a.txt", "codex"));
    // Forgetting a mark that was never made succeeds and changes nothing, so of the three marks
    // two are left.
    QVERIFY(store->forgetFileReview("/r", "main", "never", "codex"));
    QCOMPARE(store->fileReviews("/r", "main").value().size(), 2);
}

// What makes a note worth keeping depends on its disposition: the worklist needs no text, while a
// dismissal and a plain note do.
void IntentStoreTest::findingNotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<FindingDisposition>>("disposition");
    QTest::addColumn<bool>("kept");

    const std::optional<FindingDisposition> none;
    const auto worklist = std::optional<FindingDisposition>(FindingDisposition::worklist);
    const auto dismissed = std::optional<FindingDisposition>(FindingDisposition::dismissed);
    QTest::newRow("text without disposition") << "looks right" << none << true;
    // The line separator U+2028 counts as white space as well, so this text is blank although it
    // holds four characters.
    QTest::newRow("spaces only, no disposition") << " \t\n\u2028" << none << false;
    QTest::newRow("spaces only on the worklist") << "  " << worklist << true;
    QTest::newRow("empty dismissal needs a reason") << "" << dismissed << false;
    QTest::newRow("dismissal with a reason") << "not a bug" << dismissed << true;
}

// A note that is not worth keeping does more than go unrecorded: it removes the earlier note on
// the same finding.
void IntentStoreTest::findingNotes()
{
    QFETCH(QString, text);
    QFETCH(std::optional<FindingDisposition>, disposition);
    QFETCH(bool, kept);

    auto store = openStore(":memory:");
    // Something has to be there beforehand, or an empty list would not show that the earlier note
    // was removed.
    QVERIFY(store->recordFindingNote({"/r", "main", "run", "f2", "earlier note", std::nullopt, at(1)}));
    const FindingNote note{"/r", "main", "run", "f2", text, disposition, at(2)};
    // Success in every row of the table, also when the result is a removal.
    QVERIFY(store->recordFindingNote(note));
    QCOMPARE(store->findingNotes("/r", "main", "run").value(), kept ? QList<FindingNote>{note} : QList<FindingNote>{});
    // The predicate has to agree with what the store does, since both express the same rule.
    QCOMPARE(isRecordable(disposition, text), kept);
}

void IntentStoreTest::newestCardOfEachSessionInARepository()
{
    auto store = openStore(":memory:");
    // The order in the list is not the order of time, so the result can't come from the order of
    // insertion.
    QList<MemoryCardRecord> cards{
        card("a", "/r", "main", 1, "a-old"), card("a", "/r", "feature", 5, "a-new"),
        // A newer card of the same session in another repository does not hide it.
        card("a", "/other", "main", 9, "a-other"),
        // Two cards of one time (a rebuild reads whole seconds): one of them.
        card("b", "/r", "main", 3, "b-1"), card("b", "/r", "main", 3, "b-2"),
        card("c", "/r", "main", 7, "c-1"), card("d", "/r", "main", 2, "d-1"),
    };
    // Replacing all cards keeps the given identifiers, which the expected lists below rely on.
    QVERIFY(store->replaceAllCards(cards));
    QVERIFY(store->assignSession("d", QString("W"), at(8)));
    const auto ids = [&](int limit) {
        QStringList found;
        const auto rows = store->latestCardsPerSession("/r", std::nullopt, limit);
        for (const auto& row : *rows)
            found << row.id;
        return found;
    };
    // By time: c-1 at 7, a-new at 5, then session b at 3, where the card inserted second wins the
    // tie. Session d is missing because it now belongs to W, and a-other is in another repository.
    QCOMPARE(ids(10), QStringList({"c-1", "a-new", "b-2"}));
    // The limit counts sessions and not cards: two sessions are returned, each with its newest
    // card.
    QCOMPARE(ids(2), QStringList({"c-1", "a-new"}));
    QCOMPARE(store->latestCardsPerSession("/r", QString("W"), 10).value().first().id, QStringLiteral("d-1"));
}

void IntentStoreTest::cardRowsAndWorkstreams()
{
    auto store = openStore(":memory:");
    QCOMPARE(store->cardCount().value(), 0);
    QCOMPARE(store->sessionWorkstreams().value(), (QHash<QString, QString>()));
    QCOMPARE(store->workstreamIdsInUse().value(), QSet<QString>());

    MemoryCardRecord withoutNext = card("s1", "/r", "main", 1);
    withoutNext.next.reset();
    // The returned record is what was stored, so comparing it with a later read covers the
    // identifier too.
    const auto first = store->recordCard(withoutNext, at(1)).value();
    QCOMPARE(first.next, std::nullopt);
    // A card without a next step is still the latest card of its session.
    QCOMPARE(store->latestCard("s1").value(), std::optional<MemoryCardRecord>(first));
    store->recordCard(card("s2", "/r", "main", 2), at(2));
    store->recordCard(card("s3", "/r", "main", 3), at(3));
    store->recordCard(card("s4", "/b", "main", 4), at(4));
    store->recordCard(card("s5", "/b", "main", 5), at(5));
    store->recordCard(card("s5", "/b", "main", 6), at(6));
    QCOMPARE(store->cardCount().value(), 6);

    // One thread, no workstreams: only its newest card.
    auto sessions = [](const QList<MemoryCardRecord>& cards) {
        QStringList ids;
        for (const auto& c : cards)
            ids << c.sessionId + u'@' + c.workstreamId.value_or("-");
        return ids;
    };
    // Here the newest card of each thread counts, whoever wrote it: s5 for /b and s3 for /r. The
    // cards of s1, s2 and s4 are hidden behind them.
    QCOMPARE(sessions(store->latestCards().value()), QStringList({"s5@-", "s3@-"}));
    // Assigned after the card was written: every later read follows.
    QVERIFY(store->assignSession("s2", QString("W"), at(7)));
    // The card of s2 now forms a thread of its own in W and comes into view, although the card
    // itself was not written again.
    QCOMPARE(sessions(store->latestCards().value()), QStringList({"s5@-", "s3@-", "s2@W"}));
    // Asking for no workstream means cards without one, not cards of all workstreams, so s2 is
    // left out here.
    QCOMPARE(sessions(store->latestCardsPerSession("/r", std::nullopt, 10).value()), QStringList({"s3@-", "s1@-"}));
    QCOMPARE(sessions(store->latestCardsPerSession("/r", QString("W"), 10).value()), QStringList({"s2@W"}));
    QCOMPARE(sessions(store->latestCardsPerSession("/b", std::nullopt, 1).value()), QStringList({"s5@-"}));
    QCOMPARE(store->latestCardsPerSession("/b", std::nullopt, 0).value(), QList<MemoryCardRecord>());
    // SQLite takes a negative LIMIT as no limit at all. The store must answer with an empty list
    // instead.
    QCOMPARE(store->latestCardsPerSession("/b", std::nullopt, -5).value(), QList<MemoryCardRecord>());
    // Equal counts order by path.
    QCOMPARE(store->repoPathsWithCardCounts().value(), QList<RepoCardCount>({{"/b", 3}, {"/r", 2}}));

    // Moving a session carries the queue items it created; moving to none
    // clears them.
    const auto item = store->addQueueItem({"by s2", {}, {}, {}, QString("W"), QString("s2")}, at(8)).value();
    // In the same workstream but created by another session, so moving s2 must not carry it along.
    store->addQueueItem({"by someone else", {}, {}, {}, QString("W"), QString("s9")}, at(9));
    QVERIFY(store->recordNext(next("/r", "main", "step", 10, std::nullopt, QString("N"))));
    QVERIFY(store->moveSession("s2", QString("V"), at(11)));
    QCOMPARE(store->queueItem(item.id).value()->workstreamId, QString("V"));
    // Identifiers are gathered from several tables: V from the assignment of s2 and its item, W
    // from the item of s9, and N from the recorded step.
    QCOMPARE(store->workstreamIdsInUse().value(), QSet<QString>({"V", "W", "N"}));
    // Moving to none removes the assignment, and the session's own item loses its workstream with
    // it.
    QVERIFY(store->moveSession("s2", std::nullopt, at(12)));
    QCOMPARE(store->queueItem(item.id).value()->workstreamId, std::nullopt);
    QCOMPARE(store->workstreamId("s2").value(), std::nullopt);

    QVERIFY(store->assignSession("s1", QString("W"), at(13)));
    // Releasing clears W from the assignment of s1 and from the item of s9. N is not affected and
    // is all that remains in use.
    QVERIFY(store->releaseWorkstream("W"));
    // Releasing a workstream that nothing uses is a success.
    QVERIFY(store->releaseWorkstream("never named"));
    QCOMPARE(store->workstreamIdsInUse().value(), QSet<QString>({"N"}));
    QCOMPARE(store->sessionWorkstreams().value(), (QHash<QString, QString>()));
    QCOMPARE(store->latestCard("s1").value()->workstreamId, std::nullopt);

    QVERIFY(store->deleteCard(first.id));
    // It was the session's only card, so the read succeeds with no value.
    QCOMPARE(store->latestCard("s1").value(), std::optional<MemoryCardRecord>());
}

void IntentStoreTest::replacingCardsIsOneTransaction()
{
    auto store = openStore(":memory:");
    // This row must survive the failed replacement below, with the same identifier and contents.
    const auto kept = store->recordCard(card("s1", "/r", "main", 1), at(1)).value();

    // The second card repeats the first one's identifier: its insert fails and
    // the table is left as it was, the deletion included.
    const QList<MemoryCardRecord> clashing{card("s7", "/r", "main", 7, "SAME"), card("s8", "/r", "main", 8, "SAME")};
    const Status failed = store->replaceAllCards(clashing);
    QVERIFY(!failed);
    QVERIFY2(failed.reason().contains("UNIQUE"), qPrintable(failed.reason()));
    // Had the deletion been committed on its own, the count would be 0; had the first insert been
    // kept, s7 would be found in place of s1.
    QCOMPARE(store->cardCount().value(), 1);
    QCOMPARE(store->latestCard("s1").value(), std::optional<MemoryCardRecord>(kept));

    const QList<MemoryCardRecord> rebuilt{card("s7", "/r", "main", 7, "ID7"), card("s8", "/r", "dev", 8, "ID8")};
    // The same call with distinct identifiers succeeds, and the earlier card is gone: the new list
    // replaces the table and is not added to it.
    QVERIFY(store->replaceAllCards(rebuilt));
    QCOMPARE(store->cardCount().value(), 2);
    QCOMPARE(store->latestCard("s8").value()->id, QString("ID8"));
    QCOMPARE(store->latestCard("s1").value(), std::optional<MemoryCardRecord>());
}

void IntentStoreTest::failedMoveRollsBack()
{
    const QString path = m_dir.filePath("move.sqlite3");
    auto store = openStore(path);
    QVERIFY(store->assignSession("s", QString("A"), at(1)));
    // The item has to be created by the session that moves, since the move would otherwise update
    // no queue row and the trigger would never run.
    QVERIFY(store->addQueueItem({"item", {}, {}, {}, QString("A"), QString("s")}, at(2)));
    // The queue update of the move fails after the assignment was changed.
    exec(path, "CREATE TRIGGER refuse BEFORE UPDATE ON queue_items BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const Status moved = store->moveSession("s", QString("B"), at(3));
    QVERIFY(!moved);
    // The text raised by the trigger reaches the caller unchanged as the reason.
    QCOMPARE(moved.reason(), QString("refused"));
    // Still A: the new assignment to B was undone together with the refused queue update, so the
    // session and its items can't end up in different workstreams.
    QCOMPARE(store->workstreamId("s").value(), QString("A"));
    // Releasing updates the queue as well, meets the same trigger and must also leave the
    // assignment as it was.
    const Status released = store->releaseWorkstream("A");
    QVERIFY(!released);
    QCOMPARE(store->workstreamId("s").value(), QString("A"));
}

void IntentStoreTest::readsFailInsteadOfShortLists()
{
    // Many rows, then pages in the middle of the table overwritten: the query
    // meets them after reading rows before them, and fails.
    const QString path = m_dir.filePath("damaged.sqlite3");
    // Opened only to create the tables; the returned store is dropped at once, before the rows are
    // inserted from outside.
    openStore(path);
    // Counts from 0 to 2999. The numbers are padded to five digits, so the text searched for below
    // belongs to exactly one row, near the middle.
    exec(path,
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
         "INSERT INTO queue_items (id, text, created_at) "
         "SELECT printf('ID%05d', i), printf('queued item number %05d ', i), 1780000000 + i FROM n;");
    // Read in full before the damage, which shows that the later failure comes from the
    // overwritten page and not from the rows.
    QCOMPARE(openStore(path)->queueItems().value().size(), 3000);
    QCOMPARE(test::overwritePagesContaining(path, "queued item number 01500", 1).size(), 1);

    // Opened after the damage, so it holds no answer kept from the good file.
    auto store = openStore(path);
    QVERIFY(store);
    const auto items = store->queueItems();
    // The rows read before the damaged page must not be returned as if they were the whole queue.
    QVERIFY(!items.ok());
    QVERIFY2(items.reason().contains("malformed"), qPrintable(items.reason()));
    // Other tables still answer.
    QVERIFY(store->currentNexts().ok());
}

void IntentStoreTest::busyReadIsAnError()
{
    // In rollback-journal mode a writer that holds the exclusive lock keeps
    // readers out; past the time-out the read fails instead of answering empty.
    const QString path = m_dir.filePath("busy.sqlite3");
    auto store = openStore(path);
    QVERIFY(store->recordNext(next("/r", "main", "there", 1)));

    sqlite3* writer = nullptr;
    // The store leaves the journal mode of a new file alone, so this one is still in SQLite's
    // default mode with a rollback journal, where an exclusive lock also shuts out readers.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    // The insert is never committed. Both statements have to succeed, or the lock might not be
    // held and the read below would simply work.
    QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE; INSERT INTO tangents VALUES ('t', 'x', '/r', NULL, 0, NULL);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    // Blocks this thread for about the length of the busy time-out before it fails.
    const auto nexts = store->currentNexts();
    QVERIFY(!nexts.ok());
    QVERIFY2(nexts.reason().contains("locked"), qPrintable(nexts.reason()));
    // Shows that the store did wait and not fail at the first refusal. The 100 ms allow for a wait
    // that ends a little early.
    QVERIFY(timer.elapsed() >= IntentStore::busyTimeoutMs - 100);
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The same store answers again once the lock is gone, so a busy read does no lasting harm to
    // the connection.
    QCOMPARE(nextTexts(*store), QStringList({"there@-"}));
}

void IntentStoreTest::sharesTheFileWithAnIngestingIndex()
{
    // The application's three connections on one file: the session index (WAL,
    // its own writer), the intent store and the message store. While the index
    // ingests recorded transcripts, one batch per file, the stores keep writing
    // and reading without a failure.
    const QString path = m_dir.filePath("shared.sqlite3");
    // The index is opened first because it puts the file into WAL mode, and the other two
    // connections then find it that way.
    auto index = SessionIndex::open(path);
    QVERIFY(index);
    auto store = openStore(path);
    PanelMessageStoreError messageError;
    auto messages = PanelMessageStore::open(path, messageError);
    QVERIFY(store && messages);

    const QString transcript = test::fixturePath(
        "transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl");
    const QByteArray contents = test::readFile(transcript);
    // A size of more than a million bytes keeps each ingestion busy long enough to overlap with
    // the writes below. It also catches a missing fixture.
    QVERIFY(contents.size() > 1'000'000);
    QStringList copies;
    for (int i = 0; i < 6; ++i) {
        // Each copy gets a new identifier as its file name.
        copies << m_dir.filePath(QStringLiteral("projects/-r/%1.jsonl").arg(sqlite::newIdentifier().toLower()));
        test::writeFile(copies.last(), contents);
    }
    SessionIngestor ingestor(*index, std::make_shared<ClaudeTranscriptReader>());
    // Written by the ingesting thread and read by this one, hence atomic.
    std::atomic<bool> ingesting = true;
    std::atomic<int> ingestFailures = 0;
    std::thread ingest([&] {
        for (const QString& copy : copies) {
            // Failures are counted and checked after the join, because a check macro in here would
            // return only from the lambda.
            if (!ingestor.ingest(copy))
                ++ingestFailures;
        }
        // Set after the last copy whether or not the ingestions succeeded, or the loop below would
        // never end.
        ingesting = false;
    });

    int rounds = 0;
    int failures = 0;
    // Runs as long as the ingestion does, and at least 20 rounds in case it finishes first.
    while (ingesting || rounds < 20) {
        // Each round uses its own branch, so every step is the newest of its own thread and the
        // final list must be as long as the number of rounds. A failure adds one to the counter,
        // which lets the loop go on until the thread can be joined.
        failures += !store->recordNext(next("/r", QString::number(rounds), "step", rounds));
        failures += !store->currentNexts().ok();
        PanelMessageDraft draft;
        draft.recipientPanelId = "P";
        draft.body = QString::number(rounds);
        failures += !messages->post(draft, at(rounds)).ok();
        failures += !messages->unread("P").ok();
        ++rounds;
    }
    // Joined before any check that could return early: destroying a thread that is still joinable
    // ends the program.
    ingest.join();
    QCOMPARE(ingestFailures.load(), 0);
    QCOMPARE(failures, 0);
    // Beyond the absence of errors, the counts show that no write was lost.
    QCOMPARE(store->currentNexts().value().size(), rounds);
    QCOMPARE(messages->unread("P").value().size(), rounds);
    QVERIFY(!(*index)->allSessions(QDateTime::currentDateTimeUtc()).value().isEmpty());
    // The file stays in WAL mode: no store changed it.
    sqlite::StoreError error;
    // Read over a separate, read-only connection, which reports the mode stored in the file.
    auto check = sqlite::Database::openReadOnly(path, 1000, error);
    sqlite::Statement mode(*check, "PRAGMA journal_mode;");
    QCOMPARE(mode.firstRow([](const sqlite::Statement& row) { return row.text(0); }).value(),
             std::optional<QString>("wal"));
}

// The two predicates never hold together in these rows, but both can be false, as for "orlo". The
// names are compared exactly, so a capital letter is enough to match neither.
void IntentStoreTest::authorPredicates_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<bool>("worklist");
    QTest::addColumn<bool>("handoff");
    QTest::newRow("user") << "user" << true << false;
    QTest::newRow("review") << "orlo-review" << true << false;
    QTest::newRow("agent") << "agent" << false << true;
    QTest::newRow("orlo is neither") << "orlo" << false << false;
    QTest::newRow("case matters") << "User" << false << false;
}

void IntentStoreTest::authorPredicates()
{
    QFETCH(QString, author);
    QFETCH(bool, worklist);
    QFETCH(bool, handoff);
    QCOMPARE(ThreadAuthor::isWorklist(author), worklist);
    QCOMPARE(ThreadAuthor::isHandoff(author), handoff);
}

// These tests need no GUI either, so the program can run without a display.
QTEST_GUILESS_MAIN(IntentStoreTest)
#include "tst_IntentStore.moc"
