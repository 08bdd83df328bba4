/*
 * Keeps one entry per session, replaced whole by each event that has a phrase. An event without
 * one only clears the pending question or tool, and never creates an entry. Phrases are worked out
 * before the lock is taken, so it is held just for the access to the hash.
 */
#include "SessionActivityStore.h"

#include "OrloCore/State/SessionActivity.h"

namespace orlo {

SessionActivityStore::SessionActivityStore(Clock clock) : m_clock(std::move(clock)) {}

void SessionActivityStore::record(const ParsedEvent& event)
{
    if (!event.sessionId)
        return;
    const QString& sessionId = *event.sessionId;
    const std::optional<QString> phrase = SessionActivity::phrase(event);
    if (!phrase) {
        // A phraseless event (a side chain, plain assistant text, a tool
        // result) answers a pending question or tool without changing the phrase.
        std::lock_guard locker(m_lock);
        auto found = m_entries.find(sessionId);
        // Phrase and time stay as they were, so the session doesn't look newly active; only the
        // question, its options and the pending tool are cleared.
        if (found != m_entries.end() && (found->isAskingQuestion || found->pendingTool))
            *found = Entry{found->phrase, found->at, false, std::nullopt, {}};
        return;
    }
    const bool asking = SessionActivity::isAskingQuestion(event);
    Entry entry{*phrase, event.timestamp.value_or(m_clock.now()), asking,
                event.toolUse ? std::optional<QString>(*phrase) : std::nullopt,
                asking ? event.toolUse->options : QStringList()};
    std::lock_guard locker(m_lock);
    m_entries.insert(sessionId, std::move(entry));
}

std::optional<SessionActivityStore::Entry> SessionActivityStore::latest(const QString& sessionId) const
{
    std::lock_guard locker(m_lock);
    auto found = m_entries.constFind(sessionId);
    if (found == m_entries.constEnd())
        return std::nullopt;
    // Returns a copy made under the lock, so later changes to the hash can't affect it.
    return *found;
}

void SessionActivityStore::prune(const QSet<QString>& ids)
{
    std::lock_guard locker(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (ids.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

} // namespace orlo
