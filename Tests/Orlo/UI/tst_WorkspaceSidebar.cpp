#include "Orlo/Environment/ForkMessenger.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/NewPanel/NewTrayButton.h"
#include "Orlo/UI/Sidebar/PanelDrag.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/SidebarLaunches.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/SpaceViews.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/GitFixture.h"
#include "Support/PictureFolder.h"
#include "Support/Shell/TestControllerServices.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>

using namespace orlo;
using orlo::test::GitFixture;

namespace {

constexpr int patience = 10000;

// An agent that stays busy until it is hung up.
const QByteArray standInAgent = "#!/bin/sh\necho ready\nexec sleep 60\n";

// A real workspace in a temporary support folder, two git projects, and a
// sidebar over it whose sheets and alerts answer from a script.
struct Harness {
    GitFixture git;
    QString support, api, web;
    std::unique_ptr<WorkspaceController> workspace;
    PanelViewState viewState;
    SessionAttention attention;
    std::optional<QString> selected;
    QSet<QString> collapsed;
    QList<SidebarDialogs::Alert> alerts;
    QList<bool> answers; // confirmations to give, in order (default: cancel)
    QList<PanelMessageDraft> posted;
    std::unique_ptr<ForkMessenger> messenger;
    QList<WorktreeOfferRequest> offers;
    QStringList selectedSpaces;
    std::unique_ptr<WorkspaceSidebar> sidebar;
    QString spaceId, apiId, webId;

    Harness()
    {
        support = git.path("support");
        QDir().mkpath(support);
        api = git.createRepository("api");
        web = git.createRepository("web");
        const QString agent = git.path("agent");
        orlo::test::writeFile(agent, standInAgent);
        QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WorkspaceController::Services services = test::controllerServices(git.root(), test::fixedAgent(agent), [] {
            return QMap<QString, QString>{{"HOME", QDir::homePath()}, {"PATH", "/usr/bin:/bin"}};
        }, 0.5);
        services.worktreeRetirer = [](const QString&, const QString&, const QString&) {};
        workspace = std::make_unique<WorkspaceController>(
            WorkspaceController::Paths{support + "/workspace.json", support + "/runtime.json", {}, {}}, services);
        const Space space = workspace->addSpace("Work", "folder", std::nullopt, std::nullopt);
        spaceId = space.id;
        apiId = workspace->addProject(api, space.id)->id;
        webId = workspace->addProject(web, space.id)->id;

        ForkMessenger::Services fork;
        fork.post = [this](const PanelMessageDraft& draft) { posted.append(draft); };
        fork.isLive = [](const QString&) { return true; };
        fork.unreadOnExit = [](const QString&) { return QList<PanelMessage>(); };
        fork.markExitReported = [](const QStringList&) {};
        messenger = std::make_unique<ForkMessenger>(fork);

        SidebarModels models;
        models.workspace = workspace.get();
        models.viewState = &viewState;
        models.attention = &attention;
        models.forkMessenger = messenger.get();
        SidebarCallbacks callbacks;
        callbacks.selectedProjectId = [this] { return selected; };
        callbacks.setSelectedProjectId = [this](const std::optional<QString>& id) { selected = id; };
        callbacks.collapsedProjectIds = [this] { return collapsed; };
        callbacks.setCollapsedProjectIds = [this](const QSet<QString>& ids) { collapsed = ids; };
        callbacks.onSelectSpace = [this](const QString& id) {
            selectedSpaces.append(id);
            workspace->setActiveSpaceId(id);
        };
        SidebarDialogs dialogs;
        dialogs.alert = [this](QWidget*, const SidebarDialogs::Alert& alert, std::function<void(SidebarDialogs::Answer)> done) {
            alerts.append(alert);
            done({!answers.isEmpty() && answers.takeFirst(), false});
        };
        dialogs.newWorkstream = [](QWidget*, const QString&, std::function<void(const QString&)> done) { done("Spike"); };
        sidebar = std::make_unique<WorkspaceSidebar>(models, callbacks, dialogs);
        sidebar->launches()->presentWorktreeOffer = [this](const WorktreeOfferRequest& request) { offers.append(request); };
        sidebar->resize(300, 700);
        sidebar->show();
    }

    ~Harness()
    {
        sidebar.reset();
        workspace->terminateAll();
    }

    Project project(const QString& id) const { return *workspace->project(id); }
    ProjectCardView* card(const QString& id) const { return sidebar->projectList()->card(id); }
    QStringList projectOrder() const
    {
        QStringList ids;
        const std::optional<Space> space = workspace->activeSpace();
        for (const Project& p : space->projects)
            ids.append(p.id);
        return ids;
    }
    QString shell(const QString& projectId)
    {
        const auto opened = workspace->openShell(projectId, false, std::nullopt);
        return opened && *opened ? (**opened).id : QString();
    }
    QString agent(const QString& projectId, const std::optional<QString>& command = std::nullopt)
    {
        const PanelOpening opened = workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt, command);
        return opened && *opened ? (**opened).id : QString();
    }
};

// Sends a drop of text onto a widget at a point, as a drag that enters and
// drops there.
void dropText(QWidget* target, const QString& text, QPointF at)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
}

QStringList rowIds(ProjectCardView* card)
{
    QStringList ids;
    for (PanelRow* row : card->rows())
        ids.append(row->inputs().panel.id);
    return ids;
}

} // namespace

class WorkspaceSidebarTest : public QObject {
    Q_OBJECT

    test::PictureFolder m_pictures;

private slots:
    void cleanup() { m_pictures.noteResult(); }

    // A space of many projects: cards are made for the part of the list in
    // view and around it, not one per project; scrolled to the end, the last
    // projects' cards are made and the first ones' dropped, each card where
    // the column stacks it.
    void manyProjectsMakeOnlyCardsNearTheView()
    {
        Harness h;
        QStringList ids{h.apiId, h.webId};
        for (int i = 0; i < 1500; ++i) {
            const QString folder = h.git.path(QStringLiteral("many/p%1").arg(i));
            QDir().mkpath(folder);
            const std::optional<Project> added = h.workspace->addProject(folder, h.spaceId);
            QVERIFY2(added, qPrintable(folder));
            ids.append(added->id);
        }
        h.sidebar->refreshNow();
        ProjectListView* list = h.sidebar->projectList();
        const qsizetype made = list->cards().size();
        QVERIFY2(made > 5 && made < 150, qPrintable(QStringLiteral("%1 cards made for %2 projects").arg(made).arg(ids.size())));
        QVERIFY(list->card(ids.first()));
        QVERIFY(!list->card(ids.last()));

        // The jump makes the cards it brings into view at once, and those
        // around them in the turns after.
        QScrollBar* bar = list->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        const QRect view(0, bar->value(), list->scrollArea()->viewport()->width(), list->scrollArea()->viewport()->height());
        qsizetype shownCount = 0;
        for (const QString& id : std::as_const(ids)) {
            const QRect box = list->cardRect(id);
            shownCount += box.top() <= view.bottom() + 1 && box.bottom() + 1 >= view.top();
        }
        QVERIFY2(list->card(ids.last()), "the last project's card was not made with the jump");
        QVERIFY2(list->cards().size() <= shownCount,
                 qPrintable(QStringLiteral("%1 cards made with the jump, %2 in view").arg(list->cards().size()).arg(shownCount)));
        const QString nearLast = ids.at(ids.size() - 1 - shownCount - 3);
        QTRY_VERIFY2(list->card(nearLast), qPrintable(QStringLiteral("%1 cards made after the jump").arg(list->cards().size())));
        QCoreApplication::processEvents();
        ProjectCardView* last = list->card(ids.last());
        QVERIFY2(last, "the last project's card was not made at the end of the list");
        QVERIFY(!list->card(ids.first()));
        QVERIFY2(list->cards().size() < 150, qPrintable(QString::number(list->cards().size())));
        QCOMPARE(last->geometry(), list->cardRect(ids.last()));
        const QRect shown(0, bar->value(), list->scrollArea()->viewport()->width(), list->scrollArea()->viewport()->height());
        QVERIFY2(shown.intersects(last->geometry()), "the last card stands outside the end of the list");

        // A refresh leaves the made cards as they are.
        h.sidebar->refreshNow();
        QCOMPARE(list->card(ids.last()), last);
        // The first project's card, asked for, is made and scrolled to.
        ProjectCardView* first = list->reveal(ids.first());
        QVERIFY(first);
        const QRect inView(0, bar->value(), list->scrollArea()->viewport()->width(), list->scrollArea()->viewport()->height());
        QVERIFY2(inView.contains(first->geometry().topLeft()), "the first card was not scrolled into view");
    }

    // A repository's new branch shows on its panel's row, as the cards made
    // take it; the scans of other repositories, which no card made shows,
    // never refresh the whole sidebar.
    void aBranchChangeReachesTheMadeCardsAlone()
    {
        Harness h;
        RepoBranchesCache branches;
        h.sidebar.reset();
        SidebarModels models;
        models.workspace = h.workspace.get();
        models.viewState = &h.viewState;
        models.attention = &h.attention;
        models.forkMessenger = h.messenger.get();
        models.repoBranches = &branches;
        SidebarCallbacks callbacks;
        callbacks.selectedProjectId = [&h] { return h.selected; };
        callbacks.collapsedProjectIds = [&h] { return h.collapsed; };
        h.sidebar = std::make_unique<WorkspaceSidebar>(models, callbacks, SidebarDialogs{});
        h.sidebar->resize(300, 700);
        h.sidebar->show();
        const QString shell = h.shell(h.apiId);
        QVERIFY(!shell.isEmpty());
        const auto checkout = [&]() -> std::optional<Checkout> {
            ProjectCardView* card = h.card(h.apiId);
            PanelRow* row = card ? card->row(shell) : nullptr;
            return row ? row->inputs().checkout : std::nullopt;
        };
        bool scanned = false;
        branches.forceScan(h.api, [&] { scanned = true; });
        QTRY_VERIFY(scanned);
        QTRY_COMPARE(checkout(), std::optional(Checkout::main("main")));

        QVERIFY(GitFixture::git(h.api, {"checkout", "-q", "-b", "topic"}));
        scanned = false;
        branches.forceScan(h.api, [&] { scanned = true; });
        QTRY_VERIFY(scanned);
        QTRY_COMPARE(checkout(), std::optional(Checkout::main("topic")));

        // Once the shell's start has settled, the scan of a repository no
        // card shows refreshes nothing whole.
        QVERIFY(orlo::test::holdsStill([&] { return h.sidebar->refreshCount(); }));
        const int refreshes = h.sidebar->refreshCount();
        const QString elsewhere = h.git.createRepository("elsewhere");
        scanned = false;
        branches.forceScan(elsewhere, [&] { scanned = true; });
        QTRY_VERIFY(scanned);
        QTest::qWait(50);
        QCOMPARE(h.sidebar->refreshCount(), refreshes);
        QCOMPARE(checkout(), std::optional(Checkout::main("topic")));
    }

    // Projects as cards in the space's order, panels as rows; a panel
    // dragged onto another row forms a grid card and leaves the rows.
    void dragRowOntoRowFormsGrid()
    {
        Harness h;
        const QString a = h.shell(h.apiId), b = h.shell(h.apiId), c = h.shell(h.apiId);
        h.sidebar->refreshNow();
        QCOMPARE(h.sidebar->projectList()->cards().size(), 2);
        QCOMPARE(rowIds(h.card(h.apiId)), (QStringList{a, b, c}));

        PanelRow* rowB = h.card(h.apiId)->row(b);
        dropText(rowB, PanelDrag::payload(a), rowB->rect().center());
        QTRY_VERIFY(h.viewState.gridSet(h.apiId).panelIds() == (QSet<QString>{a, b}));
        h.sidebar->refreshNow();
        QCOMPARE(rowIds(h.card(h.apiId)), QStringList{c});
        QCOMPARE(h.card(h.apiId)->gridCards().size(), 1);
        GridCardView* grid = h.card(h.apiId)->gridCards().first();
        QCOMPARE(grid->memberRows().size(), 2);
        QCOMPARE(h.selected, std::optional(h.apiId));
        QCOMPARE(h.project(h.apiId).activePanelId, std::optional(a));
        QVERIFY(grid->isLive());
        QCOMPARE(grid->toolTip(), QString("This grid is on screen"));

        // Another project's panel, dropped on a row or on the grid card (of
        // this window's sidebar or another's), forms and joins nothing: its
        // pane could never be drawn here.
        const QString elsewhere = h.shell(h.webId);
        h.sidebar->refreshNow();
        grid = h.card(h.apiId)->gridCards().first();
        dropText(h.card(h.apiId)->row(c), PanelDrag::payload(elsewhere), QPointF(5, 5));
        dropText(grid, PanelDrag::payload(elsewhere), grid->rect().center());
        QCoreApplication::processEvents();
        QCOMPARE(h.viewState.gridSet(h.apiId).panelIds(), (QSet<QString>{a, b}));
        QCOMPARE(h.project(h.apiId).activePanelId, std::optional(a));

        // The third panel dropped on the grid card joins it.
        dropText(grid, PanelDrag::payload(c), grid->rect().center());
        QTRY_COMPARE(h.viewState.gridSet(h.apiId).panelIds().size(), 3);
        // Text that is not a panel, dropped on a row, changes nothing.
        h.sidebar->refreshNow();
        QVERIFY(rowIds(h.card(h.apiId)).isEmpty());
        const QString d = h.shell(h.apiId);
        h.sidebar->refreshNow();
        dropText(h.card(h.apiId)->row(d), "hello", QPointF(5, 5));
        QCOMPARE(h.viewState.gridSet(h.apiId).entries.size(), 1);

        // Once solo, no grid card is live.
        h.viewState.solo(d, h.apiId);
        h.sidebar->refreshNow();
        QCOMPARE(h.card(h.apiId)->gridCards().first()->toolTip(), QString("Show this grid"));

        h.sidebar->grab().save(m_pictures.path("sidebar-grid.png"));
    }

    // Cards move by the half of the card they are dropped on; a drop on
    // itself or one that keeps the order saves nothing; panel drags never
    // reorder projects.
    void reorderProjects()
    {
        Harness h;
        const QString third = h.workspace->addProject(h.git.createRepository("docs"), h.spaceId)->id;
        h.sidebar->refreshNow();
        const QString A = h.apiId, B = h.webId, C = third;
        QCOMPARE(h.projectOrder(), (QStringList{A, B, C}));
        QSignalSpy saves(h.workspace.get(), &WorkspaceController::workspaceChanged);

        ProjectCardView* cardC = h.card(C);
        dropText(cardC, A, QPointF(10, 2));
        QTRY_COMPARE(h.projectOrder(), (QStringList{B, A, C}));
        h.sidebar->refreshNow();
        dropText(h.card(C), B, QPointF(10, h.card(C)->height() - 2));
        QTRY_COMPARE(h.projectOrder(), (QStringList{A, C, B}));

        h.sidebar->refreshNow();
        const int before = int(saves.size());
        dropText(h.card(A), A, QPointF(10, 2));
        dropText(h.card(A), C, QPointF(10, h.card(A)->height() - 2)); // already after A
        QCoreApplication::processEvents();
        QCOMPARE(h.projectOrder(), (QStringList{A, C, B}));
        QCOMPARE(int(saves.size()), before);

        PanelDrag::Scope dragging("P");
        dropText(h.card(A), B, QPointF(10, 2));
        QCoreApplication::processEvents();
        QCOMPARE(h.projectOrder(), (QStringList{A, C, B}));
        QVERIFY(!h.sidebar->projectList()->insertionBar());
    }

    // Double-click the title, type, Return: the panel is renamed.
    void renameInPlace()
    {
        Harness h;
        const QString a = h.shell(h.apiId);
        h.sidebar->refreshNow();
        PanelRow* row = h.card(h.apiId)->row(a);
        QVERIFY(QTest::qWaitForWindowExposed(h.sidebar.get()));
        QTest::mouseDClick(row, Qt::LeftButton, {}, row->geometry().title.center().toPoint());
        QVERIFY(row->isEditingTitle());
        row->titleField()->setText(" builds ");
        QTest::keyClick(row->titleField(), Qt::Key_Return);
        QCOMPARE(h.workspace->panel(a)->customTitle, std::optional<QString>("builds"));
        h.sidebar->refreshNow();
        QCOMPARE(h.card(h.apiId)->row(a)->title(), QString("builds"));
    }

    // At the sidebar's width in a new window the "Agent" and "Panel" buttons
    // show their shortcut after the title, its modifiers as symbols; at the
    // narrowest sidebar they keep their whole titles; wide enough, the words.
    // The sidebar takes exactly the width it is given (no panel of it asks
    // for more).
    void newButtonsShowTheirChords()
    {
        Harness h;
        h.sidebar->resize(WorkspaceWindow::sidebarDefaultWidth, 700);
        h.sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.sidebar.get()));
        QCOMPARE(h.sidebar->width(), WorkspaceWindow::sidebarDefaultWidth);
        NewPanelSection* api = h.card(h.apiId)->newPanelSection();
        QCOMPARE(api->agentButton()->shownShortcut(), QStringLiteral("\u2303\u21e7O"));
        QCOMPARE(api->panelButton()->shownShortcut(), QStringLiteral("\u2303\u21e7P"));

        h.sidebar->resize(WorkspaceWindow::sidebarMinimumWidth, 700);
        QTRY_COMPARE(h.sidebar->width(), WorkspaceWindow::sidebarMinimumWidth);
        QTRY_VERIFY(api->agentButton()->width() < api->agentButton()->sizeHint().width());
        for (NewTrayButton* button : {api->agentButton(), api->panelButton()})
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));

        // Wide enough, the words.
        api->agentButton()->resize(api->agentButton()->sizeHint());
        QCOMPARE(api->agentButton()->shownShortcut(), QStringLiteral("Ctrl+Shift+O"));
    }

    // The "Agent" and "Panel" buttons open, switch and close one tray in the
    // whole sidebar; a request without a selected project does nothing.
    void newPanelTray()
    {
        Harness h;
        NewPanelSection* api = h.card(h.apiId)->newPanelSection();
        NewPanelSection* web = h.card(h.webId)->newPanelSection();
        api->agentButton()->click();
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::optional(h.apiId));
        QCOMPARE(h.sidebar->state().newPanelTrayPage, NewPanelTrayPage::agents());
        QVERIFY(api->tray()->isVisibleTo(h.sidebar.get()));
        api->panelButton()->click();
        QCOMPARE(h.sidebar->state().newPanelTrayPage, NewPanelTrayPage::panels());
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::optional(h.apiId));
        web->panelButton()->click();
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::optional(h.webId));
        QVERIFY(!api->tray());
        web->panelButton()->click();
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::nullopt);

        h.sidebar->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::worktree});
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::nullopt);
        h.selected = h.webId;
        h.collapsed = {h.webId};
        h.sidebar->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::worktree});
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::optional(h.webId));
        QCOMPARE(h.sidebar->state().newPanelTrayPlacement, WorktreeOffer::Placement::worktree);
        QVERIFY(h.collapsed.isEmpty());

        // Picking the shell in the open tray opens and reveals it.
        h.sidebar->state().newPanelTrayPage = NewPanelTrayPage::panels();
        h.sidebar->refreshNow();
        QVERIFY(web->tray()->pressDigit(1));
        QCOMPARE(h.project(h.webId).panels.size(), 1);
        QCOMPARE(h.sidebar->state().newPanelTrayProjectId, std::nullopt);
        QCOMPARE(h.project(h.webId).activePanelId, std::optional(h.project(h.webId).panels.first().id));
    }

    // A second agent while one works in the checkout: the sheet suggests
    // claude/1 and the worktree appears under .claude/worktrees; a folder
    // that is not a repository cannot have one; a shell that cannot start
    // says why.
    void secondAgentWhileOneWorks()
    {
        Harness h;
        const QString first = h.agent(h.apiId);
        QTRY_VERIFY_WITH_TIMEOUT(h.workspace->isBusy(first), patience);
        SidebarLaunches* launches = h.sidebar->launches();
        launches->startAgent(AgentID::claudeCode, h.project(h.apiId), WorktreeOffer::Placement::ask, std::nullopt);
        QTRY_COMPARE(h.offers.size(), 1);
        const WorktreeOfferRequest offer = h.offers.first();
        QCOMPARE(offer.purpose, WorktreeOffer::SheetPurpose::avoidCollision);
        QVERIFY(offer.isGitRepo);
        QCOMPARE(offer.suggestedBranch(), QString("claude/1"));
        launches->openInNewWorktree(offer.project, offer.suggestedBranch(), offer.agent, offer.customization);
        QTRY_COMPARE_WITH_TIMEOUT(h.project(h.apiId).panels.size(), 2, patience);
        const Panel second = h.project(h.apiId).panels.last();
        QCOMPARE(second.worktreeBranch, std::optional<QString>("claude/1"));
        QVERIFY(QFileInfo(h.api + "/.claude/worktrees/claude-1").isDir());
        QCOMPARE(h.project(h.apiId).activePanelId, std::optional(second.id));
        h.sidebar->refreshNow();
        h.sidebar->grab().save(m_pictures.path("sidebar-agents.png"));

        // The web project has no busy agent: straight into its checkout.
        launches->startAgent(AgentID::claudeCode, h.project(h.webId), WorktreeOffer::Placement::ask, std::nullopt);
        QCOMPARE(h.project(h.webId).panels.size(), 1);
        QCOMPARE(h.offers.size(), 1);

        const QString plain = h.git.path("plain");
        QDir().mkpath(plain);
        const QString plainId = h.workspace->addProject(plain, h.spaceId)->id;
        launches->startAgent(AgentID::claudeCode, h.project(plainId), WorktreeOffer::Placement::worktree, std::nullopt);
        QTRY_COMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().title, QString("Couldn't open panel"));
        QCOMPARE(h.alerts.first().text, QString("This folder isn't a git repository, so a worktree isn't available."));

        Space ghost = h.workspace->addSpace("Ghost", "folder", QString("no-such-identity"), std::nullopt);
        const QString ghostProject = h.workspace->addProject(h.git.createRepository("ghost"), ghost.id)->id;
        launches->openShell(h.project(ghostProject));
        QCOMPARE(h.alerts.size(), 2);
        QCOMPARE(h.alerts.last().title, QString("Couldn't open panel"));
        QVERIFY(!h.alerts.last().text.isEmpty());
    }

    // The space menu closes idle agent sessions after asking; running ones,
    // worktree ones and shells stay.
    void idleSweep()
    {
        Harness h;
        const QString idle = h.agent(h.apiId, QString("true"));
        const QString busy = h.agent(h.apiId);
        const QString shell = h.shell(h.webId);
        QTRY_VERIFY_WITH_TIMEOUT(!h.workspace->isRunning(idle) && h.workspace->isRunning(busy), patience);
        h.sidebar->refreshNow();
        QCOMPARE(h.sidebar->idleSweepIds(), QStringList{idle});
        QVERIFY(h.sidebar->spaceHeader()->moreMenu()->isVisibleTo(h.sidebar.get()));
        QCOMPARE(h.sidebar->spaceHeader()->idleSweepItem(), QString("Close 1 Idle Session"));
        h.sidebar->confirmIdleSweep({idle});
        QCOMPARE(h.alerts.last().title, QString("Close 1 idle sessions?"));
        QVERIFY(h.workspace->panel(idle)); // cancelled
        h.answers = {true};
        h.sidebar->confirmIdleSweep(h.sidebar->idleSweepIds());
        QVERIFY(!h.workspace->panel(idle));
        QVERIFY(h.workspace->panel(busy) && h.workspace->panel(shell));
        h.sidebar->refreshNow();
        QVERIFY(!h.sidebar->spaceHeader()->moreMenu()->isVisibleTo(h.sidebar.get()));
    }

    // A fork the user confirms opens with the brief as one argument and the
    // parent hears once; declining and a vanished project answer once each.
    void forks()
    {
        Harness h;
        const QString parent = h.agent(h.apiId);
        const QString brief = "-rf \"quoted\" 'single' $(touch x) `touch y`";
        const ForkRequest request{"fork-1", h.apiId, brief, ForkPlacement::checkout, AgentID::claudeCode, parent, std::nullopt};
        QStringList sheets;
        h.sidebar->dialogs().fork = [&](QWidget*, const ForkSheetModel& model, auto confirm, auto) {
            sheets.append(model.parentTitle);
            confirm(model.projectId, model.brief, model.placement, model.suggestedBranch);
        };
        h.workspace->setPendingFork(request);
        h.sidebar->refreshNow();
        QCOMPARE(sheets.size(), 1);
        QVERIFY(!h.workspace->pendingFork());
        QCOMPARE(h.project(h.apiId).panels.size(), 2);
        const Panel child = h.project(h.apiId).panels.last();
        QCOMPARE(child.parentPanelId, std::optional(parent));
        QTRY_VERIFY_WITH_TIMEOUT(h.workspace->launchArgs(child.id).has_value(), patience);
        const QStringList args = *h.workspace->launchArgs(child.id);
        const auto prompt = std::find_if(args.cbegin(), args.cend(), [&](const QString& a) { return a.contains(brief); });
        QVERIFY2(prompt != args.cend(), qPrintable(args.join(" | ")));
        QVERIFY(prompt->startsWith("You are picking up a tangent"));
        QVERIFY(!QFileInfo::exists(h.api + "/x") && !QFileInfo::exists(h.api + "/y"));
        QCOMPARE(h.posted.size(), 1);
        QCOMPARE(h.posted.first().recipientPanelId, parent);
        QVERIFY(h.posted.first().body.contains("in the shared checkout"));

        // Declined: one message with the brief.
        h.sidebar->dialogs().fork = [](QWidget*, const ForkSheetModel&, auto, auto decline) { decline(); };
        h.workspace->setPendingFork(ForkRequest{"fork-2", h.apiId, "look at logs", ForkPlacement::checkout,
                                                AgentID::claudeCode, parent, std::nullopt});
        h.sidebar->refreshNow();
        QCOMPARE(h.posted.size(), 2);
        QVERIFY(h.posted.last().body.contains("look at logs"));

        // Confirmed for a project that is gone: one failure; a later decline of
        // the same request says nothing more.
        const ForkRequest lost{"fork-3", "gone", "x", ForkPlacement::checkout, AgentID::claudeCode, parent, std::nullopt};
        h.sidebar->launches()->confirmFork(lost, "gone", "x", ForkPlacement::checkout, "");
        QCOMPARE(h.posted.size(), 3);
        QVERIFY(h.posted.last().body.contains("Orlo could not find the project"));
        h.sidebar->launches()->declineFork(lost);
        QCOMPARE(h.posted.size(), 3);
        QCOMPARE(h.sidebar->launches()->parentTitle("nobody"), QString("An agent"));
    }

    // Header, spaces row, swipes and space creation.
    void spaces()
    {
        Harness h;
        const QString a = h.agent(h.apiId, QString("true"));
        const QString b = h.agent(h.webId, QString("true"));
        SidebarValues values;
        using S = NotchActivityItem::State;
        values.panelStates.insert(a, S{S::Errored{}});
        values.panelStates.insert(b, S{S::AwaitingApproval{}});
        h.sidebar->setValues(values);
        h.sidebar->refreshNow();
        QCOMPARE(h.sidebar->spaceHeader()->pendingTooltip(), QString("A session in this Space is waiting on your approval"));
        QVERIFY(!h.sidebar->spaceHeader()->accountChip()->isVisibleTo(h.sidebar.get()));

        h.sidebar->spacesRow()->newSpaceButton()->click();
        QVERIFY(h.sidebar->state().creatingSpace);
        SpaceCreatePanel* create = h.sidebar->spaceCreatePanel();
        create->form()->nameField()->setText("   ");
        QVERIFY(!create->createButton()->isEnabled());
        create->form()->nameField()->setText("  Client  ");
        create->createButton()->click();
        QVERIFY(!h.sidebar->state().creatingSpace);
        QCOMPARE(h.workspace->workspace().spaces.size(), 2);
        const Space client = h.workspace->workspace().spaces.last();
        QCOMPARE(client.name, QString("Client"));

        // The row follows the active space; a swipe moves one space at a time.
        h.sidebar->refreshNow();
        QVERIFY(h.sidebar->spacesRow()->isShownActive(h.spaceId));
        h.sidebar->handleScroll({-30, 0, true, false, false});
        h.sidebar->handleScroll({-30, 0, false, false, false});
        h.sidebar->handleScroll({-300, 0, false, false, false});
        QCOMPARE(h.selectedSpaces, QStringList{client.id});
        h.sidebar->refreshNow();
        QCOMPARE(h.sidebar->displayedSpace()->id, client.id);
        QCOMPARE(h.sidebar->state().slideEdge, SpaceSlide::Edge::trailing);
        h.sidebar->handleScroll({-60, 0, true, false, false}); // past the last: nothing
        QCOMPARE(h.selectedSpaces.size(), 1);

        h.sidebar->spacesRow()->newSpaceButton()->click();
        h.sidebar->spaceCreatePanel()->cancelButton()->click();
        QCOMPARE(h.workspace->workspace().spaces.size(), 2);
    }

    // Removing a project asks with the agents at risk, then removes it.
    void projectRemoval()
    {
        Harness h;
        const QString running = h.agent(h.webId);
        QTRY_VERIFY_WITH_TIMEOUT(h.workspace->isRunning(running), patience);
        h.sidebar->confirmProjectRemoval(h.project(h.webId));
        QCOMPARE(h.alerts.last().title, QString("Remove “web” from this Space?"));
        QVERIFY(h.alerts.last().text.startsWith("• "));
        QVERIFY(h.workspace->project(h.webId));
        h.answers = {true};
        h.selected = h.webId;
        h.sidebar->confirmProjectRemoval(h.project(h.webId));
        QVERIFY(!h.workspace->project(h.webId));
        h.sidebar->refreshNow();
        QCOMPARE(h.sidebar->projectList()->cards().size(), 1);

        h.sidebar->createWorkstream(h.project(h.apiId));
        QCOMPARE(h.workspace->workstreams(h.apiId).size(), 1);
        QCOMPARE(h.selected, std::optional(h.workspace->workstreams(h.apiId).first().id));
    }
};

QTEST_MAIN(WorkspaceSidebarTest)
#include "tst_WorkspaceSidebar.moc"
