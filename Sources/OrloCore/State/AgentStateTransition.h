#pragma once

#include "OrloCore/State/AgentActivityState.h"

#include <QList>

#include <optional>

namespace orlo {

// What a change of an agent panel's state sets off.
namespace AgentStateTransition {

// The sounds a change may ring.
enum class Cue {
    blocked,
    errored,
    turnFinished,
    agentExited,
};

// What the application does on a change: ring a cue's sound, or bring the notch
// overlay forward.
struct Effect {
    enum class Kind { sound, popNotch };
    Kind kind = Kind::sound;
    Cue cue = Cue::blocked; // meaningful for sound only

    static Effect sound(Cue cue) { return {Kind::sound, cue}; }
    static Effect popNotch() { return {Kind::popNotch, Cue::blocked}; }

    bool operator==(const Effect&) const = default;
};

// The effects of a change from previous (none for a session's first state) to
// next, in the order the caller carries them out.
QList<Effect> effects(const std::optional<AgentActivityState>& previous, const AgentActivityState& next);

} // namespace AgentStateTransition

} // namespace orlo
