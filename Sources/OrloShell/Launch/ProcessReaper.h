#pragma once

#include "OrloShell/Launch/ProcessProbe.h"
#include "OrloShell/Launch/RuntimeState.h"

#include <QList>
#include <QString>

#include <functional>

namespace orlo {

// Finds and ends the panel processes that a previous run left behind. Only a
// process that is provably the one recorded (same pid, group, start time and
// boot) is ever signalled.
namespace ProcessReaper {

// True when the recorded process still runs as the panel's: alive, in the
// recorded group, and started at the recorded time in the running boot. A record
// without start time or boot id is never reaped.
bool shouldReap(const PanelProcessRecord& record, const ProcessProbe& probe);

// The records of state for which shouldReap holds, in file order.
QList<PanelProcessRecord> orphans(const RuntimeState& state, const ProcessProbe& probe);

// Sends a signal to a target of kill(2); replaceable for logging in tests.
using SignalSender = std::function<void(qint32 target, int signal)>;
SignalSender systemSignalSender();

// SIGKILL to each orphan's own group (or its pid when the group is the
// application's or cannot be read). Results of the kill calls are not checked.
void kill(const QList<PanelProcessRecord>& orphans, const SignalSender& send);

// The start-up reaping of runtime.json: reads the file (missing or undecodable:
// no records), kills the orphans, rewrites the file with no records (a write
// failure is ignored) and returns the number of orphans found.
int reapAtStartup(const QString& runtimePath, const ProcessProbe& probe, const SignalSender& send);

// "Orlo: reaped <n> orphaned panel process(es) from a previous run".
QString consoleLine(int count);
// Writes the console line to standard error when count is above zero.
void reportToConsole(int count);

} // namespace ProcessReaper

} // namespace orlo
