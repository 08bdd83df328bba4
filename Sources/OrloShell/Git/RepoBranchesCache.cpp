/*
 * Keeps git facts per repository and renews them with a bounded number of background scans.
 * refresh and forceScan put paths in a queue, drainQueue starts scans while slots are free, and
 * record stores each result, frees the slot and drains the queue again. A path stays in
 * m_scheduled from queueing until its result is recorded, which keeps it from being queued twice.
 * Callers waiting for a forced scan move from m_waitingForNext to m_waitingForRunning when that
 * scan starts.
 */
#include "RepoBranchesCache.h"

#include "OrloCore/Foundation/BackgroundWork.h"

namespace orlo {

RepoBranchesCache::RepoBranchesCache(double ttl, int maxConcurrentScans, Scan scan, Clock clock, QObject* parent)
    : QObject(parent), m_announce([this] { emit changed(); }, 250), m_ttl(ttl),
      m_maxConcurrentScans(maxConcurrentScans), m_scan(std::move(scan)), m_clock(std::move(clock))
{
}

void RepoBranchesCache::skipUnchanged(Stamp stamp)
{
    m_stamp = std::move(stamp);
}

void RepoBranchesCache::refresh(const QStringList& repoPaths, bool force)
{
    const QDateTime now = m_clock.now();
    QSet<QString> seen;
    for (const QString& path : repoPaths) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        if (!force) {
            const auto fetched = m_fetchedAt.constFind(path);
            // The time-to-live is in seconds: with 15, an entry 14999 ms old is skipped and one
            // 15000 ms old is scanned.
            if (fetched != m_fetchedAt.constEnd() && fetched->msecsTo(now) < m_ttl * 1000)
                continue;
        }
        // Marked even when the path is already queued, so the scan that waits there becomes a
        // forced one.
        if (force)
            m_forced.insert(path);
        if (!m_scheduled.contains(path)) {
            m_scheduled.insert(path);
            m_pending.append(path);
        }
    }
    drainQueue();
}

void RepoBranchesCache::forceScan(const QString& repoPath, std::function<void()> done)
{
    // Registered before refresh, which may start the scan at once; drainQueue collects the waiters
    // at that moment and would miss one added later.
    m_waitingForNext[repoPath].append(std::move(done));
    // A running scan may have read the repository before the change the caller
    // waits for: its end queues the path again (see record).
    if (!m_scanning.contains(repoPath))
        refresh({repoPath}, true);
}

void RepoBranchesCache::drainQueue()
{
    while (m_activeScans < m_maxConcurrentScans && !m_pending.isEmpty()) {
        const QString path = m_pending.takeFirst();
        ++m_activeScans;
        m_scanning.insert(path);
        bool forced = m_forced.remove(path);
        // Waiters alone make a scan forced: record queues their path again without putting it in
        // m_forced.
        if (auto waiting = m_waitingForNext.take(path); !waiting.isEmpty()) {
            m_waitingForRunning[path].append(waiting);
            forced = true;
        }
        // A forced scan runs git whatever the stamp says.
        const QByteArray previous = forced ? QByteArray() : m_stamps.value(path);
        runInBackground(
            this,
            [scan = m_scan, stamp = m_stamp, path, previous] {
                Outcome outcome;
                // The stamp is taken before the scan. If the repository changes in between, the
                // older stamp is stored with the newer facts, and the next scan sees a difference
                // and runs git once more; the other way round the change could go unnoticed.
                if (stamp)
                    outcome.stamp = stamp(path);
                if (GitStateStamp::isNoRepository(outcome.stamp))
                    outcome.facts = RepoBranchFacts{};
                else if (outcome.stamp.isEmpty() || outcome.stamp != previous)
                    outcome.facts = scan(path);
                return outcome;
            },
            [this, path](const Outcome& outcome) { record(path, outcome); });
    }
}

void RepoBranchesCache::record(const QString& repoPath, const Outcome& outcome)
{
    // Set even when the stamp was unchanged and no facts came, so the time-to-live starts anew.
    m_fetchedAt.insert(repoPath, m_clock.now());
    bool changedEntry = false;
    if (outcome.facts) {
        const RepoBranchFacts& facts = *outcome.facts;
        const auto stored = m_entries.constFind(repoPath);
        const bool hadEntry = stored != m_entries.constEnd();
        if (facts.branches.isEmpty()) {
            changedEntry = hadEntry;
            m_entries.remove(repoPath);
        } else if (!hadEntry || *stored != facts) {
            m_entries.insert(repoPath, facts);
            changedEntry = true;
        }
        // A repository that answered no branch may have failed to answer:
        // it is asked again however its stamp reads.
        if (facts.branches.isEmpty() && !GitStateStamp::isNoRepository(outcome.stamp))
            m_stamps.remove(repoPath);
        else
            m_stamps.insert(repoPath, outcome.stamp);
    }
    m_scanning.remove(repoPath);
    --m_activeScans;
    if (m_waitingForNext.contains(repoPath))
        m_pending.append(repoPath); // still scheduled: asked for while this scan ran
    else
        m_scheduled.remove(repoPath);
    // Taken out before any callback runs, since a callback may call forceScan or refresh and so
    // change these tables. The path has left m_scanning by then, so a new request for it is not
    // held back.
    const QList<std::function<void()>> finished = m_waitingForRunning.take(repoPath);
    if (changedEntry) {
        // Dropped before the announcement, so that a listener reading the maps gets them rebuilt
        // from the new entries.
        m_maps.reset();
        m_announce.changed();
    }
    if (!finished.isEmpty())
        m_announce.flush();
    for (const auto& done : finished)
        done();
    drainQueue();
}

// The reference holds only until record resets m_maps; the public accessors therefore return the
// hashes by value.
const RepoBranchesCache::Maps& RepoBranchesCache::maps() const
{
    if (m_maps)
        return *m_maps;
    Maps& made = m_maps.emplace();
    made.branches.reserve(m_entries.size());
    made.merged.reserve(m_entries.size());
    made.worktrees.reserve(m_entries.size());
    made.current.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        made.branches.insert(it.key(), it->branches);
        made.merged.insert(it.key(), it->mergedBranches);
        made.worktrees.insert(it.key(), it->worktrees);
        if (it->currentBranch)
            made.current.insert(it.key(), *it->currentBranch);
    }
    return made;
}

QHash<QString, QSet<QString>> RepoBranchesCache::branchesByRepo() const
{
    return maps().branches;
}

QHash<QString, QSet<QString>> RepoBranchesCache::mergedBranchesByRepo() const
{
    return maps().merged;
}

QHash<QString, QList<WorktreeEntry>> RepoBranchesCache::worktreesByRepo() const
{
    return maps().worktrees;
}

QHash<QString, QString> RepoBranchesCache::currentBranchByRepo() const
{
    return maps().current;
}

} // namespace orlo
