/*
 * Puts the command list into each window's menu bar and runs the same commands from the keyboard.
 * Menu items carry their command's index, through which they are run, enabled and retitled when
 * the layout changes. Their chords are display text only; key presses arrive through an
 * application-wide event filter, are matched to a command and run on the window they were typed
 * in. Worktree items and the build failure alert follow the signals of DevRestart, when there is
 * one.
 */
#include "Orlo/UI/Menus/WorkspaceMenus.h"

#include "Orlo/UI/Menus/DevRestart.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloCore/Shortcuts/KeyMapShortcut.h"
#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>

namespace orlo {

namespace {

using Menu = MenuCommand::Menu;

// A title as a menu shows it: "&" is not a mnemonic (Alt+letter belongs to
// the programs in the terminals).
QString menuText(const QString& title)
{
    // QString::replace works in place, so it runs on a copy: "Rebuild & Restart" becomes "Rebuild
    // && Restart", which Qt draws with a single ampersand.
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

WorkspaceMenus::WorkspaceMenus(MenuServices services, std::shared_ptr<const KeyboardLayoutSource> layout, QObject* parent)
    : QObject(parent)
    , m_commands(std::move(services))
    , m_layout(std::move(layout))
    , m_map(ChordMap::shared(m_layout))
{
    if (DevRestart* dev = m_commands.services().dev) {
        connect(dev, &DevRestart::worktreesChanged, this, [this] {
            for (const QPointer<QMenu>& menu : std::as_const(m_devMenus)) {
                if (menu)
                    addDevWorktrees(menu);
            }
        });
        connect(dev, &DevRestart::buildFailureChanged, this, &WorkspaceMenus::presentBuildFailure);
    }
}

WorkspaceMenus::~WorkspaceMenus()
{
    // The application object may be gone before this one, and then there is no filter to remove.
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
    // The alert is parented to a window or to nothing, never to this object, so it has to be
    // deleted here. A null pointer is harmless to delete.
    delete m_buildFailureAlert.data();
}

std::optional<MenuChord> WorkspaceMenus::chord(const MenuCommand& command) const
{
    if (!command.shortcut)
        return std::nullopt;
    if (command.number > 0)
        return MenuChords::numbered(*command.shortcut, command.number, *m_map, *m_layout);
    return MenuChords::of(*command.shortcut, command.alternate, *m_map);
}

QMenuBar* WorkspaceMenus::install(WorkspaceWindow* window)
{
    QMenuBar* bar = window->menuBar();
    // Emptied first, so installing twice on a window does not list the menus twice.
    bar->clear();
    QList<Menu> menus{Menu::file, Menu::edit};
    if (m_commands.services().dev)
        menus << Menu::dev;
    menus << Menu::panel << Menu::help;
    for (const Menu which : menus) {
        QMenu* menu = fill(bar->addMenu(MenuCommands::menuTitle(which)), which, window);
        menu->setObjectName(QStringLiteral("menu") + MenuCommands::menuTitle(which));
        if (which == Menu::dev) {
            m_devMenus.append(menu);
            addDevWorktrees(menu);
        }
    }
    return bar;
}

QMenu* WorkspaceMenus::fill(QMenu* menu, MenuCommand::Menu which, WorkspaceWindow* window)
{
    // The window may be destroyed while the action lives on; the pointer then turns null and the
    // command runs without a window.
    QPointer<WorkspaceWindow> target = window;
    const QList<MenuCommand>& all = m_commands.all();
    // A command bound to a second chord (Next Page on Ctrl+Tab and on
    // Ctrl+Shift+]) is one item, showing its first chord; every chord acts
    // through the key filter.
    QSet<QString> shown;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const MenuCommand& command = all.at(i);
        if (command.menu != which)
            continue;
        if (command.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        // The set belongs to one menu, so Replay Onboarding… can stand in both Dev and Help.
        // Separators are handled before this test and may repeat.
        if (shown.contains(command.title))
            continue;
        shown.insert(command.title);
        QAction* action = menu->addAction(itemText(command));
        // The index ties the action to its command. Separators have no data and worktree items
        // have -1, so the loops over actions pass both by.
        action->setData(int(i));
        connect(action, &QAction::triggered, this, [this, i, target] {
            const MenuCommand& chosen = m_commands.all().at(i);
            // Tested again on the click, because the state may have changed since the menu opened.
            if (chosen.isEnabled())
                chosen.run(target ? target->model() : nullptr);
        });
    }
    // What a screen not built yet cannot do is shown disabled.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        for (QAction* action : menu->actions()) {
            if (action->data().isValid() && action->data().toInt() >= 0)
                action->setEnabled(m_commands.all().at(action->data().toInt()).isEnabled());
        }
    });
    m_menus.append(menu);
    return menu;
}

QString WorkspaceMenus::itemText(const MenuCommand& command) const
{
    QString text = menuText(command.title);
    // Qt shows the text after a tab in the shortcut column without registering a shortcut, so a
    // chord acts only through the key filter and not twice.
    if (const std::optional<MenuChord> shown = chord(command))
        text += QLatin1Char('\t') + shown->text;
    return text;
}

void WorkspaceMenus::setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    m_layout = std::move(layout);
    m_map = ChordMap::shared(m_layout);
    // Menus destroyed with their windows have left null pointers behind, which must go before the
    // loop dereferences them.
    m_menus.removeAll(nullptr);
    for (const QPointer<QMenu>& menu : std::as_const(m_menus)) {
        for (QAction* action : menu->actions()) {
            if (action->data().isValid() && action->data().toInt() >= 0)
                action->setText(itemText(m_commands.all().at(action->data().toInt())));
        }
    }
}

void WorkspaceMenus::addDevWorktrees(QMenu* menu)
{
    DevRestart* dev = m_commands.services().dev;
    for (QAction* action : menu->actions()) {
        // The property marks the items made here. Removing them first lets this run again on the
        // same menu; actions() returns a copy, so deleting inside the loop is sound.
        if (action->property("devWorktree").isValid())
            delete action;
    }
    for (const WorktreeEntry& worktree : dev->worktrees()) {
        const QString name = worktree.branch.value_or(worktree.name());
        QAction* action = menu->addAction(menuText(QStringLiteral("Restart from ") + name));
        action->setProperty("devWorktree", worktree.path);
        action->setData(-1);
        // The title prefers the branch, but restart is given the folder's name: a worktree in
        // folder "a" on branch "b" reads "Restart from b" and restarts "a".
        connect(action, &QAction::triggered, dev, [dev, folder = worktree.name()] { dev->restart(folder); });
    }
}

void WorkspaceMenus::presentBuildFailure()
{
    DevRestart* dev = m_commands.services().dev;
    if (!dev->buildFailure()) {
        // The alert's own answer clears the failure: it goes once its
        // signals have returned, never inside them.
        if (m_buildFailureAlert)
            m_buildFailureAlert->deleteLater();
        m_buildFailureAlert = nullptr;
        return;
    }
    // Keeps the end of the output: of 5000 characters, the last 2000 are shown.
    const QString message = dev->buildFailure()->right(2000);
    // A further failure while the alert is open changes its text instead of opening a second one.
    if (m_buildFailureAlert) {
        m_buildFailureAlert->setText(message);
        return;
    }
    WindowSceneModel* front = m_commands.services().windows ? m_commands.services().windows->registry()->fallbackWindow() : nullptr;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dev build failed"), message, QMessageBox::NoButton,
                                  front ? front->nsWindow() : nullptr);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the alert clears the failure, whose signal leads back here and into the branch above
    // that lets the alert go.
    connect(alert, &QMessageBox::finished, dev, [dev] { dev->clearBuildFailure(); });
    m_buildFailureAlert = alert;
    alert->open();
}

void WorkspaceMenus::watchKeys()
{
    // Repeated calls do nothing, so the filter is installed once.
    if (m_watching || !qApp)
        return;
    qApp->installEventFilter(this);
    m_watching = true;
}

const MenuCommand* WorkspaceMenus::commandFor(const QKeyEvent& event) const
{
    const std::optional<ChordMap::Hit> hit = KeyMapShortcut::match(KeyPressReader::read(event, *m_layout), m_layout);
    if (!hit)
        return nullptr;
    const ShortcutEntry* entry = ShortcutInventory::entry(hit->id);
    const bool numbered = entry && entry->binding.kind == ShortcutBinding::Kind::characterRange;
    // The hit's index counts from 0 and the items from 1, so index 2 finds Panel 3. Other
    // shortcuts are looked up as 0.
    const MenuCommand* command = m_commands.forShortcut(hit->id, hit->alternate, numbered ? hit->index + 1 : 0);
    // Only the chords the menus show: the monitors' own are left to them.
    return command && chord(*command) ? command : nullptr;
}

bool WorkspaceMenus::handleKey(const QKeyEvent& event, WorkspaceWindow* window)
{
    const MenuCommand* command = commandFor(event);
    if (!command)
        return false;
    if (command->isEnabled())
        command->run(window ? window->model() : nullptr);
    // A disabled command still consumes its key, so the chord does not reach the focused terminal
    // as input.
    return true;
}

bool WorkspaceMenus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // Keys typed in a dialog belong to another top-level widget, so the cast fails and they pass
    // through. The static_cast relies on the widget test above.
    auto* window = qobject_cast<WorkspaceWindow*>(static_cast<QWidget*>(watched)->window());
    if (!window)
        return false;
    return handleKey(*static_cast<QKeyEvent*>(event), window);
}

} // namespace orlo
