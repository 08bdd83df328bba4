// The time a browser panel's debug channel adds to a DevTools round trip, on
// the application's real path: a panel on the engine through the bridge
// module, armed with a debug channel (endpoint, router, the channel's own
// session on the page, the jar's pipe), against chromium's own debugging
// port of the same process, on the same page. Chromium is started through a
// small script that adds the port to the jar's process (the bridge's helper
// path); everything else is as the application runs it.
//
// Raw Runtime.evaluate round trips (a client of its own on a thread of its
// own) and Playwright's page.evaluate go through both, interleaved, beside
// busy loops on every core and a main thread that works in slices.

#include "RealPathFigures.h"

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloChromium/OrloChromiumBridge.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Loopback/LoopbackListener.h"
#include "Support/LoopbackClient.h"
#include "Support/LoopbackSite.h"
#include "Support/RawWebSocketClient.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlo {

namespace {

// Sorts its own copy, so the caller's samples keep their round order, and takes one element
// without interpolating. With 10 values, a share of 0.5 picks index 5, the sixth smallest, and
// 0.95 gives 9.5, cut to index 9, the largest.
double percentile(std::vector<double> values, double share)
{
    // With no values, size() - 1 below would wrap round to a huge index, so an empty run reports
    // 0.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The min keeps a share of 1.0 on the last element, where the product alone would index one
    // past the end.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// Every core kept busy, and the main thread working in slices.
class Load {
public:
    // The load lasts as long as the object: the constructor starts it and the destructor ends it.
    // Zero busy loops or a zero slice leaves that half out. The slices come from a timer, so they
    // run only while the constructing thread processes events.
    Load(RealPathLoad load)
    {
        for (int i = 0; i < load.busyLoops; ++i)
            m_loops.emplace_back([this] {
                // Volatile makes each increment a real memory access, so the compiler can't drop
                // the loop's work.
                volatile quint64 spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        if (load.mainSliceMs > 0) {
            // An interval of 0 fires on each pass of the event loop, so slices follow one another
            // with only pending events handled in between.
            m_slices.setInterval(0);
            // Each timeout holds the thread for the whole slice: 4 ms means spinning until
            // 4,000,000 ns have passed, and no other event of that thread is handled meanwhile.
            QObject::connect(&m_slices, &QTimer::timeout, [slice = load.mainSliceMs] {
                QElapsedTimer clock;
                clock.start();
                volatile quint64 spin = 0;
                while (clock.nsecsElapsed() < qint64(slice) * 1000000)
                    spin = spin + 1;
            });
            m_slices.start();
        }
    }
    ~Load()
    {
        m_slices.stop();
        // The flag has to be set before the joins, as the loops end on nothing else; destroying a
        // thread that is still joinable would terminate the program.
        m_stop = true;
        for (std::thread& loop : m_loops)
            loop.join();
    }

private:
    // Declared before the threads that read it, so it is initialised before the first one starts.
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_loops;
    QTimer m_slices;
};

quint16 freePort()
{
    // The port is only probed here, not bound, because chromium itself has to bind it later.
    quint16 port = BrowserDriveGrant::randomEphemeralPort();
    while (LoopbackListener::someoneIsListening(port, 50))
        port = BrowserDriveGrant::randomEphemeralPort();
    return port;
}

// The page's target id as chromium's own port lists it.
QString targetIdOf(quint16 port, const QString& url)
{
    const QByteArray answer =
        test::rawExchange(port, "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n", 3000);
    // The JSON starts after the blank line that ends the headers, hence the 4 bytes skipped. An
    // empty or broken answer parses to an empty array and ends in the empty id below.
    const QJsonArray targets = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).array();
    for (const QJsonValue& target : targets)
        if (target[QStringLiteral("type")].toString() == QLatin1String("page") && target[QStringLiteral("url")].toString() == url)
            return target[QStringLiteral("id")].toString();
    // Empty means not listed, or not listed yet; the caller polls until an id appears.
    return {};
}

// Milliseconds per round trip. Both vectors grow together, so the same index is the same round.
struct Figures {
    std::vector<double> channel;
    std::vector<double> own;
};

Figures rawRoundTrips(quint16 channelPort, const QByteArray& channelPath, quint16 ownPort, const QByteArray& ownPath, int rounds)
{
    // The lambda captures by value, so it holds its own copies of the ports and paths on the other
    // thread.
    return test::offMainThread([=] {
        Figures figures;
        test::RawWebSocketClient channel;
        test::RawWebSocketClient own;
        if (!channel.open(channelPort, channelPath) || !own.open(ownPort, ownPath)) {
            std::printf("real path: a raw client could not connect\n");
            return figures;
        }
        qint64 id = 1;
        // 100 unrecorded evaluations on each connection keep start-up costs out of the figures.
        // Ids run on across both clients, so no id is used twice.
        for (int i = 0; i < 100; ++i) {
            channel.evaluate(id++);
            own.evaluate(id++);
        }
        for (int i = 0; i < rounds; ++i) {
            // Each goes first in every other round.
            const bool channelFirst = i % 2 == 0;
            // Alternating the order spreads any advantage of going first or second evenly over
            // both paths.
            const double first = channelFirst ? channel.evaluate(id++) : own.evaluate(id++);
            const double second = channelFirst ? own.evaluate(id++) : channel.evaluate(id++);
            // A negative time means no reply. The whole round is dropped, which keeps the vectors
            // equally long, and the rounds before it still count.
            if (first < 0 || second < 0) {
                std::printf("real path: a raw round trip got no reply\n");
                break;
            }
            // Undoes the swap: in round 1 chromium's own port went first, so the channel's time is
            // in second.
            figures.channel.push_back(channelFirst ? first : second);
            figures.own.push_back(channelFirst ? second : first);
        }
        return figures;
    });
}

// What is printed as added is the difference between the two medians and between the two p95s, not
// a percentile of per-round differences. The count comes from the channel's vector alone and
// stands for both.
void print(const char* what, const std::vector<double>& channel, const std::vector<double>& own)
{
    const double channelMedian = percentile(channel, 0.5);
    const double ownMedian = percentile(own, 0.5);
    const double channelP95 = percentile(channel, 0.95);
    const double ownP95 = percentile(own, 0.95);
    std::printf("real path, %s: %.3f ms median (p95 %.3f) through the panel's channel, %.3f ms (p95 %.3f) on chromium's own port: "
                "%.3f ms median, %.3f ms p95 added (goal 0.5 ms and 2 ms; %zu each)\n",
                what, channelMedian, channelP95, ownMedian, ownP95, channelMedian - ownMedian, channelP95 - ownP95, channel.size());
}

// Runs the script in a node process and returns the JSON object it prints, with the times under
// "channel" and "own". Every failure gives nullopt, so the caller prints no figures.
std::optional<QJsonObject> playwrightRoundTrips(const QString& channelAddress, const QString& ownAddress, const QString& site, int rounds)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString playwrightCore = QDir(QStringLiteral(ORLO_SOURCE_DIR "/node_modules")).absoluteFilePath(QStringLiteral("playwright-core"));
    if (node.isEmpty() || !QFile::exists(playwrightCore + "/index.mjs")) {
        std::printf("real path, page.evaluate: skipped (needs node and playwright-core)\n");
        return std::nullopt;
    }
    QProcess client;
    client.start(node, {QStringLiteral(ORLO_SOURCE_DIR "/Benchmarks/orlo-bench-drive/drive-real-path-bench.mjs"), playwrightCore,
                        channelAddress, ownAddress, site, QString::number(rounds)});
    if (!client.waitForStarted())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // Processes events rather than blocking in waitForFinished, since the main thread's timers,
    // the load's slices among them, must go on while the client measures. It gives up after
    // 300,000 ms, five minutes.
    while (client.state() != QProcess::NotRunning && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished(3000);
    }
    const QByteArray out = client.readAllStandardOutput().trimmed();
    // Only the last line of output is parsed, so the script may print others before it. The trim
    // above keeps a final newline from making that last line empty.
    const QJsonObject object = QJsonDocument::fromJson(out.split('\n').last()).object();
    if (object.isEmpty() || object.contains(QStringLiteral("error"))) {
        std::printf("real path, page.evaluate: the client failed: %s %s\n", out.constData(), client.readAllStandardError().constData());
        return std::nullopt;
    }
    return object;
}

// Anything but an array gives an empty vector, which percentile reports as 0.
std::vector<double> numbers(const QJsonValue& array)
{
    std::vector<double> out;
    for (const QJsonValue& value : array.toArray())
        out.push_back(value.toDouble());
    return out;
}

} // namespace

// The order of the steps matters: the port goes into the wrapper script, the bridge starts with
// that script before the runtime looks for it, and the page must be loaded and listed before the
// channel opens. Each failed step prints its reason or just returns, leaving the remaining figures
// out.
void benchRealPath(const QString& modulePath, int rounds, RealPathLoad load)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("real path: skipped (needs an X display: run under xvfb-run)\n");
        return;
    }
    const QString engine = QStringLiteral("/usr/lib/chromium/chromium");
    if (!QFile::exists(engine)) {
        std::printf("real path: skipped (needs Debian's chromium)\n");
        return;
    }
    QTemporaryDir support;
    const quint16 ownPort = freePort();
    // The jar's process (the one launched with the pipe) gets chromium's own
    // port too; the launches that hand it their windows stay as they are.
    const QString wrapper = support.filePath(QStringLiteral("chromium-with-port"));
    {
        // The inner scope closes the file, so the script is completely written before anything
        // executes it.
        QFile script(wrapper);
        if (!script.open(QIODevice::WriteOnly))
            return;
        // The script looks through its arguments for the pipe switch. Using exec replaces the
        // shell, so the engine keeps the process id and the inherited pipe descriptors, and the
        // quoted "$@" passes arguments with spaces unchanged.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = --remote-debugging-pipe ]; then\n"
                                    "    exec %1 --remote-debugging-port=%2 \"$@\"\n  fi\ndone\nexec %1 \"$@\"\n")
                         .arg(engine)
                         .arg(ownPort)
                         .toUtf8());
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    ChromiumRuntime runtime(support.path(), modulePath);
    {
        // The bridge starts once per process: started here with the script
        // as its engine, the runtime finds it started.
        QDir().mkpath(runtime.profileRoot());
        // Leaving the scope doesn't unload the module: QLibrary's destructor leaves a loaded
        // library in memory.
        QLibrary bridge(modulePath);
        // The type is taken from the bridge's header, so the cast follows the declared signature.
        // A module that fails to load or lacks the symbol yields null, checked next.
        const auto initialize = reinterpret_cast<decltype(&orlo_cef_initialize)>(bridge.resolve("orlo_cef_initialize"));
        if (!initialize || !initialize(runtime.profileRoot().toUtf8().constData(), wrapper.toUtf8().constData())) {
            std::printf("real path: the bridge module did not start\n");
            return;
        }
    }
    if (!runtime.ensureInitialized()) {
        std::printf("real path: skipped (the bridge module is not usable)\n");
        return;
    }

    test::LoopbackSite site;
    site.respond = [](const test::LoopbackSite::Request&) {
        return test::LoopbackSite::Response::html("<title>Driven page</title><h1>Round trips</h1><script>window.painted=true</script>");
    };
    if (!site.start())
        return;
    const QString url = site.url("/");
    QWidget window;
    NavigatorController controller(std::make_unique<test::ScriptedWebView>(), QStringLiteral("alice"), QUrl(url));
    runtime.attach(&controller);
    window.resize(800, 600);
    if (QWidget* page = controller.alternateBrowserView()) {
        page->setParent(&window);
        page->resize(800, 600);
    }
    window.show();
    // Waits for the product version as well as the title, because the channel is opened with both
    // the version and the page's title.
    if (!QTest::qWaitFor([&] { return controller.title() == QStringLiteral("Driven page") && !runtime.productVersion().isEmpty(); }, 30000)) {
        std::printf("real path: the panel's page did not load\n");
        return;
    }
    // The lambda stores each answer in targetId, so the id itself tells whether the wait succeeded
    // and the returned bool is not needed.
    QString targetId;
    (void)QTest::qWaitFor([&] { return !(targetId = targetIdOf(ownPort, url)).isEmpty(); }, 10000);
    if (targetId.isEmpty()) {
        std::printf("real path: chromium's own port does not list the page\n");
        return;
    }

    std::optional<CDPEndpointError> error;
    const QString token = BrowserToken::random();
    const std::shared_ptr<PanelDebugChannel> channel =
        PanelDebugChannel::open(&runtime, runtime.browserHandle(&controller),
                                {QStringLiteral("P1"), url, QStringLiteral("Driven page"), runtime.userAgent(), runtime.productVersion()},
                                CDPEndpoint::Config{0, token, 30}, std::nullopt, &error);
    if (!channel) {
        std::printf("real path: the debug channel did not open\n");
        return;
    }
    const QUrl pageAddress(channel->pageURL());

    std::printf("real path: load of %d busy loops and a main thread working in %d ms slices\n", load.busyLoops, load.mainSliceMs);
    {
        // Lives until the end of this block, so its threads are joined and its timer stopped
        // before the run without load begins.
        Load busy(load);
        const Figures raw = rawRoundTrips(quint16(pageAddress.port()), pageAddress.path().toUtf8(), ownPort,
                                          "/devtools/page/" + targetId.toUtf8(), rounds);
        print("raw Runtime.evaluate", raw.channel, raw.own);
        // Playwright gets the browser's address rather than the page's, made by cutting the 5
        // characters of "/page" off the end.
        const QString browserAddress = channel->pageURL().chopped(int(qstrlen("/page")));
        if (const auto figures = playwrightRoundTrips(browserAddress, QStringLiteral("http://127.0.0.1:%1").arg(ownPort), url, rounds))
            print("page.evaluate", numbers(figures->value("channel")), numbers(figures->value("own")));
    }
    {
        // The same channel and target again without the load, so the two raw results differ in the
        // load alone.
        const Figures raw = rawRoundTrips(quint16(pageAddress.port()), pageAddress.path().toUtf8(), ownPort,
                                          "/devtools/page/" + targetId.toUtf8(), rounds);
        print("raw Runtime.evaluate, no load", raw.channel, raw.own);
    }
    channel->close();
}

} // namespace orlo
