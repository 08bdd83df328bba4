/*
 * Builds InboxModel on in-memory workspaces and real attention, activity, branch and intent
 * objects, and checks which rows it holds and when it announces a change. The model reads the
 * workspace, busy state and live branch through callbacks that look at a test's local variables.
 * Those variables send no signal, so a test calls refresh() after changing one. Flags and branch
 * scans reach the model through the event loop instead, so the tests wait for them. Whatever the
 * model reads is declared before it and so outlives it.
 */
#include "OrloShell/Attention/InboxModel.h"

#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include "InboxSummary.h"

#include <QTest>

using namespace orlo;

namespace {

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
// Branch facts about this path come from the lambdas given to RepoBranchesCache, not from a
// repository on disk.
const QString repo = QStringLiteral("/r/app");

Panel agentPanel(const QString& id, std::optional<QString> session, std::optional<QString> branch = std::nullopt)
{
    Panel panel;
    panel.id = id;
    panel.kind = PanelKind::agent;
    // With branch "feat" the folder is /r/app/.claude/worktrees/feat, which the model has to trace
    // back to /r/app to find the project. Without a branch the agent sits in the main checkout.
    panel.cwd = branch ? repo + "/.claude/worktrees/" + *branch : repo;
    panel.sessionId = session;
    panel.worktreeBranch = branch;
    return panel;
}

// The tests later edit panels through spaces[0].projects[0], so they rely on there being exactly
// one space with one project.
Workspace workspaceWith(QList<Panel> panels)
{
    Project app;
    app.id = QStringLiteral("app");
    app.name = QStringLiteral("App");
    app.path = repo;
    app.panels = panels;
    Space space;
    space.id = QStringLiteral("s");
    space.projects = {app};
    Workspace workspace;
    workspace.spaces = {space};
    workspace.activeSpaceId = space.id;
    return workspace;
}

// The callback keeps a reference, so later edits to the workspace show at the next read. Pass a
// named variable that outlives the model; a temporary would leave the reference dangling.
InboxModel::Sources reading(const Workspace& workspace)
{
    InboxModel::Sources sources;
    sources.workspace = [&workspace] { return workspace; };
    return sources;
}

} // namespace

class InboxModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<IntentStore> m_store;

private slots:
    // Qt Test calls this before each test function and skips that function if a check here fails,
    // so no test runs with a null store.
    void init()
    {
        IntentStoreError error;
        m_store = IntentStore::open(m_dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + ".db"), error);
        QVERIFY(m_store);
    }

    // Flags of the workspace's panels become rows; a question's text shows
    // only while the session's latest activity is that question; a closed
    // panel's flag leaves the inbox. A panel without a session has a row only
    // while its screen shows a menu.
    void flaggedSessionsOfPanels()
    {
        // p1 to p3 each cover one kind of flag. p4 and p5 have no session; p4 never shows a menu
        // and so never gets a row.
        Workspace workspace = workspaceWith({agentPanel("p1", "s1"), agentPanel("p2", "s2", QStringLiteral("feat")),
                                             agentPanel("p3", "s3"), agentPanel("p4", std::nullopt),
                                             agentPanel("p5", std::nullopt)});
        QHash<QString, InboxModel::WaitingPanel> waiting;
        InboxModel::Sources sources = reading(workspace);
        sources.waitingPanels = [&] { return waiting; };
        SessionAttention attention;
        SessionActivityStore activity;
        InboxModel model(sources, &attention, nullptr, nullptr, &activity);
        QVERIFY(model.rows().isEmpty());

        // The event only supplies the question's text. The row itself comes from the flag set on
        // "s2" below.
        ParsedEvent ask;
        ask.sessionId = QStringLiteral("s2");
        ask.toolUse = ParsedEvent::ToolUse{QStringLiteral("AskUserQuestion"), QStringLiteral("Which database?"), {}, {}};
        activity.record(ask);
        attention.record(SessionStateChange::awaitingApproval("s1"), t0);
        attention.flag(AttentionKind::askingQuestion, "s2", t0.addSecs(1));
        attention.record(SessionStateChange::errored("s3"), t0);
        attention.promoteStalledError("s3");
        // This flag is announced like the others but gives no row, because no panel holds the
        // session.
        attention.record(SessionStateChange::needsInput("not-in-any-panel"), t0);
        // The spy can start after the flags were set because the rebuild waits for the event loop;
        // nothing has been emitted yet.
        QSignalSpy changed(&model, &InboxModel::rowsChanged);
        QTRY_COMPARE(changed.count(), 1); // five announcements, one rebuild
        // s1 at t0 comes before s2 one second later. s3 is as old as s1 but errored, which ranks
        // lower.
        QCOMPARE(inboxSummary(model.rows()), (QStringList{"blocked:s1", "blocked:s2", "errored:s3"}));
        const InboxRow question = model.rows()[1];
        QVERIFY(!model.rows()[0].isQuestion && question.isQuestion);
        QCOMPARE(question.detail, QStringLiteral("Asking: Which database?"));
        QCOMPARE(question.repoPath, repo); // the worktree folds into its repository
        QCOMPARE(question.branch, QStringLiteral("feat"));
        QCOMPARE(question.projectName, QStringLiteral("App"));

        // A later event of the same session makes the question outdated. The flag on "s2" remains,
        // so its row stays and loses only the detail.
        ParsedEvent answered = ask;
        answered.toolUse = ParsedEvent::ToolUse{QStringLiteral("Bash"), QStringLiteral("ls"), {}, {}};
        activity.record(answered);
        workspace.spaces[0].projects[0].panels.removeFirst(); // p1 closed
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), (QStringList{"blocked:s2", "errored:s3"}));
        QCOMPARE(model.rows()[0].detail, std::nullopt);

        model.refresh(); // same rows: nothing announced
        // The first rebuild counted one and the refresh after closing p1 another; the repeat with
        // equal rows adds none.
        QCOMPARE(changed.count(), 2);

        // The wait began at t0 - 5 s, before s2's at t0 + 1 s, so this row comes first. It has
        // neither session nor branch, hence "blocked:-", and is told apart by its panelId.
        waiting.insert(QStringLiteral("p5"), {t0.addSecs(-5), true, QStringLiteral("Try the new model?")});
        waiting.insert(QStringLiteral("gone"), {t0, false, std::nullopt}); // a panel no space holds
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), (QStringList{"blocked:-", "blocked:s2", "errored:s3"}));
        const InboxRow offer = model.rows()[0];
        QCOMPARE(offer.panelId, QStringLiteral("p5"));
        QVERIFY(offer.isQuestion);
        QCOMPARE(offer.detail, QStringLiteral("Try the new model?"));
        QCOMPARE(offer.projectName, QStringLiteral("App"));
        waiting.clear();
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), (QStringList{"blocked:s2", "errored:s3"}));
    }

    // A flagged row names the branch its agent works on: the live branch,
    // else the launch branch, else, for an agent in the main checkout, the
    // branch checked out there.
    void flaggedRowsNameTheBranchTheAgentWorksOn()
    {
        std::optional<QString> live;
        Workspace workspace = workspaceWith({agentPanel("p1", "s1")});
        // The lambda takes the place of a scan and gives the same facts for whatever path it is
        // asked about.
        RepoBranchesCache branches(15, 2, [](const QString&) {
            RepoBranchFacts facts;
            facts.branches = {"main", "fix-parser"};
            facts.currentBranch = QStringLiteral("fix-parser");
            return facts;
        });
        InboxModel::Sources sources = reading(workspace);
        sources.liveBranch = [&](const QString&) { return live; };
        SessionAttention attention;
        attention.record(SessionStateChange::awaitingApproval("s1"), t0);
        InboxModel model(sources, &attention, nullptr, &branches, nullptr);
        QCOMPARE(model.rows().size(), 1);
        // A missing branch doesn't hold the row back; it is listed at once and the branch is
        // filled in later.
        QCOMPARE(model.rows()[0].branch, std::optional<QString>()); // checked-out branch not known yet
        branches.refresh({repo}, false);
        // The scan finishes later, so the test waits. It doesn't call model.refresh() here: the
        // model has to notice the new facts by itself.
        QTRY_VERIFY(branches.hasScanned(repo));
        QTRY_COMPARE(model.rows()[0].branch, std::optional<QString>(QStringLiteral("fix-parser")));

        // The panel now has a launch branch, so "feat" wins over the checked-out "fix-parser";
        // below, the live branch "other" wins over both.
        workspace.spaces[0].projects[0].panels[0] = agentPanel("p1", "s1", QStringLiteral("feat"));
        model.refresh();
        QCOMPARE(model.rows()[0].branch, std::optional<QString>(QStringLiteral("feat")));
        live = QStringLiteral("other");
        model.refresh();
        QCOMPARE(model.rows()[0].branch, std::optional<QString>(QStringLiteral("other")));
    }

    // A handoff from the real intent store waits for review unless a busy
    // agent panel still works on its branch.
    void handoffHiddenWhileAnAgentWorksOnIt()
    {
        ThreadNextRecord next;
        next.repoPath = repo;
        next.branch = QStringLiteral("feat");
        next.next = QStringLiteral("Review the parser");
        next.author = QStringLiteral("agent");
        next.createdAt = t0;
        // Written before the IntentModel is built on the store, so the handoff is there from its
        // first read.
        QVERIFY(m_store->recordNext(next).ok());
        IntentModel intents(m_store);

        bool busy = true;
        std::optional<QString> live;
        Workspace workspace = workspaceWith({agentPanel("p1", "s1", QStringLiteral("feat"))});
        RepoBranchesCache branches(15, 2, [](const QString&) {
            RepoBranchFacts facts;
            // "feat" has to be in this list, since a handoff on a branch missing from a known list
            // counts as deleted. The current branch must be another one, because a checked-out
            // branch hides its handoff whether an agent is busy or not.
            facts.branches = {"main", "feat", "other"};
            facts.currentBranch = QStringLiteral("main");
            return facts;
        });
        InboxModel::Sources sources = reading(workspace);
        sources.isBusy = [&](const QString&) { return busy; };
        sources.liveBranch = [&](const QString&) { return live; };
        // Without a SessionAttention no panel is flagged, so every row in this test comes from the
        // handoff.
        InboxModel model(sources, nullptr, &intents, &branches, nullptr);
        QVERIFY(model.rows().isEmpty()); // launch branch

        // The live branch replaces the launch branch rather than adding to it: the agent is still
        // busy, but no longer on "feat".
        live = QStringLiteral("other"); // the panel moved to another branch
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), QStringList{"awaitingReview:feat"});

        live.reset();
        // The agent now works on whatever the main checkout has checked out. Until a scan tells
        // which branch that is, the handoff stays visible.
        workspace.spaces[0].projects[0].panels[0] = agentPanel("p1", "s1"); // no branch of its own
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), QStringList{"awaitingReview:feat"}); // current branch unknown yet
        branches.refresh({repo}, false);
        QSignalSpy changed(&model, &InboxModel::rowsChanged);
        QTRY_VERIFY(branches.hasScanned(repo));
        QCOMPARE(inboxSummary(model.rows()), QStringList{"awaitingReview:feat"}); // it works on "main"

        workspace.spaces[0].projects[0].panels[0] = agentPanel("p1", "s1", QStringLiteral("feat"));
        model.refresh();
        QVERIFY(model.rows().isEmpty());
        // The panel and its branch are unchanged, so it is the busy state alone that hid the
        // handoff.
        busy = false;
        model.refresh();
        QCOMPARE(inboxSummary(model.rows()), QStringList{"awaitingReview:feat"});
    }

    void demoRowsReplaceTheRealOnes()
    {
        Workspace workspace = workspaceWith({agentPanel("p1", "s1")});
        SessionAttention attention;
        attention.record(SessionStateChange::needsInput("s1"), t0);
        InboxModel model(reading(workspace), &attention, nullptr, nullptr, nullptr);
        QCOMPARE(model.rows().size(), 1);
        // An empty list still counts as demo rows and shows an empty inbox; std::nullopt is what
        // ends the demo.
        model.setDemoRows(QList<InboxRow>{});
        QVERIFY(model.rows().isEmpty());
        // No panel holds "s2", so it could not add a row anyway. The call sets off a rebuild while
        // the flag of "s1" stands, and that rebuild must not bring "blocked:s1" back.
        attention.record(SessionStateChange::awaitingApproval("s2"), t0);
        // Lets the event loop run the waiting rebuild; without it the next check would pass before
        // anything had happened.
        QTest::qWait(10);
        QVERIFY(model.rows().isEmpty());
        model.setDemoRows(std::nullopt);
        // The flag on "s1" was kept during the demo, so its row is back without a new event or a
        // call to refresh().
        QCOMPARE(inboxSummary(model.rows()), QStringList{"blocked:s1"});
    }
};

// Needs no display, but still creates the application object whose event loop delivers the delayed
// rebuilds.
QTEST_GUILESS_MAIN(InboxModelTest)
#include "tst_InboxModel.moc"
