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
//
// Usage: orlo-bench-environment [--handoffs N] [--transcripts N] [--lines N]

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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

QByteArray userLine(const QString& session, const QString& text, const QString& cwd)
{
    return QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"2026-12-14T09:00:00Z",)"
                          R"("message":{"role":"user","content":"%3"}})")
               .arg(session, cwd, text)
               .toUtf8()
        + '\n';
}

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

void append(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::Append);
    file.write(data);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(values.size() - 1, p * double(values.size())))];
}

void git(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), args);
    process.waitForFinished(30000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int handoffs = option(args, QStringLiteral("--handoffs"), 20);
    const int transcripts = option(args, QStringLiteral("--transcripts"), 400);
    const int lines = option(args, QStringLiteral("--lines"), 200);

    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    git(repo, {"init", "-q", "-b", "main"});
    const QString database = dir.filePath(QStringLiteral("index.sqlite3"));
    std::shared_ptr<SessionIndex> index = *SessionIndex::open(database);
    IntentStoreError error;
    std::shared_ptr<IntentStore> store = IntentStore::open(database, error);
    IntentModel model(store);
    MemoryCards cards(store, dir.filePath(QStringLiteral("memory")));
    model.memoryCards = &cards;
    SessionContextStore context;

    const AgentSignalMap& signalMap = AgentRegistry::claudeCode().signalMap;
    auto monitor = std::make_shared<SessionStateMonitor>(signalMap);
    auto handler = composedIngestHandler({
        makeHandoffScanner([](const QString&) { return false; },
                           makeHandoffCaptureHandler([] { return Workspace{}; }, &model, &app)),
        makeEventHandler(monitor, index, SessionStateSinks{}, signalMap.completedTypes, &app),
        [&context](const ParsedEvent& event) { context.record(event); },
    });
    auto ingestor = std::make_shared<SessionIngestor>(index, std::make_shared<ClaudeTranscriptReader>(), handler);

    // 1. Hand-off latency through the watcher.
    const QString root = dir.filePath(QStringLiteral("live/projects"));
    QDir().mkpath(root + QStringLiteral("/-repo"));
    const QString live = root + QStringLiteral("/-repo/live.jsonl");
    append(live, userLine(QStringLiteral("live"), QStringLiteral("go"), repo));
    SerialQueue watcherQueue;
    ProjectsWatcher watcher({root}, [&](const QString& path) {
        watcherQueue.run([ingestor, path] { (void)ingestor->ingest(path); });
    });
    watcher.start();
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    std::vector<double> latencies;
    for (int i = 0; i < handoffs; ++i) {
        const QString next = QStringLiteral("step %1").arg(i);
        QElapsedTimer clock;
        QEventLoop wait;
        const auto connection = QObject::connect(&model, &IntentModel::currentNextsChanged, &wait, [&] {
            if (!model.currentNexts().isEmpty() && model.currentNexts().first().next == next)
                wait.quit();
        });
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
    QObject::connect(&tick, &QTimer::timeout, [&] { gaps.push_back(sinceTick.nsecsElapsed() / 1e6); sinceTick.restart(); });
    SerialQueue backfillQueue;
    bool finished = false;
    QElapsedTimer total;
    total.start();
    tick.start();
    backfillQueue.run([&] {
        HistoryBackfillJob{index, ingestor, &context, {historyRoot}, nullptr, true}.run();
        QMetaObject::invokeMethod(&app, [&] { finished = true; }, Qt::QueuedConnection);
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let the posted events drain.
    QEventLoop drain;
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();
    tick.stop();
    std::printf("backfill of %d transcripts x %d lines: %.0f ms; main-thread gaps: 99th %.1f ms, longest %.1f ms\n",
                transcripts, lines, total.elapsed() - 500.0, percentile(gaps, 0.99), percentile(gaps, 1.0));
    return 0;
}
