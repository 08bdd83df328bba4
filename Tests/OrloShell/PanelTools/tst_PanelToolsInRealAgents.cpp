// The real Claude Code and Codex (the pinned versions in node_modules) reach
// the panel-tools server with the files and arguments Orlo gives them: each
// runs headless against the model stand-in, which checks that Orlo's tools are
// among those the agent offers the model, asks for panel_list, and sees the
// server's answer come back; the answer is in the agent's own transcript too.

#include "PanelToolFixture.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Browser/BrowserToken.h"
#include "OrloCore/Tools/BrowserServerInstall.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolDispatch.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"

#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/AgentRun.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

constexpr int patience = 120000;

// Every line of the agent's transcripts below its home.
QByteArray transcripts(const AgentHome& home)
{
    QByteArray all;
    QDirIterator it(home.transcriptRoot(), {"*.jsonl"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// Orlo's side: the workspace served on loopback, a grant for agent A1 and
// the agent's private tool files.
struct Served {
    PanelToolFixture f;
    MCPEndpoint endpoint{{0}, PanelToolDispatch::handler(f.service.get())};
    QString outputDir;
    QString browserScript = BrowserServerInstall::scriptPath();

    bool start(AgentID agent)
    {
        if (endpoint.start() != std::nullopt)
            return false;
        const QString token = BrowserToken::random();
        endpoint.registerToken(token);
        f.controller.grant(token, "A1");
        outputDir = PrivateMCPFiles::outputDirectory(f.scratch.path(), "A1");
        const PanelGrant grant{"A1", endpoint.port(), token};
        // The browser grant names a port nothing listens on: the
        // browser-driving server starts, but no browser is driven here.
        return PrivateMCPFiles::writeAgentFiles(outputDir, {agent, {"A1", 9, BrowserToken::random()}, grant}, browserScript).ok();
    }

    // Orlo's own arguments for the tool servers.
    QStringList orloArguments(AgentID agent) const
    {
        return AgentArgv::orloServerArguments(AgentRegistry::descriptor(agent), {true, true, browserScript}, std::nullopt,
                                              outputDir, false);
    }
};

} // namespace

class PanelToolsInRealAgentsTest : public QObject {
    Q_OBJECT

private slots:
    void agentCallsOrloTools_data();
    void agentCallsOrloTools();
    void handoffNeedsNoApproval_data();
    void handoffNeedsNoApproval();
};

void PanelToolsInRealAgentsTest::agentCallsOrloTools_data()
{
    QTest::addColumn<AgentID>("agent");
    // How the agent names Orlo's tools to the model: Claude Code by a prefix,
    // Codex by their own names inside a namespace.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("toolNamespace");
    QTest::newRow("Claude Code") << AgentID::claudeCode << "mcp__orlo-panels__" << QString();
    QTest::newRow("Codex") << AgentID::codex << QString() << "mcp__orlo_panels";
}

void PanelToolsInRealAgentsTest::agentCallsOrloTools()
{
    QFETCH(AgentID, agent);
    QFETCH(QString, prefix);
    QFETCH(QString, toolNamespace);
    const QString program = AgentHome::program(agent);
    QVERIFY2(!program.isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));

    Served served;
    QVERIFY(served.start(agent));
    PanelToolFixture& f = served.f;

    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(agent, standIn.baseUrl(), f.repo);
    QVERIFY(home.isValid());
    Reply call = Reply::toolCall(prefix + "panel_list", {});
    call.toolCalls[0].toolNamespace = toolNamespace;
    if (agent == AgentID::claudeCode) {
        // Claude Code defers MCP tools: the model loads one before calling it.
        standIn.reply(Reply::toolCall("ToolSearch", {{"query", "select:" + prefix + "panel_list"}}));
    }
    standIn.reply({call, Reply::message("Listed the panels.")});

    // Orlo's own arguments for the tool servers; the tools are allowed as a
    // user would allow them, since a headless run cannot ask.
    const QStringList orloArguments = served.orloArguments(agent);
    QStringList arguments;
    if (agent == AgentID::claudeCode) {
        arguments << "-p" << "--allowedTools" << "mcp__orlo-panels" << orloArguments << "--" << "List the panels.";
    } else {
        arguments << "exec" << "--skip-git-repo-check" << orloArguments << "-c"
                  << "mcp_servers.orlo-panels.default_tools_approval_mode=\"approve\"" << "List the panels.";
    }
    const QByteArray errors = runAgentProgram(home, arguments, patience);
    QVERIFY2(errors.isEmpty(), errors.constData());

    // Every one of Orlo's tools was offered to the model.
    const QList<ModelApiStandIn::Request> turns = standIn.conversationRequests();
    QVERIFY(!turns.isEmpty());
    const QStringList offered = turns.first().toolNames + turns.first().deferredToolNames();
    for (const QJsonValue& tool : PanelToolTable::tools())
        QVERIFY2(offered.contains(prefix + tool["name"].toString()), qPrintable(offered.join(' ')));

    // The call reached the server, and its answer came back to the model and
    // into the agent's transcript.
    QString answer;
    for (const ModelApiStandIn::Request& turn : turns) {
        for (const auto& result : turn.toolResults()) {
            if (result.output.contains("A1  agent"))
                answer = result.output;
        }
    }
    QVERIFY2(answer.contains("A1  agent  claude  relation:none  (running)  main checkout  (you)"), qPrintable(answer));
    QVERIFY(transcripts(home).contains("main checkout  (you)"));
}

void PanelToolsInRealAgentsTest::handoffNeedsNoApproval_data() { agentCallsOrloTools_data(); }

// An agent asked for its hand-off while its panel is hidden cannot show an
// approval: with Orlo's arguments alone, and nothing allowed by the user, the
// note reaches Orlo. (Without that allowance a headless run refuses the call.)
void PanelToolsInRealAgentsTest::handoffNeedsNoApproval()
{
    QFETCH(AgentID, agent);
    QFETCH(QString, prefix);
    QFETCH(QString, toolNamespace);
    QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
    Served served;
    QVERIFY(served.start(agent));
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(agent, standIn.baseUrl(), served.f.repo);
    QVERIFY(home.isValid());
    Reply call = Reply::toolCall(prefix + "memory_capture", {{"title", "Parser works"}, {"next", "run the release checks"}});
    call.toolCalls[0].toolNamespace = toolNamespace;
    if (agent == AgentID::claudeCode)
        standIn.reply(Reply::toolCall("ToolSearch", {{"query", "select:" + prefix + "memory_capture"}}));
    standIn.reply({call, Reply::message("Filed.")});

    const QStringList arguments = agent == AgentID::claudeCode
        ? QStringList{"-p"} + served.orloArguments(agent) + QStringList{"--", "File your hand-off."}
        : QStringList{"exec", "--skip-git-repo-check"} + served.orloArguments(agent) + QStringList{"File your hand-off."};
    const QByteArray errors = runAgentProgram(home, arguments, patience);
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(served.f.checkpoints.size(), 1);
    QCOMPARE(served.f.checkpoints.first().title, QString("Parser works"));
    QCOMPARE(served.f.checkpoints.first().next, std::optional<QString>("run the release checks"));
}

QTEST_GUILESS_MAIN(PanelToolsInRealAgentsTest)
#include "tst_PanelToolsInRealAgents.moc"
