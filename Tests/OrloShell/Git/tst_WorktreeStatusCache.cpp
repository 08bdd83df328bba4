#include "OrloShell/Git/WorktreeStatusCache.h"

#include "Support/GitFixture.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// A read that waits until the test releases it and records the paths read.
struct GatedRead {
    QMutex mutex;
    QStringList started;
    int running = 0;
    int mostAtOnce = 0;
    int finished = 0;
    QSemaphore gate;

    ~GatedRead()
    {
        gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }

    WorktreeStatusCache::Read function()
    {
        return [this](const QString& path) -> std::optional<WorktreeStatus> {
            {
                QMutexLocker lock(&mutex);
                started.append(path);
                mostAtOnce = std::max(mostAtOnce, ++running);
            }
            gate.acquire();
            QMutexLocker lock(&mutex);
            --running;
            ++finished;
            if (path.endsWith("broken"))
                return std::nullopt;
            return WorktreeStatus{path.section('/', -1), false, 0};
        };
    }
    int finishedSoFar()
    {
        QMutexLocker lock(&mutex);
        return finished;
    }
    QStringList startedSoFar()
    {
        QMutexLocker lock(&mutex);
        return started;
    }
};

using Panels = QList<WorktreeStatusCache::PanelWorktree>;

} // namespace

class WorktreeStatusCacheTest : public QObject {
    Q_OBJECT

private slots:
    // Twenty worktree panels do not run twenty git processes at once.
    void readsWaitTheirTurnWithinTheLimit()
    {
        GatedRead read;
        ManualClock clock(QDateTime::currentDateTimeUtc());
        WorktreeStatusCache cache(5, 2, read.function(), clock.clock());
        Panels panels;
        for (int i = 0; i < 6; ++i)
            panels.append(WorktreeStatusCache::PanelWorktree{QString("p%1").arg(i), QString("/w/%1").arg(i)});
        panels.append(WorktreeStatusCache::PanelWorktree{"p0", "/w/elsewhere"}); // listed twice: the first path counts
        cache.refresh(panels);
        QTRY_COMPARE(read.startedSoFar().size(), 2);
        cache.refresh(panels); // reading or waiting: nothing starts twice
        QTest::qWait(30);
        QCOMPARE(read.startedSoFar().size(), 2);
        read.gate.release(6);
        QTRY_VERIFY(cache.status("p5").has_value());
        QStringList started = read.startedSoFar(); // two at a time start in either order
        started.sort();
        QCOMPARE(started, (QStringList{"/w/0", "/w/1", "/w/2", "/w/3", "/w/4", "/w/5"}));
        QCOMPARE(read.mostAtOnce, 2);
        QCOMPARE(cache.status("p0")->branch, QString("0"));

        cache.refresh({});
        QVERIFY(!cache.status("p0") && !cache.status("p5"));
        QTest::qWait(20);
        QCOMPARE(read.startedSoFar().size(), 6);
    }

    // Fresh entries are not read again; stale ones stay visible until their
    // new read lands; an unreadable worktree counts as fresh too.
    void freshness()
    {
        GatedRead read;
        read.gate.release(100);
        ManualClock clock(QDateTime::currentDateTimeUtc());
        WorktreeStatusCache cache(5, 2, read.function(), clock.clock());
        QSignalSpy changed(&cache, &WorktreeStatusCache::changed);
        const Panels panels{{"a", "/w/a"}, {"b", "/w/broken"}};
        cache.refresh(panels);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(cache.status("a"), std::optional(WorktreeStatus{"a", false, 0}));
        QVERIFY(!cache.status("b"));

        clock.advance(4'900);
        cache.refresh(panels);
        QTest::qWait(30);
        QCOMPARE(read.startedSoFar().size(), 2);

        read.gate.acquire(read.gate.available()); // hold the next reads
        clock.advance(200);
        cache.refresh(panels);
        QTRY_COMPARE(read.startedSoFar().size(), 4);
        QCOMPARE(cache.status("a"), std::optional(WorktreeStatus{"a", false, 0}));
        read.gate.release(2);
        QTRY_COMPARE(changed.count(), 4);
    }

    // A panel that moves to another worktree loses its old status at once, and
    // a read of the old path that lands late is dropped.
    void movedPanelDropsTheOldPath()
    {
        GatedRead read;
        ManualClock clock(QDateTime::currentDateTimeUtc());
        WorktreeStatusCache cache(5, 2, read.function(), clock.clock());
        cache.refresh({{"a", "/w/old"}});
        read.gate.release();
        QTRY_VERIFY(cache.status("a").has_value());
        QCOMPARE(cache.status("a", "/w/old")->branch, QString("old"));
        QVERIFY(!cache.status("a", "/w/new"));

        clock.advance(6'000);
        cache.refresh({{"a", "/w/old"}}); // stale: read again, held at the gate
        QTRY_COMPARE(read.startedSoFar().size(), 2);
        cache.refresh({{"a", "/w/new"}});
        QVERIFY(!cache.status("a"));
        read.gate.release(2); // the old path's read lands and is dropped
        QTRY_COMPARE(read.finishedSoFar(), 2);
        QTest::qWait(100);
        QVERIFY(!cache.status("a"));
        // Once the old read is done, a refresh reads the new path.
        QTRY_VERIFY([&] {
            cache.refresh({{"a", "/w/new"}});
            return read.startedSoFar().size() == 3;
        }());
        QTRY_COMPARE(cache.status("a", "/w/new"), std::optional(WorktreeStatus{"new", false, 0}));
    }

    // The real read: git status in a real worktree with a change.
    void readsARealWorktree()
    {
        GitFixture git;
        const QString repo = git.createRepository("repo");
        QVERIFY(!repo.isEmpty());
        const QString worktree = git.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "feature"));
        QVERIFY(GitFixture::writeFile(worktree, "new.txt", "x"));
        WorktreeStatusCache cache;
        cache.refresh({{"a", worktree}});
        QTRY_VERIFY_WITH_TIMEOUT(cache.status("a").has_value(), 10000);
        QCOMPARE(cache.status("a")->branch, QString("feature"));
        QVERIFY(cache.status("a")->isDirty);
    }
};

QTEST_GUILESS_MAIN(WorktreeStatusCacheTest)
#include "tst_WorktreeStatusCache.moc"
