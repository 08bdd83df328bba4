#pragma once

#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Git/PRStatus.h"

#include <QString>

#include <optional>

namespace orlo {

// The texts of a pull-request row: "#12", the title, "main → feature", the
// checks with their tint, and whether the user's review is asked for.
struct PullRequestRowAppearance {
    QString number;
    QString title;
    QString range;
    std::optional<QString> checks;
    std::optional<NotchChipState::Tint> checksTint;
    std::optional<QString> ownership;

    bool operator==(const PullRequestRowAppearance&) const = default;

    static PullRequestRowAppearance make(const PRStatus& pr);
};

} // namespace orlo
