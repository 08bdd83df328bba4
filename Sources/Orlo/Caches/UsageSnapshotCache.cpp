/*
 * Counts the badges shown for each account and keeps the last usage read for it. Showing a badge
 * reads at once unless the account was read recently, and a timer rereads the accounts with a
 * count; both go through one read that skips accounts in flight, and the landing is recorded on
 * the cache. Hiding the last badge ends the timed reads but keeps the snapshot and its time, so a
 * badge that soon returns has its figures without a new read.
 */
#include "Orlo/Caches/UsageSnapshotCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloShell/Accounts/UsageReader.h"

#include <QCoreApplication>
#include <QPointer>

namespace orlo {

UsageSnapshotCache::UsageSnapshotCache(double ttlSeconds, Reader reader, Clock clock, QObject* parent)
    : QObject(parent)
    , m_ttl(ttlSeconds)
    , m_reader(std::move(reader))
    , m_clock(std::move(clock))
{
    // Seconds to milliseconds: 60 gives 60000.
    m_timer.setInterval(int(ttlSeconds * 1000));
    connect(&m_timer, &QTimer::timeout, this, &UsageSnapshotCache::refreshActive);
    m_timer.start();
}

UsageSnapshotCache& UsageSnapshotCache::shared()
{
    // The pointer clears itself when the application object deletes the cache, so a later call
    // makes a new one and does not return a dangling reference.
    static QPointer<UsageSnapshotCache> cache;
    if (!cache) {
        cache = new UsageSnapshotCache(
            60, [](AgentID agent, const std::optional<QString>& configDir) { return UsageReader::snapshot(agent, configDir); },
            Clock::system(), QCoreApplication::instance());
    }
    return *cache;
}

void UsageSnapshotCache::registerBadge(AgentID agent, const std::optional<QString>& configDir)
{
    const Key key{agent, configDir};
    ++m_activeCounts[key];
    const auto refreshed = m_refreshedAt.constFind(key);
    if (refreshed != m_refreshedAt.cend() && CacheWork::isFresh(*refreshed, m_clock.now(), m_ttl))
        return;
    read(key);
}

void UsageSnapshotCache::unregisterBadge(AgentID agent, const std::optional<QString>& configDir)
{
    const auto count = m_activeCounts.find(Key{agent, configDir});
    // An unmatched call is ignored, so a count never falls below zero.
    if (count == m_activeCounts.end())
        return;
    // The key is erased at the last badge, not kept at zero, because the timer reads every key in
    // this table.
    if (*count <= 1)
        m_activeCounts.erase(count);
    else
        --*count;
}

std::optional<UsageSnapshot> UsageSnapshotCache::snapshot(AgentID agent, const std::optional<QString>& configDir) const
{
    const auto found = m_snapshots.constFind(Key{agent, configDir});
    if (found == m_snapshots.cend())
        return std::nullopt;
    return *found;
}

void UsageSnapshotCache::refreshActive()
{
    for (auto it = m_activeCounts.cbegin(); it != m_activeCounts.cend(); ++it)
        read(it.key());
}

void UsageSnapshotCache::read(const Key& key)
{
    if (m_inFlight.contains(key))
        return;
    m_inFlight.insert(key);
    CacheWork::fetch(
        this, [reader = m_reader, key] { return reader(key.agent, key.configDir); },
        [this, key](std::optional<UsageSnapshot> snapshot) { record(key, std::move(snapshot)); });
}

void UsageSnapshotCache::record(const Key& key, std::optional<UsageSnapshot> snapshot)
{
    // Stamped even when the read gave nothing, so badges shown again within the time-to-live do
    // not repeat it.
    m_refreshedAt.insert(key, m_clock.now());
    m_inFlight.remove(key);
    const auto stored = m_snapshots.constFind(key);
    const bool had = stored != m_snapshots.cend();
    if (!snapshot && !had)
        return;
    if (snapshot && had && *snapshot == *stored)
        return;
    // A read without a result removes the old figures, so a badge does not go on showing them; the
    // signal then tells listeners they are gone.
    if (snapshot)
        m_snapshots.insert(key, *snapshot);
    else
        m_snapshots.remove(key);
    emit changed();
}

} // namespace orlo
