#pragma once

#include <QString>

#include <optional>

namespace orlo::ProjectPathResolver {

// The agents' folder name of a project path: one trailing "/" dropped, then
// every "/", "." and "_" replaced with "-". "/Users/me/my_app" gives
// "-Users-me-my-app".
QString encode(const QString& path);

// Turns a folder name (or a folder path, of which the last component is used)
// back into an existing directory by searching the file system; the encoding
// loses information, so several candidates are tried. Bounded to 40 levels.
std::optional<QString> resolve(const QString& encoded);

} // namespace orlo::ProjectPathResolver
