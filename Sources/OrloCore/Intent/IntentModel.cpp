#include "IntentModel.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/ThreadAuthor.h"

namespace orlo {

namespace {

template <class T>
T valueOrEmpty(Result<T> result)
{
    return result ? std::move(*result) : T{};
}

} // namespace

IntentModel::IntentModel(std::shared_ptr<IntentStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    reload();
}

void IntentModel::reload()
{
    m_currentNexts = valueOrEmpty(m_store->currentNexts());
    emit currentNextsChanged();
    m_queueItems = valueOrEmpty(m_store->queueItems());
    emit queueItemsChanged();
    m_earlierRuns = valueOrEmpty(m_store->earlierRuns());
    emit earlierRunsChanged();
    m_tangentItems = valueOrEmpty(m_store->allTangents());
    emit tangentItemsChanged();
    QHash<QString, QString> workstreams = valueOrEmpty(m_store->sessionWorkstreams());
    if (workstreams != m_sessionWorkstreams) {
        m_sessionWorkstreams = std::move(workstreams);
        emit sessionWorkstreamsChanged();
    }
}

std::optional<ThreadNextRecord> IntentModel::latestNext(const QString& sourceSessionId) const
{
    for (const ThreadNextRecord& next : m_currentNexts) {
        if (next.sourceSessionId == sourceSessionId)
            return next;
    }
    return std::nullopt;
}

bool IntentModel::handedOff(const MemoryCard& card, const QString& sessionId, const QDateTime& at)
{
    const QString next = card.next ? text::trimmedWhitespaceAndNewlines(*card.next) : QString();
    if (next.isEmpty()) {
        reload();
        return false;
    }
    ThreadNextRecord record;
    record.repoPath = card.repoPath;
    record.branch = card.branch;
    record.status = card.status;
    record.next = next;
    record.author = QString::fromUtf16(ThreadAuthor::agent);
    record.sourceSessionId = sessionId;
    record.createdAt = at;
    (void)m_store->recordNext(record);
    reload();
    return true;
}

void IntentModel::discardCard(const QString& sessionId)
{
    if (!memoryCards)
        return;
    Result<std::optional<MemoryCardRecord>> latest = memoryCards->latestCard(sessionId);
    if (!latest || !*latest)
        return;
    (void)memoryCards->remove(**latest);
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
        if (event.sessionId && isCompanion && isCompanion(*event.sessionId))
            return;
        if (onOutcome)
            onOutcome(HandoffSighting{event.sessionId, event.cwd, event.model, std::move(*outcome), event.isHistory,
                                      event.timestamp});
    };
}

} // namespace orlo
