#include "AgentStateResolver.h"

namespace orlo {

namespace AgentStateResolver {

AgentActivityState resolve(const AgentWorkEvidence& evidence)
{
    using Cause = AgentActivityState::Cause;
    if (!evidence.processAlive)
        return AgentActivityState::exited();
    // A menu waits for the user also before the agent has a session (an
    // offer at start).
    if (evidence.approvalOnScreen)
        return AgentActivityState::blocked(Cause::approval);
    if (evidence.questionOnScreen)
        return AgentActivityState::blocked(Cause::question);
    if (evidence.rateLimitOnScreen)
        return AgentActivityState::rateLimited();
    if (!evidence.hasSession)
        return AgentActivityState::starting();
    if (evidence.outstandingCalls > 0 || evidence.subagentCount > 0)
        return AgentActivityState::working(evidence.subagentCount);
    // A failed request is part of the turn, also its first one.
    if (evidence.retryOnScreen)
        return AgentActivityState::working(0);
    if (evidence.inTurn) {
        if (evidence.quietFor >= dwell)
            return evidence.lastEventErrored ? AgentActivityState::blocked(Cause::error) : AgentActivityState::stalled();
        return AgentActivityState::working(0);
    }
    if (evidence.turnEndedAgo && *evidence.turnEndedAgo < doneWindow && !evidence.failureOnScreen)
        return AgentActivityState::done();
    return AgentActivityState::idle();
}

} // namespace AgentStateResolver

} // namespace orlo
