#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Intent/IndexDatabase.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "Support/FifoRescue.h"
#include "Support/SqliteDamage.h"
#include "Support/SqliteFile.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

constexpr int nextCount = 2000;
constexpr int messageCount = 1000;

QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

QString nextText(int i)
{
    return QStringLiteral("next step %1 ").arg(i, 5, 10, QChar('0')).repeated(3);
}

// A real index.sqlite3 as the application leaves it: sessions ingested from a
// recorded transcript, next steps, queue items, cards and messages. Every
// connection is closed, so the file holds everything.
void populate(const QString& path)
{
    IndexDatabaseOpening opening = IndexDatabase::open(path);
    QVERIFY(opening.sessionIndex && opening.intentStore && opening.messageStore);
    QVERIFY(opening.notices().isEmpty());
    SessionIngestor ingestor(opening.sessionIndex, std::make_shared<ClaudeTranscriptReader>());
    QVERIFY(ingestor.ingest(test::fixturePath("transcripts/claude/marot__spotter/test/fixtures/transcripts/"
                                              "fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl")));

    // Bulk rows through a connection of the test's own, in one transaction each.
    sqlite::StoreError error;
    auto db = sqlite::Database::open(path, 5000, error);
    QVERIFY(db);
    QVERIFY(db->transaction([&]() -> Status {
        for (int i = 0; i < nextCount; ++i) {
            sqlite::Statement insert(*db, "INSERT INTO thread_next (id, repo_path, branch, next, author, created_at) "
                                          "VALUES (?, '/r', ?, ?, 'agent', ?);");
            insert.bind(1, sqlite::newIdentifier()).bind(2, QString::number(i)).bind(3, nextText(i)).bind(4, at(i));
            if (Status done = insert.run(); !done)
                return done;
        }
        return Status::success();
    }));
    QVERIFY(db->transaction([&]() -> Status {
        for (int i = 0; i < messageCount; ++i) {
            sqlite::Statement insert(*db, "INSERT INTO panel_messages (id, kind, sender_panel_id, recipient_panel_id, "
                                          "body, sent_at) VALUES (?, 'agent', 'A', 'B', ?, ?);");
            insert.bind(1, sqlite::newIdentifier())
                .bind(2, QStringLiteral("message body %1 ").arg(i, 5, 10, QChar('0')).repeated(3))
                .bind(3, at(i));
            if (Status done = insert.run(); !done)
                return done;
        }
        return Status::success();
    }));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(opening.intentStore->addQueueItem(QueueItemDraft{QString("queued %1").arg(i), {}, {}, {}, {}, {}},
                                                  at(i)));
        MemoryCardRecord card;
        card.sessionId = QStringLiteral("s%1").arg(i);
        card.repoPath = "/r";
        card.branch = "main";
        card.agent = "codex";
        card.author = "agent";
        card.filePath = QStringLiteral("/cards/%1.md").arg(i);
        QVERIFY(opening.intentStore->recordCard(card, at(i)));
    }
    QVERIFY(opening.intentStore->assignSession("s1", QString("W"), at(1)));
}

const TableSalvage* salvageOf(const IndexDatabaseOpening& opening, const QString& table)
{
    for (const TableSalvage& salvage : opening.salvaged) {
        if (salvage.table == table)
            return &salvage;
    }
    return nullptr;
}

} // namespace

class IndexDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void intactFileOpensAsItIs();
    void damagedUserTablesAreCopiedPastUnreadablePages();
    void unreadableFileIsMovedAsideAndCounted();
    void truncatedFileKeepsWhatIsReadable();
    void newerSchemaOpensReadOnly();
    void columnThatCannotBeAddedFailsTheOpening();
    void storeThatCannotOpenRunsInMemory();
    void copyWithoutAnIndexCountsTheGaps();
    void whatIsNotAFileIsSetAside_data();
    void whatIsNotAFileIsSetAside();

private:
    QTemporaryDir m_dir;
};

void IndexDatabaseTest::intactFileOpensAsItIs()
{
    const QString path = m_dir.filePath("intact/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    populate(path);
    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QVERIFY(opening.notices().isEmpty());
    QVERIFY(!opening.damagedCopy && !opening.intentInMemory && opening.messageStore);
    QCOMPARE(opening.intentStore->currentNexts().value().size(), nextCount);
    QCOMPARE(opening.messageStore->unread("B").value().size(), messageCount);
    QVERIFY(!opening.sessionIndex->allSessions(QDateTime::currentDateTimeUtc()).value().isEmpty());
}

void IndexDatabaseTest::damagedUserTablesAreCopiedPastUnreadablePages()
{
    // Pages in the middle of the next steps and of the messages are overwritten;
    // the session index's own tables are intact, so only the check of the user's
    // tables finds the damage.
    const QString path = m_dir.filePath("damaged/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    populate(path);
    QCOMPARE(test::overwritePagesContaining(path, "next step 01000", 1).size(), 1);
    QCOMPARE(test::overwritePagesContaining(path, "next step 01200", 1).size(), 1);
    QCOMPARE(test::overwritePagesContaining(path, "message body 00500", 1).size(), 1);

    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QCOMPARE(opening.damagedCopy, std::optional<QString>(path + ".corrupt"));
    QVERIFY(QFileInfo::exists(path + ".corrupt"));
    QVERIFY(!opening.salvageFailure);

    // What could be read is kept, and exactly what could not is counted.
    const auto nexts = opening.intentStore->currentNexts().value();
    const TableSalvage* next = salvageOf(opening, "thread_next");
    QVERIFY(next && next->lostIsExact && !next->lostTail && !next->failure);
    QVERIFY(next->lost > 0 && next->lost < 100);
    QCOMPARE(next->kept, nexts.size());
    QCOMPARE(next->kept + next->lost, nextCount);
    // Rows on both sides of the damage survive, with their order.
    QCOMPARE(nexts.last().next, nextText(0));
    QCOMPARE(nexts.first().next, nextText(nextCount - 1));

    const auto messages = opening.messageStore->unread("B").value();
    const TableSalvage* message = salvageOf(opening, "panel_messages");
    QVERIFY(message && message->lost > 0);
    QCOMPARE(message->kept, messages.size());
    QCOMPARE(message->kept + message->lost, messageCount);
    for (qsizetype i = 1; i < messages.size(); ++i)
        QVERIFY(messages[i - 1].sentAt < messages[i].sentAt);

    // The other tables come over whole.
    for (const char* table : {"queue_items", "memory_cards", "session_workstreams"}) {
        const TableSalvage* other = salvageOf(opening, table);
        QVERIFY2(other && other->lost == 0 && other->kept > 0, table);
    }
    QCOMPARE(opening.intentStore->queueItems().value().size(), 5);
    QCOMPARE(opening.intentStore->latestCard("s1").value()->workstreamId, QString("W"));
    QCOMPARE(opening.keptRows() + opening.lostRows(), nextCount + messageCount + 5 + 5 + 1);

    // A new session index; the user is told what happened.
    QCOMPARE(opening.sessionIndex->allSessions(QDateTime::currentDateTimeUtc()).value().size(), 0);
    const QStringList notices = opening.notices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(path + ".corrupt") && notices[0].contains(QString::number(opening.lostRows())),
             qPrintable(notices[0]));

    // The new file is sound and opens without moving anything again.
    opening.intentStore->recordNext({"/r", "after", {}, "after", "user", {}, at(5000), {}, {}});
    const IndexDatabaseOpening again = IndexDatabase::open(path);
    QVERIFY(!again.damagedCopy);
    QCOMPARE(again.intentStore->currentNexts().value().size(), nexts.size() + 1);
}

void IndexDatabaseTest::unreadableFileIsMovedAsideAndCounted()
{
    // The first page (the file's header and schema) is gone: the index moves the
    // file aside, and nothing can be read out of it.
    const QString path = m_dir.filePath("header/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    populate(path);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'x'));
    }
    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QCOMPARE(opening.damagedCopy, std::optional<QString>(path + ".corrupt"));
    QVERIFY(opening.salvageFailure);
    QVERIFY(opening.intentStore && !opening.intentInMemory && opening.messageStore);
    QCOMPARE(opening.intentStore->currentNexts().value().size(), 0);
    QVERIFY2(opening.notices().join(' ').contains("they remain in it"), qPrintable(opening.notices().join(' ')));
}

void IndexDatabaseTest::truncatedFileKeepsWhatIsReadable()
{
    // The commonest damage: the file cut short (a full disk, an interrupted
    // copy). Its schema names root pages past the end; what lies before the
    // cut is read, the rest counted.
    const QString path = m_dir.filePath("truncated/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    populate(path);
    const qint64 size = QFileInfo(path).size();
    QVERIFY(QFile::resize(path, (size * 6 / 10) / 4096 * 4096));

    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QCOMPARE(opening.damagedCopy, std::optional<QString>(path + ".corrupt"));
    QVERIFY2(!opening.salvageFailure, qPrintable(opening.salvageFailure.value_or(QString())));
    const qint64 total = nextCount + messageCount + 5 + 5 + 1;
    QVERIFY2(opening.keptRows() * 4 >= total, qPrintable(QString("kept %1 of %2").arg(opening.keptRows()).arg(total)));
    QVERIFY(opening.keptRows() < total);
    const QString notice = opening.notices().join(u'\n');
    QVERIFY2(notice.contains(QLocale().toString(opening.keptRows()) + " kept") && notice.contains("could not be read"),
             qPrintable(notice));
    // The new file is whole, and carries this version's schema number.
    const IndexDatabaseOpening again = IndexDatabase::open(path);
    QVERIFY(!again.damagedCopy && again.notices().isEmpty());
}

void IndexDatabaseTest::newerSchemaOpensReadOnly()
{
    const QString path = m_dir.filePath("newer/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    populate(path);
    QCOMPARE(test::runSql(path, "PRAGMA user_version = 7;"), QString());
    const QByteArray before = test::readFile(path);

    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QCOMPARE(opening.newerSchema, std::optional<int>(7));
    QVERIFY(!opening.damagedCopy && !opening.intentInMemory);
    // Read as it is; nothing is changed, and a change is refused rather than lost.
    QCOMPARE(opening.intentStore->currentNexts().value().size(), nextCount);
    QVERIFY(!opening.intentStore->recordNext({"/r", "b", {}, "refused", "user", {}, at(1), {}, {}}));
    QVERIFY(opening.messageStore && !opening.messageStore->post({}, at(1)));
    QVERIFY(opening.sessionIndex->isInMemory());
    const QString notice = opening.notices().join(u'\n');
    QVERIFY2(notice.contains("newer version of Orlo"), qPrintable(notice));
    QCOMPARE(test::readFile(path), before);
}

void IndexDatabaseTest::columnThatCannotBeAddedFailsTheOpening()
{
    // A table of the same name that takes no column: the opening fails (and
    // says why) instead of every later write failing.
    const QString path = m_dir.filePath("alter/index.sqlite3");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QCOMPARE(test::runSql(path, "CREATE TABLE base (id TEXT); CREATE VIEW queue_items AS SELECT id FROM base;"), QString());
    IntentStoreError error;
    QVERIFY(!IntentStore::open(path, error));
    QVERIFY2(error.message.contains("view"), qPrintable(error.message));
    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QVERIFY(opening.intentInMemory && opening.intentFailure);

    // A file from before a column, while another connection holds the write
    // lock: the column cannot be added now, and that is no "column exists".
    const QString older = m_dir.filePath("alter-busy/index.sqlite3");
    QDir().mkpath(QFileInfo(older).absolutePath());
    QVERIFY(IntentStore::open(older, error));
    QCOMPARE(test::runSql(older, "ALTER TABLE memory_cards DROP COLUMN title;"), QString());
    sqlite::StoreError holderError;
    const auto holder = sqlite::Database::open(older, 0, holderError);
    QVERIFY(holder && holder->execute("BEGIN IMMEDIATE;"));
    QVERIFY(!IntentStore::open(older, error));
    QVERIFY2(error.message.contains("locked"), qPrintable(error.message));
    QVERIFY(holder->execute("ROLLBACK;"));
    QVERIFY(IntentStore::open(older, error));
}

void IndexDatabaseTest::storeThatCannotOpenRunsInMemory()
{
    const QString path = m_dir.filePath("no/such/folder/index.sqlite3");
    const IndexDatabaseOpening opening = IndexDatabase::open(path);
    QVERIFY(opening.intentInMemory && opening.intentFailure);
    QVERIFY(opening.intentStore->recordNext({"/r", "b", {}, "kept for the run", "user", {}, at(1), {}, {}}));
    QCOMPARE(opening.intentStore->currentNexts().value().size(), 1);
    QVERIFY(!opening.messageStore && opening.messageFailure);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("no")));
    const QString notices = opening.notices().join(u'\n');
    QVERIFY2(notices.contains("kept in memory only") && notices.contains("Panel messages are not available"),
             qPrintable(notices));
}

void IndexDatabaseTest::copyWithoutAnIndexCountsTheGaps()
{
    // A table without any index: the unreadable rows are found by probing row
    // ids past the damage, and counted from the gap.
    const QString from = m_dir.filePath("plain-from.sqlite3");
    const QString into = m_dir.filePath("plain-into.sqlite3");
    sqlite::StoreError error;
    {
        auto db = sqlite::Database::open(from, 1000, error);
        QVERIFY(db->execute("CREATE TABLE notes (text TEXT);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                            "INSERT INTO notes (text) SELECT printf('plain row %05d', i) FROM n;"));
    }
    const QList<int> pages = test::overwritePagesContaining(from, "plain row 01500", 1);
    QCOMPARE(pages.size(), 1);
    auto source = sqlite::Database::openReadOnly(from, 1000, error);
    auto target = sqlite::Database::open(into, 1000, error);
    QVERIFY(target->execute("CREATE TABLE notes (text TEXT, extra TEXT);"));
    QVERIFY(TableSalvaging::hasDamage(*source, {"notes"}));
    const auto copied = TableSalvaging::copy(*source, *target, {"notes", "not there"});
    QVERIFY(copied);
    QCOMPARE(copied->size(), 1);
    const TableSalvage& notes = copied->first();
    QVERIFY(!notes.lostIsExact && !notes.lostTail);
    QVERIFY(notes.lost > 0 && notes.lost < 300);
    QCOMPARE(notes.kept + notes.lost, 3000);
    sqlite::Statement count(*target, "SELECT COUNT(*), MIN(rowid), MAX(rowid) FROM notes;");
    QVERIFY(count.step() == sqlite::Statement::rowCode);
    QCOMPARE(count.integer(0), notes.kept);
    QCOMPARE(count.integer(1), 1);
    QCOMPARE(count.integer(2), 3000);
    QVERIFY(!TableSalvaging::hasDamage(*target, {"notes"}));
}

// Something that is not a regular file under the database's name or a
// companion's: SQLite would wait on a FIFO for good (the window never came,
// TERM went unheard) and fail on the rest. It is moved aside before SQLite
// looks, the user is told where; a companion goes alone and the user's rows
// stay, a database that is not a file goes with its companions.
void IndexDatabaseTest::whatIsNotAFileIsSetAside_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");
    QTest::newRow("database: FIFO") << "" << "fifo";
    QTest::newRow("database: folder") << "" << "folder";
    QTest::newRow("database: link to /dev/zero") << "" << "zero";
    QTest::newRow("-wal: FIFO") << "-wal" << "fifo";
    QTest::newRow("-shm: FIFO") << "-shm" << "fifo";
    QTest::newRow("-journal: FIFO") << "-journal" << "fifo";
    QTest::newRow("-wal: link to /dev/zero") << "-wal" << "zero";
}

void IndexDatabaseTest::whatIsNotAFileIsSetAside()
{
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    const QString folder = m_dir.filePath(QStringLiteral("not-a-file/%1%2").arg(suffix, kind));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/index.sqlite3");
    const bool database = suffix.isEmpty();
    if (!database)
        populate(path);
    const QString planted = path + suffix;
    if (kind == u"folder")
        QVERIFY(QDir().mkpath(planted));
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), planted));
    test::FifoRescue rescue(planted, std::chrono::seconds(20), kind == u"fifo");
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 30, 0), Qt::UTC);
    const IndexDatabaseOpening opening = IndexDatabase::open(path, now);
    QVERIFY2(!rescue.finish(), "the opening waited on the FIFO");

    const QString movedTo = planted + QStringLiteral(".corrupt-2026-12-17T09-30-00Z");
    QCOMPARE(opening.setAside.size(), 1);
    QCOMPARE(opening.setAside.first().path, planted);
    QCOMPARE(opening.setAside.first().movedTo, movedTo);
    QVERIFY(!opening.notRegular);
    QVERIFY(QFileInfo(movedTo).exists() || QFileInfo(movedTo).isSymLink());
    QVERIFY(!QFileInfo(planted).isSymLink() && (!QFileInfo::exists(planted) || QFileInfo(planted).isFile()));
    const QString notices = opening.notices().join(u'\n');
    QVERIFY2(notices.contains(planted) && notices.contains(movedTo), qPrintable(notices));

    // The stores are on the file, and a database that was there keeps its rows.
    QVERIFY(!opening.intentInMemory && !opening.sessionIndex->isInMemory() && opening.messageStore);
    QCOMPARE(opening.intentStore->currentNexts().value().size(), database ? 0 : nextCount);
    QVERIFY(opening.intentStore->recordNext({"/r", "b", {}, "after", "user", {}, at(1), {}, {}}));
}

QTEST_GUILESS_MAIN(IndexDatabaseTest)
#include "tst_IndexDatabase.moc"
