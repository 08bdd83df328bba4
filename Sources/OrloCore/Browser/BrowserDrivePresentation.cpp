/*
 * Computes what a browser panel shows about its driver: state, menu entries and the facts behind
 * the badges. make fills in a plain value once, and the three text functions read only that value,
 * so a changed driver, agent list or pin needs a new call to make.
 */
#include "OrloCore/Browser/BrowserDrivePresentation.h"

namespace orlo {

BrowserDrivePresentation BrowserDrivePresentation::make(const std::optional<QString>& driverAgentPanelId,
                                                         bool hasDevToolsChannel, const QList<Agent>& agents,
                                                         bool openedByAgent, bool isPinned)
{
    BrowserDrivePresentation presentation;
    std::optional<QString> driverTitle;
    if (driverAgentPanelId) {
        // Stands when the driver's id is not among the agents, so the badge reads "Driven by an
        // agent".
        driverTitle = QStringLiteral("an agent");
        for (const Agent& agent : agents)
            if (agent.id == *driverAgentPanelId) {
                driverTitle = agent.title;
                break;
            }
        presentation.state = State::driven(*driverTitle);
    } else {
        // The DevTools channel counts only without a driver; a driven panel is shown as driven
        // either way.
        presentation.state.kind = hasDevToolsChannel ? State::Kind::inspected : State::Kind::idle;
    }
    // While anyone drives, every entry is disabled with the same reason, the driver's own entry
    // included.
    for (const Agent& agent : agents)
        presentation.items.append(MenuItem{
            agent.id, QStringLiteral("Let ") + agent.title + QStringLiteral(" drive this"), !driverTitle,
            driverTitle ? std::optional(*driverTitle + QStringLiteral(" is driving this panel; stop it first")) : std::nullopt});
    presentation.showsStopDriving = driverAgentPanelId.has_value();
    presentation.openedByAgent = openedByAgent;
    presentation.isPinned = isPinned;
    return presentation;
}

std::optional<QString> BrowserDrivePresentation::badgeText() const
{
    switch (state.kind) {
    case State::Kind::idle:
        return std::nullopt;
    case State::Kind::inspected:
        return QStringLiteral("Inspecting");
    case State::Kind::driven:
        return QStringLiteral("Driven by ") + state.agentTitle;
    }
    return std::nullopt;
}

std::optional<QString> BrowserDrivePresentation::provenanceText() const
{
    return openedByAgent ? std::optional(QStringLiteral("Opened by an agent")) : std::nullopt;
}

std::optional<QString> BrowserDrivePresentation::scopeText() const
{
    return isPinned ? std::optional(QStringLiteral("Loopback only")) : std::nullopt;
}

} // namespace orlo
