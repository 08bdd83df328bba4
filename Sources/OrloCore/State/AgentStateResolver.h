#pragma once

#include "OrloCore/State/AgentActivityState.h"
#include "OrloCore/State/AgentWorkEvidence.h"

namespace orlo {

// Decides an agent panel's state from its evidence.
namespace AgentStateResolver {

// How long an open turn may stay quiet before it counts as stalled.
inline constexpr double dwell = 120;
// How long a finished turn shows as done.
inline constexpr double doneWindow = 120;

AgentActivityState resolve(const AgentWorkEvidence& evidence);

} // namespace AgentStateResolver

} // namespace orlo
