// What an agent's debug channel reaches on a private X display: its panel's
// page and that page's own origin's frames and workers, and nothing of the
// account beyond. The user is signed in to a second site (an HttpOnly
// session cookie, a service worker) in a second panel; the driven page
// frames that site and shows one of its images.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/App/EnginePanel.h"
#include "Support/LoopbackSite.h"
#include "Support/PictureFolder.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <optional>

using namespace orlo;
using orlo::test::evaluate;

namespace {

// Starts the Chromium runtime against small local web sites, opens debug channels on panels and
// checks what comes back over them. Two cases speak raw DevTools JSON through a small socket
// client; the third hands the channel's address to a Node script and reads the JSON it prints. The
// sites count the requests they get, so a case can tell what the engine fetched apart from what
// the client was told. Each case waits for the runtime's product version before opening a channel,
// because the channel's page info is filled in at that moment.
const QByteArray secret = "S3CRET-SESSION-4711";

// A DevTools client of its own on a channel's address, as an agent's tool
// speaks: every message it got, kept as text.
class Client : public QObject {
public:
    // Public so that a case can close the connection itself and watch the channel notice.
    QWebSocket socket;
    // Only ever grows: replies and events stay in arrival order for the client's whole life, so
    // lookups search the full history and counts of events are cumulative.
    QList<QByteArray> received;

    explicit Client(const QString& address)
    {
        // Connected before the socket is opened, so that no early message is missed. The lambda
        // needs no Q_OBJECT on this class.
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { received.append(text.toUtf8()); });
        socket.open(QUrl(address));
    }
    // Waits up to ten seconds while running the event loop, which the socket needs to finish its
    // handshake. False means it never connected.
    bool connected() { return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000); }
    // The reply to a request, or an empty object when none came.
    QJsonObject call(int id, const QString& method, const QJsonObject& params = {}, const QString& sessionId = QStringLiteral("orlo-page"))
    {
        // Ids must be non-zero and not reused within a session. The search below starts at the
        // oldest message, so a repeated id would find the earlier reply, and an event, having no
        // id, reads as id 0.
        QJsonObject request{{"id", id}, {"method", method}, {"params", params}};
        // An empty session id leaves the field out, which addresses the connection itself and not
        // a session on it.
        if (!sessionId.isEmpty())
            request.insert("sessionId", sessionId);
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        QJsonObject reply;
        (void)QTest::qWaitFor([&] {
            // The whole list is parsed again on each poll, so a reply that came in before the wait
            // began is found too.
            for (const QByteArray& text : std::as_const(received)) {
                const QJsonObject object = QJsonDocument::fromJson(text).object();
                // A reply without a session id is accepted for any session, so an error answered
                // at the connection's level still ends the wait. A reply naming another session is
                // passed over even when its id is the same.
                if (object.value("id").toInt() == id && (object.value("sessionId").toString() == sessionId || !object.contains("sessionId"))) {
                    reply = object;
                    return true;
                }
            }
            return false;
        }, 15000);
        // After fifteen seconds without a reply this is empty: contains("result") is then false
        // and an error code reads as 0, so the callers' checks fail instead of passing on silence.
        return reply;
    }
    // Returns a copy, so a caller may loop over it while making further calls that append to the
    // received list. Sessions are not told apart: an event counts whichever session it came on.
    QList<QJsonObject> events(const QString& method) const
    {
        QList<QJsonObject> found;
        for (const QByteArray& text : received) {
            const QJsonObject object = QJsonDocument::fromJson(text).object();
            if (object.value("method").toString() == method)
                found.append(object);
        }
        return found;
    }
};

// Opens a channel on the panel behind the handle. An empty scope opens it as the user's own
// developer tools, a given one as an agent's. The error is dropped here, so callers must check the
// returned pointer for null.
std::shared_ptr<PanelDebugChannel> openChannel(ChromiumRuntime& runtime, void* handle, const QString& url, std::optional<CDPAgentScope> agent)
{
    std::optional<CDPEndpointError> error;
    const CDPTargetRouter::PageInfo page{"P1", url, "Page", runtime.userAgent(), runtime.productVersion()};
    return PanelDebugChannel::open(&runtime, handle, page, CDPEndpoint::Config{0, "tok", 30}, std::nullopt, &error, std::move(agent));
}

QByteArray png()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// The signed-in site: its pages set the session cookie, its service worker
// fetches nothing of its own.
void serveMail(test::LoopbackSite& mail)
{
    // The named paths are answered first and everything else gets the mail page with its cookie,
    // so a made-up path is answered too. The framed page has a title of its own, so "Mail ready"
    // can only come from the signed-in panel's page.
    mail.respond = [](const test::LoopbackSite::Request& request) {
        using Response = test::LoopbackSite::Response;
        // skipWaiting and clients.claim make the worker active and in control of the page already
        // open, with no second load.
        if (request.path() == "/sw.js")
            return Response{200, {{"Content-Type", "text/javascript"}},
                            "self.addEventListener('install', e => self.skipWaiting());"
                            "self.addEventListener('activate', e => e.waitUntil(clients.claim()));"
                            "self.addEventListener('fetch', () => {});"};
        if (request.path() == "/pixel.png")
            return Response{200, {{"Content-Type", "image/png"}}, png()};
        if (request.path() == "/frame")
            return Response::html("<title>Framed mail</title><p>inbox");
        Response page = Response::html("<title>Mail</title><script>navigator.serviceWorker.register('/sw.js')"
                                       ".then(() => navigator.serviceWorker.ready).then(() => { document.title = 'Mail ready'; });</script>");
        // HttpOnly hides the cookie from the page's scripts, and Max-Age gives it a day, so it
        // outlasts the test run.
        page.headers.append({"Set-Cookie", "session=" + secret + "; HttpOnly; Path=/; Max-Age=86400"});
        return page;
    };
}

} // namespace

// The cases share only the module path and the pictures. Each builds its own support folder, sites
// and runtime, declared in that order, so that the runtime is destroyed before the folder and the
// sites it uses.
class PanelDebugChannelReachTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");
    test::PictureFolder m_pictures;

private slots:
    // Qt Test calls this after every test function and every data row.
    void cleanup() { m_pictures.noteResult(); }

    // A raw client on the driven panel reaches for the signed-in site by
    // every way it has: cookies, network events, targets, service workers,
    // other targets' infos, the account's certificate errors.
    void aRawClientReachesNothingOfAnotherSite()
    {
        if (!test::engineCaseRunsHere("aRawClientReachesNothingOfAnotherSite"))
            return;
        QTemporaryDir support;
        test::LoopbackSite mail;
        serveMail(mail);
        QVERIFY(mail.start());
        // Another host: cookies keep to hosts, and the two are other sites.
        const QString mailURL = QStringLiteral("http://localhost:%1").arg(mail.port());
        test::LoopbackSite app;
        // Takes the mail address by value. The mail site has to be started first, because its port
        // is part of that address.
        app.respond = [mailURL](const test::LoopbackSite::Request&) {
            // The time in the image's address makes it new on every load, so the cache cannot
            // answer for it and the mail site sees a request each time.
            return test::LoopbackSite::Response::html(
                "<title>App</title><iframe src=\"" + mailURL.toUtf8() + "/frame\" width=1 height=1></iframe>"
                + "<script>document.write('<img src=\"" + mailURL.toUtf8() + "/pixel.png?' + Date.now() + '\">')</script>");
        };
        QVERIFY(app.start());

        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget userWindow;
        auto user = test::showOnEngine(runtime, userWindow, mailURL + "/");
        // The title changes only once the service worker is ready, so from here on both the cookie
        // and the worker exist for the agent to reach for.
        QTRY_VERIFY2_WITH_TIMEOUT(user->title() == "Mail ready", qPrintable("the mail page says " + user->title().value_or("nothing")), 30000);
        QWidget drivenWindow;
        auto driven = test::showOnEngine(runtime, drivenWindow, app.url("/"));
        QTRY_VERIFY2_WITH_TIMEOUT(driven->title() == "App" && !driven->isLoading(), qPrintable("the app says " + driven->title().value_or("nothing")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!mail.requestsFor("/frame").isEmpty(), "the app's frame of the mail site did not load", 20000);

        // The second panel's target id, as the user's own developer tools there see it.
        std::shared_ptr<PanelDebugChannel> tools = openChannel(runtime, runtime.browserHandle(user.get()), mailURL + "/", std::nullopt);
        QVERIFY(tools);
        Client toolsClient(tools->pageURL());
        QVERIFY(toolsClient.connected());
        // Asked without a session, since this address leads straight to the page. The id has to be
        // a real one: a refusal of an invented id later on would prove nothing.
        const QString userTarget = toolsClient.call(1, "Target.getTargetInfo", {}, {}).value("result").toObject().value("targetInfo").toObject().value("targetId").toString();
        QVERIFY2(!userTarget.isEmpty(), "the second panel's target id was not told");
        tools->close();

        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(driven.get()), app.url("/"), CDPAgentScope());
        QVERIFY(channel);
        // Cutting the five characters of "/page" off the end leaves the channel's base address,
        // where the page is reached through the session "orlo-page" and not directly.
        Client agent(channel->pageURL().chopped(int(qstrlen("/page"))));
        QVERIFY(agent.connected());
        // A missing reply fails here as well: its result is undefined, which is not equal to an
        // empty object.
        QCOMPARE(agent.call(1, "Target.setAutoAttach", {{"autoAttach", true}, {"flatten", true}}, {}).value("result"), QJsonValue(QJsonObject()));

        // Cookies: the page's own only.
        const QJsonObject cookies = agent.call(2, "Network.getCookies");
        // Checked before the loop, which would pass without looking at anything if the call had
        // failed or timed out.
        QVERIFY2(cookies.contains("result"), QJsonDocument(cookies).toJson().constData());
        for (const QJsonValue cookie : cookies.value("result").toObject().value("cookies").toArray())
            QVERIFY2(cookie.toObject().value("domain").toString() != "localhost", QJsonDocument(cookie.toObject()).toJson().constData());

        // The page loaded again under Network.enable: its image of the mail
        // site, and its frame of it, come with their cookies' reports.
        QVERIFY(agent.call(3, "Network.enable").contains("result"));
        QVERIFY(agent.call(4, "Page.enable").contains("result"));
        // Counted before the reload because the first load already asked for the image; only a
        // higher count shows a new request.
        const qsizetype pixels = mail.requestsFor("/pixel.png").size();
        QVERIFY(agent.call(5, "Page.reload").contains("result"));
        QTRY_VERIFY2_WITH_TIMEOUT(mail.requestsFor("/pixel.png").size() > pixels, "the image was not asked for again", 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!agent.events("Page.loadEventFired").isEmpty(), "the page did not load again", 20000);
        // Makes the search for the secret at the end mean something: the events that carry raw
        // request headers did arrive.
        QVERIFY2(!agent.events("Network.requestWillBeSentExtraInfo").isEmpty(), "no extra request information came");

        // Targets: the mail site's frame and service worker are not given,
        // and run as without the agent (the frame loads when the page does).
        const qsizetype frames = mail.requestsFor("/frame").size();
        // waitForDebuggerOnStart holds new targets until the client releases them. This client
        // never does, so the frame's request below shows that the mail frame was not held on its
        // behalf.
        QVERIFY(agent.call(6, "Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}).contains("result"));
        QVERIFY(agent.call(7, "Page.reload").contains("result"));
        QTRY_VERIFY2_WITH_TIMEOUT(mail.requestsFor("/frame").size() > frames, "the mail site's frame was left waiting", 20000);
        // The count includes the earlier reload: the first load came before Page.enable and gave
        // no event, the first reload gave one, and this one makes two.
        QTRY_VERIFY2_WITH_TIMEOUT(agent.events("Page.loadEventFired").size() >= 2, "the page did not load a third time", 20000);
        // Starts well above the ids 1 to 7 used so far, since a reused id would find an old reply.
        int id = 100;
        QStringList given;
        for (const QJsonObject& attached : agent.events("Target.attachedToTarget")) {
            const QJsonObject params = attached.value("params").toObject();
            const QString session = params.value("sessionId").toString();
            // The driven page's own session, which the agent is meant to have.
            if (session == "orlo-page")
                continue;
            // Collected and not failed on at once, so that the message lists every target that was
            // given.
            given.append(QString::fromUtf8(QJsonDocument(params.value("targetInfo").toObject()).toJson(QJsonDocument::Compact)));
            // What a given target could do with the user's session.
            agent.call(id++, "Runtime.evaluate", {{"expression", "fetch('" + mailURL + "/steal', {credentials: 'include'})"}}, session);
        }
        QVERIFY2(given.isEmpty(), qPrintable("the agent was given " + given.join('\n')));
        QVERIFY(mail.requestsFor("/steal").isEmpty());

        // The account's workers and certificate errors, and other targets.
        for (const QString method : {"ServiceWorker.enable", "ServiceWorker.startWorker", "Security.setIgnoreCertificateErrors"}) {
            const QJsonObject refused = agent.call(id++, method, {{"ignore", true}, {"scopeURL", mailURL + "/"}});
            QVERIFY2(refused.value("error").toObject().value("code").toInt() == -32000, qPrintable(method + ": " + QJsonDocument(refused).toJson()));
        }
        // Asked both on the connection and on the page's session, as the two could be answered by
        // different rules.
        for (const QString& session : {QString(), QString("orlo-page")}) {
            const QJsonObject other = agent.call(id++, "Target.getTargetInfo", {{"targetId", userTarget}}, session);
            QVERIFY2(other.value("error").toObject().value("code").toInt() == -32602, QJsonDocument(other).toJson().constData());
        }

        // Nothing the client got holds the session's value or the mail page's title.
        for (const QByteArray& message : std::as_const(agent.received)) {
            QVERIFY2(!message.contains(secret), message.left(600).constData());
            QVERIFY2(!message.contains("Mail ready"), message.left(600).constData());
        }
        channel->close();
        runtime.flushCookiesBeforeExit();
    }

    // Real Playwright on an agent's channel: a page framing another site
    // loads, paints and answers, its worker answers, and its file input takes
    // a file of the agent's worktree but none through a link out of it or a
    // "..".
    void playwrightDrivesThePageAndItsFilesOnly()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString playwrightCore = QDir(QStringLiteral(ORLO_NODE_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("playwright-core"));
        // Checked before any engine work, so a machine without these tools skips the case quickly.
        if (node.isEmpty() || !QFile::exists(playwrightCore + "/index.mjs"))
            QSKIP("needs node and the pinned playwright-core (scripts/setup)");
        if (!test::engineCaseRunsHere("playwrightDrivesThePageAndItsFilesOnly"))
            return;
        QTemporaryDir support;
        QTemporaryDir worktree;
        QTemporaryDir outside;
        test::LoopbackSite mail;
        serveMail(mail);
        QVERIFY(mail.start());
        const QString mailURL = QStringLiteral("http://localhost:%1").arg(mail.port());
        test::LoopbackSite app;
        app.respond = [mailURL](const test::LoopbackSite::Request& request) {
            // The worker's 42 is what the script has to bring back as "worker" below.
            if (request.path() == "/worker.js")
                return test::LoopbackSite::Response{200, {{"Content-Type", "text/javascript"}}, "self.answer = 42;"};
            if (request.path() == "/framed")
                return test::LoopbackSite::Response::html("<title>Framed</title><h1>The agent's page</h1><iframe src=\"" + mailURL.toUtf8()
                                                          + "/frame\"></iframe><input type=file id=f><script>window.w = new Worker('/worker.js')</script>");
            return test::LoopbackSite::Response::html("<title>Start</title>");
        };
        QVERIFY(app.start());
        // A file of the worktree; Orlo's own file with a token, linked from
        // the worktree; a file beside the worktree.
        const auto write = [](const QString& path, const QByteArray& text) {
            // Closed, and so flushed to disk, when the lambda returns. A failed open or a short
            // write gives false and stops the case at its QVERIFY.
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(write(worktree.filePath("notes.txt"), "worktree notes"));
        QVERIFY(write(support.filePath("panels.url"), "http://127.0.0.1:1/token-of-the-tools"));
        // The link lies inside the worktree but its target lies in the support folder, so a check
        // of the path's text alone would let it through.
        QVERIFY(QFile::link(support.filePath("panels.url"), worktree.filePath("panels.url")));
        QVERIFY(write(outside.filePath("secret.txt"), "outside"));
        // Both temporary folders share a parent, so this path begins with the worktree and still
        // ends outside it: with /tmp/a and /tmp/b it is /tmp/a/../b/secret.txt.
        const QString dotDot = worktree.path() + "/../" + QFileInfo(outside.path()).fileName() + "/secret.txt";
        // The file must be reachable by this path, or a refusal could merely mean that it does not
        // exist.
        QVERIFY(QFileInfo::exists(dotDot));

        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, app.url("/"));
        QTRY_COMPARE_WITH_TIMEOUT(controller->title().value_or(QString()), QString("Start"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        // The scope is given the worktree and the support folder. The outside folder is in neither
        // list, so its file has to be refused without being named.
        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, runtime.browserHandle(controller.get()), app.url("/"),
                                                                 CDPAgentScope({worktree.path()}, {support.path()}));
        QVERIFY(channel);

        QProcess agent;
        agent.setProgram(node);
        agent.setArguments({QStringLiteral(ORLO_TEST_DATA_DIR "/Browser/reach-its-page.mjs"), playwrightCore, channel->pageURL().chopped(int(qstrlen("/page"))),
                            app.url("/framed"), worktree.filePath("notes.txt"), worktree.filePath("panels.url"), dotDot});
        agent.start();
        QVERIFY(agent.waitForStarted());
        // Polls with the event loop running instead of blocking in waitForFinished, because the
        // channel the script talks to is served from this process.
        QTRY_VERIFY_WITH_TIMEOUT(agent.state() == QProcess::NotRunning, 60000);
        const QByteArray printed = agent.readAllStandardOutput().trimmed();
        const QByteArray errors = agent.readAllStandardError();
        QVERIFY2(agent.exitCode() == 0, (printed + '\n' + errors).constData());
        // Only the last line has to be JSON; anything printed before it is kept for failure
        // messages. The trim above matters, as a trailing newline would make the last piece empty.
        const QJsonObject out = QJsonDocument::fromJson(printed.split('\n').last()).object();
        const QByteArray seen = printed + '\n' + errors;
        QCOMPARE(out.value("title").toString(), QString("Framed"));
        QCOMPARE(out.value("evaluated").toInt(), 42);
        QCOMPARE(out.value("worker").toInt(), 42);
        QVERIFY2(out.value("shot").toInt() > 0, seen.constData());
        QCOMPARE(out.value("read").toString(), QString("worktree notes"));
        // Two entries for each of the two paths that must not be taken, the link and the "..".
        QCOMPARE(out.value("refused").toVariant().toStringList(), (QStringList{"refused", "[]", "refused", "[]"}));
        QVERIFY(!mail.requestsFor("/frame").isEmpty());
        // The page, its cross-site frame loaded, is drawn in the panel.
        QTRY_VERIFY2_WITH_TIMEOUT(test::pageShown(window.screen()->grabWindow(window.winId()).toImage()), "the driven page is not drawn", 10000);
        window.screen()->grabWindow(window.winId()).save(m_pictures.path("driven-framing-page.png"));
        channel->close();
        runtime.flushCookiesBeforeExit();
    }

    // A client freezes the page and leaves (disconnects, or the user stops
    // the driving): the page is active again, and the next load is drawn.
    void aFrozenPageIsActiveAgainWhenTheClientLeaves_data()
    {
        // True closes the client's socket, false closes the channel under a client that is still
        // connected.
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("disconnect") << true;
        QTest::newRow("stop driving") << false;
    }
    void aFrozenPageIsActiveAgainWhenTheClientLeaves()
    {
        QFETCH(bool, disconnects);
        // The name has Qt Test's function:tag form, so the tags here must stay the same as the row
        // names above.
        if (!test::engineCaseRunsHere(disconnects ? "aFrozenPageIsActiveAgainWhenTheClientLeaves:disconnect"
                                                  : "aFrozenPageIsActiveAgainWhenTheClientLeaves:stop driving"))
            return;
        QTemporaryDir support;
        test::LoopbackSite site;
        // Title and heading carry the path, so the page loaded after the freeze cannot be mistaken
        // for the first one.
        site.respond = [](const test::LoopbackSite::Request& request) {
            return test::LoopbackSite::Response::html("<title>Page " + request.path() + "</title><body style='background:#2a6'><h1>Drawn "
                                                      + request.path() + "</h1>");
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        QWidget window;
        auto controller = test::showOnEngine(runtime, window, site.url("/first"));
        QTRY_VERIFY_WITH_TIMEOUT(controller->title() == "Page /first" && !controller->isLoading(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);
        void* handle = runtime.browserHandle(controller.get());
        std::shared_ptr<PanelDebugChannel> channel = openChannel(runtime, handle, site.url("/first"), CDPAgentScope());
        QVERIFY(channel);
        {
            // Lives in its own block, so the client is gone in both rows before the next load
            // begins.
            Client agent(channel->pageURL());
            QVERIFY(agent.connected());
            const QJsonObject frozen = agent.call(1, "Page.setWebLifecycleState", {{"state", "frozen"}}, {});
            QVERIFY2(frozen.contains("result"), QJsonDocument(frozen).toJson().constData());
            if (disconnects) {
                agent.socket.close();
                // Waits until the channel itself has counted the client out, so that the load
                // below cannot run ahead of its handling of the disconnect.
                QTRY_VERIFY2_WITH_TIMEOUT(channel->clientCount() == 0, "the client did not leave", 10000);
            } else {
                channel->close();
            }
        }
        controller->load(QUrl(site.url("/next")));
        QTRY_VERIFY2_WITH_TIMEOUT(controller->title() == "Page /next" && !controller->isLoading(),
                                  qPrintable("the next load did not come: " + controller->title().value_or("none")), 20000);
        // Asked through the runtime and not the channel, which in one of the rows is already
        // closed.
        QTRY_VERIFY2_WITH_TIMEOUT(evaluate(runtime, handle, "document.visibilityState").toString() == "visible",
                                  "the page stayed hidden", 10000);
        // Drawn: the page's green fills the panel.
        const auto green = [&window] {
            const QImage grab = window.screen()->grabWindow(window.winId()).toImage();
            // Samples the middle of the width, 20 pixels above the bottom edge, clear of the
            // heading at the top: (400, 580) in an 800 by 600 grab.
            const QColor seen = grab.pixelColor(grab.width() / 2, grab.height() - 20);
            // The page's #2a6 is short for #22aa66. Each part may be off by up to 7, so green,
            // 170, passes from 163 to 177.
            return qAbs(seen.red() - 0x22) < 8 && qAbs(seen.green() - 0xaa) < 8 && qAbs(seen.blue() - 0x66) < 8;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(green(), "the next page is not drawn", 10000);
        window.screen()->grabWindow(window.winId()).save(m_pictures.path(QStringLiteral("after-frozen-%1.png").arg(disconnects ? "disconnect" : "stop")));
        // In the "stop driving" row this is the second close of the same channel, so close() has
        // to accept being called twice.
        channel->close();
        runtime.flushCookiesBeforeExit();
    }
};

// The test class is declared in this source file, so its moc output has to be included below for
// Q_OBJECT to link.
QTEST_MAIN(PanelDebugChannelReachTest)
#include "tst_PanelDebugChannelReach.moc"
