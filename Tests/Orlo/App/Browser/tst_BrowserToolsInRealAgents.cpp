// The real Claude Code and Codex (the pinned versions in node_modules) run
// their browser tools, the orlo-browser server started from the files and
// arguments Orlo gives them, against a browser panel's page on the engine that
// is armed for them: on a private X display, each runs headless against the
// model stand-in, navigates the panel and reads it, and the page's text comes
// back to the model.

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "Orlo/App/Browser/PanelDebugChannel.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Tools/BrowserServerInstall.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"
#include "Support/AgentHome.h"
#include "Support/LoopbackSite.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/AgentRun.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

constexpr int patience = 90000;

const QByteArray homePage = "<!doctype html><title>Start</title><h1>Nothing here yet</h1>";
const QByteArray ordersPage = "<!doctype html><title>Orders</title><h1>Seven open orders</h1><p>The oldest waits since Monday.</p>";

// A call of one of Orlo's browser tools as the agent offers it.
Reply browserTool(AgentID agent, const QString& name, const QJsonObject& input)
{
    return Reply::mcpToolCall(agent, QStringLiteral("orlo-browser"), name, input);
}

} // namespace

class BrowserToolsInRealAgentsTest : public QObject {
    Q_OBJECT

    const QString modulePath = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absolutePath() + QStringLiteral("/libOrloChromium.so");

private slots:
    void agentReadsTheArmedPanel_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::newRow("Claude Code") << AgentID::claudeCode;
        QTest::newRow("Codex") << AgentID::codex;
    }

    void agentReadsTheArmedPanel()
    {
        QFETCH(AgentID, agent);
        if (!QFileInfo(QStringLiteral("/usr/lib/chromium/chromium")).isExecutable())
            QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
        QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
        const QString serverScript = BrowserServerInstall::scriptPath();
        QVERIFY2(!serverScript.isEmpty(), "the browser-driving server is not installed (scripts/setup)");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            const QString function = QStringLiteral("agentReadsTheArmedPanel:") + QString::fromLatin1(QTest::currentDataTag());
            QVERIFY2(runOnXvfb(function, &output, patience + 30000), output.constData());
            return;
        }

        // The panel, on the engine, shows the project's start page.
        QTemporaryDir support;
        LoopbackSite site;
        site.respond = [](const LoopbackSite::Request& request) {
            return LoopbackSite::Response::html(request.path() == "/orders" ? ordersPage : homePage);
        };
        QVERIFY(site.start());
        ChromiumRuntime runtime(support.path(), modulePath);
        QVERIFY(runtime.ensureInitialized());
        NavigatorController controller(std::make_unique<ScriptedWebView>(), QStringLiteral("alice"), QUrl(site.url("/")));
        runtime.attach(&controller);
        QWidget window;
        window.resize(800, 600);
        controller.alternateBrowserView()->setParent(&window);
        controller.alternateBrowserView()->resize(800, 600);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(controller.title().value_or(QString()), QString("Start"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.productVersion().isEmpty(), 10000);

        // The agent panel's grant and tool files, as Orlo writes them when
        // it starts the panel; the user armed the browser panel for it.
        const BrowserDriveGrant grant{QStringLiteral("A1"), BrowserDriveGrant::randomEphemeralPort(), BrowserToken::random()};
        const QString outputDir = PrivateMCPFiles::outputDirectory(support.path(), QStringLiteral("A1"));
        QVERIFY(PrivateMCPFiles::writeAgentFiles(outputDir, {agent, grant, std::nullopt}, serverScript).ok());
        const CDPTargetRouter::PageInfo page{QStringLiteral("B1"), site.url("/"), QStringLiteral("Start"), runtime.userAgent(),
                                             runtime.productVersion()};
        std::optional<CDPEndpointError> portError;
        const std::shared_ptr<PanelDebugChannel> channel = PanelDebugChannel::open(
            &runtime, runtime.browserHandle(&controller), page, CDPEndpoint::Config{grant.port, grant.token, 30}, std::nullopt, &portError);
        QVERIFY(channel);

        ModelApiStandIn model;
        QVERIFY(model.listen());
        AgentHome home(agent, model.baseUrl());
        QVERIFY(home.isValid());
        const QStringList orloArguments = AgentArgv::orloServerArguments(AgentRegistry::descriptor(agent), {true, false, serverScript},
                                                                         std::nullopt, outputDir, false);
        QStringList arguments;
        if (agent == AgentID::claudeCode) {
            // Claude Code defers tool servers' tools: the model loads them first.
            model.reply(Reply::toolCall("ToolSearch", {{"query", "select:mcp__orlo-browser__browser_navigate,mcp__orlo-browser__browser_snapshot"}}));
            // Allowed as a user allows them: a headless run cannot ask.
            arguments << "-p" << "--allowedTools" << "mcp__orlo-browser" << orloArguments << "--" << "Read the orders page.";
        } else {
            // Codex offers only the tool servers that have started by its
            // request: until the browser's is offered, each turn runs a
            // command while it starts (a loaded machine takes seconds).
            model.setResponder([](const ModelApiStandIn::Request& request) -> std::optional<Reply> {
                const bool offered = std::any_of(request.toolNames.cbegin(), request.toolNames.cend(),
                                                 [](const QString& name) { return name.contains(u"browser_navigate"); });
                if (offered)
                    return std::nullopt;
                return Reply::toolCall("exec_command", {{"cmd", "sleep 1"}});
            });
            arguments << "exec" << "--skip-git-repo-check" << orloArguments << "-c"
                      << "mcp_servers.orlo-browser.default_tools_approval_mode=\"approve\"" << "Read the orders page.";
        }
        model.reply({browserTool(agent, "browser_navigate", {{"url", site.url("/orders")}}), browserTool(agent, "browser_snapshot", {}),
                     Reply::message("Seven orders are open.")});
        const QByteArray errors = runAgentProgram(home, arguments, patience);
        QVERIFY2(errors.isEmpty(), errors.constData());

        // The panel went to the page, and the tools' answers carried its text.
        QTRY_COMPARE_WITH_TIMEOUT(controller.title().value_or(QString()), QString("Orders"), 10000);
        QStringList results;
        for (const ModelApiStandIn::Request& request : model.conversationRequests())
            for (const auto& result : request.toolResults())
                results << result.output;
        const auto answered = [&](const QStringList& texts) {
            return std::any_of(results.cbegin(), results.cend(), [&](const QString& each) {
                return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return each.contains(text); });
            });
        };
        // Navigate's answer names the page; the snapshot's holds its text.
        QVERIFY2(answered({site.url("/orders"), QStringLiteral("Page Title: Orders")}), qPrintable(results.join("\n----\n")));
        QVERIFY2(answered({QStringLiteral("Seven open orders"), QStringLiteral("The oldest waits since Monday.")}),
                 qPrintable(results.join("\n----\n")));
        if (agent == AgentID::codex) {
            // A request after the commands offered the browser's tools.
            const QList<ModelApiStandIn::Request> turns = model.conversationRequests();
            QVERIFY(turns.size() >= 2);
            QVERIFY2(std::any_of(turns.cbegin() + 1, turns.cend(),
                                 [](const ModelApiStandIn::Request& turn) { return turn.offersTool(QStringLiteral("browser_navigate")); }),
                     qPrintable(turns.constLast().toolNames.join(' ')));
        }
        channel->close();
        // The engine ends as at quit, before its folder goes.
        runtime.flushCookiesBeforeExit();
    }
};

QTEST_MAIN(BrowserToolsInRealAgentsTest)
#include "tst_BrowserToolsInRealAgents.moc"
