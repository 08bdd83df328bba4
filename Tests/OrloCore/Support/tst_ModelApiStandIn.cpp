#include "Support/ModelApiStandIn.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

// One HTTP answer with the network objects already gone. A status of 0 means that no HTTP response
// arrived, so a comparison with a real status fails instead of crashing.
struct Answer {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
};

// Sends one POST and waits for the whole answer. The wait runs the event loop, without which the
// network manager could not make progress, so the call looks synchronous to the tests.
Answer post(const ModelApiStandIn& standIn, const QString& path, const QJsonObject& body)
{
    // Owns the reply it creates. On a timeout the early return leaves the reply to this object's
    // destructor, so nothing leaks although the delete further down is skipped.
    QNetworkAccessManager manager;
    // The path is joined as text before it is parsed, so a query such as ?beta=true ends up as the
    // query of the URL.
    QNetworkRequest request(QUrl(standIn.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    // The body has to be read before the reply is deleted. Without a response the attribute is an
    // invalid variant, which toInt() turns into 0.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), {}};
    // HTTP header names ignore letter case, so they are stored in lower case and tests must look
    // them up that way, as in "content-type". If a name comes twice, the later value replaces the
    // earlier one.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    delete reply;
    return answer;
}

// The events of a server-sent stream: (name, data object).
QList<std::pair<QByteArray, QJsonObject>> events(const QByteArray& stream)
{
    // Works line by line: "event: ping" starts a new entry with the text after its 7-character
    // prefix, and the next "data: " line fills that entry with the object after its 6 characters.
    // Blank lines match neither prefix and are dropped. A data line with no event before it is
    // skipped, and a second data line for one event would replace the first, so each object has to
    // fit on one line.
    QList<std::pair<QByteArray, QJsonObject>> result;
    for (const QByteArray& block : stream.split('\n')) {
        if (block.startsWith("event: "))
            result.append({block.mid(7), {}});
        else if (block.startsWith("data: ") && !result.isEmpty())
            result.last().second = QJsonDocument::fromJson(block.mid(6)).object();
    }
    return result;
}

// Keeps order and repeats, so comparing the result with a list checks the exact sequence of the
// stream.
QList<QByteArray> names(const QList<std::pair<QByteArray, QJsonObject>>& events)
{
    QList<QByteArray> result;
    for (const auto& event : events)
        result.append(event.first);
    return result;
}

// A messages request whose last user message mixes a failed tool result with a text block. That
// makes "second" the last user text while "first" is an earlier one, and gives toolResults() one
// entry to find. Passing {} for the tools sends an empty list.
QJsonObject anthropicTurn(bool stream, const QJsonArray& tools = {{QJsonObject{{"name", "Bash"}}}})
{
    return {{"model", "claude-test"},
            {"stream", stream},
            {"tools", tools},
            {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "first"}},
                                    QJsonObject{{"role", "assistant"}, {"content", "ok"}},
                                    QJsonObject{{"role", "user"},
                                                {"content", QJsonArray{QJsonObject{{"type", "tool_result"},
                                                                                   {"tool_use_id", "toolu_1"},
                                                                                   {"content", "ran"},
                                                                                   {"is_error", true}},
                                                                       QJsonObject{{"type", "text"}, {"text", "second"}}}}}}}};
}

// A responses request that offers tools in four shapes: a plain function, a web search without a
// name, a namespace with a function inside, and a custom tool that arrives as an input item. The
// test of the recorded request expects exec_command, memory_search and exec from it, in that
// order.
QJsonObject openAiTurn(bool stream)
{
    return {{"model", "standin-model"},
            {"stream", stream},
            {"tools", QJsonArray{QJsonObject{{"type", "function"}, {"name", "exec_command"}}, QJsonObject{{"type", "web_search"}},
                                 QJsonObject{{"type", "namespace"},
                                             {"name", "mcp__orlo__"},
                                             {"tools", QJsonArray{QJsonObject{{"type", "function"}, {"name", "memory_search"}}}}}}},
            {"input", QJsonArray{QJsonObject{{"type", "additional_tools"},
                                             {"tools", QJsonArray{QJsonObject{{"type", "custom"}, {"name", "exec"}}}}},
                                 QJsonObject{{"type", "message"},
                                             {"role", "user"},
                                             {"content", QJsonArray{QJsonObject{{"type", "input_text"}, {"text", "do it"}}}}},
                                 QJsonObject{{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", "done"}}}}};
}

} // namespace

class ModelApiStandInTest : public QObject {
    Q_OBJECT

private slots:
    // Two scripted replies and three posts: a streamed tool call, a plain text answer, then the
    // fallback once the queue is empty.
    void anthropicMessagesStreamTextAndToolCalls()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        // The third argument puts a text before the tool call, so this one reply turns into two
        // content blocks.
        standIn.reply({Reply::toolCall("Bash", {{"command", "touch a"}}, "Running it."), Reply::message("All done.")});

        const Answer call = post(standIn, "/v1/messages?beta=true", anthropicTurn(true));
        QCOMPARE(call.status, 200);
        QCOMPARE(call.headers.value("content-type"), QByteArray("text/event-stream"));
        const auto callEvents = events(call.body);
        // Later checks use positions in this list: 2 to 4 are the text block, 5 to 7 the tool
        // block and 8 the closing delta. An added or moved event shifts them all.
        QCOMPARE(names(callEvents),
                 (QList<QByteArray>{"message_start", "ping", "content_block_start", "content_block_delta", "content_block_stop",
                                    "content_block_start", "content_block_delta", "content_block_stop", "message_delta", "message_stop"}));
        QCOMPARE(callEvents[3].second["delta"].toObject()["text"].toString(), QStringLiteral("Running it."));
        const QJsonObject toolBlock = callEvents[5].second["content_block"].toObject();
        QCOMPARE(toolBlock["type"].toString(), QStringLiteral("tool_use"));
        QCOMPARE(toolBlock["name"].toString(), QStringLiteral("Bash"));
        QVERIFY(toolBlock["id"].toString().startsWith("toolu_"));
        // The arguments travel as JSON text inside a JSON string, so they are parsed a second
        // time. Comparing objects rather than text leaves spacing out of the check.
        QCOMPARE(QJsonDocument::fromJson(callEvents[6].second["delta"].toObject()["partial_json"].toString().toUtf8()).object(),
                 (QJsonObject{{"command", "touch a"}}));
        QCOMPARE(callEvents[8].second["delta"].toObject()["stop_reason"].toString(), QStringLiteral("tool_use"));

        // The same kind of turn without streaming takes the second reply and comes back as one
        // JSON object instead of events.
        const Answer text = post(standIn, "/v1/messages", anthropicTurn(false));
        const QJsonObject message = QJsonDocument::fromJson(text.body).object();
        QCOMPARE(message["stop_reason"].toString(), QStringLiteral("end_turn"));
        QCOMPARE(message["model"].toString(), QStringLiteral("claude-test"));
        QCOMPARE(message["content"].toArray().first().toObject()["text"].toString(), QStringLiteral("All done."));
        QCOMPARE(standIn.scriptedRepliesLeft(), 0);

        // The script has run out: the fallback answers.
        const Answer more = post(standIn, "/v1/messages", anthropicTurn(false));
        QCOMPARE(QJsonDocument::fromJson(more.body).object()["content"].toArray().first().toObject()["text"].toString(),
                 QStringLiteral("Done."));

        // What the agent sent is kept.
        const QList<ModelApiStandIn::Request> received = standIn.requests();
        // The fallback request is recorded too, so three posts give three entries although just
        // two replies were scripted.
        QCOMPARE(received.size(), 3);
        QCOMPARE(received[0].api, ModelApiStandIn::Api::messages);
        // The post went to /v1/messages?beta=true; path() gives it back without the query.
        QCOMPARE(received[0].path(), QByteArray("/v1/messages"));
        QVERIFY(received[0].streaming);
        QVERIFY(!received[1].streaming);
        QCOMPARE(received[0].toolNames, QStringList{"Bash"});
        // Comes from the text block beside the tool result in the last message, not from the
        // earlier plain string "first".
        QCOMPARE(received[0].lastUserText(), QStringLiteral("second"));
        QCOMPARE(received[0].toolResults().size(), 1);
        QCOMPARE(received[0].toolResults().first().callId, QStringLiteral("toolu_1"));
        QCOMPARE(received[0].toolResults().first().output, QStringLiteral("ran"));
        QVERIFY(received[0].toolResults().first().isError);
        QCOMPARE(received[0].deferredToolNames(), QStringList());
    }

    // Claude Code names the tools it holds back (MCP tools among them) in a
    // message and sends their schemas only once ToolSearch loaded them.
    void deferredTools()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        QJsonObject body = anthropicTurn(false);
        // toArray() returns a copy, so the longer array has to be stored back into the body below
        // or the extra message would not be sent.
        QJsonArray messages = body["messages"].toArray();
        // The tool names stand one to a line between the sentence ending in a colon and the blank
        // line. The agent list after the blank line has a similar look and must not be read as
        // tools, which is why "claude" is expected to be missing.
        messages.append(QJsonObject{
            {"role", "system"},
            {"content", QJsonArray{QJsonObject{
                            {"type", "text"},
                            {"text", "The following deferred tools are now available via ToolSearch. Their schemas are NOT loaded. Use "
                                     "ToolSearch with query \"select:<name>\" to load tool schemas before calling them:\nCronCreate\n"
                                     "mcp__orlo__memory_search\n\nAvailable agent types for the Agent tool:\n- claude: x"}}}}});
        body["messages"] = messages;
        post(standIn, "/v1/messages", body);
        const ModelApiStandIn::Request request = standIn.requests().first();
        QCOMPARE(request.deferredToolNames(), (QStringList{"CronCreate", "mcp__orlo__memory_search"}));
        // An offered tool may be one named in the deferred list or, like Bash below, one sent in
        // the tools array.
        QVERIFY(request.offersTool("mcp__orlo__memory_search"));
        QVERIFY(request.offersTool("Bash"));
        QVERIFY(!request.offersTool("claude"));
    }

    // The same round trip in the responses shape, first with a function call and then with a text.
    void responsesStreamTextAndFunctionCalls()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        // No leading text this time, so the first stream carries a single output item and has six
        // events.
        standIn.reply({Reply::toolCall("exec_command", {{"cmd", "touch a"}, {"sandbox_permissions", "require_escalated"}}),
                       Reply::message("Made it.")});

        const auto callEvents = events(post(standIn, "/v1/responses", openAiTurn(true)).body);
        QCOMPARE(names(callEvents),
                 (QList<QByteArray>{"response.created", "response.output_item.added", "response.function_call_arguments.delta",
                                    "response.function_call_arguments.done", "response.output_item.done", "response.completed"}));
        // Event 4 is the finished item, which holds the complete arguments; the delta events
        // before it carry them as they stream.
        const QJsonObject call = callEvents[4].second["item"].toObject();
        QCOMPARE(call["type"].toString(), QStringLiteral("function_call"));
        QCOMPARE(call["name"].toString(), QStringLiteral("exec_command"));
        QVERIFY(!call["call_id"].toString().isEmpty());
        QCOMPARE(QJsonDocument::fromJson(call["arguments"].toString().toUtf8()).object()["cmd"].toString(), QStringLiteral("touch a"));
        // Each data object repeats its event name as "type" and is numbered from 0 without gaps,
        // so the first event has 0 and the last of the six has 5.
        for (qsizetype i = 0; i < callEvents.size(); ++i) {
            QCOMPARE(callEvents[i].second["type"].toString(), QString::fromLatin1(callEvents[i].first));
            QCOMPARE(callEvents[i].second["sequence_number"].toInt(), i);
        }
        const QJsonObject completed = callEvents.last().second["response"].toObject();
        QCOMPARE(completed["status"].toString(), QStringLiteral("completed"));
        // The first and the last event must speak of the same response, so the id may not be made
        // anew for each event.
        QCOMPARE(completed["id"].toString(), callEvents.first().second["response"].toObject()["id"].toString());
        QVERIFY(completed["usage"].toObject()["total_tokens"].toInt() > 0);

        const auto textEvents = events(post(standIn, "/v1/responses", openAiTurn(true)).body);
        QVERIFY(names(textEvents).contains("response.output_text.delta"));
        // In a text stream the text delta is the fourth event, after the response, the item and
        // its content part have been opened.
        QCOMPARE(textEvents[3].second["delta"].toString(), QStringLiteral("Made it."));
        QCOMPARE(textEvents.last().second["response"].toObject()["output"].toArray().first().toObject()["content"].toArray().first()
                     .toObject()["text"].toString(),
                 QStringLiteral("Made it."));

        const ModelApiStandIn::Request first = standIn.requests().first();
        QCOMPARE(first.api, ModelApiStandIn::Api::responses);
        // Functions, namespace members and additional tools; unnamed tools are left out.
        QCOMPARE(first.toolNames, (QStringList{"exec_command", "memory_search", "exec"}));
        QCOMPARE(first.lastUserText(), QStringLiteral("do it"));
        QCOMPARE(first.toolResults().size(), 1);
        QCOMPARE(first.toolResults().first().callId, QStringLiteral("call_1"));
        QCOMPARE(first.toolResults().first().output, QStringLiteral("done"));
    }

    // Three requests against one scripted reply: the first two must be answered without touching
    // it, so that the third still gets it.
    void sideRequestsAndTokenCountsLeaveTheScript()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        standIn.reply(Reply::message("For the conversation."));

        // Having no tools is not enough to make this a side request. The demand for JSON of a
        // given schema is what sets it apart from the last request of this test, which has no
        // tools either.
        QJsonObject naming = anthropicTurn(false, {});
        naming.insert("output_config",
                      QJsonObject{{"format", QJsonObject{{"type", "json_schema"},
                                                         {"schema", QJsonObject{{"type", "object"},
                                                                                {"properties", QJsonObject{{"title", QJsonObject{{"type", "string"}}}}}}}}}});
        const QJsonObject named = QJsonDocument::fromJson(post(standIn, "/v1/messages", naming).body).object();
        // The title object is JSON text within a text block, hence the second parse.
        QCOMPARE(QJsonDocument::fromJson(named["content"].toArray().first().toObject()["text"].toString().toUtf8()).object(),
                 (QJsonObject{{"title", "Stand-in title"}}));

        const Answer counted = post(standIn, "/v1/messages/count_tokens", anthropicTurn(false));
        QVERIFY(QJsonDocument::fromJson(counted.body).object()["input_tokens"].toInt() > 0);
        // Both requests are in the full record, but neither counts as conversation and the
        // scripted reply is still waiting.
        QCOMPARE(standIn.scriptedRepliesLeft(), 1);
        QCOMPARE(standIn.conversationRequests().size(), 0);
        QCOMPARE(standIn.requests().size(), 2);

        // A run without tools that asks for free text is the conversation.
        const QJsonObject answer = QJsonDocument::fromJson(post(standIn, "/v1/messages", anthropicTurn(false, {})).body).object();
        QCOMPARE(answer["content"].toArray().first().toObject()["text"].toString(), QStringLiteral("For the conversation."));
        QCOMPARE(standIn.conversationRequests().size(), 1);
    }

    // An empty "message" asks for the default text of that status, while "slow down" must come
    // through unchanged. The error type depends on the API as well as the status: 429 gives
    // rate_limit_error for one and requests for the other.
    void errors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expectedMessage");

        QTest::newRow("anthropic 401") << "/v1/messages" << 401 << "" << "authentication_error" << "invalid x-api-key";
        QTest::newRow("anthropic 429") << "/v1/messages" << 429 << "slow down" << "rate_limit_error" << "slow down";
        QTest::newRow("anthropic 500") << "/v1/messages" << 500 << "" << "api_error" << "Internal server error";
        QTest::newRow("anthropic 529") << "/v1/messages" << 529 << "" << "overloaded_error" << "Overloaded";
        QTest::newRow("openai 401") << "/v1/responses" << 401 << "" << "invalid_request_error" << "Incorrect API key provided.";
        QTest::newRow("openai 429") << "/v1/responses" << 429 << "" << "requests" << "Rate limit reached for requests";
        QTest::newRow("openai 500") << "/v1/responses" << 500 << "" << "server_error"
                                    << "The server had an error while processing your request.";
    }

    void errors()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, type);
        QFETCH(QString, expectedMessage);

        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        // The extra header is checked on each row, so it has to reach the client for both APIs and
        // all statuses.
        standIn.reply(Reply::error(status, message).withHeader("retry-after", "7"));
        const bool openAi = path == "/v1/responses";
        // Both bodies ask for streaming, yet the error has to arrive as one plain JSON object with
        // its real HTTP status.
        const Answer answer = post(standIn, path, openAi ? openAiTurn(true) : anthropicTurn(true));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.headers.value("retry-after"), QByteArray("7"));
        const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
        const QJsonObject error = body["error"].toObject();
        QCOMPARE(error["type"].toString(), type);
        QCOMPARE(error["message"].toString(), expectedMessage);
        // The messages API wraps its error in an object with a type of its own.
        if (!openAi)
            QCOMPARE(body["type"].toString(), QStringLiteral("error"));
    }

    // While a reply to everything is set, it answers conversation turns and token counts alike and
    // the queue stands still. Clearing it with nullopt lets the queued reply out: the next turn
    // gets 200 and the queue drops to 0.
    void everythingOverridesTheScript()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        standIn.reply(Reply::message("Later."));
        standIn.replyToEverything(Reply::error(401));
        QCOMPARE(post(standIn, "/v1/messages", anthropicTurn(true)).status, 401);
        QCOMPARE(post(standIn, "/v1/messages", anthropicTurn(false, {})).status, 401);
        QCOMPARE(post(standIn, "/v1/messages/count_tokens", anthropicTurn(false)).status, 401);
        standIn.replyToEverything(std::nullopt);
        QCOMPARE(post(standIn, "/v1/messages", anthropicTurn(true)).status, 200);
        QCOMPARE(standIn.scriptedRepliesLeft(), 0);
        QCOMPARE(post(standIn, "/v1/models", {}).status, 404);
    }

    void delaysAndDroppedConnections()
    {
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        // The delays are in milliseconds. The first reply is late but complete; the second closes
        // the connection after 100 ms without an answer.
        standIn.reply({Reply::message("Slow.").after(300), Reply::dropConnection().after(100)});

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(post(standIn, "/v1/responses", openAiTurn(false)).status, 200);
        // Only a lower bound is checked, since a busy machine may take any amount of time longer.
        QVERIFY(timer.elapsed() >= 300);

        // A raw socket: the network manager would quietly send the request again.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, standIn.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = QJsonDocument(openAiTurn(false)).toJson(QJsonDocument::Compact);
        // The request is written by hand, so the length must be the byte count of the body.
        // write() merely queues the bytes; they go out while the next line runs the event loop.
        socket.write("POST /v1/responses HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        // The connection ended without a single byte, not even a status line.
        QCOMPARE(socket.readAll(), QByteArray());
        // The dropped request is recorded like the answered one.
        QCOMPARE(standIn.requests().size(), 2);
        // Two requests are already there, so a wait of 0 succeeds at once. A third never comes,
        // and that wait has to give up and return false.
        QVERIFY(standIn.waitForConversationRequests(2, 0));
        QVERIFY(!standIn.waitForConversationRequests(3, 50));
    }
};

// Creates a QCoreApplication, which the sockets and the event loop need, without asking for a
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(ModelApiStandInTest)
#include "tst_ModelApiStandIn.moc"
