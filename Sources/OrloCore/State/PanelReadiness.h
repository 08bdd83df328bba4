#pragma once

#include "OrloCore/State/NotchActivityItem.h"

#include <optional>

namespace orlo {

// Whether the application may type into an agent panel now (a message notice,
// a request for a hand-off note at close or quit) without cutting into the
// agent's work or the user's: the agent is done or idle, its screen shows no
// prompt asking anything, and the user has no unfinished line in the panel.
// An unknown state is not ready.
struct PanelReadiness {
    std::optional<NotchActivityItem::State> state;
    bool promptOnScreen = false;
    bool unfinishedUserLine = false;

    bool acceptsTyping() const
    {
        return state && state->isAtRest() && !promptOnScreen && !unfinishedUserLine;
    }
};

} // namespace orlo
