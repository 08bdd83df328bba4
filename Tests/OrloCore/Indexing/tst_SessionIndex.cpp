/*
 * Exercises SessionIndex, a SQLite store of sessions, messages, tool calls, file edits and
 * transcript offsets, on temporary files and in memory. The tests write through the index and read
 * back either through its own queries or through RawDb, a second plain connection that sees what
 * is really in the file. They cover the life of the file (creation, migration, backfill,
 * replacement of a damaged file), the rules of each write, the listing and search queries, and
 * what survives a failed batch, a killed process or a concurrent reader. Queries take the current
 * time as an argument, so results do not depend on the clock.
 */
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionIndexWriter.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace orlo;

namespace {

// A fixed moment in UTC keeps stored times and time-based ids the same on every run.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// Converts to whole milliseconds by cutting off the rest, so at(0.001) is one millisecond after
// t0. Negative values give times before t0, which the session lists use for "yesterday".
QDateTime at(double secondsAfter)
{
    return t0.addMSecs(qint64(secondsAfter * 1000));
}

// A plain connection for setting up and inspecting files the way other
// programs and older versions leave them.
class RawDb {
public:
    // The connection stays open for the life of the object, so tests that must release the file
    // before the index opens it wrap the object in a block of its own.
    explicit RawDb(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~RawDb() { sqlite3_close(m_db); }
    // Runs several statements separated by semicolons and stops at the first that fails. Those
    // before it stay applied unless the SQL opened a transaction itself.
    bool exec(const QString& sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Gives the first column of the first row. A NULL value, an empty result and a statement that
    // cannot be prepared all come back as a null QVariant, whose toInt() is 0.
    QVariant scalar(const QString& sql)
    {
        sqlite3_stmt* s = nullptr;
        QVariant result;
        // When preparing fails, s stays null and the finalize below does nothing, so both paths
        // can share it.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            switch (sqlite3_column_type(s, 0)) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: result = qint64(sqlite3_column_int64(s, 0)); break;
            case SQLITE_FLOAT: result = sqlite3_column_double(s, 0); break;
            default: result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            }
        }
        sqlite3_finalize(s);
        return result;
    }
    // Lends the connection to a test that has to step through many rows. RawDb still owns and
    // closes it.
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// Logs the reason and returns null when opening fails, so a caller can stop with QVERIFY(index)
// before it uses the pointer.
std::shared_ptr<SessionIndex> openIndex(const QString& path)
{
    auto index = SessionIndex::open(path);
    if (!index) {
        qWarning() << index.reason();
        return nullptr;
    }
    return *index;
}

// QVERIFY returns from this helper and not from the test that called it. A failure is still
// recorded, but the test runs on with the session missing.
void addSession(SessionIndex& index, const QString& id, const QString& project, double time,
                std::optional<QString> parent = std::nullopt, std::optional<SessionChildKind> kind = std::nullopt,
                std::optional<QString> cwd = std::nullopt)
{
    QVERIFY(index.upsertSession(id, project, at(time), parent, cwd, std::nullopt, kind).ok());
}

} // namespace

class SessionIndexTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshFile();
    void olderFileIsMigrated();
    void metaBackfill();
    void openOrRebuild_data();
    void openOrRebuild();
    void busyFileIsNeverMovedAside();
    void liveness_data();
    void liveness();
    void upsertRules();
    void messagesToolCallsEditsOffsets();
    void failedBatchLeavesNothing();
    void killedWriterLeavesWholeBatches();
    void nestedTransaction();
    void sessionLists();
    void projectPathSessions();
    void totalsByProject();
    void messageQueries_data();
    void messageQueries();
    void search_data();
    void search();
    void searchRanksAndCaps_data();
    void searchRanksAndCaps();
    void searchOrdersAsTheFullTextRank();
    void moreMessagesInOneMillisecondThanItHasIds();
    void repairUnreadTranscripts();
    void failedReadsAreErrors_data();
    void failedReadsAreErrors();
    void queriesNeverSeeAnOpenTransaction_data();
    void queriesNeverSeeAnOpenTransaction();
};

// A new file has no messages from before the metadata table, so it counts as covered from the
// start and needs no backfill.
void SessionIndexTest::freshFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = openIndex(path);
    QVERIFY(index);
    QVERIFY(index->metaCoversEveryMessage());
    RawDb raw(path);
    // WAL mode is stored in the database file itself, which is why a second connection can read it
    // back here.
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode;")).toString(), QStringLiteral("wal"));
    // The list mixes tables and indexes, as sqlite_master holds both under their names. A count of
    // 1 for each shows that it was created.
    for (const char* name : {"sessions", "messages", "message_meta", "idx_message_meta_session", "message_meta_backfilled",
                             "idx_sessions_parent", "file_offsets", "file_edits", "idx_file_edits_path_time", "tool_calls",
                             "file_edit_backfilled_roots", "unread_transcripts_repaired"}) {
        QVERIFY2(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = '%1';").arg(QLatin1String(name))).toInt() == 1, name);
    }
    // Pins the number of columns in sessions, so adding a column to the schema means changing this
    // number as well.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sessions');")).toInt(), 10);
    // Other stores keep their tables in the same file; they are left alone.
    QVERIFY(raw.exec(QStringLiteral("CREATE TABLE intents (id TEXT); INSERT INTO intents VALUES ('keep');")));
    // The second opening meets a file that already has its schema and a table it does not know.
    // Setup must cope with the first and leave the second alone.
    index.reset();
    index = openIndex(path);
    QVERIFY(index);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT id FROM intents;")).toString(), QStringLiteral("keep"));
}

// Starts from a sessions table with five columns and no child kind. Opening it must add what later
// queries read and sort the old child rows: "helper" becomes machinery, while "agent-7" keeps an
// empty kind and still counts as a child to be listed.
void SessionIndexTest::olderFileIsMigrated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    {
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral(
            "CREATE TABLE sessions (id TEXT PRIMARY KEY, project_path TEXT NOT NULL, last_activity_at REAL NOT NULL, "
            "is_live INTEGER NOT NULL, parent_session_id TEXT);"
            "INSERT INTO sessions VALUES ('top', '/p', 1, 0, NULL), ('helper', '/p', 1, 0, 'top'), ('agent-7', '/p', 1, 0, 'top');")));
    }
    auto index = openIndex(path);
    QVERIFY(index);
    // Both rows have "top" as their parent. One result means that machinery children are left out
    // of the list and children of unknown kind are not.
    auto children = index->childSessions(QStringLiteral("top"), at(0));
    QVERIFY(children);
    QCOMPARE(children->size(), 1);
    QCOMPARE(children->first().id, QStringLiteral("agent-7"));
    const auto helper = index->session(QStringLiteral("helper"), at(0));
    QCOMPARE((*helper)->childKind, std::optional(SessionChildKind::machinery));
    // The outer star opens the Result and the arrow opens the optional record inside it. A missing
    // session would be an empty optional, not an error.
    QVERIFY(!(*index->session(QStringLiteral("agent-7"), at(0)))->childKind);
    QVERIFY(!(*index->session(QStringLiteral("top"), at(0)))->cwd);
    index.reset();

    // The repair runs once: a second opening changes nothing.
    {
        // Puts the row back to the state the repair looks for. If the repair ran at each opening,
        // "helper" would be machinery again below.
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral("UPDATE sessions SET child_kind = NULL WHERE id = 'helper';")));
    }
    index = openIndex(path);
    QVERIFY(!(*index->session(QStringLiteral("helper"), at(0)))->childKind);
}

// Messages have a companion table, message_meta, which queries may use once it covers every
// message. The test takes that table's rows and the covered flag away, checks that reads still
// work, then backfills and checks that they give the same messages, except the one without a role.
void SessionIndexTest::metaBackfill()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    {
        auto index = openIndex(path);
        QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("first"), at(1)).ok());
        QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("assistant"), QStringLiteral("second"), at(2)).ok());
        QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("third"), at(3)).ok());
    }
    {
        RawDb raw(path);
        // The fourth message goes straight into the messages table with a NULL role, which
        // insertMessage does not write: it stores an empty string for a missing role.
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM message_meta; DELETE FROM message_meta_backfilled;"
                                        "INSERT INTO messages (session_id, role, text, created_at) VALUES ('s', NULL, 'orphan', 4);")));
    }
    auto index = openIndex(path);
    // Opening the file does not backfill by itself. Until backfillMessageMetaIfNeeded() has run,
    // the queries have to do without the metadata.
    QVERIFY(!index->metaCoversEveryMessage());
    const auto before = *index->messages(QStringLiteral("s"));
    const auto tailBefore = *index->transcriptTail(QStringLiteral("s"), 2);
    QCOMPARE(before.size(), 4);
    QVERIFY(index->backfillMessageMetaIfNeeded().ok());
    QVERIFY(index->metaCoversEveryMessage());
    RawDb raw(path);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM message_meta;")).toInt(), 3); // the NULL role is skipped
    const auto after = *index->messages(QStringLiteral("s"));
    // Before the backfill there were four messages with the orphan at the front. Afterwards the
    // other three remain in the same order, which mid(1) expresses.
    QCOMPARE(after, before.mid(1)); // the orphan's time (4 s after 1970) put it first
    QCOMPARE(index->transcriptTail(QStringLiteral("s"), 2)->messages.first().text, QStringLiteral("second"));
    QCOMPARE(tailBefore.totalCount, 4);
    // The counts are user turns first, then assistant turns: "first" and "third" against "second".
    QCOMPARE(*index->turnCounts(QStringLiteral("s")), (TurnCounts{2, 1}));
    // Every later opening keeps the flag.
    index.reset();
    QVERIFY(openIndex(path)->metaCoversEveryMessage());
}

// Each damaged content lacks the header of a SQLite file, so opening it fails as damage and not as
// a lock or a missing folder.
void SessionIndexTest::openOrRebuild_data()
{
    QTest::addColumn<QByteArray>("content");     // of index.sqlite3; empty: none
    QTest::addColumn<bool>("earlierCopy");       // an index.sqlite3.corrupt from before
    QTest::addColumn<bool>("withWal");           // a -wal companion
    QTest::addColumn<bool>("quarantined");
    QTest::newRow("no file") << QByteArray() << false << false << false;
    QTest::newRow("not a database") << QByteArray(8192, 'x') << false << false << true;
    QTest::newRow("not a database, earlier copy kept") << QByteArray(8192, 'x') << true << false << true;
    QTest::newRow("not a database with companions") << QByteArray("garbage that is not sqlite at all") << true << true << true;
}

// Opens a path that may hold a damaged file. The damaged file has to be moved aside with its
// content intact, a working index has to take its place on disk, and copies set aside earlier must
// not be overwritten.
void SessionIndexTest::openOrRebuild()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, earlierCopy);
    QFETCH(bool, withWal);
    QFETCH(bool, quarantined);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    // The QVERIFY inside leaves the lambda only. A failed open is recorded as a failure, and the
    // test goes on without the file.
    auto write = [](const QString& p, const QByteArray& data) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    if (!content.isEmpty())
        write(path, content);
    if (earlierCopy) {
        write(path + QStringLiteral(".corrupt"), "older damaged copy");
        write(path + QStringLiteral(".corrupt-wal"), "older wal");
    }
    if (withWal)
        write(path + QStringLiteral("-wal"), "stale wal");

    SessionIndex::Opening opening = SessionIndex::openOrRebuild(path);
    QVERIFY(opening.index);
    QVERIFY(!opening.index->isInMemory());
    // A write shows that the new index is usable and not merely open.
    QVERIFY(opening.index->upsertSession(QStringLiteral("a"), QStringLiteral("/p"), at(0), {}, {}, {}, {}).ok());
    QCOMPARE(opening.quarantinedAt.has_value(), quarantined);
    QCOMPARE(opening.recovery.has_value(), quarantined);
    if (!quarantined)
        return;
    const QString moved = path + QStringLiteral(".corrupt");
    // The newest damaged file gets the plain .corrupt name. An earlier holder of that name is the
    // one that is renamed.
    QCOMPARE(*opening.quarantinedAt, moved);
    QCOMPARE(opening.recovery->quarantinedAt, opening.quarantinedAt);
    // The notice has to name the place of the moved file, since that text is how a reader learns
    // where the old data went.
    QVERIFY(opening.recovery->notice.contains(moved));
    QFile copy(moved);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), content);
    if (withWal)
        QVERIFY(QFile::exists(moved + QStringLiteral("-wal")));
    // The pattern also matches companions such as index.sqlite3.corrupt-wal, so the result is
    // filtered again below.
    const QStringList earlier = QDir(dir.path()).entryList({QStringLiteral("index.sqlite3.corrupt-*")}, QDir::Files);
    if (earlierCopy) {
        // The older copy is kept under its time, its companion beside it.
        const QStringList mains = earlier.filter(QRegularExpression(QStringLiteral("Z(-\\d+)?$")));
        // The filter accepts names that end in Z, or in Z and a counter such as Z-2. A name ending
        // in Z-wal does not match, so only main files are counted.
        QCOMPARE(mains.size(), 1);
        QFile older(dir.filePath(mains.first()));
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older damaged copy"));
        QVERIFY(QFile::exists(dir.filePath(mains.first()) + QStringLiteral("-wal")));
        QVERIFY(opening.recovery->movedPaths.contains(dir.filePath(mains.first())));

        // A third damaged file keeps both earlier copies: the second one is
        // renamed with its time too, beside the first.
        const QString second = dir.filePath(QStringLiteral("index.sqlite3.corrupt"));
        // Lets go of the index before its file is overwritten, so that no open connection writes
        // to the path while the third damaged file is put there.
        opening.index.reset();
        const QByteArray thirdContent("third damaged file, not a database either");
        write(path, thirdContent);
        // Removes the log and shared memory file that may be left beside the path. They would
        // belong to the index just closed and not to the new content.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        const SessionIndex::Opening third = SessionIndex::openOrRebuild(path);
        QVERIFY(third.index && !third.index->isInMemory());
        // The third file takes the plain name again, and by now two copies with a time in their
        // names must lie beside it.
        QCOMPARE(third.quarantinedAt, std::optional<QString>(second));
        QCOMPARE(test::readFile(second), thirdContent);
        const QStringList kept = QDir(dir.path())
                                     .entryList({QStringLiteral("index.sqlite3.corrupt-*")}, QDir::Files)
                                     .filter(QRegularExpression(QStringLiteral("Z(-\\d+)?$")));
        QCOMPARE(kept.size(), 2);
        // The contents are gathered first and looked up afterwards, so the test does not depend on
        // which time sorts first or on a counter added when two times are equal.
        QList<QByteArray> contents;
        for (const QString& name : kept)
            contents.append(test::readFile(dir.filePath(name)));
        QVERIFY(contents.contains(QByteArray("older damaged copy")));
        QVERIFY(contents.contains(content));
    } else {
        QVERIFY(earlier.filter(QRegularExpression(QStringLiteral("Z(-\\d+)?$"))).isEmpty());
    }
}

// A locked file is healthy and belongs to whoever holds it. openOrRebuild() must therefore not
// treat the failed opening as damage: it falls back to an index in memory and reports that through
// recovery, with quarantinedAt left empty.
void SessionIndexTest::busyFileIsNeverMovedAside()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    {
        RawDb setup(path);
        QVERIFY(setup.exec(QStringLiteral("CREATE TABLE intents (id TEXT); INSERT INTO intents VALUES ('mine');")));
    }
    // The exclusive transaction stays open across the call below, so the index cannot get the
    // access it needs to the file.
    RawDb holder(path);
    QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE; INSERT INTO intents VALUES ('pending');")));
    const SessionIndex::Opening opening = SessionIndex::openOrRebuild(path);
    QVERIFY(opening.index);
    QVERIFY(opening.index->isInMemory());
    QVERIFY(!opening.quarantinedAt);
    QVERIFY(opening.recovery && opening.recovery->inMemory && !opening.recovery->notice.isEmpty());
    QVERIFY(!QFile::exists(path + QStringLiteral(".corrupt")));
    // The commit works because the file was left in place. The row from setup and the pending one
    // make the two counted below.
    QVERIFY(holder.exec(QStringLiteral("COMMIT;")));
    QCOMPARE(holder.scalar(QStringLiteral("SELECT COUNT(*) FROM intents;")).toInt(), 2);

    // A folder that does not exist: in memory, nothing moved.
    const SessionIndex::Opening missing = SessionIndex::openOrRebuild(dir.filePath(QStringLiteral("none/index.sqlite3")));
    // The fallback in memory has to take writes and answer queries like any other index, which the
    // next two checks confirm.
    QVERIFY(missing.index && missing.index->isInMemory() && !missing.quarantinedAt);
    QVERIFY(missing.index->upsertSession(QStringLiteral("a"), QStringLiteral("/p"), at(0), {}, {}, {}, {}).ok());
    QCOMPARE(missing.index->allSessions(at(0))->size(), 1);
}

// A session is live when its stored flag is set and its last activity is at most 120 seconds old.
// The rows at 120 and 121 seconds pin the limit as inclusive.
void SessionIndexTest::liveness_data()
{
    QTest::addColumn<int>("storedLive");
    QTest::addColumn<double>("age");
    QTest::addColumn<bool>("live");
    QTest::newRow("fresh") << 1 << 0.0 << true;
    QTest::newRow("exactly 120 s") << 1 << 120.0 << true;
    QTest::newRow("121 s") << 1 << 121.0 << false;
    QTest::newRow("ended") << 0 << 1.0 << false;
}

// The session is stored with activity at t0 and read as if the time were t0 plus the age. The
// liveness limit is thus applied when the record is read, with no write in between.
void SessionIndexTest::liveness()
{
    QFETCH(int, storedLive);
    QFETCH(double, age);
    auto index = openIndex(QStringLiteral(":memory:"));
    addSession(*index, QStringLiteral("s"), QStringLiteral("/p"), 0);
    if (!storedLive)
        QVERIFY(index->markSessionEnded(QStringLiteral("s")).ok());
    const auto record = *index->session(QStringLiteral("s"), at(age));
    QVERIFY(record);
    // QTEST compares with the column of that name in the current row, so this one needs no QFETCH.
    QTEST(record->isLive, "live");
    // Neither ending the session nor its age may change the stored activity time.
    QCOMPARE(record->lastActivityAt, t0);
}

// Shows which columns a second upsert of the same id replaces. The activity time and the live flag
// follow the latest call, an optional column changes only if a value is given, and the project
// path, title and end cause stay as they were.
void SessionIndexTest::upsertRules()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    QVERIFY(index->upsertSession(QStringLiteral("s"), QStringLiteral("/p"), at(100), QStringLiteral("parent"), QStringLiteral("/cwd"),
                                 QStringLiteral("/p/s.jsonl"), SessionChildKind::subagent).ok());
    QVERIFY(index->recordSessionEnd(QStringLiteral("s"), QStringLiteral("stopped")).ok());
    QVERIFY(index->setCustomTitle(QStringLiteral("s"), QStringLiteral("Title")).ok());
    // Older time, other project, absent optionals.
    QVERIFY(index->upsertSession(QStringLiteral("s"), QStringLiteral("/other"), at(50), {}, {}, {}, {}).ok());
    auto record = **index->session(QStringLiteral("s"), at(50));
    // The time went back from 100 to 50: the upsert stores the time it is given and does not keep
    // the larger one.
    QCOMPARE(record.lastActivityAt, at(50));
    // The recorded end is undone as far as the live flag goes, since new activity makes the
    // session live again. The cause of the earlier end is still there on the next line.
    QVERIFY(record.isLive);
    QCOMPARE(record.endCause, std::optional<QString>(QStringLiteral("stopped")));
    QCOMPARE(record.projectPath, QStringLiteral("/p"));
    QCOMPARE(record.cwd, std::optional<QString>(QStringLiteral("/cwd")));
    QCOMPARE(record.parentSessionId, std::optional<QString>(QStringLiteral("parent")));
    QCOMPARE(record.sourcePath, std::optional<QString>(QStringLiteral("/p/s.jsonl")));
    QCOMPARE(record.customTitle, std::optional<QString>(QStringLiteral("Title")));
    QCOMPARE(record.childKind, std::optional(SessionChildKind::subagent));
    QVERIFY(index->upsertSession(QStringLiteral("s"), QStringLiteral("/p"), at(60), {}, QStringLiteral("/new"), {}, {}).ok());
    QCOMPARE((*index->session(QStringLiteral("s"), at(60)))->cwd, std::optional<QString>(QStringLiteral("/new")));
    // The upsert above left /p in place although it was given /other, so moving a session to
    // another project takes this separate call.
    QVERIFY(index->updateProjectPath(QStringLiteral("s"), QStringLiteral("/moved")).ok());
    QCOMPARE((*index->session(QStringLiteral("s"), at(60)))->projectPath, QStringLiteral("/moved"));
    // Updates of unknown ids add nothing.
    QVERIFY(index->setCustomTitle(QStringLiteral("nobody"), QStringLiteral("x")).ok());
    QVERIFY(index->recordSessionEnd(QStringLiteral("nobody"), QStringLiteral("failed")).ok());
    QCOMPARE(index->allSessions(at(0))->size(), 1);
    // The read succeeds and holds an empty optional, which is how an unknown id differs from a
    // failed query.
    QVERIFY(!*index->session(QStringLiteral("nobody"), at(0)));
}

void SessionIndexTest::messagesToolCallsEditsOffsets()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = openIndex(path);
    // No role is passed, as for tool output. It has to be stored as an empty string in both
    // tables, because a row with a NULL role would be skipped by the backfill.
    QVERIFY(index->insertMessage(QStringLiteral("s"), std::nullopt, QStringLiteral("tool output"), at(1)).ok());
    RawDb raw(path);
    // QString() compares equal to an empty string, so this check alone would also pass for NULL.
    // The next line rules NULL out.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT role FROM messages;")).toString(), QString());
    QVERIFY(!raw.scalar(QStringLiteral("SELECT role FROM messages;")).isNull());
    // A message and its metadata share one rowid, and the queries join on it. The count shows that
    // insertMessage wrote both rows under the same number.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM messages m JOIN message_meta mm ON mm.rowid = m.rowid AND mm.role = '';")).toInt(), 1);
    // A metadata row without its message (left by an earlier version) at the
    // id the next message takes is replaced, not a failed write.
    const qint64 nextId = at(3).toMSecsSinceEpoch() * SessionIndexWriter::rowidsPerMillisecond;
    // The first id of a millisecond is its time since 1970 times rowidsPerMillisecond. This puts a
    // stray metadata row exactly where the message for at(3) will go.
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO message_meta VALUES (%1, 'gone', 'user', 0);").arg(nextId)));
    QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("assistant"), QStringLiteral("later"), at(3)).ok());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT session_id || ' ' || role FROM message_meta WHERE rowid = %1;").arg(nextId)).toString(),
             QStringLiteral("s assistant"));

    // The same tool call id is recorded twice, as happens when a transcript is read again. One row
    // remains and it keeps the first time, at(1) and not at(9).
    QVERIFY(index->recordToolCall(QStringLiteral("s"), QStringLiteral("t1"), at(1)).ok());
    QVERIFY(index->recordToolCall(QStringLiteral("s"), QStringLiteral("t1"), at(9)).ok());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM tool_calls;")).toInt(), 1);
    // Times are stored as seconds since 1970 with a fraction, hence the division of the
    // milliseconds by 1000.0.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT called_at FROM tool_calls;")).toDouble(), at(1).toMSecsSinceEpoch() / 1000.0);
    QCOMPARE(*index->toolCallCount(QStringLiteral("s")), 1);
    QCOMPARE(index->sessionWork(QStringLiteral("s"))->toolCalls, 1);

    // Unlike tool calls, equal edits are not merged: two with the same path, session and time, and
    // one by another session, make three rows.
    QVERIFY(index->recordFileEdit(QStringLiteral("/r/a.c"), QStringLiteral("s"), at(5)).ok());
    QVERIFY(index->recordFileEdit(QStringLiteral("/r/a.c"), QStringLiteral("s"), at(5)).ok());
    QVERIFY(index->recordFileEdit(QStringLiteral("/r/a.c"), QStringLiteral("old"), at(2)).ok());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM file_edits;")).toInt(), 3);
    QCOMPARE(*index->lastEditingSession(QStringLiteral("/r/a.c"), at(0)), std::optional<QString>(QStringLiteral("s")));
    QVERIFY(index->recordFileEdit(QStringLiteral("/r/b.c"), QStringLiteral("old"), at(2)).ok());
    // The second argument is the earliest time that counts, limit included. The edit at 2 is out
    // of reach from 3 and found from 2.
    QCOMPARE(*index->lastEditingSession(QStringLiteral("/r/b.c"), at(3)), std::optional<QString>());
    QCOMPARE(*index->lastEditingSession(QStringLiteral("/r/b.c"), at(2)), std::optional<QString>(QStringLiteral("old")));

    // A path without a stored offset reads as 0, the start of the file, and is not an error.
    QCOMPARE(*index->offset(QStringLiteral("/t.jsonl")), quint64(0));
    QVERIFY(index->setOffset(QStringLiteral("/t.jsonl"), 4096).ok());
    // Replaces the 4096 stored before, with a value past 32 bits to show that it is not cut short.
    QVERIFY(index->setOffset(QStringLiteral("/t.jsonl"), quint64(1) << 40).ok());
    QCOMPARE(*index->offset(QStringLiteral("/t.jsonl")), quint64(1) << 40);
    // SQLite integers are signed 64-bit numbers with 2^63 - 1 as the largest. An offset of 2^63
    // has to be refused, as storing it would turn it negative.
    QVERIFY(!index->setOffset(QStringLiteral("/t.jsonl"), quint64(1) << 63).ok());
    QVERIFY(index->deleteOffset(QStringLiteral("/t.jsonl")).ok());
    QCOMPARE(*index->offset(QStringLiteral("/t.jsonl")), quint64(0));

    QVERIFY(!*index->hasBackfilledFileEdits(QStringLiteral("/root")));
    QVERIFY(index->markFileEditsBackfilled(QStringLiteral("/root")).ok());
    // Marking the same root twice must succeed, so a caller need not ask first.
    QVERIFY(index->markFileEditsBackfilled(QStringLiteral("/root")).ok());
    QVERIFY(*index->hasBackfilledFileEdits(QStringLiteral("/root")));

    // There are messages and edits for "s" but no row in sessions, so this records nothing. That
    // is why the cause "x" is absent from the counts below.
    QVERIFY(index->recordSessionEnd(QStringLiteral("s"), QStringLiteral("x")).ok());
    addSession(*index, QStringLiteral("a"), QStringLiteral("/p"), 0);
    addSession(*index, QStringLiteral("b"), QStringLiteral("/p"), 0);
    QVERIFY(index->recordSessionEnd(QStringLiteral("a"), QStringLiteral("clean_exit")).ok());
    QVERIFY(index->recordSessionEnd(QStringLiteral("b"), QStringLiteral("clean_exit")).ok());
    QCOMPARE(*index->endCauseCounts(), (QMap<QString, int>{{QStringLiteral("clean_exit"), 2}}));
}

// All writes of a batch stand or fall together. The offset matters most here: had it stayed while
// the messages were lost, the reader would go on from 100 and those messages would be missing for
// good.
void SessionIndexTest::failedBatchLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = openIndex(path);
    RawDb raw(path);
    // The metadata table is gone, so the last message of the batch fails.
    QVERIFY(raw.exec(QStringLiteral("DROP TABLE message_meta;")));
    // The callback passes on the first failure it meets, and a returned failure is what makes
    // transaction() roll back.
    const Status status = index->transaction([&]() -> Status {
        if (Status s = index->setOffset(QStringLiteral("/t.jsonl"), 100); !s.ok())
            return s;
        if (Status s = index->upsertSession(QStringLiteral("s"), QStringLiteral("/p"), at(0), {}, {}, {}, {}); !s.ok())
            return s;
        if (Status s = index->recordFileEdit(QStringLiteral("/a"), QStringLiteral("s"), at(0)); !s.ok())
            return s;
        if (Status s = index->recordToolCall(QStringLiteral("s"), QStringLiteral("t"), at(0)); !s.ok())
            return s;
        return index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("hi"), at(0));
    });
    QVERIFY(!status.ok());
    // The reason must carry SQLite's own text, which names the missing table, and not just say
    // that the batch failed.
    QVERIFY(status.reason().contains(QStringLiteral("message_meta")));
    QCOMPARE(*index->offset(QStringLiteral("/t.jsonl")), quint64(0));
    // Adds up the four tables so that a single row left in any one of them makes the sum differ
    // from 0.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM messages) + "
                                       "(SELECT COUNT(*) FROM file_edits) + (SELECT COUNT(*) FROM tool_calls);")).toInt(), 0);
    // The index goes on working after the failure.
    QVERIFY(index->transaction([&] { return index->setOffset(QStringLiteral("/t.jsonl"), 7); }).ok());
    QCOMPARE(*index->offset(QStringLiteral("/t.jsonl")), quint64(7));
}

// A process killed while it ingests (inside a batch, or while its log is being
// copied back into the file) leaves a sound file holding every batch it had
// committed, whole, and no part of the next.
void SessionIndexTest::killedWriterLeavesWholeBatches()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    const QString transcript = QStringLiteral("/t.jsonl");
    constexpr int batchSize = 64;
    // Enough batches for several checkpoints of the log.
    constexpr int batchesBeforeKill = 240;
    // The child reports each committed batch through the pipe, which tells the parent when enough
    // work is done without looking at the database.
    int pipe[2];
    QCOMPARE(::pipe(pipe), 0);
    // The fork comes before any index is opened. A SQLite connection must not be carried into a
    // child process, so the child opens its own and the parent waits until the child is dead.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipe[0]);
        auto opened = SessionIndex::open(path);
        // The child leaves through _exit, here and below, so that it does not run the destructors
        // and exit handlers it shares with the test, such as the one that deletes the temporary
        // folder.
        if (!opened)
            ::_exit(1);
        SessionIndex& index = **opened;
        // The text has 27 characters repeated 80 times, 2160 in all. Messages of that size make
        // the log grow fast enough to be copied back several times.
        const QString text = QStringLiteral("several words of a message ").repeated(80);
        // Has no end of its own: the child writes until it is killed or a step fails, and a
        // failure ends it with a normal exit code that the parent can tell from a signal.
        for (int batch = 0;; ++batch) {
            const Status status = index.transaction([&]() -> Status {
                for (int i = 0; i < batchSize; ++i) {
                    if (Status s = index.insertMessage(QStringLiteral("s"), QStringLiteral("user"), text,
                                                       at(batch + i / 1000.0));
                        !s.ok())
                        return s;
                }
                // The offset counts finished batches and is written in the same transaction as
                // their messages. After the kill it states how many messages must be there.
                return index.setOffset(transcript, quint64(batch + 1));
            });
            // Sent after the commit has returned, so the parent cannot hear of a batch that was
            // not committed.
            const int committed = batch + 1;
            if (!status.ok() || ::write(pipe[1], &committed, sizeof committed) != sizeof committed)
                ::_exit(2);
        }
    }
    ::close(pipe[1]);
    // The parent closed its copy of the write end just before. Without that, read() would not
    // report the end of the pipe after an early exit of the child, and the loop below would hang.
    int committed = 0;
    while (committed < batchesBeforeKill && ::read(pipe[0], &committed, sizeof committed) == sizeof committed) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe[0]);
    // True when a signal ended the child. If it had stopped by itself with code 1 or 2, the checks
    // after this would say nothing about a kill.
    QVERIFY2(WIFSIGNALED(status), "the writer stopped before it was killed");
    QCOMPARE(committed, batchesBeforeKill);

    auto index = openIndex(path);
    QVERIFY(index);
    RawDb raw(path);
    // Checks the structure of the file itself. The insert on the next line is the full-text
    // table's own command for checking its index and adds no message.
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA integrity_check;")).toString(), QStringLiteral("ok"));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO messages(messages) VALUES('integrity-check');")));
    // May be larger than committed, as the child can finish more batches between its last report
    // that was read and the kill.
    const quint64 batches = *index->offset(transcript);
    QVERIFY(batches >= quint64(committed));
    // With 240 batches of 64 this would be 15360 messages. One more or fewer means that part of a
    // batch was kept or lost, and message_meta has to agree.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM messages;")).toLongLong(), qint64(batches) * batchSize);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM message_meta;")).toLongLong(),
             qint64(batches) * batchSize);
}

// A transaction inside another can fail by itself. Its writes are undone, the outer one keeps its
// own, and the outer callback decides whether the failure matters.
void SessionIndexTest::nestedTransaction()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    const Status outer = index->transaction([&]() -> Status {
        addSession(*index, QStringLiteral("kept"), QStringLiteral("/p"), 0);
        const Status inner = index->transaction([&]() -> Status {
            addSession(*index, QStringLiteral("dropped"), QStringLiteral("/p"), 0);
            return Status::failure(QStringLiteral("no"));
        });
        // Turns the expected inner failure into success. Returning inner as it is would roll back
        // "kept" as well.
        return inner.ok() ? Status::failure(QStringLiteral("inner should fail")) : Status::success();
    });
    QVERIFY(outer.ok());
    QVERIFY(*index->session(QStringLiteral("kept"), at(0)));
    QVERIFY(!*index->session(QStringLiteral("dropped"), at(0)));
}

// One set of sessions serves all the list queries. It has three children of "top", one of each
// kind of child_kind value (none, subagent, machinery), three ended sessions with different
// causes, and one live-marked session a day old.
void SessionIndexTest::sessionLists()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    addSession(*index, QStringLiteral("top"), QStringLiteral("/p"), 1000);
    addSession(*index, QStringLiteral("agent-1"), QStringLiteral("/p/top/subagents"), 1001, QStringLiteral("top"));
    addSession(*index, QStringLiteral("sub"), QStringLiteral("/p/top/subagents"), 1002, QStringLiteral("top"), SessionChildKind::subagent);
    addSession(*index, QStringLiteral("mach"), QStringLiteral("/c"), 1003, QStringLiteral("top"), SessionChildKind::machinery);
    addSession(*index, QStringLiteral("closed"), QStringLiteral("/p"), 400);
    addSession(*index, QStringLiteral("stopped"), QStringLiteral("/p"), 1500);
    addSession(*index, QStringLiteral("failed"), QStringLiteral("/p"), 1);
    addSession(*index, QStringLiteral("yesterday"), QStringLiteral("/p"), -86400);
    QVERIFY(index->recordSessionEnd(QStringLiteral("closed"), QStringLiteral("panel_closed")).ok());
    QVERIFY(index->recordSessionEnd(QStringLiteral("stopped"), QStringLiteral("stopped")).ok());
    QVERIFY(index->recordSessionEnd(QStringLiteral("failed"), QStringLiteral("failed")).ok());
    // Strips the records down to their ids in the order returned. The Result is opened without a
    // check, so a failed query stops the test here.
    auto ids = [](const Result<QList<SessionRecord>>& records) {
        QStringList list;
        for (const SessionRecord& r : *records)
            list.append(r.id);
        return list;
    };
    // Newest first, so "sub" at 1002 comes before "agent-1" at 1001. "mach" is the newest of the
    // three and is left out.
    QCOMPARE(ids(index->childSessions(QStringLiteral("top"), at(0))), (QStringList{QStringLiteral("sub"), QStringLiteral("agent-1")}));
    // The sessions owed a note are those at the top level with no end cause, plus the one that
    // failed. The children have no end cause either and are not listed, and neither are the closed
    // and the stopped session.
    QCOMPARE(ids(index->sessionsOwedANote(at(0))), (QStringList{QStringLiteral("top"), QStringLiteral("failed"), QStringLiteral("yesterday")}));
    // Differs from the list above by "failed" alone, which does have a cause.
    QCOMPARE(ids(index->sessionsWithoutEndCause(at(0))), (QStringList{QStringLiteral("top"), QStringLiteral("yesterday")}));
    QCOMPARE(index->allSessions(at(0))->size(), 8);
    // The list of all sessions runs newest first as well, and "stopped" at 1500 has the latest
    // activity.
    QCOMPARE(index->allSessions(at(0))->first().id, QStringLiteral("stopped"));
    // Within 600 s of 1000 + 599: live-marked ones of any age, and ended ones active in the window.
    const QStringList active = ids(index->activeSessions(600, at(1599)));
    QVERIFY(active.contains(QStringLiteral("yesterday")));
    QVERIFY(active.contains(QStringLiteral("stopped")));
    QVERIFY(!active.contains(QStringLiteral("closed")));
    QVERIFY(!active.contains(QStringLiteral("failed")));
    // Ends "top" without touching its activity time of 1000, so from here on it is listed by the
    // window and no longer by its live flag.
    QVERIFY(index->recordSessionEnd(QStringLiteral("top"), QStringLiteral("x")).ok());
    QVERIFY(ids(index->activeSessions(600, at(1599))).contains(QStringLiteral("top")));       // 599 s ago
    QVERIFY(!ids(index->activeSessions(600, at(1601))).contains(QStringLiteral("top")));      // 601 s ago
}

// A project's sessions are those under its exact path and those under its worktree folders, whose
// names add --claude-worktrees- and a name. Deeper folders and other names that merely begin the
// same way do not belong.
void SessionIndexTest::projectPathSessions()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    // Contains an underscore and a percent sign, both wildcards in a LIKE pattern. If they were
    // not escaped, the path of "wildcard" would match, with X for the underscore and nothing for
    // the percent sign.
    const QString p = QStringLiteral("/c/projects/-r-my_app%");
    addSession(*index, QStringLiteral("own"), p, 5);
    addSession(*index, QStringLiteral("tree"), p + QStringLiteral("--claude-worktrees-feat"), 4);
    // Starts like the worktree of "tree" but goes on past a slash, so it is a folder inside the
    // worktree and not the worktree itself.
    addSession(*index, QStringLiteral("nested"), p + QStringLiteral("--claude-worktrees-feat/x/subagents"), 3);
    addSession(*index, QStringLiteral("longer"), p + QStringLiteral("-other"), 2);
    addSession(*index, QStringLiteral("wildcard"), QStringLiteral("/c/projects/-r-myXapp--claude-worktrees-feat"), 1);
    addSession(*index, QStringLiteral("other"), QStringLiteral("/q"), 6);
    QStringList ids;
    const auto found = index->sessions({p}, at(0));
    for (const SessionRecord& r : *found)
        ids.append(r.id);
    QCOMPARE(ids, (QStringList{QStringLiteral("own"), QStringLiteral("tree")}));
    // Several paths are answered together: "own" and "tree" from the first and "other" from the
    // second.
    QCOMPARE(index->sessions({p, QStringLiteral("/q")}, at(0))->size(), 3);
    // No paths means no sessions, not all of them.
    QVERIFY(index->sessions({}, at(0))->isEmpty());
    // Quotes and SQL in a path are data.
    QVERIFY(index->sessions({QStringLiteral("x' OR 1=1 --")}, at(0))->isEmpty());
}

// Groups sessions by the folder they worked in, whatever project path they were stored under.
// Three sessions reach the same repository by different ways and must be added into one total.
void SessionIndexTest::totalsByProject()
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    // The folder has to exist on disk, because a project path without a working directory is
    // turned back into a folder by looking for one that is there.
    QVERIFY(QDir().mkpath(repo));
    auto index = openIndex(QStringLiteral(":memory:"));
    addSession(*index, QStringLiteral("a"), QStringLiteral("/c/projects/x"), 10, {}, {}, repo);
    // The working directory is inside a worktree below the repository, so the session counts for
    // the repository.
    addSession(*index, QStringLiteral("b"), QStringLiteral("/c/projects/y"), 30, {}, {}, repo + QStringLiteral("/.claude/worktrees/feat/src"));
    // Has no working directory. Its project name is the repository path with each slash replaced
    // by a dash, which cannot be reversed from the text alone as a folder name may contain dashes
    // too.
    addSession(*index, QStringLiteral("c"), QStringLiteral("/c/projects/") + QString(repo).replace(u'/', u'-'), 20);
    // Matches no folder and is left out altogether. It is the newest session, so its time of 40
    // would show up in the total if it were counted.
    addSession(*index, QStringLiteral("gone"), QStringLiteral("/c/projects/-no-such-folder-anywhere"), 40);
    const auto totals = *index->sessionTotalsByProjectPath();
    QCOMPARE(totals.size(), 1);
    // The total holds the latest activity, 30 from "b", and the number of sessions.
    QCOMPARE(totals.value(repo), (ProjectSessionTotals{at(30), 3}));
}

// Every query about messages has two forms, one that reads the messages table alone and one that
// goes through message_meta. The same expectations run against both, so a change to one form has
// to be matched in the other.
void SessionIndexTest::messageQueries_data()
{
    QTest::addColumn<bool>("metaForm");
    QTest::newRow("scanning messages") << false;
    QTest::newRow("through message_meta") << true;
}

void SessionIndexTest::messageQueries()
{
    QFETCH(bool, metaForm);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = openIndex(path);
    // Ten messages; the two at time 5 keep their insertion order.
    const QList<std::pair<const char*, double>> rows{{"user", 1}, {"assistant", 2}, {"", 3}, {"user", 4}, {"assistant", 5},
                                                      {"user", 5}, {"system", 6}, {"user", 7}, {"", 8}, {"assistant", 9}};
    // An empty role in the list stands for a message without one and is passed as nullopt. The
    // text carries the position, so m4 is the fifth message.
    for (int i = 0; i < rows.size(); ++i) {
        const QString role = QString::fromLatin1(rows[i].first);
        QVERIFY(index->insertMessage(QStringLiteral("s"), role.isEmpty() ? std::nullopt : std::optional(role),
                                     QStringLiteral("m%1").arg(i), at(rows[i].second)).ok());
    }
    QVERIFY(index->insertMessage(QStringLiteral("other"), QStringLiteral("assistant"), QStringLiteral("o1"), at(0)).ok());
    // New messages get their metadata as they are written, so the scanning form has to be forced:
    // the rows and the flag are deleted and the file is opened again to take notice.
    if (!metaForm) {
        index.reset();
        RawDb raw(path);
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM message_meta_backfilled; DELETE FROM message_meta;")));
        index = openIndex(path);
        QVERIFY(!index->metaCoversEveryMessage());
    } else {
        QVERIFY(index->metaCoversEveryMessage());
    }
    const QString s = QStringLiteral("s");
    // Four user turns (m0, m3, m5, m7) and three assistant turns (m1, m4, m9). The system message
    // and the two without a role are in neither number.
    QCOMPARE(*index->turnCounts(s), (TurnCounts{4, 3}));
    QCOMPARE(*index->firstUserMessage(s), std::optional<QString>(QStringLiteral("m0")));
    QCOMPARE(*index->lastUserTurnAt(s), std::optional<QDateTime>(at(7)));
    // The session exists but holds a single assistant message, so there is no last user turn.
    QCOMPARE(*index->lastUserTurnAt(QStringLiteral("other")), std::optional<QDateTime>());
    QCOMPARE(index->messages(s)->size(), 10);
    // The second argument is the number of messages to skip, and a negative one counts as 0.
    QCOMPARE(index->messages(s, -3)->size(), 10);
    const auto skipped = *index->messages(s, 8);
    // A message without a role is part of the transcript and comes back with an empty role.
    QCOMPARE(skipped, (QList<TranscriptMessage>{{QString(), QStringLiteral("m8")}, {QStringLiteral("assistant"), QStringLiteral("m9")}}));
    // m4 and m5 have the same time. Skipping four and then five messages lands on one after the
    // other, which pins the insertion order between them.
    QCOMPARE(index->messages(s, 4)->first().text, QStringLiteral("m4"));
    QCOMPARE(index->messages(s, 5)->first().text, QStringLiteral("m5"));

    // The page holds the last three messages, oldest first, while totalCount covers the whole
    // session and not just the page.
    const TranscriptPage tail = *index->transcriptTail(s, 3);
    QCOMPARE(tail.totalCount, 10);
    QCOMPARE(tail.messages.size(), 3);
    QCOMPARE(tail.messages.first().text, QStringLiteral("m7"));
    QCOMPARE(tail.messages.last().text, QStringLiteral("m9"));
    // Cuts the transcript exactly before the two messages of equal time, where an unstable order
    // would swap them or drop one.
    const TranscriptPage tailTies = *index->transcriptTail(s, 6);
    QCOMPARE(tailTies.messages.at(0).text, QStringLiteral("m4"));
    QCOMPARE(tailTies.messages.at(1).text, QStringLiteral("m5"));
    // A limit of 0 and an unknown session give the same empty page, and neither is an error.
    QCOMPARE(*index->transcriptTail(s, 0), TranscriptPage());
    QCOMPARE(*index->transcriptTail(QStringLiteral("none"), 5), TranscriptPage());

    // Oldest first of the latest two. m8 lies between them in time but has no role and is passed
    // over.
    QCOMPARE(*index->latestMessages(s, 2), (QStringList{QStringLiteral("m7"), QStringLiteral("m9")}));
    QCOMPARE(*index->latestMessages(s, 0), QStringList());
    // The limit of 2 applies per session. A session without a user message and an unknown one have
    // no key in the map, instead of a key with an empty list.
    const auto earliest = *index->earliestUserMessages({s, QStringLiteral("other"), QStringLiteral("none")}, 2);
    QCOMPARE(earliest.size(), 1);
    QCOMPARE(earliest.value(s), (QStringList{QStringLiteral("m0"), QStringLiteral("m3")}));
    QVERIFY(index->earliestUserMessages({}, 2)->isEmpty());
    QVERIFY(index->earliestUserMessages({s}, 0)->isEmpty());
}

// The query is plain text that the user typed. Message text is matched as a phrase of whole words,
// and titles are matched anywhere inside them. Characters with a meaning for the full-text syntax,
// for LIKE or for SQL must lose it.
void SessionIndexTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("firstSnippet");
    QTest::newRow("word") << QStringLiteral("parser") << QStringList{QStringLiteral("s1")} << QStringLiteral("fix the [parser] today");
    // The words have to stand next to each other in this order, and the next row shows that the
    // reverse order finds nothing.
    QTest::newRow("phrase in order") << QStringLiteral("the parser") << QStringList{QStringLiteral("s1")} << QString();
    QTest::newRow("words out of order") << QStringLiteral("parser the") << QStringList() << QString();
    QTest::newRow("fts operators are text") << QStringLiteral("parser OR NOT (x* AND y:z) NEAR") << QStringList() << QString();
    // The quote is left open on purpose: passed on unescaped, it would be a syntax error in the
    // full-text query instead of a match.
    QTest::newRow("quotes") << QStringLiteral("say \"hello") << QStringList{QStringLiteral("s2")} << QString();
    QTest::newRow("column filter is text") << QStringLiteral("session_id:s1") << QStringList() << QString();
    QTest::newRow("title only") << QStringLiteral("50% off") << QStringList{QStringLiteral("t1")} << QStringLiteral("Sale 50% off_now");
    QTest::newRow("percent literal") << QStringLiteral("0%") << QStringList{QStringLiteral("t1")} << QString();
    QTest::newRow("underscore literal") << QStringLiteral("f_n") << QStringList{QStringLiteral("t1")} << QString();
    // As a wildcard the underscore would match the middle letter of "off" in the title of t1.
    QTest::newRow("underscore is not a wildcard") << QStringLiteral("o_f") << QStringList() << QString();
    // s3 matches by its message and by its title. It is expected once, with the message's snippet.
    QTest::newRow("message beats title") << QStringLiteral("deploy") << QStringList{QStringLiteral("s3")} << QStringLiteral("[deploy] it");
    // An empty query has no words to look up in messages but is contained in any title, so the two
    // titled sessions come back.
    QTest::newRow("empty matches titles only") << QString() << QStringList{QStringLiteral("t1"), QStringLiteral("s3")} << QString();
    QTest::newRow("sql quote") << QStringLiteral("'; DROP TABLE sessions; --") << QStringList() << QString();
}

void SessionIndexTest::search()
{
    QFETCH(QString, query);
    auto index = openIndex(QStringLiteral(":memory:"));
    addSession(*index, QStringLiteral("s1"), QStringLiteral("/p"), 0);
    addSession(*index, QStringLiteral("s2"), QStringLiteral("/p"), 0);
    addSession(*index, QStringLiteral("s3"), QStringLiteral("/p"), 0);
    addSession(*index, QStringLiteral("t1"), QStringLiteral("/p"), 0);
    QVERIFY(index->insertMessage(QStringLiteral("s1"), QStringLiteral("user"), QStringLiteral("fix the parser today"), at(0)).ok());
    QVERIFY(index->insertMessage(QStringLiteral("s2"), QStringLiteral("assistant"), QStringLiteral("I say \"hello\" back"), at(0)).ok());
    QVERIFY(index->insertMessage(QStringLiteral("s3"), QStringLiteral("user"), QStringLiteral("deploy it"), at(0)).ok());
    QVERIFY(index->setCustomTitle(QStringLiteral("s3"), QStringLiteral("deploy work")).ok());
    QVERIFY(index->setCustomTitle(QStringLiteral("t1"), QStringLiteral("Sale 50% off_now")).ok());

    const auto results = index->search(query);
    QVERIFY2(results.ok(), qPrintable(results.reason()));
    QStringList sessions;
    for (const SearchResult& r : *results)
        sessions.append(r.sessionId);
    // Message hits come first; the order among title-only hits is the store's.
    QFETCH(QStringList, expected);
    // Comparing the sizes first guards the call to first() below and catches a session listed
    // twice, which the comparison as sets would hide.
    QCOMPARE(sessions.size(), expected.size());
    // An expected id that starts with t stands for a title hit, for which no order is promised.
    // For the others the message hit has to be at the front.
    if (!expected.isEmpty() && !expected.first().startsWith(u't'))
        QCOMPARE(sessions.first(), expected.first());
    QCOMPARE(QSet<QString>(sessions.begin(), sessions.end()), QSet<QString>(expected.begin(), expected.end()));
    QFETCH(QString, firstSnippet);
    if (!firstSnippet.isEmpty())
        QCOMPARE(results->first().snippet, firstSnippet);
    for (const SearchResult& r : *results) {
        // A title hit shows the whole title as its snippet, without the brackets that mark words
        // in a message.
        if (r.title)
            QCOMPARE(*r.title, r.snippet);
    }
    // Runs in each row but matters for the SQL one: the sessions table must still be there after
    // the search.
    QVERIFY(*index->session(QStringLiteral("s1"), at(0)));
}

// A batch of 0 means one transaction for all messages. The rows vary the order and the grouping,
// because neither may change which messages count as the newest.
void SessionIndexTest::searchRanksAndCaps_data()
{
    QTest::addColumn<bool>("newestFirst"); // ingested from the newest message back
    QTest::addColumn<int>("batch");        // messages per transaction
    QTest::newRow("in time order, one batch") << false << 0;
    QTest::newRow("newest first, one batch") << true << 0;
    QTest::newRow("newest first, many batches") << true << 100;
}

// The best hit by rank comes first, among the newest matches by message time
// only (whatever the order they were ingested in): the oldest message is the
// best match of all but lies outside the window.
void SessionIndexTest::searchRanksAndCaps()
{
    QFETCH(bool, newestFirst);
    QFETCH(int, batch);
    auto index = openIndex(QStringLiteral(":memory:"));
    // A hundred more messages than the window holds, so s0 to s99 are too old to be ranked.
    const int count = SessionIndex::rankedSearchWindow + 100;
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order.append(newestFirst ? count - 1 - i : i);
    // Steps by the batch size, or by the whole list if that is 0, in which case mid() gets -1 and
    // returns everything from the start.
    for (qsizetype from = 0; from < order.size(); from += batch > 0 ? batch : order.size()) {
        const QList<int> part = order.mid(from, batch > 0 ? batch : -1);
        QVERIFY(index->transaction([&]() -> Status {
            for (const int i : part) {
                QString text = QStringLiteral("a needle in hay number %1 with more words").arg(i);
                // The best match by far, placed at the oldest time. If the window followed the
                // order of writing, it would be taken in when the newest messages are written
                // first.
                if (i == 0)
                    text = QStringLiteral("needle needle needle needle");
                else if (i == count - 50)
                    text = QStringLiteral("needle needle needle");
                if (Status s = index->insertMessage(QStringLiteral("s%1").arg(i), QStringLiteral("user"), text, at(i)); !s.ok())
                    return s;
            }
            return Status::success();
        }).ok());
    }
    const auto results = *index->search(QStringLiteral("needle"));
    // Far more messages in the window match, so this is the cap on the number of results.
    QCOMPARE(results.size(), 100);
    // Three occurrences in a short text beat the long ones with a single occurrence, and this
    // message lies 50 from the newest end, inside the window.
    QCOMPARE(results.first().sessionId, QStringLiteral("s%1").arg(count - 50));
    QCOMPARE(results.first().snippet, QStringLiteral("[needle] [needle] [needle]"));
    for (const SearchResult& r : results)
        QVERIFY(r.sessionId != u"s0");
    // Every message is still there once, in time order.
    QCOMPARE(index->messages(QStringLiteral("s1"))->size(), 1);
    QCOMPARE(index->latestMessages(QStringLiteral("s0"), 1)->size(), 1);
}

// Within the window, hits come in the order of the full-text table's own
// rank: more occurrences and shorter messages first.
void SessionIndexTest::searchOrdersAsTheFullTextRank()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    // Uses a file and not memory so that the second connection below can ask the full-text table
    // directly.
    auto index = openIndex(path);
    // The texts vary both the number of occurrences and the length, so that a ranking by just one
    // of the two would give a different order.
    const QStringList texts = {
        QStringLiteral("one needle in a long message with many other words around it here"),
        QStringLiteral("needle needle"),
        QStringLiteral("needle"),
        QStringLiteral("a needle and another needle in a longer message"),
        QStringLiteral("the needle and some words"),
        QStringLiteral("needle needle needle in between words of a much longer message than most are"),
    };
    for (qsizetype i = 0; i < texts.size(); ++i)
        QVERIFY(index->insertMessage(QStringLiteral("s%1").arg(i), QStringLiteral("user"), texts[i], at(double(i))).ok());

    const auto results = index->search(QStringLiteral("needle"));
    QVERIFY(results.ok());
    QStringList found;
    for (const SearchResult& r : *results)
        found.append(r.sessionId);
    QStringList ranked;
    RawDb raw(path);
    sqlite3_stmt* s = nullptr;
    // Smaller rank values are better matches in SQLite's full-text tables, so the plain ascending
    // order puts the best first.
    QCOMPARE(sqlite3_prepare_v2(raw.handle(), "SELECT session_id FROM messages WHERE messages MATCH 'needle' ORDER BY rank;",
                                -1, &s, nullptr),
             SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW)
        ranked.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
    sqlite3_finalize(s);
    // Makes sure that the direct query returned all the texts. Two lists cut short in the same way
    // would otherwise compare equal.
    QCOMPARE(ranked.size(), texts.size());
    QCOMPARE(found, ranked);
}

// Messages are numbered by their time; the messages past a millisecond's
// numbers take the next millisecond's, also when that millisecond's own
// messages come in a later batch.
void SessionIndexTest::moreMessagesInOneMillisecondThanItHasIds()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    // Three more than the ids of one millisecond, so the last three messages take ids that belong
    // to the next one.
    const int crowded = int(SessionIndexWriter::rowidsPerMillisecond) + 3;
    QVERIFY(index->transaction([&]() -> Status {
        for (int i = 0; i < crowded; ++i) {
            if (Status s = index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("m"), at(0)); !s.ok())
                return s;
        }
        return Status::success();
    }).ok());
    // Falls in the millisecond whose first ids are already taken by those three. It must get a
    // free id and not replace a message or fail.
    QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("assistant"), QStringLiteral("next millisecond"), at(0.001)).ok());
    QCOMPARE(*index->turnCounts(QStringLiteral("s")), (TurnCounts{crowded, 1}));
    // The ids handed over must not upset the order: the message with the later time is still the
    // latest.
    QCOMPARE(*index->latestMessages(QStringLiteral("s"), 1), QStringList{QStringLiteral("next millisecond")});
}

// A transcript whose offset has moved on although its session has no message was passed over
// without being read. The repair sets such an offset back to 0 so that the transcript is read
// again.
void SessionIndexTest::repairUnreadTranscripts()
{
    auto index = openIndex(QStringLiteral(":memory:"));
    QVERIFY(index->upsertSession(QStringLiteral("read"), QStringLiteral("/p"), at(0), {}, {}, QStringLiteral("/p/read.jsonl"), {}).ok());
    QVERIFY(index->upsertSession(QStringLiteral("unread"), QStringLiteral("/p"), at(0), {}, {}, QStringLiteral("/p/unread.jsonl"), {}).ok());
    QVERIFY(index->insertMessage(QStringLiteral("read"), QStringLiteral("user"), QStringLiteral("x"), at(0)).ok());
    QVERIFY(index->setOffset(QStringLiteral("/p/read.jsonl"), 100).ok());
    QVERIFY(index->setOffset(QStringLiteral("/p/unread.jsonl"), 100).ok());
    // No session names this path as its source, so there is nothing to tell whether it was read,
    // and its offset stays.
    QVERIFY(index->setOffset(QStringLiteral("/p/unknown.jsonl"), 100).ok());
    // The result is the number of offsets set back.
    QCOMPARE(*index->repairUnreadTranscriptsIfNeeded(), 1);
    QCOMPARE(*index->offset(QStringLiteral("/p/unread.jsonl")), quint64(0));
    QCOMPARE(*index->offset(QStringLiteral("/p/read.jsonl")), quint64(100));
    QCOMPARE(*index->offset(QStringLiteral("/p/unknown.jsonl")), quint64(100));
    // Recreates the very state the repair looks for. The second call must leave it alone, since a
    // transcript that truly holds no messages would otherwise be read again each time.
    QVERIFY(index->setOffset(QStringLiteral("/p/unread.jsonl"), 100).ok());
    QCOMPARE(*index->repairUnreadTranscriptsIfNeeded(), 0);
}

void SessionIndexTest::failedReadsAreErrors_data()
{
    // The table whose rows fail while they are read, and the read.
    QTest::addColumn<QString>("table");
    // Together with the failing column these are the columns the view offers in place of the
    // table, so each must be listed for the statements to prepare.
    QTest::addColumn<QString>("columns"); // the failing one last
    QTest::addColumn<QString>("read");
    QTest::newRow("offset") << "file_offsets" << "path" << "offset";
    // This is the table in which the full-text index keeps its content. The lookup of the word
    // still works, and the failure comes when the content of a hit is fetched.
    QTest::newRow("search hits") << "messages_content" << "id, c0, c1, c3" << "search";
    QTest::newRow("messages") << "message_meta" << "rowid, session_id, role" << "messages";
    QTest::newRow("transcript tail") << "message_meta" << "rowid, session_id, role" << "tail";
    QTest::newRow("sessions") << "sessions" << "id, project_path, is_live, parent_session_id, cwd, source_path, "
                                               "custom_title, end_cause, child_kind"
                              << "sessions";
    QTest::newRow("file edits") << "file_edits" << "path, session_id" << "lastEditingSession";
}

// A read that fails part-way (busy past the time-out, an I/O error, damaged
// pages) is an error, never an empty or partial answer: an offset of 0 would
// make the ingestor read a transcript again from the start, and search would
// report only the title hits.
void SessionIndexTest::failedReadsAreErrors()
{
    QFETCH(QString, table);
    QFETCH(QString, columns);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = openIndex(path);
    // Gives each of the reads a row to find. Without one the failing column would not be computed,
    // and the read would rightly report an empty answer.
    addSession(*index, QStringLiteral("s"), QStringLiteral("/p"), 0);
    // The title contains the searched word too, so a search that swallowed the failure of the
    // message part would still return something.
    QVERIFY(index->setCustomTitle(QStringLiteral("s"), QStringLiteral("the needle work")).ok());
    QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("a needle here"), at(1)).ok());
    QVERIFY(index->setOffset(QStringLiteral("/p/s.jsonl"), 4096).ok());
    QVERIFY(index->recordFileEdit(QStringLiteral("/r/a.c"), QStringLiteral("s"), at(2)).ok());

    // The table becomes a view whose last column fails to compute: statements
    // still prepare, and stepping onto a row fails.
    const QString failing = table == u"messages_content" ? QStringLiteral("c2")
        : table == u"message_meta"                      ? QStringLiteral("created_at")
        : table == u"sessions"                           ? QStringLiteral("last_activity_at")
        : table == u"file_edits"                         ? QStringLiteral("edited_at")
                                                         : QStringLiteral("offset");
    RawDb raw(path);
    // SQLite reports an integer overflow for abs() of the smallest 64-bit number. It is written as
    // a subtraction because the number without its sign does not fit. The error arises per row,
    // when the column is computed.
    QVERIFY(raw.exec(QStringLiteral("ALTER TABLE %1 RENAME TO kept; CREATE VIEW %1 AS SELECT %2, "
                                    "abs(-9223372036854775807 - 1) AS %3 FROM kept;")
                         .arg(table, columns, failing)));

    // Stays empty for a read name that matches no branch below, so a mistyped row in the table
    // fails instead of passing unnoticed.
    QString reason;
    if (read == u"offset")
        reason = index->offset(QStringLiteral("/p/s.jsonl")).reason();
    else if (read == u"search")
        reason = index->search(QStringLiteral("needle")).reason();
    else if (read == u"messages")
        reason = index->messages(QStringLiteral("s")).reason();
    else if (read == u"tail")
        reason = index->transcriptTail(QStringLiteral("s"), 5).reason();
    else if (read == u"sessions")
        reason = index->allSessions(at(0)).reason();
    else if (read == u"lastEditingSession")
        reason = index->lastEditingSession(QStringLiteral("/r/a.c"), at(0)).reason();
    // (The full-text table reports its content's failure as damage.)
    QVERIFY2(!reason.isEmpty(), "the read reported success");
}

// On disk a reader has its own view of the file and is answered at once. In memory there is a
// single connection, so a reader has to wait. The test checks both ways of keeping a half-written
// batch out of sight.
void SessionIndexTest::queriesNeverSeeAnOpenTransaction_data()
{
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("file") << true;
    QTest::newRow("in memory") << false;
}

// An ingest batch open on another thread is invisible to queries on the main
// thread until it commits.
void SessionIndexTest::queriesNeverSeeAnOpenTransaction()
{
    QFETCH(bool, onDisk);
    QTemporaryDir dir;
    auto index = openIndex(onDisk ? dir.filePath(QStringLiteral("index.sqlite3")) : QStringLiteral(":memory:"));
    QVERIFY(index);
    addSession(*index, QStringLiteral("s"), QStringLiteral("/p"), 0);
    QVERIFY(index->insertMessage(QStringLiteral("s"), QStringLiteral("user"), QStringLiteral("committed words"), at(0)).ok());

    // The ingest thread releases written when its batch is complete but not committed, then waits
    // on release. That holds the transaction open for as long as the main thread needs.
    QSemaphore written, release;
    // Set on the ingest thread and read here after ingest.get(), which waits for that thread, so
    // the two do not touch it at the same time.
    TurnCounts ownView;
    // The async policy is needed: a deferred call would not start until get(), and the wait for
    // written below would time out.
    std::future<Status> ingest = std::async(std::launch::async, [&]() {
        return index->transaction([&]() -> Status {
            if (Status s = index->insertMessage(QStringLiteral("s"), QStringLiteral("assistant"), QStringLiteral("pending words"), at(1)); !s.ok())
                return s;
            if (Status s = index->setOffset(QStringLiteral("/p/s.jsonl"), 500); !s.ok())
                return s;
            // The batch itself sees what it wrote.
            ownView = index->turnCounts(QStringLiteral("s")).valueOr({});
            written.release();
            release.acquire();
            return Status::success();
        });
    });
    // Waits up to 30 seconds for the batch to be written. The checks that follow mean something
    // only while it is open.
    QVERIFY(written.tryAcquire(1, 30000));

    if (onDisk) {
        // The first number is the committed user message. The pending assistant message is missing
        // from the counts, from search and from the transcript, and the offset still reads 0.
        QCOMPARE(*index->turnCounts(QStringLiteral("s")), (TurnCounts{1, 0}));
        QVERIFY(index->search(QStringLiteral("pending"))->isEmpty());
        QCOMPARE(*index->offset(QStringLiteral("/p/s.jsonl")), quint64(0));
        QCOMPARE(index->transcriptTail(QStringLiteral("s"), 10)->totalCount, 1);
        release.release();
    } else {
        // One connection: the read waits for the batch to end.
        std::future<TurnCounts> read = std::async(std::launch::async, [&] { return *index->turnCounts(QStringLiteral("s")); });
        // Still waiting after 200 milliseconds is taken as blocked. A read that slipped past the
        // open batch would have finished by then.
        QVERIFY(read.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout);
        // Must come before read.get(), since the read cannot finish until the batch ends and the
        // batch waits for this.
        release.release();
        QCOMPARE(read.get(), (TurnCounts{1, 1}));
    }
    QVERIFY(ingest.get().ok());
    // Inside its own transaction the batch saw both messages, although the main thread could not
    // see the second.
    QCOMPARE(ownView, (TurnCounts{1, 1}));
    QCOMPARE(*index->turnCounts(QStringLiteral("s")), (TurnCounts{1, 1}));
    QCOMPARE(index->search(QStringLiteral("pending"))->size(), 1);
    QCOMPARE(*index->offset(QStringLiteral("/p/s.jsonl")), quint64(500));
}

// Runs without a graphical application, so no display is needed. The generated moc file is
// included after it because the test class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(SessionIndexTest)
#include "tst_SessionIndex.moc"
