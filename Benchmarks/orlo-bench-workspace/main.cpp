// The workspace controller's main-thread costs:
//
//   open    time for openAgentPanel to return (the launch goes on elsewhere)
//   save    main-thread time of the debounced save of workspace.json holding
//           200 panels (copied, then encoded and written on the save queue),
//           and of a save at once (encoded, written and synced)
//   wake    the longest stall of the event loop while 50 agent panels wake
//           at start-up (restoreAlive), until every one runs
//
// The panels run a stand-in agent (a shell script that waits), so the
// figures are Orlo's own, not an agent's start-up.

#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <time.h>

using namespace orlo;

namespace {

// Both figures are in the unit of the values passed in, which is milliseconds throughout this
// program.
struct Stats {
    double median = 0;
    double worst = 0;
};

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty,
// since both figures index into it. For an even count the median is the upper of the two middle
// values, not their mean: with 20 values it is index 10, the eleventh smallest.
Stats stats(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.last()};
}

WorkspaceController::Services services(const QString& root, const QString& agent)
{
    // Starts from the defaults and replaces what would depend on the machine, such as the
    // installed agent, the login shell's path and the user's environment.
    WorkspaceController::Services s = WorkspaceController::Services::defaults();
    s.binaryLocator = [agent](const AgentDescriptor&) { return std::optional(agent); };
    s.loginShellPath = [] { return std::optional<QString>(QStringLiteral("/usr/bin:/bin")); };
    s.identitiesRoot = root + "/identities";
    s.briefRoot = root + "/briefs";
    s.environment = [] { return QMap<QString, QString>{{"HOME", QDir::homePath()}, {"PATH", "/usr/bin:/bin"}}; };
    s.browserServerScript = [] { return QString(); };
    s.shellVariable = QStringLiteral("/bin/sh");
    s.graceSeconds = 0.5;
    return s;
}

// Each section of main passes its own support directory, so no section loads the workspace another
// one wrote.
WorkspaceController::Paths paths(const QString& support)
{
    return {support + "/workspace.json", support + "/runtime.json", {}, {}};
}

// Counts only time the calling thread spent on a core, so just the difference between two readings
// from the same thread means anything. A reading of 2 s and 500000 ns gives 2000.5.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The gaps between two turns of the event loop while a condition came true.
struct Gaps {
    // The longest, in milliseconds of wall time, and the main thread's
    // processor time within it: the rest of that gap it waited for a core.
    double longest = 0;
    double longestCpu = 0;
    // The most processor time the main thread spent within one gap.
    double mostCpu = 0;
    // Gaps strictly longer than 16 ms, the longest one included.
    int over16 = 0;
};

// Processes events until the condition holds.
Gaps measureGaps(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    // Both baselines are taken before the first turn, so work done in that turn counts as a gap
    // too.
    double cpuAtTurn = threadCpuMs();
    Gaps gaps;
    QTimer ticker;
    // A zero interval makes the timer fire on each pass of the event loop, so a late tick means
    // that something else held the thread.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = sinceTurn.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpuAtTurn;
        // The processor time is stored together with its gap, while mostCpu below is tracked
        // separately. Gaps of 40 ms (12 ms processor) and then 30 ms (25 ms processor) give
        // longest 40, longestCpu 12, mostCpu 25 and over16 2.
        if (gap > gaps.longest) {
            gaps.longest = gap;
            gaps.longestCpu = cpu;
        }
        gaps.mostCpu = std::max(gaps.mostCpu, cpu);
        if (gap > 16)
            ++gaps.over16;
        // Both baselines restart at the end of the tick, which keeps the bookkeeping above out of
        // the next gap.
        sinceTurn.restart();
        cpuAtTurn = threadCpuMs();
    });
    ticker.start();
    // Running out of time is not reported: the caller gets the gaps seen so far, as if the
    // condition had come true.
    while (!done() && total.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return gaps;
}

double longestGap(const std::function<bool()>& done, int timeoutMs)
{
    return measureGaps(done, timeoutMs).longest;
}

// Ends the panels' processes and keeps the event loop turning until none is still exiting, for at
// most 10 seconds. Called while the controller is still alive, so one section's processes don't
// weigh on the next one's figures.
void settle(WorkspaceController& controller)
{
    controller.terminateAll();
    QElapsedTimer timer;
    timer.start();
    while (controller.exitingProcessCount() > 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin when constructed. With this
    // one no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    const QString project = root.filePath("project");
    QDir().mkpath(project);
    const QString agent = root.filePath("agent");
    {
        QFile script(agent);
        script.open(QIODevice::WriteOnly);
        // With exec, sleep takes over the shell's process, so each panel has one process that
        // stays alive while it is measured.
        script.write("#!/bin/sh\necho ready\nexec sleep 60\n");
        // Closed before anything runs it, because Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Opening.
    {
        const QString support = root.filePath("open");
        WorkspaceController controller(paths(support), services(root.path(), agent));
        controller.startPanelTools();
        const Space space = controller.addSpace("Work", "folder", std::nullopt, std::nullopt);
        const QString projectId = controller.addProject(project, space.id)->id;
        QList<double> times;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            controller.openAgentPanel(projectId, AgentID::claudeCode, QString("work"));
            times.append(timer.nsecsElapsed() / 1e6);
            // Used only to wait, outside the timed part: the next panel opens once this one has
            // its process record, so launches don't pile up and slow later calls.
            longestGap([&] { return controller.processRecords().size() == i + 1; }, 10000);
        }
        const Stats s = stats(times);
        std::printf("open: openAgentPanel returns in %.2f ms median, %.2f ms worst (20 panels)\n", s.median, s.worst);
        settle(controller);
    }

    // Saving 200 panels.
    {
        const QString support = root.filePath("save");
        WorkspaceController controller(paths(support), services(root.path(), agent));
        const Space space = controller.addSpace("Work", "folder", std::nullopt, std::nullopt);
        for (int p = 0; p < 20; ++p) {
            const QString projectId = controller.addProject(project, space.id)->id;
            for (int i = 0; i < 10; ++i) {
                Panel panel;
                panel.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                panel.kind = PanelKind::agent;
                panel.title = QStringLiteral("Refactor the parser %1").arg(i);
                panel.cwd = project;
                panel.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                controller.attach(panel, projectId, true);
            }
        }
        QList<double> debounced;
        QList<double> atOnce;
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer timer;
            timer.start();
            controller.saveInBackground();
            debounced.append(timer.nsecsElapsed() / 1e6);
            // Gives the background save time to finish before the immediate one is timed. The
            // sleep runs no events and falls in neither figure, as the timer restarts after it.
            QThread::msleep(50);
            timer.restart();
            controller.saveNow();
            atOnce.append(timer.nsecsElapsed() / 1e6);
        }
        const Stats s = stats(debounced);
        const Stats now = stats(atOnce);
        std::printf("save: workspace.json with 200 panels (%lld bytes): debounced save %.3f ms median, %.3f ms worst on the "
                    "main thread; at once %.2f ms median, %.2f ms worst\n",
                    QFileInfo(support + "/workspace.json").size(), s.median, s.worst, now.median, now.worst);
    }

    // Waking 50 panels at start-up.
    {
        const QString support = root.filePath("wake");
        QStringList ids;
        {
            // This controller only prepares the saved workspace. Its scope ends before the second
            // controller is made on the same paths, so the two never coexist.
            WorkspaceController controller(paths(support), services(root.path(), agent));
            const Space space = controller.addSpace("Work", "folder", std::nullopt, std::nullopt);
            const QString projectId = controller.addProject(project, space.id)->id;
            for (int i = 0; i < 50; ++i) {
                Panel panel;
                panel.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                panel.kind = PanelKind::agent;
                panel.title = "claude";
                panel.cwd = project;
                controller.attach(panel, projectId, false);
                ids.append(panel.id);
            }
            controller.saveNow();
        }
        // Lists the same ids the saved panels carry, and is written before the controller that
        // restores them exists.
        PendingRestoreMarker::write(ids, PendingRestoreMarker::defaultPath(support + "/workspace.json"));
        WorkspaceController controller(paths(support), services(root.path(), agent));
        controller.startPanelTools();
        QElapsedTimer all;
        all.start();
        int woken = 0;
        double restoreCall = 0;
        // Deferred so that restoreAlive runs inside the loop measureGaps is timing. Called
        // directly, it would finish before the first baseline and its stall would be missed. The
        // captured locals outlive that loop.
        QTimer::singleShot(0, [&] {
            QElapsedTimer call;
            call.start();
            woken = controller.restoreAlive();
            restoreCall = call.nsecsElapsed() / 1e6;
        });
        const double cpuStart = threadCpuMs();
        // The 50 must match the number of panels attached above; with fewer records the wait lasts
        // the full 60 seconds.
        const Gaps gaps = measureGaps([&] { return controller.processRecords().size() == 50; }, 60000);
        std::printf("wake: %d panels woken (restoreAlive returned in %.2f ms), all running after %lld ms (main thread "
                    "processor %.0f ms); longest event-loop stall %.2f ms (main thread processor %.2f ms in it), "
                    "most main-thread processor time between two turns %.2f ms, %d stalls over 16 ms\n",
                    woken, restoreCall, all.elapsed(), threadCpuMs() - cpuStart, gaps.longest, gaps.longestCpu,
                    gaps.mostCpu, gaps.over16);
        settle(controller);
    }
    return 0;
}
