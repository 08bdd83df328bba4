/*
 * Drives two asynchronous caches through refresh and checks what they store, when they ask again
 * and when they announce a change. Git facts are first gathered directly from real repositories,
 * then through the cache with fake git callbacks. Pull requests come from scripted answers whose
 * fetches can be held at a gate, and later from the gh program talking to a local server. Most
 * timing rules are checked with a hand-set clock, so entries age without waiting. Results arrive
 * through the event loop, so a test polls the in-flight flag or the changed signal before it looks
 * at stored data.
 */
#include "Orlo/Caches/ReviewablePRsCache.h"
#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "OrloShell/Git/GitHub.h"

#include "Support/GitFixture.h"
#include "Support/GitHubStandIn.h"

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>

using namespace orlo;
using orlo::test::GitFixture;
using orlo::test::GitHubStandIn;

namespace {

// The zero point of the manual clocks; later moments are written as seconds added to it, so an
// entry's age can be read off the numbers.
const QDateTime start(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

// The requested flag also tells two copies of the same number apart, which the merge test relies
// on.
PRStatus pr(qint64 number, bool requested = false)
{
    PRStatus status;
    status.number = number;
    status.title = QStringLiteral("PR %1").arg(number);
    status.state = QStringLiteral("OPEN");
    status.baseRefName = QStringLiteral("main");
    status.headRefName = QStringLiteral("head-%1").arg(number);
    status.reviewRequested = requested;
    return status;
}

// Keeps the order of the list, so comparing numbers checks order and duplicates as well as
// membership.
QList<qint64> numbers(const QList<PRStatus>& list)
{
    QList<qint64> result;
    for (const PRStatus& status : list)
        result.append(status.number);
    return result;
}

// Pull-request answers a test sets; counts the fetches.
struct ScriptedPRs {
    // Held by shared pointer and copied into each callback, so a fetch still running on another
    // thread keeps it alive. The mutex guards the two answers; the counters are atomic because
    // fetches raise them in parallel.
    struct State {
        QMutex mutex;
        // Both lists start as successful empty answers, not as failures.
        Result<QList<PRStatus>> authored = QList<PRStatus>{};
        Result<QList<PRStatus>> requested = QList<PRStatus>{};
        std::atomic<int> fetches{0};
        // While closed, fetches wait for it; how many ran at once at most.
        QSemaphore gate{1 << 20};
        std::atomic<int> running{0};
        std::atomic<int> mostAtOnce{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // Only the first callback counts, so one fetch stands for one repository asked, although two
    // lists are read for it. The sign-in callbacks stay empty here, and factsWithSignIn fills them
    // in by name.
    ReviewablePRsCache::Facts facts() const
    {
        return {[s = state](const QString&) {
                    // Counted before the gate, so a fetch that is still held already shows up in
                    // the total.
                    ++s->fetches;
                    const int now = ++s->running;
                    // Raises the maximum without a lock. A failed exchange reloads most, and the
                    // condition is tested again: with now at 3 and most read as 2, another thread
                    // storing 4 first makes the exchange fail, most becomes 4, and the loop ends
                    // with the higher value kept.
                    for (int most = s->mostAtOnce; now > most && !s->mostAtOnce.compare_exchange_weak(most, now);) {
                    }
                    // Takes a permit and gives it straight back, so an open gate slows nobody
                    // down. A test closes it by taking all 1 << 20 permits, and every fetch then
                    // stops here until they are released.
                    s->gate.acquire();
                    s->gate.release();
                    --s->running;
                    // The answer is read after the gate, so a held fetch returns whatever is set
                    // at the moment it is let through.
                    QMutexLocker lock(&s->mutex);
                    return s->authored;
                },
                [s = state](const QString&) {
                    QMutexLocker lock(&s->mutex);
                    return s->requested;
                },
                {},
                {}};
    }
    // The same, knowing gh's "not signed in" and its sign-in, read from stamp.
    ReviewablePRsCache::Facts factsWithSignIn(const std::shared_ptr<QString>& stamp) const
    {
        ReviewablePRsCache::Facts scripted = facts();
        scripted.isSignedOut = [](const QString& reason) { return GitHub::isSignedOut(reason); };
        // Reads the shared string at each call, so a test changes the sign-in by assigning to it,
        // even after the cache was built.
        scripted.signInStamp = [stamp] { return *stamp; };
        return scripted;
    }
    // Takes effect for callbacks already handed to a cache, because they share the state. Leaving
    // out the second argument resets the requested list to empty, so entries from an earlier
    // answer do not linger.
    void answer(Result<QList<PRStatus>> authored, Result<QList<PRStatus>> requested = QList<PRStatus>{})
    {
        QMutexLocker lock(&state->mutex);
        state->authored = std::move(authored);
        state->requested = std::move(requested);
    }
};

// gh pointed at a stand-in for as long as it lives.
class GhEnvironment {
public:
    // Changes the environment of the whole test process, which gh inherits when it is started. Old
    // values are saved before they are overwritten, so the object must outlive each gh call of its
    // test.
    explicit GhEnvironment(const GitHubStandIn& github)
    {
        const QMap<QString, QString> environment = github.environment(m_home.path());
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
            m_saved.insert(it.key().toUtf8(), qgetenv(it.key().toUtf8().constData()));
            qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
        }
    }
    // Runs before the members are destroyed, so the variables stop pointing into the temporary
    // home before that folder is removed.
    ~GhEnvironment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            // qgetenv gives an empty value for a variable that was not set, so an empty saved
            // value means removing the variable again.
            if (it.value().isEmpty())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

private:
    QTemporaryDir m_home;
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace

// The home screen's two caches: the git facts of thread branches over real
// repositories, and the pull requests waiting for the user, over fakes and
// over the real gh talking to a loopback stand-in of GitHub.
class HomeCachesTest : public QObject {
    Q_OBJECT

    GitFixture m_git;

    // Trimmed because git ends its output with a newline, which would break the comparison with a
    // gathered revision.
    static QString rev(const QString& repo, const QString& name)
    {
        return GitFixture::gitOutput(repo, {"rev-parse", name}).trimmed();
    }

    // A repository whose main branch moved on after "feat" branched with two
    // files (3 lines) of its own.
    QString repositoryWithFeature(const QString& name, const QString& mainBranch = QStringLiteral("main"))
    {
        // The chain stops at the first step that fails and returns an empty path, which callers
        // can check. On success mainBranch is checked out. The later commit on it matters:
        // comparing the two tips directly would also report later.txt as removed, giving 3 added,
        // 1 removed and 3 files instead of 3, 0 and 2.
        const QString repo = m_git.createRepository(name, mainBranch);
        if (repo.isEmpty() || !GitFixture::git(repo, {"checkout", "-q", "-b", "feat"})
            || !GitFixture::writeFile(repo, "a.txt", "1\n2\n") || !GitFixture::writeFile(repo, "b.txt", "3\n")
            || !GitFixture::commitAll(repo, "feature") || !GitFixture::git(repo, {"checkout", "-q", mainBranch})
            || !GitFixture::commitFile(repo, "later.txt", "later\n", "main moves on"))
            return {};
        return repo;
    }

private slots:
    // Qt Test runs this before the other slots, so no repository is created under the user's own
    // git settings.
    void initTestCase() { m_git.isolateEnvironment(); }

    void gitFactsOfRealBranches()
    {
        const ThreadGitFactsCache::GitFacts git = ThreadGitFactsCache::GitFacts::live();
        const BranchDiffStat feature{3, 0, 2};

        // A branch without a worktree: its commits against the merge base.
        const QString plain = repositoryWithFeature("plain");
        QVERIFY(!plain.isEmpty());
        // gather is called directly, without a cache, so the facts come back at once and need no
        // waiting.
        ThreadGitFacts facts = ThreadGitFactsCache::gather(git, {plain, "feat", std::nullopt});
        QCOMPARE(facts, (ThreadGitFacts{feature, rev(plain, "feat"), false}));

        // A worktree: what is on disk, committed or not, and dirty.
        const QString worktree = m_git.path("plain-feat");
        QVERIFY(GitFixture::git(plain, {"worktree", "add", "-q", worktree, "feat"}));
        // Left uncommitted on purpose. a.txt now has 3 lines and b.txt has 1, so the size grows
        // from 3 to 4 added lines in the same two files, while the revision stays the worktree's
        // last commit.
        QVERIFY(GitFixture::writeFile(worktree, "a.txt", "1\n2\n3\n"));
        facts = ThreadGitFactsCache::gather(git, {plain, "feat", worktree});
        QCOMPARE(facts, (ThreadGitFacts{BranchDiffStat{4, 0, 2}, rev(worktree, "HEAD"), true}));

        // The main checkout detached: measured against the default branch.
        const QString detached = repositoryWithFeature("detached");
        QVERIFY(GitFixture::git(detached, {"checkout", "-q", "--detach", "HEAD"}));
        QCOMPARE(ThreadGitFactsCache::gather(git, {detached, "feat", std::nullopt}).size, feature);

        // The main checkout on the thread's own branch, in a repository with
        // only "master": never measured against itself.
        const QString master = repositoryWithFeature("master-only", "master");
        QVERIFY(GitFixture::git(master, {"checkout", "-q", "feat"}));
        QCOMPARE(ThreadGitFactsCache::gather(git, {master, "feat", std::nullopt}).size, feature);

        // origin/HEAD names the default branch first.
        const QString trunk = repositoryWithFeature("trunk", "trunk");
        // A decoy: main points at the same commit as feat, so measuring against it would find no
        // difference. The 3 added lines can only come from taking trunk as the base.
        QVERIFY(GitFixture::git(trunk, {"branch", "main", "feat"}));
        QVERIFY(!m_git.createBareUpstream(trunk, "trunk-upstream").isEmpty());
        // Must follow the creation of the upstream, because git refuses to set origin/HEAD to a
        // remote branch it does not know.
        QVERIFY(GitFixture::git(trunk, {"remote", "set-head", "origin", "trunk"}));
        QVERIFY(GitFixture::git(trunk, {"checkout", "-q", "feat"}));
        QCOMPARE(ThreadGitFactsCache::gather(git, {trunk, "feat", std::nullopt}).size, feature);

        // No merge base: no size, the rest still there.
        QVERIFY(GitFixture::git(plain, {"checkout", "-q", "--orphan", "island"}));
        // An orphan branch comes into being with its first commit and shares no ancestor with
        // main, which is what leaves the merge base empty.
        QVERIFY(GitFixture::commitFile(plain, "island.txt", "x\n", "island"));
        QVERIFY(GitFixture::git(plain, {"checkout", "-q", "main"}));
        facts = ThreadGitFactsCache::gather(git, {plain, "island", std::nullopt});
        QCOMPARE(facts, (ThreadGitFacts{std::nullopt, rev(plain, "island"), false}));
    }

    // Names from data stay names: nothing is read as an option, and nothing fails loudly.
    void branchNamesFromData()
    {
        const QString repo = repositoryWithFeature("odd-names");
        const QString planted = m_git.path("planted.txt");
        const ThreadGitFactsCache::GitFacts git = ThreadGitFactsCache::GitFacts::live();
        // The first name is the dangerous one: read as an option, --output= would make git diff
        // write to the planted path. The check after the loop proves that no such file appeared.
        for (const QString& branch : {QStringLiteral("--output=") + planted, QStringLiteral("-x"),
                                      QStringLiteral("with space"), QStringLiteral("with \"quotes\" $(x)")}) {
            const ThreadGitFacts facts = ThreadGitFactsCache::gather(git, {repo, branch, std::nullopt});
            QCOMPARE(facts.size, std::nullopt);
            QVERIFY(!facts.isDirty);
        }
        QVERIFY(!QFile::exists(planted));
    }

    void gitFactsCacheTimesAndFlights()
    {
        std::atomic<int> gathered{0};
        QMutex gate;
        ThreadGitFactsCache::GitFacts git;
        // Counts one gathering and then waits for the mutex, so the test can hold a gathering in
        // flight for as long as it needs.
        git.currentBranch = [&](const QString&) {
            ++gathered;
            QMutexLocker lock(&gate);
            return std::optional<QString>("main");
        };
        git.defaultBranch = [](const QString&) { return std::optional<QString>("main"); };
        git.head = [](const QString&) { return std::optional<QString>("wt-head"); };
        git.revParse = [](const QString&, const QString&) { return std::optional<QString>("tip"); };
        git.mergeBase = [](const QString&, const QString&, const QString&) { return std::nullopt; };
        git.numstat = [](const QString&, const QString&, const std::optional<QString>&) { return std::nullopt; };
        git.isDirty = [](const QString&) { return false; };
        ManualClock clock(start);
        ThreadGitFactsCache cache(30, git, clock.clock());
        QSignalSpy changed(&cache, &ThreadGitFactsCache::changed);

        const ThreadGitFactsCache::Thread thread{"/r", "b", std::nullopt};
        // Locked before the refresh so that the gathering cannot finish early; otherwise the
        // in-flight check below would be a race.
        gate.lock();
        // The same thread twice in one call and once more while it is running must lead to a
        // single gathering.
        cache.refresh({thread, thread}, start);
        cache.refresh({thread}, start);
        QVERIFY(cache.isInFlight("/r", "b"));
        gate.unlock();
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(gathered.load(), 1);
        // The thread has no worktree, so its revision comes from revParse ("tip") and not from
        // head ("wt-head").
        QCOMPARE(cache.entriesByThread().value(ThreadGitFacts::branchKey("/r", "b")),
                 (ThreadGitFacts{std::nullopt, QString("tip"), false}));
        QVERIFY(!cache.isInFlight("/r", "b"));

        // With a lifetime of 30 seconds, an entry aged 29 is still fresh and one aged exactly 30
        // is gathered again. The second gathering is announced although its facts are equal to the
        // first.
        cache.refresh({thread}, start.addSecs(29));
        QVERIFY(!cache.isInFlight("/r", "b"));
        cache.refresh({thread}, start.addSecs(30));
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(gathered.load(), 2);
    }

    void mergeOfTheTwoLists()
    {
        // Number 5 is on both lists and the authored copy wins, so its review flag stays false.
        // Number 7 is listed twice as requested and kept once.
        const QList<PRStatus> merged = ReviewablePRsCache::merge({pr(3), pr(5)}, {pr(5, true), pr(7, true), pr(7, true)});
        QCOMPARE(numbers(merged), (QList<qint64>{3, 5, 7}));
        QVERIFY(!merged[1].reviewRequested);
    }

    void pullRequestRefreshes()
    {
        ScriptedPRs script;
        ManualClock clock(start);
        ReviewablePRsCache cache(script.facts(), 180, clock.clock());
        QSignalSpy changed(&cache, &ReviewablePRsCache::changed);
        cache.refresh({});
        QCOMPARE(script.state->fetches.load(), 0);

        script.answer(QList<PRStatus>{pr(1)}, QList<PRStatus>{pr(2, true)});
        cache.refresh({"/a", "/a"});
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(script.state->fetches.load(), 1);
        QCOMPARE(numbers(cache.prsByRepo().value("/a")), (QList<qint64>{1, 2}));

        // Ten seconds is well within the 180 of this cache, so a plain refresh starts nothing,
        // while the forced one below ignores the age.
        clock.set(start.addSecs(10));
        cache.refresh({"/a"});
        QVERIFY(!cache.isInFlight("/a"));
        // Asked again, the same list changes nothing; another does.
        cache.refresh({"/a"}, true);
        // An unchanged list sends no signal to wait for, so the in-flight flag is polled instead.
        QTRY_VERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 2);
        QCOMPARE(changed.size(), 1);
        script.answer(QList<PRStatus>{pr(1)}, QList<PRStatus>{pr(2, true), pr(6, true)});
        cache.refresh({"/a"}, true);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(numbers(cache.prsByRepo().value("/a")), (QList<qint64>{1, 2, 6}));
        script.answer(QList<PRStatus>{pr(1)}, QList<PRStatus>{pr(2, true)});
        cache.refresh({"/a"}, true);
        QTRY_COMPARE(changed.size(), 3);

        // A failure keeps the list and waits the time-to-live like an answer.
        script.answer(Failure{QStringLiteral("gh: not signed in")});
        // The last fetch was at 10 seconds, so the entry is 190 old and due. The failed attempt
        // then counts as the latest: at 300 it is 100 old and nothing is asked, at 400 it is 200
        // old and the next fetch starts.
        clock.set(start.addSecs(200));
        cache.refresh({"/a", "/never"});
        QTRY_VERIFY(!cache.isInFlight("/a") && !cache.isInFlight("/never"));
        QCOMPARE(changed.size(), 3);
        QCOMPARE(numbers(cache.prsByRepo().value("/a")), (QList<qint64>{1, 2}));
        // A repository that has never been answered has no key at all, which keeps it apart from
        // one with an empty list.
        QVERIFY(!cache.prsByRepo().contains("/never"));
        const int fetches = script.state->fetches.load();
        clock.set(start.addSecs(300));
        cache.refresh({"/a", "/never"});
        QCOMPARE(script.state->fetches.load(), fetches);

        // Only an answer replaces it, an empty one too.
        script.answer(QList<PRStatus>{});
        clock.set(start.addSecs(400));
        cache.refresh({"/a"});
        QTRY_COMPARE(changed.size(), 4);
        QCOMPARE(cache.prsByRepo().value("/a"), QList<PRStatus>());
        // value() also gives an empty list for a missing key, so the key itself has to be checked.
        QVERIFY(cache.prsByRepo().contains("/a"));
    }

    // Many repositories at once: a few are asked at a time, the others wait
    // their turn (in flight all the same, not asked twice) and are all asked.
    void manyRepositoriesAskedAFewAtATime()
    {
        ScriptedPRs script;
        // Closes the gate before any fetch can start, so the running count climbs to the limit and
        // stays there.
        script.state->gate.acquire(1 << 20);
        ReviewablePRsCache cache(script.facts(), 180);
        QStringList paths;
        for (int i = 0; i < 40; ++i)
            paths.append(QStringLiteral("/r%1").arg(i));
        script.answer(QList<PRStatus>{pr(1)});
        cache.refresh(paths);
        QTRY_COMPARE(script.state->running.load(), ReviewablePRsCache::maxFetchesAtOnce);
        QVERIFY(std::all_of(paths.cbegin(), paths.cend(), [&cache](const QString& path) { return cache.isInFlight(path); }));
        cache.refresh(paths);
        script.state->gate.release(1 << 20);
        QTRY_VERIFY2(std::none_of(paths.cbegin(), paths.cend(), [&cache](const QString& path) { return cache.isInFlight(path); }),
                     qPrintable(QStringLiteral("%1 asked of %2").arg(script.state->fetches.load()).arg(paths.size())));
        QCOMPARE(script.state->fetches.load(), int(paths.size()));
        // The highest count seen over the whole run, which would also reveal a brief overshoot
        // that polling the running count could miss.
        QCOMPARE(script.state->mostAtOnce.load(), ReviewablePRsCache::maxFetchesAtOnce);
        QCOMPARE(cache.prsByRepo().size(), paths.size());
    }

    // gh says it is not signed in (status 4): the repository is not asked
    // again after the time-to-live, only once gh's sign-in changed or when
    // a refresh is forced.
    void notSignedInStopsAsking()
    {
        ScriptedPRs script;
        auto stamp = std::make_shared<QString>(QStringLiteral("none"));
        const ReviewablePRsCache::Facts facts = script.factsWithSignIn(stamp);
        ManualClock clock(start);
        ReviewablePRsCache cache(facts, 180, clock.clock());
        QVERIFY(GitHub::isSignedOut(QStringLiteral("gh pr list ended with status 4")));
        QVERIFY(!GitHub::isSignedOut(QStringLiteral("gh pr list ended with status 1")));
        script.answer(Failure{QStringLiteral("gh pr list ended with status 4")});
        cache.refresh({"/a"});
        QTRY_VERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 1);

        // Both 200 and 2000 seconds are past the lifetime of 180, yet the count stays at 1 because
        // the stamp is still the same.
        clock.set(start.addSecs(200));
        cache.refresh({"/a"});
        clock.set(start.addSecs(2000));
        cache.refresh({"/a"});
        QVERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 1);

        // The user asks.
        cache.refresh({"/a"}, true);
        QTRY_VERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 2);

        // gh signed in: asked again, and the answer is stored.
        *stamp = QStringLiteral("120 1700000000000");
        script.answer(QList<PRStatus>{pr(4)});
        clock.set(start.addSecs(4000));
        cache.refresh({"/a"});
        QTRY_VERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 3);
        QCOMPARE(numbers(cache.prsByRepo().value("/a")), (QList<qint64>{4}));

        // Another failure waits the time-to-live only.
        script.answer(Failure{QStringLiteral("gh pr list ended with status 1")});
        // Fetches at 4200 and 4400 are each 200 seconds after the one before, so both go out and
        // the count rises from 3 to 5.
        clock.set(start.addSecs(4200));
        cache.refresh({"/a"});
        QTRY_VERIFY(!cache.isInFlight("/a"));
        clock.set(start.addSecs(4400));
        cache.refresh({"/a"});
        QTRY_VERIFY(!cache.isInFlight("/a"));
        QCOMPARE(script.state->fetches.load(), 5);
    }

    // gh with no sign-in answers so for every repository: the first answer
    // settles the ones still waiting their turn, unasked, and it is logged
    // once; a failure that repeats is logged once a repository.
    void signedOutSettlesTheWaitingAndIsToldOnce()
    {
        ScriptedPRs script;
        script.state->gate.acquire(1 << 20);
        auto stamp = std::make_shared<QString>(QStringLiteral("none"));
        const ReviewablePRsCache::Facts facts = script.factsWithSignIn(stamp);
        ManualClock clock(start);
        ReviewablePRsCache cache(facts, 180, clock.clock());
        QStringList paths;
        for (int i = 0; i < 1000; ++i)
            paths.append(QStringLiteral("/r%1").arg(i));
        const QRegularExpression signedOut(QStringLiteral("^Listing the pull requests to review failed: gh pr list ended with status 4$"));
        const QRegularExpression failed(QStringLiteral("^Listing the pull requests to review failed: gh pr list ended with status 1$"));
        // Together with ignoreMessage this checks an exact count: each ignored message must appear
        // once, and one more matching warning fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Listing the pull requests")));
        QTest::ignoreMessage(QtWarningMsg, signedOut);
        script.answer(Failure{QStringLiteral("gh pr list ended with status 4")});
        cache.refresh(paths);
        // Waiting until the limit is reached makes the count below exact. If the gate opened
        // sooner, the first answer could settle repositories before all the slots had been filled.
        QTRY_COMPARE(script.state->running.load(), ReviewablePRsCache::maxFetchesAtOnce);
        script.state->gate.release(1 << 20);
        QTRY_VERIFY(std::none_of(paths.cbegin(), paths.cend(), [&cache](const QString& path) { return cache.isInFlight(path); }));
        QCOMPARE(script.state->fetches.load(), ReviewablePRsCache::maxFetchesAtOnce);
        clock.set(start.addSecs(2000));
        cache.refresh(paths);
        QCOMPARE(script.state->fetches.load(), ReviewablePRsCache::maxFetchesAtOnce);

        // Signed in, with a repository gh cannot list: each is asked and
        // logged once, and not again while the failure repeats.
        *stamp = QStringLiteral("120 1700000000000");
        script.answer(Failure{QStringLiteral("gh pr list ended with status 1")});
        const QStringList two = paths.mid(0, 2);
        for (int round = 0; round < 3; ++round) {
            if (round == 0)
                for (int i = 0; i < two.size(); ++i)
                    QTest::ignoreMessage(QtWarningMsg, failed);
            // Rounds at 4000, 4200 and 4400 seconds each exceed the lifetime, so both repositories
            // are asked three times, 6 fetches in all. The two warnings are expected in the first
            // round only.
            clock.set(start.addSecs(4000 + 200 * round));
            cache.refresh(two);
            QTRY_VERIFY(!cache.isInFlight(two[0]) && !cache.isInFlight(two[1]));
        }
        QCOMPARE(script.state->fetches.load(), ReviewablePRsCache::maxFetchesAtOnce + 6);
    }

    // The real gh against the stand-in: both searches, an error answer and a
    // request held past gh's time-out.
    void pullRequestsOverGh()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gh")).isEmpty())
            QFAIL("gh is not installed (run scripts/setup)");
        GitHubStandIn github;
        QVERIFY(github.listen());
        const GhEnvironment gh(github);
        const QString repo = m_git.createRepository("gh-repo");
        QVERIFY(!repo.isEmpty());

        GitHubStandIn::PullRequest mine{3, "Mine", "OPEN", "main", "mine", {}, false, true, false};
        GitHubStandIn::PullRequest both{5, "Both", "OPEN", "main", "both", {}, false, true, true};
        GitHubStandIn::PullRequest theirs{7, "Theirs", "OPEN", "main", "theirs", {}, false, false, true};
        // Closed but otherwise flagged like the one above, so its absence from the result shows
        // that the state is filtered.
        GitHubStandIn::PullRequest closed{9, "Closed", "CLOSED", "main", "closed", {}, false, true, true};
        github.setPullRequests({mine, both, theirs, closed});

        ManualClock clock(start);
        ReviewablePRsCache cache(ReviewablePRsCache::Facts::live(), 180, clock.clock());
        QSignalSpy changed(&cache, &ReviewablePRsCache::changed);
        cache.refresh({repo});
        QTRY_VERIFY_WITH_TIMEOUT(!cache.isInFlight(repo), 20000);
        QVERIFY2(github.unansweredQueries().isEmpty(), qPrintable(github.unansweredQueries().join("\n----\n")));
        const QList<PRStatus> listed = cache.prsByRepo().value(repo);
        QCOMPARE(numbers(listed), (QList<qint64>{3, 5, 7}));
        QCOMPARE(listed[0].headRefName, QStringLiteral("mine"));
        QVERIFY(!listed[1].reviewRequested);
        QVERIFY(listed[2].reviewRequested);

        // An error from the service keeps the list.
        github.failQuery(QStringLiteral("PullRequestSearch"), 502);
        // Asked directly first, to show that the service's error really comes back as a failure
        // before the cache is tested with it.
        QVERIFY(!GitHub::authoredPRs(repo));
        clock.set(start.addSecs(180));
        cache.refresh({repo});
        QTRY_VERIFY_WITH_TIMEOUT(!cache.isInFlight(repo), 20000);
        QCOMPARE(numbers(cache.prsByRepo().value(repo)), (QList<qint64>{3, 5, 7}));
        QCOMPARE(changed.size(), 1);

        // A folder outside any repository has none, and gh is not asked.
        const QString plain = m_git.path("no-repository");
        QVERIFY(QDir().mkpath(plain));
        const qsizetype asked = github.requests().size();
        cache.refresh({plain});
        QTRY_VERIFY_WITH_TIMEOUT(!cache.isInFlight(plain), 20000);
        QVERIFY(cache.prsByRepo().contains(plain));
        QVERIFY(cache.prsByRepo().value(plain).isEmpty());
        QCOMPARE(github.requests().size(), asked);
    }

    void heldAndEmptyAnswersOverGh()
    {
        GitHubStandIn github;
        QVERIFY(github.listen());
        const GhEnvironment gh(github);
        const QString repo = m_git.createRepository("gh-held");
        // An empty "data" is an answer: no pull requests.
        github.teachQuery(QStringLiteral("PullRequestSearch"), [](const QJsonObject&) { return QJsonObject{}; });
        const Result<QList<PRStatus>> empty = GitHub::authoredPRs(repo, std::chrono::milliseconds(10000));
        QVERIFY2(empty, qPrintable(empty.reason()));
        QCOMPARE(*empty, QList<PRStatus>());
        // A request held past the time-out ends gh and fails.
        github.teachQuery(QStringLiteral("PullRequestSearch"), [](const QJsonObject&) {
            QThread::msleep(4000);
            return QJsonObject{};
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!GitHub::authoredPRs(repo, std::chrono::milliseconds(2000)));
        QVERIFY(timer.elapsed() < 3800);
    }
};

// Needs no display, but still provides the application object and event loop through which the
// caches deliver their results.
QTEST_GUILESS_MAIN(HomeCachesTest)
#include "tst_HomeCaches.moc"
