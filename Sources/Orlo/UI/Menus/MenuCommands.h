#pragma once

#include "Orlo/UI/Window/WindowSurfaces.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

class AppEnvironment;
class DevRestart;
class TerminalFontSize;
class WindowSceneModel;
class WorkspaceWindows;

// What the menus act on besides the focused window. Screens not built yet
// leave their members empty, and their items stay in the menu, disabled.
struct MenuServices {
    AppEnvironment* env = nullptr;
    WorkspaceWindows* windows = nullptr;
    // The one terminal font size of every terminal panel.
    TerminalFontSize* terminalFont = nullptr;
    // A quit from inside the application (asks first while agents run).
    std::function<void()> quit;
    // Opens an address with the desktop's handler; default: QDesktopServices.
    std::function<void(const QUrl&)> openUrl;
    // Shows onboarding again.
    std::function<void()> replayOnboarding;
    // Where the community discussions and the support mail are.
    std::optional<QUrl> discussionsUrl;
    std::optional<QUrl> supportMailUrl;
    // The settings sheet, the feedback sheet and the browser's find bar exist.
    bool hasSettings = false;
    bool hasFeedback = false;
    bool hasFindBar = false;
    // Development builds only: rebuilding and restarting from the checkout.
    DevRestart* dev = nullptr;
};

// One item of the menu bar. A title-less item is a separator.
struct MenuCommand {
    enum class Menu { file, edit, panel, dev, help };

    Menu menu = Menu::panel;
    QString title;
    // The inventory entry whose chord the item carries (its alternate
    // binding when `alternate`); for the numbered items, the run and the
    // item's number (1 to 9).
    std::optional<ShortcutID> shortcut;
    bool alternate = false;
    int number = 0;
    // Acts on the focused workspace window, which may be none.
    std::function<void(WindowSceneModel* focused)> run;
    // Empty: always enabled.
    std::function<bool()> enabled;

    bool isSeparator() const { return title.isEmpty(); }
    bool isEnabled() const { return !enabled || enabled(); }
};

// What the text-size items size: the active browser panel's page, the
// terminal font shared by every terminal panel, or nothing.
enum class PanelTextSizeRoute { none, page, terminal };

// The application's menu commands, in menu order, and the actions of theirs
// that decide something. Main thread.
class MenuCommands {
public:
    explicit MenuCommands(MenuServices services);

    const QList<MenuCommand>& all() const { return m_commands; }
    const MenuServices& services() const { return m_services; }
    static QString menuTitle(MenuCommand::Menu menu);
    // The item that carries a chord of the inventory: the entry's binding or
    // alternate, or the n-th item of a run; none when no item carries it.
    const MenuCommand* forShortcut(const ShortcutID& id, bool alternate, int number = 0) const;
    // The first item of a menu with the title.
    const MenuCommand* find(MenuCommand::Menu menu, const QString& title) const;

    PanelTextSizeRoute route(const WindowSceneModel* focused) const;
    void zoomText(WindowSceneModel* focused, double step);
    void resetTextSize(WindowSceneModel* focused);
    // Makes sure the window shows a project first (the active space's first
    // when it shows none), then asks it for the tray.
    void requestNewPanelTray(WindowSceneModel* focused, NewPanelTrayRequest opening);
    // Opens a window on the focused window's project, or on none.
    void newWindow(WindowSceneModel* focused);
    // A shell panel in the selected project, shown and given the keyboard; a
    // failure to open one is the window's notice.
    void newShellPanel(WindowSceneModel* focused);

private:
    void tellTextSizeSaved(WindowSceneModel* focused, const Status& saved);

    void build();

    MenuServices m_services;
    QList<MenuCommand> m_commands;
};

} // namespace orlo
