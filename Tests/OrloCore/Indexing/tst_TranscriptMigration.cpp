/*
 * Checks moving a session's transcript to another configuration root and filling the index with
 * file edits from transcripts already on disk. A migration is planned from paths alone and then
 * carried out against a SessionIndex, so the tests compare three things afterwards: the files, the
 * session's record and its read offset. The back-fill tests lay out small project trees, run
 * FileEditBackfill with a Claude reader and count rows through a separate SQLite connection.
 * Failure tests change the database or the files from outside, and there the order of steps
 * decides what is tested.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/FileEditBackfill.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptMigration.h"
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

using orlo::test::writeFile;
using orlo::test::readFile;

using namespace orlo;

namespace {

// A fixed time stands in for the present, so the records do not depend on when the tests run.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// Runs a query on a connection of its own, so it sees what the index has really committed to the
// file. Any failure leaves -1, which no expected count equals, so a bad query fails the test
// instead of passing as zero. The statement is finalized before the close, because sqlite3_close
// refuses while a statement is open.
int count(const QString& dbPath, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// A folder on another file system than the temporary folder, when there is one.
QString otherFileSystemRoot()
{
    struct stat tmp, shm;
    // Device numbers tell file systems apart. /dev/shm only serves when its number differs from
    // that of the temporary folder; an empty result tells the callers to skip.
    if (::stat(QDir::tempPath().toUtf8().constData(), &tmp) != 0)
        return {};
    if (::stat("/dev/shm", &shm) == 0 && shm.st_dev != tmp.st_dev && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QStringLiteral("/dev/shm");
    return {};
}

} // namespace

class TranscriptMigrationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plan();
    void migrate_data();
    void migrate();
    void refusals();
    void failedIndexKeepsTheFileWhereTheIndexSays();
    void copyRefusesATranscriptSwappedForAFifo();
    void backfill();
    void backfillRecordedTranscripts();
    void backfillPassesOverTranscriptsThatAreNoFiles_data();
    void backfillPassesOverTranscriptsThatAreNoFiles();
};

void TranscriptMigrationTest::plan()
{
    // The plan is worked out from the text of the paths, none of which exists here. The last
    // folder of the project path, "-r-app", is kept and put below "projects" in the new root.
    const auto p = TranscriptMigration::plan(QStringLiteral("s1"), QStringLiteral("/h/.claude/projects/-r-app"), QStringLiteral("/id/claude-code"));
    QCOMPARE(p.sourceFile, QStringLiteral("/h/.claude/projects/-r-app/s1.jsonl"));
    QCOMPARE(p.destinationDirectory, QStringLiteral("/id/claude-code/projects/-r-app"));
    QCOMPARE(p.destinationFile, QStringLiteral("/id/claude-code/projects/-r-app/s1.jsonl"));
}

void TranscriptMigrationTest::migrate_data()
{
    // A rename cannot cross file systems, so the second row makes the move copy the transcript and
    // remove the source. Both rows must end in the same state.
    QTest::addColumn<bool>("acrossFileSystems");
    QTest::newRow("same file system") << false;
    QTest::newRow("across file systems") << true;
}

void TranscriptMigrationTest::migrate()
{
    QFETCH(bool, acrossFileSystems);
    QTemporaryDir dir;
    QString sourceRoot = dir.path();
    // Holds the second temporary folder until the test returns, then removes it. It stays empty in
    // the row that needs only one file system.
    std::unique_ptr<QTemporaryDir> other;
    if (acrossFileSystems) {
        const QString root = otherFileSystemRoot();
        if (root.isEmpty())
            QSKIP("no second file system to move across");
        other = std::make_unique<QTemporaryDir>(root + QStringLiteral("/orlo-migrate-XXXXXX"));
        QVERIFY(other->isValid());
        sourceRoot = other->path();
    }
    const QString project = sourceRoot + QStringLiteral("/old/projects/-r-app");
    const QByteArray transcript = "{\"type\":\"user\"}\n{\"type\":\"assistant\"}\n";
    writeFile(project + QStringLiteral("/s1.jsonl"), transcript);
    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);
    QVERIFY(index->upsertSession(QStringLiteral("s1"), project, t0, {}, {}, project + QStringLiteral("/s1.jsonl"), {}).ok());
    // The offset equals the transcript's size, as if all of it had been indexed. It has to follow
    // the file, or the transcript would be read again from its start at the new place.
    QVERIFY(index->setOffset(project + QStringLiteral("/s1.jsonl"), quint64(transcript.size())).ok());

    const auto p = TranscriptMigration::plan(QStringLiteral("s1"), project, dir.filePath(QStringLiteral("new")));
    const auto failure = TranscriptMigration::migrate(p, QStringLiteral("s1"), *index);
    // On success there is no failure to take a detail from, so the message is only built when
    // there is one.
    QVERIFY2(!failure, failure ? qPrintable(failure->detail) : "");
    QVERIFY(!QFile::exists(p.sourceFile));
    QCOMPARE(readFile(p.destinationFile), transcript);
    // Hidden files are listed too, so that a temporary copy under a dotted name would be counted.
    QVERIFY(QDir(p.destinationDirectory).entryList(QDir::Files | QDir::Hidden).size() == 1); // no copy left behind
    // The first star unwraps the call's result, the second the optional record, which is filled
    // because the session was added above.
    const auto record = **index->session(QStringLiteral("s1"), t0);
    QCOMPARE(record.projectPath, p.destinationDirectory);
    QCOMPARE(record.sourcePath, std::optional<QString>(p.destinationFile));
    QCOMPARE(*index->offset(p.destinationFile), quint64(transcript.size()));
    // One row in all shows that the offset was moved to the new path and not added beside the old
    // one.
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_offsets;"), 1);
}

void TranscriptMigrationTest::refusals()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("old/projects/-r-app"));
    auto index = *SessionIndex::open(QStringLiteral(":memory:"));
    const auto p = TranscriptMigration::plan(QStringLiteral("s1"), project, dir.filePath(QStringLiteral("new")));
    using Kind = TranscriptMigration::Failure::Kind;

    // Nothing has been written yet, so the missing source is reported, with its own path as the
    // detail. The files for the next refusal are made only after this check.
    QCOMPARE(TranscriptMigration::migrate(p, QStringLiteral("s1"), *index), (TranscriptMigration::Failure{Kind::transcriptNotFound, p.sourceFile}));

    writeFile(p.sourceFile, "source");
    writeFile(p.destinationFile, "already there");
    // An existing destination is never overwritten: the failure names it, and the two checks that
    // follow find both files with their old content.
    QCOMPARE(TranscriptMigration::migrate(p, QStringLiteral("s1"), *index), (TranscriptMigration::Failure{Kind::destinationOccupied, p.destinationFile}));
    QCOMPARE(readFile(p.sourceFile), QByteArray("source"));
    QCOMPARE(readFile(p.destinationFile), QByteArray("already there"));

    // A file where the destination folder should be.
    const QString blockedRoot = dir.filePath(QStringLiteral("blocked"));
    // "projects" is a plain file here, so the folder "projects/-r-app" cannot be made below it.
    // Only the kind of failure is compared, as the detail is not fixed by this test.
    writeFile(blockedRoot + QStringLiteral("/projects"), "a file");
    const auto blocked = TranscriptMigration::plan(QStringLiteral("s1"), project, blockedRoot);
    const auto failure = TranscriptMigration::migrate(blocked, QStringLiteral("s1"), *index);
    QVERIFY(failure);
    QCOMPARE(failure->kind, Kind::directoryCreationFailed);
    QCOMPARE(readFile(p.sourceFile), QByteArray("source"));
}

// When the index cannot take the change, the transcript stays where the
// index points and keeps its offset.
void TranscriptMigrationTest::failedIndexKeepsTheFileWhereTheIndexSays()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("old/projects/-r-app"));
    writeFile(project + QStringLiteral("/s1.jsonl"), "{}\n");
    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);
    QVERIFY(index->upsertSession(QStringLiteral("s1"), project, t0, {}, {}, project + QStringLiteral("/s1.jsonl"), {}).ok());
    // 3 is the length of "{}" with its newline. The value is looked for again at the end, so it
    // must differ from the 0 of a path without an offset.
    QVERIFY(index->setOffset(project + QStringLiteral("/s1.jsonl"), 3).ok());
    {
        // Another program's trigger makes the project path change fail.
        sqlite3* db = nullptr;
        // The trigger is stored in the database file, so it also acts on the index's own open
        // connection. It is created after the session was added, and fires only for an update of
        // project_path, so the setup is not touched and the migration is.
        sqlite3_open(dbPath.toUtf8().constData(), &db);
        QCOMPARE(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE UPDATE OF project_path ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto p = TranscriptMigration::plan(QStringLiteral("s1"), project, dir.filePath(QStringLiteral("new")));
    const auto failure = TranscriptMigration::migrate(p, QStringLiteral("s1"), *index);
    QVERIFY(failure);
    QCOMPARE(failure->kind, TranscriptMigration::Failure::Kind::indexFailed);
    QVERIFY(QFile::exists(p.sourceFile));
    // The file has to be at the source only. A transcript at the destination with the index still
    // naming the source would be lost to the index.
    QVERIFY(!QFile::exists(p.destinationFile));
    const auto record = **index->session(QStringLiteral("s1"), t0);
    QCOMPARE(record.sourcePath, std::optional<QString>(p.sourceFile));
    QCOMPARE(*index->offset(p.sourceFile), quint64(3));
    // A path without a recorded offset reads as 0, so this shows that no offset was left behind
    // for the destination.
    QCOMPARE(*index->offset(p.destinationFile), quint64(0));
}

// A transcript that another program replaces with a FIFO after the move has
// looked at it: the copy to the other file system refuses the FIFO at once,
// nothing is left beside the destination and the index still points at the
// source. A copy that opened the FIFO waited on it for good. Another
// connection holds the index's write lock until the FIFO is in place, so the
// move, which waits for that lock before it copies, always meets the FIFO.
void TranscriptMigrationTest::copyRefusesATranscriptSwappedForAFifo()
{
    const QString otherRoot = otherFileSystemRoot();
    if (otherRoot.isEmpty())
        QSKIP("no second file system to move across");
    QTemporaryDir dir;
    // The source lies on the other file system and the index and destination on the usual one, so
    // the move has to copy. A plain rename would move the FIFO without opening it, and there would
    // be nothing to test.
    QTemporaryDir other(otherRoot + QStringLiteral("/orlo-migrate-XXXXXX"));
    QVERIFY(other.isValid());
    const QString project = other.path() + QStringLiteral("/old/projects/-r-app");
    writeFile(project + QStringLiteral("/s1.jsonl"), "{\"type\":\"user\"}\n");
    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);
    QVERIFY(index->upsertSession(QStringLiteral("s1"), project, t0, {}, {}, project + QStringLiteral("/s1.jsonl"), {}).ok());
    const auto p = TranscriptMigration::plan(QStringLiteral("s1"), project, dir.filePath(QStringLiteral("new")));

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
    // Closes the connection on every way out, including a check that fails early. Closing also
    // ends an open transaction and so gives up the write lock.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take it only at the first write,
    // and the move could then run ahead of the swap.
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Declared before the move because the move writes to it by reference, so it also outlives the
    // move. The index handle and the plan are captured as copies.
    std::optional<TranscriptMigration::Failure> failure;
    test::PlantedFileRead move(p.sourceFile, [&failure, index, p] {
        failure = TranscriptMigration::migrate(p, QStringLiteral("s1"), *index);
    });
    // The destination folder is made after the transcript was found a file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(p.destinationDirectory).isDir(), 10000);
    // The FIFO is made under another name and renamed over the transcript. The rename replaces the
    // file in one step, so at no moment is the source missing, which would give a different
    // failure.
    const QByteArray fifo = QFile::encodeName(project + QStringLiteral("/s1.fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QCOMPARE(::rename(fifo.constData(), QFile::encodeName(p.sourceFile).constData()), 0);
    // Releases the lock, and only now can the move go on to its copy.
    QCOMPARE(sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);

    // The move must have ended before its failure is read below, as until then it may still be
    // writing it.
    QVERIFY2(move.endsByItself(), "the move was still copying after ten seconds");
    QVERIFY(failure);
    QCOMPARE(failure->kind, TranscriptMigration::Failure::Kind::moveFailed);
    // A FIFO is listed only with the System flag, and a dotted temporary name only with Hidden, so
    // both are needed to prove the folder empty.
    QVERIFY(QDir(p.destinationDirectory).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QCOMPARE((**index->session(QStringLiteral("s1"), t0)).sourcePath, std::optional<QString>(p.sourceFile));
}

void TranscriptMigrationTest::backfill()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("projects"));
    const QString edit = R"({"type":"assistant","sessionId":"S","timestamp":"2025-05-01T12:00:00Z","message":{"content":[{"type":"tool_use","name":"Edit","id":"a","input":{"file_path":"/r/one.c"}}]}})";
    const QString read = R"({"type":"assistant","sessionId":"S","message":{"content":[{"type":"tool_use","name":"Read","id":"b","input":{"file_path":"/r/two.c"}}]}})";
    const QString twoEdits = R"({"type":"assistant","sessionId":"S","timestamp":"2025-05-01T12:00:01Z","message":{"content":[{"type":"tool_use","name":"Edit","id":"c","input":{"file_path":"/r/first.c"}},{"type":"tool_use","name":"Write","id":"d","input":{"file_path":"/r/last.c"}}]}})";
    const QString untimed = R"({"type":"assistant","sessionId":"S","message":{"content":[{"type":"tool_use","name":"Write","id":"e","input":{"file_path":"/r/untimed.c"}}]}})";
    // The main transcript mixes an edit, a line that is not JSON, a blank line, a read, a message
    // with two edits and an edit without a time. The last line has no newline and must still be
    // read.
    writeFile(root + QStringLiteral("/-r/S.jsonl"), (edit + "\nnot json\n\n" + read + "\n" + twoEdits + "\n" + untimed).toUtf8());
    // The line states session "S", but the file belongs to a sub-agent, so its edit must be stored
    // under the file's own name, "agent-1".
    writeFile(root + QStringLiteral("/-r/S/subagents/agent-1.jsonl"), (edit + "\n").toUtf8());
    // This file and the next hold a valid edit under names the Claude reader does not take: one
    // ends in .json, the other starts with "rollout-". Neither may add a row.
    writeFile(root + QStringLiteral("/-r/notes.json"), (edit + "\n").toUtf8());
    writeFile(root + QStringLiteral("/-r/rollout-1.jsonl"), (edit + "\n").toUtf8());
    const QString marked = dir.filePath(QStringLiteral("marked"));
    writeFile(marked + QStringLiteral("/-r/S.jsonl"), (edit + "\n").toUtf8());
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    const QString missing = dir.filePath(QStringLiteral("missing"));

    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);
    // This root is marked before the run, so the transcript in it must be passed over.
    QVERIFY(index->markFileEditsBackfilled(marked).ok());
    const QDateTime scanTime = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    FileEditBackfill::run(*index, ClaudeTranscriptReader(), {root, marked, empty, missing}, Clock::fixed(scanTime));

    // The four are one.c for S, one.c for agent-1, last.c and untimed.c.
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits;"), 4);
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits WHERE path = '/r/one.c' AND session_id = 'S';"), 1);
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits WHERE path = '/r/one.c' AND session_id = 'agent-1';"), 1);
    // two.c was only read, and first.c was not the last tool use of its message, which is the one
    // that counts.
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits WHERE path IN ('/r/two.c', '/r/first.c');"), 0);
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits WHERE path = '/r/last.c';"), 1);
    // The line has no timestamp, so the time comes from the clock handed to the back-fill. It is
    // fixed to make that time known here.
    QCOMPARE(*index->lastEditingSession(QStringLiteral("/r/untimed.c"), scanTime), std::optional<QString>(QStringLiteral("S")));
    QVERIFY(*index->hasBackfilledFileEdits(root));
    QVERIFY(*index->hasBackfilledFileEdits(empty));
    // An empty root counts as done, a missing one does not, so a folder that appears later can
    // still be filled in.
    QVERIFY(!*index->hasBackfilledFileEdits(missing));

    // A marked root is never read again.
    FileEditBackfill::run(*index, ClaudeTranscriptReader(), {root}, Clock::fixed(scanTime));
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits;"), 4);
}

void TranscriptMigrationTest::backfillRecordedTranscripts()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);
    const QString root = test::fixturePath(QStringLiteral("transcripts/claude"));
    FileEditBackfill::run(*index, ClaudeTranscriptReader(), {root});
    // Counted independently: the last tool use of each message that edits a
    // file (two of them, a Write and an Edit, in the stand-in recording).
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits;"), 68);
    // The path was recorded on Windows and is stored as written. The lookup uses the same drive
    // letter and backslashes, with no change to the form of this system.
    QCOMPARE(*index->lastEditingSession(QStringLiteral("e:\\Workspace\\src\\github\\claude-code-log\\claude_code_log\\renderer_timings.py"), QDateTime()),
             std::optional<QString>(QStringLiteral("88a8d761-7b9a-4bf1-a8ca-c1febe6bf358")));
    QVERIFY(*index->hasBackfilledFileEdits(root));
}

// A transcript that is a link to a FIFO or to /dev/zero (the listing takes a
// link, never a FIFO itself) is passed over at once: the FIFO held the
// back-fill for good, the device grew memory without end. The root's other
// transcripts are read and the root is marked done.
void TranscriptMigrationTest::backfillPassesOverTranscriptsThatAreNoFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

void TranscriptMigrationTest::backfillPassesOverTranscriptsThatAreNoFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("projects"));
    const QString edit = R"({"type":"assistant","sessionId":"S","timestamp":"2025-05-01T12:00:00Z","message":{"content":[{"type":"tool_use","name":"Edit","id":"a","input":{"file_path":"/r/one.c"}}]}})";
    writeFile(root + QStringLiteral("/-r/S.jsonl"), (edit + "\n").toUtf8());
    const QString planted = root + QStringLiteral("/-r/planted.jsonl");
    // The FIFO itself lies outside the root, and only the link to it is among the transcripts. In
    // the other case plant puts its link to the device straight into the root.
    const QString fifo = dir.filePath(QStringLiteral("transcript.fifo"));
    if (kind == u"fifo") {
        QVERIFY(test::plant(kind, fifo));
        QVERIFY(QFile::link(fifo, planted));
    } else {
        QVERIFY(test::plant(kind, planted));
    }
    const QString dbPath = dir.filePath(QStringLiteral("index.sqlite3"));
    auto index = *SessionIndex::open(dbPath);

    // Run under a watch, so that a back-fill that hangs is reported as a failed check and does not
    // stop the whole test program.
    const bool ended = test::endsByItself(planted, [&] { FileEditBackfill::run(*index, ClaudeTranscriptReader(), {root}); });
    QVERIFY2(ended, "the back-fill waited on the FIFO or read the device without end");
    // The good transcript lies in the same folder as the planted one, so its row proves that the
    // run went on and did not give up on the folder.
    QCOMPARE(count(dbPath, "SELECT COUNT(*) FROM file_edits WHERE path = '/r/one.c' AND session_id = 'S';"), 1);
    QVERIFY(*index->hasBackfilledFileEdits(root));
}

QTEST_GUILESS_MAIN(TranscriptMigrationTest)
#include "tst_TranscriptMigration.moc"
