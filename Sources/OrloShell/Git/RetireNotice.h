#pragma once

#include "OrloShell/Git/WorktreeManager.h"

#include <QString>

#include <optional>

namespace orlo::RetireNotice {

// What the user is told after retiring a worktree.
struct Content {
    QString title;
    QString message;
    bool operator==(const Content&) const = default;
};

// None for a plain removal; a title and message for every other outcome.
std::optional<Content> notice(const RetireOutcome& outcome, const QString& branch);

} // namespace orlo::RetireNotice
