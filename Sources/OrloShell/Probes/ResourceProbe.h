#pragma once

#include "OrloShell/Probes/ProcessSample.h"

#include <QList>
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

// The probe over /proc and sysinfo(2). Stateless; call it off the main thread.
class SystemResourceProbe : public ResourceProbe {
public:
    SystemResourceProbe() = default;
    // Reads another proc folder (tests).
    explicit SystemResourceProbe(QString procRoot);

    QList<ProcessSample> snapshot() const override;
    quint64 installedBytes() const override;

    // One process from the text of its "stat" file; none when it does not parse.
    static std::optional<ProcessSample> parse(qint32 pid, const QByteArray& stat, long ticksPerSecond, long pageSize);

private:
    QString m_procRoot = QStringLiteral("/proc");
};

} // namespace orlo
