#pragma once

#include "OrloShell/Launch/PanelLaunchError.h"

#include <QString>

#include <optional>

namespace orlo {

// Why a panel started from the home page did not start: the sentence to show
// and, for a launch refused before any process ran, the launch error.
struct HomeLaunchFailure {
    QString text;
    std::optional<PanelLaunchError> error;
    bool operator==(const HomeLaunchFailure&) const = default;
};

} // namespace orlo
