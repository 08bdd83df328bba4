#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QString>

#include <optional>

namespace orlo::SessionIdentityLabel {

// The name of the identity a session ran under, from the folder of its
// transcript: the identity whose Claude Code or Codex configuration directory
// holds it (the first in workspace order). None for the home account and for
// a folder under no known root. Looks for identities' Codex folders on disk.
std::optional<QString> name(const QString& projectPath, const Workspace& workspace, const QString& homeConfigDir,
                            const QString& codexHomeConfigDir, const QString& identityRoot);
// The same under the identities' default root.
std::optional<QString> name(const QString& projectPath, const Workspace& workspace, const QString& homeConfigDir,
                            const QString& codexHomeConfigDir);

} // namespace orlo::SessionIdentityLabel
