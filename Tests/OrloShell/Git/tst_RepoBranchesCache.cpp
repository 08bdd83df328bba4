/*
 * Checks when RepoBranchesCache scans a repository, how many scans it runs at once, and when it
 * announces a change. The first four tests swap the scan for a gated one and the clock for a
 * manual one: a test asks for a refresh, lets scans end by releasing permits, and moves time by
 * hand. Results land asynchronously, so the tests poll for what should happen and wait a short
 * while to show that nothing more does. The last two tests run git on real repositories, the final
 * one counting scans to show which are skipped.
 */
#include "OrloShell/Git/RepoBranchesCache.h"

#include "Support/GitFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

// A scan that waits until the test releases it, and records what ran.
struct GatedScan {
    QMutex mutex;
    QStringList started;
    int running = 0;
    int mostAtOnce = 0;
    // Starts with no permits, so each scan stops here until the test releases one; one permit lets
    // one scan end.
    QSemaphore gate;
    // A path with no entry yields default facts, which is how a test plays a repository without
    // branches.
    QHash<QString, RepoBranchFacts> facts;

    // A failed check must not leave scans blocked behind the gate.
    ~GatedScan()
    {
        // The scans hold a pointer to this object, so the pool must be idle before its members go;
        // the permits let blocked scans run out.
        gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }

    RepoBranchesCache::Scan function()
    {
        return [this](const QString& path) {
            {
                QMutexLocker lock(&mutex);
                started.append(path);
                // The scan counts itself before comparing: with one already inside, running
                // becomes 2 and the peak is at least 2.
                mostAtOnce = std::max(mostAtOnce, ++running);
            }
            // Waited for without the mutex. Holding it here would stop a second scan from
            // recording its start and block startedSoFar() on the test's thread.
            gate.acquire();
            QMutexLocker lock(&mutex);
            --running;
            // Looked up after the gate, so a scan returns what the map holds when it is released,
            // not when it started.
            return facts.value(path);
        };
    }
    QStringList startedSoFar()
    {
        QMutexLocker lock(&mutex);
        return started;
    }
};

RepoBranchFacts factsWith(QSet<QString> branches, std::optional<QString> current = std::nullopt)
{
    RepoBranchFacts facts;
    facts.branches = branches;
    facts.currentBranch = current;
    return facts;
}

} // namespace

class RepoBranchesCacheTest : public QObject {
    Q_OBJECT

private slots:
    void scansQueueInOrderWithinTheLimit()
    {
        GatedScan scan;
        ManualClock clock(QDateTime::currentDateTimeUtc());
        // Facts stay fresh for 15 seconds, and at most 2 scans run at once.
        RepoBranchesCache cache(15, 2, scan.function(), clock.clock());
        // Six names but five repositories: the second /a must not add a scan.
        cache.refresh({"/a", "/b", "/c", "/d", "/e", "/a"}, false);
        QTRY_COMPARE(scan.startedSoFar().size(), 2);
        QTest::qWait(50);
        QCOMPARE(scan.startedSoFar().size(), 2);
        cache.refresh({"/a", "/c"}, true); // queued or running: nothing added
        for (int i = 0; i < 5; ++i)
            scan.gate.release();
        QTRY_COMPARE(scan.startedSoFar().size(), 5);
        QTRY_VERIFY(cache.hasScanned("/e"));
        QStringList later = scan.startedSoFar().mid(2); // scans started together may start in either order
        later.sort();
        QCOMPARE(later, (QStringList{"/c", "/d", "/e"}));
        QCOMPARE(scan.mostAtOnce, 2);
    }

    void freshnessAndForce()
    {
        GatedScan scan;
        scan.facts["/a"] = factsWith({"main"});
        scan.gate.release(100);
        ManualClock clock(QDateTime::currentDateTimeUtc());
        RepoBranchesCache cache(15, 2, scan.function(), clock.clock());
        QSignalSpy changed(&cache, &RepoBranchesCache::changed);
        QVERIFY(!cache.hasScanned("/a"));
        cache.refresh({"/a"}, false);
        QTRY_VERIFY(cache.hasScanned("/a"));
        QCOMPARE(changed.count(), 1);

        clock.advance(14'000);
        cache.refresh({"/a"}, false);
        QTest::qWait(20);
        QCOMPARE(scan.startedSoFar().size(), 1);

        cache.refresh({"/a"}, true); // same facts: scanned, nothing announced
        QTRY_COMPARE(scan.startedSoFar().size(), 2);
        // A start is recorded before its result lands, so the result gets time to arrive before
        // the signals are counted.
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1);

        // 16 seconds after the forced scan and 30 after the first, so the facts are stale by
        // either count.
        clock.advance(16'000);
        scan.facts["/a"] = factsWith({"main", "feature"}, "main");
        cache.refresh({"/a"}, false);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(cache.branchesByRepo()["/a"], (QSet<QString>{"main", "feature"}));
        QCOMPARE(cache.currentBranchByRepo()["/a"], QStringLiteral("main"));

        // No branches: the repository leaves every map, and still counts as
        // fresh.
        scan.facts.remove("/a");
        // Forced, as the clock has not moved since the last scan and a plain refresh would be
        // skipped.
        cache.refresh({"/a"}, true);
        QTRY_COMPARE(changed.count(), 3);
        QVERIFY(cache.branchesByRepo().isEmpty() && cache.currentBranchByRepo().isEmpty() &&
                cache.worktreesByRepo().isEmpty() && cache.mergedBranchesByRepo().isEmpty());
        const int scans = scan.startedSoFar().size();
        cache.refresh({"/a"}, false);
        QTest::qWait(20);
        QCOMPARE(scan.startedSoFar().size(), scans);
    }

    // A forced scan reports its end only after a scan that started after the
    // request: one already running may have read the repository too early.
    void forcedScanWaitsForAFreshScan()
    {
        GatedScan scan;
        scan.facts["/a"] = factsWith({"main"});
        ManualClock clock(QDateTime::currentDateTimeUtc());
        RepoBranchesCache cache(15, 2, scan.function(), clock.clock());
        cache.refresh({"/a"}, false);
        QTRY_COMPARE(scan.startedSoFar().size(), 1);

        int reported = 0;
        cache.forceScan("/a", [&] { ++reported; });
        scan.facts["/a"] = factsWith({"main", "new"});
        scan.gate.release(); // the early scan ends
        // The second scan has started and waits at the gate, so the callback must still be silent
        // although the early scan was let go.
        QTRY_COMPARE(scan.startedSoFar().size(), 2);
        QCOMPARE(reported, 0);
        scan.gate.release();
        QTRY_COMPARE(reported, 1);
        QCOMPARE(cache.branchesByRepo()["/a"], (QSet<QString>{"main", "new"}));
    }

    // The default scan on real repositories: worktrees, merged branches and
    // the current branch.
    // The first scans of many repositories land one by one: the first
    // change is announced at once, the stream after it a few times a
    // second, and the last announcement leaves every repository's facts
    // readable. A forced scan's caller hears of its change before it is told
    // the scan is done.
    void aStreamOfChangesIsAnnouncedPaced()
    {
        GatedScan scan;
        QStringList paths;
        for (int i = 0; i < 300; ++i) {
            paths.append(QStringLiteral("/r%1").arg(i));
            scan.facts[paths.last()] = factsWith({"main"}, "main");
        }
        ManualClock clock(QDateTime::currentDateTimeUtc());
        RepoBranchesCache cache(15, 2, scan.function(), clock.clock());
        QSignalSpy changed(&cache, &RepoBranchesCache::changed);
        cache.refresh(paths, false);
        scan.gate.release(1);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(cache.branchesByRepo().size(), 1);

        // The rest, released a few at a time over about a second.
        QElapsedTimer took;
        took.start();
        // Sixty rounds of five after the first permit make 301, enough for the 300 scans.
        for (int released = 1; released < paths.size(); released += 5) {
            scan.gate.release(5);
            QTest::qWait(3);
        }
        QTRY_VERIFY(cache.hasScanned(paths.last()) && std::all_of(paths.cbegin(), paths.cend(), [&](const QString& path) {
                        return cache.hasScanned(path);
                    }));
        QTRY_COMPARE(cache.branchesByRepo().size(), paths.size());
        const int announcedWhileScanning = int(changed.count());
        // Longer than the 250 ms used in the bound below, so an announcement held back by the pace
        // is counted too.
        QTest::qWait(300);
        // Integer division: 1000 ms allows 2 + 4 + 1 = 7 announcements, where one per scan would
        // be 300.
        QVERIFY2(changed.count() <= 2 + took.elapsed() / 250 + 1,
                 qPrintable(QStringLiteral("%1 announcements in %2 ms").arg(changed.count()).arg(took.elapsed())));
        QVERIFY(changed.count() >= announcedWhileScanning);
        QCOMPARE(cache.currentBranchByRepo().size(), paths.size());

        // A change, then at once a forced scan with a waiter: the waiter runs
        // after the announcement, though the pace would hold it.
        scan.facts["/r0"] = factsWith({"main", "topic"}, "main");
        scan.facts["/r1"] = factsWith({"main", "topic"}, "main");
        scan.gate.release(10);
        cache.refresh({"/r0"}, true);
        QTRY_COMPARE(cache.branchesByRepo().value("/r0").size(), 2);
        const int before = int(changed.count());
        bool heard = false;
        // The comparison is made inside the callback, at the moment the waiter is told; an
        // announcement that came later would leave heard false.
        cache.forceScan("/r1", [&] { heard = changed.count() > before; });
        QTRY_COMPARE(cache.branchesByRepo().value("/r1").size(), 2);
        QVERIFY(heard);
    }

    void realRepository()
    {
        GitFixture git;
        git.isolateEnvironment();
        const QString repo = git.createRepository("app");
        // This branch stays at main's commit and so counts as merged, while feature gets a commit
        // of its own that main lacks.
        QVERIFY(GitFixture::git(repo, {"branch", "merged"}));
        QVERIFY(GitFixture::addWorktree(repo, repo + "/.claude/worktrees/feature", "feature"));
        QVERIFY(GitFixture::commitFile(repo + "/.claude/worktrees/feature", "f.txt", "x", "work"));
        RepoBranchesCache cache;
        // The second path was never created. It still has to count as scanned, but must not appear
        // in the maps.
        cache.refresh(QStringList{repo, git.path("not-a-repo")}, false);
        QTRY_VERIFY(cache.hasScanned(repo) && cache.hasScanned(git.path("not-a-repo")));
        QCOMPARE(cache.branchesByRepo().keys(), QStringList{repo});
        QCOMPARE(cache.branchesByRepo()[repo], (QSet<QString>{"main", "merged", "feature"}));
        QVERIFY(cache.mergedBranchesByRepo()[repo].contains("merged"));
        QVERIFY(!cache.mergedBranchesByRepo()[repo].contains("feature"));
        QCOMPARE(cache.currentBranchByRepo()[repo], QStringLiteral("main"));
        QCOMPARE(cache.worktreesByRepo()[repo].size(), 2);
    }

    // With the stamp, a repository is scanned again only once git would
    // answer otherwise, and a folder outside any repository never runs git;
    // each change below is seen, with the facts it makes.
    void onlyWhatChangedIsScannedAgain()
    {
        GitFixture git;
        git.isolateEnvironment();
        const QString repo = git.createRepository("app");
        // A folder within the repository is cached under its own path, so a change in the
        // repository is expected to rescan both.
        const QString inside = repo + "/src";
        const QString plain = git.path("plain");
        QVERIFY(QDir().mkpath(inside) && QDir().mkpath(plain));
        // Shared ownership, since the scan runs on pool threads and may outlast a test that fails
        // and returns early.
        auto scans = std::make_shared<QHash<QString, int>>();
        auto mutex = std::make_shared<QMutex>();
        // With a freshness of 0 the age holds no scan back, leaving the stamp to decide what is
        // skipped.
        RepoBranchesCache cache(0, 2, [scans, mutex](const QString& path) {
            {
                QMutexLocker lock(mutex.get());
                ++(*scans)[path];
            }
            return WorktreeManager::branchFacts(path);
        });
        cache.skipUnchanged(GitStateStamp::of);
        const QStringList paths{repo, inside, plain};
        // Refreshes the three paths, waits until none is scheduled and returns the names of those
        // that were scanned, in the order of paths. If a path is still scheduled after 20 seconds
        // it returns a message instead, which fails the caller's comparison and names the path.
        const auto scanned = [&](bool force = false) {
            {
                QMutexLocker lock(mutex.get());
                scans->clear();
            }
            cache.refresh(paths, force);
            for (const QString& path : paths)
                if (!QTest::qWaitFor([&] { return !cache.isScheduled(path); }, 20000))
                    return QStringList{"still scanning " + path};
            QMutexLocker lock(mutex.get());
            QStringList names;
            for (const QString& path : paths)
                if (scans->value(path) > 0)
                    names.append(path == repo ? "repo" : path == inside ? "inside" : "plain");
            return names;
        };
        const QStringList both{"repo", "inside"};
        QCOMPARE(scanned(), both);
        QVERIFY(cache.branchesByRepo().value(inside).contains("main"));

        const QString worktree = git.path("feature");
        // One change and what must follow: act makes it and reports success, scans names the paths
        // that must be scanned again, facts checks the cache afterwards.
        struct Step {
            const char* what;
            std::function<bool()> act;
            QStringList scans;
            std::function<bool()> facts;
        };
        const auto branches = [&cache, &repo] { return cache.branchesByRepo().value(repo); };
        // The steps build on each other, so their order matters. The commit on main puts main
        // ahead of topic, which makes topic merged. The worktree's checkout of renamed frees
        // feature, since git refuses to delete a branch that a worktree has checked out.
        const std::vector<Step> steps{
            {"nothing changed", [] { return true; }, {}, [] { return true; }},
            {"a new branch", [&] { return GitFixture::git(repo, {"branch", "topic"}); }, both,
             [&] { return branches().contains("topic"); }},
            {"a commit on main", [&] { return GitFixture::commitFile(repo, "m.txt", "m", "m"); },
             both, [&] { return cache.mergedBranchesByRepo().value(repo).contains("topic"); }},
            {"a checkout", [&] { return GitFixture::git(repo, {"checkout", "-q", "topic"}); }, both,
             [&] { return cache.currentBranchByRepo().value(repo) == "topic"; }},
            {"a worktree added", [&] { return GitFixture::addWorktree(repo, worktree, "feature"); }, both,
             [&] { return cache.worktreesByRepo().value(repo).size() == 2; }},
            {"the worktree's own checkout", [&] { return GitFixture::git(worktree, {"checkout", "-q", "-b", "renamed"}); },
             both, [&] {
                 const QList<WorktreeEntry> trees = cache.worktreesByRepo().value(repo);
                 return trees.size() == 2 && trees.last().branch == "renamed";
             }},
            {"the refs packed", [&] { return GitFixture::git(repo, {"pack-refs", "--all"}); }, both,
             [&] { return branches().contains("topic"); }},
            {"a branch deleted", [&] { return GitFixture::git(repo, {"branch", "-q", "-D", "feature"}); }, both,
             [&] { return !branches().contains("feature"); }},
            {"a repository made in the plain folder",
             [&] {
                 return GitFixture::git(plain, {"init", "-q", "-b", "trunk"})
                     && GitFixture::commitFile(plain, "p.txt", "p", "p");
             },
             {"plain"}, [&] { return cache.currentBranchByRepo().value(plain) == "trunk"; }},
            {"nothing changed again", [] { return true; }, {}, [] { return true; }},
        };
        // The facts come last because they are not in the cache until scanned() has refreshed it
        // and waited for the scans.
        for (const Step& step : steps) {
            QVERIFY2(step.act(), step.what);
            QCOMPARE(scanned(), step.scans);
            QVERIFY2(step.facts(), step.what);
        }
        // Forced, git runs whatever the stamps.
        QCOMPARE(scanned(true), (QStringList{"repo", "inside", "plain"}));
    }
};

QTEST_GUILESS_MAIN(RepoBranchesCacheTest)
#include "tst_RepoBranchesCache.moc"
