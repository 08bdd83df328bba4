/*
 * Plays the model's side of the Anthropic Messages and OpenAI Responses APIs on a loopback port,
 * with scripted answers. A private server lives on its own thread: it gathers a request, records
 * it, picks a reply and writes it in the shape of the API asked for, whole or as an event stream.
 * The public methods run on the caller's thread and share the script, the settings and the record
 * with the server under one mutex. Call listen() first, as the port is unknown until then and
 * releasing held answers needs the running thread.
 */
#include "ModelApiStandIn.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace orlo::test {

using Reply = ModelApiStandIn::Reply;
using Request = ModelApiStandIn::Request;
using Api = ModelApiStandIn::Api;

// --- replies

Reply Reply::message(const QString& text)
{
    Reply reply;
    reply.text = text;
    return reply;
}

// One call and optional text. With an empty text the answer holds the tool call alone, because the
// content builders add a text part only when there is text or no call at all.
Reply Reply::toolCall(const QString& name, const QJsonObject& input, const QString& text)
{
    Reply reply;
    reply.text = text;
    reply.toolCalls.append(ToolCall{name, input, {}});
    return reply;
}

Reply Reply::mcpToolCall(AgentID agent, const QString& server, const QString& tool, const QJsonObject& input)
{
    // The agents name the same MCP tool differently. For server "my-server" and tool "list",
    // Claude Code gets the single name "mcp__my-server__list", while the others get the name
    // "list" in the namespace "mcp__my_server", with hyphens turned into underscores.
    if (agent == AgentID::claudeCode)
        return toolCall(QStringLiteral("mcp__") + server + QStringLiteral("__") + tool, input);
    Reply call = toolCall(tool, input);
    call.toolCalls[0].toolNamespace = QStringLiteral("mcp__") + QString(server).replace(QLatin1Char('-'), QLatin1Char('_'));
    return call;
}

Reply Reply::error(int status, const QString& message)
{
    Reply reply;
    reply.kind = Kind::httpError;
    reply.status = status;
    reply.errorMessage = message;
    return reply;
}

// The connection is aborted without a status line, so the client sees a broken transport and not
// an HTTP error.
Reply Reply::dropConnection()
{
    Reply reply;
    reply.kind = Kind::dropConnection;
    return reply;
}

// Like the other modifiers, works on a copy, so calls can be chained and a shared reply stays as
// it was: Reply::message("a").after(200) leaves its source undelayed. The delay counts from the
// moment the request is complete.
Reply Reply::after(int milliseconds) const
{
    Reply copy = *this;
    copy.delayMilliseconds = milliseconds;
    return copy;
}

// Only streamed Responses answers are paced. The interval applies to every event of the stream,
// not just to the words, so the opening and closing events take their turns too.
Reply Reply::wordByWord(int milliseconds) const
{
    Reply copy = *this;
    copy.wordMilliseconds = milliseconds;
    return copy;
}

// Only streamed Messages answers stop here: the blocks built from the reply go out first, and
// laterText follows as one more text block once releaseHeldAnswers() runs. Other answers are sent
// without a hold.
Reply Reply::heldAfterToolCalls(const QString& laterText) const
{
    Reply copy = *this;
    copy.holdsAfterToolCalls = true;
    copy.textAfterHold = laterText;
    return copy;
}

// Nothing is sent, not even a status line, until releaseHeldAnswers(). A delay set on the same
// reply is ignored, because the hold is looked at first.
Reply Reply::heldUntilReleased() const
{
    Reply copy = *this;
    copy.heldWhole = true;
    return copy;
}

// Adds a line after the built-in headers and replaces none of them; the same name given twice is
// sent twice.
Reply Reply::withHeader(const QByteArray& name, const QByteArray& value) const
{
    Reply copy = *this;
    copy.headers.append({name, value});
    return copy;
}

// --- requests

namespace {

// Content comes either as a plain string or as a list of typed blocks. Text blocks are joined with
// line feeds; tool results, images and other types are skipped, so content made only of those
// gives an empty string.
QString blockText(const QJsonValue& content)
{
    if (content.isString())
        return content.toString();
    QStringList texts;
    for (const QJsonValue& block : content.toArray()) {
        const QJsonObject object = block.toObject();
        const QString type = object.value(QLatin1String("type")).toString();
        if (type == u"text" || type == u"input_text" || type == u"output_text")
            texts.append(object.value(QLatin1String("text")).toString());
    }
    return texts.join(QLatin1Char('\n'));
}

void collectToolNames(const QJsonArray& tools, QStringList& names)
{
    for (const QJsonValue& value : tools) {
        const QJsonObject tool = value.toObject();
        // A namespace is a container: its members are listed by their own names and the
        // namespace's name is left out. Recursion handles namespaces inside namespaces.
        if (tool.value(QLatin1String("type")).toString() == u"namespace") {
            collectToolNames(tool.value(QLatin1String("tools")).toArray(), names);
            continue;
        }
        const QString name = tool.value(QLatin1String("name")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
}

QJsonArray openAiInput(const QJsonObject& json)
{
    return json.value(QLatin1String("input")).toArray();
}

} // namespace

namespace {

// The two APIs keep the schema in different places: output_config.format.schema for Messages and
// text.format.schema for Responses. An empty object means that neither is there, which callers
// take as a request for free text.
QJsonObject replySchema(const QJsonObject& json)
{
    const QJsonObject anthropic = json.value(QLatin1String("output_config")).toObject().value(QLatin1String("format")).toObject();
    if (!anthropic.isEmpty())
        return anthropic.value(QLatin1String("schema")).toObject();
    return json.value(QLatin1String("text")).toObject().value(QLatin1String("format")).toObject().value(QLatin1String("schema")).toObject();
}

} // namespace

bool Request::asksForStructuredReply() const
{
    return !replySchema(json).isEmpty();
}

// Reads the names out of prose, since deferred tools are announced in the text and not in the
// tools array. After "available via ToolSearch" the list starts behind the next colon that ends a
// line, with one name per line.
QStringList Request::deferredToolNames() const
{
    // Every text the request carries: the system prompt and the messages.
    QStringList texts{blockText(json.value(QLatin1String("system")))};
    for (const QJsonValue& message : json.value(QLatin1String("messages")).toArray())
        texts.append(blockText(message.toObject().value(QLatin1String("content"))));
    QStringList names;
    for (const QString& text : texts) {
        // Only the first such announcement in each text is read, but several texts may each add
        // names, and duplicates are kept.
        const qsizetype sentence = text.indexOf(QLatin1String("available via ToolSearch"));
        if (sentence < 0)
            continue;
        const qsizetype listStart = text.indexOf(QLatin1String(":\n"), sentence);
        if (listStart < 0)
            continue;
        for (const QString& line : text.mid(listStart + 2).split(QLatin1Char('\n'))) {
            const QString name = line.trimmed();
            // A blank line or one with a space ends the list, as names have no spaces:
            // "Alpha\nBeta\n\nMore words" gives Alpha and Beta.
            if (name.isEmpty() || name.contains(QLatin1Char(' ')))
                break;
            names.append(name);
        }
    }
    return names;
}

QByteArray Request::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// Takes the newest user message and stops there, even if it has no text. A Messages turn that only
// returns tool results therefore gives an empty string, not the earlier prompt.
QString Request::lastUserText() const
{
    if (api == Api::responses) {
        // Responses input may be a bare string, which is then the whole prompt, or a list of
        // items.
        const QJsonValue input = json.value(QLatin1String("input"));
        if (input.isString())
            return input.toString();
        const QJsonArray items = input.toArray();
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            const QJsonObject item = items[i].toObject();
            // An item without a type counts as a message, so the short form with just role and
            // content is found too.
            const QString type = item.value(QLatin1String("type")).toString(QStringLiteral("message"));
            if (type == u"message" && item.value(QLatin1String("role")).toString() == u"user")
                return blockText(item.value(QLatin1String("content")));
        }
        return {};
    }
    const QJsonArray messages = json.value(QLatin1String("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages[i].toObject();
        if (message.value(QLatin1String("role")).toString() == u"user")
            return blockText(message.value(QLatin1String("content")));
    }
    return {};
}

// The scope differs by API. For Responses, every tool output in the input is returned, oldest
// first, including those of earlier turns; for Messages, only the blocks of the newest user
// message are.
QList<Request::ToolResult> Request::toolResults() const
{
    QList<ToolResult> results;
    if (api == Api::responses) {
        for (const QJsonValue& value : openAiInput(json)) {
            const QJsonObject item = value.toObject();
            const QString type = item.value(QLatin1String("type")).toString();
            if (type != u"function_call_output" && type != u"custom_tool_call_output")
                continue;
            // An output is plain text or a list of content blocks. These items are read without an
            // error flag, so the last field is false for Responses.
            const QJsonValue output = item.value(QLatin1String("output"));
            results.append({item.value(QLatin1String("call_id")).toString(), output.isString() ? output.toString() : blockText(output),
                            false});
        }
        return results;
    }
    const QJsonArray messages = json.value(QLatin1String("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages[i].toObject();
        if (message.value(QLatin1String("role")).toString() != u"user")
            continue;
        for (const QJsonValue& block : message.value(QLatin1String("content")).toArray()) {
            const QJsonObject object = block.toObject();
            if (object.value(QLatin1String("type")).toString() == u"tool_result")
                results.append({object.value(QLatin1String("tool_use_id")).toString(),
                                blockText(object.value(QLatin1String("content"))),
                                object.value(QLatin1String("is_error")).toBool()});
        }
        // Stops at the newest user message whether or not it had results, so results of older
        // turns do not come back when the user has typed something since.
        break;
    }
    return results;
}

// Names the calls the model made most recently, in the order they were made. Messages groups them
// in the last assistant message; Responses lists them as separate items, so there all calls after
// the last user message count.
QStringList Request::lastToolCalls() const
{
    QStringList names;
    if (api == Api::responses) {
        const QJsonArray items = openAiInput(json);
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            const QJsonObject item = items[i].toObject();
            const QString type = item.value(QLatin1String("type")).toString(QStringLiteral("message"));
            if (type == u"message" && item.value(QLatin1String("role")).toString() == u"user")
                break;
            if (type == u"function_call" || type == u"custom_tool_call")
                names.prepend(item.value(QLatin1String("name")).toString());
        }
        return names;
    }
    const QJsonArray messages = json.value(QLatin1String("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages[i].toObject();
        if (message.value(QLatin1String("role")).toString() != u"assistant")
            continue;
        for (const QJsonValue& block : message.value(QLatin1String("content")).toArray()) {
            const QJsonObject object = block.toObject();
            if (object.value(QLatin1String("type")).toString() == u"tool_use")
                names.append(object.value(QLatin1String("name")).toString());
        }
        break;
    }
    return names;
}

// --- the server

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
    }
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A rough token count: four bytes a token, as good as the agents need.
int tokensOf(qsizetype bytes)
{
    // The added one keeps the count above zero for an empty body: 0 bytes give 1 and 10 bytes give
    // 3.
    return int(bytes / 4) + 1;
}

// What a side request gets by default: its JSON schema filled in.
Reply filledSchema(const Request& request)
{
    const QJsonObject schema = replySchema(request.json);
    // Without a schema any short text will do. With one, the answer has to be a JSON object the
    // agent can parse, sent as the text of an ordinary message.
    if (schema.isEmpty())
        return Reply::message(QStringLiteral("Stand-in"));
    QJsonObject filled;
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString type = it.value().toObject().value(QLatin1String("type")).toString();
        if (type == u"string")
            filled.insert(it.key(), QStringLiteral("Stand-in ") + it.key());
        else if (type == u"boolean")
            filled.insert(it.key(), false);
        else if (type == u"number" || type == u"integer")
            filled.insert(it.key(), 0);
        else if (type == u"array")
            filled.insert(it.key(), QJsonArray());
        else
            filled.insert(it.key(), QJsonObject());
    }
    return Reply::message(QString::fromUtf8(compact(filled)));
}

// The wording of one HTTP status in both APIs' error bodies, so that writeError can pick a side. A
// default QJsonValue as the code is written as JSON null.
struct ErrorShape {
    QString anthropicType;
    QString anthropicMessage;
    QString openAiType;
    QString openAiMessage;
    QJsonValue openAiCode;
};

ErrorShape errorShape(int status)
{
    switch (status) {
    case 400:
        return {QStringLiteral("invalid_request_error"), QStringLiteral("Invalid request"), QStringLiteral("invalid_request_error"),
                QStringLiteral("Invalid request"), QJsonValue()};
    case 401:
        return {QStringLiteral("authentication_error"), QStringLiteral("invalid x-api-key"), QStringLiteral("invalid_request_error"),
                QStringLiteral("Incorrect API key provided."), QStringLiteral("invalid_api_key")};
    case 403:
        return {QStringLiteral("permission_error"), QStringLiteral("Permission denied"), QStringLiteral("invalid_request_error"),
                QStringLiteral("Permission denied"), QJsonValue()};
    case 404:
        return {QStringLiteral("not_found_error"), QStringLiteral("Not found"), QStringLiteral("invalid_request_error"),
                QStringLiteral("Not found"), QJsonValue()};
    case 429:
        return {QStringLiteral("rate_limit_error"), QStringLiteral("Number of requests has exceeded your rate limit"),
                QStringLiteral("requests"), QStringLiteral("Rate limit reached for requests"), QStringLiteral("rate_limit_exceeded")};
    case 529:
        return {QStringLiteral("overloaded_error"), QStringLiteral("Overloaded"), QStringLiteral("server_error"),
                QStringLiteral("The engine is currently overloaded"), QJsonValue()};
    // Statuses without a case of their own, such as 500, 502 and 503, share the general server
    // error; the HTTP status line still carries the number asked for.
    default:
        return {QStringLiteral("api_error"), QStringLiteral("Internal server error"), QStringLiteral("server_error"),
                QStringLiteral("The server had an error while processing your request."), QJsonValue()};
    }
}

// One request read off a connection: header block, then a body by its length
// or in chunks.
struct Incoming {
    QByteArray buffer;
    // Set once a complete request was taken from the buffer. Later bytes on the connection are
    // still read but start no second answer, which fits the "connection: close" that the answers
    // carry.
    bool handled = false;
};

// Starts afresh on the whole buffer each time more bytes arrive and keeps no state between tries.
// An empty result means that no whole request can be read yet, and the caller then waits for more.
std::optional<Request> parseRequest(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Splitting at line feeds leaves a carriage return on each line, which trimming removes.
        // Names are lowered so lookups need no case rules, and a repeated header keeps its last
        // value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const QByteArray rest = buffer.mid(headerEnd + 4);
    if (request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        qsizetype at = 0;
        // Each round reads a hexadecimal size line, then that many bytes and a CR LF. For
        // "4\r\nabcd\r\n0\r\n" the size line ends at 1, the data starts at 3 and the next round at
        // 9, where the size 0 ends the body.
        for (;;) {
            const qsizetype lineEnd = rest.indexOf("\r\n", at);
            if (lineEnd < 0)
                return std::nullopt;
            bool ok = false;
            // Anything after a semicolon is a chunk extension and is no part of the size.
            const qsizetype size = rest.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            if (size == 0)
                break;
            // The two extra bytes are the CR LF behind the data; waiting for them keeps the next
            // round from starting in the middle of a line ending.
            if (rest.size() < lineEnd + 2 + size + 2)
                return std::nullopt;
            request.body += rest.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
    } else {
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (rest.size() < length)
            return std::nullopt;
        request.body = rest.left(length);
    }

    // A body that is not a JSON object gives an empty one, so later lookups see missing fields and
    // the request is still recorded with its raw body.
    request.json = QJsonDocument::fromJson(request.body).object();
    const QByteArray path = request.path();
    // Only the end of the path is compared, with the query removed, so a base URL may have any
    // prefix in front.
    if (path.endsWith("/messages/count_tokens"))
        request.api = Api::countTokens;
    else if (path.endsWith("/messages"))
        request.api = Api::messages;
    else if (path.endsWith("/responses"))
        request.api = Api::responses;
    request.streaming = request.json.value(QLatin1String("stream")).toBool();
    collectToolNames(request.json.value(QLatin1String("tools")).toArray(), request.toolNames);
    // Responses requests can also bring tools inside the input, as additional_tools items; their
    // names join the same list after those of the top-level array.
    if (request.api == Api::responses) {
        for (const QJsonValue& value : openAiInput(request.json)) {
            const QJsonObject item = value.toObject();
            if (item.value(QLatin1String("type")).toString() == u"additional_tools")
                collectToolNames(item.value(QLatin1String("tools")).toArray(), request.toolNames);
        }
    }
    return request;
}

} // namespace

// Owns the listening thread and everything that the sockets touch. Sockets, timers and the id
// counter belong to that thread alone; the fields behind the mutex are shared with the callers.
// Work gets onto the thread through calls invoked on the anchor object.
class ModelApiStandIn::Server {
public:
    Server()
    {
        // A functor invoked on an object runs on the thread that object lives on, so moving the
        // anchor is what sends the later calls to the server's thread. It needs no event loop
        // until listen() starts one.
        anchor.moveToThread(&thread);
        thread.setObjectName(QStringLiteral("ModelApiStandIn"));
    }

    ~Server()
    {
        // The server object must be deleted on the thread it lives on, while that thread's event
        // loop still runs; its accepted sockets are its children and go with it, along with their
        // timers. Only then may the loop be stopped and waited for. If listen() never started the
        // thread, there is nothing to take down.
        if (thread.isRunning()) {
            QMetaObject::invokeMethod(
                &anchor, [this] { delete tcp; tcp = nullptr; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    }

    // May be called again: while listening it keeps the port and gives true, and after a failure
    // it tries once more with the same server object.
    bool listen()
    {
        if (!thread.isRunning())
            thread.start();
        bool listening = false;
        // The blocking call makes it sound to capture a local by reference, and it means that the
        // port is set before the caller goes on. It would deadlock if called from the server's own
        // thread.
        QMetaObject::invokeMethod(
            &anchor,
            [this, &listening] {
                if (!tcp) {
                    // Created here and not in the constructor, so that the server and the sockets
                    // it accepts belong to this thread.
                    tcp = new QTcpServer;
                    QObject::connect(tcp, &QTcpServer::newConnection, tcp, [this] { accept(); });
                }
                listening = tcp->isListening() || tcp->listen(QHostAddress::LocalHost, 0);
                port = tcp->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }

    // --- on the server's thread

    void accept()
    {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = tcp->nextPendingConnection()) {
            auto incoming = std::make_shared<Incoming>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, incoming] {
                incoming->buffer += socket->readAll();
                if (incoming->handled)
                    return;
                // A request often arrives in pieces; until it is whole, this handler simply
                // returns and the next readyRead tries again.
                std::optional<Request> request = parseRequest(incoming->buffer);
                if (!request)
                    return;
                incoming->handled = true;
                received(socket, std::move(*request));
            });
        }
    }

    // Records the request and picks its answer in one locked step. A reply for everything wins;
    // then token counts and side requests get answers of their own, without using up the script.
    // For the rest the responder comes first, then the oldest scripted reply, then the fallback.
    void received(QTcpSocket* socket, Request request)
    {
        Reply answer;
        {
            // The lock ends before anything is sent, because writeHeld takes the same mutex again
            // and it is not recursive.
            QMutexLocker lock(&mutex);
            requests.append(request);
            if (everything)
                answer = *everything;
            else if (request.api == Api::countTokens)
                answer = Reply::message({});
            else if (!request.isConversation() && request.api != Api::other)
                answer = side ? *side : filledSchema(request);
            else if (const std::optional<Reply> own = responder ? responder(request) : std::nullopt)
                answer = *own;
            else if (!script.isEmpty())
                answer = script.takeFirst();
            else
                answer = fallback;
        }
        // The client may hang up during a delay or a hold, which deletes the socket; the guarded
        // pointer then turns the sending into a no-op.
        QPointer<QTcpSocket> guarded(socket);
        auto send = [this, guarded, request, answer] {
            if (guarded)
                respond(guarded, request, answer);
        };
        if (answer.heldWhole) {
            QMutexLocker lock(&mutex);
            heldWhole.append(send);
        } else if (answer.delayMilliseconds > 0) {
            // With the socket as its context, the timer's call is dropped if the socket is gone by
            // then.
            QTimer::singleShot(answer.delayMilliseconds, socket, send);
        } else {
            send();
        }
    }

    // Failures come first, so they apply to every API alike. After that the request's API and its
    // stream flag choose the shape; hold and pacing settings matter only in the branches that test
    // them.
    void respond(QTcpSocket* socket, const Request& request, const Reply& reply)
    {
        if (reply.kind == Reply::Kind::dropConnection) {
            // Aborting discards the connection at once, while disconnectFromHost, used elsewhere,
            // first lets written bytes go out.
            socket->abort();
            return;
        }
        if (reply.kind == Reply::Kind::httpError) {
            writeError(socket, request, reply);
            return;
        }
        switch (request.api) {
        case Api::countTokens:
            write(socket, 200, "application/json", compact({{QStringLiteral("input_tokens"), tokensOf(request.body.size())}}),
                  reply.headers);
            return;
        case Api::messages:
            if (request.streaming && reply.holdsAfterToolCalls)
                writeHeld(socket, anthropicStream(request, reply), reply.headers);
            else if (request.streaming)
                write(socket, 200, "text/event-stream", anthropicStream(request, reply), reply.headers, false);
            else
                write(socket, 200, "application/json", compact(anthropicMessage(request, reply, true)), reply.headers);
            return;
        case Api::responses:
            if (request.streaming && reply.wordMilliseconds > 0)
                writePaced(socket, openAiStream(request, reply), reply.headers, reply.wordMilliseconds);
            else if (request.streaming)
                write(socket, 200, "text/event-stream", openAiStream(request, reply), reply.headers, false);
            else
                write(socket, 200, "application/json", compact(openAiResponse(request, reply, true)), reply.headers);
            return;
        case Api::other:
            writeError(socket, request, Reply::error(404));
            return;
        }
    }

    // Sends a complete answer and closes. Event streams pass withLength as false: they have no
    // content-length, and the close marks their end.
    void write(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
               const QList<std::pair<QByteArray, QByteArray>>& headers, bool withLength = true)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        head += "content-type: " + contentType + "\r\n";
        if (withLength)
            head += "content-length: " + QByteArray::number(body.size()) + "\r\n";
        else
            head += "cache-control: no-cache\r\n";
        head += "connection: close\r\n";
        head += "request-id: req_standin_" + QByteArray::number(nextId++) + "\r\n";
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + body);
        socket->disconnectFromHost();
    }

    // An event stream written up to its hold mark; the rest waits for the
    // release.
    void writeHeld(QTcpSocket* socket, const QByteArray& stream, const QList<std::pair<QByteArray, QByteArray>>& headers)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\nconnection: close\r\n";
        head += "request-id: req_standin_" + QByteArray::number(nextId++) + "\r\n";
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        // The mark splits the stream and is itself never sent. It cannot occur inside the events,
        // since the JSON writer escapes control characters in strings.
        const qsizetype mark = stream.indexOf(holdMark);
        socket->write(head + "\r\n" + stream.left(mark));
        // The list is guarded because heldAnswers() reads its size from the caller's thread.
        QMutexLocker lock(&mutex);
        held.append({socket, stream.mid(mark + holdMark.size())});
    }

    // Runs on the server's thread, since it writes to sockets.
    void releaseHeld()
    {
        QList<std::pair<QPointer<QTcpSocket>, QByteArray>> waiting;
        QList<std::function<void()>> whole;
        {
            // Both lists are swapped out under the lock and worked on after it. Sending a reply
            // that was held whole can reach writeHeld, which locks the mutex and adds a new entry;
            // such a reply then needs a second release for its remaining text.
            QMutexLocker lock(&mutex);
            waiting.swap(held);
            whole.swap(heldWhole);
        }
        for (const std::function<void()>& send : whole)
            send();
        for (const auto& [socket, rest] : waiting) {
            // The client closed the connection while it was held, so there is nobody left to write
            // to.
            if (!socket)
                continue;
            socket->write(rest);
            socket->disconnectFromHost();
        }
    }

    // An event stream written one event every `milliseconds`.
    void writePaced(QTcpSocket* socket, const QByteArray& stream, const QList<std::pair<QByteArray, QByteArray>>& headers,
                    int milliseconds)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\nconnection: close\r\n";
        head += "request-id: req_standin_" + QByteArray::number(nextId++) + "\r\n";
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n");
        auto events = std::make_shared<QList<QByteArray>>();
        // Rebuilds the events from their lines: an "event: " line opens one, and the data line
        // completes it with its blank line. This works because compact JSON never contains a raw
        // line feed, so each event has exactly one data line.
        for (const QByteArray& event : stream.split('\n'))
            if (event.startsWith("event: "))
                events->append(event + '\n');
            else if (!events->isEmpty() && !event.isEmpty())
                events->last() += event + "\n\n";
        // A child of the socket, so it stops by itself if the client goes away in mid-stream.
        auto* timer = new QTimer(socket);
        timer->setInterval(milliseconds);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, events] {
            // The close takes a tick of its own: with 3 events every 50 ms, they go out at about
            // 50, 100 and 150 ms and the connection ends at about 200.
            if (events->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(events->takeFirst());
        });
        timer->start();
    }

    // The status picks the type and the default message; a message given with the reply replaces
    // only the text. Requests that are not for Responses, unknown paths included, get the
    // Anthropic shape.
    void writeError(QTcpSocket* socket, const Request& request, const Reply& reply)
    {
        const ErrorShape shape = errorShape(reply.status);
        QJsonObject body;
        if (request.api == Api::responses) {
            body = {{QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("message"), reply.errorMessage.isEmpty() ? shape.openAiMessage : reply.errorMessage},
                                 {QStringLiteral("type"), shape.openAiType},
                                 {QStringLiteral("param"), QJsonValue()},
                                 {QStringLiteral("code"), shape.openAiCode}}}};
        } else {
            body = {{QStringLiteral("type"), QStringLiteral("error")},
                    {QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("type"), shape.anthropicType},
                                 {QStringLiteral("message"), reply.errorMessage.isEmpty() ? shape.anthropicMessage : reply.errorMessage}}}};
        }
        write(socket, reply.status, "application/json", compact(body), reply.headers);
    }

    // One counter serves request, message, tool call and response ids. They are unique within a
    // server but not consecutive, so tests should not count on particular numbers.
    QString nextName(const char* prefix) { return QLatin1String(prefix) + QString::number(nextId++); }

    // --- Anthropic Messages

    QJsonArray anthropicContent(const Reply& reply)
    {
        QJsonArray content;
        // An empty reply still yields one empty text block, so the content list is never empty.
        if (!reply.text.isEmpty() || reply.toolCalls.isEmpty())
            content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), reply.text}});
        for (const Reply::ToolCall& call : reply.toolCalls)
            content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                       {QStringLiteral("id"), nextName("toolu_standin_")},
                                       {QStringLiteral("name"), call.name},
                                       {QStringLiteral("input"), call.input}});
        return content;
    }

    // With complete false, this is the opening form for message_start: empty content, a null stop
    // reason and an output count of 1. The stream's later events then supply the rest.
    QJsonObject anthropicMessage(const Request& request, const Reply& reply, bool complete)
    {
        const QJsonArray content = anthropicContent(reply);
        return {{QStringLiteral("id"), nextName("msg_standin_")},
                {QStringLiteral("type"), QStringLiteral("message")},
                {QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("model"), request.json.value(QLatin1String("model"))},
                {QStringLiteral("content"), complete ? content : QJsonArray()},
                {QStringLiteral("stop_reason"), complete ? QJsonValue(reply.toolCalls.isEmpty() ? "end_turn" : "tool_use") : QJsonValue()},
                {QStringLiteral("stop_sequence"), QJsonValue()},
                {QStringLiteral("usage"),
                 QJsonObject{{QStringLiteral("input_tokens"), tokensOf(request.body.size())},
                             {QStringLiteral("output_tokens"), complete ? tokensOf(compact({{"c", content}}).size()) : 1},
                             {QStringLiteral("cache_creation_input_tokens"), 0},
                             {QStringLiteral("cache_read_input_tokens"), 0}}}};
    }

    static void event(QByteArray& stream, const QByteArray& name, const QJsonObject& data)
    {
        stream += "event: " + name + "\ndata: " + compact(data) + "\n\n";
    }

    // Builds the whole stream in advance; whether it is sent at once or with a hold is up to the
    // caller. Each content block becomes a start, a single delta with all of its payload, and a
    // stop.
    QByteArray anthropicStream(const Request& request, const Reply& reply)
    {
        QByteArray stream;
        event(stream, "message_start",
              {{QStringLiteral("type"), QStringLiteral("message_start")}, {QStringLiteral("message"), anthropicMessage(request, reply, false)}});
        event(stream, "ping", {{QStringLiteral("type"), QStringLiteral("ping")}});
        // The ids that the client sees come from this list; the one built for message_start above
        // is left out of that event.
        const QJsonArray content = anthropicContent(reply);
        for (qsizetype index = 0; index < content.size(); ++index) {
            QJsonObject block = content[index].toObject();
            const bool isText = block.value(QLatin1String("type")).toString() == u"text";
            QJsonObject delta;
            // The delta takes the payload before the block is blanked. A start event that still
            // held the text or input would give the client the same content twice.
            if (isText) {
                delta = {{QStringLiteral("type"), QStringLiteral("text_delta")}, {QStringLiteral("text"), block.value(QLatin1String("text"))}};
                block.insert(QStringLiteral("text"), QString());
            } else {
                delta = {{QStringLiteral("type"), QStringLiteral("input_json_delta")},
                         {QStringLiteral("partial_json"), QString::fromUtf8(compact(block.value(QLatin1String("input")).toObject()))}};
                block.insert(QStringLiteral("input"), QJsonObject());
            }
            event(stream, "content_block_start",
                  {{QStringLiteral("type"), QStringLiteral("content_block_start")}, {QStringLiteral("index"), index},
                   {QStringLiteral("content_block"), block}});
            event(stream, "content_block_delta",
                  {{QStringLiteral("type"), QStringLiteral("content_block_delta")}, {QStringLiteral("index"), index},
                   {QStringLiteral("delta"), delta}});
            event(stream, "content_block_stop", {{QStringLiteral("type"), QStringLiteral("content_block_stop")}, {QStringLiteral("index"), index}});
        }
        if (reply.holdsAfterToolCalls) {
            // All that follows waits for the release, including message_delta and message_stop.
            // The client thus has complete tool calls while the message itself is still open.
            stream += holdMark;
            // The late block takes the next free index: after a text and one tool call, at 0 and
            // 1, it is 2.
            const qsizetype index = content.size();
            event(stream, "content_block_start",
                  {{QStringLiteral("type"), QStringLiteral("content_block_start")}, {QStringLiteral("index"), index},
                   {QStringLiteral("content_block"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QString()}}}});
            event(stream, "content_block_delta",
                  {{QStringLiteral("type"), QStringLiteral("content_block_delta")}, {QStringLiteral("index"), index},
                   {QStringLiteral("delta"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text_delta")}, {QStringLiteral("text"), reply.textAfterHold}}}});
            event(stream, "content_block_stop", {{QStringLiteral("type"), QStringLiteral("content_block_stop")}, {QStringLiteral("index"), index}});
        }
        // The stop reason comes only here, as message_start had null. It is "tool_use" whenever
        // the reply has calls, even if held text came after them.
        event(stream, "message_delta",
              {{QStringLiteral("type"), QStringLiteral("message_delta")},
               {QStringLiteral("delta"),
                QJsonObject{{QStringLiteral("stop_reason"), reply.toolCalls.isEmpty() ? "end_turn" : "tool_use"},
                            {QStringLiteral("stop_sequence"), QJsonValue()}}},
               {QStringLiteral("usage"), QJsonObject{{QStringLiteral("output_tokens"), tokensOf(compact({{"c", content}}).size())}}}});
        event(stream, "message_stop", {{QStringLiteral("type"), QStringLiteral("message_stop")}});
        return stream;
    }

    // --- OpenAI Responses

    QJsonArray openAiOutput(const Reply& reply)
    {
        QJsonArray output;
        // As for Messages, an empty reply gives one message with empty text, so the output is
        // never empty. openAiResponse relies on that when it takes an empty list to mean "not
        // built yet".
        if (!reply.text.isEmpty() || reply.toolCalls.isEmpty())
            output.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("message")},
                {QStringLiteral("id"), nextName("msg_standin_")},
                {QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("status"), QStringLiteral("completed")},
                {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                                                    {QStringLiteral("text"), reply.text},
                                                                    {QStringLiteral("annotations"), QJsonArray()}}}}});
        for (const Reply::ToolCall& call : reply.toolCalls) {
            QJsonObject item{{QStringLiteral("type"), QStringLiteral("function_call")},
                             {QStringLiteral("id"), nextName("fc_standin_")},
                             {QStringLiteral("call_id"), nextName("call_standin_")},
                             {QStringLiteral("name"), call.name},
                             {QStringLiteral("arguments"), QString::fromUtf8(compact(call.input))},
                             {QStringLiteral("status"), QStringLiteral("completed")}};
            if (!call.toolNamespace.isEmpty())
                item.insert(QStringLiteral("namespace"), call.toolNamespace);
            output.append(item);
        }
        return output;
    }

    // Used in two ways. An unstreamed answer leaves output and id empty, and both are made here; a
    // stream passes the ones it has already announced, so that its final event agrees with the
    // earlier ones. An incomplete response has an empty output and no usage.
    QJsonObject openAiResponse(const Request& request, const Reply& reply, bool complete, const QJsonArray& output = {},
                               const QString& id = {})
    {
        const QJsonArray items = complete && output.isEmpty() ? openAiOutput(reply) : output;
        const int input = tokensOf(request.body.size());
        const int produced = tokensOf(compact({{"o", items}}).size());
        QJsonObject response{{QStringLiteral("id"), id.isEmpty() ? nextName("resp_standin_") : id},
                             {QStringLiteral("object"), QStringLiteral("response")},
                             {QStringLiteral("created_at"), QDateTime::currentSecsSinceEpoch()},
                             {QStringLiteral("status"), complete ? QStringLiteral("completed") : QStringLiteral("in_progress")},
                             {QStringLiteral("model"), request.json.value(QLatin1String("model"))},
                             {QStringLiteral("output"), complete ? items : QJsonArray()}};
        if (complete)
            response.insert(QStringLiteral("usage"),
                            QJsonObject{{QStringLiteral("input_tokens"), input},
                                        {QStringLiteral("input_tokens_details"), QJsonObject{{QStringLiteral("cached_tokens"), 0}}},
                                        {QStringLiteral("output_tokens"), produced},
                                        {QStringLiteral("output_tokens_details"), QJsonObject{{QStringLiteral("reasoning_tokens"), 0}}},
                                        {QStringLiteral("total_tokens"), input + produced}});
        return response;
    }

    QByteArray openAiStream(const Request& request, const Reply& reply)
    {
        QByteArray stream;
        int sequence = 0;
        // Every event goes through here, so the type in the data matches the event's name and the
        // sequence numbers run from 0 without gaps.
        auto add = [&stream, &sequence](const QByteArray& name, QJsonObject data) {
            data.insert(QStringLiteral("type"), QString::fromLatin1(name));
            data.insert(QStringLiteral("sequence_number"), sequence++);
            event(stream, name, data);
        };
        // Made once and given to both the created and the completed event, which describe the same
        // response.
        const QString id = nextName("resp_standin_");
        add("response.created", {{QStringLiteral("response"), openAiResponse(request, reply, false, {}, id)}});
        const QJsonArray output = openAiOutput(reply);
        for (qsizetype index = 0; index < output.size(); ++index) {
            const QJsonObject item = output[index].toObject();
            const QString itemId = item.value(QLatin1String("id")).toString();
            // The item is announced with its final id but without its content; the finished item
            // follows unchanged in output_item.done.
            QJsonObject started = item;
            started.insert(QStringLiteral("status"), QStringLiteral("in_progress"));
            if (item.value(QLatin1String("type")).toString() == u"message") {
                const QString text = reply.text;
                started.insert(QStringLiteral("content"), QJsonArray());
                add("response.output_item.added", {{QStringLiteral("output_index"), index}, {QStringLiteral("item"), started}});
                const QJsonObject part{{QStringLiteral("type"), QStringLiteral("output_text")},
                                       {QStringLiteral("text"), QString()},
                                       {QStringLiteral("annotations"), QJsonArray()}};
                const QJsonObject where{{QStringLiteral("item_id"), itemId}, {QStringLiteral("output_index"), index},
                                        {QStringLiteral("content_index"), 0}};
                QJsonObject added = where;
                added.insert(QStringLiteral("part"), part);
                add("response.content_part.added", added);
                // Streamed word by word, or at once.
                QStringList pieces{text};
                if (reply.wordMilliseconds > 0) {
                    pieces.clear();
                    qsizetype from = 0;
                    // Searching from one past the start keeps each space with the word after it,
                    // so the pieces join up to the exact text: "one two three" becomes "one", "
                    // two" and " three". An empty text gives no pieces and so no delta.
                    while (from < text.size()) {
                        qsizetype end = text.indexOf(QLatin1Char(' '), from + 1);
                        end = end < 0 ? text.size() : end;
                        pieces.append(text.mid(from, end - from));
                        from = end;
                    }
                }
                for (const QString& piece : std::as_const(pieces)) {
                    QJsonObject delta = where;
                    delta.insert(QStringLiteral("delta"), piece);
                    add("response.output_text.delta", delta);
                }
                QJsonObject textDone = where;
                textDone.insert(QStringLiteral("text"), text);
                add("response.output_text.done", textDone);
                QJsonObject partDone = where;
                QJsonObject finished = part;
                finished.insert(QStringLiteral("text"), text);
                partDone.insert(QStringLiteral("part"), finished);
                add("response.content_part.done", partDone);
            } else {
                // The arguments are blank in the announcement, then come whole in one delta and
                // again in the done event.
                started.insert(QStringLiteral("arguments"), QString());
                add("response.output_item.added", {{QStringLiteral("output_index"), index}, {QStringLiteral("item"), started}});
                const QJsonObject where{{QStringLiteral("item_id"), itemId}, {QStringLiteral("output_index"), index}};
                QJsonObject delta = where;
                delta.insert(QStringLiteral("delta"), item.value(QLatin1String("arguments")));
                add("response.function_call_arguments.delta", delta);
                QJsonObject done = where;
                done.insert(QStringLiteral("arguments"), item.value(QLatin1String("arguments")));
                add("response.function_call_arguments.done", done);
            }
            add("response.output_item.done", {{QStringLiteral("output_index"), index}, {QStringLiteral("item"), item}});
        }
        // Repeats the full output, now with the usage, under the ids already streamed.
        add("response.completed", {{QStringLiteral("response"), openAiResponse(request, reply, true, output, id)}});
        return stream;
    }

    QThread thread;
    QObject anchor;
    QTcpServer* tcp = nullptr; // lives on the thread
    // Set inside listen()'s blocking call, so the caller can read it afterwards without the lock;
    // 0 until then.
    quint16 port = 0;
    int nextId = 1; // only touched on the thread
    // Where a held answer's stream stops until the release.
    static inline const QByteArray holdMark = QByteArrayLiteral("\x01hold\x01");

    // Guards all the fields below it. Hold it only briefly and never while sending.
    mutable QMutex mutex;
    // Used up from the front, one reply for each request that gets this far.
    QList<Reply> script;
    Reply fallback = Reply::message(QStringLiteral("Done."));
    // While empty, side requests get their schema filled in instead.
    std::optional<Reply> side;
    std::optional<Reply> everything;
    std::function<std::optional<Reply>(const Request&)> responder;
    QList<Request> requests;
    // Answers held after their tool calls: each connection and the rest of
    // its stream.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;
    // Answers held whole: what sends each.
    QList<std::function<void()>> heldWhole;
};

ModelApiStandIn::ModelApiStandIn() : m_server(std::make_unique<Server>()) {}

ModelApiStandIn::~ModelApiStandIn() = default;

bool ModelApiStandIn::listen()
{
    return m_server->listen();
}

// Gives 0 before listen() has succeeded, which makes baseUrl() useless until then.
quint16 ModelApiStandIn::port() const
{
    return m_server->port;
}

QString ModelApiStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

// Adds to the end of the script, so replies queued earlier are still used first.
void ModelApiStandIn::reply(const Reply& reply)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->script.append(reply);
}

void ModelApiStandIn::reply(const QList<Reply>& replies)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->script.append(replies);
}

void ModelApiStandIn::setFallback(const Reply& reply)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->fallback = reply;
}

// An empty value goes back to answers made from each request's schema.
void ModelApiStandIn::setSideReply(const std::optional<Reply>& reply)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->side = reply;
}

void ModelApiStandIn::setResponder(std::function<std::optional<Reply>(const Request&)> responder)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->responder = std::move(responder);
}

// Overrides even token counts and side requests, and leaves the script untouched; an empty value
// ends the override and the script goes on where it stopped.
void ModelApiStandIn::replyToEverything(const std::optional<Reply>& reply)
{
    QMutexLocker lock(&m_server->mutex);
    m_server->everything = reply;
}

qsizetype ModelApiStandIn::scriptedRepliesLeft() const
{
    QMutexLocker lock(&m_server->mutex);
    return m_server->script.size();
}

// Counts both kinds of hold. A client that hung up still counts until the next release, as entries
// are only removed there.
qsizetype ModelApiStandIn::heldAnswers() const
{
    QMutexLocker lock(&m_server->mutex);
    return m_server->held.size() + m_server->heldWhole.size();
}

// Returns after the server's thread has handed the held answers to their sockets. The thread must
// be running, so listen() has to come first, and a responder must not call this, because it would
// wait for its own thread.
void ModelApiStandIn::releaseHeldAnswers()
{
    QMetaObject::invokeMethod(&m_server->anchor, [this] { m_server->releaseHeld(); }, Qt::BlockingQueuedConnection);
}

// Gives a copy taken under the lock, which callers can walk through while new requests arrive.
QList<Request> ModelApiStandIn::requests() const
{
    QMutexLocker lock(&m_server->mutex);
    return m_server->requests;
}

QList<Request> ModelApiStandIn::conversationRequests() const
{
    QList<Request> conversation;
    for (const Request& request : requests()) {
        if (request.isConversation())
            conversation.append(request);
    }
    return conversation;
}

// Looks through all requests so far, so one that came before the call matches at once. The wait
// keeps this thread's events running. True means that the request was recorded, not that its
// answer has been sent.
bool ModelApiStandIn::waitForRequest(const std::function<bool(const Request&)>& matches, int timeoutMilliseconds) const
{
    return QTest::qWaitFor(
        [&] {
            const QList<Request> received = requests();
            return std::any_of(received.begin(), received.end(), matches);
        },
        timeoutMilliseconds);
}

bool ModelApiStandIn::waitForConversationRequests(qsizetype count, int timeoutMilliseconds) const
{
    return QTest::qWaitFor([&] { return conversationRequests().size() >= count; }, timeoutMilliseconds);
}

} // namespace orlo::test
