/*
 * Keeps one git status per panel and re-reads it in the background once it is stale. refresh()
 * takes the full set of open panels, drops what left, and queues panels with a missing or stale
 * entry; drainQueue() starts reads up to the limit, and record() stores each result and drains
 * again. Change notices only raise a per-worktree counter, so a stale entry is read again at the
 * next refresh(), not when the notice arrives.
 */
#include "WorktreeStatusCache.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloShell/Git/WorktreeChangeWatch.h"

#include <QSocketNotifier>

namespace orlo {

WorktreeStatusCache::WorktreeStatusCache(double ttl, int maxConcurrentReads, Read read, Clock clock, QObject* parent)
    : QObject(parent), m_ttl(ttl), m_maxConcurrentReads(maxConcurrentReads), m_read(std::move(read)),
      m_clock(std::move(clock)), m_watch(WorktreeChangeWatch::create())
{
    // Without a watch nothing is ever armed, and entries expire by age alone.
    if (m_watch) {
        m_notifier = new QSocketNotifier(m_watch->descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WorktreeStatusCache::takeChanges);
    }
}

WorktreeStatusCache::~WorktreeStatusCache() = default;

void WorktreeStatusCache::takeChanges()
{
    for (const WorktreeChangeWatch::Change& change : m_watch->readChanges()) {
        // Entries remember the count they were read at: one read at 4 stops being fresh when this
        // makes it 5.
        ++m_generation[change.worktree];
        // The mark makes the next read of this worktree place its watches again.
        if (change.relist)
            m_relist.insert(change.worktree);
    }
}

bool WorktreeStatusCache::isFresh(const Entry& entry, const QDateTime& now) const
{
    const qint64 age = entry.fetchedAt.msecsTo(now);
    // Both must hold: the entry was stored under a watch and the watch still stands. Even with no
    // change counted, the entry expires after safetySeconds.
    if (entry.watched && m_armed.contains(entry.worktreePath))
        return m_generation.value(entry.worktreePath) == entry.generation && age < safetySeconds * 1000;
    // The ttl is in seconds and may be fractional: 2.5 keeps an entry until its age reaches 2500
    // ms.
    return age < m_ttl * 1000;
}

void WorktreeStatusCache::forgetUnusedWorktrees()
{
    const QList<QString> requested = m_requested.values();
    // Panels can share a worktree, so its watch goes only when no panel requests that path.
    const QSet<QString> used(requested.cbegin(), requested.cend());
    QSet<QString> known = m_armed + m_unwatchable;
    for (auto it = m_generation.cbegin(); it != m_generation.cend(); ++it)
        known.insert(it.key());
    for (const QString& path : std::as_const(known)) {
        if (used.contains(path))
            continue;
        if (m_watch)
            m_watch->disarm(path);
        m_armed.remove(path);
        // Forgetting a failed watch lets it be tried again if a panel returns to the worktree.
        m_unwatchable.remove(path);
        m_generation.remove(path);
        m_relist.remove(path);
    }
}

void WorktreeStatusCache::refresh(const QList<PanelWorktree>& panels)
{
    QList<PanelWorktree> wanted;
    m_requested.clear();
    for (const PanelWorktree& panel : panels) {
        // For a repeated panel id the first path wins.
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
    forgetUnusedWorktrees();

    const QDateTime now = m_clock.now();
    for (const PanelWorktree& panel : wanted) {
        const auto entry = m_entries.constFind(panel.panelId);
        if (entry != m_entries.constEnd()) {
            if (entry->worktreePath != panel.worktreePath)
                m_entries.erase(entry); // read from another path: gone until the new read lands
            else if (isFresh(*entry, now))
                continue;
            // A stale entry stays readable until its read lands.
        }
        // Covers waiting and running reads alike, so a panel is never queued twice.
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
            // Clears the mark so the panel can be queued again if it returns.
            m_inFlight.remove(panelId);
            continue;
        }
        ++m_reading;
        const QString worktreePath = *path;
        // The change count before the read: a change while it runs makes the
        // result stale at once. Watches are placed before git runs, on the
        // worker, for the same reason.
        const quint64 generation = m_generation.value(worktreePath);
        // Taking the relist mark here uses it up, so one notice causes one new arming. A worktree
        // whose watch failed is skipped until it is forgotten.
        const bool relist = m_watch && !m_unwatchable.contains(worktreePath)
                            && (m_relist.remove(worktreePath) || !m_armed.contains(worktreePath));
        runInBackground(
            this,
            [read = m_read, watch = relist ? m_watch : nullptr, worktreePath] {
                // None means no arming was tried, false that it failed, true that the watch
                // stands.
                std::optional<bool> armed;
                if (watch) {
                    const std::optional<WorktreeChangeWatch::Targets> targets = WorktreeChangeWatch::targets(worktreePath);
                    armed = targets && watch->arm(worktreePath, *targets);
                }
                return std::pair(read(worktreePath), armed);
            },
            [this, panelId, worktreePath, generation](std::pair<std::optional<WorktreeStatus>, std::optional<bool>> done) {
                record(panelId, worktreePath, done.first, generation, done.second);
            });
    }
}

void WorktreeStatusCache::record(const QString& panelId, const QString& worktreePath,
                                 const std::optional<WorktreeStatus>& status, quint64 generation,
                                 std::optional<bool> armed)
{
    --m_reading;
    m_inFlight.remove(panelId);
    if (armed) {
        if (*armed) {
            m_armed.insert(worktreePath);
        } else {
            m_armed.remove(worktreePath);
            m_unwatchable.insert(worktreePath);
        }
        // Armed for a worktree no panel works in any more: released again.
        const QList<QString> requested = m_requested.values();
        if (!requested.contains(worktreePath))
            forgetUnusedWorktrees();
    }
    // A read for a panel that has since left its worktree or moved is dropped.
    if (const auto requested = m_requested.constFind(panelId);
        requested != m_requested.constEnd() && *requested == worktreePath) {
        // A failed read is stored too, as an empty status, so it is not retried until it goes
        // stale. The count is the one from before the read.
        m_entries.insert(panelId,
                         Entry{worktreePath, status, m_clock.now(), generation, m_armed.contains(worktreePath)});
        emit changed();
    }
    // Runs for dropped results as well, since their slot is free: with a limit of 2 and five stale
    // panels, each landing starts one of the three waiting.
    drainQueue();
}

std::optional<WorktreeStatus> WorktreeStatusCache::status(const QString& panelId) const
{
    // None stands for both no entry yet and a failed read; a stale status is still returned.
    const auto entry = m_entries.constFind(panelId);
    return entry == m_entries.constEnd() ? std::nullopt : entry->status;
}

std::optional<WorktreeStatus> WorktreeStatusCache::status(const QString& panelId, const QString& worktreePath) const
{
    const auto entry = m_entries.constFind(panelId);
    // Guards a caller whose panel has moved before refresh() heard of it: the old folder's status
    // is not given for the new path.
    if (entry == m_entries.constEnd() || entry->worktreePath != worktreePath)
        return std::nullopt;
    return entry->status;
}

} // namespace orlo
