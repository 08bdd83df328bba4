#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Caches/PRStatusCache.h"

#include "Support/GitFixture.h"

#include <QMutex>
#include <QWaitCondition>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);

LiveWorktree::WorktreePanel panel(const QString& id, const QString& worktree, const QString& branch = QStringLiteral("feature"))
{
    return {id, QStringLiteral("/repo"), worktree, branch};
}

// Facts that count their calls, answer a figure made from the call number and,
// while closed, hold every call until the test opens them again.
class CountingDiffFacts {
public:
    int calls() const { return m_state->calls.load(); }
    void close()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->closed = true;
    }
    void open()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->closed = false;
        m_state->opened.wakeAll();
    }
    BranchDiffStatCache::Facts facts() const
    {
        return {[state = m_state](const QString&, const QString&, const QString&) -> std::optional<BranchDiffStat> {
            const int n = ++state->calls;
            QMutexLocker lock(&state->mutex);
            while (state->closed)
                state->opened.wait(&state->mutex);
            return BranchDiffStat{n, 0, 1};
        }};
    }

private:
    struct State {
        std::atomic<int> calls{0};
        QMutex mutex;
        QWaitCondition opened;
        bool closed = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

// The diff-statistics, pull-request and live-worktree caches: their time-to-live
// on a manual clock, one fetch per key in flight, dropped late results, and the
// live figure computed by the real git.
class GitCachesTest : public QObject {
    Q_OBJECT

private slots:
    void diffStatOfRealWorktrees();
    void diffStatTimeToLive();
    void diffStatFollowsTheRequestedWorktree();
    void diffStatLateResultsAreDropped();
    void prStatusFetchesOncePerKey();
    void prStatusRemembersWhenChecksStartedFailing();
    void prStatusKeysWithEmptyParts();
    void liveWorktreesPublishOnlyChanges();
};

// Committed and uncommitted changes of a worktree count from the merge base
// with the main checkout's branch; a detached main checkout or a branch that
// reads like an option gives no figure, and git never takes the branch as one.
void GitCachesTest::diffStatOfRealWorktrees()
{
    GitFixture fixture;
    const QString repo = fixture.createRepository(QStringLiteral("app"));
    QVERIFY(!repo.isEmpty());
    QVERIFY(GitFixture::commitFile(repo, "base.txt", "one\ntwo\nthree\n", "base"));
    const QString worktree = fixture.path("app-feature");
    QVERIFY(GitFixture::addWorktree(repo, worktree, "feature"));
    QVERIFY(GitFixture::commitFile(worktree, "new.txt", "a\nb\n", "feature work"));
    QVERIFY(GitFixture::writeFile(worktree, "base.txt", "one\nTWO\nthree\nfour\n")); // uncommitted
    // The main checkout moves on; its own change is not the feature's.
    QVERIFY(GitFixture::commitFile(repo, "main-only.txt", "x\n", "main work"));

    const QString marker = fixture.path("written-by-git");
    BranchDiffStatCache cache(20, BranchDiffStatCache::Facts::live());
    QSignalSpy changed(&cache, &BranchDiffStatCache::changed);
    cache.refresh({{"p1", repo, worktree, "feature"}, {"p2", repo, worktree, "--output=" + marker}});
    QTRY_VERIFY(!cache.isInFlight("p1") && !cache.isInFlight("p2"));
    QCOMPARE(cache.stat("p1", worktree), (BranchDiffStat{4, 1, 2}));
    QCOMPARE(cache.stat("p2", worktree), std::nullopt);
    QVERIFY(cache.hasEntry("p2"));
    QVERIFY2(!QFile::exists(marker), "a branch name became a git option");
    QCOMPARE(cache.stat("p1", worktree + "/"), std::nullopt); // paths compare exactly

    QVERIFY(GitFixture::git(repo, {"checkout", "--detach"}));
    BranchDiffStatCache detached(20, BranchDiffStatCache::Facts::live());
    detached.refresh({{"p1", repo, worktree, "feature"}});
    QTRY_VERIFY(detached.hasEntry("p1"));
    QCOMPARE(detached.stat("p1", worktree), std::nullopt);
}

void GitCachesTest::diffStatTimeToLive()
{
    ManualClock clock(start);
    CountingDiffFacts facts;
    BranchDiffStatCache cache(20, facts.facts(), clock.clock());
    const QList<LiveWorktree::WorktreePanel> panels{panel("p1", "/wt/a")};

    cache.refresh(panels);
    QTRY_VERIFY(cache.hasEntry("p1"));
    QCOMPARE(cache.stat("p1", "/wt/a")->added, 1);

    clock.advance(19999);
    cache.refresh(panels);
    QVERIFY(!cache.isInFlight("p1"));
    QCOMPARE(facts.calls(), 1);

    // Exactly as old as the time-to-live: fetched again, the old figure
    // readable until the new one lands.
    clock.advance(1);
    facts.close();
    cache.refresh(panels);
    QVERIFY(cache.isInFlight("p1"));
    QTRY_COMPARE(facts.calls(), 2);
    QCOMPARE(cache.stat("p1", "/wt/a")->added, 1);
    facts.open();
    QTRY_COMPARE(cache.stat("p1", "/wt/a")->added, 2);

    // An empty list forgets everything.
    QSignalSpy changed(&cache, &BranchDiffStatCache::changed);
    cache.refresh({});
    QVERIFY(!cache.hasEntry("p1"));
    QCOMPARE(changed.count(), 1);
}

// A panel that moves to another worktree or branch loses its figure at once;
// a repeated panel keeps its first request.
void GitCachesTest::diffStatFollowsTheRequestedWorktree()
{
    ManualClock clock(start);
    CountingDiffFacts facts;
    BranchDiffStatCache cache(20, facts.facts(), clock.clock());
    cache.refresh({panel("p1", "/wt/a")});
    QTRY_VERIFY(cache.hasEntry("p1"));

    facts.close();
    cache.refresh({panel("p1", "/wt/a", "other")}); // same path, other branch
    QVERIFY(!cache.hasEntry("p1"));
    QCOMPARE(cache.stat("p1", "/wt/a"), std::nullopt);
    facts.open();
    QTRY_VERIFY(cache.hasEntry("p1"));

    facts.close();
    cache.refresh({panel("p1", "/wt/b", "other")});
    QCOMPARE(cache.stat("p1", "/wt/a"), std::nullopt);
    QCOMPARE(cache.stat("p1", "/wt/b"), std::nullopt);
    facts.open();
    QTRY_VERIFY(cache.stat("p1", "/wt/b").has_value());

    BranchDiffStatCache repeated(20, facts.facts(), clock.clock());
    repeated.refresh({panel("p1", "/wt/first"), panel("p1", "/wt/second")});
    QTRY_VERIFY(repeated.hasEntry("p1"));
    QVERIFY(repeated.stat("p1", "/wt/first").has_value());
    QCOMPARE(repeated.stat("p1", "/wt/second"), std::nullopt);
}

// A figure computed for a worktree the panel has left, or for a panel no
// longer listed, is dropped; no second computation starts while one runs.
void GitCachesTest::diffStatLateResultsAreDropped()
{
    ManualClock clock(start);
    CountingDiffFacts facts;
    facts.close();
    BranchDiffStatCache cache(20, facts.facts(), clock.clock());
    cache.refresh({panel("p1", "/wt/a")});
    QTRY_COMPARE(facts.calls(), 1);
    cache.refresh({panel("p1", "/wt/b")});
    QCOMPARE(facts.calls(), 1);
    QVERIFY(cache.isInFlight("p1"));
    facts.open();
    QTRY_VERIFY(!cache.isInFlight("p1"));
    QVERIFY(!cache.hasEntry("p1"));
    cache.refresh({panel("p1", "/wt/b")});
    QTRY_VERIFY(cache.stat("p1", "/wt/b").has_value());

    facts.close();
    BranchDiffStatCache emptied(20, facts.facts(), clock.clock());
    emptied.refresh({panel("p1", "/wt/a")});
    emptied.refresh({});
    facts.open();
    QTRY_VERIFY(!emptied.isInFlight("p1"));
    QVERIFY(!emptied.hasEntry("p1"));

    // A cache gone before its computation ends takes nothing from it.
    facts.close();
    auto* gone = new BranchDiffStatCache(20, facts.facts(), clock.clock());
    gone->refresh({panel("p1", "/wt/a")});
    delete gone;
    facts.open();
    QTest::qWait(50);
}

void GitCachesTest::prStatusFetchesOncePerKey()
{
    ManualClock clock(start);
    auto calls = std::make_shared<std::atomic<int>>(0);
    PRStatusCache cache(120, {[calls](const QString&, const QString& branch) -> std::optional<PRStatus> {
                            ++*calls;
                            PRStatus status;
                            status.number = 7;
                            status.headRefName = branch;
                            return status;
                        }},
                        clock.clock());
    cache.refresh({{"/repo", "feature"}, {"/repo", "feature"}});
    QTRY_VERIFY(cache.status("/repo", "feature").has_value());
    QCOMPARE(calls->load(), 1);

    clock.advance(119999);
    cache.refresh({{"/repo", "feature"}});
    QCOMPARE(calls->load(), 1);
    clock.advance(1);
    cache.refresh({{"/repo", "feature"}});
    QVERIFY(cache.isInFlight("/repo", "feature"));
    QVERIFY(cache.status("/repo", "feature").has_value()); // the old status stays readable
    QTRY_COMPARE(calls->load(), 2);
    QTRY_VERIFY(!cache.isInFlight("/repo", "feature"));

    cache.refresh({});
    QCOMPARE(calls->load(), 2);
    // A branch no panel works on keeps its last status.
    QCOMPARE(cache.statusByRepo().value("/repo").value("feature").number, 7);
}

void GitCachesTest::prStatusRemembersWhenChecksStartedFailing()
{
    ManualClock clock(start);
    auto script = std::make_shared<QList<std::optional<ChecksState>>>();
    auto mutex = std::make_shared<QMutex>();
    PRStatusCache cache(120, {[script, mutex](const QString&, const QString&) -> std::optional<PRStatus> {
                            QMutexLocker lock(mutex.get());
                            const std::optional<ChecksState> state = script->takeFirst();
                            if (!state)
                                return std::nullopt;
                            PRStatus status;
                            status.checksState = *state;
                            return status;
                        }},
                        clock.clock());
    const auto fetch = [&](std::optional<ChecksState> state) {
        {
            QMutexLocker lock(mutex.get());
            script->append(state);
        }
        clock.advance(120000);
        QSignalSpy changed(&cache, &PRStatusCache::changed);
        cache.refresh({{"/repo", "b"}});
        QVERIFY(changed.wait(5000));
    };
    const auto since = [&] { return cache.statusByRepo().value("/repo").value("b").checksFailingSince; };

    fetch(ChecksState::failing);
    const QDateTime first = clock.now();
    QCOMPARE(since(), first);
    QCOMPARE(cache.status("/repo", "b")->checksFailingSince, std::nullopt);
    fetch(ChecksState::failing);
    fetch(ChecksState::failing);
    QCOMPARE(since(), first);

    fetch(ChecksState::pending);
    QCOMPARE(since(), std::nullopt);
    fetch(ChecksState::failing);
    QCOMPARE(since(), clock.now());

    const QDateTime beforeGap = clock.now();
    fetch(std::nullopt); // no pull request, or a failed fetch
    QVERIFY(!cache.statusByRepo().value("/repo").contains("b"));
    fetch(ChecksState::failing);
    QVERIFY(since() > beforeGap);
}

void GitCachesTest::prStatusKeysWithEmptyParts()
{
    PRStatusCache cache(120, {[](const QString&, const QString&) { return std::optional<PRStatus>(PRStatus{}); }});
    cache.refresh({{"", "b"}, {"/repo", ""}, {"/repo", "ok"}});
    QTRY_VERIFY(cache.status("", "b") && cache.status("/repo", "") && cache.status("/repo", "ok"));
    const auto byRepo = cache.statusByRepo();
    QCOMPARE(byRepo.size(), 1);
    QCOMPARE(byRepo.value("/repo").keys(), QList<QString>{"ok"});
    QCOMPARE(PRStatusCache::key("/r", "b"), QString("/r") + QChar(1) + "b");
}

void GitCachesTest::liveWorktreesPublishOnlyChanges()
{
    LiveWorktreeCache cache;
    QSignalSpy changed(&cache, &LiveWorktreeCache::changed);
    const auto a = panel("a", "/wt/a");
    const auto b = panel("b", "/wt/b");
    auto bMoved = b;
    bMoved.branch = "other";

    struct Step {
        QList<LiveWorktree::WorktreePanel> update;
        int publications;
    };
    const QList<Step> steps{
        {{}, 0},                             // empty stays empty
        {{a, b}, 1},                         // first panels
        {{b, a}, 1},                         // another order
        {{a, bMoved}, 2},                    // one branch changed
        {{a, bMoved, panel("a", "/wt/x")}, 2}, // a repeated panel keeps its first element
        {{}, 3},                             // emptied
    };
    for (const Step& step : steps) {
        cache.update(step.update);
        QCOMPARE(changed.count(), step.publications);
    }
    cache.update({a, panel("a", "/wt/x")});
    QCOMPARE(cache.byPanel().value("a").worktreePath, QString("/wt/a"));
}

QTEST_MAIN(GitCachesTest)
#include "tst_GitCaches.moc"
