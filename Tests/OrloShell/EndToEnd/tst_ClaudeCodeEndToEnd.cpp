// The real Claude Code (the pinned version in node_modules) against the model
// stand-in: in an Orlo terminal panel, followed live through its transcript,
// and headless. Each run starts the agent once and takes it through every
// case it can show in that session.
//
// With ORLO_RECORD_FIXTURES=<folder> the screens read here and the transcript
// are written there, to renew the fixtures of the screen-reader tables.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Agents/AuthFailureScreen.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptReader.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloShell/Launch/SignInOffer.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/SessionFollower.h"
#include "Support/Shell/AgentRun.h"
#include "Support/Shell/ErroredTurns.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Role = ApprovalPrompt::Option::Role;
using State = AgentActivityState;
using Cause = AgentActivityState::Cause;

namespace {

constexpr int patience = 60000;

QList<Role> roles(const QList<ApprovalPrompt::Option>& options, ApprovalPrompt::Kind kind)
{
    QList<Role> result;
    for (const ApprovalPrompt::Option& option : options)
        result.append(option.role(kind));
    return result;
}

QStringList labels(const QList<ApprovalPrompt::Option>& options)
{
    QStringList result;
    for (const ApprovalPrompt::Option& option : options)
        result.append(option.label);
    return result;
}

QJsonObject question(const QString& text, const QString& header, const QStringList& answers, bool multiSelect = false)
{
    QJsonArray options;
    for (const QString& answer : answers)
        options.append(QJsonObject{{"label", answer}, {"description", answer + " for the service"}});
    return {{"question", text}, {"header", header}, {"multiSelect", multiSelect}, {"options", options}};
}

const AgentSignalMap& signalMap()
{
    return AgentRegistry::claudeCode().signalMap;
}

std::optional<ApprovalPrompt::Kind> menu(const QString& screen)
{
    return ApprovalPrompt::kind(screen, signalMap());
}

// Waits for a menu of the kind and returns its screen, recorded as name.
QString awaitMenu(AgentPanel& panel, ApprovalPrompt::Kind kind, const QString& name)
{
    return panel.awaitScreen([kind](const QString& s) { return menu(s) == kind; }, name);
}

} // namespace

class ClaudeCodeEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
    }

    void inATerminalPanel();
    void aMenuScrolledInAShortPane();
    void aFailedFirstRequestIsPartOfTheTurn();
    void turnsEndedOnAnError();
    void headless();

};

void ClaudeCodeEndToEndTest::inATerminalPanel()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::claudeCode, standIn.baseUrl());
    QVERIFY(home.isValid());
    QTemporaryDir scratch;
    SessionFollower follower(AgentID::claudeCode, home.configDir(), scratch.filePath("index.sqlite3"));
    QCOMPARE(follower.start(), QString());
    const QString notes = home.projectDir() + "/notes.md";

    standIn.reply({
        Reply::toolCall("Bash", {{"command", "touch approved.txt"}, {"description", "Create the marker file"}}),
        Reply::toolCall("Write", {{"file_path", notes}, {"content", "# Notes\n"}}),
        Reply::toolCall("Edit", {{"file_path", notes}, {"old_string", "# Notes"}, {"new_string", "# Service notes"}}),
        Reply::toolCall("AskUserQuestion",
                        {{"questions", QJsonArray{question("Which database should the service use?", "Database", {"SQLite", "PostgreSQL"})}}}),
        Reply::toolCall("AskUserQuestion",
                        {{"questions", QJsonArray{question("Which test runner should the project use?", "Tests", {"Catch2", "GoogleTest"}),
                                                  question("Which checks should run on every commit?", "Checks",
                                                           {"Lint", "Unit tests", "Benchmarks"}, true)}}}),
        Reply::message("The service is set up."),
    });

    AgentPanel panel(home);
    QCOMPARE(panel.start(QStringLiteral("Set up the service")), QString());
    AgentStateLog states(follower, panel);

    // Approval menus (Bash, Write, Edit), read as the workspace controller
    // reads them and answered with "1".
    QString screen = awaitMenu(panel, ApprovalPrompt::Kind::approval, "bash-approval");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Do you want to proceed?"));
    QList<ApprovalPrompt::Option> options = ApprovalPrompt::options(screen);
    QCOMPARE(roles(options, ApprovalPrompt::Kind::approval), (QList<Role>{Role::allowOnce, Role::broaden, Role::broaden, Role::deny}));
    QVERIFY(options.first().isSelected);
    QCOMPARE(states.current(), State::blocked(Cause::approval));
    panel.type(options.first().key);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.projectDir() + "/approved.txt"), patience);

    screen = awaitMenu(panel, ApprovalPrompt::Kind::approval, "write-approval");
    QVERIFY2(screen.contains("notes.md"), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Do you want to create notes.md?"));
    QCOMPARE(roles(ApprovalPrompt::options(screen), ApprovalPrompt::Kind::approval).first(), Role::allowOnce);
    panel.type("1");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(notes), patience);

    screen = panel.awaitScreen([](const QString& s) { return menu(s) && s.contains("make this edit"); }, "edit-approval");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Do you want to make this edit to notes.md?"));
    panel.type("1");
    QTRY_COMPARE_WITH_TIMEOUT(readFile(notes), QByteArray("# Service notes\n"), patience);

    // One question: the menu is a question; "1" answers it.
    screen = awaitMenu(panel, ApprovalPrompt::Kind::question, "question-single");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Which database should the service use?"));
    options = ApprovalPrompt::options(screen);
    QCOMPARE(labels(options), (QStringList{"SQLite", "PostgreSQL", "Type something else"}));
    QCOMPARE(roles(options, ApprovalPrompt::Kind::question), (QList<Role>{Role::other, Role::other, Role::freeform}));
    QCOMPARE(states.current(), State::blocked(Cause::question));
    panel.type("1");

    // Two questions in tabs: a single choice, several answers, the review.
    screen = panel.awaitScreen([](const QString& s) { return menu(s) && s.contains("Which test runner"); }, "question-tabs");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Which test runner should the project use?"));
    panel.type("1");
    screen = panel.awaitScreen([](const QString& s) { return menu(s) && s.contains("Which checks"); }, "question-multiple");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::kind(screen, signalMap()), ApprovalPrompt::Kind::question);
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Which checks should run on every commit?"));
    options = ApprovalPrompt::options(screen);
    QCOMPARE(labels(options), (QStringList{"Lint", "Unit tests", "Benchmarks", "Type something else"}));
    QCOMPARE(options.last().role(ApprovalPrompt::Kind::question), Role::freeform);
    panel.type("1");
    QVERIFY2(panel.waitForText(QStringLiteral("1. [\u2714] Lint"), patience), qPrintable(panel.screen()));
    panel.type("2");
    screen = panel.awaitScreen([](const QString& s) { return s.contains(QStringLiteral("2. [\u2714] Unit tests")); },
                         "question-multiple-checked");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(labels(ApprovalPrompt::options(screen)).first(), QStringLiteral("Lint"));
    panel.pressRight();
    screen = panel.awaitScreen([](const QString& s) { return menu(s) && s.contains("Submit answers"); }, "question-review");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(labels(ApprovalPrompt::options(screen)), (QStringList{"Submit answers", "Cancel"}));
    QCOMPARE(ApprovalPrompt::question(screen), std::nullopt);
    panel.type("1");

    // The answers reach the agent and its transcript, and the turn ends.
    QVERIFY(standIn.waitForConversationRequests(6, patience));
    const QList<ModelApiStandIn::Request::ToolResult> answered = standIn.conversationRequests()[5].toolResults();
    QCOMPARE(answered.size(), 1);
    QVERIFY2(answered.first().output.contains("Catch2") && answered.first().output.contains("Unit tests"),
             qPrintable(answered.first().output));
    QVERIFY2(follower.waitForEvent([](const ParsedEvent& e) { return e.type == u"assistant:end_turn"; }, patience),
             qPrintable(panel.screen()));
    const QString transcriptPath =
        home.transcriptRoot() + "/" + ProjectPathResolver::encode(home.projectDir()) + "/" + panel.sessionId() + ".jsonl";
    const QByteArray transcript = readFile(transcriptPath);
    QVERIFY(transcript.contains("\"SQLite\""));
    QVERIFY(transcript.contains("Lint, Unit tests"));
    // At the end of the turn Claude Code may offer to change its permission
    // mode: a question, which the user declines.
    QElapsedTimer declined;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            if (panel.screen().contains("esc to decline") && (!declined.isValid() || declined.elapsed() > 3000)) {
                declined.start();
                panel.pressEscape();
            }
            return states.current() == State::done();
        }(),
        qPrintable(states.path() + "\n" + panel.screen()), patience);
    states.sample();

    // Working, then blocked by each approval and each question and working
    // again after it, then done; never stalled. (Before the transcript shows
    // the first tool call the session is idle; a state that lasts less than a
    // screen refresh may go unseen.)
    const QString path = states.path();
    static const QRegularExpression expected(
        "^starting (idle )?(working )?(blocked\\(approval\\) working ){1,3}(blocked\\(question\\) (working )?){1,3}done$");
    QVERIFY2(expected.match(path).hasMatch(), qPrintable(path));
    // The turn is closed: however long the session stays quiet, it never
    // reads as stalled.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    QCOMPARE(AgentStateResolver::resolve(follower.evidence(panel.sessionId(), panel.screen(), true, later)), State::idle());
    // What Claude Code sent the model is not the conversation.
    const auto search = follower.index()->search(QStringLiteral("Primary working directory"));
    QVERIFY(search && search->isEmpty());

    // A rate limit in the middle of a turn: Claude Code retries for minutes,
    // and the session waits for the service, not for the user: it shows as
    // rate limited, not as running.
    standIn.reply(Reply::toolCall("Read", {{"file_path", notes}}));
    standIn.setFallback(Reply::error(429));
    panel.submit("Read the notes");
    screen = panel.awaitScreen([](const QString& s) { return AgentSignalMap::screenShows(s, signalMap().rateLimitScreenPatterns); },
                         "rate-limit-retrying");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY(follower.spine(panel.sessionId()).inTurn());
    const AgentWorkEvidence waiting = follower.evidence(panel.sessionId(), screen, true, later);
    QVERIFY(waiting.rateLimitOnScreen);
    QCOMPARE(AgentStateResolver::resolve(waiting), State::rateLimited());
    QVERIFY(!AuthFailureScreen::isShowing(screen, signalMap().authFailureScreenPatterns));
    panel.pressEscape();
    standIn.setFallback(Reply::message("Done."));

    // A rejected key: the retries, then the end of them.
    standIn.replyToEverything(Reply::error(401));
    panel.submit("Say hi");
    screen = panel.awaitScreen([](const QString& s) { return AuthFailureScreen::isShowing(s, signalMap().authFailureScreenPatterns); },
                         "sign-in-retrying");
    QVERIFY2(screen.contains("401 invalid x-api-key"), qPrintable(panel.screen()));
    standIn.replyToEverything(Reply::error(401).withHeader("x-should-retry", "false"));
    screen = panel.awaitScreen([](const QString& s) { return s.contains("Fix external API key"); }, "sign-in-failed");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY(!screen.contains("401"));
    QVERIFY(AuthFailureScreen::isShowing(screen, signalMap().authFailureScreenPatterns));

    recordFixture("transcripts/claude/stand-in/" + QFileInfo(transcriptPath).fileName(), readFile(transcriptPath));
}

// The service fails the turn's first request: Claude Code retries, and the
// session is in its turn all along, not idle.
void ClaudeCodeEndToEndTest::aFailedFirstRequestIsPartOfTheTurn()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::claudeCode, standIn.baseUrl());
    QTemporaryDir scratch;
    SessionFollower follower(AgentID::claudeCode, home.configDir(), scratch.filePath("index.sqlite3"));
    QCOMPARE(follower.start(), QString());
    standIn.replyToEverything(Reply::error(500));
    AgentPanel panel(home);
    QCOMPARE(panel.start(QStringLiteral("Say hi")), QString());

    const QString screen = panel.awaitScreen(
        [](const QString& s) { return AgentSignalMap::screenShows(s, signalMap().retryScreenPatterns); }, "server-error-retrying");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY(!AgentSignalMap::screenShows(screen, signalMap().rateLimitScreenPatterns));
    QVERIFY(!AuthFailureScreen::isShowing(screen, signalMap().authFailureScreenPatterns));
    // The transcript holds the prompt and nothing that opens a turn.
    QTRY_VERIFY_WITH_TIMEOUT(!follower.mainSessionId().isEmpty(), patience);
    QVERIFY(!follower.spine(panel.sessionId()).inTurn());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(AgentStateResolver::resolve(follower.evidence(panel.sessionId(), screen, true, now)), State::working(0));

    // The user gives up on it: the turn is over.
    panel.pressEscape();
    const std::optional<QString> stopped = panel.waitForScreen(
        [](const QString& s) { return !AgentSignalMap::screenShows(s, signalMap().retryScreenPatterns); }, patience);
    QVERIFY(stopped);
    QCOMPARE(AgentStateResolver::resolve(follower.evidence(panel.sessionId(), *stopped, true, now.addSecs(3600))),
             State::idle());
}

// The service fails a turn in other ways than a refused key or a rate limit:
// Claude Code gives up (after its retries, here cut to two) and ends the turn
// with its own error line. The line is a failed turn, not a rate limit nor a
// failed sign-in; an answer that quotes such words is none.
void ClaudeCodeEndToEndTest::turnsEndedOnAnError()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::claudeCode, standIn.baseUrl());
    QVERIFY(home.isValid());
    const QString settingsPath = home.configDir() + "/settings.json";
    QJsonObject settings = QJsonDocument::fromJson(readFile(settingsPath)).object();
    settings.insert("env", QJsonObject{{"CLAUDE_CODE_MAX_RETRIES", "2"}});
    writeFile(settingsPath, QJsonDocument(settings).toJson());

    turnsEndOnTheirErrors(standIn, home, AgentID::claudeCode,
                          QStringLiteral("The log shows \"API Error: 500 Internal server error\" and then \"Connection error.\"; "
                                         "the server failed, not the client."),
                          {
                              {"server-error", Reply::error(500), QStringLiteral("Say hi")},
                              {"bad-request", Reply::error(400), QStringLiteral("Say hi again")},
                              {"connection-dropped", Reply::dropConnection(), QStringLiteral("Say hi once more")},
                          });
}

void ClaudeCodeEndToEndTest::headless()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::claudeCode, standIn.baseUrl());
    standIn.reply(Reply::message("Headless answer."));

    const HeadlessRun run = runHeadless(home, QStringLiteral("Answer without tools"));
    QVERIFY2(run.result.ok(), qPrintable(run.result.reason()));
    QVERIFY2(run.result->exitStatus == 0, qPrintable(run.result->stderr));
    QCOMPARE(run.result->stdout.trimmed(), QStringLiteral("Headless answer."));
    // Orlo's tool-free run offers the model no tools at all.
    const QList<ModelApiStandIn::Request> sent = standIn.conversationRequests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().toolNames, QStringList());
    // (Claude Code puts the git status ahead of the prompt when a folder
    // above the project looks like a repository.)
    QVERIFY2(sent.first().lastUserText().trimmed().endsWith(QStringLiteral("Answer without tools")),
             qPrintable(sent.first().lastUserText()));
    QCOMPARE(sent.first().headers.value("x-api-key"), QByteArray(AgentHome::apiKey));

    // The run is Orlo's own: it leaves no transcript to list as a session.
    const QString path =
        home.transcriptRoot() + "/" + ProjectPathResolver::encode(home.projectDir()) + "/" + run.sessionId + ".jsonl";
    QVERIFY2(!QFile::exists(path), qPrintable(path));
}

QTEST_MAIN(ClaudeCodeEndToEndTest)
#include "tst_ClaudeCodeEndToEnd.moc"

void ClaudeCodeEndToEndTest::aMenuScrolledInAShortPane()
{
    // In a pane of few rows Claude Code shows part of its menu and marks
    // that more lies below: what shows reads as the approval it is.
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::claudeCode, standIn.baseUrl());
    QVERIFY(home.isValid());
    standIn.reply({Reply::toolCall("Bash", {{"command", "touch approved.txt"}, {"description", "Create the marker file"}}),
                   Reply::message("Done.")});
    AgentPanel panel(home, 10, 120);
    QCOMPARE(panel.start(QStringLiteral("Make the marker")), QString());
    const QString screen = awaitMenu(panel, ApprovalPrompt::Kind::approval, "bash-approval-scrolled");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    const QList<ApprovalPrompt::Option> options = ApprovalPrompt::options(screen);
    QVERIFY2(options.size() >= 2, qPrintable(screen));
    QCOMPARE(roles(options, ApprovalPrompt::Kind::approval).mid(0, 2), (QList<Role>{Role::allowOnce, Role::broaden}));
    // Its "No" lies below: nothing is offered that could not be refused.
    if (!roles(options, ApprovalPrompt::Kind::approval).contains(Role::deny))
        QVERIFY2(ApprovalPrompt::answers(options, ApprovalPrompt::Kind::approval).isEmpty(), qPrintable(screen));
}
