#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace orlo {

// One agent row of the new-panel tray.
struct AgentTrayRow {
    AgentID id = AgentID::claudeCode;
    QString symbol;
    QString tintName;
    QString title;
    QString help;
    bool isInstalled = true;

    bool operator==(const AgentTrayRow&) const = default;

    // One row per agent, in the agents' order; an agent the map does not
    // name counts as installed.
    static QList<AgentTrayRow> rows(const QHash<AgentID, bool>& availability);
};

// The page an install page was opened from, and returns to.
struct NewPanelTrayInstallOrigin {
    enum class Kind { customAgent, agents, reviewer };
    Kind kind = Kind::agents;
    QUuid customAgentId; // for customAgent only

    static NewPanelTrayInstallOrigin customAgent(const QUuid& id) { return {Kind::customAgent, id}; }
    static NewPanelTrayInstallOrigin agents() { return {Kind::agents, {}}; }
    static NewPanelTrayInstallOrigin reviewer() { return {Kind::reviewer, {}}; }
    bool operator==(const NewPanelTrayInstallOrigin&) const = default;
};

// What a digit key does on the current page.
struct NewPanelTrayDigitTarget {
    enum class Kind { agent, install, localModel, shell, browser };
    Kind kind = Kind::shell;
    AgentID agent = AgentID::claudeCode; // for agent and install only
    bool operator==(const NewPanelTrayDigitTarget&) const = default;
};

// A page of the new-panel tray. Built through its makers, so that two pages
// are equal exactly when they are the same page with the same payload.
struct NewPanelTrayPage {
    enum class Kind { agents, panels, customAgents, reviewer, localModel, customAgent, install };
    Kind kind = Kind::agents;
    QUuid customAgentId;                        // customAgent
    AgentID agent = AgentID::claudeCode;        // install
    NewPanelTrayInstallOrigin origin;           // install

    static NewPanelTrayPage agents() { return of(Kind::agents); }
    static NewPanelTrayPage panels() { return of(Kind::panels); }
    static NewPanelTrayPage customAgents() { return of(Kind::customAgents); }
    static NewPanelTrayPage reviewer() { return of(Kind::reviewer); }
    static NewPanelTrayPage localModel() { return of(Kind::localModel); }
    static NewPanelTrayPage customAgent(const QUuid& id)
    {
        NewPanelTrayPage page = of(Kind::customAgent);
        page.customAgentId = id;
        return page;
    }
    static NewPanelTrayPage install(AgentID agent, NewPanelTrayInstallOrigin origin)
    {
        NewPanelTrayPage page = of(Kind::install);
        page.agent = agent;
        page.origin = origin;
        return page;
    }
    static NewPanelTrayPage of(Kind kind)
    {
        NewPanelTrayPage page;
        page.kind = kind;
        return page;
    }
    // The page an install page's origin names.
    static NewPanelTrayPage of(const NewPanelTrayInstallOrigin& origin);

    // The page a back row leads to; none for the agents and panels pages and
    // for an install page (it returns to its origin instead).
    static std::optional<NewPanelTrayPage> parent(const NewPanelTrayPage& page);
    // An install page whose agent now reads installed gives way to its
    // origin; every other page stays.
    static NewPanelTrayPage afterAvailabilityChange(const NewPanelTrayPage& page, const QList<AgentTrayRow>& agents);
    // What the digits 1, 2, ... do on a page: the agents page has its agent
    // rows and the local models, the panels page the shell and the browser.
    static QList<NewPanelTrayDigitTarget> digitTargets(const NewPanelTrayPage& page, const QList<AgentTrayRow>& agents);

    bool operator==(const NewPanelTrayPage&) const = default;
};

} // namespace orlo
