/*
 * Binds each git fact to a static function of DiffReader or WorktreeManager, so that the review
 * models reach git only through replaceable members. The lambdas capture nothing: a copy of the
 * struct handed to another thread shares no state with the one it came from.
 */
#include "OrloShell/Review/ReviewGitFacts.h"

#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Git/WorktreeManager.h"

namespace orlo {

ReviewGitFacts ReviewGitFacts::live()
{
    ReviewGitFacts git;
    git.head = [](const QString& checkout) { return DiffReader::head(checkout); };
    git.revParse = [](const QString& repo, const QString& rev) { return DiffReader::revParse(repo, rev); };
    git.mergeBase = [](const QString& repo, const QString& branch, const QString& against) {
        return DiffReader::mergeBase(repo, branch, against);
    };
    git.patch = [](const QString& checkout, const QString& base, const std::optional<QString>& tip) {
        return DiffReader::patch(checkout, base, tip);
    };
    git.numstat = [](const QString& checkout, const QString& base, const std::optional<QString>& tip) {
        return DiffReader::numstat(checkout, base, tip);
    };
    git.untrackedPaths = [](const QString& checkout) { return DiffReader::untrackedPaths(checkout); };
    git.untrackedPatch = [](const QString& checkout, const QString& path) { return DiffReader::untrackedPatch(checkout, path); };
    git.currentBranch = [](const QString& repo) { return WorktreeManager::currentBranch(repo); };
    // Pairs with revParse: ReviewLoad asks here once a revision is unknown in the checkout, and
    // tests this member for being set before it calls it.
    git.remoteBranch = [](const QString& repo, const QString& branch) {
        return DiffReader::remoteTrackingBranch(repo, branch);
    };
    return git;
}

} // namespace orlo
