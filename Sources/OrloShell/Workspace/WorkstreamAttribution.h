#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QString>

#include <optional>

namespace orlo {

// Which workstream a panel belongs to.
namespace WorkstreamAttribution {

// The id of the workstream that holds the panel; nothing when the panel is in
// a top-level project or in no project.
std::optional<QString> workstreamId(const QString& panelId, const Workspace& workspace);

} // namespace WorkstreamAttribution

} // namespace orlo
