#pragma once

#include <QString>

#include <optional>

namespace orlo {

// A path as the file system will follow it: made absolute, "." and ".."
// removed, and every symbolic link in it resolved, dangling ones included
// (their targets are followed as far as they exist). The part that does not
// exist is kept as written. Absent when the links loop (more than 40 hops).
std::optional<QString> resolvedPath(const QString& path);

} // namespace orlo
