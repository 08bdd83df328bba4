// What the home page costs: building its snapshot and blocks, keeping its
// thread branches sized, and drawing it (HomeViewMeasures.cpp).
//
//   orlo-bench-home [--rounds N] [--stale N] [--view-rounds N] [--seconds N]
//
// - Facts: a real environment with 20 projects (each a repository), 40
//   agent panels running in them, 300 current next steps, 500 queue items,
//   500 memory cards, 2,000 reviews and 2,000 review reads in the stores.
//   Each round reads AppEnvironment::homeFacts and assembles the active
//   space's blocks (HomeField::blocks), as the window does on each redraw:
//   median, 90th percentile and longest, and the blocks alone.
// - Stale threads: N (default 50) branches of one repository, none sized
//   yet, handed to the thread git facts cache at once: the most git
//   processes running at the same time (sampled every millisecond), the
//   main thread's longest hold while they run (a zero-interval probe timer's
//   largest gap), and the time until every branch is sized.

#include "Support/BenchmarkMeasures.h"
#include "HomeViewMeasures.h"

#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Home/HomeField.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloShell/Review/ReviewModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace orlo;

namespace {

// The value is the argument after the first match of name. The fallback covers an absent name or
// one that stands last; a value that is not a number gives 0, as toInt does.
int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Blocks until git ends, for at most 60 seconds. A git that cannot start, runs out of time,
// crashes or exits with a code other than 0 gives false.
bool git(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first commit is needed because main has no commit to branch from until then, and
// measureStaleThreads starts every branch there. Name and email go on the command line, so the
// commit does not depend on the machine's git settings.
bool makeRepository(const QString& repo)
{
    QDir().mkpath(repo);
    QFile readme(repo + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::WriteOnly))
        return false;
    readme.write("# bench\n");
    readme.close();
    return git(repo, {"init", "-q", "-b", "main"}) && git(repo, {"add", "."})
           && git(repo, {"-c", "user.name=Bench", "-c", "user.email=bench@example.org", "commit", "-q", "-m", "start"});
}

// Runs an event loop for the time instead of sleeping, so timers and process notifications on this
// thread are still handled while the caller waits.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The git processes this program runs now.
int runningGitChildren()
{
    const QString self = QString::number(getpid());
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only the numeric folders of /proc are processes.
        if (!entry.front().isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open, so a failure just skips it.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const qsizetype open = line.indexOf(u'(');
        // The name in parentheses may itself hold spaces or parentheses, so it runs from the first
        // opening one to the last closing one.
        const qsizetype close = line.lastIndexOf(u')');
        if (open < 0 || close < 0)
            continue;
        // Skips the closing parenthesis and the space after it. For "812 (git) S 77 ..." the rest
        // begins "S", "77": state, then parent id. Only direct children match, so a process that
        // git itself starts is not counted.
        const QStringList rest = line.mid(close + 2).split(u' ');
        if (line.mid(open + 1, close - open - 1) == u"git" && rest.size() > 1 && rest[1] == self)
            ++count;
    }
    return count;
}

// Fills a real environment below root, waits until its panels are busy, then times rounds of
// homeFacts and HomeField::blocks. A repository that cannot be made ends the measure with a
// message and no figures.
void measureFacts(const QString& root, int rounds)
{
    AppEnvironment::Services services;
    services.supportDirectory = root + QStringLiteral("/support");
    services.settingsPath = root + QStringLiteral("/preferences.ini");
    services.home = root + QStringLiteral("/home");
    services.controller = WorkspaceController::Services::defaults();
    // Agent lookups and the login shell path are answered with nothing and the environment is a
    // fixed PATH, so what is installed or set on the machine does not enter through these hooks.
    services.controller.binaryLocator = [](const AgentDescriptor&) { return std::optional<QString>(); };
    services.controller.loginShellPath = [] { return std::optional<QString>(); };
    services.controller.identitiesRoot = root + QStringLiteral("/identities");
    services.controller.briefRoot = root + QStringLiteral("/briefs");
    services.controller.environment = [] { return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}}; };
    services.controller.shellVariable = QStringLiteral("/bin/sh");
    services.agentLookup = [](const AgentDescriptor&) { return std::optional<QString>(); };
    // One hour, 3,600,000 ms, so that a tick is unlikely to fall into the timed rounds.
    services.tickMilliseconds = 3600 * 1000;
    QDir().mkpath(services.supportDirectory);

    AppEnvironment environment(services);
    WorkspaceController* workspace = environment.workspace();
    const Space space = workspace->addSpace(QStringLiteral("Bench"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    QStringList repos;
    QStringList panels;
    for (int p = 0; p < 20; ++p) {
        const QString repo = root + QStringLiteral("/repo%1").arg(p);
        if (!makeRepository(repo)) {
            std::printf("facts: could not make %s\n", qPrintable(repo));
            return;
        }
        repos.append(repo);
        const QString projectId = workspace->addProject(repo, space.id)->id;
        for (int a = 0; a < 2; ++a) {
            const PanelOpening opened =
                workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt, QStringLiteral("sleep 600"));
            // The first test catches a failed opening, the second one that gave no panel. Either
            // is left out of panels, so the wait for busy panels below does not count on it.
            if (!opened || !*opened)
                continue;
            // Each panel bound to a live session of the index.
            const QString session = QStringLiteral("session-%1-%2").arg(p).arg(a);
            (void)environment.index()->upsertSession(session, QStringLiteral("/p/-repo%1").arg(p),
                                                     QDateTime::currentDateTimeUtc(), std::nullopt, repo, std::nullopt,
                                                     std::nullopt);
            // The index row is written first under the same id, session-3-1 for the second panel
            // of repo3, so the panel adopts a session the index already holds.
            workspace->adoptSessionId(session, (**opened).id);
            panels.append((**opened).id);
        }
    }

    IntentStore& store = *environment.intentStore();
    // Every record below is dated from two days back. The widest spread is the reads', 1999 * 37 =
    // 73,963 seconds or about 20.5 hours, so no time lies in the future.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    const QStringList authors{"agent", "user", "orlo-review", "agent"};
    for (int t = 0; t < 300; ++t) {
        ThreadNextRecord next;
        next.repoPath = repos[t % 20];
        next.branch = QStringLiteral("thread-%1").arg(t);
        next.next = QStringLiteral("Carry thread %1 on: the parser, then the release checks").arg(t);
        next.status = QStringLiteral("halfway");
        // The four authors divide the 20 repositories evenly, so one repository's steps all have
        // the same author: repo1 gets threads 1, 21, 41 and so on, all by "user".
        next.author = authors[t % authors.size()];
        next.createdAt = start.addSecs(t * 97);
        (void)store.recordNext(next);
    }
    for (int q = 0; q < 500; ++q) {
        QueueItemDraft draft;
        draft.text = QStringLiteral("Queued item %1 with enough words to look like a real one").arg(q);
        draft.repoPath = repos[q % 20];
        // Items 0, 3, 6 and so on have no title: 167 of the 500.
        draft.title = q % 3 ? std::optional<QString>(QStringLiteral("Item %1").arg(q)) : std::nullopt;
        (void)store.addQueueItem(draft, start.addSecs(q * 61));
    }
    for (int c = 0; c < 500; ++c) {
        MemoryCardRecord card;
        card.id = QStringLiteral("card-%1").arg(c);
        card.sessionId = QStringLiteral("session-%1").arg(c);
        card.repoPath = repos[c % 20];
        // The first 300 on the threads' branches, the rest on branches of their own.
        card.branch = (c < 300 ? QStringLiteral("thread-%1") : QStringLiteral("card-%1")).arg(c);
        card.agent = QStringLiteral("claude");
        card.author = QStringLiteral("agent");
        card.objective = QStringLiteral("Objective %1").arg(c);
        card.next = QStringLiteral("Next step of card %1").arg(c);
        card.filePath = root + QStringLiteral("/cards/%1.md").arg(c);
        (void)store.recordCard(card, start.addSecs(c * 83));
    }
    for (int r = 0; r < 2000; ++r) {
        const QString repo = repos[r % 20];
        // Gives 2,000 different branches. Review 34 is on thread-34, the branch of next step 34 in
        // the same repository; review 1234 is on thread-34-1234, which has no next step. Each read
        // names its review's sha and is dated 6 * r seconds after it.
        const QString branch = QStringLiteral("thread-%1").arg(r % 400) + (r >= 400 ? QStringLiteral("-%1").arg(r) : QString());
        (void)store.recordReview(ReviewRecord{repo, branch, ReviewVerdict::accept, QStringLiteral("sha%1").arg(r),
                                              std::nullopt, start.addSecs(r * 31)});
        (void)store.recordRead(ReviewReadRecord{repo, branch, QStringLiteral("sha%1").arg(r), start.addSecs(r * 37), false});
    }
    // The records went straight into the store, so the models are reloaded before any facts are
    // read.
    environment.intentModel()->reload();
    environment.reviewModel()->reload();
    environment.refreshSessions(true);
    environment.refreshHomeMemoryCards();

    QElapsedTimer started;
    started.start();
    // Goes on once every opened panel is busy, or after 30 seconds with those that are; the live
    // count printed below shows how many took part.
    while (started.elapsed() < 30000
           && std::count_if(panels.cbegin(), panels.cend(), [&](const QString& id) { return workspace->isBusy(id); })
                  < panels.size())
        wait(100);

    const QList<Project> projects = workspace->activeSpace() ? workspace->activeSpace()->projects : QList<Project>{};
    // This read is not timed: it supplies the printed counts, and first-use costs fall here rather
    // than in round one.
    HomeField::Facts facts = environment.homeFacts();
    qsizetype live = 0;
    for (const QList<LiveRow>& rows : std::as_const(facts.live))
        live += rows.size();
    std::printf("facts: %lld projects, %lld live panels, %lld threads, %lld queue items, %lld cards, %lld reviews, "
                "%lld reads\n",
                qlonglong(projects.size()), qlonglong(live), qlonglong(facts.threads.size()),
                qlonglong(facts.queue.size()), qlonglong(facts.cards.size()), qlonglong(facts.reviews.size()),
                qlonglong(facts.reads.size()));

    bench::Samples both;
    bench::Samples blocksOnly;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        facts = environment.homeFacts();
        // Both figures come from one clock. With facts done at 3.0 ms and blocks at 3.4 ms, the
        // round adds 3.4 to both and 0.4 to blocksOnly.
        const qint64 factsDone = clock.nsecsElapsed();
        const QList<ProjectBlock> blocks = HomeField::blocks(projects, facts);
        const qint64 done = clock.nsecsElapsed();
        both.add(done / 1e6);
        blocksOnly.add((done - factsDone) / 1e6);
        // A check that each project got its block. It comes after the times are taken, so printing
        // does not enter that round's figure.
        if (blocks.size() != projects.size())
            std::printf("facts: %lld blocks for %lld projects\n", qlonglong(blocks.size()), qlonglong(projects.size()));
    }
    std::printf("homeFacts + blocks: median %.2f ms, p90 %.2f ms, longest %.2f ms (%d rounds)\n", both.at(0.5),
                both.at(0.9), both.max(), rounds);
    std::printf("blocks alone:       median %.2f ms, p90 %.2f ms\n", blocksOnly.at(0.5), blocksOnly.at(0.9));

    // The panels' processes are ended and waited for, up to 30 seconds, while the environment
    // still exists; it is destroyed on return, and main's temporary folder later.
    workspace->terminateAll();
    started.restart();
    while (workspace->exitingProcessCount() > 0 && started.elapsed() < 30000)
        wait(50);
}

// Builds count branches, takes an idle figure for the main thread, then hands all the branches to
// a new cache in one refresh and watches until each has an entry.
void measureStaleThreads(const QString& root, int count)
{
    const QString repo = root + QStringLiteral("/stale");
    if (!makeRepository(repo)) {
        std::printf("stale: could not make the repository\n");
        return;
    }
    QList<ThreadGitFactsCache::Thread> threads;
    for (int b = 0; b < count; ++b) {
        const QString branch = QStringLiteral("stale-%1").arg(b);
        QFile file(repo + QStringLiteral("/file-%1.txt").arg(b));
        // Naming main as the start keeps the branches apart. Without it each would start from the
        // one before and carry its files too.
        if (!git(repo, {"checkout", "-q", "-b", branch, "main"}) || !file.open(QIODevice::WriteOnly))
            return;
        // Sizes differ by branch: stale-0 adds one line, stale-4 five.
        file.write(QByteArray("line\n").repeated(b + 1));
        file.close();
        git(repo, {"add", "."});
        git(repo, {"-c", "user.name=Bench", "-c", "user.email=bench@example.org", "commit", "-q", "-m", branch.toUtf8()});
        threads.append({repo, branch, std::nullopt});
    }
    // Leaves main checked out, so none of the measured branches is the working tree's.
    git(repo, {"checkout", "-q", "main"});

    // The main thread's longest gap with nothing to do, for comparison: the
    // machine's own scheduling shows in both figures.
    bench::MainThreadProbe idle;
    idle.start();
    QElapsedTimer quiet;
    quiet.start();
    // The probe's timer fires only while events are processed, so the idle stretch turns the same
    // loop as the measured one.
    while (quiet.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double idleHold = idle.stopMs();

    ThreadGitFactsCache cache(30, ThreadGitFactsCache::GitFacts::live());
    std::atomic<bool> sampling{true};
    std::atomic<int> most{0};
    // Sampling has its own thread so that reading /proc does not lengthen the main thread's holds.
    // Only this thread writes most, so the separate load and store lose no update. A git that
    // lives between two samples is missed, which makes the figure a lower bound.
    std::thread sampler([&] {
        while (sampling.load()) {
            most = std::max(most.load(), runningGitChildren());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bench::MainThreadProbe probe;
    // Started before refresh, so time spent inside that call counts as a hold as well.
    probe.start();
    QElapsedTimer clock;
    clock.start();
    cache.refresh(threads, QDateTime::currentDateTimeUtc());
    const double refreshMs = clock.nsecsElapsed() / 1e6;
    // Events must be processed here for the probe to run. The loop ends when every thread has an
    // entry, or after 120 seconds with fewer, which the printed count then shows.
    while (cache.entriesByThread().size() < count && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double allMs = clock.nsecsElapsed() / 1e6;
    const double hold = probe.stopMs();
    sampling = false;
    // The join has to come before the thread object goes out of scope, since destroying a joinable
    // std::thread ends the program. It also makes most final before it is printed.
    sampler.join();
    int sized = 0;
    // An entry may lack a size, so entries and sizes are counted apart; has_value adds 0 or 1.
    for (const ThreadGitFacts& facts : cache.entriesByThread())
        sized += facts.size.has_value();
    std::printf("stale threads: %d branches sized (%d with a size) in %.0f ms; refresh returned in %.2f ms; at most %d "
                "git processes at once; main thread's longest hold %.1f ms (%.1f ms with nothing running)\n",
                int(cache.entriesByThread().size()), sized, allMs, refreshMs, most.load(), hold, idleHold);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Shared by the first two measures under different folder names, and removed with its contents
    // when main returns.
    QTemporaryDir root;
    measureFacts(root.path(), option(args, QStringLiteral("--rounds"), 200));
    measureStaleThreads(root.path(), option(args, QStringLiteral("--stale"), 50));
    // The exit code comes from the view measures alone; the two measures above report their
    // troubles only in what they print. The whole argument list is passed on, as --view-rounds and
    // --seconds are not read here.
    return runHomeViewMeasures(args);
}
