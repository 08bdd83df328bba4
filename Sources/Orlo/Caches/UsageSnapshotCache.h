#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Accounts/UsageSnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

namespace orlo {

// The usage figures of the accounts whose badges are on screen, read off the
// main thread when a badge appears (unless read within the time-to-live) and
// again every time-to-live while any badge of the account is shown. `changed`
// fires only when a read gives another snapshot than the one kept.
class UsageSnapshotCache : public QObject {
    Q_OBJECT

public:
    struct Key {
        AgentID agent = AgentID::claudeCode;
        std::optional<QString> configDir; // none: the agent's default folder
        bool operator==(const Key&) const = default;
    };
    // Reads one account's usage; called off the main thread.
    using Reader = std::function<std::optional<UsageSnapshot>(AgentID, const std::optional<QString>&)>;

    UsageSnapshotCache(double ttlSeconds, Reader reader, Clock clock = Clock::system(), QObject* parent = nullptr);
    // The application's one cache: 60 seconds and the agents' own usage files.
    // Made on first use, owned by the application object.
    static UsageSnapshotCache& shared();

    // A badge of the key came on screen / went off screen.
    void registerBadge(AgentID agent, const std::optional<QString>& configDir);
    void unregisterBadge(AgentID agent, const std::optional<QString>& configDir);
    std::optional<UsageSnapshot> snapshot(AgentID agent, const std::optional<QString>& configDir) const;

    int activeCount(const Key& key) const { return m_activeCounts.value(key); }
    bool isInFlight(const Key& key) const { return m_inFlight.contains(key); }
    // Reads every key on screen; the timer calls it every time-to-live.
    void refreshActive();

signals:
    void changed();

private:
    void read(const Key& key);
    void record(const Key& key, std::optional<UsageSnapshot> snapshot);

    QHash<Key, UsageSnapshot> m_snapshots;
    QHash<Key, int> m_activeCounts;
    QHash<Key, QDateTime> m_refreshedAt;
    QSet<Key> m_inFlight;
    QTimer m_timer;
    double m_ttl;
    Reader m_reader;
    Clock m_clock;
};

inline size_t qHash(const UsageSnapshotCache::Key& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.agent, key.configDir.has_value(), key.configDir.value_or(QString()));
}

} // namespace orlo
