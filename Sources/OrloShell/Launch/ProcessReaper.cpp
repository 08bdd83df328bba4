/*
 * Ends panel processes that an earlier run recorded and left running. At start-up the saved
 * records are loaded, filtered down to those that still match a live process, signalled, and then
 * replaced by an empty file. The probe and the sender are passed in, so the choice and the killing
 * can run on scripted answers.
 */
#include "ProcessReaper.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Launch/ProcessGroup.h"

#include <csignal>
#include <cstdio>

namespace orlo::ProcessReaper {

namespace {

const QLoggingCategory& reaperLog() { return log::category("process-reaper"); }

} // namespace

bool shouldReap(const PanelProcessRecord& record, const ProcessProbe& probe)
{
    // kill(2) reads zero and negative numbers as process groups, so such a pid is refused before
    // anything is probed.
    if (!record.startTime || !record.bootId || record.pid <= 0)
        return false;
    if (!probe.isAlive(record.pid))
        return false;
    const auto group = probe.processGroup(record.pid);
    if (!group || *group != record.processGroup)
        return false;
    // Start times count from boot, so equal ticks prove nothing unless the boot is the same as
    // well.
    const auto boot = probe.bootId();
    if (!boot || *boot != *record.bootId)
        return false;
    const auto start = probe.startTime(record.pid);
    // A start time that cannot be read counts as a mismatch: doubt spares the process.
    return start && *start == *record.startTime;
}

QList<PanelProcessRecord> orphans(const RuntimeState& state, const ProcessProbe& probe)
{
    QList<PanelProcessRecord> found;
    for (const PanelProcessRecord& record : state.panels) {
        if (shouldReap(record, probe))
            found.append(record);
    }
    return found;
}

SignalSender systemSignalSender()
{
    return [](qint32 target, int signal) { ::kill(target, signal); };
}

void kill(const QList<PanelProcessRecord>& orphans, const SignalSender& send)
{
    for (const PanelProcessRecord& orphan : orphans) {
        const auto target = ProcessGroup::signalTarget(orphan.pid);
        if (!target)
            continue;
        log::info(reaperLog(), QStringLiteral("killing orphaned panel process %1 (%2)").arg(orphan.pid).arg(orphan.executable));
        send(*target, SIGKILL);
    }
}

int reapAtStartup(const QString& runtimePath, const ProcessProbe& probe, const SignalSender& send)
{
    const RuntimeState state = RuntimeState::load(runtimePath);
    const QList<PanelProcessRecord> found = orphans(state, probe);
    kill(found, send);
    // Written even when nothing was found, which also drops the records that failed the check.
    const Status saved = RuntimeState{}.save(runtimePath);
    if (!saved)
        log::failure(reaperLog(), QStringLiteral("rewrite runtime.json"), saved.reason());
    return static_cast<int>(found.size());
}

QString consoleLine(int count)
{
    return QStringLiteral("Orlo: reaped %1 orphaned panel process(es) from a previous run").arg(count);
}

void reportToConsole(int count)
{
    if (count <= 0)
        return;
    const QByteArray line = consoleLine(count).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

} // namespace orlo::ProcessReaper
