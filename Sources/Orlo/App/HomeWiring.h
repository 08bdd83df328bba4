#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QWidget;

namespace orlo {

class AppEnvironment;
class HomeView;
class WindowSceneModel;

// Every window's home page over the application's environment: the page's
// blocks made from the environment's snapshot of the active space, its
// gestures carried out by the window's home actions, and a failed panel start
// shown on the page. A page is rebuilt when one of its inputs signals, once
// per turn of the event loop, and every second while it shows a live row's
// time; only while it shows (a hidden page is rebuilt when it shows again).
// Main thread; one for the process, outliving
// the windows.
class HomeWiring : public QObject {
    Q_OBJECT

public:
    explicit HomeWiring(AppEnvironment& environment, QObject* parent = nullptr);
    ~HomeWiring() override;

    // A home page for the window, kept up to date with the environment.
    HomeView* make(WindowSceneModel* window);
    // The windows' makeHome service.
    std::function<QWidget*(WindowSceneModel*)> factory();
    HomeView* homeOf(WindowSceneModel* window) const;
    // Rebuilds the window's page now (tests).
    void rebuild(WindowSceneModel* window);
    // How many times the pages were rebuilt (tests and benchmarks).
    int rebuildCount() const { return m_rebuilds; }

private:
    class Page;
    AppEnvironment& m_environment;
    QHash<WindowSceneModel*, QPointer<HomeView>> m_pages;
    // The windows whose page shows a live row with a time.
    QSet<WindowSceneModel*> m_timedPages;
    int m_rebuilds = 0;
};

} // namespace orlo
