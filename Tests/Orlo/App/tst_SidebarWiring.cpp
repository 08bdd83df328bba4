// The sidebar inside real workspace windows over a real environment: rows
// for the projects' panels, selection through the window, the menus'
// requests, and closes that ask the agent for its hand-off note.

#include "Orlo/App/SidebarWiring.h"
#include "Orlo/Handoff/HandoffToast.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/SpaceViews.h"
#include "Orlo/UI/Spaces/SpaceAccentGrid.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "Orlo/UI/Spaces/SpaceIconGrid.h"
#include "Orlo/UI/Theme/ThemeStore.h"

#include "Orlo/UI/NewPanel/NewPanelTray.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

Q_DECLARE_METATYPE(orlo::OrloTheme)

using namespace orlo;
using namespace orlo::test;

namespace {

// A window over the fixture's environment whose sidebar answers its alerts
// from a script (default: cancel).
struct SidebarWindow {
    WindowFixture f;
    SidebarWiring wiring{*f.env};
    QList<SidebarDialogs::Alert> alerts;
    QList<bool> answers;
    Space space = f.space(QStringLiteral("Work"));
    Project alpha = f.project(space.id, QStringLiteral("alpha"));
    Project beta = f.project(space.id, QStringLiteral("beta"));
    WorkspaceWindow* window = nullptr;

    SidebarWindow()
    {
        SidebarDialogs dialogs;
        dialogs.alert = [this](QWidget*, const SidebarDialogs::Alert& alert, std::function<void(SidebarDialogs::Answer)> done) {
            alerts.append(alert);
            done({!answers.isEmpty() && answers.takeFirst(), false});
        };
        f.windows->services().makeSidebar = [this, dialogs](WindowSceneModel* model) -> QWidget* {
            return wiring.make(model, dialogs);
        };
        f.windows->services().openNewPanelTray = wiring.trayOpener();
        f.controller()->setActiveSpaceId(space.id);
    }

    void open()
    {
        window = f.windows->openForProject(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    WindowSceneModel* model() const { return window->model(); }
    WorkspaceSidebar* sidebar() const { return window->findChild<WorkspaceSidebar*>(); }
    PanelRow* row(const Project& project, const QString& panelId) const
    {
        sidebar()->refreshNow();
        ProjectCardView* card = sidebar()->projectList()->card(project.id);
        return card ? card->row(panelId) : nullptr;
    }
    QString agent(const Project& project)
    {
        const PanelOpening opened = f.controller()->openAgentPanel(project.id, AgentID::claudeCode);
        return opened && *opened ? (**opened).id : QString();
    }
    void clickClose(PanelRow* row)
    {
        row->setHovering(true);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->geometry().close.center().toPoint());
    }
};

} // namespace

class SidebarWiringTest : public QObject {
    Q_OBJECT

private slots:
    // The tray's reviewer page chooses the agent that runs the Reviewer: the
    // pick is the reviewer preference, and no panel opens.
    void theReviewerPageChoosesTheReviewer()
    {
        SidebarWindow w;
        w.open();
        w.model()->setSelectedProjectId(w.alpha.id);
        w.sidebar()->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::ask});
        w.sidebar()->refreshNow();
        NewPanelTray* tray = w.sidebar()->projectList()->card(w.alpha.id)->newPanelSection()->tray();
        QVERIFY(tray);
        tray->setPage(NewPanelTrayPage::reviewer());
        const auto codex = std::find_if(tray->items().cbegin(), tray->items().cend(), [](const NewPanelTrayItem& item) {
            return item.action.kind == NewPanelTrayAction::Kind::reviewerAgent && item.action.agent == AgentID::codex;
        });
        QVERIFY(codex != tray->items().cend());
        tray->perform(codex->action);
        QCOMPARE(w.f.env->reviewerPrefs()->agentId(), std::optional(AgentID::codex));
        QVERIFY(w.f.controller()->project(w.alpha.id)->panels.isEmpty());
        QCOMPARE(w.sidebar()->state().newPanelTrayProjectId, std::optional(w.alpha.id)); // the tray stays
    }

    // The tray's chord gives it the keyboard each time, also when it is open
    // on the page asked for and the keyboard went elsewhere meanwhile: 2 then
    // starts Codex.
    void theTrayChordGivesTheKeyboard()
    {
        SidebarWindow w;
        w.open();
        w.model()->setSelectedProjectId(w.alpha.id);
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        const NewPanelTrayRequest agents{NewPanelTrayEntry::agents, WorktreeOffer::Placement::mainCheckout};
        w.model()->setNewPanelTrayRequested(agents);
        w.sidebar()->refreshNow();
        NewPanelTray* tray = w.sidebar()->projectList()->card(w.alpha.id)->newPanelSection()->tray();
        QVERIFY(tray);
        QTRY_VERIFY(tray->hasFocus());
        // A click elsewhere takes the keyboard away.
        auto* elsewhere = new QLineEdit(w.window->centralWidget());
        elsewhere->show();
        elsewhere->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(!tray->hasFocus());
        w.model()->setNewPanelTrayRequested(agents);
        QCOMPARE(w.sidebar()->projectList()->card(w.alpha.id)->newPanelSection()->tray(), tray); // the same page
        QTRY_VERIFY(tray->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QTRY_COMPARE(w.f.controller()->project(w.alpha.id)->panels.size(), 1);
        QCOMPARE(w.f.controller()->project(w.alpha.id)->panels.first().agentId, AgentID::codex);
    }

    // The window's sidebar lists each project's panels as rows; clicking a
    // row selects its project and panel in that window and leaves home.
    void rowsSelectThroughTheWindow()
    {
        SidebarWindow w;
        const Panel one = w.f.shell(w.alpha.id);
        const Panel two = w.f.shell(w.beta.id);
        const Panel three = w.f.shell(w.beta.id);
        w.open();
        QVERIFY(w.sidebar());
        QVERIFY(w.window->sidebarColumn()->isAncestorOf(w.sidebar()));
        for (const auto& [project, panel] : {std::pair{w.alpha, one}, {w.beta, two}, {w.beta, three}})
            QVERIFY2(w.row(project, panel.id), qPrintable(panel.id));
        saveSnapshot(w.window, QStringLiteral("sidebar-window"));

        w.model()->setHomeSelected(true);
        PanelRow* row = w.row(w.beta, three.id);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->geometry().title.center().toPoint());
        QCOMPARE(w.model()->selectedProjectId(), std::optional(w.beta.id));
        QVERIFY(!w.model()->homeSelected());
        QCOMPARE(w.f.controller()->project(w.beta.id)->activePanelId, std::optional(three.id));

        // Folding a card goes to the window and back.
        w.sidebar()->toggleCollapsed(w.alpha.id);
        QCOMPARE(w.model()->collapsedProjectIds(), QSet<QString>{w.alpha.id});
    }

    // The menus' requests reach the sidebar through the window and are
    // cleared once taken; without a selected project the tray request is
    // dropped, and the same request later works.
    void menuRequestsAreTakenOnce()
    {
        SidebarWindow w;
        w.open();
        WindowSceneModel* model = w.model();
        model->setSelectedProjectId(std::nullopt);
        const NewPanelTrayRequest panels{NewPanelTrayEntry::panels, WorktreeOffer::Placement::worktree};
        model->setNewPanelTrayRequested(panels);
        QCOMPARE(model->newPanelTrayRequested(), std::nullopt);
        QCOMPARE(w.sidebar()->state().newPanelTrayProjectId, std::nullopt);

        model->setSelectedProjectId(w.beta.id);
        model->setCollapsedProjectIds({w.beta.id});
        model->setNewPanelTrayRequested(panels);
        QCOMPARE(model->newPanelTrayRequested(), std::nullopt);
        QCOMPARE(w.sidebar()->state().newPanelTrayProjectId, std::optional(w.beta.id));
        QCOMPARE(w.sidebar()->state().newPanelTrayPage, NewPanelTrayPage::panels());
        QCOMPARE(w.sidebar()->state().newPanelTrayPlacement, WorktreeOffer::Placement::worktree);
        QVERIFY(model->collapsedProjectIds().isEmpty()); // the card opened

        model->setPendingSpaceCreation(true);
        QVERIFY(!model->pendingSpaceCreation());
        QVERIFY(w.sidebar()->state().creatingSpace);
    }

    // "Create a Space" in a window of the default size, in both themes: the
    // sidebar keeps its width, and every icon and colour swatch lies whole
    // inside its grid, the grids inside the panel, and the panel inside the
    // sidebar's column.
    void theSpaceFormFitsTheSidebar_data()
    {
        QTest::addColumn<OrloTheme>("theme");
        QTest::newRow("white") << OrloTheme::white;
        QTest::newRow("dark") << OrloTheme::dark;
    }

    void theSpaceFormFitsTheSidebar()
    {
        QFETCH(OrloTheme, theme);
        SidebarWindow w;
        w.f.windows->themeStore()->setTheme(theme);
        w.open();
        const int browsingWidth = w.window->sidebarColumn()->width();
        QVERIFY2(browsingWidth <= 300, qPrintable(QString::number(browsingWidth)));
        w.model()->setPendingSpaceCreation(true);
        QVERIFY(w.sidebar()->state().creatingSpace);
        SpaceCreatePanel* panel = w.sidebar()->spaceCreatePanel();
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(w.window->sidebarColumn()->width(), browsingWidth);
        saveSnapshot(w.window, QStringLiteral("create-a-space-") + OrloThemes::rawValue(theme));
        const auto inside = [](QWidget* outer, QWidget* inner, const QRect& part) {
            const QRect shown(inner->mapTo(outer, part.topLeft()), part.size());
            return outer->rect().contains(shown) ? QString()
                                                 : QStringLiteral("%1 %2,%3 %4x%5 outside %6 %7x%8")
                                                       .arg(inner->objectName())
                                                       .arg(shown.x())
                                                       .arg(shown.y())
                                                       .arg(shown.width())
                                                       .arg(shown.height())
                                                       .arg(outer->objectName())
                                                       .arg(outer->width())
                                                       .arg(outer->height());
        };
        SpaceIconGrid* icons = panel->form()->iconGrid();
        SpaceAccentGrid* accents = panel->form()->accentGrid();
        QStringList outside;
        for (int i = 0; i < SpaceIconGrid::icons().size(); ++i)
            outside << inside(icons, icons, icons->iconRect(i));
        for (int i = 0; i < accents->swatchIds().size(); ++i)
            outside << inside(accents, accents, accents->swatchRect(i));
        for (QWidget* grid : {static_cast<QWidget*>(icons), static_cast<QWidget*>(accents)}) {
            outside << inside(panel, grid, grid->rect());
            outside << inside(w.window->sidebarColumn(), grid, grid->rect());
        }
        outside.removeAll(QString());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        // The icons keep their two rows of eight and never overlap.
        QCOMPARE(icons->iconRect(7).top(), icons->iconRect(0).top());
        QVERIFY(icons->iconRect(8).top() > icons->iconRect(0).bottom());
        QVERIFY(icons->iconRect(1).left() > icons->iconRect(0).right());
        QVERIFY(accents->swatchRect(1).left() > accents->swatchRect(0).right());

        // A pick still lands on the icon under the pointer.
        QTest::mouseClick(icons, Qt::LeftButton, {}, icons->iconRect(15).center());
        QCOMPARE(panel->form()->draft().icon, SpaceIconGrid::icons().at(15));
        QTest::mouseClick(accents, Qt::LeftButton, {}, accents->swatchRect(8).center());
        QCOMPARE(panel->form()->draft().accent, std::optional(accents->swatchIds().at(8)));
    }

    // Closing a running agent's row asks it for its note through the
    // environment's coordinator instead of ending it; a shell closes at once.
    // Past the deadline the sidebar asks whether to close anyway.
    void closingAnAgentAsksForItsNote_data()
    {
        QTest::addColumn<bool>("closeAnyway");
        QTest::newRow("close anyway") << true;
        QTest::newRow("keep open") << false;
    }

    void closingAnAgentAsksForItsNote()
    {
        QFETCH(bool, closeAnyway);
        SidebarWindow w;
        const Panel shell = w.f.shell(w.alpha.id);
        const QString agent = w.agent(w.alpha);
        QVERIFY(!agent.isEmpty());
        QTRY_VERIFY(w.f.controller()->isRunning(agent));
        w.open();
        HandoffCloseCoordinator* handoff = w.f.env->handoffClose();

        w.clickClose(w.row(w.alpha, shell.id));
        QVERIFY(!w.f.controller()->panel(shell.id));

        w.clickClose(w.row(w.alpha, agent));
        QVERIFY(handoff->isWaiting(agent));
        QVERIFY(w.f.controller()->panel(agent));
        QVERIFY(w.alerts.isEmpty());
        // The hand-off toast at the foot of the list says the note is being written.
        const QString title = handoff->pending(agent)->title;
        QTRY_COMPARE(w.sidebar()->findChildren<HandoffToast*>().size(), 1);
        QCOMPARE(w.sidebar()->findChildren<HandoffToast*>().first()->accessibleName(),
                 HandoffToast::accessibilityText(title, std::nullopt));

        w.answers = {closeAnyway};
        handoff->tick(QDateTime::currentDateTimeUtc().addSecs(HandoffCloseCoordinator::deadlineSeconds + 1));
        QCOMPARE(handoff->timedOutPanelId(), std::optional(agent));
        QTRY_COMPARE(w.alerts.size(), 1);
        QCOMPARE(w.alerts.first().title, QStringLiteral("The handoff note hasn't appeared"));
        QCOMPARE(w.alerts.first().confirm, QStringLiteral("Close anyway"));
        QCOMPARE(w.alerts.first().cancel, QStringLiteral("Keep open"));
        QCOMPARE(handoff->timedOutPanelId(), std::nullopt);
        QVERIFY(!handoff->isWaiting(agent));
        QCOMPARE(w.f.controller()->panel(agent).has_value(), !closeAnyway);
        if (!closeAnyway)
            QVERIFY(w.row(w.alpha, agent)); // back in the list
        QTest::qWait(20);
        QCOMPARE(w.alerts.size(), 1); // asked once
        if (!closeAnyway) {
            QTRY_VERIFY(w.sidebar()->findChildren<HandoffToast*>().isEmpty());
            return;
        }
        // Closed without a note: the toast says so until it is clicked away.
        const HandoffToast::Kept unanswered = HandoffCloseCoordinator::Unanswered{};
        QTRY_COMPARE(w.sidebar()->findChildren<HandoffToast*>().size(), 1);
        HandoffToast* toast = w.sidebar()->findChildren<HandoffToast*>().first();
        QCOMPARE(toast->accessibleName(), HandoffToast::accessibilityText(title, unanswered));
        QTest::mouseClick(toast->parentWidget(), Qt::LeftButton);
        QVERIFY(!handoff->sealing(agent));
        QTRY_VERIFY(w.sidebar()->findChildren<HandoffToast*>().isEmpty());
    }
};

QTEST_MAIN(SidebarWiringTest)
#include "tst_SidebarWiring.moc"
