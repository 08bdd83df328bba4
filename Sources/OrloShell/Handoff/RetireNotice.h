#pragma once

#include "OrloShell/Git/WorktreeManager.h"

#include <QString>

#include <optional>

namespace orlo {

// The notice shown after a worktree was to be retired; none when the
// worktree and its branch went as asked.
namespace RetireNotice {

struct Content {
    QString title;
    QString message;
    bool operator==(const Content&) const = default;
};

std::optional<Content> notice(const RetireOutcome& outcome, const QString& branch);

} // namespace RetireNotice

} // namespace orlo
