#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Probes/ProcessSample.h"
#include "OrloShell/Probes/ResourceProbe.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

// Where the panels' running processes come from: the workspace controller's
// current process records, one per running panel process. Read on the main
// thread at every tick.
using ProcessRecordSource = std::function<QList<PanelProcessRecord>()>;

// The memory and processor use of the application and its panels, sampled on
// the application's one-second tick while it is visible. The sample (every
// process of the machine) runs off the main thread, never twice at once; each
// landed sample is published through `changed`, and the processor rates per
// panel are derived from the last two samples.
class ResourceUsageCache : public QObject {
    Q_OBJECT

public:
    explicit ResourceUsageCache(std::shared_ptr<const ResourceProbe> probe, Clock clock = Clock::system(),
                                QObject* parent = nullptr);

    // The latest sample that landed; none before the first.
    const std::optional<ResourceSnapshot>& snapshot() const { return m_snapshot; }

    // While hidden no sample starts; hiding forgets the base of the rates.
    void setOccluded(bool occluded);
    bool isOccluded() const { return m_occluded; }
    // Starts one sample of these panels unless hidden or one is running.
    void refresh(const QList<PanelProcessRecord>& records);
    // What the tick does: hidden or not, then a sample of the source's records.
    void tick(bool hidden, const ProcessRecordSource& records);
    bool isInFlight() const { return m_inFlight; }

    // Per cent of one processor core between the last two samples (200 for two
    // busy cores); none when the panel has no rate.
    std::optional<double> cpuPercent(const QString& panelId) const;
    // The panel's resident memory in the latest sample.
    std::optional<quint64> footprint(const QString& panelId) const;

signals:
    void changed();

private:
    void absorb(ResourceSnapshot snapshot);

    std::optional<ResourceSnapshot> m_snapshot;
    std::shared_ptr<const ResourceProbe> m_probe;
    struct Previous {
        ResourceSnapshot snapshot;
        QDateTime at;
    };
    std::optional<Previous> m_previous;
    QHash<QString, double> m_rates;
    bool m_inFlight = false;
    bool m_occluded = false;
    Clock m_clock;
};

} // namespace orlo
