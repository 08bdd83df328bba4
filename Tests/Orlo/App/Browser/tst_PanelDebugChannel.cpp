// A browser panel's debug channel on a private X display: a DevTools client
// on the panel's loopback address reaches the engine page through the router,
// no further, and nothing it sends is logged; a page made anew in the panel
// is driven in the old one's place.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using namespace orlo;

namespace {

QStringList logged;

void keepLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    logged.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text);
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
        std::optional<CDPEndpointError> error;
        const CDPTargetRouter::PageInfo page{"P1", site.url("/"), "Driven page", runtime.userAgent(), runtime.productVersion()};
        std::shared_ptr<PanelDebugChannel> channel =
            PanelDebugChannel::open(&runtime, runtime.browserHandle(controller.get()), page, CDPEndpoint::Config{0, "tok", 30}, std::nullopt, &error);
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

        std::optional<CDPEndpointError> error;
        const CDPTargetRouter::PageInfo page{"P1", site.url("/"), "First page", runtime.userAgent(), runtime.productVersion()};
        std::shared_ptr<PanelDebugChannel> channel =
            PanelDebugChannel::open(&runtime, first, page, CDPEndpoint::Config{0, "tok", 30}, std::nullopt, &error);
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
};

QTEST_MAIN(PanelDebugChannelTest)
#include "tst_PanelDebugChannel.moc"
