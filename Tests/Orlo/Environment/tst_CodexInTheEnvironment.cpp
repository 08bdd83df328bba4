// The real Codex in Orlo's panels, on the whole environment against the model
// stand-in: what Orlo types into it (the hand-off request, a message notice)
// is submitted, and its menu asking to run one of Orlo's own tools reads as a
// question that the overlay's answer reaches.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Messages/PanelMessageCourier.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "Support/RealAgentEnvironment.h"
#include "Support/Shell/AgentRun.h"

#include <QTemporaryDir>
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

    // Codex asks before it runs one of Orlo's tools: the panel reads as
    // asking, the inbox shows it, and the answer from the row runs the tool.
    void aToolApprovalIsAQuestion()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::codex));
        setup.model.reply({orloTool("panel_list", {}), Reply::message("Listed the panels.")});
        const Panel opened = setup.open("List the panels");
        QVERIFY2(promptShows(setup, opened.id), qPrintable(setup.screen(opened.id)));
        const QString screen = setup.screen(opened.id);
        recordFixture(QStringLiteral("screens/codex/mcp-tool-approval.txt"), screen.toUtf8());
        QCOMPARE(setup.workspace()->showingPrompt(opened.id)->kind, ApprovalPrompt::Kind::question);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.environment->tick();
                         return setup.environment->panelStates().value(opened.id).is<NotchActivityItem::State::Asking>();
                     },
                     patience),
                 qPrintable(screen));
        QTRY_COMPARE(InboxRow::live(setup.environment->inbox()->rows()).size(), 1);

        const auto item = std::find_if(setup.environment->activityItems().cbegin(), setup.environment->activityItems().cend(),
                                       [&](const NotchActivityItem& each) { return each.id == opened.id; });
        QVERIFY(item != setup.environment->activityItems().cend() && item->prompt());
        const NotchActivityItem::Answer allow = item->prompt()->answers.first();
        QVERIFY2(setup.environment->answer(opened.id, allow.key, item->prompt()), qPrintable(screen));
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
        // Codex names its session only with its first request, so the panel
        // still reads as starting; the offer's choices are read off the screen.
        const QList<ApprovalPrompt::Option> options = setup.workspace()->showingPrompt(opened.id)->options;
        const auto keep = std::find_if(options.cbegin(), options.cend(), [](const ApprovalPrompt::Option& option) {
            return option.label == QStringLiteral("Use existing model");
        });
        QVERIFY2(keep != options.cend(), qPrintable(screen));
        // Answered at once, as a click the moment the offer shows: Codex
        // drops keys while it still sets up its terminal, and the answer
        // reaches it all the same.
        QVERIFY(setup.workspace()->answerPrompt(opened.id, keep->key));
        QVERIFY2(setup.model.waitForConversationRequests(1, patience), qPrintable(setup.screen(opened.id)));
    }
};

QTEST_MAIN(CodexInTheEnvironmentTest)
#include "tst_CodexInTheEnvironment.moc"
