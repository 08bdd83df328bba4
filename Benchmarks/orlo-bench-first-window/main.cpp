// The first window as a user meets it, on a real X display (a private Xvfb
// unless DISPLAY names one):
//  - start to first painted window: the real application on a fresh support
//    folder against a bare QMainWindow of the same size started in turns, each timed from its process start to its
//    "window ready" line, which both print once their first paint is done
//    (the bare window is orlo-bench-bare-window, a program of Qt Widgets
//    alone);
//  - idle processor use of the application with eight shell panels, opened
//    from the Panel menu as a user does (xdotool), after a settling pause;
//  - many projects (--projects, each count in turn): a space of that many
//    projects, from the start to the first answer of the window (an X ping,
//    which the application answers on its main thread), the longest wait of
//    a ping over the next seconds, its processor use at rest with the
//    programs it runs (git, gh) over 20 s from --rest-after seconds after the
//    first answer (15), then while the sidebar's list and the home page are
//    dragged by their scroll bars from end to end; the longest wait is the
//    longest main-thread turn met, to within the ping's own interval. With
//    --repositories each project is a git repository of one commit, else a
//    plain folder.
//
//   orlo-bench-first-window [--starts 10] [--settle-ms 300] [--shells 8] [--idle-seconds 20]
//                           [--projects 1000,10000] [--repositories] [--rest-after 15]
//                           [--only first|idle|many]

#include "Support/App/AccessibleScreen.h"
#include "Support/BenchmarkMeasures.h"
#include "Support/Shell/BenchmarkUserFolder.h"
#include "Support/XcbAtoms.h"
#include "Support/XdotoolDriving.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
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

// Pings one X window the way a window manager does (_NET_WM_PING): the
// application answers on its main thread, so an answer's wait is how long
// that thread was away from its events.
class WindowPing {
public:
    explicit WindowPing(const QString& display)
    {
        const QByteArray name = display.toUtf8();
        m_connection = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Qt's xcb plugin sends its answer to the root window for the clients
        // that chose StructureNotify or SubstructureRedirect there; the latter
        // belongs to the window manager, so this client takes the former.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = test::internAtom(m_connection, "WM_PROTOCOLS");
        m_ping = test::internAtom(m_connection, "_NET_WM_PING");
        xcb_flush(m_connection);
    }
    ~WindowPing()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    void setWindow(xcb_window_t window) { m_window = window; }

    // Takes in an answer when one came and, unless `sendMore` is false,
    // sends a ping when none is out. The wait of an answered ping, in
    // milliseconds, or -1.
    double step(bool sendMore = true)
    {
        double answered = -1;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->data.data32[0] == m_ping && message->data.data32[1] == m_stamp && m_out) {
                    m_out = false;
                    answered = m_sent.nsecsElapsed() / 1e6;
                }
            }
            free(event);
        }
        if (sendMore && !m_out && m_window) {
            xcb_client_message_event_t ping{};
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = m_window;
            ping.type = m_protocols;
            ping.data.data32[0] = m_ping;
            ping.data.data32[1] = ++m_stamp;
            ping.data.data32[2] = m_window;
            xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
            xcb_flush(m_connection);
            m_out = true;
            m_sent.start();
        }
        return answered;
    }
    // How long the ping that is out has waited so far.
    double waiting() const { return m_out ? m_sent.nsecsElapsed() / 1e6 : 0; }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    uint32_t m_stamp = 1000;
    bool m_out = false;
    QElapsedTimer m_sent;
};

// Pings for `ms`, and for as long as `meanwhile` (run between pings, and
// never waiting) says there is more to do; the longest wait of a ping. A ping
// is polled about every 2 ms: a wait is measured to within that.
double longestWait(WindowPing& ping, int ms, const std::function<bool()>& meanwhile = {})
{
    QElapsedTimer clock;
    clock.start();
    double longest = 0;
    bool more = bool(meanwhile);
    while ((more || clock.elapsed() < ms) && clock.elapsed() < 600000) {
        longest = std::max({longest, ping.step(), ping.waiting()});
        if (more)
            more = meanwhile();
        QThread::usleep(2000);
    }
    // The ping still out is waited for, and no other sent.
    while (ping.waiting() > 0 && clock.elapsed() < 600000) {
        longest = std::max({longest, ping.step(false), ping.waiting()});
        QThread::usleep(1000);
    }
    return longest;
}

// A support folder whose one space holds `count` projects: the benchmark
// project with its stopped shell, and folders of their own for the others.
// With `repositories`, each project folder is a git repository of one
// commit, as a user's projects mostly are.
bool prepareProjects(bench::BenchmarkUserFolder& folder, int count, bool repositories)
{
    if (!folder.prepare(true))
        return false;
    QFile file(folder.support() + QStringLiteral("/workspace.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray spaces = root.value(QStringLiteral("spaces")).toArray();
    QJsonObject space = spaces.at(0).toObject();
    QJsonArray projects = space.value(QStringLiteral("projects")).toArray();
    const QString parent = folder.dir.filePath(QStringLiteral("projects"));
    // One repository made by git, then copied file by file into each
    // project: the same repository, made in seconds where 30,000 runs of
    // git take minutes.
    const QString model = folder.dir.filePath(QStringLiteral("model"));
    if (repositories) {
        QDir().mkpath(model);
        QFile readme(model + QStringLiteral("/README"));
        if (!readme.open(QIODevice::WriteOnly) || readme.write("project\n") < 0)
            return false;
        readme.close();
        const QStringList identity{"-c", "user.name=Bench", "-c", "user.email=bench@orlo.invalid"};
        if (QProcess::execute(QStringLiteral("git"), {"-C", model, "init", "-q", "--template=", "-b", "main"}) != 0
            || QProcess::execute(QStringLiteral("git"), {"-C", model, "add", "README"}) != 0
            || QProcess::execute(QStringLiteral("git"), QStringList{"-C", model} + identity + QStringList{"commit", "-q", "-m", "start"}) != 0)
            return false;
    }
    QStringList modelFiles;
    for (QDirIterator it(model, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        modelFiles.append(QDir(model).relativeFilePath(it.next()));
    for (int i = 1; i < count; ++i) {
        const QString path = parent + QStringLiteral("/p%1").arg(i);
        QDir().mkpath(path);
        for (const QString& file : std::as_const(modelFiles)) {
            const QString to = path + u'/' + file;
            QDir().mkpath(QFileInfo(to).path());
            if (!QFile::copy(model + u'/' + file, to))
                return false;
        }
        projects.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("P%1").arg(i)},
                                    {QStringLiteral("name"), QStringLiteral("project %1").arg(i)},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("panels"), QJsonArray()}});
    }
    space.insert(QStringLiteral("projects"), projects);
    spaces.replace(0, space);
    root.insert(QStringLiteral("spaces"), spaces);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return true;
}

// The resident size of a process, in MB.
double residentMb(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Drags a vertical scroll bar's thumb from its top to its bottom in steps,
// one step each time it is called; false once at the bottom. Each step's
// xdotool runs while the caller goes on pinging: the next step starts once
// it has ended, so the pings measure the application, not xdotool's start.
struct ThumbDrag {
    QRect bar;
    int steps = 120;
    int at = -1;
    QElapsedTimer last;
    std::unique_ptr<QProcess> moving;

    bool operator()()
    {
        if (moving && !moving->waitForFinished(0) && moving->state() != QProcess::NotRunning)
            return true;
        moving.reset();
        if (last.isValid() && last.elapsed() < 25)
            return true;
        last.start();
        const int x = bar.center().x();
        QStringList move;
        if (at < 0) {
            // The thumb, below the arrow a style may draw at the top.
            move = {"mousemove", QString::number(x), QString::number(bar.top() + bar.width() + 4), "mousedown", "1"};
            at = 0;
        } else if (at >= steps) {
            xdo::run({"mouseup", "1"});
            return false;
        } else {
            ++at;
            const int y = bar.top() + bar.width() + 4 + (bar.height() - 2 * bar.width() - 8) * at / steps;
            move = {"mousemove", QString::number(x), QString::number(y)};
        }
        moving = std::make_unique<QProcess>();
        moving->start(QStringLiteral("xdotool"), move);
        return true;
    }
};

void measureManyProjects(const bench::PrivateDisplay& display, const QString& orlo, int count, bool repositories,
                         int restAfterSeconds)
{
    bench::BenchmarkUserFolder folder;
    if (!prepareProjects(folder, count, repositories)) {
        std::fprintf(stderr, "could not prepare %d projects\n", count);
        return;
    }
    double cpu = -1;
    const double painted = timeToWindow(orlo, {}, folder.environment(display.name), {}, &cpu);
    std::printf("%d projects: first painted window after %.0f ms (main thread's processor time %.0f ms)\n", count, painted, cpu);
    AccessibleScreen screen(folder.dir.filePath(QStringLiteral("a11y")));
    QProcessEnvironment env = folder.environment(display.name);
    screen.addTo(env);
    WindowPing ping(display.name);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // Its log goes to a file: this loop reads no pipe, and an application
    // whose log pipe is full waits in its next write, answering nothing.
    process.setStandardErrorFile(folder.dir.filePath(QStringLiteral("orlo.log")));
    QElapsedTimer clock;
    clock.start();
    process.start(orlo, {});
    if (!process.waitForStarted(10000))
        return;
    // The window as soon as it exists, then its first answer.
    QString window;
    double shown = -1, answered = -1;
    while (answered < 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
        if (window.isEmpty()) {
            window = xdo::output({"search", "--onlyvisible", "--class", "Orlo"}).section(QLatin1Char('\n'), 0, 0);
            if (!window.isEmpty()) {
                shown = clock.nsecsElapsed() / 1e6;
                ping.setWindow(xcb_window_t(window.toULong()));
            } else {
                QThread::msleep(5);
                continue;
            }
        }
        if (ping.step() >= 0)
            answered = clock.nsecsElapsed() / 1e6;
        QThread::usleep(1000);
    }
    std::printf("%d projects: window shown after %.0f ms, first answer after %.0f ms\n", count, shown, answered);
    if (process.state() != QProcess::Running)
        std::printf("%d projects: the application ended (exit code %d)\n", count, process.exitCode());
    if (answered < 0) {
        process.kill();
        process.waitForFinished(10000);
        return;
    }
    const double idle = longestWait(ping, 5000);
    std::printf("%d projects: longest wait of a ping over the next 5 s: %.1f ms\n", count, idle);
    // Then at rest: the application's processor use with the programs it
    // runs meanwhile (git, gh), once its first refreshes are done.
    {
        const long hz = sysconf(_SC_CLK_TCK);
        longestWait(ping, restAfterSeconds * 1000 - 5000);
        const qint64 before = bench::processTicks(process.processId(), true);
        QElapsedTimer wall;
        wall.start();
        longestWait(ping, 20000);
        const double seconds = wall.nsecsElapsed() / 1e9;
        const qint64 after = bench::processTicks(process.processId(), true);
        std::printf("%d projects: at rest from %d s on, with the programs it runs: %.1f%% of a core over %.0f s\n", count,
                    restAfterSeconds, 100.0 * double(after - before) / double(hz) / seconds, seconds);
    }
    // The scroll bar of the sidebar's list, then the home page's once the
    // window shows it (Edit > Home): each the tallest on its side of
    // the sidebar's edge.
    const auto tallestBar = [&screen](bool inSidebar, int sidebarRight) -> std::optional<QRect> {
        std::optional<QRect> found;
        if (!screen.isUp())
            return found;
        for (const Accessible& each : screen.shown()) {
            if (each.role != QLatin1String("scroll bar") || each.extents.height() <= 200 || each.extents.width() >= 40)
                continue;
            if ((each.extents.x() < sidebarRight) != inSidebar)
                continue;
            if (!found || each.extents.height() > found->height())
                found = each.extents;
        }
        return found;
    };
    const auto scroll = [&](const QString& name, const QRect& bar) {
        ThumbDrag drag;
        drag.bar = bar;
        QElapsedTimer took;
        took.start();
        const double longest = longestWait(ping, 0, [&] { return drag(); });
        std::printf("%d projects: scrolling %s end to end (%.1f s): longest wait of a ping %.1f ms\n", count,
                    qPrintable(name), took.elapsed() / 1000.0, longest);
    };
    // The sidebar stands at the left, well within its first 400 points.
    const std::optional<QRect> sidebar = tallestBar(true, 400);
    if (sidebar)
        scroll(QStringLiteral("the sidebar"), *sidebar);
    else
        std::printf("%d projects: the sidebar's scroll bar was not found (the accessibility bus %s)\n", count,
                    screen.isUp() ? "was up" : "did not come up");
    const int sidebarRight = sidebar ? sidebar->right() + 1 : 0;
    // Edit > Home (third from the menu's bottom, above Toggle Sidebar and Settings).
    xdo::chooseFromMenu(window, MenuCommand::Menu::edit, 2);
    std::optional<QRect> home;
    QElapsedTimer looking;
    looking.start();
    while (!(home = tallestBar(false, sidebarRight)) && looking.elapsed() < 20000)
        longestWait(ping, 500);
    if (home)
        scroll(QStringLiteral("the home page"), *home);
    else
        std::printf("%d projects: the home page's scroll bar was not found\n", count);
    std::printf("%d projects: resident size %.0f MB\n", count, residentMb(process.processId()));
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
}

} // namespace

int main(int argc, char** argv)
{
    // This process only lays out a menu bar to find its titles.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes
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

    if (part == u"many") {
        qputenv("DISPLAY", display.name.toUtf8());
        const qsizetype at = args.indexOf(QStringLiteral("--projects"));
        const QString counts = at >= 0 ? args.value(at + 1) : QStringLiteral("1000,10000");
        for (const QString& count : counts.split(QLatin1Char(',')))
            measureManyProjects(display, orlo, count.toInt(), args.contains(QStringLiteral("--repositories")),
                                std::max(5, option(args, QStringLiteral("--rest-after"), 15)));
        return 0;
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
