#pragma once

#include <QString>

#include <optional>

namespace orlo {

// Whether a folder may become a project, on every way one does (a chooser's
// answer, a suggestion): an existing folder other than the file system's
// root that the user may list and enter (a folder outside git is fine).
// None when it may; otherwise why not, for the user.
namespace ProjectFolderCheck {
std::optional<QString> refusal(const QString& path);
} // namespace ProjectFolderCheck

} // namespace orlo
