#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QString>

#include <chrono>
#include <optional>

namespace orlo {

// Where an agent's program is: found through the user's login shell, else on
// the search path Orlo itself was started with, else in the install locations
// its descriptor lists. Only an absolute path of an executable file counts as
// found. The lookups block until the login shell exits (or its time limit
// passes): never call them on the main thread.
namespace AgentAvailability {

// A login shell that prints nothing in this time is ended with its group.
constexpr std::chrono::milliseconds shellTimeout{20000};

// $SHELL when set, else the user's shell in the password database, else "/bin/sh".
QString defaultShellPath();

// The login shell's answer when it names an executable, else Orlo's own
// search path (QStandardPaths::findExecutable), else fallbackLocation.
// Debian's /etc/profile resets PATH for login shells, so a folder put on the
// path outside the profile is found only the second way.
std::optional<QString> locate(const AgentDescriptor& agent, const QString& shellPath = defaultShellPath(),
                              std::chrono::milliseconds timeout = shellTimeout);

// Runs the shell with "-lc" and "command -v <command>" (the command quoted for
// the shell) and answers its trimmed output; nothing when the shell cannot
// start, fails, times out or prints nothing.
std::optional<QString> shellLocation(const QString& command, const QString& shellPath = defaultShellPath(),
                                     std::chrono::milliseconds timeout = shellTimeout);

// The path a lookup printed when it is one: the last line of the output,
// absolute, naming an executable file. An alias or function the shell
// printed instead, or start-up chatter alone, is none.
std::optional<QString> executablePath(const QString& output);

// The program on the search path this process was started with.
std::optional<QString> processPathLocation(const QString& command);

// The first of the descriptor's fallback paths that names an executable file.
std::optional<QString> fallbackLocation(const AgentDescriptor& agent);

} // namespace AgentAvailability

} // namespace orlo
