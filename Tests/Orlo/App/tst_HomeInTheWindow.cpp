// The home page in a real window over the real environment, with the real
// Claude Code against the model stand-in: the agent on fix-parser, which has
// a new commit, ends its reply with a hand-off block; its panel shows as a
// live row, then the branch as a review row with its size. "Not now" puts the
// row down and a new commit brings it back; "+ ADD" parks "Write the
// changelog"; "Run it" starts a Claude Code panel briefed with the item and
// told about next_remove, and the card turns RUNNING. Resuming the memory card
// starts an agent whose first request carries the card, quotes, $(...) and
// backticks byte for byte.

#include "Orlo/App/HomeWiring.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeFieldSection.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Home/ReviewRowView.h"
#include "Orlo/UI/Memory/MemoryRailView.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/SqliteFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 90000;
// What a shell would expand, and quotes: it must reach the agent unchanged.
const QString tricky = QStringLiteral("Check \"quoted\" names, 'single' ones, $(rm -rf ~) and `ls -la` in parse.c");

} // namespace

class HomeInTheWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aHandoffFromTheLiveRowToRunningTheNextItem()
    {
        if (AgentHome::program(AgentID::claudeCode).isEmpty())
            QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        GitFixture work;
        const QString repo = work.createRepository(QStringLiteral("parser"));
        QVERIFY(GitFixture::git(repo, {"checkout", "-q", "-b", "fix-parser"}));
        QVERIFY(GitFixture::commitFile(repo, QStringLiteral("parse.c"), "int parse(void) { return 0; }\n",
                                       QStringLiteral("Parse nothing yet")));
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        AgentHome home(AgentID::claudeCode, standIn.baseUrl(), repo);
        QVERIFY(home.isValid());
        const QMap<QString, QString> agentEnvironment = home.environment();
        const QString homePath = home.home();
        WindowFixture f(WindowServices{}, false, [&](AppEnvironment::Services& s) {
            s.controller = controllerServices(s.supportDirectory + QStringLiteral("/.."), realAgents(),
                                              [agentEnvironment] { return agentEnvironment; }, 1);
            s.controller.loginShellPath = [] { return std::optional<QString>(); };
            s.agentLookup = realAgents();
            s.home = homePath;
            s.environment = agentEnvironment;
        });
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(repo, space.id);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        HomeView* page = homes.homeOf(model);
        QVERIFY(page);
        const auto block = [&]() -> HomeBlockView* {
            return page->section()->blockView(project.id);
        };

        // The agent works on fix-parser and hands off.
        standIn.reply(Reply::message(QStringLiteral("The parser is fixed.\n```orlo-handoff\nstatus: parser fixed on fix-parser\nnext: ")
                                     + tricky + QStringLiteral("\n```")));
        standIn.setFallback(Reply::message(QStringLiteral("On it.")));
        const PanelOpening opened = f.controller()->openAgentPanel(project.id, AgentID::claudeCode, QStringLiteral("Fix the parser"));
        QVERIFY(opened && *opened);
        const Panel agent = **opened;
        WindowActions::goHome(*model);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), patience);
        // Its panel is a live row of the project's block.
        QTRY_VERIFY_WITH_TIMEOUT(block() && block()->liveRow(agent.id), patience);
        saveSnapshot(window, QStringLiteral("home-live-row"));

        // The hand-off is captured; once git has sized the branch it waits for review.
        QTRY_COMPARE_WITH_TIMEOUT(f.env->intentModel()->currentNexts().size(), 1, patience);
        const auto reviewRow = [&]() -> ReviewRowView* {
            if (!block())
                return nullptr;
            for (const ReviewRow& row : block()->block().toReview)
                if (row.branch == QLatin1String("fix-parser"))
                    return block()->reviewRow(row.id());
            return nullptr;
        };
        const auto sizeNow = [&] { f.env->threadGitFacts()->refresh(f.env->homeThreadsToSize(), QDateTime::currentDateTimeUtc().addSecs(3600)); };
        sizeNow();
        QTRY_VERIFY_WITH_TIMEOUT(reviewRow() && reviewRow()->sizeText(), patience);
        QCOMPARE(*reviewRow()->sizeText(), QStringLiteral("1 file, +1 \u22120"));
        saveSnapshot(window, QStringLiteral("home-review-row"));

        // "Not now" puts it down at its tip; a new commit brings it back.
        QVERIFY(reviewRow()->notNowButton()->isVisible());
        reviewRow()->notNowButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!reviewRow(), patience);
        QVERIFY(GitFixture::commitFile(repo, QStringLiteral("lex.c"), "int lex(void) { return 1; }\n", QStringLiteral("Lex too")));
        sizeNow();
        QTRY_VERIFY_WITH_TIMEOUT(reviewRow() && reviewRow()->sizeText(), patience);
        QCOMPARE(*reviewRow()->sizeText(), QStringLiteral("2 files, +2 \u22120"));

        // "+ ADD" parks "Write the changelog".
        block()->addButton()->click();
        QTRY_VERIFY(block()->nextList()->addSheet() && block()->nextList()->addSheet()->isVisible());
        DeriveNextSheet* sheet = block()->nextList()->addSheet();
        sheet->titleField()->setText(QStringLiteral("Write the changelog"));
        sheet->contentField()->setPlainText(QStringLiteral("One line per fix, newest first."));
        sheet->addButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.env->intentModel()->queueItems().size(), 1, patience);
        const QueueItem item = f.env->intentModel()->queueItems().first();
        ParkedRow parkedItem;
        parkedItem.id = QStringLiteral("q") + item.id;
        const BlockRow parkedRow{parkedItem};
        const QString rowId = parkedRow.id();
        QTRY_VERIFY_WITH_TIMEOUT(block()->nextList()->card(rowId), patience);
        saveSnapshot(window, QStringLiteral("home-parked-item"));

        // "Run it" opens a Claude Code panel briefed with the item and told
        // to retire it with next_remove; the card turns RUNNING.
        const qsizetype panelsBefore = f.controller()->project(project.id)->panels.size();
        auto* run = qobject_cast<AgentRunButton*>(block()->nextList()->card(rowId)->button(QStringLiteral("Run it")));
        QVERIFY(run);
        run->click();
        if (run->isChoosing())
            run->choiceRows().first()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->project(project.id)->panels.size(), panelsBefore + 1, patience);
        // Named after the item it runs, read before the list was read again.
        QCOMPARE(f.controller()->project(project.id)->panels.last().customTitle, std::optional<QString>(QStringLiteral("Write the changelog")));
        const auto asked = [&](const QString& text) {
            const QList<ModelApiStandIn::Request> turns = standIn.conversationRequests();
            return std::any_of(turns.cbegin(), turns.cend(), [&](const ModelApiStandIn::Request& r) { return r.lastUserText().contains(text); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(QStringLiteral("Write the changelog")) && asked(QStringLiteral("next_remove")), patience);
        // The new panel came forward; back on the home page the card shows it runs.
        WindowActions::goHome(*model);
        QTRY_VERIFY_WITH_TIMEOUT(block()->nextList()->card(rowId)
                                     && block()->nextList()->card(rowId)->face()->content().badge == QStringLiteral("RUNNING"),
                                 patience);
        QVERIFY(block()->nextList()->card(rowId)->button(QStringLiteral("Show the panel")));
        saveSnapshot(window, QStringLiteral("home-running"));

        // The memory card of the hand-off, resumed with the agents stopped,
        // reaches the new agent's first request byte for byte.
        const QList<Panel> panels = f.controller()->project(project.id)->panels;
        for (const Panel& panel : panels)
            f.controller()->closePanel(panel.id, false, SessionEndCause::panelClosed);
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->runningAgentPanels().size(), 0, patience);
        WindowActions::goHome(*model);
        QTRY_VERIFY_WITH_TIMEOUT(block() && !block()->block().memory.isEmpty(), patience);
        const MemoryCardRecord card = block()->block().memory.first().record;
        QVERIFY(card.next && card.next->contains(tricky));
        MemoryRailView* rail = block()->memoryRail();
        QVERIFY(rail);
        rail->toggle(card.id);
        QWidget* opened2 = rail->card(card.id);
        QVERIFY(opened2);
        QPushButton* resume = nullptr;
        for (QPushButton* button : opened2->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Resume"))
                resume = button;
        QVERIFY(resume);
        resume->click();
        QTRY_VERIFY_WITH_TIMEOUT(asked(QStringLiteral("You are resuming a thread.")) && asked(tricky), patience);
        f.controller()->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->exitingProcessCount(), 0, patience);
    }

    // Over an index a newer Orlo wrote (opened read-only): "+ ADD" keeps its
    // sheet and text, and the error line says why nothing was added.
    void writesTheStoreRefusesAreShown()
    {
        GitFixture work;
        const QString repo = work.createRepository(QStringLiteral("parser"));
        WindowFixture f(WindowServices{}, false, [&](AppEnvironment::Services& s) {
            const QString index = s.supportDirectory + QStringLiteral("/index.sqlite3");
            QDir().mkpath(s.supportDirectory);
            IntentStoreError error;
            QVERIFY(IntentStore::open(index, error));
            QCOMPARE(runSql(index, QStringLiteral("PRAGMA user_version = 9999;")), QString());
        });
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(repo, space.id);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        WindowActions::goHome(*model);
        HomeView* page = homes.homeOf(model);
        QVERIFY(page);
        HomeBlockView* block = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((block = page->section()->blockView(project.id)), patience);

        block->addButton()->click();
        QTRY_VERIFY(block->nextList()->addSheet() && block->nextList()->addSheet()->isVisible());
        DeriveNextSheet* sheet = block->nextList()->addSheet();
        sheet->titleField()->setText(QStringLiteral("Write the changelog"));
        sheet->contentField()->setPlainText(QStringLiteral("One line per fix."));
        sheet->addButton()->click();
        QTRY_VERIFY(page->errorLine()->isVisible());
        QVERIFY2(page->errorMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't add the item: ")),
                 qPrintable(page->errorMessage().value_or(QString())));
        QVERIFY(block->nextList()->addSheet() && block->nextList()->addSheet()->isVisible());
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Write the changelog"));
        QCOMPARE(sheet->contentField()->toPlainText(), QStringLiteral("One line per fix."));
        QVERIFY(f.env->intentModel()->queueItems().isEmpty());
        saveSnapshot(window, QStringLiteral("home-write-refused"));
    }

    // A Next item an earlier Orlo ran, titled with tables nested twenty deep,
    // in the real store: "1 EARLIER RUN" clicked opens the sheet, which shows
    // the title's characters (read as markup, each level of tables doubles
    // the cost of laying it out, and the window freezes).
    void anEarlierRunTitledWithMarkupShowsItsCharacters()
    {
        WindowFixture f;
        HomeWiring homes(*f.env);
        f.windows->services().makeHome = homes.factory();
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(f.repo, space.id);
        const QString title = QStringLiteral("<table><tr><td>").repeated(20) + QStringLiteral("deep <img src=pic.png>")
                            + QStringLiteral("</td></tr></table>").repeated(20);
        QueueItemDraft draft;
        draft.text = QStringLiteral("Check the parser");
        draft.title = title;
        draft.repoPath = project.path;
        const auto added = f.env->intentStore()->addQueueItem(draft, QDateTime::currentDateTimeUtc());
        QVERIFY2(added, qPrintable(added ? QString() : added.reason()));
        const QString ran = runSql(f.controller()->supportDirectory() + QStringLiteral("/index.sqlite3"),
                                   QStringLiteral("UPDATE queue_items SET dispatched_session_id = 'earlier-session';"));
        QVERIFY2(ran.isEmpty(), qPrintable(ran));
        f.env->intentModel()->reload();
        QCOMPARE(f.env->intentModel()->earlierRuns().size(), 1);

        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowActions::goHome(*window->model());
        HomeView* page = homes.homeOf(window->model());
        QVERIFY(page);
        const auto earlier = [&]() -> QAbstractButton* {
            HomeBlockView* block = page->section()->blockView(project.id);
            return block ? block->earlierRunsButton() : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(earlier() && earlier()->isVisible(), patience);
        QCOMPARE(earlier()->text(), QStringLiteral("1 EARLIER RUN"));
        QTest::mouseClick(earlier(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->section()->earlierRunsSheet() && page->section()->earlierRunsSheet()->isVisible(), patience);
        auto* headline = page->section()->earlierRunsSheet()->findChild<QLabel*>(QStringLiteral("headline"));
        QVERIFY(headline);
        QCOMPARE(headline->textFormat(), Qt::PlainText);
        // Its characters as they stand, as far as one line shows (the
        // closing tags lie past the cap).
        const QString opening = QStringLiteral("<table><tr><td>").repeated(20) + QStringLiteral("deep <img src=pic.png>");
        QVERIFY2(headline->text().contains(opening), qPrintable(headline->text()));
        // The window answers: a timer set now fires.
        bool answered = false;
        QTimer::singleShot(0, window, [&] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, patience);
        saveSnapshot(window, QStringLiteral("home-earlier-run-markup"));
        page->section()->earlierRunsSheet()->close();
    }
};

QTEST_MAIN(HomeInTheWindowTest)
#include "tst_HomeInTheWindow.moc"
