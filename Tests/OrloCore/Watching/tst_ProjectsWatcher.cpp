#include "OrloCore/Watching/ProjectsWatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using namespace orlo;

namespace {

// Collects the paths a watcher reports, from the watcher's thread.
class Recorder {
public:
    ProjectsWatcher::ChangeHandler handler()
    {
        return [this](const QString& path) {
            if (blockOn == path && !blocked.exchange(true)) {
                entered.release();
                release.acquire();
            }
            QMutexLocker locker(&mutex);
            paths.append(path);
        };
    }
    QStringList all()
    {
        QMutexLocker locker(&mutex);
        return paths;
    }
    int count(const QString& path)
    {
        QMutexLocker locker(&mutex);
        return int(paths.count(path));
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        paths.clear();
    }

    QString blockOn;
    std::atomic<bool> blocked{false};
    QSemaphore entered;
    QSemaphore release;

private:
    QMutex mutex;
    QStringList paths;
};

void append(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(data), data.size());
}

// A transcript that was there well before the watcher started.
void appendEarlier(const QString& path, const QByteArray& data)
{
    append(path, data);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

int maxQueuedEvents()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toInt();
}

constexpr int kWait = 10000;

} // namespace

class ProjectsWatcherTest : public QObject {
    Q_OBJECT

private:
    // Starts a watcher over roots and waits until its watches are in place.
    static void startAndWait(ProjectsWatcher& watcher)
    {
        QSignalSpy ready(&watcher, &ProjectsWatcher::watching);
        watcher.start();
        QVERIFY(watcher.isRunning());
        QVERIFY(ready.wait(kWait));
    }

private slots:
    void startWithoutRootsRunsNothing()
    {
        Recorder recorder;
        ProjectsWatcher watcher({}, recorder.handler());
        watcher.start();
        QVERIFY(!watcher.isRunning());

        QTemporaryDir root;
        watcher.restart({root.path()});
        QVERIFY(watcher.isRunning());
        watcher.restart({});
        QVERIFY(!watcher.isRunning());
    }

    void restartKeepsTheStreamOnlyForTheSameRootsInOrder()
    {
        QTemporaryDir a, b;
        Recorder recorder;
        ProjectsWatcher watcher({a.path(), b.path()}, recorder.handler());
        startAndWait(watcher);
        QSignalSpy ready(&watcher, &ProjectsWatcher::watching);

        watcher.start(); // a second start does nothing
        watcher.restart({a.path(), b.path()});
        QVERIFY(!ready.wait(300));

        watcher.restart({b.path(), a.path()});
        QVERIFY(ready.wait(kWait));
        QCOMPARE(watcher.rootPaths(), QStringList({b.path(), a.path()}));
        append(a.path() + "/s.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(a.path() + "/s.jsonl"), 1, kWait);
    }

    void onlyTranscriptNamesPass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        QTest::newRow("transcript") << "abc.jsonl" << true;
        QTest::newRow("rollout") << "rollout-2026-12-14T10-00-00-x.jsonl" << true;
        QTest::newRow("upper-case suffix") << "abc.JSONL" << false;
        QTest::newRow("further suffix") << "abc.jsonl.tmp" << false;
        QTest::newRow("json") << "abc.json" << false;
    }
    void onlyTranscriptNamesPass()
    {
        QFETCH(QString, name);
        QFETCH(bool, passes);
        QTemporaryDir root;
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        startAndWait(watcher);

        append(root.path() + "/" + name, "{}\n");
        append(root.path() + "/marker.jsonl", "{}\n"); // delivered after, or with, the one above
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(root.path() + "/marker.jsonl"), 1, kWait);
        QCOMPARE(recorder.count(root.path() + "/" + name), passes ? 1 : 0);
    }

    void existingFilesAreNotReplayedAndAppendsAreCoalesced()
    {
        QTemporaryDir root;
        const QString project = root.path() + "/-home-me-app";
        QVERIFY(makeFolder(project));
        appendEarlier(project + "/old.jsonl", "{}\n");
        appendEarlier(project + "/live.jsonl", "{}\n");
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        startAndWait(watcher);

        for (int i = 0; i < 20; ++i)
            append(project + "/live.jsonl", QByteArray("{\"n\":") + QByteArray::number(i) + "}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(project + "/live.jsonl"), 1, kWait);
        QTest::qWait(1200);
        // Twenty appends within the latency are one delivery (two at most when
        // a loaded machine splits them over a delivery).
        QVERIFY2(recorder.count(project + "/live.jsonl") <= 2, qPrintable(recorder.all().join(',')));
        QCOMPARE(recorder.count(project + "/old.jsonl"), 0);

        append(project + "/live.jsonl", "{}\n");
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count(project + "/live.jsonl") >= 2, kWait);
    }

    // What was written before the watcher started is the backfill's to read;
    // a transcript written as it starts, before its first scan placed the
    // watches, has no event to tell of it and is reported by that scan.
    void aTranscriptWrittenAsTheWatcherStartsIsReported_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("written an hour before") << true;
        QTest::newRow("written as it starts") << false;
    }
    void aTranscriptWrittenAsTheWatcherStartsIsReported()
    {
        QFETCH(bool, earlier);
        QTemporaryDir root;
        const QString transcript = root.path() + "/p/s.jsonl";
        QVERIFY(makeFolder(root.path() + "/p"));
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        // Just before the start is as good as between the start and the
        // first scan: the file system's clock cannot tell them apart.
        if (earlier)
            appendEarlier(transcript, "{}\n");
        else
            append(transcript, "{}\n");
        startAndWait(watcher);
        append(root.path() + "/p/marker.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(root.path() + "/p/marker.jsonl"), 1, kWait);
        QTest::qWait(300);
        QCOMPARE(recorder.count(transcript) >= 1, !earlier);
    }

    void newDatedFoldersAreFollowed()
    {
        QTemporaryDir root;
        const QString sessions = root.path() + "/sessions";
        QVERIFY(makeFolder(sessions));
        Recorder recorder;
        ProjectsWatcher watcher({sessions}, recorder.handler());
        startAndWait(watcher);

        // Codex creates the dated folders and writes the rollout at once.
        const QString day = sessions + "/2026/12/14";
        QVERIFY(makeFolder(day));
        const QString rollout = day + "/rollout-2026-12-14T10-00-00-abc.jsonl";
        append(rollout, "{\"type\":\"session_meta\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(rollout), 1, kWait);

        QTest::qWait(700);
        append(rollout, "{\"type\":\"event_msg\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(rollout), 2, kWait);
    }

    void renamesAndRemovalsArePassedOn()
    {
        QTemporaryDir root;
        const QString project = root.path() + "/p";
        QVERIFY(makeFolder(project));
        appendEarlier(project + "/a.jsonl", "{}\n");
        appendEarlier(project + "/gone.jsonl", "{}\n");
        QVERIFY(makeFolder(project + "/old/subagents"));
        appendEarlier(project + "/old/subagents/agent-1.jsonl", "{}\n");
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        startAndWait(watcher);

        QVERIFY(QFile::rename(project + "/a.jsonl", project + "/b.jsonl"));
        QVERIFY(QFile::remove(project + "/gone.jsonl"));
        QVERIFY(QDir().rename(project + "/old", project + "/new"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(project + "/new/subagents/agent-1.jsonl"), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(project + "/b.jsonl"), 1, kWait);
        QCOMPARE(recorder.count(project + "/a.jsonl"), 1);
        QCOMPARE(recorder.count(project + "/gone.jsonl"), 1);

        // The renamed folder is followed under its new name only.
        QTest::qWait(700);
        recorder.clear();
        append(project + "/new/subagents/agent-1.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(project + "/new/subagents/agent-1.jsonl"), 1, kWait);
        QCOMPARE(recorder.count(project + "/old/subagents/agent-1.jsonl"), 0);

        // A deleted folder is dropped without harm, and a new one of the same
        // name is followed again.
        QVERIFY(QDir(project + "/new").removeRecursively());
        QVERIFY(makeFolder(project + "/new"));
        append(project + "/new/again.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(project + "/new/again.jsonl"), 1, kWait);
    }

    void aRootThatAppearsLaterIsFollowed()
    {
        QTemporaryDir home;
        const QString sessions = home.path() + "/.codex/sessions";
        Recorder recorder;
        ProjectsWatcher watcher({sessions}, recorder.handler());
        startAndWait(watcher);

        QVERIFY(makeFolder(sessions + "/2026/12/14"));
        const QString rollout = sessions + "/2026/12/14/rollout-x.jsonl";
        append(rollout, "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(rollout), 1, kWait);

        // Removed and created again: followed again.
        QTest::qWait(700);
        QVERIFY(QDir(home.path() + "/.codex").removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(rollout), 2, kWait); // the removal
        QVERIFY(makeFolder(sessions));
        append(sessions + "/late.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(sessions + "/late.jsonl"), 1, kWait);
    }

    // A deep root removed bottom-up: the folder chosen to watch above it can go
    // before its watch is placed, and the watcher has to climb further. Each
    // round removes the chain, creates it again and writes a transcript that
    // must be reported.
    void aRootRemovedAgainAndAgainIsFollowedEachTime()
    {
        QTemporaryDir home;
        const QString top = home.path() + "/a";
        const QString root = top + "/b/c/d/e/f/g/sessions";
        QVERIFY(makeFolder(root));
        Recorder recorder;
        ProjectsWatcher watcher({root}, recorder.handler(), nullptr, std::chrono::milliseconds(5));
        startAndWait(watcher);
        for (int round = 0; round < 40; ++round) {
            QVERIFY(QDir(top).removeRecursively());
            QVERIFY(makeFolder(root));
            const QString file = root + QStringLiteral("/round-%1.jsonl").arg(round);
            append(file, "{}\n");
            // Found by the new folder's listing and, a window later, by its own
            // write event: once or twice is right, never is the fault.
            QTRY_VERIFY_WITH_TIMEOUT(recorder.count(file) >= 1, kWait);
        }
    }

    // The kernel's event queue overflows while the callback is busy; the events
    // lost with it are recovered by the rescan.
    void aQueueOverflowIsAnsweredWithARescan()
    {
        const int limit = maxQueuedEvents();
        if (limit <= 0 || limit > 1000000)
            QSKIP("the inotify queue is too large to fill here; the simulated overflow test covers the rescan");
        QTemporaryDir root;
        const QString sessions = root.path() + "/sessions";
        QVERIFY(makeFolder(sessions));
        appendEarlier(sessions + "/unchanged.jsonl", "{}\n");
        Recorder recorder;
        recorder.blockOn = sessions + "/trigger.jsonl";
        ProjectsWatcher watcher({sessions}, recorder.handler());
        startAndWait(watcher);

        append(recorder.blockOn, "{}\n");
        QVERIFY(recorder.entered.tryAcquire(1, kWait));

        // Alternate between two files so the kernel cannot merge the events.
        const QByteArray a = QFile::encodeName(sessions + "/a.jsonl");
        const QByteArray b = QFile::encodeName(sessions + "/b.jsonl");
        const int fa = ::open(a.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int fb = ::open(b.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        QVERIFY(fa >= 0 && fb >= 0);
        for (int i = 0; i < limit / 2 + 1000; ++i) {
            QCOMPARE(::write(fa, "{}\n", 3), ssize_t(3));
            QCOMPARE(::write(fb, "{}\n", 3), ssize_t(3));
        }
        ::close(fa);
        ::close(fb);
        // These events are lost with the overflow.
        const QString day = sessions + "/2026/12/15";
        QVERIFY(makeFolder(day));
        append(day + "/rollout-new.jsonl", "{}\n");
        append(sessions + "/late.jsonl", "{}\n");
        recorder.release.release();

        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(day + "/rollout-new.jsonl"), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(sessions + "/late.jsonl"), 1, kWait);
        QVERIFY(recorder.count(sessions + "/a.jsonl") >= 1);
        QVERIFY(recorder.count(sessions + "/b.jsonl") >= 1);
        QCOMPARE(recorder.count(sessions + "/unchanged.jsonl"), 0);

        // The folder made during the overflow has its watch now.
        QTest::qWait(700);
        append(day + "/rollout-new.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(day + "/rollout-new.jsonl"), 2, kWait);
    }

    void aSimulatedOverflowReportsOnlyWhatChanged()
    {
        QTemporaryDir root;
        appendEarlier(root.path() + "/quiet.jsonl", "{}\n");
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        startAndWait(watcher);
        append(root.path() + "/seen.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(root.path() + "/seen.jsonl"), 1, kWait);
        QTest::qWait(700);

        watcher.simulateQueueOverflow();
        append(root.path() + "/marker.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(root.path() + "/marker.jsonl"), 1, kWait);
        QCOMPARE(recorder.count(root.path() + "/quiet.jsonl"), 0);
        QCOMPARE(recorder.count(root.path() + "/seen.jsonl"), 1);
    }

    void stopDropsTheStream()
    {
        QTemporaryDir root;
        Recorder recorder;
        ProjectsWatcher watcher({root.path()}, recorder.handler());
        startAndWait(watcher);
        watcher.stop();
        QVERIFY(!watcher.isRunning());
        append(root.path() + "/after.jsonl", "{}\n");
        QTest::qWait(900);
        QCOMPARE(recorder.count(root.path() + "/after.jsonl"), 0);

        startAndWait(watcher);
        append(root.path() + "/after.jsonl", "{}\n");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(root.path() + "/after.jsonl"), 1, kWait);
    }
};

QTEST_GUILESS_MAIN(ProjectsWatcherTest)
#include "tst_ProjectsWatcher.moc"
