#pragma once

#include "OrloCore/Intent/ThreadBoardRow.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// How a thread of the home board is resumed, and the opening prompts of
// resumed threads and run Next items.
namespace ThreadDispatch {

// What running a thread comes to: a panel in the project, the worktree
// sheet first, or a refusal worded for the user.
struct Plan {
    struct OpenPanel {
        QString projectId;
        QString prompt;
        bool operator==(const OpenPanel&) const = default;
    };
    struct NeedsWorktreeSheet {
        QString projectId;
        QString suggestedBranch;
        QString prompt;
        bool operator==(const NeedsWorktreeSheet&) const = default;
    };
    struct Blocked {
        QString text;
        bool operator==(const Blocked&) const = default;
    };
    std::variant<OpenPanel, NeedsWorktreeSheet, Blocked> step;
    bool operator==(const Plan&) const = default;
};

// "Pick up this thread where the last session left off.", the status when
// there is one, and "Your task: " with the next step, one per line.
QString prompt(const std::optional<QString>& status, const QString& next);

// Refused without a project or for a branch that is gone; the worktree sheet
// while an agent works in the repository's own folder; else a new panel. The
// prompt carries the thread's memory card when it has a next step.
Plan plan(const ThreadBoardRow& row, const QStringList& liveAgentCwds, const QStringList& existingBranches,
          const std::optional<QString>& cardMarkdown);

// "Your task: " with the title, and what is known about it.
QString briefing(const std::optional<QString>& title, const QString& content);

// Tells the agent which Next item it runs and when to retire it with next_remove.
QString runInstruction(const QString& itemId);

} // namespace ThreadDispatch

} // namespace orlo
