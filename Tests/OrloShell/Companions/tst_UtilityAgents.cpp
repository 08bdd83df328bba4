/*
 * Checks how a companion task picks an agent and its account, and how one run of that agent is
 * carried out and read back. The choice is tested through tables, with lambdas answering what the
 * disk would. The run tests take the standard service, replace where it finds the program and,
 * where it matters, the environment, and look at the outcome, which is a value: a process result
 * or a failure. From that outcome receipt() takes the answer, while errorOutput() reduces standard
 * error to what explains a failed run.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Memory/ReaperDigest.h"
#include "OrloShell/Companions/UtilityAgentService.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

using Choice = UtilityAgentPolicy::Choice;

// Test columns hold their values by meta type, so these types are declared for addColumn and
// QFETCH. The macro has to stand outside any namespace, which is why the names are written in
// full.
Q_DECLARE_METATYPE(std::optional<orlo::AgentID>)
Q_DECLARE_METATYPE(std::optional<orlo::UtilityAgentPolicy::Choice>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<std::optional<QString>>)

namespace {

// A stand-in agent program: prints its arguments, its environment and what it
// read on standard input, then sleeps when asked.
const QByteArray dumper = R"sh(#!/bin/sh
for a in "$@"; do echo "arg=$a"; done
env | sed 's/^/env=/'
echo "stdin=$(cat)"
if [ -n "$SLEEP_FOR" ]; then sleep "$SLEEP_FOR"; fi
)sh";

} // namespace

// The class has no members: each case builds its own service and folders, so the order of the
// cases does not matter.
class UtilityAgentsTest : public QObject {
    Q_OBJECT

private slots:
    void projectBoundChoice_data()
    {
        QTest::addColumn<std::optional<AgentID>>("preferred");
        // The names are the agents' raw values, such as "claude-code", because the lambda in
        // projectBoundChoice() compares them with rawValue(id).
        QTest::addColumn<QStringList>("provisioned"); // agents with a directory
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<bool>("hasDir");
        // A preference gives way when its agent has no directory and another one has.
        QTest::newRow("preferred codex, only claude provisioned")
            << std::optional<AgentID>(AgentID::codex) << QStringList{"claude-code"} << AgentID::claudeCode << true;
        QTest::newRow("preferred codex provisioned")
            << std::optional<AgentID>(AgentID::codex) << QStringList{"claude-code", "codex"} << AgentID::codex << true;
        // With no directory anywhere the choice is Claude Code without one, even though codex is
        // preferred.
        QTest::newRow("nothing provisioned, codex preferred")
            << std::optional<AgentID>(AgentID::codex) << QStringList{} << AgentID::claudeCode << false;
        QTest::newRow("no preference, codex provisioned")
            << std::optional<AgentID>() << QStringList{"codex"} << AgentID::codex << true;
    }

    void projectBoundChoice()
    {
        QFETCH(std::optional<AgentID>, preferred);
        QFETCH(QStringList, provisioned);
        QFETCH(AgentID, agent);
        QFETCH(bool, hasDir);
        // The lambda stands for the project's account lookup: codex, when listed, gets
        // /ids/work/codex, and no value means that the agent has no directory there.
        const Choice choice = UtilityAgentPolicy::projectBound(
            AgentRegistry::all(), preferred, [&](AgentID id) -> std::optional<UtilityAgentPolicy::Account> {
                if (provisioned.contains(rawValue(id)))
                    return UtilityAgentPolicy::Account{QStringLiteral("/ids/work/") + rawValue(id)};
                return std::nullopt;
            });
        QCOMPARE(choice.agentId, agent);
        QCOMPARE(choice.configDir.has_value(), hasDir);
    }

    // Home keeps no folders: an agent has an account there when its own
    // default folder exists, the one its variable names or else the one in
    // the home folder; a named folder is passed on, the plain one runs as
    // the agent's default.
    void homeAccounts_data()
    {
        QTest::addColumn<QString>("variable"); // CODEX_HOME
        QTest::addColumn<QStringList>("folders");
        // Two levels of optional: the outer one says whether there is an account, the inner one
        // whether a folder has to be passed on. Found(std::optional<QString>()) is an account in
        // the default folder; Found() is no account.
        QTest::addColumn<std::optional<std::optional<QString>>>("account");
        using Found = std::optional<std::optional<QString>>;
        QTest::newRow("default folder") << QString() << QStringList{"/h/.codex"} << Found(std::optional<QString>());
        QTest::newRow("no folder") << QString() << QStringList{"/h/.claude"} << Found();
        QTest::newRow("named folder") << "/etc/cx" << QStringList{"/etc/cx"} << Found(std::optional<QString>("/etc/cx"));
        // The variable replaces the default folder and does not add to it, so /h/.codex does not
        // count here.
        QTest::newRow("named folder missing, default there") << "/etc/cx" << QStringList{"/h/.codex"} << Found();
    }

    void homeAccounts()
    {
        QFETCH(QString, variable);
        QFETCH(QStringList, folders);
        QFETCH(std::optional<std::optional<QString>>, account);
        // HOME differs from the "/h" passed in below, so the default folder row passes only if the
        // argument is used.
        QMap<QString, QString> environment{{"HOME", "/elsewhere"}};
        // An empty cell means that the variable is not set at all, not that it is set to an empty
        // text.
        if (!variable.isEmpty())
            environment.insert("CODEX_HOME", variable);
        const auto found = UtilityAgentPolicy::homeAccount(AgentRegistry::descriptor(AgentID::codex), environment, "/h",
                                                           [&](const QString& path) { return folders.contains(path); });
        // Comparing presence first makes it valid to read *account in the next check.
        QCOMPARE(found.has_value(), account.has_value());
        if (found)
            QCOMPARE(found->configDir, *account);
    }

    void sourceBoundChoice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<Choice>>("expected");
        // The configuration folder is what stands before /projects/, here /home/u/.claude.
        QTest::newRow("claude") << "/home/u/.claude/projects/-x/abc.jsonl"
                                << std::optional<Choice>(Choice{AgentID::claudeCode, "/home/u/.claude"});
        // The path has a plain folder named projects before the codex part. It must not be taken
        // for Claude Code's marker.
        QTest::newRow("codex after projects") << "/w/projects/a/.codex/sessions/2026/x.jsonl"
                                              << std::optional<Choice>(Choice{AgentID::codex, "/w/projects/a/.codex"});
        // Nothing stands before the marker, so there is no configuration folder to name and no
        // choice.
        QTest::newRow("marker at the start") << "/projects/x.jsonl" << std::optional<Choice>();
        QTest::newRow("no marker") << "/tmp/x.jsonl" << std::optional<Choice>();
    }

    void sourceBoundChoice()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<Choice>, expected);
        QCOMPARE(UtilityAgentPolicy::sourceBound(path), expected);
    }

    // The real program runner: arguments, a clean environment with the chosen
    // account, the prompt on standard input, and the end at the time-out.
    void aRunGetsArgumentsAndACleanEnvironment()
    {
        QTemporaryDir dir;
        const QString agent = dir.filePath(QStringLiteral("claude"));
        test::writeFile(agent, dumper);
        QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Only the program's place and the environment are replaced, so a real process is started.
        UtilityAgentService service = UtilityAgentService::standard();
        service.locate = [&](const AgentDescriptor&) { return std::optional<QString>(agent); };
        // One variable for each rule: CLAUDECODE and the other agent's CODEX_HOME must be dropped,
        // CLAUDE_CONFIG_DIR must be replaced by the chosen account, and KEEP must pass through.
        // PATH is there for env, sed and cat in the script.
        service.environment = [] {
            return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"},
                                          {"CLAUDECODE", "1"},
                                          {"CLAUDE_CONFIG_DIR", "/home/me/.claude"},
                                          {"CODEX_HOME", "/home/me/.codex"},
                                          {"KEEP", "yes"}};
        };
        UtilityAgentService::Request request;
        request.task = UtilityAgentPolicy::Task::memoryRecovery;
        request.choice = Choice{AgentID::claudeCode, dir.filePath(QStringLiteral("account"))};
        request.prompt = QStringLiteral("summarise this");
        request.currentDirectory = dir.path();
        const auto outcome = service.run(request);
        const auto* result = std::get_if<HeadlessAgent::Result>(&outcome);
        QVERIFY(result);
        QCOMPARE(result->exitStatus, 0);
        // The script prints one entry on each line, so a match in this list is a match of the
        // whole entry and not of a part of it.
        const QStringList lines = result->stdout.split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("env=KEEP=yes")));
        QVERIFY(lines.contains(QStringLiteral("env=CLAUDE_CONFIG_DIR=") + request.choice.configDir.value()));
        QVERIFY(!result->stdout.contains(QStringLiteral("CLAUDECODE")));
        QVERIFY(!result->stdout.contains(QStringLiteral("CODEX_HOME")));
        // The recovery run gets no tools.
        const QStringList args = AgentArgv::headlessCommand(AgentRegistry::claudeCode(), request.prompt, {}, {}, true,
                                                            {}, {})
                                     ->args;
        // The expected arguments come from AgentArgv itself, so a change of flags there needs no
        // edit here. Each must be a line of its own in the output.
        for (const QString& arg : args)
            QVERIFY2(lines.contains(QStringLiteral("arg=") + arg), qPrintable(arg));
        QVERIFY(result->stdout.contains(QStringLiteral("summarise this")));
        // For Claude Code the receipt is the whole standard output of a run that ended with 0, and
        // no file is named for it.
        QCOMPARE(UtilityAgentService::receipt(outcome, AgentID::claudeCode, std::nullopt), result->stdout);

        // Past its time-out the run is ended, and what it printed comes back.
        service.timeoutOverride = 3; // long enough for a loaded machine to start the script
        service.environment = [] { return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}, {"SLEEP_FOR", "30"}}; };
        QElapsedTimer clock;
        clock.start();
        const auto slow = service.run(request);
        // The script would sleep for 30 seconds, so coming back in less than 10 shows that the
        // time-out ended the run, with room for a slow machine.
        QVERIFY(clock.elapsed() < 10000);
        const auto* ended = std::get_if<HeadlessAgent::Result>(&slow);
        QVERIFY(ended);
        // The script prints before it sleeps, so output is there, but the status is not 0. That is
        // why the last check finds no receipt although the text came back.
        QVERIFY(ended->exitStatus != 0);
        QVERIFY(ended->stdout.contains(QStringLiteral("summarise this")));
        QVERIFY(!UtilityAgentService::receipt(slow, AgentID::claudeCode, std::nullopt));
    }

    // Codex's last message is read from the run's folder only as a regular
    // file: a FIFO planted there, or a link to /dev/zero, gives no receipt at
    // once, with nothing read from it (and not the run's output either).
    void receiptThatIsNoFile_data()
    {
        test::addPlantedKinds();
    }

    void receiptThatIsNoFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("last-message.txt"));
        QVERIFY(test::plant(kind, path));
        // A successful run with output of its own: were the receipt to fall back on it, the result
        // would be "printed" and not empty.
        const UtilityAgentService::Outcome outcome = HeadlessAgent::Result{QStringLiteral("printed"), {}, 0};
        std::optional<QString> receipt;
        const bool ended = test::endsByItself(path, [&] { receipt = UtilityAgentService::receipt(outcome, AgentID::codex, path); });
        // Checked before the receipt, because an empty value means something only once the reader
        // has returned.
        QVERIFY2(ended, "the receipt's reader waited on the FIFO or read the device without end");
        QCOMPARE(receipt, std::nullopt);
    }

    void failuresComeBackAsValues()
    {
        UtilityAgentService service = UtilityAgentService::standard();
        // An empty value means that the agent is not installed. The run then ends with the agent's
        // name and launches nothing.
        service.locate = [](const AgentDescriptor&) { return std::optional<QString>(); };
        UtilityAgentService::Request request;
        request.choice = Choice{AgentID::codex, std::nullopt};
        request.prompt = QStringLiteral("x");
        request.currentDirectory = QStringLiteral("/");
        QCOMPARE(service.run(request), UtilityAgentService::Outcome(UtilityAgentService::Failure(
                                           UtilityAgentService::AgentUnavailable{AgentID::codex})));
        // Here a path is found but nothing can be started from it. Only the kind of failure is
        // compared, not the wording of its reason.
        service.locate = [](const AgentDescriptor&) { return std::optional<QString>("/nonexistent/agent"); };
        const auto outcome = service.run(request);
        const auto* failure = std::get_if<UtilityAgentService::Failure>(&outcome);
        QVERIFY(failure && std::holds_alternative<UtilityAgentService::LaunchFailed>(*failure));
    }

    void errorOutputTellsWhyARunFailed_data()
    {
        QTest::addColumn<int>("agent");
        QTest::addColumn<QString>("stderr");
        QTest::addColumn<std::optional<QString>>("reason");
        // What codex exec 0.169 writes to its standard error, shortened.
        const QString log = QStringLiteral("Reading additional input from stdin...\n"
                                           "OpenAI Codex v0.169.0\n--------\nworkdir: /w\nmodel: m\n--------\n"
                                           "user\nTurn this code review into one instruction.\n"
                                           "warning: Model metadata for `m` not found.\n");
        // The run answered, so nothing counts as a reason, not even the warning line in the log.
        QTest::newRow("codex answered") << int(AgentID::codex) << log + QStringLiteral("codex\n \ntokens used\n10\n")
                                        << std::optional<QString>();
        // Of the two error lines the first is the reason; the log before it is passed over.
        QTest::newRow("codex refused") << int(AgentID::codex)
                                       << log + QStringLiteral("ERROR: unexpected status 401 Unauthorized\nERROR: again\n")
                                       << std::optional<QString>("ERROR: unexpected status 401 Unauthorized");
        // Codex stopped before printing its header. The line about reading the prompt is still
        // skipped, and the one after it is the reason.
        QTest::newRow("codex before its log") << int(AgentID::codex)
                                              << QStringLiteral("Reading prompt from stdin...\nError loading config.toml: bad key\n")
                                              << std::optional<QString>("Error loading config.toml: bad key");
        // Nothing is filtered for Claude Code: a line much like the one skipped for codex is kept
        // as the reason.
        QTest::newRow("claude code") << int(AgentID::claudeCode) << QStringLiteral("Reading additional input from stdin...\n")
                                     << std::optional<QString>("Reading additional input from stdin...");
    }

    // The reason a failed run shows is the agent's error, never its progress log.
    void errorOutputTellsWhyARunFailed()
    {
        QFETCH(int, agent);
        QFETCH(QString, stderr);
        QFETCH(std::optional<QString>, reason);
        // Two steps work together: errorOutput() cuts the text down for the given agent, then
        // firstMeaningfulLine() picks the line to show.
        const HeadlessAgent::Result result{{}, UtilityAgentService::errorOutput(AgentID(agent), stderr), 1};
        QCOMPARE(result.firstMeaningfulLine(), reason);
    }

    void companionSignaturesOpenTheApplicationsPrompts()
    {
        const QStringList& signatures = CompanionPrompts::signatures();
        // A further companion prompt changes this number. The first entry must stay the reaper's,
        // since the last check expects a prompt made by ReaperPrompt to open with it.
        QCOMPARE(signatures.size(), 4);
        QCOMPARE(signatures.first(), ReaperPrompt::signature());
        QVERIFY(ReaperPrompt::make(QStringLiteral("user: hi")).startsWith(signatures.first()));
    }
};

QTEST_GUILESS_MAIN(UtilityAgentsTest)
#include "tst_UtilityAgents.moc"
