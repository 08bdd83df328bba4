#include "OrloShell/Git/WorktreeStatusCache.h"

#include "OrloShell/Git/WorktreeChangeWatch.h"
#include "Support/GitFixture.h"
#include "Support/PlantedFile.h"

#include <QDir>

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>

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

    // A watched worktree runs no git while nothing in it changes, however
    // long the refreshes go on; each kind of change brings one fresh read.
    void watchedWorktreeReadsOnlyAfterChanges()
    {
        GitFixture git;
        const QString repo = git.createRepository("repo");
        QVERIFY(!git.createBareUpstream(repo, "origin").isEmpty());
        const QString worktree = git.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "feature"));
        QVERIFY(GitFixture::git(worktree, {"push", "-q", "-u", "origin", "feature"}));
        QVERIFY(GitFixture::commitFile(worktree, "src/deep/code.txt", "one\n", "code"));
        QVERIFY(GitFixture::git(worktree, {"push", "-q"}));

        std::atomic<int> reads = 0;
        ManualClock clock(QDateTime::currentDateTimeUtc());
        WorktreeStatusCache cache(5, 2, [&reads](const QString& path) {
            ++reads;
            return WorktreeManager::status(path);
        }, clock.clock());
        const Panels panels{{"a", worktree}};
        // Refreshes as the slow tick does, past the time-to-live each time.
        const auto tick = [&] {
            QCoreApplication::processEvents();
            clock.advance(6'000);
            cache.refresh(panels);
        };
        const auto idleReads = [&] {
            QTest::qWait(100);
            const int before = reads;
            for (int i = 0; i < 4; ++i) {
                tick();
                QTest::qWait(25);
            }
            return reads - before;
        };
        cache.refresh(panels);
        QTRY_VERIFY_WITH_TIMEOUT(cache.status("a").has_value(), 10000);
        QCOMPARE(*cache.status("a"), (WorktreeStatus{"feature", false, 0}));
        QCOMPARE(idleReads(), 0);

        struct Step {
            const char* name;
            std::function<bool()> change;
            WorktreeStatus expected;
        };
        const auto append = [](const QString& file, const QByteArray& text) {
            QFile f(file);
            return f.open(QIODevice::Append) && f.write(text) == text.size();
        };
        const QList<Step> steps{
            {"a tracked file edited in place", [&] { return append(worktree + "/src/deep/code.txt", "two\n"); },
             {"feature", true, 0}},
            {"committed", [&] { return GitFixture::commitAll(worktree, "two"); }, {"feature", false, 1}},
            {"a new folder with a file",
             [&] { return GitFixture::writeFile(worktree, "fresh/notes.txt", "x"); }, {"feature", true, 1}},
            {"the folder removed", [&] { return QDir(worktree + "/fresh").removeRecursively(); }, {"feature", false, 1}},
            {"pushed", [&] { return GitFixture::git(worktree, {"push", "-q"}); }, {"feature", false, 0}},
            {"another branch", [&] { return GitFixture::git(worktree, {"checkout", "-q", "-b", "other"}); },
             {"other", false, 0}},
            {"a file committed in a new folder",
             [&] { return GitFixture::commitFile(worktree, "later/file.txt", "1", "later"); }, {"other", false, 0}},
            {"that file edited", [&] { return append(worktree + "/later/file.txt", "2"); }, {"other", true, 0}},
        };
        for (const Step& step : steps) {
            QVERIFY2(step.change(), step.name);
            QTRY_VERIFY2_WITH_TIMEOUT(
                [&] {
                    tick();
                    return cache.status("a") == step.expected;
                }(),
                step.name, 10000);
            QVERIFY2(idleReads() == 0, step.name);
        }
    }

    // The watch's targets: the git folders of a linked worktree and the
    // folders that hold tracked files; no target outside a worktree's top.
    void watchTargets()
    {
        GitFixture git;
        const QString repo = git.createRepository("repo");
        QVERIFY(GitFixture::commitFile(repo, "a/b/c.txt", "x", "deep"));
        const QString worktree = git.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "claude/1"));
        QVERIFY(GitFixture::writeFile(worktree, "untracked/x.txt", "x"));
        const auto targets = WorktreeChangeWatch::targets(worktree);
        QVERIFY(targets);
        QCOMPARE(targets->gitDir, repo + "/.git/worktrees/wt");
        QCOMPARE(targets->commonDir, repo + "/.git");
        QStringList folders = targets->folders;
        QCOMPARE(folders.first(), worktree);
        folders.sort();
        QCOMPARE(folders, (QStringList{worktree, worktree + "/a", worktree + "/a/b"}));
        QVERIFY(targets->refFolders.contains(repo + "/.git/refs/heads/claude"));

        const auto main = WorktreeChangeWatch::targets(repo);
        QVERIFY(main);
        QCOMPARE(main->gitDir, repo + "/.git");
        QCOMPARE(main->commonDir, main->gitDir);
        QVERIFY(!WorktreeChangeWatch::targets(repo + "/a"));
        QVERIFY(!WorktreeChangeWatch::targets(git.path("nowhere")));
    }

    // A linked worktree's commondir is read only as a regular file: a FIFO
    // planted there, or a link to /dev/zero, leaves the worktree unwatched
    // (read on a timer instead) at once, with nothing read from it.
    void watchTargetsOfACommondirThatIsNoFile_data()
    {
        test::addPlantedKinds();
    }

    void watchTargetsOfACommondirThatIsNoFile()
    {
        QFETCH(QString, kind);
        GitFixture git;
        const QString repo = git.createRepository("repo");
        const QString worktree = git.path("wt");
        QVERIFY(GitFixture::addWorktree(repo, worktree, "claude/1"));
        const QString path = repo + "/.git/worktrees/wt/commondir";
        QVERIFY(QFile::remove(path));
        QVERIFY(test::plant(kind, path));
        std::optional<WorktreeChangeWatch::Targets> targets;
        const bool ended = test::endsByItself(path, [&] { targets = WorktreeChangeWatch::targets(worktree); });
        QVERIFY2(ended, "the commondir's reader waited on the FIFO or read the device without end");
        QVERIFY(!targets);
    }
};

QTEST_GUILESS_MAIN(WorktreeStatusCacheTest)
#include "tst_WorktreeStatusCache.moc"
