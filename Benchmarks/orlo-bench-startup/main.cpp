// Start-up of the real application, offscreen, with agent panels listed for
// restore (the real Claude Code against the model stand-in): when its first
// window takes input (its "window ready" log line) and when every listed
// panel's agent runs (found among its processes), median of several starts;
// the processor use of the process with a window and idle panels; and, in
// this process, opening a second window and a theme switch repainting four.
//
//   orlo-bench-startup [--starts 10] [--panels 20] [--idle-panels 8] [--idle-seconds 10]
//                      [--rounds 10] [--theme-rounds 10] [--only starts|idle|windows]

#include "Orlo/UI/Theme/ThemeStore.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/BenchmarkMeasures.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;
using namespace orlo::test;

namespace {

// Gives the fallback when the name is absent or is the last argument. A value that is not a number
// becomes 0, not the fallback.
int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Works on a copy. For an even count it takes the upper of the two middle values: of 10 starts,
// index 5, the sixth smallest.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The count is part of the text because failed starts are left out by the caller, so n can be
// lower than the number asked for. The check for an empty list must come first: min_element would
// otherwise return the end, which must not be read.
QString summary(const std::vector<double>& values)
{
    if (values.empty())
        return QStringLiteral("none");
    return QStringLiteral("median %1 ms (min %2, max %3, n=%4)")
        .arg(median(values), 0, 'f', 1)
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', 1)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', 1)
        .arg(values.size());
}

// Covers children that have ended and been waited for, along with descendants they waited for
// themselves. The difference of two calls is therefore complete only after startOnce has seen the
// application finish.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread's processor time.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Sums over all windows. Within a round the counts only grow, so a changed total means that
// something painted since the last look.
int paintTotal(const QHash<QObject*, int>& counts)
{
    int total = 0;
    for (int count : counts)
        total += count;
    return total;
}

// All threads of this process, but none of its children, so the shells opened in the windows part
// are not in it.
double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processes below pid whose command line names Claude Code.
int runningAgents(qint64 root)
{
    // Parents are collected for all processes first and walked afterwards, since a parent can be
    // listed after its child.
    QHash<qint64, qint64> parents;
    QList<qint64> agents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries of /proc that are not numbers are not processes.
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts after the last one. From "412 (my app) S 37 ..." remains "S 37 ...", whose
        // second field, 37, is the parent.
        parents.insert(pid, text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("bin/claude"))
            agents.append(pid);
    }
    int count = 0;
    for (qint64 pid : agents) {
        // Only the agent itself, not a process it started.
        bool underAgent = false, underRoot = false;
        // Climbs from the parent, so a process is not taken for its own ancestor. The climb ends
        // at the root, at process 1, or at 0 for a parent not in the map. With root 100, agent 130
        // below it and 140 started by 130 with a matching command line, 130 counts; 140 passes 130
        // on its way up and does not.
        for (qint64 up = parents.value(pid); up > 1; up = parents.value(up)) {
            if (agents.contains(up))
                underAgent = true;
            if (up == root) {
                underRoot = true;
                break;
            }
        }
        count += underRoot && !underAgent;
    }
    return count;
}

// The bench's application runs offscreen and says less.
struct Setup : AgentsListedForRestore {
    // The two values are set after the base's environment is taken, so they replace what it may
    // hold under these names.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = AgentsListedForRestore::environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tovin.orlo.*.debug=false"));
        return env;
    }
};

// A time below 0 means the event has not been seen. startOnce waits on this value, and main leaves
// such starts out of its medians.
struct StartTimes {
    double windowMs = -1;
    double runningMs = -1;
};

// Starts the application, times its window and the agents, then lets the
// caller look at it before it is stopped as a shutdown would.
// The application built beside this program, unless --binary names one.
QString binary;

// Returns both times as -1 when the process cannot be started within 10 s. Otherwise the
// application has been asked to stop, and killed if need be, before this returns.
StartTimes startOnce(Setup& setup, int panels, const std::function<void(qint64 pid)>& whileRunning = {})
{
    StartTimes times;
    // Done before each start, so every run finds the same number of panels to restore.
    setup.listForRestore(panels);
    QProcess app;
    app.setProcessEnvironment(setup.environment());
    QByteArray errors;
    QElapsedTimer clock;
    // Output is gathered and searched as a whole, since the log line can arrive in pieces, such as
    // "window re" and then "ady". Only the first sighting sets the time.
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] {
        errors += app.readAllStandardError();
        if (times.windowMs < 0 && errors.contains("window ready"))
            times.windowMs = clock.nsecsElapsed() / 1e6;
    });
    clock.start();
    app.start(binary, {});
    if (!app.waitForStarted(10000))
        return times;
    // Handling events here is what delivers the application's output to the handler above. Each
    // pass also scans /proc and sleeps 5 ms, so both times are rounded up by as much as a pass.
    // After 60 s the loop gives up and leaves the missing time at -1.
    while (clock.elapsed() < 60000 && (times.windowMs < 0 || times.runningMs < 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (times.runningMs < 0 && runningAgents(app.processId()) >= panels)
            times.runningMs = clock.nsecsElapsed() / 1e6;
        QThread::msleep(5);
    }
    // Called after an incomplete start too, while the process has not yet been told to stop.
    if (whileRunning)
        whileRunning(app.processId());
    // On Unix this sends SIGTERM, which leaves the application 30 s to shut down. Waiting for its
    // end is also what adds its processor time to childrenCpuSeconds.
    app.terminate();
    if (!app.waitForFinished(30000))
        app.kill();
    if (times.windowMs < 0 || times.runningMs < 0)
        std::fprintf(stderr, "start incomplete; application said:\n%s\n", (errors + app.readAllStandardError()).constData());
    return times;
}

// In this process: a second window, and a theme switch over four windows.
void windowsInProcess(const Setup& setup, int rounds, int themeRounds)
{
    // Declared before the windows, which hold a pointer to it, so it is destroyed after them.
    AppEnvironment env(environmentServices(setup.git.path(QStringLiteral("inprocess")), setup.home->home(),
                                           fixedAgent(QStringLiteral("/bin/true")), [] { return QMap<QString, QString>(); }));
    WorkspaceWindows windows(&env);
    const Space space = env.workspace()->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const QString projectId = env.workspace()->addProject(setup.repo, space.id)->id;
    for (int i = 0; i < 4; ++i)
        env.workspace()->openShellPanel(projectId, true, std::nullopt);

    // Paint events per window since the last reset.
    struct Painted : QObject {
        QHash<QObject*, int> counts;
        // Counts are kept under the top-level window, so a paint of any child widget counts for
        // its window. The widget check is needed for the cast: other objects, such as QWindow,
        // also get paint events. Returning false lets the event go on to its receiver.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType())
                ++counts[static_cast<QWidget*>(watched)->window()];
            return false;
        }
    } painted;
    // Installed on the application, the filter sees the events of every window, including those
    // opened later.
    qApp->installEventFilter(&painted);

    WorkspaceWindow* first = windows.open(WindowLaunchSpec::make(projectId));
    if (!QTest::qWaitForWindowExposed(first))
        std::fprintf(stderr, "the first window was not exposed\n");
    QTest::qWait(300);
    std::vector<double> second;
    for (int i = 0; i < rounds; ++i) {
        // Besides starting from zero, this drops the entries of closed windows: a new window could
        // be allocated at the address of an old one and seem painted already.
        painted.counts.clear();
        QElapsedTimer clock;
        clock.start();
        WorkspaceWindow* window = windows.open(WindowLaunchSpec::make(projectId));
        // A window that does not paint within 5 s still adds its elapsed time, about 5000 ms, to
        // the results.
        while (!painted.counts.value(window) && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        second.push_back(clock.nsecsElapsed() / 1e6);
        window->close();
        // Lets the closing finish outside the next round's clock.
        QTest::qWait(100);
    }
    std::printf("second window, opened until first painted: %s\n", qPrintable(summary(second)));

    // The first window has stayed open since before the rounds, so three more make four.
    QList<WorkspaceWindow*> four{first};
    for (int i = 0; i < 3; ++i) {
        four << windows.open(WindowLaunchSpec::make(projectId));
        if (!QTest::qWaitForWindowExposed(four.last()))
            std::fprintf(stderr, "a window was not exposed\n");
    }
    QTest::qWait(300);
    // From the switch until every window has painted in the new theme (the
    // event-loop turn that painted the last of them returned), and until the
    // windows stop painting (the last paint of the switch, 100 ms of quiet
    // after it), with the main thread's processor time over that span.
    std::vector<double> themeSwitch, settled, settledCpu;
    for (int i = 0; i < themeRounds; ++i) {
        painted.counts.clear();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        // Rounds alternate, dark on even and white on odd ones, so each round after the first
        // changes the theme.
        windows.themeStore()->setTheme(i % 2 ? OrloTheme::white : OrloTheme::dark);
        const auto allPainted = [&] {
            return std::all_of(four.cbegin(), four.cend(), [&](WorkspaceWindow* w) { return painted.counts.value(w) > 0; });
        };
        while (!allPainted() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        themeSwitch.push_back(clock.nsecsElapsed() / 1e6);
        // Starts from the moment all windows had painted; if nothing paints after that, the
        // settled time equals the switch time.
        double lastPaint = themeSwitch.back(), lastPaintCpu = threadCpuMs() - cpuBefore;
        int seen = paintTotal(painted.counts);
        // Each new paint moves the end of the wait. With the last paint at 40 ms the loop would
        // run to 140; a paint seen at 90 extends it to 190. The value kept is 90, without the
        // quiet 100 ms, and the processor time is read at that same moment.
        while (clock.nsecsElapsed() / 1e6 < lastPaint + 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (const int now = paintTotal(painted.counts); now != seen) {
                seen = now;
                lastPaint = clock.nsecsElapsed() / 1e6;
                lastPaintCpu = threadCpuMs() - cpuBefore;
            }
        }
        settled.push_back(lastPaint);
        settledCpu.push_back(lastPaintCpu);
    }
    std::printf("theme switch, until all 4 windows repainted: %s\n", qPrintable(summary(themeSwitch)));
    std::printf("theme switch, until the last paint: %s; main-thread CPU %s\n", qPrintable(summary(settled)),
                qPrintable(summary(settledCpu)));
    qApp->removeEventFilter(&painted);
    env.workspace()->terminateAll();
}

} // namespace

int main(int argc, char* argv[])
{
    // Must precede the application object, which picks its platform plug-in when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int starts = option(args, QStringLiteral("--starts"), 10);
    const int panels = option(args, QStringLiteral("--panels"), 20);
    const int idlePanels = option(args, QStringLiteral("--idle-panels"), 8);
    const int idleSeconds = option(args, QStringLiteral("--idle-seconds"), 10);
    // Falls back to the number of starts, and the theme rounds further down fall back to this.
    // With --starts 3 alone, all three are 3.
    const int rounds = option(args, QStringLiteral("--rounds"), starts);
    const qsizetype onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt >= 0 ? args.value(onlyAt + 1) : QString();
    // Without --only every part runs. A name that matches no part runs none of them.
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    const qsizetype named = args.indexOf(QStringLiteral("--binary"));
    binary = named >= 0 ? args.value(named + 1)
                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../Sources/Orlo/Orlo");

    Setup setup;
    // Prepared once for the largest number of panels that a later part lists: 20 with the
    // defaults, or 8 when the starts are left out.
    if (!setup.prepare(runs("starts") ? std::max(panels, idlePanels) : idlePanels)) {
        std::fprintf(stderr, "setup failed (is Claude Code installed in node_modules? scripts/setup)\n");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average at start: %.2f %.2f %.2f, %d processors\n", load[0], load[1], load[2], QThread::idealThreadCount());

    // Read after the setup, so children that the setup ran and waited for are not counted.
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer total;
    total.start();
    std::vector<double> window, running;
    for (int i = 0; runs("starts") && i < starts; ++i) {
        const StartTimes times = startOnce(setup, panels);
        std::printf("start %d: window takes input %.0f ms, %d agents running %.0f ms\n", i + 1, times.windowMs, panels,
                    times.runningMs);
        // Shows progress at once even when the output goes to a pipe or a file, where it would
        // otherwise be held in a buffer.
        std::fflush(stdout);
        // The two times are kept apart: a start whose window came up but whose agents did not
        // still counts for the window.
        if (times.windowMs >= 0)
            window.push_back(times.windowMs);
        if (times.runningMs >= 0)
            running.push_back(times.runningMs);
    }
    if (runs("starts")) {
        std::printf("window takes input: %s\n", qPrintable(summary(window)));
        std::printf("all %d agents running: %s\n", panels, qPrintable(summary(running)));
        std::printf("starts: %.1f s wall, %.1f s CPU of the application and its agents\n", total.elapsed() / 1e3,
                    childrenCpuSeconds() - cpuBefore);
    }

    // A window and idle panels: the application's own processor use.
    if (runs("idle")) {
        // The measurement runs inside startOnce, because the process lives only until that call
        // stops it. The waits keep handling events, so the application's output is still read
        // meanwhile.
        startOnce(setup, idlePanels, [idleSeconds, idlePanels](qint64 pid) {
            QTest::qWait(5000); // the agents settle
            const long ticksPerSecond = sysconf(_SC_CLK_TCK);
            const qint64 before = bench::processTicks(pid);
            QElapsedTimer clock;
            clock.start();
            QTest::qWait(idleSeconds * 1000);
            const qint64 after = bench::processTicks(pid);
            // Ticks become seconds, then a share of the measured time rather than of the requested
            // one. At 100 ticks per second, 12 ticks over 10 s are 0.12 s, or 1.2%.
            const double percent = 100.0 * double(after - before) / double(ticksPerSecond) / (clock.elapsed() / 1e3);
            std::printf("idle, a window and %d agent panels: %.2f%% of a core over %d s (the application's own process)\n",
                        idlePanels, percent, idleSeconds);
        });
    }

    // Taken here so that this process's work in the earlier parts, such as scanning /proc, stays
    // out of the last figures.
    const double ownBefore = ownCpuSeconds();
    QElapsedTimer inProcess;
    inProcess.start();
    if (runs("windows"))
        windowsInProcess(setup, rounds, option(args, QStringLiteral("--theme-rounds"), rounds));
    std::printf("windows in process: %.1f s wall, %.1f s CPU\n", inProcess.elapsed() / 1e3, ownCpuSeconds() - ownBefore);
    getloadavg(load, 3);
    std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
