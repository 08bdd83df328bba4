/*
 * Turns a pull request's status into the finished strings and tint of a sidebar row, leaving an
 * optional unset where there is nothing to say.
 */
#include "Orlo/UI/Sidebar/PullRequestRowAppearance.h"

namespace orlo {

PullRequestRowAppearance PullRequestRowAppearance::make(const PRStatus& pr)
{
    PullRequestRowAppearance row;
    row.number = QStringLiteral("#%1").arg(pr.number);
    row.title = pr.title;
    row.range = pr.baseRefName + QStringLiteral(" → ") + pr.headRefName;
    switch (pr.checksState) {
    case ChecksState::passing:
        row.checks = QStringLiteral("checks pass");
        row.checksTint = NotchChipState::Tint::done;
        break;
    case ChecksState::failing:
        row.checks = QStringLiteral("checks failing");
        row.checksTint = NotchChipState::Tint::broken;
        break;
    case ChecksState::pending:
        row.checks = QStringLiteral("checks running");
        row.checksTint = NotchChipState::Tint::working;
        break;
    // Without checks both text and tint stay unset; the other cases set the two together, so a
    // reader finds both or neither.
    case ChecksState::none:
        break;
    }
    if (pr.reviewRequested)
        row.ownership = QStringLiteral("review requested");
    return row;
}

} // namespace orlo
