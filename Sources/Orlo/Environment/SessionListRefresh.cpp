/*
 * Rereads the session list from the index and derives from it what the interface shows, signalling
 * only the values that changed. Each refresh() updates the active sessions, the next liveness
 * deadline, titles and fork counts; with includeHistory it also reads subagents, totals,
 * workstream activity and memory cards. The order matters: titles consult the stored sessions and
 * fork counts the stored subagents, so makeTitles() runs last.
 */
#include "Orlo/Environment/SessionListRefresh.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionDisplayTitle.h"
#include "OrloCore/Models/WorkspacePanels.h"

namespace orlo {

namespace {

// Stores the value before emitting, so a slot that reads the field back gets the new one.
template <class T>
void publish(SessionListRefresh* owner, T& field, T value, void (SessionListRefresh::*signal)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(owner->*signal)();
}

void call(const std::function<void()>& step)
{
    if (step)
        step();
}

} // namespace

SessionListRefresh::SessionListRefresh(std::shared_ptr<SessionIndex> index, Services services, QObject* parent)
    : QObject(parent), m_index(std::move(index)), m_services(std::move(services))
{
}

void SessionListRefresh::refresh(bool includeHistory)
{
    call(m_services.bindDiscoveredSessions);
    const QDateTime now = m_services.clock.now();
    // A failed read counts as an empty list.
    QList<SessionRecord> sessions = m_index->activeSessions(activeWindowSeconds, now).valueOr({});
    // Has to be worked out before publish(), which moves the new list into the field and so
    // removes the difference.
    const bool changed = sessions != m_sessions;
    publish(this, m_sessions, std::move(sessions), &SessionListRefresh::sessionsChanged);

    std::optional<QDateTime> deadline;
    for (const SessionRecord& record : std::as_const(m_sessions)) {
        if (!record.isLive)
            continue;
        // The earliest expiry wins: with live sessions last active at 12:00 and 12:03, the
        // deadline is 12:00 plus livenessSeconds. Without a live session there is none.
        const QDateTime due = record.lastActivityAt.addSecs(livenessSeconds);
        if (!deadline || due < *deadline)
            deadline = due;
    }
    m_nextLivenessRefreshAt = deadline;

    call(m_services.rebindRotatedSessions);
    call(m_services.refreshActivityPresentation);
    // Suggestions are left alone when the list is unchanged, unless a history refresh was asked
    // for.
    if (changed || includeHistory)
        call(m_services.refreshSuggestions);
    if (includeHistory)
        readHistoryFacts(now);
    makeTitles();
}

void SessionListRefresh::readHistoryFacts(const QDateTime& now)
{
    QHash<QString, QList<SessionRecord>> subagents;
    forEachPanel(m_services.workspace(), [&](const Project&, const Panel& panel) {
        if (!panel.sessionId)
            return;
        // A failed or empty read leaves no entry, which makeTitles() counts as zero forks.
        Result<QList<SessionRecord>> children = m_index->childSessions(*panel.sessionId, now);
        if (children && !children->isEmpty())
            subagents.insert(*panel.sessionId, *children);
    });
    publish(this, m_subagents, std::move(subagents), &SessionListRefresh::subagentsChanged);

    publish(this, m_sessionTotals, m_index->sessionTotalsByProjectPath().valueOr({}),
            &SessionListRefresh::sessionTotalsChanged);

    QHash<QString, QDateTime> activity;
    const QHash<QString, QString> workstreams =
        m_services.sessionWorkstreams ? m_services.sessionWorkstreams() : QHash<QString, QString>{};
    for (auto it = workstreams.cbegin(); it != workstreams.cend(); ++it) {
        // A session the index does not know, or fails to read, is left out of the map.
        if (Result<std::optional<SessionRecord>> record = m_index->session(it.key(), now); record && *record)
            activity.insert(it.key(), (*record)->lastActivityAt);
    }
    publish(this, m_workstreamActivity, std::move(activity), &SessionListRefresh::workstreamSessionActivityChanged);

    refreshMemoryCards();
}

void SessionListRefresh::refreshMemoryCards()
{
    publish(this, m_memoryCards,
            m_services.latestCards ? m_services.latestCards().valueOr({}) : QList<MemoryCardRecord>{},
            &SessionListRefresh::memoryCardsChanged);
}

void SessionListRefresh::makeTitles()
{
    // The first record of an id is the more recently active one.
    QHash<QString, QDateTime> lastActivity;
    for (const SessionRecord& record : std::as_const(m_sessions))
        if (!lastActivity.contains(record.id))
            lastActivity.insert(record.id, record.lastActivityAt);

    // Starts from the current titles so that panels returning early below keep theirs, whereas
    // fork counts are rebuilt from nothing.
    QHash<QString, QString> titles = m_titles;
    QHash<QString, int> forkCounts;
    forEachPanel(m_services.workspace(), [&](const Project&, const Panel& panel) {
        if (panel.kind != PanelKind::agent)
            return;
        if (!panel.sessionId) {
            // All three records go together, so that a session named later is titled from scratch.
            titles.remove(panel.id);
            m_titleTriedAt.remove(panel.id);
            m_titleSessionId.remove(panel.id);
            return;
        }
        const QString& sessionId = *panel.sessionId;
        forkCounts.insert(panel.id, int(m_subagents.value(sessionId).size()));

        // Empty when the session is not among the active ones; that too is remembered, so an
        // untitled session outside the list is not retried on every pass.
        const std::optional<QDateTime> activity = lastActivity.contains(sessionId)
                                                      ? std::optional(lastActivity.value(sessionId))
                                                      : std::nullopt;
        // A title is made again for a new session, and for a session still
        // untitled once it shows new activity.
        const auto title = titles.constFind(panel.id);
        // A real title is kept for as long as the session stays the same. An untitled one tried
        // with activity at 10:00 is skipped until the activity changes, say to 10:05, and then its
        // messages are read again.
        if (title != titles.cend() && m_titleSessionId.value(panel.id) == sessionId
            && (*title != untitled || m_titleTriedAt.value(panel.id) == activity))
            return;
        // Noted before the messages are read, so an attempt that ends untitled also counts as
        // tried.
        m_titleTriedAt.insert(panel.id, activity);
        m_titleSessionId.insert(panel.id, sessionId);
        // At most five of the session's earliest user messages are asked for, and a failed read
        // hands make() an empty list.
        const QStringList texts = m_index->earliestUserMessages({sessionId}, 5).valueOr({}).value(sessionId);
        titles.insert(panel.id, SessionDisplayTitle::make(sessionId, texts, std::nullopt));
    });
    publish(this, m_titles, std::move(titles), &SessionListRefresh::sessionTitlesChanged);
    publish(this, m_forkCounts, std::move(forkCounts), &SessionListRefresh::forkCountsChanged);
}

} // namespace orlo
