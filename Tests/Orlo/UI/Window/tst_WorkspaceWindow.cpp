// Workspace windows offscreen over a real environment: the detail column's
// rule, the sheets and alerts opened by their values and closed by their
// buttons, the start-up damage notice shown once, and themes reaching every
// window and the terminals.

#include "WindowFixture.h"

#include "Orlo/App/FrameWiring.h"
#include "Orlo/App/PageWiring.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Panes/PaneGridView.h"
#include "Orlo/UI/Panes/ShownElsewhereView.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Orlo/Caches/ResourceUsageCache.h"
#include "Orlo/Dictation/DictationViews.h"
#include "Orlo/UI/Chrome/DeviceSystemChrome.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/NoticeBanner.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/TitlebarBlend.h"
#include "Orlo/UI/Panes/CarouselMemoryMeter.h"
#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/KeyMap/KeyMapOverlayView.h"
#include "Orlo/UI/Memory/TranscriptViewerPanel.h"
#include "Orlo/UI/Panes/PanelCarousel.h"
#include "Orlo/UI/ProjectPages/ChangesOutlineModel.h"
#include "Orlo/UI/ProjectPages/ChangesPage.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "Orlo/UI/Review/ReviewPage.h"
#include "Orlo/UI/Review/ReviewRail.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Window/WindowToolbar.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Window/WindowBacking.h"
#include "Support/XcbAtoms.h"
#include "Support/Xvfb.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Shown = DetailPages::Shown;

namespace {

// Finds a dialog's button by its exact text, searching the whole tree of descendants, so a button
// inside a QMessageBox's or QDialogButtonBox's own layout is found too. The first match wins and
// no match gives null; most callers click the result without a check, so a changed label shows up
// as a crash there rather than as a failed comparison.
QAbstractButton* button(QDialog* dialog, const QString& text)
{
    // findChildren is recursive by default, which the lookup needs: a standard button sits in a
    // button box, not directly under the dialog.
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots below in the order they are declared. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once a row. The window
// tests build a fixture of their own, so projects, panels and stores don't carry over; the
// palette, the terminal theme and the desktop appearance belong to the process and do.
class WorkspaceWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The table for detailRule. The values in a row are matched to the columns by position, so a
    // new column has to be added to every row at the same place. The expected page is kept as an
    // int, which Qt Test can store and print without registering the enum.
    void detailRule_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("panelHidden");
        QTest::addColumn<QString>("pages"); // open: t(ranscript) c(onfig) r(eview) g (changes); focused: upper case
        QTest::addColumn<bool>("home");
        QTest::addColumn<int>("shown");
        // All four pages are open and focused, and still the answer is home: without a selected
        // project no page can win.
        QTest::newRow("no project") << false << false << "TCRG" << false << int(Shown::home);
        // The panel is visible and home isn't chosen, so the carousel shows without any page being
        // open.
        QTest::newRow("visible panel") << true << false << "" << false << int(Shown::carousel);
        QTest::newRow("panel hidden, no pages") << true << true << "" << false << int(Shown::home);
        // An open page is enough to keep the carousel when home isn't chosen; it doesn't have to
        // be focused, hence the lower case letter.
        QTest::newRow("panel hidden, config open") << true << true << "c" << false << int(Shown::carousel);
        // This row and the three after it have home chosen and one focused page each. A focused
        // page outranks the home choice, whichever of the four it is.
        QTest::newRow("home, focused transcript") << true << false << "T" << true << int(Shown::carousel);
        QTest::newRow("home, focused config") << true << false << "C" << true << int(Shown::carousel);
        QTest::newRow("home, focused review") << true << false << "R" << true << int(Shown::carousel);
        QTest::newRow("home, focused changes") << true << false << "G" << true << int(Shown::carousel);
        // The counterpart of the four rows above: home is chosen and the pages are merely open.
        // Being open doesn't outrank home, being focused does, so home stays.
        QTest::newRow("home, pages open unfocused") << true << false << "tcg" << true << int(Shown::home);
    }

    // Turns a row into a project, a set of hidden panels and a view state, then asks
    // DetailPages::choose directly. No window or fixture is needed, since the rule depends on
    // these four arguments alone.
    void detailRule()
    {
        QFETCH(bool, selected);
        QFETCH(bool, panelHidden);
        QFETCH(QString, pages);
        QFETCH(bool, home);
        QFETCH(int, shown);
        Project project{QStringLiteral("P")};
        // The one panel's "x" is the same "x" put in the hiding set below. With different texts
        // the "panel hidden" rows would leave the panel visible and test nothing.
        project.panels.append(Panel{QStringLiteral("x")});
        PanelViewState state;
        // The letters are applied from left to right on one state. "tcg" opens a transcript, takes
        // its focus away, then opens the configuration and the changes, each with focus set to
        // false.
        for (const QChar c : pages) {
            const bool focus = c.isUpper();
            switch (c.toLower().unicode()) {
            case 't':
                state.openTranscript(HistoryRow{QStringLiteral("s")}, project.id);
                // openTranscript has no focus argument, so a lower case "t" gives the focus back
                // to the panels afterwards. The other three pages have a focus call that takes the
                // flag itself.
                if (!focus)
                    state.focusPanels(project.id);
                break;
            case 'c': state.openConfig(project.id); state.focusConfig(focus, project.id); break;
            case 'r': state.openReview(ReviewTarget{QStringLiteral("/r"), QStringLiteral("b")}, project.id); state.focusReview(focus, project.id); break;
            case 'g': state.openChanges(project.id); state.focusChanges(focus, project.id); break;
            }
        }
        const QSet<QString> hiding = panelHidden ? QSet<QString>{QStringLiteral("x")} : QSet<QString>{};
        // An unselected project is passed as an empty optional, although the project and its pages
        // exist in the state. That is how the "no project" row can have four focused pages.
        QCOMPARE(int(DetailPages::choose(selected ? std::optional(project) : std::nullopt, hiding, state, home)), shown);
    }

    // The window's columns over real panels, its hooks and its toolbar.
    void columnsAndHooks()
    {
        // Only the break hook is supplied, with an empty widget, because the test asks when the
        // break ends and not how it looks. The sky hook is left unset on purpose of the checks
        // further down, which expect a disabled chip.
        WindowServices services;
        services.makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
        WindowFixture f(services);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        QCOMPARE(window->shownDetail(), Shown::home); // a project with nothing to show
        // Without a home screen the column says what the selection needs.
        const auto placeholder = [window] { return window->findChild<QLabel*>(QStringLiteral("homePage"))->text(); };
        // The placeholder names the missing thing: no panel is open yet. The same label reads
        // differently below, once the project has a panel and the user has gone home.
        QVERIFY2(placeholder().startsWith(QStringLiteral("alpha has no panel open.")), qPrintable(placeholder()));
        QVERIFY(window->sidebarColumn()->isVisible());
        QVERIFY(window->sidebarColumn()->width() >= WorkspaceWindow::sidebarMinimumWidth);

        // Home is chosen before the shell opens, so the next check has something to see cleared.
        // Without this line homeSelected would be false either way.
        model->setHomeSelected(true);
        f.shell(project.id); // a panel opened anywhere leaves the home screen
        QVERIFY(!model->homeSelected());
        QCOMPARE(window->shownDetail(), Shown::carousel);
        QVERIFY(window->carousel()->isVisible());
        // Going home covers the carousel but leaves the panel open, so the placeholder now asks to
        // pick a panel instead of saying that none is open.
        WindowActions::goHome(*model);
        QCOMPARE(window->shownDetail(), Shown::home);
        QCOMPARE(placeholder(), QStringLiteral("Pick a panel of alpha in the sidebar."));
        // The selection is emptied first so that choosing the project below is a real change, and
        // home is set again in between. If home is false after that, the choice of the project
        // cleared it.
        model->setSelectedProjectId(std::nullopt);
        model->setHomeSelected(true);
        model->setSelectedProjectId(project.id); // choosing a project leaves home
        QVERIFY(!model->homeSelected());

        // The toggle is run twice, which checks both directions and leaves the sidebar visible for
        // the snapshot at the end.
        WindowActions::toggleSidebar(*model);
        QVERIFY(!window->sidebarColumn()->isVisible());
        WindowActions::toggleSidebar(*model);
        QVERIFY(window->sidebarColumn()->isVisible());
        model->setKeyMapShowing(true); // the key map hides the toolbar and reads the layout now
        QVERIFY(window->keyMap());
        QVERIFY(!window->toolbar()->isVisible());
        // Escape leaves it, also from the terminal that kept the focus under it.
        QTest::keyClick(f.controller()->controller(f.controller()->project(project.id)->panels.first().id)->terminalView(),
                        Qt::Key_Escape);
        QVERIFY(!model->keyMapShowing());
        QVERIFY(window->toolbar()->isVisible());
        // The overlay is gone as well, not just hidden: keyMap() gives null once the key map has
        // been left.
        QVERIFY(!window->keyMap());

        // No sky view in this window: its chip is disabled and opening it
        // does nothing, so the toolbar never goes.
        QAction* sky = window->toolbar()->findChild<QAction*>(QStringLiteral("skyChip"));
        QVERIFY(!sky->isEnabled());
        // Triggering a disabled QAction does nothing in Qt, so this covers only the chip. The call
        // on the next line goes past the chip and checks that the action itself also refuses
        // without a sky view.
        sky->trigger();
        WindowActions::toggleSkyView(*model);
        QVERIFY(!model->skyViewShowing());
        QVERIFY(window->toolbar()->isVisible());
        window->toolbar()->findChild<QAction*>(QStringLiteral("settings"))->trigger();
        QCOMPARE(model->settingsRoute()->pane, SettingsPane::spaces);
        // The route is cleared again so the settings don't lie over the window when the snapshot
        // is taken.
        model->setSettingsRoute(std::nullopt);
        saveSnapshot(window, QStringLiteral("window"));

        // A window closed with its break open ends the break.
        model->openBreak();
        // Closing has to clear the break's scene and take the window's model out of the registry.
        // From here on only the window controller is asked; neither the window nor its model is
        // used again.
        window->close();
        QVERIFY(!f.windows->breakPresence.scene);
        QVERIFY(f.windows->registry()->allModels().isEmpty());
    }

    // With a sky view the chip opens it and hides the toolbar; Escape, pressed
    // where the keyboard focus stayed (the terminal under it), leaves it.
    void skyViewLeavesWithEscape()
    {
        WindowServices services;
        // Supplying this hook is what enables the chip. The overlay is an empty widget, as only
        // its opening and leaving are checked.
        services.makeSkyOverlay = [](WindowSceneModel*) { return new QWidget; };
        WindowFixture f(services);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        const Panel shell = f.shell(project.id);
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QAction* sky = window->toolbar()->findChild<QAction*>(QStringLiteral("skyChip"));
        QVERIFY(sky->isEnabled());
        sky->trigger();
        QVERIFY(window->model()->skyViewShowing());
        QVERIFY(!window->toolbar()->isVisible());
        // The key is sent straight to the terminal and not to the overlay or the window. A
        // shortcut handled by the overlay alone would miss it, and the sky view would stay open.
        QTest::keyClick(f.controller()->controller(shell.id)->terminalView(), Qt::Key_Escape);
        QVERIFY(!window->model()->skyViewShowing());
        // Leaving also has to clear the controller's note of which window has the sky view; the
        // model's flag alone isn't enough.
        QVERIFY(!f.windows->skyWindow);
        QVERIFY(window->toolbar()->isVisible());
    }

    // Two windows on one project: a panel is in one window at a time. The
    // second window's pane says where it is and offers to bring it; brought,
    // it takes the keyboard (keys reach its terminal without a click) and
    // the first window's pane says so in turn; when the second window closes,
    // the first shows the panel again.
    void twoWindowsOneProject()
    {
        WindowFixture f;
        // Declared after the fixture and therefore destroyed before it, which matters because the
        // frames are made from the fixture. The same order is kept in the other tests that use
        // frames.
        const std::unique_ptr<PanelFrames> frames = test::windowFrames(f);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        const Panel shell = f.shell(project.id);
        // A panel has one frame, which is moved between the windows. The pointer is fetched once,
        // and frame->window(), the top-level widget above it, tells at any moment which window has
        // the panel.
        PanelContainer* frame = frames->frame(shell);

        WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // Placing the frame can take a few turns of the event loop after the window is exposed, so
        // this is polled. The second window opens only once the first one surely has the panel.
        QTRY_VERIFY(frame->window() == first && frame->isVisible());
        PaneGridView* firstGrid = first->carousel()->gridView();

        WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        PaneGridView* secondGrid = second->carousel()->gridView();
        QTRY_VERIFY(secondGrid->shownElsewhere(shell.id));
        QVERIFY(secondGrid->shownElsewhere(shell.id)->isVisible());
        // Opening a second window doesn't take the panel: the frame is still in the first window
        // and visible there, and the first grid has no notice in its pane.
        QCOMPARE(frame->window(), first);
        QVERIFY(frame->isVisible());
        QVERIFY(!firstGrid->shownElsewhere(shell.id));
        saveSnapshot(second, QStringLiteral("panel-shown-elsewhere"));

        // Qt gives the keyboard focus only to widgets of the active window. Without the activation
        // focusWidget() below could be null or belong to the first window.
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        QTest::mouseClick(secondGrid->shownElsewhere(shell.id)->bringHereButton(), Qt::LeftButton);
        // After the click both panes have changed roles: the frame is in the second window, whose
        // notice is gone, and the first window's pane has one instead.
        QTRY_VERIFY(frame->window() == second && frame->isVisible());
        QVERIFY(!secondGrid->shownElsewhere(shell.id));
        QTRY_VERIFY(firstGrid->shownElsewhere(shell.id));
        OrloTerminalView* terminal = f.controller()->controller(shell.id)->terminalView();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
        // The typed text contains $((6*7)) and not its result. "brought-42" can appear on the
        // screen only if the shell received the line and worked out 6*7 = 42, so the echo of the
        // typing can't satisfy the check.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo brought-$((6*7))"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A real shell has to start, read the line and answer, hence the long limit of 15 seconds.
        // When it runs out, the failure prints what the terminal showed.
        QTRY_VERIFY2_WITH_TIMEOUT(f.controller()->controller(shell.id)->screenText().contains(QStringLiteral("brought-42")),
                                  qPrintable(f.controller()->controller(shell.id)->screenText()), 15000);

        // The second window and its grid aren't used after this line. What follows asks only the
        // first window and the frame, which has to survive the window that last held it.
        second->close();
        QTRY_VERIFY(frame->window() == first && frame->isVisible());
        QTRY_VERIFY(!firstGrid->shownElsewhere(shell.id));
        saveSnapshot(first, QStringLiteral("panel-back"));
    }

    // A panel dragged from its row into another window's grid of another
    // project: no place is offered there and nothing lands, so no empty card
    // is left in either window; the panel stays in its own window, shown.
    void anotherProjectsPanelDroppedOnAGrid()
    {
        WindowFixture f;
        const std::unique_ptr<PanelFrames> frames = test::windowFrames(f);
        const Space space = f.space(QStringLiteral("Work"));
        const Project alpha = f.project(space.id, QStringLiteral("alpha"));
        const Project beta = f.project(space.id, QStringLiteral("beta"));
        f.controller()->setActiveSpaceId(space.id);
        const Panel moving = f.shell(alpha.id);
        const Panel staying = f.shell(beta.id);
        // The frame of the panel that will be dragged. It is compared with the first window at the
        // end, to show that the refused drop didn't move it.
        PanelContainer* frame = frames->frame(moving);

        WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make(alpha.id));
        QVERIFY(QTest::qWaitForWindowExposed(first));
        WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make(beta.id));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        PaneGridView* grid = second->carousel()->gridView();
        // Both windows have to be settled before the drag: the target pane must be visible to have
        // a size, and the moving panel must be in its own window.
        QTRY_VERIFY(grid->panelWidget(staying.id) && grid->panelWidget(staying.id)->isVisible());
        QTRY_VERIFY(frame->window() == first && frame->isVisible());
        // Taken before the drag, so that a drop which only changed beta's active panel, without
        // adding a pane, is noticed too.
        const std::optional<QString> betaActive = f.controller()->project(beta.id)->activePanelId;

        // The drag is played by sending the events to the pane directly, so no mouse and no system
        // drag are involved. Enter, move and drop share this one data object, which has to outlive
        // them because the events only point to it.
        QMimeData data;
        data.setText(PanelDragPayload::text(moving.id));
        QWidget* target = grid->panelWidget(staying.id);
        // A point 20 pixels from the right edge at half height. In a pane of 600 by 400 it is
        // (580, 200), well inside the right half.
        const QPoint at(target->width() - 20, target->height() / 2); // the right half
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        // Checked between the move and the drop, as the offered place exists only while the drag
        // is over the grid. After the drop an empty slot would prove nothing.
        QCOMPARE(grid->dropSlot(), std::nullopt);
        QVERIFY(!move.isAccepted());
        // In a real drag Qt sends no drop after a refused move. It is sent here all the same, so
        // the drop handler has to refuse a foreign panel by itself.
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // The checks below are that nothing happened, and there is nothing to poll for in that.
        // The pause lets delayed work run first, so a late change would be seen.
        QTest::qWait(100);

        QCOMPARE(grid->grid().panes.size(), 1);
        // The grid in the view state is checked apart from the one the window shows; a pane added
        // to the stored grid would otherwise come back at the next layout.
        QCOMPARE(f.env->viewState()->grid(beta.id, staying.id).panes.size(), 1);
        QCOMPARE(f.controller()->project(beta.id)->activePanelId, betaActive);
        // The source window is checked as well: its pane is still there, the frame is in it and
        // visible, and no notice claims that the panel is elsewhere.
        QCOMPARE(first->carousel()->gridView()->grid().panes.size(), 1);
        QCOMPARE(frame->window(), first);
        QVERIFY(frame->isVisible());
        QVERIFY(!first->carousel()->gridView()->shownElsewhere(moving.id));
        saveSnapshot(first, QStringLiteral("foreign-drop-first"));
        saveSnapshot(second, QStringLiteral("foreign-drop-second"));

        // The project's own panel still drops into place there.
        const Panel another = *f.controller()->openShellPanel(beta.id, false, std::nullopt);
        QTRY_VERIFY(grid->panelWidget(another.id));
        // Opening the panel didn't split the grid, so the count is 1 just before the drop. The 2
        // at the end can then come only from the drop.
        QCOMPARE(grid->grid().panes.size(), 1);
        // The same point and the same target as before with another panel's text. As only the
        // project differs, the refusal above was due to the project and not to a badly made event.
        data.setText(PanelDragPayload::text(another.id));
        QDragEnterEvent into(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &into);
        QDragMoveEvent over(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &over);
        // The counterpart of the empty slot above: over the same place the project's own panel is
        // offered one.
        QVERIFY(grid->dropSlot());
        QDropEvent own(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &own);
        QTRY_COMPARE(grid->grid().panes.size(), 2);
    }

    // A grid of two panels shown in two windows. While the first window is
    // on its home page, the second shows both panels; back on the project,
    // every pane of the first window says where its panel is, none is left
    // an empty card.
    void aPanelTakenWhileTheWindowLooksElsewhere()
    {
        WindowFixture f;
        const std::unique_ptr<PanelFrames> frames = test::windowFrames(f);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        const Panel left = f.shell(project.id);
        const Panel right = f.shell(project.id);
        // The pair is made before any window opens, so the first window starts with both panes and
        // takes both frames.
        QVERIFY(f.env->viewState()->createGrid(left.id, right.id, project.id));
        WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(first));
        PaneGridView* firstGrid = first->carousel()->gridView();
        QTRY_VERIFY(frames->frame(right)->window() == first && frames->frame(right)->isVisible());
        WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        PaneGridView* secondGrid = second->carousel()->gridView();
        QTRY_VERIFY(secondGrid->shownElsewhere(left.id));
        // Only the left panel is brought over. The first window now has the right panel and a
        // notice for the left one, and the second window has the reverse.
        QTest::mouseClick(secondGrid->shownElsewhere(left.id)->bringHereButton(), Qt::LeftButton);
        QTRY_VERIFY(firstGrid->shownElsewhere(left.id));

        first->model()->setHomeSelected(true);
        QTRY_VERIFY(!firstGrid->isVisible());
        // Nobody clicked for the right panel. With the first window's grid hidden the panel is
        // free, and the second window, which has a pane waiting for it, takes it.
        QTRY_VERIFY(frames->frame(right)->window() == second && frames->frame(right)->isVisible());
        first->model()->setHomeSelected(false);
        QTRY_VERIFY(firstGrid->isVisible());
        // Says whether a pane shows anything: either the notice for its panel or the panel's own
        // frame, visible and overlapping the pane's rectangle. A pane without a panel counts as
        // not covered.
        const auto covered = [&](const Pane& pane) {
            const auto id = pane.content.panelId();
            if (!id)
                return false;
            QWidget* shown = firstGrid->shownElsewhere(*id);
            // The frame counts only while its parent is this grid. geometry() is relative to the
            // parent, so a frame in the second window could overlap the pane's rectangle in
            // numbers alone.
            if (!shown && frames->frame(*f.controller()->panel(*id))->parentWidget() == firstGrid)
                shown = frames->frame(*f.controller()->panel(*id));
            return shown && shown->isVisible() && shown->geometry().intersects(firstGrid->paneRect(pane).toRect());
        };
        // Waits for the notice that appears last, because the loop below checks each pane once and
        // doesn't retry.
        QTRY_VERIFY(firstGrid->shownElsewhere(right.id) && firstGrid->shownElsewhere(right.id)->isVisible());
        // The layout is kept while its panels are away: two panes, both for panels that the second
        // window now has.
        QCOMPARE(firstGrid->grid().panes.size(), 2);
        for (const Pane& pane : firstGrid->grid().panes)
            QVERIFY2(covered(pane), qPrintable(pane.id));
        saveSnapshot(first, QStringLiteral("panels-taken-while-away"));
    }

    // The dictation chip shows in every window while a dictatable field or
    // panel has the focus, laid out on the toolbar, and hides in every
    // window when the focus leaves it: the first window's as a later one's.
    void dictationChipInEveryWindow()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        DictationCoordinator* dictation = f.env->dictation();
        QVERIFY(dictation);
        // The second window is added only after the first is exposed, so first() is surely the
        // older window. The chip of the older one must keep working after another window has been
        // opened.
        QList<WorkspaceWindow*> windows{f.windows->open(WindowLaunchSpec::make(project.id))};
        QVERIFY(QTest::qWaitForWindowExposed(windows.first()));
        windows << f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(windows.last()));
        // Being visible isn't enough, as a widget can be visible with no width or outside the bar.
        // The chip's rectangle is therefore moved into the toolbar's coordinates and must lie
        // wholly inside. In a bar 900 wide a chip at x = 850 with width 60 ends at 909, past the
        // last pixel 899, and fails.
        const auto shown = [&](WorkspaceWindow* window) {
            DictationIndicator* chip = window->dictationIndicator();
            return chip->isVisible() && chip->width() > 0
                   && window->toolbar()->rect().contains(QRect(chip->mapTo(window->toolbar(), QPoint(0, 0)), chip->size()));
        };
        // Lists the state of every window's chip for the failure text, since the checks below
        // combine two windows and wouldn't say which one was wrong.
        const auto describe = [&] {
            QStringList states;
            for (WorkspaceWindow* window : windows)
                states << QStringLiteral("visible=%1 geometry=%2,%3 %4x%5")
                              .arg(window->dictationIndicator()->isVisible())
                              .arg(window->dictationIndicator()->x())
                              .arg(window->dictationIndicator()->y())
                              .arg(window->dictationIndicator()->width())
                              .arg(window->dictationIndicator()->height());
            return states.join(QStringLiteral("; "));
        };
        // isHidden() is true only if the chip itself is hidden, whereas !isVisible() would also be
        // true for a chip in a window that isn't shown.
        for (WorkspaceWindow* window : windows)
            QVERIFY2(window->dictationIndicator()->isHidden(), qPrintable(describe()));

        // The second round starts from chips that have already been shown and hidden once, so it
        // catches a chip that appears only the first time.
        for (int round = 0; round < 2; ++round) {
            // The two callbacks do nothing, as no text is dictated here. The name matters:
            // focusLost below has to give the same one for the focus to count as gone.
            dictation->focusGained(QStringLiteral("field"), [] { return QString(); }, [](const QString&) {});
            QTRY_VERIFY2(shown(windows.first()) && shown(windows.last()), qPrintable(describe()));
            dictation->focusLost(QStringLiteral("field"));
            QTRY_VERIFY2(windows.first()->dictationIndicator()->isHidden()
                             && windows.last()->dictationIndicator()->isHidden(),
                         qPrintable(describe()));
        }
    }

    // The shared chrome where the window puts it: the glass the theme and the
    // glass level give every view below, the dictation and development chips
    // at the toolbar's trailing end, the title-bar blend attached, and the
    // memory meter in the carousel once the first sample of the panels lands.
    void chromePlacement()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        f.controller()->setActiveSpaceId(space.id);
        // Two shells, and the number is relied on below: two process records before the sample,
        // and two rows in the sweep.
        f.shell(project.id);
        f.shell(project.id);
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QList<QWidget*> trailing;
        // Collects the toolbar's widgets in the order of its actions. An action for which the bar
        // has no widget gives null and is left out, so the last entries are what really stands at
        // the trailing end.
        for (QAction* action : window->toolbar()->actions()) {
            if (QWidget* widget = window->toolbar()->widgetForAction(action))
                trailing << widget;
        }
        // Guards the access from the end below. With 7 widgets the dictation chip has to be at
        // index 5 and the development chip at index 6.
        QVERIFY(trailing.size() >= 3);
        QCOMPARE(trailing.at(trailing.size() - 2), static_cast<QWidget*>(window->dictationIndicator()));
        QCOMPARE(trailing.last(), static_cast<QWidget*>(window->devChip()));
        QCOMPARE(window->devChip()->sizeHint().width(), 0); // no room taken outside development builds
        QTRY_VERIFY(window->titlebarBlend()->isAttached());

        f.windows->themeStore()->setTheme(OrloTheme::glass);
        // The glass theme is already set, and the level then decides how much shows through. The
        // treatment is polled at the carousel, as it has to travel from the stores down to the
        // views.
        f.windows->glassStore()->setGraduation(GlassGraduation::crazy);
        QTRY_VERIFY(!GlassEnvironment::treatment(window->carousel()).isOpaque());
        // A copy of the treatment at this level, kept to be compared after the level changes. Both
        // levels are see-through, so isOpaque() couldn't tell them apart.
        const GlassTreatment glass = GlassEnvironment::treatment(window->carousel());
        QVERIFY(GlassEnvironment::chrome(window->carousel()));
        QVERIFY(!window->carousel()->strip()->autoFillBackground()); // the frost shows under the strip
        f.windows->glassStore()->setGraduation(GlassGraduation::frosted);
        QTRY_VERIFY(!(GlassEnvironment::treatment(window->carousel()) == glass)); // the level reaches the views
        // Dark is a theme without glass: the treatment becomes opaque and the chrome is gone,
        // although the glass level is still set.
        f.windows->themeStore()->setTheme(OrloTheme::dark);
        QTRY_VERIFY(GlassEnvironment::treatment(window->carousel()).isOpaque());
        QVERIFY(!GlassEnvironment::chrome(window->carousel()));
        // The carousel's strip follows the switch to dark.
        QWidget* strip = window->carousel()->strip();
        QVERIFY(strip->autoFillBackground());
        // lightness() runs from 0 to 255, so a value under 128 is in the dark half. This accepts
        // any dark shade and doesn't tie the test to one colour.
        QTRY_VERIFY(strip->palette().color(QPalette::Window).lightness() < 128);

        CarouselMemoryMeter* meter = window->carousel()->memoryMeter();
        QVERIFY(meter);
        QVERIFY(!meter->bar()->isVisible()); // nothing sampled yet
        ResourceUsageCache* usage = f.env->resourceUsage();
        // The shells' processes start once their panes are laid out, later
        // than the window shows on a loaded machine.
        QTRY_COMPARE(f.controller()->processRecords().size(), 2);
        // The test asks for the sample itself instead of waiting for one, and only after both
        // records exist; an earlier sample could miss a shell.
        usage->refresh(f.controller()->processRecords());
        QTRY_VERIFY(usage->snapshot());
        QTRY_VERIFY(meter->bar()->isVisible());
        QVERIFY(meter->bar()->appearance().panelFraction);
        // In the active space's accent, not a colour of its own.
        Space tinted = *f.controller()->activeSpace();
        // The space is a copy, so the new accent counts only once updateSpace has written it back.
        // The meter is then refreshed by hand before its colour is read.
        tinted.accent = SpaceAccent::all().at(2).id;
        f.controller()->updateSpace(tinted);
        meter->refresh();
        QCOMPARE(meter->bar()->accent(), SpaceAccent::colour(tinted.accent));
        // The amount depends on the machine, so only the unit is checked, and either of the two
        // will do.
        QVERIFY(meter->bar()->appearance().tooltip.contains(QStringLiteral("GB"))
                || meter->bar()->appearance().tooltip.contains(QStringLiteral("MB")));
        saveSnapshot(window, QStringLiteral("window-chrome"));
        // Calls the click handler directly, so the result doesn't depend on where the meter was
        // laid out or whether the pointer is over it.
        meter->hover().meterClicked();
        QTRY_VERIFY(meter->sweep() && meter->sweep()->isVisible());
        QCOMPARE(meter->sweep()->shownRows().size(), 2);
        // The picture is saved only if the variable names a folder. An ordinary run writes nothing
        // here.
        if (const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS"); !folder.isEmpty())
            meter->sweep()->grab().save(folder + QStringLiteral("/sweep.png"));
    }

    // Each surface opened by its value and closed by its button; the value is cleared.
    void sheetsAndAlerts()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        WindowSheets* sheets = window->sheets();

        // One row of the table: the surface's name, how its value is set, the button that closes
        // it, and how to tell that the value is cleared. Both functions capture the locals by
        // reference, so the table mustn't outlive this test.
        struct Case {
            const char* surface;
            std::function<void()> open;
            QString button;
            std::function<bool()> cleared;
        };
        // Most surfaces belong to a value of the scene model; the space deletion belongs to the
        // sheets object, so its row sets and reads it there. A new surface needs only another row
        // as long as one button closes it without a further question.
        const QList<Case> cases{
            {"dispatchNotice", [&] { model->setDispatchNotice(QStringLiteral("Pick a project first")); }, QStringLiteral("OK"),
             [&] { return !model->dispatchNotice(); }},
            {"retireNotice", [&] { model->setRetireNotice(RetireNotice::Content{QStringLiteral("Kept"), QStringLiteral("m")}); },
             QStringLiteral("OK"), [&] { return !model->retireNotice(); }},
            {"settings", [&] { WindowActions::openSkills(*model, QStringLiteral("/p")); }, QStringLiteral("Done"),
             [&] { return !model->settingsRoute(); }},
            {"releaseNotes", [&] { WindowActions::seeWhatsNew(*model); }, QStringLiteral("OK"), [&] { return !model->showReleaseNotes(); }},
            {"feedback", [&] { model->setFeedbackKind(FeedbackKind::feature); }, QStringLiteral("Cancel"), [&] { return !model->feedbackKind(); }},
            {"noteEditor", [&] { model->setProjectNoteEditor(ProjectNoteEditorRequest::blank(project)); },
             QStringLiteral("Cancel"), [&] { return !model->projectNoteEditor(); }},
            {"transcript", [&] { model->setInspectingSessionId(QStringLiteral("0123456789abcdef")); }, QStringLiteral("Done"),
             [&] { return !model->inspectingSessionId(); }},
            {"workstreamOffer", [&] { model->setWorkstreamOffer(project); }, QStringLiteral("Cancel"), [&] { return !model->workstreamOffer(); }},
            {"spaceDeletion", [&] { sheets->setConfirmingSpaceDeletion(space); }, QStringLiteral("Cancel"),
             [&] { return !sheets->confirmingSpaceDeletion(); }},
        };
        // Each surface has to be gone before the next one opens, so a row never finds the dialog
        // of the row before it.
        for (const Case& c : cases) {
            const QString name = QString::fromLatin1(c.surface);
            c.open();
            QTRY_VERIFY2(sheets->surface(name), c.surface);
            QDialog* dialog = sheets->surface(name);
            // The title shows the first eight characters of the session's name: "0123456789abcdef"
            // becomes "Session 01234567".
            if (name == QLatin1String("transcript"))
                QVERIFY(dialog->findChildren<QLabel*>().constFirst()->text() == QStringLiteral("Session 01234567"));
            QAbstractButton* b = button(dialog, c.button);
            QVERIFY2(b, c.surface);
            b->click();
            // The value is cleared first and then the dialog goes, and both are checked: a dialog
            // that closed and left its value behind could be opened again by the next sync.
            QTRY_VERIFY2(c.cleared(), c.surface);
            QTRY_VERIFY2(!sheets->surface(name), c.surface);
        }
        QVERIFY(f.controller()->workspace().spaces.size() == 1); // cancelled deletion kept the space

        // The notice alert: its title and text; clearing the value elsewhere takes it down.
        model->setDispatchNotice(QStringLiteral("Pick a project first"));
        QTRY_VERIFY(sheets->surface(QStringLiteral("dispatchNotice")));
        // The notices are message boxes, unlike the editor or the settings. The cast gives access
        // to the title text, the informative text and the number of buttons.
        auto* box = qobject_cast<QMessageBox*>(sheets->surface(QStringLiteral("dispatchNotice")));
        QCOMPARE(box->text(), WindowSheets::dispatchNoticeTitle);
        QCOMPARE(box->informativeText(), QStringLiteral("Pick a project first"));
        QCOMPARE(box->buttons().size(), 1);
        // Closes the alert from the model's side instead of by its button. The link has to work
        // both ways.
        model->setDispatchNotice(std::nullopt);
        QTRY_VERIFY(!sheets->surface(QStringLiteral("dispatchNotice")));

        // A workstream created from the offer is selected; deleting the space removes it.
        model->setWorkstreamOffer(project);
        QTRY_VERIFY(sheets->surface(QStringLiteral("workstreamOffer")));
        // The name has to be typed before the button is pressed, since the new workstream takes it
        // from this field.
        sheets->surface(QStringLiteral("workstreamOffer"))->findChild<QLineEdit*>()->setText(QStringLiteral("ui"));
        button(sheets->surface(QStringLiteral("workstreamOffer")), QStringLiteral("Create Workstream"))->click();
        QTRY_VERIFY(!model->workstreamOffer());
        // The selection moves from the project to the new workstream. It is read through the
        // model, so this checks the selection as well as the creation.
        QVERIFY(model->selectedProject()->isWorkstream());
        QCOMPARE(model->selectedProject()->name, QStringLiteral("ui"));
        sheets->setConfirmingSpaceDeletion(space);
        QTRY_VERIFY(sheets->surface(QStringLiteral("spaceDeletion")));
        auto* confirm = qobject_cast<QMessageBox*>(sheets->surface(QStringLiteral("spaceDeletion")));
        QCOMPARE(confirm->text(), QStringLiteral("Delete \u201cWork\u201d?"));
        QVERIFY(confirm->informativeText().endsWith(QStringLiteral("Sessions already on disk are kept.")));
        // The same question was cancelled in the table above and the space stayed. Here the answer
        // is Delete and the list of spaces ends up empty, so the button makes the difference.
        button(confirm, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(f.controller()->workspace().spaces.isEmpty());
    }

    // A note editor holding text, and a new request for the sheet (a capture
    // made elsewhere, an organizer finishing): the editor stays with its
    // text and asks; kept, the request waits until the editor closes, then
    // opens. An editor holding nothing gives way at once.
    void aNoteEditorKeepsItsTextOverANewRequest()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("alpha"));
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        WindowSheets* sheets = window->sheets();
        // Looks the editor up anew at each call, so after a replacement it gives the new one, and
        // null when none is open. Code that has to keep to one particular editor uses a pointer of
        // its own.
        const auto editor = [&] { return qobject_cast<ProjectNoteEditor*>(sheets->surface(QStringLiteral("noteEditor"))); };
        // Builds a request that already brings text, as opposed to a blank one. The difference
        // decides below whether the editor asks before it gives way.
        const auto capture = [&](const QString& text) {
            ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(project);
            request.draft.body = text;
            request.source = text;
            return request;
        };

        model->setProjectNoteEditor(ProjectNoteEditorRequest::blank(project));
        QTRY_VERIFY2(editor(), "the first editor opened");
        // A QPointer becomes null when the dialog is deleted. If the new request wrongly replaced
        // the editor, the next check would fail cleanly instead of reading a deleted object.
        QPointer<ProjectNoteEditor> first = editor();
        first->bodyField()->setPlainText(QStringLiteral("Typed by hand."));
        const ProjectNoteEditorRequest captured = capture(QStringLiteral("Captured elsewhere."));
        model->setProjectNoteEditor(captured);
        QTRY_VERIFY2(first && first->discardQuestion(), "the editor asked");
        QCOMPARE(editor(), first);
        // Return presses the question's default button. As the text is still there afterwards, the
        // default is the answer that loses nothing.
        QTest::keyClick(first->discardQuestion(), Qt::Key_Return);
        QTRY_VERIFY2(!first->discardQuestion(), "Keep Editing answered");
        // Replacing the editor could happen a little later than the answer, so the pause gives it
        // the chance before the same editor is expected again.
        QTest::qWait(100);
        QCOMPARE(editor(), first);
        QCOMPARE(first->bodyField()->toPlainText(), QStringLiteral("Typed by hand."));
        // The model already holds the new request while the sheet still shows the old editor. The
        // two differ until that editor closes, and the waiting request is kept in the model alone.
        QCOMPARE(model->projectNoteEditor(), std::optional(captured));
        // Asked once: the window's state changing again asks nothing.
        sheets->sync();
        QVERIFY2(!first->discardQuestion(), "asked again");

        // Closed: the waiting capture opens.
        first->cancelButton()->click();
        // Typed text is protected against Cancel in the same way as against a new request; only
        // Discard really closes the editor.
        QTRY_VERIFY2(first->discardQuestion(), "Cancel asked");
        QAbstractButton* discard = button(first->discardQuestion(), QStringLiteral("Discard"));
        QVERIFY(discard);
        discard->click();
        // The request's id tells the editors apart. A bare check that some editor is open could be
        // met by the old one while it is still closing.
        QTRY_VERIFY2(editor() && editor()->request().id == captured.id, "the capture's editor opened");
        QCOMPARE(editor()->bodyField()->toPlainText(), QStringLiteral("Captured elsewhere."));
        // Closing the first editor must not clear the value, because by then the value belongs to
        // the waiting request and not to the editor that closed.
        QCOMPARE(model->projectNoteEditor(), std::optional(captured));

        // The capture's editor holds text: the next request asks too.
        const ProjectNoteEditorRequest blank = ProjectNoteEditorRequest::blank(project);
        // Nothing has been typed into this editor; its text came with the request. It asks all the
        // same, so text that was brought along counts like text typed by hand.
        model->setProjectNoteEditor(blank);
        QTRY_VERIFY2(editor()->discardQuestion(), "the capture's editor asked");
        button(editor()->discardQuestion(), QStringLiteral("Discard"))->click();
        QTRY_VERIFY2(editor() && editor()->request().id == blank.id, "the blank editor opened");
        // A blank editor gives way at once; clearing the value closes it.
        model->setProjectNoteEditor(captured);
        QTRY_VERIFY2(editor() && editor()->request().id == captured.id, "the capture replaced the blank editor");
        // The blank editor was replaced without a question, since it had nothing to lose.
        QVERIFY(!editor()->discardQuestion());
        button(editor(), QStringLiteral("Cancel"))->click();
        // The question is used right after the click on Cancel, without waiting, so it has to be
        // up by the time click() returns.
        button(editor()->discardQuestion(), QStringLiteral("Discard"))->click();
        QTRY_VERIFY2(!editor(), "the last editor closed");
        QCOMPARE(model->projectNoteEditor(), std::nullopt);
    }

    // The damage found opening the stores is told once, in the first window.
    void startupNoticeOnce()
    {
        // The second argument is what makes this fixture start with damaged stores; the other
        // tests leave it out and expect no notice.
        WindowFixture f({}, true);
        WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make());
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // The notice is in the model by the time the window is exposed, while its dialog may
        // follow a moment later, hence the polling on the next line.
        QVERIFY(first->model()->startupNotice());
        QTRY_VERIFY(first->sheets()->surface(QStringLiteral("startupNotice")));
        button(first->sheets()->surface(QStringLiteral("startupNotice")), QStringLiteral("OK"))->click();
        QTRY_VERIFY(!first->model()->startupNotice());
        // Opened after the first notice was dismissed. A notice that was merely derived from the
        // damage would come back here, so having told it must be remembered outside the window.
        WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make());
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QVERIFY(!second->model()->startupNotice());
    }

    // A dispatch on a repository the branch cache never scanned is not
    // refused: the repository is scanned first. A branch missing from a real
    // scan is refused; without a project the dispatch is refused.
    void dispatchOnBranches()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        // A scene model without a window is enough: the dispatch reads the selection from it and
        // leaves its notice there.
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        RepoBranchesCache* branches = f.env->repoBranches();
        // The starting point of the test. If the repository had been scanned already, the first
        // successful dispatch below wouldn't show that an unknown repository gets scanned.
        QVERIFY(!branches->hasScanned(f.repo));

        // A dispatch may have to wait for git, so it reports its end through the callback. The
        // results are read only after the flag is set.
        bool done = false;
        DetailPages::dispatch(&model, f.repo, QStringLiteral("main"), QStringLiteral("do it"), [&] { done = true; });
        QTRY_VERIFY(done);
        // The project for this repository exists, but the model has none selected, and that is
        // what the refusal goes by.
        QCOMPARE(model.dispatchNotice().value_or(QString()),
                 QStringLiteral("No Orlo project is set up for ") + f.repo);
        model.setSelectedProjectId(project.id);
        // The flag is reset before every call. Left at true, the wait below would end at once and
        // the checks would read the state before the dispatch.
        done = false;
        DetailPages::dispatch(&model, f.repo, QStringLiteral("main"), QStringLiteral("do it"), [&] { done = true; });
        QTRY_VERIFY(done);
        // Clears the text of the first refusal, so the message compared at the end can come only
        // from the last dispatch.
        model.setDispatchNotice(std::nullopt);
        QVERIFY(branches->hasScanned(f.repo));
        const std::optional<Project> opened = f.controller()->project(project.id);
        QCOMPARE(opened->panels.size(), 1); // an agent panel, not a refusal
        QCOMPARE(opened->panels.constFirst().kind, PanelKind::agent);
        // The new panel is also the active one, so the user lands on the agent that was just
        // started.
        QCOMPARE(model.selectedProject()->activePanelId, std::optional(opened->panels.constFirst().id));

        done = false;
        // The repository has been scanned by now and "gone" isn't among its branches. That is a
        // real absence, unlike the unknown list at the beginning.
        DetailPages::dispatch(&model, f.repo, QStringLiteral("gone"), QStringLiteral("x"), [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(model.dispatchNotice().value_or(QString()),
                 QStringLiteral("Branch gone no longer exists \u2014 this thread looks finished"));
    }

    // Checks the decision alone: planDispatch gets the busy folders and the known branches as
    // arguments and returns a plan, so no repository or window is needed.
    void dispatchPlans()
    {
        // "orlo/1" is in the list so that a suggestion which ignored the existing branches could
        // collide with it.
        const QSet<QString> known{QStringLiteral("main"), QStringLiteral("orlo/1")};
        // The prompt is a fixed first line and the task on a second one: the task "go" ends up as
        // "Your task: go". Both kinds of plan have to carry the same text.
        const QString prompt = QStringLiteral("Pick up this thread where the last session left off.\nYour task: go");
        QCOMPARE(DetailPages::planDispatch(QStringLiteral("P"), QStringLiteral("/r"), QStringLiteral("main"), QStringLiteral("go"), {}, known),
                 (DispatchPlan{DispatchPlan::OpenPanel{QStringLiteral("P"), prompt}}));
        // The folder "/r" is now listed as busy, which is the only change from the call above. The
        // plan turns from opening a panel into asking for a worktree.
        const DispatchPlan busy = DetailPages::planDispatch(QStringLiteral("P"), QStringLiteral("/r"), QStringLiteral("main"),
                                                            QStringLiteral("go"), {QStringLiteral("/r")}, known);
        // get_if gives a pointer into the plan, or null for another kind of step. The plan is
        // therefore kept in a variable that lives as long as the pointer is used.
        const auto* sheet = std::get_if<DispatchPlan::NeedsWorktreeSheet>(&busy.step);
        QVERIFY(sheet);
        QCOMPARE(sheet->prompt, prompt);
        // The branch suggested for the new worktree must not be one that exists, as git refuses to
        // create a branch twice.
        QVERIFY(!known.contains(sheet->suggestedBranch));
        // An agent in a worktree of the repository is not in its own folder.
        QVERIFY(std::holds_alternative<DispatchPlan::OpenPanel>(
            DetailPages::planDispatch(QStringLiteral("P"), QStringLiteral("/r"), QStringLiteral("main"), QStringLiteral("go"),
                                      {QStringLiteral("/r/.claude/worktrees/x")}, known)
                .step));
    }

    // The session chip of a changed file opens that session's transcript
    // viewer among the project's pages, titled by its first request and with
    // "Create Summary" for a session without a card, where it opened a bare
    // sheet naming the session.
    void theChangesSessionChipOpensTheTranscript()
    {
        WindowFixture f;
        // The page factory is put in place before the window opens, so that the window has the
        // real changes and transcript pages to show.
        f.windows->services().pages = PageWiring::factory(*f.env);
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        // An uncommitted file in the repository, which gives the changes page a row. The index
        // entries below tie this same path to a session.
        QVERIFY(GitFixture::writeFile(f.repo, QStringLiteral("notes.txt"), "new\n"));
        const QDateTime at = QDateTime::currentDateTimeUtc();
        const std::shared_ptr<SessionIndex>& index = f.env->index();
        // The three entries work together: the session belongs to the repository, its user message
        // supplies the title, and the recorded edit attributes notes.txt to the session. Without
        // the edit the row would have no chip.
        QVERIFY(index->upsertSession(QStringLiteral("s1"), f.repo, at, {}, f.repo, {}, {}).ok());
        QVERIFY(index->insertMessage(QStringLiteral("s1"), QStringLiteral("user"), QStringLiteral("Write the notes"), at).ok());
        QVERIFY(index->recordFileEdit(f.repo + QStringLiteral("/notes.txt"), QStringLiteral("s1"), at).ok());
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f.env->viewState()->openChanges(project.id);
        ChangesPage* page = nullptr;
        // The inner parentheses hold an assignment: each retry searches again, and the pointer is
        // kept once the page exists.
        QTRY_VERIFY((page = window->findChild<ChangesPage*>()));
        const auto attributed = [](const ChangesRow& row) { return row.kind == ChangesRow::Kind::change && row.attribution; };
        // The row can appear before its session is known, so the wait is for an attributed row and
        // not just for any row. The limit is longer than usual because git and the index both have
        // to answer.
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(QList<ChangesRow>(page->outlineModel()->rows()), attributed), 10000);
        bool clicked = false;
        const QList<ChangesRow> rows = page->outlineModel()->rows();
        // The chip is painted by the delegate and isn't a widget, so there is nothing to look up
        // and click. The loop tries points along the middle of the row until the delegate says
        // that one lies on the chip.
        for (int i = 0; i < rows.size() && !clicked; ++i) {
            if (!attributed(rows.at(i)))
                continue;
            const QRect rect = page->outlineView()->visualRect(page->outlineModel()->index(i));
            // Goes in steps of 2 pixels, enough to hit anything at least 2 pixels wide. For a row
            // from 0 to 399 the points are 0, 2, 4 and so on up to 398.
            for (int x = rect.left(); x < rect.right() && !clicked; x += 2) {
                const QPoint point(x, rect.center().y());
                if (ChangesRowDelegate::partAt(rows.at(i), rect, point, page->outlineView()->font()) == ChangesRowDelegate::Part::chip) {
                    // visualRect gives viewport coordinates, so the click goes to the viewport;
                    // sent to the view itself, it would be off by the frame.
                    QTest::mouseClick(page->outlineView()->viewport(), Qt::LeftButton, {}, point);
                    clicked = true;
                }
            }
        }
        // Tells a chip that wasn't found apart from a click that did nothing, which would
        // otherwise both end as a missing viewer.
        QVERIFY(clicked);
        TranscriptViewerPanel* viewer = nullptr;
        QTRY_VERIFY((viewer = window->findChild<TranscriptViewerPanel*>()) && viewer->isVisible());
        QCOMPARE(f.env->viewState()->transcript(project.id)->sessionId, QStringLiteral("s1"));
        QCOMPARE(f.env->viewState()->transcript(project.id)->title, QStringLiteral("Write the notes"));
        QCOMPARE(viewer->summaryButton()->text(), QStringLiteral("Create Summary"));
        // The model's value for the plain session sheet stays empty, so the click didn't open that
        // sheet as well.
        QVERIFY(!window->model()->inspectingSessionId());
    }

    // Reviewing a branch also brings the user there: the review is opened and focused, its project
    // is selected and home is left. The model starts at home without a project, so each of these
    // is a real change.
    void reviewingABranch()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        model.setHomeSelected(true);
        bool done = false;
        DetailPages::reviewBranch(&model, project, QStringLiteral("main"), [&] { done = true; });
        QTRY_VERIFY(done);
        // "main" is checked out in the repository's own folder, so the target's worktree path is
        // the repository itself.
        QCOMPARE(f.env->viewState()->review(project.id), (ReviewTarget{f.repo, QStringLiteral("main"), f.repo}));
        QVERIFY(f.env->viewState()->focusedReviews.contains(project.id));
        QCOMPARE(model.selectedProjectId(), std::optional(project.id));
        QVERIFY(!model.homeSelected());
    }

    // Accept on a worktree's review in the window: while a panel works there
    // (running or stopped) the worktree is kept and the panel named; with
    // none, the user is asked,
    // told which ignored files go, and only "Remove Worktree" removes it.
    void acceptAsksBeforeTheWorktreeGoes()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        // The path comes from the same function the application uses, so the worktree lies where
        // the application would have put it.
        const QString path = WorktreeManager::worktreePath(f.repo, QStringLiteral("feature"));
        QVERIFY(GitFixture::addWorktree(f.repo, path, QStringLiteral("feature")));
        // The ignore file is committed, which gives the branch a change to review and makes .env
        // and build/ ignored. The two files written next are thus unknown to git's status, yet
        // they would be lost with the folder.
        QVERIFY(GitFixture::commitFile(path, QStringLiteral(".gitignore"), ".env\nbuild/\n", QStringLiteral("Ignore")));
        QVERIFY(GitFixture::writeFile(path, QStringLiteral(".env"), "TOKEN=secret\n"));
        QVERIFY(GitFixture::writeFile(path, QStringLiteral("build/out.o"), "object\n"));
        const PanelOpening opened =
            f.controller()->openAgentPanelInWorktree(project.id, path, QStringLiteral("feature"), AgentID::claudeCode);
        // Two levels are checked: whether opening succeeded at all, and whether it gave a panel.
        // Only then is the double dereference on the next line valid.
        QVERIFY(opened && *opened);
        const Panel panel = **opened;
        // The first part is about a running panel, so the agent has to be up before the review is
        // accepted.
        QTRY_VERIFY(f.controller()->isRunning(panel.id));
        f.windows->services().pages = PageWiring::factory(*f.env);
        WorkspaceWindow* window = f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        WindowSheets* sheets = window->sheets();

        // Accepts the review of the branch, every file read.
        const auto accept = [&] {
            bool shown = false;
            DetailPages::reviewBranch(model, project, QStringLiteral("feature"), [&] { shown = true; });
            QTRY_VERIFY(shown);
            // The page exists before its list of files is loaded. Marking files as seen too early
            // would mark none, and the accept button would stay away.
            QTRY_VERIFY(window->findChild<ReviewPage*>() && !window->findChild<ReviewPage*>()->rail()->files().isEmpty());
            ReviewPage* page = window->findChild<ReviewPage*>();
            QCOMPARE(page->target().worktreePath, std::optional(path));
            // The button is offered once every file has been read, so each one is marked for this
            // very target instead of being clicked through.
            for (const DiffFile& file : page->rail()->files())
                f.env->reviewModel()->markSeen(file.path, page->target());
            QTRY_VERIFY(page->findChild<QPushButton*>(QStringLiteral("accept"))->isVisible());
            page->findChild<QPushButton*>(QStringLiteral("accept"))->click();
        };

        // The panel works there: kept, and named.
        accept();
        QTRY_VERIFY(model->retireNotice());
        QCOMPARE(model->retireNotice()->title, QStringLiteral("Kept the worktree"));
        // The notice names the panel by its live label in curly quotes, so the user knows which
        // one keeps the worktree.
        QVERIFY2(model->retireNotice()->message.contains(QStringLiteral("\u201c") + f.env->liveLabel(panel) + QStringLiteral("\u201d still works")),
                 qPrintable(model->retireNotice()->message));
        // A worktree in use is kept without asking. A question here would offer a removal that
        // takes the folder away from a working panel.
        QVERIFY(!model->retireQuestion());
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/.env")));
        QVERIFY(window->findChild<ReviewPage*>()); // the page stays
        QTRY_VERIFY(sheets->surface(QStringLiteral("retireNotice")));
        // The notice is dismissed before the next step, because the same title is expected again
        // and an old notice would pass for a new one.
        button(sheets->surface(QStringLiteral("retireNotice")), QStringLiteral("OK"))->click();
        QTRY_VERIFY(!model->retireNotice());
        // The home's Retire keeps it too.
        std::optional<bool> told;
        // The callback's value is kept in an optional, so "not answered yet" can be told from the
        // answer false. False comes together with a notice that explains why the worktree was
        // kept.
        model->retire(f.repo, QStringLiteral("feature"), [&](bool quiet) { told = quiet; });
        QTRY_VERIFY(told.has_value());
        QVERIFY(!*told && model->retireNotice() && model->retireNotice()->title == QStringLiteral("Kept the worktree"));
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/.env")));
        model->setRetireNotice(std::nullopt);

        // A stopped panel still works there: kept, and named.
        f.controller()->stopPanel(panel.id);
        QTRY_VERIFY(!f.controller()->isRunning(panel.id));
        // Emptied again for the next call, otherwise the wait would end on the previous answer.
        told.reset();
        model->retire(f.repo, QStringLiteral("feature"), [&](bool quiet) { told = quiet; });
        QTRY_VERIFY(told.has_value());
        QVERIFY(!*told && model->retireNotice() && model->retireNotice()->title == QStringLiteral("Kept the worktree"));
        model->setRetireNotice(std::nullopt);

        // Its panel gone, its worktree kept: asked, the ignored files named;
        // "Keep It" keeps it.
        f.controller()->closePanel(panel.id, false, SessionEndCause::panelClosed);
        // The same steps as the first time, but the panel is now closed and not merely stopped.
        // That takes the reason for keeping the worktree away, so the outcome is a question.
        accept();
        QTRY_VERIFY(sheets->surface(QStringLiteral("retireQuestion")));
        auto* box = qobject_cast<QMessageBox*>(sheets->surface(QStringLiteral("retireQuestion")));
        // The ignored entries are listed one to a line. The folder appears as "build/" and not as
        // build/out.o, because git reports a wholly ignored folder as one entry.
        QVERIFY(box->text().contains(QStringLiteral("\n.env\n")) && box->text().endsWith(QStringLiteral("\nbuild/")));
        // The default button is the one that keeps the files, so pressing Return by habit removes
        // nothing.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Keep It"));
        button(box, QStringLiteral("Keep It"))->click();
        QTRY_VERIFY(!model->retireQuestion());
        QTRY_VERIFY(!window->findChild<ReviewPage*>()); // accepted: the page closes
        // Accepting the review and removing the worktree are separate: the page has closed, and
        // the folder with its ignored files is still there.
        QVERIFY(QFileInfo::exists(path + QStringLiteral("/.env")));
        QVERIFY(!model->retireNotice());

        // "Remove Worktree" removes it, ignored files and all.
        accept();
        QTRY_VERIFY(sheets->surface(QStringLiteral("retireQuestion")));
        button(sheets->surface(QStringLiteral("retireQuestion")), QStringLiteral("Remove Worktree"))->click();
        // The whole folder is gone, ignored files included. Removal runs git in the background, so
        // this is polled.
        QTRY_VERIFY(!QFileInfo::exists(path));
        QVERIFY(!model->retireQuestion());
    }

    // "Run it" of a worktree review's instruction opens the given agent in that
    // worktree, or says the worktree is gone.
    void aReviewInstructionRunsInTheReviewedWorktree()
    {
        WindowFixture f;
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        const QString path = WorktreeManager::worktreePath(f.repo, QStringLiteral("feature"));
        QVERIFY(GitFixture::addWorktree(f.repo, path, QStringLiteral("feature")));
        WindowSceneModel model(WindowLaunchSpec::make(project.id), *f.windows);
        // The target names the repository, the branch and the worktree's path. The path is what
        // decides where the agent starts.
        const ReviewTarget target{f.repo, QStringLiteral("feature"), path};

        bool done = false;
        DetailPages::dispatchReview(&model, target, QStringLiteral("Add the test."), AgentID::codex, [&] { done = true; });
        QTRY_VERIFY(done);
        // An empty notice shows that the dispatch wasn't refused; the callback alone says only
        // that it has ended.
        QCOMPARE(model.dispatchNotice(), std::nullopt);
        const QList<Panel> panels = f.controller()->project(project.id)->panels;
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first().agentId, AgentID::codex);
        // Both paths are resolved before they are compared, since a temporary folder may be
        // reached through a symbolic link and the same place then has two spellings.
        QCOMPARE(QFileInfo(panels.first().cwd).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        QCOMPARE(panels.first().worktreeBranch, std::optional<QString>(QStringLiteral("feature")));

        // The agent is ended before its folder is taken away, so nothing is still running in the
        // worktree when git removes it.
        f.controller()->terminateAll();
        // Removed behind the application's back with git itself; --force lets git go ahead even if
        // the agent left files there.
        QVERIFY(GitFixture::git(f.repo, {"worktree", "remove", "--force", path}));
        done = false;
        DetailPages::dispatchReview(&model, target, QStringLiteral("Add the test."), AgentID::codex, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(model.dispatchNotice().value_or(QString()),
                 QStringLiteral("The worktree of feature is gone, so this review's instruction has nowhere to run."));
        // Still 1, the panel from the first dispatch: the refused one added no panel, not even in
        // another folder.
        QCOMPARE(f.controller()->project(project.id)->panels.size(), 1);
    }

    // A theme switch reaches every registered window and the terminals.
    void themes()
    {
        WindowFixture f;
        // Both windows are open before the theme changes, so the switch has to reach existing
        // windows; neither picks the theme up at its creation.
        WorkspaceWindow* one = f.windows->open(WindowLaunchSpec::make());
        WorkspaceWindow* two = f.windows->open(WindowLaunchSpec::make());
        QVERIFY(QTest::qWaitForWindowExposed(two));
        ThemeStore* store = f.windows->themeStore();
        QCOMPARE(store->theme(), OrloTheme::system);
        // The level is set while the theme is still the system's. It takes effect when the glass
        // theme comes on, so the order of the two calls doesn't matter to the result.
        f.windows->glassStore()->setGraduation(GlassGraduation::crazy);
        store->setTheme(OrloTheme::glass);
        QTRY_COMPARE(TerminalTheme::backgroundAlpha(), 0.22);
        // Each window is asked in its own right, both through its accessor and through the dynamic
        // property of the same value, which have to agree.
        for (WorkspaceWindow* window : {one, two}) {
            QVERIFY(!window->panelTreatment().isOpaque());
            QCOMPARE(window->terminalAlpha(), 0.22);
            QCOMPARE(window->property("terminalBackgroundAlpha").toDouble(), 0.22);
            QVERIFY(window->panelChrome());
            QCOMPARE(window->panelChrome()->bandTop, 0.204);
        }
        // Glass has no light variant here: programs that ask for the appearance are told dark,
        // whatever the desktop says.
        QCOMPARE(DesktopAppearance::effective(), std::optional(Appearance::dark));
        saveSnapshot(one, QStringLiteral("glass"));
        store->setTheme(OrloTheme::white);
        // An alpha of 1.0 means that the terminals are fully opaque again. The level is still set,
        // but without the glass theme it has no effect.
        QTRY_COMPARE(TerminalTheme::backgroundAlpha(), 1.0);
        QVERIFY(one->panelTreatment().isOpaque());
        QVERIFY(!two->panelChrome());
        QCOMPARE(DesktopAppearance::effective(), std::optional(Appearance::light));
        QCOMPARE(QApplication::palette().color(QPalette::Window), ThemeApplier::palette(false).color(QPalette::Window));
        // The system theme follows the desktop's setting.
        store->setTheme(OrloTheme::system);
        // Glass and white each force an appearance through the override. It has to go before the
        // desktop's own setting can be followed.
        QTRY_VERIFY(!DesktopAppearance::instance()->appearanceOverride());
        DesktopAppearance::instance()->setAppearance(Appearance::dark);
        QTRY_COMPARE(QApplication::palette().color(QPalette::Window), ThemeApplier::palette(true).color(QPalette::Window));
        saveSnapshot(one, QStringLiteral("dark"));
        // The desktop appearance is one object for the whole process, so it is set to light again
        // and the dark value doesn't stay behind.
        DesktopAppearance::instance()->setAppearance(Appearance::light);
        // Read back from the file through a separate settings object. What is stored is the choice
        // "system", not the light or dark it came to at the moment.
        QCOMPARE(QSettings(f.git.path(QStringLiteral("support/preferences.ini")), QSettings::IniFormat)
                     .value(ThemeStore::preferenceKey)
                     .toString(),
                 QStringLiteral("system"));
    }

    // A window gets an alpha channel only where a compositing manager runs:
    // without one nothing shows through it, and glass leaves it opaque; one
    // made before the manager came stays opaque under glass.
    // Runs itself again on a private Xvfb display.
    void anAlphaChannelWhereACompositorRuns()
    {
        // The atoms and window depths below exist only on X11. On another platform the test starts
        // itself on a private display, takes over that run's result, and prints its output on
        // failure.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("anAlphaChannelWhereACompositorRuns"), &output),
                     output.constData());
            return;
        }
        // Qt's own connection, so it is only borrowed and never closed here.
        xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        // Asks the X server for the window's depth instead of trusting what Qt reports. The reply
        // is allocated by xcb and has to be freed by the caller; without a reply the result is 0,
        // which matches neither expected depth.
        const auto depth = [c](QWidget* window) {
            xcb_get_geometry_reply_t* reply =
                xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window->winId())), nullptr);
            const int bits = reply ? reply->depth : 0;
            free(reply);
            return bits;
        };
        const auto seeThrough = [](QWidget* window) { return window->findChild<WindowBacking*>()->seeThrough(); };

        WindowFixture f;
        // Glass is set before the first window opens, so the missing compositing manager is the
        // only reason for that window to be opaque.
        f.windows->themeStore()->setTheme(OrloTheme::glass);
        WorkspaceWindow* before = f.windows->open(WindowLaunchSpec::make());
        QVERIFY(QTest::qWaitForWindowExposed(before));
        // 24 bits are three colour channels of 8 each with no alpha. With an alpha channel it
        // would be 32, as for the later window.
        QCOMPARE(depth(before), 24);
        QVERIFY(!seeThrough(before));

        // By convention a compositing manager owns this selection, with the screen's number at the
        // end. Owning it is how a manager makes itself known.
        const xcb_atom_t selection = test::internAtom(c, "_NET_WM_CM_S0");
        QVERIFY(selection != XCB_ATOM_NONE);
        const xcb_window_t manager = xcb_generate_id(c);
        // A bare window of 1 by 1 that takes input only and is never shown. It composites nothing;
        // it exists because a selection needs a window as its owner.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0,
                          0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, manager, selection, XCB_CURRENT_TIME);
        // xcb collects requests in a buffer. The flush sends them, so the server knows the new
        // owner before the check on the next line.
        xcb_flush(c);
        QVERIFY(ThemeApplier::compositing());

        WorkspaceWindow* after = f.windows->open(WindowLaunchSpec::make());
        QVERIFY(QTest::qWaitForWindowExposed(after));
        QCOMPARE(depth(after), 32);
        // The depth is fixed when the window is made and can be compared at once; letting things
        // show through follows from the theme and may come a little later.
        QTRY_VERIFY(seeThrough(after));
        // The same window goes opaque under dark and see-through again under glass. Only the
        // drawing changes, as an X window can't change its depth after creation.
        f.windows->themeStore()->setTheme(OrloTheme::dark);
        QTRY_VERIFY(!seeThrough(after));
        f.windows->themeStore()->setTheme(OrloTheme::glass);
        QTRY_VERIFY(seeThrough(after));
        // The manager is running and glass is on, yet the older window stays opaque, because it
        // has no alpha channel to use.
        QVERIFY(!seeThrough(before));
        // Destroying the owner also gives up the selection, so from here on no compositing manager
        // is announced on this display.
        xcb_destroy_window(c, manager);
        xcb_flush(c);
    }

    // The window's tool bar draws with rectangle fills what the style draws
    // with lines: the same pixels, in both appearances.
    void toolbarLooksAsTheStyleDrawsIt()
    {
        // One style object serves all the windows below. setStyle doesn't take ownership, so the
        // pointer is held outside the loops and outlives them.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        for (const bool dark : {false, true}) {
            QList<QImage> images;
            // The order gives the list its meaning: images[0] is Qt's plain toolbar and images[1]
            // is the window's own class.
            for (const bool ours : {false, true}) {
                QMainWindow window;
                window.setStyle(fusion.get());
                window.setPalette(ThemeApplier::palette(dark));
                QToolBar* bar = ours ? new WindowToolbar(QStringLiteral("Window"), &window) : new QToolBar(&window);
                // Set on the bar as well, because a style set on a widget isn't passed on to its
                // children; the bar would otherwise draw with the application's style.
                bar->setStyle(fusion.get());
                bar->setMovable(false);
                window.addToolBar(Qt::TopToolBarArea, bar);
                window.setCentralWidget(new QWidget(&window));
                window.resize(400, 200);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                images << bar->grab().toImage();
            }
            // The sizes are compared first, so a bar of another height is reported as such and not
            // as a difference in pixels.
            QCOMPARE(images[1].size(), images[0].size());
            QVERIFY2(images[1] == images[0], dark ? "dark" : "light");
        }
    }

    void themeStore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("theme");
        // An invalid QVariant stands for a key that was never written, which is a different case
        // from the empty text in the last row.
        QTest::newRow("missing") << QVariant() << int(OrloTheme::system);
        QTest::newRow("glass") << QVariant(QStringLiteral("glass")) << int(OrloTheme::glass);
        QTest::newRow("white") << QVariant(QStringLiteral("white")) << int(OrloTheme::white);
        // The names are matched with their case: "Dark" isn't "dark", so the store falls back to
        // the system theme as it does for any text it doesn't know.
        QTest::newRow("other case") << QVariant(QStringLiteral("Dark")) << int(OrloTheme::system);
        QTest::newRow("empty") << QVariant(QString()) << int(OrloTheme::system);
    }

    // Loads each stored value into a store of its own, then checks that only a real change is
    // reported.
    void themeStore()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, theme);
        // Declared before the settings, so the settings are destroyed first and can still write
        // their file before the folder is removed.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        if (stored.isValid())
            settings.setValue(ThemeStore::preferenceKey, stored);
        ThemeStore store(settings);
        int changes = 0;
        // Attached after the store has loaded its value, so the count covers only the calls to
        // setTheme below.
        store.onChange = [&](OrloTheme) { ++changes; };
        QCOMPARE(int(store.theme()), theme);
        QCOMPARE(settings.value(ThemeStore::preferenceKey), stored); // loading writes nothing
        // Setting the theme that is already on must not call back; a listener would otherwise
        // repaint every window for nothing.
        store.setTheme(store.theme());
        QCOMPARE(changes, 0);
        // Picks a theme that surely differs from the loaded one. The rows load system, glass or
        // white, so this sets dark; white is for a row that would load dark.
        store.setTheme(store.theme() == OrloTheme::dark ? OrloTheme::white : OrloTheme::dark);
        QCOMPARE(changes, 1);
    }

    // The second argument says whether the desktop is dark, and it counts only for the system
    // theme. White gives the light icon even on a dark desktop, and system gives the light or the
    // dark one by the flag.
    void icons()
    {
        QCOMPARE(ThemeIcon::name(OrloTheme::white, true), QStringLiteral("icon_light"));
        QCOMPARE(ThemeIcon::name(OrloTheme::dark, false), QStringLiteral("icon_dark"));
        QCOMPARE(ThemeIcon::name(OrloTheme::system, false), QStringLiteral("icon_light"));
        QCOMPARE(ThemeIcon::name(OrloTheme::system, true), QStringLiteral("icon_dark"));
        QCOMPARE(ThemeIcon::name(OrloTheme::glass, false), QStringLiteral("icon_glass"));
        QVERIFY(ThemeIcon::image(OrloTheme::glass, false)->hasAlphaChannel());
    }
};

// Written out instead of using Qt Test's macro because the attribute has to be set before the
// application object exists; Qt ignores this one if it is set later.
int main(int argc, char** argv)
{
    // The transcript sheet holds a web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A full QApplication, as the tests create widgets. It is declared before the test object and
    // so outlives it.
    QApplication app(argc, argv);
    WorkspaceWindowTest test;
    // The return value is the number of failed tests, so the process ends with 0 only if all of
    // them passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WorkspaceWindow.moc"
