#include "OrloCore/Tools/PanelToolRouter.h"
#include "OrloCore/Tools/PanelToolTable.h"
#include "OrloShell/PanelTools/MCPEndpoint.h"

#include "Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace orlo;

namespace {

// Runs a Node script of Tests/Support with arguments and standard input,
// serving this thread's events meanwhile; its standard output, or a failure.
QByteArray runNode(const QString& script, const QStringList& arguments, const QByteArray& input, int timeoutMs = 60000)
{
    QProcess node;
    node.setProgram("node");
    node.setArguments(QStringList{QStringLiteral(ORLO_TEST_DATA_DIR "/../Support/") + script} + arguments);
    node.start();
    if (!node.waitForStarted(10000)) {
        qWarning() << "node did not start";
        return {};
    }
    node.write(input);
    node.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (node.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (node.state() != QProcess::NotRunning || node.exitCode() != 0) {
        qWarning().noquote() << "node failed:" << node.readAllStandardError();
        node.kill();
        node.waitForFinished(5000);
        return {};
    }
    return node.readAllStandardOutput();
}

} // namespace

class PanelToolPeersTest : public QObject {
    Q_OBJECT

private slots:
    void officialClientSpeaksWithTheServer();
};

void PanelToolPeersTest::officialClientSpeaksWithTheServer()
{
    QStringList performed;
    MCPEndpoint endpoint({0}, [&](const QByteArray& body, const QString&, MCPEndpoint::Respond respond) {
        const PanelToolRouter::Parsed parsed = PanelToolRouter::parse(body);
        if (const auto* answered = std::get_if<PanelToolRouter::Answered>(&parsed)) {
            respond({answered->bytes.isEmpty() ? std::nullopt : std::optional(answered->bytes), {}});
        } else if (const auto* rejected = std::get_if<PanelToolRouter::Rejected>(&parsed)) {
            respond({rejected->bytes, {}});
        } else {
            const auto& call = std::get<PanelToolRouter::Call>(parsed);
            performed.append(QString::number(call.call.index()));
            respond({PanelToolRouter::encode(PanelToolResult::ok("done"), call.requestId), {}});
        }
    });
    QCOMPARE(endpoint.start(), std::nullopt);
    endpoint.registerToken("TOKEN");
    const QByteArray calls = R"([{"name":"panel_list"},{"name":"panel_close"},{"name":"next_add","arguments":{"title":" "}}])";
    const QByteArray output = runNode("mcp-sdk-client.mjs", {QString("http://127.0.0.1:%1/TOKEN").arg(endpoint.port())}, calls);
    const QJsonObject result = QJsonDocument::fromJson(output).object();
    QVERIFY2(!result.isEmpty(), output.constData());
    QCOMPARE(result["server"].toObject(), (QJsonObject{{"name", "orlo-panels"}, {"version", "1"}}));
    QCOMPARE(result["protocolVersion"].toString(), QString("2025-06-18"));
    QCOMPARE(result["tools"].toArray().size(), 17);
    QCOMPARE(result["tools"][0]["name"].toString(), QString("panel_list"));
    const QJsonArray results = result["results"].toArray();
    QCOMPARE(results[0]["content"][0]["text"].toString(), QString("done"));
    QCOMPARE(results[0]["isError"].toBool(), false);
    QCOMPARE(results[1]["error"]["code"].toInt(), -32000);
    QCOMPARE(results[2]["error"]["code"].toInt(), -32602);
    QCOMPARE(performed.size(), 1);
}

QTEST_GUILESS_MAIN(PanelToolPeersTest)
#include "tst_PanelToolPeers.moc"
