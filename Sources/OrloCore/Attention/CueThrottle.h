#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Spaces cues apart: at most one per session every perSession seconds, and at
// most one for any session every globalFloor seconds.
class CueThrottle {
public:
    explicit CueThrottle(double perSession = 2.0, double globalFloor = 0.5)
        : m_perSession(perSession), m_globalFloor(globalFloor)
    {
    }

    // Whether a cue for the session may play at now; records it when it may. A
    // time earlier than a recorded one is refused.
    bool allows(const QString& sessionId, const QDateTime& now);
    // Forgets the sessions not kept.
    void prune(const QSet<QString>& keeping);

    int sessionCount() const { return int(m_lastBySession.size()); }

private:
    double m_perSession;
    double m_globalFloor;
    QHash<QString, QDateTime> m_lastBySession;
    std::optional<QDateTime> m_lastAny;
};

} // namespace orlo
