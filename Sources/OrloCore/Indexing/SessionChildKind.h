#pragma once

#include <QString>

#include <optional>

namespace orlo {

// What kind of child a session is: a sub-agent that child lists show, or a
// child session of the agent's own machinery that they leave out.
enum class SessionChildKind {
    subagent,
    machinery,
};

// "subagent" or "machinery".
QString rawValue(SessionChildKind kind);
// Exact; any other text gives no value.
std::optional<SessionChildKind> sessionChildKindFromRawValue(const QString& raw);

} // namespace orlo
