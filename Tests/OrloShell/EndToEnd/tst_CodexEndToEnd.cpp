// The real Codex (the pinned version in node_modules) against the model
// stand-in: in an Orlo terminal panel, followed live through its rollout,
// headless, and asked for its models by Orlo's model discovery. Each run
// starts the agent once and takes it through every case it can show in that
// session.
//
// With ORLO_RECORD_FIXTURES=<folder> the screens read here and the rollout are
// written there, to renew the fixtures of the screen-reader tables.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Agents/AuthFailureScreen.h"
#include "OrloCore/Indexing/TranscriptReader.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloShell/Accounts/AgentModelDiscovery.h"
#include "OrloShell/Launch/SignInOffer.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/SessionFollower.h"
#include "Support/Shell/AgentRun.h"
#include "Support/Shell/ErroredTurns.h"
#include "Support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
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

const AgentSignalMap& signalMap()
{
    return AgentRegistry::codex().signalMap;
}

// The rollouts below a Codex home's sessions folder.
QStringList rollouts(const AgentHome& home)
{
    QStringList files;
    QDirIterator it(home.transcriptRoot(), {"rollout-*.jsonl"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

class CodexEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!AgentHome::program(AgentID::codex).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::codex)));
    }

    void inATerminalPanel();
    void turnsEndedOnAnError();
    void headless();
    void modelDiscovery();
};

void CodexEndToEndTest::inATerminalPanel()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::codex, standIn.baseUrl());
    QVERIFY(home.isValid());
    QTemporaryDir scratch;
    SessionFollower follower(AgentID::codex, home.configDir(), scratch.filePath("index.sqlite3"));
    QCOMPARE(follower.start(), QString());

    // A command that leaves the sandbox, under a policy that asks first.
    standIn.reply({
        Reply::toolCall("exec_command", {{"cmd", "touch approved.txt"},
                                         {"sandbox_permissions", "require_escalated"},
                                         {"justification", "Create the marker file"}}),
        Reply::message("Created approved.txt."),
    });

    AgentPanel panel(home);
    QCOMPARE(panel.start(QStringLiteral("Create approved.txt")), QString());
    AgentStateLog states(follower, panel);

    QString screen = panel.awaitScreen([](const QString& s) { return ApprovalPrompt::kind(s, signalMap()).has_value(); },
                                 "command-approval");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QCOMPARE(ApprovalPrompt::kind(screen, signalMap()), ApprovalPrompt::Kind::approval);
    QCOMPARE(ApprovalPrompt::question(screen), QStringLiteral("Would you like to run the following command?"));
    const QList<ApprovalPrompt::Option> options = ApprovalPrompt::options(screen);
    QCOMPARE(options.size(), 3);
    QCOMPARE(options[0].label, QStringLiteral("Yes, proceed"));
    QCOMPARE(options[0].role(ApprovalPrompt::Kind::approval), Role::allowOnce);
    QCOMPARE(options[0].shortLabel(ApprovalPrompt::Kind::approval), QStringLiteral("Allow once"));
    QVERIFY(options[0].isSelected);
    QCOMPARE(options[1].role(ApprovalPrompt::Kind::approval), Role::broaden);
    QCOMPARE(options[2].role(ApprovalPrompt::Kind::approval), Role::deny);
    QTRY_COMPARE_WITH_TIMEOUT(states.current(), State::blocked(Cause::approval), patience);

    panel.type(options[0].key);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.projectDir() + "/approved.txt"), patience);
    QVERIFY2(follower.waitForEvent([](const ParsedEvent& e) { return e.type == u"task_complete"; }, patience),
             qPrintable(panel.screen()));
    QVERIFY(panel.waitForText("Created approved.txt.", patience));
    QTRY_COMPARE_WITH_TIMEOUT(states.current(), State::done(), patience);
    states.sample();
    const QString path = states.path();
    static const QRegularExpression expected("^starting (idle )?(working )?blocked\\(approval\\) working done$");
    QVERIFY2(expected.match(path).hasMatch(), qPrintable(path));
    const QString session = follower.mainSessionId();
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    QCOMPARE(AgentStateResolver::resolve(follower.evidence(session, panel.screen(), true, later)), State::idle());
    const QList<ModelApiStandIn::Request> turns = standIn.conversationRequests();
    QVERIFY(turns.size() >= 2);
    QCOMPARE(turns[0].lastUserText(), QStringLiteral("Create approved.txt"));
    QCOMPARE(turns[1].toolResults().size(), 1);

    // The service refuses the key: Codex reconnects, then gives up.
    standIn.replyToEverything(Reply::error(401));
    panel.submit("Say hi");
    screen = panel.awaitScreen([](const QString& s) { return s.contains("Reconnecting"); }, "sign-in-retrying");
    QVERIFY2(AuthFailureScreen::isShowing(screen, signalMap().authFailureScreenPatterns), qPrintable(panel.screen()));
    screen = panel.awaitScreen([](const QString& s) { return s.contains("\u25A0 unexpected status 401"); }, "sign-in-failed");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY(!screen.contains("Unexpected status"));
    QVERIFY(AuthFailureScreen::isShowing(screen, signalMap().authFailureScreenPatterns));

    // A rate limit: Codex gives up at once and ends the turn.
    standIn.replyToEverything(Reply::error(429));
    panel.submit("Say hi again");
    screen = panel.awaitScreen([](const QString& s) { return AgentSignalMap::screenShows(s, signalMap().rateLimitScreenPatterns); },
                         "rate-limit");
    QVERIFY2(!screen.isEmpty(), qPrintable(panel.screen()));
    QVERIFY(!AuthFailureScreen::isShowing(screen.section("Say hi again", 1), signalMap().authFailureScreenPatterns));
    // The 401 of the turn before is still on screen: the newer 429 decides.
    Panel shown;
    shown.kind = PanelKind::agent;
    shown.agentId = AgentID::codex;
    QVERIFY(!SignInOffer::showsAuthFailure(shown, screen));
    QTRY_VERIFY_WITH_TIMEOUT(!follower.spine(session).inTurn(), patience);
    QVERIFY(!AgentStateResolver::resolve(follower.evidence(session, screen, true, later)).isWaitingOnHuman());

    const QStringList files = rollouts(home);
    QCOMPARE(files.size(), 1);
    recordFixture("transcripts/codex/stand-in/" + QFileInfo(files.first()).fileName(), readFile(files.first()));
}

// The service fails a turn in other ways than a refused key or a rate limit:
// Codex ends the turn with its own error line, and its rollout tells nothing
// of it (the turn ends with "task_complete", no last message). The line is a
// failed turn, not a rate limit nor a failed sign-in; an answer that quotes
// such words is none.
void CodexEndToEndTest::turnsEndedOnAnError()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::codex, standIn.baseUrl());
    QVERIFY(home.isValid());
    QTemporaryDir scratch;
    SessionFollower follower(AgentID::codex, home.configDir(), scratch.filePath("index.sqlite3"));
    QCOMPARE(follower.start(), QString());

    turnsEndOnTheirErrors(standIn, home, AgentID::codex,
                          QStringLiteral("The log shows \"error: unexpected status 500 Internal Server Error\" and then "
                                         "\"stream disconnected before completion\"; the server failed, not the client."),
                          {
                              {"server-error", Reply::error(500), QStringLiteral("Say hi")},
                              {"service-unavailable", Reply::error(503), QStringLiteral("Say hi now")},
                              {"bad-request", Reply::error(400), QStringLiteral("Say hi again")},
                              {"connection-dropped", Reply::dropConnection(), QStringLiteral("Say hi once more")},
                          },
                          [&] { QTRY_VERIFY_WITH_TIMEOUT(!follower.spine(follower.mainSessionId()).inTurn(), patience); });
}

void CodexEndToEndTest::headless()
{
    ModelApiStandIn standIn;
    QVERIFY(standIn.listen());
    AgentHome home(AgentID::codex, standIn.baseUrl());
    standIn.reply(Reply::message("Headless answer."));

    const HeadlessRun run = runHeadless(home, QStringLiteral("Answer without tools"));
    QVERIFY2(run.result.ok(), qPrintable(run.result.reason()));
    QVERIFY2(run.result->exitStatus == 0, qPrintable(run.result->stderr));
    // The answer arrives in the receipt file Orlo reads.
    QCOMPARE(readFile(run.receiptPath).trimmed(), QByteArray("Headless answer."));
    const QList<ModelApiStandIn::Request> turns = standIn.conversationRequests();
    QCOMPARE(turns.size(), 1);
    QCOMPARE(turns.first().lastUserText(), QStringLiteral("Answer without tools"));

    // The run is Orlo's own: it leaves no rollout to list as a session.
    QCOMPARE(rollouts(home), QStringList());
}

// Orlo's model discovery asks the real "codex app-server" (no model service
// is needed for the list).
void CodexEndToEndTest::modelDiscovery()
{
    AgentHome home(AgentID::codex, QStringLiteral("http://127.0.0.1:9"));
    AgentModelDiscovery::Services services = AgentModelDiscovery::defaultServices();
    const QString program = AgentHome::program(AgentID::codex);
    services.locateCodex = [program] { return std::optional<QString>(program); };
    services.processEnvironment = home.environment();
    services.codexTimeoutSeconds = 60;

    std::optional<AgentModelDiscoveryOutcome> outcome;
    QObject owner;
    AgentModelDiscovery::list(AgentID::codex, home.configDir(), &owner,
                              [&outcome](AgentModelDiscoveryOutcome result) { outcome = std::move(result); }, services);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 70000);
    QVERIFY2(outcome->options(), outcome->error() ? qPrintable(outcome->error()->description()) : "");
    const QList<AgentModelOption> models = *outcome->options();
    QVERIFY2(models.size() >= 2, qPrintable(QString::number(models.size())));
    int defaults = 0;
    for (const AgentModelOption& model : models) {
        QVERIFY(!model.displayName.isEmpty());
        defaults += model.isDefault;
    }
    QCOMPARE(defaults, 1);
    const auto known = std::find_if(models.begin(), models.end(), [](const AgentModelOption& m) {
        return m.id == AgentRegistry::codex().headlessDefaultModelName;
    });
    QVERIFY2(known != models.end(), "the headless default model is among Codex's models");
}

QTEST_MAIN(CodexEndToEndTest)
#include "tst_CodexEndToEnd.moc"
