/*
 * Keeps in-memory copies of what the intent store holds and refreshes them together, so that
 * readers never query the store themselves. Each store read passes through one helper that either
 * replaces the copy or leaves it and keeps the failure's reason, from which staleness is derived.
 * Recording a hand-off and discarding a card change stored data first and then reload, which is
 * how the change reaches the copies and their listeners. The hand-off scanner stands apart: it
 * filters transcript events and passes what it finds to a callback, without touching the model.
 */
#include "IntentModel.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/ThreadAuthor.h"

namespace orlo {

namespace {

// Takes a read into value, or keeps value and notes why it is stale.
template <class T>
void take(Result<T> read, T& value, std::optional<QString>& failure, const char* what)
{
    if (read) {
        value = std::move(*read);
        failure.reset();
        return;
    }
    // Logs a failure only when its reason differs from the last one, so repeated reloads do not
    // repeat the line. A success clears the reason: reads giving "locked", "locked", success,
    // "locked" log twice.
    if (failure != read.reason())
        log::failure(log::category("intent"), QStringLiteral("Reading %1").arg(QLatin1String(what)), read.reason());
    failure = read.reason();
}

} // namespace

IntentModel::IntentModel(std::shared_ptr<IntentStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    reload();
}

void IntentModel::reload()
{
    // Must be taken before the reads, which overwrite the failures it is derived from.
    const std::optional<QString> staleBefore = staleReason();
    take(m_store->currentNexts(), m_currentNexts, m_nextsFailure, "the next steps");
    // A directly connected slot runs here, before the later reads, and still sees the previous
    // queue, runs, tangents and workstreams.
    emit currentNextsChanged();
    take(m_store->queueItems(), m_queueItems, m_queueFailure, "the queue");
    emit queueItemsChanged();
    take(m_store->earlierRuns(), m_earlierRuns, m_runsFailure, "the earlier runs");
    emit earlierRunsChanged();
    take(m_store->allTangents(), m_tangentItems, m_tangentsFailure, "the tangents");
    emit tangentItemsChanged();
    // Read into a copy so the old map is still there to compare with; a failed read leaves the
    // copy equal, and no change is announced.
    QHash<QString, QString> workstreams = m_sessionWorkstreams;
    take(m_store->sessionWorkstreams(), workstreams, m_workstreamsFailure, "the session workstreams");
    if (workstreams != m_sessionWorkstreams) {
        m_sessionWorkstreams = std::move(workstreams);
        emit sessionWorkstreamsChanged();
    }
    if (staleReason() != staleBefore)
        emit staleChanged();
}

std::optional<QString> IntentModel::staleReason() const
{
    for (const std::optional<QString>* failure :
         {&m_nextsFailure, &m_queueFailure, &m_runsFailure, &m_tangentsFailure, &m_workstreamsFailure}) {
        if (*failure)
            return *failure;
    }
    return std::nullopt;
}

std::optional<ThreadNextRecord> IntentModel::latestNext(const QString& sourceSessionId) const
{
    // The list is newest first, so the first match is the session's newest.
    for (const ThreadNextRecord& next : m_currentNexts) {
        if (next.sourceSessionId == sourceSessionId)
            return next;
    }
    return std::nullopt;
}

Result<std::optional<QString>> IntentModel::handedOff(const MemoryCard& card, const QString& sessionId,
                                                      const QDateTime& at)
{
    const QString next = card.next ? text::trimmedWhitespaceAndNewlines(*card.next) : QString();
    if (next.isEmpty()) {
        reload();
        return std::optional<QString>();
    }
    ThreadNextRecord record;
    record.repoPath = card.repoPath;
    record.branch = card.branch;
    record.status = card.status;
    record.next = next;
    record.author = QString::fromUtf16(ThreadAuthor::agent);
    record.sourceSessionId = sessionId;
    record.createdAt = at;
    const Status recorded = m_store->recordNext(record);
    // Runs before the result is checked, so the lists are refreshed after a failed write too.
    reload();
    if (!recorded)
        return Failure{recorded.reason()};
    return std::optional<QString>(next);
}

void IntentModel::discardCard(const QString& sessionId)
{
    if (!memoryCards)
        return;
    Result<std::optional<MemoryCardRecord>> latest = memoryCards->latestCard(sessionId);
    if (!latest || !*latest)
        return;
    (void)memoryCards->remove(**latest);
    // Reached even when the removal failed, as its result is dropped; the lists then show what the
    // store holds.
    reload();
}

std::function<void(const ParsedEvent&)> makeHandoffScanner(std::function<bool(const QString& sessionId)> isCompanion,
                                                           std::function<void(const HandoffSighting&)> onOutcome)
{
    return [isCompanion = std::move(isCompanion), onOutcome = std::move(onOutcome)](const ParsedEvent& event) {
        if (event.role != QStringLiteral("assistant") || event.isSidechain)
            return;
        if (!event.textContent.contains(QStringLiteral("```orlo-handoff")))
            return;
        std::optional<HandoffOutcome> outcome = HandoffCapture::outcome(event.textContent);
        if (!outcome)
            return;
        // An empty isCompanion filters nothing; it is tested first because calling an empty
        // std::function throws.
        if (event.sessionId && isCompanion && isCompanion(*event.sessionId))
            return;
        if (onOutcome)
            onOutcome(HandoffSighting{event.sessionId, event.cwd, event.model, std::move(*outcome), event.isHistory,
                                      event.timestamp});
    };
}

} // namespace orlo
