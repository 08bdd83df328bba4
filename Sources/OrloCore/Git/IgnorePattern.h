#pragma once

#include <QString>

namespace orlo::IgnorePattern {

// A name as it stands in a git ignore file (info/exclude, .gitignore): its
// wildcards and backslashes escaped, and trailing spaces, which git would
// drop, escaped each.
QString literal(const QString& name);

} // namespace orlo::IgnorePattern
