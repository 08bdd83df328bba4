/*
 * Feeds raw JSON-RPC bodies to the panel tool router and checks which of three outcomes comes
 * back: Rejected with the bytes of an error, Answered with bytes that are ready to send, or Call
 * with a typed tool call and the request's id. A call's result later goes through encode()
 * together with that id, which is kept as raw JSON text all the way. Most cases are table rows,
 * where a _data slot supplies the input and the test slot of the same name runs once for each row.
 * The tool table is checked on its own, because both its order and its exact wording count.
 */
#include "OrloCore/Tools/PanelToolRouter.h"
#include "OrloCore/Tools/PanelToolTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orlo;
namespace calls = orlo::PanelToolCalls;

// Lets a PanelToolCall be a column of a test table. The macro has to stand outside any namespace,
// so it comes before the anonymous one and spells the type in full.
Q_DECLARE_METATYPE(orlo::PanelToolCall)

namespace {

// Bytes that are not a JSON object give an empty object, so a lookup in a bad answer yields a
// default value and the comparison fails cleanly.
QJsonObject object(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// Builds a tools/call request with the fixed id 1. Both parts are pasted in unescaped: the
// arguments can be any JSON, even null, but a name must not contain quotes or backslashes.
QByteArray toolCall(const QByteArray& name, const QByteArray& arguments)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" + arguments + "}}";
}

// The error an answer carries, or {0, ""} when it is not an error.
std::pair<int, QString> errorOf(const PanelToolRouter::Parsed& parsed)
{
    // get_if gives null for the other two outcomes. The zero code cannot be mistaken for an error
    // in these tables, where all the expected codes are negative.
    const auto* rejected = std::get_if<PanelToolRouter::Rejected>(&parsed);
    if (!rejected)
        return {0, QString()};
    const QJsonObject error = object(rejected->bytes)["error"].toObject();
    return {error["code"].toInt(), error["message"].toString()};
}

} // namespace

// Qt Test pairs each slot with the one that has the same name plus _data, so the two must be
// renamed together. No state is kept between the slots.
class PanelToolRouterTest : public QObject {
    Q_OBJECT

private slots:
    void protocolErrors_data();
    void protocolErrors();
    void idsComeBackAsTheyArrived_data();
    void idsComeBackAsTheyArrived();
    void handshakeAndNotifications();
    void toolList();
    void calls_data();
    void calls();
    void argumentRefusals_data();
    void argumentRefusals();
    void resultEncoding();
};

// Requests that fail before any argument is looked at. As soon as the body can be read as an
// object, the error has to carry the request's id.
void PanelToolRouterTest::protocolErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("id"); // the "id" member's JSON, or empty for none

    QTest::newRow("plain text") << QByteArray("hello") << -32700 << "not valid JSON" << QByteArray();
    QTest::newRow("empty body") << QByteArray() << -32700 << "not valid JSON" << QByteArray();
    // A batch is valid JSON, but the router takes one object for each body, so a batch gets the
    // same answer as plain text.
    QTest::newRow("a batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"}])") << -32700 << "not valid JSON" << QByteArray();
    // An id can be seen in the text here, but the body as a whole does not parse, so the error
    // goes out without it.
    QTest::newRow("cut JSON") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/li)") << -32700 << "not valid JSON" << QByteArray();
    // Well formed but 5000 arrays deep: it must be turned down as unreadable instead of being
    // followed down, and the id in front of it is lost too.
    QTest::newRow("nested too deep") << (QByteArray(R"({"id":1,"x":)") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}")
                                     << -32700 << "not valid JSON" << QByteArray();
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":7})") << -32600 << "no method" << QByteArray("7");
    QTest::newRow("method not a string") << QByteArray(R"({"id":"a","method":5})") << -32600 << "no method" << QByteArray("\"a\"");
    QTest::newRow("unknown method") << QByteArray(R"({"id":2,"method":"resources/list"})") << -32601
                                    << "'resources/list' wasn't found" << QByteArray("2");
    // Method names are matched exactly, and the message quotes the name as it was sent.
    QTest::newRow("method in other letter case") << QByteArray(R"({"id":2,"method":"Tools/List"})") << -32601
                                                 << "'Tools/List' wasn't found" << QByteArray("2");
    QTest::newRow("call without a name") << QByteArray(R"({"id":3,"method":"tools/call","params":{}})") << -32602 << "no tool name"
                                         << QByteArray("3");
    // Params that are not an object count as having no name in them, so the answer equals the one
    // for empty params.
    QTest::newRow("call with params of another type") << QByteArray(R"({"id":3,"method":"tools/call","params":[1]})") << -32602
                                                      << "no tool name" << QByteArray("3");
    // A tool the router knows and declines on purpose. It gets a code of its own and a message
    // that tells the agent what to do instead, unlike an unknown name. The refusal comes even
    // though the arguments are missing.
    QTest::newRow("refused tool, no arguments") << QByteArray(R"({"id":4,"method":"tools/call","params":{"name":"panel_close"}})")
                                                << -32000
                                                << QString::fromUtf8("the user closes their own panels \u2014 ask them to close it "
                                                                     "rather than closing it for them")
                                                << QByteArray("4");
    // An unknown tool shares the code and wording of an unknown method.
    QTest::newRow("unknown tool") << toolCall("panel_delete", "{}") << -32601 << "'panel_delete' wasn't found" << QByteArray("1");
    QTest::newRow("tool name in other letter case") << toolCall("Panel_List", "{}") << -32601 << "'Panel_List' wasn't found"
                                                    << QByteArray("1");
}

void PanelToolRouterTest::protocolErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QByteArray, id);
    const PanelToolRouter::Parsed parsed = PanelToolRouter::parse(body);
    // Has to come before the std::get below. For an outcome other than Rejected, errorOf() gives
    // code 0, which no row expects, so the test ends here instead of throwing.
    QCOMPARE(errorOf(parsed), std::make_pair(code, message));
    const QByteArray bytes = std::get<PanelToolRouter::Rejected>(parsed).bytes;
    QCOMPARE(object(bytes)["jsonrpc"].toString(), QString("2.0"));
    // Without a usable id the member must be missing altogether, not null.
    if (id.isEmpty())
        QVERIFY(!object(bytes).contains("id"));
    else
        QVERIFY2(bytes.contains(R"("id":)" + id), bytes.constData());
}

// Ids that a trip through a parsed value could change. The router must hand back the original
// text, whatever its type.
void PanelToolRouterTest::idsComeBackAsTheyArrived_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("number") << QByteArray("7");
    QTest::newRow("string") << QByteArray(R"("req-1/ä")");
    // A null id is still an id that was sent, so it comes back as null and is not dropped.
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234567890");
    // This is 2^53 + 1. A double cannot hold it and would give back 9007199254740992.
    QTest::newRow("beyond double precision") << QByteArray("9007199254740993");
    QTest::newRow("negative fraction") << QByteArray("-0.5");
    // Another way of writing this number would have the same value but different bytes, and the
    // test compares bytes.
    QTest::newRow("exponent") << QByteArray("1e300");
    QTest::newRow("an object") << QByteArray(R"({"a":[1,2]})");
    QTest::newRow("a long string") << ('"' + QByteArray(100000, 'x') + '"');
}

void PanelToolRouterTest::idsComeBackAsTheyArrived()
{
    QFETCH(QByteArray, id);
    // An error, a finished answer and a call all carry the id exactly.
    const auto rejected = PanelToolRouter::parse(R"({"method":"nope","id": )" + id + " }");
    // The input has a space after the colon and another after the id; neither may become part of
    // the id. The comma in the expected text marks where the id ends, so 7 cannot pass as the
    // start of 70.
    QVERIFY(std::get<PanelToolRouter::Rejected>(rejected).bytes.contains(R"("id":)" + id + ","));
    const auto answered = PanelToolRouter::parse(R"({"id":)" + id + R"(,"method":"tools/list"})");
    QVERIFY(std::get<PanelToolRouter::Answered>(answered).bytes.contains(R"("id":)" + id + ","));
    const auto call = PanelToolRouter::parse(R"({"id":)" + id + R"(,"method":"tools/call","params":{"name":"panel_list"}})");
    // The call keeps the id as JSON text, so a string id still has its quotes and can be pasted
    // straight into the answer.
    QCOMPARE(std::get<PanelToolRouter::Call>(call).requestId, std::optional<QByteArray>(id));
    // Closes the circle: the id taken from the call goes into encode() and comes out byte for byte
    // the same.
    QVERIFY(PanelToolRouter::encode(PanelToolResult::ok("x"), id).contains(R"("id":)" + id + ","));
    // The answers stay valid JSON.
    QVERIFY(!QJsonDocument::fromJson(std::get<PanelToolRouter::Answered>(answered).bytes).isNull());
}

// Covers the messages around the tool calls: the opening handshake, notifications, and a request
// that has no id.
void PanelToolRouterTest::handshakeAndNotifications()
{
    // Asks for a protocol version the router does not have. The answer names the router's own
    // version instead of echoing this one or failing.
    const auto initialize = PanelToolRouter::parse(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{}}})");
    const QJsonObject answer = object(std::get<PanelToolRouter::Answered>(initialize).bytes);
    QCOMPARE(answer["id"].toInt(), 0);
    // Compares the whole result, so an additional member or capability fails the test too.
    QCOMPARE(answer["result"].toObject(), (QJsonObject{
        {"protocolVersion", "2025-06-18"},
        {"capabilities", QJsonObject{{"tools", QJsonObject()}}},
        {"serverInfo", QJsonObject{{"name", "orlo-panels"}, {"version", "1"}}},
    }));

    // Notifications give an Answered in its default state, with no bytes to send. The second body
    // shows that this goes by the method: neither its id nor its params of the wrong type lead to
    // an answer or an error.
    for (const QByteArray& body : {QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
                                  QByteArray(R"({"jsonrpc":"2.0","id":5,"method":"notifications/cancelled","params":"x"})")})
        QCOMPARE(PanelToolRouter::parse(body), PanelToolRouter::Parsed(PanelToolRouter::Answered{}));

    // A request without an id is answered without one.
    const auto list = PanelToolRouter::parse(R"({"jsonrpc":"2.0","method":"tools/list"})");
    const QJsonObject listAnswer = object(std::get<PanelToolRouter::Answered>(list).bytes);
    QVERIFY(!listAnswer.contains("id"));
    // The list sent to the agent has to be the table itself, so the two cannot drift apart.
    QCOMPARE(listAnswer["result"].toObject()["tools"].toArray(), PanelToolTable::tools());
}

// Walks through the table once, checks the shape each tool must have, and gathers the names that
// stand out so they can be compared as whole lists afterwards.
void PanelToolRouterTest::toolList()
{
    const QJsonArray tools = PanelToolTable::tools();
    QStringList names;
    QStringList integers;
    QStringList booleans;
    QStringList withoutRequired;
    for (const QJsonValue& value : tools) {
        const QJsonObject tool = value.toObject();
        // keys() returns the names sorted, hence the alphabetical order. A tool may have these
        // three members and no others.
        QCOMPARE(tool.keys(), (QStringList{"description", "inputSchema", "name"}));
        names.append(tool["name"].toString());
        const QJsonObject schema = tool["inputSchema"].toObject();
        QCOMPARE(schema["type"].toString(), QString("object"));
        QVERIFY(schema["properties"].isObject());
        // A tool whose arguments are all optional leaves "required" out.
        if (!schema.contains("required"))
            withoutRequired.append(tool["name"].toString());
        const QJsonObject properties = schema["properties"].toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QJsonObject property = it->toObject();
            QVERIFY(!property["description"].toString().isEmpty());
            // Noted as tool and argument together, such as "memory_search.limit", since the same
            // argument name occurs in more than one tool.
            if (property["type"] == "integer")
                integers.append(tool["name"].toString() + "." + it.key());
            if (property["type"] == "boolean")
                booleans.append(tool["name"].toString() + "." + it.key());
        }
    }
    // Order counts here, and the checks further down pick tools by their position: 0 is
    // panel_list, 3 panel_open_agent, 7 memory_capture and 15 panel_send. A tool added in the
    // middle means changing those numbers too.
    QCOMPARE(names, (QStringList{"panel_list", "panel_open_browser", "panel_open_shell", "panel_open_agent", "next_add", "next_list",
                                 "next_remove", "memory_capture", "memory_search", "panel_context", "memory_read", "notes_search",
                                 "notes_read", "project_read_context", "project_save_context", "panel_send", "panel_inbox"}));
    QCOMPARE(withoutRequired, (QStringList{"panel_list", "panel_open_shell", "next_list", "notes_search", "project_read_context", "panel_inbox"}));
    QCOMPARE(integers, (QStringList{"memory_search.limit", "notes_search.limit"}));
    QCOMPARE(booleans, QStringList{"memory_capture.nothing"});

    // Missing members give empty values all the way down, so a wrong name shows up as a failed
    // comparison.
    auto schemaOf = [&](int index) { return tools[index].toObject()["inputSchema"].toObject(); };
    auto property = [&](int index, const char* name) { return schemaOf(index)["properties"].toObject()[name].toObject(); };
    // A tool without arguments still has a "properties" object, just an empty one.
    QCOMPARE(schemaOf(0)["properties"].toObject(), QJsonObject());
    // The schema asks for a title, but the parser also accepts {"nothing":true} without one, as
    // the row "decline without a title" shows.
    QCOMPARE(schemaOf(7)["required"].toArray(), QJsonArray{"title"});
    QCOMPARE(property(1, "purpose")["enum"].toArray(), (QJsonArray{"display", "drive"}));
    QCOMPARE(property(3, "placement")["enum"].toArray(), (QJsonArray{"checkout", "worktree"}));
    QCOMPARE(schemaOf(3)["required"].toArray(), (QJsonArray{"brief", "placement"}));
    QCOMPARE(schemaOf(15)["required"].toArray(), (QJsonArray{"to", "body"}));
    QCOMPARE(property(15, "to")["description"].toString(), QString("A panel id from panel_list, or \"parent\"."));
    QVERIFY(tools[1].toObject()["description"].toString().startsWith(
        "Open a browser panel in your project. `purpose: \"display\"` shows the page to the user"));
    QVERIFY(!PanelToolTable::tools().contains(QJsonValue("panel_close")));
    // The refused names form a list of their own, apart from the tools on offer. It lets the
    // router tell a declined tool from an unknown one.
    QVERIFY(PanelToolTable::refused().contains("panel_close"));

    // The ready-made JSON of the list must hold the same tools as the array.
    QCOMPARE(object(PanelToolTable::listResultJson())["tools"].toArray(), tools);

    QCOMPARE(browserPurposeFromRawValue("drive"), std::optional(BrowserPurpose::drive));
    // Raw values match exactly: a capital letter or a trailing space gives no value at all.
    QCOMPARE(browserPurposeFromRawValue("Drive"), std::nullopt);
    QCOMPARE(forkPlacementFromRawValue("worktree "), std::nullopt);
    QCOMPARE(rawValue(ForkPlacement::checkout), QString("checkout"));
}

// Arguments that are accepted, each with the typed call they must turn into. Many rows pin down
// what happens to odd but harmless input: whether it is ignored, kept as it is, or trimmed.
void PanelToolRouterTest::calls_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<PanelToolCall>("expected");

    // Inside this class "calls" is also the name of a slot. In front of :: the language looks for
    // namespaces and types only, so it still means the alias from the top.
    QTest::newRow("panel_list") << QByteArray("panel_list") << QByteArray("{}") << PanelToolCall(calls::List{});
    QTest::newRow("panel_list ignores unknown arguments") << QByteArray("panel_list") << QByteArray(R"({"x":1})") << PanelToolCall(calls::List{});
    QTest::newRow("browser display") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"http://localhost:3000/a","purpose":"display"})")
                                     << PanelToolCall(calls::OpenBrowser{QUrl("http://localhost:3000/a"), BrowserPurpose::display});
    QTest::newRow("browser drive, https") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"https://example.com","purpose":"drive"})")
                                          << PanelToolCall(calls::OpenBrowser{QUrl("https://example.com"), BrowserPurpose::drive});
    QTest::newRow("shell without command") << QByteArray("panel_open_shell") << QByteArray("{}") << PanelToolCall(calls::OpenShell{});
    // An optional argument of the wrong type counts as not sent, so the number 5 opens a plain
    // shell instead of causing an error.
    QTest::newRow("shell command of another type is absent") << QByteArray("panel_open_shell") << QByteArray(R"({"command":5})")
                                                             << PanelToolCall(calls::OpenShell{});
    // The leading spaces must survive, because the command is passed on untouched.
    QTest::newRow("shell command kept as sent") << QByteArray("panel_open_shell") << QByteArray(R"({"command":"  npm run dev"})")
                                                << PanelToolCall(calls::OpenShell{"  npm run dev"});
    // A brief has to be present but may be empty; leaving it out is refused in the other table.
    QTest::newRow("agent with empty brief") << QByteArray("panel_open_agent") << QByteArray(R"({"brief":"","placement":"worktree"})")
                                            << PanelToolCall(calls::OpenAgent{"", ForkPlacement::worktree, std::nullopt, std::nullopt});
    // The target keeps its spaces here, although one made of nothing but spaces is refused.
    QTest::newRow("agent with everything") << QByteArray("panel_open_agent")
                                           << QByteArray(R"({"brief":"b","placement":"checkout","agent":"codex","target_project":" p "})")
                                           << PanelToolCall(calls::OpenAgent{"b", ForkPlacement::checkout, "codex", " p "});
    // Blankness is tested on the title, yet the title is handed on untrimmed.
    QTest::newRow("next_add keeps spaces") << QByteArray("next_add") << QByteArray(R"({"title":"  fix it  ","content":"why"})")
                                           << PanelToolCall(calls::AddNext{"  fix it  ", "why"});
    QTest::newRow("next_list") << QByteArray("next_list") << QByteArray("{}") << PanelToolCall(calls::ListNext{});
    QTest::newRow("next_remove") << QByteArray("next_remove") << QByteArray(R"({"id":"ABC"})") << PanelToolCall(calls::RemoveNext{"ABC"});
    // "nothing" set to true turns the call into a decline before a title is asked for.
    QTest::newRow("decline without a title") << QByteArray("memory_capture") << QByteArray(R"({"nothing":true})")
                                             << PanelToolCall(calls::DeclineMemory{});
    // False means the same as leaving "nothing" out. The blank "next" is kept as sent, since the
    // status alone gives the card enough content.
    QTest::newRow("capture") << QByteArray("memory_capture") << QByteArray(R"({"title":"t","nothing":false,"status":"s","next":" "})")
                             << PanelToolCall(calls::CaptureMemory{"t", std::nullopt, "s", " ", std::nullopt, std::nullopt, std::nullopt});
    QTest::newRow("search memory") << QByteArray("memory_search") << QByteArray(R"({"query":"q","limit":5,"repo":"r"})")
                                   << PanelToolCall(calls::SearchMemory{"q", 5, "r"});
    QTest::newRow("search memory, limit as text") << QByteArray("memory_search") << QByteArray(R"({"query":"q","limit":"5"})")
                                                  << PanelToolCall(calls::SearchMemory{"q", std::nullopt, std::nullopt});
    // A limit must be a whole number. 2.5 is dropped rather than rounded, and the search goes
    // ahead without a limit.
    QTest::newRow("search memory, fractional limit") << QByteArray("memory_search") << QByteArray(R"({"query":"q","limit":2.5})")
                                                     << PanelToolCall(calls::SearchMemory{"q", std::nullopt, std::nullopt});
    QTest::newRow("panel_context") << QByteArray("panel_context") << QByteArray(R"({"cwd":"/a","title":"t"})")
                                   << PanelToolCall(calls::PanelContext{"/a", "t"});
    QTest::newRow("memory_read") << QByteArray("memory_read") << QByteArray(R"({"session_id":"S"})") << PanelToolCall(calls::ReadMemory{"S"});
    // Here the query is trimmed, and one that ends up empty becomes no query at all, while the
    // limit still holds.
    QTest::newRow("notes_search of blanks lists") << QByteArray("notes_search") << QByteArray(R"({"query":" \n ","limit":5})")
                                                  << PanelToolCall(calls::SearchNotes{std::nullopt, 5});
    QTest::newRow("notes_search trims") << QByteArray("notes_search") << QByteArray(R"({"query":" build "})")
                                        << PanelToolCall(calls::SearchNotes{"build", std::nullopt});
    QTest::newRow("notes_read") << QByteArray("notes_read") << QByteArray(R"({"note":"2024-01-01-a.md"})")
                                << PanelToolCall(calls::ReadNote{"2024-01-01-a.md"});
    QTest::newRow("project_read_context") << QByteArray("project_read_context") << QByteArray("{}") << PanelToolCall(calls::ReadProjectContext{});
    // Empty content is a valid brief to save; only a missing one is refused.
    QTest::newRow("project_save_context, empty") << QByteArray("project_save_context") << QByteArray(R"({"content":""})")
                                                 << PanelToolCall(calls::SaveProjectContext{""});
    QTest::newRow("panel_send") << QByteArray("panel_send") << QByteArray(R"({"to":"parent","body":"hi","in_reply_to":"M"})")
                                << PanelToolCall(calls::SendMessage{"parent", "hi", "M"});
    // Null arguments are as good as an empty object for a tool that needs none.
    QTest::newRow("panel_inbox") << QByteArray("panel_inbox") << QByteArray("null") << PanelToolCall(calls::ReadInbox{});
}

void PanelToolRouterTest::calls()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, arguments);
    QFETCH(PanelToolCall, expected);
    const auto parsed = PanelToolRouter::parse(toolCall(name, arguments));
    // Checked first so that a refusal shows its code and message; the std::get calls below would
    // throw on it.
    QCOMPARE(errorOf(parsed), std::make_pair(0, QString()));
    QVERIFY(std::get<PanelToolRouter::Call>(parsed).call == expected);
    // The id is the raw text 1 that toolCall() writes into each request.
    QCOMPARE(std::get<PanelToolRouter::Call>(parsed).requestId, std::optional<QByteArray>("1"));
}

// Arguments that are turned down. The agent reads these messages to correct its call, so the full
// wording is compared, and a required argument of the wrong type reads the same as a missing one.
void PanelToolRouterTest::argumentRefusals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("message");

    const QString dash = QString::fromUtf8("\u2014");
    QTest::newRow("no url") << QByteArray("panel_open_browser") << QByteArray(R"({"purpose":"display"})") << "`url` is required";
    // A bare "localhost" parses as a relative path with no scheme and no host, so it does not
    // count as an address.
    QTest::newRow("url without host") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"localhost","purpose":"display"})")
                                      << "`url` is not a URL: localhost";
    // The raw string has the delimiter x because its text contains a closing parenthesis followed
    // by a quote, which would end a plain one early.
    QTest::newRow("javascript address") << QByteArray("panel_open_browser") << QByteArray(R"x({"url":"javascript:alert(1)","purpose":"display"})x")
                                        << "`url` is not a URL: javascript:alert(1)";
    // This address has no host and gets the first message. The next row has the host "server",
    // passes that test, and is stopped by its scheme instead.
    QTest::newRow("local file") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"file:///etc/passwd","purpose":"display"})")
                                << "`url` is not a URL: file:///etc/passwd";
    QTest::newRow("file on a host") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"file://server/share","purpose":"display"})")
                                    << "`url` must be an http or https address, not file://server/share";
    QTest::newRow("ftp") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"ftp://example.com/","purpose":"display"})")
                         << "`url` must be an http or https address, not ftp://example.com/";
    QTest::newRow("no purpose") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"http://a.b"})")
                                << "`purpose` is required: \"display\" to show the user, \"drive\" to read it back";
    // A missing purpose and a wrong one have different messages; the wrong one is quoted back.
    // Letter case counts.
    QTest::newRow("purpose with a capital") << QByteArray("panel_open_browser") << QByteArray(R"({"url":"http://a.b","purpose":"Display"})")
                                            << "`purpose` must be \"display\" or \"drive\", not Display";
    QTest::newRow("no brief") << QByteArray("panel_open_agent") << QByteArray(R"({"placement":"worktree"})")
                              << "`brief` is required " + dash + " it is what the new session starts from";
    QTest::newRow("no placement") << QByteArray("panel_open_agent") << QByteArray(R"({"brief":"b"})")
                                  << QString::fromUtf8("`placement` is required: \"worktree\" for parallel work, \"checkout\" for the "
                                                       "selected project\u2019s main checkout");
    QTest::newRow("bad placement") << QByteArray("panel_open_agent") << QByteArray(R"({"brief":"b","placement":"branch"})")
                                   << "`placement` must be \"checkout\" or \"worktree\", not branch";
    // The argument is optional, but once sent it has to name something, so a blank one is refused
    // rather than ignored.
    QTest::newRow("blank target") << QByteArray("panel_open_agent") << QByteArray(R"({"brief":"b","placement":"checkout","target_project":"  "})")
                                  << "`target_project` must be a nonempty project ID, name, or absolute path";
    // Spaces, tabs and line breaks all count as blank.
    QTest::newRow("blank next title") << QByteArray("next_add") << QByteArray(R"({"title":" \n\t "})")
                                      << "`title` is required " + dash + " it is the thing to do, in one line";
    QTest::newRow("next title not a string") << QByteArray("next_add") << QByteArray(R"({"title":1})")
                                             << "`title` is required " + dash + " it is the thing to do, in one line";
    QTest::newRow("no id") << QByteArray("next_remove") << QByteArray("{}") << "`id` is required " + dash + " call next_list for the ids";
    // With "nothing" set to false this is an ordinary card, so the title is required again.
    QTest::newRow("card without title") << QByteArray("memory_capture") << QByteArray(R"({"nothing":false,"status":"s"})")
                                        << "`title` is required " + dash + " it is the card's headline, in one line";
    // The title alone does not make a card. Blank fields do not count as content, and neither does
    // the number given as objective.
    QTest::newRow("card with only blank fields") << QByteArray("memory_capture") << QByteArray(R"({"title":"t","status":"  ","next":"\n","objective":3})")
                                                 << "a card needs something under its title: objective, status, next, decisions, gotchas or touched";
    QTest::newRow("no query") << QByteArray("memory_search") << QByteArray("{}")
                              << "`query` is required " + dash + " ask the question in your own words";
    QTest::newRow("no cwd") << QByteArray("panel_context") << QByteArray(R"({"cwd":""})")
                            << "`cwd` is required " + dash + " the absolute path of the directory you are working in";
    QTest::newRow("no session id") << QByteArray("memory_read") << QByteArray("{}")
                                   << "`session_id` is required " + dash + " it comes from memory_search";
    QTest::newRow("no note") << QByteArray("notes_read") << QByteArray("{}") << "`note` is required " + dash + " it is a handle from notes_search";
    QTest::newRow("no content") << QByteArray("project_save_context") << QByteArray("{}")
                                << "`content` is required " + dash + " the complete new brief, in Markdown";
    QTest::newRow("no recipient") << QByteArray("panel_send") << QByteArray(R"({"body":"b"})")
                                  << "`to` is required " + dash + " a panel id from panel_list, or \"parent\"";
    QTest::newRow("blank body") << QByteArray("panel_send") << QByteArray(R"({"to":"parent","body":"   "})")
                                << "`body` is required " + dash + " the message text";
}

void PanelToolRouterTest::argumentRefusals()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, message);
    // One code covers the whole table; the rows differ in their message.
    QCOMPARE(errorOf(PanelToolRouter::parse(toolCall(name, arguments))), std::make_pair(-32602, message));
}

// Checks both kinds of tool result, with and without an id.
void PanelToolRouterTest::resultEncoding()
{
    const QByteArray ok = PanelToolRouter::encode(PanelToolResult::ok("see a/b"), QByteArray("\"x\""));
    // The quoted id text "\"x\"" has become the JSON string x, which shows that it was inserted as
    // it stood and not quoted again.
    QCOMPARE(object(ok), (QJsonObject{
        {"jsonrpc", "2.0"},
        {"id", "x"},
        {"result", QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "see a/b"}}}}, {"isError", false}}},
    }));
    // Slashes stay unescaped and the answer is a single line.
    QVERIFY(ok.contains("see a/b"));
    QVERIFY(!ok.contains('\n'));
    // A failed tool is still a JSON-RPC result, marked by isError, and not a protocol error. The
    // emoji takes two UTF-16 units in a QString, so it also tests that such pairs survive the
    // encoding.
    const QJsonObject failed = object(PanelToolRouter::encode(PanelToolResult::failed(QString::fromUtf8("nope \u2014 \U0001F600")), std::nullopt));
    QVERIFY(!failed.contains("id"));
    QCOMPARE(failed["result"]["isError"].toBool(), true);
    QCOMPARE(failed["result"]["content"][0]["text"].toString(), QString::fromUtf8("nope \u2014 \U0001F600"));
    // Pins the length of the fixed text, so a change to its wording has to be made here as well.
    QCOMPARE(QByteArray(PanelToolRouter::encodingFailure).size(), 81);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PanelToolRouterTest)
#include "tst_PanelToolRouter.moc"
