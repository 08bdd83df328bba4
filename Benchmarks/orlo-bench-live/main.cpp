// How long an appended transcript line takes to become a session state change,
// and what the watcher costs while nothing changes.
//
// For each append: the time from the write of one complete line until the state
// monitor's process(event) has returned the change for that line's event, through
// the real pipeline (inotify watcher -> session ingestor -> SQLite index ->
// event callback -> monitor). Three runs:
//   1. no coalescing latency, one append at a time (the pipeline's own cost);
//   2. the product latency (0.5 s), one append every 10 ms (lines share deliveries);
//   3. the product latency, one append at a time (a lone append).
// Then the process's CPU time over an idle period with both the watcher and its
// thread running.
//
// Usage: orlo-bench-live [--appends N] [--lone N] [--idle-ms N]

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orlo;
using Steady = std::chrono::steady_clock;

namespace {

struct Timings {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Steady::time_point> written;
    std::vector<Steady::time_point> processed;
    int processedCount = 0;
    int changes = 0;
};

QByteArray line(int sequence)
{
    return QStringLiteral(R"({"type":"assistant","sessionId":"bench","timestamp":"2026-12-14T10:00:00Z",)"
                          R"("message":{"role":"assistant","stop_reason":"end_turn","content":"bench %1"}})")
               .arg(sequence)
               .toUtf8()
        + '\n';
}

double toMs(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void report(const char* title, Timings& timings, int count)
{
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i)
        latencies.push_back(toMs(timings.processed[size_t(i)] - timings.written[size_t(i)]));
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p95 = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    std::printf("%s\n  appends: %d, state changes: %d\n  median %.2f ms, 95th percentile %.2f ms, worst %.2f ms, "
                "best %.2f ms\n",
                title, count, timings.changes, median, p95, latencies.back(), latencies.front());
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nanoseconds on the CPU per thread ("<tid> <name>"), from /proc/self/task/*/schedstat.
// Thread names are cut to 15 characters by the kernel.
QMap<QString, long long> threadNanoseconds()
{
    QMap<QString, long long> result;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
        if (comm.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly))
            result.insert(thread + ' ' + QString::fromUtf8(comm.readAll().trimmed()),
                          stat.readAll().split(' ').value(0).toLongLong());
    }
    return result;
}

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Pipeline {
    std::shared_ptr<SessionIndex> index;
    std::unique_ptr<SessionIngestor> ingestor;
    std::unique_ptr<ProjectsWatcher> watcher;
};

// One run: a fresh transcript, watched with the given latency; appends spaced
// by `spacing` (zero: wait for each line's change before the next append).
void run(const char* title, const QString& root, const QString& name, Pipeline& pipeline, int count,
         std::chrono::milliseconds latency, std::chrono::milliseconds spacing)
{
    Timings timings;
    timings.written.resize(size_t(count));
    timings.processed.resize(size_t(count));
    SessionStateMonitor monitor(AgentRegistry::claudeCode().signalMap);
    pipeline.ingestor = std::make_unique<SessionIngestor>(
        pipeline.index, std::make_shared<ClaudeTranscriptReader>(), [&timings, &monitor](const ParsedEvent& event) {
            const std::optional<SessionStateChange> change = monitor.process(event);
            const Steady::time_point now = Steady::now();
            const int sequence = event.textContent.mid(6).toInt();
            std::lock_guard locker(timings.mutex);
            if (change)
                ++timings.changes;
            timings.processed[size_t(sequence)] = now;
            ++timings.processedCount;
            timings.changed.notify_all();
        });
    SessionIngestor* ingestor = pipeline.ingestor.get();
    pipeline.watcher = std::make_unique<ProjectsWatcher>(
        QStringList{root}, [ingestor](const QString& path) { (void)ingestor->ingest(path); }, nullptr, latency);
    QEventLoop ready;
    QObject::connect(pipeline.watcher.get(), &ProjectsWatcher::watching, &ready, &QEventLoop::quit);
    pipeline.watcher->start();
    ready.exec();

    const QString path = root + "/-home-me-bench/" + name;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (int i = 0; i < count; ++i) {
        const QByteArray data = line(i);
        {
            std::lock_guard locker(timings.mutex);
            timings.written[size_t(i)] = Steady::now();
        }
        if (::write(fd, data.constData(), size_t(data.size())) != data.size())
            std::perror("write");
        if (spacing.count() == 0) {
            std::unique_lock locker(timings.mutex);
            timings.changed.wait_for(locker, std::chrono::seconds(10),
                                     [&timings, i] { return timings.processedCount > i; });
        } else {
            std::this_thread::sleep_for(spacing);
        }
    }
    {
        std::unique_lock locker(timings.mutex);
        timings.changed.wait_for(locker, std::chrono::seconds(30),
                                 [&timings, count] { return timings.processedCount >= count; });
    }
    ::close(fd);
    report(title, timings, count);
    pipeline.watcher.reset();
    pipeline.ingestor.reset();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int appends = 1000;
    int lone = 20;
    int idleMs = 2000;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--appends")
            appends = arguments[i + 1].toInt();
        else if (arguments[i] == "--lone")
            lone = arguments[i + 1].toInt();
        else if (arguments[i] == "--idle-ms")
            idleMs = arguments[i + 1].toInt();
    }

    QTemporaryDir work;
    const QString root = work.filePath("projects");
    // A tree the size of a working setup: 50 projects with 4 transcripts each.
    for (int p = 0; p < 50; ++p) {
        const QString project = root + QStringLiteral("/-home-me-project-%1").arg(p);
        QDir().mkpath(project);
        for (int t = 0; t < 4; ++t) {
            QFile file(project + QStringLiteral("/session-%1.jsonl").arg(t));
            if (file.open(QIODevice::WriteOnly))
                file.write(line(0));
        }
    }
    QDir().mkpath(root + "/-home-me-bench");

    Pipeline pipeline;
    auto opened = SessionIndex::open(work.filePath("index.sqlite3"));
    if (!opened) {
        std::fprintf(stderr, "opening the index failed: %s\n", qPrintable(opened.reason()));
        return 1;
    }
    pipeline.index = *opened;

    using std::chrono::milliseconds;
    run("1. no coalescing latency, one append at a time", root, "sequential.jsonl", pipeline, appends,
        milliseconds(0), milliseconds(0));
    run("2. product latency 500 ms, one append every 10 ms", root, "paced.jsonl", pipeline, appends,
        ProjectsWatcher::defaultLatency, milliseconds(10));
    run("3. product latency 500 ms, one append at a time", root, "lone.jsonl", pipeline, lone,
        ProjectsWatcher::defaultLatency, milliseconds(0));

    // Idle: the watcher and its thread run, nothing changes.
    ProjectsWatcher idle({root}, [](const QString&) {});
    QEventLoop ready;
    QObject::connect(&idle, &ProjectsWatcher::watching, &ready, &QEventLoop::quit);
    idle.start();
    ready.exec();
    runEventLoop(200);
    // The readings of /proc cost CPU time themselves: they stay outside the
    // process's measured period.
    const QMap<QString, long long> threadsBefore = threadNanoseconds();
    const double before = cpuSeconds();
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    const double used = cpuSeconds() - before;
    const double elapsed = toMs(Steady::now() - start);
    const QMap<QString, long long> threadsAfter = threadNanoseconds();
    std::printf("4. idle for %.0f ms with the watcher running over %d folders\n"
                "  CPU time of the whole process: %.3f ms (getrusage)\n",
                elapsed, 52, used * 1000.0);
    for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
        std::printf("  thread %s: %.3f ms (schedstat)\n", qPrintable(it.key()),
                    double(it.value() - threadsBefore.value(it.key())) / 1e6);
    }
    return 0;
}
