#pragma once

#include <QString>

// Path text as paths are compared and joined throughout: plain string work, no
// file-system access.
namespace orlo::PathComponents {

// The path without trailing slashes; a path of slashes only becomes "/".
QString withoutTrailingSlashes(const QString& path);

// The path without one trailing slash, if it has one; "/" stays "/".
QString withoutTrailingSlash(const QString& path);

// The path ending in exactly the slash it had or one added: "/a" gives "/a/".
QString withTrailingSlash(const QString& path);

// folder + "/" + name, without doubling a slash folder already ends with.
QString joined(const QString& folder, const QString& name);

// True when path is folder itself or lies below it; "/a/bc" is not below "/a/b".
bool isSameOrBelow(const QString& path, const QString& folder);

// The last component of a path, ignoring trailing slashes: "/a/b/" gives "b",
// "/" gives "/", "" gives "".
QString last(const QString& path);

// The path without its last component (trailing slashes ignored): "/a/b" gives
// "/a", "/a" gives "/", "a" gives "".
QString deletingLast(const QString& path);

} // namespace orlo::PathComponents
