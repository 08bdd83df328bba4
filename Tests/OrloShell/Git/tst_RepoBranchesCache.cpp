#include "OrloShell/Git/RepoBranchesCache.h"

#include "Support/GitFixture.h"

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
    QSemaphore gate;
    QHash<QString, RepoBranchFacts> facts;

    // A failed check must not leave scans blocked behind the gate.
    ~GatedScan()
    {
        gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }

    RepoBranchesCache::Scan function()
    {
        return [this](const QString& path) {
            {
                QMutexLocker lock(&mutex);
                started.append(path);
                mostAtOnce = std::max(mostAtOnce, ++running);
            }
            gate.acquire();
            QMutexLocker lock(&mutex);
            --running;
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
        RepoBranchesCache cache(15, 2, scan.function(), clock.clock());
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
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1);

        clock.advance(16'000);
        scan.facts["/a"] = factsWith({"main", "feature"}, "main");
        cache.refresh({"/a"}, false);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(cache.branchesByRepo()["/a"], (QSet<QString>{"main", "feature"}));
        QCOMPARE(cache.currentBranchByRepo()["/a"], QStringLiteral("main"));

        // No branches: the repository leaves every map, and still counts as
        // fresh.
        scan.facts.remove("/a");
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
        QTRY_COMPARE(scan.startedSoFar().size(), 2);
        QCOMPARE(reported, 0);
        scan.gate.release();
        QTRY_COMPARE(reported, 1);
        QCOMPARE(cache.branchesByRepo()["/a"], (QSet<QString>{"main", "new"}));
    }

    // The default scan on real repositories: worktrees, merged branches and
    // the current branch.
    void realRepository()
    {
        GitFixture git;
        git.isolateEnvironment();
        const QString repo = git.createRepository("app");
        QVERIFY(GitFixture::git(repo, {"branch", "merged"}));
        QVERIFY(GitFixture::addWorktree(repo, repo + "/.claude/worktrees/feature", "feature"));
        QVERIFY(GitFixture::commitFile(repo + "/.claude/worktrees/feature", "f.txt", "x", "work"));
        RepoBranchesCache cache;
        cache.refresh(QStringList{repo, git.path("not-a-repo")}, false);
        QTRY_VERIFY(cache.hasScanned(repo) && cache.hasScanned(git.path("not-a-repo")));
        QCOMPARE(cache.branchesByRepo().keys(), QStringList{repo});
        QCOMPARE(cache.branchesByRepo()[repo], (QSet<QString>{"main", "merged", "feature"}));
        QVERIFY(cache.mergedBranchesByRepo()[repo].contains("merged"));
        QVERIFY(!cache.mergedBranchesByRepo()[repo].contains("feature"));
        QCOMPARE(cache.currentBranchByRepo()[repo], QStringLiteral("main"));
        QCOMPARE(cache.worktreesByRepo()[repo].size(), 2);
    }
};

QTEST_GUILESS_MAIN(RepoBranchesCacheTest)
#include "tst_RepoBranchesCache.moc"
