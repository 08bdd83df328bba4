#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QString>

#include <chrono>
#include <optional>

namespace orlo {

// Where an agent's program is: found through the user's login shell or, failing
// that, in the install locations its descriptor lists. The lookups block until
// the login shell exits (or its time limit passes): never call them on the main
// thread.
namespace AgentAvailability {

// A login shell that prints nothing in this time is ended with its group.
constexpr std::chrono::seconds shellTimeout{20};

// $SHELL when set, else the user's shell in the password database, else "/bin/sh".
QString defaultShellPath();

// shellLocation of the agent's binary name, else fallbackLocation.
std::optional<QString> locate(const AgentDescriptor& agent, const QString& shellPath = defaultShellPath());

// Runs the shell with "-lc" and "command -v <command>" (the command quoted for
// the shell) and answers its trimmed output; nothing when the shell cannot
// start, fails, times out or prints nothing.
std::optional<QString> shellLocation(const QString& command, const QString& shellPath = defaultShellPath());

// The first of the descriptor's fallback paths that names an executable file.
std::optional<QString> fallbackLocation(const AgentDescriptor& agent);

} // namespace AgentAvailability

} // namespace orlo
