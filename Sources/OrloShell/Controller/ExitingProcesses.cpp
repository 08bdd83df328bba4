#include "OrloShell/Controller/ExitingProcesses.h"

#include "OrloCore/Foundation/Log.h"

#include <QDateTime>

namespace orlo {

namespace {
const QLoggingCategory& processLog() { return log::category("processes"); }
} // namespace

ExitingProcesses::ExitingProcesses(QObject* parent)
    : QObject(parent), probe(std::make_shared<SystemProcessProbe>()), send(ProcessReaper::systemSignalSender())
{
    connect(&m_timer, &QTimer::timeout, this, &ExitingProcesses::poll);
}

qint64 ExitingProcesses::now() const { return QDateTime::currentMSecsSinceEpoch(); }

void ExitingProcesses::watch(const PanelProcessRecord& record, double graceSeconds)
{
    if (!ProcessReaper::shouldReap(record, *probe)) {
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
        if (!ProcessReaper::shouldReap(watched.record, *probe)) {
            ended.append(watched.record);
            it = m_watched.erase(it);
            continue;
        }
        if (!watched.killed && time >= watched.killAt) {
            ProcessReaper::kill({watched.record}, send);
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
