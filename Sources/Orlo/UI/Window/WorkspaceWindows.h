#pragma once

#include "OrloCore/Models/Panel.h"
#include "Orlo/UI/Panes/PageFactory.h"
#include "Orlo/UI/Panes/PaneServices.h"
#include "Orlo/UI/Window/WindowLaunchSpec.h"
#include "Orlo/UI/Window/WindowSurfaces.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

class QDialog;

namespace orlo {

class AppEnvironment;
class GlassGraduationStore;
class ThemeStore;
class WindowRegistry;
class WindowSceneModel;
class WorkspaceWindow;

// The operations of the break's feed (a web page), when it exists.
struct BreakFeed {
    std::function<void()> exitFullScreen;
    std::function<void()> pauseMedia;
    std::function<void()> resumeMedia;
    std::function<void(const QUrl&)> load;
    std::function<std::optional<QUrl>()> currentUrl;
};

// What the windows need of screens built elsewhere. Each member may be left
// empty: its surface then stays empty or its action does nothing.
struct WindowServices {
    // A modal folder chooser ("Add Project"); none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
    // The settings sheet for a window's route; empty: a plain stand-in.
    std::function<QDialog*(WindowSceneModel*, QWidget* parent)> makeSettings;
    // Opens an address in the desktop's browser or mail program; default:
    // the desktop's, for http, https and mailto only.
    std::function<void(const QUrl&)> openUrl;
    // Closing a panel: asking the agent for a handoff note first, or at once.
    std::function<void(const Panel&)> closeAskingForHandoff;
    std::function<void(const Panel&)> closeWithoutHandoff;
    // The panels hidden while their handoff close runs.
    std::function<QSet<QString>()> hiding;
    std::function<void(const QString& panelId, const QString& projectId)> beginNoteCapture;
    std::function<void()> refreshSuggestions;
    // Reveals a session (the break's jump).
    std::function<void(const QString& sessionId)> focusSession;
    // The break's feeds, in the switcher's order; the first is a window's first.
    QList<BreakProvider> breakProviders = BreakProvider::all();
    // The break's feed for a provider's address, when it was made; its mini window.
    std::function<std::optional<BreakFeed>(const QUrl& url)> existingBreakFeed;
    std::function<bool()> hasBreakMini;
    std::function<void(WindowSceneModel*)> presentBreakMini;
    std::function<void()> frontBreakMini;
    std::function<void()> dismissBreakMini;
    std::function<void(const BreakState&)> renderBreakMini;
    // The sidebar column of a window; empty: the column stays empty.
    std::function<QWidget*(WindowSceneModel*)> makeSidebar;
    // The home screen of a window; empty: a plain page.
    std::function<QWidget*(WindowSceneModel*)> makeHome;
    // The widget that shows a panel in a window (its frame); empty: the bare terminal.
    std::function<QWidget*(WindowSceneModel*, const Panel&)> panelWidget;
    // The sky view and break overlays of a window; empty: none is drawn.
    std::function<QWidget*(WindowSceneModel*)> makeSkyOverlay;
    std::function<QWidget*(WindowSceneModel*)> makeBreakOverlay;
    // The pages of a project's carousel.
    std::function<PageFactory(WindowSceneModel*)> pages;
    // Opens the new-panel tray of a window on a page (the menus' New Panel
    // and New Agent items); empty: those items are disabled.
    std::function<void(WindowSceneModel*, const NewPanelTrayRequest&)> openNewPanelTray;
};

// Which window shows the break and in which mode.
struct BreakPresence {
    QPointer<WindowSceneModel> scene;
    BreakMode mode = BreakMode::full;
};

// The workspace windows' shared side: the environment they show, the
// registry, the theme and glass stores, the services of screens built
// elsewhere, and the one way to open a window. Main thread; one for the
// process, made after the environment and before the first window.
class WorkspaceWindows : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceWindows(AppEnvironment* env, WindowServices services = {}, QObject* parent = nullptr);
    ~WorkspaceWindows() override;

    AppEnvironment* env() const { return m_env; }
    WindowRegistry* registry() const { return m_registry; }
    ThemeStore* themeStore() const { return m_themeStore; }
    GlassGraduationStore* glassStore() const { return m_glassStore; }
    WindowServices& services() { return m_services; }
    const WindowServices& services() const { return m_services; }

    // Opens a window for the launch value and shows it; an open window with
    // the same id is raised instead.
    WorkspaceWindow* open(const WindowLaunchSpec& spec);
    // Opens a window on the project, or raises one that shows it.
    WorkspaceWindow* openForProject(const std::optional<QString>& projectId);
    WorkspaceWindow* window(const QUuid& id) const;
    QList<WorkspaceWindow*> openWindows() const;

    // Called when the first window comes on screen; default: the environment's start.
    std::function<void()> startEnvironment;
    // Puts the stored theme and glass level into effect for every registered
    // window; the application's icon once a window has been painted.
    void applyTheme();
    // The first window has been painted: the icon follows.
    void firstWindowPainted();

    // The environment's view of the sky view and the break.
    QPointer<WindowSceneModel> skyWindow;
    BreakPresence breakPresence;

    // Retires a closed panel's worktree 2.5 s after the close
    // (WorktreeRetiring, never asking); the workspace controller's retirer
    // while the windows exist.
    void retireClosedWorktree(const QString& repo, const QString& worktreePath, const QString& branch);

    // The start-up notices not shown yet (the environment's damage report),
    // handed to the first window that comes on screen.
    std::optional<QString> takeStartupNotice();

signals:
    void windowOpened(orlo::WorkspaceWindow* window);

private:
    AppEnvironment* m_env;
    WindowServices m_services;
    WindowRegistry* m_registry;
    ThemeStore* m_themeStore;
    GlassGraduationStore* m_glassStore;
    QList<QPointer<WorkspaceWindow>> m_windows;
    std::function<void(const QString&, const QString&, const QString&)> m_closedPanelRetirer;
    QSet<QString> m_closedWorktrees;
    bool m_noticesTaken = false;
    bool m_windowPainted = false;
};

} // namespace orlo
