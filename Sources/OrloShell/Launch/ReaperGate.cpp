/*
 * Decides from the end cause, the newest card and the last user turn whether a session should be
 * reaped.
 */
#include "ReaperGate.h"

namespace orlo::ReaperGate {

const QSet<SessionEndCause>& abandoned()
{
    static const QSet<SessionEndCause> causes{
        SessionEndCause::cleanExit,     SessionEndCause::failed,  SessionEndCause::closedUnanswered,
        SessionEndCause::closedUnasked, SessionEndCause::appQuit, SessionEndCause::orphaned,
    };
    return causes;
}

bool shouldReap(SessionEndCause cause, bool isLive, const std::optional<QDateTime>& latestCardAt,
                const std::optional<QDateTime>& lastUserTurnAt, const QDateTime& now)
{
    if (!abandoned().contains(cause))
        return false;
    if (isLive)
        return false;
    if (!latestCardAt)
        return true;
    // With a window of 600 this is 600000 ms, inclusive; a card dated after now gives a negative
    // difference and counts as fresh too.
    if (latestCardAt->msecsTo(now) <= freshWindow * 1000)
        return false;
    if (!lastUserTurnAt)
        return true;
    return *latestCardAt < *lastUserTurnAt;
}

} // namespace orlo::ReaperGate
