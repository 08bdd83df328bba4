// The whole application environment over temporary support and agent
// folders: real SQLite, git, transcript watchers, terminals and tool server,
// and in the end-to-end case the real Claude Code against the model stand-in.

#include "Orlo/Dictation/DictationCoordinator.h"
#include "Orlo/Dictation/DictationShortcut.h"
#include "Orlo/Dictation/SpeechEngine.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModeOffers.h"
#include "Support/ModelApiStandIn.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 60000;

QByteArray userLine(const QString& session, const QString& text, const QString& cwd, const QString& time)
{
    return QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"%3",)"
                          R"("message":{"role":"user","content":"%4"}})")
               .arg(session, cwd, time, text)
               .toUtf8()
           + '\n';
}

QByteArray replyLine(const QString& session, const QString& text, const QString& cwd, const QString& time)
{
    return QStringLiteral(R"({"type":"assistant","sessionId":"%1","cwd":"%2","timestamp":"%3",)"
                          R"("message":{"role":"assistant","model":"claude-x","stop_reason":"end_turn",)"
                          R"("content":[{"type":"text","text":"%4"}]}})")
               .arg(session, cwd, time, text)
               .toUtf8()
           + '\n';
}

void appendTo(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(data);
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// An environment over a temporary support folder and agent home; the tick
// runs only when a test calls it.
struct Fixture {
    GitFixture git;
    QString home = git.path(QStringLiteral("home"));
    QString repo = git.createRepository(QStringLiteral("project"));
    QList<int> badges;

    AppEnvironment::Services services(const QMap<QString, QString>& agentEnvironment = {})
    {
        AppEnvironment::Services services = environmentServices(
            git.root(), home, realAgents(), [agentEnvironment] { return agentEnvironment; });
        services.setDockBadge = [this](int count) { badges.append(count); };
        return services;
    }

    // Claude Code's transcript folder of the project under the home.
    QString claudeFolder() const
    {
        return *TranscriptLocation::projectPath(AgentRegistry::claudeCode(), std::nullopt, repo, home);
    }
};

// Counts what dictation asks of the microphone.
struct CountingSpeechEngine : SpeechEngine {
    std::shared_ptr<QPair<int, int>> calls; // starts, stops
    bool start(std::function<void(const QString&)>, std::function<void(double)>,
               std::function<void(const SpeechError&)>) override
    {
        ++calls->first;
        return true;
    }
    void stop() override { ++calls->second; }
};

bool indexKnows(const AppEnvironment& environment, const QString& sessionId)
{
    const auto record = environment.index()->session(sessionId, QDateTime::currentDateTimeUtc());
    return record && *record;
}

QString projectOf(AppEnvironment& environment, const QString& repo)
{
    WorkspaceController* workspace = environment.workspace();
    const Space space = workspace->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    return workspace->addProject(repo, space.id)->id;
}

} // namespace

class AppEnvironmentTest : public QObject {
    Q_OBJECT

private slots:
    // A damaged index.sqlite3 is moved aside; what happened reaches the first
    // window once.
    void damageIsToldOnce()
    {
        Fixture fixture;
        writeFile(fixture.git.path(QStringLiteral("support/index.sqlite3")),
                  QByteArray("this is not a database").repeated(200));
        AppEnvironment environment(fixture.services());
        const QStringList notices = environment.takeStartupNotices();
        QVERIFY2(!notices.isEmpty(), "no notice for a damaged index");
        QVERIFY(environment.takeStartupNotices().isEmpty());
        QVERIFY(!environment.index()->isInMemory());
    }

    // A hand-off block appended to a watched transcript gives one Next item
    // and one card; backfilling the same files twice adds none, and raises no
    // flag.
    void handoffCountsOnce()
    {
        Fixture fixture;
        AppEnvironment environment(fixture.services());
        const QString file = fixture.claudeFolder() + QStringLiteral("/s1.jsonl");
        writeFile(file, userLine("s1", "go", fixture.repo, nowText()));
        environment.startIfNeeded();
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("s1")), patience);

        appendTo(file, replyLine("s1", R"(Done.\n```orlo-handoff\nstatus: green\nnext: ship it\n```)", fixture.repo,
                                 nowText()));
        QTRY_COMPARE_WITH_TIMEOUT(environment.intentModel()->currentNexts().size(), 1, patience);
        QCOMPARE(environment.intentModel()->currentNexts().first().next, QStringLiteral("ship it"));
        QTRY_VERIFY(environment.memoryCards()->latestCard(QStringLiteral("s1")).valueOr({}).has_value());
        const QString cardId = (*environment.memoryCards()->latestCard(QStringLiteral("s1")).valueOr({})).id;

        for (int round = 0; round < 2; ++round) {
            bool done = false;
            environment.backfill([&] { done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, patience);
        }
        QCOMPARE(environment.intentModel()->currentNexts().size(), 1);
        QCOMPARE((*environment.memoryCards()->latestCard(QStringLiteral("s1")).valueOr({})).id, cardId);
        QVERIFY(environment.attention()->flagged().isEmpty());

        // An agent starting in the repository finds the card on its whiteboard.
        Panel starting;
        starting.id = QStringLiteral("starting");
        starting.kind = PanelKind::agent;
        starting.cwd = fixture.repo;
        QVERIFY(environment.workspace()->launchWhiteboard);
        const std::optional<QString> whiteboard = environment.workspace()->launchWhiteboard(starting);
        QVERIFY2(whiteboard && whiteboard->contains(QStringLiteral("ship it")), qPrintable(whiteboard.value_or("none")));
    }

    void discoveryTakesOnlyItsOwnSession_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("user's run replayed by the backfill") << true;
        QTest::newRow("user's run seen live") << false;
    }

    // A panel's agent takes only a session begun after it started: one the
    // user ran in the same folder before is never bound, even when it goes
    // on growing.
    void discoveryTakesOnlyItsOwnSession()
    {
        QFETCH(bool, beforeStart);
        Fixture fixture;
        AppEnvironment environment(fixture.services({{QStringLiteral("HOME"), fixture.home}}));
        const QString outside = fixture.claudeFolder() + QStringLiteral("/outside.jsonl");
        if (beforeStart)
            writeFile(outside, userLine("outside", "mine", fixture.repo, nowText()));
        environment.startIfNeeded();
        const QString projectId = projectOf(environment, fixture.repo);
        if (!beforeStart)
            writeFile(outside, userLine("outside", "mine", fixture.repo, nowText()));
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("outside")), patience);

        // A panel whose agent is a stand-in command: its session is found in
        // the transcripts, not chosen at launch.
        const PanelOpening opened = environment.workspace()->openAgentPanel(
            projectId, AgentID::claudeCode, std::nullopt, QStringLiteral("sh -c 'echo waiting; sleep 60'"));
        QVERIFY(opened && *opened);
        const QString panelId = (**opened).id;
        QTRY_VERIFY_WITH_TIMEOUT(environment.workspace()->isRunning(panelId), patience);

        // The outside session goes on growing: still not the panel's.
        appendTo(fixture.claudeFolder() + QStringLiteral("/outside.jsonl"),
                 userLine("outside", "more", fixture.repo, nowText()));
        QTest::qWait(1500);
        environment.refreshSessions(false);
        QCOMPARE(environment.workspace()->panel(panelId)->sessionId, std::nullopt);

        // The session its agent begins is bound.
        writeFile(fixture.claudeFolder() + QStringLiteral("/own.jsonl"), userLine("own", "go", fixture.repo, nowText()));
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("own")), patience);
        QTRY_COMPARE_WITH_TIMEOUT(environment.workspace()->panel(panelId)->sessionId,
                                  std::optional(QStringLiteral("own")), patience);
        environment.workspace()->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(environment.workspace()->exitingProcessCount(), 0, patience);
    }

    // A panel whose session ended follows the session its agent went on
    // with in the same folder, never a run the user began there earlier.
    void rotationFollowsOnlyItsOwnAgent()
    {
        Fixture fixture;
        AppEnvironment environment(fixture.services({{QStringLiteral("HOME"), fixture.home}}));
        environment.startIfNeeded();
        const QString projectId = projectOf(environment, fixture.repo);
        const QString folder = fixture.claudeFolder();
        writeFile(folder + QStringLiteral("/earlier.jsonl"), userLine("earlier", "mine", fixture.repo, nowText()));
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("earlier")), patience);

        WorkspaceController* workspace = environment.workspace();
        const PanelOpening opened = workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt,
                                                              QStringLiteral("sh -c 'echo waiting; sleep 60'"));
        QVERIFY(opened && *opened);
        const QString panelId = (**opened).id;
        QTRY_VERIFY_WITH_TIMEOUT(workspace->isRunning(panelId), patience);
        workspace->adoptSessionId(QStringLiteral("first"), panelId);
        writeFile(folder + QStringLiteral("/first.jsonl"), userLine("first", "go", fixture.repo, nowText()));
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("first")), patience);
        QVERIFY(environment.index()->markSessionEnded(QStringLiteral("first")).ok());

        // The user's earlier run grows after the bound session ended: kept out.
        QTest::qWait(20);
        appendTo(folder + QStringLiteral("/earlier.jsonl"), userLine("earlier", "more", fixture.repo, nowText()));
        QTest::qWait(1500);
        environment.refreshSessions(false);
        QCOMPARE(workspace->panel(panelId)->sessionId, std::optional(QStringLiteral("first")));

        writeFile(folder + QStringLiteral("/second.jsonl"), userLine("second", "again", fixture.repo, nowText()));
        QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("second")), patience);
        QTRY_COMPARE_WITH_TIMEOUT(workspace->panel(panelId)->sessionId, std::optional(QStringLiteral("second")),
                                  patience);
        workspace->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(workspace->exitingProcessCount(), 0, patience);
    }

    void realAgentEndToEnd();

    // Holding the dictation chord in any window records into the focused
    // field; letting go stops.
    void dictationChordRecordsWhileHeld()
    {
        Fixture fixture;
        AppEnvironment::Services services = fixture.services();
        const auto calls = std::make_shared<QPair<int, int>>(0, 0);
        services.makeSpeechEngine = [calls] {
            auto engine = std::make_unique<CountingSpeechEngine>();
            engine->calls = calls;
            return engine;
        };
        services.keyboardLayout = [] {
            return std::shared_ptr<const KeyboardLayoutSource>(
                XkbKeyboardLayoutSource::fromNames({"evdev", "pc105", "us", {}, {}}));
        };
        AppEnvironment environment(services);
        QVERIFY(!environment.dictationMonitor());
        environment.startIfNeeded();
        QVERIFY(environment.dictationMonitor() && environment.dictationMonitor()->chord());

        QString text;
        environment.dictation()->focusGained(
            QStringLiteral("field"), [&] { return text; }, [&](const QString& written) { text = written; });
        QLineEdit field;
        field.show();
        const quint32 keyD = 40; // evdev's D plus the X offset
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, keyD, 0, 0);
        QApplication::sendEvent(&field, &press);
        QTRY_COMPARE(calls->first, 1);
        QCOMPARE(environment.dictation()->recordingTargetId(), std::optional(QStringLiteral("field")));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, keyD, 0, 0);
        QApplication::sendEvent(&field, &release);
        QCOMPARE(calls->second, 1);
        QVERIFY(!environment.dictation()->isRecording());
    }
};

// The real Claude Code in a panel asks to run a command: within two ticks its
// panel state, inbox row and launcher badge show it; the row's answer types
// the key; the prompt gone, the flag clears. The agent then writes a hand-off
// block: a Next item and a card appear. A message to the now idle agent is
// typed and submitted.
void AppEnvironmentTest::realAgentEndToEnd()
{
    QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(),
             qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
    Fixture fixture;
    ModelApiStandIn model;
    QVERIFY(model.listen());
    AgentHome agentHome(AgentID::claudeCode, model.baseUrl(), fixture.repo);
    QVERIFY(agentHome.isValid());
    fixture.home = agentHome.home();

    model.reply({
        Reply::toolCall(QStringLiteral("Bash"),
                        {{"command", "echo built > built.txt"}, {"description", "Write the build marker"}}),
        Reply::message(QStringLiteral("Built.\n```orlo-handoff\nstatus: green\nnext: run the release checks\n```")),
    });
    model.setFallback(Reply::message(QStringLiteral("Noted.")));

    AppEnvironment environment(fixture.services(agentHome.environment()));
    environment.startIfNeeded();
    const QString projectId = projectOf(environment, fixture.repo);
    const PanelOpening opened =
        environment.workspace()->openAgentPanel(projectId, AgentID::claudeCode, QStringLiteral("Build it"));
    QVERIFY(opened && *opened);
    const Panel panel = **opened;
    QVERIFY(panel.sessionId);
    const QString sessionId = *panel.sessionId;

    // The approval menu on screen: one flag, a blocked inbox row, the badge.
    QTRY_VERIFY_WITH_TIMEOUT(environment.workspace()->showingPrompt(panel.id), patience);
    environment.tick();
    environment.tick();
    QVERIFY(environment.panelStates().value(panel.id).is<NotchActivityItem::State::AwaitingApproval>());
    QCOMPARE(environment.attention()->flagKind(sessionId), std::optional(AttentionKind::awaitingApproval));
    QTRY_COMPARE(InboxRow::live(environment.inbox()->rows()).size(), 1);
    QCOMPARE(environment.inbox()->rows().first().sessionId, std::optional(sessionId));
    QCOMPARE(environment.dockBadgeCount(), 1);
    QCOMPARE(fixture.badges.last(), 1);

    // The answer types only a key the prompt on screen offers, and only for
    // the prompt the row showed.
    const auto item = std::find_if(environment.activityItems().cbegin(), environment.activityItems().cend(),
                                   [&](const NotchActivityItem& each) { return each.id == panel.id; });
    QVERIFY(item != environment.activityItems().cend() && item->prompt());
    const NotchActivityItem::Prompt asked = *item->prompt();
    const QString key = asked.answers.first().key;
    NotchActivityItem::Prompt another = asked;
    another.answers.removeFirst();
    QVERIFY(!environment.answer(panel.id, key, std::nullopt));
    QVERIFY(!environment.answer(panel.id, key, another));
    QVERIFY(environment.answer(panel.id, key, asked));
    QTRY_VERIFY_WITH_TIMEOUT(!environment.workspace()->showingPrompt(panel.id), patience);
    environment.tick();
    QVERIFY(!environment.attention()->isFlagged(sessionId));
    QTRY_COMPARE(environment.dockBadgeCount(), 0);

    // The hand-off block of the agent's reply reaches the intent model.
    QTRY_COMPARE_WITH_TIMEOUT(environment.intentModel()->currentNexts().size(), 1, patience);
    QCOMPARE(environment.intentModel()->currentNexts().first().next, QStringLiteral("run the release checks"));
    QCOMPARE(environment.intentModel()->currentNexts().first().sourceSessionId, std::optional(sessionId));
    QTRY_VERIFY(environment.memoryCards()->latestCard(sessionId).valueOr({}).has_value());
    QVERIFY(QFile::exists(fixture.repo + QStringLiteral("/built.txt")));

    // A message to the idle agent is typed and submitted as its next turn.
    const qsizetype before = model.conversationRequests().size();
    PanelMessageDraft draft;
    draft.kind = PanelMessage::Kind::agent;
    draft.senderPanelId = QStringLiteral("another-panel");
    draft.recipientPanelId = panel.id;
    draft.body = QStringLiteral("The parser is done.");
    environment.courier()->post(draft);
    // Claude Code's own offer to change its mode is a question the notice
    // waits for: the user declines it.
    QHash<QString, QElapsedTimer> declinedAt;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            environment.tick();
            declineModeOffers(environment, declinedAt);
            return model.conversationRequests().size() > before;
        }(),
        patience);
    // The agent is gone before its home is removed.
    environment.workspace()->terminateAll();
    QTRY_COMPARE_WITH_TIMEOUT(environment.workspace()->exitingProcessCount(), 0, patience);
}

QTEST_MAIN(AppEnvironmentTest)
#include "tst_AppEnvironment.moc"
