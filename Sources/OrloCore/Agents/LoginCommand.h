#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QString>

#include <optional>

namespace orlo::LoginCommand {

// The one-line shell command that signs the agent in for a configuration
// directory: "<binary> <login arguments>", prefixed with "<VAR>=<dir> " when a
// directory is given and the agent has a configuration-directory variable.
QString compose(const AgentDescriptor& descriptor, const std::optional<QString>& configDir);

// The text as one POSIX shell word: unchanged when non-empty and made only of
// ASCII letters, digits and "_./~-"; otherwise single-quoted, each single quote
// written as '\''.
QString shellWord(const QString& text);

} // namespace orlo::LoginCommand
