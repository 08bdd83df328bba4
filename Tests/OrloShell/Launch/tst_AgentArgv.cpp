/*
 * Checks the command lines built for Claude Code and Codex when a session is started, resumed or
 * run headless. Most tests compare whole argument lists, so the order of the arguments counts as
 * well as their text. Where it matters how a receiver reads them, the arguments go to a Python
 * child process, either a fake agent or a TOML parser, and the JSON it prints is compared. The
 * remaining tests cover refused input: bad session ids, agents that can't resume, and texts too
 * long for one argument, which a headless run can pass through standard input instead.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Tools/BrowserDriveHandoff.h"
#include "OrloCore/Tools/PanelToolsHandoff.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/HeadlessAgent.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace orlo;

namespace {

// A fixed, valid id in lower case, so that the expected argument lists can be written out in full.
const QString S = QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
const QString script = QStringLiteral("/usr/lib/orlo/browser-server/cli.js");

// The first flag grants the browser and the second the panel tools. The script path is filled in
// either way and must have no effect without a grant.
AgentArgv::Grants both() { return {true, true, script}; }
AgentArgv::Grants none() { return {false, false, script}; }

// Runs a fake agent that parses its command line like the real one and prints
// what it understood.
QJsonObject runFake(const QString& fake, const QStringList& args, const QString& input = {})
{
    const auto result = HeadlessAgent::run("/usr/bin/python3", QStringList{test::dataPath("Launch/" + fake)} + args,
                                           {{"PATH", "/usr/bin:/bin"}}, input, std::nullopt, 60);
    // Either the program could not be run or it ended with an error. Both log the reason and give
    // an empty object, so the caller's comparison fails on missing values. The result may be
    // dereferenced only after ok().
    if (!result.ok() || result->exitStatus != 0) {
        qWarning() << (result.ok() ? result->stderr : result.reason());
        return {};
    }
    return QJsonDocument::fromJson(result->stdout.toUtf8()).object();
}

// The values of every "-c" override, parsed by Python's TOML reader.
QJsonObject parseOverrides(const QStringList& args, QString* error)
{
    // Each override is a "key=value" text, so joined by line feeds they form one TOML document. A
    // key given twice is then a parse error too. The loop stops one short of the end because it
    // reads the argument after "-c".
    QStringList lines;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-c")
            lines << args[i + 1];
    }
    QProcess python;
    python.start("python3", {"-c", "import sys, tomllib, json\nprint(json.dumps(tomllib.loads(sys.stdin.read())))\n"});
    python.waitForStarted();
    python.write(lines.join('\n').toUtf8());
    // The script reads to the end of its input, so without this it would wait for more and the
    // call below would run into its timeout.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    // The error is written only when Python fails, so callers pass in an empty string and test
    // whether it still is.
    if (python.exitCode() != 0)
        *error = QString::fromUtf8(python.readAllStandardError());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class AgentArgvTest : public QObject {
    Q_OBJECT

private slots:
    void validatesSessionIds_data();
    void validatesSessionIds();
    void newSessionIdsAreLowerCaseUuids();
    void workedExamples();
    void startEdgeCases();
    void customization();
    void codexOverridesAreValidToml();
    void promptStartingWithADashArrivesAsText_data();
    void promptStartingWithADashArrivesAsText();
    void headless_data();
    void headless();
    void tooLongForOneArgument();
    void longCodexPromptGoesThroughStandardInput();
    void workstreamBriefReachesTheInstructions();
};

// The rows without hyphens and with braces are other common spellings of the same UUID, and are
// refused. So is a trailing line feed, which a pattern ending in a plain "$" would let through.
void AgentArgvTest::validatesSessionIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lower case") << S << true;
    QTest::newRow("upper case kept") << S.toUpper() << true;
    QTest::newRow("without hyphens") << QString(S).remove('-') << false;
    QTest::newRow("with braces") << "{" + S + "}" << false;
    QTest::newRow("trailing line feed") << S + "\n" << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("an option") << "--dangerously-skip-permissions" << false;
}

void AgentArgvTest::validatesSessionIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    const auto result = AgentArgv::validated(id);
    QCOMPARE(result.ok(), valid);
    // An accepted id comes back exactly as given, upper case included, because it has to match the
    // agent's own record of the session. A refused one is carried in the error.
    if (valid)
        QCOMPARE(result.value(), id);
    else
        QCOMPARE(result.error(), PanelLaunchError::invalidSessionId(id));
}

void AgentArgvTest::newSessionIdsAreLowerCaseUuids()
{
    const QString id = AgentArgv::newSessionId();
    // 32 hexadecimal digits and 4 hyphens; the braces that QUuid adds by default would make it 38.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toLower());
    QVERIFY(AgentArgv::validated(id).ok());
    QVERIFY(id != AgentArgv::newSessionId());
}

void AgentArgvTest::workedExamples()
{
    const auto& claude = AgentRegistry::claudeCode();
    const auto& codex = AgentRegistry::codex();
    const QString P = "fix the tests";
    const QString panelsText = PanelToolsHandoff::instructions();

    // The prompt comes last, after "--", so nothing in it can be read as an option. With both
    // grants the panel tools' text is the only one appended.
    QCOMPARE(AgentArgv::start(claude, S, P, both(), std::nullopt, QString("/tmp/out"), std::nullopt).value(),
             (QStringList{"--session-id", S, "--mcp-config=/tmp/out/orlo.mcp.json", "--allowedTools",
                          "mcp__orlo-panels__memory_capture", "--append-system-prompt", panelsText, "--", P}));
    // Only the panel tools hold the hand-off tool.
    QCOMPARE(AgentArgv::start(claude, S, P, {true, false, script}, std::nullopt, QString("/tmp/out"), std::nullopt).value(),
             (QStringList{"--session-id", S, "--mcp-config=/tmp/out/orlo.mcp.json", "--append-system-prompt",
                          BrowserDriveHandoff::instructions(), "--", P}));

    const QStringList codexStart = AgentArgv::start(codex, std::nullopt, P, both(), std::nullopt, QString("/tmp/out"), std::nullopt).value();
    // The browser's overrides come first, then the panel tools', ten arguments together. The
    // instructions add two and the separator with the prompt two more, which gives the 14 checked
    // next.
    QCOMPARE(codexStart.mid(0, 10), BrowserDriveHandoff::codexOverrides(script, "/tmp/out") + PanelToolsHandoff::codexOverrides("/tmp/out"));
    QCOMPARE(codexStart.size(), 14);
    QCOMPARE(codexStart[10], QString("-c"));
    // Only the beginning is compared here, since the value is an escaped TOML string;
    // codexOverridesAreValidToml compares the whole text after parsing.
    QVERIFY(codexStart[11].startsWith("developer_instructions=\"Orlo gives you two servers."));
    QCOMPARE(codexStart.mid(12), (QStringList{"--", P}));

    // Claude Code resumes through an option and Codex through a subcommand. In the Codex case the
    // blank prompt leaves out the separator as well, and the workstream's text becomes the whole
    // instructions.
    QCOMPARE(AgentArgv::resume(claude, S, std::nullopt, none(), std::nullopt, std::nullopt).value(), (QStringList{"--resume", S}));
    QCOMPARE(AgentArgv::resume(codex, S, QString(" \n "), none(), QString("W brief"), std::nullopt).value(),
             (QStringList{"resume", S, "-c", "developer_instructions=\"W brief\""}));
}

void AgentArgvTest::startEdgeCases()
{
    const auto& claude = AgentRegistry::claudeCode();
    const auto& codex = AgentRegistry::codex();

    // Codex ignores a session id; Claude Code needs one.
    QCOMPARE(AgentArgv::start(codex, S, std::nullopt, none(), std::nullopt, std::nullopt, std::nullopt).value(), QStringList{});
    // A missing id is reported like a malformed one, with an empty text in the error.
    QCOMPARE(AgentArgv::start(claude, std::nullopt, std::nullopt, none(), std::nullopt, std::nullopt, std::nullopt).error(),
             PanelLaunchError::invalidSessionId(""));
    // Blank prompts add nothing; inner line breaks stay in one argument.
    QCOMPARE(AgentArgv::start(claude, S, QString(" \n\t"), none(), std::nullopt, std::nullopt, std::nullopt).value(),
             (QStringList{"--session-id", S}));
    // Only the ends are trimmed: line feeds and spaces around the prompt go, the one between "a"
    // and "b" stays.
    QCOMPARE(AgentArgv::start(claude, S, QString("\n a\nb \n"), none(), std::nullopt, std::nullopt, std::nullopt).value(),
             (QStringList{"--session-id", S, "--", "a\nb"}));
    // Grants without an output folder and no workstream: no server arguments.
    QCOMPARE(AgentArgv::start(claude, S, std::nullopt, both(), std::nullopt, std::nullopt, std::nullopt).value(),
             (QStringList{"--session-id", S}));
    // With a workstream the instructions still arrive, without a configuration.
    QCOMPARE(AgentArgv::start(claude, S, std::nullopt, both(), QString("W"), std::nullopt, std::nullopt).value(),
             (QStringList{"--session-id", S, "--append-system-prompt", PanelToolsHandoff::instructions() + "\n\nW"}));
    // Only a browser grant: the browser text.
    QCOMPARE(AgentArgv::instructions({true, false, script}, std::nullopt), BrowserDriveHandoff::instructions());
    // Empty instructions are what make the callers leave out the option for them altogether.
    QCOMPARE(AgentArgv::instructions(none(), std::nullopt), QString());
    // A descriptor that cannot resume.
    AgentDescriptor cannot = claude;
    // Changed on a copy, so the registry's own descriptor keeps its resume argument for the other
    // tests.
    cannot.resumeArgument = ResumeArgument::unsupported();
    QCOMPARE(AgentArgv::resume(cannot, S, std::nullopt, none(), std::nullopt, std::nullopt).error(),
             PanelLaunchError::resumeUnsupported("Claude Code"));
    // Resuming checks the id just as starting does, before it reaches the command line.
    QCOMPARE(AgentArgv::resume(claude, "nope", std::nullopt, none(), std::nullopt, std::nullopt).error(),
             PanelLaunchError::invalidSessionId("nope"));
}

void AgentArgvTest::customization()
{
    const auto& claude = AgentRegistry::claudeCode();
    // The second field names the agent in the JSON and after "--agent"; then come its description,
    // its prompt and its model. The first, "Reviewer", appears nowhere in the arguments.
    const AgentLaunchCustomization reviewer{"Reviewer", "reviewer", "d", "r", QString("opus")};
    const QStringList args = AgentArgv::start(claude, S, QString("P"), both(), std::nullopt, QString("/tmp/out"), reviewer).value();
    // The JSON writer escapes slashes, so the expected text does too. Only slashes are replaced,
    // so this holds as long as the instructions contain no quote, backslash or line break.
    const QString json = "{\"reviewer\":{\"description\":\"d\",\"prompt\":\"r\\n\\n" + QString(PanelToolsHandoff::instructions()).replace('/', "\\/")
        + "\"}}";
    // With a role the instructions move into the role's prompt, after a blank line, and
    // "--append-system-prompt" disappears. Giving them in both places would send them twice.
    QCOMPARE(args, (QStringList{"--session-id", S, "--mcp-config=/tmp/out/orlo.mcp.json", "--allowedTools",
                                "mcp__orlo-panels__memory_capture", "--agents", json, "--agent", "reviewer", "--model",
                                "opus", "--", "P"}));
    // Reading the JSON back shows that the escaped slashes still mean the original text.
    QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).object()["reviewer"].toObject()["prompt"].toString(),
             "r\n\n" + PanelToolsHandoff::instructions());

    // No grants, no workstream: the role's own instructions alone, no
    // appended system prompt, and an empty model adds nothing.
    const AgentLaunchCustomization plain{"Plain", "plain", "d", "only/this", QString("")};
    QCOMPARE(AgentArgv::start(claude, S, std::nullopt, none(), std::nullopt, std::nullopt, plain).value(),
             (QStringList{"--session-id", S, "--agents", "{\"plain\":{\"description\":\"d\",\"prompt\":\"only\\/this\"}}", "--agent", "plain"}));
}

void AgentArgvTest::codexOverridesAreValidToml()
{
    const auto& codex = AgentRegistry::codex();
    // A TOML basic string must escape the quote, the backslash, the line feed and the control
    // characters 0x7f and 0x01. Missing one makes the parser reject the document or return another
    // text. The accented letter and the dash must come through unchanged.
    const QString weird = QString::fromUtf8("a/b \"q\" \\ tab\t line\n \u00E9\u2014 ") + QChar(0x7f) + QChar(0x01);
    // The folder ends up inside TOML strings as well, so its space and quotes have to survive the
    // same way.
    const QString outputDir = QString::fromUtf8("/home/ann/Orlo support/browser/ID \"x\"");
    const AgentLaunchCustomization role{"Role", "role", "d", weird, std::nullopt};

    for (const bool customized : {false, true}) {
        const QStringList args = AgentArgv::start(codex, std::nullopt, std::nullopt, both(), weird, outputDir,
                                                  customized ? std::optional(role) : std::nullopt)
                                     .value();
        // JSON allows an escaped slash but TOML does not, so the escaping used for Claude Code's
        // role would make these overrides invalid.
        QVERIFY(!args.join(' ').contains("\\/"));
        QString error;
        const QJsonObject parsed = parseOverrides(args, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The order is the role's prompt, the panel tools' text, then the workstream's, with a
        // blank line between them. Role and workstream use the same awkward text here, so it is
        // checked at both ends.
        const QString expected = customized ? weird + "\n\n" + PanelToolsHandoff::instructions() + "\n\n" + weird
                                            : PanelToolsHandoff::instructions() + "\n\n" + weird;
        QCOMPARE(parsed["developer_instructions"].toString(), expected);
        const QJsonObject servers = parsed["mcp_servers"].toObject();
        QCOMPARE(servers["orlo-panels"].toObject()["args"].toArray(), QJsonArray{outputDir + "/panels.cjs"});
        QCOMPARE(servers["orlo-browser"].toObject()["args"].toArray().at(2).toString(), outputDir + "/playwright.json");
    }
}

void AgentArgvTest::promptStartingWithADashArrivesAsText_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::newRow("an option's name") << "--dangerously-skip-permissions";
    QTest::newRow("a short option") << "-p do it";
    QTest::newRow("a lone dash") << "-";
    // Only the first "--" ends the options; this second one must arrive as the prompt.
    QTest::newRow("the separator itself") << "--";
}

void AgentArgvTest::promptStartingWithADashArrivesAsText()
{
    QFETCH(QString, prompt);
    // Both grants are on, so that the prompt follows several other options, as in a real start.
    const auto claudeArgs = AgentArgv::start(AgentRegistry::claudeCode(), S, prompt, both(), std::nullopt, QString("/tmp/out"), std::nullopt);
    const QJsonObject claude = runFake("fake-claude.py", claudeArgs.value());
    QCOMPARE(claude["prompt"].toString(), prompt);
    QCOMPARE(claude["session_id"].toString(), S);
    // Were the row "-p do it" read as an option, print mode would be on and the prompt lost.
    QCOMPARE(claude["print"].toBool(), false);

    const auto resumeArgs = AgentArgv::resume(AgentRegistry::claudeCode(), S, prompt, none(), std::nullopt, std::nullopt);
    QCOMPARE(runFake("fake-claude.py", resumeArgs.value())["prompt"].toString(), prompt);

    const auto codexArgs = AgentArgv::headless(AgentRegistry::codex(), prompt, QString("gpt-5"), std::nullopt, true, QString("/tmp/r.txt"),
                                               std::nullopt);
    const QJsonObject codex = runFake("fake-codex.py", codexArgs.value());
    // The subcommand and the prompt must be the only positional words: an option's value that
    // slipped in, or a prompt split at its spaces, would show here.
    QCOMPARE(codex["words"].toArray(), (QJsonArray{"exec", prompt}));
    QCOMPARE(codex["model"].toString(), QString("gpt-5"));
}

void AgentArgvTest::headless_data()
{
    QTest::addColumn<bool>("codex");
    QTest::addColumn<bool>("toolFree");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("writable");
    QTest::addColumn<QStringList>("args");

    // A null QString in a row means that the argument isn't given, while "" means given but empty;
    // headless() turns the first into nullopt. Claude Code's rows hold no prompt, because it goes
    // through standard input.
    QTest::newRow("Claude Code tool-free") << false << true << "haiku" << S << QString() << QString()
                                           << QStringList{"-p", "--no-session-persistence", "--tools", "", "--session-id", S, "--model", "haiku"};
    // The folder is named twice, once to add it and once to allow edits in it. The rule has a
    // slash of its own before the absolute path, hence the two.
    QTest::newRow("Claude Code writable folder") << false << false << QString() << QString() << QString() << "/home/ann/notes"
                                                 << QStringList{"-p", "--no-session-persistence", "--add-dir", "/home/ann/notes", "--allowedTools", "Edit(//home/ann/notes/**)"};
    // Asking for no tools removes the folder's arguments completely, so no edit permission is left
    // behind.
    QTest::newRow("tool-free wins over a writable folder") << false << true << QString() << QString() << QString() << "/x"
                                                           << QStringList{"-p", "--no-session-persistence", "--tools", ""};
    QTest::newRow("empty model adds nothing") << false << false << "" << QString() << QString() << QString() << QStringList{"-p", "--no-session-persistence"};
    // The receipt file comes after the sandbox options and before the model. The prompt is an
    // argument here, behind the separator.
    QTest::newRow("Codex tool-free with receipt") << true << true << "gpt-5" << QString() << "/tmp/r.txt" << QString()
                                                  << QStringList{"exec", "--ephemeral", "-s", "read-only", "--skip-git-repo-check", "-o", "/tmp/r.txt",
                                                                 "--model", "gpt-5", "--", "P"};
    // A writable folder replaces the read-only sandbox option with a permission profile that
    // extends read-only and adds write access to that one folder. The session id leaves no trace
    // in the list.
    QTest::newRow("Codex ignores a session id, writes its folder") << true << false << QString() << S << QString() << "/x"
                                                                   << QStringList{"exec", "--ephemeral", "-c", "default_permissions=\"orlo_reviewer\"", "-c",
                                                                                 "permissions.orlo_reviewer.extends=\":read-only\"", "-c",
                                                                                 "permissions.orlo_reviewer.filesystem={\"/x\"=\"write\"}", "--", "P"};
}

void AgentArgvTest::headless()
{
    QFETCH(bool, codex);
    QFETCH(bool, toolFree);
    QFETCH(QString, model);
    QFETCH(QString, session);
    QFETCH(QString, receipt);
    QFETCH(QString, writable);
    QFETCH(QStringList, args);

    // Tests for null and not for empty, so the row with the empty model really passes an optional
    // that holds "".
    auto opt = [](const QString& s) { return s.isNull() ? std::nullopt : std::optional(s); };
    const auto& agent = codex ? AgentRegistry::codex() : AgentRegistry::claudeCode();
    const auto result = AgentArgv::headless(agent, "P", opt(model), opt(session), toolFree, opt(receipt), opt(writable));
    QVERIFY(result.ok());
    QCOMPARE(result.value(), args);

    // For a short prompt both functions must agree on the arguments. The command also says what to
    // write to standard input: the prompt for Claude Code, nothing for Codex.
    const auto command = AgentArgv::headlessCommand(agent, "P", opt(model), opt(session), toolFree, opt(receipt), opt(writable));
    QCOMPARE(command->args, args);
    QCOMPARE(command->standardInput, codex ? QString() : QString("P"));
}

void AgentArgvTest::tooLongForOneArgument()
{
    // 130 × 1024 is 133,120 one-byte characters, just above the 131,072 bytes of 128 KiB.
    const QString huge(130 * 1024, 'x');
    const auto start = AgentArgv::start(AgentRegistry::claudeCode(), S, huge, none(), std::nullopt, std::nullopt, std::nullopt);
    QVERIFY(!start.ok());
    QCOMPARE(start.error().kind, PanelLaunchError::Kind::argumentTooLong);
    QVERIFY(start.error().payload.startsWith("The prompt is longer than the 128 KiB"));

    // The limit holds for each argument and not just the prompt: here the workstream's text is too
    // long, and the message says so.
    const auto brief = AgentArgv::resume(AgentRegistry::codex(), S, std::nullopt, none(), huge, std::nullopt);
    QVERIFY(!brief.ok());
    QVERIFY(brief.error().payload.startsWith("The instructions for the agent are longer"));

    // Multi-byte text is measured in bytes: 50,000 three-byte characters are
    // too long, 40,000 are not.
    QVERIFY(!AgentArgv::start(AgentRegistry::codex(), std::nullopt, QString(50000, QChar(0x2014)), none(), std::nullopt, std::nullopt,
                              std::nullopt)
                 .ok());
    // The text above takes 150,000 bytes in UTF-8, over the limit of 131,072, and this one
    // 120,000. Counted in characters, or at the two bytes each that QString uses, both would pass.
    QVERIFY(AgentArgv::start(AgentRegistry::codex(), std::nullopt, QString(40000, QChar(0x2014)), none(), std::nullopt, std::nullopt,
                             std::nullopt)
                .ok());

    // Claude Code's headless prompt already goes through standard input.
    const auto claude = AgentArgv::headlessCommand(AgentRegistry::claudeCode(), huge, std::nullopt, std::nullopt, true, std::nullopt,
                                                   std::nullopt);
    QVERIFY(claude.ok());
    QCOMPARE(claude->standardInput, huge);
    // The plain argument list cannot carry a long Codex prompt.
    QCOMPARE(AgentArgv::headless(AgentRegistry::codex(), huge, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt).error().kind,
             PanelLaunchError::Kind::argumentTooLong);
}

void AgentArgvTest::longCodexPromptGoesThroughStandardInput()
{
    // The leading dash shows that a prompt sent this way needs no separator to be kept apart from
    // the options.
    const QString huge = "-begins with a dash " + QString(200 * 1024, 'y');
    const auto command = AgentArgv::headlessCommand(AgentRegistry::codex(), huge, std::nullopt, std::nullopt, true, std::nullopt,
                                                    std::nullopt);
    QVERIFY(command.ok());
    // A lone dash in the prompt's place tells Codex to read it from standard input, so the
    // argument list stays short however long the prompt is.
    QCOMPARE(command->args.last(), QString("-"));
    const QJsonObject parsed = runFake("fake-codex.py", command->args, command->standardInput);
    // The fake agent reports what it read, so a prompt cut short or changed on the way would show
    // here.
    QCOMPARE(parsed["stdin"].toString(), huge);
}

void AgentArgvTest::workstreamBriefReachesTheInstructions()
{
    QTemporaryDir dir;
    const QString brief = dir.filePath("ws-1/CLAUDE.md");
    QVERIFY(QDir().mkpath(dir.filePath("ws-1")));
    QFile file(brief);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Ship the checkout page first.");
    // Closing writes out the buffered text; before that, reading the file by its path could find
    // it empty.
    file.close();
    const WorkstreamLaunch launch{"Checkout", "Shop", brief};
    const auto text = AgentArgv::workstreamText(launch);
    QVERIFY(text.has_value());
    // The brief's own text has to be in the result, not just the path to it, together with the
    // fixed warning checked next.
    QVERIFY(text->contains("Ship the checkout page first."));
    QVERIFY(text->contains("The brief is not part of the repository: never commit it or copy it there."));
    // Without a workstream there is no text, which start and resume take as nothing to add.
    QVERIFY(!AgentArgv::workstreamText(std::nullopt));

    // Without grants the workstream's text is the whole system prompt, with no server instructions
    // before it.
    const QStringList args = AgentArgv::start(AgentRegistry::claudeCode(), S, std::nullopt, none(), text, std::nullopt, std::nullopt).value();
    QCOMPARE(args, (QStringList{"--session-id", S, "--append-system-prompt", *text}));
}

// No GUI is needed: the tests only build arguments, use files and run child processes.
QTEST_GUILESS_MAIN(AgentArgvTest)
#include "tst_AgentArgv.moc"
