#pragma once

#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Probes/ProcessSample.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace orlo::ResourceAttribution {

// Per-panel and application totals of one sample list. A process counts for
// the nearest panel process above it, or for a panel whose own group it stayed
// in after leaving the tree; the application total is every panel plus the
// application itself and its other descendants, each process once.
ResourceSnapshot snapshot(const QList<PanelProcessRecord>& panels, qint32 hostPid, qint32 hostGroup,
                          const QList<ProcessSample>& samples, quint64 installedBytes);

// The pids attributed to one panel; empty when its process is not sampled.
QSet<qint32> ownedPids(const PanelProcessRecord& panel, const QList<ProcessSample>& samples, qint32 hostGroup,
                       const QSet<qint32>& otherRoots);

// The closest process at or above sample that is one of roots; none when the
// chain leaves the table, is longer than the table or loops.
std::optional<qint32> nearestRoot(const ProcessSample& sample, const QHash<qint32, ProcessSample>& table,
                                  const QSet<qint32>& roots);

// Processor use between two readings in percent of one processor (may exceed
// 100); none when elapsed is not positive or the counter went backwards.
std::optional<double> cpuPercent(quint64 previousNanos, quint64 currentNanos, double elapsed);

} // namespace orlo::ResourceAttribution
