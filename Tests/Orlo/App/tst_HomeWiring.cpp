// The home page inside a real workspace window over a real environment: a
// panel start that fails from the page shows why on the page (with the
// account repair for a missing account folder) and marks nothing running;
// the page is rebuilt once per burst of changes, and not while it is hidden.

#include "Orlo/App/HomeWiring.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeLiveRowView.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Memory/MemoryRailView.h"
#include "Orlo/UI/Memory/RailSpine.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;


namespace {

// The fixture's repository as a project of the space "Work", made active.
Project projectInActiveSpace(WindowFixture& f)
{
    const Space space = f.space(QStringLiteral("Work"));
    f.controller()->setActiveSpaceId(space.id);
    return *f.controller()->addProject(f.repo, space.id);
}

} // namespace

class HomeWiringTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedStartShowsOnThePageAndMarksNothingRunning()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Result<Identity> identity = f.controller()->addIdentity(QStringLiteral("Work account"));
        QVERIFY(identity);
        const Result<QString> folder = f.controller()->provisionAgent(identity->id, AgentID::claudeCode);
        QVERIFY(folder);
        // The account's folder went missing since it was made.
        QVERIFY(QDir(*folder).removeRecursively());
        const Space space = f.controller()->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), identity->id, std::nullopt);
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(f.repo, space.id);
        QueueItemDraft draft;
        draft.text = QStringLiteral("Write the changelog");
        draft.repoPath = f.repo;
        QVERIFY(f.env->intentStore()->addQueueItem(draft, QDateTime::currentDateTimeUtc()));
        ThreadNextRecord next;
        next.repoPath = f.repo;
        next.branch = QStringLiteral("main");
        next.next = QStringLiteral("Check the parser");
        next.author = QStringLiteral("orlo");
        next.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(f.env->intentStore()->recordNext(next));
        f.env->intentModel()->reload();
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HomeView* page = homes.homeOf(window->model());
        QVERIFY(page);
        QTRY_VERIFY(page->section()->blockView(project.id));
        HomeNextListView* list = page->section()->blockView(project.id)->nextList();
        QTRY_COMPARE(list->cards().size(), 2);
        // The account is no longer set up for the agent.
        const QString expected = LaunchFailureText::describe(IdentityError{IdentityError::Kind::notProvisioned, identity->id});

        // Run it on the queue item, then on the thread: each fails the same
        // way, the page says why, nothing starts.
        for (HomeNextCard* card : list->cards()) {
            auto* run = qobject_cast<AgentRunButton*>(card->button(QStringLiteral("Run it")));
            QVERIFY(run);
            run->click();
            if (run->isChoosing())
                run->choiceRows().first()->click();
            QTRY_VERIFY(page->errorLine()->isVisible());
            QVERIFY2(page->errorMessage() == std::optional(expected), qPrintable(page->errorMessage().value_or("none") + " / " + expected));
            QVERIFY(!page->repairButton()->isVisible());
            QVERIFY(f.controller()->project(project.id)->panels.isEmpty());
            QVERIFY(!f.env->intentModel()->queueItems().first().runPanelId);
            saveSnapshot(window, QStringLiteral("home-failed-start"));
            page->recordLaunchFailure({QStringLiteral("cleared"), std::nullopt});
        }
        // A missing account folder is offered the repair, which makes the
        // account's folders again and clears the line.
        page->recordLaunchFailure({expected, PanelLaunchError::missingConfigDirectory(*folder)});
        QVERIFY(page->repairButton()->isVisible());
        page->repairButton()->click();
        QVERIFY2(!page->errorLine()->isVisible(), qPrintable(page->errorMessage().value_or(QString())));
    }

    // Hand-off cards of both agents on one branch, filed as files and rows:
    // the rail shows the newest card of each agent there (a newer card of
    // the same agent replaces its older one) beside another branch's, and
    // its heading counts what it shows.
    void theMemoryRailShowsEachAgentsHandoff()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Project project = projectInActiveSpace(f);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        struct Filed {
            const char* session;
            const char* branch;
            const char* agent;
            int secondsAgo;
            const char* title;
        };
        const QList<Filed> filed{
            {"7d9a1c52-0000-4000-8000-000000000001", "main", "claude-code", 400, "Claude Code's first pass"},
            {"7d9a1c52-0000-4000-8000-000000000002", "main", "codex", 300, "Codex on the parser"},
            {"7d9a1c52-0000-4000-8000-000000000003", "fix-lexer", "claude-code", 200, "Claude Code on the lexer"},
            {"7d9a1c52-0000-4000-8000-000000000004", "main", "claude-code", 100, "Claude Code's second pass"},
        };
        for (const Filed& one : filed) {
            MemoryCard card;
            card.sessionId = QString::fromLatin1(one.session);
            card.repoPath = f.repo;
            card.branch = QString::fromLatin1(one.branch);
            card.agent = QString::fromLatin1(one.agent);
            card.author = QString::fromUtf16(ThreadAuthor::agent);
            card.createdAt = now.addSecs(-one.secondsAgo);
            card.title = QString::fromUtf8(one.title);
            card.next = QStringLiteral("Carry on");
            QVERIFY(f.env->memoryCards()->capture(card));
        }
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HomeView* page = homes.homeOf(window->model());
        QVERIFY(page);
        const auto shown = [&] {
            QStringList titles;
            if (HomeBlockView* block = page->section()->blockView(project.id))
                for (const RailSpine& spine : block->memoryRail()->spines())
                    titles << spine.record.title.value_or(QString());
            return titles;
        };
        const QStringList expected{QStringLiteral("Claude Code's second pass"), QStringLiteral("Claude Code on the lexer"),
                                   QStringLiteral("Codex on the parser")};
        QTRY_COMPARE(shown(), expected);
        HomeBlockView* block = page->section()->blockView(project.id);
        QVERIFY(block->zoneTitles().contains(QStringLiteral("MEMORY \u00b7 3 CARDS")));
        for (const RailSpine& spine : block->memoryRail()->spines())
            QVERIFY(block->memoryRail()->card(spine.id())->isVisible());
        saveSnapshot(window, QStringLiteral("home-memory-rail"));
        f.windows->themeStore()->setTheme(OrloTheme::dark);
        saveSnapshot(window, QStringLiteral("home-memory-rail-dark"));
    }

    void rebuildsAreCoalescedAndWaitWhileHidden()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Project project = projectInActiveSpace(f);
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HomeView* page = homes.homeOf(window->model());
        QTRY_VERIFY(page->section()->blockView(project.id));
        QTest::qWait(50);
        int before = homes.rebuildCount();
        // A burst of changes in one turn of the event loop: one rebuild.
        for (int i = 0; i < 5; ++i)
            f.env->intentModel()->reload();
        QTRY_COMPARE(homes.rebuildCount(), before + 1);
        QTest::qWait(50);
        QCOMPARE(homes.rebuildCount(), before + 1);

        // A project with a panel shows its carousel: the hidden page waits.
        const Panel shell = f.shell(project.id);
        window->model()->setSelectedProjectId(project.id);
        QTRY_VERIFY(!page->isVisible());
        QTest::qWait(50);
        before = homes.rebuildCount();
        f.env->intentModel()->reload();
        QTest::qWait(50);
        QCOMPARE(homes.rebuildCount(), before);
        // Back home, it catches up once.
        WindowActions::goHome(*window->model());
        QTRY_VERIFY(page->isVisible());
        QTRY_COMPARE(homes.rebuildCount(), before + 1);
        (void)shell;
    }

    // A space of thousands of repositories has their scans landing many
    // times a second: a scan of a repository the page shows nothing of
    // leaves the page as it was; a change the page shows remakes it.
    void aChangeThePageShowsNothingOfLeavesItAsItIs()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Project project = projectInActiveSpace(f);
        const QString elsewhere = f.git.createRepository(QStringLiteral("elsewhere"));
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HomeView* page = homes.homeOf(window->model());
        QTRY_VERIFY(page->section()->blockView(project.id));
        QVERIFY(test::holdsStill([&] { return homes.remakeCount(); }));

        const int rebuilt = homes.rebuildCount(), remade = homes.remakeCount();
        bool scanned = false;
        f.env->repoBranches()->forceScan(elsewhere, [&] { scanned = true; });
        QTRY_VERIFY(scanned);
        QVERIFY(f.env->repoBranches()->branchesByRepo().contains(elsewhere));
        QTRY_VERIFY(homes.rebuildCount() > rebuilt);
        QTest::qWait(50);
        QCOMPARE(homes.remakeCount(), remade);

        QueueItemDraft draft;
        draft.text = QStringLiteral("Tidy the release notes");
        draft.repoPath = f.repo;
        QVERIFY(f.env->intentStore()->addQueueItem(draft, QDateTime::currentDateTimeUtc()));
        f.env->intentModel()->reload();
        QTRY_COMPARE(homes.remakeCount(), remade + 1);
        const QList<BlockRow> next = page->section()->blockView(project.id)->block().next;
        QVERIFY(std::any_of(next.cbegin(), next.cend(), [](const BlockRow& row) {
            return row.parked() && row.parked()->text == QStringLiteral("Tidy the release notes");
        }));
    }

    // A live row's time counts on with nothing else changing; a command
    // held for approval reads as waiting on the user, not as running.
    void aLiveRowTicksAndSaysWhatItWaitsFor()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Project project = projectInActiveSpace(f);
        const PanelOpening opened = f.controller()->openAgentPanel(project.id, AgentID::claudeCode, std::nullopt);
        QVERIFY(opened && *opened);
        const QString panelId = (**opened).id;
        QTRY_VERIFY(f.controller()->isBusy(panelId));
        f.controller()->adoptSessionId(QStringLiteral("s1"), panelId);
        ParsedEvent command;
        command.sessionId = QStringLiteral("s1");
        command.timestamp = QDateTime::currentDateTimeUtc().addSecs(-3);
        command.toolUse = ParsedEvent::ToolUse{QStringLiteral("Bash"), QStringLiteral("touch checked.txt"), {}, {}};
        f.env->activityStore()->record(command);
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowActions::goHome(*window->model());
        HomeView* page = homes.homeOf(window->model());
        QTRY_VERIFY(page->isVisible());
        homes.rebuild(window->model());
        QTRY_VERIFY(page->section()->blockView(project.id));
        HomeLiveRowView* row = page->section()->blockView(project.id)->liveRow(panelId);
        QVERIFY(row);
        const QString timeThen = row->metaItems().join(' ');
        QVERIFY2(timeThen.contains(QRegularExpression(QStringLiteral("\\b[345]s\\b"))), qPrintable(timeThen));
        QTRY_VERIFY_WITH_TIMEOUT(row->metaItems().join(' ') != timeThen, 3000);
        QVERIFY(row->row().activity.value_or(QString()).startsWith(QStringLiteral("Running")));

        f.env->attention()->flag(AttentionKind::awaitingApproval, QStringLiteral("s1"), QDateTime::currentDateTimeUtc());
        QTRY_COMPARE_WITH_TIMEOUT(row->row().activity, std::optional<QString>(QStringLiteral("Waiting on your approval")), 3000);
    }

    // After a quit, the agents' transcripts are seconds old but no process
    // of theirs runs in this run: the restarted home shows no live row and
    // offers to resume both panels.
    void stoppedPanelsAfterARestartAreNotLive()
    {
        WindowFixture f;
        const Project project = projectInActiveSpace(f);
        QStringList sessions;
        for (int i = 0; i < 2; ++i) {
            const PanelOpening opened = f.controller()->openAgentPanel(project.id, AgentID::claudeCode, std::nullopt);
            QVERIFY(opened && *opened);
            sessions << QStringLiteral("session-%1").arg(i);
            f.controller()->adoptSessionId(sessions.last(), (**opened).id);
        }
        f.controller()->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->exitingProcessCount(), 0, 20000);
        f.controller()->saveNow();

        // Restarted over the same folders; the transcripts were written
        // moments before the quit.
        f.windows.reset();
        f.env.reset();
        f.env = std::make_unique<AppEnvironment>(environmentServices(f.git.root(), f.home, fixedAgent(f.agentScript),
                                                                     [] { return QMap<QString, QString>(); }));
        f.windows = std::make_unique<WorkspaceWindows>(f.env.get(), WindowServices{});
        for (const QString& session : sessions)
            QVERIFY(f.env->index()->upsertSession(session, f.repo, QDateTime::currentDateTimeUtc().addSecs(-5), std::nullopt,
                                                  f.repo, std::nullopt, std::nullopt).ok());
        f.env->refreshSessions(false);
        QCOMPARE(f.env->liveSessionIds(), (QSet<QString>{sessions[0], sessions[1]}));
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        WorkspaceWindow* window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowActions::goHome(*window->model());
        HomeView* page = homes.homeOf(window->model());
        QTRY_VERIFY(page->section()->blockView(project.id));
        HomeBlockView* block = page->section()->blockView(project.id);
        QVERIFY(f.env->homeFacts().live.isEmpty());
        QVERIFY(f.env->skyFacts().live.isEmpty());
        const QList<Panel> panels = f.controller()->project(project.id)->panels;
        QCOMPARE(panels.size(), 2);
        for (const Panel& panel : panels)
            QVERIFY(!block->liveRow(panel.id));
        QVERIFY(block->dormantButton()->isVisible());
        QVERIFY2(block->dormantButton()->text().startsWith(QStringLiteral("resume 2 panels")),
                 qPrintable(block->dormantButton()->text()));
    }
};

QTEST_MAIN(HomeWiringTest)
#include "tst_HomeWiring.moc"
