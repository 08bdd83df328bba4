// The sidebar over 200 panels in 10 projects whose agents' sessions come
// from a title cache over 10,000 sessions: frame times while the project list
// scrolls, one row's layout and paint, a refresh after a tick, and how often
// drawing reached the session titles' reader (it must not: titles are
// looked up in memory). Then 20 idle worktree panels refreshed on the
// environment's slow tick: processor time of their first reads, then per
// second of wall time while nothing in them changes.
//
//   orlo-bench-sidebar [seconds of idle worktrees, default 10]

#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Git/WorktreeStatusCache.h"
#include "OrloShell/Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace orlo;

namespace {

// Sorts its own copy, so the caller's list keeps its order, and takes the nearest rank without
// interpolating. With 50 values, p 0.95 gives 0.95 * 49 + 0.5 = 47.05, so index 47; p 1.0 gives
// 49.5, cut to 49, the maximum. An empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5))];
}

// Adds user and system time. For RUSAGE_CHILDREN the kernel counts a child only once it has ended
// and been waited for, so a git run still going is missing from the sum.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the calling thread alone, unlike cpuSeconds, which covers all threads of the process.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Blocks the caller for up to 30 s. True only when git started, ended in that time and returned 0.
bool git(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), dir} + args);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Installed before the application object so that messages from its construction pass through
    // here too. Lines that mention propagateSizeHints are dropped; the rest still reach stderr in
    // Qt's usual format.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QApplication app(argc, argv);
    // An argument that is not a number becomes 0, not the default.
    const double idleSeconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 10.0;
    QTemporaryDir root;
    const QString support = root.filePath(QStringLiteral("support"));
    QDir().mkpath(support);

    // 10 projects of 20 panels: shells, agents with sessions, browsers.
    Workspace document;
    Space space;
    space.id = QStringLiteral("space");
    space.name = QStringLiteral("Work");
    space.icon = QStringLiteral("folder");
    for (int p = 0; p < 10; ++p) {
        Project project;
        project.id = QStringLiteral("project-%1").arg(p);
        project.name = QStringLiteral("project %1").arg(p);
        project.path = root.filePath(project.name);
        QDir().mkpath(project.path);
        for (int i = 0; i < 20; ++i) {
            Panel panel;
            panel.id = QStringLiteral("panel-%1-%2").arg(p).arg(i);
            // Repeats every four panels: shell, agent, shell, browser. Each project so has 10
            // shells, 5 agents and 5 browsers; the row and refresh measurements below rely on
            // these positions.
            panel.kind = i % 4 == 3 ? PanelKind::browser : (i % 2 ? PanelKind::agent : PanelKind::shell);
            panel.title = QStringLiteral("panel %1").arg(i);
            panel.cwd = project.path;
            // Session numbers stay below the 10,000 loaded further down: the highest is 9 * 1000 +
            // 17 = 9017. Every agent panel so has a title in the cache.
            if (panel.kind == PanelKind::agent)
                panel.sessionId = QStringLiteral("session-%1").arg(p * 1000 + i);
            if (panel.kind == PanelKind::browser)
                panel.url = QStringLiteral("https://example.org/%1").arg(i);
            project.panels.append(panel);
        }
        space.projects.append(project);
    }
    document.spaces.append(space);
    document.activeSpaceId = space.id;
    // Must be on disk before the controller is constructed, which gets this path and is later
    // asked for project-0.
    WorkspaceStore::save(document, support + QStringLiteral("/workspace.json"));

    WorkspaceController::Services services = WorkspaceController::Services::defaults();
    // A fixed PATH, and folders inside the temporary directory that goes away with root.
    services.loginShellPath = [] { return std::optional<QString>(QStringLiteral("/usr/bin:/bin")); };
    services.identitiesRoot = root.filePath(QStringLiteral("identities"));
    services.briefRoot = root.filePath(QStringLiteral("briefs"));
    WorkspaceController workspace({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                  services);

    // Titles of 10,000 sessions; every read of the reader is counted, and
    // those made while a frame draws are counted apart.
    std::atomic<int> reads{0}, readsWhileDrawing{0};
    // Marks the stretches in which sidebar or row is rendered. It is atomic, like the counters, so
    // the reader may look at it from another thread.
    std::atomic<bool> drawing{false};
    // Answers every id it is asked for with one title and never fails, so no lookup is left
    // without a result.
    SessionTitleCache titles([&](const QStringList& ids) {
        ++reads;
        if (drawing)
            ++readsWhileDrawing;
        QHash<QString, QStringList> found;
        for (const QString& id : ids)
            found.insert(id, {QStringLiteral("Fix the flaky login test for %1").arg(id)});
        return Result<QHash<QString, QStringList>>(found);
    });
    // Asking once for each title is what starts the loading. The loop after it handles events
    // until nothing is pending; a read still under way later would be counted as one made while
    // drawing.
    for (int s = 0; s < 10000; ++s)
        titles.title(QStringLiteral("session-%1").arg(s));
    while (titles.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // Declared before the sidebar, which gets pointers to them through models, so they are
    // destroyed after it. The same holds for the controller, the titles and selected.
    PanelViewState viewState;
    SessionAttention attention;
    SidebarModels models;
    models.workspace = &workspace;
    models.viewState = &viewState;
    models.attention = &attention;
    models.titles = &titles;
    std::optional<QString> selected = QStringLiteral("project-0");
    SidebarCallbacks callbacks;
    callbacks.selectedProjectId = [&] { return selected; };
    WorkspaceSidebar sidebar(models, callbacks);
    sidebar.resize(300, 900);
    sidebar.show();
    sidebar.refreshNow();
    // Lets pending layout and show events run, so that the scroll bar's range is set before the
    // loop below reads its maximum.
    QCoreApplication::processEvents();

    // Scrolling: each frame moves the list and renders the whole column.
    QScrollBar* bar = sidebar.projectList()->scrollArea()->verticalScrollBar();
    // Allocated once for all frames, which keeps the allocation out of the timings.
    QImage frame(sidebar.size(), QImage::Format_ARGB32_Premultiplied);
    QList<double> frames;
    drawing = true;
    for (int pass = 0; pass < 2; ++pass) {
        // Steps of 40 from the top: a maximum of 1000 gives 0, 40 and so on to 1000, 26 frames a
        // pass. Moving the bar comes before the clock starts, so work done inside setValue is not
        // part of the frame time.
        for (int value = 0; value <= bar->maximum(); value += 40) {
            bar->setValue(value);
            QElapsedTimer t;
            t.start();
            QPainter painter(&frame);
            sidebar.render(&painter);
            painter.end();
            frames.append(t.nsecsElapsed() / 1e6);
        }
    }
    drawing = false;

    // One row: layout and paint, many times.
    PanelRow row(&titles);
    row.resize(280, row.heightForWidth(280));
    const Project first = *workspace.project(QStringLiteral("project-0"));
    // Panel 1 is an agent with a session, so the row has a title to look up.
    PanelRowInputs inputs = sidebar.rowInputs(first.panels.at(1), first, false);
    QImage rowImage(row.size(), QImage::Format_ARGB32_Premultiplied);
    const int rowRuns = 2000;
    QElapsedTimer rowClock;
    rowClock.start();
    drawing = true;
    for (int i = 0; i < rowRuns; ++i) {
        // Flips on each run, so the row never gets the same inputs twice in a row and has a change
        // to take in each time.
        inputs.isBusy = i % 2;
        row.setInputs(inputs);
        QPainter painter(&rowImage);
        row.render(&painter);
    }
    drawing = false;
    // A mean over the whole loop, not a percentile like the other figures.
    const double rowMs = rowClock.nsecsElapsed() / 1e6 / rowRuns;

    // A refresh after a tick: busy shells change.
    QList<double> refreshes;
    for (int i = 0; i < 50; ++i) {
        SidebarValues values;
        // The number is always even, and even panels are shells. One shell per project is busy:
        // panel 0 on the first round, 2 on the next, and 0 again on the eleventh. Each round so
        // ends ten busy states and begins ten others. Only refreshNow is timed, not the handing
        // over of the values.
        for (int p = 0; p < 10; ++p)
            values.busyShellPanelIds.insert(QStringLiteral("panel-%1-%2").arg(p).arg((i * 2) % 20));
        sidebar.setValues(values);
        QElapsedTimer t;
        t.start();
        sidebar.refreshNow();
        refreshes.append(t.nsecsElapsed() / 1e6);
    }

    std::printf("sidebar: 200 panels, 10 projects, titles of 10000 sessions\n");
    std::printf("  scroll frames: %lld, p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", (long long)frames.size(),
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
    std::printf("  one row, inputs + layout + paint: %.4f ms\n", rowMs);
    std::printf("  refresh after a tick: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", percentile(refreshes, 0.5),
                percentile(refreshes, 0.95), percentile(refreshes, 1.0));
    std::printf("  title reader calls: %d in all, %d while drawing\n", reads.load(), readsWhileDrawing.load());

    // 20 idle worktree panels: the slow tick refreshes their status every
    // 5 s (at most two git runs at once); processor time of this process and
    // its git children per second.
    const QString repo = root.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    // The worktrees' branches need a commit to start from. Name and email are given on the command
    // line, so the commit does not depend on the user's git settings.
    git(repo, {QStringLiteral("-c"), QStringLiteral("user.name=b"), QStringLiteral("-c"), QStringLiteral("user.email=b@b"),
               QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
               QStringLiteral("start")});
    QList<WorktreeStatusCache::PanelWorktree> worktrees;
    for (int i = 0; i < 20; ++i) {
        const QString branch = QStringLiteral("claude/%1").arg(i + 1);
        const auto made = WorktreeManager::create(repo, branch);
        // A worktree that could not be made is left out, so the printed panel counts can be below
        // 20.
        if (const auto* path = std::get_if<QString>(&made))
            worktrees.append({QStringLiteral("wt-%1").arg(i), *path});
    }
    WorktreeStatusCache cache;
    const auto cpuNow = [] { return cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN); };
    // True once the cache holds a status for each panel in the list, and at once for an empty
    // list.
    const auto allRead = [&] {
        return std::all_of(worktrees.cbegin(), worktrees.cend(),
                           [&](const WorktreeStatusCache::PanelWorktree& w) { return cache.status(w.panelId).has_value(); });
    };
    double cpuBefore = cpuNow();
    QElapsedTimer wall;
    wall.start();
    // The readings above are taken before this call, so the cost of starting the reads counts. The
    // wait ends after 60 s even if a panel has no status yet.
    cache.refresh(worktrees);
    while (!allRead() && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("worktrees' first reads: %lld panels, %.2f s wall, %.3f s processor (git included)\n",
                (long long)worktrees.size(), wall.elapsed() / 1000.0, cpuNow() - cpuBefore);

    // All three starting marks are taken anew, which keeps the first reads out of the idle
    // figures.
    cpuBefore = cpuNow();
    const double mainBefore = threadCpuSeconds();
    wall.restart();
    int tick = 1;
    QTimer ticker;
    // The counter starts at 1, so timeouts 1 to 4 do nothing and the fifth, at about 5 s,
    // refreshes; the next refresh comes at about 10 s. The timer's own wake-ups are part of the
    // measured cost.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tick++ % 5 == 0)
            cache.refresh(worktrees);
    });
    ticker.start(1000);
    QEventLoop idle;
    // Takes fractions of a second: 2.5 becomes 2500 ms.
    QTimer::singleShot(int(idleSeconds * 1000), &idle, &QEventLoop::quit);
    idle.exec();
    const double wallSeconds = wall.elapsed() / 1000.0;
    const double cpu = cpuNow() - cpuBefore;
    // For example, 0.05 s of processor time over 10 s of wall time prints as 0.50%. With several
    // threads or git runs at work it can pass 100%.
    std::printf("idle worktrees: %lld panels, %.1f s wall, %.3f s processor (git included) = %.2f%% of one core; "
                "main thread %.3f s\n",
                (long long)worktrees.size(), wallSeconds, cpu, 100 * cpu / wallSeconds, threadCpuSeconds() - mainBefore);
    return 0;
}
