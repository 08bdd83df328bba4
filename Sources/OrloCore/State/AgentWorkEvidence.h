#pragma once

#include <limits>
#include <optional>

namespace orlo {

// The facts from which an agent panel's state is decided.
struct AgentWorkEvidence {
    bool hasSession = false;
    bool processAlive = false;
    // Tool calls opened and not yet answered.
    int outstandingCalls = 0;
    bool inTurn = false;
    // Seconds since the session's transcript last grew; infinite when it never did.
    double quietFor = std::numeric_limits<double>::infinity();
    int subagentCount = 0;
    bool approvalOnScreen = false;
    bool questionOnScreen = false;
    // The terminal shows the agent waiting out a rate limit of its model
    // service, or giving up on one, as its newest word on the service and
    // with nothing of the conversation drawn since: it waits for the
    // service, not for the user.
    bool rateLimitOnScreen = false;
    // The terminal shows the agent retrying a failed request to its model
    // service: a turn is under way even when its first request failed.
    bool retryOnScreen = false;
    // The terminal shows, as its newest word on the model service, a
    // failure other than a rate limit (a refused key): a turn that ended
    // there did not finish its work.
    bool failureOnScreen = false;
    bool lastEventErrored = false;
    // Seconds since the last turn finished; none while a turn is open or when no
    // finish is recorded.
    std::optional<double> turnEndedAgo;

    bool operator==(const AgentWorkEvidence&) const = default;
};

} // namespace orlo
