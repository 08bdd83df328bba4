/*
 * Checks the private files written for coding agents and runs the node script among them,
 * panels.cjs, as a real child process. PrivateMCPFiles writes a folder holding the agent's
 * configuration, the address of the panel tools in panels.url and the script; Bridge then starts
 * node on that folder, feeds it JSON-RPC lines and reads the answers from its output. The servers
 * on the other end live in the test process itself, so waiting has to keep the event loop running.
 * An endpoint must be started before its port is read, and its token registered before a call can
 * succeed.
 */
#include "OrloCore/Tools/BrowserServerInstall.h"
#include "OrloCore/Tools/OrloMCPConfig.h"
#include "OrloCore/Tools/PanelsBridgeScript.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>

using namespace orlo;

// Lets AgentID be stored in a QVariant, which the data table of agentFolders needs. The macro must
// stand outside any namespace, with the type's full name.
Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits, leaving a value comparable with 0600. A path that can't be examined gives 0,
// which fails those comparisons.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Text that is not valid JSON, or whose top level is not an object, gives an empty object, so a
// later lookup fails its comparison instead of crashing.
QJsonObject readJson(const QString& path) { return QJsonDocument::fromJson(test::readFile(path)).object(); }

// node running panels.cjs from a folder, fed lines on standard input.
class Bridge {
public:
    explicit Bridge(const QString& folder)
    {
        process.setProgram("node");
        process.setArguments({folder + "/panels.cjs"});
        process.start();
    }
    // A failed check returns from the test early, possibly with node still running. Killing and
    // then waiting reaps the child before the QProcess is destroyed.
    ~Bridge()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Only queues the bytes; they leave once events are served, so a wait must follow.
    void send(const QByteArray& lines) { process.write(lines); }
    // Waits (serving events) until the script ends; its exit status, or -1.
    int finished(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // QProcess::waitForFinished would block this thread, and with it the servers the script
        // may be waiting for; qWait keeps serving them.
        while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
            QTest::qWait(10);
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }
    // Public because the tests read its output and close its input directly.
    QProcess process;
};

} // namespace

// Qt Test runs the private slots one by one, and agentFolders once per row of agentFolders_data.
// Files go into temporary folders made within each test, so no test depends on what another left
// on disk.
class AgentToolFilesTest : public QObject {
    Q_OBJECT

private slots:
    void privateFilesReplaceAndTighten();
    void linkedFolderIsRefused();
    void claudeConfiguration();
    void agentFolders_data();
    void agentFolders();
    void failedWriteRemovesTheFolder();
    void browserServerIsFoundInstalled();
    void bridgeScript();
    void bridgeOutlivesRefusedAndResetCalls();
    void bridgeGivesUpPastItsLimits();
};

void AgentToolFilesTest::privateFilesReplaceAndTighten()
{
    QTemporaryDir root;
    const QString folder = root.filePath("support/browser/P1");
    // None of support/browser/P1 exists yet, so the first write must create the whole path. The
    // second must replace the content instead of appending or failing.
    QVERIFY(PrivateMCPFiles::write("one", folder + "/panels.url").ok());
    QVERIFY(PrivateMCPFiles::write("two", folder + "/panels.url").ok());
    QCOMPARE(test::readFile(folder + "/panels.url"), QByteArray("two"));
    QCOMPARE(modeOf(folder + "/panels.url"), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    // Hidden entries are listed too, so a temporary file left behind by the replacement would show
    // up here.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"panels.url"});

    // A folder that exists with wider permissions is tightened.
    const QString open = root.filePath("open");
    QVERIFY(QDir().mkpath(open));
    // The mode mkpath gives depends on the umask; setting 0755 outright makes sure there is
    // something to tighten.
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
    QVERIFY(PrivateMCPFiles::write("x", open + "/f").ok());
    QCOMPARE(modeOf(open), mode_t(0700));
}

void AgentToolFilesTest::linkedFolderIsRefused()
{
    QTemporaryDir root;
    const QString target = root.filePath("elsewhere");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::link(target, root.filePath("linked")));
    // The link is the parent folder, not the file itself: refusing only a linked file would let
    // this write through into the target.
    const Status status = PrivateMCPFiles::write("secret", root.filePath("linked/panels.url"));
    QVERIFY(!status.ok());
    QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Writing a whole agent folder there leaves the link's target alone.
    const Status whole = PrivateMCPFiles::writeAgentFiles(root.filePath("linked"), {AgentID::codex, {"P", 50001, "B"}, PanelGrant{"P", 50000, "T"}}, "");
    QVERIFY(!whole.ok());
    // A failed writeAgentFiles removes its folder, as failedWriteRemovesTheFolder shows. That
    // cleanup must not take away a link it did not make.
    QVERIFY(QFileInfo(root.filePath("linked")).isSymLink());
    QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void AgentToolFilesTest::claudeConfiguration()
{
    const BrowserDriveGrant browser{"P", 50001, "B"};
    const PanelGrant panels = PanelGrant::mint("P", 50000, "T");
    QCOMPARE(panels.url(), QString("http://127.0.0.1:50000/T"));
    const QString script = "/opt/orlo/share/orlo/node_modules/@playwright/mcp/cli.js";

    const QString both = OrloMCPConfig::claudeJSON(browser, panels, "/out/P", script);
    // Compares parsed objects, so key order and spacing don't matter here; the checks on the raw
    // text follow separately.
    QCOMPARE(QJsonDocument::fromJson(both.toUtf8()).object(), (QJsonObject{{"mcpServers", QJsonObject{
        {"orlo-browser", QJsonObject{{"command", "node"},
                                     {"args", QJsonArray{script, "--config", "/out/P/playwright.json", "--output-dir", "/out/P"}}}},
        {"orlo-panels", QJsonObject{{"type", "http"}, {"url", "http://127.0.0.1:50000/T"}}},
    }}}));
    QVERIFY(both.contains('\n')); // pretty-printed
    // JSON allows a slash to be written with a backslash before it, and both forms parse alike, so
    // only the raw text can show that paths and addresses are left plain.
    QVERIFY(!both.contains("\\/"));
    // npx may fetch a package when it runs; the configuration has to start the installed script
    // through node.
    QVERIFY(!both.contains("npx"));

    const QJsonObject panelsOnly = QJsonDocument::fromJson(OrloMCPConfig::claudeJSON(std::nullopt, panels, "/o", script).toUtf8()).object();
    QCOMPARE(panelsOnly["mcpServers"].toObject().keys(), QStringList{"orlo-panels"});
    const QJsonObject browserOnly = QJsonDocument::fromJson(OrloMCPConfig::claudeJSON(browser, std::nullopt, "/o", script).toUtf8()).object();
    QCOMPARE(browserOnly["mcpServers"].toObject().keys(), QStringList{"orlo-browser"});
    // Without grants the mcpServers key stays, holding an empty object, so the result is still a
    // complete configuration.
    const QJsonObject neither = QJsonDocument::fromJson(OrloMCPConfig::claudeJSON(std::nullopt, std::nullopt, "/o", script).toUtf8()).object();
    QCOMPARE(neither, (QJsonObject{{"mcpServers", QJsonObject()}}));
}

void AgentToolFilesTest::agentFolders_data()
{
    QTest::addColumn<AgentID>("agent");
    QTest::addColumn<bool>("panelGrant");
    // Names are listed in sorted order, because they are compared with QDir::entryList as they
    // stand. The agent decides whether orlo.mcp.json is there, the panel grant whether panels.cjs
    // and panels.url are.
    QTest::addColumn<QStringList>("files");
    QTest::newRow("Claude Code with both grants") << AgentID::claudeCode << true
                                                  << QStringList{"orlo.mcp.json", "panels.cjs", "panels.url", "playwright.json"};
    QTest::newRow("Codex with both grants") << AgentID::codex << true << QStringList{"panels.cjs", "panels.url", "playwright.json"};
    QTest::newRow("Claude Code without the tool server") << AgentID::claudeCode << false << QStringList{"orlo.mcp.json", "playwright.json"};
    QTest::newRow("Codex without the tool server") << AgentID::codex << false << QStringList{"playwright.json"};
}

void AgentToolFilesTest::agentFolders()
{
    QFETCH(AgentID, agent);
    QFETCH(bool, panelGrant);
    QFETCH(QStringList, files);
    QTemporaryDir root;
    const QString folder = PrivateMCPFiles::outputDirectory(root.path(), "AGENT-1");
    QCOMPARE(folder, root.path() + "/browser/AGENT-1");
    const std::optional<PanelGrant> panels = panelGrant ? std::optional(PanelGrant{"AGENT-1", 50000, "T"}) : std::nullopt;
    QVERIFY(PrivateMCPFiles::writeAgentFiles(folder, {agent, {"AGENT-1", 50001, "B"}, panels}, "/s/cli.js").ok());
    // An exact match of the listing: an extra file, even a hidden one, fails as surely as a
    // missing one.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
    for (const QString& file : files)
        QCOMPARE(modeOf(folder + "/" + file), mode_t(0600));
    // Compared byte by byte, so spacing counts. The two adjacent literals join into one address,
    // with port 50001 and token B taken from the browser grant.
    QCOMPARE(test::readFile(folder + "/playwright.json"), QByteArray("{\"browser\":{\"cdpEndpoint\":\"ws:/" "/127.0.0.1:50001/B\"}}"));
    if (panelGrant) {
        QCOMPARE(test::readFile(folder + "/panels.url"), QByteArray("http://127.0.0.1:50000/T"));
        QCOMPARE(test::readFile(folder + "/panels.cjs"), PanelsBridgeScript::text());
    }
    if (files.contains("orlo.mcp.json")) {
        const QJsonObject servers = readJson(folder + "/orlo.mcp.json")["mcpServers"].toObject();
        QCOMPARE(servers.contains("orlo-panels"), panelGrant);
        QVERIFY(servers.contains("orlo-browser"));
    }
}

void AgentToolFilesTest::failedWriteRemovesTheFolder()
{
    QTemporaryDir root;
    const QString folder = root.filePath("browser/P");
    // A folder in the place of panels.cjs: that write fails after two others.
    QVERIFY(QDir().mkpath(folder + "/panels.cjs/inner"));
    // Claude Code with both grants writes the fullest set of files, so some are already in place
    // when panels.cjs fails.
    const Status status = PrivateMCPFiles::writeAgentFiles(folder, {AgentID::claudeCode, {"P", 50001, "B"}, PanelGrant{"P", 50000, "T"}}, "");
    QVERIFY(!status.ok());
    // The folder must go with everything in it, including the files already written and the inner
    // folder, so that no agent starts from half a set.
    QVERIFY(!QFileInfo::exists(folder));
}

void AgentToolFilesTest::browserServerIsFoundInstalled()
{
    QTemporaryDir prefix;
    // The script is looked up from the folder of the program: share lies beside bin under the same
    // prefix.
    const QString installed = prefix.filePath("share/orlo/node_modules/@playwright/mcp/cli.js");
    test::writeFile(installed, "// stand-in");
    QCOMPARE(BrowserServerInstall::scriptPath(prefix.filePath("bin")), QDir::cleanPath(installed));
    // A build tree runs the copy the setup script installed in the checkout.
    QTemporaryDir elsewhere;
    // This prefix holds no copy, so the search falls back to the checkout. The check passes only
    // where the setup script has been run.
    const QString fromCheckout = BrowserServerInstall::scriptPath(elsewhere.filePath("bin"));
    QVERIFY2(fromCheckout.endsWith("/node_modules/@playwright/mcp/cli.js") && QFileInfo(fromCheckout).isFile(), qPrintable(fromCheckout));
}

void AgentToolFilesTest::bridgeScript()
{
    // The server: tools/list answered, notifications answered with nothing.
    MCPEndpoint endpoint({0}, [](const QByteArray& body, const QString&, MCPEndpoint::Respond respond) {
        const QJsonObject message = QJsonDocument::fromJson(body).object();
        if (message["method"].toString().startsWith("notifications/")) {
            // An empty reply goes out as 202 without a body, which leaves the bridge nothing to
            // print.
            respond({});
            return;
        }
        // The spaces are there on purpose: the bridge has to print the answer compactly, and must
        // keep the slash in a/b unescaped.
        respond({R"({ "jsonrpc": "2.0", "id": )" + QByteArray::number(message["id"].toInt()) + R"(, "result": {"echo": "a/b"} })", {}});
    });
    QCOMPARE(endpoint.start(), std::nullopt);
    endpoint.registerToken("T");

    QTemporaryDir root;
    const PanelGrant grant{"P", endpoint.port(), "T"};
    // The bridge does not use the browser grant, so its port of 1 is just a filler.
    QVERIFY(PrivateMCPFiles::writeAgentFiles(root.path(), {AgentID::codex, {"P", 1, "B"}, grant}, "").ok());

    // Blank lines make no request; a notification writes nothing; each call
    // is answered with one compact line.
    Bridge bridge(root.path());
    bridge.send("\n   \n");
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    bridge.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
    QTRY_VERIFY(bridge.process.canReadLine());
    // This is the first line printed, so neither the blank lines nor the notification before it
    // produced output.
    QCOMPARE(bridge.process.readLine(), QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"echo":"a/b"}})" "\n"));
    bridge.process.closeWriteChannel();
    QCOMPARE(bridge.finished(), 0);
    QCOMPARE(bridge.process.readAll(), QByteArray());

    // A refused request (unknown token: 404) ends the script with status 1.
    test::writeFile(root.filePath("panels.url"), "http://127.0.0.1:" + QByteArray::number(endpoint.port()) + "/wrong");
    // Unlike a server that can't be reached, which the bridge reports and outlives, a refusal ends
    // it without a line of output.
    Bridge refused(root.path());
    refused.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
    QCOMPARE(refused.finished(), 1);
    QCOMPARE(refused.process.readAllStandardOutput(), QByteArray());
}

void AgentToolFilesTest::bridgeOutlivesRefusedAndResetCalls()
{
    // A port nothing listens on yet, and a server that resets every
    // connection it accepts.
    quint16 freePort = 0;
    {
        // Binding to a port chosen by the system and closing again at the end of the block yields
        // a port number on which connections are then refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    QTcpServer resetting;
    QVERIFY(resetting.listen(QHostAddress::LocalHost));
    QObject::connect(&resetting, &QTcpServer::newConnection, [&] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = resetting.nextPendingConnection()) {
            // Lingering switched on with a time of 0 makes close send a reset instead of an
            // orderly end. It has to be set before the socket is closed.
            const linger abortive{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            socket->close();
            socket->deleteLater();
        }
    });
    const QByteArray call = R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})" "\n";

    for (const quint16 port : {freePort, resetting.serverPort()}) {
        QTemporaryDir root;
        QVERIFY(PrivateMCPFiles::writeAgentFiles(root.path(), {AgentID::codex, {"P", 1, "B"}, PanelGrant{"P", port, "T"}}, "").ok());
        // The call is tried a few times, then answered with an error; the
        // bridge goes on serving the calls that follow.
        Bridge bridge(root.path());
        bridge.send(call);
        // The wait is longer than the 5 seconds QTRY_VERIFY allows, because the error comes after
        // the bridge's repeated tries.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.process.canReadLine(), 15000);
        const QJsonObject answer = QJsonDocument::fromJson(bridge.process.readLine()).object();
        QCOMPARE(answer["id"].toInt(), 7);
        QCOMPARE(answer["error"]["code"].toInt(), -32000);
        QVERIFY2(answer["error"]["message"].toString().startsWith("Orlo's tool server could not be reached"),
                 qPrintable(answer["error"]["message"].toString()));
        QCOMPARE(bridge.process.state(), QProcess::Running);
        // A notification has no id to answer, so its failure must stay silent: the next line read
        // has to belong to id 8.
        bridge.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
        bridge.send(R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})" "\n");
        QTRY_VERIFY_WITH_TIMEOUT(bridge.process.canReadLine(), 15000);
        QCOMPARE(QJsonDocument::fromJson(bridge.process.readLine()).object()["id"].toInt(), 8);
        bridge.process.closeWriteChannel();
        QCOMPARE(bridge.finished(), 0);
    }

    // A server that comes up while the call is tried again serves it.
    QTemporaryDir root;
    QVERIFY(PrivateMCPFiles::writeAgentFiles(root.path(), {AgentID::codex, {"P", 1, "B"}, PanelGrant{"P", freePort, "T"}}, "").ok());
    Bridge bridge(root.path());
    bridge.send(call);
    MCPEndpoint late({freePort}, [](const QByteArray&, const QString&, MCPEndpoint::Respond respond) {
        respond({R"({"jsonrpc":"2.0","id":7,"result":{}})", {}});
    });
    // Serves events so that the queued call reaches node while the port is still closed.
    QTest::qWait(150);
    QCOMPARE(late.start(), std::nullopt);
    late.registerToken("T");
    QTRY_VERIFY_WITH_TIMEOUT(bridge.process.canReadLine(), 15000);
    QCOMPARE(bridge.process.readLine(), QByteArray(R"({"jsonrpc":"2.0","id":7,"result":{}})" "\n"));
}

void AgentToolFilesTest::bridgeGivesUpPastItsLimits()
{
    // A server that never answers.
    QList<MCPEndpoint::Respond> held;
    MCPEndpoint endpoint({0}, [&](const QByteArray&, const QString&, MCPEndpoint::Respond respond) { held.append(std::move(respond)); });
    QCOMPARE(endpoint.start(), std::nullopt);
    endpoint.registerToken("T");
    QTemporaryDir root;
    QVERIFY(PrivateMCPFiles::writeAgentFiles(root.path(), {AgentID::codex, {"P", 1, "B"}, PanelGrant{"P", endpoint.port(), "T"}}, "").ok());

    // The end of its input ends it at once, with requests still pending.
    Bridge pending(root.path());
    pending.send("{\"id\":1}\n");
    // Closing the input before the request has arrived would not test a pending one.
    QTRY_COMPARE(held.size(), 1);
    pending.process.closeWriteChannel();
    QCOMPARE(pending.finished(), 0);

    // The 33rd request pending at once ends it with status 1.
    Bridge crowded(root.path());
    QByteArray lines;
    // Ids 0 to 32 make 33 requests, one more than the 32 that may be pending together.
    for (int i = 0; i < 33; ++i)
        lines += "{\"id\":" + QByteArray::number(i) + "}\n";
    crowded.send(lines);
    QCOMPARE(crowded.finished(), 1);
    QCOMPARE(crowded.process.readAllStandardOutput(), QByteArray());

    // So does a line longer than its input buffer.
    Bridge flooded(root.path());
    // One byte over 1 MiB (1048576) and no newline, so the line never completes and the buffer has
    // to overflow.
    flooded.send(QByteArray(1048577, 'x'));
    QCOMPARE(flooded.finished(), 1);
}

// Runs without a display, but still creates the application object whose event loop the processes
// and sockets need.
QTEST_GUILESS_MAIN(AgentToolFilesTest)
#include "tst_AgentToolFiles.moc"
