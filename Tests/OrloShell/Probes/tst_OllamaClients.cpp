/*
 * Checks how the model list and the sign-in state of an Ollama server are read, first from raw
 * bodies and then over HTTP. The parser tests are tables that settle which odd replies are
 * tolerated and which spoil the whole answer. The HTTP tests point a transport at a
 * FakeOllamaServer, start the request with a callback that fills an optional, and wait until it
 * holds a value. They then compare the result and, where the fake server is used, the requests it
 * recorded. Failures arrive through the same callback, as unreachable for models and unknown for
 * the account.
 */
#include "OrloShell/Probes/OllamaAccountReader.h"
#include "OrloShell/Probes/OllamaModels.h"

#include "Support/FakeOllamaServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orlo;
using orlo::test::FakeOllamaServer;

Q_DECLARE_METATYPE(orlo::OllamaModelList)
Q_DECLARE_METATYPE(orlo::OllamaSignInState)
Q_DECLARE_METATYPE(orlo::OllamaModelLocation)

namespace {

OllamaModel model(const QString& name, std::optional<QString> size, bool tools, OllamaModelLocation location)
{
    return OllamaModel{name, std::move(size), tools, location};
}

} // namespace

class OllamaClientsTest : public QObject {
    Q_OBJECT

private slots:
    void inferLocation_data();
    void inferLocation();
    void parseModels_data();
    void parseModels();
    void parseAccount_data();
    void parseAccount();
    void modelsOverHttp();
    void accountOverHttp_data();
    void accountOverHttp();
    void unreachableServers_data();
    void unreachableServers();
    void silentServerTimesOut();
};

void OllamaClientsTest::inferLocation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<OllamaModelLocation>("expected");
    QTest::newRow("size tag") << "llama3.2:3b" << OllamaModelLocation::local;
    // What follows the last colon decides: the tag cloud itself, or one ending in -cloud, means a
    // cloud model.
    QTest::newRow("cloud tag") << "gpt-oss:cloud" << OllamaModelLocation::cloud;
    QTest::newRow("tag ending in -cloud") << "qwen3-coder:480b-cloud" << OllamaModelLocation::cloud;
    // With no colon the whole name is tested for the ending.
    QTest::newRow("no tag, name ends in -cloud") << "deepseek-cloud" << OllamaModelLocation::cloud;
    QTest::newRow("cloud in the middle of the tag") << "m:a-cloud-b" << OllamaModelLocation::local;
    // The tag is 7b here, so the earlier cloud does not count.
    QTest::newRow("cloud before the last colon") << "x:cloud:7b" << OllamaModelLocation::local;
    // The tag is empty, and there is no falling back to the part before the colon.
    QTest::newRow("trailing colon") << "cloud:" << OllamaModelLocation::local;
}

void OllamaClientsTest::inferLocation()
{
    QFETCH(QString, name);
    QFETCH(OllamaModelLocation, expected);
    QCOMPARE(inferOllamaModelLocation(name), expected);
}

void OllamaClientsTest::parseModels_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<OllamaModelList>("expected");

    // A detail of the wrong type is dropped while its model stays. The size 7 is no string, so it
    // is left out. Capabilities given as a string, or as an array with one element that is no
    // string, count as none, so "mixed" has no tools although the word is there.
    QTest::newRow("sizes, tools and locations")
        << QByteArray(R"({"models":[
             {"name":"llama3.2:3b","details":{"parameter_size":"3.2B"},"capabilities":["completion","tools"]},
             {"name":"gpt-oss:120b-cloud","capabilities":["completion"]},
             {"name":"bare"},
             {"name":"odd","details":{"parameter_size":7},"capabilities":"tools"},
             {"name":"mixed","capabilities":["tools",1]}]})")
        << OllamaModelList::models({model("llama3.2:3b", "3.2B", true, OllamaModelLocation::local),
                                    model("gpt-oss:120b-cloud", std::nullopt, false, OllamaModelLocation::cloud),
                                    model("bare", std::nullopt, false, OllamaModelLocation::local),
                                    model("odd", std::nullopt, false, OllamaModelLocation::local),
                                    model("mixed", std::nullopt, false, OllamaModelLocation::local)});
    // The name has to be a string, and the "model" key is no substitute for it.
    QTest::newRow("elements without a string name are skipped")
        << QByteArray(R"({"models":[{"name":5},{"model":"x"},{"name":"ok"}]})")
        << OllamaModelList::models({model("ok", std::nullopt, false, OllamaModelLocation::local)});
    // An empty list is an answer from a working server and is kept apart from unreachable.
    QTest::newRow("empty array") << QByteArray(R"({"models":[]})") << OllamaModelList::empty();
    // Skipping every element also ends as empty, since the array itself was well formed.
    QTest::newRow("no element has a name") << QByteArray(R"({"models":[{},{"name":null}]})") << OllamaModelList::empty();
    // A body that is not JSON counts as unreachable even though something answered.
    QTest::newRow("plain text") << QByteArray("404 page not found") << OllamaModelList::unreachable();
    QTest::newRow("html error page") << QByteArray("<html><body>Bad Gateway</body></html>")
                                     << OllamaModelList::unreachable();
    QTest::newRow("models not an array") << QByteArray(R"({"models":{}})") << OllamaModelList::unreachable();
    // An element that is no object spoils the whole list, and even the valid "a" is lost. An
    // object without a name, by contrast, is just skipped.
    QTest::newRow("array with a non-object") << QByteArray(R"({"models":[{"name":"a"},"b"]})")
                                             << OllamaModelList::unreachable();
    QTest::newRow("top level array") << QByteArray("[]") << OllamaModelList::unreachable();
}

void OllamaClientsTest::parseModels()
{
    QFETCH(QByteArray, body);
    QFETCH(OllamaModelList, expected);
    QCOMPARE(OllamaModelsParser::parse(body), expected);
}

void OllamaClientsTest::parseAccount_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<OllamaSignInState>("expected");

    QTest::newRow("signed in with email and plan")
        << QByteArray(R"({"name":"ada","email":"ada@example.com","plan":"pro"})") << 200
        << OllamaSignInState::signedIn({"ada", QString("ada@example.com"), QString("pro")});
    // The name alone makes a sign-in. An email of the wrong type and a missing plan both become
    // absent values.
    QTest::newRow("signed in, other fields of other types")
        << QByteArray(R"({"name":"ada","email":3})") << 200
        << OllamaSignInState::signedIn({"ada", std::nullopt, std::nullopt});
    // An empty name does not prove a sign-in, and with status 200 it does not mean signed out
    // either.
    QTest::newRow("200 with an empty name") << QByteArray(R"({"name":""})") << 200 << OllamaSignInState::unknown();
    QTest::newRow("200 without JSON") << QByteArray("ok") << 200 << OllamaSignInState::unknown();
    QTest::newRow("401 with a sign-in address")
        << QByteArray(R"({"error":"unauthorized","signin_url":"https://ollama.example/connect?key=abc"})") << 401
        << OllamaSignInState::signedOut(QUrl("https://ollama.example/connect?key=abc"));
    // The scheme is matched without regard to case.
    QTest::newRow("401 with an upper-case http scheme")
        << QByteArray(R"({"signin_url":"HTTP://host.example/x"})") << 401
        << OllamaSignInState::signedOut(QUrl("HTTP://host.example/x"));
    // A 401 still means signed out, but an address whose scheme is not a web one is dropped.
    QTest::newRow("401 with a file address") << QByteArray(R"({"signin_url":"file:///etc/passwd"})") << 401
                                             << OllamaSignInState::signedOut();
    // The raw string needs the delimiter j because the body itself contains a parenthesis followed
    // by a quote, which would end a plain raw string.
    QTest::newRow("401 with a javascript address") << QByteArray(R"j({"signin_url":"javascript:alert(1)"})j") << 401
                                                   << OllamaSignInState::signedOut();
    // Three slashes leave the host empty, so the address is dropped in spite of its https scheme.
    QTest::newRow("401 without a host") << QByteArray(R"({"signin_url":"https:///path"})") << 401
                                        << OllamaSignInState::signedOut();
    QTest::newRow("401 without JSON") << QByteArray("nope") << 401 << OllamaSignInState::signedOut();
    // The status is looked at before the body: the name would pass as a sign-in with 200 but means
    // nothing with 500.
    QTest::newRow("500") << QByteArray(R"({"name":"ada"})") << 500 << OllamaSignInState::unknown();
}

void OllamaClientsTest::parseAccount()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(OllamaSignInState, expected);
    QCOMPARE(OllamaAccountParser::parse(body, status), expected);
}

void OllamaClientsTest::modelsOverHttp()
{
    FakeOllamaServer server;
    QVERIFY(server.start());
    // The status is not examined: a 404 with a models array is still read.
    server.status = 404;
    // Status and body are set after start() but before the request goes out, so the reply uses
    // both.
    server.body = R"({"models":[{"name":"llama3.2:3b"}]})";

    const OllamaTransport transport = URLSessionOllamaTransport::make(this);
    // Stays empty until the callback runs, which tells "no answer yet" apart from every real
    // result.
    std::optional<OllamaModelList> result;
    OllamaModels::list(server.host(), transport, [&](OllamaModelList list) { result = list; });
    // Handles events while it waits. A single check straight after the call could come before the
    // reply.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(*result, OllamaModelList::models({model("llama3.2:3b", std::nullopt, false, OllamaModelLocation::local)}));
    // Exactly one request: the 404 does not lead to a second try.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].method, QByteArray("GET"));
    QCOMPARE(server.requests[0].path, QByteArray("/api/tags"));
    QCOMPARE(server.requests[0].body, QByteArray());
}

void OllamaClientsTest::accountOverHttp_data()
{
    // The rows cover one case for each of the three sign-in states, to show that status and body
    // both travel from the transport to the parser.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<OllamaSignInState>("expected");
    QTest::newRow("signed in") << 200 << QByteArray(R"({"name":"ada"})")
                               << OllamaSignInState::signedIn({"ada", std::nullopt, std::nullopt});
    QTest::newRow("signed out") << 401 << QByteArray(R"({"signin_url":"https://ollama.example/connect"})")
                                << OllamaSignInState::signedOut(QUrl("https://ollama.example/connect"));
    QTest::newRow("server error") << 500 << QByteArray("{}") << OllamaSignInState::unknown();
}

void OllamaClientsTest::accountOverHttp()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(OllamaSignInState, expected);

    FakeOllamaServer server;
    QVERIFY(server.start());
    server.status = status;
    server.body = body;
    const OllamaAccountTransport transport = URLSessionOllamaAccountTransport::make(this);
    std::optional<OllamaSignInState> result;
    // Started like the model list, but with its own transport type, because this request is a POST
    // with a body.
    OllamaAccountReader::state(server.host(), transport, [&](OllamaSignInState state) { result = state; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(*result, expected);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].method, QByteArray("POST"));
    QCOMPARE(server.requests[0].path, QByteArray("/api/me"));
    QCOMPARE(server.requests[0].contentType, QByteArray("application/json"));
    // The body is an empty JSON object and not an empty string, in keeping with the content type.
    QCOMPARE(server.requests[0].body, QByteArray("{}"));
}

void OllamaClientsTest::unreachableServers_data()
{
    QTest::addColumn<QString>("host");
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port must be read before close(), since a QTcpServer that is not listening reports port
    // 0.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QTest::newRow("connection refused") << closed;
    // This row and the next two give hosts that do not make a proper host and port. They must end
    // in the same results as a refused connection, and the callback must still be called.
    QTest::newRow("host with a space") << "bad host:11434";
    QTest::newRow("empty host") << "";
    QTest::newRow("host with a path") << "127.0.0.1:1/x?";
}

void OllamaClientsTest::unreachableServers()
{
    QFETCH(QString, host);
    const OllamaTransport models = URLSessionOllamaTransport::make(this);
    const OllamaAccountTransport account = URLSessionOllamaAccountTransport::make(this);
    std::optional<OllamaModelList> list;
    std::optional<OllamaSignInState> state;
    // Both requests run at the same time, so one wait covers the two clients.
    OllamaModels::list(host, models, [&](OllamaModelList value) { list = value; });
    OllamaAccountReader::state(host, account, [&](OllamaSignInState value) { state = value; });
    QTRY_VERIFY_WITH_TIMEOUT(list.has_value() && state.has_value(), 10000);
    QCOMPARE(*list, OllamaModelList::unreachable());
    // The account has no separate state for a server that cannot be reached; it is unknown, as
    // after a 500.
    QCOMPARE(*state, OllamaSignInState::unknown());
}

void OllamaClientsTest::silentServerTimesOut()
{
    FakeOllamaServer server;
    QVERIFY(server.start());
    // The server still takes and records requests but sends no reply, so only a time-out can end
    // them.
    server.silent = true;
    const OllamaTransport models = URLSessionOllamaTransport::make(this);
    const OllamaAccountTransport account = URLSessionOllamaAccountTransport::make(this);
    std::optional<OllamaModelList> list;
    std::optional<OllamaSignInState> state;
    OllamaModels::list(server.host(), models, [&](OllamaModelList value) { list = value; });
    OllamaAccountReader::state(server.host(), account, [&](OllamaSignInState value) { state = value; });
    // The 2-second time-out ends both well before the test's own limit.
    QTRY_VERIFY_WITH_TIMEOUT(list.has_value() && state.has_value(), 15000);
    QCOMPARE(*list, OllamaModelList::unreachable());
    QCOMPARE(*state, OllamaSignInState::unknown());
    // Both requests did arrive, so the results above come from waiting in vain and not from a
    // failed connection.
    QCOMPARE(server.requests.size(), 2);
}

QTEST_GUILESS_MAIN(OllamaClientsTest)
#include "tst_OllamaClients.moc"
