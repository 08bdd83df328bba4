/*
 * Samples process usage on a worker and keeps the result for queries by panel. A tick updates the
 * hidden state, then starts a sample if none is running; the landed sample goes through absorb,
 * which compares its processor times with the previous sample's to get rates, stores it and
 * signals. The first sample after a reset therefore gives memory figures but no rates. One
 * in-flight flag, set at the start and cleared on landing, keeps samples from overlapping.
 */
#include "Orlo/Caches/ResourceUsageCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloShell/Probes/ResourceAttribution.h"

#include <unistd.h>

namespace orlo {

ResourceUsageCache::ResourceUsageCache(std::shared_ptr<const ResourceProbe> probe, Clock clock, QObject* parent)
    : QObject(parent)
    , m_probe(std::move(probe))
    , m_clock(std::move(clock))
{
}

void ResourceUsageCache::setOccluded(bool occluded)
{
    if (occluded == m_occluded)
        return;
    m_occluded = occluded;
    // Dropping the base keeps the next rate from being averaged over the hidden time. The last
    // snapshot stays, so footprint still answers.
    if (occluded) {
        m_previous.reset();
        m_rates.clear();
    }
}

void ResourceUsageCache::refresh(const QList<PanelProcessRecord>& records)
{
    if (m_occluded || m_inFlight)
        return;
    m_inFlight = true;
    const qint32 hostPid = qint32(getpid());
    const qint32 hostGroup = qint32(getpgrp());
    CacheWork::fetch(
        this,
        [probe = m_probe, records, hostPid, hostGroup] {
            const QList<ProcessSample> samples = probe->snapshot();
            return ResourceAttribution::snapshot(records, hostPid, hostGroup, samples, probe->installedBytes());
        },
        [this](ResourceSnapshot snapshot) { absorb(std::move(snapshot)); });
}

void ResourceUsageCache::tick(bool hidden, const ProcessRecordSource& records)
{
    setOccluded(hidden);
    // The same conditions as in refresh, tested first so that the records are not gathered for a
    // sample that would not start.
    if (!m_occluded && !m_inFlight && records)
        refresh(records());
}

void ResourceUsageCache::absorb(ResourceSnapshot snapshot)
{
    const QDateTime now = m_clock.now();
    if (m_previous) {
        const double elapsed = double(m_previous->at.msecsTo(now)) / 1000.0;
        // Built afresh, so a panel that is gone, new or without a computable rate keeps no old
        // figure.
        QHash<QString, double> rates;
        for (const PanelUsage& usage : snapshot.panels) {
            for (const PanelUsage& before : m_previous->snapshot.panels) {
                if (before.panelId != usage.panelId)
                    continue;
                if (const std::optional<double> rate
                    = ResourceAttribution::cpuPercent(before.cpuNanos, usage.cpuNanos, elapsed))
                    rates.insert(usage.panelId, *rate);
                break;
            }
        }
        m_rates = std::move(rates);
    }
    // Copied here before the next line moves the snapshot away; the other order would store an
    // emptied base.
    m_previous = Previous{snapshot, now};
    m_snapshot = std::move(snapshot);
    m_inFlight = false;
    emit changed();
}

std::optional<double> ResourceUsageCache::cpuPercent(const QString& panelId) const
{
    const auto rate = m_rates.constFind(panelId);
    if (rate == m_rates.cend())
        return std::nullopt;
    return *rate;
}

std::optional<quint64> ResourceUsageCache::footprint(const QString& panelId) const
{
    if (!m_snapshot)
        return std::nullopt;
    for (const PanelUsage& usage : m_snapshot->panels) {
        if (usage.panelId == panelId)
            return usage.footprintBytes;
    }
    return std::nullopt;
}

} // namespace orlo
