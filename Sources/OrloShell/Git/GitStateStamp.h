#pragma once

#include <QByteArray>
#include <QString>

// What a repository's branches, merged branches, current branch and
// worktrees follow from, summed up from the files git keeps them in (their
// times, sizes and identities, read with stat alone): the HEAD files, the
// branch refs loose and packed, the linked worktrees' records and the
// configuration. Two equal stamps of a repository mean git would answer as
// before, so a scan of an unchanged repository need not run git again.
namespace orlo::GitStateStamp {

// The stamp of the repository the folder is in. "none" when neither the
// folder nor a folder above it holds a repository; empty when that cannot
// be told (the folder is missing, a record of git's is unreadable): such a
// folder is scanned each time.
QByteArray of(const QString& folder);

// Neither the folder nor a folder above it holds a repository (the walk up
// alone, without the stamp's reading).
bool isOutsideAnyRepository(const QString& folder);

// A stamp naming no repository.
inline bool isNoRepository(const QByteArray& stamp) { return stamp == "none"; }

} // namespace orlo::GitStateStamp
