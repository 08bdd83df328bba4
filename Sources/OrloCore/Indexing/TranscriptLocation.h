#pragma once

#include <QString>

#include <optional>

namespace orlo {

struct AgentDescriptor;

namespace TranscriptLocation {

// The transcript folder of a working directory for an agent: the configuration
// directory (else home + "/" + the agent's configuration folder name) followed
// by "/projects/<encoded cwd>" for Claude Code or "/sessions/<encoded cwd>" for
// Codex rollouts (their grouping key); none for captured terminal output.
std::optional<QString> projectPath(const AgentDescriptor& agent, const std::optional<QString>& configDir,
                                   const QString& cwd, const QString& home);

} // namespace TranscriptLocation
} // namespace orlo
