/*
 * Merges what transcript events report into one entry per session, and derives the model name and
 * free context from it on request. The hash has no lock: changes are made on the thread the store
 * lives on, directly when called from there and otherwise through its event queue. A change queued
 * from another thread is therefore not yet visible when record() or prune() returns.
 */
#include "SessionContextStore.h"

#include "OrloCore/Indexing/ModelCatalog.h"

#include <QMetaObject>
#include <QThread>

namespace orlo {

std::optional<QString> SessionContextStore::Entry::displayModel() const
{
    if (!model)
        return std::nullopt;
    const std::optional<ModelInfo> info = ModelCatalog::info(*model);
    return info ? info->shortName : *model;
}

std::optional<int> SessionContextStore::Entry::contextRemaining() const
{
    if (!usage)
        return std::nullopt;
    std::optional<qint64> window = contextWindow;
    // A window reported by the session takes precedence; the catalog is asked only when there is
    // none.
    if (!window && model)
        if (const std::optional<ModelInfo> info = ModelCatalog::info(*model))
            window = info->contextWindow;
    return window ? ContextPercentage::remaining(*usage, *window) : std::nullopt;
}

SessionContextStore::SessionContextStore(QObject* parent, Clock clock) : QObject(parent), m_clock(std::move(clock)) {}

bool SessionContextStore::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

void SessionContextStore::record(const ParsedEvent& event)
{
    if (event.isSidechain || !event.sessionId || (!event.model && !event.usage && !event.contextWindow))
        return;
    if (onOwnThread()) {
        apply(event);
        return;
    }
    // A store destroyed before the queued change runs simply drops it.
    QMetaObject::invokeMethod(this, [this, event] { apply(event); }, Qt::QueuedConnection);
}

void SessionContextStore::apply(const ParsedEvent& event)
{
    const QString& sessionId = *event.sessionId;
    const Entry previous = m_entries.value(sessionId);
    // Each fact is merged separately, since an event may carry just one. Usage alone updates the
    // usage and keeps the model and window known before; for a new session, the previous entry is
    // empty.
    Entry entry{event.model ? event.model : previous.model, event.usage ? event.usage : previous.usage,
                event.contextWindow ? event.contextWindow : previous.contextWindow,
                event.timestamp.value_or(m_clock.now())};
    m_entries.insert(sessionId, std::move(entry));
    emit entriesChanged();
}

std::optional<SessionContextStore::Entry> SessionContextStore::latest(const QString& sessionId) const
{
    auto found = m_entries.constFind(sessionId);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return *found;
}

void SessionContextStore::prune(const QSet<QString>& ids)
{
    if (onOwnThread()) {
        applyPrune(ids);
        return;
    }
    QMetaObject::invokeMethod(this, [this, ids] { applyPrune(ids); }, Qt::QueuedConnection);
}

void SessionContextStore::applyPrune(const QSet<QString>& ids)
{
    // Listeners are notified once after the loop, and not at all when nothing was dropped.
    bool changed = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (ids.contains(it.key())) {
            ++it;
        } else {
            it = m_entries.erase(it);
            changed = true;
        }
    }
    if (changed)
        emit entriesChanged();
}

} // namespace orlo
