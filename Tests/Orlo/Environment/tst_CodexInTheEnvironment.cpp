// The real Codex in Orlo's panels, on the whole environment against the model
// stand-in: what Orlo types into it (the hand-off request, a message notice)
// is submitted, its menu asking to run one of Orlo's own tools reads as an
// approval that the overlay's answer reaches, its offer of a newer model
// needs the user before any session exists, a rate limit shows as one, and
// a turn ended on a refused key or a server error is not done.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalSession.h"
#include "Support/RealAgentEnvironment.h"
#include "Support/Shell/AgentRun.h"
#include "Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Coordinator = HandoffCloseCoordinator;

namespace {

// A call of one of Orlo's tools as Codex offers them: by name inside the
// server's namespace.
Reply orloTool(const QString& name, const QJsonObject& input)
{
    return Reply::mcpToolCall(AgentID::codex, QStringLiteral("orlo-panels"), name, input);
}

// The turns the user's (or Orlo's) messages began: requests that carry no
// tool results.
int turnsStartedWith(const ModelApiStandIn& model, const QString& start)
{
    int count = 0;
    for (const auto& request : model.conversationRequests())
        count += request.toolResults().isEmpty() && request.lastUserText().startsWith(start);
    return count;
}

// Ticks until the panel's screen shows a prompt.
bool promptShows(RealAgentEnvironment& setup, const QString& panelId)
{
    return QTest::qWaitFor(
        [&] {
            setup.environment->tick();
            return setup.workspace()->showingPrompt(panelId).has_value();
        },
        patience);
}

// The panel's item in the overlay, after one more tick.
std::optional<NotchActivityItem> itemOf(RealAgentEnvironment& setup, const QString& panelId)
{
    setup.environment->tick();
    for (const NotchActivityItem& item : setup.environment->activityItems())
        if (item.id == panelId)
            return item;
    return std::nullopt;
}

// The rollout of a Codex session in folder whose one turn ends on reply, as
// Codex 0.169 writes it (the recorded session of a Codex panel: its header,
// the turn's context and messages, the reply, the turn's end), moved into
// place whole under configDir's sessions. Only the header and the turn's
// context name the folder. Gives the session.
QString writeRollout(const QString& configDir, const QString& folder, const QString& reply)
{
    const QString recordedId = QStringLiteral("01a27542-496b-7b03-ad52-5422fb199dfe");
    const QString recordedFolder = QStringLiteral("/tmp/OrloShell_tst_CodexEndToEnd-YEBocE/project");
    const QString fixture = QStringLiteral("transcripts/codex/stand-in/rollout-2026-12-14T15-53-28-%1.jsonl");
    const QList<QByteArray> recorded = readFile(fixturePath(fixture.arg(recordedId))).split('\n');
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString minute = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:"));
    // The reply as the inside of a JSON string.
    const QByteArray quoted = QJsonDocument(QJsonArray{reply}).toJson(QJsonDocument::Compact);
    const QString escaped = QString::fromUtf8(quoted.mid(2).chopped(2));
    QByteArray content;
    // The header, the turn's start, context and the user's message; the
    // reply as an item and a message, its usage, the turn's end.
    for (int line : {0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18}) {
        QString text = QString::fromUtf8(recorded.value(line));
        text.replace(recordedId, session)
            .replace(recordedFolder, folder)
            .replace(QStringLiteral("Created approved.txt."), escaped)
            .replace(QStringLiteral("2026-12-14T15:53:"), minute);
        content += text.toUtf8() + '\n';
    }
    const QString day = configDir + now.toString(QStringLiteral("'/sessions/'yyyy/MM/dd"));
    const QString name =
        QStringLiteral("rollout-%1-%2.jsonl").arg(now.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")), session);
    writeFile(day + QStringLiteral("/.") + name, content);
    return QFile::rename(day + QStringLiteral("/.") + name, day + QLatin1Char('/') + name) ? session : QString();
}

QString describeItem(const std::optional<NotchActivityItem>& item)
{
    if (!item)
        return QStringLiteral("no item");
    QStringList chips;
    for (const NotchActivityItem::Answer& answer : item->answers)
        chips << answer.key + QLatin1Char(':') + answer.label;
    return item->stateText() + QStringLiteral(" | ") + chips.join(QStringLiteral(", "));
}

} // namespace

class CodexInTheEnvironmentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!AgentHome::program(AgentID::codex).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::codex)));
    }

    // Codex chosen as the reviewer on Home, where it is set up in its
    // default folder: the second opinion runs Codex, with its default
    // configuration.
    void aCodexReviewerChosenOnHomeRuns()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        const auto identity = setup.workspace()->identityForProject(setup.projectId);
        QVERIFY(std::holds_alternative<Identity>(identity) && std::get<Identity>(identity).id == Identity::homeId());
        setup.environment->reviewerPrefs()->setAgentId(AgentID::codex);
        const auto [choice, model] = setup.environment->utilityChoice(setup.projectId);
        QCOMPARE(choice, (UtilityAgentPolicy::Choice{AgentID::codex, std::nullopt}));

        const QString worktree = setup.git.path(QStringLiteral("wt"));
        QVERIFY(GitFixture::addWorktree(setup.repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::commitFile(worktree, "feature.c", "int answer(void) { return 41; }\n", "feature"));
        QTemporaryDir handoffs;
        ReviewModel* reviews = setup.environment->reviewModel();
        reviews->temporaryRoot = [&handoffs] { return Result<QString>(handoffs.path()); };
        const ReviewTarget target{setup.repo, QStringLiteral("feat"), worktree};
        reviews->retain(target);
        reviews->load(target, true, DiffLayout::sideBySide);
        setup.model.reply(Reply::message("Nothing to report."));
        reviews->startSecondOpinion(target, choice.agentId, choice.configDir, model);
        QVERIFY(setup.model.waitForRequest(
            [](const ModelApiStandIn::Request& request) {
                return request.api == ModelApiStandIn::Api::responses
                    && request.lastUserText().startsWith(QStringLiteral("Find defects in this change"));
            },
            patience));
        QVERIFY(QTest::qWaitFor([&] { return !reviews->inFlightHandoff(setup.repo, QStringLiteral("feat")); }, patience));
        reviews->release(target);
    }

    // Closing with a note: the request reaches Codex as one submitted
    // message, and the note it files seals the close.
    void theHandoffRequestIsSubmitted()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        setup.model.reply(Reply::message("Hello."));
        const Panel opened = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        const Panel panel = *setup.workspace()->panel(opened.id);
        QVERIFY(panel.sessionId);
        setup.model.reply({orloTool("memory_capture", {{"title", "Said hello"}, {"next", "say goodbye"}}),
                           Reply::message("Filed.")});

        setup.close().closeAskingForHandoff(panel, *setup.workspace(), nullptr);
        QVERIFY2(setup.askedForHandoff(1), setup.describe(panel.id).constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return setup.close().sealing(panel.id).has_value();
                     },
                     patience),
                 setup.describe(panel.id).constData());
        QCOMPARE(setup.close().sealing(panel.id)->kept, Coordinator::Kept(Coordinator::Saved{"Said hello", "say goodbye"}));
        // One request, sent once: no second copy of it went to the model.
        QCOMPARE(turnsStartedWith(setup.model, QStringLiteral("Before we close:")), 1);
    }

    // A Codex panel closing before its session is bound to it: the note its
    // agent answers with in a reply (the fenced block, not the tool) comes
    // on a rollout line that names no folder. It is matched to the panel by
    // the folder the rollout declared, filed for its session as Codex's and
    // seals the close. A note of a session in another folder is filed for
    // that session and is not the panel's. (The test writes the rollout
    // whole, as the panel's Codex would answer the request, which with no
    // tick is never typed: the note is read with the session's first lines,
    // before the panel could have found the session by itself.)
    void aNoteInAReplyIsMatchedByTheRolloutsFolder_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("the panel's folder") << false;
        QTest::newRow("another folder") << true;
    }
    void aNoteInAReplyIsMatchedByTheRolloutsFolder()
    {
        QFETCH(bool, elsewhere);
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        // Codex names its folder as the system resolves it.
        const QString other = QFileInfo(setup.git.createRepository(QStringLiteral("other"))).canonicalFilePath();
        const Panel opened = setup.open(std::nullopt);
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        QVERIFY2(!setup.workspace()->panel(opened.id)->sessionId,
                 qPrintable("the panel has a session before its first turn: "
                            + setup.workspace()->panel(opened.id)->sessionId.value_or(QString())));
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(opened.id), *setup.workspace(), nullptr);
        QVERIFY(setup.close().isWaiting(opened.id));

        const QString folder = elsewhere ? other : setup.agentHome->projectDir();
        const QString session = writeRollout(setup.agentHome->configDir(), folder,
                                             QStringLiteral("Handing over.\n```orlo-handoff\nstatus: parser half done\n"
                                                            "next: finish the parser\n```"));
        QVERIFY(!session.isEmpty());
        // What the index knows of the session's folder, for a failure.
        const auto indexed = [&] {
            const auto record = setup.environment->index()->session(session, QDateTime::currentDateTimeUtc());
            if (!record || !*record)
                return QStringLiteral("not indexed");
            return QStringLiteral("indexed in ") + (*record)->cwd.value_or(QStringLiteral("no folder"));
        };
        std::optional<MemoryCardRecord> card;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         card = setup.environment->memoryCards()->latestCard(session).valueOr(std::nullopt);
                         return card.has_value();
                     },
                     patience),
                 qPrintable(QStringLiteral("no card for %1, %2").arg(session, indexed())));
        QCOMPARE(card->agent, QStringLiteral("codex"));
        QCOMPARE(card->repoPath, folder);
        QCoreApplication::processEvents();
        if (elsewhere) {
            QVERIFY2(!setup.close().sealing(opened.id), "the panel's close took the note of a session in another folder");
            const std::optional<Coordinator::Pending> pending = setup.close().pending(opened.id);
            QVERIFY(pending && !pending->sessionId);
            QCOMPARE(setup.workspace()->panel(opened.id)->sessionId, std::nullopt);
        } else {
            QVERIFY2(setup.close().sealing(opened.id), "the close still waits for the note");
            QCOMPARE(setup.close().sealing(opened.id)->kept,
                     Coordinator::Kept(Coordinator::Saved{"parser half done", "finish the parser"}));
            QCOMPARE(setup.workspace()->panel(opened.id)->sessionId, std::optional(session));
        }
    }

    // A message for the idle Codex: its notice is typed and submitted.
    void aMessageNoticeIsSubmitted()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        setup.model.reply(Reply::message("Hello."));
        const Panel panel = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(panel.id));
        PanelMessageDraft draft;
        draft.kind = PanelMessage::Kind::orlo;
        draft.recipientPanelId = panel.id;
        draft.body = QStringLiteral("The parser tests pass now.");
        setup.environment->courier()->post(draft);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         for (const auto& request : setup.model.conversationRequests())
                             if (request.lastUserText().contains(QStringLiteral("panel_inbox")))
                                 return true;
                         return false;
                     },
                     patience),
                 setup.describe(panel.id).constData());
    }

    // Codex asks before it runs one of Orlo's tools: the panel awaits an
    // approval, its chips read as other approvals' do at any width (on a
    // wide panel an option's description can start past the others'), the
    // inbox shows it, and the answer from the overlay runs the tool.
    void aToolApprovalIsAnApproval_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("80 columns") << 80;
        QTest::newRow("120 columns") << 120;
        QTest::newRow("200 columns") << 200;
    }
    void aToolApprovalIsAnApproval()
    {
        QFETCH(int, columns);
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        setup.model.reply({orloTool("panel_list", {}), Reply::message("Listed the panels.")});
        const Panel opened = setup.open("List the panels");
        setup.workspace()->controller(opened.id)->terminalView()->session().resize(40, columns);
        QVERIFY2(promptShows(setup, opened.id), qPrintable(setup.screen(opened.id)));
        const QString screen = setup.screen(opened.id);
        recordFixture(columns == 80 ? QStringLiteral("screens/codex/mcp-tool-approval.txt")
                                    : QStringLiteral("screens/codex/mcp-tool-approval-%1.txt").arg(columns),
                      screen.toUtf8());
        QCOMPARE(setup.workspace()->showingPrompt(opened.id)->kind, ApprovalPrompt::Kind::approval);
        QCOMPARE(setup.workspace()->showingPrompt(opened.id)->question,
                 std::optional<QString>("Allow the orlo-panels MCP server to run tool \"panel_list\"?"));
        std::optional<NotchActivityItem> item;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         item = itemOf(setup, opened.id);
                         return setup.environment->panelStates().value(opened.id).is<NotchActivityItem::State::AwaitingApproval>();
                     },
                     patience),
                 qPrintable(describeItem(item) + QLatin1Char('\n') + screen));
        QTRY_COMPARE(InboxRow::live(setup.environment->inbox()->rows()).size(), 1);
        // Its desktop notification names the panel's agent.
        const QList<InboxAlert> alerts =
            NotificationPolicy::alerts(InboxRow::live(setup.environment->inbox()->rows()), InboxAlert::Channel::native);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().body, QStringLiteral("Codex is asking for input."));

        item = itemOf(setup, opened.id);
        QVERIFY(item && item->prompt());
        QStringList chips;
        for (const NotchActivityItem::Answer& answer : item->answers)
            chips << answer.label;
        QCOMPARE(chips, (QStringList{"Allow once", "Always \u00B7 for this session", "Always allow", "Deny"}));
        QVERIFY(item->answers.first().isPrimary);
        QVERIFY(item->answers.last().isDestructive);
        QVERIFY2(setup.environment->answer(opened.id, item->answers.first().key, item->prompt()), qPrintable(screen));
        QVERIFY(setup.model.waitForRequest(
            [](const ModelApiStandIn::Request& request) {
                for (const auto& result : request.toolResults())
                    if (result.output.contains(QStringLiteral("(you)")))
                        return true;
                return false;
            },
            patience));
    }

    // On a model with a newer one, Codex first offers the move and waits:
    // the offer is a question, and keeping the model from its answer lets
    // the first request go out.
    void theOfferOfANewerModelIsAQuestion()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        setup.agentHome->setCodexSetting(QStringLiteral("model"), QStringLiteral("\"gpt-5.6-sol\""));
        setup.model.reply(Reply::message("Hello."));
        const Panel opened = setup.open("Say hello");
        QVERIFY2(promptShows(setup, opened.id), qPrintable(setup.screen(opened.id)));
        const QString screen = setup.screen(opened.id);
        recordFixture(QStringLiteral("screens/codex/model-offer.txt"), screen.toUtf8());
        QCOMPARE(setup.workspace()->showingPrompt(opened.id)->kind, ApprovalPrompt::Kind::question);
        QCOMPARE(setup.model.conversationRequests().size(), 0);
        // Codex names its session only with its first request: the panel has
        // none, and the offer needs the user all the same.
        const std::optional<NotchActivityItem> item = itemOf(setup, opened.id);
        QVERIFY(item);
        QVERIFY(!item->sessionId);
        QVERIFY2(setup.environment->panelStates().value(opened.id).is<NotchActivityItem::State::Asking>(),
                 qPrintable(describeItem(item)));
        QCOMPARE(NotchChipState::pendingTintOf(setup.environment->activityItems()), std::optional(NotchChipState::Tint::askingQuestion));
        // It has its row under NEEDS YOU, which its desktop notification
        // follows, and the row takes the user to the panel.
        const auto offerRow = [&]() -> std::optional<InboxRow> {
            for (const InboxRow& row : InboxRow::live(setup.environment->inbox()->rows()))
                if (row.panelId == opened.id)
                    return row;
            return std::nullopt;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(offerRow(), qPrintable(describeItem(item)), 5000);
        QVERIFY(offerRow()->isQuestion);
        QVERIFY(!offerRow()->sessionId);
        // Its notification, opened, leads to the panel.
        const QList<InboxAlert> alerts = NotificationPolicy::alerts({*offerRow()}, InboxAlert::Channel::native);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().panelId, std::optional(opened.id));
        QCOMPARE(alerts.first().projectId, setup.projectId);
        QVERIFY(item->prompt());
        const auto keep = std::find_if(item->answers.cbegin(), item->answers.cend(), [](const NotchActivityItem::Answer& answer) {
            return answer.label == QStringLiteral("Use existing model");
        });
        QVERIFY2(keep != item->answers.cend(), qPrintable(describeItem(item)));
        // Answered from the overlay at once, as a click the moment the offer
        // shows: Codex drops keys while it still sets up its terminal, and
        // the answer reaches it all the same.
        QVERIFY(setup.environment->answer(opened.id, keep->key, item->prompt()));
        QVERIFY2(setup.model.waitForConversationRequests(1, patience), qPrintable(setup.screen(opened.id)));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.environment->tick();
                         return !offerRow();
                     },
                     patience),
                 qPrintable(setup.screen(opened.id)));
    }

    // The model service answers 429 until Codex gives up: the panel shows the
    // rate limit with what Codex says of it, and the turn that ended on it
    // rings no turn-finished cue (a turn that finished rings one).
    void aRateLimitShows()
    {
        QList<SoundCue> played;
        RealAgentEnvironment setup;
        setup.play = [&played](SoundCue cue) { played.append(cue); };
        QVERIFY(setup.start(AgentID::codex));
        NotificationPrefs prefs = setup.environment->notificationPrefs()->prefs();
        prefs.turnFinishedSound = true;
        setup.environment->notificationPrefs()->setPrefs(prefs);

        setup.model.reply(Reply::message("Hello."));
        const Panel opened = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        QVERIFY2(QTest::qWaitFor([&] { return played.contains(SoundCue::turnFinished); }, patience),
                 setup.describe(opened.id).constData());
        played.clear();

        setup.model.replyToEverything(Reply::error(429));
        TerminalPanelController* terminal = setup.workspace()->controller(opened.id);
        terminal->sendMessage(QStringLiteral("Say hi again"));
        terminal->sendSubmit();
        std::optional<NotchActivityItem> item;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         item = itemOf(setup, opened.id);
                         return setup.environment->panelStates().value(opened.id).is<NotchActivityItem::State::RateLimited>();
                     },
                     patience),
                 qPrintable(describeItem(item) + QLatin1Char('\n') + setup.screen(opened.id)));
        QVERIFY2(item->stateText().startsWith(QStringLiteral("Rate limited \u2014 exceeded retry limit, last status: 429")),
                 qPrintable(describeItem(item)));
        // Codex ends the turn on it: the end comes and rings nothing, and the
        // panel goes on showing the rate limit.
        const auto session = setup.workspace()->panel(opened.id)->sessionId;
        QVERIFY(session);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         item = itemOf(setup, opened.id);
                         const auto spine = setup.environment->agentStates()->spine(*session);
                         return spine && !spine->inTurn();
                     },
                     patience),
                 qPrintable(describeItem(item)));
        QTest::qWait(2000);
        item = itemOf(setup, opened.id);
        QVERIFY2(setup.environment->panelStates().value(opened.id).is<NotchActivityItem::State::RateLimited>(),
                 qPrintable(describeItem(item)));
        QVERIFY(!played.contains(SoundCue::turnFinished));
    }

    // The model service refuses the key: Codex ends the turn on "unexpected
    // status 401 Unauthorized", which its screen shows.
    void aTurnEndedOnARefusedKeyIsNotDone()
    {
        turnEndedOnAFailureIsNotDone(Reply::error(401), QStringLiteral("unexpected status 401 Unauthorized"));
    }

    // The service fails every try with a 500: past its retries Codex ends the
    // turn on its own error line, its rollout ending the turn as any other
    // ("task_complete", no last message).
    void aTurnEndedOnAServerErrorIsNotDone()
    {
        turnEndedOnAFailureIsNotDone(Reply::error(500), QStringLiteral("\u25A0 We\u2019re currently experiencing high demand"));
    }

private:
    // A turn that ended on a failure its screen shows is not done and rings
    // no turn-finished cue, as a turn that finished does.
    static void turnEndedOnAFailureIsNotDone(const Reply& failure, const QString& shown)
    {
        QList<SoundCue> played;
        RealAgentEnvironment setup;
        setup.play = [&played](SoundCue cue) { played.append(cue); };
        QVERIFY(setup.start(AgentID::codex));
        NotificationPrefs prefs = setup.environment->notificationPrefs()->prefs();
        prefs.turnFinishedSound = true;
        setup.environment->notificationPrefs()->setPrefs(prefs);

        setup.model.reply(Reply::message("Hello."));
        const Panel opened = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY2(QTest::qWaitFor([&] { return played.contains(SoundCue::turnFinished); }, patience),
                 setup.describe(opened.id).constData());
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        played.clear();

        setup.model.replyToEverything(failure);
        TerminalPanelController* terminal = setup.workspace()->controller(opened.id);
        terminal->sendMessage(QStringLiteral("Say hi again"));
        terminal->sendSubmit();
        const auto session = setup.workspace()->panel(opened.id)->sessionId;
        QVERIFY(session);
        std::optional<NotchActivityItem> item;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         item = itemOf(setup, opened.id);
                         const auto spine = setup.environment->agentStates()->spine(*session);
                         return spine && !spine->inTurn() && setup.screen(opened.id).contains(shown);
                     },
                     patience * 3),
                 qPrintable(describeItem(item) + QLatin1Char('\n') + setup.screen(opened.id)));
        // Within the time a finished turn reads "Done".
        for (int look = 0; look < 8; ++look) {
            QTest::qWait(250);
            setup.tick();
            item = itemOf(setup, opened.id);
            QVERIFY2(item && !item->resolvedState.is<AgentActivityState::Done>(),
                     qPrintable(describeItem(item) + QLatin1Char('\n') + setup.screen(opened.id)));
        }
        QVERIFY2(!played.contains(SoundCue::turnFinished), qPrintable(setup.screen(opened.id)));
    }
};

QTEST_MAIN(CodexInTheEnvironmentTest)
#include "tst_CodexInTheEnvironment.moc"
