#pragma once

#include "Orlo/UI/Sidebar/SidebarContext.h"
#include "Orlo/UI/Window/WindowSurfaces.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace orlo {

class AppEnvironment;
class PanelRowDensityStore;
class SessionTitleCache;
class WindowSceneModel;
class WorkspaceSidebar;

// Every window's sidebar over the application's environment: its models and
// caches, the values the window works out, the callbacks into the window's
// scene model, and the hand-off closes. Holds what the sidebars of all
// windows share (the session titles, the row density). Main thread; one for
// the process, outliving the windows.
class SidebarWiring : public QObject {
    Q_OBJECT

public:
    explicit SidebarWiring(AppEnvironment& environment, QObject* parent = nullptr);
    ~SidebarWiring() override;

    // A sidebar for the window, kept up to date with the environment and the
    // window; a request for a new space reaches it through the window's
    // scene model.
    WorkspaceSidebar* make(WindowSceneModel* window, SidebarDialogs dialogs = SidebarWiring::dialogs());
    // The sidebar's window-modal alerts and sheets, with the fork sheet.
    static SidebarDialogs dialogs();
    // The windows' makeSidebar service.
    std::function<QWidget*(WindowSceneModel*)> factory();
    // The windows' openNewPanelTray service: the menus' request opens the
    // tray in the selected project's card of that window's sidebar.
    std::function<void(WindowSceneModel*, const NewPanelTrayRequest&)> trayOpener();
    WorkspaceSidebar* sidebarOf(WindowSceneModel* window) const;

    SidebarModels models() const;
    SidebarValues values(const WindowSceneModel& window) const;
    static SidebarCallbacks callbacks(WindowSceneModel* window);

    SessionTitleCache* titles() const { return m_titles; }
    PanelRowDensityStore* rowDensity() const { return m_rowDensity; }

private:
    AppEnvironment& m_environment;
    SessionTitleCache* m_titles;
    PanelRowDensityStore* m_rowDensity;
    QHash<WindowSceneModel*, QPointer<WorkspaceSidebar>> m_sidebars;
};

} // namespace orlo
