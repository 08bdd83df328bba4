/*
 * Accepts a cue only when both the gap since the last accepted cue of any session and the gap for
 * its own session have passed. A refused cue changes neither record, so repeated refusals don't
 * lengthen the wait.
 */
#include "CueThrottle.h"

namespace orlo {

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 1000.0;
}

} // namespace

bool CueThrottle::allows(const QString& sessionId, const QDateTime& now)
{
    if (m_lastAny && secondsBetween(*m_lastAny, now) < m_globalFloor)
        return false;
    const auto last = m_lastBySession.constFind(sessionId);
    if (last != m_lastBySession.cend() && secondsBetween(*last, now) < m_perSession)
        return false;
    m_lastBySession.insert(sessionId, now);
    m_lastAny = now;
    return true;
}

void CueThrottle::prune(const QSet<QString>& keeping)
{
    // m_lastAny stays, so the global gap still holds after pruning.
    m_lastBySession.removeIf([&](const auto& entry) { return !keeping.contains(entry.key()); });
}

} // namespace orlo
