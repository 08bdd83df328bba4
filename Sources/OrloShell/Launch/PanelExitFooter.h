#pragma once

#include "OrloShell/Launch/PanelExitAction.h"

#include <QString>

#include <optional>

namespace orlo {

// The line shown at the foot of a panel whose process ended, with its button.
struct PanelExitFooter {
    struct Action {
        QString title;
        QString help;
        bool operator==(const Action&) const = default;
    };
    QString message;
    std::optional<Action> action;

    bool operator==(const PanelExitFooter&) const = default;

    static PanelExitFooter make(qint32 exitCode, const std::optional<PanelExitAction>& action);
};

} // namespace orlo
