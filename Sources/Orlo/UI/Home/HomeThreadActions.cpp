/*
 * Turns one board row into the actions, chips and tones of its card. The review entry is worked
 * out once and used twice: to pick the primary action and, after that, to decide whether retiring
 * belongs in the menu.
 */
#include "Orlo/UI/Home/HomeThreadActions.h"

#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/Review/ReviewEntry.h"

namespace orlo {

HomeThreadActions HomeThreadActions::make(const ThreadBoardRow& row)
{
    HomeThreadActions actions;
    const bool accepted = row.reviewState == ThreadReviewState::accepted;
    if (row.author == QStringView(ThreadAuthor::review))
        actions.chips.append({QStringLiteral("review follow-up"), Tone::neutral});
    if (accepted)
        actions.chips.append({QStringLiteral("accepted"), Tone::good});
    if (!row.branchExists)
        actions.chips.append({QStringLiteral("branch gone"), Tone::faint});

    // A missing branch outranks acceptance: an accepted thread whose branch is gone carries both
    // chips but a faint stripe.
    actions.stripe = !row.branchExists ? Tone::faint : accepted ? Tone::good : Tone::neutral;

    const ReviewEntry::Action entry = ReviewEntry::action(row);
    // A live panel wins over the review entry: a retirable thread that is live gets show here, and
    // retire moves to the menu.
    if (row.livePanelId)
        actions.primary = Primary::show;
    else if (entry == ReviewEntry::Action::run)
        actions.primary = Primary::run;
    else if (entry == ReviewEntry::Action::retire)
        actions.primary = Primary::retire;

    if (actions.primary == Primary::retire && row.isDirty)
        actions.retireBlockedReason =
            QStringLiteral("This worktree has uncommitted changes \u2014 commit or discard them first.");
    actions.showsCard = row.cardSessionId.has_value();
    actions.offersCapture = !ThreadAuthor::isWorklist(row.author);
    actions.offersRetireInMenu = actions.primary != Primary::retire && entry == ReviewEntry::Action::retire;
    actions.offersDismiss = true;
    return actions;
}

} // namespace orlo
