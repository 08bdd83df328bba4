#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/BackendDescriptor.h"
#include "OrloShell/Accounts/UsageSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the usage figures that the agents write into their own files, read only
// and without any network access. Every failure gives no snapshot; nothing is
// logged. Stateless: calls may run at the same time on any thread.
namespace orlo::UsageReader {

// By agent: Claude Code's account file, or Codex's newest rollout under
// "<configDir or ~/.codex>/sessions". configDir absent: the agent's home location.
std::optional<UsageSnapshot> snapshot(AgentID agent, const std::optional<QString>& configDir);

// By usage source: the account file, the given rollout, or nothing.
std::optional<UsageSnapshot> snapshot(UsageSource source, const std::optional<QString>& configDir,
                                      const std::optional<QString>& transcriptPath);

// The snapshot of the Claude Code account file of configDir.
std::optional<UsageSnapshot> snapshot(const std::optional<QString>& configDir);

// configDir + "/.claude.json"; for the home identity the file in the home
// directory itself.
QString accountFilePath(const std::optional<QString>& configDir);

// The snapshot of the cached usage block of a Claude Code account file.
std::optional<UsageSnapshot> snapshotAtPath(const QString& path);

// The ".jsonl" file below folder (recursively) with the latest modification time.
std::optional<QString> newestRollout(const QString& folder);

// The snapshot of the last rate-limit record of a Codex rollout, read from
// the file's end backwards.
std::optional<UsageSnapshot> transcriptSnapshot(const QString& path);

// One rollout line to a snapshot; none when it carries no rate limits.
std::optional<UsageSnapshot> snapshotFromRolloutLine(const QByteArray& line);

} // namespace orlo::UsageReader
