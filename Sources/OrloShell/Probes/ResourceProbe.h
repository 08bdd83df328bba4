#pragma once

#include "OrloShell/Probes/ProcessSample.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

namespace orlo {

// Samples every process on the machine.
class ResourceProbe {
public:
    virtual ~ResourceProbe() = default;
    virtual QList<ProcessSample> snapshot() const = 0;
    // Installed physical memory; 0 when it cannot be read.
    virtual quint64 installedBytes() const = 0;
};

// The probe over /proc and sysinfo(2), for the application's own use: a
// snapshot holds the host process, its descendants and every process in the
// session of one of them (a panel program's children that left its tree), the
// only ones that can count for the application or a panel. The rest of the
// machine is read once to be told apart and then skipped, except on every
// `fullReadEvery`-th snapshot, which reads everything again (a process id the
// system gave out anew). Without the host in the proc folder a snapshot holds
// every process. Call it off the main thread; one snapshot at a time.
class SystemResourceProbe : public ResourceProbe {
public:
    static constexpr int fullReadEvery = 60;

    SystemResourceProbe();
    // Reads another proc folder around another host (tests).
    SystemResourceProbe(QString procRoot, qint32 hostPid);

    QList<ProcessSample> snapshot() const override;
    quint64 installedBytes() const override;

    // One process from the text of its "stat" file; none when it does not parse.
    static std::optional<ProcessSample> parse(qint32 pid, const QByteArray& stat, long ticksPerSecond, long pageSize);

private:
    QString m_procRoot = QStringLiteral("/proc");
    qint32 m_hostPid = 0;
    mutable QMutex m_lock;
    // Processes found outside the host's reach at their last reading.
    mutable QSet<qint32> m_elsewhere;
    mutable int m_snapshots = 0;
};

} // namespace orlo
