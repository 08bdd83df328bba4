#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The supported agents, in the order the application lists them.
enum class AgentID {
    claudeCode,
    codex,
};

// "claude-code" or "codex": how an agent is stored and exchanged.
QString rawValue(AgentID id);
// Exact and case-sensitive; any other string gives no value.
std::optional<AgentID> agentIDFromRawValue(const QString& raw);
// Claude Code, then Codex.
const QList<AgentID>& allAgentIDs();

inline size_t qHash(AgentID id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(id), seed);
}

} // namespace orlo
