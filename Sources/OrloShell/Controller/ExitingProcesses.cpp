#include "OrloShell/Controller/ExitingProcesses.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Launch/ProcessGroup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>

namespace orlo {

namespace {

const QLoggingCategory& processLog() { return log::category("processes"); }

// The session (field 6) and start time (field 22) of /proc/<pid>/stat; the
// fields are counted after the command name's closing parenthesis.
std::optional<std::pair<qint64, qint64>> sessionAndStart(const QString& statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state).
    if (fields.size() < 20)
        return std::nullopt;
    bool sessionOk = false;
    bool startOk = false;
    const qint64 session = fields[3].toLongLong(&sessionOk);
    const qint64 start = fields[19].toLongLong(&startOk);
    if (!sessionOk || !startOk)
        return std::nullopt;
    return std::pair{session, start};
}

QList<qint32> procSessionMembers(qint32 sessionId, qint64 startedFrom)
{
    QList<qint32> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const auto found = sessionAndStart(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (found && found->first == sessionId && found->second >= startedFrom)
            members.append(pid);
    }
    return members;
}

} // namespace

ExitingProcesses::ExitingProcesses(QObject* parent)
    : QObject(parent), probe(std::make_shared<SystemProcessProbe>()), send(ProcessReaper::systemSignalSender()),
      sessionMembers(procSessionMembers)
{
    connect(&m_timer, &QTimer::timeout, this, &ExitingProcesses::poll);
}

qint64 ExitingProcesses::now() const { return QDateTime::currentMSecsSinceEpoch(); }

QList<qint32> ExitingProcesses::survivors(const PanelProcessRecord& record) const
{
    // Only a process that led its own session has one to look at; the start
    // time keeps processes of an older session with a reused id out.
    if (!sessionMembers || !record.startTime || record.processGroup != record.pid)
        return {};
    QList<qint32> left = sessionMembers(record.pid, *record.startTime);
    left.removeAll(record.pid);
    return left;
}

bool ExitingProcesses::isGone(const PanelProcessRecord& record) const
{
    return !ProcessReaper::shouldReap(record, *probe) && survivors(record).isEmpty();
}

void ExitingProcesses::killAll(const PanelProcessRecord& record)
{
    if (ProcessReaper::shouldReap(record, *probe))
        ProcessReaper::kill({record}, send);
    for (const qint32 pid : survivors(record)) {
        log::info(processLog(), QStringLiteral("killing process %1 left in the session of %2").arg(pid).arg(record.executable));
        // Its own group, never the application's.
        if (const auto target = ProcessGroup::signalTarget(pid))
            send(*target, SIGKILL);
    }
}

void ExitingProcesses::watch(const PanelProcessRecord& record, double graceSeconds)
{
    if (isGone(record)) {
        emit gone(record);
        if (m_watched.isEmpty())
            emit allGone();
        return;
    }
    m_watched.insert(record.panelId, Watched{record, now() + qint64(graceSeconds * 1000), false});
    if (!m_timer.isActive())
        m_timer.start(pollMilliseconds);
}

void ExitingProcesses::poll()
{
    const qint64 time = now();
    QList<PanelProcessRecord> ended;
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        Watched& watched = it.value();
        if (isGone(watched.record)) {
            ended.append(watched.record);
            it = m_watched.erase(it);
            continue;
        }
        if (!watched.killed && time >= watched.killAt) {
            killAll(watched.record);
            watched.killed = true;
            watched.killAt = time;
        } else if (watched.killed && time - watched.killAt > giveUpMilliseconds) {
            log::failure(processLog(), QStringLiteral("end panel process"),
                         QStringLiteral("%1 (pid %2) still runs after being killed").arg(watched.record.executable).arg(watched.record.pid));
            ended.append(watched.record);
            it = m_watched.erase(it);
            continue;
        }
        ++it;
    }
    if (m_watched.isEmpty())
        m_timer.stop();
    for (const PanelProcessRecord& record : std::as_const(ended))
        emit gone(record);
    if (!ended.isEmpty() && m_watched.isEmpty())
        emit allGone();
}

} // namespace orlo
