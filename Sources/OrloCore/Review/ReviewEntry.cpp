/*
 * Maps a board row to the one action it offers; run needs the row not accepted and retire needs it
 * accepted, so the two never compete.
 */
#include "OrloCore/Review/ReviewEntry.h"

namespace orlo::ReviewEntry {

Action action(const ThreadBoardRow& row)
{
    const bool idle = !row.livePanelId.has_value();
    const bool accepted = row.reviewState == ThreadReviewState::accepted;
    if (row.projectId && row.branchExists && idle && !accepted)
        return Action::run;
    if (row.hasWorktree && row.branchExists && idle && accepted)
        return Action::retire;
    return Action::none;
}

} // namespace orlo::ReviewEntry
