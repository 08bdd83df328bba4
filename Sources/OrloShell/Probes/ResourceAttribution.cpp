/*
 * Attributes sampled processes to panels by climbing parent links to the nearest panel process,
 * with the process group as fallback for those that have left the tree. A snapshot indexes the
 * samples by pid, sums each panel's processes, then adds the application's own and totals the
 * union. Because that union is a set of pids, a process that two owners claim counts once in the
 * total.
 */
#include "OrloShell/Probes/ResourceAttribution.h"

namespace orlo::ResourceAttribution {

namespace {

QHash<qint32, ProcessSample> tableOf(const QList<ProcessSample>& samples)
{
    QHash<qint32, ProcessSample> table;
    table.reserve(samples.size());
    for (const ProcessSample& sample : samples) {
        // The first sample of a pid wins, so duplicates neither replace it nor add to the sums.
        if (!table.contains(sample.pid))
            table.insert(sample.pid, sample);
    }
    return table;
}

QSet<qint32> ownedPids(const PanelProcessRecord& panel, const QList<ProcessSample>& samples,
                       const QHash<qint32, ProcessSample>& table, qint32 hostGroup, const QSet<qint32>& otherRoots)
{
    QSet<qint32> owned;
    if (!table.contains(panel.pid))
        return owned;
    QSet<qint32> roots = otherRoots;
    roots.insert(panel.pid);
    // A panel in the application's own group gets no group fallback, or it would claim the
    // application and its unrelated helpers.
    const bool ownGroup = panel.processGroup != hostGroup;
    for (const ProcessSample& sample : samples) {
        const std::optional<qint32> root = nearestRoot(sample, table, roots);
        // The group counts only when no root was found: a process in this panel's group but below
        // another panel belongs to that other panel.
        if (root == panel.pid || (ownGroup && sample.pgid == panel.processGroup && !root))
            owned.insert(sample.pid);
    }
    return owned;
}

} // namespace

std::optional<qint32> nearestRoot(const ProcessSample& sample, const QHash<qint32, ProcessSample>& table,
                                  const QSet<qint32>& roots)
{
    ProcessSample current = sample;
    for (qsizetype moves = 0;; ++moves) {
        if (!roots.isEmpty() && roots.contains(current.pid))
            return current.pid;
        // Parent links can loop, for instance when a process is its own parent. A chain without
        // repeats cannot need more moves than the table has entries, so the limit ends a loop
        // without tracking visited pids.
        if (moves >= table.size())
            return std::nullopt;
        const auto parent = table.constFind(current.ppid);
        if (parent == table.constEnd())
            return std::nullopt;
        current = *parent;
    }
}

QSet<qint32> ownedPids(const PanelProcessRecord& panel, const QList<ProcessSample>& samples, qint32 hostGroup,
                       const QSet<qint32>& otherRoots)
{
    return ownedPids(panel, samples, tableOf(samples), hostGroup, otherRoots);
}

ResourceSnapshot snapshot(const QList<PanelProcessRecord>& panels, qint32 hostPid, qint32 hostGroup,
                          const QList<ProcessSample>& samples, quint64 installedBytes)
{
    const QHash<qint32, ProcessSample> table = tableOf(samples);
    QSet<qint32> roots;
    for (const PanelProcessRecord& record : panels)
        roots.insert(record.pid);

    ResourceSnapshot result;
    result.installedBytes = installedBytes;
    QSet<qint32> claimed;
    for (const PanelProcessRecord& record : panels) {
        // A panel whose process is not sampled gets no entry at all, so the result can hold fewer
        // panels than records.
        if (!table.contains(record.pid))
            continue;
        const QSet<qint32> owned = ownedPids(record, samples, table, hostGroup, roots);
        claimed.unite(owned);
        PanelUsage usage{record.panelId, 0, 0};
        for (qint32 pid : owned) {
            const ProcessSample& sample = table[pid];
            usage.footprintBytes += sample.footprintBytes;
            usage.cpuNanos += sample.cpuNanos;
        }
        result.panels.append(usage);
    }
    if (table.contains(hostPid)) {
        // The application is treated as one more panel. With the panels as other roots, their
        // subtrees stay theirs, and passing its own group as hostGroup turns the group fallback
        // off.
        PanelProcessRecord host;
        host.pid = hostPid;
        host.processGroup = hostGroup;
        claimed.unite(ownedPids(host, samples, table, hostGroup, roots));
    }
    // Summed from the set, not from the panel figures, which may overlap when two panels share a
    // group and a stray process in it.
    for (qint32 pid : claimed) {
        const ProcessSample& sample = table[pid];
        result.orloFootprintBytes += sample.footprintBytes;
        result.orloCpuNanos += sample.cpuNanos;
    }
    return result;
}

std::optional<double> cpuPercent(quint64 previousNanos, quint64 currentNanos, double elapsed)
{
    // Written as a negation so that NaN is refused too. The second test prevents the unsigned
    // subtraction from wrapping to a huge value.
    if (!(elapsed > 0) || currentNanos < previousNanos)
        return std::nullopt;
    // Elapsed is in seconds: 3,000,000,000 ns used over 2 s gives 3e9 / 2e9 * 100 = 150 percent.
    return static_cast<double>(currentNanos - previousNanos) / (elapsed * 1e9) * 100.0;
}

} // namespace orlo::ResourceAttribution
