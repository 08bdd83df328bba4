// What the application environment's transcript work costs the user.
//
// 1. Hand-off latency: an agent appends a reply holding a hand-off block to its
//    transcript; the time until the next step is in the intent model, through
//    the real pipeline (inotify watcher with the product's 0.5 s coalescing ->
//    ingestor -> index -> hand-off scanner -> capture with its git branch read
//    -> intent store -> model reload).
// 2. The event loop during a history backfill: a 1 ms timer on the main thread
//    while the backfill of many transcripts runs on its own queue and posts its
//    events and usage back; reported as the longest and the 99th-percentile gap
//    between timer ticks.
// 3. The one-second tick of the whole environment with 20 running agent
//    panels (each bound to a session) over an index of 1,000,000 messages:
//    wall and main-thread processor time per tick; then, with 8 idle agent
//    panels, the processor time the whole process uses per second of running
//    with its own timer.
//
// Usage: orlo-bench-environment [--handoffs N] [--transcripts N] [--lines N]
//                               [--messages N] [--ticks N] [--idle-seconds N]
//                               [--tick-only] [--hidden]

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/HistoryBackfill.h"
#include "Orlo/Environment/TranscriptPipeline.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using namespace orlo;

namespace {

// Takes the value after the first occurrence of the name. A name that is absent or comes last
// gives the fallback, while a value that is not a number gives 0, as toInt does.
int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// The arguments go into the JSON unescaped, so callers must pass text without quotes or raw line
// breaks. The trailing newline ends the record, since a transcript holds one JSON object per line.
QByteArray userLine(const QString& session, const QString& text, const QString& cwd)
{
    return QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"2026-12-14T09:00:00Z",)"
                          R"("message":{"role":"user","content":"%3"}})")
               .arg(session, cwd, text)
               .toUtf8()
        + '\n';
}

// Unescaped as in userLine, which the hand-off text relies on: its backslash-n pairs become JSON
// escapes here, and a reply of several lines stays one record.
QByteArray replyLine(const QString& session, const QString& text, const QString& cwd, const QString& model = "claude-x")
{
    return QStringLiteral(R"({"type":"assistant","sessionId":"%1","cwd":"%2","timestamp":"2026-12-14T09:00:01Z",)"
                          R"("message":{"role":"assistant","model":"%4","stop_reason":"end_turn",)"
                          R"("usage":{"input_tokens":1200,"output_tokens":300},)"
                          R"("content":[{"type":"text","text":"%3"}]}})")
               .arg(session, cwd, text, model)
               .toUtf8()
        + '\n';
}

// Creates the missing parent directories first. The file closes on return, which flushes it, so
// nothing stays buffered while a caller times the watcher.
void append(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::Append);
    file.write(data);
}

// Picks a sorted sample without interpolating; the copy leaves the caller's order alone. With 200
// values, 0.5 reads index 100, and 1.0 gives 200, which is clamped to 199, the largest. No values
// give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(values.size() - 1, p * double(values.size())))];
}

// Blocks until git exits or 30 s pass, so that the repository is there before later steps use it.
void git(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), args);
    process.waitForFinished(30000);
}

// Counts the calling thread alone, so work on other threads does not show. Only the difference
// between two calls on the same thread means anything.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// User and system time summed over the threads of this process. The processes the panels start are
// not part of it.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Waits in a nested event loop rather than sleeping, so timers, posted events and process
// notifications are still handled on this thread meanwhile.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// 3. The tick of a whole environment.
void measureTick(const QString& root, int messages, int ticks, int idleSeconds, bool hidden)
{
    // Every path set here lies under the given root, and the lookups of binaries, login shell path
    // and environment get fixed answers, so that the figures depend less on the user's own setup.
    AppEnvironment::Services services;
    services.supportDirectory = root + QStringLiteral("/support");
    services.settingsPath = root + QStringLiteral("/preferences.ini");
    services.home = root + QStringLiteral("/home");
    services.controller = WorkspaceController::Services::defaults();
    services.controller.binaryLocator = [](const AgentDescriptor&) { return std::optional<QString>(); };
    services.controller.loginShellPath = [] { return std::optional<QString>(); };
    services.controller.identitiesRoot = root + QStringLiteral("/identities");
    services.controller.briefRoot = root + QStringLiteral("/briefs");
    services.controller.environment = [] { return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}}; };
    services.controller.shellVariable = QStringLiteral("/bin/sh");
    services.agentLookup = [](const AgentDescriptor&) { return std::optional<QString>(); };
    services.tickMilliseconds = 1000;
    // Hidden: the resource meter samples nothing.
    services.isAppVisible = [hidden] { return !hidden; };
    // Both directories must exist before they are used: git takes the first as its working
    // directory, and the index file is created in the second.
    const QString repo = root + QStringLiteral("/repo");
    QDir().mkpath(repo);
    QDir().mkpath(services.supportDirectory);
    git(repo, {"init", "-q", "-b", "main"});

    {
        // The index, filled before the environment opens it.
        std::shared_ptr<SessionIndex> index = *SessionIndex::open(services.supportDirectory + QStringLiteral("/index.sqlite3"));
        // Session starts are a minute apart, so the last of the 2000 begins 33 h 19 min after this
        // time. Message times wrap after 86400 s and stay within the first day, so no row is dated
        // in the future.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
        const int sessions = 2000;
        QElapsedTimer fill;
        fill.start();
        (void)index->transaction([&] {
            // All rows go in through one transaction, which spares a commit per row, and the
            // sessions are written before the messages that name them.
            for (int s = 0; s < sessions; ++s)
                (void)index->upsertSession(QStringLiteral("s%1").arg(s), QStringLiteral("/p/-repo"),
                                           start.addSecs(s * 60), std::nullopt, repo, std::nullopt, std::nullopt);
            // Messages are dealt round the sessions: 1,000,000 over 2000 gives 500 each. As 2000
            // is even, a session holds a single role: s0 gets messages 0, 2000, 4000, all from the
            // user, and s1 only the assistant's.
            for (int m = 0; m < messages; ++m)
                (void)index->insertMessage(QStringLiteral("s%1").arg(m % sessions),
                                           m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                           QStringLiteral("message %1 about the parser and the release checks").arg(m),
                                           start.addSecs(m % 86400));
            return Status();
        });
        std::printf("index: %d messages in %d sessions written in %.1f s\n", messages, sessions, fill.elapsed() / 1e3);
    }

    // Built after the block above has ended and let go of its own handle on the index.
    AppEnvironment environment(services);
    WorkspaceController* workspace = environment.workspace();
    const Space space = workspace->addSpace(QStringLiteral("Bench"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const QString projectId = workspace->addProject(repo, space.id)->id;
    QStringList panels;
    for (int p = 0; p < 20; ++p) {
        const PanelOpening opened = workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt,
                                                              QStringLiteral("sleep 600"));
        // An opening can be unset itself or hold no panel, hence the two checks before the double
        // dereference. Only panels that opened are bound, to s0 up to s19, which the index already
        // holds.
        if (opened && *opened) {
            panels.append((**opened).id);
            workspace->adoptSessionId(QStringLiteral("s%1").arg(p), (**opened).id);
        }
    }
    // Gives the panels up to 30 s to run. The wait has to keep the event loop going so that their
    // starts can be noticed; after the limit the measurement goes on with those that are running.
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 30000
           && std::count_if(panels.cbegin(), panels.cend(), [&](const QString& id) { return workspace->isRunning(id); }) < 20)
        wait(100);
    // Called ahead of the loop so that its cost is not counted in the first tick.
    environment.refreshSessions(true);

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int t = 0; t < ticks; ++t) {
        QElapsedTimer clock;
        // Read before the wall clock starts, so this call is not part of the wall time. Wall time
        // well above processor time means the tick waited for something.
        const double cpuBefore = threadCpuMs();
        clock.start();
        // Called directly, back to back, instead of once a second: 200 samples do not take 200 s.
        environment.tick();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuBefore);
        // Delivers what the tick posted to this thread, outside both measurements, so that events
        // do not pile up from one tick to the next.
        QCoreApplication::processEvents();
    }
    std::printf("tick, 20 running agent panels, %d messages (%d ticks): wall median %.3f ms, worst %.3f ms; "
                "main-thread CPU median %.3f ms, worst %.3f ms\n",
                messages, ticks, percentile(wall, 0.5), percentile(wall, 1.0), percentile(cpu, 0.5), percentile(cpu, 1.0));

    // Idle: 8 panels left, the environment's own timer runs.
    for (int p = 8; p < panels.size(); ++p)
        workspace->closePanel(panels.at(p), false, SessionEndCause::panelClosed);
    environment.startIfNeeded();
    // Lets the closing of the other panels and the start of the timer settle before the baseline
    // is read.
    wait(3000);
    const double cpuBefore = processCpuMs();
    QElapsedTimer idle;
    idle.start();
    wait(idleSeconds * 1000);
    // Divided below by the measured time rather than the requested one, as the wait may overrun.
    // For example, 300 ms used over 30,000 ms is 1.00% of a core; several busy threads could
    // exceed 100%.
    const double used = processCpuMs() - cpuBefore;
    std::printf("idle, 8 agent panels, %d s with the tick running%s: %.0f ms CPU = %.2f%% of a core\n", idleSeconds,
                hidden ? " (window hidden)" : "",
                used, 100.0 * used / double(idle.elapsed()));
    // The event loop runs on for a while with the environment still alive, so that the ends of the
    // panels' processes can be handled before it is destroyed.
    workspace->terminateAll();
    wait(1500);
}

} // namespace

// Runs the hand-off and backfill figures on one shared pipeline, then the tick on an environment
// of its own. With --tick-only just the last part runs.
int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. It replaces any value the caller set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int handoffs = option(args, QStringLiteral("--handoffs"), 20);
    const int transcripts = option(args, QStringLiteral("--transcripts"), 400);
    const int lines = option(args, QStringLiteral("--lines"), 200);
    const int messages = option(args, QStringLiteral("--messages"), 1000000);
    const int ticks = option(args, QStringLiteral("--ticks"), 200);
    const int idleSeconds = option(args, QStringLiteral("--idle-seconds"), 30);
    if (args.contains(QStringLiteral("--tick-only"))) {
        QTemporaryDir tickDir;
        measureTick(tickDir.path(), messages, ticks, idleSeconds, args.contains(QStringLiteral("--hidden")));
        return 0;
    }

    // Declared ahead of the stores so that it is destroyed after them: the directory is removed
    // only once the objects using its files are gone.
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    // The transcript lines name this repository as their working directory, which gives the
    // capture a branch to read.
    git(repo, {"init", "-q", "-b", "main"});
    const QString database = dir.filePath(QStringLiteral("index.sqlite3"));
    // The index and the intent store below open the same database file.
    std::shared_ptr<SessionIndex> index = *SessionIndex::open(database);
    IntentStoreError error;
    std::shared_ptr<IntentStore> store = IntentStore::open(database, error);
    IntentModel model(store);
    MemoryCards cards(store, dir.filePath(QStringLiteral("memory")));
    model.memoryCards = &cards;
    // The ingest handler holds this by reference and the backfill job by pointer, so it must
    // outlive both.
    SessionContextStore context;

    const AgentSignalMap& signalMap = AgentRegistry::claudeCode().signalMap;
    auto monitor = std::make_shared<SessionStateMonitor>(signalMap);
    auto handler = composedIngestHandler({
        makeHandoffScanner([](const QString&) { return false; },
                           makeHandoffCaptureHandler(AgentID::claudeCode, [] { return Workspace{}; }, &model, &app)),
        makeEventHandler(monitor, index, SessionStateSinks{}, signalMap.completedTypes, &app),
        [&context](const ParsedEvent& event) { context.record(event); },
    });
    // The live watcher and the backfill share this ingestor, so both go through the same handlers.
    auto ingestor = std::make_shared<SessionIngestor>(index, std::make_shared<ClaudeTranscriptReader>(), handler);

    // 1. Hand-off latency through the watcher.
    const QString root = dir.filePath(QStringLiteral("live/projects"));
    QDir().mkpath(root + QStringLiteral("/-repo"));
    const QString live = root + QStringLiteral("/-repo/live.jsonl");
    // Written before the watcher starts, so that each timed reply extends an existing transcript
    // instead of creating one.
    append(live, userLine(QStringLiteral("live"), QStringLiteral("go"), repo));
    // Declared before the watcher and so destroyed after it: the watcher's callback refers to this
    // queue. The queued job holds its own copies of the ingestor pointer and the path.
    SerialQueue watcherQueue;
    ProjectsWatcher watcher({root}, [&](const QString& path) {
        watcherQueue.run([ingestor, path] { (void)ingestor->ingest(path); });
    });
    watcher.start();
    QEventLoop settle;
    // Longer than the 0.5 s coalescing window, so that the first line is out of the way before
    // timing begins.
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    std::vector<double> latencies;
    for (int i = 0; i < handoffs; ++i) {
        // A different text each round, so that a late change from an earlier hand-off cannot end
        // this round's wait.
        const QString next = QStringLiteral("step %1").arg(i);
        QElapsedTimer clock;
        QEventLoop wait;
        // Connected before the append, so the change cannot be missed. The model may signal for
        // other reasons, hence the comparison with the expected step.
        const auto connection = QObject::connect(&model, &IntentModel::currentNextsChanged, &wait, [&] {
            if (!model.currentNexts().isEmpty() && model.currentNexts().first().next == next)
                wait.quit();
        });
        // A hand-off that does not arrive ends the wait after 10 s and enters the figures as a
        // sample of about 10,000 ms.
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        clock.start();
        append(live, replyLine(QStringLiteral("live"),
                               QStringLiteral(R"(Done.\n```orlo-handoff\nstatus: ok\nnext: %1\n```)").arg(next), repo));
        wait.exec();
        latencies.push_back(clock.nsecsElapsed() / 1e6);
        QObject::disconnect(connection);
    }
    std::printf("hand-off to intent model (%d blocks, 0.5 s watcher window): median %.1f ms, worst %.1f ms\n",
                handoffs, percentile(latencies, 0.5), percentile(latencies, 1.0));

    // 2. The event loop while history is backfilled.
    const QString historyRoot = dir.filePath(QStringLiteral("history/projects"));
    // By default 400 files of 200 lines, 80,000 in all, spread over 20 project directories with 20
    // files each. Even lines are questions and odd ones replies.
    for (int t = 0; t < transcripts; ++t) {
        QByteArray body;
        const QString session = QStringLiteral("h%1").arg(t);
        for (int l = 0; l < lines; ++l)
            body += l % 2 ? replyLine(session, QStringLiteral("reply %1").arg(l), repo)
                          : userLine(session, QStringLiteral("question %1").arg(l), repo);
        append(historyRoot + QStringLiteral("/-p%1/%2.jsonl").arg(t % 20).arg(session), body);
    }
    std::vector<double> gaps;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(1);
    // With an idle main thread the gaps stay near the 1 ms interval. A handler that holds it for
    // 20 ms delays the next timeout and shows up as a gap of about 20 ms.
    QObject::connect(&tick, &QTimer::timeout, [&] { gaps.push_back(sinceTick.nsecsElapsed() / 1e6); sinceTick.restart(); });
    SerialQueue backfillQueue;
    bool finished = false;
    QElapsedTimer total;
    total.start();
    tick.start();
    backfillQueue.run([&] {
        HistoryBackfillJob{index, ingestor, &context, {historyRoot}, nullptr, true}.run();
        // Queued to the application object, so the flag is written on the main thread, the one
        // that reads it, and needs no lock.
        QMetaObject::invokeMethod(&app, [&] { finished = true; }, Qt::QueuedConnection);
    });
    // Keeps the timer and the posted events running. The job captured this function's locals by
    // reference, so main must not move on before it is done.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let the posted events drain.
    QEventLoop drain;
    // The gap timer still ticks during this half second, so holds caused by the remaining events
    // are counted too.
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();
    tick.stop();
    // The 500 ms of draining is taken off the total: 2,500 ms on the clock is reported as 2,000
    // ms. The gaps are not adjusted.
    std::printf("backfill of %d transcripts x %d lines: %.0f ms; main-thread gaps: 99th %.1f ms, longest %.1f ms\n",
                transcripts, lines, total.elapsed() - 500.0, percentile(gaps, 0.99), percentile(gaps, 1.0));

    // A fresh directory, so the environment gets its own index and settings, apart from the files
    // written above.
    QTemporaryDir tickDir;
    measureTick(tickDir.path(), messages, ticks, idleSeconds, args.contains(QStringLiteral("--hidden")));
    return 0;
}
