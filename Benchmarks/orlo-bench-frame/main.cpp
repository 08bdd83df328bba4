// Fifty stopped agent panels after a restart, each in its frame, on a real
// session index and intent store: how long a frame takes to redraw, how many
// index and card reads the frames make and on which thread, while they sit
// idle being redrawn, and after one session changes and after the intent
// model reloads. Then conversations move to another account, one after
// another, while a 1 ms timer measures how long the event loop stalls, until
// the resumed agents run and the stopped programs are gone.
//
//   orlo-bench-frame [--panels 50] [--redraws 200] [--moves 10] [--grid-layout]

#include "Orlo/UI/Frame/DormantPanelView.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/AccountDrift.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace orlo;

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(double(values.size() - 1), p * double(values.size())))];
}

QByteArray line(const QString& type, const QString& session, const QString& cwd, const QString& text, int second)
{
    const QString time = QStringLiteral("2026-12-14T09:%1:%2Z").arg(second / 60, 2, 10, QChar('0')).arg(second % 60, 2, 10, QChar('0'));
    if (type == "user")
        return QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"%4","message":{"role":"user","content":"%3"}})")
                   .arg(session, cwd, text, time)
                   .toUtf8()
            + '\n';
    return QStringLiteral(R"({"type":"assistant","sessionId":"%1","cwd":"%2","timestamp":"%4","message":{"role":"assistant",)"
                          R"("model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"%3"}]}})")
               .arg(session, cwd, text, time)
               .toUtf8()
        + '\n';
}

// Counts the reads and those made on the main thread.
struct Counter {
    std::atomic<int> total{0};
    std::atomic<int> onMain{0};
    void hit()
    {
        ++total;
        if (QThread::currentThread() == qApp->thread())
            ++onMain;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int panels = option(args, "--panels", 50);
    const int redraws = option(args, "--redraws", 200);

    QTemporaryDir root;
    const QString repo = root.path() + "/project";
    QDir().mkpath(repo);
    const QString agent = root.path() + "/agent";
    {
        QFile script(agent);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nsleep 60\n");
    }
    QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The index: one transcript of 40 messages per panel.
    auto opened = SessionIndex::open(root.path() + "/index.sqlite");
    if (!opened) {
        std::fprintf(stderr, "index: %s\n", qPrintable(opened.reason()));
        return 1;
    }
    std::shared_ptr<SessionIndex> index = *opened;
    SessionIngestor ingestor(index, std::make_shared<ClaudeTranscriptReader>());
    QStringList sessions;
    for (int p = 0; p < panels; ++p) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        sessions << id;
        const QString path = root.path() + "/projects/-project/" + id + ".jsonl";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (int m = 0; m < 20; ++m) {
            file.write(line("user", id, repo, QStringLiteral("Step %1 of panel %2: fix the parser").arg(m).arg(p), 2 * m));
            file.write(line("assistant", id, repo, QStringLiteral("Done with step %1").arg(m), 2 * m + 1));
        }
        file.close();
        if (const Status status = ingestor.ingest(path); !status)
            std::fprintf(stderr, "ingest: %s\n", qPrintable(status.reason()));
    }
    IntentStoreError storeError;
    std::shared_ptr<IntentStore> store = IntentStore::open(root.path() + "/intent.sqlite", storeError);
    IntentModel intents(store);

    // Fifty agent panels whose processes are gone, bound to those sessions.
    WorkspaceController::Services services = WorkspaceController::Services::defaults();
    services.binaryLocator = [agent](const AgentDescriptor&) { return std::optional(agent); };
    services.loginShellPath = [] { return std::optional<QString>(QStringLiteral("/usr/bin:/bin")); };
    services.identitiesRoot = root.path() + "/identities";
    services.briefRoot = root.path() + "/briefs";
    services.environment = [] { return QMap<QString, QString>{{"HOME", QDir::homePath()}, {"PATH", "/usr/bin:/bin"}}; };
    services.browserServerScript = [] { return QString(); };
    services.shellVariable = QStringLiteral("/bin/sh");
    services.graceSeconds = 0.2;
    WorkspaceController workspace({root.path() + "/workspace.json", root.path() + "/runtime.json", {}, {}}, services);
    Counter exists;
    workspace.sessionExists = [&exists, index](const QString& id) {
        exists.hit();
        const auto record = index->session(id, QDateTime::currentDateTimeUtc());
        return record && record->has_value();
    };
    const Space space = workspace.addSpace("Work", "folder", std::nullopt, std::nullopt);
    const QString projectId = workspace.addProject(repo, space.id)->id;
    QStringList panelIds;
    for (int p = 0; p < panels; ++p) {
        const PanelOpening made = workspace.openAgentPanel(projectId, AgentID::claudeCode);
        if (!made || !*made)
            return 1;
        panelIds << (*made)->id;
    }
    wait(300);
    for (int p = 0; p < panels; ++p) {
        workspace.stopPanel(panelIds[p]);
        workspace.adoptSessionId(sessions[p], panelIds[p]);
    }

    // The frames, with every read counted.
    PanelViewState viewState;
    Counter sessionReads, scrapeReads, cardReads;
    DormantReads real = DormantSummarySource::readsOver(index, store, nullptr);
    DormantReads counted;
    counted.session = [&, real](const QString& id) {
        sessionReads.hit();
        return real.session(id);
    };
    counted.earliestUserMessages = [&, real](const QString& id, int limit) {
        scrapeReads.hit();
        return real.earliestUserMessages(id, limit);
    };
    counted.latestMessages = [&, real](const QString& id, int limit) {
        scrapeReads.hit();
        return real.latestMessages(id, limit);
    };
    counted.latestCard = [&, real](const QString& id) {
        cardReads.hit();
        return real.latestCard(id);
    };
    FrameServices frameServices;
    frameServices.workspace = &workspace;
    frameServices.viewState = &viewState;
    frameServices.intentModel = &intents;
    frameServices.home = QDir::homePath();
    frameServices.dormant = counted;
    PanelFrames frames(frameServices);

    // Ten frames a row, placed as the pane grid places them (a change inside
    // one frame moves no other), or with --grid-layout in a grid layout,
    // where a frame's new size hint moves its row and column.
    QWidget window;
    QGridLayout* grid = args.contains("--grid-layout") ? new QGridLayout(&window) : nullptr;
    if (grid)
        grid->setSpacing(0);
    const int rows = (panels + 9) / 10;
    QList<PanelContainer*> containers;
    for (int p = 0; p < panels; ++p) {
        PanelContainer* frame = frames.frame(*workspace.panel(panelIds[p]));
        frame->setParent(&window);
        if (grid)
            grid->addWidget(frame, p / 10, p % 10);
        else
            frame->setGeometry(p % 10 * 320, p / 10 * (2000 / rows), 320, 2000 / rows);
        containers << frame;
    }
    window.resize(3200, 2000);
    window.show();
    QElapsedTimer ready;
    ready.start();
    const auto allShown = [&] {
        return std::all_of(containers.begin(), containers.end(),
                           [](PanelContainer* f) { return f->dormantView() && f->dormantView()->summary().has_value(); });
    };
    while (!allShown() && ready.elapsed() < 20000)
        wait(10);
    const double readyMs = double(ready.elapsed());
    const auto report = [&](const char* when) {
        std::printf("%-34s session reads %3d (main %d)  scrapes %3d (main %d)  card reads %3d (main %d)  sessionExists %d (main %d)\n",
                    when, sessionReads.total.load(), sessionReads.onMain.load(), scrapeReads.total.load() / 2,
                    scrapeReads.onMain.load(), cardReads.total.load(), cardReads.onMain.load(), exists.total.load(),
                    exists.onMain.load());
    };
    std::printf("%d dormant frames, summaries shown after %.0f ms (all shown: %s)\n", panels, readyMs,
                allShown() ? "yes" : "no");
    report("after first show:");

    // Redraws: every frame painted again, nothing changed.
    std::vector<double> wall, cpu;
    for (int r = 0; r < redraws; ++r)
        for (PanelContainer* frame : containers) {
            QElapsedTimer timer;
            timer.start();
            const double before = threadCpuMs();
            frame->repaint();
            cpu.push_back(threadCpuMs() - before);
            wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    std::printf("frame redraw (%d x %d): wall median %.3f ms p95 %.3f max %.3f; cpu median %.3f ms p95 %.3f\n", redraws,
                panels, percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 1.0), percentile(cpu, 0.5),
                percentile(cpu, 0.95));
    report("after the redraws:");

    // One session gets a new line: only its frame reads again.
    {
        QFile file(root.path() + "/projects/-project/" + sessions[0] + ".jsonl");
        file.open(QIODevice::Append);
        file.write(line("user", sessions[0], repo, "One more thing: the tokenizer", 59 * 60));
        file.close();
        ingestor.ingest(file.fileName());
        frames.sessionsChanged({sessions[0]});
        wait(300);
        report("after one session changed:");
    }
    // The intent model reloads (a card or Next was written): every summary once.
    {
        intents.reload();
        wait(500);
        report("after the intent model reloaded:");
    }
    // The change-driven refresh of one frame (what a change costs the main thread).
    {
        std::vector<double> refresh;
        for (int r = 0; r < 20; ++r)
            for (PanelContainer* frame : containers) {
                const double before = threadCpuMs();
                frame->refresh();
                refresh.push_back(threadCpuMs() - before);
            }
        std::printf("frame refresh after a change: cpu median %.3f ms p95 %.3f\n", percentile(refresh, 0.5),
                    percentile(refresh, 0.95));
        report("after 20 refreshes of each:");
    }
    // Conversations moved to another account, one after another: the check,
    // the stop, the move off the main thread, the rebind and the resume,
    // with every frame following the changes. A 1 ms timer measures the
    // gaps of the event loop meanwhile, and for as long before, idle.
    {
        const int moves = std::min(panels, option(args, "--moves", 10));
        AccountMigration migration(&workspace, index, root.path() + "/home-claude");
        const QString destination = root.path() + "/identities/client/claude-code";
        // Each gap's wall time, and the main thread's processor time in it:
        // the part of a gap that is our own work, not the machine's load.
        std::vector<double> gaps, gapCpu;
        QElapsedTimer sinceTick;
        double cpuAtTick = threadCpuMs();
        QTimer ticker;
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gaps.push_back(double(sinceTick.nsecsElapsed()) / 1e6);
            const double cpu = threadCpuMs();
            gapCpu.push_back(cpu - cpuAtTick);
            cpuAtTick = cpu;
            sinceTick.restart();
        });
        std::vector<double> callMs, moveMs;
        int moved = 0;
        QStringList failures;
        sinceTick.start();
        ticker.start();
        for (int m = 0; m < moves; ++m) {
            const Panel panel = *workspace.panel(panelIds[m]);
            bool done = false;
            QElapsedTimer whole;
            whole.start();
            migration.migrate(panel, destination, [&](AccountMigration::Outcome outcome) {
                done = true;
                if (const auto* failed = std::get_if<AccountMigration::Failed>(&outcome))
                    failures << failed->reason;
                else
                    ++moved;
            });
            callMs.push_back(double(whole.nsecsElapsed()) / 1e6);
            while (!done && whole.elapsed() < 15000)
                wait(1);
            moveMs.push_back(double(whole.nsecsElapsed()) / 1e6);
        }
        // What the moves set going belongs to them: the resumed agents'
        // start, and the end of the programs they stopped.
        const auto resumed = [&] {
            int running = 0;
            for (const PanelProcessRecord& record : workspace.processRecords()) {
                const qsizetype at = panelIds.indexOf(record.panelId);
                running += at >= 0 && at < moves ? 1 : 0;
            }
            return running;
        };
        QElapsedTimer settling;
        settling.start();
        while ((resumed() < moved || workspace.exitingProcessCount() > 0) && settling.elapsed() < 15000)
            wait(1);
        const std::vector<double> moving = gaps;
        const std::vector<double> movingCpu = gapCpu;
        gaps.clear();
        gapCpu.clear();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            wait(5);
        ticker.stop();
        std::printf("account moves: %d of %d moved%s%s\n", moved, moves, failures.isEmpty() ? "" : ", first failure: ",
                    failures.isEmpty() ? "" : qPrintable(failures.first()));
        std::printf("  migrate() call on the main thread: median %.3f ms, max %.3f; whole move median %.0f ms, max %.0f\n",
                    percentile(callMs, 0.5), percentile(callMs, 1.0), percentile(moveMs, 0.5), percentile(moveMs, 1.0));
        std::printf("  event-loop gaps (1 ms timer, %zu while moving): wall p99 %.1f ms, max %.1f; main-thread cpu in a gap "
                    "p99 %.1f ms, max %.1f\n",
                    moving.size(), percentile(moving, 0.99), percentile(moving, 1.0), percentile(movingCpu, 0.99),
                    percentile(movingCpu, 1.0));
        std::printf("  idle for comparison (%zu gaps): wall p99 %.1f ms, max %.1f; cpu max %.1f\n", gaps.size(),
                    percentile(gaps, 0.99), percentile(gaps, 1.0), percentile(gapCpu, 1.0));
    }
    // The controller's steps of a move, each alone: what a rebind, a wake
    // and a stop cost the main thread (with every frame following them).
    {
        std::vector<double> rebindCpu, wakeCpu, stopCpu;
        for (int m = 20; m < 30 && m < panels; ++m) {
            double before = threadCpuMs();
            workspace.rebind(panelIds[m], root.path() + "/x");
            rebindCpu.push_back(threadCpuMs() - before);
            before = threadCpuMs();
            (void)workspace.wake(panelIds[m]);
            wakeCpu.push_back(threadCpuMs() - before);
            wait(100);
            before = threadCpuMs();
            workspace.stopPanel(panelIds[m]);
            stopCpu.push_back(threadCpuMs() - before);
            wait(100);
        }
        std::printf("  steps alone, main-thread cpu: rebind median %.2f ms max %.2f; wake median %.2f max %.2f; "
                    "stop median %.2f max %.2f\n",
                    percentile(rebindCpu, 0.5), percentile(rebindCpu, 1.0), percentile(wakeCpu, 0.5), percentile(wakeCpu, 1.0),
                    percentile(stopCpu, 0.5), percentile(stopCpu, 1.0));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("process cpu %.0f ms\n", (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                                              + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    workspace.terminateAll();
    return 0;
}
