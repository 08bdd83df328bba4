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
// and every process left in its terminal session are gone: a panel's process
// leads a session of its own, and a login shell with job control runs its
// commands in process groups of their own, which outlive the shell when they
// ignore the hang-up. When the grace ends, the recorded process (still the
// same pid, group, start time and boot) is killed with its group, and every
// process left in the session with its own group. Lives on the main thread.
class ExitingProcesses : public QObject {
    Q_OBJECT

public:
    explicit ExitingProcesses(QObject* parent = nullptr);

    // The probe and signal sender (tests replace them).
    std::shared_ptr<const ProcessProbe> probe;
    ProcessReaper::SignalSender send;
    // The processes of a terminal session that started at or after the given
    // clock tick (default: a scan of /proc; tests replace it).
    std::function<QList<qint32>(qint32 sessionId, qint64 startedFrom)> sessionMembers;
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
    QList<qint32> survivors(const PanelProcessRecord& record) const;
    bool isGone(const PanelProcessRecord& record) const;
    void killAll(const PanelProcessRecord& record);
    qint64 now() const;

    QHash<QString, Watched> m_watched;
    QTimer m_timer;
    qint64 m_origin = 0;
};

} // namespace orlo
