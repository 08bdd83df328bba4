// The first window as a user meets it, on a real X display (a private Xvfb
// unless DISPLAY names one):
//  - start to first painted window: the real application on a fresh support
//    folder against a bare QMainWindow of the same size started in turns, each timed from its process start to its
//    "window ready" line, which both print once their first paint is done
//    (the bare window is orlo-bench-bare-window, a program of Qt Widgets
//    alone);
//  - idle processor use of the application with eight shell panels, opened
//    from the Panel menu as a user does (xdotool), after a settling pause.
//
//   orlo-bench-first-window [--starts 10] [--settle-ms 300] [--shells 8] [--idle-seconds 20]
//                           [--only first|idle]

#include "Support/BenchmarkMeasures.h"
#include "Support/Shell/BenchmarkUserFolder.h"
#include "Support/XdotoolDriving.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace orlo;
using namespace orlo::test;

namespace {

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// The processor time of a process's main thread so far, in milliseconds.
double mainThreadCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return stat.readAll().split(' ').value(0).toDouble() / 1e6;
}

// Starts a program and times its "window ready" line; -1 when it never came.
// cpuMs receives its main thread's processor time by then. whileRunning runs
// before the program is stopped.
double timeToWindow(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                    const std::function<void(qint64)>& whileRunning = {}, double* cpuMs = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QByteArray said;
    double ready = -1;
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        said += process.readAllStandardError();
        if (ready < 0 && said.contains("window ready")) {
            ready = clock.nsecsElapsed() / 1e6;
            if (cpuMs)
                *cpuMs = mainThreadCpuMs(process.processId());
        }
    });
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    while (ready < 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (ready >= 0 && whileRunning)
        whileRunning(process.processId());
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    if (ready < 0)
        std::fprintf(stderr, "%s never showed its window; it said:\n%s\n", qPrintable(program),
                     (said + process.readAllStandardError()).constData());
    return ready;
}

// The processes whose parent is pid and whose program is named `name`.
int childrenNamed(qint64 pid, const QByteArray& name)
{
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QByteArray comm = text.mid(text.indexOf('(') + 1, text.lastIndexOf(')') - text.indexOf('(') - 1);
        const qint64 parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        count += parent == pid && comm == name;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // This process only lays out a menu bar to find its titles.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int starts = option(args, QStringLiteral("--starts"), 10);
    const int shells = option(args, QStringLiteral("--shells"), 8);
    const int idleSeconds = option(args, QStringLiteral("--idle-seconds"), 20);
    const int settlingMs = option(args, QStringLiteral("--settle-ms"), 300);
    const qsizetype only = args.indexOf(QStringLiteral("--only"));
    const QString part = only >= 0 ? args.value(only + 1) : QString();
    const QString orlo = QCoreApplication::applicationDirPath() + QStringLiteral("/../Sources/Orlo/Orlo");
    const QString bareWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/orlo-bench-bare-window");

    bench::PrivateDisplay display;
    if (!display.start(true)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }

    if (part.isEmpty() || part == u"first") {
        std::vector<double> application, bare, applicationCpu, bareCpu;
        for (int round = 0; round < starts; ++round) {
            // In turns, so both meet the same machine, each after a pause:
            // a start right on the heels of the other program's end meets
            // the X server and the kernel still tearing that one down.
            bench::BenchmarkUserFolder fresh;
            fresh.prepare(false);
            double aCpu = -1, bCpu = -1;
            QThread::msleep(settlingMs);
            const double a = timeToWindow(orlo, {}, fresh.environment(display.name), {}, &aCpu);
            QThread::msleep(settlingMs);
            const double b = timeToWindow(bareWindow, {}, fresh.environment(display.name), {}, &bCpu);
            if (a >= 0 && b >= 0) {
                application.push_back(a);
                bare.push_back(b);
                applicationCpu.push_back(aCpu);
                bareCpu.push_back(bCpu);
            }
        }
        std::printf("first painted window, new user: %s\n", qPrintable(summary(application)));
        std::printf("first painted window, bare QMainWindow: %s\n", qPrintable(summary(bare)));
        if (!bare.empty() && median(bare) > 0)
            std::printf("ratio of medians: %.2f\n", median(application) / median(bare));
        std::printf("main thread's processor time to it, new user: %s\n", qPrintable(summary(applicationCpu)));
        std::printf("main thread's processor time to it, bare QMainWindow: %s\n", qPrintable(summary(bareCpu)));
        if (!bareCpu.empty() && median(bareCpu) > 0)
            std::printf("ratio of processor medians: %.2f\n", median(applicationCpu) / median(bareCpu));
    }

    if (part.isEmpty() || part == u"idle") {
        bench::BenchmarkUserFolder folder;
        if (!folder.prepare(true)) {
            std::fprintf(stderr, "could not prepare the project\n");
            return 1;
        }
        const long hz = sysconf(_SC_CLK_TCK);
        QProcessEnvironment env = folder.environment(display.name);
        qputenv("DISPLAY", display.name.toUtf8());
        timeToWindow(orlo, {}, env, [&](qint64 pid) {
            const QString window = xdo::windowsNamed(QStringLiteral("project \u2014 Orlo")).value(0);
            for (int i = 0; i < shells; ++i) {
                if (xdo::chooseFromMenu(window, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom) != 0)
                    std::fprintf(stderr, "the Panel menu could not be used\n");
                QTest::qWait(400);
            }
            QTest::qWait(5000); // the shells start, the first ticks pass
            std::printf("shell panels running: %d\n", childrenNamed(pid, "sh"));
            const qint64 before = bench::processTicks(pid);
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(idleSeconds * 1000);
            const qint64 after = bench::processTicks(pid);
            const double seconds = wall.nsecsElapsed() / 1e9;
            const double percent = 100.0 * double(after - before) / double(hz) / seconds;
            std::printf("idle, a window and %d shell panels: %.2f%% of a core over %.0f s (the application's own process)\n",
                        shells, percent, seconds);
        });
    }
    return 0;
}
