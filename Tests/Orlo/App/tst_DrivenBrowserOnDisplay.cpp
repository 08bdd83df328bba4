// The real application on an X display, driven as a user drives it, with the
// real Claude Code and Codex against the model stand-in: the user starts the
// agent and a browser panel on a loopback page, lets the agent drive the panel
// from its drive menu; the agent types into the page and clicks its button,
// and the page changes under the "Driven by" badge, which names the agent as
// the sidebar does; after "Stop driving" the agent's next browser call fails,
// and once it is let drive again, it reaches the page again.

#include "OrloCore/Tools/BrowserServerInstall.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

const QByteArray formPage = "<!doctype html><title>Sign-up</title><body style='font:20px sans-serif'>"
                            "<h1>Join the list</h1><form action=/thanks><input id=name name=name>"
                            " <button id=send>Send</button></form></body>";

QByteArray thanksPage(const QByteArray& target)
{
    const QByteArray name = QUrl::fromPercentEncoding(target.mid(target.indexOf("name=") + 5).replace('+', ' ')).toHtmlEscaped().toUtf8();
    return "<!doctype html><title>Thanks</title><body style='font:20px sans-serif'><h1>Thanks, " + name + "</h1></body>";
}

int keys(const QStringList& presses)
{
    return xdo::run(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"), QStringLiteral("60")}
                    + presses);
}

int type(const QString& text) { return xdo::run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}); }

// A prompt typed into the agent and sent: the Return after a pause, since
// an agent takes an Enter right behind typed text as part of a paste.
int submit(const QString& prompt)
{
    if (const int typed = type(prompt))
        return typed;
    QTest::qWait(700);
    return keys({QStringLiteral("Return")});
}

int click(int x, int y)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The project's panels as the workspace file records them.
QJsonArray panels(const QString& support)
{
    return readJson(support + QStringLiteral("/workspace.json"))["spaces"].toArray().at(0).toObject()["projects"].toArray().at(0)
        .toObject()["panels"].toArray();
}

QString panelOfKind(const QString& support, const QString& kind, const QString& field)
{
    for (const QJsonValue& panel : panels(support))
        if (panel.toObject()["kind"].toString() == kind)
            return panel.toObject()[field].toString(QStringLiteral("-"));
    return {};
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The port of the agent panel's browser grant, from its tool server's file.
quint16 grantPort(const QString& support, const QString& agentPanelId)
{
    const QString endpoint =
        readJson(support + QStringLiteral("/browser/") + agentPanelId + QStringLiteral("/playwright.json"))["browser"].toObject()["cdpEndpoint"].toString();
    return quint16(QUrl(endpoint).port(0));
}

// The left end of the drive badge in the browser panel's toolbar, green on
// the bar left of the drive button, or -1 when there is none.
int badgeLeft()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int x = 400; x < 915; ++x)
        for (int y = 100; y < 120; ++y) {
            const QColor c = screen.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60)
                return x;
        }
    return -1;
}

// A call of one of Orlo's browser tools as the agent offers it.
Reply browserTool(AgentID agent, const QString& name, const QJsonObject& input)
{
    return Reply::mcpToolCall(agent, QStringLiteral("orlo-browser"), name, input);
}

// Whether the sidebar's "Needs you" section shows the project, by its
// attention mark (orange) at the section's first row.
bool needsYou()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int marked = 0;
    for (int x = 8; x < 27; ++x)
        for (int y = 74; y < 92; ++y) {
            const QColor c = screen.pixelColor(x, y);
            marked += c.red() > 180 && c.red() - c.blue() > 100 && c.green() > 80 && c.green() < 200;
        }
    return marked >= 4;
}

// Claude Code's offer to make auto mode its default is marked as seen in its
// home; should it come all the same, at start or later, it is a question in
// "Needs you". The user declines it before typing to the agent.
void declineAnOffer(AgentID agent)
{
    if (agent == AgentID::claudeCode)
        (void)xdo::declineIfAsked(needsYou, QStringLiteral("drive-offer"), 0, 10000);
}

// Every tool result the agent sent the model so far.
QStringList toolResults(const ModelApiStandIn& model)
{
    QStringList results;
    for (const ModelApiStandIn::Request& request : model.conversationRequests())
        for (const auto& result : request.toolResults())
            results << result.output;
    return results;
}

// The calls answered so far, by their identifiers.
QSet<QString> answeredCalls(const ModelApiStandIn& model)
{
    QSet<QString> calls;
    for (const ModelApiStandIn::Request& request : model.conversationRequests())
        for (const auto& result : request.toolResults())
            calls.insert(result.callId);
    return calls;
}

// The answer to a call not among `seen` (Codex sends every earlier answer
// again with each request).
std::optional<QString> newToolResult(const ModelApiStandIn& model, const QSet<QString>& seen)
{
    for (const ModelApiStandIn::Request& request : model.conversationRequests())
        for (const auto& result : request.toolResults())
            if (!seen.contains(result.callId))
                return result.output;
    return std::nullopt;
}

} // namespace

class DrivenBrowserOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void anAgentDrivesTheArmedPanel_data()
    {
        QTest::addColumn<AgentID>("agent");
        // The agent's row on the tray's agents page.
        QTest::addColumn<QString>("trayDigit");
        QTest::newRow("Claude Code") << AgentID::claudeCode << QStringLiteral("1");
        QTest::newRow("Codex") << AgentID::codex << QStringLiteral("2");
    }

    void anAgentDrivesTheArmedPanel()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, trayDigit);
        if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable())
            QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
        if (BrowserServerInstall::scriptPath().isEmpty())
            QSKIP("the browser-driving server is not installed (scripts/setup)");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            const QString function = QStringLiteral("anAgentDrivesTheArmedPanel:") + QString::fromLatin1(QTest::currentDataTag());
            QVERIFY2(runOnXvfb(function, &output), output.right(6000).constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("shop"));
        QVERIFY2(setup.prepare(0, agent), qPrintable(AgentHome::missingProgramMessage(agent)));
        // The user lets the browser tools run without asking each time.
        if (agent == AgentID::claudeCode)
            writeFile(setup.home->configDir() + QStringLiteral("/settings.json"),
                      R"({"permissions": {"defaultMode": "default", "allow": ["mcp__orlo-browser"]}})");
        else
            setup.home->setCodexSetting(QStringLiteral("mcp_servers.orlo-browser.default_tools_approval_mode"), QStringLiteral("\"approve\""));
        // Both agents installed, so no notice of a missing one moves the window's panels.
        QFile::link(AgentHome::program(AgentID::claudeCode), setup.home->home() + QStringLiteral("/.local/bin/claude"));
        QFile::link(AgentHome::program(AgentID::codex), setup.home->home() + QStringLiteral("/.local/bin/codex"));
        LoopbackSite site;
        site.respond = [](const LoopbackSite::Request& request) {
            return LoopbackSite::Response::html(request.path() == "/thanks" ? thanksPage(request.target) : formPage);
        };
        QVERIFY(site.start());

        xdo::RunningApp running;
        QVERIFY(running.start(setup.environment()));
        const QString window = running.window;
        QTest::qWait(1000);
        QCOMPARE(xdo::run({QStringLiteral("windowsize"), window, QStringLiteral("1024"), QStringLiteral("740")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")}), 0);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QTest::qWait(500);

        // The agent from the tray's agents page.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+o")}), 0);
        QTest::qWait(1000);
        QCOMPARE(keys({trayDigit}), 0);
        QString agentPanelId;
        QTRY_VERIFY_WITH_TIMEOUT(!(agentPanelId = panelOfKind(setup.support, QStringLiteral("agent"), QStringLiteral("id"))).isEmpty(), 15000);
        xdo::snapshot(QStringLiteral("drive-1-agent"));

        // A browser panel from the tray, on the page.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+p")}), 0);
        QTest::qWait(800);
        QCOMPARE(keys({QStringLiteral("2")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panelOfKind(setup.support, QStringLiteral("browser"), QStringLiteral("url")), QStringLiteral("-"), 15000);
        // Typed once the panel's page is in place: chromium gives its window
        // the keyboard as it first shows.
        QVERIFY(xdo::waitToSee(xdo::newEnginePageTakenIn, 30000));
        QCOMPARE(click(650, 110), 0); // the address field
        QTest::qWait(300);
        QCOMPARE(keys({QStringLiteral("ctrl+a")}), 0);
        QCOMPARE(type(site.url(QStringLiteral("/"))), 0);
        QCOMPARE(keys({QStringLiteral("Return")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panelOfKind(setup.support, QStringLiteral("browser"), QStringLiteral("url")), site.url(QStringLiteral("/")), 20000);
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("drive-2-page"));

        // The drive menu (the pointer in the toolbar): the user lets Claude
        // Code drive; its grant's port listens.
        const quint16 port = grantPort(setup.support, agentPanelId);
        QVERIFY(port != 0);
        QVERIFY(!listening(port));
        QCOMPARE(click(895, 110), 0);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("drive-3-menu"));
        QCOMPARE(keys({QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(listening(port), 5000);
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("drive-4-armed"));
        const int armedBadge = badgeLeft();
        QVERIFY(armedBadge > 0);

        // In the agent's panel the user asks; the agent reads the page, types
        // a name and clicks Send.
        if (agent == AgentID::claudeCode) {
            // Claude Code defers tool servers' tools: the model loads them first.
            setup.model.reply(Reply::toolCall(QStringLiteral("ToolSearch"),
                                              {{"query", "select:mcp__orlo-browser__browser_snapshot,mcp__orlo-browser__browser_type,"
                                                         "mcp__orlo-browser__browser_click"}}));
        }
        setup.model.reply({browserTool(agent, QStringLiteral("browser_snapshot"), {}),
                           browserTool(agent, QStringLiteral("browser_type"),
                                       {{"element", "Name field"}, {"target", "#name"}, {"text", "Ada Lovelace"}}),
                           browserTool(agent, QStringLiteral("browser_click"), {{"element", "Send button"}, {"target", "#send"}}),
                           Reply::message(QStringLiteral("Signed Ada up."))});
        QCOMPARE(keys({QStringLiteral("ctrl+shift+1")}), 0); // Panel 1: the agent
        QTest::qWait(800);
        declineAnOffer(agent);
        QCOMPARE(submit(QStringLiteral("Sign Ada up")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!site.requestsFor("/thanks").isEmpty(), 60000);
        QCOMPARE(site.requestsFor("/thanks").first().target, QByteArray("/thanks?name=Ada+Lovelace"));
        QVERIFY2(toolResults(setup.model).join('\n').contains(QStringLiteral("Join the list")), qPrintable(toolResults(setup.model).join('\n')));
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("drive-5-agent-done"));
        QCOMPARE(keys({QStringLiteral("ctrl+shift+2")}), 0); // Panel 2: the browser
        QTRY_COMPARE_WITH_TIMEOUT(panelOfKind(setup.support, QStringLiteral("browser"), QStringLiteral("url")),
                                  site.url(QStringLiteral("/thanks?name=Ada+Lovelace")), 10000);
        // The badge names the agent as the sidebar now does, by its
        // session's title: a longer name than the agent's.
        QTRY_VERIFY_WITH_TIMEOUT(badgeLeft() > 0 && badgeLeft() < armedBadge - 20, 10000);
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("drive-6-driven-page"));

        // Stop driving: the port is let go, and the agent's next browser
        // call fails.
        QCOMPARE(click(895, 110), 0);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("drive-7-menu"));
        QCOMPARE(keys({QStringLiteral("Up"), QStringLiteral("Return")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!listening(port), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(badgeLeft(), -1, 5000);
        xdo::snapshot(QStringLiteral("drive-8-stopped"));
        const QSet<QString> before = answeredCalls(setup.model);
        setup.model.reply({browserTool(agent, QStringLiteral("browser_snapshot"), {}),
                           Reply::message(QStringLiteral("The panel is gone."))});
        QCOMPARE(keys({QStringLiteral("ctrl+shift+1")}), 0);
        QTest::qWait(800);
        declineAnOffer(agent);
        QCOMPARE(submit(QStringLiteral("Look again")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(newToolResult(setup.model, before), 60000);
        const QString failed = *newToolResult(setup.model, before);
        QVERIFY2(!failed.contains(QStringLiteral("Thanks, Ada")), qPrintable(failed));
        QVERIFY2(failed.contains(QStringLiteral("Error"), Qt::CaseInsensitive), qPrintable(failed));
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("drive-9-refused"));

        // Let drive again, the same agent reaches the page once more.
        QCOMPARE(keys({QStringLiteral("ctrl+shift+2")}), 0);
        QTest::qWait(800);
        QCOMPARE(click(895, 110), 0);
        QTest::qWait(600);
        QCOMPARE(keys({QStringLiteral("Down"), QStringLiteral("Return")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(listening(port), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(badgeLeft() > 0, 5000);
        const QSet<QString> failedAt = answeredCalls(setup.model);
        setup.model.reply({browserTool(agent, QStringLiteral("browser_snapshot"), {}),
                           Reply::message(QStringLiteral("Ada is on the list."))});
        QCOMPARE(keys({QStringLiteral("ctrl+shift+1")}), 0);
        QTest::qWait(800);
        declineAnOffer(agent);
        QCOMPARE(submit(QStringLiteral("And now?")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(newToolResult(setup.model, failedAt), 60000);
        QVERIFY2(newToolResult(setup.model, failedAt)->contains(QStringLiteral("Thanks, Ada Lovelace")),
                 qPrintable(*newToolResult(setup.model, failedAt)));
    }
};

QTEST_MAIN(DrivenBrowserOnDisplayTest)
#include "tst_DrivenBrowserOnDisplay.moc"
