/*
 * Decides which sessions to mark as orphaned and which to reap, without changing any itself. Each
 * candidate passes through the filters in turn, and the survivors are sorted and capped.
 */
#include "OrphanSweep.h"

#include "OrloShell/Launch/ReaperGate.h"

#include <algorithm>

namespace orlo::OrphanSweep {

Plan plan(const QList<SessionRecord>& candidates, const QSet<QString>& runningIds, const TimeLookup& latestCardAt,
          const TimeLookup& lastUserTurnAt, const std::function<bool(const QString& sessionId)>& isCompanion, const QDateTime& now)
{
    Plan result;
    QList<SessionRecord> eligible;
    for (const SessionRecord& record : candidates) {
        if (runningIds.contains(record.id))
            continue;
        const qint64 idleMs = record.lastActivityAt.msecsTo(now);
        // The constants are in seconds. A session idle for exactly the grace period, or active
        // after now, is left alone.
        if (idleMs <= inactivityGrace * 1000)
            continue;
        // Comes before the window check, so sessions too old to be reaped are still marked.
        if (!record.endCause)
            result.markOrphaned.append(record.id);
        if (idleMs > activityWindow * 1000)
            continue;
        // An unrecognised stored cause is treated as orphaned, like a missing one.
        const SessionEndCause cause =
            record.endCause ? sessionEndCauseFromRawValue(*record.endCause).value_or(SessionEndCause::orphaned) : SessionEndCause::orphaned;
        if (!ReaperGate::shouldReap(cause, record.isLive, latestCardAt(record.id), lastUserTurnAt(record.id), now))
            continue;
        if (isCompanion(record.id))
            continue;
        eligible.append(record);
    }
    // Latest activity first, so the cap drops the longest idle; ties keep their input order.
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.lastActivityAt > b.lastActivityAt; });
    for (qsizetype i = 0; i < eligible.size() && i < reapCap; ++i)
        result.reap.append(eligible.at(i).id);
    return result;
}

} // namespace orlo::OrphanSweep
