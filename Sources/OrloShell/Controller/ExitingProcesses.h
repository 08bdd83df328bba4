#pragma once

#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Launch/ProcessReaper.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace orlo {

// Panel processes that were told to hang up and whose panels let go of them
// (a closed or stopped panel, every panel at quit). Each is watched until it
// is gone; one still running as recorded (same pid, group, start time and
// boot) when its grace ends is killed with its group. Nothing is signalled
// once the recorded process is gone, so a reused pid is never hit. Lives on
// the main thread.
class ExitingProcesses : public QObject {
    Q_OBJECT

public:
    explicit ExitingProcesses(QObject* parent = nullptr);

    // The probe and signal sender (tests replace them).
    std::shared_ptr<const ProcessProbe> probe;
    ProcessReaper::SignalSender send;
    // How often a watched process is looked at.
    int pollMilliseconds = 100;
    // A process still seen this long after its kill is given up on (logged).
    int giveUpMilliseconds = 30000;

    // Watches the record's process; kills it after graceSeconds when it runs.
    void watch(const PanelProcessRecord& record, double graceSeconds);
    bool isWatching(const QString& panelId) const { return m_watched.contains(panelId); }
    qsizetype count() const { return m_watched.size(); }

signals:
    // The process of the record is gone (or was given up on).
    void gone(const PanelProcessRecord& record);
    // Nothing is watched any more.
    void allGone();

private:
    struct Watched {
        PanelProcessRecord record;
        qint64 killAt = 0; // milliseconds on m_elapsed
        bool killed = false;
    };
    void poll();
    qint64 now() const;

    QHash<QString, Watched> m_watched;
    QTimer m_timer;
    qint64 m_origin = 0;
};

} // namespace orlo
