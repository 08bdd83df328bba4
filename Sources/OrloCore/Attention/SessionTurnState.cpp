/*
 * Follows the turns of each session from its transcript changes: when a turn began, how long the
 * last one took and whether it is finished. A turn is opened and closed in record(), isDone() and
 * turnDuration() read the result, and prune() forgets sessions outside a given set.
 */
#include "SessionTurnState.h"

namespace orlo {

SessionTurnState::SessionTurnState(QObject* parent) : QObject(parent) {}

void SessionTurnState::record(const SessionStateChange& change, const QDateTime& at)
{
    const QString& s = change.sessionId;
    switch (change.kind) {
    case SessionStateChange::Kind::completed: {
        const auto start = m_turnStarts.constFind(s);
        if (start != m_turnStarts.constEnd()) {
            // Milliseconds become seconds, so 90500 ms is stored as 90.5. Without a known start no
            // duration is stored, but the session still counts as done.
            m_durations.insert(s, start->msecsTo(at) / 1000.0);
            m_turnStarts.erase(start);
            emit durationsChanged();
        }
        m_finishedAt.insert(s, at);
        if (!m_done.contains(s)) {
            m_done.insert(s);
            emit doneChanged();
        }
        break;
    }
    case SessionStateChange::Kind::errored:
        break;
    case SessionStateChange::Kind::needsInput:
    case SessionStateChange::Kind::awaitingApproval:
    case SessionStateChange::Kind::resumed:
        // The first start is kept, so a prompt in mid-turn does not restart the clock and the time
        // spent waiting for the user is counted.
        if (!m_turnStarts.contains(s))
            m_turnStarts.insert(s, at);
        m_finishedAt.remove(s);
        if (m_durations.remove(s) > 0)
            emit durationsChanged();
        if (m_done.remove(s))
            emit doneChanged();
        break;
    }
}

bool SessionTurnState::isDone(const QString& sessionId, const std::optional<QDateTime>& lastActivity) const
{
    if (!m_done.contains(sessionId))
        return false;
    if (!lastActivity)
        return true;
    const auto finished = m_finishedAt.constFind(sessionId);
    // Activity later than the finish means the session is working again; activity at the same
    // instant still counts as done.
    if (finished != m_finishedAt.constEnd())
        return *lastActivity <= *finished;
    return true;
}

std::optional<double> SessionTurnState::turnDuration(const QString& sessionId) const
{
    const auto it = m_durations.constFind(sessionId);
    if (it == m_durations.constEnd())
        return std::nullopt;
    return *it;
}

void SessionTurnState::prune(const QSet<QString>& ids)
{
    m_turnStarts.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    m_finishedAt.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    if (m_durations.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); }) > 0)
        emit durationsChanged();
    // The set is copied first because intersect() changes the set it is called on, and the old one
    // is needed for the comparison.
    const QSet<QString> kept = QSet<QString>(m_done).intersect(ids);
    if (kept != m_done) {
        m_done = kept;
        emit doneChanged();
    }
}

} // namespace orlo
