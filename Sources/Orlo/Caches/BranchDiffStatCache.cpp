/*
 * Keeps one diff figure per worktree panel, filled by background fetches. refresh() replaces the
 * set of wanted requests, drops entries that no longer match and starts fetches where no fresh
 * entry is left. record() runs when a fetch ends and stores its result only if the panel still
 * wants the same request. m_requested links the two: without it, a slow fetch could store a figure
 * for a panel that has gone or changed branch.
 */
#include "Orlo/Caches/BranchDiffStatCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Git/WorktreeManager.h"

namespace orlo {

BranchDiffStatCache::Facts BranchDiffStatCache::Facts::live()
{
    return {[](const QString& repoPath, const QString& worktreePath,
               const QString& branch) -> std::optional<BranchDiffStat> {
        const std::optional<QString> current = WorktreeManager::currentBranch(repoPath);
        if (!current)
            return std::nullopt;
        const std::optional<QString> base = DiffReader::mergeBase(repoPath, branch, *current);
        // A missing step yields no figure, but record() still stores that empty result, so it is
        // not tried again until the time-to-live is over.
        if (!base)
            return std::nullopt;
        return DiffReader::numstat(worktreePath, *base);
    }};
}

BranchDiffStatCache::BranchDiffStatCache(double ttlSeconds, Facts facts, Clock clock, QObject* parent)
    : QObject(parent)
    , m_ttl(ttlSeconds)
    , m_facts(std::move(facts))
    , m_clock(std::move(clock))
{
}

void BranchDiffStatCache::refresh(const QList<LiveWorktree::WorktreePanel>& panels)
{
    QHash<QString, Request> wanted;
    for (const LiveWorktree::WorktreePanel& panel : panels) {
        if (!wanted.contains(panel.panelId))
            wanted.insert(panel.panelId, Request{panel.repoPath, panel.worktreePath, panel.branch});
    }
    m_requested = wanted;

    bool removed = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            it = m_entries.erase(it);
            removed = true;
        }
    }

    const QDateTime now = m_clock.now();
    for (const LiveWorktree::WorktreePanel& panel : panels) {
        const auto entry = m_entries.constFind(panel.panelId);
        if (entry != m_entries.cend()) {
            if (entry->worktreePath == panel.worktreePath && entry->branch == panel.branch) {
                if (CacheWork::isFresh(entry->fetchedAt, now, m_ttl))
                    continue;
            } else {
                // No figure of the old worktree or branch while the new one is computed.
                m_entries.erase(entry);
                removed = true;
            }
        }
        // A fetch for the panel's former branch blocks here too. record() drops its result, and a
        // later refresh() starts the right one.
        if (m_inFlight.contains(panel.panelId))
            continue;
        m_inFlight.insert(panel.panelId);
        const Request request{panel.repoPath, panel.worktreePath, panel.branch};
        // The work captures copies of the facts and the request, not the cache, because it runs on
        // another thread.
        CacheWork::fetch(
            this, [facts = m_facts, request] { return facts.diffStat(request.repoPath, request.worktreePath, request.branch); },
            [this, panelId = panel.panelId, request](std::optional<BranchDiffStat> stat) {
                record(panelId, request, std::move(stat));
            });
    }
    if (removed)
        emit changed();
}

void BranchDiffStatCache::record(const QString& panelId, const Request& request, std::optional<BranchDiffStat> stat)
{
    // Cleared before the check, so that a dropped result also frees the panel for its next fetch.
    m_inFlight.remove(panelId);
    const auto wanted = m_requested.constFind(panelId);
    if (wanted == m_requested.cend() || !(*wanted == request))
        return;
    m_entries.insert(panelId, Entry{request.worktreePath, request.branch, std::move(stat), m_clock.now()});
    emit changed();
}

std::optional<BranchDiffStat> BranchDiffStatCache::stat(const QString& panelId, const QString& worktreePath) const
{
    const auto entry = m_entries.constFind(panelId);
    // Empty both when nothing is stored for this path and when the stored computation gave no
    // figure; hasEntry() tells whether the panel has an entry.
    if (entry == m_entries.cend() || entry->worktreePath != worktreePath)
        return std::nullopt;
    return entry->stat;
}

} // namespace orlo
