#include "WorktreeStatusCache.h"

#include "OrloCore/Foundation/BackgroundWork.h"

namespace orlo {

WorktreeStatusCache::WorktreeStatusCache(double ttl, int maxConcurrentReads, Read read, Clock clock, QObject* parent)
    : QObject(parent), m_ttl(ttl), m_maxConcurrentReads(maxConcurrentReads), m_read(std::move(read)),
      m_clock(std::move(clock))
{
}

void WorktreeStatusCache::refresh(const QList<PanelWorktree>& panels)
{
    QList<PanelWorktree> wanted;
    m_requested.clear();
    for (const PanelWorktree& panel : panels) {
        if (m_requested.contains(panel.panelId))
            continue;
        m_requested.insert(panel.panelId, panel.worktreePath);
        wanted.append(panel);
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (m_requested.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }

    const QDateTime now = m_clock.now();
    for (const PanelWorktree& panel : wanted) {
        const auto entry = m_entries.constFind(panel.panelId);
        if (entry != m_entries.constEnd()) {
            if (entry->worktreePath != panel.worktreePath)
                m_entries.erase(entry); // read from another path: gone until the new read lands
            else if (entry->fetchedAt.msecsTo(now) < m_ttl * 1000)
                continue;
            // A stale entry stays readable until its read lands.
        }
        if (m_inFlight.contains(panel.panelId))
            continue;
        m_inFlight.insert(panel.panelId);
        m_waiting.append(panel.panelId);
    }
    drainQueue();
}

void WorktreeStatusCache::drainQueue()
{
    while (m_reading < m_maxConcurrentReads && !m_waiting.isEmpty()) {
        const QString panelId = m_waiting.takeFirst();
        // A panel that left while it waited is not read; one that moved is
        // read at its current path.
        const auto path = m_requested.constFind(panelId);
        if (path == m_requested.constEnd()) {
            m_inFlight.remove(panelId);
            continue;
        }
        ++m_reading;
        runInBackground(
            this, [read = m_read, worktreePath = *path] { return read(worktreePath); },
            [this, panelId, worktreePath = *path](std::optional<WorktreeStatus> status) {
                record(panelId, worktreePath, status);
            });
    }
}

void WorktreeStatusCache::record(const QString& panelId, const QString& worktreePath,
                                 const std::optional<WorktreeStatus>& status)
{
    --m_reading;
    m_inFlight.remove(panelId);
    // A read for a panel that has since left its worktree or moved is dropped.
    if (const auto requested = m_requested.constFind(panelId);
        requested != m_requested.constEnd() && *requested == worktreePath) {
        m_entries.insert(panelId, Entry{worktreePath, status, m_clock.now()});
        emit changed();
    }
    drainQueue();
}

std::optional<WorktreeStatus> WorktreeStatusCache::status(const QString& panelId) const
{
    const auto entry = m_entries.constFind(panelId);
    return entry == m_entries.constEnd() ? std::nullopt : entry->status;
}

std::optional<WorktreeStatus> WorktreeStatusCache::status(const QString& panelId, const QString& worktreePath) const
{
    const auto entry = m_entries.constFind(panelId);
    if (entry == m_entries.constEnd() || entry->worktreePath != worktreePath)
        return std::nullopt;
    return entry->status;
}

} // namespace orlo
