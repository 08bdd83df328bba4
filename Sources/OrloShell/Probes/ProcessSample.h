#pragma once

#include <QList>
#include <QString>

namespace orlo {

// One process in one sample of the machine.
struct ProcessSample {
    qint32 pid = 0;
    qint32 ppid = 0;
    qint32 pgid = 0;
    quint64 footprintBytes = 0; // resident memory
    quint64 cpuNanos = 0; // user plus system time
    bool operator==(const ProcessSample&) const = default;
};

// What the processes attributed to one panel use.
struct PanelUsage {
    QString panelId;
    quint64 footprintBytes = 0;
    quint64 cpuNanos = 0;
    bool operator==(const PanelUsage&) const = default;
};

// Per-panel and whole-application use at one moment.
struct ResourceSnapshot {
    quint64 installedBytes = 0;
    quint64 orloFootprintBytes = 0; // the application and every panel, each process once
    quint64 orloCpuNanos = 0;
    QList<PanelUsage> panels; // in the order of the records given
    bool operator==(const ResourceSnapshot&) const = default;
};

} // namespace orlo
