#pragma once

#include <QString>

namespace orlo::PathComponents {

// The last component of a path, ignoring trailing slashes: "/a/b/" gives "b",
// "/" gives "/", "" gives "".
QString last(const QString& path);

// The path without its last component (trailing slashes ignored): "/a/b" gives
// "/a", "/a" gives "/", "a" gives "".
QString deletingLast(const QString& path);

} // namespace orlo::PathComponents
