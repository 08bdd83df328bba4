#pragma once

#include "Orlo/Environment/LiveFacts.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Models/Space.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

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
// A rebuild whose inputs are those the page was last made from leaves it as
// it is: the scans of thousands of repositories it shows nothing of cost a
// comparison each, not the whole project list made again.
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
    // How many times the pages were rebuilt (tests and benchmarks), and how
    // many of those remade their blocks (the others found nothing changed).
    int rebuildCount() const { return m_rebuilds; }
    int remakeCount() const { return m_remakes; }

private:
    // Everything a page's content is made from.
    struct Inputs {
        std::optional<Space> space;
        HomeField::Facts facts;
        QList<AgentID> agents;
        std::optional<QString> staleReason;
        bool operator==(const Inputs&) const = default;
    };

    AppEnvironment& m_environment;
    QHash<WindowSceneModel*, QPointer<HomeView>> m_pages;
    // The windows whose page shows a live row with a time.
    QSet<WindowSceneModel*> m_timedPages;
    // The inputs each window's page was last made from.
    QHash<WindowSceneModel*, Inputs> m_shown;
    int m_rebuilds = 0;
    int m_remakes = 0;
};

} // namespace orlo
