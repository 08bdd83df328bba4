// What the live caches and dictation cost.
//
// 1. Resource sampling: the processor time (user + system, of the whole
//    process, so the sampling thread included) that sampling 8 panel
//    processes costs per sample, through the resource usage cache's real path
//    (/proc probe, attribution, rates); at one sample a second that time per
//    second is the share of one core.
// 2. Main-thread time of cache work: the longest time the main thread spends
//    in one event or call of the caches (refresh calls and the landing of their
//    results) while the resource, branch diff-stat and listening-ports caches
//    refresh over 8 worktree panels of a real repository.
// 3. Dictation: the word error rate of the speech recogniser over Debian's
//    recorded LibriVox sentences and "go forward ten meters", and how much
//    faster than real time it decodes.
//
// Usage: orlo-bench-chrome [--samples N] [--seconds N]

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/ListeningPortsCache.h"
#include "Orlo/Caches/ResourceUsageCache.h"
#include "Orlo/Dictation/SpeechRecognizer.h"
#include "Orlo/Media/MediaModule.h"

#include "Support/SpeechRecordings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace orlo;

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Times every event the main thread delivers (queued result landings
// included) and every cache call made through `timed`, on the clock and in
// the main thread's processor time, and names the longest of each.
class TimingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!measuring || depth > 0)
            return QCoreApplication::notify(receiver, event);
        const QString what = QString("%1 event %2").arg(receiver->metaObject()->className()).arg(int(event->type()));
        bool result = false;
        measure(what, [&] { result = QCoreApplication::notify(receiver, event); });
        return result;
    }
    template <class F>
    void timed(const QString& what, F&& call)
    {
        measure(what, call);
    }
    bool measuring = false;
    qint64 longest = 0;
    QString longestWhat;
    double longestCpu = 0;
    QString longestCpuWhat;

private:
    template <class F>
    void measure(const QString& what, F&& call)
    {
        ++depth;
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuNanoseconds();
        call();
        const double spent = threadCpuNanoseconds() - cpu;
        const qint64 wall = timer.nsecsElapsed();
        --depth;
        if (wall > longest) {
            longest = wall;
            longestWhat = what;
        }
        if (spent > longestCpu) {
            longestCpu = spent;
            longestCpuWhat = what;
        }
    }
    int depth = 0;
};

bool git(const QString& folder, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start("git", QStringList{"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid"} + args);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Children {
    QList<QProcess*> processes;
    ~Children()
    {
        for (QProcess* p : processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
};

QList<PanelProcessRecord> startPanels(Children& children, int count)
{
    QList<PanelProcessRecord> records;
    for (int i = 0; i < count; ++i) {
        auto* process = new QProcess;
        process->start("sleep", {"600"});
        process->waitForStarted(5000);
        children.processes << process;
        PanelProcessRecord record;
        record.panelId = QString("panel-%1").arg(i);
        record.pid = qint32(process->processId());
        record.processGroup = record.pid;
        records << record;
    }
    return records;
}

void resourceSampling(int samples)
{
    Children children;
    const QList<PanelProcessRecord> records = startPanels(children, 8);
    ResourceUsageCache cache(std::make_shared<SystemResourceProbe>());
    QEventLoop landed;
    QObject::connect(&cache, &ResourceUsageCache::changed, &landed, &QEventLoop::quit);
    cache.refresh(records); // warm up
    landed.exec();
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < samples; ++i) {
        cache.refresh(records);
        landed.exec();
    }
    const double perSample = (processCpuSeconds() - before) / samples;
    const qsizetype onMachine = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size();
    std::printf("resource sampling: %d samples of 8 panels (%lld processes within reach of %lld), %.2f ms CPU and %.2f ms "
                "wall per sample\n",
                samples, qlonglong(SystemResourceProbe().snapshot().size()), qlonglong(onMachine), perSample * 1e3,
                double(wall.elapsed()) / samples);
    std::printf("  at one sample a second: %.3f%% of one core\n", perSample * 100.0);
}

void mainThreadTime(TimingApplication& app, int seconds)
{
    QTemporaryDir root;
    const QString repo = root.filePath("repo");
    QDir().mkpath(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (int f = 0; f < 40; ++f) {
        QFile file(repo + QString("/file%1.txt").arg(f));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("line\n").repeated(200));
    }
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-qm", "start"});
    QList<LiveWorktree::WorktreePanel> panels;
    for (int i = 0; i < 8; ++i) {
        const QString branch = QString("work-%1").arg(i);
        const QString worktree = root.filePath(branch);
        git(repo, {"worktree", "add", "-q", "-b", branch, "--end-of-options", worktree});
        QFile file(worktree + "/file1.txt");
        file.open(QIODevice::Append);
        file.write(QByteArray("more\n").repeated(i + 1));
        panels << LiveWorktree::WorktreePanel{QString("panel-%1").arg(i), repo, worktree, branch};
    }

    Children children;
    const QList<PanelProcessRecord> records = startPanels(children, 8);
    ResourceUsageCache usage(std::make_shared<SystemResourceProbe>());
    // A time-to-live of 0: every refresh computes again, the worst case.
    BranchDiffStatCache diffStats(0, BranchDiffStatCache::Facts::live());
    ListeningPortsCache ports;

    // One round first: the caches' pool starts its threads (a cost of the
    // first refresh after start-up only).
    usage.refresh(records);
    diffStats.refresh(panels);
    ports.refresh(repo);
    wait(2000);

    app.measuring = true;
    app.longest = 0;
    app.longestCpu = 0;
    QElapsedTimer wall;
    wall.start();
    int ticks = 0;
    while (wall.elapsed() < seconds * 1000) {
        app.timed("resource usage refresh", [&] { usage.refresh(records); });
        app.timed("diff stats refresh", [&] { diffStats.refresh(panels); });
        app.timed("listening ports refresh", [&] { ports.refresh(repo); });
        ++ticks;
        wait(200);
    }
    wait(2000); // let the last results land
    app.measuring = false;
    int figures = 0;
    for (const auto& panel : panels)
        figures += diffStats.stat(panel.panelId, panel.worktreePath).has_value();
    std::printf("main-thread time of cache work: %d refresh rounds over %d s (resource usage, 8 diff stats, ports); "
                "longest single event or call %.3f ms (%s), in main-thread processor time %.3f ms (%s); "
                "%d of 8 diff stats known\n",
                ticks, seconds, double(app.longest) / 1e6, qPrintable(app.longestWhat), app.longestCpu / 1e6,
                qPrintable(app.longestCpuWhat), figures);
}

void dictation()
{
    if (!SpeechModel::usEnglish().isInstalled()) {
        std::printf("dictation: the speech model is not installed\n");
        return;
    }
    SpeechRecognizer recognizer(SpeechModel::usEnglish(), MediaModule::media()->loadDecoder, {[](quint64, const QString&) {}, [](quint64, const QString&) {}});
    QList<test::SpeechRecording> recordings = test::librivox();
    int errors = 0, words = 0;
    double audioSeconds = 0, decodeSeconds = 0;
    quint64 session = 0;
    const auto decode = [&](const test::SpeechRecording& recording) {
        const QByteArray samples = test::speechSamples(recording.path);
        QElapsedTimer timer;
        timer.start();
        recognizer.begin(++session);
        for (qsizetype offset = 0; offset < samples.size(); offset += 3200) // 0.1 s buffers
            recognizer.feed(session, samples.mid(offset, 3200));
        const QString text = recognizer.finish(session, 120000).value_or(QString());
        if (session > 1) // the first session also loads the model
            decodeSeconds += double(timer.nsecsElapsed()) / 1e9;
        return std::pair{text, double(samples.size()) / 2 / 16000};
    };
    const auto [forward, forwardSeconds] = decode(test::goForward());
    std::printf("dictation: goforward.raw -> \"%s\" (%d errors)\n", qPrintable(forward),
                test::wordErrors(test::goForward().transcription, forward));
    for (const test::SpeechRecording& recording : recordings) {
        const auto [text, seconds] = decode(recording);
        const int e = test::wordErrors(recording.transcription, text);
        errors += e;
        words += test::wordCount(recording.transcription);
        audioSeconds += seconds;
        std::printf("  %s: %d errors in %d words: \"%s\"\n", qPrintable(recording.name), e,
                    test::wordCount(recording.transcription), qPrintable(text));
    }
    if (words)
        std::printf("dictation: word error rate over %lld LibriVox sentences %.1f%% (%d errors in %d words); "
                    "decoding %.1fx faster than real time\n",
                    qlonglong(recordings.size()), 100.0 * errors / words, errors, words, audioSeconds / decodeSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    TimingApplication app(argc, argv);
    int samples = 100;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--samples")
            samples = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--seconds")
            seconds = std::max(1, args[i + 1].toInt());
    }
    resourceSampling(samples);
    mainThreadTime(app, seconds);
    dictation();
    return 0;
}
