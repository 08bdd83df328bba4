// The home page inside a real workspace window over a real environment: a
// panel start that fails from the page shows why on the page (with the
// account repair for a missing account folder) and marks nothing running;
// the page is rebuilt once per burst of changes, and not while it is hidden.

#include "Orlo/App/HomeWiring.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Launch/LaunchFailureText.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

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

    void rebuildsAreCoalescedAndWaitWhileHidden()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(f.repo, space.id);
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
};

QTEST_MAIN(HomeWiringTest)
#include "tst_HomeWiring.moc"
