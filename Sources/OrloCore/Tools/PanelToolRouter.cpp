/*
 * Turns the body of one JSON-RPC message into a typed tool call, a finished answer or an error
 * answer, and wraps a tool's result as a reply. parse reads the id before it looks at the method,
 * so later errors can carry it; it answers the protocol methods itself and hands tools/call to
 * parseCall, which checks the name and sends the arguments through parseArguments. A parsed call
 * keeps its id, which encode needs for the reply. Replies are put together in answer, and nothing
 * is remembered between messages.
 */
#include "PanelToolRouter.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/JsonLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <limits>

namespace orlo::PanelToolRouter {

namespace {

namespace calls = PanelToolCalls;

// The first four are JSON-RPC's own codes; refusedTool lies in the range the standard leaves to
// servers.
enum Code {
    parseError = -32700,
    invalidRequest = -32600,
    methodNotFound = -32601,
    invalidParams = -32602,
    refusedTool = -32000,
};

QByteArray encodeValue(const QJsonValue& value)
{
    // Through a one-element array: QJsonDocument holds objects and arrays only.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets: [7] is three bytes, of which the middle one stays.
    return wrapped.mid(1, wrapped.size() - 2);
}

// {"jsonrpc":"2.0","id":<id>,"<member>":<value>}; key order carries no meaning.
QByteArray answer(const std::optional<QByteArray>& id, const char* member, const QByteArray& value)
{
    // An empty value would leave nothing after the colon and break the JSON, so the fixed failure
    // text goes out instead, without the id.
    if (value.isEmpty())
        return QByteArray(encodingFailure);
    QByteArray out;
    // The fixed text takes 33 bytes when member is "result", so 48 spares a second allocation.
    out.reserve(value.size() + 48 + (id ? id->size() : 0));
    out.append(R"({"jsonrpc":"2.0")");
    // The id is spliced in as it stands, so it must already be encoded JSON. Without one the
    // member is left out, not written as null.
    if (id)
        out.append(R"(,"id":)").append(*id);
    out.append(",\"").append(member).append("\":").append(value).append('}');
    return out;
}

QByteArray result(const std::optional<QByteArray>& id, const QJsonObject& value)
{
    return answer(id, "result", QJsonDocument(value).toJson(QJsonDocument::Compact));
}

Rejected error(const std::optional<QByteArray>& id, int code, const QString& message)
{
    const QJsonObject value{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // The message is encoded by QJsonDocument, so names and addresses quoted from the request are
    // escaped.
    return {answer(id, "error", QJsonDocument(value).toJson(QJsonDocument::Compact))};
}

// The text of the last top-level "id" (the member JSON readers keep), when
// it is a number: numbers are echoed as written, never rounded through a double.
std::optional<QByteArray> rawNumberId(const QByteArray& body)
{
    namespace od = simdjson::ondemand;
    od::document document;
    if (jsonline::iterate(body, document))
        return std::nullopt;
    od::object object;
    if (document.get_object().get(object))
        return std::nullopt;
    std::optional<QByteArray> found;
    for (auto field : object) {
        std::string_view key;
        // Compares the key with its escapes resolved, as QJsonDocument does, so both readers find
        // the same member.
        if (field.unescaped_key().get(key))
            return std::nullopt;
        if (key != "id")
            continue;
        std::string_view raw;
        if (field.value().raw_json_token().get(raw))
            return std::nullopt;
        // No break follows: for {"id":1,"id":2} the second pass replaces 1 with 2. The token is
        // only a view and may end in white space, hence the copy and the trim.
        found = QByteArray(raw.data(), qsizetype(raw.size())).trimmed();
    }
    return found;
}

std::optional<QByteArray> requestId(const QJsonObject& message, const QByteArray& body)
{
    const auto it = message.constFind(QStringLiteral("id"));
    // A missing id gives none, while an id of null goes on and is echoed as null.
    if (it == message.constEnd())
        return std::nullopt;
    // True for whole numbers and fractions alike. An id of 1e2 goes back as 1e2; if the raw scan
    // fails, the value is encoded again below.
    if (it->isDouble()) {
        if (auto raw = rawNumberId(body))
            return raw;
    }
    return encodeValue(*it);
}

// The arguments of one tools/call, read by the rules of the tool table.
class Arguments {
public:
    explicit Arguments(QJsonObject object) : m_object(std::move(object)) {}

    // Present and a JSON string.
    std::optional<QString> string(const char* key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // A missing key and a value of the wrong type look the same, so an optional argument of
        // the wrong type is dropped, not refused.
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    }
    // A string that is not blank once white space and line breaks are trimmed;
    // the value is the string as sent.
    std::optional<QString> required(const char* key) const
    {
        std::optional<QString> value = string(key);
        if (value && text::trimmedWhitespaceAndNewlines(*value).isEmpty())
            return std::nullopt;
        return value;
    }
    // A JSON number that is exactly an integer, held within int's range.
    std::optional<int> integer(const char* key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const std::optional<qint64> number = value.isDouble() ? json::exactInteger(value) : std::nullopt;
        if (!number)
            return std::nullopt;
        // Clamped while still 64 bits wide, since a plain cast could change the value: 5000000000
        // becomes 2147483647. A fraction such as 3.5 has already given none.
        return int(std::clamp<qint64>(*number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    // Only the JSON value true counts, not 1 or "true".
    bool isTrue(const char* key) const { return m_object.value(QLatin1String(key)) == QJsonValue(true); }

private:
    QJsonObject m_object;
};

using CallOrMessage = std::variant<PanelToolCall, QString>;

// Checks the address before the purpose and returns the first failure as a text, which parseCall
// turns into an invalidParams error.
CallOrMessage browserCall(const Arguments& a)
{
    const std::optional<QString> address = a.string("url");
    if (!address)
        return QStringLiteral("`url` is required");
    const QUrl url(*address);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("`url` is not a URL: ") + *address;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("`url` must be an http or https address, not ") + *address;
    const std::optional<QString> purposeText = a.string("purpose");
    if (!purposeText)
        return QStringLiteral("`purpose` is required: \"display\" to show the user, \"drive\" to read it back");
    const std::optional<BrowserPurpose> purpose = browserPurposeFromRawValue(*purposeText);
    if (!purpose)
        return QStringLiteral("`purpose` must be \"display\" or \"drive\", not ") + *purposeText;
    return calls::OpenBrowser{url, *purpose};
}

CallOrMessage agentCall(const Arguments& a)
{
    // Read with string, not required, so a blank text counts as given.
    const std::optional<QString> brief = a.string("brief");
    if (!brief)
        return QString::fromUtf8("`brief` is required \u2014 it is what the new session starts from");
    const std::optional<QString> placementText = a.string("placement");
    if (!placementText)
        return QString::fromUtf8("`placement` is required: \"worktree\" for parallel work, \"checkout\" for the selected "
                                 "project\u2019s main checkout");
    const std::optional<ForkPlacement> placement = forkPlacementFromRawValue(*placementText);
    if (!placement)
        return QStringLiteral("`placement` must be \"checkout\" or \"worktree\", not ") + *placementText;
    const std::optional<QString> target = a.string("target_project");
    // Tells a blank target from a missing one: string gives a value for both "" and "p1", required
    // only for "p1". A missing target is allowed.
    if (target && !a.required("target_project"))
        return QStringLiteral("`target_project` must be a nonempty project ID, name, or absolute path");
    return calls::OpenAgent{*brief, *placement, a.string("agent"), target};
}

CallOrMessage captureCall(const Arguments& a)
{
    // Tested first, so a decline needs no title and any other arguments are ignored.
    if (a.isTrue("nothing"))
        return calls::DeclineMemory{};
    const std::optional<QString> title = a.required("title");
    if (!title)
        return QString::fromUtf8("`title` is required \u2014 it is the card's headline, in one line");
    calls::CaptureMemory card{*title, a.string("objective"), a.string("status"), a.string("next"),
                              a.string("decisions"), a.string("gotchas"), a.string("touched")};
    // Blank fields do not count as a body, yet the card keeps them as sent: a status of two spaces
    // alone is refused, but beside a real objective it stays in the card.
    const bool hasBody = a.required("objective") || a.required("status") || a.required("next") || a.required("decisions")
        || a.required("gotchas") || a.required("touched");
    if (!hasBody)
        return QStringLiteral("a card needs something under its title: objective, status, next, decisions, gotchas or touched");
    return card;
}

// The value of a required argument, or its message.
template <class Make>
CallOrMessage needing(const Arguments& a, const char* key, const char* message, Make make)
{
    const std::optional<QString> value = a.required(key);
    if (!value)
        return QString::fromUtf8(message);
    // Runs only for a value that is not blank, so the make functions need no check of their own.
    return make(*value);
}

// Returns a call, a message for bad arguments, or an empty string for an unknown name. Messages
// must therefore never be empty, or parseCall would report a known tool as not found.
CallOrMessage parseArguments(const QString& name, const Arguments& a)
{
    using namespace PanelToolTable;
    if (name == QLatin1String(list))
        return calls::List{};
    if (name == QLatin1String(openBrowser))
        return browserCall(a);
    if (name == QLatin1String(openShell))
        return calls::OpenShell{a.string("command")};
    if (name == QLatin1String(openAgent))
        return agentCall(a);
    if (name == QLatin1String(addNext))
        return needing(a, "title", "`title` is required \u2014 it is the thing to do, in one line",
                       [&](const QString& title) { return calls::AddNext{title, a.string("content")}; });
    if (name == QLatin1String(listNext))
        return calls::ListNext{};
    if (name == QLatin1String(removeNext))
        return needing(a, "id", "`id` is required \u2014 call next_list for the ids",
                       [](const QString& id) { return calls::RemoveNext{id}; });
    if (name == QLatin1String(captureMemory))
        return captureCall(a);
    if (name == QLatin1String(searchMemory))
        return needing(a, "query", "`query` is required \u2014 ask the question in your own words", [&](const QString& query) {
            return calls::SearchMemory{query, a.integer("limit"), a.string("repo")};
        });
    if (name == QLatin1String(panelContext))
        return needing(a, "cwd", "`cwd` is required \u2014 the absolute path of the directory you are working in",
                       [&](const QString& cwd) { return calls::PanelContext{cwd, a.string("title")}; });
    if (name == QLatin1String(readMemory))
        return needing(a, "session_id", "`session_id` is required \u2014 it comes from memory_search",
                       [](const QString& id) { return calls::ReadMemory{id}; });
    if (name == QLatin1String(searchNotes)) {
        std::optional<QString> query = a.string("query");
        if (query) {
            query = text::trimmedWhitespaceAndNewlines(*query);
            if (query->isEmpty())
                query.reset();
        }
        return calls::SearchNotes{query, a.integer("limit")};
    }
    if (name == QLatin1String(readNote))
        return needing(a, "note", "`note` is required \u2014 it is a handle from notes_search",
                       [](const QString& handle) { return calls::ReadNote{handle}; });
    if (name == QLatin1String(readProjectContext))
        return calls::ReadProjectContext{};
    if (name == QLatin1String(saveProjectContext)) {
        const std::optional<QString> content = a.string("content");
        if (!content)
            return QString::fromUtf8("`content` is required \u2014 the complete new brief, in Markdown");
        return calls::SaveProjectContext{*content};
    }
    // Two arguments are required here, and the first one missing is the one reported.
    if (name == QLatin1String(sendMessage)) {
        const std::optional<QString> to = a.required("to");
        if (!to)
            return QString::fromUtf8("`to` is required \u2014 a panel id from panel_list, or \"parent\"");
        const std::optional<QString> body = a.required("body");
        if (!body)
            return QString::fromUtf8("`body` is required \u2014 the message text");
        return calls::SendMessage{*to, *body, a.string("in_reply_to")};
    }
    if (name == QLatin1String(readInbox))
        return calls::ReadInbox{};
    return QString(); // not a tool: the caller answers "wasn't found"
}

// Gives an empty object for a missing or wrongly typed member. A call without "arguments" thus
// reaches the tool's own checks and gets their message.
QJsonObject objectMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isObject() ? value.toObject() : QJsonObject();
}

Parsed parseCall(const QJsonObject& message, const std::optional<QByteArray>& id)
{
    const QJsonObject params = objectMember(message, "params");
    const QJsonValue nameValue = params.value(QLatin1String("name"));
    if (!nameValue.isString())
        return error(id, invalidParams, QStringLiteral("no tool name"));
    const QString name = nameValue.toString();
    // Looked up before the arguments are read, so a refused tool gets its own explanation whatever
    // was sent with it.
    const auto refusal = PanelToolTable::refused().constFind(name);
    if (refusal != PanelToolTable::refused().constEnd())
        return error(id, refusedTool, *refusal);
    const CallOrMessage parsed = parseArguments(name, Arguments(objectMember(params, "arguments")));
    if (const auto* message = std::get_if<QString>(&parsed)) {
        if (message->isEmpty())
            return error(id, methodNotFound, QLatin1Char('\'') + name + QStringLiteral("' wasn't found"));
        return error(id, invalidParams, *message);
    }
    // The message case has returned above, so get finds a call here and cannot throw.
    return Call{id, std::get<PanelToolCall>(parsed)};
}

} // namespace

Parsed parse(const QByteArray& body)
{
    QJsonParseError parseStatus;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseStatus);
    // A top-level array is turned away here too, so batches are not accepted. No id has been read
    // yet, so the error carries none.
    if (parseStatus.error != QJsonParseError::NoError || !document.isObject())
        return error(std::nullopt, parseError, QStringLiteral("not valid JSON"));
    const QJsonObject message = document.object();
    const std::optional<QByteArray> id = requestId(message, body);
    const QJsonValue methodValue = message.value(QLatin1String("method"));
    if (!methodValue.isString())
        return error(id, invalidRequest, QStringLiteral("no method"));
    const QString method = methodValue.toString();

    if (method == QLatin1String("initialize")) {
        // The version offered is fixed; the one the client asks for in its params is not read.
        return Answered{result(id, QJsonObject{
            {QStringLiteral("protocolVersion"), QLatin1String(protocolVersion)},
            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), QLatin1String(serverName)}, {QStringLiteral("version"), QStringLiteral("1")}}},
        })};
    }
    // Notifications expect no reply, so none is built, even if the message has an id.
    if (method.startsWith(QLatin1String("notifications/")))
        return Answered{};
    // Either side may ask whether the other is still there.
    if (method == QLatin1String("ping"))
        return Answered{result(id, QJsonObject())};
    // The table's text goes in as it is, so it must be complete JSON; an empty text would turn
    // into the encoding failure.
    if (method == QLatin1String("tools/list"))
        return Answered{answer(id, "result", PanelToolTable::listResultJson())};
    if (method == QLatin1String("tools/call"))
        return parseCall(message, id);
    return error(id, methodNotFound, QLatin1Char('\'') + method + QStringLiteral("' wasn't found"));
}

QByteArray encode(const PanelToolResult& toolResult, const std::optional<QByteArray>& requestId)
{
    // Written directly, keys in the sorted order the JSON encoder gives them.
    QByteArray value;
    // The fixed parts and the text's quotes come to 55 bytes at most. Escapes and non-ASCII text
    // may need more, and the buffer then grows.
    value.reserve(toolResult.text.size() + 64);
    value.append(R"({"content":[{"text":)");
    json::appendString(value, toolResult.text);
    // A failed tool still answers under "result", with isError true, so the agent gets to read the
    // text.
    value.append(R"(,"type":"text"}],"isError":)").append(toolResult.isError ? "true}" : "false}");
    return answer(requestId, "result", value);
}

} // namespace orlo::PanelToolRouter
