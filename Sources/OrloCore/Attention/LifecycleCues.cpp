/*
 * Turns transcript events and agent exits into sounds, each gated by the preferences and its own
 * switch. An event first passes the running-panel check, then may greet the session, and only then
 * is considered as the end of a turn.
 */
#include "LifecycleCues.h"

#include "OrloCore/Attention/NotificationPrefs.h"

namespace orlo {

LifecycleCues::LifecycleCues(NotificationPrefsStore* prefs, std::function<bool(const QString&)> isBoundToRunningPanel,
                             CueThrottle* throttle, std::function<void(SoundCue)> play)
    : m_prefs(prefs), m_isBound(std::move(isBoundToRunningPanel)), m_throttle(throttle), m_play(std::move(play))
{
}

bool LifecycleCues::audible() const
{
    // The QPointer becomes null once the store is destroyed, which silences the cues.
    return m_prefs && m_prefs->prefs().attentionEnabled && !m_prefs->prefs().muted;
}

void LifecycleCues::observed(const QString& sessionId, bool isEndTurn, const QDateTime& at)
{
    // A session without a running panel is history or a stranger's: no cue.
    if (!m_isBound || !m_isBound(sessionId))
        return;
    greetIfFirstEvent(sessionId);
    if (!isEndTurn || !audible() || !m_prefs->prefs().turnFinishedSound)
        return;
    // allows records the time when it agrees, so it comes after the preference checks: a muted cue
    // must not use up the session's slot.
    if (m_throttle->allows(sessionId, at) && m_play)
        m_play(SoundCue::turnFinished);
}

void LifecycleCues::greetIfFirstEvent(const QString& sessionId)
{
    if (m_greeted.contains(sessionId))
        return;
    // Marked even when no sound may play, so unmuting later doesn't bring a late greeting.
    m_greeted.insert(sessionId);
    if (audible() && m_prefs->prefs().agentReadySound && m_play)
        m_play(SoundCue::agentReady);
}

void LifecycleCues::agentExited()
{
    if (audible() && m_prefs->prefs().agentExitedSound && m_play)
        m_play(SoundCue::agentExited);
}

void LifecycleCues::prune(const QSet<QString>& keeping)
{
    m_greeted.intersect(keeping);
    m_throttle->prune(keeping);
}

} // namespace orlo
