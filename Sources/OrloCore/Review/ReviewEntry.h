#pragma once

#include "OrloCore/Intent/ThreadBoardRow.h"

namespace orlo::ReviewEntry {

// What the home screen offers for a thread row.
enum class Action { run, retire, none };

// run: a routed thread whose branch exists, with no live panel, not accepted;
// retire: an accepted one whose branch and worktree remain, with no live
// panel; none otherwise.
Action action(const ThreadBoardRow& row);

} // namespace orlo::ReviewEntry
