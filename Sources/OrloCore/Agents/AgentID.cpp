/*
 * Maps agents to their stored strings and back; parsing compares against rawValue itself, so both
 * directions share one table.
 */
#include "AgentID.h"

namespace orlo {

QString rawValue(AgentID id)
{
    switch (id) {
    case AgentID::claudeCode:
        return QStringLiteral("claude-code");
    case AgentID::codex:
        return QStringLiteral("codex");
    }
    return {};
}

std::optional<AgentID> agentIDFromRawValue(const QString& raw)
{
    for (AgentID id : allAgentIDs()) {
        if (rawValue(id) == raw)
            return id;
    }
    return std::nullopt;
}

const QList<AgentID>& allAgentIDs()
{
    // An agent left out here would have a string that never parses back.
    static const QList<AgentID> all{AgentID::claudeCode, AgentID::codex};
    return all;
}

} // namespace orlo
