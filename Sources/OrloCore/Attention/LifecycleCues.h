#pragma once

#include "OrloCore/Attention/CueThrottle.h"
#include "OrloCore/Attention/SoundCue.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace orlo {

class NotificationPrefsStore;

// Decides when the agent-ready and turn-finished sounds play: ready once, on
// the first event of a session bound to a running panel; turn finished at the
// end of each turn, spaced by the throttle. Main thread.
class LifecycleCues {
public:
    LifecycleCues(NotificationPrefsStore* prefs, std::function<bool(const QString& sessionId)> isBoundToRunningPanel,
                  CueThrottle* throttle, std::function<void(SoundCue)> play);

    // Every live transcript event that has a session id (never events read
    // back from history). isEndTurn: the event's type completes the agent's turn.
    void observed(const QString& sessionId, bool isEndTurn, const QDateTime& at);

    // An agent exited unexpectedly: its cue, when the preferences allow it.
    void agentExited();

    // Forgets greetings and throttle records of sessions not kept; a kept
    // session is never greeted twice.
    void prune(const QSet<QString>& keeping);

    bool wasGreeted(const QString& sessionId) const { return m_greeted.contains(sessionId); }

private:
    // Whether the cues may sound at all now.
    bool audible() const;
    void greetIfFirstEvent(const QString& sessionId);

    QPointer<NotificationPrefsStore> m_prefs;
    std::function<bool(const QString&)> m_isBound;
    CueThrottle* m_throttle;
    std::function<void(SoundCue)> m_play;
    QSet<QString> m_greeted;
};

} // namespace orlo
