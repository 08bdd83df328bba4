// The browser-driving endpoint's costs.
//
// - Arming: how long a panel's endpoint takes to listen once armed.
// - A 32 MiB reply (a full-page screenshot's size): the longest the main
//   thread is held while the router passes it on and the endpoint delivers
//   it to a client, watched by a 1 ms timer on the main thread.
// - With chromium, node and the pinned playwright-core: Playwright's
//   page.evaluate round trip and full-page screenshots per second through
//   the endpoint and the router of the tests' harness (test::DrivenChromium:
//   a headless chromium, no bridge, the router on the main thread), against
//   the same Playwright on chromium's own debugging port. The application's
//   own path is the real path's (RealPathFigures.cpp).
// - On an X display, the real path (RealPathFigures.cpp): raw
//   Runtime.evaluate round trips and Playwright's page.evaluate through an
//   armed panel's debug channel against chromium's own port of the same
//   process and page, interleaved, beside busy loops on every core and a
//   busy main thread.
// - On an X display, the engine: first paint of a cold account's panel and
//   of further ones, four idle panels' processor time, memory per account and
//   per panel, and the quit's wait with four accounts (EngineFigures.cpp).
//
// Usage: orlo-bench-drive [--evaluations N] [--seconds S] [--no-chromium] [--engine-only]
//                         [--real-path-only] [--rounds N] [--busy-loops N] [--main-slice-ms MS]

#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Browser/CDPTargetRouter.h"
#include "OrloShell/Browser/CDPEndpoint.h"
#include "OrloShell/Loopback/LoopbackListener.h"
#include "Support/LoopbackClient.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/DrivenChromium.h"

#include "EngineFigures.h"
#include "RealPathFigures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orlo;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void benchArming()
{
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        quint16 port = BrowserDriveGrant::randomEphemeralPort();
        while (LoopbackListener::someoneIsListening(port, 50))
            port = BrowserDriveGrant::randomEphemeralPort();
        CDPEndpoint endpoint({port, BrowserToken::random(), 30}, {});
        QElapsedTimer clock;
        clock.start();
        const bool started = !endpoint.start();
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (!started)
            std::printf("arming: port %u did not start\n", port);
    }
    std::printf("arming: the endpoint listens %.2f ms after it is asked (median of 20; max %.2f ms; goal 100 ms)\n", median(times),
                *std::max_element(times.begin(), times.end()));
}

// A client on its own thread that upgrades and reads until it has `expected`
// bytes of frames.
struct ReadingClient {
    std::atomic<qint64> received{0};
    std::thread thread;
    int descriptor = -1;

    void start(quint16 port, const QByteArray& path)
    {
        descriptor = test::connectLoopback(port);
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                   + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        ::send(descriptor, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        thread = std::thread([this] {
            QByteArray chunk(1 << 20, Qt::Uninitialized);
            for (;;) {
                const ssize_t count = ::read(descriptor, chunk.data(), size_t(chunk.size()));
                if (count <= 0)
                    return;
                received += count;
            }
        });
    }
    ~ReadingClient()
    {
        if (descriptor >= 0)
            ::shutdown(descriptor, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

void benchLargeReply()
{
    CDPTargetRouter router({"P", "about:blank", "", "UA", "1.0"}, 1000001, std::nullopt);
    router.bootstrap();
    std::optional<qint64> client;
    CDPEndpoint endpoint({0, BrowserToken::random(), 30}, [&](const CDPEndpoint::Event& event) {
        if (const auto* connected = std::get_if<CDPEndpoint::Connected>(&event)) {
            router.attach(connected->client, connected->mode);
            client = connected->client;
        }
    });
    if (endpoint.start()) {
        std::printf("32 MiB reply: the endpoint did not start\n");
        return;
    }
    ReadingClient reader;
    reader.start(endpoint.port(), "/" + endpoint.url().section('/', -1).toUtf8() + "/page");
    QElapsedTimer wait;
    wait.start();
    while (!client && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!client) {
        std::printf("32 MiB reply: no client\n");
        return;
    }

    const QByteArray data(32 * 1024 * 1024, 'A');
    std::vector<double> handOffs;
    double longestGap = 0;
    double slowestDelivery = 0;
    for (int round = 0; round < 5; ++round) {
        const qint64 id = router.nextForwardId();
        router.step(*client, "{\"id\":" + QByteArray::number(round + 1) + ",\"method\":\"Page.captureScreenshot\"}");
        QByteArray reply = "{\"id\":" + QByteArray::number(id) + ",\"result\":{\"data\":\"" + data + "\"},\"sessionId\":\"S\"}";
        const qint64 before = reader.received;
        // The main thread's longest stretch without running its timers, from
        // the engine's reply to the client's last byte.
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start(1);
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        qint64 sent = 0;
        for (const auto& effect : router.stepFromEngine(std::move(reply)))
            if (const auto* send = std::get_if<CDPTargetRouter::Send>(&effect)) {
                sent += send->message.size();
                endpoint.send(send->client, send->message);
            }
        handOffs.push_back(clock.nsecsElapsed() / 1e6);
        while (reader.received - before < sent && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        slowestDelivery = std::max(slowestDelivery, clock.nsecsElapsed() / 1e6);
        longestGap = std::max(longestGap, gap);
    }
    std::printf("32 MiB reply: router and hand-off on the main thread %.2f ms (median of 5); longest main-thread hold %.2f ms "
                "(goal 16 ms); delivered to the client within %.1f ms\n",
                median(handOffs), longestGap, slowestDelivery);
}

// A tall page: chromium's software rendering takes tens of seconds over a
// canvas of noise the size of the 32 MiB case (timed above without it), so
// the screenshots here are of bands of colour and text.
const char* tallPage = "<!doctype html><body style=margin:0><div style=\"height:8000px;background:"
                       "repeating-linear-gradient(45deg,#c33 0 40px,#36c 40px 80px,#3a3 80px 120px)\">"
                       "<h1 style=margin:0;font-size:96px>Driving benchmark</h1></div><script>window.painted=true</script>";

std::optional<QJsonObject> runClient(const QString& node, const QString& playwrightCore, const QString& address, const QString& site,
                                     int evaluations, int seconds)
{
    QProcess client;
    client.start(node, {QStringLiteral(ORLO_SOURCE_DIR "/Benchmarks/orlo-bench-drive/drive-client-bench.mjs"), playwrightCore, address, site,
                        QString::number(evaluations), QString::number(seconds)});
    if (!client.waitForStarted())
        return std::nullopt;
    while (client.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QByteArray out = client.readAllStandardOutput().trimmed();
    const QJsonObject object = QJsonDocument::fromJson(out.split('\n').last()).object();
    if (object.isEmpty()) {
        std::printf("client failed: %s\n", client.readAllStandardError().constData());
        return std::nullopt;
    }
    return object;
}

void benchPlaywright(int evaluations, int seconds)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString playwrightCore = QDir(QStringLiteral(ORLO_SOURCE_DIR "/node_modules")).absoluteFilePath(QStringLiteral("playwright-core"));
    const QString chromiumPath = test::DrivenChromium::executable();
    if (node.isEmpty() || chromiumPath.isEmpty() || !QFile::exists(playwrightCore + "/index.mjs")) {
        std::printf("playwright: skipped (needs node, chromium and playwright-core)\n");
        return;
    }
    test::LoopbackSite site;
    site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html(tallPage); };
    site.start();

    // Chromium's own port, the same flags otherwise.
    QTemporaryDir profile;
    quint16 port = BrowserDriveGrant::randomEphemeralPort();
    while (LoopbackListener::someoneIsListening(port, 50))
        port = BrowserDriveGrant::randomEphemeralPort();
    QStringList arguments{"--headless=new", "--remote-debugging-port=" + QString::number(port), "--user-data-dir=" + profile.path(),
                          "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-background-networking",
                          "--password-store=basic", "--use-mock-keychain"};
    if (::geteuid() == 0)
        arguments << "--no-sandbox" << "--test-type";
    arguments << "about:blank";
    QProcess direct;
    direct.setStandardOutputFile(QProcess::nullDevice());
    direct.setStandardErrorFile(QProcess::nullDevice());
    direct.start(chromiumPath, arguments);
    QElapsedTimer wait;
    wait.start();
    while (!LoopbackListener::someoneIsListening(port, 50) && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto own = runClient(node, playwrightCore, QStringLiteral("http://127.0.0.1:%1").arg(port), site.url("/tall"), evaluations, seconds);
    direct.terminate();
    direct.waitForFinished(3000);

    test::DrivenChromium driven;
    if (!driven.start()) {
        std::printf("playwright: the driven chromium did not start\n");
        return;
    }
    const auto through = runClient(node, playwrightCore, driven.url(), site.url("/tall"), evaluations, seconds);
    if (!own || !through)
        return;
    const double added = through->value("evaluateMedianMs").toDouble() - own->value("evaluateMedianMs").toDouble();
    std::printf("harness page.evaluate: %.3f ms median (p95 %.3f) through the test harness's endpoint and router (not the bridge), "
                "%.3f ms (p95 %.3f) on chromium's own port: %.3f ms added (%d evaluations)\n",
                through->value("evaluateMedianMs").toDouble(), through->value("evaluateP95Ms").toDouble(),
                own->value("evaluateMedianMs").toDouble(), own->value("evaluateP95Ms").toDouble(), added, evaluations);
    std::printf("full-page screenshots: %.2f per second through the test harness's endpoint, %.2f on chromium's own port (PNG of %.1f MiB, %d s each)\n",
                through->value("screenshotsPerSecond").toDouble(), own->value("screenshotsPerSecond").toDouble(),
                through->value("screenshotBytes").toDouble() / 1048576, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the endpoint's figures still run; the engine's need one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
    };
    QLoggingCategory::setFilterRules(QStringLiteral("com.tovin.orlo.*.info=false"));
    if (arguments.contains("--real-path-only")) {
        benchRealPath(QStringLiteral(ORLO_CHROMIUM_MODULE), option("--rounds", 1000),
                      RealPathLoad{option("--busy-loops", 8), option("--main-slice-ms", 5)});
        return 0;
    }
    if (!arguments.contains("--engine-only")) {
        benchArming();
        benchLargeReply();
        if (!arguments.contains("--no-chromium"))
            benchPlaywright(option("--evaluations", 1000), option("--seconds", 10));
    }
    if (!arguments.contains("--no-chromium")) {
        // The bridge starts once per process, with the engine it is given:
        // the real path's figures come from a process of their own.
        std::fflush(stdout);
        QProcess realPath;
        realPath.setProcessChannelMode(QProcess::ForwardedChannels);
        realPath.start(QCoreApplication::applicationFilePath(),
                       {"--real-path-only", "--rounds", QString::number(option("--rounds", 1000)), "--busy-loops",
                        QString::number(option("--busy-loops", 8)), "--main-slice-ms", QString::number(option("--main-slice-ms", 5))});
        realPath.waitForFinished(-1);
        benchEngine(QStringLiteral(ORLO_CHROMIUM_MODULE));
    }
    return 0;
}
