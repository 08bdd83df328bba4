/*
 * Drives CDPTargetRouter with no engine or socket behind it: client messages go in through step(),
 * engine messages through stepFromEngine(), and the Send, Forward and DropClient effects that come
 * back are compared. The router keeps its clients, pending requests, live contexts and attached
 * targets between calls, so the order of the calls in a test matters, and so do the forward ids
 * they use up. Tables in _data slots cover what is answered, refused or passed on, for the user's
 * developer tools and for an agent. The last tests check the JSON member scanner and editor and
 * the version parser directly.
 */
#include "OrloCore/Browser/JsonMembers.h"
#include "OrloCore/Browser/CDPTargetRouter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

using Router = CDPTargetRouter;
using Mode = CDPTargetRouter::Mode;
using Effects = CDPTargetRouter::Effects;

Q_DECLARE_METATYPE(orlo::CDPTargetRouter::Mode)

// Declared ahead of the raw strings below, which moc can misread.
class CDPTargetRouterTest : public QObject {
    Q_OBJECT

private slots:
    void idsAreTranslatedBothWays();
    void theBootstrapReplyNamesThePage();
    void browserLevelTable_data();
    void browserLevelTable();
    void agentScope_data();
    void agentScope();
    void anAgentIsGivenItsOriginsTargetsOnly();
    void otherSitesCookiesAreCutFromEvents_data();
    void otherSitesCookiesAreCutFromEvents();
    void malformedMessagesCostTheConnection_data();
    void malformedMessagesCostTheConnection();
    void runtimeIsSharedAmongClients();
    void eventsReachAttachedClientsInTheirForm();
    void repliesForDepartedClientsAreDropped();
    void navigationAndDestruction();
    void aPageMadeAnewTakesTheOldOnesPlace();
    void largeRepliesKeepTheirBytes();
    void memberScanner_data();
    void memberScanner();
    void editsInPlaceOrRebuilds_data();
    void editsInPlaceOrRebuilds();
    void browserVersion();
};

namespace {

// The first id the router puts on a message to the engine. bootstrap() takes it, so the first
// request forwarded after that goes out as 2000002. Expected ids in the tests are counted from
// here, and a forward added in the middle of a test shifts those that follow.
constexpr qint64 firstId = 2000001;

// The page each router starts with: target id, address, title, user agent and version. The tables
// rely on these values: localhost is the site whose cookies count as the page's own, port 3000 is
// part of its origin, and P1 is its target id until the engine names another.
Router::PageInfo pageInfo()
{
    return {"P1", "http://localhost:3000/", "Home", "Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0.6778.85", "131.0.6778.85"};
}

// Gives a router whose opening question has been asked but not answered. The effects of
// bootstrap() are thrown away here; idsAreTranslatedBothWays() checks them. The question is not
// counted in pending(), which is why tests can expect an empty pending() right after this.
Router bootstrapped(std::optional<PanelPin> pin = std::nullopt)
{
    Router router(pageInfo(), firstId, pin);
    router.bootstrap();
    return router;
}

// Text that is not a JSON object comes back as an empty object, not as an error. A test for which
// {} would be a right answer has to check validity by itself.
QJsonObject object(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// The effects in a readable form: "send <client> <json>", "forward <json>",
// "drop <client>", each JSON with sorted keys.
QStringList described(const Effects& effects)
{
    QStringList lines;
    // What is neither Send nor Forward is read as DropClient, and std::get throws if the variant
    // holds something else. Each message is parsed and written out again, so differences in
    // spacing or member order do not show in the lines, and a message that is no object shows as
    // {}.
    for (const auto& effect : effects) {
        if (const auto* send = std::get_if<Router::Send>(&effect))
            lines << QStringLiteral("send %1 %2").arg(send->client).arg(QString::fromUtf8(QJsonDocument(object(send->message)).toJson(QJsonDocument::Compact)));
        else if (const auto* forward = std::get_if<Router::Forward>(&effect))
            lines << QStringLiteral("forward %1").arg(QString::fromUtf8(QJsonDocument(object(forward->message)).toJson(QJsonDocument::Compact)));
        else
            lines << QStringLiteral("drop %1").arg(std::get<Router::DropClient>(effect).client);
    }
    return lines;
}

// The expected target info is compared as text, so its keys have to stand in sorted order, the
// order in which described() writes them.
const char* pageTargetInfo = R"({"attached":true,"browserContextId":"orlo-context","canAccessOpener":false,"targetId":"P1","title":"Home","type":"page","url":"http://localhost:3000/"})";

// Puts the page's target info where a row says INFO. The match is case-sensitive, so the word
// targetInfo in the same line is left alone.
QString withInfo(QString text) { return text.replace(QStringLiteral("INFO"), QString::fromLatin1(pageTargetInfo)); }

// A panel's project and an agent's worktree with a file each, a folder
// outside both with a secret, links from the project out to it, and Orlo's
// support folder inside the project; the folder that holds them.
QString fileTree()
{
    // Both statics are set up on the first call and kept for the whole run, so every row shares
    // one tree. The folder is declared before the flag because the lambda that fills it uses its
    // path. The folder goes away when the process ends.
    static QTemporaryDir dir;
    static const bool made = [] {
        const QDir root(dir.path());
        const auto write = [&root](const QString& path) {
            QFile file(root.filePath(path));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        // The steps run in order and stop at the first that fails: folders first, then the files
        // in them, then the links. Making project/support also makes project.
        return root.mkpath("project/support") && root.mkpath("worktree") && root.mkpath("outside") && write("project/a.txt")
            && write("worktree/b.txt") && write("outside/secret") && write("project/support/panels.url")
            && QFile::link(root.filePath("outside/secret"), root.filePath("project/link-out"))
            && QFile::link(root.filePath("outside"), root.filePath("project/folder-out"));
    }();
    // The canonical path matters because the router sends on resolved paths. Where the temporary
    // folder is itself reached through a link, as on macOS, the plain path would differ from what
    // the rows expect. An empty result tells the caller that the tree could not be made.
    return dir.isValid() && made ? QFileInfo(dir.path()).canonicalFilePath() : QString();
}

} // namespace


// Follows ids out and back. Clients 7 and 8 both use id 1, which goes out as 2000002 and 2000003,
// so a reply finds its client by the router's id alone. The session on a reply is the one the
// client used in its request, whatever the engine wrote there.
void CDPTargetRouterTest::idsAreTranslatedBothWays()
{
    Router router(pageInfo(), firstId, std::nullopt);
    // The router opens with a question of its own, which takes the first id.
    QCOMPARE(described(router.bootstrap()), QStringList{R"(forward {"id":2000001,"method":"Target.getTargetInfo"})"});
    router.attach(7, Mode::browser);
    router.attach(8, Mode::page);

    // Browser mode on the page's session: the session goes, the id is ours.
    QCOMPARE(described(router.step(7, R"({"id":1,"method":"Page.enable","sessionId":"orlo-page","params":{}})")),
             QStringList{R"(forward {"id":2000002,"method":"Page.enable","params":{}})"});
    // Page mode: any session key goes.
    QCOMPARE(described(router.step(8, R"({"id":1,"method":"DOM.enable","sessionId":"whatever"})")),
             QStringList{R"(forward {"id":2000003,"method":"DOM.enable"})"});
    // Another session (a frame attached under the page) is passed as it is.
    QCOMPARE(described(router.step(7, R"({"id":5,"method":"Runtime.evaluate","sessionId":"other"})")),
             QStringList{R"(forward {"id":2000004,"method":"Runtime.evaluate","sessionId":"other"})"});
    // Ids that are not integers are passed unchanged and nothing waits for them.
    QCOMPARE(described(router.step(8, R"({"id":"x","method":"Page.reload"})")),
             QStringList{R"(forward {"id":"x","method":"Page.reload"})"});
    // The two requests with id 1 and the one with id 5. The request with id "x" and the router's
    // own question are not counted.
    QCOMPARE(router.pending().size(), 3);

    // The engine's reply names no session, but the client asked on orlo-page and gets that name
    // back.
    QCOMPARE(described(router.stepFromEngine(R"({"id":2000002,"result":{}})")),
             QStringList{R"(send 7 {"id":1,"result":{},"sessionId":"orlo-page"})"});
    // The engine's session S is taken out, since a page-mode client knows of no sessions.
    QCOMPARE(described(router.stepFromEngine(R"({"id":2000003,"result":{"a":1},"sessionId":"S"})")),
             QStringList{R"(send 8 {"id":1,"result":{"a":1}})"});
    // Here the session is put in: the request went out on "other", and the answer has to match it.
    QCOMPARE(described(router.stepFromEngine(R"({"id":2000004,"result":{}})")),
             QStringList{R"(send 7 {"id":5,"result":{},"sessionId":"other"})"});
    // A second reply, or one nobody asked for, goes nowhere.
    QVERIFY(router.stepFromEngine(R"({"id":2000004,"result":{}})").empty());
    QVERIFY(router.stepFromEngine(R"({"id":99,"result":{}})").empty());
    // Bad JSON from the engine has no effect at all, while from a client it costs the connection,
    // as malformedMessagesCostTheConnection() checks.
    QVERIFY(router.stepFromEngine("not json").empty());
    QVERIFY(router.pending().isEmpty());
}

// Until the engine answers the opening question, the page goes by the id in its PageInfo, P1. The
// reply swaps that for ABC. The client has neither attached nor turned on discovery, so it is told
// nothing.
void CDPTargetRouterTest::theBootstrapReplyNamesThePage()
{
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    QVERIFY(router.stepFromEngine(R"({"id":2000001,"result":{"targetInfo":{"targetId":"ABC","type":"page"}}})").empty());
    QCOMPARE(router.page().targetId, QString("ABC"));
    // The new id now finds the page.
    QCOMPARE(object(std::get<Router::Send>(router.step(1, R"({"id":1,"method":"Target.getTargetInfo","params":{"targetId":"ABC"}})")[0]).message)
                 .value("result").toObject().value("targetInfo").toObject().value("type"),
             QJsonValue("page"));
    // P1 no longer names the page. Without an agent's scope an id that is not known is answered
    // with the browser's own target, not with an error.
    QCOMPARE(object(std::get<Router::Send>(router.step(1, R"({"id":2,"method":"Target.getTargetInfo","params":{"targetId":"P1"}})")[0]).message)
                 .value("result").toObject().value("targetInfo").toObject().value("type"),
             QJsonValue("browser"));
}

// Requests sent in browser mode without a session. The router answers each by itself, so the
// expected lines are all sends and none is a forward. Where an event belongs to the answer, it
// comes before the reply.
void CDPTargetRouterTest::browserLevelTable_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("attachedAfter");

    // The expected lines are taken by value because INFO is replaced in them on the spot.
    const auto row = [](const char* name, const char* request, QStringList expected, bool attachedAfter = false) {
        for (QString& line : expected)
            line = withInfo(line);
        QTest::newRow(name) << QByteArray(request) << expected << attachedAfter;
    };
    row("getVersion", R"({"id":1,"method":"Browser.getVersion"})",
        {R"(send 1 {"id":1,"result":{"jsVersion":"","product":"Chrome/131.0.6778.85","protocolVersion":"1.3","revision":"@orlo","userAgent":"Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0.6778.85"}})"});
    // The attach event goes out before the reply, so the client knows the session by the time its
    // call returns. This also marks the client as attached, which decides whether it gets the
    // page's events later on.
    row("setAutoAttach", R"({"id":2,"method":"Target.setAutoAttach","params":{"autoAttach":true,"flatten":true}})",
        {R"(send 1 {"method":"Target.attachedToTarget","params":{"sessionId":"orlo-page","targetInfo":INFO,"waitingForDebugger":false}})",
         R"(send 1 {"id":2,"result":{}})"},
        true);
    // Turning it off is only acknowledged. This client was not attached before, so the flag stays
    // false.
    row("setAutoAttach off does not detach", R"({"id":2,"method":"Target.setAutoAttach","params":{"autoAttach":false}})",
        {R"(send 1 {"id":2,"result":{}})"});
    // There is just one page to attach to, so the id zzz is not looked at. The session comes in
    // the reply alone, with no event, and the string id is given back as it was sent.
    row("attachToTarget, whatever target", R"({"id":"a","method":"Target.attachToTarget","params":{"targetId":"zzz"}})",
        {R"(send 1 {"id":"a","result":{"sessionId":"orlo-page"}})"}, true);
    row("detachFromTarget", R"({"id":3,"method":"Target.detachFromTarget"})", {R"(send 1 {"id":3,"result":{}})"});
    row("setDiscoverTargets", R"({"id":4,"method":"Target.setDiscoverTargets","params":{"discover":true}})",
        {R"(send 1 {"method":"Target.targetCreated","params":{"targetInfo":INFO}})", R"(send 1 {"id":4,"result":{}})"});
    row("setDiscoverTargets off", R"({"id":4,"method":"Target.setDiscoverTargets","params":{"discover":false}})",
        {R"(send 1 {"id":4,"result":{}})"});
    row("getTargets", R"({"id":5,"method":"Target.getTargets"})", {R"(send 1 {"id":5,"result":{"targetInfos":[INFO]}})"});
    row("getTargetInfo of the page", R"({"id":6,"method":"Target.getTargetInfo","params":{"targetId":"P1"}})",
        {R"(send 1 {"id":6,"result":{"targetInfo":INFO}})"});
    // With no target id the answer describes the browser itself.
    row("getTargetInfo of anything else", R"({"id":6,"method":"Target.getTargetInfo"})",
        {R"(send 1 {"id":6,"result":{"targetInfo":{"attached":true,"canAccessOpener":false,"targetId":"orlo-browser","title":"","type":"browser","url":""}}})"});
    row("getBrowserContexts", R"({"id":7,"method":"Target.getBrowserContexts"})",
        {R"(send 1 {"id":7,"result":{"browserContextIds":["orlo-context"]}})"});
    row("getWindowForTarget", R"({"id":8,"method":"Browser.getWindowForTarget"})",
        {R"(send 1 {"id":8,"result":{"bounds":{"windowState":"normal"},"windowId":1}})"});
    // These three are acknowledged with an empty result and nothing reaches the engine, so a
    // client that sends them during its setup can go on.
    for (const char* method : {"Browser.setWindowBounds", "Browser.setDownloadBehavior", "Target.setRemoteLocations"}) {
        const QByteArray request = QByteArray(R"({"id":9,"method":")") + method + "\"}";
        QTest::newRow(method) << request << QStringList{R"(send 1 {"id":9,"result":{}})"} << false;
    }
    // The list comes from the router, so a method added there gets a row here without a change to
    // the test. Each must be refused with the same code and message.
    for (const QString& method : Router::refused()) {
        const QByteArray request = R"({"id":10,"method":")" + method.toUtf8() + "\"}";
        QTest::newRow(qPrintable(method)) << request
                                          << QStringList{R"(send 1 {"error":{"code":-32000,"message":"this endpoint is one Orlo panel; open a new panel yourself"},"id":10})"}
                                          << false;
    }
    // A page method needs the page's session in browser mode. Without it the answer is the
    // protocol's error for a method that does not exist, and the page does not navigate.
    row("a page method without a session", R"({"id":11,"method":"Page.navigate","params":{"url":"https://example.com/"}})",
        {R"(send 1 {"error":{"code":-32601,"message":"'Page.navigate' wasn't found"},"id":11})"});
    // A request without an id is still answered, and the error then carries no id either.
    row("the account's cookies", R"({"method":"Storage.getCookies"})",
        {R"(send 1 {"error":{"code":-32601,"message":"'Storage.getCookies' wasn't found"}})"});
}

void CDPTargetRouterTest::browserLevelTable()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, expected);
    QFETCH(bool, attachedAfter);
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    QCOMPARE(described(router.step(1, request)), expected);
    QCOMPARE(router.clients().value(1).attachedToPage, attachedAfter);
    // Nothing may be left waiting for the engine, since every row is answered on the spot.
    QVERIFY(router.pending().isEmpty());
}

// Each row is one method with its params and the verdict on it, which agentScope() tries on every
// path a message can take. The column forwarded holds for the user's developer tools and
// agentForwarded for an agent. ROOT in params stands for the folder made by fileTree().
void CDPTargetRouterTest::agentScope_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("forwarded");
    // On an agent's channel: forwarded, or refused with the code.
    QTest::addColumn<bool>("agentForwarded");
    // Read only when the agent's call is refused; rows that are forwarded may leave 0 here. A
    // refusal on the developer tools' channel is expected to be -32000 in every row.
    QTest::addColumn<int>("agentCode");
    // The params the engine is sent, when checked, on an agent's channel and
    // on the developer tools'.
    QTest::addColumn<QByteArray>("sent");
    // An empty value in either column means that the forwarded params are not compared.
    QTest::addColumn<QByteArray>("sentByTools");

    // For rows with one verdict on both channels. The forwarded params are left unchecked.
    const auto row = [](const char* name, const char* method, const char* params, bool forwarded, bool pinned = false) {
        QTest::newRow(name) << QByteArray(method) << QByteArray(params) << pinned << forwarded << forwarded << -32000 << QByteArray()
                            << QByteArray();
    };
    // Rows whose answer differs on an agent's channel; the user's docked
    // developer tools keep the page's whole set of tools.
    const auto agentRow = [](const char* name, const char* method, const char* params, bool forwarded, bool agentForwarded,
                             int agentCode = -32000, const char* sent = "") {
        // The developer tools' params must arrive just as they were given, so the row's own params
        // are the expected ones, even where the agent's version is rewritten.
        QTest::newRow(name) << QByteArray(method) << QByteArray(params) << false << forwarded << agentForwarded << agentCode
                            << QByteArray(sent) << QByteArray(params);
    };
    // Beyond the page: the browser, the account's storage, the machine, other targets.
    row("Browser.close", "Browser.close", "{}", false);
    // browserLevelTable_data() has the same method answered. There it comes without a session;
    // here it comes from a page-mode client or on a session, where browser methods are refused.
    row("Browser.getVersion", "Browser.getVersion", "{}", false);
    row("Storage.getCookies", "Storage.getCookies", "{}", false);
    row("Storage.clearDataForOrigin", "Storage.clearDataForOrigin", R"({"origin":"*","storageTypes":"all"})", false);
    row("SystemInfo.getProcessInfo", "SystemInfo.getProcessInfo", "{}", false);
    row("Target.createTarget", "Target.createTarget", R"({"url":"about:blank"})", false);
    row("Target.closeTarget", "Target.closeTarget", R"({"targetId":"P1"})", false);
    // Also answered at browser level but refused on a page's session, where the engine would be
    // the one to list the targets.
    row("Target.getTargets", "Target.getTargets", "{}", false);
    row("Target.attachToTarget", "Target.attachToTarget", R"({"targetId":"other-panel","flatten":true})", false);
    row("Target.setDiscoverTargets", "Target.setDiscoverTargets", R"({"discover":true})", false);
    row("Target.createBrowserContext", "Target.createBrowserContext", "{}", false);
    // The page's own frames and workers.
    row("Target.setAutoAttach", "Target.setAutoAttach", R"({"autoAttach":true,"flatten":true})", true);
    // With no target id it asks about the target of the session itself, so an agent may send it
    // too. The rows that name a target follow further down.
    row("Target.getTargetInfo", "Target.getTargetInfo", "{}", true);
    row("Target.detachFromTarget", "Target.detachFromTarget", R"({"sessionId":"X"})", true);
    row("page work", "Runtime.evaluate", R"({"expression":"1+1"})", true);
    row("network events", "Network.enable", "{}", true);
    // Navigations.
    row("https", "Page.navigate", R"({"url":"https://example.com/"})", true);
    // The scheme is compared without regard to case, and the FILE row below needs that just as
    // much.
    row("http", "Page.navigate", R"({"url":"HTTP://localhost:3000/"})", true);
    // Local files: a folder listed, another agent's token read.
    row("file", "Page.navigate", R"({"url":"file:///tmp/x.html"})", false);
    row("FILE", "Page.navigate", R"({"url":"FILE:///tmp/x.html"})", false);
    // URL parsers drop leading blanks and tabs, so a check that looked at the first characters
    // only would find no scheme here while the engine opened the file. The \t is JSON's escape for
    // a tab.
    row("blanks before file", "Page.navigate", R"({"url":" \tfile:///tmp/x.html"})", false);
    row("data", "Page.navigate", R"({"url":"data:text/html,hi"})", true);
    row("about:blank", "Page.navigate", R"({"url":"about:blank"})", true);
    row("the engine's own pages", "Page.navigate", R"({"url":"chrome://password-manager"})", false);
    row("an escaped engine page", "Page.navigate", R"({"url":"\u0063hrome://settings"})", false);
    row("a blank before the scheme", "Page.navigate", R"({"url":" chrome://settings"})", false);
    row("javascript", "Page.navigate", R"({"url":"javascript:void 0"})", false);
    row("view-source", "Page.navigate", R"({"url":"view-source:https://example.com/"})", false);
    // Of the about pages only about:blank passes.
    row("another about page", "Page.navigate", R"({"url":"about:settings"})", false);
    // JSON parsers differ on which of two equal keys wins. If the router read the first and the
    // engine the second, the check would have passed the wrong address, so a doubled member is
    // refused.
    row("a second url", "Page.navigate", R"({"url":"https://example.com/","url":"chrome://settings"})", false);
    // There is no address to judge, so the call goes on and the engine gives its own answer.
    row("no url", "Page.navigate", "{}", true);
    row("history", "Page.navigateToHistoryEntry", R"({"entryId":3})", true);
    // Downloads go through the user's dialog.
    row("download folder", "Page.setDownloadBehavior", R"({"behavior":"allow","downloadPath":"/root/.config/autostart"})", false);
    // Cookies: the page's own site only (the page is on localhost).
    row("all cookies", "Network.getAllCookies", "{}", false);
    row("clear all cookies", "Network.clearBrowserCookies", "{}", false);
    // Without urls the engine answers for every frame's address: the
    // page's own is named.
    QTest::newRow("the page's cookies") << QByteArray("Network.getCookies") << QByteArray("{}") << false << true << true << -32000
                                        << QByteArray(R"({"urls":["http://localhost:3000/"]})") << QByteArray(R"({"urls":["http://localhost:3000/"]})");
    row("own cookies by url", "Network.getCookies", R"({"urls":["http://LOCALHOST:3000/a","https://localhost/"]})", true);
    row("another site's cookies", "Network.getCookies", R"({"urls":["https://mail.example.com/"]})", false);
    // One foreign address refuses the whole call; the list is not trimmed to the page's own.
    row("one other among own", "Network.getCookies", R"({"urls":["http://localhost:3000/","https://example.com/"]})", false);
    // An empty list is refused, unlike a list left out, for which the router fills in the page's
    // address.
    row("no urls at all", "Network.getCookies", R"({"urls":[]})", false);
    row("set own by url", "Network.setCookie", R"({"name":"a","value":"1","url":"http://localhost:3000/"})", true);
    // The leading dot of a cookie domain is ignored in the comparison.
    row("set own by domain", "Network.setCookie", R"({"name":"a","value":"1","domain":".localhost"})", true);
    row("set another site's", "Network.setCookie", R"({"name":"sid","value":"x","domain":".example.com"})", false);
    // When both are given, both have to be the page's own. A matching url does not make up for a
    // foreign domain.
    row("own url, other domain", "Network.setCookie", R"({"name":"a","value":"1","url":"http://localhost/","domain":"example.com"})", false);
    row("a second domain", "Network.setCookie", R"({"name":"a","value":"1","domain":"localhost","domain":"example.com"})", false);
    row("set several own", "Network.setCookies", R"({"cookies":[{"name":"a","value":"1","url":"http://localhost/"}]})", true);
    // Every cookie in the list is checked; the second one here is enough to refuse the call.
    row("set several, one other", "Network.setCookies",
        R"({"cookies":[{"name":"a","value":"1","url":"http://localhost/"},{"name":"b","value":"2","domain":"example.com"}]})", false);
    row("delete own", "Network.deleteCookies", R"({"name":"a","url":"http://localhost:3000/"})", true);
    row("delete another site's", "Network.deleteCookies", R"({"name":"sid","domain":"example.com"})", false);
    // A pinned panel stays on loopback.
    row("pinned, loopback", "Page.navigate", R"({"url":"http://localhost:3000/"})", true, true);
    // The same address passes in the row named https above, where the router has no pin.
    row("pinned, public", "Page.navigate", R"({"url":"https://example.com/"})", false, true);
    row("pinned, file", "Page.navigate", R"({"url":"file:///etc/passwd"})", false, true);

    // Domains that act for the whole account.
    agentRow("ignore certificate errors", "Security.setIgnoreCertificateErrors", R"({"ignore":true})", true, false);
    // Enabling the domain is refused as well, not just the calls that change something.
    agentRow("Security.enable", "Security.enable", "{}", true, false);
    // A service worker belongs to an origin, not to a page, so this domain and the storage domains
    // below reach past the panel. An agent is refused these calls, while the developer tools keep
    // them.
    agentRow("every origin's workers", "ServiceWorker.enable", "{}", true, false);
    agentRow("another origin's worker run", "ServiceWorker.startWorker", R"({"scopeURL":"http://mail.localhost/"})", true, false);
    agentRow("a push to another origin", "ServiceWorker.deliverPushMessage",
             R"({"origin":"http://mail.localhost","registrationId":"1","data":"x"})", true, false);
    agentRow("a sync event", "ServiceWorker.dispatchSyncEvent", R"({"origin":"http://mail.localhost","registrationId":"1","tag":"t","lastChance":true})", true, false);
    agentRow("another site's worker removed", "ServiceWorker.unregister", R"({"scopeURL":"http://mail.localhost/"})", true, false);
    agentRow("another origin's caches", "CacheStorage.requestCacheNames", R"({"securityOrigin":"http://mail.localhost"})", true, false);
    agentRow("another origin's database", "IndexedDB.requestDatabaseNames", R"({"securityOrigin":"http://mail.localhost"})", true, false);
    agentRow("another origin's local storage", "DOMStorage.getDOMStorageItems",
             R"({"storageId":{"securityOrigin":"http://mail.localhost","isLocalStorage":true}})", true, false);
    agentRow("the account's cache", "Network.clearBrowserCache", "{}", true, false);
    agentRow("another origin's files", "FileSystem.getDirectory",
             R"({"bucketFileSystemLocator":{"storageKey":"http://mail.localhost/","pathComponents":[]}})", true, false);
    agentRow("another origin's background events", "BackgroundService.startObserving", R"({"service":"backgroundSync"})", true, false);
    agentRow("installed web apps", "PWA.getOsAppState", R"({"manifestId":"http://mail.localhost/"})", true, false);
    agentRow("an extension loaded", "Extensions.loadUnpacked", R"({"path":"/tmp/x"})", true, false);
    agentRow("the browser's trace", "Tracing.start", "{}", true, false);
    // A second way to ask for cookies, to be refused to an agent although Network.getCookies is
    // open to it within limits.
    agentRow("every frame's cookies", "Page.getCookies", "{}", true, false);
    // Attached targets speak on sessions of their own, which the scope reads;
    // nested in another session's messages, they would pass by unread.
    agentRow("attaching, flattened", "Target.setAutoAttach", R"({"autoAttach":true,"flatten":true,"waitForDebuggerOnStart":false})", true, true);
    agentRow("attaching, nested", "Target.setAutoAttach", R"({"autoAttach":true,"flatten":false,"waitForDebuggerOnStart":false})", true, false);
    // A flatten that is left out counts as false, so this is judged like the row before.
    agentRow("attaching, nested by default", "Target.setAutoAttach", R"({"autoAttach":true,"waitForDebuggerOnStart":false})", true, false);
    // Nothing gets attached when autoAttach is false, so the call passes without flatten.
    agentRow("attaching stopped", "Target.setAutoAttach", R"({"autoAttach":false,"waitForDebuggerOnStart":false})", true, true);
    agentRow("another origin's resource", "Network.loadNetworkResource",
             R"({"frameId":"F","url":"http://mail.localhost/inbox","options":{"disableCache":true,"includeCredentials":true}})", true, false);
    // Leaving out the credentials does not help: the scheme already rules the file out.
    agentRow("a local file as a resource", "Network.loadNetworkResource",
             R"({"frameId":"F","url":"file:///etc/passwd","options":{"disableCache":true,"includeCredentials":false}})", true, false);
    // Same scheme, host and port as the page, so it passes with credentials too.
    agentRow("the page's own resource", "Network.loadNetworkResource",
             R"({"frameId":"F","url":"http://localhost:3000/app.js","options":{"disableCache":true,"includeCredentials":true}})", true, true);
    agentRow("a request sent on to a file", "Fetch.continueRequest", R"({"requestId":"r","url":"file:///etc/passwd"})", true, false);
    // Unlike Network.loadNetworkResource, this call may name another origin on the web; only the
    // row with the file address is refused.
    agentRow("a request sent on to the web", "Fetch.continueRequest", R"({"requestId":"r","url":"https://example.com/"})", true, true);

    // Targets: the page and those attached under it (the frame F1 on X).
    agentRow("another target's info", "Target.getTargetInfo", R"({"targetId":"OTHER-PANEL"})", true, false, -32602);
    // An id that is no string is answered like an id that is not known, with -32602, and does not
    // go on to the engine.
    agentRow("a target id that is no string", "Target.getTargetInfo", R"({"targetId":7})", true, false, -32602);
    agentRow("the page's info", "Target.getTargetInfo", R"({"targetId":"P1"})", true, true);
    // F1 is known only because agentScope() feeds the router an attach event for it before sending
    // the request.
    agentRow("an attached frame's info", "Target.getTargetInfo", R"({"targetId":"F1"})", true, true);

    // Files handed to the page: inside the panel's project or the agent's
    // worktree, resolved; anything else refuses the whole call.
    agentRow("a project file", "DOM.setFileInputFiles", R"({"files":["ROOT/project/a.txt"],"nodeId":4})", true, true, 0,
             R"({"files":["ROOT/project/a.txt"],"nodeId":4})");
    // Both allowed folders may be mixed in one call, and the files keep their order.
    agentRow("a worktree file", "DOM.setFileInputFiles", R"({"files":["ROOT/worktree/b.txt","ROOT/project/a.txt"],"nodeId":4})", true,
             true, 0, R"({"files":["ROOT/worktree/b.txt","ROOT/project/a.txt"],"nodeId":4})");
    agentRow("no files", "DOM.setFileInputFiles", R"({"files":[],"nodeId":4})", true, true);
    agentRow("a file outside", "DOM.setFileInputFiles", R"({"files":["ROOT/outside/secret"],"nodeId":4})", true, false);
    // One file outside refuses the call as a whole; the file inside is not sent on alone.
    agentRow("one outside among inside", "DOM.setFileInputFiles", R"({"files":["ROOT/project/a.txt","/etc/hostname"],"nodeId":4})", true,
             false);
    // As text this path starts with the project folder. Only after the .. is resolved does it turn
    // out to lie in outside.
    agentRow("through ..", "DOM.setFileInputFiles", R"({"files":["ROOT/project/../outside/secret"],"nodeId":4})", true, false);
    agentRow("back in through ..", "DOM.setFileInputFiles", R"({"files":["ROOT/outside/../project/a.txt"],"nodeId":4})", true, true, 0,
             R"({"files":["ROOT/project/a.txt"],"nodeId":4})");
    // The link lies in the project but its target does not, and the target decides.
    agentRow("linked out", "DOM.setFileInputFiles", R"({"files":["ROOT/project/link-out"],"nodeId":4})", true, false);
    // Here the link is a folder in the middle of the path, so looking at the last part alone would
    // not be enough.
    agentRow("a linked folder out", "DOM.setFileInputFiles", R"({"files":["ROOT/project/folder-out/secret"],"nodeId":4})", true, false);
    // The support folder is named as an exception when the scope is built, and it wins over the
    // project folder around it.
    agentRow("the support folder in the project", "DOM.setFileInputFiles", R"({"files":["ROOT/project/support/panels.url"],"nodeId":4})",
             true, false);
    // A relative path depends on the working directory of whichever process opens it, so it is
    // refused and not resolved.
    agentRow("a relative path", "DOM.setFileInputFiles", R"({"files":["a.txt"],"nodeId":4})", true, false);
    agentRow("a path that is no string", "DOM.setFileInputFiles", R"({"files":[1],"nodeId":4})", true, false);
    // The path lies in the project, but a file that does not exist cannot be resolved through its
    // links.
    agentRow("a file that is not there", "DOM.setFileInputFiles", R"({"files":["ROOT/project/none.txt"],"nodeId":4})", true, false);
    // As with two urls: the check could read one list and the engine the other.
    agentRow("a second files member", "DOM.setFileInputFiles", R"({"files":["ROOT/project/a.txt"],"files":["ROOT/outside/secret"],"nodeId":4})",
             true, false);
    // The files of a drag lie one level deeper, in data, and are checked by the same rule.
    agentRow("a dropped project file", "Input.dispatchDragEvent",
             R"({"type":"drop","x":1,"y":1,"data":{"items":[],"files":["ROOT/project/a.txt"],"dragOperationsMask":1}})", true, true);
    agentRow("a dropped file outside", "Input.dispatchDragEvent",
             R"({"type":"drop","x":1,"y":1,"data":{"items":[],"files":["ROOT/outside/secret"],"dragOperationsMask":1}})", true, false);
    // The files are already named when the drag enters, so that step is checked like the drop.
    agentRow("a dropped link out", "Input.dispatchDragEvent",
             R"({"type":"dragEnter","x":1,"y":1,"data":{"items":[],"files":["ROOT/project/link-out"],"dragOperationsMask":1}})", true, false);
    // A drag that names no files has nothing to check and passes.
    agentRow("a drag of text", "Input.dispatchDragEvent",
             R"({"type":"drop","x":1,"y":1,"data":{"items":[{"mimeType":"text/plain","data":"hi"}],"dragOperationsMask":1}})", true, true);
    agentRow("a chooser answered outside", "Page.handleFileChooser", R"({"action":"accept","files":["ROOT/outside/secret"]})", true, false);
}

// Runs a row on both channels and three kinds of session, six fresh routers in all. A forwarded
// call must give exactly one Forward. A refused one must give exactly one error to the client and
// leave no trace in the router: nothing pending and no forward id used.
void CDPTargetRouterTest::agentScope()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, params);
    QFETCH(bool, pinned);
    QFETCH(bool, forwarded);
    QFETCH(bool, agentForwarded);
    QFETCH(int, agentCode);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, sentByTools);
    const QString root = fileTree();
    QVERIFY(!root.isEmpty());
    // The folder is known only at run time, so it is filled in here, in the request and in both
    // expected versions alike.
    params.replace("ROOT", root.toUtf8());
    sent.replace("ROOT", root.toUtf8());
    sentByTools.replace("ROOT", root.toUtf8());

    // Every way a message reaches the engine: page mode, and browser mode on
    // the page's session or on another (a frame attached under it); on the
    // user's developer tools' channel and on an agent's.
    struct Way {
        // One path to the engine: the client's mode, the session member of the request (none when
        // null), and the session a refusal has to carry.
        Mode mode;
        const char* session;
        std::optional<QString> answeredSession;
    };
    for (const bool agent : {false, true}) {
        for (const Way& way : {Way{Mode::page, nullptr, std::nullopt}, Way{Mode::browser, "orlo-page", QString("orlo-page")},
                               Way{Mode::browser, "X", QString("X")}}) {
            // The pin and the scope are separate options. An agent's scope gets two folders it may
            // take files from and one folder inside them that it may not; the developer tools get
            // no scope at all.
            Router router(pageInfo(), firstId, pinned ? std::optional(PanelPin{}) : std::nullopt,
                          agent ? std::optional(CDPAgentScope({root + "/project", root + "/worktree"}, {root + "/project/support"}))
                                : std::nullopt);
            router.bootstrap();
            router.attach(1, way.mode);
            // Makes session X and its target F1 known to the router. Without this event an agent's
            // request on X would be answered as one on an unknown session, and the row asking
            // about F1 would be refused. The frame has the page's origin, so it is not let go.
            router.stepFromEngine(R"({"method":"Target.attachedToTarget","params":{"sessionId":"X","targetInfo":{"targetId":"F1","type":"iframe","url":"http://localhost:3000/frame"},"waitingForDebugger":false}})");
            // Kept to check that a refusal uses up no id.
            const qint64 next = router.nextForwardId();
            // The message is put together as text because some rows have the same member twice,
            // and a QJsonObject would keep only one of them.
            QByteArray request = R"({"id":41,"method":")" + method + R"(","params":)" + params;
            if (way.session)
                request += R"(,"sessionId":")" + QByteArray(way.session) + "\"";
            request += "}";
            const QString context = QStringLiteral("%1 channel: %2").arg(agent ? "agent's" : "developer tools'", QString::fromUtf8(request));
            const Effects effects = router.step(1, request);
            QCOMPARE(effects.size(), size_t(1));
            if (agent ? agentForwarded : forwarded) {
                const auto* forward = std::get_if<Router::Forward>(&effects[0]);
                QVERIFY2(forward, qPrintable(context));
                // Compared as objects, so only the content counts. The branch is skipped where a
                // row has no expected params.
                if (const QByteArray& expected = agent ? sent : sentByTools; !expected.isEmpty())
                    QVERIFY2(object(forward->message).value("params").toObject() == object(expected),
                             qPrintable(context + " went as " + QString::fromUtf8(forward->message)));
                continue;
            }
            const auto* send = std::get_if<Router::Send>(&effects[0]);
            QVERIFY2(send, qPrintable(context));
            const QJsonObject answer = object(send->message);
            QCOMPARE(answer.value("id"), QJsonValue(41));
            QVERIFY2(answer.value("error").toObject().value("code") == QJsonValue(agent ? agentCode : -32000),
                     qPrintable(context + " was answered " + QString::fromUtf8(send->message)));
            // A page-mode client must get no session member, and a browser-mode client must get
            // the one it sent; otherwise it could not match the answer to its session.
            QCOMPARE(answer.contains("sessionId"), bool(way.answeredSession));
            if (way.answeredSession)
                QCOMPARE(answer.value("sessionId").toString(), *way.answeredSession);
            QVERIFY(router.pending().isEmpty());
            // The next id is unchanged, so the refused call was not even numbered for the engine.
            QCOMPARE(router.nextForwardId(), next);
        }
    }
}

// Plays the attached targets of a page to an agent. Those with the page's origin are announced;
// others are let go, and their events, changes and ids stay hidden. The later steps build on the
// earlier ones: F stays attached until it moves to another origin, and W hangs under F. The
// closing part repeats one case without a scope to show that the limits belong to the agent.
void CDPTargetRouterTest::anAgentIsGivenItsOriginsTargetsOnly()
{
    Router router(pageInfo(), firstId, std::nullopt, CDPAgentScope());
    router.bootstrap();
    router.attach(1, Mode::browser);
    // Attaches the client to the page. Without it, no attach event would reach the client and the
    // tests for silence below would prove nothing.
    router.step(1, R"({"id":1,"method":"Target.setAutoAttach","params":{"autoAttach":true,"flatten":true}})");
    // Builds an attach event. The target id is the session with T- in front, which the later steps
    // use to name targets. The parent is the session the event arrives on and stays out for
    // targets right under the page.
    const auto attached = [](const char* session, const char* type, const char* url, bool waiting, const char* parent = nullptr) {
        QByteArray event = QByteArray(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") + session
                           + R"(","targetInfo":{"targetId":"T-)" + session + R"(","type":")" + type + R"(","url":")" + url
                           + R"("},"waitingForDebugger":)" + (waiting ? "true" : "false") + "}";
        if (parent)
            event += R"(,"sessionId":")" + QByteArray(parent) + "\"";
        return event + "}";
    };
    // The router numbers its own messages from the same counter as forwarded ones, so the ids
    // expected below are counted from here.
    const qint64 next = router.nextForwardId();

    // The page's own origin's frame and worker reach the agent.
    QCOMPARE(described(router.stepFromEngine(attached("F", "iframe", "http://localhost:3000/frame", true))).size(), 1);
    QCOMPARE(described(router.stepFromEngine(attached("W", "worker", "blob:http://localhost:3000/1", false, "F"))).size(), 1);
    // A service worker, another origin's frame (at any depth) and any other
    // kind of target are let run and let go, unseen.
    const QString run = QStringLiteral(R"(forward {"id":%1,"method":"Runtime.runIfWaitingForDebugger","params":{},"sessionId":"SW"})");
    // A target that waits for a debugger is first let run and then detached, so it does not stay
    // stopped. That makes two messages with two ids in a row.
    const QString detachWorker = QStringLiteral(R"(forward {"id":%1,"method":"Target.detachFromTarget","params":{"sessionId":"SW"}})");
    // M was attached under F, so the detach has to be sent on F's session. It was not waiting, so
    // there is no run message and the id is the third.
    const QString detachFrame = QStringLiteral(R"(forward {"id":%1,"method":"Target.detachFromTarget","params":{"sessionId":"M"},"sessionId":"F"})");
    const QStringList workerLetGo{run.arg(next), detachWorker.arg(next + 1)};
    QCOMPARE(described(router.stepFromEngine(attached("SW", "service_worker", "http://localhost:3000/sw.js", true))), workerLetGo);
    const QStringList frameLetGo{detachFrame.arg(next + 2)};
    QCOMPARE(described(router.stepFromEngine(attached("M", "iframe", "http://mail.localhost/", false, "F"))), frameLetGo);
    // One reason each: P is a page, O has another port, S another scheme, and D and B have
    // addresses without the page's origin. Only the absence of sends is checked, so the forwards
    // that let them go use up ids uncounted.
    for (const auto& [session, type, url] : {std::tuple{"P", "page", "http://localhost:3000/"}, std::tuple{"O", "iframe", "http://localhost:3001/"},
                                             std::tuple{"S", "shared_worker", "https://localhost:3000/"}, std::tuple{"D", "worker", "data:text/javascript,1"},
                                             std::tuple{"B", "iframe", "about:blank"}})
        QVERIFY2(described(router.stepFromEngine(attached(session, type, url, false))).filter("send").isEmpty(), session);
    // What they say reaches nobody, nor does their detachment; the agent
    // cannot name them.
    const QByteArray consoleOnWorker = R"({"method":"Runtime.consoleAPICalled","params":{"args":[]},"sessionId":"SW"})";
    // The agent was not told that SW was attached, so it must not hear that SW is detached.
    const QByteArray workerDetached = R"({"method":"Target.detachedFromTarget","params":{"sessionId":"SW"}})";
    const QByteArray consoleOnNested = R"({"method":"Runtime.consoleAPICalled","params":{"args":[]},"sessionId":"SW2"})";
    QVERIFY(router.stepFromEngine(consoleOnWorker).empty());
    // Nor what the engine tells of their changes before they have gone: the
    // other site's address and title stay unseen.
    const QByteArray workerChanged =
        R"j({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T-SW","type":"service_worker","url":"http://localhost:3000/sw.js","title":"Inbox (3)"}}})j";
    QVERIFY(router.stepFromEngine(workerChanged).empty());
    const QByteArray frameChanged =
        R"j({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T-M","type":"iframe","url":"http://mail.localhost/inbox","title":"Inbox (3)"}},"sessionId":"F"})j";
    QVERIFY(router.stepFromEngine(frameChanged).empty());
    // Comes after the change events on purpose: those have to be silent while the router still
    // knows the worker as one being let go.
    QVERIFY(router.stepFromEngine(workerDetached).empty());
    // SW2 has the page's origin, but its parent M has been let go, so it stays hidden. No effect
    // at all is expected, not even a detach of its own.
    QVERIFY(router.stepFromEngine(attached("SW2", "worker", "http://localhost:3000/w.js", false, "M")).empty());
    QVERIFY(router.stepFromEngine(consoleOnNested).empty());
    // Gives the error code if there is exactly one effect and it is a Send. Forwards, drops,
    // several effects and answers without an error all come out as 0, which none of the expected
    // codes is.
    const auto errorCode = [](const Effects& effects) {
        const auto* send = effects.size() == 1 ? std::get_if<Router::Send>(&effects[0]) : nullptr;
        return send ? object(send->message).value("error").toObject().value("code").toInt() : 0;
    };
    const auto evaluateOn = [&](const char* session) {
        return router.step(1, QByteArray(R"({"id":5,"method":"Runtime.evaluate","params":{"expression":"indexedDB"},"sessionId":")") + session
                                  + "\"}");
    };
    // Hidden sessions and one that does not exist get the same code, so the agent cannot learn
    // from the answer that a hidden target is there.
    for (const char* session : {"SW", "M", "SW2", "unknown"})
        QVERIFY2(errorCode(evaluateOn(session)) == -32001, session);
    // W is the counterpart: announced above, so a request on it goes through to the engine.
    const Effects onWorker = evaluateOn("W");
    QVERIFY(std::holds_alternative<Router::Forward>(onWorker.at(0)));

    // Target infos: the page, what is attached under it, and nothing else.
    const auto info = [&](const QByteArray& params) {
        // Sent without a session, so the router answers from what it knows itself. The std::get
        // relies on the first effect being a Send.
        return object(std::get<Router::Send>(router.step(1, QByteArray(R"({"id":7,"method":"Target.getTargetInfo","params":)") + params + "}")[0]).message);
    };
    const auto infoOf = [&](const char* targetId) {
        return info(QByteArray(R"({"targetId":")") + targetId + "\"}").value("result").toObject().value("targetInfo").toObject();
    };
    QCOMPARE(infoOf("T-F").value("url").toString(), QString("http://localhost:3000/frame"));
    QCOMPARE(infoOf("P1").value("type").toString(), QString("page"));
    QCOMPARE(info("{}").value("result").toObject().value("targetInfo").toObject().value("type").toString(), QString("browser"));
    const QJsonObject unknownTarget{{"code", -32602}, {"message", "No target with given id found"}};
    // The whole error object is compared, so a hidden target and an id that was made up cannot be
    // told apart by the message either.
    for (const char* targetId : {"T-SW", "T-M", "OTHER-PANEL"})
        QVERIFY2(info(QByteArray(R"({"targetId":")") + targetId + "\"}").value("error").toObject() == unknownTarget, targetId);

    // The frame goes to another origin: it is let go, and the agent is told
    // when it has gone.
    const qint64 before = router.nextForwardId();
    // The frame's id is the same as its target's id, T-F, and the message comes on its session.
    // The new address has another host and so another origin.
    const QByteArray frameLeaves =
        R"({"method":"Page.frameNavigated","params":{"frame":{"id":"T-F","parentId":"top","url":"http://mail.localhost/"}},"sessionId":"F"})";
    const QStringList frameLetGoAfterMoving{QStringLiteral(R"(forward {"id":%1,"method":"Target.detachFromTarget","params":{"sessionId":"F"}})").arg(before)};
    // F was attached right under the page, so its detach carries no outer session.
    QCOMPARE(described(router.stepFromEngine(frameLeaves)), frameLetGoAfterMoving);
    const QByteArray contextInLeaving = R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":9}},"sessionId":"F"})";
    // From the navigation on, F is silent although the engine has not detached it yet; the context
    // belongs to the other origin.
    QVERIFY(router.stepFromEngine(contextInLeaving).empty());
    QCOMPARE(errorCode(evaluateOn("F")), -32001);
    const QByteArray frameDetached = R"({"method":"Target.detachedFromTarget","params":{"sessionId":"F"}})";
    const QStringList toldOfDetachment{R"(send 1 {"method":"Target.detachedFromTarget","params":{"sessionId":"F"},"sessionId":"orlo-page"})"};
    // The agent was told of F, so it must also be told of its end, unlike with SW above. The event
    // came without a session and gets the page's.
    QCOMPARE(described(router.stepFromEngine(frameDetached)), toldOfDetachment);
    // The same for a target whose info changes; what was under the frame
    // went with it.
    QCOMPARE(errorCode(evaluateOn("W")), -32001);
    router.stepFromEngine(attached("F2", "iframe", "http://localhost:3000/two", false));
    const QByteArray infoChanged =
        R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"T-F2","type":"iframe","url":"http://mail.localhost/"}}})";
    // The address can also change by this event, with no navigation told on the session. The
    // target is then found by its id, T-F2.
    const Effects changed = router.stepFromEngine(infoChanged);
    QVERIFY2(changed.size() == 1 && std::holds_alternative<Router::Forward>(changed[0]), qPrintable(described(changed).join('\n')));
    // Already unknown to the agent, before the engine has confirmed the detach.
    QCOMPARE(info(R"({"targetId":"T-F2"})").value("error").toObject().value("code").toInt(), -32602);

    // The user's developer tools are given every target.
    Router tools = bootstrapped();
    tools.attach(1, Mode::browser);
    tools.step(1, R"({"id":1,"method":"Target.setAutoAttach","params":{"autoAttach":true,"flatten":true}})");
    // A service worker of another origin, which an agent would not see, reaches the developer
    // tools as a single message.
    QCOMPARE(described(tools.stepFromEngine(attached("SW", "service_worker", "http://mail.localhost/sw.js", true))).size(), 1);
}

// Each row gives an event from the engine and what an agent must receive of it. The developer
// tools must receive the event itself. The ids "other" and "own" belong to requests that the test
// tells the router of beforehand.
void CDPTargetRouterTest::otherSitesCookiesAreCutFromEvents_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QByteArray>("expected");
    // The page is on localhost; mail.example.com is a site the user is
    // signed in to. A request is told first; then its extra information.
    const auto row = [](const char* name, const char* event, const char* expected) {
        QTest::newRow(name) << QByteArray(event) << QByteArray(expected);
    };
    // Cookies are judged one by one by their domain, so the one for .localhost stays in the list.
    // The Cookie header goes as a whole because the request went to another site, while Accept
    // stays.
    row("another site's request cookies",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"other","associatedCookies":[{"blockedReasons":[],"cookie":{"name":"session","value":"S3CRET","domain":"mail.example.com","httpOnly":true}},{"blockedReasons":[],"cookie":{"name":"p","value":"own","domain":".localhost"}}],"headers":{"Cookie":"session=S3CRET","Accept":"*/*"}}})",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"other","associatedCookies":[{"blockedReasons":[],"cookie":{"name":"p","value":"own","domain":".localhost"}}],"headers":{"Accept":"*/*"}}})");
    row("the page's own request cookies",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"own","associatedCookies":[{"blockedReasons":[],"cookie":{"name":"p","value":"own","domain":"localhost"}}],"headers":{"Cookie":"p=own"}}})",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"own","associatedCookies":[{"blockedReasons":[],"cookie":{"name":"p","value":"own","domain":"localhost"}}],"headers":{"Cookie":"p=own"}}})");
    // With no address known for the id "early", the request is treated like another site's. The
    // header is written in lower case here and has to be found all the same.
    row("a request not yet told",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"early","associatedCookies":[{"blockedReasons":[],"cookie":{"name":"session","value":"S3CRET","domain":"mail.example.com"}}],"headers":{"cookie":"session=S3CRET"}}})",
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"early","associatedCookies":[],"headers":{}}})");
    // The same cookie appears as a header and once more in the raw header text, and both have to
    // go. From the text only that one line is cut; the status line, the other header and the blank
    // line at the end stay.
    row("another site's response cookies",
        R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"other","statusCode":200,"headers":{"Set-Cookie":"session=S3CRET; HttpOnly","Content-Type":"image/png"},"headersText":"HTTP/1.1 200 OK\r\nSet-Cookie: session=S3CRET; HttpOnly\r\nContent-Type: image/png\r\n\r\n","blockedCookies":[{"blockedReasons":["SameSiteLax"],"cookieLine":"other=S3CRET2"}],"exemptedCookies":[{"exemptionReason":"Scheme","cookie":{"name":"x","value":"S3CRET3","domain":"mail.example.com"}}]}})",
        R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"other","statusCode":200,"headers":{"Content-Type":"image/png"},"headersText":"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n","blockedCookies":[],"exemptedCookies":[]}})");
    // The event's own request is on localhost, but the redirect that led to it came from the mail
    // site. The redirect is judged by its own address, and both its response headers and its
    // request headers lose their cookies.
    row("a redirect's response on the request",
        R"({"method":"Network.requestWillBeSent","params":{"requestId":"r","request":{"url":"http://localhost:3000/next","headers":{}},"redirectResponse":{"url":"https://mail.example.com/login","headers":{"set-cookie":"session=S3CRET"},"requestHeaders":{"Cookie":"session=S3CRET"}}}})",
        R"({"method":"Network.requestWillBeSent","params":{"requestId":"r","request":{"url":"http://localhost:3000/next","headers":{}},"redirectResponse":{"url":"https://mail.example.com/login","headers":{},"requestHeaders":{}}}})");
    // Here the headers are a list of name and value pairs, so the whole entry is taken out of the
    // list.
    row("a paused response's headers",
        R"({"method":"Fetch.requestPaused","params":{"requestId":"i","request":{"url":"https://mail.example.com/"},"responseHeaders":[{"name":"Set-Cookie","value":"session=S3CRET"},{"name":"Server","value":"x"}]}})",
        R"({"method":"Fetch.requestPaused","params":{"requestId":"i","request":{"url":"https://mail.example.com/"},"responseHeaders":[{"name":"Server","value":"x"}]}})");
    // The raw line goes and the address stays, so the issue can still be understood.
    row("an issue's raw cookie line",
        R"({"method":"Audits.issueAdded","params":{"issue":{"code":"CookieIssue","details":{"cookieIssueDetails":{"rawCookieLine":"session=S3CRET","cookieUrl":"https://mail.example.com/"}}}}})",
        R"({"method":"Audits.issueAdded","params":{"issue":{"code":"CookieIssue","details":{"cookieIssueDetails":{"cookieUrl":"https://mail.example.com/"}}}}})");
}

void CDPTargetRouterTest::otherSitesCookiesAreCutFromEvents()
{
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, expected);
    // The same event is run with and without an agent's scope, each on a fresh router.
    for (const bool agent : {true, false}) {
        Router router(pageInfo(), firstId, std::nullopt, agent ? std::optional(CDPAgentScope()) : std::nullopt);
        router.bootstrap();
        router.attach(1, Mode::page);
        // These two events teach the router which address each request id belongs to, and the
        // extra information carries no address of its own. They have to come before the event
        // under test. Their effects are not looked at.
        router.stepFromEngine(R"({"method":"Network.requestWillBeSent","params":{"requestId":"other","request":{"url":"https://mail.example.com/pixel.png","headers":{}}}})");
        router.stepFromEngine(R"({"method":"Network.requestWillBeSent","params":{"requestId":"own","request":{"url":"http://localhost:3000/app.js","headers":{}}}})");
        const Effects effects = router.stepFromEngine(event);
        // Exactly one message must come out: the event is trimmed, not held back.
        QCOMPARE(effects.size(), size_t(1));
        const QJsonObject received = object(std::get<Router::Send>(effects[0]).message);
        // The user's own developer tools see what the engine says.
        QVERIFY2(received == object(agent ? expected : event), std::get<Router::Send>(effects[0]).message.constData());
    }
}

// Messages that a client may not send in either mode. Each fails to be one complete JSON object
// with a single string as its method and at most one session.
void CDPTargetRouterTest::malformedMessagesCostTheConnection_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("an array") << QByteArray(R"([{"method":"Page.enable"}])");
    QTest::newRow("no method") << QByteArray(R"({"id":1})");
    QTest::newRow("a method that is no string") << QByteArray(R"({"id":1,"method":7})");
    // With two methods a check could read Page.enable while the engine ran Browser.close, so the
    // message is not judged at all.
    QTest::newRow("two methods") << QByteArray(R"({"id":1,"method":"Page.enable","method":"Browser.close"})");
    QTest::newRow("two sessions") << QByteArray(R"({"id":1,"method":"Page.enable","sessionId":"orlo-page","sessionId":"Y"})");
    QTest::newRow("a raw NUL in a string") << QByteArray("{\"id\":1,\"method\":\"Page.enable\",\"params\":{\"a\":\"x\0y\"}}", 45);
    // The first object alone would be fine. What follows it must not reach the engine unread.
    QTest::newRow("text after the object") << QByteArray(R"({"id":1,"method":"Page.enable"} {"id":2,"method":"Browser.close"})");
    QTest::newRow("cut short") << QByteArray(R"({"id":1,"method":"Page.enable","params":{"a":[1,2})");
    // The byte 0xff does not occur in UTF-8 at all.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"id\":1,\"method\":\"Page.enable\",\"params\":{\"a\":\"\xff\"}}");
}

// The drop is the only effect: no error is sent first, and nothing is forwarded. Client 4 was not
// attached to the router, so there is no connection of its to drop.
void CDPTargetRouterTest::malformedMessagesCostTheConnection()
{
    QFETCH(QByteArray, message);
    for (const Mode mode : {Mode::browser, Mode::page}) {
        Router router = bootstrapped();
        router.attach(3, mode);
        QCOMPARE(described(router.step(3, message)), QStringList{"drop 3"});
        // Unknown clients get nothing at all.
        QVERIFY(router.step(4, message).empty());
    }
}

// Several clients share one Runtime domain in the engine. The first enable goes to the engine, a
// later one is answered here with the contexts known so far, and the disable goes out only when
// the last user has left. The forward ids show it: the final disable is 2000003, so the calls in
// between were not sent on.
void CDPTargetRouterTest::runtimeIsSharedAmongClients()
{
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    router.attach(2, Mode::browser);
    for (qint64 client : {1, 2})
        router.step(client, R"({"id":1,"method":"Target.setAutoAttach","params":{"autoAttach":true}})");

    QCOMPARE(described(router.step(1, R"({"id":10,"method":"Runtime.enable","sessionId":"orlo-page"})")),
             QStringList{R"(forward {"id":2000002,"method":"Runtime.enable"})"});
    // The router builds its list of live contexts from these events. Contexts 1, 2 and 3 are added
    // and 2 is taken out again, so the second client must be told of 1 and 3, in that order.
    router.stepFromEngine(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":1,"origin":"a"}}})");
    router.stepFromEngine(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":2,"origin":"b"}}})");
    router.stepFromEngine(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":3,"origin":"c"}}})");
    router.stepFromEngine(R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":2}})");
    // A frame's own contexts (with a session) are not the page's.
    router.stepFromEngine(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":9}},"sessionId":"F"})");

    // The second client is told of the live contexts and the engine hears nothing.
    QCOMPARE(described(router.step(2, R"({"id":20,"method":"Runtime.enable","sessionId":"orlo-page"})")),
             (QStringList{R"(send 2 {"method":"Runtime.executionContextCreated","params":{"context":{"id":1,"origin":"a"}},"sessionId":"orlo-page"})",
                          R"(send 2 {"method":"Runtime.executionContextCreated","params":{"context":{"id":3,"origin":"c"}},"sessionId":"orlo-page"})",
                          R"(send 2 {"id":20,"result":{},"sessionId":"orlo-page"})"}));
    // One of two leaving the domain is answered here; the engine keeps it.
    QCOMPARE(described(router.step(1, R"({"id":11,"method":"Runtime.disable","sessionId":"orlo-page"})")),
             QStringList{R"(send 1 {"id":11,"result":{},"sessionId":"orlo-page"})"});
    // Client 2 still uses the domain.
    QVERIFY(router.runtimeEnabled());
    // The last attached client going releases it.
    QVERIFY(router.detach(1).empty());
    // Client 1 had already left the domain, so its detach above caused nothing. Client 2 is the
    // last user, and the router now sends the disable in its own name.
    QCOMPARE(described(router.detach(2)), QStringList{R"(forward {"id":2000003,"method":"Runtime.disable"})"});
    QVERIFY(!router.runtimeEnabled());
    // The list is emptied along with the domain, so a client that enables it later is not told of
    // old contexts.
    QVERIFY(router.contexts().isEmpty());

    router.stepFromEngine(R"({"method":"Runtime.executionContextsCleared","params":{}})");
    QVERIFY(router.contexts().isEmpty());
}

// One event goes out in up to three ways. The attached browser client gets it with a session, the
// page client without one, and the browser client that did not attach gets nothing.
void CDPTargetRouterTest::eventsReachAttachedClientsInTheirForm()
{
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    router.attach(2, Mode::page);
    router.attach(3, Mode::browser); // never attaches
    router.step(1, R"({"id":1,"method":"Target.attachToTarget","params":{"targetId":"P1"}})");

    QCOMPARE(described(router.stepFromEngine(R"({"method":"Page.loadEventFired","params":{"timestamp":1}})")),
             (QStringList{R"(send 1 {"method":"Page.loadEventFired","params":{"timestamp":1},"sessionId":"orlo-page"})",
                          R"(send 2 {"method":"Page.loadEventFired","params":{"timestamp":1}})"}));
    // The event comes on a session of its own, X. The browser client gets that name unchanged, not
    // orlo-page, and for the page client the member is taken out.
    QCOMPARE(described(router.stepFromEngine(R"({"method":"Target.attachedToTarget","sessionId":"X","params":{}})")),
             (QStringList{R"(send 1 {"method":"Target.attachedToTarget","params":{},"sessionId":"X"})",
                          R"(send 2 {"method":"Target.attachedToTarget","params":{}})"}));
}

// Both clients use id 1, sent on as 2000002 and 2000003. The reply to the client that left must be
// thrown away; handed to client 2 by mistake, it would look like the answer to client 2's own
// request.
void CDPTargetRouterTest::repliesForDepartedClientsAreDropped()
{
    Router router = bootstrapped();
    router.attach(1, Mode::page);
    router.step(1, R"({"id":1,"method":"Page.enable"})");
    router.attach(2, Mode::page);
    router.step(2, R"({"id":1,"method":"Page.enable"})");
    router.detach(1);
    QVERIFY(router.stepFromEngine(R"({"id":2000002,"result":{}})").empty());
    QCOMPARE(described(router.stepFromEngine(R"({"id":2000003,"result":{}})")), QStringList{R"(send 2 {"id":1,"result":{}})"});
}

// Contrasts a page that moves with one that is destroyed. After the destruction every client is
// let go, browser-level ones included, whereas pageGone() in the next test keeps those.
void CDPTargetRouterTest::navigationAndDestruction()
{
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    router.attach(2, Mode::page);
    router.attach(3, Mode::browser);
    router.step(1, R"({"id":1,"method":"Target.setAutoAttach","params":{"autoAttach":true}})");

    const Effects navigated = router.pageDidNavigate("http://localhost:3000/b", "B");
    // Only client 1 is told of the change in target info. Client 2 is in page mode, and client 3
    // has neither attached nor turned on discovery.
    QCOMPARE(navigated.size(), size_t(1));
    const auto& changed = std::get<Router::Send>(navigated[0]);
    QCOMPARE(changed.client, 1);
    QCOMPARE(object(changed.message).value("params").toObject().value("targetInfo").toObject().value("url"), QJsonValue("http://localhost:3000/b"));

    // Leaves a request pending and the Runtime domain enabled, so the checks at the end have
    // something to find cleared.
    router.step(2, R"({"id":5,"method":"Runtime.enable"})");
    // The attached client hears of the detachment and then of the destroyed target, both before
    // its connection is dropped; after the drop it could not be told.
    QCOMPARE(described(router.pageDestroyed()),
             (QStringList{R"(send 1 {"method":"Target.detachedFromTarget","params":{"sessionId":"orlo-page","targetId":"P1"}})",
                          R"(send 1 {"method":"Target.targetDestroyed","params":{"targetId":"P1"}})", "drop 1", "drop 2", "drop 3"}));
    QVERIFY(router.clients().isEmpty());
    QVERIFY(router.pending().isEmpty());
    QVERIFY(!router.runtimeEnabled());
}

// A page that closed itself is made anew in the panel: the browser-level
// clients stay and are attached to the new page once its target id is
// known; page-level ones are let go to reconnect; nothing of the old page's
// traffic is left over.
void CDPTargetRouterTest::aPageMadeAnewTakesTheOldOnesPlace()
{
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    router.attach(2, Mode::page);
    router.attach(3, Mode::browser);
    // The three clients differ on purpose: 1 is attached to the page, 2 is in page mode, and 3
    // only follows which targets exist.
    router.step(1, R"({"id":1,"method":"Target.setAutoAttach","params":{"autoAttach":true}})");
    router.step(3, R"({"id":1,"method":"Target.setDiscoverTargets","params":{"discover":true}})");
    // This request and the next go out as 2000002 and 2000003 and stay unanswered, so the old page
    // leaves pending requests and an enabled Runtime domain behind.
    router.step(1, R"({"id":2,"method":"Runtime.enable","sessionId":"orlo-page"})");
    router.step(1, R"({"id":3,"method":"Page.navigate","params":{"url":"http://localhost:3000/x"},"sessionId":"orlo-page"})");

    // The effects come client by client. Client 1 was attached and hears of the detachment first;
    // client 3 was not and hears only that the target is gone.
    QCOMPARE(described(router.pageGone()),
             (QStringList{R"(send 1 {"method":"Target.detachedFromTarget","params":{"sessionId":"orlo-page","targetId":"P1"}})",
                          R"(send 1 {"method":"Target.targetDestroyed","params":{"targetId":"P1"}})", "drop 2",
                          R"(send 3 {"method":"Target.targetDestroyed","params":{"targetId":"P1"}})"}));
    QCOMPARE(router.clients().keys(), (QList<qint64>{1, 3}));
    QVERIFY(router.pending().isEmpty());
    QVERIFY(!router.runtimeEnabled());
    QVERIFY(!router.hasPage());

    // Meanwhile the page's session answers as a session that is no more,
    // and a late reply of the old page reaches no one.
    QCOMPARE(described(router.step(1, R"({"id":4,"method":"Page.reload","sessionId":"orlo-page"})")),
             QStringList{R"(send 1 {"error":{"code":-32001,"message":"Session with given id not found."},"id":4,"sessionId":"orlo-page"})"});
    // 2000003 was the old page's Page.navigate. Its entry went with the page, so client 1 is not
    // sent an answer.
    QVERIFY(router.stepFromEngine(R"({"id":2000003,"result":{}})").empty());

    // The new page is asked for its id; with the answer it is announced.
    const Effects asked = router.pageAppeared();
    // Asking is the only effect. The clients are not told yet, because the announcement has to
    // name the target's new id.
    QCOMPARE(asked.size(), size_t(1));
    const QJsonObject question = object(std::get<Router::Forward>(asked[0]).message);
    QCOMPARE(question.value("method"), QJsonValue("Target.getTargetInfo"));
    // The id is read from the question, so the answer fits whatever number the router has reached
    // by now.
    const QByteArray answer = R"({"id":)" + QByteArray::number(question.value("id").toInteger()) + R"(,"result":{"targetInfo":{"targetId":"NEW"}}})";
    // Only the target id differs from the first page; address and title are still those of
    // pageInfo().
    const QString info = withInfo("INFO").replace(R"("targetId":"P1")", R"("targetId":"NEW")");
    // Client 1 is attached again without asking, under the same session name as before. Client 3
    // gets the created event, in keeping with the discovery it turned on for the old page.
    QCOMPARE(described(router.stepFromEngine(answer)),
             (QStringList{R"(send 1 {"method":"Target.attachedToTarget","params":{"sessionId":"orlo-page","targetInfo":)" + info
                              + R"(,"waitingForDebugger":false}})",
                          R"(send 3 {"method":"Target.targetCreated","params":{"targetInfo":)" + info + "}}"}));
    QVERIFY(router.hasPage());

    // The new page's Runtime domain is enabled afresh, by the engine.
    const Effects enabled = router.step(1, R"({"id":5,"method":"Runtime.enable","sessionId":"orlo-page"})");
    QCOMPARE(enabled.size(), size_t(1));
    // A Forward shows that the old page's Runtime state is forgotten. Had it been kept, the router
    // would have answered by itself and the new page's domain would have stayed off.
    QVERIFY(std::holds_alternative<Router::Forward>(enabled[0]));
}

// Checks that changing the id and the session of a huge reply leaves the rest as it was: 2000002
// becomes 77 and engine-session becomes orlo-page, with 32 MiB of data between them.
void CDPTargetRouterTest::largeRepliesKeepTheirBytes()
{
    // A full-page screenshot: tens of megabytes of base64 between the id and
    // the session, with the quotes and backslashes JSON escapes in a string
    // before it.
    Router router = bootstrapped();
    router.attach(1, Mode::browser);
    router.step(1, R"({"id":77,"method":"Page.captureScreenshot","sessionId":"orlo-page"})");
    const QByteArray data(32 * 1024 * 1024, 'A');
    // The note comes before the data and holds escaped quotes, braces and a backslash right before
    // its closing quote. A scanner that lost its place there would not find the session at the
    // end.
    const QByteArray reply = R"({"id":2000002,"result":{"note":"a \"quoted\" {brace} and a backslash \\","data":")" + data + R"("},"sessionId":"engine-session"})";
    const Effects effects = router.stepFromEngine(reply);
    QCOMPARE(effects.size(), size_t(1));
    const QByteArray& sent = std::get<Router::Send>(effects[0]).message;
    const QJsonObject answer = object(sent);
    QCOMPARE(answer.value("id"), QJsonValue(77));
    QCOMPARE(answer.value("sessionId"), QJsonValue("orlo-page"));
    QCOMPARE(answer.value("result").toObject().value("note"), QJsonValue(R"(a "quoted" {brace} and a backslash \)"));
    // Compared in full, since a single byte lost or moved in the data would spoil the picture.
    QVERIFY(answer.value("result").toObject().value("data").toString().toLatin1() == data);
}

void CDPTargetRouterTest::memberScanner_data()
{
    QTest::addColumn<QByteArray>("json");
    // The word none is needed because an empty list is already a valid result, that of an empty
    // object.
    QTest::addColumn<QStringList>("keys"); // empty with "none": not one object
    QTest::newRow("empty object") << QByteArray(" {} ") << QStringList{};
    QTest::newRow("spaces everywhere") << QByteArray(" { \"a\" : 1 , \"b\" : [ 1 , { } ] } ") << QStringList{"a", "b"};
    QTest::newRow("escaped quote at a string's end") << QByteArray(R"({"a":"x\"","b":2})") << QStringList{"a", "b"};
    // The counterpart of the row before: there the last quote is escaped and the string goes on,
    // here the backslash itself is escaped and the quote ends the string. Looking only at the
    // character before the quote would treat both alike.
    QTest::newRow("escaped backslash at a string's end") << QByteArray(R"({"a":"x\\","b":2})") << QStringList{"a", "b"};
    // Brackets within strings must not count towards the nesting.
    QTest::newRow("brackets inside strings") << QByteArray(R"({"a":{"s":"}]"},"b":"{"})") << QStringList{"a", "b"};
    QTest::newRow("an escaped key") << QByteArray(R"({"\u006dethod":"x"})") << QStringList{"method"};
    QTest::newRow("trailing text") << QByteArray(R"({"a":1}x)") << QStringList{"none"};
    QTest::newRow("an array") << QByteArray("[1]") << QStringList{"none"};
    // The string has no closing quote, so it takes in the brace and the object is not closed
    // either.
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x})") << QStringList{"none"};
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << QStringList{"none"};
    QTest::newRow("unclosed") << QByteArray(R"({"a":1)") << QStringList{"none"};
}

void CDPTargetRouterTest::memberScanner()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    const auto members = JsonMembers::members(json);
    if (keys == QStringList{"none"}) {
        QVERIFY(!members);
        return;
    }
    QVERIFY(members);
    QStringList found;
    // The keys have to come in the order of the text, since edits name a member by its position.
    for (const auto& member : *members)
        found << member.key;
    QCOMPARE(found, keys);
}

// Each row edits one object: the member at an index is replaced or removed, or a new one is added.
// The last column tells whether the result keeps the length of the input, which it can when the
// new text is no longer than the old.
void CDPTargetRouterTest::editsInPlaceOrRebuilds_data()
{
    QTest::addColumn<QByteArray>("json");
    // Counted from 0; -1 means that no member is touched.
    QTest::addColumn<int>("member");
    QTest::addColumn<QByteArray>("text"); // empty: the member goes
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QByteArray>("expected"); // compared as JSON
    QTest::addColumn<bool>("inPlace"); // the size stays

    // The new text is 6 bytes and the old one 12. The size still stays, so the 6 bytes left over
    // have to be filled with blanks, which JSON allows between its parts.
    QTest::newRow("a shorter id") << QByteArray(R"({"id":1000002,"result":{}})") << 0 << QByteArray(R"("id":7)") << QByteArray()
                                  << QByteArray(R"({"id":7,"result":{}})") << true;
    // Here the new text is 14 bytes and the old one 6, so the result has to grow.
    QTest::newRow("a longer id") << QByteArray(R"({"id":1,"result":{}})") << 0 << QByteArray(R"("id":123456789)") << QByteArray()
                                 << QByteArray(R"({"id":123456789,"result":{}})") << false;
    // The comma after the member has to go with it, or the object would start with a comma.
    QTest::newRow("the first member goes") << QByteArray(R"({"sessionId":"S","id":1})") << 0 << QByteArray() << QByteArray()
                                           << QByteArray(R"({"id":1})") << true;
    QTest::newRow("a middle member goes") << QByteArray(R"({"id":1,"sessionId":"S","result":{}})") << 1 << QByteArray() << QByteArray()
                                          << QByteArray(R"({"id":1,"result":{}})") << true;
    // Here it is the comma before the member that must go, since none follows.
    QTest::newRow("the last member goes") << QByteArray(R"({"id":1,"result":{},"sessionId":"S"})") << 2 << QByteArray() << QByteArray()
                                          << QByteArray(R"({"id":1,"result":{}})") << true;
    QTest::newRow("the only member goes") << QByteArray(R"({"sessionId":"S"})") << 0 << QByteArray() << QByteArray() << QByteArray("{}") << true;
    // The input ends in a blank after the closing brace, so the new member must go before the
    // brace and not merely before the last byte.
    QTest::newRow("one added") << QByteArray(R"({"method":"M","params":{}} )") << -1 << QByteArray() << QByteArray(R"("sessionId":"orlo-page")")
                               << QByteArray(R"({"method":"M","params":{},"sessionId":"orlo-page"})") << false;
    // The first member of an object gets no comma in front.
    QTest::newRow("one added to nothing") << QByteArray("{}") << -1 << QByteArray() << QByteArray(R"("a":1)") << QByteArray(R"({"a":1})")
                                          << false;
}

// Scans the object first and then edits it with the positions found, so the members must come from
// the same bytes that are passed to edited().
void CDPTargetRouterTest::editsInPlaceOrRebuilds()
{
    QFETCH(QByteArray, json);
    QFETCH(int, member);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, appended);
    QFETCH(QByteArray, expected);
    QFETCH(bool, inPlace);
    const auto members = JsonMembers::members(json);
    QVERIFY(members);
    std::vector<JsonMembers::Replacement> replacements;
    // An empty text in the table becomes nullopt, which stands for removing the member.
    if (member >= 0)
        replacements.push_back({member, text.isEmpty() ? std::nullopt : std::optional(text)});
    const QByteArray edited = JsonMembers::edited(json, *members, replacements, appended.isEmpty() ? std::vector<QByteArray>{} : std::vector{appended});
    // Has to come before the comparison: object() turns broken JSON into {}, which is just what
    // the row that removes the only member expects.
    QVERIFY2(JsonMembers::isValid(edited), edited.constData());
    QCOMPARE(object(edited), object(expected));
    // An equal size is how the test sees that no rebuild was needed, and it must be unequal in the
    // rows that say so.
    QCOMPARE(edited.size() == json.size(), inPlace);
}

// The result pairs the user agent, as it stands, with the version, which is the product without
// its name: Chrome/131.0.6778.85 gives 131.0.6778.85. A reply without these members gives no
// value, not a pair of empty strings.
void CDPTargetRouterTest::browserVersion()
{
    const auto version = Router::versionFrom(R"({"product":"Chrome/131.0.6778.85","userAgent":"UA/1","protocolVersion":"1.3"})");
    QCOMPARE(version, std::optional(std::pair<QString, QString>("UA/1", "131.0.6778.85")));
    QCOMPARE(Router::versionFrom("{}"), std::nullopt);
}

QTEST_GUILESS_MAIN(CDPTargetRouterTest)
#include "tst_CDPTargetRouter.moc"
