/*
 * Exercises the MCP endpoint from outside, over loopback HTTP, through two node scripts and
 * hand-written requests, some of them malformed. Each test builds its own ServedWorkspace, so
 * ports, tokens and panel state never carry over between tests or data rows. A request goes from
 * the peer to the endpoint, through the PanelToolDispatch handler into the fixture's service, and
 * the answer comes back the same way. The tests then check the answer, and the first also checks
 * what the calls left behind in the fixture. Waiting is done by polling with the event loop
 * running or by moving the client to another thread, because the endpoint is served from this same
 * process.
 */
#include "PanelToolFixture.h"

#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolDispatch.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"

#include "Support/LoopbackClient.h"
#include "Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Runs node with a script and arguments, feeding it standard input, serving
// this thread's events meanwhile; its standard output, or empty on failure.
QByteArray runNode(const QStringList& arguments, const QByteArray& input, int timeoutMs = 60000)
{
    QProcess node;
    node.start("node", arguments);
    if (!node.waitForStarted(10000))
        return {};
    // The bytes may still be buffered when the channel is closed; QProcess closes it only after
    // they are written, so the script reads the whole input and then sees its end.
    node.write(input);
    node.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (node.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    // Reached either because node ended or because timeoutMs passed. A timeout, like a non-zero
    // exit code, ends in the empty result, which callers must treat as failure.
    if (node.state() != QProcess::NotRunning || node.exitCode() != 0) {
        // QVERIFY can't be used in a function that returns a value, so node's own error text goes
        // to the log here.
        qWarning().noquote() << "node failed:" << node.readAllStandardError();
        node.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        node.waitForFinished(5000);
        return {};
    }
    return node.readAllStandardOutput();
}

QString supportScript(const QString& name) { return QStringLiteral(ORLO_TEST_DATA_DIR "/../Support/") + name; }

// The fixture's workspace served over loopback, agent A1's token registered.
struct ServedWorkspace {
    // Declared before the endpoint because the endpoint's handler is built from f.service. Members
    // are destroyed in reverse, so the endpoint also goes first.
    PanelToolFixture f;
    MCPEndpoint endpoint{{0}, PanelToolDispatch::handler(f.service.get())};
    ServedWorkspace()
    {
        QCOMPARE(endpoint.start(), std::nullopt);
        endpoint.registerToken("tA1");
    }
    // Valid only after start(), since the port is read back from the endpoint. The last path
    // segment is the registered token, which is how a request is tied to A1.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/tA1").arg(endpoint.port()); }
};

} // namespace

class PanelToolPeersTest : public QObject {
    Q_OBJECT

private slots:
    void officialClientCallsEveryTool();
    void bridgeScriptCarriesCallsBothWays();
    void hostileClients_data();
    void hostileClients();
    void releasedServiceAnswersNothing();
};

void PanelToolPeersTest::officialClientCallsEveryTool()
{
    ServedWorkspace served;
    PanelToolFixture& f = served.f;
    // Puts a message in A1's inbox before the client connects, so that the later panel_inbox call
    // has something to return.
    QVERIFY(!f.perform(PanelToolCalls::SendMessage{"A1", "hello from A2", {}}, "A2").isError);

    // Order matters: results are matched to calls by index, and panel_close comes last because it
    // closes the caller's own panel.
    const QJsonArray calls{
        QJsonObject{{"name", "panel_list"}},
        QJsonObject{{"name", "panel_open_browser"}, {"arguments", QJsonObject{{"url", "http://localhost:3000/"}, {"purpose", "display"}}}},
        QJsonObject{{"name", "panel_open_shell"}, {"arguments", QJsonObject{{"command", "npm test"}}}},
        QJsonObject{{"name", "panel_open_agent"}, {"arguments", QJsonObject{{"brief", "Look into it"}, {"placement", "worktree"}}}},
        QJsonObject{{"name", "next_add"}, {"arguments", QJsonObject{{"title", "Ship it"}}}},
        QJsonObject{{"name", "next_list"}},
        QJsonObject{{"name", "next_remove"}, {"arguments", QJsonObject{{"id", "nope"}}}},
        QJsonObject{{"name", "memory_capture"}, {"arguments", QJsonObject{{"title", "Card"}, {"status", "done"}}}},
        QJsonObject{{"name", "memory_capture"}, {"arguments", QJsonObject{{"nothing", true}}}},
        QJsonObject{{"name", "memory_search"}, {"arguments", QJsonObject{{"query", "login"}, {"limit", 3}}}},
        QJsonObject{{"name", "panel_context"}, {"arguments", QJsonObject{{"cwd", f.repo}, {"title", "Testing"}}}},
        QJsonObject{{"name", "memory_read"}, {"arguments", QJsonObject{{"session_id", "S9"}}}},
        QJsonObject{{"name", "notes_search"}},
        QJsonObject{{"name", "notes_read"}, {"arguments", QJsonObject{{"note", "missing.md"}}}},
        QJsonObject{{"name", "project_read_context"}},
        QJsonObject{{"name", "project_save_context"}, {"arguments", QJsonObject{{"content", "brief"}}}},
        QJsonObject{{"name", "panel_send"}, {"arguments", QJsonObject{{"to", "A2"}, {"body", "hi back"}}}},
        QJsonObject{{"name", "panel_inbox"}},
        QJsonObject{{"name", "panel_close"}},
    };
    const QByteArray output = runNode({supportScript("mcp-sdk-client.mjs"), served.url()}, QJsonDocument(calls).toJson());
    const QJsonObject result = QJsonDocument::fromJson(output).object();
    // An empty output from runNode parses to an empty object, so a failed or timed-out script
    // stops the test here.
    QVERIFY2(!result.isEmpty(), output.constData());
    // The parentheses keep the commas inside the braces from being read as extra macro arguments.
    QCOMPARE(result["server"].toObject(), (QJsonObject{{"name", "orlo-panels"}, {"version", "1"}}));
    QCOMPARE(result["protocolVersion"].toString(), QString("2025-06-18"));
    QCOMPARE(result["tools"].toArray(), PanelToolTable::tools());

    // Prefixes of the answers to calls 0 to 17, each led by "ok:" or "error:". A bare "ok:"
    // accepts any successful text. next_list still finds nothing after next_add because adding
    // only asks the user.
    const QStringList expected{
        "ok:A1  agent  claude  relation:none  (running)  main checkout  (you)",
        "ok:Opened http://localhost:3000/ in panel B2 for the user to look at.",
        "ok:Opened shell panel T3 with `npm test` typed at the prompt.",
        "ok:Asked the user to confirm a new claude-code panel for this tangent, in a worktree.",
        "ok:Asked the user to add \"Ship it\" to their Next list.",
        "ok:No open Next items in this project.",
        "error:No open Next item in this project has that id.",
        "ok:Filed a memory card for this session: \"Card\".",
        "ok:Noted: nothing to hand over from this session.",
        "ok:retrieved",
        "ok:Recorded: this panel is working in the main checkout at " + f.repo,
        "ok:retrieved",
        "ok:",
        "error:No note in this project has that handle.",
        QString::fromUtf8("ok:You are working in the project \u201Capp\u201D."),
        "error:This project has no private brief to save",
        "ok:Message ",
        "ok:",
    };
    const QJsonArray results = result["results"].toArray();
    // There are 19 calls and 18 prefixes; the extra one, panel_close, is checked separately below.
    QCOMPARE(results.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject answer = results[i].toObject();
        const QString got = (answer["isError"].toBool() ? "error:" : "ok:") + answer["content"][0]["text"].toString();
        QVERIFY2(got.startsWith(expected[i]), qPrintable(QString("call %1: %2").arg(i).arg(got)));
    }
    QVERIFY(results[17]["content"][0]["text"].toString().contains("hello from A2"));
    // panel_close is answered with a JSON-RPC error, not with a tool result flagged isError.
    QCOMPARE(results[18]["error"]["code"].toInt(), -32000);

    // What the tools did reached the workspace, and the inbox answer reached
    // the client, so its message is read.
    QCOMPARE(f.nextProposals.size(), 1);
    QCOMPARE(f.forks.size(), 1);
    QCOMPARE(f.checkpoints.size(), 1);
    QCOMPARE(f.declined, QStringList{"A1"});
    QCOMPARE(f.reports.size(), 1);
    QCOMPARE(f.controller.findPanel("A1")->agentTitle, std::optional<QString>("Testing"));
    // Lists recipients in order: A1 from the message sent during setup, then A2 from the client's
    // panel_send.
    QCOMPARE(f.posted, (QStringList{"A1", "A2"}));
    // Retries while events run, as the message may be marked read slightly after the client has
    // its answer.
    QTRY_COMPARE(f.controller.hookSet.panelMessageStore->unread("A1")->size(), 0);
}

void PanelToolPeersTest::bridgeScriptCarriesCallsBothWays()
{
    ServedWorkspace served;
    QTemporaryDir folder;
    const PanelGrant grant{"A1", served.endpoint.port(), "tA1"};
    // The grant carries the port and token. The script below is started with no other argument, so
    // it depends on what is written here.
    QVERIFY(PrivateMCPFiles::writeAgentFiles(folder.path(), {AgentID::codex, {"A1", 1, "B"}, grant}, "").ok());
    const QByteArray input = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
                             R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                             R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"panel_list"}})" "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
    QProcess node;
    node.start("node", {folder.filePath("panels.cjs")});
    QVERIFY(node.waitForStarted(10000));
    node.write(input);
    QElapsedTimer clock;
    clock.start();
    QList<QJsonObject> answers;
    // Standard input stays open until three answers arrive, one for each message with an id. Only
    // complete lines are parsed, so a partly received answer waits for the next pass.
    while (answers.size() < 3 && clock.elapsed() < 20000) {
        QTest::qWait(10);
        while (node.canReadLine())
            answers.append(QJsonDocument::fromJson(node.readLine()).object());
    }
    node.closeWriteChannel();
    // This wait doesn't run the event loop, so it must come after the answers are in. It also
    // checks that the script exits once its input closes.
    QVERIFY(node.waitForFinished(10000));
    QCOMPARE(node.exitCode(), 0);
    QCOMPARE(answers.size(), 3); // the notification is answered with nothing
    // Answers may arrive in any order; after sorting, the index equals the id, from 0 to 2.
    std::sort(answers.begin(), answers.end(), [](const QJsonObject& a, const QJsonObject& b) { return a["id"].toInt() < b["id"].toInt(); });
    QCOMPARE(std::as_const(answers)[0]["result"]["serverInfo"]["name"].toString(), QString("orlo-panels"));
    QVERIFY(std::as_const(answers)[1]["result"]["content"][0]["text"].toString().startsWith("A1  agent  claude"));
    // A keepalive is answered with an empty result, as every receiver must.
    QCOMPARE(std::as_const(answers)[2]["result"], QJsonValue(QJsonObject()));
}

void PanelToolPeersTest::hostileClients_data()
{
    QTest::addColumn<QByteArray>("request"); // "HOST" and "PATH" are filled in
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code"); // the JSON-RPC error code, 0 for none
    QTest::addColumn<QByteArray>("id"); // the answer's "id" JSON, empty for none

    // Content-Length counts the body before "HOST" and "PATH" are replaced, so a body must contain
    // neither word.
    auto post = [](const QByteArray& body) {
        return "POST PATH HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::newRow("not HTTP") << (QByteArray::fromHex("160301020001000100fc0303") + " hello\r\n\r\n") << 403 << 0 << QByteArray();
    QTest::newRow("bad JSON") << post("{\"jsonrpc\":\"2.0\",") << 200 << -32700 << QByteArray();
    // The length is given explicitly because the third byte is zero, where a plain literal would
    // be cut to two bytes.
    QTest::newRow("binary body") << post(QByteArray("\xff\xfe\x00\x01", 4)) << 200 << -32700 << QByteArray();
    // Valid JSON, yet refused whole: one error without an id, and neither inner request is
    // answered.
    QTest::newRow("a batch") << post(R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"},{"jsonrpc":"2.0","id":2,"method":"initialize"}])")
                             << 200 << -32700 << QByteArray();
    // The id has 39 digits, more than a double or 64-bit integer can hold, so it must be echoed as
    // written.
    QTest::newRow("huge id") << post(R"({"jsonrpc":"2.0","id":123456789012345678901234567890123456789,"method":"prompts/list"})") << 200
                             << -32601 << QByteArray("123456789012345678901234567890123456789");
    QTest::newRow("wrong method") << post(R"({"jsonrpc":"2.0","id":"x","method":"tools/delete"})") << 200 << -32601 << QByteArray("\"x\"");
    QTest::newRow("method of another type") << post(R"({"jsonrpc":"2.0","id":[1],"method":{"name":"tools/list"}})") << 200 << -32600
                                            << QByteArray("[1]");
    QTest::newRow("arguments of another type")
        << post(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"panel_send","arguments":"to=parent"}})") << 200
        << -32602 << QByteArray("3");
    QTest::newRow("wrong token path") << QByteArray("POST /tA2 HTTP/1.1\r\nHost: HOST\r\nContent-Length: 2\r\n\r\n{}") << 404 << 0 << QByteArray();
    // Resolving the dot segment would give /tA1, a registered path; the expected 404 means it must
    // not be resolved.
    QTest::newRow("token path with a dot segment") << QByteArray("POST /../tA1 HTTP/1.1\r\nHost: HOST\r\nContent-Length: 2\r\n\r\n{}") << 404
                                                   << 0 << QByteArray();
}

void PanelToolPeersTest::hostileClients()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QByteArray, id);
    ServedWorkspace served;
    const quint16 port = served.endpoint.port();
    request.replace("HOST", "127.0.0.1:" + QByteArray::number(port)).replace("PATH", "/tA1");
    // The exchange runs on another thread, leaving the endpoint's side free to answer.
    const HttpAnswer answer = offMainThread([&] { return httpExchange(port, request); });
    QCOMPARE(answer.status, status);
    if (code != 0) {
        const QJsonObject message = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(message["error"]["code"].toInt(), code);
        // The id is searched for in the raw body because parsing would round the huge one. The
        // trailing comma stops 3 from matching 30.
        if (id.isEmpty())
            QVERIFY(!message.contains("id"));
        else
            QVERIFY2(answer.body.contains("\"id\":" + id + ","), answer.body.constData());
    }
    // The server still serves a well-behaved client afterwards.
    const HttpAnswer after = offMainThread([&] {
        return httpExchange(port, postRequest(port, "/tA1", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    });
    QCOMPARE(after.status, 200);
}

void PanelToolPeersTest::releasedServiceAnswersNothing()
{
    ServedWorkspace served;
    // The endpoint keeps running with its token registered, but the service its handler was built
    // from is gone. The same request gets 200 in hostileClients; here it must get 202 and an empty
    // body.
    served.f.service.reset();
    const HttpAnswer answer = offMainThread([&] {
        return httpExchange(served.endpoint.port(), postRequest(served.endpoint.port(), "/tA1", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    });
    QCOMPARE(answer.status, 202);
    QCOMPARE(answer.body, QByteArray());
}

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display. The moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PanelToolPeersTest)
#include "tst_PanelToolPeers.moc"
