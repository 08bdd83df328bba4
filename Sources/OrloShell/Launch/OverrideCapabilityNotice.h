#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QString>

#include <optional>

namespace orlo::OverrideCapabilityNotice {

// What a panel launched through a space's override loses, when the override
// does not name the agent's program; none otherwise.
std::optional<QString> text(const std::optional<QString>& launchOverride, const AgentDescriptor& agent);
// The tooltip of such a panel; empty without an override.
QString tooltip(const std::optional<QString>& launchOverride, const AgentDescriptor& agent);

} // namespace orlo::OverrideCapabilityNotice
