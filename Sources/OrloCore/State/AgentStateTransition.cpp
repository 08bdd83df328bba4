#include "AgentStateTransition.h"

namespace orlo {

namespace AgentStateTransition {

QList<Effect> effects(const std::optional<AgentActivityState>& previous, const AgentActivityState& next)
{
    using State = AgentActivityState;
    if (!previous || *previous == next)
        return {};
    const bool wasWaiting = previous->isWaitingOnHuman();

    if (next.is<State::Done>())
        return {Effect::sound(Cue::turnFinished)};
    if (next.is<State::Exited>())
        return {Effect::sound(Cue::agentExited)};
    // While the agent already waits, moving between waiting states, or back
    // to work, is silent.
    if (wasWaiting)
        return {};
    if (const auto* blocked = next.as<State::Blocked>()) {
        if (blocked->cause == State::Cause::error)
            return {Effect::sound(Cue::errored)};
        return {Effect::sound(Cue::blocked), Effect::popNotch()};
    }
    if (next.is<State::Stalled>())
        return {Effect::sound(Cue::blocked), Effect::popNotch()};
    return {};
}

} // namespace AgentStateTransition

} // namespace orlo
