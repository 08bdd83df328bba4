#pragma once

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Launch/ProcessReaper.h"

#include <QHash>
#include <QObject>
#include <QSet>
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
// process left in the session with its own group. Lives on the main thread;
// the periodic looks at the processes (probes and one scan of /proc for all
// of them) run on a thread of its own, the signals are sent from here.
class ExitingProcesses : public QObject {
    Q_OBJECT

public:
    // A process of a terminal session, and when it started (clock ticks
    // after boot).
    struct SessionMember {
        qint32 pid = 0;
        qint32 session = 0;
        qint64 startTime = 0;
    };

    explicit ExitingProcesses(QObject* parent = nullptr);

    // The probe and signal sender (tests replace them); the probe is asked
    // off the main thread.
    std::shared_ptr<const ProcessProbe> probe;
    ProcessReaper::SignalSender send;
    // The processes of any of the terminal sessions, asked off the main
    // thread (default: one scan of /proc; tests replace it).
    std::function<QList<SessionMember>(const QSet<qint32>& sessionIds)> sessionMembers;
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
        qint64 killAt = 0; // milliseconds since the epoch
        bool killed = false;
    };
    // What a look found of one record's processes.
    struct Finding {
        PanelProcessRecord record;
        bool runs = false; // the recorded process itself, still the same one
        QList<qint32> survivors; // the rest of its session
        bool isGone() const { return !runs && survivors.isEmpty(); }
    };
    using Look = std::function<QList<SessionMember>(const QSet<qint32>&)>;
    // Probes each record's process; lists the rest of its session when the
    // process is gone, or always with `evenWhileRunning` (for a kill).
    static QList<Finding> lookAt(const QList<PanelProcessRecord>& records, const ProcessProbe& probe, const Look& members,
                                 bool evenWhileRunning);
    void poll();
    void apply(const QList<Finding>& findings);
    void killAll(const Finding& finding);
    qint64 now() const;

    QHash<QString, Watched> m_watched;
    QTimer m_timer;
    bool m_looking = false;
    SerialQueue m_lookQueue; // last: an unfinished look is waited for first
};

} // namespace orlo
