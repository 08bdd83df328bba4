/*
 * Decides which branches, placement row and confirmation a fork allows, from its arguments alone
 * and without keeping state.
 */
#include "Orlo/UI/Agents/ForkPresentation.h"

#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "OrloCore/Foundation/Text.h"

namespace orlo::ForkPresentation {

QStringList branchChoices(const QStringList& panelBranches, const QStringList& localBranches)
{
    QStringList all = panelBranches + localBranches;
    all.removeDuplicates();
    // Sorting follows character codes, so "Dev" comes before "main" and "main" before "zeta".
    std::sort(all.begin(), all.end());
    return all;
}

PlacementState placementState(ForkPlacement requested, bool isGitRepo, const QStringList& existingBranches)
{
    // Checked before the repository, so sharing a checkout gives no notice in a plain folder.
    if (requested == ForkPlacement::checkout)
        return {PlacementState::Notice{}};
    if (!isGitRepo)
        return {PlacementState::Notice{notARepository}};
    return {PlacementState::Branch{WorktreeOffer::suggestBranch(existingBranches)}};
}

bool canConfirm(bool hasFacts, const QString& brief, ForkPlacement placement, bool isGitRepo, const QString& branch)
{
    if (!hasFacts || text::trimmedWhitespaceAndNewlines(brief).isEmpty())
        return false;
    if (placement == ForkPlacement::checkout)
        return true;
    // A branch of spaces alone counts as none.
    return isGitRepo && !text::trimmedWhitespace(branch).isEmpty();
}

} // namespace orlo::ForkPresentation
