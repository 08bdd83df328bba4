/*
 * Turns agent availability into tray rows and works out which page follows another: by going back,
 * by leaving an install page, or by pressing a digit. Pages are plain values, so these functions
 * hand back a page or a list and change nothing themselves. Rows built from the availability map
 * are meant to be passed on to the later steps, which read their install flag.
 */
#include "Orlo/UI/NewPanel/NewPanelTrayPage.h"

#include "OrloCore/Agents/AgentRegistry.h"

namespace orlo {

QList<AgentTrayRow> AgentTrayRow::rows(const QHash<AgentID, bool>& availability)
{
    QList<AgentTrayRow> rows;
    for (AgentID id : allAgentIDs()) {
        const AgentDescriptor& agent = AgentRegistry::descriptor(id);
        const bool installed = availability.value(id, true);
        rows.append({id, agent.symbolName, agent.tintName, agent.displayName,
                     installed ? QStringLiteral("Start a ") + agent.displayName + QStringLiteral(" session")
                               : agent.displayName
                                     + QStringLiteral(" isn't installed on this computer \u2014 see how to add it"),
                     installed});
    }
    return rows;
}

NewPanelTrayPage NewPanelTrayPage::of(const NewPanelTrayInstallOrigin& origin)
{
    switch (origin.kind) {
    case NewPanelTrayInstallOrigin::Kind::customAgent:
        return customAgent(origin.customAgentId);
    case NewPanelTrayInstallOrigin::Kind::agents:
        return agents();
    case NewPanelTrayInstallOrigin::Kind::reviewer:
        return reviewer();
    }
    return agents();
}

std::optional<NewPanelTrayPage> NewPanelTrayPage::parent(const NewPanelTrayPage& page)
{
    // Following parents from a custom agent's page gives the custom agents page, then the agents
    // page, then none.
    switch (page.kind) {
    case Kind::customAgents:
    case Kind::localModel:
        return agents();
    case Kind::reviewer:
    case Kind::customAgent:
        return customAgents();
    case Kind::agents:
    case Kind::panels:
    case Kind::install:
        break;
    }
    return std::nullopt;
}

NewPanelTrayPage NewPanelTrayPage::afterAvailabilityChange(const NewPanelTrayPage& page, const QList<AgentTrayRow>& agents)
{
    if (page.kind != Kind::install)
        return page;
    for (const AgentTrayRow& row : agents) {
        // The agent's own row decides: still missing, the install page stays as it is.
        if (row.id == page.agent)
            return row.isInstalled ? of(page.origin) : page;
    }
    // An agent without a row also leaves the install page open.
    return page;
}

QList<NewPanelTrayDigitTarget> NewPanelTrayPage::digitTargets(const NewPanelTrayPage& page,
                                                              const QList<AgentTrayRow>& agents)
{
    using Target = NewPanelTrayDigitTarget;
    // Position i answers digit i + 1, so this order has to match the shortcuts set in agentsPage
    // and panelsPage. With three agents, digit 4 is the local models.
    QList<Target> targets;
    if (page.kind == Kind::agents) {
        for (const AgentTrayRow& row : agents)
            targets.append({row.isInstalled ? Target::Kind::agent : Target::Kind::install, row.id});
        targets.append({Target::Kind::localModel, AgentID::claudeCode});
    } else if (page.kind == Kind::panels) {
        targets.append({Target::Kind::shell, AgentID::claudeCode});
        targets.append({Target::Kind::browser, AgentID::claudeCode});
    }
    return targets;
}

} // namespace orlo
