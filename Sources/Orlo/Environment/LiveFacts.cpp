/*
 * Picks a panel's dot colour by precedence: the agent's own state first, then the session's flag,
 * then whether the process runs.
 */
#include "Orlo/Environment/LiveFacts.h"

namespace orlo {

NotchChipState::Tint LiveFacts::tintFor(PanelKind kind, const std::optional<NotchActivityItem::State>& state,
                                        bool running, bool live, bool flagged)
{
    using Tint = NotchChipState::Tint;
    using State = NotchActivityItem::State;
    // A matched state returns before running is looked at, so an errored agent whose process has
    // stopped shows broken, not idle.
    if (kind == PanelKind::agent && state) {
        if (state->is<State::AwaitingApproval>())
            return Tint::needsYou;
        if (state->is<State::Asking>())
            return Tint::askingQuestion;
        if (state->is<State::Working>())
            return Tint::working;
        if (state->is<State::Errored>())
            return Tint::broken;
        if (state->is<State::Stalled>() || state->is<State::RateLimited>())
            return Tint::stalled;
    }
    if (flagged)
        return Tint::needsYou;
    if (!running)
        return Tint::idle;
    return live && kind == PanelKind::agent ? Tint::working : Tint::idle;
}

} // namespace orlo
