// A browser panel's debug channel on a private X display: a DevTools client
// on the panel's loopback address reaches the engine page through the router,
// no further, and nothing it sends is logged; a page made anew in the panel
// is driven in the old one's place.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/RawWebSocketClient.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <atomic>
#include <optional>
#include <thread>

using namespace orlo;
using orlo::test::evaluate;

namespace {

QStringList logged;

void keepLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    logged.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text);
}

// Playwright, pinned in the repository, and node to run it.
struct Agent {
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QString playwrightCore = QDir(QStringLiteral(ORLO_NODE_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("playwright-core"));
    bool available() const
    {
        return QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable() && !node.isEmpty()
            && QFile::exists(playwrightCore + "/index.mjs");
    }
    // Starts drive-and-leave.mjs on a channel.
    void start(QProcess& process, const std::shared_ptr<PanelDebugChannel>& channel, const QStringList& arguments) const
    {
        process.setProgram(node);
        process.setArguments(QStringList{QStringLiteral("--experimental-websocket"), QStringLiteral(ORLO_TEST_DATA_DIR "/Browser/drive-and-leave.mjs"), playwrightCore,
                                         channel->pageURL().chopped(int(qstrlen("/page")))}
                             + arguments);
        process.start();
    }
    // Its printed line, once it printed one.
    static QJsonObject line(QProcess& process, QByteArray& printed, int patience)
    {
        QJsonObject out;
        (void)QTest::qWaitFor([&] {
            printed += process.readAllStandardOutput();
            for (const QByteArray& one : printed.split('\n'))
                if (one.startsWith('{'))
                    out = QJsonDocument::fromJson(one).object();
            return !out.isEmpty() || process.state() == QProcess::NotRunning;
        }, patience);
        return out;
    }
};

// A channel on the panel's page, listed with its address and title, on a
// port of its own.
std::shared_ptr<PanelDebugChannel> openChannel(ChromiumRuntime& runtime, void* handle, const QString& url, const QString& title)
{
    std::optional<CDPEndpointError> error;
    const CDPTargetRouter::PageInfo page{"P1", url, title, runtime.userAgent(), runtime.productVersion()};
    return PanelDebugChannel::open(&runtime, handle, page, CDPEndpoint::Config{0, "tok", 30}, std::nullopt, &error);
}

} // namespace

class PanelDebugChannelTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");

private slots:
    void aClientReachesThePageAndNoFurther()
    {
        if (!test::engineCaseRunsHere("aClientReachesThePageAndNoFurther"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Driven page</title><input id=pw type=password>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Driven page"), 20000);
        // The engine's own version, not a made-up one.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        QVERIFY2(!runtime.productVersion().endsWith(".0.0.0"), qPrintable(runtime.productVersion()));
        QVERIFY(runtime.userAgent().startsWith("Mozilla/5.0"));

        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepLine);
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(controller.get()), site.url("/"), "Driven page");
        QVERIFY(channel);

        QWebSocket client;
        QList<QJsonObject> received;
        connect(&client, &QWebSocket::textMessageReceived, this,
                [&received](const QString& text) { received.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        client.open(QUrl(channel->pageURL()));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
        const auto call = [&](int id, const QString& method, const QJsonObject& params) {
            client.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
            QJsonObject reply;
            (void)QTest::qWaitFor([&] {
                for (const QJsonObject& object : received)
                    if (object.value("id").toInt() == id) {
                        reply = object;
                        return true;
                    }
                return false;
            }, 10000);
            return reply;
        };
        // The page answers; a password typed into it is in no log line.
        QCOMPARE(call(1, "Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}})
                     .value("result").toObject().value("result").toObject().value("value").toString(),
                 QString("Driven page"));
        call(2, "Runtime.evaluate", {{"expression", "document.getElementById('pw').value = 'hunter2-secret'"}});
        // The account's cookies and other pages stay out of reach.
        int id = 3;
        for (const QString& method : {QString("Storage.getCookies"), QString("Target.createTarget"), QString("Browser.close")})
            QCOMPARE(call(id++, method, {{"url", "about:blank"}}).value("error").toObject().value("code").toInt(), -32000);
        QVERIFY(controller->canBeDriven());
        QVERIFY2(logged.filter("hunter2").isEmpty(), qPrintable(logged.join('\n')));
        QVERIFY2(!logged.filter("→ CEF Runtime.evaluate").isEmpty(), qPrintable(logged.join('\n')));

        // Closed, the client is let go and the port is free again.
        channel->close();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // The panel's page closes itself and the panel makes a new one in its
    // place: the agent's Playwright, connected all along, sees the old page
    // close and the new one open, and its next steps act on the new page.
    void aDrivingClientFollowsThePageMadeAnew()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString playwrightCore = QDir(QStringLiteral(ORLO_NODE_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("playwright-core"));
        if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable() || node.isEmpty()
            || !QFile::exists(playwrightCore + "/index.mjs"))
            QSKIP("needs Debian's chromium, node and the pinned playwright-core (scripts/setup)");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("aDrivingClientFollowsThePageMadeAnew"), &output), output.constData());
            return;
        }
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            if (request.path() == "/next")
                return test::LoopbackSite::Response::html("<title>Next page</title><h1>Made anew</h1>");
            return test::LoopbackSite::Response::html("<title>First page</title><h1>Closes itself</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("First page"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        void* first = runtime.browserHandle(controller.get());

        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, first, site.url("/"), "First page");
        QVERIFY(channel);

        // A page-level client lets the page close itself (a script may close
        // a window whose history is one page long).
        QWebSocket pageClient;
        bool reset = false;
        connect(&pageClient, &QWebSocket::textMessageReceived, this,
                [&reset](const QString& text) { reset |= QJsonDocument::fromJson(text.toUtf8()).object().value("id").toInt() == 1; });
        pageClient.open(QUrl(channel->pageURL()));
        QTRY_COMPARE_WITH_TIMEOUT(pageClient.state(), QAbstractSocket::ConnectedState, 5000);
        pageClient.sendTextMessage(R"({"id":1,"method":"Page.resetNavigationHistory"})");
        QTRY_VERIFY_WITH_TIMEOUT(reset, 10000);

        QProcess agent;
        agent.setProgram(node);
        agent.setArguments({QStringLiteral(ORLO_TEST_DATA_DIR "/Browser/follow-a-page-made-anew.mjs"), playwrightCore,
                            channel->pageURL().chopped(int(qstrlen("/page"))), site.url(QStringLiteral("/next"))});
        agent.start();
        QVERIFY(agent.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(agent.state() == QProcess::NotRunning, 60000);
        const QByteArray errors = agent.readAllStandardError();
        const QByteArray printed = agent.readAllStandardOutput().trimmed();
        QVERIFY2(agent.exitCode() == 0, (printed + '\n' + errors).constData());
        const QJsonObject out = QJsonDocument::fromJson(printed.split('\n').last()).object();

        QCOMPARE(out.value("before").toString(), QString("First page"));
        QCOMPARE(out.value("pages").toInt(), 1);
        QCOMPARE(out.value("after").toString(), QString("Next page"));
        QVERIFY2(out.value("snapshot").toString().contains("Made anew"), qPrintable(out.value("snapshot").toString()));
        // It is the panel's page that went there: the page made anew, which
        // loaded the first address again (its handle may lie where the old
        // one's did).
        QCOMPARE(site.requestsFor("/").size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(controller->url(), std::optional<QUrl>(QUrl(site.url("/next"))), 10000);
        // The page-level client, who could not be told, was let go to reconnect.
        QCOMPARE(pageClient.state(), QAbstractSocket::UnconnectedState);

        channel->close();
        runtime.flushCookiesBeforeExit();
    }

    // What an agent sets on the page ends when it leaves, whether the user
    // stops the driving (the channel closes) or the agent disconnects: the
    // next load reaches the site, runs none of its scripts and has the
    // panel's size.
    void whatAnAgentSetsEndsWhenItLeaves()
    {
        const Agent agent;
        if (!agent.available())
            QSKIP("needs Debian's chromium, node and the pinned playwright-core (scripts/setup)");
        if (!test::engineCaseRunsHere("whatAnAgentSetsEndsWhenItLeaves", 400000))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            return test::LoopbackSite::Response::html("<title>Page " + request.path() + "</title><h1>Here</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/start"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Page /start"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        void* handle = runtime.browserHandle(controller.get());
        QCOMPARE(evaluate(runtime, handle, "innerWidth").toInt(), 600);

        int round = 0;
        for (const QString setting : {"script", "fetch", "route", "viewport"}) {
            for (const QString end : {"stay", "disconnect"}) {
                const QString row = setting + ", " + end;
                std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, handle, controller->url()->toString(), "Page");
                QVERIFY2(channel, qPrintable(row));
                QProcess driver;
                agent.start(driver, channel, {setting, end, site.url("/")});
                QByteArray printed;
                const QJsonObject out = Agent::line(driver, printed, 30000);
                QVERIFY2(out.value("set").toBool() && out.value("seen").toBool(),
                         qPrintable(row + ": " + printed + driver.readAllStandardError()));
                if (end == "stay")
                    channel->close();
                QVERIFY2(driver.waitForFinished(15000), qPrintable(row + ": the agent stayed"));
                QTRY_VERIFY2_WITH_TIMEOUT(channel->clientCount() == 0, qPrintable(row), 10000);

                const QString path = QStringLiteral("/after-%1").arg(++round);
                controller->load(QUrl(site.url(path)));
                QTRY_VERIFY2_WITH_TIMEOUT(controller->title() == "Page " + path && !controller->isLoading(),
                                          qPrintable(row + ": the next load did not come: " + controller->title().value_or("none")), 15000);
                QCOMPARE(site.requestsFor(path.toUtf8()).size(), 1);
                QVERIFY2(evaluate(runtime, handle, "String(window.agentWasHere)").toString() == "undefined",
                         qPrintable(row + ": the agent's script ran"));
                QVERIFY2(evaluate(runtime, handle, "innerWidth").toInt() == 600, qPrintable(row + ": the agent's viewport stayed"));
                channel->close();
            }
        }
        runtime.flushCookiesBeforeExit();
    }

    // Through an agent's own connection: the account's cookies of other
    // sites (another panel's HttpOnly session), a download folder of its
    // choosing and local files stay out of reach; its page's own cookies are
    // its.
    void anAgentReachesNoFurtherThanItsPage()
    {
        const Agent agent;
        if (!agent.available())
            QSKIP("needs Debian's chromium, node and the pinned playwright-core (scripts/setup)");
        if (!test::engineCaseRunsHere("anAgentReachesNoFurtherThanItsPage"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html("<title>Driven</title>"); };
        QVERIFY(site.start());
        // Another site of the account (another host: cookies keep to hosts,
        // not ports), where the user signed in.
        test::LoopbackSite mail;
        mail.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response{200, {{"Content-Type", "text/html"}, {"Set-Cookie", "sid=secret; HttpOnly; Max-Age=86400; Path=/"}},
                                                "<title>Mail</title>"};
        };
        QVERIFY(mail.start());
        const QString mailURL = QStringLiteral("http://localhost:%1/").arg(mail.port());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto user = test::showOnEngine(runtime, window, mailURL);
        QTRY_COMPARE_WITH_TIMEOUT(user->title().value_or(QString()), QString("Mail"), 20000);
        QWidget other;
        auto driven = test::showOnEngine(runtime, other, site.url("/"));
        QTRY_COMPARE_WITH_TIMEOUT(driven->title().value_or(QString()), QString("Driven"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);

        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(driven.get()), site.url("/"), "Driven");
        QVERIFY(channel);
        QTemporaryDir outside;
        QProcess driver;
        agent.start(driver, channel, {"scope", "-", mailURL, outside.path()});
        QByteArray printed;
        const QJsonObject out = Agent::line(driver, printed, 40000);
        QVERIFY2(!out.isEmpty() && !out.contains("error"), qPrintable(printed + driver.readAllStandardError()));
        const QString seen = QString::fromUtf8(printed);
        for (const char* refused : {"getAllCookies", "clearBrowserCookies", "otherCookies", "setOther", "deleteOther", "downloads"})
            QVERIFY2(out.value(refused).toInt() == -32000, qPrintable(QString(refused) + ": " + seen));
        QCOMPARE(out.value("setOwn").toString(), QString("ok"));
        QVERIFY2(!out.value("ownCookies").toVariant().toStringList().contains("sid"), qPrintable(seen));
        for (const QJsonValue file : out.value("files").toArray())
            QVERIFY2(file.toInt() == -32000, qPrintable(seen));
        QCOMPARE(out.value("url").toString(), site.url("/"));
        // The user's session is as it was: sent again, nothing planted.
        user->reload();
        QTRY_COMPARE_WITH_TIMEOUT(mail.requests.size(), 2, 10000);
        QCOMPARE(mail.requests.last().headers.value("cookie"), QByteArray("sid=secret"));
        QVERIFY(QDir(outside.path()).isEmpty());
        channel->close();
        runtime.flushCookiesBeforeExit();
    }

    // A busy application holds its main thread for milliseconds at a time:
    // page traffic does not wait for it. With the main thread held, a
    // client's request reaches the page and its answer comes back, and a
    // request beyond the page is still refused.
    void pageTrafficPassesWhileTheMainThreadIsHeld()
    {
        if (!test::engineCaseRunsHere("pageTrafficPassesWhileTheMainThreadIsHeld"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html("<title>Driven page</title>"); };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Driven page"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(controller.get()), site.url("/"), "Driven page");
        QVERIFY(channel);

        // The client on a thread of its own; the stages it and the main
        // thread go through.
        enum Stage { connecting, firstAnswered, mainHeld, answeredWhileHeld, failed };
        std::atomic<int> stage{connecting};
        std::atomic<bool> done{false};
        QByteArray first;
        QByteArray whileHeld;
        QByteArray refusedWhileHeld;
        const QUrl address(channel->pageURL());
        std::thread client([&] {
            const auto finished = qScopeGuard([&] { done = true; });
            test::RawWebSocketClient raw;
            if (!raw.open(quint16(address.port()), address.path().toUtf8())) {
                stage = failed;
                return;
            }
            first = raw.request(1, "Runtime.evaluate", R"({"expression":"document.title","returnByValue":true})").value_or("none");
            stage = firstAnswered;
            while (stage.load() == firstAnswered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stage.load() == failed)
                return;
            whileHeld = raw.request(2, "Runtime.evaluate", R"({"expression":"6 * 7","returnByValue":true})").value_or("none");
            refusedWhileHeld = raw.request(3, "Network.getAllCookies", "{}").value_or("none");
            stage = answeredWhileHeld;
        });
        const auto joined = qScopeGuard([&] {
            if (stage.load() == firstAnswered)
                stage = failed;
            // Its requests may need the main thread's events; each of its
            // reads ends within its patience.
            (void)QTest::qWaitFor([&] { return done.load(); }, 40000);
            client.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stage.load() != connecting, 20000);
        QVERIFY2(stage.load() == firstAnswered && first.contains("Driven page"), first.constData());

        // The main thread takes no events until the client is answered, or
        // its patience ends.
        stage = mainHeld;
        QElapsedTimer held;
        held.start();
        while (stage.load() == mainHeld && held.elapsed() < 15000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY2(stage.load() == answeredWhileHeld, "no answer came while the main thread was held");
        QVERIFY2(whileHeld.contains(R"("value":42)"), whileHeld.constData());
        QVERIFY2(refusedWhileHeld.contains("-32000") && refusedWhileHeld.contains("getAllCookies"), refusedWhileHeld.constData());
        channel->close();
        runtime.flushCookiesBeforeExit();
    }

    // A reply past the pipe's bound (lowered here) is answered with an error;
    // the next call is answered, and the jar's other panel still follows its
    // navigations.
    void aReplyPastTheBoundIsAnsweredAndTheJarGoesOn()
    {
        if (!test::engineCaseRunsHere("aReplyPastTheBoundIsAnsweredAndTheJarGoesOn"))
            return;
        qputenv("ORLO_CHROMIUM_MESSAGE_LIMIT", "1048576");
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request& request) {
            return test::LoopbackSite::Response::html("<title>Page " + request.path() + "</title>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/a"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Page /a"), 20000);
        QWidget otherWindow;
        auto other = test::showOnEngine(runtime, otherWindow, site.url("/b"));
        QTRY_COMPARE_WITH_TIMEOUT(other->title().value_or(QString()), QString("Page /b"), 20000);

        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(controller.get()), site.url("/a"), "Page /a");
        QVERIFY(channel);
        QWebSocket client;
        QList<QJsonObject> received;
        connect(&client, &QWebSocket::textMessageReceived, this,
                [&received](const QString& text) { received.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        client.open(QUrl(channel->pageURL()));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
        const auto call = [&](int id, const QString& expression) {
            client.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
                {"id", id}, {"method", "Runtime.evaluate"}, {"params", QJsonObject{{"expression", expression}, {"returnByValue", true}}}})
                                                         .toJson(QJsonDocument::Compact)));
            QJsonObject reply;
            (void)QTest::qWaitFor([&] {
                for (const QJsonObject& object : received)
                    if (object.value("id").toInt() == id) {
                        reply = object;
                        return true;
                    }
                return false;
            }, 20000);
            return reply;
        };
        const QJsonObject large = call(1, "'x'.repeat(3 * 1024 * 1024)");
        QVERIFY2(large.value("error").toObject().value("code").toInt() == -32000, QJsonDocument(large).toJson().left(300).constData());
        QCOMPARE(call(2, "6 * 7").value("result").toObject().value("result").toObject().value("value").toInt(), 42);
        other->load(QUrl(site.url("/b2")));
        QTRY_COMPARE_WITH_TIMEOUT(other->title().value_or(QString()), QString("Page /b2"), 10000);
        QCOMPARE(other->url(), std::optional<QUrl>(QUrl(site.url("/b2"))));
        channel->close();
        runtime.flushCookiesBeforeExit();
    }
};

QTEST_MAIN(PanelDebugChannelTest)
#include "tst_PanelDebugChannel.moc"
