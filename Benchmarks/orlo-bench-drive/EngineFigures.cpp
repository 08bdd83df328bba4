// The engine's figures: first paint of a cold account's panel and of a
// further one, the processor time of four idle panels, memory per account and
// per panel, and the quit's wait with four accounts. Needs an X display
// (xvfb-run) and Debian's chromium.

#include "EngineFigures.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace orlo {

namespace {

struct Panel {
    std::unique_ptr<NavigatorController> controller;
    std::unique_ptr<QWidget> window;
};

bool painted(QWidget* window)
{
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size() > 2;
}

// Milliseconds from asking for the panel's page to its text on screen.
double open(ChromiumRuntime& runtime, std::vector<Panel>& panels, const QString& identity, const QString& url)
{
    QElapsedTimer clock;
    clock.start();
    Panel panel{std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), identity, QUrl(url)),
                std::make_unique<QWidget>()};
    panel.window->resize(800, 600);
    panel.window->show();
    runtime.attach(panel.controller.get());
    QWidget* view = panel.controller->alternateBrowserView();
    if (!view)
        return -1;
    view->setParent(panel.window.get());
    view->resize(800, 600);
    view->show();
    if (!QTest::qWaitFor([&] { return panel.controller->title().has_value() && painted(panel.window.get()); }, 20000))
        return -1;
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    panels.push_back(std::move(panel));
    return elapsed;
}

// The engine's processes: every chromium whose command line names the profile.
QList<int> engineProcesses(const QString& profile)
{
    QList<int> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.contains("chromium") && text.contains(profile.toUtf8()))
            pids.append(pid);
    }
    return pids;
}

// Children share their parent's command line only in part (the zygote and
// renderers name no folder): the whole tree under each browser process.
QList<int> engineTree(const QString& profile)
{
    QList<int> roots = engineProcesses(profile);
    QSet<int> all(roots.begin(), roots.end());
    bool grew = true;
    while (grew) {
        grew = false;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            const int pid = entry.toInt();
            if (fields.size() > 2 && all.contains(fields[1].toInt()) && !all.contains(pid)) {
                all.insert(pid);
                grew = true;
            }
        }
    }
    return QList<int>(all.begin(), all.end());
}

double cpuSeconds(const QList<int>& pids)
{
    double ticks = 0;
    for (int pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double pssMiB(const QList<int>& pids)
{
    double kib = 0;
    for (int pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kib += line.mid(4).trimmed().split(' ').value(0).toDouble();
    }
    return kib / 1024;
}

} // namespace

void benchEngine(const QString& modulePath)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("engine: skipped (needs an X display: run under xvfb-run)\n");
        return;
    }
    QTemporaryDir support;
    test::LoopbackSite site;
    site.respond = [](const test::LoopbackSite::Request& request) {
        return test::LoopbackSite::Response::html("<title>Bench " + request.path() + "</title><h1 style='font-size:48px'>Panel " +
                                                  request.path() + "</h1>");
    };
    if (!site.start())
        return;
    ChromiumRuntime runtime(support.path(), modulePath);
    if (!runtime.ensureInitialized()) {
        std::printf("engine: skipped (the bridge module or chromium is missing)\n");
        return;
    }
    const QString profile = runtime.profileRoot();
    std::vector<Panel> panels;
    const double cold = open(runtime, panels, "a", site.url("/1"));
    const double mine1 = pssMiB(engineTree(profile));
    std::vector<double> further;
    for (int i = 2; i <= 4; ++i)
        further.push_back(open(runtime, panels, "a", site.url("/" + QString::number(i))));
    const double mine4 = pssMiB(engineTree(profile));
    std::printf("engine: cold account's first panel painted in %.0f ms (goal < 2000)\n", cold);
    std::printf("engine: further panels of that account painted in %.0f, %.0f, %.0f ms (goal < 500)\n", further[0], further[1], further[2]);

    // Four idle panels: the engine's processes over ten seconds from two
    // seconds after the last paint, and over thirty once they settled. The
    // first still holds the browser process's work after the loads (history,
    // caches, a few seconds at some 3%); a clock tick (10 ms) is 0.1% of
    // the ten seconds and 0.03% of the thirty.
    const auto share = [&profile](int wait, int span) {
        QTest::qWait(wait);
        const QList<int> tree = engineTree(profile);
        const double before = cpuSeconds(tree);
        QElapsedTimer idle;
        idle.start();
        QTest::qWait(span);
        return (cpuSeconds(tree) - before) / (double(idle.elapsed()) / 1000) * 100;
    };
    const double justLoaded = share(2000, 10000);
    const double settled = share(3000, 30000);
    std::printf("engine: four idle panels used %.2f%% of a core over 30 s once settled, %.2f%% over the 10 s from 2 s after the last paint (goal < 1%%)\n",
                settled, justLoaded);

    // Three more accounts, one panel each.
    for (const QString& identity : {QString("b"), QString("c"), QString("d")})
        open(runtime, panels, identity, site.url("/" + identity));
    const double accounts4 = pssMiB(engineTree(profile));
    std::printf("engine: memory (PSS) %.0f MiB for one account with one panel, %.0f MiB per further panel, %.0f MiB per further account with a panel\n",
                mine1, (mine4 - mine1) / 3, (accounts4 - mine4) / 3);

    QElapsedTimer quit;
    quit.start();
    runtime.flushCookiesBeforeExit();
    std::printf("engine: quit with four accounts took %.0f ms (goal < 1500)\n", double(quit.nsecsElapsed()) / 1e6);
    panels.clear();
}

} // namespace orlo
