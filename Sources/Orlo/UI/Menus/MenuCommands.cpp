/*
 * Builds the fixed list of menu commands once, in the constructor, and carries out the actions
 * that need more than one call on the window. Each command pairs a title and a shortcut id with a
 * function that takes the focused window's model, which may be null, and optionally with a test
 * for being enabled. Menus and the key filter look commands up by index or by shortcut, test
 * isEnabled and then call run. That test belongs to the caller, since run does not repeat it. Text
 * size goes through route first, which decides between the browser page and the shared terminal
 * font.
 */
#include "Orlo/UI/Menus/MenuCommands.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Menus/DevRestart.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Terminal/TerminalFontSize.h"

#include <QDesktopServices>

namespace orlo {

namespace {

using Menu = MenuCommand::Menu;
using Placement = WorktreeOffer::Placement;

// An action on the focused window's scene model; nothing without one.
std::function<void(WindowSceneModel*)> onWindow(std::function<void(WindowSceneModel&)> act)
{
    // The null test sits here once, so the actions wrapped by it can take a reference. A menu item
    // whose window has gone passes null and ends here.
    return [act = std::move(act)](WindowSceneModel* focused) {
        if (focused)
            act(*focused);
    };
}

} // namespace

MenuCommands::MenuCommands(MenuServices services)
    : m_services(std::move(services))
{
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The list is filled once and not changed afterwards. The menus store positions in it as
    // action data and keep using them, so adding or removing commands later would make those
    // positions point at other commands.
    build();
}

QString MenuCommands::menuTitle(MenuCommand::Menu menu)
{
    switch (menu) {
    case Menu::file:
        return QStringLiteral("File");
    case Menu::edit:
        return QStringLiteral("Edit");
    case Menu::panel:
        return QStringLiteral("Panel");
    case Menu::dev:
        return QStringLiteral("Dev");
    case Menu::help:
        return QStringLiteral("Help");
    }
    return {};
}

void MenuCommands::build()
{
    // Many of the functions stored below capture this and read m_services when they run, so they
    // stay tied to this very object: a copied MenuCommands would hold commands that still act
    // through the first one.
    QList<MenuCommand>& c = m_commands;
    const MenuServices& s = m_services;
    // An empty title is what makes a command a separator. Its run is empty too and must not be
    // called.
    const auto separator = [&c](Menu menu) { c.append({menu, {}, std::nullopt, false, 0, {}, {}}); };
    // Leaves the number at 0, which forShortcut expects for everything but the numbered items.
    // Leaving out enabled gives an item that is always enabled.
    const auto item = [&c](Menu menu, const QString& title, std::optional<ShortcutID> id, bool alternate,
                           std::function<void(WindowSceneModel*)> run, std::function<bool()> enabled = {}) {
        c.append({menu, title, std::move(id), alternate, 0, std::move(run), std::move(enabled)});
    };
    WorkspaceWindows* windows = s.windows;
    // Makes an enabled test from a pointer to a member of WindowServices. The member is looked up
    // at each call, so a service set after the menus were built enables its item the next time the
    // test runs. Without windows the answer is no.
    const auto windowService = [windows](auto member) {
        return std::function<bool()>([windows, member] { return windows && bool(windows->services().*member); });
    };
    // These flags are copied into the tests below, so unlike the window services they are settled
    // when the list is built.
    const bool settings = s.hasSettings, feedback = s.hasFeedback, findBar = s.hasFindBar;

    // File: quitting (the desktop closes windows).
    item(Menu::file, QStringLiteral("Quit Orlo"), std::nullopt, false, [this](WindowSceneModel*) {
        if (m_services.quit)
            m_services.quit();
    });

    // Edit: after the text-editing items the widgets keep to themselves.
    item(Menu::edit, QStringLiteral("Search Sessions"), ShortcutID::searchSessions, false,
         onWindow([](WindowSceneModel& w) { w.setShowSearch(true); }));
    // Enabled only while makeHome is set, because the test reads that member through
    // windowService.
    item(Menu::edit, QStringLiteral("Home"), ShortcutID::home, false,
         onWindow([](WindowSceneModel& w) { WindowActions::goHome(w); }), windowService(&WindowServices::makeHome));
    // Acts on the window that has the keyboard, like the rest.
    item(Menu::edit, QStringLiteral("Toggle Sidebar"), ShortcutID::toggleSidebar, false,
         onWindow([](WindowSceneModel& w) { WindowActions::toggleSidebar(w); }));
    separator(Menu::edit);
    item(Menu::edit, QStringLiteral("Settings…"), ShortcutID::settings, false,
         onWindow([](WindowSceneModel& w) { WindowActions::openSettings(w); }), [settings] { return settings; });

    // Without a DevRestart the list has no Dev commands at all, so the Rebuild & Restart chord
    // finds no command in forShortcut.
    if (DevRestart* dev = s.dev) {
        item(Menu::dev, QStringLiteral("Rebuild & Restart"), ShortcutID::rebuildAndRestart, false,
             [dev](WindowSceneModel*) { dev->restart(std::nullopt); });
        separator(Menu::dev);
        // Calling an empty std::function throws, so the enabled test has to hold before this runs.
        // Both lambdas read the same member at the time of the call.
        item(Menu::dev, QStringLiteral("Replay Onboarding…"), std::nullopt, false,
             [this](WindowSceneModel*) { m_services.replayOnboarding(); },
             [this] { return bool(m_services.replayOnboarding); });
        item(Menu::dev, QStringLiteral("Skills…"), std::nullopt, false, onWindow([](WindowSceneModel& w) {
                 w.setSettingsRoute(SettingsRoute{SettingsPane::skills, SkillsFocus::all(), std::nullopt});
             }));
        // Closes the fixed part of the menu. The worktree items are appended after it, so it must
        // stay the last Dev command.
        separator(Menu::dev);
        // The worktree items follow the list; the menu bar rebuilds them.
    }

    item(Menu::panel, QStringLiteral("Next Page"), ShortcutID::nextPage, false, onWindow([](WindowSceneModel& w) { w.step(1); }));
    // Same title and action as the item before, for a second shortcut id. Both stay in the list so
    // that forShortcut finds either chord, while the menu shows the title once.
    item(Menu::panel, QStringLiteral("Next Page"), ShortcutID::nextPageBrackets, false,
         onWindow([](WindowSceneModel& w) { w.step(1); }));
    // The alternate flag picks the entry's other binding, so one shortcut id serves both
    // directions: the plain binding steps by 1 and the alternate by -1. The pairs below for
    // sidebar, panes and find work the same way.
    item(Menu::panel, QStringLiteral("Previous Page"), ShortcutID::nextPage, true,
         onWindow([](WindowSceneModel& w) { w.step(-1); }));
    item(Menu::panel, QStringLiteral("Previous Page"), ShortcutID::nextPageBrackets, true,
         onWindow([](WindowSceneModel& w) { w.step(-1); }));
    item(Menu::panel, QStringLiteral("Next Panel in Sidebar"), ShortcutID::nextPanel, false,
         onWindow([](WindowSceneModel& w) { w.stepSidebar(1); }));
    item(Menu::panel, QStringLiteral("Previous Panel in Sidebar"), ShortcutID::nextPanel, true,
         onWindow([](WindowSceneModel& w) { w.stepSidebar(-1); }));
    separator(Menu::panel);
    item(Menu::panel, QStringLiteral("Focus Pane Left"), ShortcutID::focusPaneHorizontal, false,
         onWindow([](WindowSceneModel& w) { w.moveFocus(PaneEdge::left); }));
    item(Menu::panel, QStringLiteral("Focus Pane Right"), ShortcutID::focusPaneHorizontal, true,
         onWindow([](WindowSceneModel& w) { w.moveFocus(PaneEdge::right); }));
    item(Menu::panel, QStringLiteral("Focus Pane Up"), ShortcutID::focusPaneVertical, false,
         onWindow([](WindowSceneModel& w) { w.moveFocus(PaneEdge::up); }));
    item(Menu::panel, QStringLiteral("Focus Pane Down"), ShortcutID::focusPaneVertical, true,
         onWindow([](WindowSceneModel& w) { w.moveFocus(PaneEdge::down); }));
    separator(Menu::panel);
    item(Menu::panel, QStringLiteral("Toggle Terminal / Chat"), ShortcutID::toggleMode, false,
         onWindow([](WindowSceneModel& w) {
             // The window may show no project, and a project may have no active panel. Both are
             // tested before the panel id is dereferenced.
             if (const std::optional<Project> project = w.selectedProject(); project && project->activePanelId)
                 w.env()->viewState()->toggle(*project->activePanelId);
         }));
    separator(Menu::panel);
    item(Menu::panel, QStringLiteral("Add Selection to Next"), ShortcutID::addSelectionToNext, false,
         onWindow([](WindowSceneModel& w) {
             // A project can stay selected while Home is showing, so Home is tested apart from the
             // project; otherwise the selection would be taken from a panel the user is not
             // looking at.
             if (w.homeSelected())
                 return;
             if (const std::optional<Project> project = w.selectedProject(); project && project->activePanelId)
                 w.captureSelectionAsNext(*project->activePanelId, project->id);
         }));
    item(Menu::panel, QStringLiteral("Record Selection as Note…"), ShortcutID::recordSelectionAsNote, false,
         onWindow([](WindowSceneModel& w) { w.captureSelectionAsProjectNote(); }),
         windowService(&WindowServices::beginNoteCapture));
    separator(Menu::panel);
    // This item and the one without handoff depend on different services, so one can be enabled
    // while the other is not.
    item(Menu::panel, QStringLiteral("Close Panel (stops it running)"), ShortcutID::closePanel, false,
         onWindow([](WindowSceneModel& w) { w.closeActivePanel(); }), windowService(&WindowServices::closeAskingForHandoff));
    item(Menu::panel, QStringLiteral("Close Panel Without Handoff"), ShortcutID::closePanelWithoutHandoff, false,
         onWindow([](WindowSceneModel& w) { w.closeActivePanelWithoutHandoff(); }),
         windowService(&WindowServices::closeWithoutHandoff));
    item(Menu::panel, QStringLiteral("Remove from View"), ShortcutID::removeFromView, false,
         onWindow([](WindowSceneModel& w) { w.removeActivePanelFromView(); }));
    separator(Menu::panel);
    item(Menu::panel, QStringLiteral("Bigger Text"), ShortcutID::biggerText, false,
         [this](WindowSceneModel* w) { zoomText(w, 1); });
    // Here the alternate is a second chord for the same direction, not the opposite one: both zoom
    // by 1.
    item(Menu::panel, QStringLiteral("Bigger Text"), ShortcutID::biggerText, true,
         [this](WindowSceneModel* w) { zoomText(w, 1); });
    item(Menu::panel, QStringLiteral("Smaller Text"), ShortcutID::smallerText, false,
         [this](WindowSceneModel* w) { zoomText(w, -1); });
    item(Menu::panel, QStringLiteral("Actual Size"), ShortcutID::actualSize, false,
         [this](WindowSceneModel* w) { resetTextSize(w); });
    separator(Menu::panel);
    // Find acts on the focused browser panel's page; over anything else it
    // does nothing.
    const auto onNavigator = [](auto action) {
        // One test covers both a missing window and a window whose focus is not on a browser
        // panel, so the find actions can take a reference.
        return [action](WindowSceneModel* w) {
            if (NavigatorController* navigator = w ? w->focusedNavigator() : nullptr)
                action(*navigator);
        };
    };
    item(Menu::panel, QStringLiteral("Find…"), ShortcutID::find, false,
         onNavigator([](NavigatorController& n) { n.showFindBar(); }), [findBar] { return findBar; });
    // The argument gives the direction: true for the next match, false for the previous one, which
    // sits on the alternate binding.
    item(Menu::panel, QStringLiteral("Find Next"), ShortcutID::findNext, false,
         onNavigator([](NavigatorController& n) { n.findNext(true); }), [findBar] { return findBar; });
    item(Menu::panel, QStringLiteral("Find Previous"), ShortcutID::findNext, true,
         onNavigator([](NavigatorController& n) { n.findNext(false); }), [findBar] { return findBar; });
    separator(Menu::panel);
    item(Menu::panel, QStringLiteral("New Window"), ShortcutID::newWindow, false,
         [this](WindowSceneModel* w) { newWindow(w); });
    // The three tray items share this test, so they are enabled and disabled together.
    const auto tray = windowService(&WindowServices::openNewPanelTray);
    // The tray items differ only in the request they send: which entry the tray opens on and where
    // the new work is placed.
    item(Menu::panel, QStringLiteral("New Panel"), ShortcutID::newPanel, false, [this](WindowSceneModel* w) {
        requestNewPanelTray(w, {NewPanelTrayEntry::panels, Placement::mainCheckout});
    }, tray);
    item(Menu::panel, QStringLiteral("New Agent"), ShortcutID::newAgent, false, [this](WindowSceneModel* w) {
        requestNewPanelTray(w, {NewPanelTrayEntry::agents, Placement::ask});
    }, tray);
    item(Menu::panel, QStringLiteral("New Agent in Worktree"), ShortcutID::newAgentInWorktree, false,
         [this](WindowSceneModel* w) {
             requestNewPanelTray(w, {NewPanelTrayEntry::agents, Placement::worktree});
         }, tray);
    item(Menu::panel, QStringLiteral("New Shell Panel"), std::nullopt, false,
         [this](WindowSceneModel* w) { newShellPanel(w); });
    separator(Menu::panel);
    // Appended directly because item would set the number to 0. All nine share one shortcut id and
    // are told apart by number: the run's third key has index 2, and the key filter looks it up as
    // number 3. The value of n is captured by copy, so each item keeps its own.
    for (int n = 1; n <= 9; ++n)
        c.append({Menu::panel, QStringLiteral("Panel %1").arg(n), ShortcutID::panelByNumber, false, n,
                  onWindow([n](WindowSceneModel& w) { w.selectPanelAt(n); }), {}});
    for (int n = 1; n <= 9; ++n)
        c.append({Menu::panel, QStringLiteral("Space %1").arg(n), ShortcutID::spaceByNumber, false, n,
                  onWindow([n](WindowSceneModel& w) { w.selectSpaceAt(n); }), {}});

    // The key map opens through the window's own state, so without a focused window the item does
    // nothing.
    item(Menu::help, QStringLiteral("Keyboard Shortcuts"), ShortcutID::keyMap, false,
         onWindow([](WindowSceneModel& w) { w.setKeyMapShowing(true); }));
    separator(Menu::help);
    item(Menu::help, QStringLiteral("Replay Onboarding…"), std::nullopt, false,
         [this](WindowSceneModel*) { m_services.replayOnboarding(); }, [this] { return bool(m_services.replayOnboarding); });
    // Only the ways of reaching us this build has: a build without a
    // tracker or a support address lists none of them.
    if (feedback || m_services.discussionsUrl || m_services.supportMailUrl)
        separator(Menu::help);
    // Unlike Settings, which is shown disabled when absent, the feedback items are left out of the
    // list altogether.
    if (feedback) {
        item(Menu::help, QStringLiteral("Report a Bug…"), std::nullopt, false,
             onWindow([](WindowSceneModel& w) { w.setFeedbackKind(FeedbackKind::bug); }));
        item(Menu::help, QStringLiteral("Request a Feature…"), std::nullopt, false,
             onWindow([](WindowSceneModel& w) { w.setFeedbackKind(FeedbackKind::feature); }));
    }
    // The address is tested once, at build time, and dereferenced on each click. That holds
    // because m_services is private and its addresses are not changed after construction.
    if (m_services.discussionsUrl)
        item(Menu::help, QStringLiteral("Orlo Discussions"), std::nullopt, false,
             [this](WindowSceneModel*) { m_services.openUrl(*m_services.discussionsUrl); });
    if (m_services.supportMailUrl)
        item(Menu::help, QStringLiteral("Email Support…"), std::nullopt, false,
             [this](WindowSceneModel*) { m_services.openUrl(*m_services.supportMailUrl); });
}

const MenuCommand* MenuCommands::forShortcut(const ShortcutID& id, bool alternate, int number) const
{
    // Separators and items without a shortcut hold nullopt, which equals no id, so they never
    // match. All three values must agree: asking for panelByNumber with the default number 0 finds
    // nothing, since its items carry 1 to 9.
    for (const MenuCommand& command : m_commands) {
        if (command.shortcut == id && command.alternate == alternate && command.number == number)
            return &command;
    }
    return nullptr;
}

const MenuCommand* MenuCommands::find(MenuCommand::Menu menu, const QString& title) const
{
    // Titles can repeat within a menu, as Next Page does; the earlier command in the list wins.
    for (const MenuCommand& command : m_commands) {
        if (command.menu == menu && command.title == title)
            return &command;
    }
    return nullptr;
}

PanelTextSizeRoute MenuCommands::route(const WindowSceneModel* focused) const
{
    // Home comes first because a project may still be selected behind it, and its panel must not
    // be resized unseen.
    if (!focused || focused->homeSelected())
        return PanelTextSizeRoute::none;
    const std::optional<Project> project = focused->selectedProject();
    if (!project || !project->activePanelId)
        return PanelTextSizeRoute::none;
    // The active panel's id may name a panel the workspace does not have, which counts as nothing
    // to size.
    const std::optional<Panel> panel = focused->workspace()->panel(*project->activePanelId);
    if (!panel)
        return PanelTextSizeRoute::none;
    // Every kind other than browser is sized through the terminal font.
    return panel->kind == PanelKind::browser ? PanelTextSizeRoute::page : PanelTextSizeRoute::terminal;
}

void MenuCommands::zoomText(WindowSceneModel* focused, double step)
{
    // The page route implies a focused window, because route answers none for null. That is why
    // focused is dereferenced here, and in the terminal branch below, without another test.
    if (route(focused) == PanelTextSizeRoute::page) {
        if (NavigatorController* navigator = focused->focusedNavigator())
            (void)navigator->zoomPage(step > 0 ? 1 : -1);
        return;
    }
    if (route(focused) != PanelTextSizeRoute::terminal || !m_services.terminalFont)
        return;
    // An empty result skips both the theme refresh and the notice. A result that reports a failed
    // save still refreshes the terminals, and the notice then tells the user.
    if (const std::optional<Status> saved = m_services.terminalFont->nudge(step)) {
        focused->workspace()->refreshTerminalTheme();
        tellTextSizeSaved(focused, *saved);
    }
}

void MenuCommands::resetTextSize(WindowSceneModel* focused)
{
    if (route(focused) == PanelTextSizeRoute::page) {
        if (NavigatorController* navigator = focused->focusedNavigator())
            (void)navigator->resetZoom();
        return;
    }
    if (route(focused) != PanelTextSizeRoute::terminal || !m_services.terminalFont)
        return;
    // Follows the same rule as nudge: only a returned status leads to a refresh and a report.
    if (const std::optional<Status> saved = m_services.terminalFont->reset()) {
        focused->workspace()->refreshTerminalTheme();
        tellTextSizeSaved(focused, *saved);
    }
}

void MenuCommands::tellTextSizeSaved(WindowSceneModel* focused, const Status& saved)
{
    // The size is changed from the menu or its keys, over the focused
    // window's terminal: that window says when it was not saved.
    WorkspaceWindow* window = m_services.windows ? m_services.windows->window(focused->id()) : nullptr;
    if (!window)
        return;
    const QString name = QStringLiteral("terminalTextSizeUnsaved");
    // The notice is found again by its object name, so a window has at most one for the text size.
    // Only direct children are searched, since the notice is created as a child of the window
    // itself.
    auto* notice = window->findChild<SaveFailureNotice*>(name, Qt::FindDirectChildrenOnly);
    // A successful save with no notice has nothing to say. When a notice exists, success goes on
    // to it as well, so that it learns the last failure is over.
    if (!notice && saved)
        return;
    if (!notice) {
        notice = new SaveFailureNotice(window);
        notice->setObjectName(name);
    }
    notice->report(saved, QStringLiteral("the terminal text size"));
}

void MenuCommands::requestNewPanelTray(WindowSceneModel* focused, NewPanelTrayRequest opening)
{
    if (!focused)
        return;
    // Home counts as showing no project even if one is still selected behind it. In that case the
    // active space's first project replaces the earlier selection.
    if (focused->homeSelected() || !focused->selectedProjectId()) {
        const std::optional<Space> space = focused->workspace()->activeSpace();
        // With no space, or a space without projects, the tray is not requested at all.
        if (!space || space->projects.isEmpty())
            return;
        focused->setSelectedProjectId(space->projects.first().id);
        focused->setHomeSelected(false);
    }
    // Set last, once the window has a project selected and has left Home.
    focused->setNewPanelTrayRequested(opening);
}

void MenuCommands::newWindow(WindowSceneModel* focused)
{
    if (!m_services.windows)
        return;
    // Without a focused window the new one opens on no project.
    m_services.windows->open(WindowLaunchSpec::make(focused ? focused->selectedProjectId() : std::nullopt));
}

void MenuCommands::newShellPanel(WindowSceneModel* focused)
{
    if (!focused)
        return;
    const std::optional<Project> project = focused->selectedProject();
    if (!project)
        return;
    WorkspaceController* controller = focused->workspace();
    const Result<Panel> opened = controller->openShellPanel(project->id, true, std::nullopt);
    if (!opened) {
        // Said, not swallowed: the user asked for a panel and got none.
        focused->setDispatchNotice(opened.reason());
        return;
    }
    // Home is left only after the panel exists, so a failed open changes nothing but the notice.
    const QString panelId = opened->id;
    focused->setHomeSelected(false);
    PanelViewState* viewState = focused->env()->viewState();
    viewState->focusPanels(project->id);
    // A pane that already shows the panel is focused and the arrangement kept. Only when there is
    // none does the panel take the view alone.
    if (!viewState->focusPaneShowing(panelId, project->id))
        viewState->solo(panelId, project->id);
    // The panel is put on view and selected before it is given the keyboard.
    controller->select(panelId, project->id);
    controller->focusKeyboard(panelId, true);
}

} // namespace orlo
