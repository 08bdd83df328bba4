#pragma once

#include "OrloCore/Git/WorkingTreeStatus.h"
#include "OrloShell/Git/WorktreeEntry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringView>
#include <QString>

// The order of a project's checkouts on the changes page and the keeping of
// per-change values across status re-reads.
namespace orlo::ChangesOutline {

// Dirty checkouts first (a missing path is clean); then the later last
// activity (a checkout with a time before one without); then the name (the
// branch, else the folder name), case-sensitively by code points. Stable:
// checkouts equal on every key keep their order.
QList<WorktreeEntry> ordered(const QList<WorktreeEntry>& checkouts, const QHash<QString, bool>& isDirty,
                             const QHash<QString, QDateTime>& lastActivity);

// The values of a checkout's changes keyed by the status's current change
// ids: a change takes the value under its own id, else the value of the same
// path on the other side (a file just staged or unstaged keeps its value);
// values of files no longer changed are dropped.
template <class Value>
QHash<QString, Value> rekeyed(const QHash<QString, Value>& values, const WorkingTreeStatus& status)
{
    QHash<QString, Value> result;
    if (values.isEmpty())
        return result;
    // Only paths that hold a value are looked at: a checkout of 40,000 new
    // files with a few attributed ones costs a few lookups per file.
    QSet<QStringView> paths;
    for (auto it = values.keyBegin(); it != values.keyEnd(); ++it) {
        const QString& id = *it;
        paths.insert(QStringView(id).mid(id.indexOf(QLatin1Char(':')) + 1));
    }
    for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged}) {
        for (const ChangeEntry& change : *side) {
            if (!paths.contains(QStringView(change.path)))
                continue;
            const QString id = change.id();
            auto found = values.constFind(id);
            if (found == values.constEnd())
                found = values.constFind((change.staged ? QStringLiteral("unstaged:") : QStringLiteral("staged:"))
                                         + change.path);
            if (found != values.constEnd())
                result.insert(id, *found);
        }
    }
    return result;
}

} // namespace orlo::ChangesOutline
