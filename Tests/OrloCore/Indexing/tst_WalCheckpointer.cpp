#include "OrloCore/Indexing/WalCheckpointer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

using namespace orlo;

class WalCheckpointerTest : public QObject {
    Q_OBJECT

private slots:
    void checkpointsOnItsThreadKeepingTheLogBounded();
    void aLogThatCannotRestartIsCheckpointedOncePerFramesNotPerCommit();
};

namespace {

// A connection as the index's own: in WAL mode, and a write that meets the
// thread's checkpoint holding a lock waits for it instead of failing busy.
sqlite3* openInWal(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK || sqlite3_busy_timeout(db, 5000) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Commits `commits` rows of about 3 KB one by one, calling afterEach after
// each commit; false at the first that fails.
bool commitRows(sqlite3* writer, int commits, const std::function<void()>& afterEach)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(writer, "INSERT INTO t (payload) VALUES (zeroblob(3000));", -1, &insert, nullptr) != SQLITE_OK)
        return false;
    bool committed = true;
    for (int i = 0; i < commits && committed; ++i) {
        committed = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        afterEach();
    }
    sqlite3_finalize(insert);
    return committed;
}

} // namespace

// A writer committing many small transactions: the checkpoints run on the
// thread, the log stays bounded, and closing leaves every row in the file and
// no log behind.
void WalCheckpointerTest::checkpointsOnItsThreadKeepingTheLogBounded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.sqlite3"));
    const QString log = path + QStringLiteral("-wal");
    sqlite3* writer = openInWal(path);
    QVERIFY(writer);
    QCOMPARE(sqlite3_exec(writer, "CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB);", nullptr, nullptr, nullptr),
             SQLITE_OK);
    constexpr int frames = 32;
    constexpr int blockingFrames = 400;
    constexpr int commits = 1200;
    qint64 largestLog = 0;
    {
        WalCheckpointer checkpointer(path, writer, frames, blockingFrames);
        QVERIFY(commitRows(writer, commits, [&] { largestLog = std::max(largestLog, QFileInfo(log).size()); }));
        QTRY_VERIFY(checkpointer.checkpointsRun() > 0);
    }
    // Each commit adds a frame or two of about 4 KB: without checkpoints the
    // log would pass 1,200 frames.
    const qint64 frameBytes = 4096 + 24;
    QVERIFY2(largestLog < (blockingFrames + frames) * frameBytes,
             qPrintable(QStringLiteral("the log reached %1 bytes").arg(largestLog)));
    QCOMPARE(sqlite3_close(writer), SQLITE_OK);
    QVERIFY(!QFileInfo::exists(log));

    sqlite3* reader = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    QCOMPARE(sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM t;", -1, &count, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(count), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(count, 0), commits);
    sqlite3_finalize(count);
    sqlite3_close(reader);
}

// A reader's open snapshot keeps every frame in the log, so each commit
// reports the whole log: the thread is asked once per `frames` new frames,
// not after every commit, each of which would sync the disk.
void WalCheckpointerTest::aLogThatCannotRestartIsCheckpointedOncePerFramesNotPerCommit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.sqlite3"));
    sqlite3* writer = openInWal(path);
    QVERIFY(writer);
    QCOMPARE(sqlite3_exec(writer, "CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB);", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3* reader = openInWal(path);
    QVERIFY(reader);
    QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
    constexpr int frames = 32;
    constexpr int commits = 400;
    int framesInLog = 0;
    int checkpoints = 0;
    {
        WalCheckpointer checkpointer(path, writer, frames, 1 << 20);
        // The thread is given the time a checkpoint takes, as a user's
        // commits are seconds apart.
        QVERIFY(commitRows(writer, commits, [] { QThread::usleep(200); }));
        QTRY_VERIFY(checkpointer.checkpointsRun() > 0);
        checkpoints = checkpointer.checkpointsRun();
    }
    QCOMPARE(sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, &framesInLog, nullptr), SQLITE_OK);
    QVERIFY2(framesInLog >= commits, qPrintable(QStringLiteral("%1 frames in the log").arg(framesInLog)));
    QVERIFY2(checkpoints <= framesInLog / frames + 1,
             qPrintable(QStringLiteral("%1 checkpoints for %2 frames").arg(checkpoints).arg(framesInLog)));
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    QCOMPARE(sqlite3_close(reader), SQLITE_OK);
    QCOMPARE(sqlite3_close(writer), SQLITE_OK);
}

QTEST_GUILESS_MAIN(WalCheckpointerTest)
#include "tst_WalCheckpointer.moc"
