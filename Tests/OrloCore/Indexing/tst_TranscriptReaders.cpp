/*
 * Checks how one line of a Claude or Codex transcript becomes a ParsedEvent and how a transcript's
 * path or header gives its session, parent and project. The line tables share their first columns
 * and the helper that compares them, then add the columns of their own format. Several tests read
 * the same JSON both through Qt and through the line parser, and the two must agree. The last test
 * runs whole recorded files through the readers and compares totals, which covers combinations the
 * single lines do not.
 */
#include "OrloCore/Agents/TranscriptSource.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/TranscriptLineParser.h"
#include "OrloCore/Indexing/TranscriptTimestamp.h"
#include "Support/TestSupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using orlo::test::writeFile;

using namespace orlo;

namespace {

// A null pointer means no value, while "" would be a present, empty string. The text is read as
// UTF-8.
std::optional<QString> opt(const char* text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

// Lets these optionals be used as table columns and be fetched from them. The declarations have to
// come before the first addColumn that names the types.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<TokenUsage>)

class TranscriptReadersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenUsage_data();
    void tokenUsage();
    void eventEquality();
    void claudeLine_data();
    void claudeLine();
    void claudeTopLevelFields();
    void toolSubject_data();
    void toolSubject();
    void timestamps_data();
    void timestamps();
    void claudeContext_data();
    void claudeContext();
    void codexLine_data();
    void codexLine();
    void codexContext_data();
    void codexContext();
    void codexNames();
    void factory();
    void recordedTranscripts_data();
    void recordedTranscripts();
};

void TranscriptReadersTest::tokenUsage_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<std::optional<TokenUsage>>("expected");
    // One usable count is enough for a result, and the missing ones become 0. The values stand in
    // the order input, output, cache creation, cache read, as the next row shows.
    QTest::newRow("only output") << QByteArray(R"({"output_tokens":12})") << std::optional<TokenUsage>(TokenUsage{0, 12, 0, 0});
    QTest::newRow("all four") << QByteArray(R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})")
                              << std::optional<TokenUsage>(TokenUsage{1, 2, 3, 4});
    // JSON does not tell 7.0 from 7, so a number without a fraction is a count however it is
    // written.
    QTest::newRow("whole float counts") << QByteArray(R"({"input_tokens":7.0})") << std::optional<TokenUsage>(TokenUsage{7, 0, 0, 0});
    // None of the four is a whole number, so there is no usage at all. A usage of four zeros would
    // wrongly say that nothing had been used.
    QTest::newRow("strings and fractions") << QByteArray(R"({"input_tokens":"1","output_tokens":2.5,"cache_creation_input_tokens":"3","cache_read_input_tokens":0.1})")
                                           << std::optional<TokenUsage>();
    QTest::newRow("empty") << QByteArray("{}") << std::optional<TokenUsage>();
}

// Both the Qt reading and the line parser's own reading of usage agree.
void TranscriptReadersTest::tokenUsage()
{
    QFETCH(QByteArray, object);
    QFETCH(std::optional<TokenUsage>, expected);
    const auto parsed = TokenUsage::parse(QJsonDocument::fromJson(object).object());
    QCOMPARE(parsed, expected);
    // The object is placed unchanged inside an assistant line; the two braces at the end close the
    // message and the line. The event itself must exist even when its usage is empty.
    const auto event = TranscriptLineParser::parse(QByteArray(R"({"type":"assistant","message":{"usage":)") + object + "}}");
    QVERIFY(event);
    QCOMPARE(event->usage, expected);
    // The total takes in all four counts, cached input as well.
    if (expected)
        QCOMPARE(expected->total(), expected->inputTokens + expected->outputTokens + expected->cacheCreationInputTokens + expected->cacheReadInputTokens);
    QCOMPARE(TokenUsage::parse(std::nullopt), std::optional<TokenUsage>());
}

void TranscriptReadersTest::eventEquality()
{
    ParsedEvent bare;
    bare.type = QStringLiteral("user");
    QVERIFY(bare.toolUseIds.isEmpty() && bare.toolResultIds.isEmpty());
    QVERIFY(!bare.usage && !bare.model && !bare.contextWindow);
    ParsedEvent a = bare, b = bare;
    // The two events differ only in the order of their options, and that alone must make them
    // unequal. Once the options are copied over, the events are equal, which shows that nothing
    // else differed.
    a.toolUse = ParsedEvent::ToolUse{QStringLiteral("AskUserQuestion"), std::nullopt, std::nullopt, {QStringLiteral("x"), QStringLiteral("y")}};
    b.toolUse = ParsedEvent::ToolUse{QStringLiteral("AskUserQuestion"), std::nullopt, std::nullopt, {QStringLiteral("y"), QStringLiteral("x")}};
    QVERIFY(a != b);
    b.toolUse->options = a.toolUse->options;
    QVERIFY(a == b);
}

// The columns both line tables share: the line, whether it gives an event,
// and the event's type, role, text and tool call ids.
static void addLineColumns()
{
    // Rows fill columns by position, so a table must call this before it adds its own columns, and
    // each row must give these seven values first.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("hasEvent");
    // Type and role are optionals because a line can give an event without either, which is not
    // the same as an empty text.
    QTest::addColumn<std::optional<QString>>("type");
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("toolUseIds");
    QTest::addColumn<QStringList>("toolResultIds");
}

// A failed QTEST returns from this helper only, not from the test that called it. Callers
// therefore have to ask currentTestFailed before they go on.
static void compareLineColumns(const ParsedEvent& event)
{
    QTEST(event.type, "type");
    QTEST(event.role, "role");
    QTEST(event.textContent, "text");
    QTEST(event.toolUseIds, "toolUseIds");
    QTEST(event.toolResultIds, "toolResultIds");
}

void TranscriptReadersTest::claudeLine_data()
{
    addLineColumns();
    QTest::addColumn<std::optional<QString>>("toolName");
    QTest::addColumn<std::optional<QString>>("subject");

    const QStringList none;
    // A transcript line must be an object. An array is valid JSON but gives no event.
    QTest::newRow("array") << QByteArray("[1,2]") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("not json") << QByteArray("not json") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The whole line has to be one JSON value. A good object followed by other text is refused,
    // not cut short.
    QTest::newRow("trailing garbage") << QByteArray(R"({"type":"user"} x)") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // A line that breaks off inside a string, as one still being written would, gives no event
    // instead of a half-filled one.
    QTest::newRow("truncated") << QByteArray("{\"type\":\"user\",\"message\":{\"content\":\"ab") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // An empty object is a valid line, so there is an event, with nothing set in it. That is
    // different from the rows above, which give no event.
    QTest::newRow("empty object") << QByteArray("{}") << true << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The line has both an error and a finished turn. The error decides the type, so a failed turn
    // is not taken for a completed one, while role and text are still read.
    QTest::newRow("error beats end_turn") << QByteArray(R"({"type":"assistant","error":"overloaded","message":{"role":"assistant","stop_reason":"end_turn","content":"x"}})")
                                          << true << opt("assistant:error") << opt("assistant") << QStringLiteral("x") << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("end turn") << QByteArray(R"({"type":"assistant","message":{"role":"assistant","stop_reason":"end_turn","content":[]}})")
                              << true << opt("assistant:end_turn") << opt("assistant") << QString() << none << none << opt(nullptr) << opt(nullptr);
    // Only a string counts as an error. The stop reason "tool_use" adds nothing to the type
    // either, so the plain "assistant" stays.
    QTest::newRow("error not a string") << QByteArray(R"({"type":"assistant","error":{"x":1},"message":{"stop_reason":"tool_use"}})")
                                        << true << opt("assistant") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The mode is added to the type after a colon, so that a change of mode can be told from the
    // type alone. If the mode is not a string, as in the next row, the type stays bare.
    QTest::newRow("permission mode") << QByteArray(R"({"type":"permission-mode","permissionMode":"plan"})")
                                     << true << opt("permission-mode:plan") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("permission mode without mode") << QByteArray(R"({"type":"permission-mode","permissionMode":3})")
                                                  << true << opt("permission-mode") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("turn duration") << QByteArray(R"({"type":"system","subtype":"turn_duration","durationMs":51234})")
                                   << true << opt("system:turn_duration") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("stop hook summary") << QByteArray(R"({"type":"system","subtype":"stop_hook_summary","hookCount":1})")
                                       << true << opt("system:stop_hook_summary") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // Only turn_duration and stop_hook_summary are carried into the type. Other subtypes leave
    // "system", and the content of such a line is not taken as text.
    QTest::newRow("other system line") << QByteArray(R"({"type":"system","subtype":"compact_boundary","content":"x"})")
                                       << true << opt("system") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The subtype counts on system lines only; on a user line it is ignored.
    QTest::newRow("turn subtype on a user line") << QByteArray(R"({"type":"user","subtype":"turn_duration"})")
                                                 << true << opt("user") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The text parts are joined with one space although a tool call stands between them. The
    // command has extra blanks and an option; its subject is the program and its subcommand, "git
    // status".
    QTest::newRow("text, tool, text") << QByteArray(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","name":"Bash","id":"t1","input":{"command":"  git  status --short"}},{"type":"text","text":"b"}]}})")
                                      << true << opt("assistant") << opt("assistant") << QStringLiteral("a b") << QStringList{QStringLiteral("t1")} << none << opt("Bash") << opt("git status");
    // Both call ids are kept in order, but the event has room for one tool use, and the last one
    // wins. The second call has its keys in another order, with the type last, so the parser
    // cannot count on seeing the type first.
    QTest::newRow("two tool uses keep the last") << QByteArray(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","id":"r1","input":{"file_path":"/a/x.c"}},{"input":{"file_path":"/a/y.c"},"id":"e1","name":"Edit","type":"tool_use"}]}})")
                                                 << true << opt("assistant") << opt(nullptr) << QString() << QStringList{QStringLiteral("r1"), QStringLiteral("e1")} << none << opt("Edit") << opt("y.c");
    // The second result names no call, so it adds no id and does not spoil the first one.
    QTest::newRow("tool result") << QByteArray(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"},{"type":"tool_result"}]}})")
                                 << true << opt("user") << opt("user") << QString() << none << QStringList{QStringLiteral("t1")} << opt(nullptr) << opt(nullptr);
    // One item that is not an object makes the whole content unusable: the text "a" beside it is
    // dropped too.
    QTest::newRow("bare string in content") << QByteArray(R"({"type":"user","message":{"content":["x",{"type":"text","text":"a"}]}})")
                                            << true << opt("user") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // Content given as a string is taken whole. The escapes are decoded, and the newline stays,
    // since shortening is not the parser's work.
    QTest::newRow("string content") << QByteArray(R"({"type":"user","message":{"role":"user","content":"h\u00e9llo\nworld"}})")
                                    << true << opt("user") << opt("user") << QStringLiteral("héllo\nworld") << none << none << opt(nullptr) << opt(nullptr);
    // Without a name this is no tool use, and its id is left out as well.
    QTest::newRow("tool without name") << QByteArray(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t9"}]}})")
                                       << true << opt("assistant") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // What the agent sent the model is not the conversation: no role, no text.
    QTest::newRow("request blob, system prompt") << QByteArray(R"({"type":"api-request-blob","hash":"h","message":{"role":"system","content":[{"type":"text","text":"# Environment"}]}})")
                                                 << true << opt("api-request-blob") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    QTest::newRow("request blob, reminder") << QByteArray(R"({"type":"api-request-blob","message":{"role":"user","content":"<system-reminder>x</system-reminder>"}})")
                                            << true << opt("api-request-blob") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // These ids belong to calls and results that are being sent to the model again. Counting them
    // would list the same call twice.
    QTest::newRow("request blob, tools again") << QByteArray(R"({"type":"api-request-blob","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"},{"type":"tool_use","name":"Bash","id":"t2","input":{}}]}})")
                                               << true << opt("api-request-blob") << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // The event exists but role and text stay empty: without a type, nothing says that the message
    // is part of the conversation.
    QTest::newRow("no type") << QByteArray(R"({"message":{"role":"user","content":"x"}})")
                             << true << opt(nullptr) << opt(nullptr) << QString() << none << none << opt(nullptr) << opt(nullptr);
    // Blanks around every token must not matter, so a parser that looks for fixed byte sequences
    // would fail here.
    QTest::newRow("spaced json") << QByteArray(R"( { "type" : "user" , "message" : { "role" : "user" , "content" : "x" } } )")
                                 << true << opt("user") << opt("user") << QStringLiteral("x") << none << none << opt(nullptr) << opt(nullptr);
}

void TranscriptReadersTest::claudeLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, hasEvent);
    const auto event = ClaudeTranscriptReader().parse(QByteArrayView(line));
    // Whether there is an event is compared first. For a row that expects none the test ends
    // below, as there is nothing more to compare.
    QCOMPARE(event.has_value(), hasEvent);
    if (!event)
        return;
    compareLineColumns(*event);
    // Stops here if the helper found a difference, since its own return did not end this test.
    if (QTest::currentTestFailed())
        return;
    QFETCH(std::optional<QString>, toolName);
    QFETCH(std::optional<QString>, subject);
    // The row's tool name doubles as the sign that a tool use is expected at all. Comparing this
    // first makes it valid to unwrap the name below.
    QCOMPARE(event->toolUse.has_value(), toolName.has_value());
    if (event->toolUse) {
        QCOMPARE(event->toolUse->name, *toolName);
        QCOMPARE(event->toolUse->subject, subject);
    }
    // No Claude row may set a context window; only the Codex table has a column for it.
    QVERIFY(!event->contextWindow);
}

void TranscriptReadersTest::claudeTopLevelFields()
{
    // The keys of the session come before the type here, and the model and usage lie inside the
    // message, so the order of the keys must not matter.
    const auto event = TranscriptLineParser::parse(QByteArray(
        R"({"sessionId":"s1","isSidechain":true,"parentUuid":"p","cwd":"/w","timestamp":"2025-05-01T12:34:56.789Z","type":"assistant","message":{"model":"claude-opus-4-5","usage":{"input_tokens":5}}})"));
    QVERIFY(event);
    QCOMPARE(event->sessionId, opt("s1"));
    QVERIFY(event->isSidechain);
    QCOMPARE(event->parentUuid, opt("p"));
    QCOMPARE(event->cwd, opt("/w"));
    QCOMPARE(event->model, opt("claude-opus-4-5"));
    QCOMPARE(event->timestamp, std::optional<QDateTime>(QDateTime(QDate(2025, 5, 1), QTime(12, 34, 56, 789), Qt::UTC)));
    // Each field has a value of the wrong JSON type. The line is still an event, and each such
    // field counts as missing; "yes" in particular is not taken as true.
    const auto wrongTypes = TranscriptLineParser::parse(QByteArray(R"({"sessionId":1,"isSidechain":"yes","parentUuid":null,"cwd":[],"timestamp":17})"));
    QVERIFY(wrongTypes);
    QVERIFY(!wrongTypes->sessionId && !wrongTypes->isSidechain && !wrongTypes->parentUuid && !wrongTypes->cwd && !wrongTypes->timestamp);
}

void TranscriptReadersTest::toolSubject_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<std::optional<QString>>("subject");
    QTest::addColumn<std::optional<QString>>("filePath");
    QTest::addColumn<QStringList>("options");

    // Ten characters over the limit of 60 that subjects and options are cut to.
    const QString long70(70, u'x');
    QTest::newRow("edit") << "Edit" << QByteArray(R"({"file_path":"/repo/src/main.c"})") << opt("main.c") << opt("/repo/src/main.c") << QStringList();
    // The path is kept exactly as given, with its leading blank, because it has to name the same
    // file. Only the subject is tidied for display.
    QTest::newRow("write keeps path untrimmed") << "Write" << QByteArray(R"({"file_path":" /r/a.txt"})") << opt("a.txt") << opt(" /r/a.txt") << QStringList();
    // Read has a subject but no file path. The path is filled for tools that change a file, which
    // is what the back-fill of edits relies on.
    QTest::newRow("read has no file path") << "Read" << QByteArray(R"({"file_path":"/repo/README.md"})") << opt("README.md") << opt(nullptr) << QStringList();
    QTest::newRow("notebook") << "NotebookEdit" << QByteArray(R"({"file_path":"/n/b.ipynb"})") << opt("b.ipynb") << opt("/n/b.ipynb") << QStringList();
    // For some programs the subcommand belongs to the subject. Words that start with a dash are
    // skipped on the way to it, so --silent is passed over and "run" is taken; "build" is not.
    QTest::newRow("npm options skipped") << "Bash" << QByteArray(R"({"command":"npm --silent run build"})") << opt("npm run") << opt(nullptr) << QStringList();
    // ls is not one of the programs with subcommands, so its arguments are left out.
    QTest::newRow("plain program") << "Bash" << QByteArray(R"({"command":"ls -la /tmp"})") << opt("ls") << opt(nullptr) << QStringList();
    // Only the option itself is skipped, not its value. "-C" is passed over and "/repo" is the
    // next plain word, so that is what the subject shows.
    QTest::newRow("option value taken") << "Bash" << QByteArray(R"({"command":"git -C /repo status"})") << opt("git /repo") << opt(nullptr) << QStringList();
    QTest::newRow("carrier alone") << "Bash" << QByteArray(R"({"command":"cargo --version"})") << opt("cargo") << opt(nullptr) << QStringList();
    QTest::newRow("blank command") << "Bash" << QByteArray(R"({"command":"   "})") << opt(nullptr) << opt(nullptr) << QStringList();
    QTest::newRow("grep capped") << "Grep" << (QByteArray(R"({"pattern":")") + long70.toUtf8() + "\"}") << std::optional<QString>(QString(60, u'x')) << opt(nullptr) << QStringList();
    // The pattern holds an escaped slash, which must be decoded before it becomes the subject.
    QTest::newRow("glob") << "Glob" << QByteArray(R"({"pattern":"src\u002f*.swift"})") << opt("src/" "*.swift") << opt(nullptr) << QStringList();
    QTest::newRow("task") << "Task" << QByteArray(R"({"description":"  Find callers \n"})") << opt("Find callers") << opt(nullptr) << QStringList();
    // The slashes are escaped in the JSON. After decoding, only the host is kept, and path and
    // query are dropped. Text without a host, as in the next row, gives no subject.
    QTest::newRow("web fetch host") << "WebFetch" << QByteArray(R"({"url":"https:\/\/docs.example.org/a?b=1"})") << opt("docs.example.org") << opt(nullptr) << QStringList();
    QTest::newRow("web fetch no host") << "WebFetch" << QByteArray(R"({"url":"not a url"})") << opt(nullptr) << opt(nullptr) << QStringList();
    QTest::newRow("web search") << "WebSearch" << QByteArray(R"({"query":"qt6 sqlite"})") << opt("qt6 sqlite") << opt(nullptr) << QStringList();
    // Only the first question is used. Of its options, "  A " is trimmed, the object gives its
    // label "B", and the label 7, the number 3 and the empty string are dropped. The last option
    // is cut from 70 characters to 60.
    QTest::newRow("question") << "AskUserQuestion"
                              << (QByteArray(R"({"questions":[{"question":"  Which one?  ","options":["  A ",{"label":"B"},{"label":7},3,"",")") + long70.toUtf8() + R"("]},{"question":"second"}]})")
                              << opt("Which one?") << opt(nullptr) << QStringList{QStringLiteral("A"), QStringLiteral("B"), QString(60, u'x')};
    // As with message content, one entry that is not an object makes the whole list unusable, even
    // though the first question is good.
    QTest::newRow("questions not all objects") << "AskUserQuestion" << QByteArray(R"({"questions":[{"question":"q","options":["a"]},"x"]})") << opt(nullptr) << opt(nullptr) << QStringList();
    // The tool use is still recorded under its name, but an unknown tool's input is not searched,
    // not even for a file_path.
    QTest::newRow("unknown tool") << "Frobnicate" << QByteArray(R"({"file_path":"/a/b"})") << opt(nullptr) << opt(nullptr) << QStringList();
    QTest::newRow("file path not a string") << "Edit" << QByteArray(R"({"file_path":5})") << opt(nullptr) << opt(nullptr) << QStringList();
}

void TranscriptReadersTest::toolSubject()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, input);
    // The row's input goes into the line as raw JSON, so it must be valid by itself, or the line
    // would give no event and the check below would fail.
    const QByteArray line = R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":")" + name.toUtf8()
        + R"(","id":"t","input":)" + input + "}]}}";
    const auto event = TranscriptLineParser::parse(line);
    QVERIFY(event && event->toolUse);
    QCOMPARE(event->toolUse->name, name);
    QTEST(event->toolUse->subject, "subject");
    QTEST(event->toolUse->filePath, "filePath");
    QTEST(event->toolUse->options, "options");
}

void TranscriptReadersTest::timestamps_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("msecs"); // -1: none
    QTest::newRow("fraction") << QByteArray(R"("2025-05-01T12:34:56.789Z")") << qint64(1746102896789);
    // The fraction is read as a part of a second: .5 is 500 milliseconds, not 5.
    QTest::newRow("half second") << QByteArray(R"("2025-05-01T12:34:56.5Z")") << qint64(1746102896500);
    QTest::newRow("whole") << QByteArray(R"("2025-05-01T12:34:56Z")") << qint64(1746102896000);
    // 14:34:56 at two hours ahead is 12:34:56 UTC, so the value is the same as in the row before.
    QTest::newRow("offset") << QByteArray(R"("2025-05-01T14:34:56+02:00")") << qint64(1746102896000);
    // Digits beyond the milliseconds are cut off, so .123456 becomes 123.
    QTest::newRow("microseconds") << QByteArray(R"("2026-02-23T13:19:38.123456Z")") << qint64(1771852778123);
    QTest::newRow("number") << QByteArray("17") << qint64(-1);
    // A time without a zone could mean any place's clock, so it is refused and not read as local
    // time.
    QTest::newRow("no zone") << QByteArray(R"("2025-05-01T12:34:56")") << qint64(-1);
    // February has no 30th day. The date is refused and not moved on into March.
    QTest::newRow("bad day") << QByteArray(R"("2025-02-30T12:34:56Z")") << qint64(-1);
    QTest::newRow("garbage") << QByteArray(R"("yesterday")") << qint64(-1);
}

void TranscriptReadersTest::timestamps()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, msecs);
    const auto event = TranscriptLineParser::parse(QByteArray(R"({"timestamp":)") + value + "}");
    QVERIFY(event);
    // QJsonDocument takes only an array or an object at the top, so the single value is wrapped in
    // an array and taken out again. This reading and the line parser's must give the same time, or
    // both none.
    const auto viaQt = TranscriptTimestamp::parse(QJsonDocument::fromJson("[" + value + "]").array().at(0));
    if (msecs < 0) {
        QVERIFY(!event->timestamp);
        QVERIFY(!viaQt);
    } else {
        QVERIFY(event->timestamp);
        QCOMPARE(event->timestamp->toMSecsSinceEpoch(), msecs);
        QCOMPARE(viaQt, event->timestamp);
    }
}

void TranscriptReadersTest::claudeContext_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("canRead");
    QTest::addColumn<std::optional<QString>>("sessionId");
    QTest::addColumn<std::optional<QString>>("parent");
    QTest::addColumn<std::optional<QString>>("projectPath");
    QTest::addColumn<bool>("subagent");
    // The file name without its ending is the session, and the folder that holds it is the project
    // path.
    QTest::newRow("main") << "/h/.claude/projects/-Users-me-app/abc.jsonl" << true << opt("abc") << opt(nullptr) << opt("/h/.claude/projects/-Users-me-app") << false;
    // The parent is the folder above "subagents", here "abc". The project path is still the folder
    // that holds the file, so it ends in "subagents" and not at the project.
    QTest::newRow("sub-agent") << "/h/.claude/projects/-Users-me-app/abc/subagents/agent-9f.jsonl" << true << opt("agent-9f") << opt("abc")
                               << opt("/h/.claude/projects/-Users-me-app/abc/subagents") << true;
    // A rollout is refused by its name, although it ends in .jsonl. The context is worked out from
    // the path alone, whether or not canRead accepts the file.
    QTest::newRow("rollout") << "/h/.claude/projects/p/rollout-2025-05-01T10-00-00-x.jsonl" << false << opt("rollout-2025-05-01T10-00-00-x") << opt(nullptr) << opt("/h/.claude/projects/p") << false;
    // Only .jsonl is removed from a name, so "notes.json" keeps its ending in the session id.
    QTest::newRow("json") << "/h/notes.json" << false << opt("notes.json") << opt(nullptr) << opt("/h") << false;
    // The ending is removed as often as it occurs: "a.jsonl.jsonl" gives "a".
    QTest::newRow("odd name") << "/h/p/a.jsonl.jsonl" << true << opt("a") << opt(nullptr) << opt("/h/p") << false;
}

void TranscriptReadersTest::claudeContext()
{
    QFETCH(QString, path);
    ClaudeTranscriptReader reader;
    QTEST(reader.canRead(path), "canRead");
    const TranscriptFileContext context = reader.context(path);
    QTEST(context.sessionId, "sessionId");
    QTEST(context.parentSessionId, "parent");
    QTEST(context.projectPath, "projectPath");
    QFETCH(bool, subagent);
    QCOMPARE(context.childKind, subagent ? std::optional(SessionChildKind::subagent) : std::nullopt);

    ParsedEvent own;
    own.sessionId = QStringLiteral("stated");
    ParsedEvent anonymous;
    // In a main transcript the session stated by a line wins over the file name. In a sub-agent's
    // file the name wins, so its lines are not credited to whatever session they state. A line
    // that states none takes the file's session in both cases.
    QCOMPARE(reader.sessionId(own, context), subagent ? context.sessionId : opt("stated"));
    QCOMPARE(reader.sessionId(anonymous, context), context.sessionId);
}

void TranscriptReadersTest::codexLine_data()
{
    addLineColumns();
    QTest::addColumn<std::optional<TokenUsage>>("usage");
    QTest::addColumn<qint64>("contextWindow"); // -1: none
    QTest::addColumn<std::optional<QString>>("model");

    const QStringList none;
    const std::optional<TokenUsage> noUsage;
    // A Codex line needs both an outer type and a payload. This row lacks the payload and the next
    // one the type, and neither gives an event.
    QTest::newRow("no payload") << QByteArray(R"({"type":"event_msg"})") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    QTest::newRow("untyped") << QByteArray(R"({"payload":{"type":"x"}})") << false << opt(nullptr) << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // For a record type without rules of its own the payload's type is used, so "compacted" does
    // not show up in the event.
    QTest::newRow("other record") << QByteArray(R"({"type":"compacted","payload":{"type":"x","cwd":"/w"}})") << true << opt("x") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The payload has no type here, so the event takes that of the record.
    QTest::newRow("session meta") << QByteArray(R"({"type":"session_meta","payload":{"id":"S"}})") << true << opt("session_meta") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The approval policy becomes part of the type, in the way the permission mode does for
    // Claude, and the same line also tells the model.
    QTest::newRow("turn context") << QByteArray(R"({"type":"turn_context","payload":{"approval_policy":"on-request","model":"gpt-5"}})") << true << opt("approval-policy:on-request") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt("gpt-5");
    QTest::newRow("user message") << QByteArray(R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})") << true << opt("user_message") << opt("user") << QStringLiteral("hi") << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The payload comes before the outer type and has its own type last, so nothing can be decided
    // until the whole line has been read.
    QTest::newRow("agent message") << QByteArray(R"({"payload":{"message":"done","type":"agent_message"},"type":"event_msg"})") << true << opt("agent_message") << opt("assistant") << QStringLiteral("done") << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The parts are joined with nothing between them, "Hel" and "lo" to "Hello". Claude's text
    // parts get a space instead.
    QTest::newRow("agent item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","content":[{"text":"Hel"},{"text":"lo"}]}}})") << true << opt("item_completed") << opt("assistant") << QStringLiteral("Hello") << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The commentary phase changes the type and removes role and text, so that interim remarks are
    // not taken for the answer.
    QTest::newRow("commentary item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","phase":"commentary","content":[{"text":"x"}]}}})") << true << opt("agent_commentary") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // A part without text is skipped and does not spoil the others, unlike a wrong item in
    // Claude's content.
    QTest::newRow("user item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","content":[{"text":"a"},{"no":"text"},{"text":"b"}]}}})") << true << opt("item_completed") << opt("user") << QStringLiteral("ab") << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The question mark stands for the missing item type, so the event still differs from a plain
    // "item_completed", which is used for messages.
    QTest::newRow("untyped item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{}}})") << true << opt("item_completed:?") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // An item that does work counts as a tool call under its id. The next row has the same id on a
    // Reasoning item, and there it is not listed.
    QTest::newRow("work item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","id":"w1"}}})") << true << opt("item_completed:CommandExecution") << opt(nullptr) << QString() << QStringList{QStringLiteral("w1")} << none << noUsage << qint64(-1) << opt(nullptr);
    QTest::newRow("other item") << QByteArray(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"Reasoning","id":"w1"}}})") << true << opt("item_completed:Reasoning") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // The window is cut to a whole number, 258400.7 to 258400, and not rounded.
    QTest::newRow("task started") << QByteArray(R"({"type":"event_msg","payload":{"type":"task_started","model_context_window":258400.7}})") << true << opt("task_started") << opt(nullptr) << QString() << none << none << noUsage << qint64(258400) << opt(nullptr);
    // The running total is used and not the last call's usage. The output of 20.9 is cut to 20,
    // where the Claude reading would refuse a fraction. The 50 cached tokens are not reported, so
    // both cache counts stay 0.
    QTest::newRow("token count") << QByteArray(R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1,"output_tokens":1},"total_token_usage":{"input_tokens":100,"cached_input_tokens":50,"output_tokens":20.9}}}})")
                                 << true << opt("token_count") << opt(nullptr) << QString() << none << none << std::optional<TokenUsage>(TokenUsage{100, 20, 0, 0}) << qint64(-1) << opt(nullptr);
    QTest::newRow("token count null info") << QByteArray(R"({"type":"event_msg","payload":{"type":"token_count","info":null}})") << true << opt("token_count") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    // Input and output are both needed here. A Claude usage is content with any one of its counts.
    QTest::newRow("token count without output") << QByteArray(R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1}}}})") << true << opt("token_count") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
    QTest::newRow("function call") << QByteArray(R"({"type":"response_item","payload":{"type":"function_call","call_id":"c1","arguments":"{\"cmd\":\"ls\"}"}})") << true << opt("function_call") << opt(nullptr) << QString() << QStringList{QStringLiteral("c1")} << none << noUsage << qint64(-1) << opt(nullptr);
    // The arguments are a string that holds JSON of its own. The request for more rights is found
    // inside it and replaces the type, while the call id is still recorded so that its output can
    // be matched.
    QTest::newRow("escalation") << QByteArray(R"({"type":"response_item","payload":{"type":"custom_tool_call","call_id":"c2","arguments":"{\"sandbox_permissions\":\"require_escalated\"}"}})") << true << opt("escalation_requested") << opt(nullptr) << QString() << QStringList{QStringLiteral("c2")} << none << noUsage << qint64(-1) << opt(nullptr);
    QTest::newRow("function output") << QByteArray(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"x"}})") << true << opt("function_call_output") << opt(nullptr) << QString() << none << QStringList{QStringLiteral("c1")} << noUsage << qint64(-1) << opt(nullptr);
    // A message among the response items gives only its type. In this table role and text come
    // from event_msg lines, so the conversation has a single source.
    QTest::newRow("response message") << QByteArray(R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}]}})") << true << opt("message") << opt(nullptr) << QString() << none << none << noUsage << qint64(-1) << opt(nullptr);
}

void TranscriptReadersTest::codexLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, hasEvent);
    CodexTranscriptReader reader(QStringLiteral("/c"));
    const auto event = reader.parse(QByteArrayView(line));
    QCOMPARE(event.has_value(), hasEvent);
    if (!event)
        return;
    compareLineColumns(*event);
    if (QTest::currentTestFailed())
        return;
    QTEST(event->usage, "usage");
    QFETCH(qint64, contextWindow);
    QCOMPARE(event->contextWindow, contextWindow < 0 ? std::nullopt : std::optional<qint64>(contextWindow));
    QTEST(event->model, "model");
    // A Codex line never sets these. The session comes from the file's header, which the context
    // test below covers.
    QVERIFY(!event->sessionId && !event->isSidechain && !event->parentUuid && !event->toolUse);
}

void TranscriptReadersTest::codexContext_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<QString>>("sessionId");
    QTest::addColumn<std::optional<QString>>("parent");
    QTest::addColumn<int>("childKind"); // -1 none, 0 subagent, 1 machinery

    // 200 KiB, well beyond the 64 KiB in which a header is looked for.
    const QByteArray longText(200 * 1024, 'i');
    QTest::newRow("plain") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app"}})" "\n") << opt("S") << opt(nullptr) << -1;
    // The key "other" inside the subagent object marks a session as machinery. Any other content
    // of that object, even none, makes it a sub-agent, as the rows below show.
    QTest::newRow("machinery") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","parent_thread_id":"P","source":{"subagent":{"other":"x"}}}})" "\n") << opt("S") << opt("P") << 1;
    QTest::newRow("subagent") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","parent_thread_id":"P","source":{"subagent":{"review":1}}}})" "\n") << opt("S") << opt("P") << 0;
    // The parent is taken over, but a source that is only a string says nothing about the kind, so
    // there is none.
    QTest::newRow("source string") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","parent_thread_id":"P","source":"cli"}})" "\n") << opt("S") << opt("P") << -1;
    QTest::newRow("subagent string") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","parent_thread_id":null,"source":{"subagent":"review"}}})" "\n") << opt("S") << opt(nullptr) << -1;
    // The parent key is present though null, and that is enough for a child without a known
    // parent. The next row lacks the key and is not a child, although its source names a subagent.
    QTest::newRow("null parent still a child") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","parent_thread_id":null,"source":{"subagent":{}}}})" "\n") << opt("S") << opt(nullptr) << 0;
    QTest::newRow("no parent key") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app","source":{"subagent":{"other":1}}}})" "\n") << opt("S") << opt(nullptr) << -1;
    // Lines that are not JSON, are blank, hold an array or have another type are skipped until the
    // header is found.
    QTest::newRow("header after other lines") << QByteArray("garbage\n\n[1]\n{\"type\":\"x\",\"payload\":{}}\n" R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app"}})" "\n") << opt("S") << opt(nullptr) << -1;
    // Without its newline the header may still be half written, so it is not used, although this
    // one happens to be complete.
    QTest::newRow("no final newline") << QByteArray(R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app"}})") << opt(nullptr) << opt(nullptr) << -1;
    QTest::newRow("no cwd") << QByteArray(R"({"type":"session_meta","payload":{"id":"S"}})" "\n") << opt(nullptr) << opt(nullptr) << -1;
    // The first session_meta line decides. Its payload is unusable, and the good header after it
    // is not tried.
    QTest::newRow("payload not an object") << QByteArray(R"({"type":"session_meta","payload":[]})" "\n" R"({"type":"session_meta","payload":{"id":"S","cwd":"/a"}})" "\n") << opt(nullptr) << opt(nullptr) << -1;
    // The header starts inside the first 64 KiB and is read on to its newline, however long it is.
    // Its cwd stands behind the long text, so a cut header would have no project.
    QTest::newRow("header longer than 64 KiB") << (QByteArray(R"({"type":"session_meta","payload":{"id":"S","instructions":")") + longText + R"(","cwd":"/Users/me/app"}})" "\n{}\n") << opt("S") << opt(nullptr) << -1;
    // Here the first line alone fills the 64 KiB, so the header starts too late and is not looked
    // for.
    QTest::newRow("header beyond the first 64 KiB") << (QByteArray(R"({"type":"other","payload":{"x":")") + longText + "\"}}\n" R"({"type":"session_meta","payload":{"id":"S","cwd":"/a"}})" "\n") << opt(nullptr) << opt(nullptr) << -1;
    QTest::newRow("empty file") << QByteArray() << opt(nullptr) << opt(nullptr) << -1;
}

void TranscriptReadersTest::codexContext()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sessions/2025/05/01/rollout-2025-05-01T10-00-00-abc.jsonl"));
    writeFile(path, content);
    // The trailing slash is added on purpose and must be gone from configDir, or the project path
    // would get a double slash.
    CodexTranscriptReader reader(dir.path() + u'/');
    QCOMPARE(reader.configDir(), dir.path());
    const TranscriptFileContext context = reader.context(path);
    QTEST(context.sessionId, "sessionId");
    QTEST(context.parentSessionId, "parent");
    QFETCH(int, childKind);
    QCOMPARE(context.childKind, childKind < 0 ? std::nullopt : std::optional(childKind == 0 ? SessionChildKind::subagent : SessionChildKind::machinery));
    // The context is all or nothing: with a session there is a project path below "sessions", and
    // without one every field is at its default.
    if (context.sessionId)
        QVERIFY(context.projectPath->startsWith(dir.path() + QStringLiteral("/sessions/-")));
    else
        QCOMPARE(context, TranscriptFileContext());
    ParsedEvent event;
    event.sessionId = QStringLiteral("ignored");
    // A session id stated by the event is ignored, and the one from the header counts, even when
    // that is missing. This is the reverse of a main Claude transcript.
    QCOMPARE(reader.sessionId(event, context), context.sessionId);
}

void TranscriptReadersTest::codexNames()
{
    CodexTranscriptReader reader(QStringLiteral("/Users/me/.codex/"));
    QCOMPARE(reader.configDir(), QStringLiteral("/Users/me/.codex"));
    QVERIFY(reader.canRead(QStringLiteral("/x/rollout-2025-05-01T10-00-00-abc.jsonl")));
    // The name must both start with "rollout-" and end in .jsonl; this check and the next one each
    // break one half.
    QVERIFY(!reader.canRead(QStringLiteral("/x/abc.jsonl")));
    QVERIFY(!reader.canRead(QStringLiteral("/x/rollout-abc.json")));
    // Only one trailing slash is removed, so the second stays.
    QCOMPARE(CodexTranscriptReader(QStringLiteral("/c//")).configDir(), QStringLiteral("/c/"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rollout-1.jsonl"));
    writeFile(path, R"({"type":"session_meta","payload":{"id":"S","cwd":"/Users/me/app"}})" "\n");
    // The project path is built from the reader's configuration folder and the header's cwd. Where
    // the rollout itself lies, here a temporary folder, has no part in it.
    QCOMPARE(CodexTranscriptReader(QStringLiteral("/c")).context(path).projectPath, opt("/c/sessions/-Users-me-app"));
    // A named pipe or a folder under a rollout's name gives no context (and
    // the pipe, which no one writes, does not block).
    const QString pipe = dir.filePath(QStringLiteral("rollout-2.jsonl"));
    // Opening a FIFO for reading waits until someone opens it for writing. Nobody does here, so a
    // reader that opened it in the plain way would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(CodexTranscriptReader(QStringLiteral("/c")).context(pipe), TranscriptFileContext());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("rollout-3.jsonl")));
    QCOMPARE(CodexTranscriptReader(QStringLiteral("/c")).context(dir.filePath(QStringLiteral("rollout-3.jsonl"))),
             TranscriptFileContext());
}

void TranscriptReadersTest::factory()
{
    // Sessions captured from a terminal have no transcript file, so there is no reader and callers
    // have to expect null.
    QVERIFY(!makeTranscriptReader(TranscriptSource::ptyCapture, QStringLiteral("/c")));
    QVERIFY(dynamic_cast<ClaudeTranscriptReader*>(makeTranscriptReader(TranscriptSource::claudeProjects, QStringLiteral("/c")).get()));
    // The cast keeps shared ownership, so the reader lives on for the check of its folder, which
    // has lost its slash on the way through the factory.
    auto codex = std::dynamic_pointer_cast<CodexTranscriptReader>(makeTranscriptReader(TranscriptSource::codexRollouts, QStringLiteral("/c/")));
    QVERIFY(codex);
    QCOMPARE(codex->configDir(), QStringLiteral("/c"));
}

// Every recorded transcript, compared with counts taken by an independent
// reading of the same rules.
void TranscriptReadersTest::recordedTranscripts_data()
{
    // The path is relative to the fixtures folder. The columns after "claude" hold the totals over
    // all lines of the file.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("claude");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("toolUseIds");
    QTest::addColumn<int>("toolResultIds");
    QTest::addColumn<int>("endTurns");
    QTest::addColumn<int>("withText");
    // Counts UTF-8 bytes over all events, so a change in how parts are joined or escapes decoded
    // shows up even if the number of events with text stays the same.
    QTest::addColumn<int>("textBytes");
    QTest::newRow("claude Sinity__polylogue/sample-with-sidechain.jsonl") << QStringLiteral("transcripts/claude/Sinity__polylogue/tests/fixtures/real/claude-code/sample-with-sidechain.jsonl") << true << 1 << 0 << 0 << 0 << 1 << 53387;
    QTest::newRow("claude daaain__claude-code-log/sidechain_integrated.jsonl") << QStringLiteral("transcripts/claude/daaain__claude-code-log/test/test_data/sidechain_integrated.jsonl") << true << 6 << 2 << 2 << 0 << 2 << 106;
    QTest::newRow("claude handgemacht-ai__claude-code-log/03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl") << QStringLiteral("transcripts/claude/handgemacht-ai__claude-code-log/test/test_data/real_projects/-experiments-ideas/03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl") << true << 61 << 2 << 2 << 0 << 24 << 9083;
    // All four lines are events, yet none has text: an event is counted whenever the line can be
    // read, not only when it says something.
    QTest::newRow("claude handgemacht-ai__claude-code-log/a95fea4a-b88a-4e49-ac07-4cc323d8700c.jsonl") << QStringLiteral("transcripts/claude/handgemacht-ai__claude-code-log/test/test_data/real_projects/-experiments-ideas/a95fea4a-b88a-4e49-ac07-4cc323d8700c.jsonl") << true << 4 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("claude iansherr__claude-code-log/agent-aef063ba534d73153.jsonl") << QStringLiteral("transcripts/claude/iansherr__claude-code-log/test/test_data/real_projects/-experiments-worktrees/ef958aa1-0e93-49f0-bb71-150f63befcd1/subagents/agent-aef063ba534d73153.jsonl") << true << 16 << 6 << 6 << 1 << 4 << 4693;
    QTest::newRow("claude kvsankar__agent-history/session-01.jsonl") << QStringLiteral("transcripts/claude/kvsankar__agent-history/tests/fixtures/real_sessions/claude/session-01.jsonl") << true << 5 << 0 << 0 << 1 << 2 << 42;
    QTest::newRow("claude marot__spotter/agent-acompact-e1f845.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/4d5611e5-241a-462a-8d15-5122611a9569/subagents/agent-acompact-e1f845.jsonl") << true << 5 << 0 << 0 << 0 << 5 << 27885;
    QTest::newRow("claude marot__spotter/fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl") << true << 1881 << 197 << 197 << 0 << 110 << 28139;
    QTest::newRow("claude marot__spotter/agent-a93ccab.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46/subagents/agent-a93ccab.jsonl") << true << 116 << 25 << 25 << 0 << 12 << 13218;
    QTest::newRow("claude marot__spotter/agent-aa84377.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46/subagents/agent-aa84377.jsonl") << true << 98 << 21 << 21 << 0 << 10 << 16581;
    QTest::newRow("claude marot__spotter/agent-acompact-70d8e7.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46/subagents/agent-acompact-70d8e7.jsonl") << true << 15 << 0 << 0 << 0 << 15 << 34255;
    QTest::newRow("claude marot__spotter/short.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/short.jsonl") << true << 15 << 2 << 2 << 0 << 4 << 158;
    QTest::newRow("claude marot__spotter/subagent.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/subagent.jsonl") << true << 96 << 16 << 16 << 0 << 12 << 14949;
    QTest::newRow("claude marot__spotter/tool_heavy.jsonl") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/tool_heavy.jsonl") << true << 39 << 6 << 6 << 0 << 9 << 731;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/edit_tool.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/edit_tool.jsonl") << true << 2 << 1 << 1 << 0 << 0 << 0;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/agent-3be551df.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-Users-dain-workspace-claude-code-log-sample/agent-3be551df.jsonl") << true << 2 << 0 << 0 << 1 << 2 << 1057;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/agent-41b9470d.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-Users-dain-workspace-claude-code-log-sample/agent-41b9470d.jsonl") << true << 2 << 0 << 0 << 0 << 2 << 289;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/3680252d-d4e3-4416-bddd-8f5b5b4fdb7f.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-Users-dain-workspace-danieldemmel-me-next/3680252d-d4e3-4416-bddd-8f5b5b4fdb7f.jsonl") << true << 6 << 0 << 0 << 0 << 3 << 449;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/5ed31c36-bca8-40fd-8d24-f1a1f0af7901.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-Users-dain-workspace-danieldemmel-me-next/5ed31c36-bca8-40fd-8d24-f1a1f0af7901.jsonl") << true << 12 << 4 << 4 << 0 << 4 << 1272;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/256ba646-2c15-437a-98e9-4171aafd030e.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-src-experiments-claude_p/256ba646-2c15-437a-98e9-4171aafd030e.jsonl") << true << 11 << 3 << 3 << 0 << 3 << 2220;
    QTest::newRow("claude sungkyunpark1992__claude-code-log/94604a7b-062f-4369-bdf0-da948381c3e5.jsonl") << QStringLiteral("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/-src-experiments-claude_p/94604a7b-062f-4369-bdf0-da948381c3e5.jsonl") << true << 4 << 0 << 0 << 0 << 2 << 1885;
    QTest::newRow("claude vibhusapra__sniffly-codex/fed8ce56-bc79-401f-a83e-af084253362f.jsonl") << QStringLiteral("transcripts/claude/vibhusapra__sniffly-codex/tests/mock-data/-Users-chip-dev-ai-music/fed8ce56-bc79-401f-a83e-af084253362f.jsonl") << true << 21 << 7 << 7 << 0 << 6 << 546;
    QTest::newRow("claude vibhusapra__sniffly-codex/ff71dbed-a4f2-4284-a4fc-fe2fb90de929.jsonl") << QStringLiteral("transcripts/claude/vibhusapra__sniffly-codex/tests/mock-data/-Users-chip-dev-ai-music/ff71dbed-a4f2-4284-a4fc-fe2fb90de929.jsonl") << true << 1 << 0 << 0 << 0 << 0 << 0;
    // Recorded from the pinned Claude Code against the model stand-in: lines
    // that hold what was sent to the model ("api-request-blob": the system
    // prompt, reminders, tool results again) are not the conversation.
    QTest::newRow("claude stand-in, panel") << QStringLiteral("transcripts/claude/stand-in/9dede5b9-25bf-4e48-951d-c7c2fe2c0df6.jsonl") << true << 82 << 6 << 6 << 1 << 6 << 128;
    QTest::newRow("claude stand-in, headless") << QStringLiteral("transcripts/claude/stand-in/23e3a490-a31a-49e5-bc83-b80d316018a8.jsonl") << true << 18 << 0 << 0 << 1 << 2 << 36;
    // Calls and results need not match: this recording has two calls and one result. End turns are
    // 0 for each Codex file, because that type is made from Claude's stop reason.
    QTest::newRow("codex stand-in, panel") << QStringLiteral("transcripts/codex/stand-in/rollout-2026-12-14T15-53-28-01a27542-496b-7b03-ad52-5422fb199dfe.jsonl") << false << 31 << 2 << 1 << 0 << 4 << 58;
    QTest::newRow("codex stand-in, headless") << QStringLiteral("transcripts/codex/stand-in/rollout-2026-12-14T15-53-42-01a27542-825c-7762-8e7e-72cd5ebd5790.jsonl") << false << 14 << 0 << 0 << 0 << 2 << 36;
    QTest::newRow("codex kvsankar__agent-history/session-01.jsonl") << QStringLiteral("transcripts/codex/kvsankar__agent-history/tests/fixtures/real_sessions/codex/session-01.jsonl") << false << 11 << 0 << 0 << 0 << 2 << 42;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T12-40-23-019c8a4c-ed82-79a1-aa28-7738fc5ab61a.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T12-40-23-019c8a4c-ed82-79a1-aa28-7738fc5ab61a.jsonl") << false << 702 << 104 << 104 << 0 << 48 << 1872;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T12-41-04-019c8a4d-8f45-7010-8b5d-7fad920aa6f9.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T12-41-04-019c8a4d-8f45-7010-8b5d-7fad920aa6f9.jsonl") << false << 417 << 118 << 118 << 0 << 18 << 704;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T12-47-42-019c8a53-a0dd-7130-bcd7-95445d84846a.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T12-47-42-019c8a53-a0dd-7130-bcd7-95445d84846a.jsonl") << false << 837 << 144 << 143 << 0 << 59 << 2296;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T12-54-34-019c8a59-e9dd-71f0-9ae3-4079fe9726a9.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T12-54-34-019c8a59-e9dd-71f0-9ae3-4079fe9726a9.jsonl") << false << 2722 << 365 << 365 << 0 << 293 << 11424;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T13-19-38-019c8a70-dda7-7f33-98ea-f30553347322.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T13-19-38-019c8a70-dda7-7f33-98ea-f30553347322.jsonl") << false << 19 << 1 << 0 << 0 << 2 << 77;
    QTest::newRow("codex madshn__localpush/rollout-2026-02-23T20-34-25-019c8bfe-ec25-79e0-97d7-bda6a9c575ff.jsonl") << QStringLiteral("transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/rollout-2026-02-23T20-34-25-019c8bfe-ec25-79e0-97d7-bda6a9c575ff.jsonl") << false << 63 << 5 << 5 << 0 << 7 << 271;
    QTest::newRow("codex simonw__claude-code-transcripts/sample_codex_session.jsonl") << QStringLiteral("transcripts/codex/simonw__claude-code-transcripts/tests/sample_codex_session.jsonl") << false << 11 << 0 << 0 << 0 << 1 << 129;
}

void TranscriptReadersTest::recordedTranscripts()
{
    QFETCH(QString, file);
    QFETCH(bool, claude);
    const QString path = test::fixturePath(file);
    QFile in(path);
    // The path is given as the message, so a missing fixture is named in the report.
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray data = in.readAll();
    std::unique_ptr<TranscriptReader> reader;
    if (claude)
        reader = std::make_unique<ClaudeTranscriptReader>();
    else
        reader = std::make_unique<CodexTranscriptReader>(QStringLiteral("/c"));
    int events = 0, toolUseIds = 0, toolResultIds = 0, endTurns = 0, withText = 0, textBytes = 0;
    // A file that ends in a newline gives an empty last piece, which is skipped along with blank
    // lines.
    for (const QByteArray& line : data.split('\n')) {
        if (line.isEmpty())
            continue;
        // Lines that give no event are left out of every total, so they show only as a lower count
        // of events.
        const auto event = reader->parse(QByteArrayView(line));
        if (!event)
            continue;
        ++events;
        toolUseIds += int(event->toolUseIds.size());
        toolResultIds += int(event->toolResultIds.size());
        // Adds 1 or 0, as does the next line, since a comparison counts as a number here.
        endTurns += event->type == u"assistant:end_turn";
        withText += !event->textContent.isEmpty();
        // The text is turned back into UTF-8 first. QString's own size counts UTF-16 units, so "é"
        // would be 1 there and is 2 here.
        textBytes += int(event->textContent.toUtf8().size());
    }
    QTEST(events, "events");
    QTEST(toolUseIds, "toolUseIds");
    QTEST(toolResultIds, "toolResultIds");
    QTEST(endTurns, "endTurns");
    QTEST(withText, "withText");
    QTEST(textBytes, "textBytes");
    if (!claude) {
        const TranscriptFileContext context = reader->context(path);
        // A header must be found in each rollout and in the recordings kept under two other names.
        // Together these are all the Codex rows, so each of them has to give a session.
        QCOMPARE(context.sessionId.has_value(), QFileInfo(path).fileName().startsWith(u"rollout-") || file.contains(u"kvsankar") || file.contains(u"simonw"));
    }
}

// Runs the tests with a core application only, so no display is needed. The moc output is included
// after it because the test class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TranscriptReadersTest)
#include "tst_TranscriptReaders.moc"
