#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QString>
#include <QStringList>

namespace orlo::WorktreeOffer {

// Where a new agent panel runs: decided at launch (the sheet only on a
// collision), in the project's own folder, or in a new worktree.
enum class Placement { ask, mainCheckout, worktree };

// Why the worktree sheet is shown.
enum class SheetPurpose { avoidCollision, nameRequestedWorktree };

// "<agent>/<n>" for the smallest n from 1 that names no existing branch
// (compared exactly, case and all), after the program of the agent the
// worktree is for: "claude/1", "codex/1".
QString suggestBranch(const QStringList& existingBranches, AgentID agent = AgentID::claudeCode);

} // namespace orlo::WorktreeOffer
