/*
 * Checks how the selectable models of an agent are found. For Claude Code the list is built from
 * aliases, a settings file and environment variables; for Codex a program is started, sent JSON
 * lines and its reply parsed. The lower tests feed bytes straight to the parser and the line
 * splitter, while the upper ones go through the blocking or asynchronous listing with injected
 * services and a fake program. That program takes its behaviour from a mode variable and leaves
 * log files, which the tests read after the listing returns.
 */
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"
#include "OrloShell/Accounts/AgentModelDiscovery.h"
#include "OrloShell/Accounts/ClaudeCodeModelDiscovery.h"
#include "OrloShell/Accounts/CodexModelDiscovery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

using orlo::test::readFile;

using namespace orlo;

using Options = QList<AgentModelOption>;
using Environment = QMap<QString, QString>;
// The optional form is for the parser and line splitter tables, where "no answer yet" is a result
// of its own. The plain form is for complete exchanges, which end in a list or an error.
Q_DECLARE_METATYPE(std::optional<orlo::AgentModelDiscoveryOutcome>)
Q_DECLARE_METATYPE(orlo::AgentModelDiscoveryOutcome)

namespace {

const QString fakeCodex = QStringLiteral(ORLO_TEST_DATA_DIR) + "/Probes/fake-codex";

// The entry expected for a model id that comes from settings or the environment: marked
// "Configured" and not the default. Entries from availableModels carry no description, so the
// tables spell those out without this helper.
AgentModelOption configured(const QString& id, const QString& name)
{
    return AgentModelOption{id, name, QStringLiteral("Configured"), false};
}

// Configured models follow the built-in aliases, and the comparison depends on that order.
Options aliasesPlus(const Options& more)
{
    return ClaudeCodeModelDiscovery::aliases() + more;
}

// The list the fake program's reply has to turn into, in this order. The second entry has no
// description, which must stay an empty optional and not become an empty string.
const Options fakeCodexModels{
    {"gpt-5.1-codex", "GPT-5.1 Codex", QString("Best for code"), true},
    {"gpt-5.1-mini", "Mini", std::nullopt, false},
};

// Services that start the fake program in place of a real one. Its log argument is a path prefix,
// to which the tests add .stdin, .pid, .home or .args. The CODEX_HOME value is a marker:
// codexConfigDirectory() expects it to be replaced when a folder is given and removed when none
// is.
AgentModelDiscovery::Services codexServices(const QString& mode, const QString& log, double timeout)
{
    AgentModelDiscovery::Services services;
    services.locateCodex = [] { return std::optional<QString>(fakeCodex); };
    services.processEnvironment = {{"PATH", qEnvironmentVariable("PATH")},
                                   {"FAKE_CODEX_MODE", mode},
                                   {"FAKE_CODEX_LOG", log},
                                   {"CODEX_HOME", "/inherited/codex-home"}};
    services.codexTimeoutSeconds = timeout;
    return services;
}

// Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody has
// waited for still exists for kill(), so ESRCH shows that it was reaped too. The check for pid > 0
// comes first because unreadable text converts to 0, and kill(0, 0) would ask about the test's own
// process group.
bool processGone(const QString& pidFile)
{
    const qint64 pid = readFile(pidFile).trimmed().toLongLong();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

class AgentModelDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void claudeOptions_data();
    void claudeOptions();
    void claudeHomeSettingsPath();
    void claudeSettingsThatAreNoFile_data();
    void claudeSettingsThatAreNoFile();
    void displayName_data();
    void displayName();
    void parseResponse_data();
    void parseResponse();
    void responseBoxSplitsLines_data();
    void responseBoxSplitsLines();
    void codexExchange_data();
    void codexExchange();
    void codexConfigDirectory();
    void codexNeverAnswering_data();
    void codexNeverAnswering();
    void codexExitingAtOnce();
    void codexNotInstalledOrNotStartable();
    void asynchronousListOnTheCallersThread();
    void errorTexts();
};

void AgentModelDiscoveryTest::claudeOptions_data()
{
    QTest::addColumn<QByteArray>("settings"); // empty: no file
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<Options>("expected");

    QTest::newRow("no file, no variables") << QByteArray() << Environment{} << ClaudeCodeModelDiscovery::aliases();
    QTest::newRow("ANTHROPIC_MODEL from the process is not listed")
        << QByteArray() << Environment{{"ANTHROPIC_MODEL", "claude-opus-4-1"}} << ClaudeCodeModelDiscovery::aliases();
    // The custom option has blanks and a line feed around it. The expected id is "my-proxy-model",
    // so values are trimmed before they are listed and named.
    QTest::newRow("process variables for the tiers and the custom option")
        << QByteArray()
        << Environment{{"ANTHROPIC_DEFAULT_SONNET_MODEL", "claude-sonnet-4-5"},
                       {"ANTHROPIC_CUSTOM_MODEL_OPTION", " my-proxy-model \n"}}
        << aliasesPlus({configured("claude-sonnet-4-5", "Claude Sonnet 4 5"), configured("my-proxy-model", "My Proxy Model")});
    // ANTHROPIC_MODEL is listed when it comes from the settings, unlike the same variable from the
    // process in the row above. For the Opus variable both sources have a value, and only
    // "from-settings" may appear.
    QTest::newRow("settings env wins over the process")
        << QByteArray(R"({"env":{"ANTHROPIC_DEFAULT_OPUS_MODEL":"from-settings","ANTHROPIC_MODEL":"env-model"}})")
        << Environment{{"ANTHROPIC_DEFAULT_OPUS_MODEL", "from-process"}}
        << aliasesPlus({configured("env-model", "Env Model"), configured("from-settings", "From Settings")});
    // An empty array is not the same as a missing key: without the key all aliases are listed,
    // with an empty array just the first alias remains.
    QTest::newRow("empty availableModels keeps only Default")
        << QByteArray(R"({"availableModels":[]})") << Environment{}
        << Options{ClaudeCodeModelDiscovery::aliases().front()};
    // The array replaces all aliases but the first. Its entries keep their order and have no
    // description, and the configured model is added after them although the array does not name
    // it.
    QTest::newRow("availableModels with a configured model")
        << QByteArray(R"({"availableModels":["claude-opus-4-5","sonnet"],"model":"CLAUDE-haiku"})") << Environment{}
        << Options{ClaudeCodeModelDiscovery::aliases().front(),
                   {"claude-opus-4-5", "Claude Opus 4 5", std::nullopt, false},
                   {"sonnet", "Sonnet", std::nullopt, false},
                   configured("CLAUDE-haiku", "Claude Haiku")};
    // "opus" and the override for "sonnet" are already among the aliases, and the blank option
    // counts as unset. "x-1 " trims to "x-1", so it and the override of that name repeat
    // ANTHROPIC_MODEL. One extra entry is left.
    QTest::newRow("duplicates, aliases and blanks are listed once")
        << QByteArray(R"({"model":"opus","env":{"ANTHROPIC_MODEL":"x-1","ANTHROPIC_DEFAULT_HAIKU_MODEL":"x-1 ",
                         "ANTHROPIC_CUSTOM_MODEL_OPTION":"   "},"modelOverrides":{"sonnet":"a","x-1":"b"}})")
        << Environment{} << aliasesPlus({configured("x-1", "X 1")});
    // The key of the override becomes the model id; the value it maps to does not appear in the
    // list.
    QTest::newRow("model overrides are candidates")
        << QByteArray(R"({"modelOverrides":{"claude-opus-4-1":"arn:aws:bedrock:opus"}})") << Environment{}
        << aliasesPlus({configured("claude-opus-4-1", "Claude Opus 4 1")});
    // availableModels is a string where an array belongs, so the valid "model" beside it is lost
    // as well. The process variables do not depend on the file and still count.
    QTest::newRow("a wrong type drops the whole file")
        << QByteArray(R"({"availableModels":"opus","model":"kept-out"})")
        << Environment{{"ANTHROPIC_DEFAULT_HAIKU_MODEL", "from-process"}}
        << aliasesPlus({configured("from-process", "From Process")});
    QTest::newRow("invalid JSON") << QByteArray("{") << Environment{} << ClaudeCodeModelDiscovery::aliases();
    // The id "sonnet[1m]" is compared as a whole, so it is not taken for the alias "sonnet", and
    // the brackets stay in both the id and the name.
    QTest::newRow("other keys are ignored")
        << QByteArray(R"({"hooks":{"Stop":[]},"includeGitInstructions":false,"model":"sonnet[1m]"})") << Environment{}
        << aliasesPlus({configured("sonnet[1m]", "Sonnet[1m]")});
}

void AgentModelDiscoveryTest::claudeOptions()
{
    QFETCH(QByteArray, settings);
    QFETCH(Environment, environment);
    QFETCH(Options, expected);

    // Records each path the listing asks for, so the test can check which file was read and how
    // often without touching the disk.
    QStringList paths;
    const auto read = [&](const QString& path) -> std::optional<QByteArray> {
        paths.append(path);
        // An empty column stands for a missing file here, which means that no row can describe a
        // settings file that exists but is empty.
        if (settings.isEmpty())
            return std::nullopt;
        return settings;
    };
    QCOMPARE(ClaudeCodeModelDiscovery::list(QString("/identities/work/claude-code"), environment, read), expected);
    // Exactly one read is expected, of settings.json directly inside the given folder, and it
    // happens even when the file turns out to be missing.
    QCOMPARE(paths, QStringList{"/identities/work/claude-code/settings.json"});
}

void AgentModelDiscoveryTest::claudeHomeSettingsPath()
{
    QTemporaryDir home;
    // HOME stays changed after this test, while the folder is removed at its end. A later test
    // that needs files in the home folder has to set up its own.
    qputenv("HOME", QFile::encodeName(home.path()));
    QVERIFY(QDir().mkpath(home.filePath(".claude")));
    // A recorded project settings file: hooks only, no model keys.
    QVERIFY(QFile::copy(QStringLiteral(ORLO_FIXTURES_DIR) + "/agent-config/claude/marot__spotter/.claude/settings.json",
                        home.filePath(".claude/settings.json")));
    AgentModelDiscovery::Services services = AgentModelDiscovery::defaultServices();
    // Replaces the environment taken over by the default services, so model variables set on the
    // machine that runs the test cannot add entries.
    services.processEnvironment = {{"ANTHROPIC_DEFAULT_OPUS_MODEL", "claude-opus-4-5"}};
    const auto outcome = AgentModelDiscovery::listBlocking(AgentID::claudeCode, std::nullopt, services);
    QCOMPARE(outcome, AgentModelDiscoveryOutcome(aliasesPlus({configured("claude-opus-4-5", "Claude Opus 4 5")})));

    QFile settings(home.filePath(".claude/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(R"({"availableModels":["haiku"]})");
    // Closing flushes the buffered text. Without it the second listing could still find the
    // truncated, empty file.
    settings.close();
    // The same services are used again and now give a different list, so the settings are read
    // afresh for each listing. The model from the environment is appended even though
    // availableModels does not contain it.
    QCOMPARE(AgentModelDiscovery::listBlocking(AgentID::claudeCode, std::nullopt, services),
             AgentModelDiscoveryOutcome(Options{ClaudeCodeModelDiscovery::aliases().front(),
                                                {"haiku", "Haiku", std::nullopt, false},
                                                configured("claude-opus-4-5", "Claude Opus 4 5")}));
}

// Claude Code's settings.json is read only as a regular file: a FIFO planted
// there, or a link to /dev/zero, lists the aliases at once, as a missing
// file does, with nothing read from it.
void AgentModelDiscoveryTest::claudeSettingsThatAreNoFile_data()
{
    test::addPlantedKinds();
}

void AgentModelDiscoveryTest::claudeSettingsThatAreNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QVERIFY(test::plant(kind, path));
    AgentModelDiscovery::Services services = AgentModelDiscovery::defaultServices();
    // With no variables and no usable settings, the aliases are all that can be listed, which
    // makes the expected value exact.
    services.processEnvironment = {};
    std::optional<AgentModelDiscoveryOutcome> outcome;
    const bool ended = test::endsByItself(
        path, [&] { outcome = AgentModelDiscovery::listBlocking(AgentID::claudeCode, dir.path(), services); });
    // Checked before the outcome, so a reader that hung is reported as such and not as a wrong
    // list.
    QVERIFY2(ended, "the settings' reader waited on the FIFO or read the device without end");
    QCOMPARE(outcome, AgentModelDiscoveryOutcome(ClaudeCodeModelDiscovery::aliases()));
}

// The rows together fix the rule: split at hyphens and spaces, drop empty pieces, then write each
// word with a capital first letter and the rest in lower case. "--gpt--5.1-" leaves "gpt" and
// "5.1", which gives "Gpt 5.1".
void AgentModelDiscoveryTest::displayName_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("claude model") << "claude-sonnet-4-5-20250929" << "Claude Sonnet 4 5 20250929";
    QTest::newRow("claude in capitals") << "ClAuDe-OPUS" << "Claude Opus";
    QTest::newRow("empty pieces dropped") << "--gpt--5.1-" << "Gpt 5.1";
    QTest::newRow("spaces inside a piece start words") << "my model-x" << "My Model X";
    QTest::newRow("empty") << "" << "";
}

void AgentModelDiscoveryTest::displayName()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(ClaudeCodeModelDiscovery::displayName(id), expected);
}

// An empty optional means that the line does not answer the list request and reading goes on. A
// value ends the query, whether it holds models or an error. Replies to other requests,
// notifications and log text must therefore not be turned into errors.
void AgentModelDiscoveryTest::parseResponse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<AgentModelDiscoveryOutcome>>("expected");
    using Outcome = std::optional<AgentModelDiscoveryOutcome>;

    QTest::newRow("initialize reply") << QByteArray(R"({"id":1,"result":{}})") << Outcome();
    QTest::newRow("notification") << QByteArray(R"({"method":"x","params":{}})") << Outcome();
    QTest::newRow("log line") << QByteArray("INFO starting") << Outcome();
    QTest::newRow("array") << QByteArray("[2]") << Outcome();
    // The id has to be a number. The text "2" is passed over, while 2.0 in the "entries" row below
    // is the same JSON number as 2 and is accepted.
    QTest::newRow("id as text") << QByteArray(R"({"id":"2","result":{"data":[]}})") << Outcome();
    QTest::newRow("empty list") << QByteArray(R"({"id":2,"result":{"data":[]}})") << Outcome(Options{});
    // "h" is hidden and "n" has no display name, so both are left out. For "b" the optional fields
    // have the wrong types and count as unset: 5 gives no description, 1 does not make it the
    // default, and the text "true" does not hide it.
    QTest::newRow("entries")
        << QByteArray(R"({"id":2.0,"result":{"data":[
             {"model":"a","displayName":"A","description":"first","isDefault":true},
             {"model":"h","displayName":"H","hidden":true},
             {"model":"n"},
             {"model":"b","displayName":"B","description":5,"isDefault":1,"hidden":"true"}]}})")
        << Outcome(Options{{"a", "A", QString("first"), true}, {"b", "B", std::nullopt, false}});
    QTest::newRow("error without message")
        << QByteArray(R"({"id":2,"error":{"code":1}})")
        << Outcome(AgentModelDiscoveryError::server("Codex could not list models."));
    QTest::newRow("error with message") << QByteArray(R"({"id":2,"error":{"message":"Sign in first"}})")
                                        << Outcome(AgentModelDiscoveryError::server("Sign in first"));
    QTest::newRow("no result") << QByteArray(R"({"id":2})") << Outcome(AgentModelDiscoveryError::malformedResponse());
    QTest::newRow("data not an array") << QByteArray(R"({"id":2,"result":{"data":{}}})")
                                       << Outcome(AgentModelDiscoveryError::malformedResponse());
    // One element that is not an object spoils the whole reply, even after a valid entry. An
    // object that merely lacks a field, like "n" above, drops out alone.
    QTest::newRow("data with a non-object") << QByteArray(R"({"id":2,"result":{"data":[{"model":"a","displayName":"A"},3]}})")
                                            << Outcome(AgentModelDiscoveryError::malformedResponse());
}

void AgentModelDiscoveryTest::parseResponse()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<AgentModelDiscoveryOutcome>, expected);
    QCOMPARE(CodexModelDiscovery::parseResponse(line), expected);
}

// The box receives bytes as they arrive from a pipe, where chunk borders say nothing about line
// borders. It has to join pieces, cut at line feeds and keep the first line that parseResponse()
// accepts as an answer.
void AgentModelDiscoveryTest::responseBoxSplitsLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<std::optional<AgentModelDiscoveryOutcome>>("expected");
    using Outcome = std::optional<AgentModelDiscoveryOutcome>;
    const QByteArray reply = R"({"id":2,"result":{"data":[{"model":"a","displayName":"A"}]}})";
    const Outcome answer(Options{{"a", "A", std::nullopt, false}});

    // The first chunk ends after ten bytes, at {"id":2,"r, so neither chunk is valid JSON alone.
    QTest::newRow("reply split across chunks") << QList<QByteArray>{reply.left(10), reply.mid(10) + "\n"} << answer;
    // The reply to request 1 is skipped, the list is taken, and the error with id 2 after it
    // changes nothing. The neighbouring string literals are joined by the compiler, which adds the
    // line feed the raw literals lack.
    QTest::newRow("two replies in one chunk: the first decides")
        << QList<QByteArray>{R"({"id":1,"result":{}})" "\n" + reply + "\n" + R"({"id":2,"error":{}})" "\n"} << answer;
    QTest::newRow("later chunks are dropped")
        << QList<QByteArray>{reply + "\n", R"({"id":2,"error":{}})" "\n"} << answer;
    // The JSON is complete, but without a line feed the box cannot know that the line has ended,
    // so there is no outcome yet.
    QTest::newRow("a line without its line feed waits") << QList<QByteArray>{reply} << Outcome();
    QTest::newRow("empty lines and chunks") << QList<QByteArray>{"\n\n", "", "\n" + reply + "\n"} << answer;
}

void AgentModelDiscoveryTest::responseBoxSplitsLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(std::optional<AgentModelDiscoveryOutcome>, expected);
    CodexModelDiscovery::ResponseBox box;
    for (const QByteArray& chunk : chunks)
        box.append(chunk);
    QCOMPARE(box.outcome(), expected);
    // A wait of zero only asks whether an answer has arrived. An outcome releases one wait, so the
    // first call succeeds exactly when a value is expected and the second one fails in every row,
    // although outcome() still holds its value.
    QCOMPARE(box.waitReady(0), expected.has_value());
    QVERIFY(!box.waitReady(0)); // released once only
}

void AgentModelDiscoveryTest::codexExchange_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<AgentModelDiscoveryOutcome>("expected");
    QTest::newRow("replies, a notification and a log line before the list")
        << "normal" << AgentModelDiscoveryOutcome(fakeCodexModels);
    QTest::newRow("list split across two writes") << "split" << AgentModelDiscoveryOutcome(fakeCodexModels);
    QTest::newRow("error without a message")
        << "error" << AgentModelDiscoveryOutcome(AgentModelDiscoveryError::server("Codex could not list models."));
    QTest::newRow("error with a message")
        << "errorMessage" << AgentModelDiscoveryOutcome(AgentModelDiscoveryError::server("Not signed in."));
    QTest::newRow("reply without data")
        << "malformed" << AgentModelDiscoveryOutcome(AgentModelDiscoveryError::malformedResponse());
}

void AgentModelDiscoveryTest::codexExchange()
{
    QFETCH(QString, mode);
    QFETCH(AgentModelDiscoveryOutcome, expected);
    QTemporaryDir dir;
    const QString log = dir.filePath("codex");
    // The 30 seconds are an upper limit and not a delay: a slow machine should not turn an
    // expected answer into a timeout.
    const auto outcome =
        AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, codexServices(mode, log, 30));
    QCOMPARE(outcome, expected);
    // The fake program saves what it read from its standard input, so this compares the bytes that
    // really went through the pipe, including the modes that end in an error.
    QCOMPARE(readFile(log + ".stdin"), CodexModelDiscovery::requestBytes());
    // Pins the request text itself, since the check above would also pass if both sides changed
    // together. Each message ends in a line feed, the handshake comes before the list request, and
    // id 2 is the one parseResponse() looks for.
    QCOMPARE(CodexModelDiscovery::requestBytes(),
             QByteArray(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"orlo","title":"Orlo","version":"1"}}})"
                        "\n"
                        R"({"method":"initialized"})"
                        "\n"
                        R"({"id":2,"method":"model/list","params":{"includeHidden":false,"limit":1000}})"
                        "\n"));
    // The program stayed up after answering; it was ended and reaped.
    QVERIFY(processGone(log + ".pid"));
}

void AgentModelDiscoveryTest::codexConfigDirectory()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("codex");
    const auto services = codexServices("normal", log, 30);

    // The folder has to reach the program as CODEX_HOME in place of the inherited value, which the
    // .home log then shows.
    QCOMPARE(AgentModelDiscovery::listBlocking(AgentID::codex, QString("/identities/work/codex"), services),
             AgentModelDiscoveryOutcome(fakeCodexModels));
    QCOMPARE(readFile(log + ".home"), QByteArray("/identities/work/codex"));
    QCOMPARE(readFile(log + ".args"), QByteArray("app-server --stdio\n"));

    // The home identity: the inherited variable is removed.
    QCOMPARE(AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, services),
             AgentModelDiscoveryOutcome(fakeCodexModels));
    // Both runs use the same log prefix, and the first one left a .home file. The check therefore
    // passes only if the second run removed that file because the variable was not set.
    QVERIFY(!QFile::exists(log + ".home"));
}

void AgentModelDiscoveryTest::codexNeverAnswering_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("ends on the termination signal") << "silent";
    // Killed after the grace period instead of being waited for forever.
    QTest::newRow("ignores the termination signal") << "stubborn";
}

void AgentModelDiscoveryTest::codexNeverAnswering()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    const QString log = dir.filePath("codex");
    // The query has to run out in these modes, so the limit is two seconds to keep the test short.
    const auto outcome = AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, codexServices(mode, log, 2));
    QCOMPARE(outcome, AgentModelDiscoveryOutcome(AgentModelDiscoveryError::timedOut()));
    // Returning a timeout is not enough: by the time the call returns, the program must have been
    // ended and waited for, even when it ignores the first signal.
    QVERIFY(processGone(log + ".pid"));
}

void AgentModelDiscoveryTest::codexExitingAtOnce()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("codex");
    QElapsedTimer timer;
    timer.start();
    const auto outcome = AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, codexServices("exit", log, 2));
    QCOMPARE(outcome, AgentModelDiscoveryOutcome(AgentModelDiscoveryError::timedOut()));
    // The program's end is not taken as an answer: the query waits out its time.
    QVERIFY(timer.elapsed() >= 1500);
}

void AgentModelDiscoveryTest::codexNotInstalledOrNotStartable()
{
    AgentModelDiscovery::Services services;
    // Finding no program is reported before anything is started, so the other services can keep
    // their default values.
    services.locateCodex = [] { return std::nullopt; };
    QCOMPARE(AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, services),
             AgentModelDiscoveryOutcome(AgentModelDiscoveryError::agentNotInstalled("Codex")));

    QTemporaryDir dir;
    const QString notProgram = dir.filePath("codex");
    QFile file(notProgram);
    // Opening for writing creates an empty file without execute permission. The program is thus
    // found but cannot be started, which has to give a different error from "not installed".
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    services.locateCodex = [notProgram] { return std::optional<QString>(notProgram); };
    const auto outcome = AgentModelDiscovery::listBlocking(AgentID::codex, std::nullopt, services);
    const auto* error = outcome.error();
    // The pointer is null when the outcome holds a list, so it has to be checked before it is
    // used. The text is only required to be non-empty, not compared.
    QVERIFY(error);
    QCOMPARE(error->kind, AgentModelDiscoveryError::Kind::launchFailed);
    QVERIFY(!error->description().isEmpty());
}

void AgentModelDiscoveryTest::asynchronousListOnTheCallersThread()
{
    QTemporaryDir dir;
    std::optional<AgentModelDiscoveryOutcome> received;
    QThread* deliveredOn = nullptr;
    // The callback writes to local variables by reference, so this function must not return before
    // the callback has run. Passing this object as the context ties the delivery to the thread the
    // object lives in.
    AgentModelDiscovery::list(
        AgentID::codex, std::nullopt, this,
        [&](AgentModelDiscoveryOutcome outcome) {
            received = std::move(outcome);
            deliveredOn = QThread::currentThread();
        },
        codexServices("normal", dir.filePath("codex"), 30));
    // QTRY_VERIFY keeps processing events while it waits. A blocking wait here would hold up the
    // thread on which the callback has to be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 30000);
    QCOMPARE(*received, AgentModelDiscoveryOutcome(fakeCodexModels));
    QCOMPARE(deliveredOn, thread());
}

// These texts are compared word for word. A message from the server is passed through unchanged,
// while the other kinds have fixed sentences.
void AgentModelDiscoveryTest::errorTexts()
{
    QCOMPARE(AgentModelDiscoveryError::agentNotInstalled("Codex").description(), QString("Codex is not installed."));
    QCOMPARE(AgentModelDiscoveryError::server("Quota").description(), QString("Quota"));
    QCOMPARE(AgentModelDiscoveryError::timedOut().description(), QString("Model discovery timed out."));
    QCOMPARE(AgentModelDiscoveryError::malformedResponse().description(),
             QString("The agent returned an unreadable model list."));
}

QTEST_GUILESS_MAIN(AgentModelDiscoveryTest)
#include "tst_AgentModelDiscovery.moc"
