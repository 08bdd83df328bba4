#pragma once

#include <QString>

#include <optional>

namespace orlo::SubagentMeta {

// The "description" that Claude Code stores beside a sub-agent's transcript in
// "<projectPath>/<sessionId>.meta.json"; none when the file cannot be read or
// decoded, or holds no string description.
std::optional<QString> description(const QString& projectPath, const QString& sessionId);

} // namespace orlo::SubagentMeta
