// How Orlo tells the user an agent needs them, end to end: two real Claude
// Code agents against the model stand-in, the environment's inbox, a desktop
// notification server on a private bus, the cue player and the notch overlay.

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/Notch/NotchHostingView.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/NotchChipState.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NativeNotifier.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/NotificationServer.h"
#include "Support/Shell/PrivateBus.h"
#include "Support/ModeOffers.h"
#include "Support/TestEnvironmentServices.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 60000;

// Clicks the first answer of the open overlay.
void clickFirstAnswer(NotchHostWindow& notch)
{
    NotchHostingView* view = notch.hostingView();
    QTRY_COMPARE(view->openness(), 1.0);
    const NotchSurface::Geometry geometry = view->surface().geometry(view->size(), 1);
    const auto hits = view->surface().panel().layout(geometry.panel.width()).hits;
    const auto answer = std::find_if(hits.cbegin(), hits.cend(), [](const NotchPanelContent::Hit& hit) {
        return hit.kind == NotchPanelContent::Hit::Kind::answer;
    });
    QVERIFY(answer != hits.cend());
    QTest::mouseClick(view, Qt::LeftButton, {}, (answer->rect.center() + geometry.panel.topLeft()).toPoint());
}

} // namespace

class AttentionEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void oneOfTwoAgentsNeedsTheUser();
};

// One of two agents asks to run a command: the overlay's chip turns to the
// needs-you rows, the desktop shows the project, the blocked cue
// starts. The answer clicked in the overlay is typed into that agent's
// terminal; the row leaves and the notification is taken back.
void AttentionEndToEndTest::oneOfTwoAgentsNeedsTheUser()
{
    QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(),
             qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    NotificationServer server(bus.connect(QStringLiteral("server")), {QStringLiteral("actions")});
    QVERIFY(server.isRegistered());

    GitFixture git;
    const QString repo = git.createRepository(QStringLiteral("project"));
    ModelApiStandIn model;
    QVERIFY(model.listen());
    AgentHome agentHome(AgentID::claudeCode, model.baseUrl(), repo);
    QVERIFY(agentHome.isValid());
    // A user who has not yet seen Claude Code's offer of auto mode, which it
    // makes over the first question on the days it makes it.
    agentHome.letClaudeCodeOfferAutoMode();
    model.setFallback(Reply::message(QStringLiteral("Done.")));

    AppEnvironment::Services services = environmentServices(git.root(), agentHome.home(), realAgents(),
                                                            [&agentHome] { return agentHome.environment(); });
    // Another application is in front: the alert goes to the desktop.
    services.isAppActive = [] { return false; };
    QList<SoundCue> played;
    services.play = [&played](SoundCue cue) { played.append(cue); };
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    services.makeNotifier = [client](AlertOpened onJump) {
        return std::make_unique<NativeNotifier>(std::move(onJump), client);
    };

    AppEnvironment environment(services);
    QVERIFY(environment.notch());
    environment.startIfNeeded();
    WorkspaceController* workspace = environment.workspace();
    const Space space = workspace->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const QString projectId = workspace->addProject(repo, space.id)->id;

    // The first agent waits at its prompt; the second asks to run a command.
    const PanelOpening quiet = workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt);
    QVERIFY(quiet && *quiet);
    model.reply({Reply::toolCall(QStringLiteral("Bash"), {{"command", "echo built > built.txt"},
                                                          {"description", "Write the build marker"}})});
    const PanelOpening asking = workspace->openAgentPanel(projectId, AgentID::claudeCode, QStringLiteral("Build it"));
    QVERIFY(asking && *asking);
    const Panel panel = **asking;
    // Claude Code may open with an offer to change its permission mode, a
    // question the user declines first.
    QHash<QString, QElapsedTimer> declinedAt;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            declineModeOffers(environment, declinedAt);
            return workspace->showingPrompt(panel.id).has_value()
                   && workspace->showingPrompt(panel.id)->kind == ApprovalPrompt::Kind::approval
                   && !workspace->showingPrompt((*quiet)->id);
        }(),
        patience);

    environment.tick();
    environment.tick();
    QTRY_COMPARE(InboxRow::live(environment.inbox()->rows()).size(), 1);
    const InboxRow row = InboxRow::live(environment.inbox()->rows()).first();
    QCOMPARE(row.sessionId, panel.sessionId);
    NotchHostWindow& notch = *environment.notch();
    QCOMPARE(notch.chipState().which, NotchChipState::Case::rows);
    QCOMPARE(notch.chipState().kind, InboxRow::Kind::blocked);
    QTRY_COMPARE(server.shown.size(), 1);
    const NotificationServer::Shown shown = server.shown.values().first();
    // The project, and the branch checked out there once the repository's
    // branches are known.
    QVERIFY2(shown.summary == QStringLiteral("project") || shown.summary == QStringLiteral("project \u00b7 main"),
             qPrintable(shown.summary));
    QVERIFY(played.contains(SoundCue::blocked));

    // For the prompt's life the session needs the user: the tool-use line
    // Claude Code wrote just before it drew the prompt, read late, takes
    // nothing away (the sidebar's row, the sky's dot and the break's card
    // all read this flag).
    for (int second = 0; second < 5; ++second) {
        QTest::qWait(1000);
        environment.tick();
        declineModeOffers(environment, declinedAt);
        QVERIFY2(workspace->showingPrompt(panel.id), qPrintable(workspace->controller(panel.id)->screenText()));
        const QList<InboxRow> live = InboxRow::live(environment.inbox()->rows());
        QVERIFY(std::any_of(live.cbegin(), live.cend(), [&](const InboxRow& each) { return each.sessionId == panel.sessionId; }));
        QVERIFY(environment.skyFacts().attentionPanelIds.contains(panel.id));
    }

    // Answered from the overlay: the key reaches the asking agent only.
    notch.popBriefly();
    QStringList answered;
    const auto typeAnswer = notch.onAnswer;
    notch.onAnswer = [&](const QString& panelId, const QString& key, const std::optional<NotchActivityItem::Prompt>& asked) {
        answered << panelId + ' ' + key;
        typeAnswer(panelId, key, asked);
    };
    const qsizetype blockedCues = played.count(SoundCue::blocked);
    clickFirstAnswer(notch);
    QCOMPARE(answered, QStringList{panel.id + QStringLiteral(" 1")});
    QTRY_VERIFY_WITH_TIMEOUT(!workspace->showingPrompt(panel.id), patience);
    // Claude Code's own offer to change its mode may come up in either panel
    // at any time from here: the user declines it whenever it shows.
    QHash<QString, QElapsedTimer> declinedAfter;
    QVERIFY(QTest::qWaitFor(
        [&] {
            environment.tick();
            declineModeOffers(environment, declinedAfter);
            return InboxRow::live(environment.inbox()->rows()).isEmpty() && server.shown.isEmpty();
        },
        patience));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(repo + QStringLiteral("/built.txt")), patience);

    // The agent finishes its turn and waits at its prompt (writing its
    // permission mode again): nothing needs the user, no alert comes back.
    QVERIFY(QTest::qWaitFor(
        [&] {
            environment.tick();
            declineModeOffers(environment, declinedAfter);
            return environment.panelStates().value(panel.id).isAtRest();
        },
        patience));
    for (int i = 0; i < 6; ++i) {
        environment.tick();
        declineModeOffers(environment, declinedAfter);
        QTest::qWait(750);
    }
    QVERIFY(InboxRow::live(environment.inbox()->rows()).isEmpty());
    QVERIFY(server.shown.isEmpty());
    // Only an agent's own offer, when one made it meanwhile, was a question
    // (offers shown at once share one cue).
    const qsizetype laterCues = played.count(SoundCue::blocked) - blockedCues;
    QVERIFY2(laterCues <= declinedAfter.size(),
             qPrintable(QStringLiteral("%1 cues, %2 offers").arg(laterCues).arg(declinedAfter.size())));

    workspace->terminateAll();
    QTRY_COMPARE_WITH_TIMEOUT(workspace->exitingProcessCount(), 0, patience);
}

QTEST_MAIN(AttentionEndToEndTest)
#include "tst_AttentionEndToEnd.moc"
