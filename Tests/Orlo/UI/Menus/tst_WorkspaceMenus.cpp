// The menu bar of a workspace window over a real environment: each command's
// effect on the window's scene model and the workspace, what stays disabled
// until its screen exists, the chords the items show on U.S., German and
// French keyboards, and those chords pressed in the window.

#include "../Window/WindowFixture.h"

#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Menus/DevRestart.h"
#include "Orlo/UI/Menus/MenuCommands.h"
#include "Orlo/UI/Menus/WorkspaceMenus.h"
#include "Orlo/UI/Panes/PanelCarousel.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Keyboard/KeyPositionCodes.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalFontSize.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include "Support/KeyboardLayouts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Menu = MenuCommand::Menu;

namespace {

// A layout the tests name chords on, shared as the menus hold it.
std::shared_ptr<const KeyboardLayoutSource> layoutNamed(const QString& name)
{
    return test::borrowed(*xkbLayout(name));
}

// The items of a menu: title (as the user reads it) and the chord beside it.
QList<QPair<QString, QString>> itemsOf(QMenuBar* bar, const QString& menuTitle)
{
    QList<QPair<QString, QString>> items;
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu())
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->isSeparator())
                continue;
            const QStringList parts = action->text().replace(QStringLiteral("&&"), QStringLiteral("&")).split('\t');
            items.append({parts.first(), parts.value(1)});
        }
    }
    return items;
}

QAction* action(QMenuBar* bar, const QString& menuTitle, const QString& title, int occurrence = 0)
{
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu())
            continue;
        emit top->menu()->aboutToShow();
        for (QAction* a : top->menu()->actions()) {
            if (a->text().replace(QStringLiteral("&&"), QStringLiteral("&")).section('\t', 0, 0) == title
                && occurrence-- == 0)
                return a;
        }
    }
    return nullptr;
}

// A key press of a chord as the keyboard sends it: the key's position in its
// scan code, the held modifiers, and no text.
QKeyEvent pressOf(const KeyChord& chord)
{
    Qt::KeyboardModifiers modifiers;
    if (chord.modifiers.contains(ModifierSet::control))
        modifiers |= Qt::ControlModifier;
    if (chord.modifiers.contains(ModifierSet::shift))
        modifiers |= Qt::ShiftModifier;
    if (chord.modifiers.contains(ModifierSet::option))
        modifiers |= Qt::AltModifier;
    return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, modifiers, KeyPositionCodes::xkbKeycode(chord.key).value_or(0), 0,
                     0, QString());
}

// Two spaces; the first holds a project with three shells and an empty one.
struct MenuWorld {
    QList<Panel> closedAsking, closedAtOnce;
    QList<NewPanelTrayRequest> trays;
    WindowFixture f;
    Space work, side;
    Project alpha, empty;
    QList<Panel> shells;
    TerminalFontSize font{f.env->settings()};
    std::unique_ptr<WorkspaceMenus> menus;

    explicit MenuWorld(bool connected, const QString& layout = QStringLiteral("us"), DevRestart* dev = nullptr,
                       const std::function<void(MenuServices&)>& adjust = {})
        : f(services(connected))
    {
        work = f.space(QStringLiteral("Work"));
        side = f.space(QStringLiteral("Side"));
        alpha = f.project(work.id, QStringLiteral("alpha"));
        empty = f.project(work.id, QStringLiteral("empty"));
        for (int i = 0; i < 3; ++i)
            shells.append(f.shell(alpha.id));
        f.controller()->setActiveSpaceId(work.id);
        MenuServices s;
        s.env = f.env.get();
        s.windows = f.windows.get();
        s.terminalFont = &font;
        s.dev = dev;
        if (adjust)
            adjust(s);
        menus = std::make_unique<WorkspaceMenus>(std::move(s), layoutNamed(layout));
        QObject::connect(f.windows.get(), &WorkspaceWindows::windowOpened, menus.get(),
                         [this](WorkspaceWindow* window) { menus->install(window); });
    }

    WindowServices services(bool connected)
    {
        WindowServices s;
        if (connected) {
            s.closeAskingForHandoff = [this](const Panel& panel) { closedAsking.append(panel); };
            s.closeWithoutHandoff = [this](const Panel& panel) { closedAtOnce.append(panel); };
            s.openNewPanelTray = [this](WindowSceneModel*, const NewPanelTrayRequest& opening) { trays.append(opening); };
        }
        return s;
    }

    Project project(const QString& id) const
    {
        for (const Space& space : f.controller()->workspace().spaces) {
            for (const Project& p : space.projects) {
                if (p.id == id)
                    return p;
            }
        }
        return {};
    }
};

// With ORLO_WINDOW_SNAPSHOTS set, the window and its menus as images there.
void snapshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS");
    if (folder.isEmpty())
        return;
    saveSnapshot(window, name);
    for (QAction* top : window->findChild<QMenuBar*>()->actions()) {
        QMenu* menu = top->menu();
        emit menu->aboutToShow();
        menu->adjustSize();
        menu->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("-menu-") + top->text() + QStringLiteral(".png"));
    }
}

} // namespace

class WorkspaceMenusTest : public QObject {
    Q_OBJECT

private slots:
    // Each item as the user chooses it from the window's menu bar.
    void commandsActOnTheWindow()
    {
        MenuWorld w(true);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QMenuBar* bar = window->menuBar();
        WindowSceneModel* model = window->model();
        const auto choose = [bar](const char* menu, const char* title, int occurrence = 0) {
            QAction* a = action(bar, QString::fromUtf8(menu), QString::fromUtf8(title), occurrence);
            if (!a)
                qWarning("no item %s / %s", menu, title);
            QVERIFY(a);
            QVERIFY2(a->isEnabled(), title);
            a->trigger();
        };
        const auto active = [&w] { return w.project(w.alpha.id).activePanelId.value_or(QString()); };
        snapshot(window, QStringLiteral("menus"));

        choose("Edit", "Search Sessions");
        QVERIFY(model->showSearch());
        model->setShowSearch(false);
        choose("Help", "Keyboard Shortcuts");
        QVERIFY(model->keyMapShowing());
        model->setKeyMapShowing(false);
        choose("Edit", "Toggle Sidebar");
        QVERIFY(model->sidebarHidden());
        choose("Edit", "Toggle Sidebar");
        QVERIFY(!model->sidebarHidden());

        // Numbered items: the position in the project and in the workspace.
        choose("Panel", "Panel 2");
        QCOMPARE(active(), w.shells.at(1).id);
        choose("Panel", "Panel 4"); // past the end: nothing
        QCOMPARE(active(), w.shells.at(1).id);
        w.f.controller()->setActiveSpaceId(w.side.id);
        choose("Panel", "Space 1");
        QCOMPARE(w.f.controller()->activeSpaceId(), std::optional(w.work.id));
        choose("Panel", "Space 9");
        QCOMPARE(w.f.controller()->activeSpaceId(), std::optional(w.work.id));

        choose("Panel", "Toggle Terminal / Chat");
        QCOMPARE(w.f.env->viewState()->mode(w.shells.at(1).id), PanelMode::chat);
        choose("Panel", "Close Panel (stops it running)");
        choose("Panel", "Close Panel Without Handoff");
        QCOMPARE(w.closedAsking.size(), 1);
        QCOMPARE(w.closedAsking.first().id, w.shells.at(1).id);
        QCOMPARE(w.closedAtOnce.size(), 1);

        // Text size: the terminal font shared by every terminal, clamped.
        TerminalPanelController* terminal = w.f.controller()->controller(w.shells.at(1).id);
        QVERIFY(terminal);
        choose("Panel", "Bigger Text");
        QCOMPARE(w.font.points(), 14.0);
        QCOMPARE(terminal->terminalView()->terminalFont().pointSizeF(), 14.0);
        // Its second spelling is no second item, but its chord acts.
        QVERIFY(!action(bar, QStringLiteral("Panel"), QStringLiteral("Bigger Text"), 1));
        QKeyEvent plus = pressOf(MenuChords::of(ShortcutID::biggerText, true, w.menus->chordMap())->chord);
        QVERIFY(w.menus->handleKey(plus, window));
        QCOMPARE(w.font.points(), 15.0);
        choose("Panel", "Smaller Text");
        QCOMPARE(w.font.points(), 14.0);
        choose("Panel", "Actual Size");
        QCOMPARE(w.font.points(), 13.0);
        QCOMPARE(terminal->terminalView()->terminalFont().pointSizeF(), 13.0);
        QCOMPARE(QSettings(w.f.env->settings()->fileName(), QSettings::IniFormat).value("terminalFontPoints").toDouble(), 13.0);

        // New panel tray: the window hands the ask on once, with its page and placement.
        choose("Panel", "New Panel");
        choose("Panel", "New Agent in Worktree");
        QCOMPARE(w.trays.size(), 2);
        QCOMPARE(w.trays.at(0), (NewPanelTrayRequest{NewPanelTrayEntry::panels, WorktreeOffer::Placement::mainCheckout}));
        QCOMPARE(w.trays.at(1), (NewPanelTrayRequest{NewPanelTrayEntry::agents, WorktreeOffer::Placement::worktree}));
        QVERIFY(!model->newPanelTrayRequested());
        // From Home: the active space's first project is selected first.
        model->setSelectedProjectId(std::nullopt);
        model->setHomeSelected(true);
        choose("Panel", "New Agent");
        QCOMPARE(model->selectedProjectId(), std::optional(w.alpha.id));
        QVERIFY(!model->homeSelected());
        QCOMPARE(w.trays.at(2), (NewPanelTrayRequest{NewPanelTrayEntry::agents, WorktreeOffer::Placement::ask}));

        // A new shell panel is selected, shown and has the keyboard.
        choose("Panel", "New Shell Panel");
        const Project after = w.project(w.alpha.id);
        QCOMPARE(after.panels.size(), 4);
        QCOMPARE(after.activePanelId, std::optional(after.panels.last().id));
        QVERIFY(!model->dispatchNotice());

        // A second window on the same project.
        choose("Panel", "New Window");
        QCOMPARE(w.f.windows->openWindows().size(), 2);
        QCOMPARE(w.f.windows->openWindows().last()->model()->selectedProjectId(), std::optional(w.alpha.id));
        QVERIFY(w.f.windows->openWindows().last()->menuBar()->actions().size() >= 4);
    }

    // Text size does nothing on Home, and nothing past the largest size.
    void textSizeLimits()
    {
        MenuWorld w(true);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        MenuCommands& commands = w.menus->commands();
        WindowSceneModel* model = window->model();
        QCOMPARE(commands.route(model), PanelTextSizeRoute::terminal);
        model->setHomeSelected(true);
        QCOMPARE(commands.route(model), PanelTextSizeRoute::none);
        commands.zoomText(model, 1);
        QCOMPARE(w.font.points(), 13.0);
        model->setHomeSelected(false);
        for (int i = 0; i < 20; ++i)
            commands.zoomText(model, 1);
        QCOMPARE(w.font.points(), 24.0);
        commands.zoomText(model, -1);
        QCOMPARE(w.font.points(), 23.0);
        QCOMPARE(commands.route(nullptr), PanelTextSizeRoute::none);
    }

    // A text size the settings file cannot take (its folder is a regular
    // file, unwritable to root too) is used, and the window it was changed
    // over says it was not saved; a later size that saves clears it.
    void anUnsavedTextSizeIsToldInItsWindow()
    {
        QTemporaryDir dir;
        test::writeFile(dir.filePath("blocker"), "a file where a folder should be");
        QSettings unwritable(dir.filePath("blocker/preferences.ini"), QSettings::IniFormat);
        TerminalFontSize font(&unwritable);
        MenuWorld w(true, QStringLiteral("us"), nullptr, [&font](MenuServices& s) { s.terminalFont = &font; });
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        window->show();
        w.menus->commands().zoomText(window->model(), 1);
        QCOMPARE(font.points(), 14.0);
        auto* notice = window->findChild<SaveFailureNotice*>();
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), SaveFailureNotice::message(QStringLiteral("the terminal text size"),
                                                            QStringLiteral("cannot write ") + unwritable.fileName()));
        QVERIFY(notice->geometry().bottom() <= window->height());

        // The folder made: the next size saves, and the notice goes.
        QVERIFY(QFile::remove(dir.filePath("blocker")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocker")));
        w.menus->commands().resetTextSize(window->model());
        QCOMPARE(font.points(), TerminalFontSize::standard);
        QVERIFY(!notice->isVisible());
    }

    // Over a browser panel the text-size items zoom its page and Find acts
    // on it; the terminal font is left alone.
    void pageZoomAndFind()
    {
        MenuWorld w(true);
        const auto opened = w.f.controller()->openBrowser(w.alpha.id, std::nullopt, true);
        const Panel page = *std::get<std::optional<Panel>>(opened);
        w.f.controller()->select(page.id, w.alpha.id);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        WindowSceneModel* model = window->model();
        MenuCommands& commands = w.menus->commands();
        QCOMPARE(commands.route(model), PanelTextSizeRoute::page);
        NavigatorController* navigator = model->focusedNavigator();
        QVERIFY(navigator);
        action(window->menuBar(), QStringLiteral("Panel"), QStringLiteral("Bigger Text"))->trigger();
        QCOMPARE(navigator->zoom(), 1.15);
        action(window->menuBar(), QStringLiteral("Panel"), QStringLiteral("Smaller Text"))->trigger();
        action(window->menuBar(), QStringLiteral("Panel"), QStringLiteral("Smaller Text"))->trigger();
        QCOMPARE(navigator->zoom(), 0.85);
        action(window->menuBar(), QStringLiteral("Panel"), QStringLiteral("Actual Size"))->trigger();
        QCOMPARE(navigator->zoom(), 1.0);
        QCOMPARE(w.font.points(), 13.0);
        QVERIFY(!navigator->findBarShowing());
        // (this world's menus are built without the find bar, so the item runs
        // directly)
        commands.find(MenuCommand::Menu::panel, QStringLiteral("Find…"))->run(model);
        QVERIFY(navigator->findBarShowing());
        commands.find(MenuCommand::Menu::panel, QStringLiteral("Find…"))->run(nullptr);
        QVERIFY(navigator->findBarShowing());
    }

    // "New Shell Panel" says why it could not open one.
    void shellPanelFailureIsShown()
    {
        MenuWorld w(true);
        const Space lost = w.f.controller()->addSpace(QStringLiteral("Lost"), QStringLiteral("folder"),
                                                       QStringLiteral("no-such-account"), std::nullopt);
        const Project project = w.f.project(lost.id, QStringLiteral("orphan"));
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        action(window->menuBar(), QStringLiteral("Panel"), QStringLiteral("New Shell Panel"))->trigger();
        QVERIFY(window->model()->dispatchNotice());
        QVERIFY(!window->model()->dispatchNotice()->isEmpty());
        QTRY_VERIFY(window->sheets()->surface(QStringLiteral("dispatchNotice")));
        QVERIFY(w.project(project.id).panels.isEmpty());
    }

    // With no workspace window focused, window items do nothing; New Window still opens one.
    void withoutAFocusedWindow()
    {
        MenuWorld w(true);
        for (const MenuCommand& command : w.menus->commands().all()) {
            if (!command.isSeparator() && command.title != QStringLiteral("New Window") && command.isEnabled())
                command.run(nullptr);
        }
        QVERIFY(w.f.windows->openWindows().isEmpty());
        QVERIFY(w.trays.isEmpty());
        QVERIFY(w.closedAsking.isEmpty());
        QCOMPARE(w.font.points(), 13.0);
        w.menus->commands().find(Menu::panel, QStringLiteral("New Window"))->run(nullptr);
        QCOMPARE(w.f.windows->openWindows().size(), 1);
        QCOMPARE(w.f.windows->openWindows().first()->model()->selectedProjectId(), std::nullopt);
    }

    // Items whose screen or hook is not there stay in the menu, disabled.
    void enabledFollowsWhatExists_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        const auto row = [](const char* name, bool connected, const char* menu, const char* title, bool enabled) {
            QTest::newRow(name) << connected << menu << QString::fromUtf8(title) << enabled;
        };
        row("settings", true, "Edit", "Settings…", false);
        row("home without a home screen", true, "Edit", "Home", false);
        row("onboarding", true, "Help", "Replay Onboarding…", false);
        row("find", true, "Panel", "Find…", false);
        row("note capture", true, "Panel", "Record Selection as Note…", false);
        row("close, frame connected", true, "Panel", "Close Panel (stops it running)", true);
        row("close, no frame", false, "Panel", "Close Panel (stops it running)", false);
        row("tray connected", true, "Panel", "New Agent", true);
        row("no tray", false, "Panel", "New Agent", false);
        row("quit", false, "File", "Quit Orlo", true);
        row("new shell panel", false, "Panel", "New Shell Panel", true);
        row("remove from view", false, "Panel", "Remove from View", true);
    }
    void enabledFollowsWhatExists()
    {
        QFETCH(bool, connected);
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        MenuWorld w(connected);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QAction* a = action(window->menuBar(), menu, title);
        QVERIFY(a);
        QCOMPARE(a->isEnabled(), enabled);
    }

    // The Help menu lists only the ways of reaching us this build has.
    void helpListsOnlyWhatCanAct()
    {
        const QStringList ways{"Report a Bug…", "Request a Feature…", "Orlo Discussions", "Email Support…"};
        MenuWorld none(true);
        WorkspaceWindow* window = none.f.windows->open(WindowLaunchSpec::make(none.alpha.id));
        for (const QString& title : ways)
            QVERIFY2(!action(window->menuBar(), "Help", title), qPrintable(title));
        MenuWorld all(true, QStringLiteral("us"), nullptr, [](MenuServices& s) {
            s.hasFeedback = true;
            s.discussionsUrl = QUrl(QStringLiteral("https://github.example/o/r/discussions"));
            s.supportMailUrl = QUrl(QStringLiteral("mailto:help@orlo.example"));
        });
        window = all.f.windows->open(WindowLaunchSpec::make(all.alpha.id));
        for (const QString& title : ways) {
            QAction* a = action(window->menuBar(), "Help", title);
            QVERIFY2(a && a->isEnabled(), qPrintable(title));
        }
    }

    // The menus in order, with the chords the layout gives them; pressing each
    // chord in the window runs its item and nothing else.
    void chordsOnEveryLayout_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("us") << "us";
        QTest::newRow("de") << "de";
        QTest::newRow("fr") << "fr";
    }
    void chordsOnEveryLayout()
    {
        QFETCH(QString, layout);
        MenuWorld w(true, layout);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QMenuBar* bar = window->menuBar();
        QStringList menus;
        for (QAction* top : bar->actions())
            menus << top->text();
        QCOMPARE(menus, (QStringList{"File", "Edit", "Panel", "Help"})); // no Dev menu in this build

        // An item bound twice is listed once, with its first chord.
        const QHash<QString, QStringList> expected{
            {"us", {"Ctrl+Shift+→", "Ctrl+Shift+←", "Ctrl+Shift+=", "Ctrl+Shift+1", "Ctrl+Shift+Alt+9", "Ctrl+Shift+Alt+/"}},
            {"de", {"Ctrl+Shift+→", "Ctrl+Shift+←", "Ctrl+Shift+´", "Ctrl+Shift+1", "Ctrl+Shift+Alt+9", "Ctrl+Shift+ß"}},
            {"fr", {"Ctrl+Shift+→", "Ctrl+Shift+←", "Ctrl+Shift+=", "Ctrl+Shift+&", "Ctrl+Shift+Alt+ç", "Ctrl+Shift+Alt+,"}},
        };
        const QList<QPair<QString, QString>> panel = itemsOf(bar, "Panel");
        const QList<QPair<QString, QString>> help = itemsOf(bar, "Help");
        const auto chordOf = [](const QList<QPair<QString, QString>>& items, const QString& title, int occurrence) {
            for (const auto& [t, c] : items) {
                if (t == title && occurrence-- == 0)
                    return c;
            }
            return QStringLiteral("(missing)");
        };
        const QStringList got{chordOf(panel, "Next Page", 0),   chordOf(panel, "Previous Page", 0),
                              chordOf(panel, "Bigger Text", 0), chordOf(panel, "Panel 1", 0),
                              chordOf(panel, "Space 9", 0),     chordOf(help, "Keyboard Shortcuts", 0)};
        QCOMPARE(got, expected.value(layout));
        for (const QString& menu : menus) {
            QSet<QString> titles;
            for (const auto& [title, chord] : itemsOf(bar, menu)) {
                QVERIFY2(!titles.contains(title), qPrintable(menu + " lists " + title + " twice"));
                titles.insert(title);
            }
        }
        QCOMPARE(chordOf(panel, "New Shell Panel", 0), QString());
        QCOMPARE(chordOf(itemsOf(bar, "Edit"), "Settings…", 0), QStringLiteral("Ctrl+Shift+,"));

        // Every chord shown is one item's, and pressing it finds that item.
        QSet<QString> shown;
        for (const MenuCommand& command : w.menus->commands().all()) {
            const std::optional<MenuChord> chord = w.menus->chord(command);
            if (!chord)
                continue;
            QVERIFY2(!shown.contains(chord->text), qPrintable(chord->text));
            shown.insert(chord->text);
            const QKeyEvent press = pressOf(chord->chord);
            QVERIFY2(w.menus->commandFor(press) == &command, qPrintable(command.title + " " + chord->text));
        }
        QVERIFY(shown.size() >= 40);
    }

    // A layout whose letters are not Latin (Russian) holds every letter
    // chord on the key of its Latin level, as the menus show it; a press
    // there (the key types "Е" with Shift) runs the item. A layout switch
    // while Orlo runs moves the chords and the texts to the new layout.
    void chordsFollowTheLayout()
    {
        MenuWorld w(true, QStringLiteral("ru"));
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QMenuBar* bar = window->menuBar();
        const auto chordOf = [bar](const QString& menu, const QString& title) {
            for (const auto& [t, c] : itemsOf(bar, menu)) {
                if (t == title)
                    return c;
            }
            return QStringLiteral("(missing)");
        };
        QCOMPARE(chordOf("Edit", "Search Sessions"), QStringLiteral("Ctrl+Shift+T"));
        QCOMPARE(chordOf("Panel", "New Window"), QStringLiteral("Ctrl+Shift+N"));
        const KeyChord search = MenuChords::of(ShortcutID::searchSessions, false, w.menus->chordMap())->chord;
        QCOMPARE(search.key, PhysicalKey::letter("t"));
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier | Qt::ShiftModifier,
                        KeyPositionCodes::xkbKeycode(search.key).value_or(0), 0, 0, QStringLiteral("Е"));
        const MenuCommand* found = w.menus->commandFor(typed);
        QVERIFY(found);
        QCOMPARE(found->title, QStringLiteral("Search Sessions"));

        // Switched to German: "?" is on the ß key, and the items say so.
        w.menus->setLayout(layoutNamed(QStringLiteral("de")));
        QCOMPARE(chordOf("Help", "Keyboard Shortcuts"), QStringLiteral("Ctrl+Shift+ß"));
        const KeyChord keyMap = MenuChords::of(ShortcutID::keyMap, false, w.menus->chordMap())->chord;
        QKeyEvent press = pressOf(keyMap);
        QVERIFY(w.menus->commandFor(press));
        QCOMPARE(w.menus->commandFor(press)->title, QStringLiteral("Keyboard Shortcuts"));
    }

    // A chord pressed in a terminal of the window runs its item there, and
    // never reaches the terminal; other keys do.
    void chordsPressedInTheWindow()
    {
        MenuWorld w(true);
        w.menus->watchKeys();
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QWidget* target = window->carousel();
        QVERIFY(target);
        const std::optional<MenuChord> toggle = MenuChords::of(ShortcutID::toggleSidebar, false, w.menus->chordMap());
        QKeyEvent press = pressOf(toggle->chord);
        QVERIFY(QCoreApplication::sendEvent(target, &press));
        QVERIFY(window->model()->sidebarHidden());
        // The terminal's own copy chord (Ctrl+Shift+C) is no item's.
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier,
                       KeyPositionCodes::xkbKeycode(PhysicalKey::letter("c")).value_or(0), 0, 0, QStringLiteral("\x03"));
        QVERIFY(!w.menus->commandFor(copy));
        // The dictation chord is its own monitor's, not the menus'.
        const EntryChords* dictation = w.menus->chordMap().entry(ShortcutID::dictation);
        QKeyEvent talk = pressOf(KeyChord{dictation->binding.modifiers, dictation->binding.keys.first()});
        QVERIFY(!w.menus->commandFor(talk));
        // A press over another application window runs nothing.
        QWidget other;
        other.show();
        QKeyEvent again = pressOf(toggle->chord);
        QCoreApplication::sendEvent(&other, &again);
        QVERIFY(window->model()->sidebarHidden());
    }

    // A development build's menu: its worktrees from the checkout, a failed
    // build's output in an alert, a good build starting the new one and quitting.
    void devMenu()
    {
        GitFixture git;
        const QString checkout = git.createRepository(QStringLiteral("orlo"));
        QVERIFY(GitFixture::addWorktree(checkout, git.path(QStringLiteral("wt-menus")), QStringLiteral("feature/menus")));
        QVERIFY(GitFixture::addDetachedWorktree(checkout, git.path(QStringLiteral("wt-bare"))));
        // The checkout's script: fails with its output when asked to build "broken".
        writeFile(checkout + QStringLiteral("/scripts/dev-run.sh"),
                  "#!/bin/sh\n[ \"$1\" = broken ] && { echo compiling; echo 'error: nope' >&2; exit 2; }\n"
                  "echo \"$@\" >> \"$(dirname \"$0\")/runs.txt\"\nexit 0\n");
        QFile::setPermissions(checkout + QStringLiteral("/scripts/dev-run.sh"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        int quits = 0;
        DevRestart dev(DevTools{checkout}, DevRestart::Services{{}, {}, [&quits] { ++quits; }, {}});
        MenuWorld w(true, QStringLiteral("us"), &dev);
        WorkspaceWindow* window = w.f.windows->open(WindowLaunchSpec::make(w.alpha.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto titles = [window] {
            QStringList list;
            for (const auto& [title, chord] : itemsOf(window->menuBar(), QStringLiteral("Dev")))
                list << (chord.isEmpty() ? title : title + " " + chord);
            return list;
        };
        QCOMPARE(titles(), (QStringList{"Rebuild & Restart Ctrl+Shift+R", "Replay Onboarding…", "Skills…"}));
        // "Skills…" works before the settings window exists: it opens the skills pane on every place.
        QAction* skills = action(window->menuBar(), QStringLiteral("Dev"), QStringLiteral("Skills…"));
        skills->trigger();
        QCOMPARE(window->model()->settingsRoute(), (SettingsRoute{SettingsPane::skills, SkillsFocus::all(), std::nullopt}));
        window->model()->setSettingsRoute(std::nullopt);
        dev.listWorktrees();
        QTRY_COMPARE(titles().size(), 6);
        QCOMPARE(titles().mid(3), (QStringList{"Restart from main", "Restart from wt-bare", "Restart from feature/menus"}));

        // A failed build: the output, in an alert, and Orlo keeps running.
        dev.restart(QStringLiteral("broken"));
        QTRY_VERIFY(w.menus->buildFailureAlert());
        QCOMPARE(w.menus->buildFailureAlert()->windowTitle(), QStringLiteral("Dev build failed"));
        QVERIFY(w.menus->buildFailureAlert()->text().contains(QStringLiteral("compiling")));
        QVERIFY(w.menus->buildFailureAlert()->text().contains(QStringLiteral("error: nope")));
        QCOMPARE(quits, 0);
        // Its answer clears the failure; the alert outlives its own signals.
        const QPointer<QMessageBox> alert = w.menus->buildFailureAlert();
        alert->buttons().first()->click();
        QVERIFY(alert);
        QTRY_VERIFY(!dev.buildFailure());
        QTRY_VERIFY(!w.menus->buildFailureAlert());
        QTRY_VERIFY(!alert);

        // A good build from a worktree's item: the folder's name, built, started again, quit.
        action(window->menuBar(), QStringLiteral("Dev"), QStringLiteral("Restart from feature/menus"))->trigger();
        QTRY_COMPARE(quits, 1);
        QTRY_COMPARE(readFile(checkout + QStringLiteral("/scripts/runs.txt")).trimmed(),
                     QByteArray("wt-menus --build-only\nwt-menus"));
    }
};

QTEST_MAIN(WorkspaceMenusTest)
#include "tst_WorkspaceMenus.moc"
