#pragma once

#include "OrloCore/Models/Space.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo::PanelReveal {

// The space to switch to before a project can be shown: none when the project
// is in the active space or in no space; its space otherwise (also when no
// space is active).
std::optional<QString> spaceSwitch(const QString& projectId, const QList<Space>& spaces,
                                   const std::optional<QString>& activeSpaceId);

} // namespace orlo::PanelReveal
