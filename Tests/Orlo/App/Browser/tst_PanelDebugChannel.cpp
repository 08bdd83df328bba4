// A browser panel's debug channel on a private X display: a DevTools client
// on the panel's loopback address reaches the engine page through the router,
// no further, and nothing it sends is logged.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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
        if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable())
            QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("aClientReachesThePageAndNoFurther"), &output), output.constData());
            return;
        }
        QTemporaryDir support;
        test::LoopbackSite site;
        site.respond = [](const test::LoopbackSite::Request&) {
            return test::LoopbackSite::Response::html("<title>Driven page</title><input id=pw type=password>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        auto controller = std::make_unique<NavigatorController>(std::make_unique<test::ScriptedWebView>(), "alice",
                                                                QUrl(site.url("/")));
        runtime.attach(controller.get());
        QWidget window;
        window.resize(600, 400);
        controller->alternateBrowserView()->setParent(&window);
        controller->alternateBrowserView()->resize(600, 400);
        window.show();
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
};

QTEST_MAIN(PanelDebugChannelTest)
#include "tst_PanelDebugChannel.moc"
