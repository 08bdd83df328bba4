/*
 * Sorts a copy of the checkout list with a single comparator that tries dirtiness, then activity
 * time, then name, each key deciding only when the earlier ones tie.
 */
#include "OrloShell/Git/ChangesOutline.h"

#include <algorithm>

namespace orlo::ChangesOutline {

QList<WorktreeEntry> ordered(const QList<WorktreeEntry>& checkouts, const QHash<QString, bool>& isDirty,
                             const QHash<QString, QDateTime>& lastActivity)
{
    QList<WorktreeEntry> result = checkouts;
    std::stable_sort(result.begin(), result.end(), [&](const WorktreeEntry& a, const WorktreeEntry& b) {
        const bool dirtyA = isDirty.value(a.path, false);
        const bool dirtyB = isDirty.value(b.path, false);
        if (dirtyA != dirtyB)
            return dirtyA;
        const auto timeA = lastActivity.constFind(a.path);
        const auto timeB = lastActivity.constFind(b.path);
        const bool hasA = timeA != lastActivity.constEnd();
        const bool hasB = timeB != lastActivity.constEnd();
        // Times are read only when both exist. Two checkouts both last active at 10:00 pass this
        // test and the next one and are ordered by name, as are two without a time.
        if (hasA && hasB && *timeA != *timeB)
            return *timeA > *timeB;
        if (hasA != hasB)
            return hasA;
        // QString compares UTF-16 code units; names compare by code points.
        return a.displayName().toUcs4() < b.displayName().toUcs4();
    });
    return result;
}

} // namespace orlo::ChangesOutline
