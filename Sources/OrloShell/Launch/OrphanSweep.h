#pragma once

#include "OrloCore/Indexing/SessionRecord.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

// Which sessions left behind by an earlier run are stamped as orphaned, and
// which few are handed to the memory reaper at start-up.
namespace OrphanSweep {

constexpr qint64 inactivityGrace = 1800; // seconds idle before a session counts as an orphan
constexpr qint64 activityWindow = 172800; // only sessions active within 48 hours are reaped
constexpr qsizetype reapCap = 3;

struct Plan {
    QStringList markOrphaned;
    QStringList reap; // newest activity first

    bool operator==(const Plan&) const = default;
};

using TimeLookup = std::function<std::optional<QDateTime>(const QString& sessionId)>;

Plan plan(const QList<SessionRecord>& candidates, const QSet<QString>& runningIds, const TimeLookup& latestCardAt,
          const TimeLookup& lastUserTurnAt, const std::function<bool(const QString& sessionId)>& isCompanion, const QDateTime& now);

} // namespace OrphanSweep

} // namespace orlo
