#pragma once

#include <QString>

namespace orlo::PathNormalization {

// A path in a form fit for comparison: a leading "~" expanded to the home
// folder, "." and ".." components and repeated or trailing slashes removed, then
// symbolic links resolved. The part of a path that does not exist is kept as it
// stands after the existing part, so every path gives a comparable string.
QString normalize(const QString& path);

// True when `path` equals `folder` or lies below it, both normalized; a plain
// string prefix never counts (/a/bc does not lie in /a/b).
bool contains(const QString& normalizedFolder, const QString& normalizedPath);

} // namespace orlo::PathNormalization
