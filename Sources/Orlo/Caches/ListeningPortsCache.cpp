/*
 * Runs port scans in the background and keeps the last result per project path. refresh() marks
 * the path as in flight and the completion stores the groups, so groups() goes on answering with
 * the previous scan until the new one lands.
 */
#include "Orlo/Caches/ListeningPortsCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloShell/Probes/ListeningPorts.h"

namespace orlo {

ListeningPortsCache::Detect ListeningPortsCache::defaultDetect()
{
    return [](const QString& projectPath) { return ListeningPorts::detect(projectPath); };
}

ListeningPortsCache::ListeningPortsCache(Detect detect, Clock clock, QObject* parent)
    : QObject(parent)
    , m_detect(std::move(detect))
    , m_clock(std::move(clock))
{
}

void ListeningPortsCache::refresh(const QString& projectPath)
{
    if (m_inFlight.contains(projectPath))
        return;
    const auto entry = m_entries.constFind(projectPath);
    if (entry != m_entries.cend() && CacheWork::isFresh(entry->fetchedAt, m_clock.now(), timeToLive))
        return;
    m_inFlight.insert(projectPath);
    CacheWork::fetch(
        this, [detect = m_detect, projectPath] { return detect(projectPath); },
        [this, projectPath](PortGroups groups) {
            // The path is still in flight while changed() goes out, so a directly connected slot
            // that calls refresh() for it returns at once.
            m_entries.insert(projectPath, Entry{std::move(groups), m_clock.now()});
            emit changed();
            m_inFlight.remove(projectPath);
        });
}

std::optional<PortGroups> ListeningPortsCache::groups(const QString& projectPath) const
{
    const auto entry = m_entries.constFind(projectPath);
    if (entry == m_entries.cend())
        return std::nullopt;
    return entry->groups;
}

} // namespace orlo
