/*
 * Serves session titles from memory and fills the gaps in batches. A miss in title() or an
 * invalidated id goes into m_queued, a zero timer runs loadQueued once for the batch, the reader
 * works in the background, and its completion stores the titles and emits titlesChanged. The map,
 * the queue and the counter have no lock, so they rely on being used from one thread.
 */
#include "OrloCore/PanelTitles/SessionTitleCache.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionTitle.h"

#include <QTimer>

namespace orlo {

SessionTitleCache::SessionTitleCache(Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
}

// The lambda shares ownership of the index, and each background read holds a copy of the lambda,
// so the index lives until the read is done. A null index reads as no messages for any session.
SessionTitleCache::SessionTitleCache(std::shared_ptr<SessionIndex> index, QObject* parent)
    : SessionTitleCache(
          [index](const QStringList& ids) -> Result<QHash<QString, QStringList>> {
              if (!index)
                  return QHash<QString, QStringList>{};
              return index->earliestUserMessages(ids, candidateCount);
          },
          parent)
{
}

std::optional<QString> SessionTitleCache::title(const QString& sessionId)
{
    const auto it = m_titles.constFind(sessionId);
    // A stored empty value is a hit too: a session without a title is not queued again until
    // invalidate names it.
    if (it != m_titles.constEnd())
        return *it;
    queue(sessionId);
    return std::nullopt;
}

void SessionTitleCache::invalidate(const QStringList& sessionIds)
{
    for (const QString& id : sessionIds)
        if (m_titles.contains(id))
            queue(id);
}

void SessionTitleCache::queue(const QString& sessionId)
{
    m_queued.insert(sessionId);
    if (m_scheduled)
        return;
    m_scheduled = true;
    // One query for every title asked for during this turn of the event loop.
    QTimer::singleShot(0, this, &SessionTitleCache::loadQueued);
}

void SessionTitleCache::loadQueued()
{
    // Flag and queue are reset before the read starts, so ids asked for while it runs form a new
    // batch with its own timer.
    m_scheduled = false;
    if (m_queued.isEmpty())
        return;
    const QStringList ids(m_queued.begin(), m_queued.end());
    m_queued.clear();
    ++m_inFlight;
    runInBackground(
        this, [reader = m_reader, ids] { return reader(ids); },
        [this, ids](Result<QHash<QString, QStringList>> messages) {
            --m_inFlight;
            if (!messages)
                log::failure(log::category("titles"), QStringLiteral("reading session titles"), messages.reason());
            bool changed = false;
            for (const QString& id : ids) {
                // A failed read stores an empty title for the ids of the batch, so the next
                // title() call does not start the same read again.
                const std::optional<QString> title =
                    messages ? SessionTitle::make(messages->value(id)) : std::optional<QString>();
                const auto it = m_titles.constFind(id);
                if (it == m_titles.constEnd() || *it != title) {
                    m_titles.insert(id, title);
                    changed = changed || title.has_value() || it != m_titles.constEnd();
                }
            }
            if (changed)
                emit titlesChanged();
        });
}

} // namespace orlo
