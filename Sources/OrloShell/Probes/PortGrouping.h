#pragma once

#include "OrloCore/Models/ListeningPort.h"

namespace orlo::PortGrouping {

// Splits ports into those whose process works in projectPath or below it and
// all others, each list sorted by port (stable). Plain string comparison: no
// symbolic link is resolved.
PortGroups group(const QList<DetectedPort>& ports, const QString& projectPath);

} // namespace orlo::PortGrouping
