#pragma once

#include <QString>

#include <optional>

namespace orlo {

// Whether a folder a chooser answered may become a project: an existing
// folder other than the file system's root (a folder outside git is fine).
// None when it may; otherwise why not, for the user.
namespace ProjectFolderCheck {
std::optional<QString> refusal(const QString& path);
} // namespace ProjectFolderCheck

} // namespace orlo
